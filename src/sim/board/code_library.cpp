/*
 * Builds the list of code the simulation knows and finds which of it sits in a controller's RAM.
 * The loader arrives as HEX text and the firmwares as boot images, but both are reduced to the
 * same segments of address and bytes, which Recognize compares with RAM. The library is built
 * once, on first use, and its order matters, since the first full match wins.
 */
#include "sim/board/code_library.h"

#include <string_view>

#include "images/image_catalogue.h"
#include "sim/board/c2_boot_image.h"
#include "sim/board/virtual_board.h"

namespace velmarin::sim {
namespace {

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 0;
}

// A pair that runs past the end of the line reads as 0, so a cut record yields zeros instead of a
// read outside the text.
int Byte(std::string_view line, std::size_t at) {
  return at + 1 < line.size() ? Hex(line[at]) * 16 + Hex(line[at + 1]) : 0;
}

// The data records of an Intel HEX text as RAM segments.
std::vector<std::pair<std::uint16_t, std::vector<std::uint8_t>>> HexSegments(std::string_view text) {
  std::vector<std::pair<std::uint16_t, std::vector<std::uint8_t>>> segments;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (line.empty() || line[0] != ':' || Byte(line, 7) != 0x00) continue;
    const int length = Byte(line, 1);
    // Fields sit at fixed columns: :02001000AABB gives length 2, address 0x0010 and the data 0xAA,
    // 0xBB from column 9.
    const auto address = static_cast<std::uint16_t>((Byte(line, 3) << 8) | Byte(line, 5));
    std::vector<std::uint8_t> data;
    for (int i = 0; i < length; ++i) data.push_back(static_cast<std::uint8_t>(Byte(line, 9 + 2 * i)));
    segments.emplace_back(address, std::move(data));
  }
  return segments;
}

TCodeLibrary BuildLibrary() {
  TCodeLibrary library;
  TKnownCode loader;
  loader.Name = "loader";
  loader.Kind = TCodeKind::Loader;
  loader.Version = kLoaderVersion;
  loader.Segments = HexSegments(LoaderText());
  library.Add(loader);
  for (int number = 1; number <= 3; ++number) {
    const TControllerFirmwareImage image = ControllerFirmware(number);
    if (image.Data == nullptr) continue;
    TKnownCode firmware;
    firmware.Name = image.Label;
    firmware.Kind = TCodeKind::Firmware;
    firmware.PresentsBoardIds = true;
    // "0.8.52sq" answers the version command with 0, 8, 52.
    firmware.Version = {static_cast<std::uint8_t>(image.ReportedVersion >> 16 & 0xFF),
                        static_cast<std::uint8_t>(image.ReportedVersion >> 8 & 0xFF),
                        static_cast<std::uint8_t>(image.ReportedVersion & 0xFF)};
    WalkC2Records(image.Data, static_cast<std::size_t>(image.Size),
                  [&](std::uint16_t address, const std::uint8_t* data, std::size_t length) {
                    // Bytes outside RAM could never match in Recognize and would keep the whole
                    // firmware from being recognised.
                    if (address < kControllerRamSize) firmware.Segments.emplace_back(address, std::vector<std::uint8_t>(data, data + length));
                  });
    library.Add(firmware);
  }
  return library;
}

}  // namespace

const TKnownCode* TCodeLibrary::Recognize(const TControllerRam& ram) const {
  for (const TKnownCode& code : codes_) {
    // Code without segments would otherwise match any RAM content.
    bool all = !code.Segments.empty();
    for (const auto& [address, bytes] : code.Segments) {
      for (std::size_t i = 0; i < bytes.size() && all; ++i) {
        // The index is wider than 16 bits, so a segment running past the end of RAM fails the
        // match instead of wrapping to address 0.
        const std::size_t at = address + i;
        all = at < ram.size() && ram[at] == bytes[i];
      }
      if (!all) break;
    }
    if (all) return &code;
  }
  return nullptr;
}

const TCodeLibrary& CatalogueCodeLibrary() {
  static const TCodeLibrary library = BuildLibrary();
  return library;
}

}  // namespace velmarin::sim
