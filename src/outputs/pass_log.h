#pragma once
#include <string>

#include "run/run_record.h"

namespace velmarin {

// The log of a station or of unattended runs (--log): one JSON object per
// board pass, one a line, appended as each pass ends, so that a board can be
// traced afterwards by its serial number whatever run updated it.
//
// The line of a pass: its times and duration, the board (place, index,
// ident, serial number, family, generation), the firmware before and after,
// the FPGA image written with the CRC-32 of its data, the firmware written,
// the steps with their results, the read-back's result, the pass's result,
// the program and the host.
std::string PassLogLine(const TBoardPassRecord& pass, const std::string& program, const std::string& host);

// The CRC-32 (as zip and PNG compute it) of the data of the FPGA image the
// catalogue names so, as eight lower-case hexadecimal digits; empty for a
// name it does not hold or an image the build does not carry.
std::string FpgaImageChecksum(const std::string& imageName);

// Whether a log can be appended to there, asked before any board is
// touched. Empty when it can, else why not, as said to the user.
std::string CheckPassLogWritable(const std::string& file);

// Appends the line and puts it on the disk. Empty on success, else what failed.
std::string AppendPassLog(const std::string& file, const std::string& line);

}  // namespace velmarin
