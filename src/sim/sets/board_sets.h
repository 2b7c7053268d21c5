#pragma once
#include <string>
#include <vector>

#include "sim/bus/virtual_bus.h"

namespace velmarin::sim {

// A named collection of virtual boards the program can start on.
struct TBoardSetEntry {
  std::string Profile;
  bool BootImage = true;  // false: the controller's EEPROM holds no firmware
};

struct TBoardSet {
  std::string Name;
  std::string Description;
  std::vector<TBoardSetEntry> Boards;
};

const std::vector<TBoardSet>& BoardSets();
// The set of that name, whatever the case of its letters; none for another name.
const TBoardSet* FindBoardSet(const std::string& name);
inline const char* kDefaultBoardSet = "default";

// Plugs the set's boards into the bus in order, laid out by their profiles.
void PlugBoardSet(TVirtualBus& bus, const TBoardSet& set);

// The instance part of the interface path of the n-th board of a set.
std::string BoardInstanceName(std::size_t index);

}  // namespace velmarin::sim
