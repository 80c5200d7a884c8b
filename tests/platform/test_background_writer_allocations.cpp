// Posting to the background writer allocates nothing, on the posting thread,
// however full its queue is: the storage is made once when the writer starts,
// and a full queue drops its oldest texts instead of growing. Every allocation
// of this program goes through the operator new below, which counts those of
// the thread that asks.
#include "platform/background_writer.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace {

thread_local std::size_t allocations = 0;

} // namespace

void *operator new(std::size_t size)
{
    ++allocations;
    if (void *memory = std::malloc(size == 0 ? 1 : size)) {
        return memory;
    }
    throw std::bad_alloc();
}

void operator delete(void *memory) noexcept
{
    std::free(memory);
}

void operator delete(void *memory, std::size_t) noexcept
{
    std::free(memory);
}

namespace {

using platform::BackgroundWriter;

// A destination that takes nothing until it is opened, like a console nobody
// reads; then it keeps what it was given.
class HeldSink : public BackgroundWriter::Sink
{
public:
    std::size_t write(const std::string &text, const char *, int) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!open) {
            return 0;
        }
        got += text;
        return text.size();
    }
    bool canTake() override
    {
        std::lock_guard<std::mutex> lock(mutex);
        return open;
    }
    std::string droppedNote(std::size_t chars) const override
    {
        return "[" + std::to_string(chars) + " dropped]";
    }
    void openUp()
    {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
    }
    std::string all()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return got;
    }

private:
    std::mutex mutex;
    bool open = false;
    std::string got;
};

// Posts "<prefix><n>" padded with dots to `size` characters, for n from `from`
// to `to` - 1; returns how many allocations the posts made on this thread.
std::size_t postNumbered(BackgroundWriter &writer, BackgroundWriter::Sink &sink, int from, int to,
                         std::size_t size, std::string &lastTexts, int keepFrom)
{
    std::vector<std::string> texts;
    for (int n = from; n < to; ++n) {
        std::string text = "t" + std::to_string(n);
        text.resize(size, '.');
        texts.push_back(text);
    }
    const std::size_t before = allocations;
    for (const std::string &text : texts) {
        writer.post(sink, text);
    }
    const std::size_t made = allocations - before;
    for (int n = from; n < to; ++n) {
        if (n >= keepFrom) {
            lastTexts += texts[static_cast<std::size_t>(n - from)];
        }
    }
    return made;
}

// The queue fills up by characters, by texts, or with texts longer than one
// piece of the storage; the posts past that allocate nothing, and only the
// newest texts are left, after one note of what went.
TEST(BackgroundWriterStorage, APostPastAFullQueueAllocatesNothingAndDropsTheOldest)
{
    struct Case
    {
        const char *name;
        std::size_t capacityChars;
        std::size_t entries;
        std::size_t textSize;
        int posts;
        int kept; // the newest texts that fit
    };
    const Case cases[] = {
        {"full by characters", 1000, 1000, 10, 500, 100},
        {"full by texts", 100000, 64, 10, 500, 64},
        {"texts of many pieces", 10000, 1000, 1000, 50, 10},
        {"a text as long as the queue", 300, 100, 300, 5, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HeldSink sink;
        BackgroundWriter writer(c.capacityChars, c.entries);
        // The first post to a sink takes its place among the sinks: no
        // allocation either.
        std::string kept;
        const int firstKept = c.posts - c.kept;
        const std::size_t made =
            postNumbered(writer, sink, 0, c.posts, c.textSize, kept, firstKept);
        EXPECT_EQ(made, 0u);
        const std::size_t dropped = std::size_t(firstKept) * c.textSize;
        EXPECT_EQ(writer.droppedChars(), dropped);
        sink.openUp();
        ASSERT_TRUE(writer.waitWritten());
        EXPECT_EQ(sink.all(), "[" + std::to_string(dropped) + " dropped]" + kept);
    }
}

} // namespace
