/*
 * Moves the handler out and back around a whole-record reset.
 */
#include "board/board_record.h"

namespace velmarin {

void TBoard::Clear() {
  std::unique_ptr<TDigitalIOHandler> handler = std::move(DigitalIO);
  *this = TBoard{};
  DigitalIO = std::move(handler);
}

}  // namespace velmarin
