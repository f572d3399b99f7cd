/*
 * Turns timeline spans, called aliases, and the state behind them into GUIDs cut from SHA-1
 * digests. Execution state is streamed into a run-length coded buffer that is hashed as it stands,
 * while the other correlators lay their fields out in DigestBytes first. The dyadic correlator
 * sweeps two alias lists over a span and makes a new id for each stretch where they overlap. Times
 * are snapped before hashing, so values that snap alike share an id. The order of the Put and
 * Stream calls is part of the result: moving one changes the ids.
 */
#include "corbel/alias_correlator.h"

#include "corbel/alias_enumerator.h"

#include <kestral/tolerant_number.h>
#include <nettle/sha1.h>
#include <platform/storage.h>
#include <rask/rask.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

const CKQDataAliasMonadicCorrelator CKQDataAliasCorrelator::m_oMonadicCorrelator;
const CKQDataAliasDyadicCorrelator CKQDataAliasCorrelator::m_oDyadicCorrelator;
const CKQSimpleExecutionStateCorrelator CKQDataAliasCorrelator::m_oExecStateCorrelator;
const CKQFCurveStateCorrelator CKQDataAliasCorrelator::m_oFCurveCorrelator;

namespace {

// Times closer together than this count as the same instant in the dyadic sweep.
constexpr double kCorrelatorEps = CKQDouble::Epsilon;

// The bytes a digest is fed, laid out little-endian whatever the host.
class DigestBytes {
public:
    void PutUInt16(USHORT v)
    {
        m_bytes.push_back(static_cast<BYTE>(v));
        m_bytes.push_back(static_cast<BYTE>(v >> 8));
    }
    void PutUInt32(ULONG v)
    {
        for (int i = 0; i < 4; ++i)
            m_bytes.push_back(static_cast<BYTE>(v >> (8 * i)));
    }
    void PutUInt64(ULONGLONG v)
    {
        for (int i = 0; i < 8; ++i)
            m_bytes.push_back(static_cast<BYTE>(v >> (8 * i)));
    }
    void PutDouble(double v)
    {
        // Copies the bit pattern, so -0 and +0, or two different NaNs, feed different bytes.
        ULONGLONG bits = 0;
        std::memcpy(&bits, &v, sizeof bits);
        PutUInt64(bits);
    }
    void PutFloat(float v)
    {
        ULONG bits = 0;
        std::memcpy(&bits, &v, sizeof bits);
        PutUInt32(bits);
    }
    void PutGUID(const GUID& id)
    {
        // Same byte order as KQDigestToGUID reads, so an id made there goes back in as the first
        // 16 bytes of its digest.
        PutUInt32(id.Data1);
        PutUInt16(id.Data2);
        PutUInt16(id.Data3);
        m_bytes.insert(m_bytes.end(), id.Data4, id.Data4 + 8);
    }
    void PutRaw(const BYTE* bytes, std::size_t count) { m_bytes.insert(m_bytes.end(), bytes, bytes + count); }
    // A time as it enters a digest: quantised when finite, else its own bits.
    void PutTime(double v) { PutDouble(std::isfinite(v) ? KQSnapDoubleToEpsilon(v) : v); }

    GUID Digest() const { return KQDigestToGUID(m_bytes.data(), m_bytes.size()); }

private:
    std::vector<BYTE> m_bytes;
};

bool IsFiniteTime(double v)
{
    return std::isfinite(v);
}

// Stands for "no source time". It is one fixed NaN, so its bits hash alike each time, but it
// compares unequal even to itself; test with IsFiniteTime, not ==.
double UndefinedTime()
{
    return std::numeric_limits<double>::quiet_NaN();
}

// The aliases of an array that overlap a span, cut to it.
std::vector<tagKQGRAPHDATAALIAS> ClipAliasesTo(const CKQDataAliasArray& aliases, const CKQSpan& span)
{
    CKQDataAliasArray clipped;
    aliases.GetAliases(span, clipped);
    std::vector<tagKQGRAPHDATAALIAS> out;
    for (ULONG i = 0; i < clipped.GetNumAliases(); ++i)
        out.push_back(clipped.GetAlias(i));
    return out;
}

} // namespace

// Keeps the first 16 of the 20 digest bytes. The integer fields are assembled byte by byte so that
// the GUID does not depend on the host: a digest starting 01 02 03 04 gives Data1 = 0x04030201. No
// version or variant bits are set.
GUID KQDigestToGUID(const void* bytes, std::size_t count)
{
    sha1_ctx ctx;
    sha1_init(&ctx);
    sha1_update(&ctx, count, static_cast<const uint8_t*>(bytes));
    uint8_t digest[SHA1_DIGEST_SIZE];
    sha1_digest(&ctx, SHA1_DIGEST_SIZE, digest);
    GUID id{};
    id.Data1 = static_cast<ULONG>(digest[0]) | static_cast<ULONG>(digest[1]) << 8 |
               static_cast<ULONG>(digest[2]) << 16 | static_cast<ULONG>(digest[3]) << 24;
    id.Data2 = static_cast<USHORT>(digest[4] | digest[5] << 8);
    id.Data3 = static_cast<USHORT>(digest[6] | digest[7] << 8);
    std::memcpy(id.Data4, digest + 8, 8);
    return id;
}

// --- execution state ---------------------------------------------------------

CKQSimpleExecutionState::CKQSimpleExecutionState(const CKQSimpleExecutionState& other)
{
    *this = other;
}

CKQSimpleExecutionState& CKQSimpleExecutionState::operator=(const CKQSimpleExecutionState& other)
{
    // Reset below would free the very buffer being copied.
    if (this == &other)
        return *this;
    Reset();
    if (other.m_size && Reserve(other.m_size)) {
        std::memcpy(m_data, other.m_data, other.m_size);
        m_size = other.m_size;
        m_checksum = other.m_checksum;
    }
    // m_run equal to m_size means that no run is open. The copy therefore begins a new run with
    // its next byte, even where the source would have extended its last one.
    m_run = m_size;
    return *this;
}

CKQSimpleExecutionState::~CKQSimpleExecutionState()
{
    std::free(m_data);
}

// Also the way to empty a state for reuse; the null pointer lets Reserve start again through
// realloc.
void CKQSimpleExecutionState::Reset()
{
    std::free(m_data);
    m_data = nullptr;
    m_size = m_capacity = m_run = 0;
    m_checksum = 0;
}

// Compares encoded bytes, with the checksum and size as cheap early exits. A state without a
// buffer equals nothing, itself included.
bool CKQSimpleExecutionState::operator==(const CKQSimpleExecutionState& other) const
{
    return m_data && other.m_data && m_checksum == other.m_checksum && m_size == other.m_size &&
           std::memcmp(m_data, other.m_data, m_size) == 0;
}

void CKQSimpleExecutionState::FreeExtra()
{
    // Fewer than 8 spare bytes are not worth a reallocation.
    if (!m_data || m_capacity - m_size < 8)
        return;
    // Handled apart because realloc to size 0 has no portable meaning.
    if (m_size == 0) {
        Reset();
        return;
    }
    // If shrinking fails the old block is still valid and owned, so nothing changes.
    if (void* smaller = std::realloc(m_data, m_size)) {
        m_data = static_cast<BYTE*>(smaller);
        m_capacity = m_size;
    }
}

// Makes room for extra more bytes, keeping m_size within 31 bits. On failure the buffer and its
// contents stay as they were.
bool CKQSimpleExecutionState::Reserve(ULONG extra)
{
    if (extra > 0x7FFFFFFFu - m_size)
        return false;
    const ULONG need = m_size + extra;
    if (need <= m_capacity)
        return true;
    // Growth is 8 bytes while small, a quarter of the size in mid range and 1024 beyond that,
    // rounded up to a multiple of 16. An empty state asked for 10 bytes takes max(25, 8) = 25,
    // which rounds to 32.
    const ULONG step = m_size < 32 ? 8 : m_size < 4100 ? m_size / 4 : 1024;
    ULONG grown = std::max(need + 15, m_capacity + step);
    grown = (grown + 15) & ~15u;
    void* block = std::realloc(m_data, grown);
    if (!block)
        return false;
    m_data = static_cast<BYTE*>(block);
    m_capacity = grown;
    return true;
}

// Appends one byte to the run-length code. A control byte c below 128 is followed by c + 1
// literals; from 128 up it is followed by one byte that stands for c - 125 copies, so 128 means 3
// and 255 means 130. m_run is the index of the open run's control byte. The caller must have
// reserved the room, two bytes per input byte at worst.
void CKQSimpleExecutionState::PutByte(BYTE b)
{
    // Added as unsigned so that overflow wraps instead of being undefined.
    m_checksum = static_cast<LONG>(static_cast<ULONG>(m_checksum) + b);
    if (m_run == m_size) { // no open run: a literal run of one
        m_run = m_size;
        m_data[m_size++] = 0;
        m_data[m_size++] = b;
        return;
    }
    BYTE& control = m_data[m_run];
    if (control >= 128) {
        if (m_data[m_run + 1] == b) {
            if (++control == 255)
                m_run = m_size; // full: the next byte opens a new run
            return;
        }
        // A different byte ends the repeat run; it starts a literal run of its own.
        m_run = m_size;
        m_data[m_size++] = 0;
        m_data[m_size++] = b;
        return;
    }
    m_data[m_size++] = b;
    const ULONG held = control + 2u; // literals, the new byte included
    // The held test comes first because with two literals m_size - 3 would index the control byte.
    if (held >= 3 && m_data[m_size - 2] == b && m_data[m_size - 3] == b) {
        if (held == 3) {
            control = 128; // the whole run repeats one byte
            m_size = m_run + 2;
        } else {
            // Splits the last three literals off into a repeat run. Streaming 1 7 7 7 holds 2, 1 7
            // 7 before the last byte; the control drops to 0 for the lone 1, and the buffer
            // becomes 0 1 128 7.
            control = static_cast<BYTE>(control - 2);
            m_run = m_size - 3;
            m_data[m_run] = 128;
            m_data[m_run + 1] = b;
            m_size = m_run + 2;
        }
        return;
    }
    if (++control == 127)
        m_run = m_size; // 128 literals: closed
}

void CKQSimpleExecutionState::StreamRaw(ULONG count, const void* bytes)
{
    // Two bytes per input byte is the worst case, each one opening a new run. The count limit
    // keeps 2 * count + 2 from wrapping. The whole room is reserved up front, so a failure adds
    // nothing rather than part of the data.
    if (!count || !bytes || count > 0x3FFFFFFFu || !Reserve(2 * count + 2))
        return;
    const BYTE* p = static_cast<const BYTE*>(bytes);
    for (ULONG i = 0; i < count; ++i)
        PutByte(p[i]);
}

// Appends bytes that already carry their control bytes. Here the checksum sums the encoded bytes,
// whereas PutByte sums the plain ones.
void CKQSimpleExecutionState::StreamPreEncodedRaw(ULONG count, const void* bytes)
{
    if (!count || !bytes || !Reserve(count))
        return;
    const BYTE* p = static_cast<const BYTE*>(bytes);
    std::memcpy(m_data + m_size, p, count);
    m_size += count;
    for (ULONG i = 0; i < count; ++i)
        m_checksum = static_cast<LONG>(static_cast<ULONG>(m_checksum) + p[i]);
    // Closes the run, or the next PutByte would go on updating a control byte that lies before the
    // appended block.
    m_run = m_size;
}

void CKQSimpleExecutionState::StreamUInt16(USHORT value)
{
    const BYTE b[2] = {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8)};
    StreamRaw(2, b);
}

void CKQSimpleExecutionState::StreamUInt32(ULONG value)
{
    BYTE b[4];
    for (int i = 0; i < 4; ++i)
        b[i] = static_cast<BYTE>(value >> (8 * i));
    StreamRaw(4, b);
}

void CKQSimpleExecutionState::StreamUInt64(ULONGLONG value)
{
    BYTE b[8];
    for (int i = 0; i < 8; ++i)
        b[i] = static_cast<BYTE>(value >> (8 * i));
    StreamRaw(8, b);
}

void CKQSimpleExecutionState::StreamFloat(float value)
{
    if (value == 0.0f)
        value = 0.0f; // -0 and +0 name one state
    ULONG bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    StreamUInt32(bits);
}

void CKQSimpleExecutionState::StreamDouble(double value)
{
    // Takes four bytes, not eight: doubles that snap and narrow to the same float name the same
    // state.
    StreamFloat(static_cast<float>(KQSnapDoubleToEpsilon(value)));
}

void CKQSimpleExecutionState::StreamGUID(const GUID& value)
{
    StreamUInt32(value.Data1);
    StreamUInt16(value.Data2);
    StreamUInt16(value.Data3);
    StreamRaw(8, value.Data4);
}

namespace {

void StreamBstrText(CKQSimpleExecutionState& state, BSTR text)
{
    // Null and empty text both add nothing, and neither a length nor a terminator is written.
    if (!text)
        return;
    const UINT length = SysStringLen(text);
    for (UINT i = 0; i < length; ++i)
        state.StreamUInt16(static_cast<USHORT>(text[i]));
}

} // namespace

// Only the value is streamed, not its type, so a VT_I4 and a VT_UI4 with the same bits look alike.
// Types not listed add nothing.
void CKQSimpleExecutionState::StreamVariant(const VARIANT& value)
{
    switch (value.vt) {
    case VT_I2:
    case VT_UI2: StreamUInt16(static_cast<USHORT>(value.iVal)); break;
    case VT_I4:
    case VT_UI4: StreamUInt32(static_cast<ULONG>(value.lVal)); break;
    case VT_R4: StreamFloat(value.fltVal); break;
    case VT_R8: StreamDouble(value.dblVal); break;
    case VT_BSTR: StreamBstrText(*this, value.bstrVal); break;
    case VT_BOOL:
    case VT_I1:
    // One byte for all three types; VARIANT_TRUE, being all ones, streams as 0xFF.
    case VT_UI1: StreamUInt8(value.bVal); break;
    case VT_I8:
    case VT_UI8: StreamUInt64(value.ullVal); break;
    default: break;
    }
}

void CKQSimpleExecutionState::StreamKQVariant(const KQVARIANT& value)
{
    switch (value.vt) {
    case VT_I2:
    case VT_UI2: StreamUInt16(value.uiVal); break;
    case VT_I4:
    case VT_UI4: StreamUInt32(value.ulVal); break;
    case VT_R4: StreamFloat(value.fltVal); break;
    case VT_R8: StreamDouble(value.dblVal); break;
    case VT_BSTR: StreamBstrText(*this, value.bstrVal); break;
    case VT_BOOL:
    case VT_I1:
    // Reads the low byte through boolVal for the one-byte integers too, as they share the union.
    case VT_UI1: StreamUInt8(static_cast<BYTE>(value.boolVal & 0xFF)); break;
    case VT_I8:
    case VT_UI8: StreamUInt64(value.ullVal); break;
    case VT_BLOB: StreamRaw(value.blob.cbSize, value.blob.pBlobData); break;
    case 72:
    case 96: StreamRaw(16, value.raw); break;
    default: break;
    }
}

void CKQSimpleExecutionState::StreamIStream(IStream* stream)
{
    std::vector<BYTE> bytes;
    // A null, unreadable, empty or oversized stream leaves the state untouched.
    if (!stream || !platform::ReadWholeStream(stream, bytes) || bytes.empty() || bytes.size() > 0x3FFFFFFFu)
        return;
    StreamRaw(static_cast<ULONG>(bytes.size()), bytes.data());
}

void CKQSimpleExecutionState::StreamShape(const RaskShape2f& shape)
{
    StreamUInt32(static_cast<ULONG>(shape.GetStreamedSize()));
    // The count goes ahead of the points, so the point data is delimited from whatever is streamed
    // next.
    StreamUInt32(static_cast<ULONG>(shape.Points().size()));
    for (const RaskPoint2f& point : shape.Points()) {
        StreamFloat(point.x);
        StreamFloat(point.y);
    }
}

void CKQSimpleExecutionState::StreamFCurve(IUnknown* curve)
{
    platform::ComPtr<IKQFCurveInfo> info;
    if (!curve || FAILED(curve->QueryInterface(IID_IKQFCurveInfo, info.put_void())) || !info)
        return;
    tagKQFCURVEINFO description{};
    description.mask = 123;
    // A curve without keys adds nothing, not even its kind.
    if (FAILED(info->GetCurveInfo(&description)) || description.keyCount <= 0)
        return;
    StreamUInt8(static_cast<BYTE>(description.kind));
    StreamDouble(description.start);
    StreamDouble(description.end);
    // Mode 1 is implied by the missing byte; writing it would change the ids of those curves.
    if (description.mode != 1)
        StreamUInt8(static_cast<BYTE>(description.mode));
    for (LONG i = 0; i < description.keyCount; ++i) {
        tagKQFKEYINFO key{};
        key.mask = KQFKEYINFO_ALL;
        // Keys streamed before a failure stay in the state.
        if (FAILED(info->GetKeyInfo(static_cast<UINT>(i), &key)))
            break;
        // Seven doubles as floats plus the flags make 29 plain bytes per key.
        for (double value :
             {key.time, key.value, key.bias, key.inTangent[0], key.inTangent[1], key.outTangent[0], key.outTangent[1]})
            StreamDouble(value);
        StreamUInt8(static_cast<BYTE>(key.flags));
    }
}

// --- correlators -------------------------------------------------------------

void CKQDataAliasMonadicCorrelator::GenerateGUID(const CKQDataAliasArray& aliases, GUID& out) const
{
    // An empty list gets GUID_NULL, not the digest of no bytes.
    out = GUID_NULL;
    if (aliases.GetNumAliases() == 0)
        return;
    DigestBytes bytes;
    for (ULONG i = 0; i < aliases.GetNumAliases(); ++i) {
        const tagKQGRAPHDATAALIAS& a = aliases.GetAlias(i);
        bytes.PutGUID(a.idContent);
        // The source may be undefined, hence PutTime; start and stop are snapped directly.
        bytes.PutTime(a.dSource);
        bytes.PutDouble(KQSnapDoubleToEpsilon(a.dStart));
        bytes.PutDouble(KQSnapDoubleToEpsilon(a.dStop));
    }
    out = bytes.Digest();
}

void CKQSimpleExecutionStateCorrelator::GenerateGUID(const CKQSimpleExecutionState& state, GUID& out) const
{
    // Hashes the encoded form, so how the runs were split matters as well as the bytes. An empty
    // state is not special here and does not give GUID_NULL.
    out = KQDigestToGUID(state.GetBlobData(), state.GetBlobSize());
}

void CKQDataAliasDyadicCorrelator::GenerateGUID(tagDYADICCORRELATION& record) const
{
    // The second input's time leads, then the first's; with neither finite the output is undefined
    // too.
    const double output = IsFiniteTime(record.dSecondSource)  ? record.dSecondSource
                          : IsFiniteTime(record.dFirstSource) ? record.dFirstSource
                                                              : UndefinedTime();
    DigestBytes bytes;
    bytes.PutGUID(record.idFirst);
    bytes.PutGUID(record.idSecond);
    // Sources enter relative to the output time, so moving both by the same amount keeps the id.
    // Sources 5 and 8 give output 8 and offsets -3 and 0; 105 and 108 give the same offsets with
    // output 108. The inputs are hashed in order, so swapping them generally changes the id.
    for (double source : {record.dFirstSource, record.dSecondSource})
        bytes.PutDouble(IsFiniteTime(source) ? KQSnapDoubleToEpsilon(source - output) : UndefinedTime());
    record.idOutput = bytes.Digest();
    record.dOutputSource = output;
}

void CKQDataAliasDyadicCorrelator::CorrelateTwoAliases(const tagKQGRAPHDATAALIAS& first,
                                                       const tagKQGRAPHDATAALIAS& second, double from, double to,
                                                       CKQDataAliasArray& out) const
{
    tagDYADICCORRELATION record{};
    record.idFirst = first.idContent;
    record.idSecond = second.idContent;
    // Moves each source on to where the piece begins: an alias starting at 2 with source 10 has
    // source 13 at from = 5. An undefined source stays NaN.
    record.dFirstSource = first.dSource - first.dStart + from;
    record.dSecondSource = second.dSource - second.dStart + from;
    GenerateGUID(record);
    out.AddAlias({from, to, record.dOutputSource, record.idOutput});
}

// Keeps the content id and only shifts the source time to match the new start.
void CKQDataAliasDyadicCorrelator::PassThruAlias(const tagKQGRAPHDATAALIAS& alias, double from, double to,
                                                 CKQDataAliasArray& out)
{
    out.AddAlias({from, to, from - alias.dStart + alias.dSource, alias.idContent});
}

// Sweeps both lists in time order. Overlaps get a combined id; a stretch covered by one input is
// passed through if its flag is set (1 for first, 2 for second) and is otherwise left out. With
// first on 0 to 10, second on 4 to 6 and flags 1, the pieces are 0 to 4 from first, 4 to 6
// combined and 6 to 10 from first.
void CKQDataAliasDyadicCorrelator::CorrelateOutputAliases(const CKQSpan& span, const CKQDataAliasArray& first,
                                                          const CKQDataAliasArray& second, CKQDataAliasArray& out,
                                                          ULONG flags) const
{
    const std::vector<tagKQGRAPHDATAALIAS> a = ClipAliasesTo(first, span);
    const std::vector<tagKQGRAPHDATAALIAS> b = ClipAliasesTo(second, span);
    if (a.empty() || b.empty()) {
        // One input alone passes through only when its flag says so.
        const bool passFirst = !a.empty() && (flags & 1);
        const bool passSecond = !b.empty() && (flags & 2);
        if (passFirst)
            out.ReplaceAliases(span, first);
        else if (passSecond)
            out.ReplaceAliases(span, second);
        else
            out.ClearAliases(span);
        return;
    }
    CKQDataAliasArray scratch;
    size_t i = 0, j = 0;
    // Everything before t is settled. Each pass either skips a finished alias or moves t forward,
    // which is what ends the loop.
    double t = span.GetStart();
    while (i < a.size() && j < b.size()) {
        if (a[i].dStop <= t + kCorrelatorEps) {
            ++i;
            continue;
        }
        if (b[j].dStop <= t + kCorrelatorEps) {
            ++j;
            continue;
        }
        const double startA = std::max(a[i].dStart, t), startB = std::max(b[j].dStart, t);
        if (startA < startB - kCorrelatorEps) {
            // Stops where the other input begins, so that the overlap is left for the next pass.
            const double end = std::min(a[i].dStop, startB);
            if (flags & 1)
                PassThruAlias(a[i], startA, end, scratch);
            t = end;
        } else if (startB < startA - kCorrelatorEps) {
            const double end = std::min(b[j].dStop, startA);
            if (flags & 2)
                PassThruAlias(b[j], startB, end, scratch);
            t = end;
        } else {
            const double end = std::min(a[i].dStop, b[j].dStop);
            CorrelateTwoAliases(a[i], b[j], startA, end, scratch);
            t = end;
        }
    }
    // What is left of one input once the other has run out.
    const auto rest = [&](const std::vector<tagKQGRAPHDATAALIAS>& v, size_t k, ULONG flag) {
        if (!(flags & flag))
            return;
        for (; k < v.size(); ++k) {
            // The alias at k may be partly used already; t cuts off that part.
            const double from = std::max(v[k].dStart, t);
            if (v[k].dStop > from + kCorrelatorEps)
                PassThruAlias(v[k], from, v[k].dStop, scratch);
        }
    };
    // The loop ends with at least one list used up, so at most one of these calls adds anything.
    rest(a, i, 1);
    rest(b, j, 2);
    // Pieces are gathered in scratch and out is written once, after both inputs have been read.
    out.ReplaceAliases(span, scratch);
}

void CKQFCurveStateCorrelator::GenerateGUID(const tagKQFCURVESEGMENTDESCRIPTOR& descriptor, GUID& out) const
{
    // Floats go in as raw bits without snapping, so callers must quantise first and set every
    // field, the reserved ones included.
    DigestBytes bytes;
    bytes.PutUInt32(descriptor.ulKind);
    bytes.PutFloat(descriptor.fValue);
    bytes.PutFloat(descriptor.fReserved1);
    bytes.PutFloat(descriptor.fReserved2);
    bytes.PutFloat(descriptor.fFlaggedValue);
    bytes.PutRaw(descriptor.reserved, sizeof descriptor.reserved);
    out = bytes.Digest();
}

void CKQFCurveStateCorrelator::GenerateAliasFromSegment(const tagKQFCURVESEGMENTDESCRIPTOR& descriptor, double start,
                                                        double stop, double source, tagKQGRAPHDATAALIAS& out) const
{
    out.dStart = start;
    out.dStop = stop;
    out.dSource = source;
    GenerateGUID(descriptor, out.idContent);
}

void CKQFCurveStateCorrelator::CorrelateFCurveAliases(ULONG kind, double value, ULONG flag,
                                                      CKQDataAliasArray& out) const
{
    // Zeroed because the reserved fields are hashed too.
    tagKQFCURVESEGMENTDESCRIPTOR descriptor{};
    descriptor.ulKind = kind;
    const float quantised = static_cast<float>(KQSnapDoubleToEpsilon(value));
    descriptor.fValue = quantised;
    // Repeating the value here gives a nonzero value a different id with the flag than without it.
    descriptor.fFlaggedValue = flag ? quantised : 0.0f;
    tagKQGRAPHDATAALIAS alias{};
    // A constant looks the same at all times, so one alias covers the whole range and has no
    // source time.
    GenerateAliasFromSegment(descriptor, CKQDouble::HugeNegative, CKQDouble::HugePositive, UndefinedTime(), alias);
    out.AddAlias(alias);
}

// Asks the curve for its own aliases over the whole range. A null curve, or one that lacks the
// interface or fails the call, leaves out unchanged; on success out is replaced, where the
// constant overload adds to it.
void CKQFCurveStateCorrelator::CorrelateFCurveAliases(ULONG, IUnknown* curve, double parameter,
                                                      CKQDataAliasArray& out) const
{
    platform::ComPtr<IKQGraphDataAliases2> described;
    if (!curve || FAILED(curve->QueryInterface(IID_IKQGraphDataAliases2, described.put_void())) || !described)
        return;
    platform::ComPtr<IKQEnumGraphDataAliases> aliases;
    if (FAILED(described->GetOutputAliasesAtRate(0, CKQDouble::HugeNegative, CKQDouble::HugePositive, parameter,
                                                 aliases.put())) ||
        !aliases)
        return;
    out = CKQEnumDataAliases::ArrayOf(aliases.get());
}

BOOL CKQDataAliasCorrelator::IsCurveConstant(ULONG kind, IUnknown* curve, double parameter, const CKQSpan& span)
{
    // No curve means nothing can vary.
    if (!curve)
        return TRUE;
    CKQDataAliasArray all, inside;
    CorrelateOutputAliases(kind, curve, parameter, all);
    // The aliases are fetched for the whole curve and then cut, so changes outside the span do not
    // count.
    all.GetAliases(span, inside);
    return KQGraphDataAliasesAreConstant(inside);
}
