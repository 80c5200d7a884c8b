#include "sim/board/view_publisher.h"

#include "sim/board/board_memory.h"
#include "sim/board/journal.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <utility>

namespace wlpsim {

namespace {

// How long a note may wait for the writer: well under the view's refresh.
constexpr std::chrono::milliseconds kWriterPeriod(5);

struct Geometry
{
    uint32_t width = 0, height = 0;
    uint64_t storedRowBytes = 0; // a row of a plane as the board stores it
    uint64_t rowMargin = 0;      // bytes before the first pixel of a stored row
};

// What the adapter stores and the DMD shows: a ".95" DMD keeps each 240-byte
// row in a 256-byte row with 8 bytes on either side; the others store their
// 128-byte rows as they are.
Geometry geometryOf(uint32_t typeCode)
{
    switch (typeCode) {
    case 1:
        return {1920, 1080, 256, 8};
    case 2:
    case 3:
        return {1024, 768, 128, 0};
    default:
        return {}; // no DMD attached: nothing to see
    }
}

} // namespace

ViewPublisher::~ViewPublisher()
{
    close();
}

bool ViewPublisher::open(const char *path, uint32_t typeCode, const BoardMemory &boardMemory,
                         std::string &error, const std::string &samplePath,
                         const std::string &stageViewPath, const FieldSettings &field)
{
    close();
    const bool viewFile = path != nullptr && *path != '\0';
    if (!viewFile && samplePath.empty()) {
        return true;
    }
    bool opened = true;
    if (viewFile && !file.open(path, error)) {
        opened = false; // the sample's picture may still be drawn
        if (samplePath.empty()) {
            return false;
        }
    }
    const Geometry g = geometryOf(typeCode);
    width = g.width;
    height = g.height;
    rowBytes = (g.width + 7) / 8;
    storedRowBytes = g.storedRowBytes;
    rowMargin = g.rowMargin;
    memory = &boardMemory;
    triggers = 0;
    taken = noted.load();
    blackAddresses.clear();
    blackKnownFor = ~uint64_t(0);

    sample.open(samplePath, stageViewPath, field, width, height, rowBytes);
    if (file.isOpen()) {
        published::BoardState &s = file.state();
        file.beginWrite();
        s.open = 1;
        s.width = width;
        s.height = height;
        s.rowBytes = rowBytes;
        s.shown.slot = -1;
        s.lastMask.slot = -1;
        file.endWrite();
    }

    stopping = false;
    writer = std::thread([this] { run(); });
    return opened;
}

void ViewPublisher::close()
{
    if (writer.joinable()) {
        {
            std::lock_guard<std::mutex> lock(wakeMutex);
            stopping = true;
        }
        wake.notify_one();
        writer.join(); // publishes what was noted before it ends
        sample.write();
    }
    if (file.isOpen()) {
        published::BoardState &s = file.state();
        file.beginWrite();
        s.open = 0;
        s.running = 0;
        s.shown.slot = -1;
        std::memset(s.shownPicture, 0, sizeof s.shownPicture);
        file.endWrite();
        file.close();
    }
    memory = nullptr;
}

void ViewPublisher::shown(int64_t slot, uint64_t address, bool running)
{
    if (!writer.joinable()) {
        return;
    }
    if (slot >= 0) {
        ++triggers;
    }
    const uint64_t index = noted.load(std::memory_order_relaxed);
    Note &note = notes[index % NoteSlots];
    note.slot.store(slot, std::memory_order_relaxed);
    note.address.store(address, std::memory_order_relaxed);
    note.step.store(triggers, std::memory_order_relaxed);
    note.us.store(monotonicMicros(), std::memory_order_relaxed);
    note.running.store(running, std::memory_order_relaxed);
    // No wake-up of the writer: it looks on its own, as the journal's does.
    noted.store(index + 1, std::memory_order_release);
}

void ViewPublisher::run()
{
    std::unique_lock<std::mutex> lock(wakeMutex);
    for (;;) {
        wake.wait_for(lock, kWriterPeriod, [this] { return stopping; });
        const bool last = stopping;
        lock.unlock();
        publishNotes();
        lock.lock();
        if (last) {
            return;
        }
    }
}

void ViewPublisher::readPicture(uint64_t address, Picture &out)
{
    out.valid = false;
    out.black = true;
    const uint64_t planeBytes = storedRowBytes * height;
    if (width == 0 || !memory->contains(address, planeBytes)) {
        return;
    }
    std::vector<uint8_t> plane(planeBytes);
    memory->read(address, plane.data(), planeBytes);
    out.rows.resize(std::size_t(rowBytes) * height);
    for (uint32_t r = 0; r < height; ++r) {
        std::memcpy(out.rows.data() + std::size_t(r) * rowBytes,
                    plane.data() + r * storedRowBytes + rowMargin, rowBytes);
    }
    out.black = std::all_of(out.rows.begin(), out.rows.end(), [](uint8_t b) { return b == 0; });
    out.valid = true;
}

void ViewPublisher::publishNotes()
{
    const uint64_t head = noted.load(std::memory_order_acquire);
    if (head == taken) {
        return;
    }
    struct Seen
    {
        int64_t slot;
        uint64_t address, step, us;
        bool running;
    };
    std::vector<Seen> seen;
    for (uint64_t i = std::max(taken, head > NoteSlots ? head - NoteSlots : 0); i < head; ++i) {
        const Note &note = notes[i % NoteSlots];
        seen.push_back({note.slot.load(std::memory_order_relaxed),
                        note.address.load(std::memory_order_relaxed),
                        note.step.load(std::memory_order_relaxed),
                        note.us.load(std::memory_order_relaxed),
                        note.running.load(std::memory_order_relaxed)});
    }
    taken = head;

    // The pictures of the slots shown, read once each; which slots are all black
    // is remembered until board memory is written again.
    std::map<uint64_t, Picture> pictures; // only pictures that are not all black
    std::vector<const Seen *> masks;
    {
        std::lock_guard<PiMutex> lock(memoryMutex);
        if (blackKnownFor != memoryWrites) {
            blackAddresses.clear();
            blackKnownFor = memoryWrites;
        }
        for (const Seen &s : seen) {
            if (s.slot < 0 || blackAddresses.count(s.address) != 0) {
                continue;
            }
            if (pictures.count(s.address) == 0) {
                Picture p;
                readPicture(s.address, p);
                if (!p.valid || p.black) {
                    blackAddresses.insert(s.address);
                    continue;
                }
                pictures.emplace(s.address, std::move(p));
            }
            masks.push_back(&s);
        }
    }

    // The sample's picture keeps every mask, placed once the stage has told
    // where it stood; a display that stopped ends a run: the picture is drawn.
    if (sample.enabled()) {
        std::map<uint64_t, std::shared_ptr<const std::vector<uint8_t>>> kept;
        for (const Seen *mask : masks) {
            auto &rows = kept[mask->address];
            if (!rows) {
                rows = std::make_shared<const std::vector<uint8_t>>(pictures.at(mask->address).rows);
            }
            sample.exposed(mask->us, rows);
        }
        sample.place(false);
        for (const Seen &s : seen) {
            if (s.slot < 0 && !s.running) {
                sample.write();
                break;
            }
        }
    }
    if (!file.isOpen()) {
        return;
    }
    published::BoardState &state = file.state();
    const Seen &now = seen.back();
    file.beginWrite();
    state.running = now.running ? 1 : 0;
    state.steps = now.step;
    state.shown = {now.slot, now.step, now.us};
    const auto shownPicture = pictures.find(now.address);
    if (now.slot >= 0 && shownPicture != pictures.end()) {
        std::memcpy(state.shownPicture, shownPicture->second.rows.data(),
                    shownPicture->second.rows.size());
    } else {
        std::memset(state.shownPicture, 0, sizeof state.shownPicture);
    }
    for (const Seen *mask : masks) {
        state.maskUs[state.maskCount % published::MaskTimeSlots] = mask->us;
        ++state.maskCount;
    }
    if (!masks.empty()) {
        const Seen &mask = *masks.back();
        state.lastMask = {mask.slot, mask.step, mask.us};
        const Picture &p = pictures.at(mask.address);
        std::memcpy(state.lastMaskPicture, p.rows.data(), p.rows.size());
    }
    file.endWrite();
}

} // namespace wlpsim
