#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <variant>

#include "run/run_record.h"
#include "run/update_window.h"

namespace velmarin {

// What a run is started with: one board, or every board in turn, and the steps.
struct TRunRequest {
  int Board = 0;           // 0 to 3: the board of a run of one pass
  bool AllBoards = false;  // every board index in turn (every bound place, when places are bound)
  TStepSelection Steps;
};

// What happened in a run, as it happened. Records are the engine's: an
// observer copies what it keeps.
namespace run_event {

struct TRequested {   // Update was pressed, before the warning
  TRunRequest Request;
};
struct TDeclined {};  // the warning was answered Cancel: nothing ran
struct TStarted {     // the warning was answered OK
  const TRunRecord* Run;
};
struct TBoardOpening {  // a pass opens its board at this index
  int Index;
};
struct TPassBegun {  // the board is identified (or could not be opened)
  const TBoardPassRecord* Pass;
  bool BareController;  // a controller without firmware: no RPD or Calibration for it
};
struct TBoardPinned {  // the pass's board is pinned to its place (Pinned), or let go
  std::string Place;
  bool Pinned;
};
struct TStepBegun {
  std::string Step;  // "RPD"
};
struct TProgress {  // the running step's gauge, and the run's
  int StepMin;
  int StepMax;
  int StepPosition;
  int StepPercent;
  int OverallPercent;    // -1: the overall gauge stays as it is
  std::string Estimate;  // the run's whole time as estimated now; empty: none yet
  std::uint64_t StepElapsedNs = 0;  // since the step began, on the program's clock
};
struct TOverallAdvanced {  // a step ended: the overall gauge moves on
  int OverallPercent;
};
struct TStepEnded {
  const TStepRecord* Step;
};
struct TLogLine {
  std::string Line;
};
struct TQuestionAsked {  // a question or message is about to wait for the user
  bool Closing = false;   // the closing message of a pass or a run
};
struct TQuestionAnswered {
  std::string Question;  // "warning", "reenumerate", "devicetype"
  int Answer;
};
struct TPassEnded {  // with its result and reason; "not started" for a pass the stop kept back
  const TBoardPassRecord* Pass;
};
struct TPassClosed {};  // the pass's closing message was closed
struct TEnded {
  const TRunRecord* Run;
};

}  // namespace run_event

using TRunEvent =
    std::variant<run_event::TRequested, run_event::TDeclined, run_event::TStarted, run_event::TBoardOpening,
                 run_event::TPassBegun, run_event::TBoardPinned, run_event::TStepBegun, run_event::TProgress,
                 run_event::TOverallAdvanced, run_event::TStepEnded, run_event::TLogLine, run_event::TQuestionAsked,
                 run_event::TQuestionAnswered, run_event::TPassEnded, run_event::TPassClosed, run_event::TEnded>;

// Whatever shows, writes down or acts on a run: the window, the console,
// the recorder, the report, the pass log, the board folder's holds.
class TRunObserver {
 public:
  virtual ~TRunObserver() = default;
  virtual void Observe(const TRunEvent& event) = 0;
};

// The cases of std::visit over an event, one lambda each.
template <typename... TFunctions>
struct TEventCases : TFunctions... {
  using TFunctions::operator()...;
};
template <typename... TFunctions>
TEventCases(TFunctions...) -> TEventCases<TFunctions...>;

// An observer made of a function, for the small ones.
template <typename TFunction>
class TRunObserverOf final : public TRunObserver {
 public:
  explicit TRunObserverOf(TFunction function) : function_(std::move(function)) {}
  void Observe(const TRunEvent& event) override { function_(event); }

 private:
  TFunction function_;
};

template <typename TFunction>
std::unique_ptr<TRunObserver> MakeObserver(TFunction function) {
  return std::make_unique<TRunObserverOf<TFunction>>(std::move(function));
}

}  // namespace velmarin
