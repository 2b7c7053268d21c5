#pragma once
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace velmarin::test {

// A pass log as the program left it: each line's JSON, a discarded value for
// a line that is not whole JSON; none when there is no log.
inline std::vector<nlohmann::json> PassLogEntries(const std::filesystem::path& log) {
  std::ifstream in(log);
  std::vector<nlohmann::json> entries;
  for (std::string line; std::getline(in, line);) entries.push_back(nlohmann::json::parse(line, nullptr, false));
  return entries;
}

}  // namespace velmarin::test
