// Preloaded ahead of umockdev's preload into every process on the emulated
// bus. umockdev names the socket a process's uevent listener receives on by
// that listener's descriptor number, so two processes whose listeners got
// the same number (two runs of one program start alike) share one name, and
// only the last to bind hears the bus. This gives each process's uevent
// socket a number of its own, from its process id: the descriptors below it
// are held for the moment of the call.
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

extern "C" int socket(int domain, int type, int protocol) {
  using TSocket = int (*)(int, int, int);
  static const TSocket next = reinterpret_cast<TSocket>(dlsym(RTLD_NEXT, "socket"));
  if (domain != AF_NETLINK || protocol != NETLINK_KOBJECT_UEVENT) return next(domain, type, protocol);
  const int wanted = 64 + static_cast<int>(getpid() % 700);
  // Copies of one end of a pipe: umockdev keeps no record of them (it does
  // of files opened under /dev).
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return next(domain, type, protocol);
  int held[1024];
  int count = 0;
  held[count++] = ends[0];
  held[count++] = ends[1];
  for (;;) {
    const int fd = fcntl(ends[0], F_DUPFD_CLOEXEC, 0);
    if (fd < 0) break;
    if (fd >= wanted || count == static_cast<int>(sizeof held / sizeof held[0])) {
      close(fd);
      break;
    }
    held[count++] = fd;
  }
  const int result = next(domain, type, protocol);
  while (count > 0) close(held[--count]);
  return result;
}
