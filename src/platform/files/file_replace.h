#pragma once
#include <string>

namespace velmarin {

// Puts a finished file in the place of another in one step, so that a reader
// finds the old file or the new one, never a part. The target may exist; the
// replacement must be closed. False when the system refused.
bool PutFileInPlace(const std::string& replacement, const std::string& target);

}  // namespace velmarin
