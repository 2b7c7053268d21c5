/*
 * Reads and edits the board settings held in the controller EEPROM. Setters go through
 * ChangeSettings, which reads the image, lets a lambda edit it and writes back the bytes that
 * differ. Getters take their field from a fresh ReadSettings image, while the ident, the date and
 * the calibration table are read byte by byte, so a failed read outside their field does not
 * affect them. SettingsBase supplies the start address.
 */
#include "board/settings_block.h"

#include <algorithm>
#include <functional>

#include "link/board_commands.h"
#include "link/board_link.h"
#include "link/status_codes.h"

namespace velmarin {
namespace {

constexpr std::size_t kModuleIdentBytes = 20;
constexpr std::size_t kDacTypeTextBytes = 10;

// Stores the value high byte first, unlike the little-endian clock code. PutEntry(image, 14, 59,
// 802) starts at 161 + 84 = 245 and stores 00 3B 00 00 03 22. The entry must be 0 to 15.
void PutEntry(SettingsBlock& image, int entry, std::uint8_t reg, std::uint32_t value) {
  std::uint8_t* bytes = image.data() + kRegisterListOffset + 6 * entry;
  bytes[0] = 0x00;
  bytes[1] = reg;
  bytes[2] = static_cast<std::uint8_t>(value >> 24);
  bytes[3] = static_cast<std::uint8_t>(value >> 16);
  bytes[4] = static_cast<std::uint8_t>(value >> 8);
  bytes[5] = static_cast<std::uint8_t>(value);
}

// Read the block, change it, write it back: the pattern of every setter.
std::int32_t ChangeSettings(TBoardLink& link, std::int32_t board, bool* unread,
                            const std::function<void(SettingsBlock&)>& change) {
  if (unread != nullptr) *unread = false;
  if (!IsBoardOpen(link, board)) return kNotOpen;
  SettingsBlock image{};
  // Stopping here keeps a partly read image from becoming the basis of a write.
  if (ReadSettings(link, board, &image) != kOk) {
    if (unread != nullptr) *unread = true;
    return kRefused;
  }
  const SettingsBlock before = image;
  change(image);
  // Only the bytes the change alters are written: a byte rewritten with its
  // own value gains nothing, and a power cut in its write cycle would lose it.
  const std::uint16_t base = SettingsBase(link, board);
  bool complete = true;
  for (std::size_t offset = kSettingsFirst; offset <= kSettingsLast; ++offset) {
    if (image[offset] == before[offset]) continue;
    // The write stands left of && so that it still runs after an earlier byte has failed. If
    // nothing differs, no write happens and the result is kOk.
    complete = EepromWriteByte(link, board, static_cast<std::uint16_t>(base + offset), image[offset]) && complete;
  }
  return complete ? kOk : kRefused;
}

}  // namespace

std::string FieldText(const std::uint8_t* field, std::size_t width) {
  const std::uint8_t* end = std::find(field, field + width, 0);
  return std::string(field, end);
}

// A board without an adapter record gets 0x1000 too. The clock code at offset 372 (0x174) lies at
// 0x1974 on protocol 2.
std::uint16_t SettingsBase(const TBoardLink& link, std::int32_t board) {
  const TUSBAdapter* adapter = link.Adapter(board);
  return adapter != nullptr && adapter->Protocol == 2 ? 0x1800 : 0x1000;
}

std::int32_t ReadSettings(TBoardLink& link, std::int32_t board, SettingsBlock* destination) {
  if (!IsBoardOpen(link, board)) return kNotOpen;
  if (destination == nullptr) return kBadArgument;
  destination->fill(0);
  const std::uint16_t base = SettingsBase(link, board);
  bool complete = true;
  for (std::size_t offset = kSettingsFirst; offset <= kSettingsLast; ++offset) {
    bool read = false;
    (*destination)[offset] = EepromReadByte(link, board, static_cast<std::uint16_t>(base + offset), &read);
    complete = complete && read;
  }
  return complete ? kOk : kRefused;
}

std::int32_t WriteSettings(TBoardLink& link, std::int32_t board, SettingsBlock image) {
  if (!IsBoardOpen(link, board)) return kNotOpen;
  const std::uint16_t base = SettingsBase(link, board);
  bool complete = true;
  for (std::size_t offset = kSettingsFirst; offset <= kSettingsLast; ++offset) {
    complete = EepromWriteByte(link, board, static_cast<std::uint16_t>(base + offset), image[offset]) && complete;
  }
  return complete ? kOk : kRefused;
}

// Gives up at the first byte that is unread or breaks the pattern. In 2005-Q4C-1034-8-0349 the
// checked dashes sit at indexes 4, 8 and 13.
std::int32_t ReadModuleIdent(TBoardLink& link, std::int32_t board, std::string& text, bool* unread) {
  if (unread != nullptr) *unread = false;
  if (!IsBoardOpen(link, board)) return kNotOpen;
  const std::uint16_t base = SettingsBase(link, board);
  std::uint8_t bytes[kModuleIdentBytes] = {};
  for (std::size_t i = 0; i < kModuleIdentBytes; ++i) {
    bool read = false;
    bytes[i] = EepromReadByte(link, board, static_cast<std::uint16_t>(base + kModuleIdentOffset + i), &read);
    // An ident is only good with its dashes in place, and only when every byte
    // really came from the board: image and firmware choices depend on it.
    if (!read || ((i == 4 || i == 8 || i == 13) && bytes[i] != '-')) {
      // Tells a byte that never arrived from one that arrived but is not a dash.
      if (unread != nullptr) *unread = !read;
      text.clear();
      return kRefused;
    }
  }
  text = FieldText(bytes, kModuleIdentBytes);
  return kOk;
}

std::int32_t ReadDateCode(TBoardLink& link, std::int32_t board, std::string& text, bool* unread) {
  if (unread != nullptr) *unread = false;
  if (!IsBoardOpen(link, board)) return kNotOpen;
  const std::uint16_t base = SettingsBase(link, board);
  std::uint8_t bytes[8] = {};
  for (std::size_t i = 0; i < 8; ++i) {
    bool read = false;
    bytes[i] = EepromReadByte(link, board, static_cast<std::uint16_t>(base + kDateCodeOffset + i), &read);
    // A date with a byte that never came from the board would decide on a
    // date the board does not carry.
    if (!read) {
      if (unread != nullptr) *unread = true;
      text.clear();
      return kRefused;
    }
  }
  // A six-digit date ends at its NUL, so callers must check the length before cutting out a year.
  text = FieldText(bytes, 8);
  return kOk;
}

// Stores the low byte first: 80000 (0x13880) becomes 80 38 01 00 at offsets 372 to 375.
std::int32_t SetClockCode(TBoardLink& link, std::int32_t board, std::uint32_t code, bool* unread) {
  return ChangeSettings(link, board, unread, [code](SettingsBlock& image) {
    for (int i = 0; i < 4; ++i) image[kClockCodeOffset + i] = static_cast<std::uint8_t>(code >> (8 * i));
  });
}

// Rebuilds the code from its highest byte down. A failed read gives the same 10000000 as any code
// other than 80000.
std::uint32_t GetBoardClock(TBoardLink& link, std::int32_t board) {
  SettingsBlock image{};
  if (ReadSettings(link, board, &image) != kOk) return 10000000;
  std::uint32_t code = 0;
  for (int i = 3; i >= 0; --i) code = (code << 8) | image[kClockCodeOffset + i];
  return code == 80000 ? 80000000 : 10000000;
}

std::int32_t ReadDeviceFlags(TBoardLink& link, std::int32_t board, std::uint32_t& flags) {
  flags = 0;
  if (!IsBoardOpen(link, board)) return kNotOpen;
  SettingsBlock image{};
  if (ReadSettings(link, board, &image) != kOk) return kRefused;
  TUSBAdapter& adapter = *link.Adapter(board);
  // Reset only after a complete read, so a failure leaves the record's earlier flags in place.
  adapter.DeviceFlags = 0;
  std::string device;
  // Zero bytes are skipped and do not end the name, wherever they stand in the field.
  for (std::size_t i = 0; i < 16; ++i) {
    if (image[kFpgaDeviceOffset + i] != 0) device.push_back(static_cast<char>(image[kFpgaDeviceOffset + i]));
  }
  // Other devices keep flags 0. Here an option byte of 0x18 gives 2 + 1 = 3.
  if (device == "3C5E144") {
    if (image[kDeviceFlagOffset] & 0x10) adapter.DeviceFlags += 2;
    if (image[kDeviceFlagOffset] & 0x08) adapter.DeviceFlags += 1;
  }
  flags = adapter.DeviceFlags;
  return kOk;
}

// Keeps just the low eight bits: 0x104 is stored as 4, which GetSclkCode reads back.
std::int32_t SetSclkCode(TBoardLink& link, std::int32_t board, std::uint32_t code, bool* unread) {
  return ChangeSettings(link, board, unread, [code](SettingsBlock& image) {
    image[kSclkCodeOffset] = 0;
    image[kSclkCodeOffset + 1] = static_cast<std::uint8_t>(code & 0xFF);
  });
}

std::int32_t GetSclkCode(TBoardLink& link, std::int32_t board, std::uint32_t& code) {
  if (!IsBoardOpen(link, board)) return kNotOpen;
  SettingsBlock image{};
  if (ReadSettings(link, board, &image) != kOk) return kRefused;
  code = image[kSclkCodeOffset + 1];
  return kOk;
}

std::int32_t SetDacTypeText(TBoardLink& link, std::int32_t board, const std::string& text, bool* unread) {
  // The field holds ten bytes with the terminating NUL; a longer text is cut so
  // that nothing is written past the field.
  const std::string stored = text.substr(0, kDacTypeTextBytes - 1);
  return ChangeSettings(link, board, unread, [&stored](SettingsBlock& image) {
    std::copy(stored.begin(), stored.end(), image.begin() + kDacTypeTextOffset);
    // Bytes after this NUL keep their old content, which FieldText does not reach. It lands at
    // offset 368 at the latest.
    image[kDacTypeTextOffset + stored.size()] = 0;
  });
}

std::int32_t GetDacTypeText(TBoardLink& link, std::int32_t board, std::string& text) {
  if (!IsBoardOpen(link, board)) return kNotOpen;
  SettingsBlock image{};
  if (ReadSettings(link, board, &image) != kOk) return kRefused;
  text = FieldText(image.data() + kDacTypeTextOffset, kDacTypeTextBytes);
  return kOk;
}

std::int32_t SetPcmAdcSetting(TBoardLink& link, std::int32_t board, std::uint32_t value, bool* unread) {
  return ChangeSettings(link, board, unread, [value](SettingsBlock& image) {
    // Both registers take the same value. SetFrontendRevision also writes entry 15 on protocols
    // below 2, where the later call wins.
    PutEntry(image, 14, 59, value);
    PutEntry(image, 15, 61, value);
  });
}

std::int32_t SetPcmDacSetting(TBoardLink& link, std::int32_t board, std::uint32_t value, bool* unread) {
  return ChangeSettings(link, board, unread, [value](SettingsBlock& image) { PutEntry(image, 13, 60, value); });
}

std::int32_t SetFrontendRevision(TBoardLink& link, std::int32_t board, std::uint32_t revisionCode, bool* unread) {
  // Tested ahead of ChangeSettings because the next line dereferences the adapter record.
  if (!IsBoardOpen(link, board)) return kNotOpen;
  const bool firstProtocol = link.Adapter(board)->Protocol < 2;
  return ChangeSettings(link, board, unread, [revisionCode, firstProtocol](SettingsBlock& image) {
    for (int entry = 0; entry < 16; ++entry) {
      std::uint8_t* bytes = image.data() + kRegisterListOffset + 6 * entry;
      // Entries already holding register 0x00 or 0x78 lose their 0x00 lead byte, so none with an
      // old value remains beside those written below. Run after PutEntry, this would mark the new
      // entries too.
      if (bytes[0] == 0x00 && (bytes[1] == 0x00 || bytes[1] == 0x78)) bytes[0] = 0xFF;
    }
    std::uint32_t register0 = 0;
    std::uint32_t register78 = 0;
    // Revision 12 and unknown codes leave both values 0. Revision 13 gives 00 00 00 00 80 00 in
    // entry 0 and 00 78 00 00 01 00 in entry 1.
    switch (revisionCode) {
      case kFrontendRevision13: register0 = 0x8000; register78 = 0x100; break;
      case kFrontendRevision14: register0 = 0; register78 = 0x200; break;
      case kFrontendRevision15: register0 = 0x8000; register78 = 0; break;
      default: break;
    }
    PutEntry(image, 0, 0x00, register0);
    if (firstProtocol) PutEntry(image, 15, 0x00, register0);
    PutEntry(image, 1, 0x78, register78);
  });
}

// Reads the first 70 bytes itself, since ReadSettings starts at 161; the 16 values fill offsets 6
// to 69.
std::int32_t LoadCalibrationTable(TBoardLink& link, std::int32_t board) {
  if (!IsBoardOpen(link, board)) return kNotOpen;
  const std::uint16_t base = SettingsBase(link, board);
  std::uint8_t bytes[70] = {};
  for (std::size_t i = 0; i < 70; ++i) {
    bool read = false;
    bytes[i] = EepromReadByte(link, board, static_cast<std::uint16_t>(base + i), &read);
    // An unread byte would put a value into the table the board does not hold.
    if (!read) return kRefused;
  }
  TBoard& record = *link.Board(board);
  for (std::size_t k = 0; k < 16; ++k) {
    const std::uint8_t* value = bytes + kCalibrationSourceOffset + 4 * k;
    // Values are little-endian: 01 02 00 00 gives 513. A first or last byte of 0xFF makes the
    // whole value 0, so FF 00 00 00 does not give 255.
    record.CalibrationTable[k] =
        value[0] == 0xFF || value[3] == 0xFF
            ? 0
            : std::uint32_t{value[0]} | (std::uint32_t{value[1]} << 8) | (std::uint32_t{value[2]} << 16) |
                  (std::uint32_t{value[3]} << 24);
  }
  return kOk;
}

}  // namespace velmarin
