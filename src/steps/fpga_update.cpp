#include "steps/fpga_update.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "board/epcs_access.h"
#include "board/settings_block.h"
#include "steps/update_host.h"
#include "steps/progress_percent.h"
#include "link/board_link.h"
#include "link/status_codes.h"

namespace velmarin {
namespace {

std::string Hex8(std::uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(value));
  return text;
}

std::string Hex6(std::uint32_t value) {
  char text[7];
  std::snprintf(text, sizeof text, "%06X", static_cast<unsigned>(value));
  return text;
}

std::string Seconds(std::uint64_t nanoseconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(nanoseconds) / 1e9);
  return text;
}

// Where and why a read-back stopped before its last byte.
std::string ReadBackStopped(TBoardLink& link, int board, const TEpcsRead& read) {
  std::string why;
  if (read.End == TEpcsReadEnd::NoByte) {
    why = "the board sent no byte for it";
  } else if (read.End == TEpcsReadEnd::LongReply) {
    why = "the board's reply to it was longer than its byte";
  } else if (!IsBoardOpen(link, board)) {
    why = "the board was lost (error " + std::to_string(read.Error) + ")";
  } else {
    why = "the board refused a request (error " + std::to_string(read.Error) + ")";
  }
  return "   the read-back stopped at 0x" + Hex6(static_cast<std::uint32_t>(read.Bytes)) + ": " + why;
}

bool AllErased(const std::uint8_t* page) {
  for (int i = 0; i < 256; ++i) {
    if (page[i] != 0xFF) return false;
  }
  return true;
}

}  // namespace

bool FamilyFromDeviceType(int selectedType, TBoardFamily& family, int& state) {
  const int generation = selectedType / 10;
  const int variant = selectedType % 10;
  if (selectedType < 10 || generation > 3) return false;
  state = generation == 1 ? kStateCI : kStateCIIOrCIII;
  switch (variant) {
    case 0: case 1: case 2: family = TBoardFamily::Standard; return true;
    case 3: case 4: case 5: family = TBoardFamily::Simultan; return true;
    case 6: family = TBoardFamily::Count8; return true;
    case 7: family = TBoardFamily::Inkremental; return true;
    case 8: family = TBoardFamily::DA; return true;
    case 9:
      if (generation != 3) return false;
      family = TBoardFamily::PCM;
      return true;
    default: return false;
  }
}

std::uint8_t ReverseBits(std::uint8_t byte) {
  std::uint8_t reversed = 0;
  for (int bit = 0; bit < 8; ++bit) {
    if (byte & (1 << bit)) reversed = static_cast<std::uint8_t>(reversed | (0x80 >> bit));
  }
  return reversed;
}

void UpdateRpdBody(TBoardLink& link, TUpdateHost& host) {
  const int board = host.CurrentBoard();
  TUSBAdapter& adapter = *link.Adapter(board);
  std::uint32_t flags = 0;
  // The device flags choose between the two third-generation images.
  if (ReadDeviceFlags(link, board, flags) != kOk) {
    FailStep(host, TReasonCode::BoardRefused, kSettingsNotRead);
    return;
  }
  host.NoteDeviceFlags(flags);
  std::string ident;
  bool unread = false;
  ReadModuleIdent(link, board, ident, &unread);
  // An ident that could not be read would send the user to the type question
  // for a board whose settings name it.
  if (unread) {
    FailStep(host, TReasonCode::BoardRefused, kSettingsNotRead);
    return;
  }
  const std::string identCode = IdentCode(ident);

  int state = adapter.Protocol == 2 ? kStateCIIOrCIII : kStateCI;
  host.Log("   detect target type " + identCode + " T" + std::to_string(state));

  TBoardFamily family = FamilyFromIdentCode(identCode);
  if (family == TBoardFamily::Unknown) {
    const int selected = host.AskDeviceType();
    if (!FamilyFromDeviceType(selected, family, state)) {
      FailStep(host, TReasonCode::NoBoardType, kNoBoardTypeChosen);
      return;
    }
    // The answer tells the protocol, and with it where the board keeps its
    // settings: the flags (and the ident) read before came from the wrong
    // place, and the flags choose the image.
    adapter.Protocol = state == kStateCI ? 1 : 2;
    if (ReadDeviceFlags(link, board, flags) != kOk) {
      FailStep(host, TReasonCode::BoardRefused, kSettingsNotRead);
      return;
    }
    // Settings that name the board decide its family, so a board the dialog
    // has no entry for (IXAM) still gets its own image.
    if (ReadModuleIdent(link, board, ident) == kOk && FamilyFromIdentCode(IdentCode(ident)) != TBoardFamily::Unknown) {
      family = FamilyFromIdentCode(IdentCode(ident));
    }
  }
  if (host.UpdateFailed()) return;

  const TFirmwareDescriptor images = ImageSet(family, adapter.DeviceFlags);
  adapter.Protocol = state == kStateCI ? 1 : 2;
  WriteEpcsImage(link, host, images, state, FamilyName(family));
}

bool VerifyEpcsImage(TBoardLink& link, TUpdateHost& host, const TFirmwareFileDescriptor& image,
                     std::uint32_t deviceBytes) {
  const int board = host.CurrentBoard();
  const std::uint64_t began = link.Platform.Clock.NowNs();
  // Every page the image fills, and the page that holds the first byte past
  // its end: the erase must have left that byte at 0xFF too.
  const auto imageBytes = static_cast<std::size_t>(std::max<std::int64_t>(image.Size, 0));
  const std::size_t count = std::min<std::size_t>((imageBytes / 256 + 1) * 256, deviceBytes);
  std::vector<std::uint8_t> read(count, 0);
  TEpcsRead result;
  if (!EpcsEnter(link, board)) {
    result.End = TEpcsReadEnd::Refused;
    result.Error = link.Platform.Devices.LastError();
  } else {
    result = EpcsReadBytes(link, board, 0, read.data(), count, [&](std::size_t done) {
      host.ShowUpdateProgress(0, 100, 50 + ProgressPercent(static_cast<std::int64_t>(done),
                                                           static_cast<std::int64_t>(count)) / 2);
    });
  }
  const bool left = EpcsLeave(link, board);
  if (result.End == TEpcsReadEnd::Complete && !left) {
    result.End = TEpcsReadEnd::Refused;
    result.Error = link.Platform.Devices.LastError();
  }
  if (result.Bytes < count) host.Log(ReadBackStopped(link, board, result));
  // Every byte the image defines, as written (bit-reversed); beyond its end,
  // and in the pages skipped as erased, 0xFF. Only bytes that arrived are
  // compared, and only a read-back that arrived whole can verify.
  std::size_t differing = 0;
  std::size_t first = 0;
  for (std::size_t i = 0; i < result.Bytes; ++i) {
    const std::uint8_t expected = i < imageBytes ? ReverseBits(image.Data[i]) : std::uint8_t{0xFF};
    if (read[i] == expected) continue;
    if (differing++ == 0) first = i;
  }
  const std::string took = Seconds(link.Platform.Clock.NowNs() - began);
  host.NoteVerified(differing == 0 && result.End == TEpcsReadEnd::Complete);
  if (differing != 0) {
    FailStep(host, TReasonCode::VerifyDiffers, "   verification failed: " + std::to_string(differing) + " bytes differ, the first at 0x" +
                       Hex6(static_cast<std::uint32_t>(first)) + " (" + took + " s)");
    return false;
  }
  if (result.End != TEpcsReadEnd::Complete) {
    FailStep(host, TReasonCode::VerifyUnreadable, "   configuration device could not be read back, update aborted");
    return false;
  }
  host.ShowUpdateProgress(0, 100, 100);
  host.Log("   verified " + std::to_string(count) + " bytes in " + took + " s");
  return true;
}

namespace {

// Ends the programming mode without writing, the step failed.
void RefuseEpcs(TBoardLink& link, TUpdateHost& host, int board, TReasonCode code, const std::string& why) {
  EpcsLeave(link, board);
  FailStep(host, code, why);
}

// A write or erase that did not finish, the step failed.
void AbandonEpcs(TBoardLink& link, TUpdateHost& host, int board, TEpcsResult result) {
  EpcsLeave(link, board);
  if (result == TEpcsResult::StillBusy) {
    FailStep(host, TReasonCode::ConfigurationDeviceBusy, "   configuration device did not finish writing, update aborted");
  } else {
    FailStep(host, TReasonCode::BoardRefused, "   transfer to the configuration device failed, update aborted");
  }
}

// Puts the board into programming mode and reads the configuration device's
// silicon id: false, with the step failed and the mode left, when the device
// could not be reached.
bool ReachEpcs(TBoardLink& link, TUpdateHost& host, int board, std::uint8_t& id) {
  bool reached = EpcsEnter(link, board);
  reached = EpcsLeave(link, board) && reached;
  reached = EpcsEnter(link, board) && reached;
  EpcsReadSiliconId(link, board);
  bool transferred = false;
  id = EpcsReadSiliconId(link, board, &transferred);
  host.Log("   found silicon id 0x" + Hex8(id));
  if (reached && transferred) return true;
  // An id that did not come from the device decides nothing.
  RefuseEpcs(link, host, board, TReasonCode::BoardRefused, "   configuration device could not be reached, nothing written");
  return false;
}

// The image the silicon id selects for the generation state, or null when the
// device does not fit it. An EPCS4 shows a second-or-third generation board
// to be a third.
const TFirmwareFileDescriptor* EpcsSlot(const TFirmwareDescriptor& images, std::uint8_t id, int& state,
                                        TGeneration& generation) {
  if (state == kStateCI && id == kSiliconIdEpcs1) {
    generation = TGeneration::CI;
    return &images.CI;
  }
  if (state == kStateCIIOrCIII && id == kSiliconIdEpcs4) {
    state = kStateCIII;
    generation = TGeneration::CIII;
    return &images.CIII;
  }
  if (state == kStateCIIOrCIII && id == kSiliconIdEpcs1) {
    generation = TGeneration::CII;
    return &images.CII;
  }
  return nullptr;
}

enum class TEpcsCompare { Same, Differs, Unread };

// Compares the configuration device from its start with what a full write
// leaves on it (the image bit-reversed, 0xFF everywhere after it), in runs of
// queued reads, and stops at the first byte that differs. The runs start
// short and grow, so that a device that differs early costs little. Only a
// device read to its end is the same.
TEpcsCompare CompareEpcs(TBoardLink& link, TUpdateHost& host, int board, const TFirmwareFileDescriptor& image,
                         std::uint32_t deviceBytes, std::size_t& firstDifference) {
  constexpr std::size_t kLongestRunBytes = 4 * kEpcsReadRunBytes;
  const auto imageBytes = static_cast<std::size_t>(std::max<std::int64_t>(image.Size, 0));
  std::vector<std::uint8_t> held(kLongestRunBytes);
  std::size_t runBytes = 64;
  for (std::size_t first = 0; first < deviceBytes; first += runBytes) {
    if (first > 0) runBytes = std::min(2 * runBytes, kLongestRunBytes);
    const std::size_t count = std::min<std::size_t>(runBytes, deviceBytes - first);
    const TEpcsRead read = EpcsReadBytes(link, board, static_cast<std::uint32_t>(first), held.data(), count);
    for (std::size_t i = 0; i < read.Bytes; ++i) {
      const std::size_t at = first + i;
      const std::uint8_t expected = at < imageBytes ? ReverseBits(image.Data[at]) : std::uint8_t{0xFF};
      if (held[i] == expected) continue;
      firstDifference = at;
      return TEpcsCompare::Differs;
    }
    if (read.End != TEpcsReadEnd::Complete || read.Bytes < count) return TEpcsCompare::Unread;
    host.ProcessMessages();
  }
  return TEpcsCompare::Same;
}

TEpcsResult EraseEpcs(TBoardLink& link, int board) {
  bool erased = EpcsWriteEnable(link, board, true);
  erased = EpcsBulkErase(link, board) && erased;
  return erased ? EpcsWaitReady(link, board, kEpcsEraseLimitMs) : TEpcsResult::TransferFailed;
}

// Programs the image page by page, bit-reversed, skipping pages that stay
// erased. With the read-back, writing is the first half of the gauge.
TEpcsResult ProgramEpcsPages(TBoardLink& link, TUpdateHost& host, int board, const TFirmwareFileDescriptor& image,
                             bool verify) {
  const std::int64_t size = image.Size;
  auto writingPercent = [&](std::int64_t done) {
    const int percent = ProgressPercent(done, size);
    return verify ? percent / 2 : percent;
  };
  std::uint16_t page = 0;
  std::uint8_t data[256];
  for (; static_cast<std::int64_t>(page) * 256 < size; ++page) {
    const std::int64_t offset = static_cast<std::int64_t>(page) * 256;
    // A last page that the image does not fill reads as erased beyond its end.
    for (int i = 0; i < 256; ++i) data[i] = offset + i < size ? image.Data[offset + i] : 0xFF;
    if (!AllErased(data)) {
      for (std::uint8_t& byte : data) byte = ReverseBits(byte);
      const int percent = writingPercent(offset);
      const TEpcsResult result =
          EpcsProgramPage(link, board, page, data, [&] { host.ShowUpdateProgress(0, 100, percent); });
      if (result != TEpcsResult::Done) return result;
    }
    host.ProcessMessages();
  }
  host.ShowUpdateProgress(0, 100, writingPercent(static_cast<std::int64_t>(page) * 256));
  return TEpcsResult::Done;
}

// Deselects the device, ends the programming run and leaves programming mode:
// false when any of it did not go through.
bool EndEpcsProgramming(TBoardLink& link, int board) {
  bool ended = EpcsControl(link, board, kEpcsDeselect);
  ended = EpcsControl(link, board, kEpcsRunEnd1) && ended;
  ended = EpcsControl(link, board, kEpcsRunEnd2) && ended;
  return EpcsLeave(link, board) && ended;
}

}  // namespace

void WriteEpcsImage(TBoardLink& link, TUpdateHost& host, const TFirmwareDescriptor& images, int& state,
                    const std::string& familyName) {
  if (state != kStateCI && state != kStateCIIOrCIII) return;
  const int board = host.CurrentBoard();
  std::uint8_t id = 0;
  if (!ReachEpcs(link, host, board, id)) return;
  if (id == kSiliconIdNone) {
    // Nothing answered: an update that wrote no configuration has not succeeded.
    return RefuseEpcs(link, host, board, TReasonCode::NoConfigurationDevice, "   no configuration device answered, nothing written");
  }
  TGeneration generation = TGeneration::CI;
  const TFirmwareFileDescriptor* slot = EpcsSlot(images, id, state, generation);
  if (slot == nullptr) {
    // The FPGA update was asked for and none happened: the step has failed.
    return RefuseEpcs(link, host, board, TReasonCode::ConfigurationDeviceMismatch,
                      "   configuration device does not fit the board generation, nothing written");
  }
  if (slot->Data == nullptr || slot->Size < 1) {
    EpcsLeave(link, board);
    host.Log("   no " + std::string(GenerationText(generation)) + " image for this board, nothing written");
    host.NoteNothingToDo();
    return;
  }
  if (!slot->FileName.empty()) {
    host.Log("   " + familyName + " (" + GenerationText(generation) + ") detected, flashing " + slot->FileName + " ...");
  } else {
    host.Log("   " + familyName + " (" + GenerationText(generation) + ") detected...");
  }

  if (host.CompareFirst()) {
    std::size_t first = 0;
    const std::uint64_t began = link.Platform.Clock.NowNs();
    const TEpcsCompare compared = CompareEpcs(link, host, board, *slot, EpcsDeviceBytes(id), first);
    if (compared == TEpcsCompare::Unread) {
      return RefuseEpcs(link, host, board, TReasonCode::BoardRefused, kCompareUnread);
    }
    if (compared == TEpcsCompare::Same) {
      // Neither erased nor written: the device holds what a write would leave,
      // every byte of it read.
      if (!EpcsLeave(link, board)) {
        FailStep(host, TReasonCode::BoardRefused, kCompareUnread);
        return;
      }
      host.ShowUpdateProgress(0, 100, 100);
      if (host.VerifyConfiguration()) {
        // The compare read every byte the read-back would have: it verified them.
        host.NoteVerified(true);
        host.Log("   verified " + std::to_string(EpcsDeviceBytes(id)) + " bytes in " +
                 Seconds(link.Platform.Clock.NowNs() - began) + " s");
      }
      return;
    }
    host.Log("   the configuration device differs from 0x" + Hex6(static_cast<std::uint32_t>(first)) +
             " on: it is erased and written whole");
  }
  const TEpcsResult erase = EraseEpcs(link, board);
  if (erase != TEpcsResult::Done) return AbandonEpcs(link, host, board, erase);
  host.ShowUpdateProgress(0, 100, 0);
  const bool verify = host.VerifyConfiguration();
  const TEpcsResult written = ProgramEpcsPages(link, host, board, *slot, verify);
  if (written != TEpcsResult::Done) return AbandonEpcs(link, host, board, written);
  if (!EndEpcsProgramming(link, board)) {
    FailStep(host, TReasonCode::BoardRefused, "   transfer to the configuration device failed, update aborted");
    return;
  }
  if (verify && !VerifyEpcsImage(link, host, *slot, EpcsDeviceBytes(id))) return;
  host.NoteFpgaImageWritten(familyName, GenerationText(generation), slot->ImageName);
}

}  // namespace velmarin
