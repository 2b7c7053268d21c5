/*
 * Hands the name's bytes to fopen unchanged; null means the open failed.
 */
#include "platform/files/open_file.h"

namespace velmarin {

std::FILE* OpenFile(const std::string& name, const char* mode) { return std::fopen(name.c_str(), mode); }

}  // namespace velmarin
