#pragma once
#include <cstdint>
#include <string>

namespace velmarin::sim {

// The temporary files a board file is saved through: board0.vboard.new-PID-N,
// where PID is the saving program's process id and N, a random number, tells
// apart its saves.
// A program killed in the middle of a save leaves one behind; a later program
// that opens the folder takes it away once that program no longer runs.

// A temporary name for saving the board file at `path`, of this program's own.
std::string SaveTemporaryPath(const std::string& path);

// Whether a name in a board folder is a save's temporary file
// (board0.vboard.new-PID or board0.vboard.new-PID-N), and the id of the
// program that saved through it.
bool IsSaveTemporaryName(const std::string& name, std::uint64_t* processId = nullptr);

// Removes the save temporaries in the folder left by programs that no longer
// run; those of running programs stay. The names removed, for the debug output.
std::string RemoveStaleSaveTemporaries(const std::string& folder);

}  // namespace velmarin::sim
