#pragma once
#include <array>
#include <cstdint>
#include <memory>

#include "board/board_record.h"
#include "link/adapter.h"
#include "platform/platform.h"

namespace velmarin {

inline constexpr std::int32_t kAdapterSlots = 17;  // board indexes 0..16

// All state of the board link: the adapter table and the per-board caches. The
// program makes one; every test makes its own, so nothing leaks between them.
class TBoardLink {
 public:
  explicit TBoardLink(TPlatform& platform);
  TBoardLink(const TBoardLink&) = delete;
  TBoardLink& operator=(const TBoardLink&) = delete;

  TPlatform& Platform;
  // A slot stays empty until the board's first open creates its adapter; from
  // then on the adapter lives as long as the link.
  std::array<std::unique_ptr<TUSBAdapter>, kAdapterSlots> Adapters;
  // Bit 7 of the board's query answer; -1 until asked. Covers every slot.
  std::array<std::int32_t, kAdapterSlots> StatusBitCache;

  // One record per board index, 16 included; zero until the board is identified.
  std::array<TBoard, kAdapterSlots> Boards;
  // The data bytes the boards took into their EEPROM or configuration device
  // through this link, counted where every such write passes (an EEPROM byte
  // once, however often it was retried; a programmed page, 256): a run reads
  // what each step added.
  std::uint64_t DataBytesWritten = 0;
  // Bulk erases of a configuration device asked for through this link.
  std::uint64_t ErasesAsked = 0;
  // Maker text shown for a board that could not be identified.
  std::string MakerText = "Velmarin Messtechnik";

  // The adapter of a slot, or nullptr for an index outside 0..16 or an empty slot.
  TUSBAdapter* Adapter(std::int32_t board) const;
  // The record of a board index, or nullptr outside 0..16.
  TBoard* Board(std::int32_t board);
  const TBoard* Board(std::int32_t board) const;
};

// True when the index is 0..16, its slot holds an adapter and that adapter is open.
bool IsBoardOpen(const TBoardLink& link, std::int32_t board);

}  // namespace velmarin
