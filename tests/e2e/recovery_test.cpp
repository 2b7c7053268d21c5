// A power cut in the firmware step of a revision 1.6 board of every family
// that has one, then the recovery docs/recovering.md gives: the board must end exactly
// as an uninterrupted update leaves it, with its own FPGA image and firmware.
#include <gtest/gtest.h>

#include "link/adapter.h"
#include "sweep_machine.h"

namespace velmarin {
namespace {

using test::TBoardContent;
using test::TProgramStart;
using test::TSweepMachine;

struct TRevision16Board {
  const char* Profile;
  int DeviceType;  // what the user picks in the unknown-device dialog
  friend void PrintTo(const TRevision16Board& board, std::ostream* out) { *out << board.Profile; }
};

class Recovery : public ::testing::TestWithParam<TRevision16Board> {};

TEST_P(Recovery, PowerCutInTheFirmwareStepRecoversAsTheReadmeSays) {
  const sim::TBoardProfile board = test::WithWorkForEveryStep(GetParam().Profile);
  const int deviceType = GetParam().DeviceType;
  const TBoardContent expected = test::FullyUpdated(board);
  const test::TPhases phases = test::MeasurePhases(board);
  const std::uint64_t firmwareStart = phases.Starts[3];
  const std::uint64_t firmwareEnd = phases.Starts[4];
  // Early in the image, in the middle, and at the boot marker's last write.
  for (const std::uint64_t cut : {firmwareStart + 40, (firmwareStart + firmwareEnd) / 2, firmwareEnd - 30}) {
    SCOPED_TRACE("power cut at request " + std::to_string(cut));
    TSweepMachine machine(board);
    {
      TProgramStart start(machine);
      machine.Board->Faults.PowerCutAtRequest = cut;
      EXPECT_FALSE(start.Run(test::kAllSteps));
      machine.Board->Faults.PowerCutAtRequest.reset();
    }
    // 1. Unplug, plug back in, start the program.
    machine.PowerCycle();
    auto start = std::make_unique<TProgramStart>(machine);
    ASSERT_TRUE(start->Found);
    // 3. A controller without firmware: Firmware alone, with the board's type.
    if (start->Link.Adapter(0)->DeviceKind == kKindBareController) {
      ASSERT_TRUE(start->Run(test::kFirmwareOnly, deviceType)) << test::Tail(start->Window.Lines);
      machine.PowerCycle();
      start = std::make_unique<TProgramStart>(machine);
    }
    // 2. The update again with the same steps, the board's type when asked.
    ASSERT_TRUE(start->Run(test::kAllSteps, deviceType)) << test::Tail(start->Window.Lines);
    machine.PowerCycle();
    EXPECT_TRUE(test::ContentOf(machine) == expected) << "the board differs from an uninterrupted update";
  }
}

INSTANTIATE_TEST_SUITE_P(EveryFamilyWithARevision16Board, Recovery,
                         ::testing::Values(TRevision16Board{"standard-ciii-rev16", 30},   // Velmarin OEM (CIII)
                                           TRevision16Board{"simultan-ciii-rev16", 33},   // Velmarin OEM Simultan (CIII)
                                           TRevision16Board{"pcm-ciii", 30},              // as docs/recovering.md says for PCM
                                           TRevision16Board{"ixam-ciii", 30},             // no IXAM entry: OEM (CIII)
                                           TRevision16Board{"ixam-pcm-ciii", 30}),
                         [](const ::testing::TestParamInfo<TRevision16Board>& info) {
                           std::string name = info.param.Profile;
                           for (char& c : name) c = c == '-' ? '_' : c;
                           return name;
                         });

}  // namespace
}  // namespace velmarin
