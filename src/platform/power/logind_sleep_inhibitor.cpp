// Sleep inhibition on Linux: a "block" lock from systemd-logind, taken over the
// system bus. logind keeps the lock while the program holds the descriptor it
// handed out; closing it (or the program ending) lets the machine sleep again.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QString>
#include <optional>

#include "platform/debug/debug_sink.h"
#include "platform/power/sleep_inhibitor.h"

namespace velmarin {
namespace {

constexpr int kCallTimeoutMs = 2000;

class TLogindSleepInhibitor final : public TSleepInhibitor {
 public:
  explicit TLogindSleepInhibitor(TDebugSink& debug) : debug_(debug) {}

  bool Hold(const std::string& why) override {
    if (lock_) return true;
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
      debug_.Write("[SLEEP] no system bus: the machine may sleep during the update");
      return false;
    }
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.login1", "/org/freedesktop/login1",
                                                       "org.freedesktop.login1.Manager", "Inhibit");
    call << QString("sleep:shutdown:idle") << QString("Velmarin Update") << QString::fromStdString(why)
         << QString("block");
    const QDBusMessage reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1) {
      debug_.Write("[SLEEP] logind refused the lock: " + reply.errorMessage().toStdString());
      return false;
    }
    const auto descriptor = qvariant_cast<QDBusUnixFileDescriptor>(reply.arguments().at(0));
    if (!descriptor.isValid()) {
      debug_.Write("[SLEEP] logind gave no lock descriptor");
      return false;
    }
    lock_ = descriptor;
    debug_.Write("[SLEEP] sleep and shutdown held off");
    return true;
  }

  void Release() override {
    if (!lock_) return;
    lock_.reset();  // closes the program's copy of the descriptor
    debug_.Write("[SLEEP] sleep allowed again");
  }

  ~TLogindSleepInhibitor() override { Release(); }

 private:
  TDebugSink& debug_;
  std::optional<QDBusUnixFileDescriptor> lock_;
};

}  // namespace

std::unique_ptr<TSleepInhibitor> OpenSleepInhibitor(TDebugSink& debug) {
  return std::make_unique<TLogindSleepInhibitor>(debug);
}

}  // namespace velmarin
