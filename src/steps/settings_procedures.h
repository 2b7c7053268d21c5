#pragma once
#include <string>

namespace velmarin {

class TBoardLink;
class TUpdateHost;

// Bodies of the three settings steps on the open CurrentBoard (whose protocol
// is not 0). A write to the board that does not verify fails the step.
void UpdateCalibrationValuesBody(TBoardLink& link, TUpdateHost& host);
void UpdateDACDataBody(TBoardLink& link, TUpdateHost& host);
void UpdateAlteraDataBody(TBoardLink& link, TUpdateHost& host);

// Service commands of the service panel: each writes its header, opens the
// board (asking for a reconnect when that fails), sets the value, closes the
// board and writes "*** Finished ***".
void btnSetFrontendRevision12Click(TBoardLink& link, TUpdateHost& host);
void btnSetFrontendRevision13Click(TBoardLink& link, TUpdateHost& host);
void btnSetFrontendRevision14Click(TBoardLink& link, TUpdateHost& host);
// The DAC type of the combo box text; a text that is none of the five DAC
// names does nothing at all.
void btnSetDACTypeClick(TBoardLink& link, TUpdateHost& host, const std::string& comboText);

}  // namespace velmarin
