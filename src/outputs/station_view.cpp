#include "outputs/station_view.h"

#include <cstdio>

namespace velmarin {
namespace {

std::string Minutes(std::uint64_t ms) {
  const std::uint64_t seconds = ms / 1000;
  char text[32];
  std::snprintf(text, sizeof text, "%u:%02u", static_cast<unsigned>(seconds / 60), static_cast<unsigned>(seconds % 60));
  return text;
}

std::string Padded(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

}  // namespace

std::string StationLine(const TPlaceStatus& status, std::uint64_t nowMs) {
  std::string line = Padded(status.Place, 8);
  if (status.State == TPlaceState::Waiting) return line + "waiting";
  std::string board = status.Ident.empty() ? std::string("(no ident yet)") : status.Ident;
  if (!status.SerialNumber.empty()) board += " #" + status.SerialNumber;
  line += Padded(board, 28) + " ";
  std::string step;
  if (status.State == TPlaceState::Updating && !status.Step.empty()) {
    step = status.Step + (status.Percent >= 0 ? " " + std::to_string(status.Percent) + " %" : "");
  }
  line += Padded(step, 22) + " ";
  const std::uint64_t until = status.State == TPlaceState::Updating ? nowMs : status.PassEndedMs;
  line += Padded(Minutes(until >= status.PassBeganMs ? until - status.PassBeganMs : 0), 6) + " ";
  switch (status.State) {
    case TPlaceState::Updating: return line + "updating";
    case TPlaceState::Updated: return line + "updated";
    case TPlaceState::Failed:
      return line + "failed" + (status.Reason.empty() ? std::string() : ": " + status.Reason);
    case TPlaceState::Waiting: break;
  }
  return line;
}

std::vector<std::string> StationLines(const std::vector<TPlaceStatus>& places, int updated, int failed,
                                      std::uint64_t nowMs) {
  std::vector<std::string> lines;
  for (const TPlaceStatus& status : places) lines.push_back(StationLine(status, nowMs));
  if (places.empty()) lines.push_back("waiting for boards");
  lines.push_back(StationSummary(updated, failed) + " so far; Ctrl-C stops the station");
  return lines;
}

std::string StationRedraw(const std::vector<std::string>& lines, std::size_t drawnBefore) {
  std::string text;
  // Up to the first line drawn before, then each line over the old one,
  // its rest erased.
  if (drawnBefore > 0) text += "\r\x1b[" + std::to_string(drawnBefore) + "A";
  for (const std::string& line : lines) text += "\r\x1b[2K" + line + "\n";
  // A view that lost lines leaves none of the old ones below.
  if (lines.size() < drawnBefore) text += "\x1b[J";
  return text;
}

}  // namespace velmarin
