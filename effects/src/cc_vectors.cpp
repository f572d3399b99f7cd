// Secondary colour-correction vectors: compilation into the chroma
// replacement table, the vector picks and the vector actions.
#include "zrk/cc_vectors.h"

#include "zrk/color_space.h"
#include "zrk/fixed_point.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <numbers>

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Presence bits of a vector's values and the identifiers of the values.
enum VBit { kInHue, kSoft, kInSat, kInSatMin, kDeltaLum, kOutHue, kOutSat, kInvert };
// Indexed by VBit, so the order must follow the enum. Ids run in blocks of twelve, one per vector:
// for vector 3 the softness has presence id 494 and value id 506.
constexpr ccUIParam_t kBitBase[8] = {467, 491, 515, 539, 563, 587, 611, 712};
constexpr ccUIParam_t kInHueId = 479, kSoftId = 503, kInSatId = 527, kInSatMinId = 551, kDeltaLumId = 575,
                      kOutHueId = 599, kOutSatId = 623, kInLumId = 635, kOutLumId = 647, kInvertId = 724;

// Brings an angle into 0..2 pi; fmod keeps the sign, so a negative remainder needs one more turn.
// -pi/2 becomes 3 pi/2.
double normalise(double a)
{
    a = std::fmod(a, kTwoPi);
    return a < 0.0 ? a + kTwoPi : a;
}

// A value of vector v: the record's own when its presence bit is set, else
// the record of defaults'.
double vectorValue(const cc_params_t* p, int v, VBit presence, ccUIParam_t base)
{
    const cc_params_t* from = CCParamIsSet(kBitBase[presence] + v, p) ? p : CCDefaultParams();
    const double value = CCGetParam(base + v, from);
    // NaN becomes 0 here, because the comparisons and clamps further on would not stop it.
    return std::isnan(value) ? 0.0 : value;
}

// Stored hues run the other way round the circle: 90 becomes 270. 0 is kept apart so that it does
// not turn into 360.
double unmirror(double degrees)
{
    return degrees == 0.0 ? 0.0 : 360.0 - degrees;
}

// cr is the horizontal axis and cb the vertical one, the same axes as x and y in the weights and
// the table.
struct Chroma {
    double y, cr, cb;
    double radius() const { return std::hypot(cr, cb); }
    double angle() const { return std::atan2(cb, cr); }
};

Chroma chromaOf(double hue, double lightness, double saturation)
{
    const VrRGBColor c = HLSdouble_To_RGB(hue, lightness, saturation);
    // 257 takes 16-bit channels to 0..255. The coefficients of each chroma row add up to zero
    // within rounding, so greys land at the origin.
    const double r = c.red / 257.0, g = c.green / 257.0, b = c.blue / 257.0;
    return {0.299 * r + 0.587 * g + 0.114 * b, 0.511416 * r - 0.428247 * g - 0.083169 * b,
            -0.172588 * r - 0.338827 * g + 0.511416 * b};
}

// A vector's parameters on the scales the compilation uses.
struct VectorParams {
    double inHue, width, inSat, inLum, minSat, deltaMag, outHue, outSat, outLum;
    bool deltaPositive, invert;
};

// Hues go from 360 degrees to 255 steps and percentages to 0..255. Vectors 6 to 11 also pass width
// and minimum saturation through a power of 1.5, which CCVectorPick undoes when storing: a
// softness of 50 gives 0.5^1.5 * 255, about 90.2.
VectorParams readVector(const cc_params_t* p, int v)
{
    VectorParams q{};
    const bool upper = v >= 6;
    q.inHue = unmirror(vectorValue(p, v, kInHue, kInHueId)) * 0.7083333333333334;
    const double soft = vectorValue(p, v, kSoft, kSoftId);
    q.width = upper ? std::pow(std::max(0.0, soft * 2.55 / 255.0), 1.5) * 255.0 : soft * 255.0 / 360.0;
    q.inSat = vectorValue(p, v, kInSat, kInSatId) * 2.55;
    // The lightnesses travel with the input saturation's presence bit.
    q.inLum = vectorValue(p, v, kInSat, kInLumId);
    q.outLum = vectorValue(p, v, kInSat, kOutLumId);
    const double minSat = vectorValue(p, v, kInSatMin, kInSatMinId) * 2.55;
    q.minSat = upper ? std::pow(std::max(0.0, minSat / 255.0), 1.5) * 255.0 : minSat;
    const double delta = vectorValue(p, v, kDeltaLum, kDeltaLumId);
    // The sign says on which side of the shape's edge the soft band lies, the magnitude how wide
    // it is; compile uses the two separately.
    q.deltaMag = std::min(1.0, std::fabs(delta) / 255.0);
    q.deltaPositive = delta >= 0.0;
    q.outHue = unmirror(vectorValue(p, v, kOutHue, kOutHueId)) * 255.0 / 360.0;
    q.outSat = vectorValue(p, v, kOutSat, kOutSatId) * 2.55;
    q.invert = vectorValue(p, v, kInvert, kInvertId) != 0.0;
    return q;
}

// The result steers start(): 2 ends the run without a table, 1 passes the decision to the other
// layer, 3 limits the vectors by parameter 451, and 0 keeps one layer and neutralises colours no
// vector touches. The tool state is tested before parameter 452, so it takes precedence.
int vectorMode(const cc_params_t* p, int layer)
{
    if (!p)
        return 1;
    const std::int16_t* t = CCToolState();
    if (t[0] == (layer ? 6 : 1) && t[1] == 3)
        return CCGetParam(24, p) == 2.0 ? 1 : 2;
    if (t[0] == (layer ? 7 : 2))
        return CCGetParam(213, p) == 7.0 ? 1 : 2;
    if (t[0] == (layer ? 10 : 5) && t[2] == 2)
        return 3;
    return CCParamIsSet(452, p) ? 0 : 1;
}

bool vectorEnabled(const cc_params_t* p, int v)
{
    return CCParamIsSet(455 + v, p);
}

} // namespace

// State of a build spread over many Step calls. The layers are borrowed pointers, read until the
// last vector is compiled, so the parameter records must live at least that long.
struct CCVectorSet::Impl {
    struct Record {
        int v = 0;
        bool sector = true;
        bool invert = false;
        // Sector: centre angle, half-width, soft band, band offset and start.
        double A = 0, B = 0, E = 0, G = 0, H = 0;
        // Ellipse: centre, frame, core and outer semi-axes, box.
        double cx = 0, cy = 0, cosT = 1, sinT = 0, ac = 0, bc = 0, ao = 0, bo = 0;
        double boxLo[2] = {-128, -128}, boxHi[2] = {127, 127};
        // x' = a x - b y + ox, y' = b x + a y + oy.
        double a = 1, b = 0, ox = 0, oy = 0;

        // The box is a quick way out for ellipses; sectors keep the default box, which spans the
        // whole chroma plane.
        double weight(double x, double y) const
        {
            if (x < boxLo[0] || x > boxHi[0] || y < boxLo[1] || y > boxHi[1])
                return 0.0;
            return sector ? sectorWeight(x, y) : ellipseWeight(x, y);
        }
        // Combines two distances in chroma units: o, from the nearer side of the sector along the
        // arc, and d, outward from the inner radius.
        double sectorWeight(double x, double y) const
        {
            const double rho = std::hypot(x, y);
            if (rho == 0.0)
                return 0.0;
            double K = std::fabs(normalise(std::atan2(y, x)) - A);
            // The difference is folded to the shorter way round, so a sector centred near angle 0
            // also holds points just below 2 pi.
            if (K > kPi)
                K = kTwoPi - K;
            if (K >= kPi / 2)
                return 0.0;
            double o = (B - K) * rho + G;
            const double d = rho - H;
            if (o < 0.0 || d < 0.0)
                return 0.0;
            // Without a soft band the edge is hard, and the divisions by E below must not be
            // reached.
            if (E <= 0.0)
                return 1.0;
            // Near a corner both distances lie in the band and their fractions multiply: E = 10, o
            // = 5, d = 4 give 2, then 0.2. Elsewhere the smaller distance counts alone: o = 20, d
            // = 4 give 0.4.
            o = (E >= d && E >= o) ? o * d / E : std::min(o, d);
            return o <= E ? o / E : 1.0;
        }
        double ellipseWeight(double x, double y) const
        {
            if (ao <= 0.0 || bo <= 0.0)
                return 0.0;
            // Turns the point into the ellipse's own axes; to and tc are then its distance as a
            // fraction of the outer and the core edge, with 1 on the edge.
            const double u = (x - cx) * cosT + (y - cy) * sinT;
            const double w = -(x - cx) * sinT + (y - cy) * cosT;
            const double to = std::hypot(u / ao, w / bo);
            if (to > 1.0)
                return 0.0;
            // With no core left the weight falls evenly from 1 at the centre to 0 at the outer
            // edge.
            if (ac <= 0.0 || bc <= 0.0)
                return 1.0 - to;
            const double tc = std::hypot(u / ac, w / bc);
            if (tc <= 1.0)
                return 1.0;
            // The share of the way from the outer edge to the core along the ray from the centre:
            // to = 0.8 and tc = 1.6 give 0.2 / 0.5 = 0.4.
            return (1.0 - to) / (1.0 - to / tc);
        }
    };

    const cc_params_t* layer[2] = {};
    int mode = 1;
    bool compileLayer[2] = {false, false};
    // Highest vector index collect may take, inclusive; -1 takes none.
    int limit[2] = {11, 11};
    // Vectors waiting for compile, in ascending order; Step removes them from the front.
    std::vector<int> pending[2];
    int markedVector[2] = {-1, -1}; // the highest enabled one when vector_option_b asks
    std::vector<Record> records[2];
    enum class Phase { Start, Vectors, Rows, Done } phase = Phase::Start;
    int row = 0;
    // Set once the table is allocated. Reaching Done without it means there is no table to hand
    // out.
    bool valid = false;
    std::vector<std::uint8_t> table;

    void start();
    void collect(int l);
    void compile(int l, int v);
    void buildRow(int r);
};

namespace {

// The rotation (and scale) that carries the input chroma to the output.
void transformFor(CCVectorSet::Impl::Record& rec, const Chroma& in, double centreAngle, const VectorParams& q,
                  bool marked)
{
    Chroma out = chromaOf(q.outHue, q.outLum, q.outSat);
    Chroma direction = out;
    // A grey output has no angle of its own, so the direction comes from the same hue at
    // saturation 50 while the target stays at the origin.
    if (q.outSat == 0.0) {
        out.cr = out.cb = 0.0;
        direction = chromaOf(q.outHue, q.outLum, 50.0);
    }
    const double rho = direction.angle() - centreAngle;
    const double c = std::cos(rho), s = std::sin(rho);
    // The input chroma after rotation alone; what separates it from the target decides between a
    // shift and a scale.
    const double crR = c * in.cr - s * in.cb;
    const double cbR = s * in.cr + c * in.cb;
    const double D = std::hypot(crR, cbR);
    const double mOut = out.radius();
    double scale = 1.0;
    // The marked vector is only turned and scaled, by at most 4: D = 20 and a target radius of 50
    // give 2.5, a radius of 100 gives 4. Other vectors are shifted exactly onto a target of equal
    // or larger radius, and scaled down to a smaller one, so strong colours are not pushed further
    // out.
    if (marked) {
        scale = D == 0.0 ? 4.0 : std::min(4.0, mOut / D);
    } else if (D <= mOut || D == 0.0) {
        rec.ox = out.cr - crR;
        rec.oy = out.cb - cbR;
    } else {
        scale = mOut / D;
    }
    rec.a = scale * c;
    rec.b = scale * s;
}

} // namespace

// Layer 0 decides the mode unless it gives 1, in which case layer 1 does. This must run first, as
// it fills the pending lists the Vectors phase consumes.
void CCVectorSet::Impl::start()
{
    mode = vectorMode(layer[0], 0);
    int working = 0;
    if (mode == 1) {
        working = 1;
        mode = vectorMode(layer[1], 1);
    }
    // valid is still false here, so Table() returns null.
    if (mode == 2) {
        phase = Phase::Done;
        return;
    }
    for (int l = 0; l < 2; ++l) {
        if (vectorMode(layer[l], l) == 3) {
            const std::int32_t selected = zrkSaturate<std::int32_t>(CCGetParam(451, layer[l]));
            // Just the vectors before the selected one are kept: 4 keeps 0 to 3, and 0 keeps none.
            // A value outside 0..11 sets no limit.
            limit[l] = selected >= 0 && selected <= 11 ? selected - 1 : 11;
        }
    }
    if (mode == 0) {
        compileLayer[working] = layer[working] != nullptr;
    } else {
        compileLayer[0] = layer[0] != nullptr;
        // Layer 1 is left out while layer 0 is itself in mode 3.
        compileLayer[1] = layer[1] != nullptr && !(layer[0] && vectorMode(layer[0], 0) == 3);
    }
    for (int l = 0; l < 2; ++l)
        if (compileLayer[l])
            collect(l);
    phase = Phase::Vectors;
}

void CCVectorSet::Impl::collect(int l)
{
    const cc_params_t* p = layer[l];
    if (!CCParamIsSet(454, p))
        return;
    for (int v = 0; v <= std::min(limit[l], 11); ++v)
        if (vectorEnabled(p, v))
            pending[l].push_back(v);
    // The list ascends, so its last element is the highest enabled vector within the limit.
    if (CCParamIsSet(453, p) && !pending[l].empty())
        markedVector[l] = pending[l].back();
}

// Turns one vector into a record: 0 to 5 become sectors, 6 to 11 ellipses. A vector without width
// leaves no record, and Weight then answers -1 for it.
void CCVectorSet::Impl::compile(int l, int v)
{
    const cc_params_t* p = layer[l];
    VectorParams q = readVector(p, v);
    const bool marked = v == markedVector[l];
    Record rec;
    rec.v = v;
    rec.invert = q.invert;
    if (v < 6) {
        if (q.width == 0.0)
            return;
        // Zero saturation has no angle; a trace of it gives the sector a direction.
        if (q.inSat == 0.0)
            q.inSat = 0.05;
        // Keeps the width just under half of the 255-step hue circle, so the two edges stay
        // distinct and the fold below can tell the inner side from the outer.
        q.width = std::min(q.width, 127.45);
        rec.sector = true;
        const double rmin = chromaOf(q.inHue, q.inLum, q.minSat).radius();
        const auto wrap = [](double h) { return h < 0.0 ? h + 255.0 : h > 255.0 ? h - 255.0 : h; };
        const double t1 = normalise(chromaOf(wrap(q.inHue - q.width / 2), q.inLum, q.inSat).angle());
        const double t2 = normalise(chromaOf(wrap(q.inHue + q.width / 2), q.inLum, q.inSat).angle());
        const double w = std::min(t1, t2), vmax = std::max(t1, t2);
        rec.A = (w + vmax) / 2;
        rec.B = (vmax - w) / 2;
        // The edges lie on both sides of angle 0, so their plain mean points the wrong way. Edges
        // at 10 and 350 degrees give A = 180 and B = 170, corrected to A = 0 and B = 10.
        if (rec.B > kPi / 2) {
            rec.A = normalise(rec.A - kPi);
            rec.B = kPi - rec.B;
        }
        rec.E = 33.248522250491945 * q.deltaMag;
        // A positive delta puts the soft band outside the sector, so the nominal edge has full
        // weight; a negative one puts it inside, and the weight is 0 at the edge.
        rec.G = q.deltaPositive ? rec.E : 0.0;
        rec.H = rmin - rec.G;
        transformFor(rec, chromaOf(q.inHue, q.inLum, q.inSat), rec.A, q, marked);
    } else {
        // The minimum saturation divides the cross axis below, so zero is turned away along with
        // zero width.
        if (q.width == 0.0 || q.minSat == 0.0)
            return;
        rec.sector = false;
        const Chroma centre = chromaOf(q.inHue, q.inLum, q.inSat);
        rec.cx = centre.cr;
        rec.cy = centre.cb;
        const double mc = centre.radius();
        // A grey centre has no angle, so the direction is taken at saturation 50.
        const double A = mc == 0.0 ? chromaOf(q.inHue, q.inLum, 50.0).angle() : centre.angle();
        transformFor(rec, centre, A, q, marked);
        const double J = std::max(0.0, q.inSat - q.minSat / 2);
        // The half-axis along the radius is the chroma distance covered when saturation drops by
        // half the minimum saturation. The cross axis scales it by width over minimum saturation:
        // e = 20, width 60 and minimum 40 give 30.
        const double e = std::fabs(mc - chromaOf(q.inHue, q.inLum, J).radius());
        const double M = e * q.width / q.minSat;
        rec.cosT = std::cos(A);
        rec.sinT = std::sin(A);
        double S = 50.0 * q.deltaMag;
        if (S < 0.01)
            S = 0.0;
        // A positive delta grows the outer ellipse around the core; a negative one shrinks the
        // core inside it, possibly to zero, which ellipseWeight handles apart.
        if (q.deltaPositive) {
            rec.ac = e, rec.bc = M, rec.ao = e + S, rec.bo = M + S;
        } else {
            rec.ac = std::max(0.0, e - S), rec.bc = std::max(0.0, M - S), rec.ao = e, rec.bo = M;
        }
        // The longer axis covers the ellipse at any rotation; 1 is added as a margin.
        const double reach = std::max(rec.ao, rec.bo) + 1.0;
        rec.boxLo[0] = std::max(-128.0, rec.cx - reach);
        rec.boxHi[0] = std::min(127.0, rec.cx + reach);
        rec.boxLo[1] = std::max(-128.0, rec.cy - reach);
        rec.boxHi[1] = std::min(127.0, rec.cy + reach);
    }
    records[l].push_back(rec);
}

// Row r is cr + 128 and column c is cb + 128, with two output bytes per entry. Rows do not depend
// on each other.
void CCVectorSet::Impl::buildRow(int r)
{
    std::uint8_t* out = table.data() + r * 512;
    for (int c = 0; c < 256; ++c) {
        double x = r - 128, y = c - 128;
        bool changed = false;
        // The neutral point is never weighed or moved, so grey stays grey even under an inverted
        // vector.
        if (x != 0.0 || y != 0.0) {
            // Each record weighs and moves the colour left by the ones before it, so changing the
            // order of layers, passes or records changes the table.
            for (int l = 0; l < 2; ++l)
                for (int pass = 0; pass < 2; ++pass) // sectors, then ellipses
                    for (const Record& rec : records[l]) {
                        if (rec.sector != (pass == 0))
                            continue;
                        double w = rec.weight(x, y);
                        if (rec.invert)
                            w = 1.0 - w;
                        if (w == 0.0)
                            continue;
                        // Both new coordinates are computed before x is overwritten, since each
                        // needs the old pair.
                        const double nx = rec.a * x - rec.b * y + rec.ox;
                        const double ny = rec.b * x + rec.a * y + rec.oy;
                        x = w * nx + (1.0 - w) * x;
                        y = w * ny + (1.0 - w) * y;
                        changed = true;
                    }
        }
        // Untouched colours keep their own value, except in mode 0, where they fall to the neutral
        // 128.
        if (!changed && mode != 0) {
            out[2 * c] = static_cast<std::uint8_t>(r);
            out[2 * c + 1] = static_cast<std::uint8_t>(c);
            continue;
        }
        if (!changed)
            x = y = 0.0;
        // 128.5 restores the offset and rounds through truncation: x = -20.2 gives 108.3 and is
        // stored as 108. Clamping comes first so that the cast stays in range.
        out[2 * c] = static_cast<std::uint8_t>(std::clamp(128.5 + x, 0.0, 255.0));
        out[2 * c + 1] = static_cast<std::uint8_t>(std::clamp(128.5 + y, 0.0, 255.0));
    }
}

// Returns null when either allocation fails. No vector is compiled yet; the caller drives that
// through Step.
std::unique_ptr<CCVectorSet> CCVectorSet::Create(const cc_params_t* layer0, const cc_params_t* layer1)
{
    std::unique_ptr<CCVectorSet> set(new (std::nothrow) CCVectorSet());
    if (!set)
        return nullptr;
    set->m.reset(new (std::nothrow) Impl());
    if (!set->m)
        return nullptr;
    set->m->layer[0] = layer0;
    set->m->layer[1] = layer1;
    CCPickerState(); // the record of defaults and the tool state exist from here on
    CCDefaultParams();
    return set;
}

CCVectorSet::~CCVectorSet() = default;

// Does one piece of work per call, such as a single vector or table row, and returns true while
// more remains. Further calls after the end do no work.
bool CCVectorSet::Step()
{
    Impl& s = *m;
    switch (s.phase) {
    case Impl::Phase::Start: s.start(); return s.phase != Impl::Phase::Done;
    case Impl::Phase::Vectors:
        for (int l = 0; l < 2; ++l)
            if (!s.pending[l].empty()) {
                const int v = s.pending[l].front();
                s.compile(l, v);
                s.pending[l].erase(s.pending[l].begin());
                return true;
            }
        // Without records the table would be the identity, so none is built. Mode 0 still needs
        // one, because it neutralises what no vector touches.
        if (s.records[0].empty() && s.records[1].empty() && s.mode != 0) {
            s.phase = Impl::Phase::Done;
            return false;
        }
        // buildRow writes 256 rows of 512 bytes, 131072 in all, so the buffer must hold at least
        // that many.
        s.table.assign(kCCChromaTableBytes, 128);
        s.valid = true;
        s.phase = Impl::Phase::Rows;
        return true;
    case Impl::Phase::Rows:
        s.buildRow(s.row++);
        if (s.row == 256)
            s.phase = Impl::Phase::Done;
        return s.phase != Impl::Phase::Done;
    case Impl::Phase::Done: return false;
    }
    return false;
}

// Null until the last row is done, so a half-built table is not handed out. The pointer belongs to
// the set and dies with it.
const std::uint8_t* CCVectorSet::Table() const
{
    return m->valid && m->phase == Impl::Phase::Done ? m->table.data() : nullptr;
}

// Gives the shape's weight before inversion, or -1 for a bad layer or a vector without a record.
// It works as soon as the vector is compiled, before the table is finished.
double CCVectorSet::Weight(int layer, int v, double x, double y) const
{
    if (layer < 0 || layer > 1)
        return -1.0;
    for (const Impl::Record& rec : m->records[layer])
        if (rec.v == v)
            return rec.weight(x, y);
    return -1.0;
}

// Runs all steps in one call. Null covers failed allocation, mode 2 and a set with nothing to
// compile.
std::unique_ptr<CCVectorSet> CCCompileVectors(const cc_params_t* layer0, const cc_params_t* layer1)
{
    std::unique_ptr<CCVectorSet> set = CCVectorSet::Create(layer0, layer1);
    if (!set)
        return nullptr;
    while (set->Step()) {
    }
    return set->Table() ? std::move(set) : nullptr;
}

// Each enabled vector counts 62500, so three give 187500; the floor of 20000 takes effect when
// none is enabled. Modes and limits are not considered.
std::int64_t CCVectorCost(const cc_params_t* layer0, const cc_params_t* layer1)
{
    std::int64_t enabled = 0;
    for (const cc_params_t* p : {layer0, layer1})
        if (p && CCParamIsSet(454, p))
            for (int v = 0; v < 12; ++v)
                enabled += vectorEnabled(p, v) ? 1 : 0;
    return std::max<std::int64_t>(20000, enabled * 1500000 / 24);
}

int CCFindVector(bool upper, const cc_params_t* params, double hue, double saturation, double lightness)
{
    int nearestOn = -1, nearestOff = -1;
    double bestOn = 500.0, bestOff = 500.0;
    for (int v = upper ? 6 : 0; v < (upper ? 12 : 6); ++v) {
        const double vh = unmirror(vectorValue(params, v, kInHue, kInHueId)) * 255.0 / 360.0;
        const double vs = vectorValue(params, v, kInSat, kInSatId) * 2.55;
        const double vl = vectorValue(params, v, kInSat, kInLumId);
        // A vector that already holds this colour wins at once, enabled or not.
        if (std::fabs(vh - hue) <= 0.01 && std::fabs(vs - saturation) <= 0.01 && std::fabs(vl - lightness) <= 0.01)
            return v;
        double d = std::fabs(hue - vh);
        // Hue is a circle of 255 steps, so 5 and 250 are 10 apart, not 245.
        if (d > 127.5)
            d = 255.0 - d;
        if (vectorEnabled(params, v)) {
            if (d < bestOn)
                bestOn = d, nearestOn = v;
        } else if (d < bestOff) {
            bestOff = d, nearestOff = v;
        }
    }
    // An enabled vector must be strictly nearer than the nearest disabled one; a tie goes to the
    // disabled one.
    return nearestOn >= 0 && bestOn < bestOff ? nearestOn : nearestOff >= 0 ? nearestOff : nearestOn;
}

namespace {

void setVector(cc_params_t* p, ccUIParam_t base, int v, double value)
{
    CCSetParam(base + v, p, value);
}

// Its own inverse for hues between 0 and 360: what is stored through it comes back through
// unmirror.
double mirror(double degrees)
{
    return degrees == 0.0 ? 0.0 : 360.0 - degrees;
}

// The mean of the first colour's samples, as 16-bit RGB.
VrRGBColor pickedColour(const cc_picker_t* picker)
{
    // At least one sample is read, which keeps the mean from dividing by zero.
    const int n = std::clamp<int>(picker->first_count, 1, kCCPickerSamples);
    double sum[3] = {};
    for (int i = 0; i < n; ++i)
        for (int c = 0; c < 3; ++c)
            sum[c] += picker->samples[2 * c][i];
    const auto level = [n](double total) {
        const double v = std::clamp(CCScale::DoubledTo8Bit(total / n, true), 0.0, 255.0);
        return zrkSaturate<std::uint16_t>((std::isnan(v) ? 0.0 : v) * 257.0);
    };
    return VrRGBColor(level(sum[0]), level(sum[1]), level(sum[2]));
}

// Must use the same coefficients as chromaOf, or picked points and compiled vectors would lie in
// different planes.
Chroma chromaOfRGB(const VrRGBColor& c)
{
    const double r = c.red / 257.0, g = c.green / 257.0, b = c.blue / 257.0;
    return {0.299 * r + 0.587 * g + 0.114 * b, 0.511416 * r - 0.428247 * g - 0.083169 * b,
            -0.172588 * r - 0.338827 * g + 0.511416 * b};
}

} // namespace

// Fills a vector from the picked colours and returns its index, or -1 when none was written. An
// enabled selection is reused first, then, with parameter 453 set, the highest enabled vector;
// otherwise CCFindVector chooses.
int CCVectorPick(cc_params_t* params, cc_picker_t* picker)
{
    if (!params || !picker)
        return -1;
    int start = -1;
    const int selected = params->selected_vector;
    if (selected >= 0 && selected <= 11 && vectorEnabled(params, selected))
        start = selected;
    else if (CCParamIsSet(453, params))
        for (int v = 11; v >= 0 && start < 0; --v)
            if (vectorEnabled(params, v))
                start = v;
    // With no starting vector this is false, so the search below covers vectors 0 to 5.
    const bool upper = start > 5;

    const VrRGBColor colour = pickedColour(picker);
    double hue, lightness, saturation;
    RGB_To_HLS(colour, &hue, &lightness, &saturation);
    // Width and minimum saturation on the 0..255 scales: one sample gives the
    // default width; several give the spread of their chroma angles and radii.
    double width = std::pow(0.3, 1.5) * 255.0;
    double minSat = saturation / 2.0;
    const int n = std::clamp<int>(picker->first_count, 0, kCCPickerSamples);
    if (n > 1) {
        const Chroma mean = chromaOfRGB(colour);
        double angleSpread = 0.0, radiusLow = 127.5, radiusHigh = 0.0;
        for (int i = 0; i < n; ++i) {
            const auto level = [&](int c) {
                return std::clamp(CCScale::DoubledTo8Bit(picker->samples[2 * c][i], true), 0.0, 255.0);
            };
            const double r = level(0), g = level(1), b = level(2);
            const double cr = 0.511416 * r - 0.428247 * g - 0.083169 * b;
            const double cb = -0.172588 * r - 0.338827 * g + 0.511416 * b;
            double d = std::fabs(normalise(std::atan2(cb, cr)) - normalise(mean.angle()));
            if (d > kPi)
                d = kTwoPi - d;
            // Samples more than 45 degrees from the mean do not widen the angle, though their
            // radius still counts.
            if (d <= kPi / 4)
                angleSpread = std::max(angleSpread, d);
            const double radius = std::min(127.5, std::hypot(cr, cb));
            radiusLow = std::min(radiusLow, radius);
            radiusHigh = std::max(radiusHigh, radius);
        }
        // A spread of 0.2 radians gives 0.44, about 17.9 on the 255 scale; the cap is a quarter
        // turn.
        width = std::min(kPi / 2, angleSpread * 2.2) * 255.0 / kTwoPi;
        // Six times the radius spread is taken off the saturation: radii from 50 to 60 and a
        // saturation of 150 leave 90.
        minSat = std::min(255.0, (radiusHigh - radiusLow) * 1.5 * 4.0);
        minSat = std::max(0.0, saturation - minSat);
    }
    // Without a second colour the output equals the input, so the vector starts out changing
    // nothing.
    double outHue = hue, outLightness = lightness, outSaturation = saturation;
    if (picker->use_second && picker->second_count > 0) {
        std::uint8_t matched[3];
        const std::uint32_t first = CCPackDoubled(picker->samples[0][0], picker->samples[2][0], picker->samples[4][0]);
        const std::uint32_t second = CCPackDoubled(picker->samples[1][0], picker->samples[3][0], picker->samples[5][0]);
        CCNaturalMatch(first, second, 1, matched);
        RGB_To_HLS(VrRGBColor(matched[0] * 257, matched[1] * 257, matched[2] * 257), &outHue, &outLightness,
                   &outSaturation);
    }
    const int v = start >= 0 ? start : CCFindVector(upper, params, hue, saturation, lightness);
    if (v < 0 || v > 11)
        return -1;
    const bool ellipse = v >= 6;
    // Reverses the power of 1.5 in readVector: the default width, 0.3^1.5 * 255, is stored as 30.
    const auto undoPower = [](double x) { return std::pow(std::max(0.0, x) / 255.0, 2.0 / 3.0) * 100.0; };
    setVector(params, kInHueId, v, mirror(hue * 360.0 / 255.0));
    setVector(params, kInSatId, v, saturation * 100.0 / 255.0);
    setVector(params, kInLumId, v, lightness);
    setVector(params, kSoftId, v, ellipse ? undoPower(width) : width * 360.0 / 255.0);
    setVector(params, kInSatMinId, v, ellipse ? undoPower(minSat) : minSat * 100.0 / 255.0);
    setVector(params, kDeltaLumId, v, params->vector[v].delta_lum);
    setVector(params, kOutHueId, v, mirror(outHue * 360.0 / 255.0));
    setVector(params, kOutSatId, v, outSaturation * 100.0 / 255.0);
    setVector(params, kOutLumId, v, outLightness);
    CCSetParam(455 + v, params, 1);
    // Marks the written values as the record's own. The loop stops before kInvert, so the
    // inversion setting is left as it was.
    for (int b = kInHue; b <= kOutSat; ++b)
        CCSetParam(kBitBase[b] + v, params, 1);
    return v;
}

namespace {

// Widens vector v until the point lies inside it with full weight (or the
// vector can grow no more), keeping the ratio of width and minimum
// saturation when asked.
void reshapeToPoint(cc_params_t* params, int v, double x, double y, bool keepShape)
{
    for (int b = kInHue; b <= kOutSat; ++b) {
        // Make the values the vector uses its own before changing them.
        const ccUIParam_t bases[7] = {kInHueId, kSoftId, kInSatId, kInSatMinId, kDeltaLumId, kOutHueId, kOutSatId};
        // The value must be read before its presence bit is set, because vectorValue chooses
        // between record and defaults by that bit. The lightnesses share the saturation's bit and
        // are copied before it for the same reason.
        setVector(params, bases[b], v, vectorValue(params, v, static_cast<VBit>(b), bases[b]));
        if (b == kInSat) {
            setVector(params, kInLumId, v, vectorValue(params, v, kInSat, kInLumId));
            setVector(params, kOutLumId, v, vectorValue(params, v, kInSat, kOutLumId));
        }
        CCSetParam(kBitBase[b] + v, params, 1);
    }
    // The trials run on a copy with this vector alone enabled, so other vectors cannot interfere
    // and params receives just the two final values.
    cc_params_t alone = *params;
    alone.vector_enables[0] = alone.vector_enables[1] = 0;
    CCSetParam(454, &alone, 1);
    CCSetParam(455 + v, &alone, 1);
    CCSetParam(452, &alone, 0);
    CCSetParam(453, &alone, 0);
    const bool ellipse = v >= 6;
    // Each round compiles the whole set again, table included, so the limit also bounds the time
    // spent.
    for (int round = 0; round < 64; ++round) {
        std::unique_ptr<CCVectorSet> set = CCCompileVectors(&alone, nullptr);
        // A vector too small to leave a record counts as -1 and keeps growing; the minimum of 1.0
        // below lets it start from zero.
        const double w = set ? set->Weight(0, v, x, y) : -1.0;
        if (w >= 1.0)
            break;
        double& soft = alone.vector[v].soft;
        double& minSat = alone.vector[v].in_sat_min;
        // A sector that need not keep its shape widens in even rounds and lowers its inner radius
        // in odd ones.
        const bool growWidth = keepShape || ellipse ? true : round % 2 == 0;
        if (growWidth)
            soft = std::min(ellipse ? 100.0 : 180.0, std::max(1.0, soft * 1.15));
        // The directions differ: a larger minimum saturation lengthens an ellipse, while a smaller
        // one extends a sector towards grey.
        if (keepShape || !growWidth || ellipse)
            minSat = ellipse ? std::min(alone.vector[v].in_sat * 2.0, std::max(1.0, minSat * 1.15)) : minSat * 0.85;
    }
    setVector(params, kSoftId, v, alone.vector[v].soft);
    setVector(params, kInSatMinId, v, alone.vector[v].in_sat_min);
}

} // namespace

void CCVectorAction(ccUIParam_t id, cc_params_t* params, cc_picker_t* picker, int value)
{
    (void)value;
    if (!params || !picker)
        return;
    const int selected = params->selected_vector;
    switch (id) {
    case 659: params->selected_vector = static_cast<std::int16_t>(CCVectorPick(params, picker)); return;
    case 660: {
        // Clearing the selection keeps the pick from reusing that vector on its account; if the
        // pick fails, the old selection is put back.
        params->selected_vector = -1;
        const int v = CCVectorPick(params, picker);
        params->selected_vector = static_cast<std::int16_t>(v >= 0 && v <= 11 ? v : selected);
        return;
    }
    case 661:
    case 662: {
        // A selection outside the twelve vectors names nothing to reshape.
        if (selected < 0 || selected > 11)
            return;
        const Chroma point = chromaOfRGB(pickedColour(picker));
        // Rounding puts the point on the table's whole-number grid. Action 661 changes width and
        // minimum saturation together, 662 lets a sector alternate them.
        reshapeToPoint(params, selected, std::round(point.cr), std::round(point.cb), id == 661);
        return;
    }
    default: return;
    }
}
