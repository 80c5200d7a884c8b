/*
 * Windows versions of the two watches: a stop handle becomes a QWinEventNotifier owned by `owner`,
 * and a session's end is seen by a native event filter on the GUI thread that calls `onEnd` at
 * most once.
 */
#include "app/stop_watch.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QWinEventNotifier>

#include <windows.h>

namespace {

// Sees every message of the GUI thread; acts on the first WM_ENDSESSION that
// says the session really ends (every top-level window gets one).
class SessionEndFilter : public QObject, public QAbstractNativeEventFilter
{
public:
    SessionEndFilter(QObject *owner, std::function<void()> onEnd)
        : QObject(owner), onEnd(std::move(onEnd))
    {
        // The filter works from construction on; its QObject parent `owner` deletes it, and this
        // destructor unhooks it.
        QCoreApplication::instance()->installNativeEventFilter(this);
    }

    ~SessionEndFilter() override
    {
        // The application may already be gone when `owner` is deleted; then there is nothing to
        // unhook from.
        if (QCoreApplication *app = QCoreApplication::instance()) {
            app->removeNativeEventFilter(this);
        }
    }

    bool nativeEventFilter(const QByteArray &eventType, void *message, long * /*result*/) override
    {
        if (eventType != "windows_generic_MSG" || message == nullptr) {
            return false;
        }
        const MSG *msg = static_cast<const MSG *>(message);
        if (msg->message == WM_ENDSESSION && msg->wParam != FALSE && !ended) {
            ended = true;
            onEnd();
        }
        // Returning false always lets Qt and the windows still handle every message, WM_ENDSESSION
        // included.
        return false;
    }

private:
    std::function<void()> onEnd;
    bool ended = false;
};

} // namespace

void watchStopHandle(platform::StopHandle handle, QObject *owner, std::function<void()> onStop)
{
    auto *notifier = new QWinEventNotifier(reinterpret_cast<HANDLE>(handle), owner);
    QObject::connect(notifier, &QWinEventNotifier::activated, owner, [onStop] { onStop(); });
}

void watchSessionEnd(QObject *owner, std::function<void()> onEnd)
{
    // No pointer is kept: `owner` holds and deletes the filter.
    new SessionEndFilter(owner, std::move(onEnd));
}
