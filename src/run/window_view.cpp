#include "run/window_view.h"

#include "run/update_engine.h"

namespace velmarin {
namespace {

constexpr unsigned kAllRunControls =
    kUpdateButton | kInfoButton | kQuitButton | kFlashDataBox | kRpdBox | kCalibrationBox | kFirmwareBox | kAdvancedBox |
    kVerifyBox | kSkipUnchangedBox;
// Flashdata, RPD and Calibration stay disabled after a run until the program restarts.
constexpr unsigned kAfterRunControls = kUpdateButton | kInfoButton | kQuitButton | kFirmwareBox | kAdvancedBox | kVerifyBox |
                                     kSkipUnchangedBox;

}  // namespace

void TWindowView::Observe(const TRunEvent& event) {
  std::visit(TEventCases{
                 [this](const run_event::TRequested&) {
                   window_.SetStepGauge(0, 100, 0);
                   window_.SetControlsEnabled(kAllRunControls, false);
                 },
                 [this](const run_event::TDeclined&) { window_.SetControlsEnabled(kAllRunControls, true); },
                 [this](const run_event::TStarted&) { window_.SetRunningNotice(kRunningText); },
                 [this](const run_event::TBoardOpening& opening) { window_.SetStatusBoard(opening.Index); },
                 [this](const run_event::TPassBegun& begun) {
                   if (begun.BareController) window_.UncheckRpdAndCalibration();
                 },
                 [this](const run_event::TProgress& progress) {
                   window_.SetStepGauge(progress.StepMin, progress.StepMax, progress.StepPosition);
                   if (progress.OverallPercent >= 0) window_.SetOverallGauge(progress.OverallPercent);
                   if (!progress.Estimate.empty()) window_.SetEstimate(progress.Estimate);
                 },
                 [this](const run_event::TOverallAdvanced& advanced) { window_.SetOverallGauge(advanced.OverallPercent); },
                 [this](const run_event::TLogLine& line) { window_.Log(line.Line); },
                 [this](const run_event::TQuestionAsked& asked) {
                   if (asked.Closing) window_.SetRunningNotice("");
                 },
                 [this](const run_event::TPassEnded& ended) {
                   if (ended.Pass->Result != "not started") window_.SetStatusBoard(ended.Pass->Index);
                 },
                 [this](const run_event::TPassClosed&) {
                   window_.SetStepGauge(0, 100, 0);
                   window_.SetOverallGauge(0);
                 },
                 [this](const run_event::TEnded&) { window_.SetControlsEnabled(kAfterRunControls, true); },
                 [](const auto&) {},
             },
             event);
}

}  // namespace velmarin
