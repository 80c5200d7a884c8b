#include "sim/board/journal.h"

#include <chrono>
#include <ctime>

namespace wlpsim {

uint64_t monotonicMicros()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000u + uint64_t(ts.tv_nsec) / 1000u;
}

namespace {

// How long a step line may wait for the writer.
constexpr std::chrono::milliseconds kWriterPeriod(5);

std::string line(uint64_t us, const std::string &text)
{
    return std::to_string(us) + ' ' + text + '\n';
}

} // namespace

Journal::~Journal()
{
    close();
}

bool Journal::open(const std::string &path)
{
    close();
    if (path.empty())
        return true;
    file = std::fopen(path.c_str(), "ae");
    if (file == nullptr)
        return false;
    stopping = false;
    writer = std::thread([this] { run(); });
    return true;
}

void Journal::close()
{
    if (writer.joinable()) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        wake.notify_one();
        writer.join(); // the writer writes out what is pending before it ends
    }
    if (file != nullptr)
        std::fclose(file);
    file = nullptr;
}

void Journal::write(uint64_t us, const std::string &text)
{
    if (file == nullptr)
        return;
    std::unique_lock<std::mutex> lock(mutex);
    pending.push_back(line(us, text));
    writeOut(lock);
}

void Journal::writeSoon(uint64_t us, const std::string &text)
{
    if (file == nullptr)
        return;
    // No wake-up of the writer: waking a thread on another processor costs the
    // caller more than the step itself. The writer looks for lines on its own.
    std::lock_guard<std::mutex> lock(mutex);
    pending.push_back(line(us, text));
}

// Takes what is pending and writes it with the queue unlocked, so a step is
// never held up by the file; the file's own lock, taken before the queue is let
// go, keeps batches in the order they were taken.
void Journal::writeOut(std::unique_lock<std::mutex> &lock)
{
    std::deque<std::string> batch;
    batch.swap(pending);
    {
        std::lock_guard<std::mutex> io(ioMutex);
        lock.unlock();
        for (const std::string &text : batch)
            std::fputs(text.c_str(), file);
        std::fflush(file);
    }
    lock.lock();
}

void Journal::run()
{
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        wake.wait_for(lock, kWriterPeriod, [this] { return stopping; });
        writeOut(lock);
        if (stopping && pending.empty())
            return;
    }
}

} // namespace wlpsim
