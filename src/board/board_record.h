#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "board/board_vocabulary.h"
#include "link/digital_io.h"

namespace velmarin {

// What identification decodes from a board's settings block and kind code; it
// is cleared and refilled as a whole.
struct TBoardIdentification {
  std::uint8_t AnalogInputs = 0;
  std::uint8_t AnalogInputBytes = 0;
  std::uint16_t AnalogInputRate = 0;
  std::uint8_t AnalogOutputs = 0;
  std::uint8_t AnalogOutputBytes = 0;
  std::uint16_t AnalogOutputRate = 0;
  std::uint8_t DigitalLines = 0;
  std::uint8_t Counters = 0;
  std::uint8_t CounterBytes = 0;
  std::uint16_t CounterClock = 0;
  std::string BoardName;    // up to 32 characters
  std::string MakerText1;   // up to 32 characters
  std::string MakerText2;   // up to 32 characters
  std::string ProductName;  // up to 32 characters
  std::string ModuleIdent;  // up to 20 characters
  std::string ExtraText32;
  std::string ExtraText10;
  std::string DateDay;
  std::string DateMonth;
  std::string DateYear;
  std::uint8_t AdcType = 0;
  std::uint32_t KindClass = 0;
  std::string DacTypeText;  // upper case
  std::uint8_t DacType = 0;

  friend bool operator==(const TBoardIdentification&, const TBoardIdentification&) = default;
};

// Capability flags set from the kind code; only ever set, never cleared.
struct TCapabilityFlags {
  bool C1 = false, C2 = false, C3 = false, C4 = false, C5 = false, C6 = false;
  bool C7 = false, C8 = false, C9 = false;
};

// Everything the program knows about the board at one board index.
struct TBoard {
  std::uint32_t Register31Value = 0;  // bytes 0 and 2 exchanged, byte 3 dropped
  std::string SpareText1;             // kept for other users of the record
  std::string SpareText2;
  TBoardIdentification Identification;
  std::uint32_t Register30Value = 0;
  std::uint32_t BoardClockHz = 0;
  std::uint32_t KindCode = 0;  // register 39: decides the channel layout
  std::uint32_t Register127Value = 0;
  std::uint32_t Register59Value = 0;
  std::uint32_t Register61Value = 0;
  TCapabilityFlags CapabilityFlags;
  std::uint32_t FieldAfterC6 = 0;  // set to 10 by capability derivation
  std::uint32_t HighWidth = 0;
  std::array<std::uint32_t, 16> CalibrationTable{};
  std::uint32_t LowWidth = 0;
  // The board's digital I/O handler; created at the first identification and
  // kept until the program ends.
  std::unique_ptr<TDigitalIOHandler> DigitalIO;

  // Clears every field; the digital I/O handler outlives a cleared record.
  void Clear();
};

}  // namespace velmarin
