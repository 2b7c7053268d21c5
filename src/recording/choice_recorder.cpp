/*
 * Stamps presses and answers with the nanoseconds since the recorder was built and hands them to
 * the session writer, which it flushes when a question is asked.
 */
#include "recording/choice_recorder.h"

#include "platform/time/clock.h"
#include "program/program_options.h"
#include "recording/session_recording.h"

namespace velmarin {

TChoiceRecorder::TChoiceRecorder(TSessionWriter& writer, const TClock& clock)
    : writer_(writer), clock_(clock), start_(clock.NowNs()) {}

void TChoiceRecorder::Observe(const TRunEvent& event) {
  // The generic last case accepts the remaining event types and does nothing, so a new event
  // compiles here without being recorded.
  std::visit(TEventCases{
                 [this](const run_event::TRequested& requested) {
                   const TRunRequest& request = requested.Request;
                   // AllBoards wins over Board: with Board 2 the note says "all" when it is set
                   // and "2" when not.
                   writer_.NotePress(clock_.NowNs() - start_,
                                     {request.AllBoards ? std::string("all") : std::to_string(request.Board),
                                      StepsList(request.Steps), request.Steps.Verify,
                                      request.Steps.SkipUnchanged});
                 },
                 [this](const run_event::TQuestionAnswered& answered) {
                   writer_.NoteAnswer(clock_.NowNs() - start_, {answered.Question, answered.Answer});
                 },
                 [this](const run_event::TQuestionAsked&) { writer_.Flush(); },
                 [](const auto&) {},
             },
             event);
}

}  // namespace velmarin
