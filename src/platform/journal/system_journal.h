#pragma once
#include <string>
#include <vector>

namespace velmarin {

// One field of an entry in the system journal: a name of upper-case letters,
// digits and underscores, not beginning with one, and its value (any bytes).
struct TJournalField {
  std::string Name;
  std::string Value;
};

// Whether this machine's system journal takes entries from this program,
// asked before any board is touched. Empty when it does, else why not, as
// said to the user. (On Linux: systemd's journal, through its socket; on
// Windows there is none.)
std::string CheckSystemJournal();

// Sends one entry whole. Empty when the journal took it, else what failed:
// a journal gone since the check is a failure too, never an entry lost in
// silence.
std::string SendToSystemJournal(const std::vector<TJournalField>& fields);

}  // namespace velmarin
