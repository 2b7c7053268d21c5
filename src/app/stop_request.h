#pragma once

namespace velmarin {

// Ctrl-C, a closed terminal or a termination request while the object lives
// asks the program to stop at its next look instead of ending it on the spot,
// so that what it has to finish (a recording's end) is finished. One at a time.
class TStopRequest {
 public:
  TStopRequest();
  ~TStopRequest();
  TStopRequest(const TStopRequest&) = delete;
  TStopRequest& operator=(const TStopRequest&) = delete;

  bool Requested() const;
};

}  // namespace velmarin
