/*
 * Runs the RPD step, UpdateRpdBody, against a simulated board and checks it from three sides: the
 * lines and progress the recording host was given, the bytes the configuration device holds
 * afterwards, and the command blocks that crossed the bus. A test picks a board profile, changes a
 * field or a fault switch where it needs to, and lets RpdRig build and open the board. The step
 * then runs to its end in one call. Two tests stay below the step and check its helpers,
 * ReverseBits and FamilyFromDeviceType, on their own.
 */
#include <gtest/gtest.h>

#include "board/board_registry.h"
#include "board/epcs_access.h"
#include "steps/fpga_update.h"
#include "link/board_link.h"
#include "sim/sets/board_profile.h"
#include "support/rigs/recording_host.h"
#include "support/rigs/sim_rig.h"

namespace velmarin {
namespace {

using I = TFpgaImageId;
using Blocks = std::vector<std::vector<std::uint8_t>>;

// A board laid out by a profile, open as the RPD step finds it.
struct RpdRig {
  // Owns the bus, the clock and the link that the step works on; the other members only watch or
  // serve that run.
  test::TSimRig rig;
  test::TRecordingHost host;
  sim::TVirtualBoard* board = nullptr;

  // The order matters: the profile has to be on the board before OpenBoard, so that the opening
  // already meets the board the profile describes. The profile is taken by value, so a test can
  // alter its own copy first.
  explicit RpdRig(sim::TBoardProfile profile) {
    board = &rig.AddBoard("a", profile.FirmwareVersion);
    sim::ApplyProfile(*board, profile);
    EXPECT_EQ(OpenBoard(rig.Link, 0), 1);
    // Drops the traffic of the opening, so that the command blocks a test reads later belong to
    // the step alone.
    rig.Bus.Transcript().Clear();
  }
  void Run() { UpdateRpdBody(rig.Link, host); }
  // Memory is asked for its state at the rig's present time. The result is a reference, so a test
  // that compares before with after takes a copy before the run.
  const std::vector<std::uint8_t>& Epcs() { return board->Epcs.Memory(rig.Clock.NowNs()); }
  // The device holds the image, every byte bit-reversed, and 0xFF after it.
  ::testing::AssertionResult HoldsImage(I id) {
    const TFpgaImage& image = FpgaImage(id);
    const auto& memory = Epcs();
    // Walks the whole device and not just the image, so bytes left over from earlier contents
    // beyond the image's end count as a failure too.
    for (std::size_t i = 0; i < memory.size(); ++i) {
      // An image byte of 0x12 has to be stored as 0x48; from index image.Size on, the erased value
      // 0xFF is wanted.
      const std::uint8_t want = i < static_cast<std::size_t>(image.Size) ? ReverseBits(image.Data[i]) : 0xFF;
      if (memory[i] != want) {
        // The braces turn the bytes into int, as a stream would print a uint8_t as a character.
        return ::testing::AssertionFailure() << "byte " << i << " is " << int{memory[i]} << ", want " << int{want};
      }
    }
    return ::testing::AssertionSuccess();
  }
};

// The name must be one FindProfile knows, because the result is dereferenced at once. A copy comes
// back, so changes a test makes stay with that test.
sim::TBoardProfile Profile(const char* name) { return *sim::FindProfile(name); }

// Mirrors the byte end for end: 0x12 is 0001 0010 and becomes 0100 1000, 0x48. 0x00 and 0xFF are
// their own mirror images, which is why an erased byte looks the same in the image and on the
// device.
TEST(ReverseBits, BitZeroBecomesBitSeven) {
  EXPECT_EQ(ReverseBits(0x01), 0x80);
  EXPECT_EQ(ReverseBits(0x12), 0x48);
  EXPECT_EQ(ReverseBits(0x00), 0x00);
  EXPECT_EQ(ReverseBits(0xFF), 0xFF);
  EXPECT_EQ(ReverseBits(0xE0), 0x07);
}

TEST(UpdateRpd, EveryFamilyAndGenerationGetsItsImage) {
  struct Case {
    const char* profile;
    I image;
    const char* detected;  // what the log says after the family name
  } const cases[] = {
      {"standard-ci", I::Q4C_C1_REV11_AIO_RPD, " (CI) detected, flashing Q4C_C1_12_06_2008 ..."},
      {"standard-cii", I::Q4C_C2_REV13_AIO_RPD, " (CII) detected, flashing Q4C_C2_17_03_2010 ..."},
      {"standard-ciii", I::Q4C_C3_REV15_AIO_RPD, " (CIII) detected, flashing Q4C_C3_21_09_2012 ..."},
      {"standard-ciii-rev16", I::Q4C_C3_REV16_AIO_RPD, " (CIII) detected, flashing Q4C_C3_21_09_2012 ..."},
      {"simultan-ci", I::RPDFILE_VELMARIN_SIM_ALLINONE_CI, " (CI) detected, flashing CI_SIM_04_05_2006.rpd ..."},
      {"simultan-cii", I::Q4S_C2_REV13_AIO_RPD, " (CII) detected, flashing Q4S_C2_22_03_2010 ..."},
      {"simultan-ciii", I::Q4S_C3_REV15_AIO_RPD, " (CIII) detected, flashing Q4S_C3_08_10_2012 ..."},
      {"simultan-ciii-rev16", I::Q4S_C3_REV16_AIO_RPD, " (CIII) detected, flashing Q4S_C3_08_10_2012 ..."},
      {"da-ci", I::RPDFILE_VELMARIN_DA_CI, " (CI) detected..."},
      {"da-cii", I::RPDFILE_VELMARIN_DA_CII, " (CII) detected..."},
      {"da-ciii", I::RPDFILE_VELMARIN_DA_CIII, " (CIII) detected..."},
      {"count8-ci", I::RPDFILE_VELMARIN_COUNT8_CI, " (CI) detected..."},
      {"count8-cii", I::RPDFILE_VELMARIN_COUNT8_CII, " (CII) detected..."},
      {"count8-ciii", I::RPDFILE_VELMARIN_COUNT8_CIII, " (CIII) detected..."},
      {"inkremental-ci", I::RPDFILE_VELMARIN_INKREMENTAL_CI, " (CI) detected..."},
      {"inkremental-cii", I::RPDFILE_VELMARIN_INKREMENTAL_CII, " (CII) detected..."},
      {"inkremental-ciii", I::RPDFILE_VELMARIN_INKREMENTAL_CIII, " (CIII) detected..."},
      {"pcm-cii", I::RPDFILE_VELMARIN_PCM_ALLINONE_CII, " (CII) detected..."},
      {"pcm-ciii", I::Q4V_C3_REV16_AIO_RPD, " (CIII) detected..."},
      {"ixam-ciii", I::Q4I_C3_REV16_AIO_RPD, " (CIII) detected, flashing Q4I_C3_02_10_2015.rpd ..."},
      {"ixam-pcm-ciii", I::Q4I_C3_REV16_AIO_RPD, " (CIII) detected, flashing Q4I_C3_02_10_2015.rpd ..."},
  };
  for (const Case& c : cases) {
    const sim::TBoardProfile profile = Profile(c.profile);
    RpdRig r(profile);
    r.Run();
    // The ident code is the ten characters from index 5 of the module ident, the length of a code
    // such as Q4V-1034-0.
    const std::string code = profile.ModuleIdent.substr(5, 10);
    // Second number of the firmware version: 7 stands for state 1, logged as T1, and the other
    // versions in the table are expected as T2.
    const std::string state = profile.FirmwareVersion[1] == 7 ? "1" : "2";
    const std::string family = FamilyName(FamilyFromIdentCode(code));
    const std::string id = profile.EpcsSiliconId == 0x10 ? "00000010" : "00000012";
    // The whole log is compared, so an extra line or a changed order fails as well as a wrong
    // text.
    EXPECT_EQ(r.host.Lines, (std::vector<std::string>{"   detect target type " + code + " T" + state,
                                                      "   found silicon id 0x" + id, "   " + family + c.detected}))
        << c.profile;
    EXPECT_TRUE(r.HoldsImage(c.image)) << c.profile;
    EXPECT_FALSE(r.host.Failed) << c.profile;
    EXPECT_EQ(r.host.Progress.front(), 0) << c.profile;
    EXPECT_EQ(r.host.Progress.back(), 100) << c.profile;
    // Together with the two checks before it: the gauge starts at 0, does not step back and ends
    // at 100.
    EXPECT_TRUE(std::is_sorted(r.host.Progress.begin(), r.host.Progress.end())) << c.profile;
    EXPECT_EQ(r.board->FpgaConfigurations, 2u) << "power-up and the reconfiguration at the end";
  }
}

TEST(UpdateRpd, WireSequenceOfTheRun) {
  RpdRig r(Profile("standard-cii"));
  r.Run();
  const Blocks blocks = r.rig.Bus.Transcript().CommandBlocks();
  // Settings and ident reads come first; the programming run starts with enter.
  std::size_t start = 0;
  while (start < blocks.size() && blocks[start] != std::vector<std::uint8_t>{0x79}) ++start;
  // One id read: the select, an instruction byte with three zero bytes after it, one read command
  // for the reply, and the deselect.
  const Blocks id = {{0x7D, 0x40}, {0x7B, 0xAB}, {0x7B, 0}, {0x7B, 0}, {0x7B, 0}, {0x7C}, {0x7D, 0x48}};
  // Enter, leave and enter again come before the first id read.
  Blocks expected = {{0x79}, {0x7A}, {0x79}};
  // The id read is expected twice in a row, so the sequence is appended twice.
  expected.insert(expected.end(), id.begin(), id.end());
  expected.insert(expected.end(), id.begin(), id.end());
  // The 0x06 goes out in a chip select of its own, ended before the next one carries the erase
  // instruction 0xC7. The leading deselect repeats the one that closed the id read.
  const Blocks erase = {{0x7D, 0x48}, {0x7D, 0x40}, {0x7B, 0x06}, {0x7D, 0x48},
                        {0x7D, 0x40}, {0x7B, 0xC7}, {0x7D, 0x48}};
  expected.insert(expected.end(), erase.begin(), erase.end());
  // Guards the iterators below. The expected part is 3 + 7 + 7 + 7 = 24 blocks, and at least one
  // more has to follow it for the polling loop to look at.
  ASSERT_GT(blocks.size(), start + expected.size());
  EXPECT_EQ(Blocks(blocks.begin() + static_cast<std::ptrdiff_t>(start),
                   blocks.begin() + static_cast<std::ptrdiff_t>(start + expected.size())),
            expected);
  // Status polls until the erase is done, then the first page.
  std::size_t at = start + expected.size();
  std::size_t polls = 0;
  // A poll is recognised by its select and the 0x05 after it. The first page also begins with a
  // select but goes on with 0x06, and that ends the loop.
  while (blocks[at] == std::vector<std::uint8_t>{0x7D, 0x40} && blocks[at + 1] == std::vector<std::uint8_t>{0x7B, 0x05}) {
    // A poll takes four blocks, so this lands on the select of whatever comes next.
    at += 4;
    ++polls;
  }
  EXPECT_GT(polls, 1000u) << "a bulk erase takes seconds";
  EXPECT_EQ(blocks[at], (std::vector<std::uint8_t>{0x7D, 0x40}));
  EXPECT_EQ(blocks[at + 1], (std::vector<std::uint8_t>{0x7B, 0x06}));
  // The page instruction opens the second chip select after the polls. Three address bytes follow
  // it, the first two checked here as zero, so the first data byte stands at + 8.
  EXPECT_EQ(blocks[at + 4], (std::vector<std::uint8_t>{0x7B, 0x02}));
  EXPECT_EQ(blocks[at + 5], (std::vector<std::uint8_t>{0x7B, 0x00}));
  EXPECT_EQ(blocks[at + 6], (std::vector<std::uint8_t>{0x7B, 0x00}));
  // The bits are already reversed on the wire, not turned round by the device.
  EXPECT_EQ(blocks[at + 8], (std::vector<std::uint8_t>{0x7B, ReverseBits(FpgaImage(I::Q4C_C2_REV13_AIO_RPD).Data[0])}));
  // The closing blocks after the last page, with 0x7A as the last one, the same block the failing
  // runs below have to end with.
  const Blocks end(blocks.end() - 4, blocks.end());
  EXPECT_EQ(end, (Blocks{{0x7D, 0x48}, {0x7D, 0x08}, {0x7D, 0x20}, {0x7A}}));
}

// The device has 0x80000 / 256 = 2048 pages, of which 495 are programmed; the other 1553 cause no
// page instruction.
TEST(UpdateRpd, ErasedPagesCostNothing) {
  RpdRig r(Profile("da-ciii"));
  r.Run();
  std::size_t pages = 0;
  const Blocks blocks = r.rig.Bus.Transcript().CommandBlocks();
  for (std::size_t i = 1; i < blocks.size(); ++i) {
    // Asking for a select right before it keeps a data byte that happens to be 0x02 from being
    // counted as a page instruction. The loop starts at 1 so that there is a block before the
    // first one looked at.
    if (blocks[i] == std::vector<std::uint8_t>{0x7B, 0x02} && blocks[i - 1] == std::vector<std::uint8_t>{0x7D, 0x40}) ++pages;
  }
  EXPECT_EQ(pages, 495u);
  // The device's own count has to agree with the count taken from the bus.
  EXPECT_EQ(r.board->Epcs.PagesProgrammed, 495u);
  // Messages are processed once for each of the 2048 pages, skipped ones included, so the host
  // stays responsive over long erased stretches.
  EXPECT_EQ(r.host.MessagesProcessed, 0x80000 / 256);
}

// The FPGA update was asked for and cannot happen: the configuration is left
// as it was, and the step fails rather than letting the run end successfully.
TEST(UpdateRpd, FirstGenerationBoardWithAnEpcs4IsLeftAloneAndTheStepFails) {
  sim::TBoardProfile profile = Profile("standard-ci");
  profile.EpcsSiliconId = 0x12;
  RpdRig r(profile);
  // A copy, not a reference, so that the comparison after the run is with the old contents.
  const std::vector<std::uint8_t> before = r.Epcs();
  r.Run();
  EXPECT_EQ(r.host.Lines[1], "   found silicon id 0x00000012");
  ASSERT_EQ(r.host.Lines.size(), 3u);
  EXPECT_EQ(r.host.Lines[2], "   configuration device does not fit the board generation, nothing written");
  EXPECT_TRUE(r.host.Failed);
  EXPECT_EQ(r.Epcs(), before);
  // Even with nothing written, the device that was entered to read its id is given back.
  EXPECT_EQ(r.rig.Bus.Transcript().CommandBlocks().back(), (std::vector<std::uint8_t>{0x7A}));
}

TEST(UpdateRpd, SecondGenerationBoardAnsweringEpcs1GetsTheCiiImage) {
  sim::TBoardProfile profile = Profile("standard-ciii");
  // The profile is a CIII board, but on a second generation board the silicon id picks the image:
  // 0x10 leads to CII.
  profile.EpcsSiliconId = 0x10;
  RpdRig r(profile);
  r.Run();
  EXPECT_EQ(r.host.Lines[2], "   Velmarin Standard (CII) detected, flashing Q4C_C2_17_03_2010 ...");
  EXPECT_TRUE(r.HoldsImage(I::Q4C_C2_REV13_AIO_RPD));
}

TEST(UpdateRpd, IxamIsWrittenOnlyAsRevision16) {
  sim::TBoardProfile profile = Profile("ixam-ciii");
  profile.DeviceFlagByte = 0x10;  // revision 1.5: no IXAM image
  RpdRig r(profile);
  const std::vector<std::uint8_t> before = r.Epcs();
  r.Run();
  EXPECT_EQ(r.host.Lines.size(), 3u);
  EXPECT_EQ(r.host.Lines[2], "   no CIII image for this board, nothing written");
  // Unlike the board whose device does not fit, having no image for this revision is reported as
  // nothing to do and not as a failure.
  EXPECT_FALSE(r.host.Failed);
  EXPECT_TRUE(r.host.NothingToDo);
  EXPECT_EQ(r.Epcs(), before);
}

TEST(UpdateRpd, FirstGenerationPcmBoardIsNeverWritten) {
  sim::TBoardProfile profile = Profile("pcm-cii");
  profile.FirmwareVersion = {0, 7, 39};  // protocol 1: state 1
  RpdRig r(profile);
  const std::vector<std::uint8_t> before = r.Epcs();
  r.Run();
  EXPECT_EQ(r.host.Lines[0], "   detect target type Q4V-1034-0 T1");
  EXPECT_EQ(r.Epcs(), before);
}

TEST(UpdateRpd, UnknownBoardAsksAndTheAnswerDecidesFamilyAndProtocol) {
  struct Case {
    int answer;
    const char* detected;
    std::int32_t protocol;
  } const cases[] = {
      {20, "   Velmarin Standard (CII) detected, flashing Q4C_C2_17_03_2010 ...", 2},
      {25, "   Velmarin Simultan (CII) detected, flashing Q4S_C2_22_03_2010 ...", 2},
      {26, "   Velmarin Count8 (CII) detected...", 2},
      {27, "   Velmarin Inkremental (CII) detected...", 2},
      {28, "   Velmarin DA (CII) detected...", 2},
      {36, "   Velmarin Count8 (CII) detected...", 2},  // a CIII choice: the silicon id decides
      {39, "   Velmarin PCM (CII) detected...", 2},
      {16, "   Velmarin Count8 (CI) detected...", 1},  // a CI choice sets protocol 1
  };
  for (const Case& c : cases) {
    // A fresh board for each answer, because an answer can change the adapter's protocol.
    RpdRig r(Profile("unknown-ident"));  // EPCS1, protocol 2
    r.host.DeviceTypeAnswers = {c.answer};
    r.Run();
    EXPECT_EQ(r.host.DeviceTypeQuestions, 1);
    // The line keeps T2 even for answer 16, which leaves the adapter at protocol 1: it reports
    // what was detected, not what was chosen.
    EXPECT_EQ(r.host.Lines[0], "   detect target type Q4X-2000-1 T2");
    EXPECT_EQ(r.host.Lines.back(), c.detected) << c.answer;
    EXPECT_EQ(r.rig.Link.Adapter(0)->Protocol, c.protocol) << c.answer;
    EXPECT_FALSE(r.host.Failed);
  }
}

TEST(UpdateRpd, CancelOrACodeWithoutFamilyFailsTheStepWithoutWriting) {
  // 0 and -1 stand for no choice; 19 and 29 lie just past the DA codes 18 and 28, and 40 just past
  // the last code, 39.
  for (int answer : {0, -1, 19, 29, 40}) {
    RpdRig r(Profile("unknown-ident"));
    r.host.DeviceTypeAnswers = {answer};
    const std::vector<std::uint8_t> before = r.Epcs();
    r.Run();
    EXPECT_TRUE(r.host.Failed) << answer;
    // Only the target type and the refusal are logged. No silicon id line appears, as the step
    // ends before it enters the device.
    ASSERT_EQ(r.host.Lines.size(), 2u) << answer;
    EXPECT_EQ(r.host.Lines.back(), "   no board type was chosen, nothing written") << answer;
    EXPECT_EQ(r.Epcs(), before);
    // 0x79 opens the programming run, so its absence shows that the configuration device was not
    // touched at all.
    for (const auto& block : r.rig.Bus.Transcript().CommandBlocks()) EXPECT_NE(block[0], 0x79) << answer;
  }
}

// The last digit keeps its family from one ten to the next: 18, 28 and 38 are all DA. The tens
// give the state, 1 for the codes from 10 and 2 for those from 20 and 30.
TEST(UpdateRpd, FamilyCodeTable) {
  struct Case {
    int code;
    TBoardFamily family;
    int state;
  } const cases[] = {
      {10, TBoardFamily::Standard, 1}, {12, TBoardFamily::Standard, 1}, {13, TBoardFamily::Simultan, 1},
      {15, TBoardFamily::Simultan, 1}, {16, TBoardFamily::Count8, 1},   {17, TBoardFamily::Inkremental, 1},
      {18, TBoardFamily::DA, 1},       {21, TBoardFamily::Standard, 2}, {24, TBoardFamily::Simultan, 2},
      {28, TBoardFamily::DA, 2},       {32, TBoardFamily::Standard, 2}, {35, TBoardFamily::Simultan, 2},
      {37, TBoardFamily::Inkremental, 2}, {38, TBoardFamily::DA, 2},  {39, TBoardFamily::PCM, 2},
  };
  for (const Case& c : cases) {
    // Starts from values no row expects, so a call that returned true without filling both outputs
    // would fail.
    TBoardFamily family = TBoardFamily::Unknown;
    int state = 0;
    EXPECT_TRUE(FamilyFromDeviceType(c.code, family, state)) << c.code;
    EXPECT_EQ(family, c.family) << c.code;
    EXPECT_EQ(state, c.state) << c.code;
  }
}

TEST(UpdateRpd, NoConfigurationDeviceFailsTheStep) {
  sim::TBoardProfile profile = Profile("standard-cii");
  // The id the step takes to mean that no device answered.
  profile.EpcsSiliconId = 0xFF;
  RpdRig r(profile);
  r.Run();
  EXPECT_EQ(r.host.Lines, (std::vector<std::string>{"   detect target type Q4C-1034-4 T2",
                                                    "   found silicon id 0x000000FF",
                                                    "   no configuration device answered, nothing written"}));
  EXPECT_TRUE(r.host.Failed);
  EXPECT_EQ(r.rig.Bus.Transcript().CommandBlocks().back(), (std::vector<std::uint8_t>{0x7A}));
}

TEST(UpdateRpd, DeviceStuckBusyInTheEraseAbortsWithTheDeviceGivenBack) {
  RpdRig r(Profile("standard-cii"));
  // Set before the run, so the erase is the first wait that does not end.
  r.board->Epcs.StuckBusy = true;
  const std::uint64_t start = r.rig.Clock.NowNs();
  r.Run();
  EXPECT_TRUE(r.host.Failed);
  EXPECT_EQ(r.host.Lines.back(), "   configuration device did not finish writing, update aborted");
  EXPECT_EQ(r.rig.Bus.Transcript().CommandBlocks().back(), (std::vector<std::uint8_t>{0x7A}));
  // Progress starts after the erase, so an abort inside it leaves no report behind.
  EXPECT_TRUE(r.host.Progress.empty());
  // The limit is in milliseconds and the clock in nanoseconds, hence the factor of a million.
  // Giving up earlier would cut short an erase that is merely slow.
  EXPECT_GE(r.rig.Clock.NowNs() - start, std::uint64_t{kEpcsEraseLimitMs} * 1'000'000u);
}

TEST(UpdateRpd, DeviceHangingOnAPageAbortsTheWrite) {
  RpdRig r(Profile("standard-cii"));
  // Once the first page has been programmed the device hangs on every cycle.
  struct HangAfterFirstPage final : TUpdateHost {
    // Both are borrowed from the rig, which is declared before this host and so outlives it.
    test::TRecordingHost& inner;
    sim::TVirtualBoard& board;
    HangAfterFirstPage(test::TRecordingHost& h, sim::TVirtualBoard& b) : inner(h), board(b) {}
    void Log(const std::string& line) override { inner.Log(line); }
    void ShowUpdateProgress(int a, int b, int c) override { inner.ShowUpdateProgress(a, b, c); }
    // The hook the test relies on: the step calls it once per page, so the first call comes after
    // page one is programmed. From then on the device stays busy and the next wait runs into its
    // limit.
    void ProcessMessages() override {
      inner.ProcessMessages();
      board.Epcs.StuckBusy = true;
    }
    int AskDeviceType() override { return inner.AskDeviceType(); }
    void ShowMessage(const std::string& text) override { inner.ShowMessage(text); }
    bool AskReEnumerate() override { return inner.AskReEnumerate(); }
    void ShowReconnectFailed() override { inner.ShowReconnectFailed(); }
    int CurrentBoard() const override { return inner.CurrentBoard(); }
    bool UpdateFailed() const override { return inner.UpdateFailed(); }
    void SetUpdateFailed(const TFailureReason& reason) override { inner.SetUpdateFailed(reason); }
  } host(r.host, *r.board);
  // Called directly, because Run would hand the step the plain recording host and the fault would
  // not be set.
  UpdateRpdBody(r.rig.Link, host);
  EXPECT_TRUE(r.host.Failed);
  EXPECT_EQ(r.host.Lines.back(), "   configuration device did not finish writing, update aborted");
  EXPECT_EQ(r.board->Epcs.PagesProgrammed, 1u);
  EXPECT_EQ(r.rig.Bus.Transcript().CommandBlocks().back(), (std::vector<std::uint8_t>{0x7A}));
}

TEST(UpdateRpd, ProgressReaches100WhenTheImageEndsInErasedPages) {
  RpdRig r(Profile("standard-cii"));
  const TFpgaImage& image = FpgaImage(I::Q4C_C2_REV13_AIO_RPD);
  // A precondition of the test: an image ending in another value would have its last page
  // programmed, and the case of trailing skipped pages would not arise.
  ASSERT_EQ(image.Data[image.Size - 1], 0xFF);
  r.Run();
  EXPECT_EQ(r.host.Progress.back(), 100);
  // Reports come from inside each programmed page and once at the end.
  EXPECT_EQ(r.host.Progress.size(), 1 + r.board->Epcs.PagesProgrammed + 1);
}

}  // namespace
}  // namespace velmarin
