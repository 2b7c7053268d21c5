#pragma once
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

namespace velmarin::test {

// A run report as the program left it; a discarded value when it is missing
// or not whole JSON.
inline nlohmann::json ReadJson(const std::filesystem::path& file) {
  std::ifstream in(file);
  return nlohmann::json::parse(in, nullptr, false);
}

}  // namespace velmarin::test
