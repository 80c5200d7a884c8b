#pragma once

// What the background writer's queue asks of the system it runs on: standard
// output and appended files as sinks, the writer thread's sleep and its
// wake-up, and the start of that thread. Only background_writer.cpp and the
// files that implement this header use it.

#include "platform/background_writer.h"

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace platform {
namespace writer_system {

// Standard output, whatever it is at the time of writing. It takes only what
// it can without waiting, so a console that is not read holds up only its own
// texts.
std::unique_ptr<BackgroundWriter::Sink> makeConsole();
// A file appended to, opened for each write (`path` in UTF-8 where the system
// names files in wide characters).
std::unique_ptr<BackgroundWriter::Sink> makeFile(const std::string &path);
// What the console shows where `chars` characters meant for it were dropped.
std::string consoleDroppedNote(std::size_t chars);

// Where the writer's thread sleeps when it has nothing to do.
class Wakeup
{
public:
    Wakeup();
    ~Wakeup();
    Wakeup(const Wakeup &) = delete;
    Wakeup &operator=(const Wakeup &) = delete;

    // Ends the sleep (or the next one, when nobody sleeps now). Takes no lock.
    void wake();
    // Sleeps until wake(), until one of `fds` (sinks' pollFd()) can be written,
    // or `timeoutMs` has passed (-1: no limit). `ready` tells, per descriptor,
    // whether it can be written now.
    void sleep(const std::vector<int> &fds, std::vector<bool> &ready, int timeoutMs);

private:
    struct Handle;
    std::unique_ptr<Handle> handle;
};

// Starts the writer's thread, guarded like every thread of ours
// (platform/thread_guard.h).
std::thread startThread(std::function<void()> body);

} // namespace writer_system
} // namespace platform
