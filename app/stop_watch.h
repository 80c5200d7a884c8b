#pragma once

// How the GUI thread learns of a stop asked for outside the window: one file
// per platform.

#include "platform/signals.h"

#include <functional>

class QObject;

// Calls `onStop` on the GUI thread each time `handle` becomes ready; the
// watch belongs to `owner`.
void watchStopHandle(platform::StopHandle handle, QObject *owner, std::function<void()> onStop);

// Calls `onEnd` on the GUI thread when the operator's session ends and the
// system ends the process as soon as the program has answered (Windows tells
// the windows; `onEnd` must have done what it does before it returns). Where a
// session's end comes as a stop signal, nothing is watched.
void watchSessionEnd(QObject *owner, std::function<void()> onEnd);
