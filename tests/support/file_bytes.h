#pragma once
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace velmarin::test {

// What a file holds, byte for byte; empty when it cannot be read.
inline std::string FileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace velmarin::test
