#include "app/stop_watch.h"

#include <QSocketNotifier>

void watchStopHandle(platform::StopHandle handle, QObject *owner, std::function<void()> onStop)
{
    auto *notifier =
        new QSocketNotifier(static_cast<qintptr>(handle), QSocketNotifier::Read, owner);
    QObject::connect(notifier, &QSocketNotifier::activated, owner, [onStop] { onStop(); });
}

// A session's end reaches the program as a hang-up or terminate signal.
void watchSessionEnd(QObject * /*owner*/, std::function<void()> /*onEnd*/) {}
