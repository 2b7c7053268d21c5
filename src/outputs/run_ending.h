#pragma once
#include <functional>
#include <iosfwd>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "program/program_options.h"
#include "run/run_record.h"

namespace velmarin {

class TProgramContext;

// The report of a run as it ends: made from the exit status the run ends
// with and the problems met while the program ended (boards that could not
// be kept, a recording that could not be completed), so that it always
// agrees with the status.
struct TRunEnding {
  std::vector<std::string> Problems;  // the lines that say what went wrong at the end
  TFailureReason Reason;              // the first of them
};
using TReportMaker = std::function<nlohmann::json(int status, const TRunEnding& ending)>;

// The end of every run whose options were accepted, whichever way it ends:
// the virtual boards kept and the recording completed (context may be null
// when the boards could not be set up), then the report, when one is asked
// for (into its file, and for the run of a parallel update on the output to
// its parent). Returns the exit status: the run's own, 1 when the program
// could not end as it should or the report could not be written, 3 when a
// replay left its recording.
int EndRun(TProgramContext* context, int status, const TProgramOptions& options, const TReportMaker& report,
           std::ostream& errors, class TReportToParent* parent = nullptr);

// Where the run of one board that a parallel update or a station started
// hands its report, as it ends: to its parent.
class TReportToParent {
 public:
  virtual ~TReportToParent() = default;
  virtual void RunEnded(int status, const std::string& reportJson) = 0;
};

// A report of a run that touched no board: the lines that say why.
nlohmann::json ReportWithoutBoards(const std::vector<std::string>& lines, const TFailureReason& reason, int status,
                                   const TRunEnding& ending);

// A run that ends before it touched a board: the line said on errors, and
// the run ended (its report, when one is asked for) with that line and
// reason. Returns the exit status EndRun gives.
int SayAndEndWithoutBoards(const std::string& line, const TFailureReason& reason, int status,
                           const TProgramOptions& options, std::ostream& errors);

// A run record as its report, its result from the exit status. A failed
// run's reason is its own, else the first failed board's, else the ending's.
nlohmann::json RecordReport(TRunRecord record, int status, const TRunEnding& ending);


}  // namespace velmarin
