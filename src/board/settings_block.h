#pragma once
#include <array>
#include <cstdint>
#include <string>

namespace velmarin {

class TBoardLink;

// The board's settings area in its controller EEPROM, as a 432-byte image.
// Only offsets 161..431 travel between board and image.
using SettingsBlock = std::array<std::uint8_t, 432>;

inline constexpr std::size_t kSettingsFirst = 161;
inline constexpr std::size_t kSettingsLast = 431;
inline constexpr std::size_t kRegisterListOffset = 161;  // 16 entries of 6 bytes
inline constexpr std::size_t kProductNameOffset = 257;   // 32
inline constexpr std::size_t kModuleIdentOffset = 289;   // 20
inline constexpr std::size_t kExtraText32Offset = 309;   // 32
inline constexpr std::size_t kExtraText10Offset = 341;   // 10
inline constexpr std::size_t kDateCodeOffset = 351;      // 8: DDMMYYYY or DDMMYY
inline constexpr std::size_t kDacTypeTextOffset = 359;   // 10
inline constexpr std::size_t kClockCodeOffset = 372;     // 4, little-endian
inline constexpr std::size_t kFpgaDeviceOffset = 376;    // 16
inline constexpr std::size_t kDeviceFlagOffset = 392;    // option bits 0x10 and 0x08
inline constexpr std::size_t kSclkCodeOffset = 396;      // 396 written 0, 397 the code
inline constexpr std::size_t kCalibrationSourceOffset = 6;

inline constexpr std::uint32_t kFrontendRevision12 = 0x10002;
inline constexpr std::uint32_t kFrontendRevision13 = 0x10003;
inline constexpr std::uint32_t kFrontendRevision14 = 0x10004;
inline constexpr std::uint32_t kFrontendRevision15 = 0x10005;

// A text field of the settings: its bytes up to the first NUL, at most width.
std::string FieldText(const std::uint8_t* field, std::size_t width);

// 0x1800 on protocol-2 boards, 0x1000 otherwise; decided anew on every call.
std::uint16_t SettingsBase(const TBoardLink& link, std::int32_t board);

// Zeroes the image and reads offsets 161..431. 0; -1 not open; -2 no image;
// -99 when a byte could not be read (the image then must not be written back).
std::int32_t ReadSettings(TBoardLink& link, std::int32_t board, SettingsBlock* destination);
// Writes offsets 161..431 in order. 0; -1 not open; -99 when a byte did not verify
// (every byte is still tried).
std::int32_t WriteSettings(TBoardLink& link, std::int32_t board, SettingsBlock image);

// Readers and setters: -99 both when a byte could not be read from the board
// and when the content is bad (an ident without its dashes) or a write did not
// verify; *unread, when given, tells the first apart: true when a byte the
// result depends on never came from the board.
std::int32_t ReadModuleIdent(TBoardLink& link, std::int32_t board, std::string& text, bool* unread = nullptr);
std::int32_t ReadDateCode(TBoardLink& link, std::int32_t board, std::string& text, bool* unread = nullptr);
std::int32_t SetClockCode(TBoardLink& link, std::int32_t board, std::uint32_t code, bool* unread = nullptr);
std::uint32_t GetBoardClock(TBoardLink& link, std::int32_t board);
std::int32_t ReadDeviceFlags(TBoardLink& link, std::int32_t board, std::uint32_t& flags);
std::int32_t SetSclkCode(TBoardLink& link, std::int32_t board, std::uint32_t code, bool* unread = nullptr);
std::int32_t GetSclkCode(TBoardLink& link, std::int32_t board, std::uint32_t& code);
std::int32_t SetDacTypeText(TBoardLink& link, std::int32_t board, const std::string& text, bool* unread = nullptr);
std::int32_t GetDacTypeText(TBoardLink& link, std::int32_t board, std::string& text);
std::int32_t SetPcmAdcSetting(TBoardLink& link, std::int32_t board, std::uint32_t value, bool* unread = nullptr);
std::int32_t SetPcmDacSetting(TBoardLink& link, std::int32_t board, std::uint32_t value, bool* unread = nullptr);
std::int32_t SetFrontendRevision(TBoardLink& link, std::int32_t board, std::uint32_t revisionCode, bool* unread = nullptr);
// -99 (and the record left as it was) when a byte could not be read.
std::int32_t LoadCalibrationTable(TBoardLink& link, std::int32_t board);

}  // namespace velmarin
