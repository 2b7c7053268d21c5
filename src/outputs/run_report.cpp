/*
 * Turns run, board and step records into the JSON report and writes it to its file; board and step
 * entries can also be read back into records. Values are built from the inside out, steps into
 * boards and boards into the run, and empty texts become null on the way. Reading is lenient: a
 * field that is missing or of the wrong type leaves the record's default. Writing goes through a
 * partial file that is put in place only once it is complete.
 */
#include "outputs/run_report.h"

#include "outputs/output_file.h"
#include "platform/files/utf8_path.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "platform/files/file_replace.h"
#include <random>
#include <system_error>

namespace velmarin {
namespace {

using nlohmann::json;

json TextOrNull(const std::string& text) { return text.empty() ? json(nullptr) : json(text); }

// Why something failed, as two fields beside its result: null for none.
void AddReason(json& entry, const TFailureReason& reason) {
  entry["reason"] = reason.Empty() ? json(nullptr) : json(reason.Sentence);
  entry["reason_code"] = reason.Empty() ? json(nullptr) : json(ReasonCodeText(reason.Code));
}

}  // namespace

json StepReportJson(const TStepRecord& step) {
  json entry{{"name", step.Name},
             {"result", step.Result},
             {"duration_ms", step.DurationMs},
             {"bytes_written", step.BytesWritten}};
  AddReason(entry, step.Reason);
  return entry;
}

namespace {

// Missing, null and non-text fields all give an empty string, so a null written by TextOrNull
// comes back as the empty text it stood for.
std::string TextOf(const json& entry, const char* field) {
  const auto at = entry.find(field);
  return at != entry.end() && at->is_string() ? at->get<std::string>() : std::string();
}

TFailureReason ReasonOf(const json& entry) {
  return {ReasonCodeFromText(TextOf(entry, "reason_code")), TextOf(entry, "reason")};
}

}  // namespace

// A value that is not an object gives a default record. The check has to come first, since the
// lookups below expect an object.
TStepRecord StepFromReportJson(const json& step) {
  TStepRecord record;
  if (!step.is_object()) return record;
  record.Name = TextOf(step, "name");
  record.Result = TextOf(step, "result");
  // Only an unsigned integer is taken: 1500 is read, while -1, 1.5 or "1500" leave the default, so
  // no negative number wraps into a huge duration.
  if (const auto at = step.find("duration_ms"); at != step.end() && at->is_number_unsigned()) {
    record.DurationMs = at->get<std::uint64_t>();
  }
  if (const auto at = step.find("bytes_written"); at != step.end() && at->is_number_unsigned()) {
    record.BytesWritten = at->get<std::uint64_t>();
  }
  record.Reason = ReasonOf(step);
  return record;
}

TBoardPassRecord BoardFromReportJson(const json& board) {
  TBoardPassRecord pass;
  if (!board.is_object()) return pass;
  // The report writes a negative index as null, and null is not an integer, so such a board keeps
  // the record's default index.
  if (const auto at = board.find("index"); at != board.end() && at->is_number_integer()) pass.Index = at->get<int>();
  pass.Place = TextOf(board, "place");
  pass.Ident = TextOf(board, "ident");
  pass.SerialNumber = TextOf(board, "serial_number");
  pass.Family = TextOf(board, "family");
  pass.Generation = TextOf(board, "generation");
  pass.FirmwareBefore = TextOf(board, "firmware_before");
  pass.FpgaImageWritten = TextOf(board, "fpga_image_written");
  pass.FirmwareWritten = TextOf(board, "firmware_written");
  pass.Result = TextOf(board, "result");
  pass.Reason = ReasonOf(board);
  pass.Verify = TextOf(board, "verify");
  // Changed has three states: true, false and unset. Null leaves it unset, which is not the same
  // as false.
  if (const auto at = board.find("changed"); at != board.end() && at->is_boolean()) pass.Changed = at->get<bool>();
  if (const auto at = board.find("steps"); at != board.end() && at->is_array()) {
    // Each element gives one step, even one that is not an object, so the number and order of the
    // steps are kept.
    for (const json& step : *at) pass.Steps.push_back(StepFromReportJson(step));
  }
  return pass;
}

json BoardReportJson(const TBoardPassRecord& pass) {
  json steps = json::array();
  for (const TStepRecord& step : pass.Steps) steps.push_back(StepReportJson(step));
  // The firmware after the pass falls back to the one before when none was recorded: with "1.2"
  // before and nothing after, both fields say "1.2". An index below 0 counts as unknown and
  // becomes null.
  json board{
      {"index", pass.Index >= 0 ? json(pass.Index) : json(nullptr)},
      {"place", TextOrNull(pass.Place)},
      {"ident", TextOrNull(pass.Ident)},
      {"serial_number", TextOrNull(pass.SerialNumber)},
      {"family", TextOrNull(pass.Family)},
      {"generation", TextOrNull(pass.Generation)},
      {"firmware_before", TextOrNull(pass.FirmwareBefore)},
      {"firmware_after", TextOrNull(pass.FirmwareAfter.value_or(pass.FirmwareBefore))},
      {"fpga_image_written", TextOrNull(pass.FpgaImageWritten)},
      {"firmware_written", TextOrNull(pass.FirmwareWritten)},
      {"steps", steps},
      {"changed", pass.Changed ? json(*pass.Changed) : json(nullptr)},
      {"verify", TextOrNull(pass.Verify)},
      {"result", pass.Result},
      {"log", pass.Log},
  };
  AddReason(board, pass.Reason);
  return board;
}


json RunReportValue(const TRunRecord& record) {
  json boards = json::array();
  for (const TBoardPassRecord& pass : record.Boards) boards.push_back(BoardReportJson(pass));
  json report{
      {"format", 1},
      {"program", record.Program},
      {"started", record.Started},
      {"result", record.Result},
      {"boards", boards},
      {"log", record.Log},
  };
  AddReason(report, record.Reason);
  return report;
}

std::string ReportText(const json& report) {
  // A board's settings may hold bytes that are not text: they are replaced,
  // never a reason to lose the report.
  return report.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

std::string RunReportJson(const TRunRecord& record) { return ReportText(RunReportValue(record)); }

namespace {

// The random suffix keeps two writers of the same report from sharing a partial file. It lies in
// the target's own folder, so that putting it in place need not cross file systems.
std::filesystem::path PartialBeside(const std::filesystem::path& target) {
  std::random_device random;
  return target.parent_path() / Utf8Path(Utf8Name(target.filename()) + ".partial-" + std::to_string(random()));
}

}  // namespace

std::string CheckReportWritable(const std::string& file) { return CheckOutputFile("the report", file); }

std::string WriteRunReport(const TRunRecord& record, const std::string& file) {
  return WriteReportText(RunReportJson(record), file);
}

std::string WriteReportText(const std::string& text, const std::string& file) {
  namespace fs = std::filesystem;
  // Beside the file a link names: the link stays, its file is replaced.
  const fs::path target = Utf8Path(OutputTarget(file));
  const fs::path partial = PartialBeside(target);
  {
    // Binary mode keeps line ends as they are in the text, on Windows too.
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    if (!out) return "cannot write the report " + file;
    out << text;
    // Closed before the check: buffered text may reach the disk only now, and a full disk would
    // show up here and not at the write above. The file must also be closed before it is put in
    // place.
    out.close();
    if (!out) {
      std::error_code ignored;
      fs::remove(partial, ignored);
      return "cannot write the report " + file;
    }
  }
  // Until this succeeds the target has not been written to. On failure the partial file is
  // removed, and an error from that removal is dropped so that the caller hears of the write that
  // failed.
  if (!PutFileInPlace(Utf8Name(partial), Utf8Name(target))) {
    std::error_code ignored;
    fs::remove(partial, ignored);
    return "cannot write the report " + file;
  }
  return {};
}

std::string UtcTimestamp() {
  using namespace std::chrono;
  // Rounded down to whole seconds, then split into the day and the time since midnight: 20:36:42.9
  // gives 20:36:42. The system clock counts in UTC, so no time zone is applied.
  const auto now = floor<seconds>(system_clock::now());
  const auto day = floor<days>(now);
  const year_month_day date(day);
  const hh_mm_ss time(now - day);
  // A four-digit year gives 20 characters and the terminating zero, well within the 32.
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return text;
}

}  // namespace velmarin
