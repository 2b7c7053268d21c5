/*
 * Turns recorded presses into settings of the form's own controls and plays them through its
 * handlers. All presses are parsed before anything touches the form, so one unreadable press
 * leaves it alone. The playing waits in a zero timer for the event loop, then alternates board
 * looks with presses and closes the form.
 */
#include "ui/window_replay.h"

#include <QTimer>
#include <ostream>

#include "program/program_options.h"
#include "ui/main_form.h"

namespace velmarin {
namespace {

struct TWindowPress {
  TStepSelection Steps{false, false, false, false};
  int Board = 0;
  bool All = false;
};

void Press(TForm1& form, const TWindowPress& press) {
  // "All devices" is the hidden box's mode; the box itself also frees the
  // board choice, absent boards included, so the mode is set alone.
  form.SetAllDevices(press.All);
  if (!press.All) {
    form.RadioButtons[static_cast<std::size_t>(press.Board)]->setChecked(true);
    // setChecked emits no clicked signal, so the handler is called directly.
    form.RadioButton2Click();
  }
  form.chkUpdateFlashData->setChecked(press.Steps.FlashData);
  form.CheckBox1->setChecked(press.Steps.Rpd);
  form.CheckBox2->setChecked(press.Steps.Calibration);
  form.chkUpdateFirmware->setChecked(press.Steps.Firmware);
  form.chkVerify->setChecked(press.Steps.Verify);
  form.chkSkipUnchanged->setChecked(press.Steps.SkipUnchanged);
  form.Button1Click();
}

}  // namespace

bool ReplayInWindow(TForm1& form, const std::vector<TRecordedPress>& presses,
                    const std::vector<TRecordedAnswer>& answers, std::ostream& errors,
                    std::function<bool()> lookDue) {
  std::vector<TWindowPress> replayed;
  for (std::size_t n = 0; n < presses.size(); ++n) {
    TWindowPress press;
    std::string problem;
    // A dash is not parsed: the selection keeps its initial false steps.
    if (presses[n].Steps != "-") {
      const std::optional<TStepSelection> steps = ParseSteps(presses[n].Steps, problem);
      if (!steps) {
        errors << "velmarin-update: the recording's press " << n + 1 << " cannot be replayed: " << problem << "\n";
        return false;
      }
      press.Steps = *steps;
    }
    // Set after the parsed steps, whose assignment replaces the whole selection, these two fields
    // included.
    press.Steps.Verify = presses[n].Verify;
    press.Steps.SkipUnchanged = presses[n].SkipUnchanged;
    if (!ParseBoardChoice(presses[n].Board, press.Board, press.All)) {
      errors << "velmarin-update: the recording's press " << n + 1 << " cannot be replayed: board '"
             << presses[n].Board << "' is not one of 0, 1, 2, 3, all\n";
      return false;
    }
    replayed.push_back(press);
  }
  form.AnswerAsRecorded(answers);
  // The lambda runs after this function has returned, so it copies the presses and lookDue. The
  // form is held by reference; as the timer's context, its destruction cancels a call still
  // waiting.
  QTimer::singleShot(0, &form, [&form, replayed, lookDue] {
    // Each look takes one recorded look; a look taken by the window's own
    // timer in between is as good.
    const auto followBoards = [&] {
      // lookDue is asked before each look. The loop ends when it says no or when
      // LookForBoardChanges returns false, and with an empty lookDue no look is taken here.
      while (lookDue && lookDue() && form.LookForBoardChanges()) {
      }
    };
    for (const TWindowPress& press : replayed) {
      followBoards();
      Press(form, press);
    }
    followBoards();
    form.close();
  });
  return true;
}

}  // namespace velmarin
