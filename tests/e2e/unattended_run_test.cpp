/*
 * Runs the update program as a child process against simulated boards and judges it by exit
 * status, printed text and the files it leaves. Across the tests status 0 stands for a finished
 * run, 1 for a run in which an update failed or no board was found to update, and 2 for a start
 * that was refused. The parameterised test goes deepest: it loads the saved board file back into a
 * virtual bus and compares its memories with values worked out from the board profile. The later
 * tests compare parallel, serial and single-place runs through the board files on disk.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <nlohmann/json.hpp>

#include "board/board_vocabulary.h"
#include "images/boot_sequence.h"
#include "steps/fpga_update.h"
#include "images/image_catalogue.h"
#include "platform/time/clock.h"
#include "sim/files/board_files.h"
#include "sim/sets/board_profile.h"
#include "sim/bus/virtual_bus.h"
#include "support/file_bytes.h"
#include "support/programs/program_run.h"
#include "support/programs/shell_quoted.h"

namespace velmarin {
namespace {

namespace fs = std::filesystem;
using test::Quoted;

// What a full update must leave on a board of this profile.
struct TExpected {
  // Number handed to ControllerFirmware() to fetch the controller image the board should now run.
  int Firmware = 0;
  // Borrowed pointer to the image bytes in their normal bit order; the test reverses the bits when
  // it compares. It stays null until ExpectedFor() fills it, so it is asserted before use.
  const std::uint8_t* Image = nullptr;
  std::int32_t ImageSize = 0;
};

// Works out the result from the profile alone, without asking the program under test. The firmware
// number and the FPGA image are chosen separately: the first by ident prefix, flags and protocol,
// the second by board family, flags, protocol and silicon id.
TExpected ExpectedFor(const sim::TBoardProfile& profile) {
  TExpected expected;
  const bool secondProtocol = profile.FirmwareVersion[1] == 8;
  std::uint32_t flags = 0;
  // Bit 0x10 counts 2 and bit 0x08 counts 1, so a flag byte of 0x18 gives 3, 0x10 gives 2 and 0x08
  // gives 1. For any other FPGA device the flags stay 0, whatever the byte holds.
  if (profile.FpgaDevice == "3C5E144") flags = (profile.DeviceFlagByte & 0x10 ? 2 : 0) + (profile.DeviceFlagByte & 0x08 ? 1 : 0);
  const std::string code = IdentCode(profile.ModuleIdent);
  // rfind() with start position 0 can match at the front only, so this is a prefix test. It comes
  // before the flags: a board with this prefix expects firmware 3 even if its flags say 1 or 2.
  if (code.rfind("Q4V-1034-", 0) == 0) {
    expected.Firmware = 3;
  } else {
    // Non-zero flags are themselves the firmware number. With flags 0 the protocol decides: 2 if
    // the second version number is 8, otherwise 1.
    expected.Firmware = flags != 0 ? static_cast<int>(flags) : secondProtocol ? 2 : 1;
  }
  // The set is a local copy and dies with this function. Only the data pointer and the size are
  // taken out of it, so the bytes behind the pointer must outlive the set.
  const TFirmwareDescriptor set = ImageSet(FamilyFromIdentCode(code), flags);
  // The silicon id matters only with the second protocol. There 0x12 selects CIII and any other id
  // CII, while a first-protocol board takes CI without a look at the id.
  const TFirmwareFileDescriptor& slot =
      !secondProtocol ? set.CI : profile.EpcsSiliconId == 0x12 ? set.CIII : set.CII;
  expected.Image = slot.Data;
  expected.ImageSize = slot.Size;
  return expected;
}

// The EEPROM addresses an update may change on this board.
std::set<std::size_t> Changeable(const sim::TBoardProfile& profile, int firmware) {
  // Holds absolute EEPROM addresses. Most ranges are offsets from the settings base: with base
  // 0x1800, offset 161 is address 0x18A1 and offset 457 is 0x19C9. Being listed here permits a
  // change but does not demand one.
  std::set<std::size_t> allowed;
  // The controller firmware starts at address 0 and may change over its whole length, so the
  // firmware number passed in must be the expected one.
  for (std::int32_t i = 0; i < ControllerFirmware(firmware).Size; ++i) allowed.insert(static_cast<std::size_t>(i));
  const std::size_t base = sim::ProfileSettingsBase(profile);
  for (std::size_t i = 161; i < 257; ++i) allowed.insert(base + i);  // register list
  for (std::size_t i = 359; i < 369; ++i) allowed.insert(base + i);  // DAC text
  for (std::size_t i : {396u, 397u, 440u, 441u, 444u, 445u, 456u, 457u}) allowed.insert(base + i);
  // These ranges are absolute and apply to this settings base alone. 0x1C00 to 0x1CFF takes in the
  // boot sequence that the test rebuilds and compares; both ranges lie above 0x19C9, the last
  // address allowed from the list of offsets.
  if (base == 0x1800) {
    for (std::size_t i = 0x1C00; i < 0x1D00; ++i) allowed.insert(i);
    for (std::size_t i = 0x1B00; i < 0x1B20; ++i) allowed.insert(i);
  }
  return allowed;
}

// The parameter is a profile name, which serves both as the simulated set on the command line and
// as the source of the test's name.
class FullUpdate : public ::testing::TestWithParam<std::string> {};

// Goes from the outside in: first status and output, then the rebooted controller, the
// configuration device and the FPGA, and last the EEPROM, byte by byte against an untouched
// reference board.
TEST_P(FullUpdate, EndsSuccessfullyAndLeavesTheExpectedBoard) {
  // The result is dereferenced at once, so the parameter must name a known profile.
  // FamilyProfiles() ensures this by taking its names from the catalogue.
  const sim::TBoardProfile& profile = *sim::FindProfile(GetParam());
  test::TTemporaryFolder folder("velmarin-e2e");
  const test::TProgramRun run =
      test::RunProgram("--simulate=" + profile.Name + " --simulate-dir=" + Quoted(folder.Path) +
                       " --unattended --virtual-time --steps flashdata,rpd,firmware,calibration");
  // An assertion rather than an expectation: after a failed run the checks on the saved board
  // would only add noise.
  ASSERT_EQ(run.Status, 0) << run.Output;
  EXPECT_TRUE(run.Printed("Update successfully ended")) << run.Output;
  EXPECT_TRUE(run.Printed("*** Update Firmware ***"));

  // A later start is a power cycle: the board boots what the run wrote.
  TVirtualClock clock;
  // The bus is built on the clock, so the clock is declared first and destroyed last. Keep that
  // order.
  sim::TVirtualBus bus(clock);
  // Must stop the test on failure, because the next line takes the first board of the bus without
  // checking that there is one.
  ASSERT_EQ(sim::LoadBoardFile((folder.Path / "board0.vboard").string(), bus), "");
  sim::TVirtualBoard& board = *bus.Boards()[0];
  const TExpected expected = ExpectedFor(profile);
  const TControllerFirmwareImage firmware = ControllerFirmware(expected.Firmware);
  EXPECT_EQ(board.Code, sim::TCodeKind::Firmware);
  // Builds the three numbers the board reports into text and requires the image's version to start
  // with it: 0, 8 and 52 become "0.8.52". Whatever follows in the version text is not compared.
  EXPECT_EQ(firmware.Version.rfind(std::to_string(board.FirmwareVersion[0]) + "." +
                                       std::to_string(board.FirmwareVersion[1]) + "." +
                                       std::to_string(board.FirmwareVersion[2]),
                                   0),
            0u)
      << firmware.Version;

  // The configuration device holds the image, bit-reversed, and 0xFF after it.
  ASSERT_NE(expected.Image, nullptr);
  const auto& epcs = board.Epcs.Memory(clock.NowNs());
  // Mismatches are counted and checked once after the loop, so a wrong image gives one failure
  // with a total instead of one for every byte.
  std::size_t wrong = 0;
  for (std::size_t i = 0; i < epcs.size(); ++i) {
    // Below the image size the image byte is expected with its bit order turned round, so 0x01 in
    // the image is 0x80 in the device. From the image size on, the rest must read as erased.
    const std::uint8_t want = i < static_cast<std::size_t>(expected.ImageSize) ? ReverseBits(expected.Image[i]) : 0xFF;
    wrong += epcs[i] != want ? 1 : 0;
  }
  EXPECT_EQ(wrong, 0u);
  EXPECT_EQ(board.FpgaConfiguration, epcs) << "the FPGA loaded the new configuration at power-up";

  // The EEPROM: the firmware image, what the settings steps wrote, nothing else.
  sim::TVirtualBoardSpec spec;
  spec.Name = "reference";
  // A second bus carries a board made from the same profile that no update has touched. Its EEPROM
  // stands for the state before the run, and "before" refers into it, so this bus must live until
  // the comparison is done.
  sim::TVirtualBus referenceBus(clock);
  sim::TVirtualBoard& reference = referenceBus.AddBoard(spec);
  sim::ApplyProfile(reference, profile);
  const auto& before = reference.Eeprom.Bytes();
  const auto& after = board.Eeprom.Bytes();
  const std::set<std::size_t> allowed = Changeable(profile, expected.Firmware);
  // Both EEPROMs are read at the same index, so they must be equally large. A stray change is an
  // expectation, so the loop goes on and reports every such address in hexadecimal.
  for (std::size_t i = 0; i < after.size(); ++i) {
    if (before[i] != after[i]) {
      EXPECT_TRUE(allowed.count(i)) << "EEPROM byte " << std::hex << i << " changed";
    }
  }
  // The loop above merely permits changes in the firmware area; this one requires the right
  // content there. It stops at the first wrong byte.
  for (std::int32_t i = 0; i < firmware.Size; ++i) {
    ASSERT_EQ(after[static_cast<std::size_t>(i)], firmware.Data[i]) << "firmware byte " << i;
  }
  const std::size_t base = sim::ProfileSettingsBase(profile);
  if (base == 0x1800) {
    // Reads the DAC text as the run left it, up to the first zero byte. The cut to ten characters
    // below matches offsets 359 to 368 in Changeable().
    const std::string dac(reinterpret_cast<const char*>(&after[base + 359]));
    // The expected block is built from the text now on the board, not from the reference, so text
    // and boot sequence must agree with each other after the update.
    const TBootSequenceBlock block = BuildBootSequence(dac.substr(0, 10), profile.ModuleIdent);
    EXPECT_TRUE(std::equal(block.begin(), block.end(), after.begin() + 0x1C00)) << "boot sequence";
  }
  // Offset 397 is among the bytes that may change. Here it must also hold something other than
  // 0xFF or 0x00.
  EXPECT_NE(after[base + 397], 0xFF);
  EXPECT_NE(after[base + 397], 0x00);
}

// Keeps the catalogue's order and drops profiles whose ident leads to no known family, since
// ExpectedFor() picks its image set by family.
std::vector<std::string> FamilyProfiles() {
  std::vector<std::string> names;
  for (const sim::TBoardProfile& profile : sim::CatalogueProfiles()) {
    if (FamilyFromIdentCode(IdentCode(profile.ModuleIdent)) != TBoardFamily::Unknown) names.push_back(profile.Name);
  }
  return names;
}

INSTANTIATE_TEST_SUITE_P(EveryFamilyAndGeneration, FullUpdate, ::testing::ValuesIn(FamilyProfiles()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string name = info.param;
                           // Googletest accepts only letters, digits and underscores in these
                           // names, so "ixam-ciii" becomes "ixam_ciii". Two profiles that differ
                           // only in hyphen against underscore would collide.
                           for (char& c : name) c = c == '-' ? '_' : c;
                           return name;
                         });

TEST(UnattendedRun, BadOptionsTouchNoBoard) {
  // Several rows lack just one thing that an accepted call has: "--board 1" and "--place 1-1" come
  // without --unattended, and "--json" without --list. Others join options that work apart, such
  // as --device-type 20 with a list of steps.
  const char* cases[] = {"--unattended --steps flashdata,erase", "--unattended --board 4", "--simulate=nosuchset",
                         "--unattended --device-type 38", "--unattended --device-type x", "--frobnicate",
                         "--board 1", "--device-type 20", "--screenshot x.png --board all",
                         "--report run.json", "--unattended --report=", "--unattended --steps ,",
                         "--unattended --steps flashdata,calibration --device-type 20",
                         "--unattended --steps flashdata --verify", "--replay x.vrec --record y.vrec",
                         "--record=", "--controls x.txt", "--screenshot x.png --controls=", "--json",
                         "--unattended --place 'a b'", "--unattended --place 1-1 --place 1-1",
                         "--unattended --place 1-1 --board 0", "--unattended --place 1-1 --board all",
                         "--unattended --parallel", "--place 1-1", "--list --place 1-1",
                         "--unattended --board all --parallel --record x.vrec",
                         "--unattended --place 1-1 --place 1-2 --place 1-3 --place 1-4 --place 1-5",
                         "--screenshot x.png --unattended --place 1-1", "--unattended --place="};
  for (const char* arguments : cases) {
    // Every row follows a plain --simulate, so a row that got past the option check by mistake
    // would meet simulated boards. The missing "Found board" line then shows that the refusal came
    // before the scan.
    const test::TProgramRun run = test::RunProgram(std::string("--simulate ") + arguments);
    EXPECT_EQ(run.Status, 2) << arguments;
    EXPECT_TRUE(run.Printed("velmarin-update: ")) << arguments;
    EXPECT_FALSE(run.Printed("Found board")) << arguments;
  }
}

// Shows how --board all turns several results into one status: 0 with both boards updated, 1 with
// no board at all, and 1 with a single failure among four.
TEST(UnattendedRun, EveryBoardOfARack) {
  const test::TProgramRun run = test::RunProgram("--simulate=two --unattended --virtual-time --board all");
  EXPECT_EQ(run.Status, 0) << run.Output;
  EXPECT_TRUE(run.Printed("   Opening board 0")) << run.Output;
  EXPECT_TRUE(run.Printed("   Opening board 1")) << run.Output;
  // A rack without boards updated nothing: that run has failed.
  const test::TProgramRun none = test::RunProgram("--simulate=none --unattended --virtual-time --board all");
  EXPECT_EQ(none.Status, 1) << none.Output;
  EXPECT_TRUE(none.Printed("   no board found to update")) << none.Output;
  EXPECT_TRUE(none.Printed("During the update process an error has occured!")) << none.Output;
  // Four boards, one a controller without firmware: its pass fails, the others go on.
  const test::TProgramRun mixed = test::RunProgram("--simulate=mixed --unattended --virtual-time --board all");
  EXPECT_EQ(mixed.Status, 1) << mixed.Output;
  EXPECT_TRUE(mixed.Printed("   the update of board 1 failed")) << mixed.Output;
  // Boards count from 0, so board 3 is the last of the four. Its line proves that the run went
  // past the failed board 1.
  EXPECT_TRUE(mixed.Printed("   Opening board 3")) << mixed.Output;
}

// --list needs no display and writes nothing: both programs list the boards
// and end with status 0, an empty bus included.
TEST(UnattendedRun, ListsTheBoardsByPlace) {
  // Clearing the two display variables is not enough: a QT_QPA_PLATFORM left in the environment
  // could choose a platform without a screen, such as offscreen, and hide a need for a display.
  const std::string noDisplay = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM '" + std::string(VELMARIN_PROGRAM) + "' ";
  const test::TProgramRun listed = test::RunCommandLine(noDisplay + "--simulate=two --list");
  EXPECT_EQ(listed.Status, 0) << listed.Output;
  EXPECT_TRUE(listed.Printed("  board 0  2011-Q4C-1034-5-1187  serial 1187  Velmarin Standard  CIII  firmware 0.8.52\n"))
      << listed.Output;
  EXPECT_TRUE(listed.Printed("  board 1  2005-Q4C-1034-2-0123")) << listed.Output;
  EXPECT_FALSE(listed.Printed("Found board")) << "no scan, no run";
  // Standard output stays what scripts read; a person is told on standard
  // error that the list is empty.
  const test::TProgramRun json = test::RunCommandLine("{ " + noDisplay + "--simulate=none --list --json 2>/dev/null; }");
  EXPECT_EQ(json.Status, 0) << json.Output;
  EXPECT_EQ(json.Output, "[]\n");
  // The order of the redirections matters. Error output is first pointed at the captured stream,
  // then standard output is thrown away; the other way round both would be lost.
  const test::TProgramRun told = test::RunCommandLine("{ " + noDisplay + "--simulate=none --list 2>&1 >/dev/null; }");
  EXPECT_EQ(told.Output, "velmarin-update: no board found\n");
}

// The same stripped environment is used for both halves, so --unattended with --virtual-time is
// what separates the refusal from the finished run.
TEST(UnattendedRun, AWindowWithoutADisplayIsAClearErrorAndAnUnattendedRunNeedsNone) {
  const std::string noDisplay = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM '" + std::string(VELMARIN_PROGRAM) + "' ";
  const test::TProgramRun window = test::RunCommandLine(noDisplay + "--simulate");
  EXPECT_EQ(window.Status, 2) << window.Output;
  EXPECT_TRUE(window.Printed("velmarin-update: no display to show the window on")) << window.Output;
  const test::TProgramRun run = test::RunCommandLine(noDisplay + "--simulate --unattended --virtual-time");
  EXPECT_EQ(run.Status, 0) << run.Output;
  EXPECT_TRUE(run.Printed("Update successfully ended")) << run.Output;
  // A Qt platform that needs a display it does not have is the same clear error, not an abort.
  for (const char* platform : {"xcb", "wayland", "xcb;wayland"}) {
    // The platform value needs its quotes: in "xcb;wayland" the shell would otherwise take the
    // semicolon as the end of the command.
    const test::TProgramRun named =
        test::RunCommandLine("env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM='" + std::string(platform) + "' '" +
                             VELMARIN_PROGRAM + "' --simulate");
    EXPECT_EQ(named.Status, 2) << platform << named.Output;
    EXPECT_TRUE(named.Printed("velmarin-update: no display to show the window on")) << platform << named.Output;
  }
}

// The window's caption on a real X server is its own, with nothing appended.
TEST(WindowOnADisplay, CaptionIsFirmwareUpdateAlone) {
  test::TTemporaryFolder folder("velmarin-caption");
  fs::create_directories(folder.Path);
  // The script starts the program in the background and looks for its window up to 100 times, 0.1
  // seconds apart, so it waits about ten seconds at most. It then prints the window tree, found or
  // not, and kills the program. The temporary stream that writes the script closes at the end of
  // its statement, so the file is complete before it runs.
  const fs::path script = folder.Path / "caption.sh";
  // libxkbcommon's keymap strndup reads past its string's end, which the
  // sanitizer's strict string checks take for ours: they are off for this run.
  std::ofstream(script) << "env -u QT_QPA_PLATFORM ASAN_OPTIONS=strict_string_checks=0 '" << VELMARIN_PROGRAM
                        << "' --simulate --virtual-time >/dev/null 2>&1 &\n"
                           "program=$!\n"
                           "for i in $(seq 100); do\n"
                           "  xwininfo -root -tree | grep -q 'Firmware Update' && break\n"
                           "  sleep 0.1\n"
                           "done\n"
                           "xwininfo -root -tree\n"
                           "kill $program\n";
  // With -a, xvfb-run looks for a free display number, so tests running side by side do not fight
  // over one. Passing the script to sh spares it an execute permission.
  const test::TProgramRun run = test::RunCommandLine("xvfb-run -a sh " + Quoted(script));
  // xwininfo puts a window's name in quotes followed by a colon. The closing quote straight after
  // the caption shows that nothing was appended; the bytes in the next check are a dash in UTF-8.
  EXPECT_TRUE(run.Printed("\"Firmware Update\":")) << run.Output;
  EXPECT_FALSE(run.Printed("Firmware Update \xE2\x80\x94")) << run.Output;
}

// Runs the same unknown board twice. Without --device-type the question about the board is
// answered with Cancel and the run fails; with device type 20 it is answered, and the update goes
// through as CII.
TEST(UnattendedRun, ErrorEndsWithStatusOne) {
  const test::TProgramRun run = test::RunProgram("--simulate=unknown-ident --unattended --virtual-time");
  EXPECT_EQ(run.Status, 1);
  EXPECT_TRUE(run.Printed("During the update process an error has occured!"));
  // Each question the run met, with the answer it gave.
  EXPECT_TRUE(run.Printed("Question: WARNING!!! Never turn off the device or computer")) << run.Output;
  // Question and answer are matched as one text across the line break, so the answer must directly
  // follow its own question.
  EXPECT_TRUE(run.Printed("Do you want to continue?\nAnswer: OK\n")) << run.Output;
  EXPECT_TRUE(run.Printed("Question: Unknown Device: which board is this?\nAnswer: Cancel\n")) << run.Output;
  const test::TProgramRun answered =
      test::RunProgram("--simulate=unknown-ident --unattended --virtual-time --device-type 20");
  EXPECT_EQ(answered.Status, 0) << answered.Output;
  EXPECT_TRUE(answered.Printed("   Velmarin Standard (CII) detected, flashing"));
  EXPECT_TRUE(answered.Printed("Answer: device type 20\n")) << answered.Output;
}

TEST(UnattendedRun, ScreenshotOfTheEndedRun) {
  test::TTemporaryFolder folder("velmarin-shot");
  fs::create_directories(folder.Path);
  const fs::path picture = folder.Path / "window.png";
  const test::TProgramRun run =
      test::RunProgram("--simulate --unattended --virtual-time --steps flashdata --screenshot " + Quoted(picture));
  EXPECT_EQ(run.Status, 0) << run.Output;
  // The size limit rules out an empty or barely started picture. If the file is missing,
  // file_size() throws, which fails the test as well.
  EXPECT_GT(fs::file_size(picture), 1000u);
}

// The run of the board whose file is bad stops before any board is touched;
// a run of a board before it goes on. The file stays as it was.
TEST(UnattendedRun, BadBoardFileStopsTheProgramAndStaysAsItWas) {
  test::TTemporaryFolder folder("velmarin-badfile");
  const std::string dir = "--simulate-dir=" + Quoted(folder.Path);
  // This run fills the folder with sound board files, one of which is then cut short.
  ASSERT_EQ(test::RunProgram(dir + " --unattended --virtual-time --steps flashdata").Status, 0);
  const fs::path file = folder.Path / "board1.vboard";
  fs::resize_file(file, fs::file_size(file) - 10);
  // Size and time are taken after the cut, so they describe the damaged file. The time also
  // reveals a rewrite that leaves the size alike.
  const auto before = fs::file_size(file);
  const auto written = fs::last_write_time(file);
  const test::TProgramRun run = test::RunProgram(dir + " --unattended --virtual-time --board 1");
  EXPECT_EQ(run.Status, 2);
  EXPECT_TRUE(run.Printed("virtual board file " + file.string() + ": is truncated")) << run.Output;
  EXPECT_FALSE(run.Printed("Found board"));
  EXPECT_EQ(fs::file_size(file), before);
  EXPECT_EQ(fs::last_write_time(file), written);
  // Board 0 shares the folder with the damaged file. Its run must succeed and mention the bad
  // neighbour, yet leave that file alone when it saves.
  const test::TProgramRun first = test::RunProgram(dir + " --unattended --virtual-time --board 0 --steps flashdata");
  EXPECT_EQ(first.Status, 0) << first.Output;
  EXPECT_TRUE(first.Printed(": board1.vboard cannot be read: is truncated")) << first.Output;
  EXPECT_EQ(fs::file_size(file), before);
  EXPECT_EQ(fs::last_write_time(file), written);
}

// The leading line break pins a name to the start of its line, and the trailing space ends it, so
// a longer name beginning with the same letters would not match.
TEST(UnattendedRun, ListsTheSetsOnePerLineNameFirst) {
  const test::TProgramRun run = test::RunProgram("--simulate=list");
  EXPECT_EQ(run.Status, 0);
  EXPECT_EQ(run.Output.rfind("default ", 0), 0u);
  EXPECT_TRUE(run.Printed("\nnone "));
  EXPECT_TRUE(run.Printed("\nbare "));
  EXPECT_TRUE(run.Printed("\nixam-ciii "));
}

}  // namespace
}  // namespace velmarin

namespace velmarin {
namespace {

namespace fs = std::filesystem;

using test::FileBytes;

// The four boards of a test station (three generations, a revision 1.6
// board among them) updated at once end exactly as the same boards updated
// one after the other; every line names its board's place, each board gets
// its closing message, and one report holds all four.
TEST(ParallelRun, FourBoardsAtOnceEndAsOneAfterTheOther) {
  test::TTemporaryFolder parallel("velmarin-parallel");
  fs::create_directories(parallel.Path);
  const fs::path report = parallel.Path / "run.json";
  // The boards go into a subfolder, apart from the report. The serial run below uses the same set
  // and options except for --parallel and --report, which is what makes the files comparable.
  const test::TProgramRun run =
      test::RunProgram("--simulate=rack --simulate-dir=" + Quoted(parallel.Path / "boards") +
                       " --unattended --virtual-time --board all --parallel --verify --report " + Quoted(report));
  ASSERT_EQ(run.Status, 0) << run.Output;
  EXPECT_TRUE(run.Output.ends_with("4 boards: 4 updated\n")) << run.Output;
  std::istringstream lines(run.Output);
  for (std::string line; std::getline(lines, line);) {
    // The summary speaks for all boards and is the one line allowed without a place in front. An
    // empty line would fail the check below.
    if (line == "4 boards: 4 updated") continue;
    EXPECT_TRUE(line.starts_with("[1-1] ") || line.starts_with("[1-2] ") || line.starts_with("[1-3] ") ||
                line.starts_with("[1-4] "))
        << line;
  }
  for (const char* place : {"1-1", "1-2", "1-3", "1-4"}) {
    EXPECT_TRUE(run.Printed(std::string("[") + place + "] Update successfully ended\n")) << place;
  }

  test::TTemporaryFolder serial("velmarin-serial");
  const test::TProgramRun one = test::RunProgram("--simulate=rack --simulate-dir=" + Quoted(serial.Path) +
                                                 " --unattended --virtual-time --board all --verify");
  ASSERT_EQ(one.Status, 0) << one.Output;
  for (const char* file : {"board0.vboard", "board1.vboard", "board2.vboard", "board3.vboard"}) {
    // Compares whole files, so nothing that depends on the order or overlap of the four updates
    // may find its way into a saved board.
    EXPECT_EQ(FileBytes(parallel.Path / "boards" / file), FileBytes(serial.Path / file)) << file;
  }

  const nlohmann::json json = nlohmann::json::parse(FileBytes(report));
  EXPECT_EQ(json["result"], "ok");
  ASSERT_EQ(json["boards"].size(), 4u);
  // Together with the asserted count of four, equality with the set of four places proves that
  // each place appears exactly once, in whatever order the boards finished.
  std::set<std::string> places;
  for (const auto& board : json["boards"]) {
    places.insert(board["place"].get<std::string>());
    EXPECT_EQ(board["result"], "ok");
    EXPECT_FALSE(board["fpga_image_written"].is_null()) << board;
  }
  EXPECT_EQ(places, (std::set<std::string>{"1-1", "1-2", "1-3", "1-4"}));
  EXPECT_EQ(json["log"].back(), "4 boards: 4 updated");
}

// A run on one place of a new board folder still makes the folder whole, so
// later runs find every board; a run on a place of a folder that holds boards
// writes back that board's file only.
TEST(PlaceRun, ABoardFolderKeepsEveryBoard) {
  test::TTemporaryFolder folder("velmarin-place-folder");
  // Both runs share this folder and set. Places count from 1 and files from 0, so place 1-3 is
  // board2.vboard.
  const std::string dir = "--simulate=rack --simulate-dir=" + Quoted(folder.Path) + " --unattended --virtual-time ";
  const test::TProgramRun first = test::RunProgram(dir + "--place 1-3 --steps flashdata");
  ASSERT_EQ(first.Status, 0) << first.Output;
  for (const char* file : {"board0.vboard", "board1.vboard", "board2.vboard", "board3.vboard"}) {
    EXPECT_TRUE(fs::exists(folder.Path / file)) << file;
  }
  const auto before = fs::last_write_time(folder.Path / "board0.vboard");
  const std::string board2 = FileBytes(folder.Path / "board2.vboard");
  // This step has to alter the board's saved state, or the last check could not tell a written
  // file from one left alone. The file of board 0 serves as the witness for the others.
  const test::TProgramRun second = test::RunProgram(dir + "--place 1-3 --steps rpd");
  ASSERT_EQ(second.Status, 0) << second.Output;
  EXPECT_EQ(fs::last_write_time(folder.Path / "board0.vboard"), before) << "another board's file was written";
  EXPECT_NE(FileBytes(folder.Path / "board2.vboard"), board2) << "its own board's file was kept";
}

// A failed board stops no other: the controller without firmware fails its
// pass, the three boards beside it are updated, the summary names it and the
// run ends with status 1. A place without a board is a failed board too.
TEST(ParallelRun, AFailedBoardStopsNoOther) {
  // Place 1-2 is board 1, the same one that fails in the serial run of this set. Its failure sets
  // the status but must not keep the other three from their closing message.
  const test::TProgramRun run =
      test::RunProgram("--simulate=mixed --unattended --virtual-time --board all --parallel --steps flashdata");
  EXPECT_EQ(run.Status, 1) << run.Output;
  EXPECT_TRUE(run.Output.ends_with("4 boards: 3 updated, 1 failed (1-2)\n")) << run.Output;
  for (const char* place : {"1-1", "1-3", "1-4"}) {
    EXPECT_TRUE(run.Printed(std::string("[") + place + "] Update successfully ended\n")) << place;
  }
  // The set has two boards, so place 1-7 is empty. It still counts in the total, which makes the
  // summary two boards with one failed.
  const test::TProgramRun absent =
      test::RunProgram("--simulate=two --unattended --virtual-time --place 1-2 --place 1-7 --parallel --steps flashdata");
  EXPECT_EQ(absent.Status, 1) << absent.Output;
  EXPECT_TRUE(absent.Printed("[1-7] velmarin-update: no board at place 1-7\n")) << absent.Output;
  EXPECT_TRUE(absent.Output.ends_with("2 boards: 1 updated, 1 failed (1-7)\n")) << absent.Output;
  // "All" with no board at all has nothing to start.
  const test::TProgramRun none = test::RunProgram("--simulate=none --unattended --board all --parallel");
  EXPECT_EQ(none.Status, 1) << none.Output;
  // The message is the entire output here: no place in front, no indent as in the serial run, and
  // no summary line.
  EXPECT_EQ(none.Output, "no board found to update\n");
}

}  // namespace
}  // namespace velmarin
