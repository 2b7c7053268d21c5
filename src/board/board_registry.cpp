/*
 * Opens and closes boards by index and turns what a newly opened one reports into its record.
 * OpenBoard creates the adapter on first use and passes a board not yet identified to
 * IdentifyBoard, which reads the settings block and registers, has DecodeSettings fill the
 * identification and then DeriveCapabilities add flags, widths and clock. That order matters:
 * derivation works on the kind code and registers already stored and may overwrite counts that
 * decoding put there. The adapter's Identified mark keeps later calls from repeating the work.
 */
#include "board/board_registry.h"

#include <algorithm>
#include <cctype>
#include <memory>

#include "link/board_commands.h"
#include "link/board_link.h"
#include "link/digital_io.h"
#include "link/register_access.h"
#include "link/status_codes.h"

namespace velmarin {
namespace {

constexpr std::uint32_t kIdentifyAboveVersion = 0x2BC;  // firmware 0.3 and later carries a settings block

struct TKindRow {
  std::uint8_t AnalogInputs, AnalogInputBytes;
  std::uint16_t AnalogInputRate;
  std::uint8_t AnalogOutputs, AnalogOutputBytes;
  std::uint16_t AnalogOutputRate;
  std::uint8_t DigitalLines, Counters, CounterBytes;
  std::uint16_t CounterClock;
  std::uint8_t AdcType;
  std::uint32_t KindClass;
  const char* DacText;  // nullptr: the stored text stays
};

// Kinds 1 and 2 share a row, so the switch picks the index; kind 11 and unlisted codes give
// nullptr. A row inserted in the middle shifts the indexes below.
const TKindRow* KindRow(std::uint32_t kind) {
  static const TKindRow kRows[] = {
      {16, 2, 250, 4, 2, 10, 16, 2, 4, 10000, 0, 1, nullptr},      // 1, 2
      {8, 2, 250, 0, 0, 0, 8, 1, 4, 10000, 0, 1, nullptr},         // 3
      {0, 0, 100, 8, 2, 100, 0, 0, 0, 0, 0, 0, nullptr},           // 4
      {0, 0, 100, 16, 2, 100, 0, 0, 0, 0, 0, 0, nullptr},          // 5
      {12, 2, 225, 4, 2, 10, 16, 2, 4, 10000, 1, 2, "AD5764"},     // 6
      {2, 2, 3000, 4, 2, 10, 16, 2, 4, 10000, 2, 2, "AD5764"},     // 7
      {6, 2, 225, 0, 0, 0, 8, 1, 4, 10000, 1, 1, "AD5764"},        // 8
      {0, 0, 100, 0, 0, 0, 16, 8, 4, 10000, 0, 0, ""},             // 9
      {16, 2, 250, 4, 2, 10, 48, 2, 4, 10000, 0, 1, nullptr},      // 10
      {12, 2, 225, 4, 2, 400, 16, 2, 4, 10000, 1, 2, "AD5764"},    // 12
      {2, 2, 3000, 4, 2, 400, 16, 2, 4, 10000, 2, 2, "AD5764"},    // 13
      {12, 2, 225, 4, 2, 10, 48, 2, 4, 10000, 1, 2, "AD5764"},     // 14
      {4, 3, 216, 2, 3, 400, 0, 2, 4, 10000, 3, 2, "PCM1798"},     // 15
      {8, 2, 1000, 0, 0, 0, 8, 1, 4, 10000, 4, 1, nullptr},        // 16
      {16, 2, 2000, 4, 2, 10, 16, 2, 4, 10000, 4, 2, nullptr},     // 17
  };
  switch (kind) {
    case 1: case 2: return &kRows[0];
    case 3: return &kRows[1];
    case 4: return &kRows[2];
    case 5: return &kRows[3];
    case 6: return &kRows[4];
    case 7: return &kRows[5];
    case 8: return &kRows[6];
    case 9: return &kRows[7];
    case 10: return &kRows[8];
    case 12: return &kRows[9];
    case 13: return &kRows[10];
    case 14: return &kRows[11];
    case 15: return &kRows[12];
    case 16: return &kRows[13];
    case 17: return &kRows[14];
    default: return nullptr;
  }
}

// Looks for the stored text inside the names, so a shortened text matches too and the last match
// wins: "BB87" fits entries 3 and 4 and gives 4. An empty text would be found in every name, hence
// the early return; it and an unknown text give 0, the same code as "BB7713".
std::uint8_t DacTypeFromText(const std::string& text) {
  static const char* const kNames[] = {"BB7713", "BB7734", "AD5764", "BB8718", "BB8734", "PCM1798"};
  std::uint8_t code = 0;
  if (text.empty()) return code;
  for (std::uint8_t i = 0; i < 6; ++i) {
    if (std::string(kNames[i]).find(text) != std::string::npos) code = i;
  }
  return code;
}

std::uint32_t WidthFromBits(std::uint32_t bits) {
  switch (bits) {
    case 1: return 8;
    case 2: return 16;
    case 3: return 24;
    default: return 32;
  }
}

TBoardIdentification Defaults(const TBoardLink& link) {
  TBoardIdentification area;
  area.BoardName = "Uninstalled Device";
  area.MakerText1 = link.MakerText;
  area.MakerText2 = link.MakerText;
  area.DateDay.assign(1, '0');
  area.DateMonth.assign(1, '0');
  area.DateYear.assign(1, '0');
  return area;
}

}  // namespace

// Starts from an empty identification, so a kind without a row keeps zero channel counts, AdcType
// 0 and KindClass 1 beside the texts of the block.
bool DecodeSettings(SettingsBlock image, TBoardIdentification& area, std::uint32_t kindCode) {
  area = TBoardIdentification{};
  std::string product = FieldText(&image[257], 32);
  // For an all-blank name find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole text
  // is erased.
  product.erase(product.find_last_not_of(' ') + 1);
  area.ProductName = product;
  area.BoardName = product;
  area.ModuleIdent = FieldText(&image[289], 20);
  area.ExtraText32 = FieldText(&image[309], 32);
  area.ExtraText10 = FieldText(&image[341], 10);
  area.DateDay = FieldText(&image[351], 2);
  area.DateMonth = FieldText(&image[353], 2);
  // Older boards keep a two-digit year: make it four digits in the private copy.
  if (image[355] != '1' && image[355] != '2') {
    // The first digit is tested and both digits are moved up before the century overwrites them:
    // "98" becomes "1998", "05" becomes "2005".
    const bool nineties = image[355] == '9';
    image[357] = image[355];
    image[358] = image[356];
    image[355] = nineties ? '1' : '2';
    image[356] = nineties ? '9' : '0';
  }
  area.DateYear = FieldText(&image[355], 4);
  area.AdcType = 0;
  area.KindClass = 1;
  std::string dac = FieldText(&image[359], 10);
  std::transform(dac.begin(), dac.end(), dac.begin(), [](unsigned char c) { return std::toupper(c); });
  area.DacTypeText = dac;
  area.DacType = DacTypeFromText(dac);

  if (const TKindRow* row = KindRow(kindCode)) {
    area.AnalogInputs = row->AnalogInputs;
    area.AnalogInputBytes = row->AnalogInputBytes;
    area.AnalogInputRate = row->AnalogInputRate;
    area.AnalogOutputs = row->AnalogOutputs;
    area.AnalogOutputBytes = row->AnalogOutputBytes;
    area.AnalogOutputRate = row->AnalogOutputRate;
    area.DigitalLines = row->DigitalLines;
    area.Counters = row->Counters;
    area.CounterBytes = row->CounterBytes;
    area.CounterClock = row->CounterClock;
    area.AdcType = row->AdcType;
    area.KindClass = row->KindClass;
    // Replaces the text only; DacType keeps the code found from the block's text, except for kind
    // 17, which gets 4 below.
    if (row->DacText != nullptr) area.DacTypeText = row->DacText;
    if (kindCode == 17) area.DacType = 4;
  }
  return true;
}

// Needs KindCode, Register30Value and Register127Value in the record first. Flags are added to
// those already set, so a C1 found from the module ident survives; kinds 2, 10 and unlisted ones
// add none.
std::int32_t DeriveCapabilities(TBoardLink& link, std::int32_t board) {
  TBoard* record = link.Board(board);
  if (record == nullptr) return kNotOpen;
  if (!IsBoardOpen(link, board)) {
    record->Clear();
    return kNotOpen;
  }
  TCapabilityFlags& flags = record->CapabilityFlags;
  switch (record->KindCode) {
    case 1: case 3: flags.C1 = true; break;
    case 4: case 5: flags.C2 = true; break;
    case 6: case 7: flags.C3 = flags.C6 = true; break;
    case 8: case 12: case 13: flags.C1 = flags.C3 = flags.C6 = true; break;
    case 9: flags.C4 = true; break;
    case 14: flags.C3 = true; break;
    case 15: flags.C5 = true; break;
    case 16: case 17: flags.C1 = flags.C6 = flags.C7 = flags.C8 = flags.C9 = true; break;
    default: break;
  }

  const std::uint32_t version = link.Adapter(board)->DriverVersion;
  const std::uint32_t major = (version >> 16) & 0xFF;
  const std::uint32_t low = version & 0xFFFF;
  // Only major 5 above 0x415 and major 6 above 0x204 keep the bits from 10 up: 0x050416 does,
  // 0x050415 does not. Otherwise both width fields become 0, which WidthFromBits turns into 32,
  // while clock bits 8 and 9 stay.
  const bool keepWhole = (major == 5 && low > 0x415) || (major == 6 && low > 0x204);
  if (!keepWhole) record->Register30Value &= 0x3FF;

  const std::uint32_t r30 = record->Register30Value;
  // With 0x4900 kept whole, bits 13..15 and 10..12 both hold 2, so both widths are 16; bits 8..9
  // hold 1, so the clock is 80000000.
  record->HighWidth = WidthFromBits((r30 >> 13) & 7);
  record->LowWidth = WidthFromBits((r30 >> 10) & 7);
  record->BoardClockHz = ((r30 >> 8) & 3) == 0 ? 10000000 : 80000000;
  // Overrides the 8 counters and 16 digital lines of kind 9's row, so it has to follow
  // DecodeSettings, which resets the identification.
  if (((record->Register127Value >> 12) & 0xF) == 3 && flags.C4) {
    record->Identification.Counters = 12;
    record->Identification.DigitalLines = 0;
  }
  record->FieldAfterC6 = 10;
  return kOk;
}

TBoardIdentification IdentifyBoard(TBoardLink& link, std::int32_t board) {
  TBoard* record = link.Board(board);
  if (record == nullptr || !IsBoardOpen(link, board)) return Defaults(link);
  TUSBAdapter& adapter = *link.Adapter(board);
  if (adapter.Identified) return record->Identification;

  SettingsBlock image{};
  // A failed read leaves Identified unset, so the next call tries again.
  if (ReadSettings(link, board, &image) != kOk) return Defaults(link);

  // The kind code is the lowest non-zero byte of register 39 among bytes 0..2, else byte 3.
  const std::uint32_t r39 = RegReadValue(link, board, 39);
  // 0x00000600 gives kind 6 from byte 1; 0x11000000 has bytes 0..2 zero and gives 17.
  std::uint32_t kind = (r39 >> 24) & 0xFF;
  for (int i = 0; i < 3; ++i) {
    if (((r39 >> (8 * i)) & 0xFF) != 0) {
      kind = (r39 >> (8 * i)) & 0xFF;
      break;
    }
  }
  record->KindCode = kind;
  const std::uint32_t r31 = RegReadValue(link, board, 31);
  record->Register31Value = ((r31 & 0xFF) << 16) | (r31 & 0xFF00) | ((r31 >> 16) & 0xFF);
  record->Register30Value = RegReadValue(link, board, 30);

  DecodeSettings(image, record->Identification, kind);
  // Has to come before DeriveCapabilities, which tests bits 12..15 of this value.
  if (kind == 9) record->Register127Value = RegReadValue(link, board, 127);

  const std::string& ident = record->Identification.ModuleIdent;
  for (const char* part : {"-Q4C-1015-1-", "-Q4C-1015-3-", "-Q4C-1023-1-", "-Q4C-1023-3-"}) {
    if (ident.find(part) != std::string::npos) record->CapabilityFlags.C1 = true;
  }
  // If the board has closed meanwhile, derivation clears the record: Identified stays unset, the
  // flags tested below are false and an empty identification is returned.
  if (DeriveCapabilities(link, board) == kOk) adapter.SetIdentified(true);
  if (record->CapabilityFlags.C3) LoadCalibrationTable(link, board);
  if (record->CapabilityFlags.C5) {
    record->Register59Value = RegReadValue(link, board, 59);
    record->Register61Value = RegReadValue(link, board, 61);
  }
  return record->Identification;
}

std::int32_t OpenBoard(TBoardLink& link, std::int32_t board) {
  if (board < 0 || board >= kAdapterSlots) return 0;
  auto& slot = link.Adapters[static_cast<std::size_t>(board)];
  if (!slot) slot = std::make_unique<TUSBAdapter>(link.Platform);
  TUSBAdapter& adapter = *slot;
  if (adapter.OpenDevice(board, kKindUsbBoard1802) != 0) return 0;

  // The mask drops the build number: 0.2.99 leaves 0x200, below the limit, and 0.3.0 leaves 0x300,
  // above it. A board with older firmware is still opened, only not identified.
  if (adapter.IsOpen() && !adapter.Identified && (adapter.FirmwareVersion & 0xFFFF00) > kIdentifyAboveVersion) {
    const std::int32_t index = adapter.BoardIndex;
    TBoard& record = *link.Board(index);
    record.Identification = IdentifyBoard(link, index);
    adapter.SetIdent(record.Identification.ModuleIdent);
    QueryStatusBit(link, index);
    InitCard(link, index);
  }
  // A device dropped while it was being opened or identified is not open.
  return adapter.IsOpen() ? 1 : 0;
}

std::int32_t CloseBoard(TBoardLink& link, std::int32_t board) {
  TUSBAdapter* adapter = link.Adapter(board);
  if (adapter == nullptr) return 0;
  adapter->CloseDevice();
  return adapter->OpenCount;
}

}  // namespace velmarin
