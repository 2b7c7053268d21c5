/*
 * Finds out whether Qt could open a window before a QApplication is made. With QT_QPA_PLATFORM
 * empty the display check alone decides; otherwise each listed platform is looked up among the
 * plugins' metadata keys and, if found, has its display checked. The first usable entry ends the
 * search with an empty answer.
 */
#include "ui/window_platform.h"
#include "platform/files/utf8_path.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QPluginLoader>
#include <QStringList>
#include <filesystem>
#include <set>

#include "program/display_available.h"

namespace velmarin {
namespace {

// The platform names the installed plugins answer to, read from their
// metadata without loading them.
std::set<std::string> InstalledPlatforms(const std::string& programPath) {
  QStringList folders{QLibraryInfo::path(QLibraryInfo::PluginsPath) + "/platforms"};
  for (const char* variable : {"QT_PLUGIN_PATH", "QT_QPA_PLATFORM_PLUGIN_PATH"}) {
    const QString value = qEnvironmentVariable(variable);
    for (const QString& folder : value.split(QDir::listSeparator(), Qt::SkipEmptyParts)) {
      // QT_PLUGIN_PATH names plugin roots with a platforms folder below them; the other variable
      // names the folders that hold the platform plugins themselves.
      folders << (QString(variable) == "QT_PLUGIN_PATH" ? folder + "/platforms" : folder);
    }
  }
  const std::filesystem::path program = Utf8Path(programPath);
  if (program.has_parent_path()) folders << QString::fromStdString(Utf8Name(program.parent_path() / "platforms"));
  std::set<std::string> names;
  for (const QString& folder : folders) {
    for (const QString& file : QDir(folder).entryList(QDir::Files)) {
      const QJsonObject meta = QPluginLoader(folder + "/" + file).metaData().value("MetaData").toObject();
      for (const QJsonValue key : meta.value("Keys").toArray()) names.insert(key.toString().toLower().toStdString());
    }
  }
  return names;
}

}  // namespace

std::string WindowProblem(const std::string& programPath) {
  const QString chosen = qEnvironmentVariable("QT_QPA_PLATFORM");
  if (chosen.isEmpty()) return DisplayProblem("");
  const std::set<std::string> installed = InstalledPlatforms(programPath);
  std::string problem;
  for (const QString& entry : chosen.split(';', Qt::SkipEmptyParts)) {
    const std::string platform = entry.toStdString();
    // An entry may carry options after a colon: 'Foo:bar=1' is looked up as 'foo', lower-cased
    // like the installed keys, while DisplayProblem gets the whole entry.
    const std::string name = entry.section(':', 0, 0).toLower().toStdString();
    std::string why;
    if (installed.count(name) == 0) {
      why = "the Qt platform '" + name + "' (QT_QPA_PLATFORM) is not installed";
      if (!installed.empty()) {
        why += "; installed:";
        for (const std::string& known : installed) why += " " + known;
      }
    } else {
      why = DisplayProblem(platform);
    }
    if (why.empty()) return {};
    // When every entry fails, the first one's reason is the one reported.
    if (problem.empty()) problem = why;
  }
  // A value of semicolons alone is not empty yet yields no entries, so no reason was collected.
  return problem.empty() ? "QT_QPA_PLATFORM names no platform" : problem;
}

}  // namespace velmarin
