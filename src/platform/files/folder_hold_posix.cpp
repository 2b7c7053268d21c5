#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/files/folder_hold.h"

namespace velmarin {
namespace {

// A name in the system's abstract socket namespace, bound by the run that
// holds: the system refuses a second binding of the name, drops it when the
// socket closes or its process ends, and no file stands for it.
class TSocketHold final : public TFolderHold {
 public:
  explicit TSocketHold(int socket) : socket_(socket) {}
  ~TSocketHold() override { close(socket_); }

 private:
  int socket_;
};

}  // namespace

std::unique_ptr<TFolderHold> HoldInFolder(const std::string& folder, std::uint32_t number, THoldResult& result) {
  result = THoldResult::Failed;
  // The folder by its identity, whatever name it is reached by.
  struct stat identity {};
  if (stat(folder.c_str(), &identity) != 0) return nullptr;
  const std::string name = "velmarin-update board folder " + std::to_string(identity.st_dev) + ":" +
                           std::to_string(identity.st_ino) + " board " + std::to_string(number);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (name.size() + 1 > sizeof address.sun_path) return nullptr;
  std::memcpy(address.sun_path + 1, name.data(), name.size());  // sun_path[0] == 0: the abstract namespace
  const int held = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (held < 0) return nullptr;
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  if (bind(held, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
    result = errno == EADDRINUSE ? THoldResult::HeldElsewhere : THoldResult::Failed;
    close(held);
    return nullptr;
  }
  result = THoldResult::Held;
  return std::make_unique<TSocketHold>(held);
}

}  // namespace velmarin
