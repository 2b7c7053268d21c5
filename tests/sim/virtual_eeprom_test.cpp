#include <gtest/gtest.h>

#include "sim/virtual_eeprom.h"

namespace velmarin::sim {
namespace {

TEST(VirtualEeprom, StartsErasedAndKeepsWrites) {
  TVirtualEeprom eeprom;
  std::uint8_t value = 0;
  ASSERT_TRUE(eeprom.Read(0x1800, value, 0));
  EXPECT_EQ(value, 0xFF);
  ASSERT_TRUE(eeprom.Write(0x1800, 0x12, 0));
  ASSERT_TRUE(eeprom.Read(0x1800, value, 0));
  EXPECT_EQ(value, 0x12);
}

TEST(VirtualEeprom, BusyDuringItsWriteCycle) {
  TVirtualEeprom eeprom;
  eeprom.WriteCycleNs = 5'000'000;
  ASSERT_TRUE(eeprom.Write(1, 0x34, 0));
  std::uint8_t value = 0;
  EXPECT_FALSE(eeprom.Read(1, value, 4'999'999));
  EXPECT_FALSE(eeprom.Write(2, 0x56, 1'000'000));
  ASSERT_TRUE(eeprom.Read(1, value, 5'000'000));
  EXPECT_EQ(value, 0x34);
  EXPECT_EQ(eeprom.Bytes()[2], 0xFF);
}

TEST(VirtualEeprom, CellFaults) {
  TVirtualEeprom eeprom;
  eeprom.SetCellFault(10, TVirtualEeprom::TCellFault::IgnoresWrites);
  eeprom.SetCellFault(11, TVirtualEeprom::TCellFault::FailsFirstWrites, 2);
  eeprom.SetCellFault(12, TVirtualEeprom::TCellFault::ReadsNeverAgree);
  for (int i = 0; i < 3; ++i) {
    eeprom.Write(10, 0, 0);
    eeprom.Write(11, static_cast<std::uint8_t>(i), 0);
  }
  EXPECT_EQ(eeprom.Bytes()[10], 0xFF);
  EXPECT_EQ(eeprom.Bytes()[11], 2);
  std::uint8_t first = 0, second = 0;
  eeprom.Read(12, first, 0);
  eeprom.Read(12, second, 0);
  EXPECT_NE(first, second);
}

}  // namespace
}  // namespace velmarin::sim
