// The shared parts of every LUT: name, levels, persisted header, identity and
// the built tables (the 1D and 3D bases).
#pragma once

#include "zephal_unknown.h"

#include <array>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

namespace zephal {

// Little-endian field access over a byte record.
void PutU32(std::uint8_t* p, std::uint32_t v);
void PutF32(std::uint8_t* p, float v);
void PutF64(std::uint8_t* p, double v);
std::uint32_t GetU32(const std::uint8_t* p);
float GetF32(const std::uint8_t* p);
double GetF64(const std::uint8_t* p);
void PutUid(std::uint8_t* p, const zmbUID& id);
zmbUID GetUid(const std::uint8_t* p);
// A zero-padded field of `units` UTF-16 code units.
void PutText(std::uint8_t* p, const std::wstring& text, std::size_t units);
std::wstring GetText(const std::uint8_t* p, std::size_t units);
// Copies at most `length` characters of `text` into `buffer`, with a
// terminator only when there is room for it.
void CopyOut(const std::wstring& text, wchar_t* buffer, std::uint32_t length);

// Offset of a kind's data in a persisted buffer of that version.
inline std::uint32_t KindDataOffset(std::uint32_t version)
{
    return version >= 7 ? 576 : 552;
}

// The persisted header, read before anything changes.
struct LutHeader {
    std::uint32_t total = 0;
    std::uint32_t version = 0;
    zmbUID identity{};
    std::array<float, 4> reverseMinimum{};
    std::wstring name;
};

// Reads and checks the header: the buffer must hold `size` >= total bytes and
// total must cover the header and `kindBytes` more for versions `kindVersions`
// accepts. False for a short or inconsistent buffer.
bool ReadLutHeader(const std::uint8_t* buffer, std::uint32_t size, LutHeader& header);

class CLUT : public ILUT, public VEMTUnknown {
public:
    explicit CLUT(IZMBUnknown* outer) : VEMTUnknown(outer) {}

    zmbResult Initialize(IZMBUnknown* host, void* componentSet) override;
    zmbResult GetName(wchar_t* buffer, std::uint32_t length) override;
    zmbResult SetName(const wchar_t* name) override;
    zmbResult Reserved(void** out) override;
    zmbResult SetPreset(std::int32_t) override { return ZMB_FALSE; }
    zmbResult GetPresetName(std::int32_t, wchar_t*, std::uint32_t) override { return ZMB_FALSE; }
    bool IsLocked() override { return m_locked; }
    void SetLocked(bool locked) override { m_locked = locked; }
    std::int32_t GetTag() override { return m_tag; }
    void SetTag(std::int32_t tag) override { m_tag = tag; }
    zmbResult InitializeComponent(IZMBUnknown* host) override { return host ? ZMB_OK : ZMB_E_INVALIDARG; }

protected:
    // Writes identity, reverse minimums, 16.0 and name at their places.
    void WriteHeader(std::uint8_t* buffer) const;
    // Takes the header's identity, reverse minimums and name (after Clear).
    void ApplyHeader(const LutHeader& header);
    // Export of the built content as scaled integers; ZMB_E_UNEXPECTED without data.
    virtual zmbResult Export(std::vector<std::uint8_t>& bytes) = 0;
    // Computes and stores the identity from the built content.
    void ComputeUID();
    // Saves a buffer of `total` bytes through `fill`, which writes the kind's data.
    template <class Fill> zmbResult SaveWith(std::uint8_t** out, std::uint32_t total, std::uint32_t version, Fill fill)
    {
        if (!out || *out)
            return ZMB_E_INVALIDARG;
        auto* buffer = new std::uint8_t[total]();
        WriteHeader(buffer);
        PutU32(buffer, total);
        PutU32(buffer + 20, version);
        fill(buffer);
        *out = buffer;
        return ZMB_OK;
    }
    template <class Face> zmbResult CheckTarget(ILUT* target, const zmbUID& kind, const zmbUID& iid, Face** face)
    {
        *face = nullptr;
        zmbUID id{};
        if (!target || target->GetComponentID(&id) != ZMB_OK || !(id == kind))
            return ZMB_E_INVALIDARG;
        zmbResult r = target->QueryInterface(iid, reinterpret_cast<void**>(face));
        return ZMBFailed(r) ? r : ZMB_OK;
    }
    // A data object of the image-processing library holding `count` samples
    // between `low` and `high`, made through the component set and asked for `iid`.
    zmbResult MakeTableData(const float* samples, std::uint32_t count, float low, float high, const zmbUID& iid,
                            void** out);
    // Completes a copy: name and initialisation of the target.
    zmbResult FinishCopy(ILUT* target);

    IZMBUnknown* m_host = nullptr;
    void* m_componentSet = nullptr;
    zmbUID m_identity{};
    std::wstring m_name;
    std::array<float, 4> m_minimum{0.0f, 0.0f, 0.0f, 0.0f};
    std::array<float, 4> m_maximum{1.0f, 1.0f, 1.0f, 1.0f};
    std::array<float, 4> m_reverseMinimum{-1.0f, -1.0f, -1.0f, -1.0f};
    std::array<float, 4> m_reverseMaximum{15.0f, 15.0f, 15.0f, 15.0f};
    std::int32_t m_tag = 4;
    bool m_locked = false;
};

// What a 1D build makes: forward, reverse or both, with or without alpha.
enum BuildWhat : int { kForward = 0, kReverse = 1, kBoth = 2, kForwardA = 3, kReverseA = 4, kBothA = 5 };
inline bool WantsForward(int what)
{
    return what == kForward || what == kBoth || what == kForwardA || what == kBothA;
}
inline bool WantsReverse(int what)
{
    return what == kReverse || what == kBoth || what == kReverseA || what == kBothA;
}
inline bool WantsAlpha(int what)
{
    return what >= kForwardA && what <= kBothA;
}

class C1DLUT : public CLUT, public I1DLUT {
public:
    explicit C1DLUT(IZMBUnknown* outer) : CLUT(outer) {}

    void GetUID(zmbUID* uid) override;
    zmbResult GetDimension(std::uint32_t* dimension) override;
    zmbResult Clear() override;
    zmbResult GetForwardLUT(const zmbUID& iid, void** red, void** green, void** blue, void** alpha) override;
    zmbResult GetReverseLUT(const zmbUID& iid, void** red, void** green, void** blue, void** alpha) override;
    zmbResult GetForwardArrays(float** red, float** green, float** blue, float** alpha) override;
    zmbResult GetReverseArrays(float** red, float** green, float** blue, float** alpha) override;
    zmbResult InternalQueryInterface(const zmbUID& iid, void** out) override;

    // Builds under the object's build flag: the base step, then the kind's samples.
    zmbResult Build(int what);
    bool IsBuilt(int what) const;
    void Invalidate();

protected:
    // The kind's samples, after the base step has made the tables.
    virtual zmbResult FillTables(int what, zmbResult baseResult) = 0;
    zmbResult Export(std::vector<std::uint8_t>& bytes) override;
    // The alpha tables' identity ramps: i/1023, and the reverse grid clamped to 0..1.
    void FillRamp1024(float* samples) const;
    void FillRamp32768(float* samples) const;
    void FillAlphaRamps(int what);
    float* Forward(int channel) { return m_forward[channel].empty() ? nullptr : m_forward[channel].data(); }
    float* Reverse(int channel) { return m_reverse[channel].empty() ? nullptr : m_reverse[channel].data(); }
    // Loads the header part of a checked buffer: Clear, then its fields.
    void LoadHeader(const LutHeader& header)
    {
        Clear();
        ApplyHeader(header);
    }

    std::array<std::vector<float>, 4> m_forward;
    std::array<std::vector<float>, 4> m_reverse;
    bool m_forwardBuilt = false;
    bool m_reverseBuilt = false;
    bool m_identityValid = false;

private:
    zmbResult BaseBuild(int what);
    // The data objects of one direction's tables; 1 without red data.
    zmbResult TableData(bool forward, const zmbUID& iid, void** red, void** green, void** blue, void** alpha);
    std::atomic_flag m_building = ATOMIC_FLAG_INIT;
};

class C3DLUT : public CLUT, public I3DLUT {
public:
    explicit C3DLUT(IZMBUnknown* outer) : CLUT(outer) {}

    void GetUID(zmbUID* uid) override;
    zmbResult GetDimension(std::uint32_t* dimension) override;
    zmbResult Clear() override;
    zmbResult GetLUT(const zmbUID& iid, void** out) override;
    zmbResult GetTable(float** samples, std::uint32_t* gridSize) override;
    zmbResult InternalQueryInterface(const zmbUID& iid, void** out) override;
    virtual zmbResult Build();
    bool HasData() const;
    // N x N x N.
    std::size_t GetPointCount() const;

protected:
    // Builds the data when there is none; false when there is still none, with the
    // build's failure or 1 in `result` (else the build's result, or 0).
    bool BuiltData(zmbResult& result);
    zmbResult Export(std::vector<std::uint8_t>& bytes) override;
    std::uint32_t m_gridSize = 0;
    std::vector<float> m_data;
    bool m_identityValid = false;
};

// Sample mappings shared by the kinds: the index of a value over a range
// (rounded half away from zero) and the value of an index.
std::uint32_t IndexOfValue(double value, double origin, double range, std::uint32_t n);
inline double ValueOfIndex(std::uint32_t i, double origin, double range, std::uint32_t n)
{
    return origin + i * range / n;
}

// Inverts a non-decreasing 1024-sample forward table onto 32768 reverse
// samples from `origin` in steps of 1/2048.
void InvertForwardTable(const float* forward, double origin, float* reverse);

// Resampling of a table of n entries to m entries where entry i stands at
// i/n of the range (the reverse tables): linear between entries, the last
// step carried on past the last entry; every m-th-part entry when shrinking.
void ResampleFloat(const float* source, std::uint32_t n, float* target, std::uint32_t m);
// Resampling of a table whose first and last entries stand at the ends of the
// range (the forward tables): linear between entries, ends kept.
void ResampleSpan(const float* source, std::uint32_t n, float* target, std::uint32_t m);

// Writes a kind's component identifier.
inline zmbResult WriteComponentId(zmbUID* out, const zmbUID& kind)
{
    if (!out)
        return ZMB_E_INVALIDARG;
    *out = kind;
    return ZMB_OK;
}

// The name of a preset from a kind's table of rows with `number` and `name`.
template <class Row, std::size_t N>
zmbResult PresetNameOf(const Row (&rows)[N], std::int32_t preset, wchar_t* buffer, std::uint32_t length)
{
    for (const Row& row : rows) {
        if (row.number == preset && buffer) {
            CopyOut(row.name, buffer, length);
            return ZMB_OK;
        }
    }
    return ZMB_FALSE;
}

// Checks a 1D kind's channel argument.
inline bool ValidChannel(std::uint32_t channel)
{
    return channel <= 2;
}

} // namespace zephal
