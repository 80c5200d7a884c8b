#pragma once

// The virtual board's side of the live view: the picture its DMD shows and the
// last mask, decoded from the board's own memory, published into the file that
// WLP_SIM_VIEW names (layout in sim/published/published_state.h).
//
// A trigger must cost what it costs a real board, so it only notes which slot
// it showed in a ring of its own (a few stores, no lock, no system call). A
// writer thread of the publisher's own picks the notes up every few
// milliseconds, reads the pictures out of board memory and writes the file. It
// never takes the board's lock: board memory is read under a lock of the
// publisher's own, which only the writes of board memory (loads) share. That
// lock inherits priority like the board's: a load waits for it holding the
// board's lock, so a trigger waiting behind the load lifts the writer too.

#include "sim/board/pi_mutex.h"
#include "sim/board/sample_picture.h"
#include "sim/published/mapped_state.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace wlpsim {

class BoardMemory;

class ViewPublisher
{
public:
    ViewPublisher() = default;
    ~ViewPublisher();
    ViewPublisher(const ViewPublisher &) = delete;
    ViewPublisher &operator=(const ViewPublisher &) = delete;

    // Starts publishing into `path` (null or empty: nothing is published) for a
    // board with the DMD of `typeCode` and the given memory, which must outlive
    // the publisher. False, with the reason in `error`, when the file cannot be
    // made; the board works on without it.
    // With `samplePath`, every mask shown is also kept for the picture of the
    // sample (sim/board/sample_picture.h), written when the display stops and
    // at the close; the writer thread runs for it even without a view file.
    bool open(const char *path, uint32_t typeCode, const BoardMemory &memory, std::string &error,
              const std::string &samplePath = std::string(),
              const std::string &stageViewPath = std::string(),
              const FieldSettings &field = FieldSettings());
    // Writes out what is noted, marks the board closed in the file and stops.
    void close();
    bool enabled() const { return writer.joinable(); }

    // The display now shows `slot` of the window, whose top bit plane starts at
    // `address`; slot -1: nothing (the display started or stopped, `running`
    // says which). Called with the board's lock held, by triggers among others.
    void shown(int64_t slot, uint64_t address, bool running);

    // Held for every write of board memory while the board is open.
    std::unique_lock<PiMutex> lockMemory()
    {
        std::unique_lock<PiMutex> lock(memoryMutex);
        ++memoryWrites;
        return lock;
    }

private:
    struct Note
    {
        std::atomic<int64_t> slot{-1};
        std::atomic<uint64_t> address{0};
        std::atomic<uint64_t> step{0};
        std::atomic<uint64_t> us{0};
        std::atomic<bool> running{false};
    };
    struct Picture
    {
        bool valid = false; // the slot lies inside board memory
        bool black = true;
        std::vector<uint8_t> rows;
    };

    void run();
    void publishNotes();
    // Reads the top plane of the slot at `address` as the DMD shows it.
    void readPicture(uint64_t address, Picture &out);

    static constexpr std::size_t NoteSlots = 4096;
    std::array<Note, NoteSlots> notes;
    std::atomic<uint64_t> noted{0}; // notes written so far
    uint64_t triggers = 0;          // under the board's lock
    uint64_t taken = 0;             // notes the writer has published

    published::Writer<published::BoardState> file;
    SamplePicture sample; // the writer thread's own
    const BoardMemory *memory = nullptr;
    uint32_t width = 0, height = 0, rowBytes = 0;
    uint64_t storedRowBytes = 0, rowMargin = 0; // the slot's rows as the board stores them

    PiMutex memoryMutex;
    uint64_t memoryWrites = 0; // under memoryMutex
    // Addresses whose picture is all black, known since the given count of writes.
    uint64_t blackKnownFor = ~uint64_t(0);
    std::set<uint64_t> blackAddresses;

    std::mutex wakeMutex;
    std::condition_variable wake;
    bool stopping = false;
    std::thread writer;
};

} // namespace wlpsim
