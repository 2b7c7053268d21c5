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

}  // namespace velmarin
