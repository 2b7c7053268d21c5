/*
 * Splits module idents into their fixed-position pieces and turns families, generations and
 * version numbers into text. IdentCode cuts out the ten characters that FamilyFromIdentCode
 * expects, and the family found there is what FamilyName takes. An ident that is too short or
 * unknown gives an empty or Unknown result, not an error.
 */
#include "board/board_vocabulary.h"

namespace velmarin {
namespace {

// The length check comes first because substr throws for a start past the end; an ident that ends
// inside the piece gives a shorter one.
std::string Part(std::string_view ident, std::size_t first, std::size_t count) {
  if (ident.size() < first) return {};
  return std::string(ident.substr(first - 1, count));
}

struct TFamilyRow {
  std::string_view Model;
  std::string_view Variants;
  TBoardFamily Family;
};

constexpr TFamilyRow kFamilies[] = {
    {"Q4C-1034", "012345689", TBoardFamily::Standard}, {"Q4S-1034", "012345689", TBoardFamily::Simultan},
    {"Q4D-1034", "0123", TBoardFamily::DA},            {"Q4C-1023", "0123", TBoardFamily::Count8},
    {"Q4C-1015", "0123", TBoardFamily::Inkremental},   {"Q4V-1034", "01", TBoardFamily::PCM},
    {"Q4I-1034", "4689", TBoardFamily::IXAM},          {"Q4V-1034", "5", TBoardFamily::IXAM},
};

}  // namespace

std::string IdentYear(std::string_view ident) { return Part(ident, 1, 4); }
std::string ModelCode(std::string_view ident) { return Part(ident, 6, 8); }
char VariantDigit(std::string_view ident) { return ident.size() >= 15 ? ident[14] : '\0'; }
std::string SerialNumber(std::string_view ident) { return Part(ident, 17, 4); }
std::string IdentCode(std::string_view ident) { return Part(ident, 6, 10); }

TBoardFamily FamilyFromIdentCode(std::string_view identCode) {
  if (identCode.size() != 10 || identCode[8] != '-') return TBoardFamily::Unknown;
  const std::string_view model = identCode.substr(0, 8);
  const char variant = identCode[9];
  for (const TFamilyRow& row : kFamilies) {
    // The model alone does not decide: "Q4V-1034" has two rows, variants 0 and 1 for PCM and 5 for
    // IXAM, so a variant that does not fit moves on to the next row.
    if (row.Model == model && row.Variants.find(variant) != std::string_view::npos) return row.Family;
  }
  return TBoardFamily::Unknown;
}

std::string FamilyName(TBoardFamily family) {
  switch (family) {
    case TBoardFamily::Standard: return "Velmarin Standard";
    case TBoardFamily::Simultan: return "Velmarin Simultan";
    case TBoardFamily::DA: return "Velmarin DA";
    case TBoardFamily::Count8: return "Velmarin Count8";
    case TBoardFamily::Inkremental: return "Velmarin Inkremental";
    case TBoardFamily::PCM: return "Velmarin PCM";
    case TBoardFamily::IXAM: return "Velmarin IXAM";
    case TBoardFamily::Unknown: break;
  }
  return {};
}

const char* GenerationText(TGeneration generation) {
  switch (generation) {
    case TGeneration::CI: return "CI";
    case TGeneration::CII: return "CII";
    case TGeneration::CIII: return "CIII";
  }
  return "";
}

// Shifts bind tighter than &, so each byte is moved down before it is masked; the top byte is
// ignored: 0x01000836 gives "0.8.54".
std::string VersionText(std::uint32_t version) {
  return std::to_string(version >> 16 & 0xFF) + "." + std::to_string(version >> 8 & 0xFF) + "." +
         std::to_string(version & 0xFF);
}

}  // namespace velmarin
