// The data aliases of an animatable variable's output: one alias per span of
// equal shape, named by the shape's rounded numbers, cached for the whole
// time line until the curve changes.
#include "animation/var_double_to_double.h"

#include <corbel/alias_correlator.h>
#include <corbel/content.h>
#include <kestral/time_value.h>
#include <kestral/tolerant_number.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>

namespace dovrik {

namespace {

// Tolerance for both value differences and slopes, below which a curve counts as level.
constexpr double kFlat = 1e-9;
// Doubles as the upper limit and the fallback rate; its grid of one billionth of a second leaves
// key times practically unrounded.
constexpr double kMaxRate = 1e9;

// The numbers naming a segment: p0 to p6 and the two bytes.
struct Segment {
    double p[7] = {};
    BYTE b0 = 0;
    BYTE b1 = 0;
};

// The numbers of a span from one value with its handle to another with its handle.
Segment Shape(double from, const double fromHandle[2], double to, const double toHandle[2], double length, BYTE b0,
              BYTE b1)
{
    Segment s;
    s.p[0] = from;
    s.p[1] = fromHandle[0];
    s.p[2] = fromHandle[1];
    s.p[3] = to;
    s.p[4] = toHandle[0];
    s.p[5] = toHandle[1];
    s.p[6] = length;
    s.b0 = b0;
    s.b1 = b1;
    return s;
}

// The descriptor holds no start or stop time, so equal shapes at different places on the time line
// get the same idContent. Two spans differ in id only if a snapped number or one of the two bytes
// differs.
tagKQGRAPHDATAALIAS MakeAlias(const Segment& segment, double start, double stop, double source)
{
    tagKQFCURVESEGMENTDESCRIPTOR descriptor{};
    float p[7];
    // Snapping and narrowing to float come before the GUID is made, so tiny rounding noise in the
    // doubles need not give a new id.
    for (int i = 0; i < 7; ++i)
        p[i] = static_cast<float>(KQSnapDoubleToEpsilon(segment.p[i]));
    descriptor.ulKind = 0;
    descriptor.fValue = p[0];
    descriptor.fReserved1 = p[1];
    descriptor.fReserved2 = p[2];
    descriptor.fFlaggedValue = p[3];
    // Three floats fill bytes 0 to 11 of the reserved area, which is why the two bytes follow at
    // 12 and 13.
    std::memcpy(descriptor.reserved, &p[4], 3 * sizeof(float));
    descriptor.reserved[12] = segment.b0;
    descriptor.reserved[13] = segment.b1;
    tagKQGRAPHDATAALIAS alias{};
    alias.dStart = start;
    alias.dStop = stop;
    alias.dSource = source;
    CKQDataAliasCorrelator::m_oFCurveCorrelator.GenerateGUID(descriptor, alias.idContent);
    return alias;
}

// A handle of {0.5, 1.0} gives 2. One with no width gives its height instead of dividing by zero,
// so {0, 0} is level and {0, 3} is not.
double Slope(const double handle[2])
{
    return std::fabs(handle[0]) > 1e-12 ? handle[1] / handle[0] : handle[1];
}

// A key whose value jumps from its left to its right side is not flat, even with level tangents.
bool IsFlat(const KeyInfo& key)
{
    return std::fabs(key.leftValue - key.rightValue) <= kFlat && std::fabs(Slope(key.leftTangent)) <= kFlat &&
           std::fabs(Slope(key.rightTangent)) <= kFlat;
}

} // namespace

// Only adds to m_aliases, so the caller must empty it first and hold the lock. The part before the
// first key (p) and the part after the last (q) are built apart and added at the end, because a
// cycling curve names them after the spans between the keys.
void CKQImplVarDoubleToDouble::GenerateAliases(double requestedRate)
{
    const double rate = (requestedRate < 1.0 || requestedRate > kMaxRate) ? kMaxRate : requestedRate;
    const double frame = 1.0 / rate;
    // Snaps a time to the nearest frame: at rate 30, 0.51 becomes 15.3 frames, then 15, then 0.5.
    auto quantise = [rate](double t) { return std::round(t * rate) / rate; };

    FCurveInfo info{};
    info.callerWord = 123;
    // Without keys the output is one constant: the clamped value at time 0, or 0.0 when there is
    // no curve at all.
    if (!m_curve || !m_curve->GetFCurveInfo(info) || info.numKeys <= 0) {
        double value = 0.0;
        if (m_curve)
            value = Clamp(m_curve->Eval(0.0, 0));
        CKQDataAliasCorrelator::CorrelateOutputAliases(0, value, 0, m_aliases);
        return;
    }
    const int n = info.numKeys;
    std::vector<KeyInfo> keys(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        keys[static_cast<std::size_t>(i)].callerWord = 510;
        m_curve->GetKeyInfoFromIndex(i, keys[static_cast<std::size_t>(i)]);
    }
    const int method = info.extrapolationMethod;
    const BYTE attributes = info.attributes;
    // Packs the extrapolation method above the attribute bits, so curves with equal end values but
    // different extrapolation get different ids. Method 3 with attributes 1 gives 2 << 5 | 1,
    // which is 65.
    const BYTE flags = static_cast<BYTE>(((method - 1) << 5) | attributes);
    bool received = false;

    auto add = [&](const tagKQGRAPHDATAALIAS& alias) {
        m_aliases.AddAlias(alias);
        received = true;
    };
    // A key between frame times gets a frame of its own; t moves past it.
    auto oneFrame = [&](const KeyInfo& key, double& t) {
        // Holds only for a key that was rounded down. At rate 10 a key at 1.23 snaps to 1.2, so
        // the frame 1.2 to 1.3 contains the change and t becomes 1.3; a key at 1.27 snaps to 1.3
        // and needs no such frame.
        if (!(key.parameter - 1e-9 > t))
            return;
        add(MakeAlias(Shape(key.leftValue, key.leftTangent, key.rightValue, key.rightTangent, frame, attributes,
                            static_cast<BYTE>(key.segmentKind)),
                      t, t + frame, 0.0));
        t += frame;
    };
    auto kindOf = [&](const KeyInfo& key) { return key.segmentKind ? key.segmentKind : info.defaultSegmentKind; };

    const KeyInfo& first = keys.front();
    Segment before;
    double beforeSource = 0.0;
    // A held value is described by that value alone. Constant spans between keys are filled in the
    // same way, so equal values share an id wherever they occur.
    if (method == RASK_EXTRAPOLATE_CONSTANT) {
        before.p[0] = first.leftValue;
        beforeSource = CKQDouble::Undefined;
    } else {
        before.p[0] = first.leftValue;
        before.p[3] = first.leftValue;
        before.p[4] = first.leftTangent[0];
        before.p[5] = first.leftTangent[1];
        before.p[6] = FLT_MAX;
        before.b0 = flags;
        before.b1 = 1;
        beforeSource = CKQDouble::HugeNegative;
    }
    tagKQGRAPHDATAALIAS p = MakeAlias(before, CKQDouble::HugeNegative, quantise(first.parameter), beforeSource);

    // Runs once for each pair of neighbouring keys, so a single key yields no span here.
    for (int i = 0; i + 1 < n; ++i) {
        const KeyInfo& a = keys[static_cast<std::size_t>(i)];
        const KeyInfo& b = keys[static_cast<std::size_t>(i + 1)];
        double from = quantise(a.parameter);
        const double to = quantise(b.parameter);
        // Keys that snap to the same frame leave no span: at rate 10, 1.01 and 1.04 both become
        // 1.0.
        if (std::fabs(to - from) <= 1e-9)
            continue;
        bool constant = std::fabs(a.rightValue - b.leftValue) <= kFlat;
        // A cubic can leave and return to the same value, so equal ends are not enough; both
        // facing tangents must be level too.
        if (constant && kindOf(a) == FSK_Cubic)
            constant = std::fabs(Slope(a.rightTangent)) <= kFlat && std::fabs(Slope(b.leftTangent)) <= kFlat;
        if (!constant) {
            // The shape takes the exact key distance while the alias runs between snapped times.
            // At rate 10, keys at 1.23 and 2.0 give an alias from 1.2 to 2.0 with length 0.77.
            add(MakeAlias(Shape(a.rightValue, a.rightTangent, b.leftValue, b.leftTangent, b.parameter - a.parameter,
                                attributes, static_cast<BYTE>(a.segmentKind)),
                          from, to, 0.0));
            continue;
        }
        // The frame holding this key may still show its left value or slope, so it must not share
        // the id of the constant that follows.
        if (!IsFlat(a))
            oneFrame(a, from);
        // The extra frame may have used up the whole span, and then nothing is left to add.
        if (to - from > 1e-9) {
            Segment s;
            s.p[0] = a.rightValue;
            add(MakeAlias(s, from, to, CKQDouble::Undefined));
        }
    }

    const KeyInfo& last = keys.back();
    double afterStart = quantise(last.parameter);
    Segment after;
    double afterSource = 0.0;
    if (method == RASK_EXTRAPOLATE_CONSTANT) {
        // The held value starts only after the last key's own frame, so afterStart has to be moved
        // before q is built.
        if (!IsFlat(last))
            oneFrame(last, afterStart);
        after.p[0] = last.rightValue;
        afterSource = CKQDouble::Undefined;
    } else {
        after.p[0] = last.rightValue;
        after.p[1] = last.rightTangent[0];
        after.p[2] = last.rightTangent[1];
        after.p[3] = last.rightValue;
        after.b0 = flags;
        after.b1 = 1;
        after.p[6] = FLT_MAX;
    }
    tagKQGRAPHDATAALIAS q = MakeAlias(after, afterStart, CKQDouble::HugePositive, afterSource);

    const bool cycles = method == RASK_EXTRAPOLATE_CYCLE || method == RASK_EXTRAPOLATE_CYCLE_OFFSET;
    if (received) {
        if (n > 1 && cycles) {
            GUID whole = GUID_NULL;
            // Must run before p and q are added, so that the id is made from the keyed range
            // alone. Both outer parts then take it, and their content changes whenever any span
            // inside does.
            CKQDataAliasCorrelator::CorrelateOutputAlias(m_aliases, whole);
            p.idContent = whole;
            q.idContent = whole;
        }
        m_aliases.AddAlias(p);
    } else if (n < 2) {
        m_aliases.AddAlias(p);
    } else if (cycles) {
        // All keys fell on one frame, so there is no range to repeat; p is dropped and q is
        // stretched back to cover the whole time line.
        q.dStart = p.dStart;
    } else {
        m_aliases.AddAlias(p);
    }
    m_aliases.AddAlias(q);
}

STDMETHODIMP CKQImplVarDoubleToDouble::GetOutputAliasesAtRate(ULONG, double start, double stop, double rate,
                                                              IKQEnumGraphDataAliases** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    Hold hold(*this);
    // The exchange is evaluated first, so the flag is set even when only the rate differs. One
    // rate is cached at a time: asking for 30, 60 and 30 again builds the list three times.
    if (m_aliasesValid.exchange(1) == 0 || rate != m_aliasRate) {
        m_aliases.RemoveAllAliases();
        m_aliasRate = rate;
        GenerateAliases(rate);
    }
    auto* aliases = new (std::nothrow) CKQEnumDataAliases();
    // Running out of memory still returns S_OK, with a null *out, so callers must test the pointer
    // as well as the result.
    if (!aliases)
        return S_OK;
    if (FAILED(m_aliases.GetAliases(CKQSpan(start, stop), *aliases))) {
        aliases->Release();
        return S_OK;
    }
    *out = aliases;
    return S_OK;
}

STDMETHODIMP CKQImplVarDoubleToDouble::GetOutputAliases(IUnknown*, double start, double stop,
                                                        IKQEnumGraphDataAliases** out)
{
    double rate = 0.0;
    {
        Hold hold(*this);
        rate = m_aliasRate;
    }
    // Zero means that no usable rate is stored, so the content frame rate is asked for. If that
    // fails, zero is passed on and GenerateAliases falls back to kMaxRate.
    if (rate == 0.0) {
        tagKQTIMEFORMAT format;
        if (SUCCEEDED(KQContentGetFrameRate(&format)))
            rate = CKQTime(format, 0.0).GetTicksPerSecond();
    }
    return GetOutputAliasesAtRate(0, start, stop, rate, out);
}

} // namespace dovrik
