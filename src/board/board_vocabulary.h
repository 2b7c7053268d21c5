#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace velmarin {

// A board's module ident, e.g. "2005-Q4C-1034-9-0493": year, model code,
// variant digit and serial number, counted from character 1.
inline constexpr std::size_t kModuleIdentLength = 20;

std::string IdentYear(std::string_view ident);     // characters 1..4
std::string ModelCode(std::string_view ident);     // characters 6..13, "Q4C-1034"
char VariantDigit(std::string_view ident);         // character 15, or '\0'
std::string SerialNumber(std::string_view ident);  // characters 17..20
std::string IdentCode(std::string_view ident);     // characters 6..15, "Q4C-1034-9"

enum class TBoardFamily { Unknown, Standard, Simultan, DA, Count8, Inkremental, PCM, IXAM };

// The family an ident code ("Q4C-1034-9") names, or Unknown.
TBoardFamily FamilyFromIdentCode(std::string_view identCode);
// "Velmarin Standard", ...; empty for Unknown.
std::string FamilyName(TBoardFamily family);

// Hardware generation of a board's FPGA and configuration device.
enum class TGeneration { CI = 1, CII = 2, CIII = 3 };
const char* GenerationText(TGeneration generation);  // "CI", "CII", "CIII"

// A controller firmware version (major, minor, build in the low three bytes) as "0.8.54".
std::string VersionText(std::uint32_t version);

}  // namespace velmarin
