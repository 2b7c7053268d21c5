#pragma once
#include <string>

namespace velmarin {

// Adds text at the end of a file (made when it is missing) in one write
// that lands whole, and puts it on the disk before returning: several
// programs appending to one file at once never mix or lose their lines.
// Empty on success, else what the system refused.
std::string AppendToFile(const std::string& file, const std::string& text);

// Whether text could be appended to the file: opens it for appending (making
// it, empty, when missing) and closes it again. Empty when it can.
std::string CheckAppendable(const std::string& file);

}  // namespace velmarin
