#pragma once
#include <string>
#include <vector>

namespace velmarin {

struct TPlatform;

// Where the boards with the serial numbers asked for (--serial) are plugged
// in, found as --list finds them: every board opened by its place to read
// its ident, and closed again. Nothing is written to any board.
struct TSerialPlaces {
  // Beside each serial asked for, in their order: the place of the board
  // that has it; empty when no board has it.
  std::vector<std::string> Places;
  // Not empty: a serial asked for is on two boards or more, and this says
  // so, naming their places; the run is refused before any board is written.
  std::string Refusal;
  bool Listed = true;  // false: no device list could be had, and nothing was found
};
TSerialPlaces FindSerialPlaces(TPlatform& platform, const std::vector<std::string>& serials);

// The serial number of the board at a place, read as --list reads it (the
// board opened alone, its ident read, closed again); empty when there is no
// board there or its ident cannot be read.
std::string SerialAtPlace(TPlatform& platform, const std::string& place);

// What is said of a serial no board has: "no board with serial 0388".
std::string AbsentSerialLine(const std::string& serial);

}  // namespace velmarin
