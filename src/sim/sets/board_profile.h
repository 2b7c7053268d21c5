#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sim/board/virtual_board.h"

namespace velmarin::sim {

// One entry of the settings register list: state 0x00 in use, 0xFF unused.
struct TRegisterEntry {
  std::uint8_t State = 0xFF;
  std::uint8_t Register = 0xFF;
  std::uint32_t Value = 0xFFFFFFFF;
};

// Everything that makes a board what it is: the settings area of its EEPROM,
// the values of its measurement processor, its firmware and its configuration
// device. Applying a profile lays the board out as the factory left it.
struct TBoardProfile {
  std::string Name;  // short name, e.g. "standard-cii"
  std::string ModuleIdent;
  std::string ProductName;
  std::string ExtraText32;
  std::string ExtraText10;
  std::string DateCode;  // "DDMMYYYY", or "DDMMYY" on older boards
  std::string DacTypeText;
  std::uint32_t ClockCode = 10000;
  std::string FpgaDevice;
  std::uint8_t DeviceFlagByte = 0;
  std::uint8_t SclkCode = 4;
  std::array<TRegisterEntry, 16> RegisterList{};
  std::array<std::uint32_t, 16> CalibrationTable{};
  // Values at settings base + 440, 441, 444, 445, 456, 457.
  std::array<std::uint8_t, 6> CalibrationBytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  std::uint32_t KindCode = 0;
  std::map<std::uint32_t, std::uint32_t> Registers;  // besides register 39
  std::array<std::uint8_t, 3> FirmwareVersion{0, 8, 54};
  std::uint8_t EpcsSiliconId = 0x12;  // 0x10 EPCS1, 0x12 EPCS4, 0xFF none
  // False for a board whose controller EEPROM holds no boot image: it comes up
  // as a controller without firmware.
  bool BootImage = true;
};

// Where the settings area of a board with this firmware lies.
std::uint16_t ProfileSettingsBase(const TBoardProfile& profile);

// Writes the profile into the board: settings area, calibration bytes,
// registers, and the controller firmware of its version as the EEPROM boot
// image; then powers the board up.
void ApplyProfile(TVirtualBoard& board, const TBoardProfile& profile);

// A profile for every family in each of its generations, and one board with an
// ident no family claims.
const std::vector<TBoardProfile>& CatalogueProfiles();
// Boards the settings steps single out: the early Standard boards of the
// frontend fix lists and PCM boards dated on both sides of the DAC rule.
const std::vector<TBoardProfile>& SingledOutProfiles();
// The profile of that name among both lists, or nullptr.
const TBoardProfile* FindProfile(const std::string& name);

}  // namespace velmarin::sim
