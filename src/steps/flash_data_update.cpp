#include "steps/flash_data_update.h"

#include <algorithm>
#include <string>
#include <tuple>

#include "board/board_vocabulary.h"
#include "board/settings_block.h"
#include "steps/update_host.h"
#include "images/boot_sequence.h"
#include "link/board_commands.h"
#include "link/board_link.h"
#include "link/status_codes.h"

namespace velmarin {
namespace {

// The serial number as a decimal number; false (with the reason) when it is none.
bool ParseSerial(const std::string& text, int& number, std::string& error) {
  if (text.empty()) {
    error = "'' is not a valid integer value";
    return false;
  }
  number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') {
      error = "'" + text + "' is not a valid integer value";
      return false;
    }
    number = number * 10 + (c - '0');
  }
  return true;
}

struct TEntry {
  std::uint16_t Address;
  std::uint8_t Bytes[3];
};

// Entries 0x1B00 and 0x1B08 copy the calibration bytes at 0x19B8 and 0x19B9;
// each is written when it differs from what the board held before.
bool WriteCalibrationEntries(TBoardLink& link, std::int32_t board, const std::uint8_t* oldEntry0,
                             const std::uint8_t* oldEntry1) {
  for (const auto& [address, source, old] :
       {std::tuple{kBootEntryTable, std::uint16_t{0x19B8}, oldEntry0},
        std::tuple{static_cast<std::uint16_t>(kBootEntryTable + 8), std::uint16_t{0x19B9}, oldEntry1}}) {
    bool read = false;
    const std::uint8_t bytes[3] = {0x01, static_cast<std::uint8_t>(address == kBootEntryTable ? 0x00 : 0x01),
                                   EepromReadByte(link, board, source, &read)};
    if (!read) return false;
    if (std::equal(bytes, bytes + 3, old)) continue;
    for (int i = 0; i < 3; ++i) {
      if (!EepromWriteByte(link, board, static_cast<std::uint16_t>(address + i), bytes[i])) return false;
    }
  }
  return true;
}

}  // namespace

std::int32_t RefreshCalibrationEntries(TBoardLink& link, TUpdateHost& host, std::int32_t board) {
  if (!IsBoardOpen(link, board) || link.Adapter(board)->Protocol != 2) return 0;
  bool read = true;
  auto byte = [&](std::uint16_t address) {
    bool ok = false;
    const std::uint8_t value = EepromReadByte(link, board, address, &ok);
    read = read && ok;
    return value;
  };
  if (byte(kBootSequenceAddress) != 'S' || byte(kBootSequenceAddress + 1) != 'Q') return read ? 0 : kRefused;
  std::uint8_t oldEntry0[3];
  std::uint8_t oldEntry1[3];
  for (int i = 0; i < 3; ++i) {
    oldEntry0[i] = byte(static_cast<std::uint16_t>(kBootEntryTable + i));
    oldEntry1[i] = byte(static_cast<std::uint16_t>(kBootEntryTable + 8 + i));
  }
  if (read && WriteCalibrationEntries(link, board, oldEntry0, oldEntry1)) return kOk;
  FailStep(host, TReasonCode::BoardRefused, kBootSequenceNotWritten);
  return kRefused;
}

bool InFrontendFixList(int serialNumber) {
  return (serialNumber >= 507 && serialNumber <= 589) || (serialNumber >= 591 && serialNumber <= 612) ||
         (serialNumber >= 615 && serialNumber <= 639);
}

void UpdateFlashDataBody(TBoardLink& link, TUpdateHost& host) {
  const int board = host.CurrentBoard();
  std::string ident;
  bool unread = false;
  ReadModuleIdent(link, board, ident, &unread);
  // The ident decides the fix list and the block: one that could not be read
  // decides nothing.
  if (unread) {
    FailStep(host, TReasonCode::BoardRefused, kSettingsNotRead);
    return;
  }
  if (ident.size() >= 16 && ident.compare(0, 16, "2005-Q4C-1034-9-") == 0) {
    int serial = 0;
    std::string error;
    if (!ParseSerial(SerialNumber(ident), serial, error)) {
      host.ShowMessage(error);
    } else if (InFrontendFixList(serial)) {
      host.Log("   Find " + std::to_string(serial) + " card data update...");
      host.Log("   Set Frontend Rev. 1.4");
      if (SetFrontendRevision(link, board, kFrontendRevision14) != kOk) {
        FailStep(host, TReasonCode::BoardRefused, kSettingsNotWritten);
        return;
      }
    }
  }
  host.Log("   update/create boot sequence");
  WriteBootSequence(link, host, board);
}

std::int32_t WriteBootSequence(TBoardLink& link, TUpdateHost& host, std::int32_t board) {
  if (!IsBoardOpen(link, board)) return -1;
  TUSBAdapter& adapter = *link.Adapter(board);
  if (adapter.Protocol == 0) return -1;
  std::string dacText;
  std::uint32_t flags = 0;
  std::string ident;
  // Settings that cannot be read are a failure, not a board without a block.
  if (GetDacTypeText(link, board, dacText) != kOk || ReadDeviceFlags(link, board, flags) != kOk) {
    FailStep(host, TReasonCode::BoardRefused, kSettingsNotRead);
    return -1;
  }
  host.NoteDeviceFlags(flags);
  bool identUnread = false;
  if (ReadModuleIdent(link, board, ident, &identUnread) != kOk) {
    if (identUnread) FailStep(host, TReasonCode::BoardRefused, kSettingsNotRead);
    return -1;
  }
  if (ident.size() < 20) return -1;
  if (adapter.Protocol != 2) return 0;

  auto fail = [&host] {
    FailStep(host, TReasonCode::BoardRefused, kBootSequenceNotWritten);
    return kRefused;
  };

  // What the board holds decides what is written: a byte that could not be
  // read is not taken for one the board holds.
  bool heldRead = true;
  auto held = [&](std::uint16_t address) {
    bool read = false;
    const std::uint8_t value = EepromReadByte(link, board, address, &read);
    heldRead = heldRead && read;
    return value;
  };
  TBootSequenceBlock current;
  for (std::size_t i = 0; i < current.size(); ++i) current[i] = held(static_cast<std::uint16_t>(kBootSequenceAddress + i));
  std::uint8_t oldEntry0[3];
  std::uint8_t oldEntry1[3];
  for (int i = 0; i < 3; ++i) {
    oldEntry0[i] = held(static_cast<std::uint16_t>(kBootEntryTable + i));
    oldEntry1[i] = held(static_cast<std::uint16_t>(kBootEntryTable + 8 + i));
  }
  if (!heldRead) return fail();
  // Compared first, the two entries a new block brings are read before any
  // byte is written too.
  std::uint8_t oldEntry2[3] = {};
  std::uint8_t oldEntry3[3] = {};
  if (host.CompareFirst() && !(current[0] == 'S' && current[1] == 'Q')) {
    for (int i = 0; i < 3; ++i) {
      oldEntry2[i] = held(static_cast<std::uint16_t>(0x1B10 + i));
      oldEntry3[i] = held(static_cast<std::uint16_t>(0x1B18 + i));
    }
    if (!heldRead) {
      FailStep(host, TReasonCode::BoardRefused, kCompareUnread);
      return kRefused;
    }
  }

  const TBootSequenceBlock wanted = BuildBootSequence(dacText, ident);
  TClock& clock = link.Platform.Clock;
  auto writeBlockByte = [&](std::size_t i) {
    const auto address = static_cast<std::uint16_t>(kBootSequenceAddress + i);
    for (int attempt = 0; attempt < kEepromAttempts; ++attempt) {
      if (attempt > 0) link.Platform.Debug.Write("In loop..");
      EepromWriteByte(link, board, address, wanted[i]);
      clock.Sleep(2);
      bool read = false;
      const std::uint8_t back = EepromReadByte(link, board, address, &read);
      if (read && back == wanted[i]) return true;
    }
    return false;
  };
  // The "SQ" marker at offsets 0 and 1 goes last: a board holds it only once
  // its block and the entries that belong to it are complete, so a run cut
  // off midway is taken up again by the next one.
  for (std::size_t i = 2; i < wanted.size(); ++i) {
    if (wanted[i] != current[i] && !writeBlockByte(i)) return fail();
  }
  // The entries take their values from calibration bytes of the settings area;
  // a byte that cannot be read is not copied as a guess.
  bool sourcesRead = true;
  auto source = [&](std::uint16_t address) {
    bool read = false;
    const std::uint8_t value = EepromReadByte(link, board, address, &read);
    sourcesRead = sourcesRead && read;
    return value;
  };
  // Compared first, an entry byte the board holds already is not written again.
  auto writeEntry = [&](const TEntry& entry) {
    const std::uint8_t* old = entry.Address == 0x1B10 ? oldEntry2 : oldEntry3;
    for (int i = 0; i < 3; ++i) {
      if (host.CompareFirst() && old[i] == entry.Bytes[i]) continue;
      if (!EepromWriteByte(link, board, static_cast<std::uint16_t>(entry.Address + i), entry.Bytes[i])) return false;
    }
    return true;
  };
  if (!(current[0] == 'S' && current[1] == 'Q')) {
    const bool signalModel = ModelCode(ident) == "Q4S-1034" || ModelCode(ident) == "Q4I-1034";
    const std::uint8_t c444 = source(0x19BC);
    const std::uint8_t c445 = source(0x19BD);
    if (!sourcesRead) return fail();
    const TEntry third = signalModel ? TEntry{0x1B10, {0x01, c444, c445}} : TEntry{0x1B10, {0x01, 0x02, c444}};
    const TEntry fourth = signalModel ? TEntry{0x1B18, {0x01, c444, c445}} : TEntry{0x1B18, {0x01, 0x03, c445}};
    if (!writeEntry(third) || !writeEntry(fourth)) return fail();
  }
  for (std::size_t i = 0; i < 2; ++i) {
    if (wanted[i] != current[i] && !writeBlockByte(i)) return fail();
  }
  if (!WriteCalibrationEntries(link, board, oldEntry0, oldEntry1)) return fail();
  clock.Sleep(200);
  return kOk;
}

}  // namespace velmarin
