/*
 * Returns the name unchanged, so names differing only in case stay distinct.
 */
#include "platform/files/file_name_case.h"

namespace velmarin {

std::string FileNameAsCompared(const std::string& name) { return name; }

}  // namespace velmarin
