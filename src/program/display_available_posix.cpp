#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "program/display_available.h"

namespace velmarin {
namespace {

constexpr int kConnectBoundMs = 2000;

bool Named(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && *value != '\0';
}

std::string Value(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr ? value : "";
}

// Whether one Qt platform plugin (as QT_QPA_PLATFORM names it, options after a
// colon) finds what it draws on: the X11 and Wayland plugins need their
// display, the others (offscreen, minimal, vnc, eglfs, ...) need none.
bool PlatformCanShow(std::string_view platform) {
  platform = platform.substr(0, platform.find(':'));
  if (platform.rfind("xcb", 0) == 0) return Named("DISPLAY");
  if (platform.rfind("wayland", 0) == 0) return Named("WAYLAND_DISPLAY");
  return !platform.empty();
}

// Waits for a connection under way, within the bound: a display on a host
// that does not answer must not hold the program.
bool Connected(int socketFd, int result) {
  if (result == 0) return true;
  if (errno != EINPROGRESS) return false;
  pollfd wait{socketFd, POLLOUT, 0};
  if (poll(&wait, 1, kConnectBoundMs) != 1) return false;
  int error = 0;
  socklen_t size = sizeof error;
  return getsockopt(socketFd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
}

// A server listening on a local socket; abstract: Linux's abstract name space,
// where X servers listen as well as on the file.
bool LocalSocketAnswers(const std::string& path, bool abstract) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::size_t offset = abstract ? 1 : 0;
  if (path.empty() || path.size() + offset >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path + offset, path.data(), path.size());
  const int socketFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socketFd < 0) return false;
  const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size());
  const bool answered = connect(socketFd, reinterpret_cast<const sockaddr*>(&address), size) == 0;
  close(socketFd);
  return answered;
}

bool TcpAnswers(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return false;
  bool answered = false;
  for (addrinfo* at = found; at != nullptr && !answered; at = at->ai_next) {
    const int socketFd = socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, at->ai_protocol);
    if (socketFd < 0) continue;
    answered = Connected(socketFd, connect(socketFd, at->ai_addr, at->ai_addrlen));
    close(socketFd);
  }
  freeaddrinfo(found);
  return answered;
}

// DISPLAY is [host]:number[.screen]; no host (or "unix") is this machine's
// socket for that number, a host its TCP port 6000 + number.
std::string XProblem() {
  const std::string display = Value("DISPLAY");
  if (display.empty()) return "DISPLAY is not set";
  const std::size_t colon = display.rfind(':');
  const std::string host = colon == std::string::npos ? std::string() : display.substr(0, colon);
  const std::string rest = colon == std::string::npos ? std::string() : display.substr(colon + 1);
  const std::string number = rest.substr(0, rest.find('.'));
  const bool numeric = !number.empty() && number.size() < 6 &&
                       std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (!numeric) return "DISPLAY=" + display + " names no X display";
  const std::string local = "/tmp/.X11-unix/X" + number;
  const bool answered = host.empty() || host == "unix"
                            ? LocalSocketAnswers(local, true) || LocalSocketAnswers(local, false)
                            : TcpAnswers(host, 6000 + std::stoi(number));
  return answered ? std::string() : "no X server answers at DISPLAY=" + display;
}

std::string WaylandProblem() {
  std::string socketPath = Value("WAYLAND_DISPLAY");
  if (socketPath.empty()) return "WAYLAND_DISPLAY is not set";
  if (socketPath.front() != '/') socketPath = Value("XDG_RUNTIME_DIR") + "/" + socketPath;
  return LocalSocketAnswers(socketPath, false) ? std::string()
                                               : "no Wayland compositor answers at WAYLAND_DISPLAY=" +
                                                     Value("WAYLAND_DISPLAY");
}

}  // namespace

bool DisplayAvailable() {
  const char* chosen = std::getenv("QT_QPA_PLATFORM");
  if (chosen == nullptr || *chosen == '\0') return Named("DISPLAY") || Named("WAYLAND_DISPLAY");
  // Qt tries the platforms of a list separated by semicolons in turn.
  const std::string list(chosen);
  for (std::size_t begin = 0; begin <= list.size();) {
    const std::size_t end = std::min(list.find(';', begin), list.size());
    if (PlatformCanShow(std::string_view(list).substr(begin, end - begin))) return true;
    begin = end + 1;
  }
  return false;
}

std::string DisplayProblem(std::string_view platform) {
  platform = platform.substr(0, platform.find(':'));
  if (platform.rfind("xcb", 0) == 0) return XProblem();
  if (platform.rfind("wayland", 0) == 0) return WaylandProblem();
  if (!platform.empty()) return {};
  // Qt's own choice: either display will do.
  if (!Named("DISPLAY") && !Named("WAYLAND_DISPLAY")) return "DISPLAY and WAYLAND_DISPLAY are not set";
  const std::string x = XProblem();
  if (x.empty()) return {};
  const std::string wayland = WaylandProblem();
  if (wayland.empty()) return {};
  return Named("DISPLAY") ? x : wayland;
}

}  // namespace velmarin
