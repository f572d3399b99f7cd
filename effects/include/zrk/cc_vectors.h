#pragma once

// Secondary colour correction: the enabled vectors of one or two settings
// records (six hue sectors and six ellipses each) compile into a 256 x 256
// chroma replacement table for the RGB line routine. Each compiled set owns
// its table, so a compilation never changes a table that a line routine is
// reading; a set may be read from several threads once compiled.

#include "zrk/cc_picker.h"

#include <cstdint>
#include <memory>
#include <vector>

class CCVectorSet {
public:
    // Null when the memory cannot be had.
    static std::unique_ptr<CCVectorSet> Create(const cc_params_t* layer0, const cc_params_t* layer1);
    ~CCVectorSet();

    // Runs one step of the compilation (the caller may interleave other work);
    // false once the compilation has finished.
    bool Step();
    // The replacement table (kCCChromaTableBytes), or null when the settings
    // ask for no secondary correction or the compilation has not finished.
    const std::uint8_t* Table() const;

    // The weight (0..1) of the chroma point (x = Cr, y = Cb) in vector v of
    // the given layer, or -1 when that vector was not compiled.
    double Weight(int layer, int v, double x, double y) const;

    struct Impl; // the compiled records and the table (src/cc_vectors.cpp)

private:
    CCVectorSet() = default;
    std::unique_ptr<Impl> m;
};

// Compiles to the end: the set holding the table, or null when there is none.
std::unique_ptr<CCVectorSet> CCCompileVectors(const cc_params_t* layer0, const cc_params_t* layer1);

// Enabled vectors over both records x 1500000 / 24, at least 20000.
std::int64_t CCVectorCost(const cc_params_t* layer0, const cc_params_t* layer1);

// The vector of the half (0-5, or 6-11 with upper set) that matches the
// colour (0..255 scales): an exact match first, else the nearest enabled
// vector by hue when it is nearer than the nearest disabled one.
int CCFindVector(bool upper, const cc_params_t* params, double hue, double saturation, double lightness);

// The setter's vector actions 659-662.
void CCVectorAction(ccUIParam_t id, cc_params_t* params, cc_picker_t* picker, int value);
// Picks the picked colour into a vector; the vector's index or -1.
int CCVectorPick(cc_params_t* params, cc_picker_t* picker);
