// The Flashdata, RPD and Firmware steps decide on the board's ident and device
// flags: when one of those cannot be read, each step fails the same way and
// changes nothing. The boot sequence is written only over a block that was read.
#include <gtest/gtest.h>

#include "steps/firmware_update.h"
#include "steps/flash_data_update.h"
#include "steps/fpga_update.h"
#include "support/rigs/step_rig.h"

namespace velmarin {
namespace {

using test::TStepRig;

TEST(StepPreconditions, AnUnreadableIdentOrDeviceFlagFailsEveryImageStepAlike) {
  struct Step {
    const char* name;
    void (*body)(TBoardLink&, TUpdateHost&);
  } const steps[] = {
      {"Flashdata", UpdateFlashDataBody},
      {"RPD", UpdateRpdBody},
      {"Firmware", UpdateFirmwareBody},
  };
  struct Cell {
    const char* what;
    std::size_t offset;  // from the settings base
  } const cells[] = {{"ident", 289 + 9}, {"device flags", 392}};
  for (const char* profile : {"standard-cii", "pcm-ciii"}) {
    for (const Step& step : steps) {
      for (const Cell& cell : cells) {
        SCOPED_TRACE(std::string(profile) + ", " + step.name + ", " + cell.what);
        TStepRig r(profile);
        r.Board->Eeprom.SetCellFault(static_cast<std::uint16_t>(0x1800 + cell.offset),
                                     sim::TVirtualEeprom::TCellFault::ReadsNeverAgree);
        const std::vector<std::uint8_t> epcs = r.Board->Epcs.Memory(r.Rig.Clock.NowNs());
        ASSERT_TRUE(r.OpenWithLoader());
        step.body(r.Rig.Link, r.Host);
        EXPECT_TRUE(r.Host.Failed);
        ASSERT_FALSE(r.Host.Lines.empty());
        EXPECT_EQ(r.Host.Lines.back(), "   board settings could not be read");
        EXPECT_TRUE(r.Changed().empty());
        EXPECT_TRUE(r.Board->Epcs.Memory(r.Rig.Clock.NowNs()) == epcs);
      }
    }
  }
}

TEST(StepPreconditions, ABootSequenceByteThatCannotBeReadIsNotWrittenOver) {
  TStepRig r("standard-ciii");
  r.Board->Eeprom.SetCellFault(0x1C30, sim::TVirtualEeprom::TCellFault::NeverAnswersReads);
  ASSERT_TRUE(r.Open());
  UpdateFlashDataBody(r.Rig.Link, r.Host);
  EXPECT_TRUE(r.Host.Failed);
  EXPECT_EQ(r.Host.Lines.back(), "   boot sequence could not be written");
  EXPECT_EQ(r.EepromWrites(), 0u) << "nothing is written over a block that was not read";
  EXPECT_TRUE(r.Changed().empty());
}

}  // namespace
}  // namespace velmarin
