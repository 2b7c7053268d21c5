#pragma once
#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "images/image_catalogue.h"
#include "sim/board/c2_boot_image.h"
#include "sim/board/code_library.h"
#include "sim/board/virtual_board.h"
#include "sweep_machine.h"

namespace velmarin::test {

// An earlier build of the firmware a board is updated to, as the board holds
// it before an update: the same records with one code byte in every `stride`
// changed, reporting one build less. A board given its library knows it as
// firmware of its own.
struct TEarlierBuild {
  std::vector<std::uint8_t> Image;
  std::array<std::uint8_t, 3> Version{};
  sim::TCodeLibrary Library;
};

inline const TEarlierBuild& EarlierBuildOf(int firmwareNumber, std::size_t stride) {
  static std::map<std::pair<int, std::size_t>, TEarlierBuild> builds;
  const auto found = builds.find({firmwareNumber, stride});
  if (found != builds.end()) return found->second;
  const TControllerFirmwareImage image = ControllerFirmware(firmwareNumber);
  TEarlierBuild build;
  build.Image.assign(image.Data, image.Data + image.Size);
  sim::TKnownCode code;
  code.Name = image.Label + " earlier build";
  code.Kind = sim::TCodeKind::Firmware;
  code.PresentsBoardIds = true;
  code.Version = {static_cast<std::uint8_t>(image.ReportedVersion >> 16 & 0xFF),
                  static_cast<std::uint8_t>(image.ReportedVersion >> 8 & 0xFF),
                  static_cast<std::uint8_t>((image.ReportedVersion & 0xFF) - 1)};
  build.Version = code.Version;
  std::uint8_t* const bytes = build.Image.data();
  sim::WalkC2Records(bytes, build.Image.size(),
                     [&](std::uint16_t address, const std::uint8_t* data, std::size_t length) {
                       // The controller's registers (the CPU start among them) stay as they are.
                       if (address >= sim::kControllerRamSize) return;
                       std::uint8_t* const at = bytes + (data - bytes);
                       for (std::size_t i = 0; i < length; i += stride) at[i] ^= 0x5A;
                       code.Segments.emplace_back(address, std::vector<std::uint8_t>(at, at + length));
                     });
  // The catalogue's codes first: the earlier build is recognised by its own bytes.
  for (const sim::TKnownCode& known : sim::CatalogueCodeLibrary().Codes()) build.Library.Add(known);
  build.Library.Add(std::move(code));
  return builds.emplace(std::make_pair(firmwareNumber, stride), std::move(build)).first->second;
}

// The board as its profile lays it out, then booting the earlier build.
inline void HoldEarlierBuild(TSweepMachine& machine, const TEarlierBuild& build) {
  machine.Board->Library = &build.Library;
  std::memcpy(machine.Board->Eeprom.Bytes().data(), build.Image.data(), build.Image.size());
  machine.PowerCycle();
}

}  // namespace velmarin::test
