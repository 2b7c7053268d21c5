#pragma once
#include <QWidget>

namespace velmarin {

// Moves a shown window so that its frame (title bar and borders included) sits
// centred on the screen's free area, wholly on it. A frame larger than the
// free area keeps its title bar and left edge on the screen, so the window can
// always be grabbed and moved.
void PlaceCentredOnScreen(QWidget& window);

// Makes a shown window whose frame is larger than its screen's free area (a
// dialog of fixed size at a high scaling on a small screen) as small as that
// area, its controls in a scrolled pane, so that it fits wholly on the screen
// and every control can still be reached. A window that fits is left as it is.
// A footer (a status bar along the window's foot) stays out of the pane, at
// the foot of the fitted window, always in sight.
void FitOnScreen(QWidget& window, QWidget* footer = nullptr);

// Both, for a dialog being shown.
void FitAndCentreOnScreen(QWidget& window);

}  // namespace velmarin
