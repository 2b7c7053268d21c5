#pragma once
#include <iosfwd>
#include <nlohmann/json.hpp>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "outputs/run_ending.h"
#include "run/run_events.h"
#include "steps/failure_reason.h"

namespace velmarin {

class TChildProcess;

// A board's run started by a parallel update or a station tells its parent
// what happens on a channel of its own: its standard output, one JSON object
// a line, each with the channel's format and its event. What it says to
// people (its log as the console shows it, questions, closing messages)
// travels as "said" lines the parent prints and never reads for facts; its
// standard error stays text for people. The parent learns facts from the
// other events alone:
//   {"format":1,"event":"said","line":"*** Update RPD ***"}
//   {"format":1,"event":"pass-begun","board":{...}}     the board's entry, as a report has it
//   {"format":1,"event":"step-begun","step":"RPD"}
//   {"format":1,"event":"progress","step_percent":45,"overall_percent":22}
//   {"format":1,"event":"step-ended","step":{...}}       as a report's step
//   {"format":1,"event":"log","line":"   the board was lost during the step"}
//   {"format":1,"event":"pass-ended","board":{...}}
//   {"format":1,"event":"run-ended","status":1,"report":{...}}
// A later format may add fields and events; one that changes their meaning
// has a higher number, which this program refuses.
inline constexpr int kChildChannelFormat = 1;

// What the private flags tell a run its parent started. They are not options
// for people: they are taken from the command line before it is read.
struct TChildRole {
  bool Channel = false;          // --child-channel: tell the parent on standard output
  std::optional<int> ListIndex;  // --list-index=N: the board's index on the bus as --list gave it
};
// Takes the private flags out of the arguments; error says why one is wrong.
TChildRole TakeChildRole(std::vector<std::string>& arguments, std::string& error);
// The private flags of a run the parent starts.
std::vector<std::string> ChildRoleArguments(std::optional<int> listIndex);

// The child's side: the run's events onto the channel.
class TChannelWriter final : public TRunObserver, public TReportToParent {
 public:
  explicit TChannelWriter(std::ostream& out);
  ~TChannelWriter() override;
  TChannelWriter(const TChannelWriter&) = delete;
  TChannelWriter& operator=(const TChannelWriter&) = delete;

  void Observe(const TRunEvent& event) override;
  // What the console would print: each line goes as a "said" event.
  std::ostream& Text();
  // The run's end, with the exit status and the report.
  void RunEnded(int status, const std::string& reportJson) override;

 private:
  void Send(const std::string& event, const std::string& fields);
  class TTextBuffer;
  std::ostream& out_;
  std::unique_ptr<TTextBuffer> buffer_;
  std::unique_ptr<std::ostream> text_;
  int lastPercent_ = -1;
};

// What a parent hears from a board's run, in the order the run told it. The
// calls never overlap.
class TChildListener {
 public:
  virtual ~TChildListener() = default;
  // A line the run printed for people.
  virtual void Said(const std::string& line) = 0;
  // A fact of the run, as its engine published it (records and texts live
  // for the call only).
  virtual void Observe(const TRunEvent& event) { (void)event; }
};

// How a board's run ended, as its parent saw it.
struct TChildEnd {
  int Status = -1;       // its exit status; -1: none (crashed, killed)
  nlohmann::json Report;  // the report it ended with; null: none
  TFailureReason Fault;  // what made its channel fail (unreadable, a newer format, no result, a crash); empty: none
};

// Reads a channel line by line. Once a line cannot be read, the run's facts
// are not known: the rest is not read for facts (its "said" lines are still
// passed on, so that nothing it printed is lost).
class TChannelDecoder {
 public:
  TChannelDecoder(std::string place, TChildListener& listener) : place_(std::move(place)), listener_(listener) {}
  void Line(const std::string& line);
  // The channel closed; cutMidLine: its last line had no end. lastError:
  // the last line the run said on its standard error (a run that ends
  // without its result has said why there, when it refused its start).
  TChildEnd End(int status, bool cutMidLine, const std::string& lastError = {});

 private:
  void Fail(TReasonCode code, const std::string& sentence);
  std::string place_;
  TChildListener& listener_;
  TChildEnd end_;
  bool ended_ = false;  // the run-ended event came
};

// Follows a board's run to its end: its channel and its standard error, each
// line to the listener, then its exit status.
TChildEnd FollowChild(TChildProcess& child, const std::string& place, TChildListener& listener);

}  // namespace velmarin
