#pragma once

namespace velmarin {

// Makes the typefaces shipped in the "fonts" folder beside the program known
// to Qt. The Windows programs carry the window's face there, since Windows has
// none of its own that fits the window's captions; the Linux package takes it
// from the system instead and has no such folder. The window's face
// (window_font.h) is then the application's font, so that every window and
// message box is drawn in it, not only those given ApplyWindowFont (the
// system's own message font, a serif face under wine, otherwise). Called once
// the QApplication is made.
void LoadBundledFonts();

}  // namespace velmarin
