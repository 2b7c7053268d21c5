#pragma once
#include <nlohmann/json.hpp>
#include <string>

#include "run/run_record.h"

namespace velmarin {

// The run as JSON: program, start, result, one entry per board updated with its
// steps and log lines, and the whole log. Unknown values are null.
std::string RunReportJson(const TRunRecord& record);
nlohmann::json RunReportValue(const TRunRecord& record);
// A report value as the file holds it.
std::string ReportText(const nlohmann::json& report);

// One board's entry in the report, and back (what such an entry names;
// unknown or unreadable fields are left empty).
nlohmann::json BoardReportJson(const TBoardPassRecord& pass);
TBoardPassRecord BoardFromReportJson(const nlohmann::json& board);
// A step's entry, and back.
nlohmann::json StepReportJson(const TStepRecord& step);
TStepRecord StepFromReportJson(const nlohmann::json& step);

// Whether the report can be written there, asked before any board is
// touched. Empty when it can, else why not.
std::string CheckReportWritable(const std::string& file);

// Writes the report so that a reader finds either the file as it was or the
// whole new report, never a part of it. Empty on success, else what failed.
std::string WriteRunReport(const TRunRecord& record, const std::string& file);
// The time now as a report gives it: UTC, ISO 8601 ("2026-12-14T20:36:42Z").
std::string UtcTimestamp();

// The same for a report already made into text.
std::string WriteReportText(const std::string& text, const std::string& file);

}  // namespace velmarin
