#pragma once

// Counting a design's tiles with something to expose on threads of their
// own, so that the window answers while a large layout is rasterised tile by
// tile; done() brings the count back on the owner's thread.

#include "design/tile_source.h"
#include "design/tiling.h"

#include <QObject>

#include <atomic>
#include <thread>

class TileCount : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~TileCount() override;

    // Starts a count (stopping one still going). `source` must stay as it is
    // until the count is done, waited for or cancelled.
    void start(const design::TileSource &source, const design::TileGrid &grid);
    // Stops the count going, if any, and waits for its threads; no done() follows.
    void cancel();
    bool running() const { return worker.joinable(); }
    // Waits for the count going and gives it (-1 with none); no done() follows.
    int wait();
    // The tiles found empty by the last count that was done or waited for,
    // in design::emptyTiles()'s order.
    const std::vector<bool> &lastEmpty() const { return empty; }

signals:
    void done(int toExpose);

private:
    std::thread worker;
    std::atomic<bool> stop{false};
    int result = -1;  // written by the worker, read after it is joined
    std::vector<bool> empty; // likewise
    unsigned run = 0; // the count whose done() is still awaited
};
