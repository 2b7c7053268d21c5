#include "outputs/run_ending.h"

#include <ostream>

#include "program/program_context.h"
#include "program/program_version.h"
#include "outputs/run_report.h"

namespace velmarin {

nlohmann::json RecordReport(TRunRecord record, int status, const std::vector<std::string>& problems) {
  record.Result = status == 0 ? "ok" : "failed";
  record.Log.insert(record.Log.end(), problems.begin(), problems.end());
  return RunReportValue(record);
}

nlohmann::json ReportWithoutBoards(const std::vector<std::string>& lines, int status,
                                   const std::vector<std::string>& problems) {
  TRunRecord record;
  record.Program = ProgramNameAndVersion();
  record.Started = UtcTimestamp();
  record.Log = lines;
  return RecordReport(record, status, problems);
}

int EndRun(TProgramContext* context, int status, const TProgramOptions& options, const TReportMaker& report,
           std::ostream& out, std::ostream& errors) {
  std::vector<std::string> problems;
  if (context != nullptr) {
    if (const std::string problem = context->Finish(); !problem.empty()) {
      errors << "velmarin-update: " << problem << "\n";
      problems.push_back("velmarin-update: " + problem);
      status = 1;
    } else if (context->ReplayMismatched()) {
      // A replay that left its recording proves nothing about the run.
      status = 3;
    }
  }
  if (!options.Report && !options.ReportToParent) return status;
  const nlohmann::json value = report(status, problems);
  if (options.ReportToParent) {
    out << kReportToParentMark << value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    out.flush();
  }
  if (options.Report) {
    if (const std::string problem = WriteReportText(ReportText(value), *options.Report); !problem.empty()) {
      errors << "velmarin-update: " << problem << "\n";
      if (status == 0) status = 1;
    }
  }
  return status;
}

}  // namespace velmarin
