/*
 * Keeps the table of device type codes with their dialog names and turns it into short text for
 * people. DeviceTypeCodes hands out a view of the constant table, so a caller owns nothing.
 * DeviceTypeCodeLines walks the same table, taking the generation from each code and the short
 * label from each name through ShortName.
 */
#include "board/device_type_codes.h"

#include <iterator>
#include <string_view>

namespace velmarin {
namespace {

// Entries of one generation must stay together: DeviceTypeCodeLines starts a new labelled line
// each time the tens digit changes, so a stray entry would repeat a label.
constexpr TDeviceTypeCode kCodes[] = {
    {10, "Velmarin OEM (CI)"},
    {11, "Velmarin Opto (CI)"},
    {12, "Velmarin Light (CI)"},
    {13, "Velmarin OEM Simultan (CI)"},
    {14, "Velmarin Opto Simultan (CI)"},
    {15, "Velmarin Light Simultan (CI)"},
    {16, "Velmarin Count 8 (CI)"},
    {17, "Velmarin Inkremental (CI)"},
    {18, "Velmarin DA (CI)"},
    {20, "Velmarin OEM (CII)"},
    {21, "Velmarin Opto (CII)"},
    {22, "Velmarin Light (CII)"},
    {23, "Velmarin OEM Simultan (CII)"},
    {24, "Velmarin Opto Simultan (CII)"},
    {25, "Velmarin Light Simultan (CII)"},
    {26, "Velmarin Count 8 (CII)"},
    {27, "Velmarin Inkremental (CII)"},
    {28, "Velmarin DA (CII)"},
    {30, "Velmarin OEM (CIII)"},
    {31, "Velmarin Opto (CIII)"},
    {32, "Velmarin Light (CIII)"},
    {33, "Velmarin OEM Simultan (CIII)"},
    {34, "Velmarin Opto Simultan (CIII)"},
    {35, "Velmarin Light Simultan (CIII)"},
    {36, "Velmarin Count 8 (CIII)"},
    {37, "Velmarin Inkremental (CIII)"},
    {39, "Velmarin PCM (CIII)"},
};

// "Velmarin OEM (CI)" as "OEM".
std::string_view ShortName(std::string_view name) {
  constexpr std::string_view family = "Velmarin ";
  if (name.starts_with(family)) name.remove_prefix(family.size());
  // A name without a bracket is returned whole.
  const std::size_t bracket = name.rfind(" (");
  return bracket == std::string_view::npos ? name : name.substr(0, bracket);
}

}  // namespace

std::span<const TDeviceTypeCode> DeviceTypeCodes() { return kCodes; }

std::string DeviceTypeCodeLines() {
  constexpr const char* kGenerations[] = {"CI:    ", "CII:   ", "CIII:  "};
  constexpr std::size_t kLabel = 7;
  constexpr int kOnALine = 3;
  std::string lines;
  int generation = -1;
  int onLine = 0;
  for (const TDeviceTypeCode& type : kCodes) {
    // Code 18 gives 0 and code 39 gives 2. The result indexes kGenerations, so codes must stay
    // within 10 to 39.
    const int its = type.Code / 10 - 1;
    if (its != generation) {
      if (generation >= 0) lines += "\n";
      generation = its;
      lines += kGenerations[its];
      onLine = 0;
    } else if (onLine == kOnALine) {
      // The fourth entry of a generation wraps, indented by the label's width to stand under the
      // first.
      lines += ",\n" + std::string(kLabel, ' ');
      onLine = 0;
    } else {
      lines += ", ";
    }
    lines += std::to_string(type.Code) + " " + std::string(ShortName(type.Name));
    ++onLine;
  }
  return lines + "\n";
}

}  // namespace velmarin
