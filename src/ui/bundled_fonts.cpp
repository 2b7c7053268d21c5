#include "ui/bundled_fonts.h"

#include <QApplication>
#include <QDir>
#include <QFontDatabase>

#include "ui/window_font.h"

namespace velmarin {

void LoadBundledFonts() {
  const QDir folder(QCoreApplication::applicationDirPath() + "/fonts");
  for (const QString& file : folder.entryList({"*.ttf"}, QDir::Files, QDir::Name)) {
    QFontDatabase::addApplicationFont(folder.filePath(file));
  }
  // Without a class name this also drops the system's fonts for single
  // classes (QMessageBox's among them).
  QApplication::setFont(WindowFont());
}

}  // namespace velmarin
