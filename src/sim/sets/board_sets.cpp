/*
 * Builds the list of board sets once, finds a set by name and plugs its boards into a bus. A set
 * holds only profile names and a boot image flag; the profiles themselves are looked up when the
 * set is plugged in.
 */
#include "sim/sets/board_sets.h"

#include <algorithm>
#include <cctype>

#include "sim/sets/board_profile.h"

namespace velmarin::sim {
namespace {

std::vector<TBoardSet> MakeSets() {
  std::vector<TBoardSet> sets;
  sets.push_back({"default", "a second-generation Standard board and a first-generation Simultan board",
                  {{"standard-cii"}, {"simultan-ci"}}});
  sets.push_back({"none", "no board attached", {}});
  sets.push_back({"two", "two Standard boards, third and first generation", {{"standard-ciii"}, {"standard-ci"}}});
  sets.push_back({"bare", "a board whose controller has no firmware yet", {{"standard-cii", false}}});
  sets.push_back({"rack", "four boards of a test station: Standard CIII revision 1.6, Simultan CII, DA CI, Count8 CIII",
                  {{"standard-ciii-rev16"}, {"simultan-cii"}, {"da-ci"}, {"count8-ciii"}}});
  sets.push_back({"mixed", "four boards: PCM, controller without firmware, Count8, DA",
                  {{"pcm-ciii"}, {"da-ci", false}, {"count8-cii"}, {"da-ciii"}}});
  // Each profile also becomes a set of one board under its own name, so "pcm-ciii" can be chosen
  // like "rack".
  for (const auto* profiles : {&CatalogueProfiles(), &SingledOutProfiles()}) {
    for (const TBoardProfile& profile : *profiles) {
      sets.push_back({profile.Name, profile.ProductName + " (" + profile.ModuleIdent + ")", {{profile.Name}}});
    }
  }
  return sets;
}

}  // namespace

const std::vector<TBoardSet>& BoardSets() {
  static const std::vector<TBoardSet> sets = MakeSets();
  return sets;
}

const TBoardSet* FindBoardSet(const std::string& name) {
  const auto& sets = BoardSets();
  // Case does not count: "Rack" is the set "rack".
  const auto sameLetter = [](unsigned char a, unsigned char b) { return std::tolower(a) == std::tolower(b); };
  const auto found = std::find_if(sets.begin(), sets.end(), [&](const TBoardSet& set) {
    // The sizes are compared first because std::equal reads as many letters from the name as the
    // set's name has.
    return set.Name.size() == name.size() && std::equal(set.Name.begin(), set.Name.end(), name.begin(), sameLetter);
  });
  return found == sets.end() ? nullptr : &*found;
}

// Counts from one: index 0 gives "1-1".
std::string BoardInstanceName(std::size_t index) { return "1-" + std::to_string(index + 1); }

void PlugBoardSet(TVirtualBus& bus, const TBoardSet& set) {
  for (std::size_t i = 0; i < set.Boards.size(); ++i) {
    const TBoardProfile* found = FindProfile(set.Boards[i].Profile);
    // An unknown profile is skipped but keeps its number: if the second of three is unknown, the
    // others are still "1-1" and "1-3".
    if (found == nullptr) continue;
    // A copy, because the entry's boot image flag replaces the profile's and the listed profile is
    // shared.
    TBoardProfile profile = *found;
    profile.BootImage = set.Boards[i].BootImage;
    TVirtualBoardSpec spec;
    spec.Name = BoardInstanceName(i);
    spec.FirmwareVersion = profile.FirmwareVersion;
    ApplyProfile(bus.AddBoard(spec), profile);
  }
}

}  // namespace velmarin::sim
