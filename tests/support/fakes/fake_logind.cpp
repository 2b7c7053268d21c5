// A stand-in for systemd-logind on a private bus: it takes the Inhibit call on
// the bus DBUS_SYSTEM_BUS_ADDRESS names, hands out one end of a pipe as the
// lock, and prints what it was asked and when the lock was let go (the last
// copy of that end closed).
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QSocketNotifier>
#include <cstdio>
#include <unistd.h>

class TFakeManager final : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

 public slots:
  QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why, const QString& mode) {
    std::printf("Inhibit what=%s who=%s why=%s mode=%s\n", qPrintable(what), qPrintable(who), qPrintable(why),
                qPrintable(mode));
    std::fflush(stdout);
    int ends[2];
    if (pipe(ends) != 0) return {};
    auto* notifier = new QSocketNotifier(ends[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [notifier, end = ends[0]] {
      char byte;
      if (read(end, &byte, 1) > 0) return;
      std::printf("released\n");
      std::fflush(stdout);
      notifier->setEnabled(false);
      close(end);
    });
    QDBusUnixFileDescriptor lock(ends[1]);  // keeps a copy of its own
    close(ends[1]);
    return lock;
  }
};

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  QDBusConnection bus = QDBusConnection::systemBus();
  TFakeManager manager;
  if (!bus.registerObject("/org/freedesktop/login1", &manager, QDBusConnection::ExportAllSlots) ||
      !bus.registerService("org.freedesktop.login1")) {
    std::fprintf(stderr, "fake logind: cannot serve on the bus\n");
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  return application.exec();
}

#include "fake_logind.moc"
