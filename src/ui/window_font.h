#pragma once
#include <QFont>
#include <QWidget>

namespace velmarin {

// The 8-point sans-serif font of the program's windows. A narrow face keeps
// board idents inside the fixed control widths.
inline void ApplyWindowFont(QWidget* window) {
  QFont font("Liberation Sans", 8);
  font.setStyleHint(QFont::SansSerif);
  window->setFont(font);
}

}  // namespace velmarin
