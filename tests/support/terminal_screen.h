#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace velmarin::test {

// A tiny terminal, to see what a program's output leaves on one. It knows
// printable text (a cell per UTF-8 character), CR, LF (which returns as
// well, as the line discipline's ONLCR makes it), cursor up (ESC [ n A, not
// above the screen's top row), erase the line (ESC [ 2 K) or to its end
// (ESC [ K) and erase to the end of the screen (ESC [ J); other escape
// sequences are passed over. A character past the last column wraps onto a
// new row, and the row it wrapped from is marked so. Resized, it re-wraps
// its lines to the new width, as most terminals do. Every row is kept, those
// scrolled off the top too.
class TTerminalScreen {
 public:
  struct TRow {
    std::string Text;       // its characters, blanks at its end left off (unless it wrapped)
    std::size_t Cells = 0;  // the cells Text takes
    bool Wrapped = false;   // its line goes on in the next row
  };

  TTerminalScreen(int columns, int rows) : columns_(columns), rows_(rows) { Reset(); }

  void Feed(std::string_view bytes) {
    partial_.append(bytes);
    std::size_t at = 0;
    while (at < partial_.size()) {
      const std::size_t used = Take(std::string_view(partial_).substr(at));
      if (used == 0) break;  // the rest is a sequence not whole yet
      at += used;
    }
    partial_.erase(0, at);
  }

  void Resize(int columns, int rows) {
    // The lines as they were written, and where the cursor is in its line.
    std::vector<std::vector<std::string>> lines;
    std::size_t cursorLine = 0, cursorOffset = 0;
    for (std::size_t r = 0; r < cells_.size(); ++r) {
      if (r == 0 || !wrapped_[r - 1]) lines.emplace_back();
      if (r == row_) {
        cursorLine = lines.size() - 1;
        cursorOffset = lines.back().size() + static_cast<std::size_t>(col_);
      }
      lines.back().insert(lines.back().end(), cells_[r].begin(), cells_[r].end());
    }
    columns_ = columns;
    rows_ = rows;
    cells_.clear();
    wrapped_.clear();
    const std::size_t width = static_cast<std::size_t>(columns_);
    for (std::size_t l = 0; l < lines.size(); ++l) {
      const std::size_t first = cells_.size();
      const std::vector<std::string>& line = lines[l];
      for (std::size_t at = 0; at == 0 || at < line.size(); at += width) {
        cells_.emplace_back(line.begin() + static_cast<long>(std::min(at, line.size())),
                            line.begin() + static_cast<long>(std::min(at + width, line.size())));
        wrapped_.push_back(at + width < line.size());
      }
      if (l == cursorLine) {
        // A cursor past the line's end stays at its end; at the end of a
        // full row it waits to wrap.
        const std::size_t offset = std::min(cursorOffset, line.size());
        const bool waits = offset > 0 && offset % width == 0 && offset == line.size();
        row_ = first + offset / width - (waits ? 1 : 0);
        col_ = waits ? columns_ : static_cast<int>(offset % width);
      }
    }
    if (cells_.empty()) Reset();
    top_ = cells_.size() > static_cast<std::size_t>(rows_) ? cells_.size() - static_cast<std::size_t>(rows_) : 0;
    top_ = std::min(top_, row_);
  }

  // Every row from the first.
  std::vector<TRow> Rows() const {
    std::vector<TRow> rows;
    for (std::size_t r = 0; r < cells_.size(); ++r) {
      std::vector<std::string> cells = cells_[r];
      while (!wrapped_[r] && !cells.empty() && cells.back() == " ") cells.pop_back();
      TRow row;
      for (const std::string& cell : cells) row.Text += cell;
      row.Cells = cells.size();
      row.Wrapped = wrapped_[r];
      rows.push_back(row);
    }
    while (!rows.empty() && rows.back().Text.empty() && !rows.back().Wrapped) rows.pop_back();
    return rows;
  }

  // The lines as they were written: each row joined with the rows it
  // wrapped onto.
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    bool goesOn = false;
    for (const TRow& row : Rows()) {
      if (goesOn) {
        lines.back() += row.Text;
      } else {
        lines.push_back(row.Text);
      }
      goesOn = row.Wrapped;
    }
    return lines;
  }

  int Columns() const { return columns_; }

 private:
  void Reset() {
    cells_.assign(1, {});
    wrapped_.assign(1, false);
    row_ = 0;
    col_ = 0;
    top_ = 0;
  }

  // Takes one character or sequence from the front; 0: it is not whole.
  std::size_t Take(std::string_view text) {
    const unsigned char first = static_cast<unsigned char>(text[0]);
    if (first == 0x1b) return TakeEscape(text);
    if (first == '\r') {
      col_ = 0;
      return 1;
    }
    if (first == '\n') {
      NewRow();
      return 1;
    }
    if (first < 0x20 || first == 0x7f) return 1;
    const std::size_t length = (first & 0xE0) == 0xC0 ? 2 : (first & 0xF0) == 0xE0 ? 3 : (first & 0xF8) == 0xF0 ? 4 : 1;
    if (text.size() < length) return 0;
    Put(std::string(text.substr(0, length)));
    return length;
  }

  std::size_t TakeEscape(std::string_view text) {
    if (text.size() < 2) return 0;
    if (text[1] != '[') return 2;
    std::size_t at = 2;
    while (at < text.size() && (text[at] < 0x40 || text[at] > 0x7e)) ++at;
    if (at == text.size()) return 0;
    const std::string parameter(text.substr(2, at - 2));
    const int number = parameter.empty() ? 0 : std::atoi(parameter.c_str());
    std::vector<std::string>& row = cells_[row_];
    switch (text[at]) {
      case 'A': {
        const std::size_t up = static_cast<std::size_t>(std::max(1, number));
        row_ = row_ - std::min(up, row_ - top_);
        col_ = std::min(col_, columns_ - 1);
        break;
      }
      case 'K':
        if (number == 2) {
          row.clear();
        } else {
          row.resize(std::min(row.size(), static_cast<std::size_t>(col_)));
        }
        wrapped_[row_] = false;
        break;
      case 'J':
        row.resize(std::min(row.size(), static_cast<std::size_t>(col_)));
        cells_.resize(row_ + 1);
        wrapped_.resize(row_ + 1);
        wrapped_[row_] = false;
        break;
      default: break;
    }
    return at + 1;
  }

  void NewRow() {
    col_ = 0;
    ++row_;
    if (cells_.size() <= row_) {
      cells_.emplace_back();
      wrapped_.push_back(false);
    }
    if (row_ >= top_ + static_cast<std::size_t>(rows_)) top_ = row_ - static_cast<std::size_t>(rows_) + 1;
  }

  void Put(const std::string& cell) {
    if (col_ >= columns_) {
      wrapped_[row_] = true;
      NewRow();
    }
    std::vector<std::string>& row = cells_[row_];
    if (row.size() <= static_cast<std::size_t>(col_)) row.resize(static_cast<std::size_t>(col_) + 1, " ");
    row[static_cast<std::size_t>(col_)] = cell;
    ++col_;  // at columns_: waiting to wrap
  }

  int columns_;
  int rows_;
  std::vector<std::vector<std::string>> cells_;
  std::vector<bool> wrapped_;  // beside cells_
  std::size_t row_ = 0;
  int col_ = 0;
  std::size_t top_ = 0;  // the screen's top row
  std::string partial_;  // a sequence or character cut between two feeds
};

}  // namespace velmarin::test
