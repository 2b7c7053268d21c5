#include "program/help_wrapping.h"

#include <algorithm>
#include <sstream>
#include <vector>

namespace velmarin {
namespace {

// Narrower than this, the description of an option goes under its name.
constexpr int kLeastRoom = 28;
// Where such a description then starts.
constexpr std::size_t kNarrowIndent = 6;

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// WORDS laid out from column INDENT, the first line after HEAD (a name
// shorter than INDENT, or spaces).
void LayOut(std::string& out, std::string head, std::size_t indent, const std::vector<std::string>& words,
            std::size_t width) {
  std::string line = std::move(head);
  bool lineHasWord = false;
  for (const std::string& word : words) {
    const std::size_t gap = lineHasWord ? 1 : (line.size() < indent ? indent - line.size() : 0);
    if (lineHasWord && line.size() + gap + word.size() > width) {
      out += line + "\n";
      line.assign(indent, ' ');
      line += word;
    } else {
      line.append(gap, ' ');
      line += word;
    }
    lineHasWord = true;
  }
  out += line + "\n";
}

// Where the text of a line that names something starts: after the name and
// at least two spaces ("  --steps LIST      comma-...", "  CI:   10 OEM,
// ..."); 0 for a line of prose.
std::size_t DescriptionColumn(const std::string& line) {
  const std::size_t name = line.find_first_not_of(' ');
  if (name == std::string::npos) return 0;
  const std::size_t gap = line.find("  ", name);
  if (gap == std::string::npos) return 0;
  const std::size_t text = line.find_first_not_of(' ', gap);
  return text == std::string::npos ? 0 : text;
}

void WrapLine(std::string& out, const std::string& line, std::size_t width) {
  if (line.size() <= width) {
    out += line + "\n";
    return;
  }
  const std::size_t lead = line.find_first_not_of(' ');
  const std::size_t column = DescriptionColumn(line);
  if (column == 0) {
    // Plain text: its next lines under its first word.
    std::size_t indent = lead;
    if (width < indent + kLeastRoom) indent = std::min(lead, kNarrowIndent);
    LayOut(out, std::string(lead, ' '), indent, Words(line), width);
    return;
  }
  std::string name = line.substr(0, column);
  name.erase(name.find_last_not_of(' ') + 1);
  const std::vector<std::string> words = Words(line.substr(column));
  if (width >= column + kLeastRoom) {
    LayOut(out, name, column, words, width);
    return;
  }
  out += name + "\n";
  LayOut(out, std::string(kNarrowIndent, ' '), kNarrowIndent, words, width);
}

}  // namespace

std::string WrappedHelp(const std::string& text, int width) {
  const std::size_t columns = static_cast<std::size_t>(std::max(width, 20));
  std::string out;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) WrapLine(out, line, columns);
  if (!text.empty() && text.back() != '\n' && !out.empty()) out.pop_back();
  return out;
}

}  // namespace velmarin
