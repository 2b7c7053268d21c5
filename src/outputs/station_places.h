#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "modes/station_book.h"
#include "modes/station_events.h"
#include "outputs/station_view.h"

namespace velmarin {

// What a view of a station shows, kept from the station's events: each
// place served, in the order given or first seen, with its board's state
// (a result stays until the board is taken out), the counts so far and the
// station's time as last told.
class TStationPlaces {
 public:
  void Apply(const TStationEvent& event);

  const std::vector<TPlaceStatus>& Places() const { return places_; }
  const TPlaceStatus* Find(const std::string& place) const;
  int Updated() const { return updated_; }
  int Failed() const { return failed_; }
  std::uint64_t NowMs() const { return nowMs_; }
  bool Stopping() const { return stopping_; }
  bool Busy() const;  // a pass is running
  TStationTable Table() const { return {places_, updated_, failed_, nowMs_}; }

 private:
  TPlaceStatus& At(const std::string& place);

  std::vector<TPlaceStatus> places_;
  int updated_ = 0;
  int failed_ = 0;
  std::uint64_t nowMs_ = 0;
  bool stopping_ = false;
};

}  // namespace velmarin
