/*
 * Carries one board's run from a child process to its parent as JSON objects, one a line. In the
 * child, TChannelWriter turns run events and console text into such lines; in the parent,
 * FollowChild cuts the stream back into lines and TChannelDecoder rebuilds the events for a
 * listener. The decoder keeps the first fault it meets: from then on only printed text reaches the
 * listener, and End hands that fault back with the exit status. The private flags are built and
 * read here too, from the same two constants.
 */
#include "modes/child_channel.h"

#include <mutex>
#include <nlohmann/json.hpp>
#include <ostream>
#include <streambuf>
#include <thread>

#include "outputs/run_report.h"
#include "platform/process/child_process.h"

namespace velmarin {
namespace {

using nlohmann::json;

constexpr const char* kChannelFlag = "--child-channel";
constexpr const char* kListIndexFlag = "--list-index=";

// Compact form without real line breaks: a newline inside a string is escaped, so one event cannot
// spread over two lines. Bytes that are not UTF-8 are replaced, where the default handler would
// throw.
std::string Dumped(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// Reads a stream to its end, line by line. What follows the last line's end
// (a line cut off) is returned.
template <typename TRead, typename TLine>
std::string ReadLines(TRead read, TLine line) {
  // Holds what has no newline yet, so a line split over two reads is put together: "ab\ncd" and
  // then "e\n" give "ab" and "cde".
  std::string pending;
  char buffer[4096];
  for (std::size_t got; (got = read(buffer, sizeof buffer)) > 0;) {
    pending.append(buffer, got);
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
      std::string text = pending.substr(0, end);
      if (!text.empty() && text.back() == '\r') text.pop_back();
      line(text);
      pending.erase(0, end + 1);
    }
  }
  return pending;
}

}  // namespace

// Other arguments keep their order. error is written only when an index is wrong, so the caller
// passes it in empty; if a flag is repeated, the later one counts.
TChildRole TakeChildRole(std::vector<std::string>& arguments, std::string& error) {
  TChildRole role;
  std::vector<std::string> rest;
  for (const std::string& argument : arguments) {
    if (argument == kChannelFlag) {
      role.Channel = true;
    } else if (argument.starts_with(kListIndexFlag)) {
      const std::string value = argument.substr(std::string(kListIndexFlag).size());
      try {
        std::size_t used = 0;
        role.ListIndex = std::stoi(value, &used);
        // stoi stops at the first character that is no digit: "3x" gives 3 with one character used
        // of two, and is refused. -1 is accepted, -2 is not. Text without a number, or one too
        // large for an int, throws and ends in the handler below.
        if (used != value.size() || *role.ListIndex < -1) error = "--list-index takes a board index";
      } catch (const std::exception&) {
        error = "--list-index takes a board index";
      }
    } else {
      rest.push_back(argument);
    }
  }
  arguments = std::move(rest);
  return role;
}

std::vector<std::string> ChildRoleArguments(std::optional<int> listIndex) {
  std::vector<std::string> arguments{kChannelFlag};
  if (listIndex) arguments.push_back(kListIndexFlag + std::to_string(*listIndex));
  return arguments;
}

// Each line the console writes becomes a "said" event.
class TChannelWriter::TTextBuffer final : public std::streambuf {
 public:
  explicit TTextBuffer(TChannelWriter& writer) : writer_(writer) {}
  // A last line without a newline is still sent, so the writer and its output must be alive at
  // this point.
  ~TTextBuffer() override {
    if (!line_.empty()) writer_.Send("said", "\"line\":" + Dumped(line_));
  }

 protected:
  // The buffer sets up no put area, so each character written to the stream arrives here and the
  // line is collected in line_.
  int_type overflow(int_type c) override {
    // An eof here carries no character to store; anything but eof as the result means success.
    if (c == traits_type::eof()) return traits_type::not_eof(c);
    if (c == '\n') {
      writer_.Send("said", "\"line\":" + Dumped(line_));
      line_.clear();
    } else if (c != '\r') {
      line_ += static_cast<char>(c);
    }
    return c;
  }

 private:
  TChannelWriter& writer_;
  std::string line_;
};

// The stream takes a raw pointer to the buffer, so buffer_ has to stay declared before text_.
TChannelWriter::TChannelWriter(std::ostream& out)
    : out_(out), buffer_(std::make_unique<TTextBuffer>(*this)), text_(std::make_unique<std::ostream>(buffer_.get())) {}

TChannelWriter::~TChannelWriter() {
  // The stream goes first because it points at the buffer. The buffer's destructor may still call
  // Send, which works as the writer's members are alive here.
  text_.reset();
  buffer_.reset();
}

std::ostream& TChannelWriter::Text() { return *text_; }

// fields is the inside of a JSON object, already escaped: "line":"hi" for the event said gives
// {"format":1,"event":"said","line":"hi"}. event is not escaped, so it has to be a plain name.
void TChannelWriter::Send(const std::string& event, const std::string& fields) {
  out_ << "{\"format\":" << kChildChannelFormat << ",\"event\":\"" << event << "\"" << (fields.empty() ? "" : ",")
       << fields << "}\n";
  // Without the flush, lines could wait in the stream's buffer and the parent would hear of them
  // late.
  out_.flush();
}

void TChannelWriter::Observe(const TRunEvent& event) {
  std::visit(TEventCases{
                 [this](const run_event::TPassBegun& begun) {
                   // No real percentage equals -1, so the first progress after this is sent even
                   // if it repeats the figure the step before ended on.
                   lastPercent_ = -1;
                   Send("pass-begun", "\"board\":" + Dumped(BoardReportJson(*begun.Pass)));
                 },
                 [this](const run_event::TStepBegun& begun) {
                   lastPercent_ = -1;
                   Send("step-begun", "\"step\":" + Dumped(begun.Step));
                 },
                 [this](const run_event::TProgress& progress) {
                   // A figure a parent can show: one line per percent, not per byte.
                   if (progress.StepPercent == lastPercent_) return;
                   lastPercent_ = progress.StepPercent;
                   Send("progress", "\"step_percent\":" + std::to_string(progress.StepPercent) +
                                        ",\"overall_percent\":" + std::to_string(progress.OverallPercent));
                 },
                 [this](const run_event::TStepEnded& ended) {
                   Send("step-ended", "\"step\":" + Dumped(StepReportJson(*ended.Step)));
                 },
                 [this](const run_event::TLogLine& line) { Send("log", "\"line\":" + Dumped(line.Line)); },
                 [this](const run_event::TPassEnded& ended) {
                   Send("pass-ended", "\"board\":" + Dumped(BoardReportJson(*ended.Pass)));
                 },
                 [](const auto&) {},
             },
             event);
}

// reportJson is pasted in as it is: it must be valid JSON without a raw line break, since the
// parent would take the break as the end of the event.
void TChannelWriter::RunEnded(int status, const std::string& reportJson) {
  text_->flush();
  Send("run-ended", "\"status\":" + std::to_string(status) + ",\"report\":" + reportJson);
}

// The first fault stays, as later ones often follow from it: a crash after an unreadable line is
// still reported as the unreadable line.
void TChannelDecoder::Fail(TReasonCode code, const std::string& sentence) {
  if (end_.Fault.Empty()) end_.Fault = {code, sentence};
}

void TChannelDecoder::Line(const std::string& line) {
  const json value = json::parse(line, nullptr, false);
  // Parsing without exceptions gives a discarded value for bad text, which is no object. contains
  // has to come before each [] because reading a missing key of a const object is undefined.
  const bool readable = value.is_object() && value.contains("format") && value["format"].is_number_integer() &&
                        value.contains("event") && value["event"].is_string();
  if (!readable) {
    // Said to people all the same: whatever the run printed is not lost.
    listener_.Said(line);
    Fail(TReasonCode::RunGarbled, "the run at " + place_ + " told its parent something unreadable: " + line.substr(0, 60));
    return;
  }
  const std::string event = value["event"].get<std::string>();
  // Handled ahead of the format and fault checks, so printed text gets through even when facts are
  // no longer accepted.
  if (event == "said" && value.contains("line") && value["line"].is_string()) {
    listener_.Said(value["line"].get<std::string>());
  }
  const int format = value["format"].get<int>();
  if (format > kChildChannelFormat) {
    Fail(TReasonCode::RunFormatUnknown, "the run at " + place_ + " told its parent in format " +
                                            std::to_string(format) + ", which this program does not know");
  }
  // A run-ended event after a fault is dropped as well, so the report then stays null.
  if (!end_.Fault.Empty()) return;
  if (event == "pass-begun" || event == "pass-ended") {
    const TBoardPassRecord pass = BoardFromReportJson(value.value("board", json::object()));
    if (event == "pass-begun") {
      listener_.Observe(run_event::TPassBegun{&pass, false});
    } else {
      listener_.Observe(run_event::TPassEnded{&pass});
    }
  } else if (event == "step-begun" && value.contains("step") && value["step"].is_string()) {
    listener_.Observe(run_event::TStepBegun{value["step"].get<std::string>()});
  } else if (event == "progress") {
    const int step = value.value("step_percent", 0);
    // Only percentages cross the channel, so the step's figure fills two members; a missing
    // overall figure becomes -1.
    listener_.Observe(run_event::TProgress{0, 100, step, step, value.value("overall_percent", -1), {}});
  } else if (event == "step-ended") {
    const TStepRecord step = StepFromReportJson(value.value("step", json::object()));
    listener_.Observe(run_event::TStepEnded{&step});
  } else if (event == "log" && value.contains("line") && value["line"].is_string()) {
    listener_.Observe(run_event::TLogLine{value["line"].get<std::string>()});
  } else if (event == "run-ended") {
    ended_ = true;
    end_.Report = value.contains("report") ? value["report"] : json();
  }
}

// The checks run from the most specific cause to the least, since Fail keeps the first. A positive
// status is no fault by itself if run-ended came.
TChildEnd TChannelDecoder::End(int status, bool cutMidLine, const std::string& lastError) {
  end_.Status = status;
  if (cutMidLine) Fail(TReasonCode::RunGarbled, "the run at " + place_ + " stopped telling its parent in the middle of a line");
  if (status < 0) {
    Fail(TReasonCode::RunCrashed, "the run at " + place_ + " ended without its result: it crashed or was killed");
  } else if (!ended_) {
    std::string why = lastError;
    // The sentence goes inside another message, so the program's name is cut off:
    // "velmarin-update: no board" is quoted as "no board".
    if (why.starts_with("velmarin-update: ")) why.erase(0, std::string("velmarin-update: ").size());
    Fail(TReasonCode::RunGarbled, "the run at " + place_ + " ended with status " + std::to_string(status) +
                                      " without telling its result" + (why.empty() ? "" : ": " + why));
  }
  return end_;
}

TChildEnd FollowChild(TChildProcess& child, const std::string& place, TChildListener& listener) {
  // The two streams are read at once, so that neither fills its pipe and
  // stops the run; the listener hears one of them at a time.
  std::mutex mutex;
  TChannelDecoder decoder(place, listener);
  std::string cut;
  std::string lastError;
  {
    // The thread is joined at the end of this block, so lastError can be read below without the
    // lock.
    std::jthread errors([&] {
      const auto said = [&](const std::string& line) {
        const std::lock_guard<std::mutex> lock(mutex);
        listener.Said(line);
        if (!line.empty()) lastError = line;
      };
      const std::string last = ReadLines([&](char* buffer, std::size_t size) { return child.ReadErrors(buffer, size); }, said);
      // An unfinished error line is still text for people and is passed on; an unfinished channel
      // line is not decoded, only reported to End as cut.
      if (!last.empty()) said(last);
    });
    cut = ReadLines([&](char* buffer, std::size_t size) { return child.Read(buffer, size); },
                    [&](const std::string& line) {
                      const std::lock_guard<std::mutex> lock(mutex);
                      decoder.Line(line);
                    });
  }
  const int status = child.Wait();
  return decoder.End(status, !cut.empty(), lastError);
}

}  // namespace velmarin
