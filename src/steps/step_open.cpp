#include "steps/step_open.h"

#include "board/board_registry.h"
#include "steps/update_host.h"

namespace velmarin {

TStepOpen OpenBoardForStep(TBoardLink& link, TUpdateHost& host) {
  const int board = host.CurrentBoard();
  if (OpenBoard(link, board) == 1) return TStepOpen::Opened;
  host.Log("   ...failed!");
  if (!host.AskReEnumerate()) return TStepOpen::Cancelled;
  if (OpenBoard(link, board) == 1) return TStepOpen::Opened;
  host.Log("   Manual ReEnumerate failed!");
  host.ShowReconnectFailed();
  return TStepOpen::ReconnectFailed;
}

}  // namespace velmarin
