/*
 * Ends a run: finishes its context, settles the exit status and only then makes the report, so
 * that the report can carry that status. EndRun drives this and calls the given report maker back
 * with the status and the problems met; RecordReport merges these into the run's record. Runs that
 * end before a board is touched take the same path with a null context.
 */
#include "outputs/run_ending.h"

#include <ostream>

#include "program/program_context.h"
#include "program/program_version.h"
#include "outputs/run_report.h"

namespace velmarin {

nlohmann::json RecordReport(TRunRecord record, int status, const TRunEnding& ending) {
  record.Result = status == 0 ? "ok" : "failed";
  record.Log.insert(record.Log.end(), ending.Problems.begin(), ending.Problems.end());
  if (status == 0) {
    record.Reason = {};
  } else if (record.Reason.Empty()) {
    // The first board in record order that failed and gives a reason supplies the run's; a failed
    // board without one is passed over.
    for (const TBoardPassRecord& board : record.Boards) {
      if (board.Result != "ok" && !board.Reason.Empty()) {
        record.Reason = board.Reason;
        break;
      }
    }
    if (record.Reason.Empty()) record.Reason = ending.Reason;
  }
  // What went wrong at the end says more than the stop that came before it;
  // a replay that left its recording makes every failure it met its own.
  if (status != 0 && !ending.Reason.Empty() &&
      (record.Reason.Code == TReasonCode::Stopped || ending.Reason.Code == TReasonCode::ReplayDeparted)) {
    record.Reason = ending.Reason;
  }
  return RunReportValue(record);
}

nlohmann::json ReportWithoutBoards(const std::vector<std::string>& lines, const TFailureReason& reason, int status,
                                   const TRunEnding& ending) {
  TRunRecord record;
  record.Program = ProgramNameAndVersion();
  record.Started = UtcTimestamp();
  record.Log = lines;
  record.Reason = reason;
  return RecordReport(record, status, ending);
}

int SayAndEndWithoutBoards(const std::string& line, const TFailureReason& reason, int status,
                           const TProgramOptions& options, std::ostream& errors) {
  errors << line << "\n";
  return EndRun(
      nullptr, status, options,
      [&](int final, const TRunEnding& ending) { return ReportWithoutBoards({line}, reason, final, ending); }, errors);
}

int EndRun(TProgramContext* context, int status, const TProgramOptions& options, const TReportMaker& report,
           std::ostream& errors, TReportToParent* parent) {
  TRunEnding ending;
  if (context != nullptr) {
    // Finish comes before the report because its outcome changes the status. A problem here also
    // takes precedence over a replay mismatch: the status is then 1, not 3.
    if (const TFailureReason problem = context->Finish(); !problem.Empty()) {
      errors << "velmarin-update: " << problem.Sentence << "\n";
      ending.Problems.push_back("velmarin-update: " + problem.Sentence);
      ending.Reason = problem;
      status = 1;
    } else if (context->ReplayMismatched()) {
      // A replay that left its recording proves nothing about the run.
      ending.Reason = {TReasonCode::ReplayDeparted, "the replay met requests its recording does not hold"};
      // This replaces whatever status the run had, a success as well as a failure.
      status = 3;
    }
  }
  // The report maker is not called at all when nobody takes the report.
  if (!options.Report && parent == nullptr) return status;
  const nlohmann::json value = report(status, ending);
  // Without an indent the report stays on one line, and bytes that are not UTF-8 are replaced,
  // where dump would otherwise throw.
  if (parent != nullptr) parent->RunEnded(status, value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  if (options.Report) {
    if (const std::string problem = WriteReportText(ReportText(value), *options.Report); !problem.empty()) {
      errors << "velmarin-update: " << problem << "\n";
      // A status that already tells of a failure is kept: 3 stays 3, and only 0 becomes 1.
      if (status == 0) status = 1;
    }
  }
  return status;
}

}  // namespace velmarin
