// Reading the configuration device back after the RPD step has written it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>

#include "board/board_registry.h"
#include "board/epcs_access.h"
#include "link/board_commands.h"
#include "link/status_codes.h"
#include "platform/devices/win_errors.h"
#include "sim/board/driver_requests.h"
#include "steps/fpga_update.h"
#include "link/board_link.h"
#include "sim/sets/board_profile.h"
#include "support/rigs/recording_host.h"
#include "support/rigs/sim_rig.h"

namespace velmarin {
namespace {

struct VerifyRig {
  test::TSimRig rig;
  test::TRecordingHost host;
  sim::TVirtualBoard* board = nullptr;
  std::uint64_t requestsBeforeTranscript = 0;

  explicit VerifyRig(const char* profileName, bool queued = true) {
    rig.Bus.QueuedWrites = queued;
    const sim::TBoardProfile profile = *sim::FindProfile(profileName);
    board = &rig.AddBoard("a", profile.FirmwareVersion);
    sim::ApplyProfile(*board, profile);
    EXPECT_EQ(OpenBoard(rig.Link, 0), 1);
    rig.Bus.Transcript().Clear();
    requestsBeforeTranscript = board->RequestsReceived;
    host.Verify = true;
  }
  // Whether the run reaches the virtual boards straight (queued as through
  // libusb), not through a driver backend that takes one block at a time.
  bool Queues() { return rig.Bus.QueuedWrites && &rig.Devices.Backend() == &rig.Bus; }
  void Run() { UpdateRpdBody(rig.Link, host); }
  bool Logged(const std::string& prefix) const {
    for (const std::string& line : host.Lines) {
      if (line.rfind(prefix, 0) == 0) return true;
    }
    return false;
  }
  std::string LineStarting(const std::string& prefix) const {
    for (const std::string& line : host.Lines) {
      if (line.rfind(prefix, 0) == 0) return line;
    }
    return {};
  }
};

// Every generation: the read-back finds what was written, says how much and
// how long, and runs the gauge's second half.
TEST(VerifyRpd, AWrittenImageReadsBackAsWritten) {
  for (const char* profile : {"standard-ci", "standard-cii", "standard-ciii-rev16"}) {
    VerifyRig r(profile);
    r.Run();
    EXPECT_FALSE(r.host.Failed) << profile;
    const std::string line = r.LineStarting("   verified ");
    ASSERT_FALSE(line.empty()) << profile;
    EXPECT_NE(line.find(" bytes in "), std::string::npos) << line;
    EXPECT_EQ(line.substr(line.size() - 2), " s") << line;
    // Writing fills the first half of the gauge, reading back the second.
    ASSERT_FALSE(r.host.Progress.empty());
    EXPECT_EQ(r.host.Progress.back(), 100);
    EXPECT_NE(std::find(r.host.Progress.begin(), r.host.Progress.end(), 50), r.host.Progress.end()) << profile;
    EXPECT_TRUE(std::is_sorted(r.host.Progress.begin() + 1, r.host.Progress.end())) << profile;
  }
}

// The read instruction with address 0 and one read command per byte, all in
// one chip select; without the option nothing is read back.
TEST(VerifyRpd, ReadsWithinOneChipSelectAndOnlyWhenAsked) {
  VerifyRig r("standard-cii");
  r.Run();
  const auto blocks = r.rig.Bus.Transcript().CommandBlocks();
  const std::vector<std::vector<std::uint8_t>> start = {{0x7D, 0x40}, {0x7B, 0x03}, {0x7B, 0x00}, {0x7B, 0x00},
                                                        {0x7B, 0x00}};
  auto found = std::search(blocks.begin(), blocks.end(), start.begin(), start.end());
  ASSERT_NE(found, blocks.end());
  std::size_t reads = 0;
  auto it = found + static_cast<std::ptrdiff_t>(start.size());
  for (; it != blocks.end() && *it == std::vector<std::uint8_t>{0x7C}; ++it) ++reads;
  ASSERT_NE(it, blocks.end());
  EXPECT_EQ(*it, (std::vector<std::uint8_t>{0x7D, 0x48})) << "deselected right after the last byte";
  const std::string line = r.LineStarting("   verified ");
  EXPECT_EQ(line.rfind("   verified " + std::to_string(reads) + " bytes in ", 0), 0u) << line;
  EXPECT_EQ(reads % 256, 0u);

  VerifyRig plain("standard-cii");
  plain.host.Verify = false;
  plain.Run();
  const auto plainBlocks = plain.rig.Bus.Transcript().CommandBlocks();
  EXPECT_EQ(std::search(plainBlocks.begin(), plainBlocks.end(), start.begin(), start.end()), plainBlocks.end());
  EXPECT_FALSE(plain.Logged("   verified "));
}

// A stored bit that did not hold, in a written page or in a page left erased:
// the step fails naming the first address and the count.
TEST(VerifyRpd, ACorruptedByteFailsTheStepWithItsAddress) {
  VerifyRig probe("standard-cii");
  probe.Run();
  const std::vector<std::uint8_t>& written = probe.board->Epcs.Memory(probe.rig.Clock.NowNs());
  // The first erased byte inside the image: a byte of a page skipped or of a
  // page's tail left at 0xFF.
  std::uint32_t erased = 0;
  while (erased < written.size() && written[erased] != 0xFF) ++erased;
  ASSERT_LT(erased, 0x20000u);

  struct TCase {
    std::uint32_t Address;
    const char* Expected;
  };
  char erasedText[64];
  std::snprintf(erasedText, sizeof erasedText, "   verification failed: 1 bytes differ, the first at 0x%06X (",
                static_cast<unsigned>(erased));
  const TCase cases[] = {{0x000123, "   verification failed: 1 bytes differ, the first at 0x000123 ("},
                         {erased, erasedText}};
  for (const TCase& c : cases) {
    VerifyRig r("standard-cii");
    r.board->Epcs.CorruptAfterProgramming = c.Address;
    r.Run();
    EXPECT_TRUE(r.host.Failed);
    EXPECT_TRUE(r.Logged(c.Expected)) << c.Expected << "\n" << r.host.Lines.back();
    EXPECT_FALSE(r.Logged("   verified "));
  }
}

// A read of the read-back refused by the driver: nothing is taken as verified.
TEST(VerifyRpd, AReadBackThatCannotBeMadeFailsTheStep) {
  VerifyRig whole("standard-cii");
  whole.Run();
  ASSERT_FALSE(whole.host.Failed);
  const std::uint64_t requests = whole.board->RequestsReceived;
  // Near the end of the run the step is reading back.
  VerifyRig refused("standard-cii");
  refused.board->Faults.Refusals.push_back({0, 31, requests - 20, 1});
  refused.Run();
  EXPECT_TRUE(refused.host.Failed);
  EXPECT_TRUE(refused.Logged("   configuration device could not be read back, update aborted"));
  EXPECT_FALSE(refused.Logged("   verified "));
}

// Where the read-back of a run of the RPD step begins, learnt from a run
// without faults: the read commands the bridge took before it, and the
// board's request number of each read-back byte's read command.
struct TReadBack {
  std::uint64_t ReadsBefore = 0;
  std::uint64_t FirstRequest = 0;  // the read command of byte 0; byte n's is 2n later, its reply read right after
  std::size_t Bytes = 0;
  std::vector<std::uint8_t> Written;  // the configuration device afterwards
};

TReadBack ProbeReadBack(const char* profile, bool queued = true) {
  VerifyRig r(profile, queued);
  r.Run();
  EXPECT_FALSE(r.host.Failed) << profile;
  TReadBack probe;
  const auto& records = r.rig.Bus.Transcript().Records();
  const std::vector<std::vector<std::uint8_t>> start = {{0x7D, 0x40}, {0x7B, 0x03}, {0x7B, 0x00}, {0x7B, 0x00},
                                                        {0x7B, 0x00}};
  for (std::size_t i = 0; i + start.size() < records.size(); ++i) {
    bool match = true;
    for (std::size_t k = 0; k < start.size() && match; ++k) {
      match = records[i + k].Code == sim::kDriverPipeWrite && records[i + k].Out == start[k];
    }
    if (!match) continue;
    probe.FirstRequest = r.requestsBeforeTranscript + i + start.size();
    break;
  }
  EXPECT_NE(probe.FirstRequest, 0u);
  for (std::size_t i = probe.FirstRequest - r.requestsBeforeTranscript; i < records.size(); i += 2) {
    if (records[i].Out != std::vector<std::uint8_t>{0x7C}) break;
    ++probe.Bytes;
  }
  probe.ReadsBefore = r.board->EpcsReadCommands - probe.Bytes;
  probe.Written = r.board->Epcs.Memory(r.rig.Clock.NowNs());
  return probe;
}

std::string Hex6(std::size_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%06X", static_cast<unsigned>(value));
  return text;
}

// One byte that does not hold, on each generation: at the first byte, at the
// image's last, on both sides of a page boundary, and the first byte past
// the image's end (erased, it must read 0xFF). Each fails verification with
// its own address.
TEST(VerifyRpd, OneWrongByteFailsWithItsAddressWhereverItIs) {
  struct TProfileImage {
    const char* Profile;
    std::size_t ImageBytes;
  } const profiles[] = {{"standard-ci", 51712}, {"standard-cii", 79360}, {"standard-ciii-rev16", 144128}};
  for (const TProfileImage& p : profiles) {
    const std::size_t addresses[] = {0x000000, 0x0000FF, 0x000100, p.ImageBytes - 1, p.ImageBytes};
    for (const std::size_t address : addresses) {
      SCOPED_TRACE(std::string(p.Profile) + " at " + Hex6(address));
      VerifyRig r(p.Profile);
      r.board->Epcs.CorruptAfterProgramming = static_cast<std::uint32_t>(address);
      r.Run();
      EXPECT_TRUE(r.host.Failed);
      const std::string line = r.LineStarting("   verification failed: ");
      EXPECT_EQ(line.rfind("   verification failed: 1 bytes differ, the first at " + Hex6(address) + " (", 0), 0u)
          << line;
      EXPECT_FALSE(r.Logged("   verified "));
      EXPECT_FALSE(r.Logged("   the read-back stopped"));
    }
  }
}

// The image as the RPD step writes it (bit-reversed), with 0xFF beyond it,
// and a read-back of it on its own: the bytes compared are those of every
// page the image fills and of the page that holds the first byte past its
// end, never beyond the device.
TEST(VerifyRpd, TheReadBackCoversThePageAfterTheImageAndStopsAtTheDevicesEnd) {
  struct TCase {
    std::size_t ImageBytes;
    std::optional<std::size_t> Corrupt;  // a byte that reads wrong
    const char* Expected;
  } const cases[] = {
      {1000, std::nullopt, "   verified 1024 bytes in "},
      {1000, 1000, "   verification failed: 1 bytes differ, the first at 0x0003E8 ("},
      {1000, 1023, "   verification failed: 1 bytes differ, the first at 0x0003FF ("},
      {1000, 1024, "   verified 1024 bytes in "},
      {1024, std::nullopt, "   verified 1280 bytes in "},
      {1024, 1024, "   verification failed: 1 bytes differ, the first at 0x000400 ("},
      {1024, 1279, "   verification failed: 1 bytes differ, the first at 0x0004FF ("},
      {131072, std::nullopt, "   verified 131072 bytes in "},
      {131072, 131071, "   verification failed: 1 bytes differ, the first at 0x01FFFF ("},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.ImageBytes) + " bytes, expecting " + c.Expected);
    test::TSimRig rig;
    sim::TVirtualBoardSpec spec;
    spec.Name = "a";
    spec.EpcsSiliconId = kSiliconIdEpcs1;
    sim::TVirtualBoard& board = rig.Bus.AddBoard(spec);
    ASSERT_TRUE(rig.OpenSlot(0).IsOpen());
    std::vector<std::uint8_t> image(c.ImageBytes);
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 13 + 5);
    std::vector<std::uint8_t>& memory = board.Epcs.RawMemory();
    std::fill(memory.begin(), memory.end(), 0xFF);
    for (std::size_t i = 0; i < image.size(); ++i) memory[i] = ReverseBits(image[i]);
    if (c.Corrupt) memory[*c.Corrupt] ^= 0x04;
    TFirmwareFileDescriptor descriptor;
    descriptor.Data = image.data();
    descriptor.Size = static_cast<std::int32_t>(image.size());
    test::TRecordingHost host;
    const bool verified = VerifyEpcsImage(rig.Link, host, descriptor, EpcsDeviceBytes(kSiliconIdEpcs1));
    EXPECT_EQ(verified, !c.Corrupt || std::string(c.Expected).rfind("   verified", 0) == 0);
    ASSERT_FALSE(host.Lines.empty());
    EXPECT_EQ(host.Lines.back().rfind(c.Expected, 0), 0u) << host.Lines.back();
  }
}

// A reply lost in the middle: queued, the next reply goes to the read that
// waited for it and the stream arrives shifted by a byte; verification fails
// at the first address where the shifted byte differs, after the line that
// says the last read of that run got no byte. One by one, the read of the lost reply gets
// nothing and the read-back stops there.
TEST(VerifyRpd, AShiftedStreamFailsAtItsFirstDifference) {
  const TReadBack probe = ProbeReadBack("standard-cii");
  ASSERT_GT(probe.Bytes, 0x3000u);
  // A reply lost where the written bytes repeat: the shift shows only later,
  // within the run of read commands that lost it (its last read gets none).
  std::size_t lost = 0x2000, first = 0, stop = 0;
  for (;; ++lost) {
    ASSERT_LT(lost, probe.Bytes - 2);
    if (probe.Written[lost] != probe.Written[lost + 1]) continue;
    stop = std::min((lost / kEpcsReadRunBytes + 1) * kEpcsReadRunBytes, probe.Bytes) - 1;
    first = lost;
    while (first < stop && probe.Written[first] == probe.Written[first + 1]) ++first;
    if (first < stop) break;
  }
  for (const bool queued : {true, false}) {
    SCOPED_TRACE(queued ? "queued" : "one by one");
    VerifyRig r("standard-cii", queued);
    r.board->Faults.EpcsReplyLostAt = probe.ReadsBefore + lost;
    r.Run();
    EXPECT_TRUE(r.host.Failed);
    EXPECT_FALSE(r.Logged("   verified "));
    if (r.Queues()) {
      EXPECT_TRUE(r.Logged("   the read-back stopped at " + Hex6(stop) + ": the board sent no byte for it"))
          << r.host.Lines.back();
      EXPECT_TRUE(r.Logged("   verification failed: ")) << r.host.Lines.back();
      const std::string line = r.LineStarting("   verification failed: ");
      EXPECT_NE(line.find(" bytes differ, the first at " + Hex6(first) + " ("), std::string::npos) << line;
    } else {
      EXPECT_TRUE(r.Logged("   the read-back stopped at " + Hex6(lost) + ": the board sent no byte for it"));
      EXPECT_EQ(r.host.Lines.back(), "   configuration device could not be read back, update aborted");
    }
  }
}

// Faults in the middle of the read-back, queued and one by one: the step fails
// with where and why the read-back stopped, no partial read counts as
// verified, and a board that stays open has its configuration device back and
// answers its next command with its own reply.
TEST(VerifyRpd, AReadBackThatStopsSaysWhereAndWhyAndLeavesTheBoardUsable) {
  for (const bool queued : {true, false}) {
    const TReadBack probe = ProbeReadBack("standard-cii", queued);
    const std::size_t at = probe.Bytes / 3 + 17;
    const std::uint64_t command = probe.FirstRequest + 2 * at;
    struct TCase {
      const char* What;
      std::function<void(sim::TVirtualBoard&)> Fault;
      std::string Why;
      bool StaysOpen;
    } const cases[] = {
        {"reply read refused (a stall)",
         [&](sim::TVirtualBoard& b) { b.Faults.Refusals.push_back({sim::kDriverPipeRead, kErrorInvalidParameter, command + 1, 1}); },
         "the board refused a request (error 87)", true},
        {"read command refused, busy",
         [&](sim::TVirtualBoard& b) { b.Faults.Refusals.push_back({sim::kDriverPipeWrite, kErrorBusy, command, 1}); },
         "the board refused a request (error 170)", true},
        {"reply without its byte", [&](sim::TVirtualBoard& b) { b.Faults.EpcsReplyEmptyAt = probe.ReadsBefore + at; },
         "the board sent no byte for it", true},
        {"reply with a byte too many", [&](sim::TVirtualBoard& b) { b.Faults.EpcsReplyLongAt = probe.ReadsBefore + at; },
         "the board's reply to it was longer than its byte", true},
        {"board unplugged", [&](sim::TVirtualBoard& b) { b.Faults.UnplugAtRequest = command + 1; },
         "the board was lost (error 1167)", false},
        {"reply read refused, device not functioning",
         [&](sim::TVirtualBoard& b) { b.Faults.Refusals.push_back({sim::kDriverPipeRead, kErrorGenFailure, command + 1, 1}); },
         "the board was lost (error 31)", false},
    };
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(queued ? "queued, " : "one by one, ") + c.What);
      VerifyRig r("standard-cii", queued);
      c.Fault(*r.board);
      r.Run();
      EXPECT_TRUE(r.host.Failed);
      EXPECT_FALSE(r.Logged("   verified "));
      EXPECT_TRUE(r.Logged("   the read-back stopped at " + Hex6(at) + ": " + c.Why)) << r.host.Lines.back();
      EXPECT_EQ(r.host.Lines.back(), "   configuration device could not be read back, update aborted");
      ASSERT_EQ(r.rig.Link.Adapter(0)->IsOpen(), c.StaysOpen);
      if (!c.StaysOpen) continue;
      EXPECT_FALSE(r.board->EpcsHostControl) << "the configuration device is given back";
      std::uint8_t major = 0, minor = 0, build = 0;
      EXPECT_EQ(ReadFirmwareVersion(r.rig.Link, 0, major, minor, build), kOk);
      EXPECT_EQ(minor, r.board->FirmwareVersion[1]);
      EXPECT_EQ(build, r.board->FirmwareVersion[2]);
    }
  }
}

// Queued, the read-back takes a fraction of the device time it takes one by
// one (where the backend queues at all).
TEST(VerifyRpd, AQueuedReadBackTakesLessDeviceTimeThanOneByOne) {
  auto readBackNs = [](bool queued, bool* queues) {
    std::uint64_t ns[2] = {0, 0};
    for (const bool verify : {false, true}) {
      VerifyRig r("standard-ciii-rev16", queued);
      r.host.Verify = verify;
      const std::uint64_t start = r.rig.Clock.NowNs();
      r.Run();
      EXPECT_FALSE(r.host.Failed);
      ns[verify ? 1 : 0] = r.rig.Clock.NowNs() - start;
      *queues = r.Queues();
    }
    return ns[1] - ns[0];
  };
  bool queues = false, oneByOneQueues = false;
  const std::uint64_t queued = readBackNs(true, &queues);
  const std::uint64_t oneByOne = readBackNs(false, &oneByOneQueues);
  EXPECT_FALSE(oneByOneQueues);
  if (queues) {
    EXPECT_LT(queued * 2, oneByOne) << queued << " ns queued, " << oneByOne << " ns one by one";
  } else {
    EXPECT_EQ(queued, oneByOne);
  }
}

}  // namespace
}  // namespace velmarin
