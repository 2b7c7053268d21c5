#pragma once
#include <string>

namespace velmarin {

// Where a file the program writes whole (a report, a recording, a picture, a
// control listing) really goes: the file a symbolic link names, else the
// path as given.
std::string OutputTarget(const std::string& file);

// Whether such a file may be written there, asked before any board is
// touched: a plain file that may be written, or a new file in a folder that
// takes one. Empty when it may, else why not, with the file's name:
// "cannot write the report X: it is read-only". what: "the report".
std::string CheckOutputFile(const std::string& what, const std::string& file);

}  // namespace velmarin
