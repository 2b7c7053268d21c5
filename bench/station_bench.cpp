// A station through a working day on the virtual clock: four places, each
// board plugged in at a random moment after the one before was taken out,
// against one place updating one board after another with the same boards
// and the same hands. Each board's pass takes the time a whole update of a
// board of its kind takes on the virtual board (measured first, as
// update_bench does); the station's own bookkeeping decides when a pass
// begins, so a board left plugged in or swapped is handled as the program
// handles it.
#include <algorithm>
#include <cstdio>
#include <queue>
#include <random>
#include <string>
#include <vector>

#include "modes/station_book.h"
#include "e2e/sweep_machine.h"

namespace velmarin {
namespace {

// The default steps of a station (Flashdata and RPD) on a board of each
// kind of the "rack" set, in seconds of device time.
std::vector<double> PassSeconds(const std::vector<const char*>& kinds) {
  std::vector<double> seconds;
  for (const char* kind : kinds) {
    test::TSweepMachine machine(test::WithWorkForEveryStep(kind));
    test::TProgramStart start(machine);
    const std::uint64_t began = machine.Clock.Nanoseconds();
    if (!start.Run(TStepSelection{})) std::printf("  (the update of a %s board failed)\n", kind);
    seconds.push_back(static_cast<double>(machine.Clock.Nanoseconds() - began) / 1e9);
  }
  return seconds;
}

struct TEvent {
  double At;
  int Place;
  bool PassEnds;  // else a board is plugged in
  bool operator>(const TEvent& other) const { return At > other.At; }
};

// Boards updated in a day of `hours` at `places` places. After a pass the
// board is taken out and the next one plugged in between `handMin` and
// `handMax` seconds later (the moment drawn at random); every pass starts
// its own run, which costs `startSeconds` before the board is touched.
double BoardsPerHour(int places, double hours, const std::vector<double>& passSeconds, double handMin,
                     double handMax, double startSeconds, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> hand(handMin, handMax);
  std::uniform_int_distribution<std::size_t> kind(0, passSeconds.size() - 1);
  std::vector<std::string> names;
  for (int n = 0; n < places; ++n) names.push_back("1-" + std::to_string(n + 1));
  TStationBook book(names);
  std::priority_queue<TEvent, std::vector<TEvent>, std::greater<>> events;
  // The first boards come at random moments of the first minute.
  for (int n = 0; n < places; ++n) events.push({hand(random) + handMax * n / places, n, false});
  const double end = hours * 3600;
  int updated = 0;
  while (!events.empty() && events.top().At < end) {
    const TEvent event = events.top();
    events.pop();
    const std::string& place = names[static_cast<std::size_t>(event.Place)];
    const std::uint64_t nowMs = static_cast<std::uint64_t>(event.At * 1000);
    if (event.PassEnds) {
      book.PassEnded(place, true, "", nowMs);
      ++updated;
      // Taken out, and the next board plugged in at a random moment.
      book.Unplugged(place);
      events.push({event.At + hand(random), event.Place, false});
    } else {
      book.Plugged(place);
    }
    for (const std::string& due : book.TakeDue(nowMs, false)) {
      const int at = static_cast<int>(std::find(names.begin(), names.end(), due) - names.begin());
      events.push({event.At + startSeconds + passSeconds[kind(random)], at, true});
    }
  }
  return updated / hours;
}

}  // namespace
}  // namespace velmarin

int main() {
  using namespace velmarin;
  const std::vector<const char*> rack = {"standard-ciii-rev16", "simultan-cii", "da-ci", "count8-ciii"};
  const std::vector<double> seconds = PassSeconds(rack);
  std::printf("a station's pass (Flashdata and RPD) on the virtual board:");
  for (std::size_t n = 0; n < rack.size(); ++n) std::printf(" %s %.1f s%s", rack[n], seconds[n], n + 1 < rack.size() ? "," : "\n");
  // Hands: 5 to 40 s to take a board out and plug the next one in; a run
  // of the program takes a second to start and identify its board.
  constexpr double kHours = 8;
  const double four = BoardsPerHour(4, kHours, seconds, 5, 40, 1, 1);
  const double one = BoardsPerHour(1, kHours, seconds, 5, 40, 1, 1);
  std::printf("station, 4 places, boards plugged in 5 to 40 s after the last left: %.1f boards an hour\n", four);
  std::printf("one place, one board after another:                              %.1f boards an hour\n", one);
  std::printf("ratio %.2f (goal at least 3.5)\n", one > 0 ? four / one : 0.0);
  return 0;
}
