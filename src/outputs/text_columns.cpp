#include "outputs/text_columns.h"

#include <cstdint>

namespace velmarin {
namespace {

// One character of UTF-8 text: its code point and its length in bytes; a
// byte that starts no well-formed character is a character of its own.
struct TCharacter {
  std::uint32_t Code = 0;
  std::size_t Bytes = 1;
  bool Valid = false;
};

TCharacter CharacterAt(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t n) { return static_cast<unsigned char>(text[at + n]); };
  const unsigned char first = byte(0);
  TCharacter character{first, 1, first < 0x80};
  if (character.Valid) return character;
  std::size_t length = 0;
  std::uint32_t code = 0;
  if ((first & 0xE0) == 0xC0) {
    length = 2;
    code = first & 0x1F;
  } else if ((first & 0xF0) == 0xE0) {
    length = 3;
    code = first & 0x0F;
  } else if ((first & 0xF8) == 0xF0) {
    length = 4;
    code = first & 0x07;
  } else {
    return character;
  }
  if (at + length > text.size()) return character;
  for (std::size_t n = 1; n < length; ++n) {
    if ((byte(n) & 0xC0) != 0x80) return character;
    code = (code << 6) | (byte(n) & 0x3F);
  }
  // Overlong forms and surrogates are no characters.
  static constexpr std::uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kLeast[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return character;
  return {code, length, true};
}

struct TRange {
  std::uint32_t First, Last;
};

bool Within(std::uint32_t code, const TRange* begin, const TRange* end) {
  for (const TRange* range = begin; range != end; ++range) {
    if (code >= range->First && code <= range->Last) return true;
  }
  return false;
}

std::size_t ColumnsOf(const TCharacter& character) {
  if (!character.Valid) return 1;
  const std::uint32_t code = character.Code;
  if (code < 0x20 || (code >= 0x7F && code < 0xA0)) return 0;
  static constexpr TRange kNone[] = {
      {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF},
      {0x200B, 0x200F}, {0x20D0, 0x20FF}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F},
  };
  static constexpr TRange kWide[] = {
      {0x1100, 0x115F},   {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF}, {0x4E00, 0x9FFF},
      {0xA000, 0xA4CF},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE30, 0xFE4F}, {0xFF00, 0xFF60},
      {0xFFE0, 0xFFE6},   {0x1F300, 0x1F64F}, {0x1F900, 0x1F9FF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
  };
  if (Within(code, std::begin(kNone), std::end(kNone))) return 0;
  if (Within(code, std::begin(kWide), std::end(kWide))) return 2;
  return 1;
}

}  // namespace

std::size_t TextColumns(std::string_view text) {
  std::size_t columns = 0;
  for (std::size_t at = 0; at < text.size();) {
    const TCharacter character = CharacterAt(text, at);
    columns += ColumnsOf(character);
    at += character.Bytes;
  }
  return columns;
}

std::string CutToColumns(std::string_view text, std::size_t columns, std::string_view mark) {
  if (TextColumns(text) <= columns) return std::string(text);
  const std::size_t markColumns = TextColumns(mark);
  const bool marked = markColumns <= columns;
  const std::size_t room = marked ? columns - markColumns : columns;
  std::size_t used = 0;
  std::size_t kept = 0;
  for (std::size_t at = 0; at < text.size();) {
    const TCharacter character = CharacterAt(text, at);
    const std::size_t width = ColumnsOf(character);
    if (used + width > room) break;
    used += width;
    at += character.Bytes;
    kept = at;
  }
  std::string cut(text.substr(0, kept));
  // The mark follows the last word, not the space after it.
  while (marked && !cut.empty() && cut.back() == ' ') cut.pop_back();
  if (marked) cut += mark;
  return cut;
}

}  // namespace velmarin
