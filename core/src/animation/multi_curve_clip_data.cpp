/*
 * Packs animation curves into one byte block for the clipboard or a caller's buffer, and finds
 * them again by effect and name. The writer collects two streams, the heads (flags, effects,
 * names) and the payloads, and joins them at the finish, so the names stand first and the payloads
 * after them. Nothing in a payload says whose it is: the nth payload belongs to the nth name. The
 * reader checks a block when it loads it, then walks it from the start for each query. A writer
 * takes no more curves once its block has been handed out.
 */
#include <corbel/multi_curve_clip_data.h>

#include <platform/guid.h>
#include <platform/text.h>
#include <platform/window_messages.h>

#include <QByteArray>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QString>

#include <bit>
#include <cstring>
#include <mutex>
#include <string>

namespace {

// Tags as they stand in the block, four bytes each. A block is a header, then groups of one group
// head and its names, then the payloads, then the end record.
constexpr std::uint32_t kTagGroupHead = 0;
constexpr std::uint32_t kTagHeader = 1;
constexpr std::uint32_t kTagName = 2;
constexpr std::uint32_t kTagPayload = 3;
constexpr std::uint32_t kTagEnd = 0xFFFF;
// Plays the previous tag while no record has been read. Cursor::Next refuses it as a tag in the
// bytes, so data cannot imitate the start of a block.
constexpr std::uint32_t kNoTag = 0xFFFFFFFF;

// Written once under g_formatOnce. If the registration fails it stays 0, since the call is not
// repeated.
UINT g_format = 0;
std::once_flag g_formatOnce;

// Writer and reader both name the Qt format by this text. If the two differed, hasFormat would not
// find what the writer stored.
QString FormatName()
{
    return QString::fromStdWString(platform::GuidToString(KQCLIPFMT_MultiCurve));
}

// Low byte first whatever the host's byte order: 0xFFFF goes out as FF FF 00 00. Cursor::U32 is
// the counterpart.
void PutU32(std::vector<BYTE>& out, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<BYTE>(value >> shift));
}

// The field has a fixed length, so GuidField can step over it without knowing how long the text
// is.
void PutGuidField(std::vector<BYTE>& out, const GUID& guid)
{
    const std::size_t start = out.size();
    platform::AppendUtf16LE(platform::GuidToString(guid), out);
    out.resize(start + kKQClipFieldLength, 0); // the NUL and the padding
}

// One record of a block, checked against the bytes left and against the
// records that may precede it.
struct Record {
    std::uint32_t tag = kNoTag;
    std::uint32_t flags = 0;
    GUID effect = GUID_NULL;
    GUID clipType = GUID_NULL;
    std::u16string name;
    std::uint32_t payloadSize = 0;
};

// Reads forward through a block and keeps m_position at or below the size, so Left() cannot wrap.
// It refers to the vector without copying it, so the vector must outlive the cursor and stay
// unchanged meanwhile.
class Cursor {
public:
    Cursor(const std::vector<BYTE>& bytes, std::size_t position) : m_bytes(bytes), m_position(position) {}

    std::size_t Position() const { return m_position; }
    std::size_t Left() const { return m_bytes.size() - m_position; }

    // On failure both the value and the position stay as they were.
    bool U32(std::uint32_t& value)
    {
        if (Left() < 4)
            return false;
        value = 0;
        for (int i = 0; i < 4; ++i)
            value |= static_cast<std::uint32_t>(m_bytes[m_position + i]) << (8 * i);
        m_position += 4;
        return true;
    }
    bool Skip(std::size_t count)
    {
        if (Left() < count)
            return false;
        m_position += count;
        return true;
    }
    bool GuidField(GUID& guid)
    {
        if (Left() < kKQClipFieldLength)
            return false;
        std::wstring text;
        // Stops at the NUL, after 39 units or at the end of the field, so a field without a NUL
        // still ends the loop. The position then moves by the whole field, not by the text read.
        for (std::size_t i = 0; i + 1 < kKQClipFieldLength && text.size() < 39; i += 2) {
            const auto unit = static_cast<wchar_t>(m_bytes[m_position + i] | (m_bytes[m_position + i + 1] << 8));
            if (unit == 0)
                break;
            text.push_back(unit);
        }
        m_position += kKQClipFieldLength;
        return platform::GuidFromString(text, guid);
    }
    // The count includes the closing NUL, which is checked and then dropped: "ab" is stored as 3
    // units in 6 bytes and comes back with 2.
    bool Name(std::uint32_t units, std::u16string& name)
    {
        // The upper limit is the longest name AddCurveHead accepts plus its NUL. Halving the bytes
        // left, rather than doubling the count, keeps a huge count from wrapping past the check.
        if (units == 0 || units > kKQClipFieldLength + 1 || Left() / 2 < units)
            return false;
        name.clear();
        for (std::uint32_t i = 0; i < units; ++i, m_position += 2)
            name.push_back(static_cast<char16_t>(m_bytes[m_position] | (m_bytes[m_position + 1] << 8)));
        if (name.back() != 0)
            return false;
        name.pop_back();
        return true;
    }

    // The next record, when it may follow `previous`; a payload's bytes are
    // left unread.
    bool Next(std::uint32_t previous, Record& record)
    {
        // Fields of the record before must not show through in one that does not set them.
        record = Record{};
        if (!U32(record.tag))
            return false;
        switch (record.tag) {
        // Accepted as the first record only, and no other kind is accepted there, so the flags are
        // known before the first name.
        case kTagHeader: return previous == kNoTag && U32(record.flags);
        case kTagGroupHead: {
            std::uint32_t length = 0;
            return (previous == kTagHeader || previous == kTagName) && U32(length) && length == kKQClipFieldLength &&
                   GuidField(record.effect) && GuidField(record.clipType);
        }
        case kTagName: {
            std::uint32_t units = 0;
            return (previous == kTagGroupHead || previous == kTagName) && U32(units) && Name(units, record.name);
        }
        case kTagPayload:
            // The size is checked here against the bytes left, so callers may skip or copy the
            // payload without a check of their own.
            return (previous == kTagName || previous == kTagPayload) && U32(record.payloadSize) &&
                   record.payloadSize <= Left();
        case kTagEnd: return previous != kNoTag;
        default: return false;
        }
    }

private:
    const std::vector<BYTE>& m_bytes;
    std::size_t m_position;
};

// Every record in its place and within the bytes, up to the end record.
bool WellFormed(const std::vector<BYTE>& bytes)
{
    Cursor cursor(bytes, 0);
    Record record;
    // The loop ends without an end record when Next refuses something, and the block is then
    // rejected. Bytes after the end record are not looked at.
    for (std::uint32_t previous = kNoTag; cursor.Next(previous, record); previous = record.tag) {
        if (record.tag == kTagEnd)
            return true;
        if (record.tag == kTagPayload)
            cursor.Skip(record.payloadSize);
    }
    return false;
}

// A null name matches nothing. The comparison is made in UTF-16, the form in the block, because
// wchar_t is wider on some platforms.
bool SameName(const std::u16string& stored, const wchar_t* name)
{
    return name && stored == platform::ToUtf16(name);
}

// Gives null when there is no application object or it has no GUI, as in a console tool, where
// QGuiApplication's clipboard cannot be used.
QClipboard* Clipboard()
{
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
}

} // namespace

// ---- Shared --------------------------------------------------------------------

CMultiCurveClipData::CMultiCurveClipData()
{
    ClipboardFormat();
}

UINT CMultiCurveClipData::ClipboardFormat()
{
    std::call_once(g_formatOnce,
                   [] { g_format = RegisterClipboardFormatW(platform::GuidToString(KQCLIPFMT_MultiCurve).c_str()); });
    return g_format;
}

// ---- Writer --------------------------------------------------------------------

int CWriteMultiCurveClipData::AddCurveHead(const GUID& effect, const wchar_t* name, const GUID& clipType, int singleKey,
                                           int wholeCurve)
{
    // Both refusals in this method come before anything is written, so a rejected curve leaves the
    // stream as it was.
    if (!name || platform::Utf16Length(name) > kKQClipFieldLength)
        return 0;
    const std::uint32_t flags = (singleKey ? KQCLIP_SINGLEKEY : KQCLIP_WHOLEANIMATION) |
                                (wholeCurve ? KQCLIP_WHOLECURVE : KQCLIP_NOTWHOLECURVE);
    if (m_stream.empty()) {
        PutU32(m_stream, kTagHeader);
        PutU32(m_stream, flags);
        m_flags = flags;
    } else if (flags != m_flags) {
        // The header speaks for every curve: a curve of another kind would be
        // read back as the first one's kind.
        return 0;
    }
    // Size 8 means that just the header's tag and flags are there. Without that test a first curve
    // whose effect equals the initial m_lastEffect would get no group head. Curves in the order A,
    // A, B, A give three groups, since only the last effect is remembered.
    if (m_stream.size() == 8 || effect != m_lastEffect) {
        PutU32(m_stream, kTagGroupHead);
        PutU32(m_stream, kKQClipFieldLength);
        PutGuidField(m_stream, effect);
        PutGuidField(m_stream, clipType);
        m_lastEffect = effect;
    }
    const std::u16string units = platform::ToUtf16(name);
    PutU32(m_stream, kTagName);
    PutU32(m_stream, static_cast<std::uint32_t>(units.size() + 1));
    for (char16_t unit : units) {
        m_stream.push_back(static_cast<BYTE>(unit));
        m_stream.push_back(static_cast<BYTE>(unit >> 8));
    }
    m_stream.push_back(0);
    m_stream.push_back(0);
    return 1;
}

int CWriteMultiCurveClipData::AddCurve(const GUID& effect, const wchar_t* name, const GUID& clipType, int singleKey,
                                       int wholeCurve, const void* buffer, unsigned long size)
{
    // AddCurveHead comes last because it writes: once it has added a name, the payload must
    // follow, or later payloads would be counted against the wrong names. The size test matters
    // where unsigned long has 64 bits, as the block stores 32.
    if (m_finished || !buffer || size > 0xFFFFFFFFul || !AddCurveHead(effect, name, clipType, singleKey, wholeCurve))
        return 0;
    PutU32(m_payloads, kTagPayload);
    PutU32(m_payloads, static_cast<std::uint32_t>(size));
    const auto* bytes = static_cast<const BYTE*>(buffer);
    m_payloads.insert(m_payloads.end(), bytes, bytes + size);
    m_curvesAdded = 1;
    return 1;
}

int CWriteMultiCurveClipData::AddCurve(const GUID& effect, const wchar_t* name, const GUID& clipType, int singleKey,
                                       double value)
{
    if (m_finished || !AddCurveHead(effect, name, clipType, singleKey, 0))
        return 0;
    PutU32(m_payloads, kTagPayload);
    PutU32(m_payloads, 8);
    // The double travels as its bit pattern, low half first, so it returns exactly: 1.0 is
    // 0x3FF0000000000000 and is stored as six zero bytes, F0, 3F.
    const auto bits = std::bit_cast<std::uint64_t>(value);
    PutU32(m_payloads, static_cast<std::uint32_t>(bits));
    PutU32(m_payloads, static_cast<std::uint32_t>(bits >> 32));
    m_curvesAdded = 1;
    return 1;
}

bool CWriteMultiCurveClipData::Finish()
{
    // Refuses a writer without curves, so an empty block is not handed out. The callers set
    // m_finished themselves after delivering the block.
    if (m_finished || m_stream.empty() || !m_curvesAdded)
        return false;
    m_stream.insert(m_stream.end(), m_payloads.begin(), m_payloads.end());
    m_payloads.clear();
    PutU32(m_stream, kTagEnd);
    return true;
}

int CWriteMultiCurveClipData::GetFinalClipDataBuffer(void** buffer, unsigned long* size)
{
    if (!buffer || !size || !Finish())
        return 0;
    // The block passes to the caller, who frees it with CoTaskMemFree.
    void* block = CoTaskMemAlloc(m_stream.size());
    if (!block)
        return 0;
    std::memcpy(block, m_stream.data(), m_stream.size());
    *buffer = block;
    *size = static_cast<unsigned long>(m_stream.size());
    m_finished = 1;
    return 1;
}

int CWriteMultiCurveClipData::WriteDataToClipboard()
{
    QClipboard* clipboard = Clipboard();
    // The clipboard is tested first, so without one the writer is not finished and can still take
    // curves.
    if (!clipboard || !Finish())
        return 0;
    auto* data = new QMimeData;
    data->setData(FormatName(),
                  QByteArray(reinterpret_cast<const char*>(m_stream.data()), static_cast<qsizetype>(m_stream.size())));
    clipboard->setMimeData(data); // the clipboard owns it
    m_stream.clear();
    m_finished = 1;
    return 1;
}

// ---- Reader --------------------------------------------------------------------

CReadMultiCurveClipData::CReadMultiCurveClipData()
{
    m_curvesPresent = ReadDataFromClipboard();
}

CReadMultiCurveClipData::CReadMultiCurveClipData(const void* buffer, unsigned long size)
{
    if (!buffer || size == 0) {
        m_curvesPresent = ReadDataFromClipboard();
        return;
    }
    const auto* bytes = static_cast<const BYTE*>(buffer);
    m_stream.assign(bytes, bytes + size);
    // A damaged or foreign block counts as no curves at all, so that menus
    // never offer a paste that would fail half-way.
    m_curvesPresent = WellFormed(m_stream) ? 1 : 0;
}

int CReadMultiCurveClipData::ReadDataFromClipboard()
{
    QClipboard* clipboard = Clipboard();
    const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
    if (!data || !data->hasFormat(FormatName()))
        return 0;
    const QByteArray bytes = data->data(FormatName());
    if (bytes.isEmpty())
        return 0;
    // A private copy, because the clipboard's own data can be replaced at any time by another
    // program.
    m_stream.assign(reinterpret_cast<const BYTE*>(bytes.constData()),
                    reinterpret_cast<const BYTE*>(bytes.constData()) + bytes.size());
    m_position = 0;
    return WellFormed(m_stream) ? 1 : 0;
}

// Finds the payload for a curve and leaves m_position on its first byte, which the two paste
// methods rely on. With names A:x, B:y, B:z, a request for B and z gives match 3, hence the third
// payload.
int CReadMultiCurveClipData::AdvanceToCurve(GUID effect, const wchar_t* name, int fallback, unsigned long* size)
{
    if (!m_curvesPresent || !size)
        return 0;
    Cursor cursor(m_stream, 0);
    std::uint32_t match = 0; // numbers count from 1
    std::uint32_t namesRead = 0, namesUnderEffect = 0, firstUnderEffect = 0, payloads = 0;
    GUID currentEffect = GUID_NULL;
    Record record;
    for (std::uint32_t previous = kNoTag; cursor.Next(previous, record); previous = record.tag) {
        switch (record.tag) {
        case kTagGroupHead: currentEffect = record.effect; break;
        case kTagName:
            ++namesRead;
            if (currentEffect == effect) {
                ++namesUnderEffect;
                // No early exit: if the same name occurs twice under the effect, the later one
                // wins.
                if (SameName(record.name, name))
                    match = namesRead;
                if (fallback && !match && namesUnderEffect == 1)
                    firstUnderEffect = namesRead;
            }
            break;
        case kTagHeader: m_headerFlags = record.flags; break;
        case kTagPayload:
            // The first payload means that the names are complete. Without a match, several names
            // under the effect are ambiguous and end the search. With fallback, a block's sole
            // name is taken whatever its effect, otherwise the sole name under the effect: A:x,
            // B:y asked for B and q gives 2.
            if (!match) {
                if (namesUnderEffect > 1)
                    return 0;
                if (fallback)
                    match = namesRead == 1 ? 1 : (namesUnderEffect == 1 ? firstUnderEffect : 0);
            }
            if (++payloads == match) {
                *size = record.payloadSize;
                m_position = cursor.Position();
                return 1;
            }
            cursor.Skip(record.payloadSize);
            break;
        case kTagEnd: return 0;
        }
    }
    return 0;
}

int CReadMultiCurveClipData::GetCurveValueForPaste(GUID effect, const wchar_t* name, int fallback, double* value)
{
    unsigned long size = 0;
    // A payload of another length, such as a whole curve, is not read as a value.
    if (!value || !AdvanceToCurve(effect, name, fallback, &size) || size != 8)
        return 0;
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i)
        bits |= static_cast<std::uint64_t>(m_stream[m_position + i]) << (8 * i);
    *value = std::bit_cast<double>(bits);
    return 1;
}

int CReadMultiCurveClipData::GetCurveBufferForPaste(GUID effect, const wchar_t* name, int fallback, int* wholeCurve,
                                                    void** buffer, unsigned long* size)
{
    unsigned long found = 0;
    if (!wholeCurve || !buffer || !size || !AdvanceToCurve(effect, name, fallback, &found))
        return 0;
    // An empty payload still gets a block of one byte, so success comes with a pointer to free,
    // while the size reported is 0.
    void* block = CoTaskMemAlloc(found ? found : 1);
    if (!block)
        return 0;
    if (found)
        std::memcpy(block, m_stream.data() + m_position, found);
    *buffer = block;
    *size = found;
    *wholeCurve = (m_headerFlags & KQCLIP_WHOLECURVE) ? 1 : 0;
    return 1;
}

int CReadMultiCurveClipData::PasteAvailableForCurve(GUID effect, const wchar_t* name, const GUID& clipType,
                                                    int singleKey, int fallback)
{
    if (!m_curvesPresent)
        return 0;
    // GUID_NULL as the clip type accepts every type.
    const auto typeFits = [&clipType](const GUID& current) { return clipType == GUID_NULL || clipType == current; };
    Cursor cursor(m_stream, 0);
    std::uint32_t namesRead = 0, namesUnderEffect = 0;
    GUID currentEffect = GUID_NULL, currentType = GUID_NULL;
    Record record;
    for (std::uint32_t previous = kNoTag; cursor.Next(previous, record); previous = record.tag) {
        switch (record.tag) {
        case kTagHeader:
            // The flags hold for the whole block, so a mismatch between single key and whole
            // animation settles the answer at once.
            if ((singleKey != 0) != ((record.flags & KQCLIP_SINGLEKEY) != 0))
                return 0;
            break;
        case kTagGroupHead:
            currentEffect = record.effect;
            currentType = record.clipType;
            // Without an effect the question is whether the block has a curve of this type; with
            // an effect but no name, a fitting group of that effect is enough.
            if (effect == GUID_NULL && clipType != GUID_NULL && clipType == currentType)
                return 1;
            if (effect != GUID_NULL && effect == currentEffect && !name && typeFits(currentType))
                return 1;
            break;
        case kTagName:
            ++namesRead;
            if (currentEffect == effect) {
                ++namesUnderEffect;
                if (SameName(record.name, name) && typeFits(currentType))
                    return 1;
            }
            break;
        case kTagPayload:
            // No exact name was found among the heads, so just the fallback remains, and it is
            // granted for whole animations, not for single keys.
            return !singleKey && fallback && (namesRead == 1 || namesUnderEffect == 1) && typeFits(currentType) ? 1 : 0;
        default: return 0;
        }
    }
    return 0;
}
