#pragma once
#include <cstdint>

namespace velmarin {

class TBoardLink;
class TUpdateHost;

// EZ-USB boot markers in EEPROM byte 0 (0xC2, code follows, begins every image).
inline constexpr std::uint8_t kBootIdsOnly = 0xC0;
inline constexpr std::uint8_t kBootNothing = 0xFF;
inline constexpr int kFirmwareByteAttempts = 101;

// The body of the Firmware step on the open CurrentBoard.
void UpdateFirmwareBody(TBoardLink& link, TUpdateHost& host);

// Chooses V1, V2 or V3 and writes it into the controller's EEPROM from address
// 0, byte 0 last: until every other byte is in place byte 0 holds 0xC0, so a
// board powered up meanwhile loads no half-written code.
void WriteControllerFirmware(TBoardLink& link, TUpdateHost& host);

}  // namespace velmarin
