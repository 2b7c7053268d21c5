#include <gtest/gtest.h>

#include "sim/board/epcs_device.h"

namespace velmarin::sim {
namespace {

void Instruction(TEpcsDevice& device, std::vector<std::uint8_t> bytes, std::uint64_t now) {
  device.Select(true, now);
  for (std::uint8_t byte : bytes) device.ShiftIn(byte, now);
  device.Select(false, now);
}

// Sends the read-status instruction. Bit 0 means busy and bit 1 is the write enable latch, so 0x03
// is a write in progress with the latch set.
std::uint8_t Status(TEpcsDevice& device, std::uint64_t now) {
  device.Select(true, now);
  device.ShiftIn(0x05, now);
  const std::uint8_t status = device.ShiftOut(now);
  device.Select(false, now);
  return status;
}

TEST(EpcsDevice, SizesAndIds) {
  EXPECT_EQ(TEpcsDevice(0x10).Size(), 0x20000u);
  EXPECT_EQ(TEpcsDevice(0x12).Size(), 0x80000u);
  // An id of no known device gives size 0.
  EXPECT_EQ(TEpcsDevice(0xFF).Size(), 0u);
}

TEST(EpcsDevice, WritesNeedTheWriteEnableLatch) {
  TEpcsDevice device(0x10);
  // Opcode 0x02 programs a page: three address bytes, highest first, then the data. Without a
  // preceding 0x06 it is ignored.
  Instruction(device, {0x02, 0x00, 0x01, 0x00, 0x12}, 0);
  EXPECT_FALSE(device.Busy(0));
  EXPECT_EQ(device.Memory(0)[0x100], 0xFF);
  Instruction(device, {0x06}, 0);
  EXPECT_EQ(Status(device, 0), 0x02);
  Instruction(device, {0x02, 0x00, 0x01, 0x00, 0x12}, 0);
  EXPECT_EQ(Status(device, 0), 0x03);  // busy, latch still set
  // The end of a program clears the latch too, so the next write needs its own 0x06.
  EXPECT_EQ(Status(device, TEpcsDevice::kPageProgramNs), 0x00);
  EXPECT_EQ(device.Memory(TEpcsDevice::kPageProgramNs)[0x100], 0x12);
}

TEST(EpcsDevice, ProgrammingOnlyClearsBitsAndWrapsInsideThePage) {
  TEpcsDevice device(0x12);
  // The address is 0x2FE, so two bytes fit before the page ends at 0x2FF and the third lands at
  // 0x200.
  std::vector<std::uint8_t> page = {0x02, 0x00, 0x02, 0xFE, 0xF0, 0x0F, 0xAA};
  Instruction(device, {0x06}, 0);
  Instruction(device, page, 0);
  std::uint64_t t = TEpcsDevice::kPageProgramNs;
  const auto& memory = device.Memory(t);
  EXPECT_EQ(memory[0x2FE], 0xF0);
  EXPECT_EQ(memory[0x2FF], 0x0F);
  EXPECT_EQ(memory[0x200], 0xAA);  // wrapped to the start of the page
  EXPECT_EQ(memory[0x300], 0xFF);
  Instruction(device, {0x06}, t);
  // Programming ANDs with the old byte: 0xF0 & 0x0F is 0x00.
  Instruction(device, {0x02, 0x00, 0x02, 0xFE, 0x0F}, t);
  EXPECT_EQ(device.Memory(t + TEpcsDevice::kPageProgramNs)[0x2FE], 0x00);
}

TEST(EpcsDevice, BusyRejectsEverythingButStatus) {
  TEpcsDevice device(0x10);
  Instruction(device, {0x06}, 0);
  Instruction(device, {0xC7}, 0);
  // One second falls inside the bulk erase started by 0xC7.
  const std::uint64_t t = 1'000'000'000;
  Instruction(device, {0x06}, t);
  Instruction(device, {0x02, 0, 0, 0, 0x00}, t);
  device.Select(true, t);
  device.ShiftIn(0xAB, t);
  // The id follows three dummy bytes, so these are sent before reading.
  for (int i = 0; i < 3; ++i) device.ShiftIn(0, t);
  EXPECT_EQ(device.ShiftOut(t), 0xFF);  // no silicon id while erasing
  device.Select(false, t);
  EXPECT_TRUE(device.Busy(TEpcsDevice::kBulkEraseEpcs1Ns - 1));
  EXPECT_FALSE(device.Busy(TEpcsDevice::kBulkEraseEpcs1Ns));
  EXPECT_EQ(device.Memory(TEpcsDevice::kBulkEraseEpcs1Ns)[0], 0xFF);
  EXPECT_EQ(Status(device, TEpcsDevice::kBulkEraseEpcs1Ns), 0x00);  // latch cleared by the erase
}

TEST(EpcsDevice, ReadBytesFromAnAddress) {
  TEpcsDevice device(0x12);
  // RawMemory sets bytes directly, without latch or delay.
  device.RawMemory()[0x12345] = 0x5A;
  device.RawMemory()[0x12346] = 0xA5;
  device.Select(true, 0);
  for (std::uint8_t byte : {0x03, 0x01, 0x23, 0x45}) device.ShiftIn(byte, 0);
  EXPECT_EQ(device.ShiftOut(0), 0x5A);
  EXPECT_EQ(device.ShiftOut(0), 0xA5);
}

TEST(EpcsDevice, PowerCutDuringAPageKeepsPartOfIt) {
  TEpcsDevice device(0x12);
  std::vector<std::uint8_t> page = {0x02, 0, 0, 0};
  for (int i = 0; i < 256; ++i) page.push_back(0x00);
  Instruction(device, {0x06}, 0);
  Instruction(device, page, 0);
  // Halfway through, the first byte is programmed and the last still erased; where the split falls
  // is left open.
  device.PowerCut(TEpcsDevice::kPageProgramNs / 2);
  const auto& memory = device.Memory(TEpcsDevice::kPageProgramNs);
  EXPECT_EQ(memory[0], 0x00);
  EXPECT_EQ(memory[255], 0xFF);
  EXPECT_FALSE(device.Busy(TEpcsDevice::kPageProgramNs));
}

}  // namespace
}  // namespace velmarin::sim
