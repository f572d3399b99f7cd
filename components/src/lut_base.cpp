/*
 * Shared ground for the one- and three-dimensional lookup tables: little-endian coding, the common
 * header, building on demand, a content identity and the export into VEMT buffers. Getters build
 * missing tables themselves, which works only after Initialize has supplied the host and the
 * component set. For 1D tables Build lets BaseBuild allocate zeroed samples and then calls
 * FillTables. GetUID hashes the exported samples and keeps the result while m_identityValid holds.
 * The free functions at the end turn values into indexes, invert a forward table and resample
 * arrays.
 */
#include "lut_base.h"

#include <platform/text.h>
#include <vemt/vemt.h>
#include <zmb/zmb_ptr.h>

#include <nettle/sha1.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace zephal {

// Stores the lowest byte first whatever the machine's own order: 0x01020304 becomes 04 03 02 01.
void PutU32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void PutF32(std::uint8_t* p, float v)
{
    // The bits are copied with memcpy because reading a float through an integer pointer would
    // break the aliasing rules.
    std::uint32_t bits;
    std::memcpy(&bits, &v, 4);
    PutU32(p, bits);
}
void PutF64(std::uint8_t* p, double v)
{
    std::uint64_t bits;
    std::memcpy(&bits, &v, 8);
    // The low half goes first, so the eight bytes together are little-endian too.
    PutU32(p, static_cast<std::uint32_t>(bits));
    PutU32(p + 4, static_cast<std::uint32_t>(bits >> 32));
}
std::uint32_t GetU32(const std::uint8_t* p)
{
    // The top byte is widened before the shift: from 128 upwards, p[3] << 24 would not fit a
    // signed int.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
float GetF32(const std::uint8_t* p)
{
    std::uint32_t bits = GetU32(p);
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}
double GetF64(const std::uint8_t* p)
{
    // The upper half must be 64 bits wide before it is shifted; shifting a 32-bit value by 32 is
    // undefined.
    std::uint64_t bits = GetU32(p) | (static_cast<std::uint64_t>(GetU32(p + 4)) << 32);
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
}
// Writes 16 bytes: the three number fields little-endian, Data4 as it stands. GetUid reads the
// same layout back.
void PutUid(std::uint8_t* p, const _zmbUID& id)
{
    PutU32(p, id.Data1);
    p[4] = static_cast<std::uint8_t>(id.Data2);
    p[5] = static_cast<std::uint8_t>(id.Data2 >> 8);
    p[6] = static_cast<std::uint8_t>(id.Data3);
    p[7] = static_cast<std::uint8_t>(id.Data3 >> 8);
    std::memcpy(p + 8, id.Data4, 8);
}
_zmbUID GetUid(const std::uint8_t* p)
{
    _zmbUID id{};
    id.Data1 = GetU32(p);
    id.Data2 = static_cast<std::uint16_t>(p[4] | (p[5] << 8));
    id.Data3 = static_cast<std::uint16_t>(p[6] | (p[7] << 8));
    std::memcpy(id.Data4, p + 8, 8);
    return id;
}
// Fills exactly units * 2 bytes. At least one unit is required, since units - 1 would wrap at
// zero; a field of 256 takes up to 255 code units of text.
void PutText(std::uint8_t* p, const std::wstring& text, std::size_t units)
{
    std::vector<BYTE> bytes = platform::ToUtf16LE(text);
    // Leave room for the terminator and never split a surrogate pair.
    std::size_t n = std::min(bytes.size(), (units - 1) * 2);
    if (n >= 2 && n < bytes.size()) {
        // Only cut text gets here. 0xD800 to 0xDBFF is the first half of a pair, so if the last
        // kept unit lies there it is dropped as well.
        unsigned last = bytes[n - 2] | (bytes[n - 1] << 8);
        if (last >= 0xD800 && last <= 0xDBFF)
            n -= 2;
    }
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (n > 0)
        std::memcpy(p, bytes.data(), n);
    // Clearing the whole rest writes the terminator and keeps stale buffer content out of the
    // field.
    std::memset(p + n, 0, units * 2 - n);
}
// Stops at the first zero unit or after the given number of units, so a full field needs no
// terminator.
std::wstring GetText(const std::uint8_t* p, std::size_t units)
{
    std::size_t n = 0;
    while (n < units && (p[2 * n] | p[2 * n + 1]))
        ++n;
    return platform::FromUtf16LE(p, n * 2);
}
// The length counts characters, not bytes. The terminator is written only when room is left, so a
// text of that length or more fills the buffer without one.
void CopyOut(const std::wstring& text, wchar_t* buffer, std::uint32_t length)
{
    std::size_t n = std::min<std::size_t>(text.size(), length);
    std::copy_n(text.data(), n, buffer);
    if (n < length)
        buffer[n] = L'\0';
}

bool ReadLutHeader(const std::uint8_t* buffer, std::uint32_t size, LutHeader& header)
{
    // The first 24 bytes hold the fields every version shares: total at 0, identity at 4 and
    // version at 20.
    if (!buffer || size < 24)
        return false;
    header.total = GetU32(buffer);
    header.version = GetU32(buffer + 20);
    // The stated total must fit the given buffer and reach the start of the kind's own data; the
    // reads past byte 24 rest on this check. On a refusal here total and version have already been
    // set, so the header counts only when the result is true.
    if (header.total > size || header.total < KindDataOffset(header.version))
        return false;
    header.identity = GetUid(buffer + 4);
    // From version 7 there are four reverse minimums at bytes 24 to 55 and the name at 64. Older
    // headers have a single minimum, used for all four channels, and the name at 40.
    if (header.version >= 7) {
        for (int c = 0; c < 4; ++c)
            header.reverseMinimum[c] = static_cast<float>(GetF64(buffer + 24 + 8 * c));
        header.name = GetText(buffer + 64, 256);
    } else {
        header.reverseMinimum.fill(static_cast<float>(GetF64(buffer + 24)));
        header.name = GetText(buffer + 40, 256);
    }
    return true;
}

// componentSet must be a VEMT::IVEMTHelper pointer passed as void*, because MakeTableData casts it
// straight back without asking for the interface.
zmbResult CLUT::Initialize(IZMBUnknown* host, void* componentSet)
{
    if (!host || !componentSet)
        return ZMB_E_INVALIDARG;
    m_host = host;
    m_componentSet = componentSet;
    return ZMB_OK;
}

zmbResult CLUT::GetName(wchar_t* buffer, std::uint32_t length)
{
    if (!buffer)
        return ZMB_E_INVALIDARG;
    CopyOut(m_name, buffer, length);
    return ZMB_OK;
}

zmbResult CLUT::SetName(const wchar_t* name)
{
    // Null clears the name, and longer names are cut to 256 characters.
    m_name = name ? std::wstring(name).substr(0, 256) : std::wstring();
    return ZMB_OK;
}

zmbResult CLUT::Reserved(void** out)
{
    if (out)
        *out = nullptr;
    return ZMB_E_NOTIMPL;
}

// Writes the version 7 layout and needs at least 576 bytes: 64 before the name and 512 for it.
// Total at 0 and version at 20 are left to the caller.
void CLUT::WriteHeader(std::uint8_t* buffer) const
{
    PutUid(buffer + 4, m_identity);
    for (int c = 0; c < 4; ++c)
        PutF64(buffer + 24 + 8 * c, m_reverseMinimum[c]);
    PutF64(buffer + 56, 16.0);
    PutText(buffer + 64, m_name, 256);
}

// The identity is taken over but m_identityValid is not set here; while that flag is false, GetUID
// replaces the identity with a computed one.
void CLUT::ApplyHeader(const LutHeader& header)
{
    m_reverseMinimum = header.reverseMinimum;
    m_identity = header.identity;
    SetName(header.name.c_str());
}

// Passes on the name and, if this object has them, the host and component set. Samples are not
// copied here.
zmbResult CLUT::FinishCopy(ILUT* target)
{
    target->SetName(m_name.c_str());
    if (m_host && m_componentSet)
        target->Initialize(m_host, m_componentSet);
    return ZMB_OK;
}

// Wraps the samples in a new VEMT data object that carries low and high as its levels. count is
// the number of floats, not of points: a 33 x 33 x 33 grid passes 107811. Since out is cleared
// first, a failure along the way leaves null.
zmbResult CLUT::MakeTableData(const float* samples, std::uint32_t count, float low, float high, const _zmbUID& iid,
                              void** out)
{
    *out = nullptr;
    if (!m_host || !m_componentSet)
        return ZEPHAL_E_NOTINITIALIZED;
    auto* service = static_cast<VEMT::IVEMTHelper*>(m_componentSet);
    // Float entries (format 2) in system memory.
    const VEMT::ACAttribute attribute{VEMT::KIND_LUT, 2, VEMT::DOMAIN_SystemMemory};
    // The smart pointers release what was made so far on each early return.
    ZMBPtr<VEMT::IACData> data;
    zmbResult r = service->CreateData(attribute, VEMT::IID_IACData, data.put_void());
    if (ZMBFailed(r))
        return r;
    // A success code without an object is turned into an error, so the calls below have something
    // to work on.
    if (!data)
        return ZMB_E_UNEXPECTED;
    ZMBPtr<VEMT::IACImageData> face;
    if (ZMBFailed(r = data->QueryInterface(VEMT::IID_IACImageData, face.put_void())))
        return r;
    const float none = 0.0f;
    // The chain stops at the first failure and r keeps its code. The level attributes are declared
    // with a neutral 0 before their real values are set, and the entry count is given before
    // Allocate.
    if (ZMBFailed(r = face->InitializeAttribute(m_host, attribute)) ||
        ZMBFailed(r = data->SetParameter("ResX", VEMT::AC_PARAM_UINT32, &count, 4)) ||
        ZMBFailed(r = face->DeclareAttribute("LUT_MIN_LEVEL", VEMT::AC_PARAM_FLOAT, &none, 4)) ||
        ZMBFailed(r = face->DeclareAttribute("LUT_MAX_LEVEL", VEMT::AC_PARAM_FLOAT, &none, 4)) ||
        ZMBFailed(r = data->SetParameter("LUT_MIN_LEVEL", VEMT::AC_PARAM_FLOAT, &low, 4)) ||
        ZMBFailed(r = data->SetParameter("LUT_MAX_LEVEL", VEMT::AC_PARAM_FLOAT, &high, 4)) ||
        ZMBFailed(r = data->Allocate()))
        return r;
    ZMBPtr<VEMT::IACRawBuffer> raw;
    if (ZMBFailed(r = data->QueryInterface(VEMT::IID_IACRawBuffer, raw.put_void())) || ZMBFailed(r = raw->Prepare()))
        return r;
    void* memory = nullptr;
    std::uint32_t bytes = 0;
    if (ZMBFailed(r = raw->GetBuffer(&memory, &bytes)))
        return r;
    // The byte size is divided rather than the count multiplied, as count * 4 could wrap in 32
    // bits.
    if (!memory || bytes / 4 < count)
        return ZMB_E_UNEXPECTED;
    auto* target = static_cast<std::uint8_t*>(memory);
    for (std::uint32_t i = 0; i < count; ++i)
        PutF32(target + 4 * static_cast<std::size_t>(i), samples[i]);
    // The caller gets a reference of its own; the local ones end with this function.
    return data->QueryInterface(iid, out);
}

namespace {

// Packet coder of the identity: literal runs (header = count - 1 below 128)
// and repeats (header 128..255: the next byte repeated header - 125 times).
std::vector<std::uint8_t> RunLengthCode(const std::vector<std::uint8_t>& in)
{
    std::vector<std::uint8_t> out;
    out.reserve(in.size() + (in.size() + 128) / 128);
    // Index of the open packet's header. When it equals the output size, no packet is open and the
    // next byte starts one.
    std::size_t h = 0;
    for (std::uint8_t b : in) {
        std::size_t n = out.size();
        if (h == n) {
            out.push_back(0);
            out.push_back(b);
            continue;
        }
        std::uint8_t header = out[h];
        if (header < 128) {
            // n was taken before b is appended, so this counts the literals already in the packet,
            // and out[n - 1] is the last of them.
            std::size_t before = n - h - 1; // literal bytes before b
            out.push_back(b);
            if (before >= 2 && out[n - 1] == b && out[n - 2] == b) {
                // The packet holds just the two equal bytes, so it becomes a repeat as a whole: 7
                // 7 7 turns from 1 7 7 into 128 7, where 128 - 125 = 3 repeats.
                if (before == 2) {
                    out[h] = 128;
                    out.resize(h + 2);
                } else {
                    // Otherwise the last two literals leave the packet and begin a repeat of
                    // three. For 5 7 7 7, the output 2 5 7 7 becomes 0 5 128 7.
                    out[h] = static_cast<std::uint8_t>(header - 2);
                    h = n - 2;
                    out[h] = 128;
                    out[h + 1] = b;
                    out.resize(h + 2);
                }
            } else {
                out[h] = static_cast<std::uint8_t>(header + 1);
                // Header 127 means 128 literals, the most a packet can hold, so it is closed.
                if (out[h] == 127)
                    h = out.size();
            }
        } else if (out[h + 1] == b) {
            out[h] = static_cast<std::uint8_t>(header + 1);
            // Header 255 stands for 130 repeats, the upper limit; the next byte opens a new
            // packet.
            if (header + 1 > 254)
                h = out.size();
        } else {
            h = n;
            out.push_back(0);
            out.push_back(b);
        }
    }
    return out;
}

// Stores each sample in millionths as a 32-bit integer: 0.5 becomes 500000, the bytes 20 A1 07 00.
// The conversion cuts off what lies below a millionth.
void AppendScaled(std::vector<std::uint8_t>& bytes, const float* v, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        // The limit of 20 million either way keeps the integer conversion in range, infinities
        // included. NaN passes through the clamp, hence the test after it.
        double x = std::clamp(static_cast<double>(v[i]) * 1000000.0, -20000000.0, 20000000.0);
        if (std::isnan(x))
            x = 0.0;
        std::uint8_t b[4];
        PutU32(b, static_cast<std::uint32_t>(static_cast<std::int32_t>(x)));
        bytes.insert(bytes.end(), b, b + 4);
    }
}

} // namespace

void CLUT::ComputeUID()
{
    std::vector<std::uint8_t> bytes;
    // Cleared first, so a failed Export leaves a zero identity instead of an outdated one.
    m_identity = {};
    if (Export(bytes) != ZMB_OK)
        return;
    // The packed bytes are what gets hashed, so a change in RunLengthCode or AppendScaled would
    // change the identity of existing tables.
    std::vector<std::uint8_t> coded = RunLengthCode(bytes);
    sha1_ctx ctx;
    sha1_init(&ctx);
    sha1_update(&ctx, coded.size(), coded.data());
    std::uint8_t digest[SHA1_DIGEST_SIZE];
    sha1_digest(&ctx, sizeof digest, digest);
    // The first 16 of the 20 digest bytes become the identity, read in the field order of GetUid.
    m_identity = GetUid(digest);
}

// ---- 1D base

zmbResult C1DLUT::InternalQueryInterface(const _zmbUID& iid, void** out)
{
    if (!out)
        return ZMB_E_INVALIDARG;
    if (iid == IID_ILUT)
        return Give(static_cast<ILUT*>(this), out);
    if (iid == IID_I1DLUT)
        return Give(static_cast<I1DLUT*>(this), out);
    return VEMTUnknown::InternalQueryInterface(iid, out);
}

zmbResult C1DLUT::GetDimension(std::uint32_t* dimension)
{
    if (!dimension)
        return ZMB_E_INVALIDARG;
    *dimension = 1;
    return ZMB_OK;
}

// Swapping with empty vectors gives the memory back, which clear() need not do. The built flags
// and the identity stay as they are; Invalidate resets those.
zmbResult C1DLUT::Clear()
{
    for (auto& t : m_forward)
        std::vector<float>().swap(t);
    for (auto& t : m_reverse)
        std::vector<float>().swap(t);
    return ZMB_OK;
}

// Looks at the tables themselves, not at the built flags. The kinds without A ignore the fourth
// table; those with A require it.
bool C1DLUT::IsBuilt(int what) const
{
    auto has = [](const std::array<std::vector<float>, 4>& t, bool alpha) {
        return !t[0].empty() && !t[1].empty() && !t[2].empty() && (!alpha || !t[3].empty());
    };
    switch (what) {
    case kForward: return has(m_forward, false);
    case kReverse: return has(m_reverse, false);
    case kBoth: return has(m_forward, false) && has(m_reverse, false);
    case kForwardA: return has(m_forward, true);
    case kReverseA: return has(m_reverse, true);
    case kBothA: return has(m_forward, true) && has(m_reverse, true);
    default: return false;
    }
}

// Resets the flags only; the samples stay in place until Clear or a new allocation.
void C1DLUT::Invalidate()
{
    m_forwardBuilt = false;
    m_reverseBuilt = false;
    m_identityValid = false;
}

zmbResult C1DLUT::BaseBuild(int what)
{
    if (!m_host || !m_componentSet)
        return ZEPHAL_E_NOTINITIALIZED;
    if (what < kForward || what > kBothA)
        return ZMB_E_INVALIDARG;
    // ZMB_FALSE is no failure, so Build still calls FillTables, which receives this code and can
    // tell old tables from new ones.
    if (IsBuilt(what))
        return ZMB_FALSE;
    constexpr float kStep = 1.0f / 2048.0f;
    // One step is 16 / 32768 = 1 / 2048. This is the last sample's value for a range 16 wide that
    // starts at -1.
    m_reverseMaximum.fill(15.0f - kStep);
    bool haveForward = IsBuilt(kForward);
    // The reverse range starts where the forward table starts, so asking for both at once needs
    // forward tables from an earlier build.
    if ((what == kBoth || what == kBothA) && !haveForward)
        return ZMB_E_UNEXPECTED;
    // Read before the loop below, which may set the forward tables back to zero. A first sample of
    // 0.25 gives a range from 0.25 to 16.25 - 1 / 2048. Alpha, at index 3, keeps its own minimum.
    if (WantsReverse(what) && haveForward) {
        for (int c = 0; c < 3; ++c) {
            float s = m_forward[c][0];
            m_reverseMinimum[c] = s;
            m_reverseMaximum[c] = (s + 16.0f) - kStep;
        }
    }
    int channels = WantsAlpha(what) ? 4 : 3;
    for (int c = 0; c < channels; ++c) {
        if (WantsForward(what))
            m_forward[c].assign(kLutForwardSamples, 0.0f);
        if (WantsReverse(what))
            m_reverse[c].assign(kLutReverseSamples, 0.0f);
    }
    if (WantsForward(what))
        m_forwardBuilt = true;
    if (WantsReverse(what))
        m_reverseBuilt = true;
    return ZMB_OK;
}

zmbResult C1DLUT::Build(int what)
{
    // One build per object at a time; a second caller waits for the first.
    while (m_building.test_and_set(std::memory_order_acquire))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    zmbResult r = BaseBuild(what);
    // The flag is still held here, so FillTables must not call Build on the same object: it would
    // wait for itself forever.
    if (!ZMBFailed(r))
        r = FillTables(what, r);
    // The release pairs with the acquire above, so the next builder sees the finished tables.
    m_building.clear(std::memory_order_release);
    return r;
}

// Dividing by 1023 rather than 1024 makes the last of 1024 samples exactly 1.
void C1DLUT::FillRamp1024(float* samples) const
{
    for (std::uint32_t i = 0; i < kLutForwardSamples; ++i)
        samples[i] = static_cast<float>(i) / 1023.0f;
}

void C1DLUT::FillRamp32768(float* samples) const
{
    // With a minimum of -1, index 2048 gives 0, index 3072 gives 0.5 and index 4096 gives 1; what
    // lies outside is clamped.
    for (std::uint32_t i = 0; i < kLutReverseSamples; ++i)
        samples[i] = std::clamp(m_reverseMinimum[3] + i * (16.0f / 32768.0f), 0.0f, 1.0f);
}

// Gives alpha a straight ramp, so it comes through a lookup unchanged within 0 to 1. Tables that
// were not allocated are skipped.
void C1DLUT::FillAlphaRamps(int what)
{
    if (!WantsAlpha(what))
        return;
    if (WantsForward(what) && !m_forward[3].empty())
        FillRamp1024(m_forward[3].data());
    if (WantsReverse(what) && !m_reverse[3].empty())
        FillRamp32768(m_reverse[3].data());
}

zmbResult C1DLUT::Export(std::vector<std::uint8_t>& bytes)
{
    if (!IsBuilt(kForward))
        return ZMB_E_UNEXPECTED;
    // A missing alpha table adds nothing, so the same colours with and without alpha get different
    // identities.
    for (int c = 0; c < 4; ++c)
        if (!m_forward[c].empty())
            AppendScaled(bytes, m_forward[c].data(), m_forward[c].size());
    return ZMB_OK;
}

void C1DLUT::GetUID(_zmbUID* uid)
{
    if (!uid)
        return;
    // The identity comes from the samples, so they are built first, alpha included; if that fails
    // the caller gets a zero identity.
    if (!m_forwardBuilt && ZMBFailed(Build(kForwardA))) {
        *uid = {};
        return;
    }
    if (!m_identityValid) {
        ComputeUID();
        m_identityValid = true;
    }
    *uid = m_identity;
}

zmbResult C1DLUT::TableData(bool forward, const _zmbUID& iid, void** red, void** green, void** blue, void** alpha)
{
    auto& tables = forward ? m_forward : m_reverse;
    const std::uint32_t count = forward ? kLutForwardSamples : kLutReverseSamples;
    void** outs[4] = {red, green, blue, alpha};
    zmbResult first = ZMB_OK;
    for (int c = 0; c < 4; ++c) {
        if (!outs[c])
            continue;
        *outs[c] = nullptr;
        if (tables[c].empty())
            continue;
        float low = forward ? m_minimum[c] : m_reverseMinimum[c];
        float high = forward ? m_maximum[c] : m_reverseMaximum[c];
        zmbResult r = MakeTableData(tables[c].data(), count, low, high, iid, outs[c]);
        // Only red decides the result. A failure in another channel shows as a null pointer in its
        // out.
        if (c == 0)
            first = r;
    }
    return first;
}

zmbResult C1DLUT::GetForwardLUT(const _zmbUID& iid, void** red, void** green, void** blue, void** alpha)
{
    if (!red || !green || !blue)
        return ZMB_E_INVALIDARG;
    if (!m_forwardBuilt && ZMBFailed(Build(kForwardA)))
        return ZMB_FALSE;
    // The built flag can be set while the tables are empty, as after Clear. The outs are then null
    // and the result is ZMB_FALSE.
    if (m_forward[0].empty()) {
        *red = *green = *blue = nullptr;
        if (alpha)
            *alpha = nullptr;
        return ZMB_FALSE;
    }
    return TableData(true, iid, red, green, blue, alpha);
}

zmbResult C1DLUT::GetReverseLUT(const _zmbUID& iid, void** red, void** green, void** blue, void** alpha)
{
    if (!red || !green || !blue)
        return ZMB_E_INVALIDARG;
    if (!m_reverseBuilt) {
        // The reverse tables start at the forward tables' first samples.
        if (!IsBuilt(kForwardA) && ZMBFailed(Build(kForwardA)))
            return ZMB_FALSE;
        if (ZMBFailed(Build(kReverseA)))
            return ZMB_FALSE;
    }
    // Empty tables give null outs as in GetForwardLUT, but the result here is ZMB_OK.
    if (m_reverse[0].empty()) {
        *red = *green = *blue = nullptr;
        if (alpha)
            *alpha = nullptr;
        return ZMB_OK;
    }
    zmbResult r = TableData(false, iid, red, green, blue, alpha);
    return ZMBFailed(r) ? r : ZMB_OK;
}

// Any of the four outs may be null, whereas GetForwardLUT insists on the three colours.
zmbResult C1DLUT::GetForwardArrays(float** red, float** green, float** blue, float** alpha)
{
    if (!m_forwardBuilt && ZMBFailed(Build(kForwardA)))
        return ZMB_FALSE;
    if (!IsBuilt(kForward))
        return ZMB_FALSE;
    if (red)
        *red = Forward(0);
    if (green)
        *green = Forward(1);
    if (blue)
        *blue = Forward(2);
    // Without an alpha table the caller's pointer is left untouched, so it should be preset to
    // null.
    if (alpha && Forward(3))
        *alpha = Forward(3);
    return ZMB_OK;
}

zmbResult C1DLUT::GetReverseArrays(float** red, float** green, float** blue, float** alpha)
{
    if (!m_reverseBuilt && ZMBFailed(Build(kReverseA)))
        return ZMB_FALSE;
    if (!IsBuilt(kReverse))
        return ZMB_FALSE;
    if (red)
        *red = Reverse(0);
    if (green)
        *green = Reverse(1);
    if (blue)
        *blue = Reverse(2);
    if (alpha && Reverse(3))
        *alpha = Reverse(3);
    return ZMB_OK;
}

// ---- 3D base

zmbResult C3DLUT::InternalQueryInterface(const _zmbUID& iid, void** out)
{
    if (!out)
        return ZMB_E_INVALIDARG;
    if (iid == IID_ILUT)
        return Give(static_cast<ILUT*>(this), out);
    if (iid == IID_I3DLUT)
        return Give(static_cast<I3DLUT*>(this), out);
    return VEMTUnknown::InternalQueryInterface(iid, out);
}

zmbResult C3DLUT::GetDimension(std::uint32_t* dimension)
{
    if (!dimension)
        return ZMB_E_INVALIDARG;
    *dimension = 3;
    return ZMB_OK;
}

zmbResult C3DLUT::Clear()
{
    std::vector<float>().swap(m_data);
    // Here empty data is itself what triggers a rebuild, so the identity has to lapse together
    // with the samples.
    m_identityValid = false;
    return ZMB_OK;
}

bool C3DLUT::HasData() const
{
    return !m_data.empty();
}

std::size_t C3DLUT::GetPointCount() const
{
    // The cast comes first so that the whole product is computed in size_t. A grid of 33 gives
    // 35937 points.
    return static_cast<std::size_t>(m_gridSize) * m_gridSize * m_gridSize;
}

zmbResult C3DLUT::Build()
{
    if (!m_host || !m_componentSet)
        return ZEPHAL_E_NOTINITIALIZED;
    if (m_gridSize == 0)
        return ZMB_E_UNEXPECTED;
    if (!m_data.empty())
        return ZMB_FALSE;
    // Three floats per point, all zero at this stage. The grid size must be set beforehand.
    m_data.assign(GetPointCount() * 3, 0.0f);
    return ZMB_OK;
}

zmbResult C3DLUT::Export(std::vector<std::uint8_t>& bytes)
{
    if (m_data.empty())
        return ZMB_E_UNEXPECTED;
    AppendScaled(bytes, m_data.data(), m_data.size());
    return ZMB_OK;
}

void C3DLUT::GetUID(_zmbUID* uid)
{
    if (!uid)
        return;
    if (!HasData() && ZMBFailed(Build())) {
        *uid = {};
        return;
    }
    if (!m_identityValid) {
        ComputeUID();
        m_identityValid = true;
    }
    *uid = m_identity;
}

// True means that m_data has samples. Otherwise result says why: the failure code of Build, or
// ZMB_FALSE when Build succeeded but left no data.
bool C3DLUT::BuiltData(zmbResult& result)
{
    result = HasData() ? ZMB_OK : Build();
    if (ZMBFailed(result))
        return false;
    if (!HasData()) {
        result = ZMB_FALSE;
        return false;
    }
    return true;
}

zmbResult C3DLUT::GetLUT(const _zmbUID& iid, void** out)
{
    if (!out)
        return ZMB_E_INVALIDARG;
    *out = nullptr;
    zmbResult r = ZMB_OK;
    if (!BuiltData(r))
        return r;
    // All three channels share one buffer, so the levels of channel 0 stand for the whole table.
    zmbResult made =
        MakeTableData(m_data.data(), static_cast<std::uint32_t>(m_data.size()), m_minimum[0], m_maximum[0], iid, out);
    return ZMBFailed(made) ? made : r;
}

zmbResult C3DLUT::GetTable(float** samples, std::uint32_t* gridSize)
{
    if (!gridSize)
        return ZMB_E_INVALIDARG;
    zmbResult r = ZMB_OK;
    if (!BuiltData(r))
        return r;
    // The pointer leads into m_data and stays good only until Clear or a new allocation; the
    // samples out is optional, the grid size is not.
    if (samples)
        *samples = m_data.data();
    *gridSize = m_gridSize;
    return r;
}

// ---- shared helpers

std::uint32_t IndexOfValue(double value, double origin, double range, std::uint32_t n)
{
    double t = (value - origin) / range;
    // Written as a negation so that NaN, for instance from 0 / 0 with an empty range, also gives
    // index 0.
    if (!(t >= 0.0))
        return 0;
    if (t > 1.0)
        return n - 1;
    // With origin 0, range 1 and 1024 entries, 0.5 lies at 511.5 and rounds to 512.
    return static_cast<std::uint32_t>(std::round(t * (n - 1)));
}

void InvertForwardTable(const float* forward, double origin, float* reverse)
{
    constexpr std::uint32_t n = kLutReverseSamples;
    constexpr double step = 16.0 / n;
    constexpr std::uint32_t last = kLutForwardSamples - 1;
    // j is the next reverse entry to fill and only moves forward, k the forward sample at hand.
    // The method therefore expects forward values that rise.
    std::uint32_t j = 0;
    std::uint32_t k = 0;
    for (; k < kLutForwardSamples && j < n; ++k) {
        double f = forward[k];
        if (f < origin + j * step)
            continue;
        std::uint32_t c = 0;
        // Counts the reverse entries whose value this forward sample has reached; they are filled
        // together below.
        while (j + c < n && origin + (j + c) * step <= f)
            ++c;
        // Only a NaN sample gets here with no entry counted; going on would divide by zero.
        if (c == 0)
            continue;
        double xLast = origin + (j + c - 1) * step;
        double v = static_cast<double>(k) / last;
        // The sample lies at or above xLast, so the position moves back by a fraction of the next
        // step: k = 512, f = 0.5005, g = 0.001 and xLast = 0.5 give 511.5 / 1023 = 0.5. The last
        // sample is left out because it has no successor, and a step below 1e-9 is not divided by
        // but gives 1.
        if (k != 0 && k != last) {
            double g = forward[k + 1] - f;
            v = std::fabs(g) < 1e-9 ? 1.0 : std::min(1.0, v + ((xLast - f) / g) / last);
        }
        // There is no earlier entry to start from, so the first takes v and the others spread one
        // forward step over the group.
        if (j == 0) {
            reverse[0] = static_cast<float>(v);
            float inc = static_cast<float>((1.0 / last) / c);
            for (std::uint32_t q = 1; q < c; ++q)
                reverse[q] = reverse[q - 1] + inc;
        } else {
            // The group rises evenly from the entry before it to v: from 0.2 to 0.26 with three
            // entries gives 0.22, 0.24 and 0.26.
            float inc = static_cast<float>((v - reverse[j - 1]) / c);
            for (std::uint32_t q = 0; q < c; ++q)
                reverse[j + q] = reverse[j + q - 1] + inc;
        }
        j += c;
    }
    // Entries above the highest forward value share one value. After all of 1024 forward samples k
    // is 1024, which makes it 1.
    float rest = static_cast<float>(k) / 1024.0f;
    for (; j < n; ++j)
        reverse[j] = rest;
}

namespace {

// Linear interpolation of `source` at position x (in entries); past the last
// entry the last step carries on.
float SampleAt(const float* source, std::uint32_t n, double x)
{
    // A single entry has no neighbour, and n - 2 would wrap around.
    if (n == 1)
        return source[0];
    // The index stops at n - 2 so that i + 1 exists. For 0 1 2 3 at x = 3.5, i is 2 and f is 1.5,
    // which gives 3.5.
    std::uint32_t i = std::min(static_cast<std::uint32_t>(x), n - 2);
    double f = x - i;
    return static_cast<float>(source[i] + f * (static_cast<double>(source[i + 1]) - source[i]));
}

} // namespace

void ResampleFloat(const float* source, std::uint32_t n, float* target, std::uint32_t m)
{
    if (n == 0 || m == 0)
        return;
    for (std::uint32_t j = 0; j < m; ++j) {
        // Positions advance by n / m. Going from 4 to 8 entries interpolates at 0, 0.5 and so on
        // up to 3.5; going from 8 to 4 picks entries 0, 2, 4 and 6. As j stays below m, x stays
        // below n.
        double x = static_cast<double>(j) * n / m;
        target[j] = n <= m ? SampleAt(source, n, x) : source[static_cast<std::size_t>(x)];
    }
}

void ResampleSpan(const float* source, std::uint32_t n, float* target, std::uint32_t m)
{
    if (n == 0 || m == 0)
        return;
    // One target entry would make m - 1 zero in the division below.
    if (m == 1) {
        target[0] = source[0];
        return;
    }
    // Here the first and last entries of both arrays coincide: 3 to 5 entries reads at 0, 0.5, 1,
    // 1.5 and 2.
    for (std::uint32_t j = 0; j < m; ++j)
        target[j] = SampleAt(source, n, static_cast<double>(j) * (n - 1) / (m - 1));
    // Copied directly so that rounding cannot shift the end point.
    target[m - 1] = source[n - 1];
}

} // namespace zephal
