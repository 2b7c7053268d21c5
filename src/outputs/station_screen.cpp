#include "outputs/station_screen.h"

#include <ostream>

namespace velmarin {

TStationScreen::TStationScreen(std::ostream& out, std::function<TTerminalSize()> size, std::string cutMark)
    : out_(out), size_(std::move(size)), cutMark_(std::move(cutMark)) {}

TViewShape TStationScreen::Shape() const { return {size_ ? size_() : TTerminalSize{}, cutMark_}; }

void TStationScreen::Draw(const TStationTable& table) {
  const std::lock_guard<std::mutex> lock(mutex_);
  table_ = table;
  const TViewShape shape = Shape();
  const std::vector<std::string> lines = FitStationLines(table, shape);
  // An unchanged view on an unchanged terminal is not drawn again: an idle
  // station sends the terminal nothing.
  if (lines == drawn_.Lines && shape.Size.Columns == drawn_.Columns) return;
  const TViewFrame frame = StationFrame(drawn_, lines, shape, false);
  out_ << frame.Erase << frame.Draw << std::flush;
  drawn_ = frame.Drawn;
}

void TStationScreen::Observe(const TStationEvent& event) {
  places_.Apply(event);
  bool now = false;
  if (std::holds_alternative<station_event::TCounts>(event) ||
      std::holds_alternative<station_event::TStationEnded>(event)) {
    now = true;  // a pass ended, or the station did
  } else if (!std::holds_alternative<station_event::TClock>(event)) {
    return;
  }
  const std::uint64_t time = places_.NowMs();
  // A quarter of a second between redraws keeps the elapsed times moving
  // and follows a resized terminal without flooding a slow one.
  if (!now && observedDraw_ && time - observedDrawAt_ < 250) return;
  observedDraw_ = true;
  observedDrawAt_ = time;
  Draw(places_.Table());
}

void TStationScreen::Message(const std::string& line, std::ostream& errors) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (!table_) {
    errors << line << "\n" << std::flush;
    return;
  }
  const TViewShape shape = Shape();
  const TViewFrame frame = StationFrame(drawn_, FitStationLines(*table_, shape), shape, true);
  // Each part reaches the terminal before the next: the line may go by
  // another stream than the view.
  out_ << frame.Erase << std::flush;
  errors << line << "\n" << std::flush;
  out_ << frame.Draw << std::flush;
  drawn_ = frame.Drawn;
}

}  // namespace velmarin
