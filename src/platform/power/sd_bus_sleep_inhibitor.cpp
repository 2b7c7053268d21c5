// Sleep inhibition on Linux without Qt: the same "block" lock from
// systemd-logind as the window's, asked for over the system bus through
// sd-bus (libsystemd). logind keeps the lock while the program holds the
// descriptor it handed out; closing it (or the program ending) lets the
// machine sleep again. The bus is reached for the call alone: a program that
// never holds (a station waiting, a parallel run's parent) never connects.
#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "platform/debug/debug_sink.h"
#include "platform/power/sleep_inhibitor.h"

namespace velmarin {
namespace {

constexpr std::uint64_t kCallTimeoutUs = 2'000'000;

struct TBusClose {
  void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
struct TMessageUnref {
  void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
using TBus = std::unique_ptr<sd_bus, TBusClose>;
using TMessage = std::unique_ptr<sd_bus_message, TMessageUnref>;

// An error the call ended with, freed with it.
class TCallError {
 public:
  ~TCallError() { sd_bus_error_free(&error_); }
  sd_bus_error* Get() { return &error_; }
  std::string Text(int status) const {
    if (error_.message != nullptr) return error_.message;
    return std::strerror(-status);
  }

 private:
  sd_bus_error error_{nullptr, nullptr, 0};  // SD_BUS_ERROR_NULL, without its C compound literal
};

class TSdBusSleepInhibitor final : public TSleepInhibitor {
 public:
  explicit TSdBusSleepInhibitor(TDebugSink& debug) : debug_(debug) {}
  ~TSdBusSleepInhibitor() override { Release(); }

  bool Hold(const std::string& why) override {
    if (lock_ >= 0) return true;
    sd_bus* opened = nullptr;
    if (sd_bus_open_system(&opened) < 0) {
      debug_.Write("[SLEEP] no system bus: the machine may sleep during the update");
      return false;
    }
    const TBus bus(opened);
    sd_bus_message* made = nullptr;
    int status = sd_bus_message_new_method_call(bus.get(), &made, "org.freedesktop.login1", "/org/freedesktop/login1",
                                                "org.freedesktop.login1.Manager", "Inhibit");
    const TMessage call(made);
    if (status >= 0) {
      status = sd_bus_message_append(call.get(), "ssss", "sleep:shutdown:idle", "Velmarin Update", why.c_str(), "block");
    }
    TCallError error;
    sd_bus_message* answered = nullptr;
    if (status >= 0) status = sd_bus_call(bus.get(), call.get(), kCallTimeoutUs, error.Get(), &answered);
    const TMessage reply(answered);
    if (status < 0) {
      // A connection that never came up is no bus at all, as the window has
      // it; an answer with an error is logind's (or the bus's) refusal.
      if (sd_bus_is_open(bus.get()) <= 0) {
        debug_.Write("[SLEEP] no system bus: the machine may sleep during the update");
      } else {
        debug_.Write("[SLEEP] logind refused the lock: " + error.Text(status));
      }
      return false;
    }
    int descriptor = -1;
    // The reply owns the descriptor it carries: the lock is a copy of it
    // that no program started later inherits.
    if (sd_bus_message_read(reply.get(), "h", &descriptor) >= 0 && descriptor >= 0) {
      lock_ = fcntl(descriptor, F_DUPFD_CLOEXEC, 3);
    }
    if (lock_ < 0) {
      debug_.Write("[SLEEP] logind gave no lock descriptor");
      return false;
    }
    debug_.Write("[SLEEP] sleep and shutdown held off");
    return true;
  }

  void Release() override {
    if (lock_ < 0) return;
    close(lock_);
    lock_ = -1;
    debug_.Write("[SLEEP] sleep allowed again");
  }

  TSdBusSleepInhibitor(const TSdBusSleepInhibitor&) = delete;
  TSdBusSleepInhibitor& operator=(const TSdBusSleepInhibitor&) = delete;

 private:
  TDebugSink& debug_;
  int lock_ = -1;
};

}  // namespace

std::unique_ptr<TSleepInhibitor> OpenSleepInhibitor(TDebugSink& debug) {
  return std::make_unique<TSdBusSleepInhibitor>(debug);
}

}  // namespace velmarin
