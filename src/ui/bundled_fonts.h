#pragma once

namespace velmarin {

// Makes the typefaces shipped in the "fonts" folder beside the program known
// to Qt. The Windows programs carry the window's face there, since Windows has
// none of its own that fits the window's captions; the Linux package takes it
// from the system instead and has no such folder.
void LoadBundledFonts();

}  // namespace velmarin
