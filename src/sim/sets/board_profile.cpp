/*
 * Lays a profile out in a board's EEPROM, registers and configuration device, then powers the
 * board up or marks it as already running. The settings fields sit at fixed offsets from one base
 * address, which follows from the firmware's minor version, so version and layout must agree.
 * FindProfile supplies the profiles as pointers into the two lists.
 */
#include "sim/sets/board_profile.h"

#include <algorithm>
#include <cstring>

#include "images/image_catalogue.h"

namespace velmarin::sim {
namespace {

// Fills the whole width: short text is padded with zeros, longer text is cut and then has no
// terminator. The width keeps a long text out of the next field, as with the 32 bytes at 257,
// which end where the ident starts at 289.
void PutText(std::array<std::uint8_t, TVirtualEeprom::kSize>& bytes, std::size_t address, const std::string& text,
             std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) bytes[address + i] = i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0;
}

}  // namespace

// Version 0.7.39 gives 0x1000 and 0.8.54 gives 0x1800, so the product name at offset 257 lies at
// 0x1101 or 0x1901.
std::uint16_t ProfileSettingsBase(const TBoardProfile& profile) {
  return profile.FirmwareVersion[1] == 8 || profile.FirmwareVersion[1] == 9 ? 0x1800 : 0x1000;
}

void ApplyProfile(TVirtualBoard& board, const TBoardProfile& profile) {
  auto& bytes = board.Eeprom.Bytes();
  const std::size_t base = ProfileSettingsBase(profile);

  // Low byte first: 0x00010025 is stored as 25 00 01 00.
  for (std::size_t k = 0; k < 16; ++k) {
    const std::uint32_t value = profile.CalibrationTable[k];
    for (std::size_t i = 0; i < 4; ++i) bytes[base + 6 + 4 * k + i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
  for (std::size_t entry = 0; entry < 16; ++entry) {
    const TRegisterEntry& e = profile.RegisterList[entry];
    const std::size_t at = base + 161 + 6 * entry;
    bytes[at] = e.State;
    bytes[at + 1] = e.Register;
    // High byte first, unlike the calibration table and the clock code: 0x00010025 is stored as 00
    // 01 00 25.
    for (std::size_t i = 0; i < 4; ++i) bytes[at + 2 + i] = static_cast<std::uint8_t>(e.Value >> (8 * (3 - i)));
  }
  PutText(bytes, base + 257, profile.ProductName, 32);
  PutText(bytes, base + 289, profile.ModuleIdent, 20);
  PutText(bytes, base + 309, profile.ExtraText32, 32);
  PutText(bytes, base + 341, profile.ExtraText10, 10);
  PutText(bytes, base + 351, profile.DateCode, 8);
  PutText(bytes, base + 359, profile.DacTypeText, 10);
  for (std::size_t i = 0; i < 4; ++i) bytes[base + 372 + i] = static_cast<std::uint8_t>(profile.ClockCode >> (8 * i));
  PutText(bytes, base + 376, profile.FpgaDevice, 16);
  bytes[base + 392] = profile.DeviceFlagByte;
  bytes[base + 396] = 0;
  bytes[base + 397] = profile.SclkCode;
  const std::size_t calibration[6] = {440, 441, 444, 445, 456, 457};
  for (std::size_t i = 0; i < 6; ++i) bytes[base + calibration[i]] = profile.CalibrationBytes[i];

  board.Registers.fill(0);
  // The mask keeps the index within the 128 registers.
  for (const auto& [reg, value] : profile.Registers) board.Registers[reg & 0x7F] = value;
  // Set after the loop, so the kind code wins over an entry for register 39 in the map.
  board.Registers[39] = profile.KindCode;
  board.HardwareFraming = ProfileSettingsBase(profile) == 0x1800 ? 2 : 1;
  board.Epcs = TEpcsDevice(profile.EpcsSiliconId);
  // The configuration the board left the factory with: an older image.
  auto& configuration = board.Epcs.RawMemory();
  for (std::size_t i = 0; i < configuration.size() && i < 64 * 256; ++i) {
    configuration[i] = static_cast<std::uint8_t>(i * 131 + profile.KindCode);
  }

  // The factory firmware of this version, when the program carries it.
  int number = 0;
  // A version that matches none of the three leaves the number at 0.
  if (profile.FirmwareVersion == std::array<std::uint8_t, 3>{0, 7, 39}) number = 1;
  if (profile.FirmwareVersion == std::array<std::uint8_t, 3>{0, 8, 52}) number = 2;
  if (profile.FirmwareVersion == std::array<std::uint8_t, 3>{0, 8, 54}) number = 3;
  const TControllerFirmwareImage firmware = ControllerFirmware(number);
  if (!profile.BootImage) {
    bytes[0] = 0xFF;
    board.PowerUp();
  } else if (firmware.Data != nullptr) {
    std::memcpy(bytes.data(), firmware.Data, static_cast<std::size_t>(firmware.Size));
    board.PowerUp();
  } else {
    // A firmware the program does not carry: the board runs it as if booted.
    board.FirmwareVersion = profile.FirmwareVersion;
    board.Code = TCodeKind::Firmware;
  }
}

const TBoardProfile* FindProfile(const std::string& name) {
  // The catalogue is searched first, so its profile would win if both lists held the name.
  for (const auto* profiles : {&CatalogueProfiles(), &SingledOutProfiles()}) {
    const auto found =
        std::find_if(profiles->begin(), profiles->end(), [&](const TBoardProfile& p) { return p.Name == name; });
    if (found != profiles->end()) return &*found;
  }
  return nullptr;
}

}  // namespace velmarin::sim
