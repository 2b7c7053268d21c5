#pragma once
#include <QFont>
#include <QWidget>

namespace velmarin {

// The 8-point sans-serif font of the program's windows. A narrow face keeps
// board idents inside the fixed control widths.
inline QFont WindowFont() {
  QFont font("Liberation Sans", 8);
  font.setStyleHint(QFont::SansSerif);
  return font;
}

inline void ApplyWindowFont(QWidget* window) { window->setFont(WindowFont()); }

}  // namespace velmarin
