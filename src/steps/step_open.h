#pragma once

namespace velmarin {

class TBoardLink;
class TUpdateHost;

enum class TStepOpen {
  Opened,           // the board is open; the caller closes it
  Cancelled,        // the user cancelled the reconnect question
  ReconnectFailed,  // the board did not open after the reconnect either
};

// Opens the run's board for a step or a service command. When that fails the
// user is asked to reconnect the board and it is tried once more.
TStepOpen OpenBoardForStep(TBoardLink& link, TUpdateHost& host);

}  // namespace velmarin
