/*
 * Journal lines get a sequence number when noted: trigger lines go into the fixed ring, other
 * lines into the locked deque, and flush merges both by that number so the file keeps the order of
 * noting. published marks the last line whose data is fully stored, so flush never takes a slot or
 * line noted after it. The writer thread started by open calls flush every few milliseconds, and
 * close stops it before the last flush and the closing of the file.
 */
#include "sim/board/journal.h"

#include "sim/journal/journal_clock.h"
#include "sim/journal/journal_file.h"

#include <chrono>
#include <cinttypes>
#include <cstring>
#include <utility>

namespace wlpsim {

uint64_t monotonicMicros()
{
    return uint64_t(simjournal::journalMicros());
}

namespace {

// How long a step line may wait for the writer.
constexpr std::chrono::milliseconds kWriterPeriod(5);

} // namespace

Journal::~Journal()
{
    close();
}

bool Journal::open(const std::string &path)
{
    // Closing first joins any earlier writer, so reopening never leaves two threads on one
    // journal, and an empty path turns an open journal off.
    close();
    if (path.empty())
        return true;
    std::FILE *opened = simjournal::openForAppending(path);
    if (opened == nullptr)
        return false;
    {
        std::lock_guard<std::mutex> io(ioMutex);
        file = opened;
    }
    stopping = false;
    writer = std::thread([this] { run(); });
    return true;
}

void Journal::close()
{
    if (writer.joinable()) {
        // The writer is joined before the final flush and fclose, so no flush of its own runs on a
        // closed file.
        stopping = true;
        writer.join();
    }
    flush();
    std::lock_guard<std::mutex> io(ioMutex);
    if (file != nullptr)
        std::fclose(file);
    file = nullptr;
}

void Journal::note(uint64_t us, const std::string &text)
{
    if (file == nullptr)
        return;
    const uint64_t seq = ++lastSeq;
    {
        std::lock_guard<std::mutex> lock(linesMutex);
        lines.push_back(Line{seq, std::to_string(us) + ' ' + text + '\n'});
    }
    published.store(seq, std::memory_order_release);
}

void Journal::noteStep(uint64_t us, const char *text)
{
    if (file == nullptr)
        return;
    const uint64_t seq = ++lastSeq;
    // Only the noting thread moves stepHead, so a relaxed load suffices; the acquire on stepTail
    // sees slots the flusher has freed. A head kSteps (4096) ahead of the tail means every slot
    // holds an unwritten line.
    const uint64_t head = stepHead.load(std::memory_order_relaxed);
    if (head - stepTail.load(std::memory_order_acquire) >= kSteps) {
        lost.fetch_add(1);
    } else {
        StepSlot &slot = steps[head % kSteps];
        slot.seq = seq;
        slot.us = us;
        std::strncpy(slot.text, text, kStepText);
        slot.text[kStepText] = '\0';
        stepHead.store(head + 1, std::memory_order_release);
    }
    published.store(seq, std::memory_order_release);
}

// Takes everything noted up to the latest published line from both queues and
// writes it in the order it was noted.
void Journal::flush()
{
    std::lock_guard<std::mutex> io(ioMutex);
    if (file == nullptr)
        return;
    const uint64_t upTo = published.load(std::memory_order_acquire);
    std::deque<Line> taken;
    {
        std::lock_guard<std::mutex> lock(linesMutex);
        while (!lines.empty() && lines.front().seq <= upTo) {
            taken.push_back(std::move(lines.front()));
            lines.pop_front();
        }
    }
    uint64_t tail = stepTail.load(std::memory_order_relaxed);
    const uint64_t head = stepHead.load(std::memory_order_acquire);
    bool wrote = false;
    for (;;) {
        const StepSlot *step =
            tail < head && steps[tail % kSteps].seq <= upTo ? &steps[tail % kSteps] : nullptr;
        if (step == nullptr && taken.empty())
            break;
        // Both sources are in rising sequence order, so each pass writes the older front: ring seq
        // 5 and queued seq 3 put the queued line first.
        if (step != nullptr && (taken.empty() || step->seq < taken.front().seq)) {
            std::fprintf(file, "%" PRIu64 " %s\n", step->us, step->text);
            ++tail;
        } else {
            std::fputs(taken.front().text.c_str(), file);
            taken.pop_front();
        }
        wrote = true;
    }
    stepTail.store(tail, std::memory_order_release);
    // The count of lost step lines is reset as it is written, stamped with the time of this flush.
    if (const uint64_t n = lost.exchange(0)) {
        std::fprintf(file, "%" PRIu64 " LOST lines=%" PRIu64 "\n", monotonicMicros(), n);
        wrote = true;
    }
    if (wrote)
        std::fflush(file);
}

void Journal::run()
{
    while (!stopping.load()) {
        std::this_thread::sleep_for(kWriterPeriod);
        flush();
    }
}

} // namespace wlpsim
