#pragma once
#include <cstdint>
#include <string>

#include "board/board_record.h"
#include "board/settings_block.h"

namespace velmarin {

class TBoardLink;

// The one door to a board. 1 when the board's device is open after the call
// (identified afresh on a first open), else 0.
std::int32_t OpenBoard(TBoardLink& link, std::int32_t board);
// The open count left; 0 once the device is closed or when there is no adapter.
std::int32_t CloseBoard(TBoardLink& link, std::int32_t board);

// Reads settings and registers into the board's record and returns its
// identification; the defaults ("Uninstalled Device") for a board that is not
// open or whose settings cannot be read.
TBoardIdentification IdentifyBoard(TBoardLink& link, std::int32_t board);
// Decodes a settings image and the kind code into an identification. Always true.
bool DecodeSettings(SettingsBlock image, TBoardIdentification& area, std::uint32_t kindCode);
// Capability flags, widths and clock from the kind code and registers. 0, or -1
// (with the record cleared) when the board is not open.
std::int32_t DeriveCapabilities(TBoardLink& link, std::int32_t board);

}  // namespace velmarin
