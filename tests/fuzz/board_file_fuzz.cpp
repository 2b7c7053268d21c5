// Any file offered as a virtual board file is either loaded or refused with a
// message; it never crashes the program.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "sim/files/board_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmarin;
  static const std::string path = "/tmp/velmarin-fuzz-" + std::to_string(::getpid()) + ".vboard";
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  TVirtualClock clock;
  sim::TVirtualBus bus(clock);
  const std::string fault = sim::LoadBoardFile(path, bus);
  if (fault.empty() == bus.Boards().empty()) __builtin_trap();  // loaded, or a message: never both, never neither
  return 0;
}
