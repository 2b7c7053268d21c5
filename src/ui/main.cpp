// The program entry: options, the board backend, the main window and its dialogs.
#include <QApplication>
#include <cstdlib>
#include <iostream>

#include "sim/board_sets.h"
#include "ui/about_dlg.h"
#include "ui/main_form.h"
#include "app/program_context.h"
#include "app/program_options.h"
#include "ui/unknown_sub_id.h"

namespace {

bool HasDisplay() {
  return std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr ||
         std::getenv("QT_QPA_PLATFORM") != nullptr;
}

bool SavePicture(QWidget& window, const std::string& file) {
  if (window.grab().save(QString::fromStdString(file), "PNG")) return true;
  std::cerr << "velmarin-update: cannot write " << file << "\n";
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace velmarin;
  // Options are checked before the GUI starts and before any board is touched.
  const TProgramOptions options = ParseProgramOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!options.Error.empty()) {
    std::cerr << "velmarin-update: " << options.Error << "\n";
    return 2;
  }
  if (options.Help) {
    std::cout << ProgramHelp();
    return 0;
  }
  if (options.ListSets) {
    for (const sim::TBoardSet& set : sim::BoardSets()) std::cout << set.Name << "  " << set.Description << "\n";
    return 0;
  }
  // Pictures and unattended runs need no display; the window does.
  if ((options.Screenshot || options.Unattended) && !HasDisplay()) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  } else if (!HasDisplay()) {
    std::cerr << "velmarin-update: no display to show the window on (DISPLAY and WAYLAND_DISPLAY are not set); "
                 "--unattended updates a board without one\n";
    return 2;
  }

  int qtArgc = 1;
  QApplication application(qtArgc, argv);
  QApplication::setApplicationName("Velmarin Update");

  TProgramContext context(options);
  if (!context.Error().empty()) {
    std::cerr << "velmarin-update: " << context.Error() << "\n";
    return 2;
  }
  // Waits for the boards (the 3 s after the loader, a bulk erase, EEPROM
  // retries) keep the window answering.
  context.SetEventPump([] { QApplication::processEvents(); });
  TForm1 form(context.Link(), context);
  TSubIDDialog subIdDialog(&form);
  TAboutDialog aboutDialog(&form);
  form.SubIdDialog = &subIdDialog;
  form.AboutDialog = &aboutDialog;
  if (options.Steps) {
    form.chkUpdateFlashData->setChecked(options.Steps->FlashData);
    form.CheckBox1->setChecked(options.Steps->Rpd);
    form.CheckBox2->setChecked(options.Steps->Calibration);
    form.chkUpdateFirmware->setChecked(options.Steps->Firmware);
  }

  int status = 0;
  if (options.Unattended) {
    // The scan's lines first, then every line as it is appended.
    std::cout << form.Memo1->toPlainText().toStdString() << std::endl;
    form.Unattended = TUnattendedAnswers{options.DeviceType.value_or(0)};
    form.RadioButtons[static_cast<std::size_t>(options.Board)]->setChecked(true);
    form.RadioButton2Click();
    if (options.AllBoards) {
      form.CheckBox3->setChecked(true);
      form.CheckBox3Click();
    }
    form.Button1Click();
    status = form.Sequence.UpdateFailed() ? 1 : 0;
    QApplication::processEvents();
    if (options.Screenshot && !SavePicture(form, *options.Screenshot)) status = 1;
  } else if (options.Screenshot) {
    QApplication::processEvents();
    if (!SavePicture(form, *options.Screenshot)) return 1;
    std::cout << *options.Screenshot << "\n";
  } else {
    status = application.exec();
  }
  const std::string saved = context.SaveBoards();
  if (!saved.empty()) {
    std::cerr << "velmarin-update: " << saved << "\n";
    return 1;
  }
  return status;
}
