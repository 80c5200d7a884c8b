#pragma once

// The picture of a run's spots (map.png of the run record): the grid by row and
// column, lying as the spots lie on the stage (+X to the right, +Y up, taken
// from the signed steps), each spot with a thumbnail of every mask it received
// and its time, spots not reached grey, the spot of a fault red with a short
// label. A pure function of what the record holds, so it can be drawn anywhere
// (the record draws it off the GUI thread) and checked pixel by pixel.

#include <QImage>
#include <QPoint>
#include <QString>
#include <QVector>

struct RunMap
{
    struct Exposure
    {
        int row = 1;    // spot, counted from 1
        int column = 1; // counted from 1; column 1 is where the run began
        int mask = 0;   // index into masks
        int timeMs = 0;
    };

    QString title;    // first line above the grid
    QString subtitle; // second line
    int rows = 1;
    int columns = 1;
    double stepXmm = 0;    // signed, as the run read them: column c lies at X = -(c - 1) * stepXmm
    double stepYmm = 0;    // row r at Y = -(r - 1) * stepYmm
    QVector<QImage> masks; // the masks as they were downloaded (after the flips)
    QVector<Exposure> exposures;
    QVector<QPoint> walked; // spots reached without an exposure (a preview); x column, y row
    bool fault = false;
    int faultRow = 0;
    int faultColumn = 0;
    QString faultLabel; // a few words, drawn in the spot
};

namespace runmap {

// Colours a reader (or a test) can look for.
constexpr QRgb NotReached = 0xffc8c8c8; // grey
constexpr QRgb Fault = 0xffe03c32;      // red
constexpr QRgb Reached = 0xffffffff;    // behind the thumbnails of a spot, and a walked spot
constexpr QRgb Background = 0xfff4f4f0;

// Up to this many rows and columns the picture is drawn at full size, readable
// at 100 %; a larger grid is scaled down to the same size.
constexpr int FullSizeSpots = 20;

} // namespace runmap

QImage drawRunMap(const RunMap &map);

// Where the centre of spot (row, column), counted from 1, lies in drawRunMap's
// picture of `map`.
QPoint runMapSpotCentre(const RunMap &map, int row, int column);
