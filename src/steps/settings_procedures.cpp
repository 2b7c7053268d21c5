#include "steps/settings_procedures.h"

#include <cstdint>
#include <functional>

#include "board/board_registry.h"
#include "board/board_vocabulary.h"
#include "board/settings_block.h"
#include "steps/step_open.h"
#include "steps/update_host.h"
#include "link/board_commands.h"
#include "link/board_link.h"
#include "link/status_codes.h"

namespace velmarin {
namespace {

// Calibration bytes by model key, at settings base + 440, 441, 456, 457, 444,
// 445 in that order; -1 leaves a byte alone.
struct TCalibrationRow {
  const char* ModelCode;
  const char* Variants;
  int Bytes[6];
};
const TCalibrationRow kCalibrationRows[] = {
    {"Q4C-1034", "0123", {0xDC, 0x14, 0x00, 0x00, -1, -1}},
    {"Q4C-1034", "45689", {0xD9, 0x15, 0x00, 0x00, -1, -1}},
    {"Q4S-1034", "0123456", {0xBA, 0xBA, 0x00, 0x00, 0x91, 0x91}},
    {"Q4S-1034", "89", {0xBA, 0xBA, 0x00, 0x00, 0x91, 0x00}},
    {"Q4V-1034", "01", {0xB7, 0x3D, 0x00, 0x00, 0x35, 0x2E}},
};
const std::uint16_t kCalibrationOrder[6] = {440, 441, 456, 457, 444, 445};

// The model key of the board's ident; unread when an ident byte never came
// from the board (a bad ident gives an empty key and is no failure).
std::string ModelKey(TBoardLink& link, int board, bool& unread) {
  std::string ident;
  ReadModuleIdent(link, board, ident, &unread);
  return IdentCode(ident);
}

// Boards whose own frontend revision is set after the 1.2 of their model.
bool SetsFrontendRevision13(const std::string& ident) {
  return ident == "2005-Q4C-1034-8-0349" || ident == "2005-Q4C-1034-8-0344" || ident == "2005-Q4C-1034-6-0213";
}
bool SetsFrontendRevision15(const std::string& ident) {
  return ident == "2005-Q4C-1034-9-0518" || ident == "2005-Q4C-1034-9-0519";
}

bool IsPcmKey(const std::string& key) { return key == "Q4V-1034-0" || key == "Q4V-1034-1"; }

// A decimal number, or -1 for a text that is none.
int Decimal(const std::string& text) {
  if (text.empty()) return -1;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

// A settings change that did not verify fails the step: the board does not
// hold what the update is meant to leave on it. So does one whose settings
// could not be read first.
// (unread is taken by reference: it is read after the setter in the same call
// has filled it.)
bool Settled(TUpdateHost& host, std::int32_t result, const bool& unread = false) {
  if (result == kOk) return true;
  FailStep(host, TReasonCode::BoardRefused, unread ? kSettingsNotRead : kSettingsNotWritten);
  return false;
}

// A byte the step decides on was not read: the step cannot know what to do.
bool Unread(TUpdateHost& host, bool unread) {
  if (unread) FailStep(host, TReasonCode::BoardRefused, kSettingsNotRead);
  return unread;
}

void ServiceCommand(TBoardLink& link, TUpdateHost& host, const std::string& header,
                    const std::function<std::int32_t(int board, bool* unread)>& set) {
  host.Log(header);
  if (OpenBoardForStep(link, host) != TStepOpen::Opened) return;
  bool unread = false;
  const std::int32_t result = set(host.CurrentBoard(), &unread);
  if (result != kOk) host.Log(unread ? kSettingsNotRead : kSettingsNotWritten);
  CloseBoard(link, host.CurrentBoard());
  host.Log("*** Finished ***");
}

void FrontendRevisionCommand(TBoardLink& link, TUpdateHost& host, const char* header, std::uint32_t code) {
  ServiceCommand(link, host, header,
                 [&link, code](int board, bool* unread) { return SetFrontendRevision(link, board, code, unread); });
}

}  // namespace

void UpdateCalibrationValuesBody(TBoardLink& link, TUpdateHost& host) {
  const int board = host.CurrentBoard();
  std::uint32_t flags = 0;
  if (ReadDeviceFlags(link, board, flags) == kOk) host.NoteDeviceFlags(flags);
  bool unread = false;
  const std::string key = ModelKey(link, board, unread);
  if (Unread(host, unread)) return;
  const std::uint16_t base = SettingsBase(link, board);
  for (const TCalibrationRow& row : kCalibrationRows) {
    if (key.size() != 10 || key.compare(0, 8, row.ModelCode) != 0 ||
        std::string(row.Variants).find(key[9]) == std::string::npos) {
      continue;
    }
    // Compared first: every byte of the row is read before any is written,
    // and only those that differ are.
    bool held[6] = {};
    for (int i = 0; i < 6 && host.CompareFirst(); ++i) {
      if (row.Bytes[i] < 0) continue;
      bool read = false;
      const std::uint8_t value =
          EepromReadByte(link, board, static_cast<std::uint16_t>(base + kCalibrationOrder[i]), &read);
      if (!read) {
        FailStep(host, TReasonCode::BoardRefused, kCompareUnread);
        return;
      }
      held[i] = value == static_cast<std::uint8_t>(row.Bytes[i]);
    }
    for (int i = 0; i < 6; ++i) {
      if (row.Bytes[i] < 0 || held[i]) continue;
      if (!EepromWriteByte(link, board, static_cast<std::uint16_t>(base + kCalibrationOrder[i]),
                           static_cast<std::uint8_t>(row.Bytes[i]))) {
        Settled(host, kRefused);
        return;
      }
    }
    break;
  }
  if (IsPcmKey(key)) {
    if (!Settled(host, SetPcmAdcSetting(link, board, 802, &unread), unread)) return;
    Settled(host, SetPcmDacSetting(link, board, 1, &unread), unread);
  }
}

void UpdateDACDataBody(TBoardLink& link, TUpdateHost& host) {
  std::uint32_t flags = 0;
  if (ReadDeviceFlags(link, host.CurrentBoard(), flags) == kOk) host.NoteDeviceFlags(flags);
}

void UpdateAlteraDataBody(TBoardLink& link, TUpdateHost& host) {
  const int board = host.CurrentBoard();
  std::uint32_t flags = 0;
  if (ReadDeviceFlags(link, board, flags) == kOk) host.NoteDeviceFlags(flags);
  bool unread = false;
  const std::string key = ModelKey(link, board, unread);
  if (Unread(host, unread)) return;
  std::string date;
  if (link.Adapter(board)->Protocol == 2) {
    if (ReadDateCode(link, board, date, &unread) == kOk) {
      const int year = Decimal(date.size() >= 8 ? date.substr(4, 4) : std::string());
      if (year >= 2008 && year <= 2019) {
        const int month = Decimal(date.size() >= 4 ? date.substr(2, 2) : std::string());
        if (month >= 2 && month <= 12 && IsPcmKey(key)) {
          host.Log("   Set DAC PCM1798");
          if (!Settled(host, SetDacTypeText(link, board, "PCM1798", &unread), unread)) return;
        }
      }
    } else if (Unread(host, unread)) {
      return;
    }
  } else if (ReadDateCode(link, board, date, &unread) == kOk) {
    const int year = Decimal(date.size() >= 8 ? date.substr(4, 4) : std::string());
    if (year >= 2005 && year <= 2007) {
      const std::string again = ModelKey(link, board, unread);
      if (Unread(host, unread)) return;
      if (again == "Q4C-1034-8" || again == "Q4C-1034-9") {
        host.Log("   Set Frontend Rev. 1.2");
        // Compared first, a board whose own revision is set below over this
        // one is not written 1.2 in between: the revision it ends with
        // replaces every byte 1.2 writes (the register entries 0, 1 and 15),
        // so the board ends as it does with both, and one that holds its own
        // revision already is not written at all.
        bool replacedBelow = false;
        if (host.CompareFirst()) {
          std::string own;
          ReadModuleIdent(link, board, own, &unread);
          if (Unread(host, unread)) return;
          replacedBelow = SetsFrontendRevision13(own) || SetsFrontendRevision15(own);
        }
        if (!replacedBelow && !Settled(host, SetFrontendRevision(link, board, kFrontendRevision12, &unread), unread)) {
          return;
        }
      }
    }
  } else if (Unread(host, unread)) {
    return;
  }

  std::string ident;
  ReadModuleIdent(link, board, ident, &unread);
  if (Unread(host, unread)) return;
  if (SetsFrontendRevision13(ident)) {
    host.Log("   Set Frontend Rev. 1.3");
    if (!Settled(host, SetFrontendRevision(link, board, kFrontendRevision13, &unread), unread)) return;
  } else if (ident == "2005-Q4C-1034-8-0315") {
    host.Log("   Set Frontend Rev. 1.2");
    if (!Settled(host, SetFrontendRevision(link, board, kFrontendRevision12, &unread), unread)) return;
  } else if (ident == "2005-Q4C-1034-6-0237") {
    host.Log("   Set DAC BB7734");
    if (!Settled(host, SetDacTypeText(link, board, "BB7734", &unread), unread)) return;
  } else if (SetsFrontendRevision15(ident)) {
    if (!Settled(host, SetFrontendRevision(link, board, kFrontendRevision15, &unread), unread)) return;
    if (!Settled(host, SetSclkCode(link, board, 4, &unread), unread)) return;
  }

  std::uint32_t sclk = 0;
  const std::int32_t sclkRead = GetSclkCode(link, board, sclk);
  // GetSclkCode fails only when the settings could not be read.
  if (sclkRead != kOk && sclkRead != kNotOpen) {
    FailStep(host, TReasonCode::BoardRefused, kSettingsNotRead);
    return;
  }
  if (sclkRead == kOk && (sclk == 0 || sclk == 0xFF)) {
    host.Log("   Set default sclk");
    Settled(host, SetSclkCode(link, board, 4, &unread), unread);
  }
}

void btnSetFrontendRevision12Click(TBoardLink& link, TUpdateHost& host) {
  FrontendRevisionCommand(link, host, "*** Set Frontend Rev. 1.2 ***", kFrontendRevision12);
}

void btnSetFrontendRevision13Click(TBoardLink& link, TUpdateHost& host) {
  FrontendRevisionCommand(link, host, "*** Set Frontend Rev. 1.3 ***", kFrontendRevision13);
}

void btnSetFrontendRevision14Click(TBoardLink& link, TUpdateHost& host) {
  FrontendRevisionCommand(link, host, "*** Set Frontend Rev. 1.4 ***", kFrontendRevision14);
}

void btnSetDACTypeClick(TBoardLink& link, TUpdateHost& host, const std::string& comboText) {
  for (const char* name : {"BB7734", "BB8718", "BB8734", "AD5764", "PCM1798"}) {
    if (comboText != name) continue;
    ServiceCommand(link, host, "*** Set DAC " + comboText + " ***",
                   [&link, &comboText](int board, bool* unread) {
                     return SetDacTypeText(link, board, comboText, unread);
                   });
    return;
  }
}

}  // namespace velmarin
