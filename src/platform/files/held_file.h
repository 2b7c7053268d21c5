#pragma once
#include <cstdio>
#include <string>

namespace velmarin {

// A file one run of the program writes and no other run may write at the same
// time (a recording): the hold lasts until the file is closed, and ends with
// the process however it ends, so a killed run leaves no hold behind.

// Holds an open file. False when another run holds it.
bool HoldFileExclusively(std::FILE* file);

// Puts a held replacement in the place of the held target, in one step for a
// reader, and never lets go of the hold on the name: another run that opens
// the target's name at any moment finds it held. On success `target` is the
// file now in place, held and open for appending, and `replacement` is closed.
// False when the system refused; both files are then closed.
bool PutHeldFileInPlace(std::FILE*& replacement, const std::string& replacementPath, std::FILE*& target,
                        const std::string& targetPath);

}  // namespace velmarin
