#include "platform/journal/system_journal.h"

namespace velmarin {

// The pass log goes to systemd's journal on Linux alone: on Windows --log
// names a file.
std::string CheckSystemJournal() {
  return "there is no system journal on Windows; name a file (--log .\\journal for a file of that name)";
}

std::string SendToSystemJournal(const std::vector<TJournalField>&) { return CheckSystemJournal(); }

}  // namespace velmarin
