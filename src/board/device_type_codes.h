#pragma once
#include <span>
#include <string>

namespace velmarin {

// A board type the unknown-device dialog offers, by the code it answers
// with (the code --device-type takes).
struct TDeviceTypeCode {
  int Code;
  const char* Name;  // as the dialog's choice reads, "Velmarin OEM (CI)"
};

// Every code the dialog can give, in its order: 10 to 18 for the first
// generation, 20 to 28 for the second, 30 to 37 and 39 for the third.
std::span<const TDeviceTypeCode> DeviceTypeCodes();

// The codes for people, three a line, each generation's lines led by its
// name ("CI:    10 OEM, 11 Opto, 12 Light,"), each line ending with a line
// end. The family's "Velmarin" and the generation in brackets are left
// out: the line names the generation.
std::string DeviceTypeCodeLines();

}  // namespace velmarin
