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
// its screen's free area.
std::string ControlListing(const QWidget& window);

}  // namespace velmarin
