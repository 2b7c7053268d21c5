#pragma once
#include <nlohmann/json.hpp>
#include <string>

#include "run/run_record.h"

namespace velmarin {

// The log of a station or of unattended runs (--log): one JSON object per
// board pass, one a line, appended as each pass ends, so that a board can be
// traced afterwards by its serial number whatever run updated it. With
// --log journal, each pass is an entry in the system journal instead
// (pass_journal.h), carrying the same fields.
//
// The line of a pass: its times and duration, the board (place, index,
// ident, serial number, family, generation), the firmware before and after,
// the FPGA image written with the CRC-32 of its data, the firmware written,
// the steps with their results, the read-back's result, the pass's result,
// the program and the host.
std::string PassLogLine(const TBoardPassRecord& pass, const std::string& program, const std::string& host);
// The same as a JSON object, whose dump is the line.
nlohmann::json PassLogValue(const TBoardPassRecord& pass, const std::string& program, const std::string& host);

// The --log value that sends each pass to the system journal instead of a
// file ("journal"; a file of that name is "./journal").
constexpr const char* kJournalLog = "journal";
bool LogsToJournal(const std::string& log);

// The CRC-32 (as zip and PNG compute it) of the data of the FPGA image the
// catalogue names so, as eight lower-case hexadecimal digits; empty for a
// name it does not hold or an image the build does not carry.
std::string FpgaImageChecksum(const std::string& imageName);

// Whether a log can be appended to there (a file, or the journal), asked
// before any board is touched. Empty when it can, else why not, as said to
// the user.
std::string CheckPassLogWritable(const std::string& log);

// Appends the line to the file and puts it on the disk. Empty on success,
// else what failed.
std::string AppendPassLog(const std::string& file, const std::string& line);

// Puts the pass into the log: its line appended to the file, or its entry
// sent to the journal. Empty on success, else what failed, as said to the
// user.
std::string LogPass(const std::string& log, const TBoardPassRecord& pass, const std::string& program,
                    const std::string& host);

}  // namespace velmarin
