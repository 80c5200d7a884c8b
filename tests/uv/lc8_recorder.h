#pragma once

// What the LC8 controller's tests watch it with, on every platform.

#include "uv/lc8_control.h"

#include <QObject>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <vector>

namespace lc8test {

using Clock = std::chrono::steady_clock;

inline std::int64_t monotonicUs()
{
    // steady_clock is the monotonic clock the virtual lamp stamps its journal with.
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch())
        .count();
}

// Every signal of the controller as one line of text, in the order emitted.
struct Recorder
{
    explicit Recorder(LC8Control &c)
    {
        QObject::connect(&c, &LC8Control::signalConnected, [this] { add("connected"); });
        QObject::connect(&c, &LC8Control::signalDisconnected, [this] { add("disconnected"); });
        QObject::connect(&c, &LC8Control::signalShutterTime,
                         [this](double s) { add(QStringLiteral("shutterTime %1").arg(s)); });
        QObject::connect(&c, &LC8Control::signalIntensity,
                         [this](int p) { add(QStringLiteral("intensity %1").arg(p)); });
        QObject::connect(&c, &LC8Control::signalLampOn, [this] { add("lampOn"); });
        QObject::connect(&c, &LC8Control::signalLampOff, [this] { add("lampOff"); });
        QObject::connect(&c, &LC8Control::signalLampStable, [this] { add("lampStable"); });
        QObject::connect(&c, &LC8Control::signalShutterOpen, [this] { add("shutterOpen"); });
        QObject::connect(&c, &LC8Control::signalShutterClose, [this] { add("shutterClose"); });
        QObject::connect(&c, &LC8Control::signalError, [this](LC8Control::LC8ControlError e) {
            add(QStringLiteral("error %1").arg(e));
        });
        QObject::connect(&c, &LC8Control::signalShutterCloseAcknowledged,
                         [this] { add("closeAcknowledged"); });
    }
    void add(const QString &event)
    {
        events << event;
        times.push_back(monotonicUs());
    }
    int count(const QString &event) const { return events.count(event); }
    QStringList events;
    std::vector<std::int64_t> times;
};

// Qt messages at warning level and above, for the span of a test: a serial
// failure of the lamp is never reported, so none may appear.
class MessageCatcher
{
public:
    MessageCatcher() { previous = qInstallMessageHandler(&MessageCatcher::handle); }
    ~MessageCatcher() { qInstallMessageHandler(previous); }
    static QStringList &messages()
    {
        static QStringList list;
        return list;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &, const QString &text)
    {
        if (type != QtDebugMsg && type != QtInfoMsg) {
            messages() << text;
        }
    }
    QtMessageHandler previous;
};

} // namespace lc8test
