// velmarin-usb-emulator: plugs virtual boards into an emulated USB bus and runs
// a command on it, as if the boards were plugged into this machine.
//
//   velmarin-usb-emulator [--set NAME] [--boards DIR] [--power-cut PLACE@BLOCK] [--stall PLACE@COUNT]
//                         [--unplugged PLACE] -- COMMAND [ARGUMENTS...]
//
// --set NAME    the virtual board set (default: "default")
// --boards DIR  keep the boards in DIR as board files: made from the set when
//               DIR holds none, saved when the command has ended
// --power-cut PLACE@BLOCK
//               the board at PLACE (1-1, 1-2, ...) loses its power when its
//               command block number BLOCK (from 0) arrives, and stays off
// --stall PLACE@COUNT
//               the board at PLACE stalls the first COUNT command blocks it
//               is sent (its command endpoint halts until the host clears
//               it); it answers those after them. A COUNT larger than any
//               run sends stalls every command: the board is plugged in and
//               opens, and none of its settings can be read
// --unplugged PLACE
//               the board at PLACE starts pulled out (may be given again)
//
// While the command runs, lines on standard input plug boards in and out:
// "unplug 1-3" pulls the board at 1-3 out, "plug 1-3" plugs it back in (it
// boots afresh from its EEPROM). Each is done within a few milliseconds, and
// said on standard error ("velmarin-usb-emulator: 1-3 unplugged"). The command
// itself reads nothing from standard input.
//
// The command runs with the umockdev preload and the testbed's folder in its
// environment, so libusb in it finds the boards in sysfs and reaches them
// through usbfs. Exits with the command's status.
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sim/files/board_folder.h"
#include "sim/sets/board_sets.h"
#include "usb_emulator/emulated_usb_bus.h"

namespace {

constexpr const char* kPreload = "libumockdev-preload.so.0";

int Usage(const char* problem) {
  std::fprintf(stderr, "velmarin-usb-emulator: %s\nusage: velmarin-usb-emulator [--set NAME] [--boards DIR] [--power-cut PLACE@BLOCK] [--stall PLACE@COUNT] "
                       "[--unplugged PLACE] -- COMMAND [ARGUMENTS...]\n", problem);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace velmarin;
  // The testbed's own events look the device up through libudev, which must
  // see the testbed's sysfs: this process runs behind the preload too, and the
  // command inherits it.
  const char* preload = std::getenv("LD_PRELOAD");
  if (preload == nullptr || std::strstr(preload, kPreload) == nullptr) {
    // Our spreader goes between what was preloaded (a sanitizer runtime) and
    // umockdev's preload, whose socket call it wraps.
    const std::string ours = std::string(VELMARIN_NETLINK_SPREAD) + ":" + kPreload;
    const std::string preloads = preload != nullptr && *preload != 0 ? std::string(preload) + ":" + ours : ours;
    setenv("LD_PRELOAD", preloads.c_str(), 1);
    execv("/proc/self/exe", argv);
    std::perror("velmarin-usb-emulator: cannot run behind the umockdev preload");
    return 2;
  }
  std::string setName = sim::kDefaultBoardSet;
  std::string folder;
  std::string powerCut;
  std::string stall;
  std::vector<std::string> unplugged;
  int commandAt = -1;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--") {
      commandAt = i + 1;
      break;
    }
    if ((argument == "--set" || argument == "--boards") && i + 1 < argc) {
      (argument == "--set" ? setName : folder) = argv[++i];
    } else if (argument == "--power-cut" && i + 1 < argc) {
      powerCut = argv[++i];
    } else if (argument == "--stall" && i + 1 < argc) {
      stall = argv[++i];
    } else if (argument == "--unplugged" && i + 1 < argc) {
      unplugged.push_back(argv[++i]);
    } else {
      return Usage(("unknown argument " + argument).c_str());
    }
  }
  if (commandAt < 0 || commandAt >= argc) return Usage("no command given");
  const sim::TBoardSet* set = sim::FindBoardSet(setName);
  if (set == nullptr) return Usage(("unknown board set " + setName).c_str());

  usb::TEmulatedUsbBus bus;
  bus.KeepTransfers = false;
  sim::TBoardFolder boards(folder, bus.Bus());
  if (!folder.empty()) {
    std::string problem = boards.Open(setName, sim::TEmptyFolder::MakeSet);
    // The emulated bus is made once: a board file that cannot be read whole
    // would be a board missing from it for good.
    if (problem.empty() && !boards.Unreadable().empty()) problem = boards.Unreadable().front().Message;
    if (!problem.empty()) {
      std::fprintf(stderr, "velmarin-usb-emulator: %s\n", problem.c_str());
      return 2;
    }
  } else {
    sim::PlugBoardSet(bus.Bus(), *set);
  }
  // The emulated bus plugs the boards into ports 1, 2, ... of bus 1 in their order.
  auto boardAt = [&bus](const std::string& place) -> sim::TVirtualBoard* {
    const std::vector<sim::TVirtualBoard*> boards = bus.Bus().Boards();
    for (std::size_t port = 1; port <= boards.size(); ++port) {
      if (place == "1-" + std::to_string(port)) return boards[port - 1];
    }
    return nullptr;
  };
  // PLACE@NUMBER: the board there and the number; false when either is not.
  auto boardAndNumber = [&boardAt](const std::string& text, sim::TVirtualBoard*& board, unsigned long long& number) {
    const std::size_t at = text.find('@');
    if (at == std::string::npos) return false;
    board = boardAt(text.substr(0, at));
    const std::string digits = text.substr(at + 1);
    char* end = nullptr;
    number = std::strtoull(digits.c_str(), &end, 10);
    return board != nullptr && !digits.empty() && digits[0] != '-' && *end == 0;
  };
  sim::TVirtualBoard* board = nullptr;
  unsigned long long number = 0;
  if (!powerCut.empty()) {
    if (!boardAndNumber(powerCut, board, number)) return Usage(("no board and block number in --power-cut " + powerCut).c_str());
    board->Faults.UsbPowerCutAtCommandBlock = number;
  }
  if (!stall.empty()) {
    if (!boardAndNumber(stall, board, number) || number > static_cast<unsigned long long>(INT_MAX)) {
      return Usage(("no board and count in --stall " + stall).c_str());
    }
    board->Faults.UsbStallsOnCommandPipe = static_cast<int>(number);
  }
  for (const std::string& place : unplugged) {
    sim::TVirtualBoard* pulled = boardAt(place);
    if (pulled == nullptr) return Usage(("no board for --unplugged " + place).c_str());
    bus.Bus().Unplug(pulled->Name());
  }
  // The preload sleeps after every emulated request; with the least timer
  // slack (kept by the child) that sleep is short.
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  bus.Start();

  // The bus is the hardware: a Ctrl-C, a closed terminal or SIGTERM meant
  // for the command (sent to the whole process group, as a terminal does)
  // does not pull the boards away from under it.
  for (const int stop : {SIGINT, SIGHUP, SIGTERM}) std::signal(stop, SIG_IGN);
  const pid_t child = fork();
  if (child == 0) {
    for (const int stop : {SIGINT, SIGHUP, SIGTERM}) std::signal(stop, SIG_DFL);
    // Standard input carries the plugging commands: not the command's.
    const int nothing = open("/dev/null", O_RDONLY);
    if (nothing >= 0) dup2(nothing, 0);
    setenv("UMOCKDEV_DIR", bus.Root().c_str(), 1);
    execvp(argv[commandAt], argv + commandAt);
    std::perror("velmarin-usb-emulator: cannot start the command");
    _exit(127);
  }
  // Left running at the end: it waits on standard input, and the program's
  // end ends it.
  std::thread([&bus, boardAt] {
    for (std::string line; std::getline(std::cin, line);) {
      std::istringstream words(line);
      std::string command, place;
      words >> command >> place;
      if (command != "plug" && command != "unplug") continue;
      auto lock = bus.Lock();
      sim::TVirtualBoard* board = boardAt(place);
      if (board == nullptr) {
        std::fprintf(stderr, "velmarin-usb-emulator: no board at %s\n", place.c_str());
        continue;
      }
      if (command == "plug") {
        bus.Bus().Plug(board->Name());
      } else {
        bus.Bus().Unplug(board->Name());
      }
      std::fprintf(stderr, "velmarin-usb-emulator: %s %s\n", place.c_str(), command == "plug" ? "plugged in" : "unplugged");
    }
  }).detach();
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) < 0) status = 127 << 8;
  bus.Stop();
  if (!folder.empty()) {
    auto lock = bus.Lock();
    const std::string problem = boards.Save();
    if (!problem.empty()) {
      std::fprintf(stderr, "velmarin-usb-emulator: %s\n", problem.c_str());
      return 1;
    }
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
