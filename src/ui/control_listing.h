#pragma once
#include <QWidget>
#include <string>

namespace velmarin {

// The window as a person reads it, one control a line in the order the
// window holds them: kind, name, place and size (in the window's own units,
// whatever the screen's scaling), shown or hidden, enabled or not, checked,
// and its caption or text. Two windows that list alike show the same
// controls, captions, board list and texts, whatever their pixels. A
// "placement" line after the first tells where the window's frame sits on
// its screen's free area, and, when the window was made to fit it, the size
// of the layout it scrolls ("scrolls WxH"). A control is marked "cut" when
// its caption (or a text box's line) does not fit it, and "crosses" when it
// reaches onto its group box's caption or frame, or into a group beside it.
std::string ControlListing(const QWidget& window);

}  // namespace velmarin
