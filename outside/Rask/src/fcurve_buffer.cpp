// The buffer form of a curve: a little-endian 32-bit body length, then the
// body, every field little-endian:
//   u32 tag "RFC1", u16 version 1, u16 kind, u8 extrapolation (1 to 4),
//   u8 segment kind (standard 1 to 3, others 0), u16 0, f64 value without
//   keys, u32 key count; then per key: f64 time, f64 left value, f64 right
//   value, u32 constraints, u8 segment kind, u8 flags (1: handles set by
//   hand), u16 user data count, f64 left handle x, y, f64 right handle x, y;
//   then per user data block: 16-byte GUID, u32 size, the bytes.
#include "byte_codec.h"
#include "fcurve_internal.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

using namespace rask_detail;

constexpr std::uint32_t kTag = 0x31434652; // "RFC1"
constexpr std::uint16_t kVersion = 1;
// Adds up to 24 bytes, so a curve without keys has a 24-byte body. The terms follow the field
// order in WriteBody and must change with it.
constexpr std::size_t kHeaderSize = 4 + 2 + 2 + 1 + 1 + 2 + 8 + 4;
// 64 bytes per key before its user data. ReadBody also divides by this to bound the key count.
constexpr std::size_t kKeySize = 8 * 3 + 4 + 1 + 1 + 2 + 8 * 4;
constexpr std::size_t kUserDataHeaderSize = 16 + 4;
constexpr std::uint32_t kKnownConstraints = 1 | 2 | 4 | 8 | 16 | 32 | 64 | 128 | 256 | 8192;
constexpr std::uint8_t kManualHandles = 1;

// A value the class would store differently (even only as -0) is not one it wrote.
bool SameBits(double value, double normalized)
{
    // Comparing bits tells -0.0 from 0.0, which == would treat as equal.
    return std::bit_cast<std::uint64_t>(value) == std::bit_cast<std::uint64_t>(normalized);
}

} // namespace

// Fills m_keys and m_extrapolation directly instead of through the curve's setters, so the checks
// in ReadBody and ValidKey are what keeps a loaded curve consistent.
class RaskFCurveCodec {
public:
    // Must match WriteBody byte for byte, since the length prefix and the capacity check both rest
    // on it. One key with a single 5-byte user data block gives 24 + 64 + 20 + 5 = 113.
    static std::size_t BodySize(const RaskBaseFCurve& curve)
    {
        std::size_t size = kHeaderSize;
        for (const RaskBaseFCurve::Key& key : curve.m_keys) {
            size += kKeySize;
            for (const RaskBaseFCurve::UserData& block : key.userData)
                size += kUserDataHeaderSize + block.bytes.size();
        }
        return size;
    }

    // Emits the fields in exactly the order ReadBody takes them; a change on one side needs the
    // same change on the other. It does no bounds check of its own, so the caller has to provide
    // BodySize bytes.
    static void WriteBody(const RaskBaseFCurve& curve, Writer& out)
    {
        out.U32(kTag);
        out.U16(kVersion);
        out.U16(static_cast<std::uint16_t>(curve.GetKind()));
        out.U8(static_cast<std::uint8_t>(curve.m_extrapolation));
        out.U8(static_cast<std::uint8_t>(curve.DefaultSegmentKind()));
        out.U16(0);
        out.F64(curve.m_valueWhenNoKeys);
        out.U32(static_cast<std::uint32_t>(curve.m_keys.size()));
        for (const RaskBaseFCurve::Key& key : curve.m_keys) {
            out.F64(key.t);
            out.F64(key.left);
            out.F64(key.right);
            out.U32(key.constraints);
            out.U8(static_cast<std::uint8_t>(key.segmentKind));
            out.U8(key.manualHandles ? kManualHandles : 0);
            out.U16(static_cast<std::uint16_t>(key.userData.size()));
            out.F64(key.leftHandle.x);
            out.F64(key.leftHandle.y);
            out.F64(key.rightHandle.x);
            out.F64(key.rightHandle.y);
            for (const RaskBaseFCurve::UserData& block : key.userData) {
                std::uint8_t id[16];
                platform::GuidToBytes(block.id, id);
                out.Bytes(id, sizeof id);
                out.U32(static_cast<std::uint32_t>(block.bytes.size()));
                out.Bytes(block.bytes.data(), block.bytes.size());
            }
        }
    }

    // Accepts a body only if it is complete, in range and used up to its last byte; otherwise
    // returns null, and the unique_ptr frees a half-filled curve. Fields are read in runs, with Ok
    // checked before their values are relied on.
    static std::unique_ptr<RaskBaseFCurve> ReadBody(Reader& in)
    {
        if (in.U32() != kTag || in.U16() != kVersion)
            return nullptr;
        const std::uint16_t kind = in.U16();
        const std::uint8_t extrapolation = in.U8();
        const std::uint8_t segmentKind = in.U8();
        const std::uint16_t reserved = in.U16();
        const double valueWhenNoKeys = in.F64();
        const std::uint32_t count = in.U32();
        if (!in.Ok() || reserved != 0 || extrapolation < RASK_EXTRAPOLATE_CONSTANT ||
            extrapolation > RASK_EXTRAPOLATE_CYCLE_OFFSET || !std::isfinite(valueWhenNoKeys))
            return nullptr;

        std::unique_ptr<RaskBaseFCurve> curve;
        switch (kind) {
        case RaskBaseFCurve::Standard:
            // Checked here because the RaskStdFCurve constructor would quietly replace an unknown
            // kind with FSK_Cubic, and a bad buffer would then load as a different curve.
            if (segmentKind < FSK_Constant || segmentKind > FSK_Cubic)
                return nullptr;
            curve = std::make_unique<RaskStdFCurve>(valueWhenNoKeys, static_cast<FSKind>(segmentKind));
            break;
        case RaskBaseFCurve::Boolean: curve = std::make_unique<RaskBooleanFCurve>(valueWhenNoKeys); break;
        case RaskBaseFCurve::Integer: curve = std::make_unique<RaskIntegerFCurve>(valueWhenNoKeys); break;
        case RaskBaseFCurve::Raw: curve = std::make_unique<RaskRawFCurve>(valueWhenNoKeys); break;
        default: return nullptr;
        }
        const bool standard = kind == RaskBaseFCurve::Standard;
        // The constructor may adjust the value it is given, so it is read back and has to match
        // the stored bits.
        if ((!standard && segmentKind != 0) || !SameBits(valueWhenNoKeys, curve->GetValueWhenNoKeys()))
            return nullptr;
        curve->m_extrapolation = extrapolation;

        // Every key takes at least its fixed fields: the count is checked
        // against what is left before anything is reserved for it.
        if (count > in.Left() / kKeySize)
            return nullptr;
        // With 200 bytes left, at most 200 / 64 = 3 keys get this far, so the reservation stays in
        // proportion to the input.
        curve->m_keys.reserve(count);
        for (std::uint32_t k = 0; k < count; ++k) {
            RaskBaseFCurve::Key key;
            key.t = in.F64();
            key.left = in.F64();
            key.right = in.F64();
            key.constraints = in.U32();
            key.segmentKind = in.U8();
            const std::uint8_t flags = in.U8();
            const std::uint16_t blocks = in.U16();
            // A braced list evaluates its elements left to right, so x is read before y. Function
            // arguments in parentheses would not guarantee that order.
            key.leftHandle = {in.F64(), in.F64()};
            key.rightHandle = {in.F64(), in.F64()};
            key.manualHandles = flags & kManualHandles;
            // The raw flags go along because key.manualHandles keeps just one bit, and ValidKey
            // must also refuse the others.
            if (!in.Ok() || !ValidKey(*curve, key, standard, flags))
                return nullptr;
            // Times must rise by more than 1e-9. The binary searches over m_keys need the order,
            // and the slope and segment formulas divide by the gap between neighbours.
            if (!curve->m_keys.empty() && !(key.t - curve->m_keys.back().t > 1e-9))
                return nullptr;
            // The same bound as for keys: each block takes at least 20 bytes, so 50 remaining
            // bytes allow two blocks at most.
            if (blocks > in.Left() / kUserDataHeaderSize)
                return nullptr;
            for (std::uint16_t b = 0; b < blocks; ++b) {
                const std::uint8_t* id = in.Bytes(16);
                const std::uint32_t size = in.U32();
                const std::uint8_t* bytes = in.Bytes(size);
                // The id and bytes pointers are used only after this check has confirmed that both
                // reads succeeded. A size of 0 is accepted and gives an empty block.
                if (!in.Ok())
                    return nullptr;
                RaskBaseFCurve::UserData block{platform::GuidFromBytes(id), {bytes, bytes + size}};
                // A GUID may occur once per key; a repeat rejects the whole body instead of
                // replacing the earlier block. Different keys may carry the same GUID.
                for (const RaskBaseFCurve::UserData& earlier : key.userData)
                    if (earlier.id == block.id)
                        return nullptr;
                key.userData.push_back(std::move(block));
            }
            curve->m_keys.push_back(std::move(key));
        }
        // A body longer than its content is not one of ours.
        if (!in.Ok() || in.Left() != 0)
            return nullptr;
        return curve;
    }

private:
    // Checks a key's fixed fields on their own. Order against the previous key and user data are
    // left to ReadBody.
    static bool ValidKey(const RaskBaseFCurve& curve, const RaskBaseFCurve::Key& key, bool standard, std::uint8_t flags)
    {
        if (!std::isfinite(key.t) || !std::isfinite(key.left) || !std::isfinite(key.right))
            return false;
        // A value that this curve type would normalize to something else is refused, not
        // corrected.
        if (!SameBits(key.left, curve.NormalizeValue(key.left)) ||
            !SameBits(key.right, curve.NormalizeValue(key.right)))
            return false;
        if ((flags & ~kManualHandles) != 0 || (key.constraints & ~kKnownConstraints) != 0)
            return false;
        // At most one of the flat, linear and smooth modes may be set, since each would compute
        // the handles differently.
        if (std::popcount(key.constraints & kTangentModes) > 1)
            return false;
        // Asks the curve about each set bit from 1 to 8192. The unassigned bits 512 to 4096 were
        // already refused by the mask above.
        for (std::uint32_t bit = 1; bit <= 8192; bit <<= 1)
            if ((key.constraints & bit) &&
                !curve.IsConstraintSupported(static_cast<RaskBaseFCurve::KeyConstraint>(bit)))
                return false;
        if (key.segmentKind < 0 || key.segmentKind > (standard ? FSK_Cubic : FSK_Default))
            return false;
        if (!std::isfinite(key.leftHandle.x) || !std::isfinite(key.leftHandle.y) || !std::isfinite(key.rightHandle.x) ||
            !std::isfinite(key.rightHandle.y))
            return false;
        // Handles set by hand must point strictly away from the key on their own side, because
        // EvalSegment divides by their x. Without the flag, ActualHandle ignores the stored
        // handles, so being finite is enough.
        if (key.manualHandles && (!standard || key.leftHandle.x >= 0.0 || key.rightHandle.x <= 0.0))
            return false;
        return true;
    }
};

// The 4 bytes beyond the body are the length prefix, so a curve without keys needs 28.
std::size_t RaskBaseFCurve::GetBufferSize() const
{
    return 4 + RaskFCurveCodec::BodySize(*this);
}

// Returns the number of bytes written, or 0 for a null buffer, an oversized body or too little
// capacity. Nothing is written in those cases. Writer receives only the pointer, so the capacity
// has to be checked before it starts.
std::size_t RaskBaseFCurve::WriteToBuffer(void* buffer, std::size_t capacity) const
{
    const std::size_t body = RaskFCurveCodec::BodySize(*this);
    if (!buffer || body > RaskBaseFCurve_MaxBodySize || capacity < 4 + body)
        return 0;
    Writer out(static_cast<std::uint8_t*>(buffer));
    out.U32(static_cast<std::uint32_t>(body));
    RaskFCurveCodec::WriteBody(*this, out);
    return out.Written();
}

// Returns 1 and hands the new curve to the caller, who owns it. On failure it returns 0 and leaves
// *curve null, provided curve itself is not null.
int RaskBaseFCurve_CreateFromBufferBody(const void* body, std::size_t size, RaskBaseFCurve** curve)
{
    if (!curve)
        return 0;
    *curve = nullptr;
    if (!body || size > RaskBaseFCurve_MaxBodySize)
        return 0;
    Reader in(static_cast<const std::uint8_t*>(body), size);
    std::unique_ptr<RaskBaseFCurve> read = RaskFCurveCodec::ReadBody(in);
    if (!read)
        return 0;
    *curve = read.release();
    return 1;
}

// Reads one length-prefixed curve from the front of a buffer that may hold more data after it. For
// a 28-byte curve in 100 available bytes, consumed becomes 28 and the other 72 are ignored.
int RaskBaseFCurve_CreateFromBuffer(const void* buffer, std::size_t available, RaskBaseFCurve** curve,
                                    std::size_t* consumed)
{
    if (curve)
        *curve = nullptr;
    if (!buffer || !curve || available < 4)
        return 0;
    Reader in(static_cast<const std::uint8_t*>(buffer), available);
    const std::uint32_t length = in.U32();
    // The subtraction cannot wrap, because fewer than 4 available bytes were refused above.
    if (length > available - 4 || length > RaskBaseFCurve_MaxBodySize)
        return 0;
    if (!RaskBaseFCurve_CreateFromBufferBody(static_cast<const std::uint8_t*>(buffer) + 4, length, curve))
        return 0;
    // Set only on success; after a failure the caller's variable keeps its former value.
    if (consumed)
        *consumed = 4 + std::size_t{length};
    return 1;
}
