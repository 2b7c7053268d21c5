#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace velmarin {

// The columns UTF-8 text takes on a terminal: one per character ("ü" is one,
// though two bytes), two for a wide one (CJK, most emoji), none for a
// combining mark or a control character. A byte that is no part of a
// character takes one, as the terminal shows it.
std::size_t TextColumns(std::string_view text);

// The text as it fits `columns` columns: whole when it fits, else as much of
// it as fits with `mark` at its end ("the controller has…"), no character
// split. A mark wider than the columns is left out.
std::string CutToColumns(std::string_view text, std::size_t columns, std::string_view mark);

}  // namespace velmarin
