// Point-sampled resizing of 32-bit pixel images: the nearest lower source
// pixel, stepped by a whole step and a fixed-point fraction.
#pragma once

#include <platform/gdi_text.h>
#include <platform/guid.h>

// Walks an index through an array.
struct tagKQSTEPPER {
    void* base;
    LONG start;
    LONG elementSize; // 4 for pixels; the row pitch in bytes for row steppers
    LONG count;
    DWORD denominator; // 2^24 for sources, 0xFFFFFFFF for destinations
    LONG step;
    DWORD fraction;
    LONG limit; // where a destination walk stops; the count for a source
    DWORD reserved[2];
    DWORD accumulator;
};

struct tagKQ1DSCALER {
    tagKQSTEPPER source;
    tagKQSTEPPER destination;
    DWORD reserved;
};

struct tagKQ2DSCALER {
    tagKQ1DSCALER row;
    tagKQSTEPPER sourceRows;
    tagKQSTEPPER destinationRows;
};

extern "C" {
void KQ1DScaler(const tagKQ1DSCALER* scaler);
void KQ2DScaler(tagKQ2DSCALER* scaler);
// Rows packed at width x 4 bytes; the format is not read (32-bit pixels only).
void KQScaleImage(void* source, SIZE* sourceSize, void* destination, SIZE* destinationSize, const GUID& format);
}
