/*
 * Turns one board pass into the fields of a system journal entry. PassJournalEntry starts from the
 * same JSON object as the file log, PassLogValue, then flattens it into one text field per value
 * and adds the whole object last. Nothing is sent from here; LogPass passes the result on to
 * SendToSystemJournal.
 */
#include "outputs/pass_journal.h"

#include <nlohmann/json.hpp>

#include "outputs/pass_log.h"

namespace velmarin {
namespace {

using nlohmann::json;

std::string JsonText(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// A field of the log line as the journal names it.
std::string FieldName(const std::string& key) {
  if (key == "serial_number") return "VELMARIN_SERIAL";
  std::string name = "VELMARIN_";
  // Only a to z are shifted, whatever the locale; underscores and digits stay, so duration_ms
  // becomes VELMARIN_DURATION_MS.
  for (const char c : key) name += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  return name;
}

std::string Message(const TBoardPassRecord& pass) {
  std::string message = "board";
  if (!pass.Ident.empty()) message += " " + pass.Ident;
  if (!pass.Place.empty()) message += " at " + pass.Place;
  message += ": " + pass.Result;
  if (pass.Result != "ok" && !pass.Reason.Empty()) message += ": " + pass.Reason.Sentence;
  return message;
}

}  // namespace

std::vector<TJournalField> PassJournalEntry(const TBoardPassRecord& pass, const std::string& program,
                                            const std::string& host) {
  const json line = PassLogValue(pass, program, host);
  std::vector<TJournalField> entry{
      {"MESSAGE_ID", kPassJournalMessageId},
      {"MESSAGE", Message(pass)},
      {"PRIORITY", pass.Result == "ok" ? "6" : "3"},
      {"SYSLOG_IDENTIFIER", "velmarin-update"},
  };
  // A field without a value is left out: journalctl finds no entry by it.
  for (const auto& item : line.items()) {
    if (item.value().is_null()) continue;
    // Strings go in bare, without JSON quotes, so a search can match a serial number as it reads;
    // other values go in as JSON text, a duration of 1500 as 1500.
    entry.push_back({FieldName(item.key()), item.value().is_string() ? item.value().get<std::string>()
                                                                     : JsonText(item.value())});
  }
  entry.push_back({"VELMARIN_PASS", JsonText(line)});
  return entry;
}

}  // namespace velmarin
