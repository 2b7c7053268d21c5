#pragma once
// A C stream on a file named in UTF-8. On Windows the name reaches the
// system as UTF-16: fopen would pass it through the code page the program
// runs under, which cannot be relied on to be UTF-8.
#include <cstdio>
#include <string>

namespace velmarin {

std::FILE* OpenFile(const std::string& name, const char* mode);

}  // namespace velmarin
