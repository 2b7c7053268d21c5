#pragma once
#include <functional>
#include <iosfwd>
#include <mutex>
#include <optional>
#include <string>

#include "modes/station_events.h"
#include "outputs/message_lines.h"
#include "outputs/station_places.h"
#include "outputs/station_view.h"
#include "platform/process/terminal.h"

namespace velmarin {

// A station's view on a terminal: its table, kept from the station's events,
// redrawn in place as it changes (at most four times a second while passes
// run, at once when one ends), fitted to the terminal's size as it is at
// each redraw, and each line said meanwhile shown above it, where it stays.
// Draws and lines may come from different threads.
class TStationScreen final : public TMessageView, public TStationObserver {
 public:
  // size: the terminal's size now; cutMark ends a line cut to fit.
  TStationScreen(std::ostream& out, std::function<TTerminalSize()> size, std::string cutMark);

  // The table as it is now, drawn when the terminal shows something else
  // (other lines, or lines fitted to another size).
  void Draw(const TStationTable& table);
  void Observe(const TStationEvent& event) override;
  // The view is erased, the line printed on errors, the view drawn again
  // below it.
  void Message(const std::string& line, std::ostream& errors) override;

 private:
  TViewShape Shape() const;

  std::mutex mutex_;
  std::ostream& out_;
  std::function<TTerminalSize()> size_;
  std::string cutMark_;
  std::optional<TStationTable> table_;  // the last given; none before the first draw
  TViewDrawn drawn_;                    // what the terminal shows
  TStationPlaces places_;               // as the station's events told them
  bool observedDraw_ = false;           // drawn from the events at least once
  std::uint64_t observedDrawAt_ = 0;
};

}  // namespace velmarin
