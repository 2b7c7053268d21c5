// Any EEPROM content boots the virtual controller by its rules without
// reading or writing outside its memories.
#include <algorithm>

#include "sim/board/c2_boot_image.h"
#include "sim/bus/virtual_bus.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmarin;
  std::size_t records = 0;
  sim::WalkC2Records(data, size, [&](std::uint16_t, const std::uint8_t*, std::size_t) { ++records; });
  TVirtualClock clock;
  sim::TVirtualBus bus(clock);
  sim::TVirtualBoardSpec spec;
  spec.Name = "board";
  sim::TVirtualBoard& board = bus.AddBoard(spec);
  std::copy(data, data + std::min(size, board.Eeprom.Bytes().size()), board.Eeprom.Bytes().begin());
  bus.PowerCycle("board");
  return 0;
}
