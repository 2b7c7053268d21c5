#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "steps/failure_reason.h"

namespace velmarin {

// One step of a board's pass as it ended.
struct TStepRecord {
  std::string Name;    // "Flashdata", "RPD", "Firmware", ...
  // "ok", "failed", "nothing to do", "up to date" (compared first, the board
  // held every byte already: nothing written)
  std::string Result;
  std::uint64_t DurationMs = 0;
  TFailureReason Reason;  // why it failed; empty otherwise
  // The data bytes the step wrote to the board: into its EEPROM, or its
  // configuration device (each page programmed, 256 bytes).
  std::uint64_t BytesWritten = 0;
};

// What one pass did to one board.
struct TBoardPassRecord {
  int Index = 0;
  std::string Place;             // where the board is plugged in ("1-4.2"); empty when not known
  std::string Ident;             // as the board's settings named it when the pass began
  std::string SerialNumber;
  std::string Family;            // empty when not known
  std::string Generation;        // "CI", "CII", "CIII"; empty when not known
  // The versions as the board reports them (its version command, as --list
  // shows them: "0.8.52").
  std::string FirmwareBefore;    // the controller firmware that ran; empty: none
  // The firmware the board starts with next time; empty: none (a controller
  // without firmware); unset until a step changes it, then the one before.
  std::optional<std::string> FirmwareAfter;
  std::string FpgaImageWritten;  // empty: none
  std::string FirmwareWritten;   // empty: none
  std::vector<TStepRecord> Steps;
  std::string Result;            // "ok", "failed" or "not started"
  TFailureReason Reason;         // why it failed or did not start; empty otherwise
  std::vector<std::string> Log;
  std::string Started;           // UTC, ISO 8601, when the pass began and ended
  std::string Ended;
  std::uint64_t DurationMs = 0;  // on the program's clock
  // The read-back of the configuration device: "ok" (read back and equal;
  // compared first, the device was read whole and found equal), "failed",
  // "not run" (not asked for, no RPD step, or the RPD step did not get that
  // far or wrote nothing; a board never opened), "skipped" (--no-verify on a
  // pass with the RPD step); empty for a board whose own run ended without
  // its report.
  std::string Verify;
  // Whether any data byte was written to the board's EEPROM or configuration
  // device (false for a board never opened); unset when not known (a
  // board's own run that ended without its report).
  std::optional<bool> Changed;
};

// A whole run: its boards in the order they were updated, and every log line.
struct TRunRecord {
  std::string Program;  // name and version
  std::string Started;  // UTC, ISO 8601
  std::vector<TBoardPassRecord> Boards;
  std::string Result;
  TFailureReason Reason;  // why the run failed: its first failed board's, or its own
  std::vector<std::string> Log;
};

}  // namespace velmarin
