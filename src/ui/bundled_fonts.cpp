#include "ui/bundled_fonts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFontDatabase>

namespace velmarin {

void LoadBundledFonts() {
  const QDir folder(QCoreApplication::applicationDirPath() + "/fonts");
  for (const QString& file : folder.entryList({"*.ttf"}, QDir::Files, QDir::Name)) {
    QFontDatabase::addApplicationFont(folder.filePath(file));
  }
}

}  // namespace velmarin
