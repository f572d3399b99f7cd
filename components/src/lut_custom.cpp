// The LUT kinds whose samples are given as tables: custom 1D and custom 3D.
#include "lut_base.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

namespace zephal {

namespace {

// Holds LUT samples supplied as tables and turns them into the data that the base classes serve.
// Samples arrive through a setter, a preset, a copy or a saved buffer and stay in the object's own
// source tables until a build copies them into the base's storage. The 1D kind keeps a forward and
// a reverse set for three channels, and a build can derive one direction from the other when only
// one set is complete. The loaders parse into local variables first, so a rejected buffer leaves
// the object unchanged. Clearing drops the source samples too, so a loader clears before it
// stores.
constexpr std::uint32_t kFwdN = kLutForwardSamples;

// Version-8 layout of the custom 1D kind.
constexpr std::uint32_t kCustom1DSize = 407112;
// The layout has no gaps: 576 + 3 channels * 1024 samples * 4 bytes = 12864, another 3 * 32768 * 4
// bytes reach the texts at 406080, two 512-byte texts reach the flags at 407104, and two 4-byte
// flags end at 407112. Save and Load share these offsets, so moving one changes the saved format.
constexpr std::uint32_t kCustom1DForward = 576;
constexpr std::uint32_t kCustom1DReverse = 12864;
constexpr std::uint32_t kCustom1DTexts = 406080;
constexpr std::uint32_t kCustom1DPresence = 407104;
// Versions 5 and 6: reverse tables of 4096 samples.
constexpr std::uint32_t kOldReverseN = 4096;
// 552 + 12288 forward bytes + 49152 reverse bytes + 1024 text bytes + 8 flag bytes = 63024,
// matching the literal offsets that Load uses for these versions.
constexpr std::uint32_t kOld1DSize = 63024;

// A sample of a preset table that the camera's colour pipeline fixes.
struct KnownSample {
    std::uint32_t index;
    double value;
};

// SetPreset finds an entry by number, stores its name as the LUT's name and passes its description
// on as the forward text. The samples pointer refers to a static array, so an entry owns nothing.
struct RedPreset {
    std::int32_t number;
    const wchar_t* name;
    const wchar_t* description;
    const KnownSample* samples;
    std::size_t sampleCount;
};

// PresetTable relies on the indices rising strictly from 0 to the last table index. An uncovered
// index would keep the value 0, and two equal indices would make the interval width zero.
constexpr KnownSample kRedLogSamples[] = {{0, 0.000049}, {512, 0.09082}, {1023, 0.996094}};
// The negative first value makes the stretch from 0 to 64 linear: index 32 gets -0.017985 +
// 0.018229 / 2 = -0.0088705. From 64 on the rise is geometric.
constexpr KnownSample kRedSpaceSamples[] = {{0, -0.017985}, {64, 0.000244}, {512, 0.145453}, {1023, 2.125985}};
constexpr KnownSample kRedGammaSamples[] = {{0, 0.000122}, {512, 0.125488}, {1023, 1.0}};

constexpr RedPreset kRedPresets[] = {
    {kLutPresetRedLog, L"RED LOG", L"Preset LUT RedLOG", kRedLogSamples, std::size(kRedLogSamples)},
    {kLutPresetRedSpace, L"RED SPACE", L"Preset LUT RedSPACE", kRedSpaceSamples, std::size(kRedSpaceSamples)},
    {kLutPresetRedGamma, L"RED GAMMA", L"Preset LUT RedGamma", kRedGammaSamples, std::size(kRedGammaSamples)},
};

// A preset's forward table through its known samples. These curves decode a
// logarithmic or power-law encoding, so between two positive samples the
// table rises geometrically (a straight line in the logarithm of the value);
// an interval that starts at or below zero rises linearly. Both keep the
// table strictly increasing and give each known sample exactly.
std::vector<float> PresetTable(const RedPreset& preset)
{
    std::vector<float> table(kFwdN);
    for (std::size_t k = 0; k + 1 < preset.sampleCount; ++k) {
        const KnownSample& a = preset.samples[k];
        const KnownSample& b = preset.samples[k + 1];
        const double span = static_cast<double>(b.index - a.index);
        // Both ends are included, so an inner known sample is written twice: first as the end of
        // one interval, then as the start of the next. The second write has t = 0 and yields the
        // listed value itself.
        for (std::uint32_t i = a.index; i <= b.index; ++i) {
            const double t = (i - a.index) / span;
            // Halfway through an interval the geometric form gives the geometric mean. For RED LOG
            // at index 256, t = 0.5 and the result is sqrt(0.000049 * 0.09082), about 0.00211,
            // where a straight line would give about 0.045. The end value must also be positive
            // here, since the ratio is raised to a fraction.
            const double v = a.value > 0 ? a.value * std::pow(b.value / a.value, t) : a.value + (b.value - a.value) * t;
            table[i] = static_cast<float>(v);
        }
    }
    return table;
}

const std::vector<float>& PresetTableOf(const RedPreset& preset)
{
    // Built once, on the first call, and shared by all LUT objects afterwards. The order must
    // match kRedPresets, and a preset added there needs an entry here.
    static const std::vector<float> tables[] = {PresetTable(kRedPresets[0]), PresetTable(kRedPresets[1]),
                                                PresetTable(kRedPresets[2])};
    // The index comes from the address, so the argument must be an element of kRedPresets itself;
    // a copy of one would give a meaningless offset.
    return tables[&preset - kRedPresets];
}

using Table = std::unique_ptr<float[]>;

// Returns a new array owned by the caller, or null for null input, which is how a channel is
// marked as having no table. The source must hold at least n floats, as no length is checked.
Table CopyTable(const float* samples, std::size_t n)
{
    if (!samples)
        return nullptr;
    Table t(new float[n]);
    std::copy_n(samples, n, t.get());
    return t;
}


// Resampling of the older core tables, per channel. Stepping up repeats each
// source sample and fills its interval in k equal steps, then continues past
// the last sample with the last step; stepping down takes every k-th sample.
template <class T, class StepOf>
std::vector<T> ResampleOld(const std::vector<T>& source, std::size_t target, StepOf stepOf)
{
    const std::size_t s = source.size();
    std::vector<T> out;
    out.reserve(target);
    if (target <= s) {
        // Equal sizes give k = 1 and a plain copy; 65536 samples reduced to 32768 give k = 2 and
        // keep the even indices.
        const std::size_t k = s / target;
        for (std::size_t i = 0; i < target; ++i)
            out.push_back(source[i * k]);
        return out;
    }
    // For {0, 2, 4, 6} widened to 8, k = 2: the loop emits 0 to 5 and the tail adds 6 and 7. If
    // the target is not a multiple of the source size, k rounds down and the tail fills what is
    // left. A single source sample leaves the step at zero, so the table is constant.
    const std::size_t k = target / s;
    T step{};
    for (std::size_t i = 0; i + 1 < s; ++i) {
        step = stepOf(source[i], source[i + 1], k);
        out.push_back(source[i]);
        for (std::size_t j = 1; j < k; ++j)
            out.push_back(static_cast<T>(source[i] + static_cast<T>(j) * step));
    }
    for (std::size_t j = 0; out.size() < target; ++j)
        out.push_back(static_cast<T>(source[s - 1] + static_cast<T>(j) * step));
    return out;
}

// Assembles a little-endian value byte by byte, so the result depends on neither the machine's
// byte order nor the pointer's alignment.
std::uint16_t OldU16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

float OldF32(const std::uint8_t* p)
{
    const std::uint32_t bits = static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                               (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    float f;
    // Copying the bits reinterprets them as a float without breaking the aliasing rules, as a
    // pointer cast would.
    std::memcpy(&f, &bits, 4);
    return f;
}

// The largest sample count an old reverse table can declare (its depth code is
// at most 16 bits; the stored count of later versions is held to the same).
constexpr std::uint32_t kOldMaxSamples = 1u << 16;

// The source tables here are separate from the built tables that the base class serves through
// Forward and Reverse. A direction counts as present only when all three channels have a table, so
// setting one or two channels is not enough for a build or a save.
class C1DCustomLUT final : public C1DLUT, public I1DCustomLUT {
public:
    explicit C1DCustomLUT(IZMBUnknown* outer) : C1DLUT(outer) {}
    ZEPHAL_DELEGATE_UNKNOWN

    zmbResult InternalQueryInterface(const _zmbUID& iid, void** out) override
    {
        // The cast selects the I1DCustomLUT part of the object, which has its own address under
        // multiple inheritance. A null out or another id goes on to the base class.
        if (out && iid == IID_I1DCustomLUT)
            return Give(static_cast<I1DCustomLUT*>(this), out);
        return C1DLUT::InternalQueryInterface(iid, out);
    }

    // Copies one channel's samples: kFwdN floats for forward, kLutReverseSamples for reverse. Null
    // samples remove that channel's table. The text is kept per direction, not per channel, so the
    // last call decides it, and a null description empties it. A locked LUT returns ZMB_FALSE
    // before anything changes.
    zmbResult SetChannelTable(bool forward, const std::uint32_t* channel, const float* samples,
                              const wchar_t* description, const double* reverseMinimums, double range) override
    {
        if (!channel || !ValidChannel(*channel))
            return ZMB_E_INVALIDARG;
        if (IsLocked())
            return ZMB_FALSE;
        Invalidate();
        std::uint32_t c = *channel;
        std::wstring text = description ? description : L"";
        if (forward) {
            m_forwardTable[c] = CopyTable(samples, kFwdN);
            m_forwardText = text;
        } else {
            // The range is shared by the three channels, while the minimum is per channel:
            // reverseMinimums is indexed by channel number and so needs an entry for each channel
            // up to this one. Null leaves the minimum as it was.
            m_reverseRange = static_cast<float>(range);
            if (reverseMinimums)
                m_reverseMinimum[c] = static_cast<float>(reverseMinimums[c]);
            m_reverseTable[c] = CopyTable(samples, kLutReverseSamples);
            m_reverseText = text;
        }
        return ZMB_OK;
    }

    zmbResult GetChannelTable(bool forward, const std::uint32_t* channel, float** samples, wchar_t* description,
                              std::uint32_t length) override
    {
        if (!channel || !ValidChannel(*channel) || !description)
            return ZMB_E_INVALIDARG;
        // This hands out the internal array, not a copy. It stays owned by the LUT, becomes
        // invalid when the channel is replaced or cleared, and is null when the channel has no
        // table.
        if (samples)
            *samples = forward ? m_forwardTable[*channel].get() : m_reverseTable[*channel].get();
        CopyOut(forward ? m_forwardText : m_reverseText, description, length);
        return ZMB_OK;
    }

    // Works on the built forward table, so a build must come first. For each channel it writes a
    // pair to minMax, six values in all: the last index at or below low, and the first index at or
    // above high.
    zmbResult GetClipRange(double* minMax, const double* low, const double* high) override
    {
        if (!minMax || !low || !high)
            return ZMB_E_INVALIDARG;
        if (!IsBuilt(kForward))
            return ZMB_E_UNEXPECTED;
        for (int c = 0; c < 3; ++c) {
            // These stand when no sample qualifies; 1024 is one past the last index. With samples
            // i / 1024, low 0 and high 0.5, the pair is 0 and 512.
            double lo = 0, hi = 1024;
            const float* s = Forward(c);
            for (std::uint32_t i = 0; i < kFwdN; ++i) {
                if (s[i] <= *low)
                    lo = i;
                else if (s[i] >= *high && i < hi)
                    hi = i;
            }
            minMax[2 * c] = lo;
            minMax[2 * c + 1] = hi;
        }
        return ZMB_OK;
    }

    zmbResult LoadOldTable(bool forward, const std::uint8_t* data, std::uint32_t size, std::uint32_t* count,
                           std::uint16_t oldVersion) override
    {
        // Everything is read and checked before the LUT changes.
        if (!data || !count || size < 1)
            return ZMB_E_INVALIDARG;
        const std::uint8_t depth = data[0];
        std::uint32_t n = *count;
        // Before version 5 the count follows from the depth byte: a reverse depth of 12 means 1 <<
        // 12 = 4096 samples. The limit of 16 also keeps the shift in range. From version 5 on, the
        // caller's count is used.
        if (oldVersion < 5) {
            if (!forward && depth > 16)
                return ZMB_E_INVALIDARG;
            n = forward ? kFwdN : (1u << depth);
        }
        std::size_t pos = 1;
        std::vector<float> tables[3];
        // For forward data, depth 255 marks 4-byte floats and depth 8 marks single bytes scaled by
        // 255. Both hold exactly kFwdN samples per channel, so n plays no part in reading them.
        // Other depths, and all reverse data, use 16-bit samples.
        const bool wholeFloats = forward && depth == 255;
        const bool bytes = forward && depth == 8;
        if (wholeFloats || bytes) {
            const std::size_t width = wholeFloats ? 4 : 1;
            if (size - pos < 3 * kFwdN * width)
                return ZMB_E_INVALIDARG;
            for (int c = 0; c < 3; ++c)
                for (std::uint32_t i = 0; i < kFwdN; ++i, pos += width)
                    tables[c].push_back(wholeFloats ? OldF32(data + pos) : data[pos] / 255.0f);
        } else {
            // The subtraction cannot wrap, because size is at least 1 and pos is still 1. The
            // 64-bit product keeps a large n from overflowing.
            if (n == 0 || n > kOldMaxSamples || size - pos < 3ull * n * 2)
                return ZMB_E_INVALIDARG;
            std::vector<std::int32_t> raw[3];
            // One maximum is taken over all three channels, so they are scaled alike and keep
            // their proportions. With a maximum of 4095, a sample of 2047 becomes about 0.49988.
            std::int32_t largest = 0;
            for (int c = 0; c < 3; ++c)
                for (std::uint32_t i = 0; i < n; ++i, pos += 2) {
                    raw[c].push_back(OldU16(data + pos));
                    largest = std::max(largest, raw[c].back());
                }
            for (int c = 0; c < 3; ++c) {
                if (forward) {
                    if (largest == 0)
                        return ZMB_E_INVALIDARG; // an all-zero table has no scale
                    std::vector<float> scaled;
                    for (std::int32_t v : raw[c])
                        scaled.push_back(static_cast<float>(v) / static_cast<float>(largest));
                    tables[c] = n == kFwdN ? scaled
                                           : ResampleOld(scaled, kFwdN, [](float a, float b, std::size_t k) {
                                                 return (b - a) / static_cast<float>(k);
                                             });
                } else {
                    const std::vector<std::int32_t> wide =
                        n == kLutReverseSamples
                            ? raw[c]
                            : ResampleOld(raw[c], kLutReverseSamples, [](std::int32_t a, std::int32_t b, std::size_t k) {
                                  return static_cast<std::int32_t>((b - a) / static_cast<std::int32_t>(k));
                              });
                    // Reverse samples use a fixed divisor instead of the maximum found in the
                    // data: 16384 becomes about 0.50002.
                    for (std::int32_t v : wide)
                        tables[c].push_back(static_cast<float>(v) * (1.0f / 32767.0f));
                }
            }
        }
        // The description: UTF-16 up to its terminator, which must be there.
        std::wstring description;
        bool terminated = false;
        for (; pos + 1 < size; pos += 2) {
            const std::uint16_t unit = OldU16(data + pos);
            if (unit == 0) {
                terminated = true;
                // Stepping over the terminator leaves pos on the byte after the text, which from
                // version 2 on tells whether the tables are stored in reverse order. If the data
                // ends here, the order is kept.
                pos += 2;
                break;
            }
            description += static_cast<wchar_t>(unit);
        }
        if (!terminated)
            return ZMB_E_INVALIDARG;
        if (oldVersion >= 2 && pos < size && data[pos] != 0)
            for (auto& t : tables)
                std::reverse(t.begin(), t.end());

        // Written only after the checks have passed, so a failed load leaves the caller's count
        // alone.
        if (oldVersion < 5)
            *count = n;
        // The direction that was not loaded gets null samples, which drops an earlier table that
        // would no longer match the loaded one.
        for (std::uint32_t c = 0; c < 3; ++c) {
            const float* loaded = tables[c].data();
            SetChannelTable(true, &c, forward ? loaded : nullptr, description.c_str(), nullptr, 16.0);
            SetChannelTable(false, &c, forward ? nullptr : loaded, description.c_str(), nullptr, 16.0);
        }
        return ZMB_OK;
    }

    zmbResult Clear() override
    {
        // Only the tables go; the descriptions and the reverse range keep their values.
        for (int c = 0; c < 3; ++c) {
            m_forwardTable[c].reset();
            m_reverseTable[c].reset();
        }
        return C1DLUT::Clear();
    }

    zmbResult SetPreset(std::int32_t preset) override
    {
        Invalidate();
        for (const RedPreset& p : kRedPresets) {
            if (p.number != preset)
                continue;
            // A locked LUT takes the name; SetChannelTable keeps its tables.
            m_name = p.name;
            const std::vector<float>& table = PresetTableOf(p);
            for (std::uint32_t c = 0; c < 3; ++c) {
                // The forward branch of SetChannelTable ignores its range argument, so the range
                // is set directly.
                m_reverseRange = 16.0f;
                SetChannelTable(true, &c, table.data(), p.description, nullptr, 16.0);
            }
            return ZMB_OK;
        }
        return ZMB_FALSE;
    }
    zmbResult GetPresetName(std::int32_t preset, wchar_t* buffer, std::uint32_t length) override
    {
        return PresetNameOf(kRedPresets, preset, buffer, length);
    }
    zmbResult GetComponentID(_zmbUID* id) override { return WriteComponentId(id, CID_1DCustomLut); }

    zmbResult CopyTo(ILUT* target) override
    {
        I1DCustomLUT* face = nullptr;
        zmbResult r = CheckTarget(target, CID_1DCustomLut, IID_I1DCustomLUT, &face);
        if (r != ZMB_OK)
            return r;
        // The target is emptied first, then receives its own copies of the samples. Channels
        // without a table are passed as null and stay empty there.
        target->Clear();
        for (std::uint32_t c = 0; c < 3; ++c) {
            face->SetChannelTable(true, &c, m_forwardTable[c].get(), m_forwardText.c_str(), nullptr, m_reverseRange);
            face->SetChannelTable(false, &c, m_reverseTable[c].get(), m_forwardText.c_str(), nullptr, m_reverseRange);
        }
        // Gives back the interface pointer obtained through CheckTarget; the early return above
        // leaves before this point.
        face->Release();
        return FinishCopy(target);
    }

    zmbResult Save(std::uint8_t** out) override
    {
        return SaveWith(out, kCustom1DSize, 8, [this](std::uint8_t* b) {
            // A direction with a missing channel is saved as absent: its samples are skipped and
            // its flag is 0. Load reads a sample area only when the flag is nonzero.
            bool fwd = AllPresent(m_forwardTable), rev = AllPresent(m_reverseTable);
            for (int c = 0; c < 3; ++c) {
                for (std::uint32_t i = 0; fwd && i < kFwdN; ++i)
                    PutF32(b + kCustom1DForward + (c * kFwdN + i) * 4, m_forwardTable[c][i]);
                for (std::uint32_t i = 0; rev && i < kLutReverseSamples; ++i)
                    PutF32(b + kCustom1DReverse + (c * kLutReverseSamples + i) * 4, m_reverseTable[c][i]);
            }
            PutText(b + kCustom1DTexts, m_forwardText, 256);
            PutText(b + kCustom1DTexts + 512, m_reverseText, 256);
            PutU32(b + kCustom1DPresence, fwd ? 1 : 0);
            PutU32(b + kCustom1DPresence + 4, rev ? 1 : 0);
        });
    }

    zmbResult Load(const std::uint8_t* buffer, std::uint32_t size) override
    {
        LutHeader header;
        if (!ReadLutHeader(buffer, size, header))
            return ZMB_E_INVALIDARG;
        const bool current = header.version == 8, old = header.version == 5 || header.version == 6;
        if ((current && header.total < kCustom1DSize) || (old && header.total < kOld1DSize))
            return ZMB_E_INVALIDARG;
        std::array<Table, 3> fwd, rev;
        std::wstring fwdText, revText;
        if (current || old) {
            const std::uint32_t fwdAt = current ? kCustom1DForward : 552;
            const std::uint32_t revAt = current ? kCustom1DReverse : 12840;
            const std::uint32_t revStored = current ? kLutReverseSamples : kOldReverseN;
            const std::uint32_t textAt = current ? kCustom1DTexts : 61992;
            const std::uint32_t presenceAt = current ? kCustom1DPresence : 63016;
            bool hasFwd = GetU32(buffer + presenceAt) != 0, hasRev = GetU32(buffer + presenceAt + 4) != 0;
            for (int c = 0; c < 3; ++c) {
                if (hasFwd) {
                    fwd[c].reset(new float[kFwdN]);
                    for (std::uint32_t i = 0; i < kFwdN; ++i)
                        fwd[c][i] = GetF32(buffer + fwdAt + (c * kFwdN + i) * 4);
                }
                if (hasRev) {
                    // Older reverse tables widen by repeating each sample.
                    rev[c].reset(new float[kLutReverseSamples]);
                    // 32768 / 4096 = 8, so samples 0 to 7 take stored sample 0 and 8 to 15 take
                    // stored sample 1. For version 8 the factor is 1 and the copy is direct.
                    const std::uint32_t repeat = kLutReverseSamples / revStored;
                    for (std::uint32_t i = 0; i < kLutReverseSamples; ++i)
                        rev[c][i] = GetF32(buffer + revAt + (c * revStored + i / repeat) * 4);
                }
            }
            fwdText = GetText(buffer + textAt, 256);
            revText = GetText(buffer + textAt + 512, 256);
        }
        Invalidate();
        // Clearing must come before the moves below, as it resets the same table members. For a
        // version other than 5, 6 or 8, only the header is applied and the tables stay empty.
        Clear();
        ApplyHeader(header);
        if (current || old) {
            m_forwardTable = std::move(fwd);
            m_reverseTable = std::move(rev);
            m_forwardText = fwdText;
            m_reverseText = revText;
        }
        return ZMB_OK;
    }

private:
    static bool AllPresent(const std::array<Table, 3>& t) { return t[0] && t[1] && t[2]; }

    zmbResult FillTables(int what, zmbResult baseResult) override
    {
        const bool fwd = AllPresent(m_forwardTable), rev = AllPresent(m_reverseTable);
        // This also covers a partly filled set. Naming the base's Clear explicitly leaves the
        // source tables alone, so channels already set survive until the missing ones arrive.
        if (!fwd && !rev) {
            // Nothing to serve: leave no data behind.
            C1DLUT::Clear();
            return ZMB_FALSE;
        }
        // A request for both directions needs a complete forward set. A reverse set alone can
        // serve only a forward or a reverse request by itself.
        if ((what == kBoth || what == kBothA) && !fwd)
            return ZMB_FALSE;
        FillAlphaRamps(what);
        for (int c = 0; c < 3; ++c) {
            if (WantsForward(what)) {
                if (fwd)
                    std::copy_n(m_forwardTable[c].get(), kFwdN, Forward(c));
                else
                    ForwardFromReverse(c, Forward(c));
            }
            if (WantsReverse(what)) {
                if (rev)
                    std::copy_n(m_reverseTable[c].get(), kLutReverseSamples, Reverse(c));
                else
                    InvertForwardTable(m_forwardTable[c].get(), m_forwardTable[c][0], Reverse(c));
            }
        }
        return baseResult;
    }

    // The forward table that a reverse table stands for: linear positions
    // between reverse samples are spread evenly over the code values they cover.
    void ForwardFromReverse(int c, float* out) const
    {
        const float* src = m_reverseTable[c].get();
        const double m = m_reverseMinimum[c], W = m_reverseRange, a = m_minimum[c];
        // Position of reverse sample i. With m = 0 and W = 16 it is i * 16 / 32768 = i / 2048, so
        // sample 10 lies at 0.0048828.
        auto x = [&](std::uint32_t i) { return m + i * W / kLutReverseSamples; };
        std::uint32_t j = 0, i = 0;
        double previous = 0.0;
        for (; i < kLutReverseSamples && j < kFwdN; ++i) {
            std::uint32_t count = 0;
            // Counts the code values, starting at the first one not yet filled, that lie below
            // this reverse sample. Since j only moves forward, each code value is filled once.
            while (j + count < kFwdN && a + static_cast<double>(j + count) / kFwdN < src[i])
                ++count;
            // A sample that passes no new code value is skipped without moving previous, so the
            // next run starts from the last sample that covered something.
            if (count == 0)
                continue;
            // Before the first run there is no covering sample, so the run starts one reverse
            // sample back, not at 0.
            if (j == 0)
                previous = x(i == 0 ? 0 : i - 1);
            float value = static_cast<float>(previous);
            // If sample 9 covered the codes before and sample 10 covers two more, with m = 0 and W
            // = 16, the step is (10 - 9) / 2048 / 2 = 0.00024414. The two codes get 0.0046387 and
            // 0.0048828, so the last code of a run lands on x(i).
            const float step = static_cast<float>((x(i) - previous) / count);
            for (std::uint32_t q = 0; q < count; ++q) {
                value += step;
                out[j + q] = value;
            }
            j += count;
            previous = x(i);
        }
        // Code values are left over only when the reverse samples ran out first, and they get the
        // end of the range, m + W.
        const float rest = static_cast<float>(i >= kLutReverseSamples ? m + W : x(i == 0 ? 0 : i - 1));
        for (; j < kFwdN; ++j)
            out[j] = rest;
    }

    std::wstring m_forwardText;
    std::wstring m_reverseText;
    float m_reverseRange = 16.0f;
    std::array<Table, 3> m_forwardTable;
    std::array<Table, 3> m_reverseTable;
};

// ---- custom 3D

constexpr std::uint32_t kCustom3DHeader = 1092;
// At this limit a table has 256 * 256 * 256 * 3 = 50331648 samples, or 201326592 bytes, so the
// saved size still fits in 32 bits.
constexpr std::uint32_t kMaxGrid = 256;

// Keeps the supplied samples in m_table, apart from the base's m_data, which Build fills. An empty
// m_table means that there is no table, even if m_gridSize is nonzero.
class C3DCustomLUT final : public C3DLUT, public I3DCustomLUT {
public:
    explicit C3DCustomLUT(IZMBUnknown* outer) : C3DLUT(outer) {}
    ZEPHAL_DELEGATE_UNKNOWN

    zmbResult InternalQueryInterface(const _zmbUID& iid, void** out) override
    {
        if (out && iid == IID_I3DCustomLUT)
            return Give(static_cast<I3DCustomLUT*>(this), out);
        return C3DLUT::InternalQueryInterface(iid, out);
    }

    zmbResult SetTable(const float* samples, const std::uint32_t* gridSize, const wchar_t* description) override
    {
        if (!gridSize || *gridSize > kMaxGrid)
            return ZMB_E_INVALIDARG;
        m_gridSize = *gridSize;
        // The caller must supply n * n * n * 3 floats, 107811 for a grid of 33; they are copied.
        // Null samples or a grid of 0 leave the table empty.
        m_table = samples ? std::vector<float>(samples, samples + Samples(m_gridSize)) : std::vector<float>();
        m_description = description ? description : L"";
        return ZMB_OK;
    }
    // Returns the source table, not the built one. The pointer refers to the LUT's own storage and
    // does not outlast a later SetTable, Clear or Load.
    zmbResult GetTable(float** samples, std::uint32_t* gridSize, wchar_t* description, std::uint32_t length) override
    {
        if (!samples || !gridSize || !description)
            return ZMB_E_INVALIDARG;
        *samples = m_table.empty() ? nullptr : m_table.data();
        *gridSize = m_gridSize;
        CopyOut(m_description, description, length);
        return ZMB_OK;
    }
    // The built table of the 3D face (I3DCustomLUT has its own GetTable).
    zmbResult GetTable(float** samples, std::uint32_t* gridSize) override
    {
        return C3DLUT::GetTable(samples, gridSize);
    }

    zmbResult Build() override
    {
        // The base build must run first: the copy below writes into m_data without resizing it, so
        // it relies on room for the whole table being there already.
        zmbResult r = C3DLUT::Build();
        if (ZMBFailed(r))
            return r;
        if (m_table.empty()) {
            // Swapping with an empty vector releases the memory, whereas clear() would normally
            // keep the capacity.
            std::vector<float>().swap(m_data);
            return ZMB_FALSE;
        }
        std::copy(m_table.begin(), m_table.end(), m_data.begin());
        return r;
    }
    zmbResult Clear() override
    {
        std::vector<float>().swap(m_table);
        return C3DLUT::Clear();
    }
    zmbResult GetComponentID(_zmbUID* id) override { return WriteComponentId(id, CID_3DCustomLut); }
    zmbResult CopyTo(ILUT* target) override
    {
        I3DCustomLUT* face = nullptr;
        zmbResult r = CheckTarget(target, CID_3DCustomLut, IID_I3DCustomLUT, &face);
        if (r != ZMB_OK)
            return r;
        target->Clear();
        face->SetTable(m_table.empty() ? nullptr : m_table.data(), &m_gridSize, m_description.c_str());
        face->Release();
        return FinishCopy(target);
    }
    zmbResult Save(std::uint8_t** out) override
    {
        // An empty table is saved as the 1092-byte header alone, still with its grid size and
        // description. Load accepts that form.
        const std::size_t points = m_table.empty() ? 0 : Samples(m_gridSize);
        return SaveWith(out, static_cast<std::uint32_t>(kCustom3DHeader + points * 4), 7, [&](std::uint8_t* b) {
            PutU32(b + 576, m_gridSize);
            PutText(b + 580, m_description, 256);
            for (std::size_t i = 0; i < points; ++i)
                PutF32(b + kCustom3DHeader + i * 4, m_table[i]);
        });
    }
    zmbResult Load(const std::uint8_t* buffer, std::uint32_t size) override
    {
        LutHeader header;
        if (!ReadLutHeader(buffer, size, header))
            return ZMB_E_INVALIDARG;
        const bool current = header.version == 7, old = header.version == 5 || header.version == 6;
        std::uint32_t grid = 0;
        std::wstring text;
        std::vector<float> table;
        if (current || old) {
            // For version 7: grid size at 576, text at 580, samples at 580 + 512 = 1092. For
            // versions 5 and 6 these are 552, 556 and 1068.
            const std::uint32_t sizeAt = current ? 576 : 552, textAt = sizeAt + 4, tableAt = textAt + 512;
            if (header.total < tableAt)
                return ZMB_E_INVALIDARG;
            grid = GetU32(buffer + sizeAt);
            if (grid > kMaxGrid)
                return ZMB_E_INVALIDARG;
            text = GetText(buffer + textAt, 256);
            const std::size_t bytes = Samples(grid) * 4;
            // A grid of 2 needs 24 samples, or 96 bytes; extra bytes after them are tolerated.
            // Without samples, the total must end exactly at tableAt, and the table stays empty.
            if (header.total - tableAt >= bytes && bytes > 0) {
                table.resize(Samples(grid));
                for (std::size_t i = 0; i < table.size(); ++i)
                    table[i] = GetF32(buffer + tableAt + i * 4);
            } else if (header.total != tableAt) {
                return ZMB_E_INVALIDARG; // a table that does not fit the buffer
            }
        }
        Clear();
        ApplyHeader(header);
        if (current || old) {
            m_gridSize = grid;
            m_table = std::move(table);
            m_description = text;
        }
        return ZMB_OK;
    }

private:
    // Widening the first factor makes the whole product run in size_t, not in 32 bits.
    static std::size_t Samples(std::uint32_t n) { return static_cast<std::size_t>(n) * n * n * 3; }

    std::vector<float> m_table;
    std::wstring m_description;
};

} // namespace

zmbResult CreateCustom1DLut(IZMBUnknown* h, IZMBUnknown* o, const _zmbUID& i, void** p)
{
    return CreateObject<C1DCustomLUT>(h, o, i, p);
}
zmbResult CreateCustom3DLut(IZMBUnknown* h, IZMBUnknown* o, const _zmbUID& i, void** p)
{
    return CreateObject<C3DCustomLUT>(h, o, i, p);
}

} // namespace zephal
