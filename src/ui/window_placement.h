#pragma once
#include <QWidget>

namespace velmarin {

// Moves a shown window so that its frame (title bar and borders included) sits
// centred on the screen's free area, wholly on it. A frame larger than the
// free area keeps its title bar and left edge on the screen, so the window can
// always be grabbed and moved.
void PlaceCentredOnScreen(QWidget& window);

}  // namespace velmarin
