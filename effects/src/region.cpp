// The area behind VrRgn: horizontal bands, each a run of rows with the same
// sorted, disjoint, non-touching spans. Bands are kept in canonical form
// (no empty band, touching bands with equal spans merged), so two stores of
// the same pixel set compare equal member for member.
#include "zrk/geometry.h"

#include <algorithm>
#include <utility>
#include <vector>

struct ZRKRegion {
    // Covers the rows from top up to but not including bottom, as the spans do with columns.
    struct Band {
        std::int32_t top;
        std::int32_t bottom;
        std::vector<std::pair<std::int32_t, std::int32_t>> spans; // [left, right)
        bool operator==(const Band&) const = default;
    };
    std::vector<Band> bands;
};

namespace {

using Spans = std::vector<std::pair<std::int32_t, std::int32_t>>;

// The order matters: the two-operand methods of VrRgn pass these as the integers 0 to 3 through
// setCombined.
enum class Op { And, Or, Diff, Xor };

bool apply(Op op, bool a, bool b)
{
    switch (op) {
    case Op::And: return a && b;
    case Op::Or: return a || b;
    case Op::Diff: return a && !b;
    case Op::Xor: return a != b;
    }
    return false;
}

// The right edge is outside: [0, 10) covers 9 but not 10.
bool covers(const Spans& spans, std::int32_t x0)
{
    for (const auto& s : spans)
        if (s.first <= x0 && x0 < s.second)
            return true;
    return false;
}

// Cuts the row at each edge of either list. Between two neighbouring cuts coverage cannot change,
// so testing the left cut decides the whole piece. For [0, 10) and [5, 15) the cuts are 0, 5, 10,
// 15: Xor keeps [0, 5) and [10, 15), while Or keeps three pieces.
Spans combineSpans(const Spans& a, const Spans& b, Op op)
{
    std::vector<std::int32_t> xs;
    for (const Spans* s : {&a, &b})
        for (const auto& span : *s) {
            xs.push_back(span.first);
            xs.push_back(span.second);
        }
    std::sort(xs.begin(), xs.end());
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
    Spans out;
    for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
        if (!apply(op, covers(a, xs[i]), covers(b, xs[i])))
            continue;
        // Joins a piece to the one it touches, so that Or in the example above gives the single
        // span [0, 15). Without this, equal areas could compare unequal.
        if (!out.empty() && out.back().second == xs[i])
            out.back().second = xs[i + 1];
        else
            out.emplace_back(xs[i], xs[i + 1]);
    }
    return out;
}

// Null means that the row lies above, below or between the bands.
const Spans* spansAt(const ZRKRegion& r, std::int32_t y)
{
    for (const auto& band : r.bands)
        if (band.top <= y && y < band.bottom)
            return &band.spans;
    return nullptr;
}

// Works on rows as combineSpans does on columns: the tops and bottoms of both regions cut the
// plane into strips, and the top row of a strip stands for all its rows.
void combine(ZRKRegion& out, const ZRKRegion& a, const ZRKRegion& b, Op op)
{
    std::vector<std::int32_t> ys;
    for (const ZRKRegion* r : {&a, &b})
        for (const auto& band : r->bands) {
            ys.push_back(band.top);
            ys.push_back(band.bottom);
        }
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    static const Spans none;
    std::vector<ZRKRegion::Band> bands;
    for (std::size_t i = 0; i + 1 < ys.size(); ++i) {
        const Spans* sa = spansAt(a, ys[i]);
        const Spans* sb = spansAt(b, ys[i]);
        Spans spans = combineSpans(sa ? *sa : none, sb ? *sb : none, op);
        // Dropping empty strips keeps a span in every band, which GetBoundingBox relies on when it
        // takes front() and back().
        if (spans.empty())
            continue;
        // Rows 0 to 10 and 10 to 20 with the same spans become one band, 0 to 20; a gap between
        // them or different spans start a new band.
        if (!bands.empty() && bands.back().bottom == ys[i] && bands.back().spans == spans)
            bands.back().bottom = ys[i + 1];
        else
            bands.push_back(ZRKRegion::Band{ys[i], ys[i + 1], std::move(spans)});
    }
    out.bands = std::move(bands); // out may be a or b: replaced only at the end
}

// An empty rectangle leaves no bands, not a band without area.
void setRect(ZRKRegion& r, const VrRect& rect)
{
    r.bands.clear();
    if (!rect.IsEmpty())
        r.bands.push_back(ZRKRegion::Band{rect.top, rect.bottom, {{rect.left, rect.right}}});
}

} // namespace

VrRgn::VrRgn(const VrRgn& other)
{
    if (other.m_region)
        m_region = new ZRKRegion(*other.m_region);
}

VrRgn& VrRgn::operator=(const VrRgn& other)
{
    copyFrom(other);
    return *this;
}

// Copies the bands, so the two regions stay independent. A source without storage removes the
// storage here too, and the self test avoids needless work.
void VrRgn::copyFrom(const VrRgn& other)
{
    if (this == &other)
        return;
    if (!other.m_region) {
        DumpInternalStorage();
        return;
    }
    CreateInternalStorage();
    *m_region = *other.m_region;
}

// Both operands must have storage, which the callers check first. The op number is a position in
// Op.
void VrRgn::setCombined(const VrRgn& a, const VrRgn& b, int op)
{
    ZRKRegion result; // a or b may be this value
    combine(result, *a.m_region, *b.m_region, static_cast<Op>(op));
    CreateInternalStorage();
    *m_region = std::move(result);
}

void VrRgn::CreateInternalStorage()
{
    if (!m_region)
        m_region = new ZRKRegion();
}

void VrRgn::DumpInternalStorage()
{
    delete m_region;
    m_region = nullptr;
}

void VrRgn::SetToRect(const VrRect& r)
{
    CreateInternalStorage();
    setRect(*m_region, r);
}

// Moving all edges by the same amounts keeps their order and gaps, so the canonical form holds
// without another combine.
void VrRgn::Offset(std::int32_t dx, std::int32_t dy)
{
    if (!m_region)
        return;
    for (auto& band : m_region->bands) {
        band.top += dy;
        band.bottom += dy;
        for (auto& s : band.spans) {
            s.first += dx;
            s.second += dx;
        }
    }
}

VrRect VrRgn::GetBoundingBox() const
{
    if (!m_region || m_region->bands.empty())
        return VrRect();
    // Bands are sorted by row, so the first and last give top and bottom, but left and right need
    // a look at each band. Spans [5, 8) above [2, 6) give left 2 and right 8.
    VrRect box(m_region->bands.front().spans.front().first, m_region->bands.front().top,
               m_region->bands.front().spans.back().second, m_region->bands.back().bottom);
    for (const auto& band : m_region->bands) {
        box.left = std::min(box.left, band.spans.front().first);
        box.right = std::max(box.right, band.spans.back().second);
    }
    return box;
}

// An empty region has two forms, no storage or storage without bands, and operator== treats them
// as equal.
bool VrRgn::IsEmpty() const
{
    return !m_region || m_region->bands.empty();
}

bool VrRgn::ContainsPt(const VrPoint& p) const
{
    if (!m_region)
        return false;
    const Spans* spans = spansAt(*m_region, p.y);
    return spans && covers(*spans, p.x);
}

// A rectangle lies inside exactly when adding this region to it gives this region back. The
// canonical form makes that a plain comparison.
bool VrRgn::ContainsRect(const VrRect& r) const
{
    if (!m_region)
        return false;
    VrRgn probe(r);
    probe.Union(*this);
    return probe == *this;
}

bool VrRgn::operator==(const VrRgn& other) const
{
    if (!m_region)
        return other.IsEmpty();
    if (!other.m_region)
        return IsEmpty();
    return m_region->bands == other.m_region->bands;
}

void VrRgn::Exchange(VrRgn& a, VrRgn& b)
{
    std::swap(a.m_region, b.m_region);
}

void VrRgn::Intersect(const VrRgn& other)
{
    if (!m_region)
        return;
    if (!other.m_region) {
        DumpInternalStorage();
        return;
    }
    combine(*m_region, *m_region, *other.m_region, Op::And);
}

// A missing operand counts as empty, so the intersection is empty too.
void VrRgn::Intersect(const VrRgn& a, const VrRgn& b)
{
    if (!a.m_region || !b.m_region) {
        DumpInternalStorage();
        return;
    }
    setCombined(a, b, 0);
}

void VrRgn::Union(const VrRgn& other)
{
    if (!other.m_region)
        return;
    CreateInternalStorage();
    combine(*m_region, *m_region, *other.m_region, Op::Or);
}

void VrRgn::Union(const VrRgn& a, const VrRgn& b)
{
    if (!a.m_region || !b.m_region) {
        // With one operand missing the result is the other; with both missing, copying b drops the
        // storage.
        copyFrom(a.m_region ? a : b);
        return;
    }
    setCombined(a, b, 1);
}

void VrRgn::Subtract(const VrRgn& other)
{
    if (!m_region || !other.m_region)
        return;
    combine(*m_region, *m_region, *other.m_region, Op::Diff);
}

void VrRgn::Subtract(const VrRgn& a, const VrRgn& b)
{
    if (!a.m_region) {
        DumpInternalStorage();
        return;
    }
    // Taking nothing away leaves a as it is.
    if (!b.m_region) {
        copyFrom(a);
        return;
    }
    setCombined(a, b, 2);
}

void VrRgn::Xor(const VrRgn& other)
{
    if (!other.m_region)
        return;
    if (!m_region) {
        copyFrom(other);
        return;
    }
    combine(*m_region, *m_region, *other.m_region, Op::Xor);
}

void VrRgn::Xor(const VrRgn& a, const VrRgn& b)
{
    if (!a.m_region || !b.m_region) {
        copyFrom(a.m_region ? a : b);
        return;
    }
    setCombined(a, b, 3);
}

// Positive amounts shrink the area and negative ones grow it, on both sides. With dx 2 the span
// [0, 10) becomes [1, 9) and then [2, 8); with dx -2 it ends as [-2, 12). The time taken grows
// with the amounts.
void VrRgn::Inset(std::int32_t dx, std::int32_t dy)
{
    if (!m_region)
        return;
    // One pixel per pass: erosion keeps what survives a move either way,
    // dilation takes in both moves.
    const auto pass = [this](std::int32_t amount, std::int32_t mx, std::int32_t my) {
        // Widened first, because the lowest 32-bit value has no positive counterpart in 32 bits.
        const std::int64_t times = amount < 0 ? -std::int64_t(amount) : amount;
        for (std::int64_t i = 0; i < times && !m_region->bands.empty(); ++i) {
            // Both shifted copies are taken before the first combine, so each starts from the
            // shape this pass began with, not from a half-finished result.
            VrRgn a(*this);
            a.Offset(-mx, -my);
            VrRgn b(*this);
            b.Offset(mx, my);
            const Op op = amount > 0 ? Op::And : Op::Or;
            combine(*m_region, *m_region, *a.m_region, op);
            combine(*m_region, *b.m_region, *m_region, op);
        }
    };
    pass(dx, 1, 0);
    pass(dy, 0, 1);
}
