#pragma once
#include <cstdint>

namespace velmarin {

class TBoardLink;
class TUpdateHost;

// The body of the Flashdata step on the open CurrentBoard: the frontend
// revision fix of early Standard boards, then the boot sequence.
void UpdateFlashDataBody(TBoardLink& link, TUpdateHost& host);

// True for the early Standard boards ("2005-Q4C-1034-9-" with these serial
// numbers) whose frontend revision is corrected to 1.4.
bool InFrontendFixList(int serialNumber);

// Creates or updates the boot sequence block and its entry table on a
// second-generation board, writing only bytes that differ. -1 when a
// precondition fails; 0 otherwise (also on first-generation boards, which get
// nothing); -99 when a byte could not be written (the run is then failed).
std::int32_t WriteBootSequence(TBoardLink& link, TUpdateHost& host, std::int32_t board);

// Brings entries 0x1B00 and 0x1B08 of an existing boot sequence up to date with
// the calibration bytes they copy, after the calibration step has written
// them. 0 (also when there is nothing to do); -99 with the run failed when the
// board could not be read or written.
std::int32_t RefreshCalibrationEntries(TBoardLink& link, TUpdateHost& host, std::int32_t board);

}  // namespace velmarin
