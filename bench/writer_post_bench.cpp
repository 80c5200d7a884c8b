// What a post to the background writer costs the posting thread when its queue
// is full against when it is empty, in the same run.
//
// A sink that takes nothing (a console nobody reads) keeps every text queued.
// The baseline: 20000 posts of 15 characters into a fresh writer, whose queue
// never fills. Then the queue is filled far past its 32768 texts (300000 posts,
// each past the limit dropping the oldest), and 20000 more posts are measured.
// Each post is timed on its own with the monotonic clock; the bench prints the
// median, the 99th percentile and the maximum of each phase and the full
// queue's figures as ratios of the empty one's.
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

Figures measure(BackgroundWriter &writer, BackgroundWriter::Sink &sink)
{
    const std::string text = "trigger 0x0000\n"; // 15 characters, like a trigger's text
    std::vector<double> ns;
    ns.reserve(kMeasured);
    for (int i = 0; i < kMeasured; ++i) {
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
    const Figures empty = measure(writer, sink);
    for (int i = 0; i < kFill; ++i) {
        writer.post(sink, "filling the queue");
    }
    const Figures full = measure(writer, sink);
    std::printf("Post to the background writer, %d posts of 15 characters each, in ns:\n",
                kMeasured);
    std::printf("  %-40s %10s %10s %10s\n", "", "median", "p99", "max");
    print("empty queue (baseline)", empty);
    print("full queue (every post drops the oldest)", full);
    std::printf("Full against empty: median %.2fx, p99 %.2fx, max %.2fx\n",
                full.medianNs / empty.medianNs, full.p99Ns / empty.p99Ns,
                full.maxNs / empty.maxNs);
    std::printf("Dropped while full: %zu characters\n", writer.droppedChars());
    writer.finish(std::chrono::milliseconds(0));
    return 0;
}
