// What a post to the background writer costs the posting thread when its queue
// is full against when it is empty, in the same run.
//
// A sink that takes nothing (a console nobody reads) keeps every text queued.
// The baseline: 20000 posts of 15 characters into a fresh writer, whose queue
// never fills. Then 300000 more posts fill the queue far past its 32768 texts
// (each post past the limit drops the oldest), and 20000 more are measured with
// it full. Each post is timed on its own with the monotonic clock; the bench
// prints the median, the 99th percentile and the maximum of each phase and the
// figures of the later phases as ratios of the empty queue's. The maximum is
// where a queue that grew on the posting thread showed (milliseconds at each
// doubling); on a busy machine it also catches the scheduler's pauses.
//
// Run: <build>/bin/writer_post_bench

#include "platform/background_writer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using platform::BackgroundWriter;

constexpr int kMeasured = 20000;
constexpr int kFill = 300000;

class NeverTakes : public BackgroundWriter::Sink
{
public:
    std::size_t write(const std::string &, const char *, int) override { return 0; }
    bool canTake() override { return false; }
};

struct Figures
{
    double medianNs = 0;
    double p99Ns = 0;
    double maxNs = 0;
};

Figures measure(BackgroundWriter &writer, BackgroundWriter::Sink &sink, int posts)
{
    const std::string text = "trigger 0x0000\n"; // 15 characters, like a trigger's text
    std::vector<double> ns;
    ns.reserve(static_cast<std::size_t>(posts));
    for (int i = 0; i < posts; ++i) {
        const auto start = Clock::now();
        writer.post(sink, text);
        ns.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count());
    }
    std::sort(ns.begin(), ns.end());
    Figures f;
    f.medianNs = ns[ns.size() / 2];
    f.p99Ns = ns[ns.size() * 99 / 100];
    f.maxNs = ns.back();
    return f;
}

void print(const char *name, const Figures &f)
{
    std::printf("  %-40s %10.0f %10.0f %10.0f\n", name, f.medianNs, f.p99Ns, f.maxNs);
}

} // namespace

int main()
{
    NeverTakes sink;
    BackgroundWriter writer;
    const Figures empty = measure(writer, sink, kMeasured);
    const Figures filling = measure(writer, sink, kFill);
    const Figures full = measure(writer, sink, kMeasured);
    std::printf("Post to the background writer, %d posts of 15 characters each, in ns:\n",
                kMeasured);
    std::printf("  %-40s %10s %10s %10s\n", "", "median", "p99", "max");
    print("empty queue (baseline)", empty);
    print("filling up (the next 300000 posts)", filling);
    print("full queue (every post drops the oldest)", full);
    std::printf("Filling against empty: median %.2fx, p99 %.2fx, max %.2fx\n",
                filling.medianNs / empty.medianNs, filling.p99Ns / empty.p99Ns,
                filling.maxNs / empty.maxNs);
    std::printf("Full against empty: median %.2fx, p99 %.2fx, max %.2fx\n",
                full.medianNs / empty.medianNs, full.p99Ns / empty.p99Ns,
                full.maxNs / empty.maxNs);
    std::printf("Dropped while full: %zu characters\n", writer.droppedChars());
    writer.finish(std::chrono::milliseconds(0));
    return 0;
}
