// The pass log in the system journal: each pass one entry whose fields are
// those of its log line, one by one, with a message, a priority and the one
// id that finds every pass; and "journal" against a file of that name.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>

#include "outputs/pass_journal.h"
#include "outputs/pass_log.h"
#include "program/program_options.h"

namespace velmarin {
namespace {

using TFields = std::map<std::string, std::string>;

TBoardPassRecord AnUpdatedPass() {
  TBoardPassRecord pass;
  pass.Index = 0;
  pass.Place = "1-4.2";
  pass.Ident = "2013-Q4V-1034-1-0066";
  pass.SerialNumber = "0066";
  pass.Family = "Velmarin PCM";
  pass.Generation = "CIII";
  pass.FirmwareBefore = "0.8.54";
  pass.FpgaImageWritten = "Q4C_C1_REV11_AIO_RPD";
  pass.Steps = {{"Flashdata", "ok", 1798, {}, 384}, {"RPD", "ok", 39130, {}, 368640}};
  pass.Result = "ok";
  pass.Changed = true;
  pass.Log = {"   Opening board 0"};
  pass.Started = "2026-12-14T12:09:57Z";
  pass.Ended = "2026-12-14T12:10:39Z";
  pass.DurationMs = 41'800;
  pass.Verify = "ok";
  return pass;
}

// The entry's fields by name; a name given twice fails the test.
TFields Fields(const std::vector<TJournalField>& entry) {
  TFields fields;
  for (const TJournalField& field : entry) EXPECT_TRUE(fields.emplace(field.Name, field.Value).second) << field.Name;
  return fields;
}

TEST(PassJournal, AnEntryCarriesEachFieldOfThePassLineThatHasAValue) {
  const TBoardPassRecord pass = AnUpdatedPass();
  TFields fields = Fields(PassJournalEntry(pass, "velmarin-update 1.10.07.48", "bench-3"));
  // The whole line, as the file would hold it.
  EXPECT_EQ(nlohmann::json::parse(fields["VELMARIN_PASS"]),
            nlohmann::json::parse(PassLogLine(pass, "velmarin-update 1.10.07.48", "bench-3")));
  fields.erase("VELMARIN_PASS");
  const TFields expected = {
      {"MESSAGE_ID", "23793ec22e2145e0a6c43bb46bf36091"},
      {"MESSAGE", "board 2013-Q4V-1034-1-0066 at 1-4.2: ok"},
      {"PRIORITY", "6"},
      {"SYSLOG_IDENTIFIER", "velmarin-update"},
      {"VELMARIN_STARTED", "2026-12-14T12:09:57Z"},
      {"VELMARIN_ENDED", "2026-12-14T12:10:39Z"},
      {"VELMARIN_DURATION_MS", "41800"},
      {"VELMARIN_PLACE", "1-4.2"},
      {"VELMARIN_INDEX", "0"},
      {"VELMARIN_IDENT", "2013-Q4V-1034-1-0066"},
      {"VELMARIN_SERIAL", "0066"},
      {"VELMARIN_FAMILY", "Velmarin PCM"},
      {"VELMARIN_GENERATION", "CIII"},
      {"VELMARIN_FIRMWARE_BEFORE", "0.8.54"},
      {"VELMARIN_FIRMWARE_AFTER", "0.8.54"},
      {"VELMARIN_FPGA_IMAGE_WRITTEN", "Q4C_C1_REV11_AIO_RPD"},
      {"VELMARIN_FPGA_IMAGE_CRC32", "ac5f5081"},
      {"VELMARIN_STEPS",
       R"([{"bytes_written":384,"duration_ms":1798,"name":"Flashdata","reason":null,"reason_code":null,"result":"ok"},)"
       R"({"bytes_written":368640,"duration_ms":39130,"name":"RPD","reason":null,"reason_code":null,"result":"ok"}])"},
      {"VELMARIN_CHANGED", "true"},
      {"VELMARIN_VERIFY", "ok"},
      {"VELMARIN_RESULT", "ok"},
      {"VELMARIN_PROGRAM", "velmarin-update 1.10.07.48"},
      {"VELMARIN_HOST", "bench-3"},
  };
  // No firmware written, no reason: those fields are not there at all.
  EXPECT_EQ(fields, expected);
}

TEST(PassJournal, TheMessageAndPrioritySayHowThePassEnded) {
  TBoardPassRecord failed = AnUpdatedPass();
  failed.Result = "failed";
  failed.Reason = {TReasonCode::BoardLost, "the board was lost during the step"};
  // A run that crashed before it named its board: its place alone.
  TBoardPassRecord crashed;
  crashed.Place = "1-9";
  crashed.Result = "failed";
  crashed.Reason = {TReasonCode::RunCrashed, "the run at 1-9 ended without its result: it crashed or was killed"};
  struct {
    TBoardPassRecord Pass;
    const char* Message;
    const char* Priority;
  } const cases[] = {
      {AnUpdatedPass(), "board 2013-Q4V-1034-1-0066 at 1-4.2: ok", "6"},
      {failed, "board 2013-Q4V-1034-1-0066 at 1-4.2: failed: the board was lost during the step", "3"},
      {crashed, "board at 1-9: failed: the run at 1-9 ended without its result: it crashed or was killed", "3"},
  };
  for (const auto& c : cases) {
    TFields fields = Fields(PassJournalEntry(c.Pass, "velmarin-update", "bench-3"));
    EXPECT_EQ(fields["MESSAGE"], c.Message);
    EXPECT_EQ(fields["PRIORITY"], c.Priority) << c.Message;
    EXPECT_EQ(fields["VELMARIN_RESULT"], c.Pass.Result) << c.Message;
    EXPECT_EQ(fields["VELMARIN_REASON"], c.Pass.Reason.Sentence) << c.Message;
    EXPECT_EQ(fields.count("VELMARIN_REASON_CODE"), c.Pass.Reason.Empty() ? 0u : 1u) << c.Message;
    if (!c.Pass.Reason.Empty()) {
      EXPECT_EQ(fields["VELMARIN_REASON_CODE"], ReasonCodeText(c.Pass.Reason.Code));
    }
    EXPECT_EQ(fields.count("VELMARIN_IDENT"), c.Pass.Ident.empty() ? 0u : 1u) << c.Message;
    // Every field name is one journalctl takes.
    for (const auto& field : fields) {
      EXPECT_LE(field.first.size(), 64u);
      EXPECT_EQ(field.first.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_"), std::string::npos)
          << field.first;
    }
  }
}

// "journal" is no file: it shares no name with the report; "./journal" is
// the file of that name, and is one.
TEST(PassJournal, JournalNamesNoFileAndDotJournalDoes) {
  struct {
    std::vector<std::string> Arguments;
    const char* Error;
  } const cases[] = {
      {{"--log", "journal", "--report", "journal"}, ""},
      {{"--log", "./journal", "--report", "journal"}, "--log and --report name the same file ./journal"},
      {{"--log", "journal", "--record", "journal"}, ""},
      {{"--log", "./journal", "--record", "journal"}, "--record and --log name the same file journal"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> arguments = c.Arguments;
    arguments.insert(arguments.begin(), {"--board", "0"});
    const TProgramOptions options = ParseProgramOptions(arguments, TProgramKind::Console);
    EXPECT_EQ(options.Error.substr(0, std::string(c.Error).size()), c.Error) << c.Arguments[1];
    EXPECT_EQ(options.Error.empty(), std::string(c.Error).empty()) << options.Error;
  }
  EXPECT_TRUE(LogsToJournal("journal"));
  EXPECT_FALSE(LogsToJournal("./journal"));
  EXPECT_FALSE(LogsToJournal("Journal"));
}

}  // namespace
}  // namespace velmarin
