#include "modes/station_book.h"

#include "outputs/run_summary.h"

#include <algorithm>

#include "board/board_vocabulary.h"

namespace velmarin {

namespace {

TPlaceStatus AtPlace(const std::string& place) {
  TPlaceStatus status;
  status.Place = place;
  return status;
}

}  // namespace

TStationBook::TStationBook(std::vector<std::string> watched) : everyPlace_(watched.empty()) {
  for (const std::string& place : watched) {
    places_.push_back(AtPlace(place));
    entries_.push_back({});
  }
}

TPlaceStatus* TStationBook::Find(const std::string& place, bool add) {
  for (TPlaceStatus& status : places_) {
    if (status.Place == place) return &status;
  }
  if (!add || !everyPlace_) return nullptr;
  places_.push_back(AtPlace(place));
  entries_.push_back({});
  return &places_.back();
}

void TStationBook::Plugged(const std::string& place) {
  TPlaceStatus* status = Find(place, true);
  if (status == nullptr) return;
  const bool wasPlugged = status->Plugged;
  status->Plugged = true;
  // Coming back during its pass is the pass's own board re-enumerating.
  if (status->State == TPlaceState::Updating || wasPlugged) return;
  entries_[static_cast<std::size_t>(status - places_.data())].Due = true;
}

void TStationBook::Unplugged(const std::string& place, bool afterItsPass) {
  TPlaceStatus* status = Find(place, false);
  if (status == nullptr) return;
  status->Plugged = false;
  entries_[static_cast<std::size_t>(status - places_.data())].Due = false;
  // A pass keeps its place until it ends; an ended pass's board is gone.
  if (status->State != TPlaceState::Updating && !afterItsPass) status->State = TPlaceState::Waiting;
}

std::vector<std::string> TStationBook::TakeDue(std::uint64_t nowMs, bool stopping) {
  std::vector<std::string> due;
  if (stopping) return due;
  for (std::size_t n = 0; n < places_.size(); ++n) {
    TPlaceStatus& status = places_[n];
    if (!entries_[n].Due || status.State == TPlaceState::Updating) continue;
    entries_[n].Due = false;
    status.State = TPlaceState::Updating;
    status.Ident.clear();
    status.SerialNumber.clear();
    status.Step.clear();
    status.Percent = -1;
    status.Reason.clear();
    status.PassBeganMs = nowMs;
    status.PassEndedMs = 0;
    due.push_back(status.Place);
  }
  return due;
}

void TStationBook::NoteBoard(const std::string& place, const std::string& ident) {
  if (TPlaceStatus* status = Find(place, false); status != nullptr && status->State == TPlaceState::Updating) {
    status->Ident = ident;
    status->SerialNumber = SerialNumber(ident);
  }
}

void TStationBook::NoteStep(const std::string& place, const std::string& step) {
  if (TPlaceStatus* status = Find(place, false); status != nullptr && status->State == TPlaceState::Updating) {
    status->Step = step;
    status->Percent = -1;
  }
}

void TStationBook::NotePercent(const std::string& place, int percent) {
  if (TPlaceStatus* status = Find(place, false); status != nullptr && status->State == TPlaceState::Updating) {
    status->Percent = std::clamp(percent, 0, 100);
  }
}

void TStationBook::PassEnded(const std::string& place, bool updated, const std::string& reason,
                             std::uint64_t nowMs) {
  TPlaceStatus* status = Find(place, false);
  if (status == nullptr || status->State != TPlaceState::Updating) return;
  (updated ? updated_ : failed_) += 1;
  status->PassEndedMs = nowMs;
  status->Reason = updated ? std::string() : reason;
  // A board unplugged during its pass leaves the place waiting for the next
  // one; a board still there keeps its result on show until it goes.
  status->State = !status->Plugged ? TPlaceState::Waiting : updated ? TPlaceState::Updated : TPlaceState::Failed;
  entries_[static_cast<std::size_t>(status - places_.data())].Due = false;
}

bool TStationBook::Busy() const {
  return std::any_of(places_.begin(), places_.end(),
                     [](const TPlaceStatus& status) { return status.State == TPlaceState::Updating; });
}

std::string StationSummary(int updated, int failed) {
  return BoardsUpdated(static_cast<std::size_t>(updated + failed), static_cast<std::size_t>(updated)) + ", " +
         std::to_string(failed) + " failed";
}

}  // namespace velmarin
