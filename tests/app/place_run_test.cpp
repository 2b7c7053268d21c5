// Runs bound to places: only the boards plugged in there are opened, whatever
// their order on the bus, and only they change.
#include <gtest/gtest.h>

#include <sstream>

#include "console/console_window.h"
#include "run/device_setup.h"
#include "program/program_options.h"
#include "modes/unattended_run.h"
#include "sim/sets/board_sets.h"
#include "support/rigs/ready_setup.h"
#include "support/rigs/sim_rig.h"

namespace velmarin {
namespace {

using test::TReadySetup;

struct TPlaceRun {
  std::string Output;
  std::string Errors;
  int Status = -1;
};

TPlaceRun RunAtPlaces(test::TSimRig& rig, const std::string& commandLine) {
  std::vector<std::string> arguments;
  std::istringstream words(commandLine);
  for (std::string word; words >> word;) arguments.push_back(word);
  const TProgramOptions options = ParseProgramOptions(arguments, TProgramKind::Console);
  EXPECT_EQ(options.Error, "") << commandLine;
  std::ostringstream out, errors;
  TConsoleWindow console(out, ChosenSteps(options), options.Board, 0);
  TUnattendedRun run(rig.Link, console, options, nullptr);
  TReadySetup setup;
  run.ScanBoards(setup);
  TPlaceRun result;
  result.Status = run.Run(errors);
  result.Output = out.str();
  result.Errors = errors.str();
  return result;
}

struct TBoardState {
  std::vector<std::uint8_t> Eeprom, Epcs;
};

std::vector<TBoardState> States(test::TSimRig& rig) {
  std::vector<TBoardState> states;
  for (sim::TVirtualBoard* board : rig.Bus.Boards()) {
    states.push_back({std::vector<std::uint8_t>(board->Eeprom.Bytes().begin(), board->Eeprom.Bytes().end()),
                      board->Epcs.Memory(rig.Clock.NowNs())});
  }
  return states;
}

// The third board of four is updated through its place; no other board is
// opened, not by the scan and not by the steps, and none changes.
TEST(PlaceRun, OpensAndChangesOnlyTheBoardAtItsPlace) {
  test::TSimRig rig;
  sim::PlugBoardSet(rig.Bus, *sim::FindBoardSet("mixed"));
  const std::vector<TBoardState> before = States(rig);
  const TPlaceRun run = RunAtPlaces(rig, "--place 1-3 --steps flashdata,rpd");
  EXPECT_EQ(run.Status, 0) << run.Output << run.Errors;
  EXPECT_NE(run.Output.find("Found board 0 at 1-3...\n"), std::string::npos) << run.Output;
  EXPECT_NE(run.Output.find("Update successfully ended"), std::string::npos) << run.Output;
  EXPECT_EQ(run.Output.find("Board 1 not present"), std::string::npos) << "no other index is scanned";
  const std::vector<TBoardState> after = States(rig);
  for (std::size_t n : {0u, 1u, 3u}) {
    EXPECT_EQ(rig.Bus.Boards()[n]->OpensTried, 0u) << rig.Bus.Boards()[n]->Name();
    EXPECT_EQ(rig.Bus.Boards()[n]->RequestsReceived, 0u) << rig.Bus.Boards()[n]->Name();
    EXPECT_TRUE(after[n].Eeprom == before[n].Eeprom && after[n].Epcs == before[n].Epcs) << n;
  }
  EXPECT_FALSE(after[2].Epcs == before[2].Epcs) << "the Count8 board's configuration was written";
}

// Boards at two places, named out of their bus order, are updated one after
// the other; a board that moved to another place in the list is still found
// by its place.
TEST(PlaceRun, SeveralPlacesInTheirOrderWhateverTheListOrder) {
  test::TSimRig rig;
  sim::PlugBoardSet(rig.Bus, *sim::FindBoardSet("mixed"));
  // The first board leaves the bus: list positions shift, places do not.
  rig.Bus.Unplug(sim::BoardInstanceName(0));
  const TPlaceRun run = RunAtPlaces(rig, "--place 1-4 --place 1-3 --steps flashdata");
  EXPECT_EQ(run.Status, 0) << run.Output << run.Errors;
  EXPECT_LT(run.Output.find("Found board 0 at 1-4..."), run.Output.find("Found board 1 at 1-3...")) << run.Output;
  EXPECT_EQ(rig.Bus.Boards()[1]->OpensTried, 0u) << "the controller at 1-2 is never opened";
  std::size_t closings = 0;
  for (std::size_t at = 0; (at = run.Output.find("Update successfully ended", at)) != std::string::npos; ++at) ++closings;
  EXPECT_EQ(closings, 2u) << run.Output;
}

// A place without a board is an error, said on its own; the boards at the
// other places are still updated, and the run ends with status 1.
TEST(PlaceRun, APlaceWithoutABoardIsAnError) {
  test::TSimRig rig;
  sim::PlugBoardSet(rig.Bus, *sim::FindBoardSet("two"));
  const TPlaceRun alone = RunAtPlaces(rig, "--place 1-3");
  EXPECT_EQ(alone.Status, 1);
  EXPECT_EQ(alone.Errors, "velmarin-update: no board at place 1-3\n");
  EXPECT_EQ(alone.Output.find("Question: WARNING"), std::string::npos) << "Update is not pressed: " << alone.Output;
  for (sim::TVirtualBoard* board : rig.Bus.Boards()) EXPECT_EQ(board->OpensTried, 0u) << board->Name();

  const TPlaceRun mixed = RunAtPlaces(rig, "--place 1-3 --place 1-2 --steps flashdata");
  EXPECT_EQ(mixed.Status, 1);
  EXPECT_EQ(mixed.Errors, "velmarin-update: no board at place 1-3\n");
  EXPECT_NE(mixed.Output.find("Found board 1 at 1-2...\n"), std::string::npos) << mixed.Output;
  EXPECT_NE(mixed.Output.find("Update successfully ended"), std::string::npos) << mixed.Output;
  EXPECT_EQ(rig.Bus.Boards()[0]->OpensTried, 0u);
}

// A place names a board by where it is plugged in, and nothing else: what
// is no bus and port chain (nor a Windows device's instance part) is refused
// before anything starts, by a run and by a station alike.
TEST(PlaceRun, OnlyPlacesThatNameAPlugAreTaken) {
  struct {
    const char* Place;
    bool Taken;
  } const cases[] = {
      {"1-1", true},         {"1-4.2", true},         {"2-1.2.3.4.5.6.7", true}, {"1-4.2", true},
      {"6&1a2b3c4d&0&2", true}, {"foo", false},       {"1.2", false},            {"0-1", false},
      {"1-", false},         {"-1", false},           {"1-0", false},            {"1-4..2", false},
      {"1-4.", false},       {"1-1.2.3.4.5.6.7.8", false}, {"1-4-2", false},     {"&1", false},
      {"a b", false},        {"1-4.2/", false},
  };
  for (const auto& c : cases) {
    for (const char* mode : {"--unattended", "--station"}) {
      const TProgramOptions options =
          ParseProgramOptions({mode, std::string("--place=") + c.Place}, TProgramKind::Console);
      if (c.Taken) {
        EXPECT_EQ(options.Error, "") << c.Place << " " << mode;
      } else {
        EXPECT_EQ(options.Error, std::string("place '") + c.Place +
                                     "' is not a bus and port chain such as 1-4.2 (--list shows the places)")
            << mode;
      }
    }
  }
}

}  // namespace
}  // namespace velmarin

