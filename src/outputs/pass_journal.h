#pragma once
#include <string>
#include <vector>

#include "platform/journal/system_journal.h"
#include "run/run_record.h"

namespace velmarin {

// The pass log in the system journal (--log journal): each board pass one
// entry, found again with
//   journalctl -o json MESSAGE_ID=23793ec22e2145e0a6c43bb46bf36091 VELMARIN_SERIAL=0066
//
// Every entry of a pass carries this id, whatever the program's version.
constexpr const char* kPassJournalMessageId = "23793ec22e2145e0a6c43bb46bf36091";

// The entry of a pass: MESSAGE_ID; MESSAGE, one line ("board
// 2013-Q4V-1034-1-0066 at 1-4.2: ok", "...: failed: <reason>"); PRIORITY,
// info for a board updated and err for a failed one; SYSLOG_IDENTIFIER
// velmarin-update; each field of the pass's log line that has a value as
// VELMARIN_ and its name in capitals (serial_number as VELMARIN_SERIAL; the
// steps as one JSON array in VELMARIN_STEPS); and the whole line, as JSON,
// in VELMARIN_PASS.
std::vector<TJournalField> PassJournalEntry(const TBoardPassRecord& pass, const std::string& program,
                                            const std::string& host);

}  // namespace velmarin
