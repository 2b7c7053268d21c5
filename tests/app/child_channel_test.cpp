// The channel on which a board's run tells its parent what happens: what
// the run's engine publishes arrives as the same facts, and a run whose
// channel cannot be read fails its pass with the reason, never as success.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "modes/child_channel.h"
#include "modes/parallel_run.h"
#include "support/programs/stand_in_program.h"
#include "support/temporary_folder.h"

namespace velmarin {
namespace {

namespace fs = std::filesystem;

// What a parent heard, as text a test can compare.
class THeard final : public TChildListener {
 public:
  // One list for both kinds of call, so the test compares the order of printed lines and events
  // together, not each kind by itself.
  std::vector<std::string> Lines;
  void Said(const std::string& line) override { Lines.push_back("said " + line); }
  // Turns the event into text during the call, since several kinds carry only a pointer to a
  // record the sender owns. A kind with no case of its own falls to the empty generic lambda and
  // leaves no line, so a new kind goes unnoticed here until it gets a case.
  void Observe(const TRunEvent& event) override {
    std::visit(TEventCases{
                   [this](const run_event::TPassBegun& begun) { Lines.push_back("begun " + begun.Pass->SerialNumber); },
                   [this](const run_event::TStepBegun& begun) { Lines.push_back("step " + begun.Step); },
                   [this](const run_event::TProgress& progress) {
                     Lines.push_back("percent " + std::to_string(progress.StepPercent));
                   },
                   [this](const run_event::TStepEnded& ended) {
                     // The duration and the reason's sentence are left out of this text; the
                     // sentence is compared only when the pass ends.
                     Lines.push_back("step ended " + ended.Step->Name + " " + ended.Step->Result + " " +
                                     ReasonCodeText(ended.Step->Reason.Code));
                   },
                   [this](const run_event::TLogLine& line) { Lines.push_back("log " + line.Line); },
                   [this](const run_event::TPassEnded& ended) {
                     Lines.push_back("ended " + ended.Pass->Result + " " + ReasonCodeText(ended.Pass->Reason.Code) +
                                     ": " + ended.Pass->Reason.Sentence);
                   },
                   [](const auto&) {},
               },
               event);
  }
};

// Splits at each newline and drops it. An empty line in between stays as an empty string, while a
// newline at the very end adds none: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A round trip in memory: the writer puts a failed pass on a string stream, the decoder takes that
// text line by line, and the listener must hear the same facts in the same order.
TEST(ChildChannel, WhatTheRunPublishesArrivesAsTheSameFacts) {
  std::ostringstream channel;
  {
    // The writer's scope closes before the stream is read, so what the decoder gets is all the
    // writer will ever write.
    TChannelWriter writer(channel);
    TBoardPassRecord pass;
    pass.Place = "1-3";
    pass.Ident = "2013-Q4V-1034-1-0066";
    pass.SerialNumber = "0066";
    writer.Observe(run_event::TPassBegun{&pass, false});
    writer.Text() << "*** Update RPD ***\n";
    writer.Observe(run_event::TStepBegun{"RPD"});
    // The same figure twice is told once.
    writer.Observe(run_event::TProgress{0, 100, 45, 45, 22, {}});
    writer.Observe(run_event::TProgress{0, 100, 45, 45, 22, {}});
    // The three leading spaces are part of the log line and must survive the channel, hence the
    // wide gap after "log" in the expected list.
    writer.Observe(run_event::TLogLine{"   the board was lost during the step"});
    TStepRecord step{"RPD", "failed", 1200, {TReasonCode::BoardLost, "the board was lost during the step"}};
    writer.Observe(run_event::TStepEnded{&step});
    // The events point at this one record, so its result and reason have to be filled in before
    // the end of the pass is published.
    pass.Result = "failed";
    pass.Reason = step.Reason;
    writer.Observe(run_event::TPassEnded{&pass});
    // One write with mixed line ends arrives as three said lines: the carriage returns are gone,
    // and the blank line between message and reason is kept as an empty one.
    writer.Text() << "During the update process an error has occured!\r\n\r\nthe board was lost during the step\n";
    writer.RunEnded(1, R"({"format":1,"result":"failed"})");
  }
  THeard heard;
  TChannelDecoder decoder("1-3", heard);
  for (const std::string& line : LinesOf(channel.str())) decoder.Line(line);
  // Asked for only after the last line was fed, with the same status 1 that the run's end carries.
  const TChildEnd end = decoder.End(1, false);
  EXPECT_EQ(heard.Lines, (std::vector<std::string>{
                             "begun 0066",
                             "said *** Update RPD ***",
                             "step RPD",
                             "percent 45",
                             "log    the board was lost during the step",
                             "step ended RPD failed board-lost",
                             "ended failed board-lost: the board was lost during the step",
                             "said During the update process an error has occured!",
                             "said ",
                             "said the board was lost during the step",
                         }));
  // A fault means the channel could not be followed. The board's own failure is none: it comes
  // through the events and the report, and the two must not be mixed up.
  EXPECT_TRUE(end.Fault.Empty()) << end.Fault.Sentence;
  EXPECT_EQ(end.Status, 1);
  EXPECT_EQ(end.Report.value("result", ""), "failed");
}

// A parallel run of stand-ins whose channels go wrong in their own ways.
constexpr const char* kStandIn = R"(#!/bin/sh
for a in "$@"; do
  case "$a" in --place=*) place=${a#--place=} ;; esac
done
say() { printf '{"format":1,"event":"said","line":"%s"}\n' "$1"; }
ended() { printf '{"format":1,"event":"run-ended","status":0,"report":{"format":1,"boards":[{"index":0,"place":"%s","result":"ok"}]}}\n' "$place"; }
say "working"
case "$place" in
  1-1) ended ;;
  1-2) echo "this is no event"; ended ;;
  1-3) printf '{"format":1,"event":"said","line":"cut off' ;;
  1-4) printf '{"format":2,"event":"said","line":"from a later program"}\n'; ended ;;
  1-5) say "Update successfully ended" ;;
  1-6) echo "said on standard error" >&2; ended ;;
  1-7) echo "velmarin-update: cannot write the log /gone/passes.log: its folder is missing" >&2; exit 2 ;;
esac
)";

TEST(ChildChannel, ARunWhoseChannelCannotBeReadFailsItsPassWithTheReason) {
  test::TTemporaryFolder folder("velmarin-child-channel");
  const fs::path program = test::WriteStandIn(folder.Path, kStandIn);
  const std::vector<std::string> places{"1-1", "1-2", "1-3", "1-4", "1-5", "1-6", "1-7"};
  TProgramOptions options = ParseProgramOptions({"--simulate=rack", "--board=all", "--parallel", "--steps=flashdata"},
                                                TProgramKind::Console);
  ASSERT_EQ(options.Error, "");
  std::ostringstream out;
  TParallelReport gathered;
  // Two of the seven runs succeed, yet a single failed one is enough for status 1.
  EXPECT_EQ(RunPlacesInParallel(options, program.string(), places, out, nullptr, {}, &gathered), 1);
  const std::string text = out.str();
  EXPECT_TRUE(text.ends_with("7 boards: 2 updated, 5 failed (1-2, 1-3, 1-4, 1-5, 1-7)\n")) << text;
  // What each run printed is shown, whatever became of its channel.
  EXPECT_NE(text.find("[1-2] this is no event\n"), std::string::npos) << text;
  // Text on standard error is shown under its place but does not spoil the channel: 1-6 still
  // counts as updated.
  EXPECT_NE(text.find("[1-6] said on standard error\n"), std::string::npos) << text;

  const nlohmann::json report = gathered.Value(1, {});
  // A null Code marks a board that must have succeeded; its Sentence is then not looked at.
  struct {
    const char* Place;
    const char* Result;
    const char* Code;
    const char* Sentence;
  } const cases[] = {
      {"1-1", "ok", nullptr, nullptr},
      {"1-2", "failed", "run-garbled", "the run at 1-2 told its parent something unreadable: this is no event"},
      {"1-3", "failed", "run-garbled", "the run at 1-3 stopped telling its parent in the middle of a line"},
      {"1-4", "failed", "run-format-unknown",
       "the run at 1-4 told its parent in format 2, which this program does not know"},
      {"1-5", "failed", "run-garbled", "the run at 1-5 ended with status 0 without telling its result"},
      {"1-6", "ok", nullptr, nullptr},
      // A run that refused its start says why on its standard error.
      {"1-7", "failed", "run-garbled",
       "the run at 1-7 ended with status 2 without telling its result: cannot write the log /gone/passes.log: its "
       "folder is missing"},
  };
  // Stops the test on a wrong count, because the loop below indexes the boards by case number.
  ASSERT_EQ(report["boards"].size(), std::size(cases));
  for (std::size_t n = 0; n < std::size(cases); ++n) {
    const nlohmann::json& board = report["boards"][n];
    SCOPED_TRACE(cases[n].Place);
    EXPECT_EQ(board["place"], cases[n].Place);
    EXPECT_EQ(board["result"], cases[n].Result);
    if (cases[n].Code == nullptr) {
      // A board whose run gave no reason may leave the key out.
      EXPECT_TRUE(board.value("reason_code", nlohmann::json()).is_null()) << board.dump();
    } else {
      EXPECT_EQ(board["reason_code"], cases[n].Code) << board.dump();
      EXPECT_EQ(board["reason"], cases[n].Sentence) << board.dump();
    }
  }
  // The boards failed with two different codes, but the run carries one: that of 1-2, the first
  // failed place in the list.
  EXPECT_EQ(report["reason_code"], "run-garbled");
}

// The two private flags are removed from the caller's list in place and returned as the role; the
// others keep their order, --place among them.
TEST(ChildChannel, ThePrivateFlagsAreTakenOffTheCommandLine) {
  std::vector<std::string> arguments{"--unattended", "--child-channel", "--place=1-2", "--list-index=3"};
  std::string error;
  const TChildRole role = TakeChildRole(arguments, error);
  EXPECT_EQ(error, "");
  EXPECT_TRUE(role.Channel);
  EXPECT_EQ(role.ListIndex, 3);
  EXPECT_EQ(arguments, (std::vector<std::string>{"--unattended", "--place=1-2"}));
  // A value that is no number is told through the error text, so the returned role is not looked
  // at.
  std::vector<std::string> wrong{"--list-index=three"};
  TakeChildRole(wrong, error);
  EXPECT_EQ(error, "--list-index takes a board index");
}

}  // namespace
}  // namespace velmarin
