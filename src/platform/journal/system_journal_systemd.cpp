#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
// An entry says what the program says, not where in its sources (the
// build's own paths).
#define SD_JOURNAL_SUPPRESS_LOCATION
#include <systemd/sd-journal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/journal/system_journal.h"

namespace velmarin {
namespace {

// Where journald takes entries in its native form; libsystemd sends there
// and lets no one choose another place.
constexpr const char* kJournalSocket = "/run/systemd/journal/socket";

std::string ProblemOf(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ECONNREFUSED:
      // No socket, or one that nobody reads (journald not running).
      return "no system journal on this machine";
    case EACCES:
    case EPERM:
      return "the system journal takes no entries from this user (" + std::string(std::strerror(error)) + ")";
    default:
      return std::strerror(error);
  }
}

}  // namespace

std::string CheckSystemJournal() {
  // A datagram socket connected to the journal's: the connection sends
  // nothing, and fails as a send would when the journal is not there or
  // refuses this user.
  const int descriptor = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (descriptor < 0) return std::strerror(errno);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, kJournalSocket, sizeof address.sun_path - 1);
  const int connected = ::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  const int error = errno;
  ::close(descriptor);
  return connected == 0 ? std::string() : ProblemOf(error);
}

std::string SendToSystemJournal(const std::vector<TJournalField>& fields) {
  // libsystemd drops an entry without a word when the journal's socket is
  // missing: it is asked for first.
  if (std::string problem = CheckSystemJournal(); !problem.empty()) return problem;
  std::vector<std::string> texts;
  texts.reserve(fields.size());
  for (const TJournalField& field : fields) texts.push_back(field.Name + "=" + field.Value);
  std::vector<iovec> parts(texts.size());
  for (std::size_t n = 0; n < texts.size(); ++n) {
    parts[n].iov_base = texts[n].data();
    parts[n].iov_len = texts[n].size();
  }
  const int result = sd_journal_sendv(parts.data(), static_cast<int>(parts.size()));
  return result < 0 ? ProblemOf(-result) : std::string();
}

}  // namespace velmarin
