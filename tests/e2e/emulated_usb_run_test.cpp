// The unchanged program, without --simulate, on virtual boards plugged into an
// emulated USB bus: it finds them through libusb as it finds real boards.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "platform/time/clock.h"
#include "sim/files/board_files.h"
#include "sim/bus/virtual_bus.h"
#include "support/file_bytes.h"
#include "support/pass_log_entries.h"
#include "support/report_json.h"
#include "support/rigs/board_memories.h"
#include "support/programs/emulated_bus.h"
#include "support/programs/program_run.h"
#include "support/programs/shell_quoted.h"

namespace velmarin {
namespace {

namespace fs = std::filesystem;
using test::Quoted;

using test::OnEmulatedBus;
using test::TBoardMemories;

// What a board file holds; the file must read.
TBoardMemories LoadMemories(const fs::path& file) {
  std::string error;
  TBoardMemories memories = test::LoadMemories(file, &error);
  EXPECT_EQ(error, "");
  return memories;
}

TEST(EmulatedUsbRun, UnattendedUpdateOfTheDefaultSetLeavesTheBoardsAsOnTheVirtualBus) {
  test::TTemporaryFolder usb("velmarin-usb-e2e");
  const test::TProgramRun run = test::RunCommandLine(
      OnEmulatedBus("--boards " + Quoted(usb.Path), std::string("'") + VELMARIN_PROGRAM + "' --unattended"));
  ASSERT_EQ(run.Status, 0) << run.Output;
  EXPECT_TRUE(run.Printed("Found board 0...\nFound board 1...\nBoard 2 not present")) << run.Output;
  EXPECT_TRUE(run.Printed("   ...finished with 11663 words")) << run.Output;
  EXPECT_TRUE(run.Printed("*** Update RPD ***")) << run.Output;
  EXPECT_TRUE(run.Printed("Update successfully ended")) << run.Output;

  // The same update on the in-process virtual bus is the reference.
  test::TTemporaryFolder reference("velmarin-usb-e2e-reference");
  const test::TProgramRun expected =
      test::RunProgram("--simulate --simulate-dir=" + Quoted(reference.Path) + " --unattended --virtual-time");
  ASSERT_EQ(expected.Status, 0) << expected.Output;

  for (const char* file : {"board0.vboard", "board1.vboard"}) {
    const TBoardMemories got = LoadMemories(usb.Path / file);
    const TBoardMemories want = LoadMemories(reference.Path / file);
    EXPECT_TRUE(got.Eeprom == want.Eeprom) << file << ": EEPROM differs";
    EXPECT_TRUE(got.Epcs == want.Epcs) << file << ": configuration device differs";
  }
}

// A list beside a run, again and again, through libusb: it opens the run's
// board in the moments the run has it closed (the 3 s after the loader,
// between the steps), and the run, which then finds its board held, waits
// for the list to let go instead of failing.
TEST(EmulatedUsbRun, AListBesideARunDoesNotDisturbIt) {
  test::TTemporaryFolder usb("velmarin-usb-beside");
  const std::string cli = std::string("'\\''") + VELMARIN_CONSOLE_PROGRAM + "'\\''";
  const std::string script = cli + " --unattended --place 1-2 --steps flashdata & run=$!; "
                             "while kill -0 $run 2>/dev/null; do " + cli + " --list >/dev/null 2>&1; done; "
                             "wait $run";
  const test::TProgramRun run =
      test::RunCommandLine(OnEmulatedBus("--set rack --boards " + Quoted(usb.Path), "sh -c '" + script + "'"));
  EXPECT_EQ(run.Status, 0) << run.Output;
  EXPECT_TRUE(run.Printed("Update successfully ended")) << run.Output;
  test::TTemporaryFolder reference("velmarin-usb-beside-reference");
  ASSERT_EQ(test::RunProgram("--simulate=rack --simulate-dir=" + Quoted(reference.Path) +
                             " --unattended --virtual-time --place 1-2 --steps flashdata")
                .Status,
            0);
  const TBoardMemories got = LoadMemories(usb.Path / "board1.vboard");
  const TBoardMemories want = LoadMemories(reference.Path / "board1.vboard");
  EXPECT_TRUE(got.Eeprom == want.Eeprom) << "EEPROM differs";
}

TEST(EmulatedUsbRun, ABusWithoutBoardsIsSaidOnceAndTheRunFails) {
  const test::TProgramRun run =
      test::RunCommandLine(OnEmulatedBus("--set none", std::string("'") + VELMARIN_PROGRAM + "' --unattended"));
  EXPECT_EQ(run.Status, 1) << run.Output;
  const std::string line = "No USB bus is visible on this computer: no board can be found\nBoard 0 not present\n";
  EXPECT_TRUE(run.Printed(line)) << run.Output;
  EXPECT_EQ(run.Output.find("No USB bus"), run.Output.rfind("No USB bus")) << "said once";
}

}  // namespace
}  // namespace velmarin

namespace velmarin {
namespace {

// The program, unattended, on the emulated bus.
std::string UnattendedOnEmulatedBus(const std::string& emulatorOptions, const std::string& programOptions) {
  return OnEmulatedBus(emulatorOptions, std::string("'") + VELMARIN_PROGRAM + "' --unattended " + programOptions);
}

void ExpectSameBoard(const fs::path& got, const fs::path& want, const std::string& what) {
  const TBoardMemories a = LoadMemories(got);
  const TBoardMemories b = LoadMemories(want);
  EXPECT_FALSE(a.Eeprom.empty()) << what;
  EXPECT_TRUE(a.Eeprom == b.Eeprom) << what << ": EEPROM differs";
  EXPECT_TRUE(a.Epcs == b.Epcs) << what << ": configuration device differs";
}

// Four boards of both generations (a revision 1.6 board among them) updated
// at once, each by a run of its own, end as the same boards updated one after
// the other. (The Flashdata step: a whole FPGA image is too long a run for
// the emulated bus; the in-process runs cover it.)
TEST(EmulatedUsbRun, FourBoardsInParallelEndAsOneAfterTheOther) {
  test::TTemporaryFolder parallel("velmarin-usb-parallel");
  const test::TProgramRun run = test::RunCommandLine(
      UnattendedOnEmulatedBus("--set rack --boards " + Quoted(parallel.Path),
                              "--board all --parallel --steps flashdata --report " + Quoted(parallel.Path / "run.json")));
  ASSERT_EQ(run.Status, 0) << run.Output;
  EXPECT_TRUE(run.Output.ends_with("4 boards: 4 updated\n")) << run.Output;
  for (const char* place : {"1-1", "1-2", "1-3", "1-4"}) {
    EXPECT_TRUE(run.Printed(std::string("[") + place + "] Found board 0 at " + place + "...\n")) << run.Output;
    EXPECT_TRUE(run.Printed(std::string("[") + place + "] Update successfully ended\n")) << run.Output;
  }

  test::TTemporaryFolder serial("velmarin-usb-serial");
  const test::TProgramRun reference = test::RunCommandLine(UnattendedOnEmulatedBus(
      "--set rack --boards " + Quoted(serial.Path), "--place 1-1 --place 1-2 --place 1-3 --place 1-4 --steps flashdata"));
  ASSERT_EQ(reference.Status, 0) << reference.Output;
  for (const char* file : {"board0.vboard", "board1.vboard", "board2.vboard", "board3.vboard"}) {
    ExpectSameBoard(parallel.Path / file, serial.Path / file, file);
  }
}

// One board of four loses its power in the middle of its Flashdata step: the
// other three end updated, the summary names the fourth, and the recovery
// docs/recovering.md gives (plug it in again, run the same steps on its place)
// brings it to the same end as the others.
TEST(EmulatedUsbRun, APowerCutOnOneOfFourInParallelHarmsNoOtherAndRecovers) {
  test::TTemporaryFolder boards("velmarin-usb-power-cut");
  const std::string folder = "--boards " + Quoted(boards.Path);
  const test::TProgramRun run = test::RunCommandLine(
      UnattendedOnEmulatedBus("--set rack " + folder + " --power-cut 1-3@2000", "--board all --parallel --steps flashdata"));
  EXPECT_EQ(run.Status, 1) << run.Output;
  EXPECT_TRUE(run.Output.ends_with("4 boards: 3 updated, 1 failed (1-3)\n")) << run.Output;
  EXPECT_TRUE(run.Printed("[1-3] During the update process an error has occured!\n")) << run.Output;
  EXPECT_FALSE(run.Printed("[1-3] Update successfully ended")) << run.Output;

  test::TTemporaryFolder reference("velmarin-usb-power-cut-reference");
  ASSERT_EQ(test::RunCommandLine(UnattendedOnEmulatedBus("--set rack --boards " + Quoted(reference.Path),
                                                         "--board all --parallel --steps flashdata"))
                .Status,
            0);
  for (const char* file : {"board0.vboard", "board1.vboard", "board3.vboard"}) {
    ExpectSameBoard(boards.Path / file, reference.Path / file, file);
  }
  // Plugged in again (the next start of the bus powers it up): the same steps on its place.
  const test::TProgramRun again = test::RunCommandLine(UnattendedOnEmulatedBus(folder, "--place 1-3 --steps flashdata"));
  EXPECT_EQ(again.Status, 0) << again.Output;
  EXPECT_TRUE(again.Printed("Update successfully ended")) << again.Output;
  ExpectSameBoard(boards.Path / "board2.vboard", reference.Path / "board2.vboard", "the recovered board");
}

}  // namespace
}  // namespace velmarin

namespace velmarin {
namespace {

using nlohmann::json;

// The rack's boards in a folder the emulator plugs in by file order, ports
// 1-1 to 1-4, with the Simultan board (0388) and the Count8 board (0150)
// swapped: 0388 in board3.vboard at 1-4, 0150 in board1.vboard at 1-2.
void MakeSwappedRackOnUsb(const fs::path& boards) {
  ASSERT_EQ(test::RunCommandLine(std::string("'") + VELMARIN_CONSOLE_PROGRAM + "' --simulate=rack --simulate-dir=" +
                                 Quoted(boards) + " --virtual-time --place=1-9")
                .Status,
            1);
  fs::rename(boards / "board1.vboard", boards / "swapping");
  fs::rename(boards / "board3.vboard", boards / "board1.vboard");
  fs::rename(boards / "swapping", boards / "board3.vboard");
}

std::map<std::string, std::string> FolderBytes(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    files[entry.path().filename().string()] = test::FileBytes(entry.path());
  }
  return files;
}

// The console updater on the emulated bus of a board folder.
std::string ConsoleOnEmulatedBus(const fs::path& boards, const std::string& options) {
  return OnEmulatedBus("--boards " + Quoted(boards),
                       std::string("'") + VELMARIN_CONSOLE_PROGRAM + "' --steps flashdata " + options);
}

// Through libusb, as on real boards: a serial picks its board wherever it is
// plugged in, alone and two in parallel; the others are not written, and
// each board ends as a run on its place leaves it on the in-process bus.
TEST(EmulatedUsbRun, ASerialPicksItsBoardWhereverItIsPlugged) {
  test::TTemporaryFolder folder("velmarin-usb-serial");
  const fs::path reference = folder.Path / "reference";
  ASSERT_EQ(test::RunCommandLine(std::string("'") + VELMARIN_CONSOLE_PROGRAM + "' --simulate=rack --simulate-dir=" +
                                 Quoted(reference) + " --virtual-time --steps flashdata --place 1-2 --place 1-4")
                .Status,
            0);
  struct {
    const char* Options;
    std::vector<std::string> Lines;
    std::vector<std::string> Serials;  // in the report, in the order given
    std::vector<std::string> Places;
    std::vector<int> Indexes;
  } const cases[] = {
      {"--serial 0388", {"Found board 0 at 1-4...\n", "Update successfully ended\n"}, {"0388"}, {"1-4"}, {3}},
      {"--serial 0150 --serial 0388 --parallel",
       {"[1-2] Found board 0 at 1-2...\n", "[1-4] Found board 0 at 1-4...\n", "2 boards: 2 updated\n"},
       {"0150", "0388"},
       {"1-2", "1-4"},
       {1, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Options);
    const fs::path boards = folder.Path / "boards";
    const fs::path report = folder.Path / "run.json";
    const fs::path log = folder.Path / "passes.log";
    fs::remove_all(boards);
    fs::remove(log);
    MakeSwappedRackOnUsb(boards);
    const std::map<std::string, std::string> before = FolderBytes(boards);
    const test::TProgramRun run = test::RunCommandLine(ConsoleOnEmulatedBus(
        boards, std::string(c.Options) + " --report " + Quoted(report) + " --log " + Quoted(log)));
    ASSERT_EQ(run.Status, 0) << run.Output;
    for (const std::string& line : c.Lines) EXPECT_TRUE(run.Printed(line)) << line << "\n" << run.Output;
    // 0388 is in board3.vboard, 0150 in board1.vboard; the others are as they were.
    const std::map<std::string, std::string> after = FolderBytes(boards);
    const bool count8 = c.Serials.size() == 2;
    EXPECT_EQ(after.at("board0.vboard"), before.at("board0.vboard"));
    EXPECT_EQ(after.at("board2.vboard"), before.at("board2.vboard"));
    EXPECT_NE(after.at("board3.vboard"), before.at("board3.vboard"));
    EXPECT_EQ(after.at("board1.vboard") == before.at("board1.vboard"), !count8);
    ExpectSameBoard(boards / "board3.vboard", reference / "board1.vboard", "the Simultan board");
    if (count8) ExpectSameBoard(boards / "board1.vboard", reference / "board3.vboard", "the Count8 board");

    const json written = test::ReadJson(report);
    ASSERT_TRUE(written.is_object()) << run.Output;
    EXPECT_EQ(written["result"], "ok");
    ASSERT_EQ(written["boards"].size(), c.Serials.size()) << written.dump(1);
    for (std::size_t n = 0; n < c.Serials.size(); ++n) {
      EXPECT_EQ(written["boards"][n]["serial_number"], c.Serials[n]);
      EXPECT_EQ(written["boards"][n]["place"], c.Places[n]);
      EXPECT_EQ(written["boards"][n]["index"], c.Indexes[n]);
    }
    const std::vector<json> entries = test::PassLogEntries(log);
    ASSERT_EQ(entries.size(), c.Serials.size());
    for (const json& entry : entries) {
      const auto at = std::find(c.Serials.begin(), c.Serials.end(), entry["serial_number"].get<std::string>());
      ASSERT_NE(at, c.Serials.end()) << entry.dump();
      EXPECT_EQ(entry["place"], c.Places[static_cast<std::size_t>(at - c.Serials.begin())]);
    }
  }
}

// A serial on two boards is refused before any board is written (status
// 2), naming both places; a serial no board has fails the run (status 1).
// Neither writes a board.
TEST(EmulatedUsbRun, ASerialOnTwoBoardsIsRefusedAndOneNoBoardHasFails) {
  test::TTemporaryFolder folder("velmarin-usb-serial-refused");
  const fs::path boards = folder.Path / "boards";
  MakeSwappedRackOnUsb(boards);
  // The Simultan board's twin, at 1-5 (a board file names a place of its own).
  std::string twin = test::FileBytes(boards / "board3.vboard");
  const std::size_t name = twin.find("\nname ");
  ASSERT_NE(name, std::string::npos);
  twin.replace(name + 6, twin.find('\n', name + 1) - name - 6, "1-5");
  std::ofstream(boards / "board4.vboard", std::ios::binary) << twin;
  const std::map<std::string, std::string> before = FolderBytes(boards);
  const test::TProgramRun twice = test::RunCommandLine(ConsoleOnEmulatedBus(boards, "--serial 0388"));
  EXPECT_EQ(twice.Status, 2) << twice.Output;
  EXPECT_TRUE(twice.Printed("velmarin-update: serial 0388 is on two boards: at 1-4 and 1-5\n")) << twice.Output;
  EXPECT_FALSE(twice.Printed("Opening board")) << twice.Output;
  EXPECT_TRUE(FolderBytes(boards) == before);
  const test::TProgramRun absent = test::RunCommandLine(ConsoleOnEmulatedBus(boards, "--serial 9999"));
  EXPECT_EQ(absent.Status, 1) << absent.Output;
  EXPECT_TRUE(absent.Printed("velmarin-update: no board with serial 9999\n")) << absent.Output;
  EXPECT_FALSE(absent.Printed("Opening board")) << absent.Output;
  EXPECT_TRUE(FolderBytes(boards) == before);
}

}  // namespace
}  // namespace velmarin
