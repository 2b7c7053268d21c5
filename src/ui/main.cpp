// The program entry: options, the board backend, the main window and its dialogs.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "sim/board_sets.h"
#include "ui/about_dlg.h"
#include "ui/main_form.h"
#include "ui/program_context.h"
#include "ui/program_options.h"
#include "ui/unknown_sub_id.h"

namespace {

bool HasDisplay() {
  return std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr ||
         std::getenv("QT_QPA_PLATFORM") != nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace velmarin;
  // Options that need no window are answered before the GUI starts.
  const TProgramOptions early = ParseProgramOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (early.Help) {
    std::cout << ProgramHelp();
    return 0;
  }
  if (early.ListSets) {
    for (const sim::TBoardSet& set : sim::BoardSets()) std::cout << set.Name << "  " << set.Description << "\n";
    return 0;
  }
  // A picture can be taken without a display.
  if (early.Screenshot && !HasDisplay()) setenv("QT_QPA_PLATFORM", "offscreen", 1);

  QApplication application(argc, argv);
  QApplication::setApplicationName("Velmarin Update");
  application.setApplicationDisplayName("Velmarin Update");
  // Qt has taken its own options out of argv by now.
  const TProgramOptions options = ParseProgramOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!options.Error.empty()) {
    std::cerr << "velmarin-update: " << options.Error << "\n";
    return 2;
  }

  TProgramContext context(options.Simulate, options.SetName);
  TForm1 form(context.Link(), context);
  TSubIDDialog subIdDialog(&form);
  TAboutDialog aboutDialog(&form);
  form.SubIdDialog = &subIdDialog;
  form.AboutDialog = &aboutDialog;

  if (options.Screenshot) {
    QApplication::processEvents();
    if (!form.grab().save(QString::fromStdString(*options.Screenshot), "PNG")) {
      std::cerr << "velmarin-update: cannot write " << *options.Screenshot << "\n";
      return 1;
    }
    std::cout << *options.Screenshot << "\n";
    return 0;
  }
  return application.exec();
}
