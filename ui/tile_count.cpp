/*
 * Counts a design's non-empty tiles on one worker thread and reports back on the object's own
 * thread. Each start, cancel, wait or delivery bumps `run`, so a queued delivery from an older or
 * already joined count does nothing.
 */
#include "ui/tile_count.h"

#include "platform/thread_guard.h"

#include <QMetaObject>

#include <algorithm>

TileCount::~TileCount()
{
    cancel();
}

void TileCount::start(const design::TileSource &source, const design::TileGrid &grid)
{
    cancel();
    stop = false;
    result = -1;
    const unsigned id = ++run;
    // `source` is held by reference for as long as the worker runs, while `grid` is copied.
    worker = std::thread([this, &source, grid, id] {
        platform::guardThisThread();
        std::vector<bool> found = design::emptyTiles(source, grid, &stop);
        if (stop) {
            return;
        }
        // A false flag is a tile not found empty, so this is the count of tiles to expose.
        result = int(std::count(found.begin(), found.end(), false));
        empty = std::move(found);
        // Dropped by Qt when this object is gone before it runs.
        QMetaObject::invokeMethod(
            this,
            [this, id] {
                if (id != run || !worker.joinable()) {
                    return; // cancelled or waited for meanwhile
                }
                worker.join();
                ++run;
                emit done(result);
            },
            Qt::QueuedConnection);
    });
}

void TileCount::cancel()
{
    if (worker.joinable()) {
        stop = true;
        worker.join();
    }
    ++run;
}

int TileCount::wait()
{
    if (!worker.joinable()) {
        return -1;
    }
    worker.join();
    ++run;
    return stop ? -1 : result;
}
