#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace velmarin::sim {

inline constexpr std::size_t kControllerRamSize = 0x4000;  // the FX2's 16 KiB of code and data RAM
using TControllerRam = std::array<std::uint8_t, kControllerRamSize>;

enum class TCodeKind;

// Code the virtual controller knows how to behave as, recognised by the bytes
// it occupies in RAM.
struct TKnownCode {
  std::string Name;
  TCodeKind Kind;
  std::array<std::uint8_t, 3> Version{};
  bool PresentsBoardIds = false;  // comes up as 6e2d:1802; otherwise keeps the controller's ids
  std::vector<std::pair<std::uint16_t, std::vector<std::uint8_t>>> Segments;
};

class TCodeLibrary {
 public:
  void Add(TKnownCode code) { codes_.push_back(std::move(code)); }
  // The first known code whose every byte is in RAM, or nullptr.
  const TKnownCode* Recognize(const TControllerRam& ram) const;
  const std::vector<TKnownCode>& Codes() const { return codes_; }

 private:
  std::vector<TKnownCode> codes_;
};

// The loader and the three board firmwares the program carries, as a board
// that runs them behaves.
const TCodeLibrary& CatalogueCodeLibrary();

// Version the loader reports: minor 5 leaves the host's protocol choice alone
// and is recent enough for the host to identify the board.
inline constexpr std::array<std::uint8_t, 3> kLoaderVersion{0, 5, 1};

}  // namespace velmarin::sim
