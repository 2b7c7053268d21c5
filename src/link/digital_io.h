#pragma once
#include <array>
#include <cstdint>
#include <memory>

#include "link/fifo_buffer.h"

namespace velmarin {

class TBoardLink;

inline constexpr int kPortCount = 16;
inline constexpr int kLineCount = 48;

struct TPortDescriptor {
  std::int32_t Number = 0;
  std::int32_t WordIndex = 0;      // which 16-bit word of the port register holds the port
  std::uint8_t Direction = 0xFF;   // the port's bit in register 17; 0xFF until set
  std::uint8_t PortClass = 0;      // 1 direction from register 17, 2 fixed by the layout
  std::uint8_t DirectionLocked = 0;
  std::int32_t Width = 4;          // lines of the port
  std::int32_t BitOffset = 0;      // first line within its 16-bit word
};

struct TLineEntry {
  TPortDescriptor* Port = nullptr;
  std::unique_ptr<TWordFifoBuffer> Buffer;
};

// Lays out a board's digital ports from its kind code and keeps a sample buffer
// per line. Register 17 holds the port directions.
class TDigitalIOHandler {
 public:
  TDigitalIOHandler(TBoardLink& link, std::int32_t board);

  std::int32_t Refresh();
  // 0 done; -1 board not open; -99 kind code without a layout (register 17 left alone).
  std::int32_t Configure();
  void MapLines(TPortDescriptor& port, std::int32_t first, std::int32_t last);

  std::int32_t BoardIndex = -1;
  std::int32_t SampleCount = 30000;
  bool DirectionsConfigurable = true;
  std::array<TPortDescriptor, kPortCount> Ports{};
  std::array<TLineEntry, kLineCount> LineMap{};
  std::int32_t LinesPerPort = 4;

 private:
  TBoardLink& link_;
};

// Tells the driver about the card and creates or refreshes its digital I/O
// handler. -1 board not open; 0 otherwise.
std::int32_t InitCard(TBoardLink& link, std::int32_t board);

}  // namespace velmarin
