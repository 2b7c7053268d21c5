#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "board/board_registry.h"
#include "images/image_catalogue.h"
#include "link/loader_download.h"
#include "sim/sets/board_profile.h"
#include "support/rigs/recording_host.h"
#include "support/rigs/sim_rig.h"

namespace velmarin::test {

using TEeprom = std::array<std::uint8_t, 65536>;

// One virtual board laid out by a profile and a recording host: what a step
// body runs on. Open() opens the board the way the step frame does.
struct TStepRig {
  TSimRig Rig;
  TRecordingHost Host;
  sim::TVirtualBoard* Board = nullptr;
  TEeprom Before{};

  explicit TStepRig(const sim::TBoardProfile& profile) {
    Board = &Rig.AddBoard("a", profile.FirmwareVersion);
    sim::ApplyProfile(*Board, profile);
    Before = Board->Eeprom.Bytes();
  }
  explicit TStepRig(const char* profileName) : TStepRig(*sim::FindProfile(profileName)) {}

  bool Open() {
    const bool open = OpenBoard(Rig.Link, 0) == 1;
    Rig.Bus.Transcript().Clear();
    Rig.Clock.ClearWaits();
    Before = Board->Eeprom.Bytes();
    return open;
  }
  void Close() { CloseBoard(Rig.Link, 0); }

  // Puts the loader into the controller as an update run's preparation does,
  // then opens the board running it.
  bool OpenWithLoader() {
    if (OpenBoard(Rig.Link, 0) != 1) return false;
    DownloadLoader(Rig.Link, 0, LoaderText(), LoaderLength());
    CloseBoard(Rig.Link, 0);
    Rig.Clock.Sleep(3000);
    return Open();
  }

  // EEPROM addresses whose bytes changed since the board was opened.
  std::vector<std::size_t> Changed() const {
    std::vector<std::size_t> changed;
    for (std::size_t i = 0; i < Before.size(); ++i) {
      if (Before[i] != Board->Eeprom.Bytes()[i]) changed.push_back(i);
    }
    return changed;
  }
  // EEPROM write commands on the wire.
  std::size_t EepromWrites() const {
    std::size_t writes = 0;
    for (const auto& block : const_cast<TSimRig&>(Rig).Bus.Transcript().CommandBlocks()) writes += block[0] == 0x55 ? 1 : 0;
    return writes;
  }
  std::uint8_t Byte(std::size_t address) const { return Board->Eeprom.Bytes()[address]; }
};

}  // namespace velmarin::test
