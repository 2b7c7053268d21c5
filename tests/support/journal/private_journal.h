#pragma once
#include <map>
#include <string>
#include <vector>

namespace velmarin::test {

// Where libsystemd sends every entry, and where a stand-in listens.
constexpr const char* kJournalSocket = "/run/systemd/journal/socket";

// Puts this test process, and every program it starts from then on, in a
// mount namespace of its own in which /run/systemd/journal is an empty
// folder (a tmpfs) of the test's: the machine's journal, if it has one, is
// out of reach, and the system journal is whatever the test puts at its
// socket. A user namespace is taken as well where the test is not root.
// Call it first in the test, while the process has no other thread. Empty
// when it is done, else why it cannot be here: the test is skipped with it.
std::string EnterPrivateJournalFolder();

// One entry as the journal keeps it: each field's value by its name (a
// field given twice keeps the last), and _PID, the sender's process.
using TJournalEntry = std::map<std::string, std::string>;

// The fields of one entry in journald's native form: "NAME=value\n", or
// "NAME\n", the value's length as 64 bits little-endian, the value, "\n".
// False for bytes that are not such fields.
bool ParseJournalEntry(const std::string& bytes, TJournalEntry& entry);

// A stand-in for journald on its native socket: takes the datagrams sent to
// it (an entry too large for one comes as a sealed memory file passed with
// it) and gives back the entries in the order they were sent.
class TJournalStandIn {
 public:
  explicit TJournalStandIn(const std::string& path = kJournalSocket);
  ~TJournalStandIn();
  TJournalStandIn(const TJournalStandIn&) = delete;
  TJournalStandIn& operator=(const TJournalStandIn&) = delete;

  // Empty when listening, else why not.
  const std::string& Problem() const { return problem_; }
  // Every entry that came since the last call; a datagram that is not an
  // entry is one with the single field "garbled".
  std::vector<TJournalEntry> Take();
  // The journal goes away: no socket is left at its path.
  void Close();

 private:
  std::string path_;
  int socket_ = -1;
  std::string problem_;
};

// The field's value, empty when the entry has none.
inline std::string FieldOf(const TJournalEntry& entry, const std::string& name) {
  const auto found = entry.find(name);
  return found == entry.end() ? std::string() : found->second;
}

}  // namespace velmarin::test
