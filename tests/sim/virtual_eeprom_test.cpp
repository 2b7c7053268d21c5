#include <gtest/gtest.h>

#include "sim/board/virtual_eeprom.h"

namespace velmarin::sim {
namespace {

TEST(VirtualEeprom, StartsErasedAndKeepsWrites) {
  TVirtualEeprom eeprom;
  std::uint8_t value = 0;
  ASSERT_TRUE(eeprom.Read(0x1800, value, 0));
  EXPECT_EQ(value, 0xFF);
  ASSERT_TRUE(eeprom.Write(0x1800, 0x12, 0));
  ASSERT_TRUE(eeprom.Read(0x1800, value, TVirtualEeprom::kWriteCycleNs));
  EXPECT_EQ(value, 0x12);
}

TEST(VirtualEeprom, BusyDuringItsWriteCycle) {
  TVirtualEeprom eeprom;  // the datasheet's 5 ms
  ASSERT_TRUE(eeprom.Write(1, 0x34, 0));
  std::uint8_t value = 0;
  EXPECT_FALSE(eeprom.Read(1, value, 4'999'999));
  EXPECT_FALSE(eeprom.Write(2, 0x56, 1'000'000));
  ASSERT_TRUE(eeprom.Read(1, value, 5'000'000));
  EXPECT_EQ(value, 0x34);
  // The refused write must leave its cell untouched, not merely report failure.
  EXPECT_EQ(eeprom.Bytes()[2], 0xFF);
}

TEST(VirtualEeprom, CellFaults) {
  TVirtualEeprom eeprom;
  eeprom.SetCellFault(10, TVirtualEeprom::TCellFault::IgnoresWrites);
  eeprom.SetCellFault(11, TVirtualEeprom::TCellFault::FailsFirstWrites, 2);
  eeprom.SetCellFault(12, TVirtualEeprom::TCellFault::ReadsNeverAgree);
  std::uint64_t now = 0;
  for (int i = 0; i < 3; ++i) {
    // Writes are spaced a full cycle apart, so only the cell fault can make one fail.
    eeprom.Write(10, 0, now += TVirtualEeprom::kWriteCycleNs);
    eeprom.Write(11, static_cast<std::uint8_t>(i), now += TVirtualEeprom::kWriteCycleNs);
  }
  EXPECT_EQ(eeprom.Bytes()[10], 0xFF);
  // Values 0 and 1 are lost to the two failures; the third write, 2, sticks.
  EXPECT_EQ(eeprom.Bytes()[11], 2);
  std::uint8_t first = 0, second = 0;
  now += TVirtualEeprom::kWriteCycleNs;
  eeprom.Read(12, first, now);
  eeprom.Read(12, second, now);
  EXPECT_NE(first, second);
}

TEST(VirtualEeprom, PowerCutInTheWriteCycleLeavesNeitherValue) {
  TVirtualEeprom eeprom;
  eeprom.Bytes()[5] = 0x11;
  ASSERT_TRUE(eeprom.Write(5, 0x22, 0));
  // The last nanosecond before completion still counts as inside the cycle.
  eeprom.PowerCut(TVirtualEeprom::kWriteCycleNs - 1);
  EXPECT_EQ(eeprom.Bytes()[5], 0xFF) << "erased, not yet programmed";
  // After the cycle a cut changes nothing.
  ASSERT_TRUE(eeprom.Write(6, 0x33, 0));
  eeprom.PowerCut(TVirtualEeprom::kWriteCycleNs);
  EXPECT_EQ(eeprom.Bytes()[6], 0x33);
}

}  // namespace
}  // namespace velmarin::sim
