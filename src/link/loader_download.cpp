#include "link/loader_download.h"

#include <vector>

#include "link/board_link.h"
#include "link/request_channel.h"
#include "link/status_codes.h"

namespace velmarin {
namespace {

// A record is ":" LL AAAA TT data... CC CR LF: 13 characters plus two per data byte.
constexpr std::size_t kRecordOverhead = 13;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::uint32_t HexField(std::string_view text, std::size_t position, std::size_t width) {
  if (position >= text.size()) return 0;
  const std::string_view field = text.substr(position, width);
  std::uint32_t value = 0;
  for (char c : field) {
    const int digit = HexDigit(c);
    if (digit < 0) return 0;
    value = (value << 4) | static_cast<std::uint32_t>(digit);
  }
  return value;
}

std::uint32_t RunLength(std::string_view text, std::size_t position, std::size_t* span) {
  const std::uint32_t firstLength = HexField(text, position + 1, 2);
  const std::uint32_t firstAddress = HexField(text, position + 3, 4);
  std::uint32_t total = firstLength;
  std::size_t offset = kRecordOverhead + 2 * firstLength;
  while (position + offset < text.size()) {
    const std::uint32_t length = HexField(text, position + offset + 1, 2);
    const std::uint32_t address = HexField(text, position + offset + 3, 4);
    // A record at address 0 (the end record among them) never continues a run.
    if (address != firstAddress + total || address == 0) break;
    total += length;
    offset += kRecordOverhead + 2 * length;
  }
  if (span != nullptr) *span = offset;
  return total;
}

std::int32_t DecodeRun(std::string_view text, std::size_t position, std::uint8_t* buffer, std::uint32_t total) {
  std::size_t pos = 1;
  std::uint32_t written = 0;
  std::int32_t records = 0;
  do {
    ++records;
    const std::uint32_t length = HexField(text, position + pos, 2);
    for (std::uint32_t i = 0; i < length && written + i < total; ++i) {
      buffer[written + i] = static_cast<std::uint8_t>(HexField(text, position + pos + 8 + 2 * i, 2));
    }
    pos += kRecordOverhead + 2 * length;
    written += length;
    // A text that ends inside the run ends the walk too.
  } while (written < total && position + pos < text.size() + 1);
  return records;
}

std::int32_t HoldController(TDeviceBackend& devices, DeviceHandle handle, std::int32_t hold) {
  return VendorRequest(devices, handle, kFirmwareLoadRequest, static_cast<std::uint8_t>(hold ? 1 : 0), 0, 0, 1,
                       kCpuControlRegister, nullptr, 0);
}

std::int32_t DownloadLoader(TBoardLink& link, std::int32_t board, std::string_view text, std::int32_t length) {
  if (!IsBoardOpen(link, board)) return kNotOpenMarker;
  TDeviceBackend& devices = link.Platform.Devices;
  const DeviceHandle handle = link.Adapter(board)->Handle;
  if (length < 0) length = 0;
  text = text.substr(0, static_cast<std::size_t>(length));

  HoldController(devices, handle, 1);
  const std::int64_t limit = static_cast<std::int64_t>(length) - static_cast<std::int64_t>(kRecordOverhead);
  std::size_t pos = 0;
  for (;;) {
    std::size_t span = 0;
    const std::uint32_t count = RunLength(text, pos, &span);
    const auto address = static_cast<std::uint16_t>(HexField(text, pos + 3, 4));
    // The end record closes the text; a record without data elsewhere is
    // stepped over, so the records after it still go to the controller.
    if (count == 0 && static_cast<std::int64_t>(pos) >= limit) break;
    if (count > 0) {
      std::vector<std::uint8_t> bytes(count);
      DecodeRun(text, pos, bytes.data(), count);
      std::uint32_t returned = 0;
      // Straight to the handle: a refused download leaves the adapter as it is.
      if (!devices.IoControl(handle, kIoctlDownload, &address, sizeof address, bytes.data(), count, returned)) {
        HoldController(devices, handle, 0);
        return kNotOpenMarker;
      }
    }
    // On by the characters the run's records really take: a record without
    // data inside the run must not leave the next start short.
    pos += span;
    if (static_cast<std::int64_t>(pos) >= limit) break;
  }
  HoldController(devices, handle, 0);
  return static_cast<std::int32_t>(limit);
}

}  // namespace velmarin
