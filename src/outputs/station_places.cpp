/*
 * Keeps the current picture of a station by applying its events one at a time. Apply finds the
 * event's place through At, which adds it when new, and changes that place's status, the counts,
 * the clock or the stopping flag. A pass moves its place to Updating, and events about a running
 * pass are ignored in any other state, so the order of events matters. No lock is taken here.
 */
#include "outputs/station_places.h"

#include <algorithm>

namespace velmarin {

const char* PassResultWord(TPassResult result) {
  switch (result) {
    case TPassResult::Updated: return "updated";
    case TPassResult::UpToDate: return "up to date";
    case TPassResult::Failed: return "failed";
    case TPassResult::NotStarted: return "not started";
  }
  return "failed";
}

// Places are searched in order and a new one goes to the end, which keeps the order in which they
// were first seen. The reference points into the vector and may dangle once another place is
// added, so use it before the next call.
TPlaceStatus& TStationPlaces::At(const std::string& place) {
  for (TPlaceStatus& status : places_) {
    if (status.Place == place) return status;
  }
  TPlaceStatus status;
  status.Place = place;
  places_.push_back(status);
  return places_.back();
}

// Unlike At, this never adds a place: an unknown one gives null. The pointer is subject to the
// same limit as At's reference.
const TPlaceStatus* TStationPlaces::Find(const std::string& place) const {
  for (const TPlaceStatus& status : places_) {
    if (status.Place == place) return &status;
  }
  return nullptr;
}

bool TStationPlaces::Busy() const {
  return std::any_of(places_.begin(), places_.end(),
                     [](const TPlaceStatus& status) { return status.State == TPlaceState::Updating; });
}

void TStationPlaces::Apply(const TStationEvent& event) {
  namespace ev = station_event;
  // The branch is picked at compile time for each event type; a type without a branch would
  // compile and change nothing. A return inside leaves only this lambda.
  std::visit(
      [this](const auto& told) {
        using T = std::decay_t<decltype(told)>;
        if constexpr (std::is_same_v<T, ev::TPlaceServed>) {
          // Called only for its effect: the place gets its row before any board is seen there.
          At(told.Place);
        } else if constexpr (std::is_same_v<T, ev::TBoardPlugged>) {
          At(told.Place).Plugged = true;
        } else if constexpr (std::is_same_v<T, ev::TBoardTakenOut>) {
          TPlaceStatus& status = At(told.Place);
          status.Plugged = false;
          // A pass keeps its place until it ends; an ended pass's board is
          // gone, but a board that went in the middle of its pass leaves
          // that pass's end on show.
          if (status.State != TPlaceState::Updating && !told.DuringItsPass) status.State = TPlaceState::Waiting;
        } else if constexpr (std::is_same_v<T, ev::TPassStarted>) {
          TPlaceStatus& status = At(told.Place);
          // Everything the previous pass left is cleared, so no old reason or serial number shows
          // beside the new one. Plugged is kept, because the end of the pass chooses the next
          // state by it.
          status.State = TPlaceState::Updating;
          status.Ident.clear();
          status.SerialNumber.clear();
          status.Step.clear();
          status.Percent = -1;
          status.Reason.clear();
          status.ReasonCode = TReasonCode::None;
          status.UpToDate = false;
          status.PassBeganMs = told.AtMs;
          status.PassEndedMs = 0;
          // The clock only moves forward: after 5000, an event told at 4800 leaves it at 5000.
          nowMs_ = std::max(nowMs_, told.AtMs);
        } else if constexpr (std::is_same_v<T, ev::TPassBegun>) {
          TPlaceStatus& status = At(told.Place);
          if (status.State != TPlaceState::Updating) return;
          status.Ident = told.Ident;
          status.SerialNumber = told.SerialNumber;
        } else if constexpr (std::is_same_v<T, ev::TStepRunning>) {
          TPlaceStatus& status = At(told.Place);
          if (status.State != TPlaceState::Updating) return;
          status.Step = told.Step;
          // Any negative percent becomes -1, the value a new pass starts with; others are held to
          // 0 to 100, so 130 shows as 100.
          status.Percent = told.Percent < 0 ? -1 : std::clamp(told.Percent, 0, 100);
        } else if constexpr (std::is_same_v<T, ev::TPassEnded>) {
          TPlaceStatus& status = At(told.Place);
          if (status.State != TPlaceState::Updating) return;
          // A board that was already up to date counts as a success: its place ends as Updated,
          // with the UpToDate flag telling the two apart.
          const bool updated = told.Result == TPassResult::Updated || told.Result == TPassResult::UpToDate;
          // An end without an ident keeps what the pass told when it began; the ident and serial
          // number are replaced together, so they stay a pair.
          if (!told.Ident.empty()) {
            status.Ident = told.Ident;
            status.SerialNumber = told.SerialNumber;
          }
          status.PassEndedMs = told.AtMs;
          status.Reason = updated ? std::string() : told.Reason.Sentence;
          status.ReasonCode = updated ? TReasonCode::None : told.Reason.Code;
          status.UpToDate = told.Result == TPassResult::UpToDate;
          // A board unplugged during its pass leaves the place waiting for
          // the next one; a board still there keeps its result on show.
          status.State = !status.Plugged ? TPlaceState::Waiting : updated ? TPlaceState::Updated : TPlaceState::Failed;
          nowMs_ = std::max(nowMs_, told.AtMs);
        } else if constexpr (std::is_same_v<T, ev::TCounts>) {
          // The totals are taken as told, not added up from the passes seen here.
          updated_ = told.Updated;
          failed_ = told.Failed;
        } else if constexpr (std::is_same_v<T, ev::TStopping>) {
          stopping_ = true;
        } else if constexpr (std::is_same_v<T, ev::TClock>) {
          nowMs_ = std::max(nowMs_, told.NowMs);
        } else if constexpr (std::is_same_v<T, ev::TStationEnded>) {
          nowMs_ = std::max(nowMs_, told.AtMs);
        }
      },
      event);
}

}  // namespace velmarin
