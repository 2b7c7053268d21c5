#include "steps/firmware_update.h"

#include <string>
#include <vector>

#include "board/board_vocabulary.h"
#include "board/settings_block.h"
#include "steps/update_host.h"
#include "images/image_catalogue.h"
#include "steps/progress_percent.h"
#include "link/board_commands.h"
#include "link/board_link.h"
#include "link/status_codes.h"

namespace velmarin {
namespace {

// Writes one byte and reads it back, up to 101 times, with the retry lines and
// waits. progress is reported before every attempt.
bool WriteByteWithAttempts(TBoardLink& link, TUpdateHost& host, std::uint16_t address, std::uint8_t value,
                           int progress) {
  const int board = host.CurrentBoard();
  TClock& clock = link.Platform.Clock;
  for (int attempt = 0; attempt < kFirmwareByteAttempts; ++attempt) {
    host.ShowUpdateProgress(0, 100, progress);
    EepromWriteByte(link, board, address, value);
    if (attempt > 0) {
      host.Log("try with delay (" + std::to_string(attempt) + ") ...");
      clock.Sleep(2);
      clock.Sleep(static_cast<std::uint32_t>(attempt));
    }
    bool read = false;
    const std::uint8_t back = EepromReadByte(link, board, address, &read);
    // A byte that could not be read back has not been shown to be written.
    if (read && back == value) return true;
  }
  return false;
}

// Reads what the EEPROM holds where the image goes, and marks the addresses
// whose byte differs. False when a byte could not be read.
bool CompareFirmware(TBoardLink& link, int board, const TControllerFirmwareImage& image, std::vector<bool>& differs,
                     std::int64_t& count) {
  differs.assign(static_cast<std::size_t>(image.Size), false);
  count = 0;
  std::vector<std::uint8_t> held(static_cast<std::size_t>(image.Size));
  if (!EepromReadRun(link, board, 0, held.data(), held.size())) return false;
  for (std::int64_t address = 0; address < image.Size; ++address) {
    if (held[static_cast<std::size_t>(address)] == image.Data[address]) continue;
    differs[static_cast<std::size_t>(address)] = true;
    ++count;
  }
  return true;
}

}  // namespace

void UpdateFirmwareBody(TBoardLink& link, TUpdateHost& host) {
  std::uint32_t flags = 0;
  // The device flags choose the image: flags that could not be read would
  // choose a wrong one. A board without firmware has no settings to read yet.
  const bool flagsRead = ReadDeviceFlags(link, host.CurrentBoard(), flags) == kOk;
  if (!flagsRead && link.Adapter(host.CurrentBoard())->Protocol != 0) {
    FailStep(host, TReasonCode::BoardRefused, kSettingsNotRead);
    return;
  }
  if (flagsRead) host.NoteDeviceFlags(flags);
  WriteControllerFirmware(link, host);
}

void WriteControllerFirmware(TBoardLink& link, TUpdateHost& host) {
  const int board = host.CurrentBoard();
  TUSBAdapter& adapter = *link.Adapter(board);
  host.ShowUpdateProgress(0, 100, 0);

  if (adapter.Protocol == 0) {
    const int selected = host.AskDeviceType();
    if (selected >= 10 && selected <= 18) {
      adapter.Protocol = 1;
    } else if ((selected >= 20 && selected <= 28) || (selected >= 30 && selected <= 38)) {
      adapter.Protocol = 2;
    } else {
      FailStep(host, TReasonCode::NoBoardType, kNoBoardTypeChosen);
      return;
    }
    // The settings lie where the chosen protocol keeps them: the flags read
    // before came from the wrong place, and they choose the firmware.
    std::uint32_t flags = 0;
    if (ReadDeviceFlags(link, board, flags) != kOk) {
      FailStep(host, TReasonCode::BoardRefused, kSettingsNotRead);
      return;
    }
  }

  std::string ident;
  bool unread = false;
  const std::int32_t identRead = ReadModuleIdent(link, board, ident, &unread);
  // A PCM board's ident chooses its firmware: one that could not be read
  // chooses nothing.
  if (unread) {
    FailStep(host, TReasonCode::BoardRefused, kSettingsNotRead);
    return;
  }
  if (identRead == kOk && ident.size() >= 14 && ident.compare(5, 9, "Q4V-1034-") == 0) {
    adapter.DeviceFlags = 3;
  }
  if (adapter.DeviceFlags == 0 && adapter.Protocol == 1) adapter.DeviceFlags = 1;
  if (adapter.DeviceFlags == 0 && adapter.Protocol == 2) adapter.DeviceFlags = 2;
  if (adapter.DeviceFlags < 1 || adapter.DeviceFlags > 3) {
    FailStep(host, TReasonCode::NoImage, kNoFirmwareForBoard);
    return;
  }
  const TControllerFirmwareImage image = ControllerFirmware(static_cast<int>(adapter.DeviceFlags));
  if (image.Data == nullptr || image.Size < 1) {
    FailStep(host, TReasonCode::NoImage, kNoFirmwareForBoard);
    return;
  }
  host.Log("Write " + image.Label + " Firmware ...");
  // Compared first: only the bytes that differ are written, under the same
  // marker as a whole image. A board that holds the image already is left alone.
  std::vector<bool> differs;
  if (host.CompareFirst()) {
    std::int64_t count = 0;
    if (!CompareFirmware(link, board, image, differs, count)) {
      FailStep(host, TReasonCode::BoardRefused, kCompareUnread);
      host.ShowUpdateProgress(0, 100, 0);
      return;
    }
    if (count == 0) {
      host.ShowUpdateProgress(0, 100, 100);
      return;
    }
    host.Log("   " + std::to_string(count) + " of " + std::to_string(image.Size) + " bytes differ: only these are written");
  }
  const auto toWrite = [&differs](std::int64_t address) {
    return differs.empty() || differs[static_cast<std::size_t>(address)];
  };
  host.Log("try with delay (0) ...");

  // From here on a power-up loads the ids only, never the half-written code.
  // A marker that did not take leaves byte 0 saying "boot this code": no
  // byte of the image may change under it.
  if (!EepromWriteByte(link, board, 0, kBootIdsOnly)) {
    FailStep(host, TReasonCode::BoardRefused, kBootMarkerNotWritten);
    host.ShowUpdateProgress(0, 100, 0);
    return;
  }
  const std::int64_t size = image.Size;
  host.ShowUpdateProgress(0, 100, ProgressPercent(0, size));
  bool written = true;
  for (std::int64_t address = 1; address < size && written; ++address) {
    if (!toWrite(address)) continue;
    written = WriteByteWithAttempts(link, host, static_cast<std::uint16_t>(address), image.Data[address],
                                    ProgressPercent(address, size));
  }
  if (written) written = WriteByteWithAttempts(link, host, 0, image.Data[0], 100);
  if (!written) {
    WriteByteWithAttempts(link, host, 0, kBootNothing, 100);
    // Byte 0 holds the marker or reads erased: either way no code boots.
    host.NoteNoFirmwareStarts();
    // The retry lines said it: the byte did not stay.
    host.SetUpdateFailed({TReasonCode::BoardRefused, "firmware could not be written, no firmware starts"});
    host.ShowUpdateProgress(0, 100, 0);
    return;
  }
  host.ShowUpdateProgress(0, 100, 100);
  // The version the board reports once this firmware boots, as --list shows
  // it, not the image's own name for it ("0.8.52", not "0.8.52sq").
  host.NoteFirmwareWritten(image.Label, VersionText(image.ReportedVersion));
}

}  // namespace velmarin
