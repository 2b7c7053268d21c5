// The cost of a whole update: a full update (all four steps) of a board of
// each generation on the virtual board, with its EEPROM write cycle and a USB
// microframe per request, on the virtual clock. Prints, per board, the device
// time (what the board's work and the waits its rules mandate take on real
// hardware), the host CPU time, their ratio and, per step, the requests, the
// device time and the part of it spent in the host's fixed waits; then the
// peak memory of the program with four boards identified. Each board is
// updated twice: as the window does by default, and with the read-back of the
// FPGA configuration (Verify). Then the RPD step queued against one block at
// a time, what Verify adds and its read-back against one by one, what bounds
// the read-back, and four boards at once. Last, with the read-back on, what
// comparing first costs: a second update of a board the first has just brought
// up to date against that first, and an update of a board whose every byte
// differs, compared first against --force.
//
//   cmake --preset release && cmake --build --preset release --target update_bench
//   build/release/bench/update_bench
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "board/board_registry.h"
#include "e2e/earlier_build.h"
#include "e2e/sweep_machine.h"
#include "sim/sets/board_sets.h"

namespace velmarin {
namespace {

double CpuSeconds() {
  return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

long PeakKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

struct TPhaseCost {
  std::string Name;
  std::uint64_t Requests = 0;
  std::uint64_t DeviceNs = 0;
  std::uint64_t WaitMs = 0;  // the host's fixed waits (Sleep) inside the phase
};

struct TUpdateCost {
  double DeviceSeconds = 0;
  double RpdSeconds = 0;
  std::size_t VerifiedBytes = 0;  // from the log's "verified N bytes" line
  bool Success = false;
};

TUpdateCost UpdateOneBoard(const char* profileName, bool verify, bool queued = true, bool quiet = false,
                           const std::function<void(sim::TVirtualBoard&)>& tune = {}) {
  const sim::TBoardProfile profile = test::WithWorkForEveryStep(profileName);
  test::TSweepMachine machine(profile);
  machine.Bus.QueuedWrites = queued;
  if (tune) tune(*machine.Board);
  test::TProgramStart start(machine);
  machine.Clock.ClearWaits();

  std::vector<TPhaseCost> phases{{"preparation"}};
  std::uint64_t phaseStartNs = machine.Clock.Nanoseconds();
  std::uint64_t phaseStartRequests = machine.Board->RequestsReceived;
  std::uint64_t phaseStartWaits = 0;
  auto closePhase = [&] {
    TPhaseCost& phase = phases.back();
    phase.Requests = machine.Board->RequestsReceived - phaseStartRequests;
    phase.DeviceNs = machine.Clock.Nanoseconds() - phaseStartNs;
    phase.WaitMs = machine.Clock.TotalWaitMs() - phaseStartWaits;
    phaseStartNs = machine.Clock.Nanoseconds();
    phaseStartRequests = machine.Board->RequestsReceived;
    phaseStartWaits = machine.Clock.TotalWaitMs();
  };
  std::size_t verifiedBytes = 0;
  start.Window.OnLog = [&](const std::string& line) {
    if (line.rfind("*** Update ", 0) == 0) {
      closePhase();
      phases.push_back({line.substr(11, line.size() - 15)});
    }
    if (line.rfind("   verified ", 0) == 0) verifiedBytes = std::stoul(line.substr(12));
  };
  const double cpuStart = CpuSeconds();
  const std::uint64_t deviceStart = machine.Clock.Nanoseconds();
  TStepSelection steps = test::kAllSteps;
  steps.Verify = verify;
  const bool success = start.Run(steps);
  const double cpu = CpuSeconds() - cpuStart;
  closePhase();
  const double device = static_cast<double>(machine.Clock.Nanoseconds() - deviceStart) / 1e9;
  TUpdateCost cost{device, 0, verifiedBytes, success};
  for (const TPhaseCost& phase : phases) {
    if (phase.Name == "RPD") cost.RpdSeconds = static_cast<double>(phase.DeviceNs) / 1e9;
  }
  if (quiet) return cost;

  std::printf("\n%s (%s)%s: %s\n", profileName, profile.ModuleIdent.c_str(), verify ? ", verified" : "",
              success ? "Update successfully ended" : "the update failed");
  std::printf("  device time %.1f s, host CPU time %.2f s, device/host %.0f : 1, %llu requests\n", device, cpu,
              cpu > 0 ? device / cpu : 0.0, static_cast<unsigned long long>(machine.Board->RequestsReceived));
  std::printf("  %-20s %10s %12s %14s\n", "step", "requests", "device s", "of it waits s");
  for (const TPhaseCost& phase : phases) {
    std::printf("  %-20s %10llu %12.2f %14.2f\n", phase.Name.c_str(), static_cast<unsigned long long>(phase.Requests),
                static_cast<double>(phase.DeviceNs) / 1e9, static_cast<double>(phase.WaitMs) / 1e3);
  }
  return cost;
}

// The RPD step with each configuration-device byte's command waiting for its
// round trip, against the same commands queued as runs of pipe writes.
void RpdQueuedAgainstSynchronous(const char* profileName) {
  const TUpdateCost synchronous = UpdateOneBoard(profileName, false, false, true);
  const TUpdateCost queued = UpdateOneBoard(profileName, false, true, true);
  std::printf("%-22s RPD step: synchronous %.1f s, queued %.1f s, ratio %.3f (goal at most 0.35)%s\n", profileName,
              synchronous.RpdSeconds, queued.RpdSeconds,
              synchronous.RpdSeconds > 0 ? queued.RpdSeconds / synchronous.RpdSeconds : 0.0,
              synchronous.Success && queued.Success ? "" : "  (an update failed)");
}

// What the read-back (--verify) adds to a full update, queued as through
// libusb, and the read-back's own time against the same read commands each
// waiting for its round trip (as the Windows driver sends them).
void VerifyCost(const char* profileName, int goalPercent) {
  const TUpdateCost plain = UpdateOneBoard(profileName, false, true, true);
  const TUpdateCost verified = UpdateOneBoard(profileName, true, true, true);
  const TUpdateCost plainOneByOne = UpdateOneBoard(profileName, false, false, true);
  const TUpdateCost verifiedOneByOne = UpdateOneBoard(profileName, true, false, true);
  const double readBack = verified.RpdSeconds - plain.RpdSeconds;
  const double readBackOneByOne = verifiedOneByOne.RpdSeconds - plainOneByOne.RpdSeconds;
  const double added = plain.DeviceSeconds > 0 ? (verified.DeviceSeconds / plain.DeviceSeconds - 1) * 100 : 0;
  char goal[32] = "no goal";
  if (goalPercent > 0) std::snprintf(goal, sizeof goal, "goal at most %d %%", goalPercent);
  std::printf("%-22s device time %.1f s, with --verify %.1f s: verify adds %.1f %% (%s); read-back of %zu bytes "
              "%.2f s (%.1f us a byte), one by one %.1f s, ratio %.3f (goal at most 0.4)%s\n",
              profileName, plain.DeviceSeconds, verified.DeviceSeconds, added, goal, verified.VerifiedBytes, readBack,
              verified.VerifiedBytes > 0 ? readBack * 1e6 / static_cast<double>(verified.VerifiedBytes) : 0.0,
              readBackOneByOne, readBackOneByOne > 0 ? readBack / readBackOneByOne : 0.0,
              plain.Success && verified.Success && plainOneByOne.Success && verifiedOneByOne.Success
                  ? ""
                  : "  (an update failed)");
}

// Which of the modelled board's parameters bounds the queued read-back: the
// read-back a byte with each parameter changed on its own.
void WhatBoundsTheReadBack(const char* profileName) {
  struct TVariant {
    const char* What;
    std::function<void(sim::TVirtualBoard&)> Tune;
  } const variants[] = {
      {"as modelled (40 us a block, one reply buffer, 8 packets a microframe each way)", {}},
      {"two reply buffers", [](sim::TVirtualBoard& board) { board.ReplyPacketBuffers = 2; }},
      {"firmware at 20 us a block", [](sim::TVirtualBoard& board) { board.QueuedBlockNs = 20'000; }},
      {"firmware at 20 us a block, two reply buffers",
       [](sim::TVirtualBoard& board) {
         board.QueuedBlockNs = 20'000;
         board.ReplyPacketBuffers = 2;
       }},
      {"firmware at 130 us a block", [](sim::TVirtualBoard& board) { board.QueuedBlockNs = 130'000; }},
      {"4 packets a microframe each way",
       [](sim::TVirtualBoard& board) {
         board.PacketsPerMicroframe = 4;
         board.ReplyPacketsPerMicroframe = 4;
       }},
  };
  for (const TVariant& variant : variants) {
    // The writing's own time is taken away with the same board.
    const double base = UpdateOneBoard(profileName, false, true, true, variant.Tune).RpdSeconds;
    const TUpdateCost cost = UpdateOneBoard(profileName, true, true, true, variant.Tune);
    std::printf("%-22s read-back a byte %.1f us: %s\n", profileName,
                cost.VerifiedBytes > 0 ? (cost.RpdSeconds - base) * 1e6 / static_cast<double>(cost.VerifiedBytes) : 0.0,
                variant.What);
  }
}

// Four boards in parallel, each in a run of its own on its own link, against
// one of them alone: the parallel device time is the longest board's.
void FourInParallelAgainstOne() {
  const char* rack[] = {"standard-ciii-rev16", "simultan-cii", "da-ci", "count8-ciii"};
  double longest = 0;
  bool success = true;
  for (const char* profile : rack) {
    const TUpdateCost cost = UpdateOneBoard(profile, false, true, true);
    longest = std::max(longest, cost.DeviceSeconds);
    success = success && cost.Success;
  }
  const TUpdateCost one = UpdateOneBoard(rack[0], false, true, true);
  std::printf("four boards in parallel (the \"rack\" set): %.1f s; one board (%s) alone %.1f s; ratio %.2f (goal at "
              "most 1.1); one after the other they take %.1f s%s\n",
              longest, rack[0], one.DeviceSeconds, one.DeviceSeconds > 0 ? longest / one.DeviceSeconds : 0.0,
              [&] {
                double sum = 0;
                for (const char* profile : rack) sum += UpdateOneBoard(profile, false, true, true).DeviceSeconds;
                return sum;
              }(),
              success ? "" : "  (an update failed)");
}

// The device time of one update of the machine's board with the FPGA
// configuration read back: compared first (as the console runs it) or every
// byte written (--force). False in success when the run failed.
double VerifiedUpdateSeconds(test::TSweepMachine& machine, bool compared, bool& success,
                             std::string* stepSeconds = nullptr) {
  test::TProgramStart start(machine);
  TStepSelection steps = test::Verified(test::kAllSteps);
  steps.SkipUnchanged = compared;
  const std::uint64_t deviceStart = machine.Clock.Nanoseconds();
  std::uint64_t phaseNs = deviceStart;
  std::string phase = "preparation";
  std::string phases;
  start.Window.OnLog = [&](const std::string& line) {
    if (line.rfind("*** Update ", 0) != 0) return;
    char text[96];
    std::snprintf(text, sizeof text, " %s %.2f", phase.c_str(),
                  static_cast<double>(machine.Clock.Nanoseconds() - phaseNs) / 1e9);
    phases += text;
    phase = line.substr(11, line.size() - 15);
    phaseNs = machine.Clock.Nanoseconds();
  };
  success = start.Run(steps) && success;
  const double seconds = static_cast<double>(machine.Clock.Nanoseconds() - deviceStart) / 1e9;
  if (stepSeconds != nullptr) {
    char text[96];
    std::snprintf(text, sizeof text, " %s %.2f", phase.c_str(),
                  static_cast<double>(machine.Clock.Nanoseconds() - phaseNs) / 1e9);
    *stepSeconds = phases + text;
  }
  machine.PowerCycle();
  return seconds;
}

// A board whose every byte an update writes differs from what it is to hold:
// an earlier build of its firmware with each code byte changed, the
// configuration device and the settings bytes the steps write each holding
// the complement of their new value. The settings bytes an update leaves
// alone (an unused register entry, a DAC text it keeps) are found by a trial
// --force update and hold their value.
void MakeEveryByteDiffer(test::TSweepMachine& machine, int firmwareNumber, const test::TBoardContent& updated,
                         const std::set<std::size_t>& leftAlone = {}) {
  test::HoldEarlierBuild(machine, test::EarlierBuildOf(firmwareNumber, 1));
  const auto firmwareSize = static_cast<std::size_t>(ControllerFirmware(firmwareNumber).Size);
  const std::set<std::size_t> untouchable = test::UntouchableBytes(machine.Profile, firmwareSize);
  auto& eeprom = machine.Board->Eeprom.Bytes();
  for (std::size_t address = firmwareSize; address < eeprom.size(); ++address) {
    if (untouchable.count(address) != 0) continue;
    eeprom[address] = leftAlone.count(address) != 0 ? updated.Eeprom[address]
                                                    : static_cast<std::uint8_t>(~updated.Eeprom[address]);
  }
  auto& configuration = machine.Board->Epcs.RawMemory();
  for (std::size_t i = 0; i < configuration.size() && i < updated.Epcs.size(); ++i) {
    configuration[i] = static_cast<std::uint8_t>(~updated.Epcs[i]);
  }
  machine.PowerCycle();
}

// The EEPROM bytes a --force update leaves as MakeEveryByteDiffer made them.
std::set<std::size_t> LeftAloneByAnUpdate(const sim::TBoardProfile& profile, int firmwareNumber,
                                          const test::TBoardContent& updated) {
  test::TSweepMachine machine(profile);
  MakeEveryByteDiffer(machine, firmwareNumber, updated);
  bool success = true;
  VerifiedUpdateSeconds(machine, false, success);
  std::set<std::size_t> leftAlone;
  const test::TBoardContent after = test::ContentOf(machine);
  for (std::size_t i = 0; i < after.Eeprom.size(); ++i) {
    if (after.Eeprom[i] != updated.Eeprom[i]) leftAlone.insert(i);
  }
  return leftAlone;
}

// An update of a board whose contents all differ, compared first against
// --force, both verified: comparing first costs only the reading.
void EveryByteDiffers(const char* profileName, int firmwareNumber) {
  const sim::TBoardProfile profile = test::WithWorkForEveryStep(profileName);
  const test::TBoardContent updated = test::FullyUpdated(profile);
  const std::set<std::size_t> leftAlone = LeftAloneByAnUpdate(profile, firmwareNumber, updated);
  bool success = true;
  bool unlike = false;
  double seconds[2] = {};
  std::int64_t changed = 0;
  for (const bool compared : {true, false}) {
    test::TSweepMachine machine(profile);
    MakeEveryByteDiffer(machine, firmwareNumber, updated, leftAlone);
    if (compared) {
      const test::TBoardContent before = test::ContentOf(machine);
      for (std::size_t i = 0; i < before.Eeprom.size(); ++i) changed += before.Eeprom[i] != updated.Eeprom[i];
      for (std::size_t i = 0; i < before.Epcs.size() && i < updated.Epcs.size(); ++i) {
        changed += before.Epcs[i] != updated.Epcs[i];
      }
    }
    seconds[compared ? 0 : 1] = VerifiedUpdateSeconds(machine, compared, success);
    unlike = unlike || !(test::ContentOf(machine) == updated);
  }
  std::printf("%-22s every byte differs (%lld bytes, verified): compared first %.1f s, --force %.1f s, ratio %.1f %% "
              "(goal at most 102 %%)%s\n",
              profileName, static_cast<long long>(changed), seconds[0], seconds[1],
              seconds[1] > 0 ? seconds[0] / seconds[1] * 100 : 0.0,
              !success ? "  (an update failed)" : unlike ? "  (the board is left unlike after a full update)" : "");
}

void FourBoardsIdentified() {
  const long before = PeakKilobytes();
  TVirtualClock clock;
  TNullDebugSink debug;
  TMappedPageAllocator pages;
  sim::TVirtualBus bus(clock);
  bus.KeepTranscript = false;
  sim::PlugBoardSet(bus, *sim::FindBoardSet("mixed"));
  TPlatform platform{bus, clock, debug, pages};
  TBoardLink link(platform);
  int identified = 0;
  for (int board = 0; board < 4; ++board) {
    if (OpenBoard(link, board) == 1) {
      identified += link.Adapter(board)->Identified ? 1 : 0;
      CloseBoard(link, board);
    }
  }
  std::printf("four boards (the \"mixed\" set, %d identified): peak resident memory %ld KiB, %ld KiB before the "
              "boards (the virtual boards' own memories included)\n", identified, PeakKilobytes(), before);
}

// A second update of a board the first has just brought up to date, against
// that first, both compared first and verified, as the console runs them. The
// first finds a board whose every byte differs, as one back from the field
// with an earlier build may be.
void SecondUpdate(const char* profileName, int firmwareNumber) {
  const sim::TBoardProfile profile = test::WithWorkForEveryStep(profileName);
  const test::TBoardContent updated = test::FullyUpdated(profile);
  test::TSweepMachine machine(profile);
  MakeEveryByteDiffer(machine, firmwareNumber, updated, LeftAloneByAnUpdate(profile, firmwareNumber, updated));
  bool success = true;
  const double first = VerifiedUpdateSeconds(machine, true, success);
  const auto after = test::ContentOf(machine);
  std::string stepSeconds;
  const double second = VerifiedUpdateSeconds(machine, true, success, &stepSeconds);
  success = success && test::ContentOf(machine) == after && after == updated;
  std::printf("%-22s second update (compared first, verified): first %.1f s, second %.1f s, ratio %.1f %% (goal at "
              "most 10 %%)%s\n",
              profileName, first, second, first > 0 ? second / first * 100 : 0.0,
              success ? "" : "  (an update failed or the second changed the board)");
  // Where the second's time goes: the loader's fixed waits and reading every
  // byte of the configuration device, one read command a byte.
  std::printf("%-22s   second update, seconds a step:%s\n", "", stepSeconds.c_str());
}

}  // namespace
}  // namespace velmarin

int main() {
  // Memory first, before any update has grown the process.
  velmarin::FourBoardsIdentified();
  // Each board as the window updates it, then with the FPGA configuration read back.
  for (const char* profile : {"standard-ci", "standard-cii", "standard-ciii-rev16"}) {
    velmarin::UpdateOneBoard(profile, false);
    velmarin::UpdateOneBoard(profile, true);
  }
  std::printf("\n");
  for (const char* profile : {"standard-ci", "standard-cii", "standard-ciii-rev16"}) {
    velmarin::RpdQueuedAgainstSynchronous(profile);
  }
  std::printf("\n");
  velmarin::VerifyCost("standard-ci", 0);
  velmarin::VerifyCost("standard-cii", 25);
  velmarin::VerifyCost("standard-ciii-rev16", 40);
  velmarin::WhatBoundsTheReadBack("standard-ciii-rev16");
  std::printf("\n");
  velmarin::FourInParallelAgainstOne();
  std::printf("\n");
  // Comparing first: a board already up to date, and one whose every byte differs.
  velmarin::SecondUpdate("standard-ci", 1);
  velmarin::SecondUpdate("standard-cii", 2);
  velmarin::SecondUpdate("standard-ciii-rev16", 3);
  velmarin::EveryByteDiffers("standard-ci", 1);
  velmarin::EveryByteDiffers("standard-cii", 2);
  velmarin::EveryByteDiffers("standard-ciii-rev16", 3);
  return 0;
}
