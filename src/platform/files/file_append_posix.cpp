#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/files/file_append.h"

namespace velmarin {
namespace {

int OpenForAppending(const std::string& file, std::string& problem) {
  // Not blocking: a named pipe nobody reads would hold the open for ever;
  // it is refused below as any file that is not a plain one.
  const int descriptor = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644);
  if (descriptor < 0) {
    struct stat status {};
    problem = errno == ENXIO && ::stat(file.c_str(), &status) == 0 && !S_ISREG(status.st_mode) ? "not a plain file"
                                                                                             : std::strerror(errno);
    return -1;
  }
  struct stat status {};
  if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(descriptor);
    problem = "not a plain file";
    return -1;
  }
  ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
  return descriptor;
}

}  // namespace

std::string AppendToFile(const std::string& file, const std::string& text) {
  std::string problem;
  const int descriptor = OpenForAppending(file, problem);
  if (descriptor < 0) return problem;
  // O_APPEND puts each write at the end by itself; the lock keeps a write
  // the kernel splits (a full disk, a signal) from being interleaved with
  // another program's line on file systems that do not honour O_APPEND
  // atomically (NFS).
  while (::flock(descriptor, LOCK_EX) != 0 && errno == EINTR) {
  }
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t wrote = ::write(descriptor, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      problem = wrote < 0 ? std::strerror(errno) : "nothing was written";
      break;
    }
    done += static_cast<std::size_t>(wrote);
  }
  if (problem.empty() && ::fsync(descriptor) != 0) problem = std::strerror(errno);
  ::flock(descriptor, LOCK_UN);
  if (::close(descriptor) != 0 && problem.empty()) problem = std::strerror(errno);
  return problem;
}

std::string CheckAppendable(const std::string& file) {
  std::string problem;
  const int descriptor = OpenForAppending(file, problem);
  if (descriptor < 0) return problem;
  ::close(descriptor);
  return {};
}

}  // namespace velmarin
