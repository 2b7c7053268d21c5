// velmarin-usb-board-holder: another program that has a USB board open, as a
// measurement program has it, while a command runs.
//
//   velmarin-usb-board-holder PLACE -- COMMAND [ARGUMENTS...]
//
// Opens the board at PLACE (its bus and port chain, "1-1") through libusb and
// claims its interface 0, runs the command, and lets the board go when the
// command has ended. Exits with the command's status; 2 when the board cannot
// be claimed (nothing is run then). A Ctrl-C, a closed terminal or SIGTERM
// sent to the whole process group is the command's: the hold lasts until the
// command has ended.
#include <libusb.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

// The device at the place, referenced; null when none is there.
libusb_device* DeviceAt(libusb_context* context, const std::string& place) {
  libusb_device** list = nullptr;
  const ssize_t count = libusb_get_device_list(context, &list);
  libusb_device* found = nullptr;
  for (ssize_t i = 0; i < count && found == nullptr; ++i) {
    std::uint8_t ports[8];
    const int depth = libusb_get_port_numbers(list[i], ports, sizeof ports);
    if (depth <= 0) continue;
    std::string chain = std::to_string(libusb_get_bus_number(list[i]));
    for (int p = 0; p < depth; ++p) chain += (p == 0 ? "-" : ".") + std::to_string(ports[p]);
    if (chain == place) found = libusb_ref_device(list[i]);
  }
  if (count >= 0) libusb_free_device_list(list, 1);
  return found;
}

int Refuse(const std::string& why) {
  std::fprintf(stderr, "velmarin-usb-board-holder: %s\n", why.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || std::string(argv[2]) != "--") {
    return Refuse("usage: velmarin-usb-board-holder PLACE -- COMMAND [ARGUMENTS...]");
  }
  const std::string place = argv[1];
  libusb_context* context = nullptr;
  if (libusb_init(&context) != LIBUSB_SUCCESS) return Refuse("USB cannot be reached");
  libusb_device* device = DeviceAt(context, place);
  if (device == nullptr) return Refuse("no board at " + place);
  libusb_device_handle* handle = nullptr;
  int status = libusb_open(device, &handle);
  libusb_unref_device(device);
  if (status == LIBUSB_SUCCESS) status = libusb_claim_interface(handle, 0);
  if (status != LIBUSB_SUCCESS) return Refuse("the board at " + place + " cannot be claimed: " + libusb_error_name(status));

  for (const int stop : {SIGINT, SIGHUP, SIGTERM}) std::signal(stop, SIG_IGN);
  const pid_t child = fork();
  if (child == 0) {
    for (const int stop : {SIGINT, SIGHUP, SIGTERM}) std::signal(stop, SIG_DFL);
    execvp(argv[3], argv + 3);
    std::perror("velmarin-usb-board-holder: cannot start the command");
    _exit(127);
  }
  int ended = 0;
  if (child < 0 || waitpid(child, &ended, 0) < 0) ended = 127 << 8;
  libusb_release_interface(handle, 0);
  libusb_close(handle);
  libusb_exit(context);
  return WIFEXITED(ended) ? WEXITSTATUS(ended) : 1;
}
