#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "support/journal/private_journal.h"

namespace velmarin::test {
namespace {

std::string SystemProblem(const std::string& what) { return what + ": " + std::strerror(errno); }

bool WriteProcFile(const std::string& file, const std::string& text) {
  std::ofstream out(file);
  out << text;
  // The kernel accepts or rejects the text when the buffer is written out, so the flush has to
  // precede the check of the stream's state.
  out.flush();
  return static_cast<bool>(out);
}

// A namespace of its own for the mounts; without the right to one, a user
// namespace in which this process is root.
std::string UnshareMounts() {
  if (::unshare(CLONE_NEWNS) == 0) return {};
  // Taken at once, while errno still belongs to the first unshare.
  const std::string asIs = SystemProblem("unshare(CLONE_NEWNS)");
  // Both ids are read before entering the user namespace; until its maps are written, the process
  // would see the overflow ids there.
  const uid_t uid = ::getuid();
  const gid_t gid = ::getgid();
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
    return asIs + "; " + SystemProblem("unshare(CLONE_NEWUSER | CLONE_NEWNS)");
  }
  // The order matters: without privilege the kernel refuses gid_map until setgroups is denied. For
  // uid 1000 the map is "0 1000 1", one id, root inside and 1000 outside.
  if (!WriteProcFile("/proc/self/setgroups", "deny") ||
      !WriteProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
      !WriteProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
    return asIs + "; the user namespace's maps could not be written";
  }
  return {};
}

}  // namespace

std::string EnterPrivateJournalFolder() {
  namespace fs = std::filesystem;
  if (std::string problem = UnshareMounts(); !problem.empty()) return "no mount namespace of the test's own: " + problem;
  // Nothing mounted here reaches the machine's own namespace.
  if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return SystemProblem("mount --make-rprivate /");
  const fs::path folder = fs::path(kJournalSocket).parent_path();
  // A tmpfs over the deepest of the journal's folders that exists; the rest
  // is made in it.
  for (fs::path over = folder; over != over.root_path(); over = over.parent_path()) {
    std::error_code error;
    // With /run/systemd present but no journal folder in it, the tmpfs covers /run/systemd and
    // journal is created inside. The loop ends before the root, which is never covered.
    if (!fs::is_directory(over, error)) continue;
    if (::mount("tmpfs", over.c_str(), "tmpfs", 0, "mode=0755") != 0) return SystemProblem("mount tmpfs " + over.string());
    fs::create_directories(folder, error);
    if (error) return "cannot make " + folder.string() + ": " + error.message();
    return {};
  }
  return "no folder of " + folder.string() + " to mount over";
}

bool ParseJournalEntry(const std::string& bytes, TJournalEntry& entry) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t end = bytes.find_first_of("=\n", at);
    if (end == std::string::npos || end == at) return false;
    const std::string name = bytes.substr(at, end - at);
    if (bytes[end] == '=') {
      const std::size_t lineEnd = bytes.find('\n', end + 1);
      if (lineEnd == std::string::npos) return false;
      entry[name] = bytes.substr(end + 1, lineEnd - end - 1);
      at = lineEnd + 1;
      continue;
    }
    // A value of any bytes: its length, then itself and a newline.
    if (bytes.size() - (end + 1) < 8) return false;
    std::uint64_t length = 0;
    // The last byte is the most significant, so it is shifted in first: bytes 5, 1 and six zeros
    // give 261.
    for (int n = 7; n >= 0; --n) length = (length << 8) | static_cast<unsigned char>(bytes[end + 1 + n]);
    // Skips the newline at end and the eight length bytes.
    const std::size_t begin = end + 9;
    // The length is compared with what remains before it is subtracted, so a huge claimed length
    // cannot wrap the unsigned arithmetic.
    if (length > bytes.size() - begin || bytes.size() - begin - length < 1 || bytes[begin + length] != '\n') {
      return false;
    }
    entry[name] = bytes.substr(begin, length);
    at = begin + length + 1;
  }
  return !entry.empty();
}

TJournalStandIn::TJournalStandIn(const std::string& path) : path_(path) {
  socket_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (socket_ < 0) {
    problem_ = SystemProblem("socket");
    return;
  }
  // The sender's credentials come with each datagram, as journald asks.
  const int on = 1;
  ::setsockopt(socket_, SOL_SOCKET, SO_PASSCRED, &on, sizeof on);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
  ::unlink(path_.c_str());
  if (::bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    problem_ = SystemProblem("bind " + path_);
    ::close(socket_);
    socket_ = -1;
    return;
  }
  ::chmod(path_.c_str(), 0666);
}

TJournalStandIn::~TJournalStandIn() { Close(); }

void TJournalStandIn::Close() {
  // Makes a repeated call harmless, as when the destructor follows an explicit Close: a socket
  // bound at the path since then is not unlinked.
  if (socket_ < 0) return;
  ::close(socket_);
  socket_ = -1;
  ::unlink(path_.c_str());
}

namespace {

std::string FileBytes(int descriptor) {
  std::string bytes;
  char buffer[65536];
  for (off_t at = 0;;) {
    // Reads at explicit offsets because a passed descriptor shares its file position with the
    // sender, which may have left it at the end.
    const ssize_t got = ::pread(descriptor, buffer, sizeof buffer, at);
    if (got <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
    at += got;
  }
  return bytes;
}

}  // namespace

std::vector<TJournalEntry> TJournalStandIn::Take() {
  std::vector<TJournalEntry> entries;
  if (socket_ < 0) return entries;
  std::string buffer(1 << 20, '\0');
  for (;;) {
    iovec part{buffer.data(), buffer.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred)) + CMSG_SPACE(sizeof(int) * 4)];
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    // Does not block: once the queue is empty the call fails and the loop ends with what was
    // collected.
    const ssize_t got = ::recvmsg(socket_, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    std::string bytes(buffer.data(), static_cast<std::size_t>(got));
    std::string pid;
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr; header = CMSG_NXTHDR(&message, header)) {
      if (header->cmsg_level != SOL_SOCKET) continue;
      if (header->cmsg_type == SCM_CREDENTIALS) {
        ucred credentials{};
        std::memcpy(&credentials, CMSG_DATA(header), sizeof credentials);
        pid = std::to_string(credentials.pid);
      } else if (header->cmsg_type == SCM_RIGHTS) {
        // An entry too large for a datagram: a memory file holds it.
        const std::size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t n = 0; n < count; ++n) {
          int descriptor = -1;
          std::memcpy(&descriptor, CMSG_DATA(header) + n * sizeof(int), sizeof descriptor);
          if (n == 0) bytes = FileBytes(descriptor);
          ::close(descriptor);
        }
      }
    }
    TJournalEntry entry;
    // Replaces the whole map, since a failed parse may already have stored some fields.
    if (!ParseJournalEntry(bytes, entry)) entry = {{"garbled", bytes}};
    // Set after parsing, so the kernel's process id overrides a _PID field the sender wrote
    // itself.
    if (!pid.empty()) entry["_PID"] = pid;
    entries.push_back(entry);
  }
  return entries;
}

}  // namespace velmarin::test
