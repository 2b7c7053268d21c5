#include "program/console_program.h"

#include <chrono>
#include <memory>
#include <ostream>
#include <thread>

#include "console/console_window.h"
#include "modes/list_watch.h"
#include "modes/parallel_run.h"
#include "modes/serial_places.h"
#include "modes/station_run.h"
#include "modes/unattended_run.h"
#include "outputs/board_listing.h"
#include "outputs/message_lines.h"
#include "outputs/output_file.h"
#include "outputs/pass_log.h"
#include "outputs/run_ending.h"
#include "outputs/run_report.h"
#include "platform/process/child_process.h"
#include "platform/process/stop_request.h"
#include "platform/process/terminal.h"
#include "program/program_context.h"
#include "program/program_version.h"
#include "run/board_changes.h"
#include "sim/sets/board_sets.h"

namespace velmarin {
namespace {

bool StopRequested(const TConsoleProgram& program) { return program.Stop != nullptr && program.Stop->Requested(); }

// A run that ends before its boards: its report says why.
int EndWithoutBoards(const TConsoleProgram& program, TProgramContext* context, int status, const std::string& line,
                     const TFailureReason& reason, TChannelWriter* channel = nullptr) {
  return EndRun(context, status, program.Options,
                [&](int final, const TRunEnding& ending) { return ReportWithoutBoards({line}, reason, final, ending); },
                program.Errors, channel);
}

// The board folder's files that cannot be read, as boards that cannot be
// read: "1-2  no index  board1.vboard cannot be read: is truncated: ...".
std::vector<TListedBoard> UnreadableBoards(const TProgramContext& context) {
  std::vector<TListedBoard> boards;
  for (const sim::TUnreadableBoardFile& file : context.UnreadableBoardFiles()) {
    TListedBoard board;
    board.Place = file.Place;
    board.Problem = file.File + " cannot be read: " + file.Fault;
    boards.push_back(std::move(board));
  }
  return boards;
}

int WatchList(const TConsoleProgram& program, TProgramContext& context) {
  // Watching starts before the list, so no board that comes while the list
  // is made is missed.
  std::unique_ptr<TBoardChanges> changes = context.WatchBoards();
  const auto stopped = [&program] { return StopRequested(program); };
  bool listed = false;
  const auto goOn = [&] {
    // Why the list is empty, right after it, as --list says it: a machine
    // where no board can come (no board driver) would otherwise be watched
    // in silence for ever. (A replay asks the recording nothing it did not
    // record.)
    if (!listed && !context.Replaying() && changes->Places().empty()) {
      if (const std::string why = context.NoBoardsProblem(); !why.empty()) {
        program.Errors << "velmarin-update: " << why << "\n";
      }
    }
    listed = true;
    // A replay watches as long as the recording has looks to give back:
    // past them the recorded watch was stopped, and nothing more comes.
    if (context.Replaying()) return !stopped() && context.ReplayLookDue();
    for (int pause = 0; pause < 10 && !stopped(); ++pause) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return !stopped();
  };
  WatchBoardList(context.Link(), *changes, program.Options.Json, program.Out, goOn, UnreadableBoards(context));
  if (!stopped()) context.EndReplay();
  return EndProgram(context, 0, program.Errors);
}

int List(const TConsoleProgram& program, TProgramContext& context) {
  if (program.Options.Watch) return WatchList(program, context);
  std::vector<TListedBoard> boards;
  if (!ListBoardsOnBus(context.Link(), boards)) {
    program.Errors << "velmarin-update: the devices could not be listed (error "
                   << context.Link().Platform.Devices.LastError() << ")\n";
    return EndProgram(context, 1, program.Errors);
  }
  // After the boards the bus has, with their indexes as they were.
  const std::vector<TListedBoard> unreadable = UnreadableBoards(context);
  boards.insert(boards.end(), unreadable.begin(), unreadable.end());
  program.Out << (program.Options.Json ? BoardListJson(boards) : BoardListText(boards));
  // Standard output stays as scripts read it; a person is told on standard
  // error why the list is empty.
  if (boards.empty()) {
    const std::string why = context.NoBoardsProblem();
    program.Errors << "velmarin-update: " << (why.empty() ? std::string("no board found") : why) << "\n";
  }
  return EndProgram(context, 0, program.Errors);
}

// serialPlaces: with --serial, the place found for each serial (empty for
// none); the options' places are those found.
int Parallel(const TConsoleProgram& program, TProgramContext& context,
             const std::vector<std::string>* serialPlaces = nullptr) {
  std::vector<std::string> places = serialPlaces != nullptr ? *serialPlaces : program.Options.Places;
  TDeviceBackend& devices = context.Link().Platform.Devices;
  if (serialPlaces == nullptr && places.empty() && !BoardPlacesOnBus(devices, places)) {
    const std::string why = "the devices could not be listed (error " + std::to_string(devices.LastError()) + ")";
    program.Errors << "velmarin-update: " << why << "\n";
    return EndWithoutBoards(program, &context, 1, "velmarin-update: " + why, {TReasonCode::DevicesUnlisted, why});
  }
  if (serialPlaces == nullptr && places.empty()) {
    program.Out << "no board found to update\n";
    return EndWithoutBoards(program, &context, 1, "no board found to update",
                            {TReasonCode::NoBoardFound, "no board found to update"});
  }
  // Each board keeps in the report the index --list gives it.
  const std::vector<int> indexes = BoardIndexesOnBus(devices, places);
  TParallelReport report;
  const std::vector<std::string> serials = serialPlaces != nullptr ? program.Options.Serials : std::vector<std::string>{};
  const int status = RunPlacesInParallel(program.Options, RunningProgramPath(), places, program.Out, program.Stop,
                                         indexes, &report, &program.Errors, serials);
  return EndRun(&context, status, program.Options,
                [&](int final, const TRunEnding& ending) { return report.Value(final, ending); }, program.Errors);
}

int Unattended(const TConsoleProgram& program, TProgramContext& context, TChannelWriter* channel,
               const std::vector<std::string>* serialPlaces = nullptr) {
  const TProgramOptions& options = program.Options;
  // A run a parent started tells it on its channel: what the console would
  // print goes there too, as lines for people.
  TConsoleWindow console(channel ? channel->Text() : program.Out, ChosenSteps(options), options.Board,
                         options.DeviceType.value_or(0));
  if (program.OutIsTerminal && !channel) console.ShowProgress();
  TUnattendedRun run(context.Link(), console, options, &context.SleepInhibitor(), program.Role.ListIndex);
  run.Engine().Subscribe(console);
  if (channel) run.Engine().Subscribe(*channel);
  run.Engine().StopWhen(program.Stop);
  context.RecordChoices(run.Engine());
  context.HoldPassBoards(run.Engine());
  run.PressAsRecorded(context.ReplayPresses(), context.ReplayAnswers(), context.ReplayHoldsPresses());
  if (serialPlaces != nullptr) run.ChooseBySerial(options.Serials, *serialPlaces);
  // A replayed window watched the boards from before its scan: the boards
  // that came and went in it come and go again here.
  std::unique_ptr<TBoardChanges> changes;
  if (context.Replaying()) changes = context.WatchBoards();
  run.ScanBoards(context);
  if (changes) run.FollowRecordedLooks(*changes, context, [&context] { return context.ReplayLookDue(); });
  const int status = run.Run(program.Errors);
  return EndRun(&context, status, options, [&](int final, const TRunEnding& ending) { return run.Report(final, ending); },
                program.Errors, channel);
}

// A run that asks for its boards by serial number: the boards are listed as
// --list lists them to find each serial's place, and the run is then pinned
// to those places as --place pins it. A serial on two boards refuses the
// run (status 2) before any board is written.
int BySerial(const TConsoleProgram& program, TProgramContext& context, TChannelWriter* channel) {
  const TProgramOptions& options = program.Options;
  const TSerialPlaces found = FindSerialPlaces(context.Link().Platform, options.Serials);
  if (!found.Listed) {
    const std::string why = "the devices could not be listed (error " +
                            std::to_string(context.Link().Platform.Devices.LastError()) + ")";
    program.Errors << "velmarin-update: " << why << "\n";
    return EndWithoutBoards(program, &context, 1, "velmarin-update: " + why, {TReasonCode::DevicesUnlisted, why},
                            channel);
  }
  if (!found.Refusal.empty()) {
    program.Errors << "velmarin-update: " << found.Refusal << "\n";
    context.KeepOnlyPlaces({});
    return EndWithoutBoards(program, &context, 2, "velmarin-update: " + found.Refusal,
                            {TReasonCode::SerialOnTwoBoards, found.Refusal}, channel);
  }
  TProgramOptions pinned = options;
  pinned.Places.clear();
  for (const std::string& place : found.Places) {
    if (!place.empty()) pinned.Places.push_back(place);
  }
  context.KeepOnlyPlaces(pinned.Places);
  const TConsoleProgram onPlaces{pinned,         program.OpenInhibitor, program.Out, program.Errors,
                                 program.Stop,   program.OutIsTerminal, program.Role};
  if (options.Parallel) return Parallel(onPlaces, context, &found.Places);
  return Unattended(onPlaces, context, channel, &found.Places);
}

}  // namespace

std::optional<int> AnswerCommandLine(const TProgramOptions& options, TProgramKind kind, std::ostream& out,
                                     std::ostream& errors) {
  if (options.ErrorWithUsage) {
    // One prefix for every refusal of either program, as the scripts read them.
    errors << ProgramHelp(kind, StandardOutputSize().Columns) << "velmarin-update: " << options.Error << "\n";
    return 2;
  }
  if (!options.Error.empty()) {
    errors << "velmarin-update: " << options.Error << "\n";
    return 2;
  }
  if (options.Help) {
    out << ProgramHelp(kind, StandardOutputSize().Columns);
    return 0;
  }
  if (options.Version) {
    out << ProgramNameAndVersion() << "\n";
    return 0;
  }
  // Every file written whole is checked before any board is touched.
  const std::pair<const std::optional<std::string>*, const char*> outputs[] = {
      {&options.Report, "the report"},
      {&options.Record, "the recording"},
      {&options.Screenshot, "the picture"},
      {&options.Controls, "the control listing"},
  };
  for (const auto& output : outputs) {
    if (!*output.first) continue;
    if (const std::string problem = CheckOutputFile(output.second, **output.first); !problem.empty()) {
      errors << "velmarin-update: " << problem << "\n";
      return 2;
    }
  }
  if (options.Log) {
    if (const std::string problem = CheckPassLogWritable(*options.Log); !problem.empty()) {
      errors << "velmarin-update: " << problem << "\n";
      return 2;
    }
  }
  if (options.ListSets) {
    for (const sim::TBoardSet& set : sim::BoardSets()) out << set.Name << "  " << set.Description << "\n";
    return 0;
  }
  return std::nullopt;
}

TStationEnding RunStationToItsEnd(const TConsoleProgram& program, TProgramContext& context,
                                  const std::vector<TStationObserver*>& observers) {
  // The watch lasts until the report is written, as the boards' holds do.
  struct TWatching {
    std::unique_ptr<TBoardChanges> Changes;
    std::unique_ptr<TStationWatch> Watch;
  };
  auto watching = std::make_shared<TWatching>();
  watching->Changes = context.WatchBoards();
  watching->Watch = WatchBoardChanges(*watching->Changes);
  TStationMachine machine;
  machine.StopRequested = [&program] { return StopRequested(program); };
  machine.NowMs = [] {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
  };
  machine.Pause = [](std::uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
  // With --serial, a board that arrives is opened to read its serial, as
  // --list reads it, and closed again before its pass begins.
  if (!program.Options.Serials.empty()) {
    machine.SerialAt = [&context](const std::string& place) { return SerialAtPlace(context.Link().Platform, place); };
  }
  auto report = std::make_shared<TParallelReport>();
  TStationSetting setting{program.Options, RunningProgramPath(), program.OutIsTerminal};
  setting.Messages = program.Messages;
  setting.Observers = observers;
  if (program.OutIsTerminal) {
    setting.TerminalSize = StandardOutputSize;
    setting.CutMark = TerminalShowsUtf8() ? "\xE2\x80\xA6" : "...";  // "…"
  }
  const int status = RunStation(setting, *watching->Watch, machine, program.Out, program.Errors, report.get());
  const TProgramOptions& options = program.Options;
  std::ostream& errors = program.Errors;
  return [status, report, watching, &options, &errors, &context](const TFailureReason& besides) {
    int ended = status;
    std::string said;
    if (!besides.Empty()) {
      said = "velmarin-update: " + besides.Sentence;
      errors << said << "\n";
      if (ended == 0) ended = 1;
    }
    return EndRun(
        &context, ended, options,
        [&](int final, const TRunEnding& ending) {
          if (besides.Empty()) return report->Value(final, ending);
          TRunEnding withBesides = ending;
          withBesides.Problems.push_back(said);
          if (withBesides.Reason.Empty()) withBesides.Reason = besides;
          return report->Value(final, withBesides);
        },
        errors);
  };
}

int RunStationProgram(const TConsoleProgram& program, TProgramContext& context,
                      const std::vector<TStationObserver*>& observers) {
  return RunStationToItsEnd(program, context, observers)({});
}

int EndProgram(TProgramContext& context, int status, std::ostream& errors) {
  const TFailureReason problem = context.Finish();
  if (!problem.Empty()) {
    errors << "velmarin-update: " << problem.Sentence << "\n";
    return 1;
  }
  // A replay that left its recording proves nothing about the run.
  if (context.ReplayMismatched()) return 3;
  return status;
}

int RunOnConsole(const TConsoleProgram& program) {
  std::function<void(const std::string&)> say;
  if (program.Messages != nullptr) say = [&program](const std::string& line) { program.Messages->Say(line); };
  TProgramContext context(program.Options, program.OpenInhibitor, std::move(say));
  std::unique_ptr<TChannelWriter> channel;
  if (program.Role.Channel) channel = std::make_unique<TChannelWriter>(program.Out);
  if (!context.Error().empty()) {
    program.Errors << "velmarin-update: " << context.Error() << "\n";
    if (program.Options.List) return 2;
    EndWithoutBoards(program, nullptr, 2, "velmarin-update: " + context.Error(), context.ErrorReason(), channel.get());
    return 2;
  }
  if (program.Options.List) return List(program, context);
  if (program.Options.Station) return RunStationProgram(program, context);
  if (!program.Options.Serials.empty()) return BySerial(program, context, channel.get());
  if (program.Options.Parallel) return Parallel(program, context);
  return Unattended(program, context, channel.get());
}

int RunOnConsole(const TProgramOptions& options, TSleepInhibitorOpener openInhibitor, std::ostream& out,
                 std::ostream& errors, const TStopRequest* stop, bool outIsTerminal) {
  return RunOnConsole(TConsoleProgram{options, std::move(openInhibitor), out, errors, stop, outIsTerminal, {}});
}

}  // namespace velmarin
