/*
 * Parses titles stored as signed long comments inside a big picture-like stream: a header is
 * checked first, then the rest is scanned word by word for comments whose signature, kind and
 * version fit. Three entry points share that scan: one determines the title's generation without
 * moving the caller's stream, one extracts a Brindle title's text and value, and one builds a tree
 * of title objects. Each object fills itself from tagged records, a class trying its base class's
 * tags before its own. Bad counts raise ZRKPayloadError, which the tree builder turns into a null
 * result.
 */
#include "zrk/title.h"

#include "zrk/mem_stream.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

namespace {

constexpr std::uint16_t kLongComment = 0x00A1;
constexpr std::uint32_t kSignature = 0x564F524E; // "VORN"
constexpr std::uint32_t kCommentHead = 14;       // opcode to version, and room for one more word

enum CommentKind : std::int16_t {
    kTitleObject = 100,
    kVersionText = 101,
    kBrindleText = 102,
    kBrindleValue = 104,
};

// Fields of a comment as read after its opcode. The stored size counts the four signature bytes
// and the two version bytes as well as the payload.
struct SignedComment {
    std::int16_t kind = 0;
    std::int16_t size = 0;
    std::int16_t version = 0;
    // Valid only once size has been checked to be at least 6, as findComment does; a smaller size
    // would wrap to a huge unsigned length. A size of 11 gives 5 payload bytes.
    std::uint32_t payload() const { return static_cast<std::uint32_t>(size - 6); }
};

// Searches for the next long comment signed "VORN" that accept takes. On
// success the stream stands at the payload and after (when given) at the word
// after the comment's opcode. A comment that is refused is itself searched.
template <typename Accept>
bool findComment(ZRKTitleStream& stream, Accept&& accept, SignedComment& found, ZRKTitleStream* after = nullptr)
{
    // The scan advances one 16-bit word at a time, so it finds only comments lying at an even
    // distance from where it starts. Callers therefore step over the pad byte after an odd
    // payload.
    while (stream.bytesLeft() >= kCommentHead) {
        std::uint16_t word;
        stream.ReadShort(word);
        if (word != kLongComment)
            continue;
        // Taken just after the opcode. Going back here on refusal means an opcode hidden in the
        // refused comment's own fields or payload can still be found.
        const ZRKTitleStream mark = stream;
        SignedComment comment;
        std::uint32_t signature;
        stream.ReadShort(comment.kind);
        // accept is asked twice: first on the kind alone, with -1 as a placeholder version, to
        // drop foreign comments before reading further, then with the real version once the
        // signature has matched.
        bool ok = accept(comment.kind, std::int16_t(-1), true);
        if (ok) {
            stream.ReadShort(comment.size);
            ok = comment.size >= 6;
        }
        if (ok) {
            stream.ReadLong(signature);
            ok = signature == kSignature;
        }
        if (ok) {
            stream.ReadShort(comment.version);
            ok = accept(comment.kind, comment.version, false);
        }
        if (ok) {
            found = comment;
            if (after)
                *after = mark;
            return true;
        }
        stream = mark;
    }
    return false;
}

bool acceptTitleObject(std::int16_t kind, std::int16_t version, bool kindOnly)
{
    return kind == kTitleObject && (kindOnly || version == 1);
}

bool acceptBrindle(std::int16_t kind, std::int16_t version, bool kindOnly)
{
    // Kind 104 is taken whatever its version, while kind 102 needs version 2 or 3.
    if (kind == kBrindleValue)
        return true;
    return kind == kBrindleText && (kindOnly || version == 2 || version == 3);
}

// Kind 100, version 1: one title object.
bool zrkFindTitleComment(ZRKTitleStream& stream, SignedComment& found)
{
    return findComment(stream, acceptTitleObject, found);
}

// Kind 102 (versions 2 and 3) and kind 104: a Brindle title's text and value.
bool zrkFindBrindleComment(ZRKTitleStream& stream, SignedComment& found)
{
    return findComment(stream, acceptBrindle, found);
}

// Ignores the version, so title objects that acceptTitleObject would refuse still count as
// evidence of a title in ZRKParseTitleVersion.
bool acceptVersion(std::int16_t kind, std::int16_t, bool)
{
    return kind == kTitleObject || kind == kVersionText;
}

// Reads at most max bytes of a payload up to its first NUL into a C string.
std::string payloadText(ZRKTitleStream& payload, std::uint32_t max)
{
    // The NUL is consumed but not stored, so the result never contains one; zrkParseVersionText
    // relies on that when it passes characters of the text to strchr.
    std::string text;
    while (payload.bytesLeft() && text.size() < max) {
        unsigned char c;
        payload.ReadByte(c);
        if (c == 0)
            break;
        text.push_back(static_cast<char>(c));
    }
    return text;
}

// The caller treats the outcomes differently: NoNumber lets the search go on to the next comment,
// while WordTooLong ends it with failure.
enum class VersionText { NoNumber, Parsed, WordTooLong };

// Takes the stream by value, so the caller's position is unaffected. The number and words in info
// are cleared first and filled only on Parsed, so the other outcomes leave zero and two empty
// words.
VersionText zrkParseVersionText(ZRKTitleStream payload, zrkTitleVersionInfo& info)
{
    info.versionNumber = 0;
    info.versionWord1[0] = 0;
    info.versionWord2[0] = 0;
    if (payload.bytesLeft() < 2 || payload.bytesLeft() > 69)
        return VersionText::NoNumber;
    const std::string text = payloadText(payload, 69);
    // A number, then up to two words; a word that does not fit its 31
    // characters makes the whole text unreadable.
    std::int32_t number = 0;
    char word1[32] = {}, word2[32] = {};
    int end1 = -1, end2 = -1;
    // The %n conversions are not counted in the result, so it ranges up to 3 for number, word and
    // word. An end position stays -1 when scanning stops before reaching it.
    const int converted = std::sscanf(text.c_str(), "%d %31s%n %31s%n", &number, word1, &end1, word2, &end2);
    if (converted < 1)
        return VersionText::NoNumber;
    // Tells whether a word ended by itself or was cut by the 31-character limit. With a
    // 32-character word, sscanf stops after 31 and the position points at the last character,
    // which is not white space, so the word does not fit.
    auto fits = [&](int end) {
        return end < 0 || static_cast<std::size_t>(end) >= text.size() ||
               std::strchr(" \t\n\v\f\r", text[static_cast<std::size_t>(end)]) != nullptr;
    };
    if ((converted >= 2 && !fits(end1)) || (converted >= 3 && !fits(end2)))
        return VersionText::WordTooLong;
    info.versionNumber = number;
    if (converted >= 2)
        std::memcpy(info.versionWord1, word1, sizeof word1);
    if (converted >= 3)
        std::memcpy(info.versionWord2, word2, sizeof word2);
    return VersionText::Parsed;
}

// A decimal number in the C locale, whatever locale the program runs in.
double cDecimal(const char* text)
{
    // Created on the first call and kept for the life of the process. If it cannot be created,
    // strtod is used and the decimal separator then follows the current locale.
    static const locale_t c = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
    return c ? strtod_l(text, nullptr, c) : std::strtod(text, nullptr);
}

// Leaves value untouched when the payload has 255 bytes or more. Otherwise the text is copied and
// terminated in the buffer, and text that does not start with a number gives 0.
void zrkParseValueText(ZRKTitleStream payload, double& value)
{
    const std::uint32_t length = payload.bytesLeft();
    if (length >= 255)
        return;
    char buffer[256];
    payload.ReadBytes(buffer, length);
    buffer[length] = 0;
    value = cDecimal(buffer);
}

// Indexed by the byte minus 0x80, so it needs exactly 128 entries in byte order. Bytes below 0x80
// are never looked up here.
const std::uint8_t kMacRomanTo1252[128] = {
    0xC4, 0xC5, 0xC7, 0xC9, 0xD1, 0xD6, 0xDC, 0xE1, // 0x80
    0xE0, 0xE2, 0xE4, 0xE3, 0xE5, 0xE7, 0xE9, 0xE8, // 0x88
    0xEA, 0xEB, 0xED, 0xEC, 0xEE, 0xEF, 0xF1, 0xF3, // 0x90
    0xF2, 0xF4, 0xF6, 0xF5, 0xFA, 0xF9, 0xFB, 0xFC, // 0x98
    0x86, 0xB0, 0xA2, 0xA3, 0xA7, 0x95, 0xB6, 0xDF, // 0xA0
    0xAE, 0xA9, 0x99, 0xB4, 0xA8, 0x80, 0xC6, 0xD8, // 0xA8
    0x81, 0xB1, 0x8D, 0x8E, 0xA5, 0xB5, 0x8F, 0x90, // 0xB0
    0xDE, 0xFE, 0x9D, 0xAA, 0xBA, 0xA6, 0xE6, 0xF8, // 0xB8
    0xBF, 0xA1, 0xAC, 0xB2, 0x83, 0xB3, 0xFD, 0xAB, // 0xC0
    0xBB, 0x85, 0xA0, 0xC0, 0xC3, 0xD5, 0x8C, 0x9C, // 0xC8
    0x96, 0x97, 0x93, 0x94, 0x91, 0x92, 0xF7, 0xBE, // 0xD0
    0xFF, 0x9F, 0xBD, 0xA4, 0x8B, 0x9B, 0x8A, 0x9A, // 0xD8
    0x87, 0xB7, 0x82, 0x84, 0x89, 0xC2, 0xCA, 0xC1, // 0xE0
    0xCB, 0xC8, 0xCD, 0xCE, 0xCF, 0xCC, 0xD3, 0xD4, // 0xE8
    0xAD, 0xD2, 0xDA, 0xDB, 0xD9, 0xD0, 0x88, 0x98, // 0xF0
    0xAF, 0xBC, 0xDD, 0xD7, 0xB8, 0x9E, 0xF0, 0xB9, // 0xF8
};

} // namespace

std::uint8_t zrkMacRomanToWindows1252(std::uint8_t byte)
{
    // Byte 0x41 comes back unchanged; byte 0x80 takes entry 0 of the table, which is 0xC4.
    return byte < 0x80 ? byte : kMacRomanTo1252[byte - 0x80];
}

namespace {

// Advances the stream past the header and returns true only when the frame is not empty and the
// three fixed words match. On failure the header keeps what was read up to that point and the
// stream stays where reading stopped, so callers must not go on scanning.
bool zrkReadTitleHeader(ZRKTitleStream& stream, zrkTitleHeader_t& header)
{
    header = zrkTitleHeader_t{};
    stream.ReadShort(header.picSize);
    stream.ReadRect(header.picFrame);
    if (!(header.picFrame.top < header.picFrame.bottom && header.picFrame.left < header.picFrame.right))
        return false;
    stream.ReadShort(header.versionOp);
    if (header.versionOp != 0x0011)
        return false;
    stream.ReadShort(header.version);
    if (header.version != 0x02FF)
        return false;
    stream.ReadShort(header.headerOp);
    if (header.headerOp != 0x0C00)
        return false;
    stream.ReadShort(header.headerVersion);
    stream.ReadShort(header.headerReserved);
    // The value of headerVersion selects the layout of what follows. With -1 the reserved word
    // must be -1 too; otherwise the block is skipped as an unknown layout. With 0, nothing more is
    // consumed.
    if (header.headerVersion == -1 && header.headerReserved == -1) {
        stream.ReadFixedRect(header.bounds);
        stream.ReadLong(header.reserved);
    } else if (header.headerVersion == -2) {
        stream.ReadLong(header.hRes);
        stream.ReadLong(header.vRes);
        stream.ReadRect(header.srcRect);
        stream.ReadLong(header.reserved);
    } else if (header.headerVersion != 0) {
        stream += 20;
    }
    return true;
}

} // namespace

// Works on a copy, so the same stream can be handed on to a parser afterwards. A version text
// starting with 0 or 1 gives generation 1 and one starting with 2 gives generation 2; any other
// number fails, leaving generation 0 but versionNumber as read.
bool ZRKParseTitleVersion(const ZRKTitleStream& callerStream, zrkTitleHeader_t& header, zrkTitleVersionInfo& info)
{
    info.generation = 0;
    ZRKTitleStream stream = callerStream;
    if (!zrkReadTitleHeader(stream, header) || stream.bytesLeft() < kCommentHead)
        return false;
    int counted = 0;
    SignedComment comment;
    ZRKTitleStream after = stream;
    while (findComment(stream, acceptVersion, comment, &after)) {
        ++counted;
        // A comment claiming more payload than remains marks the title as truncated and ends the
        // search, even if earlier comments were good.
        if (comment.payload() > stream.bytesLeft())
            return false;
        if (comment.kind == kVersionText) {
            switch (zrkParseVersionText(stream.ReadSubstream(comment.payload()), info)) {
            case VersionText::WordTooLong: return false;
            case VersionText::Parsed:
                if (info.versionNumber == 0 || info.versionNumber == 1) {
                    info.generation = 1;
                    return true;
                }
                if (info.versionNumber == 2) {
                    info.generation = 2;
                    return true;
                }
                return false;
            case VersionText::NoNumber: break;
            }
        }
        // Resumes right after this comment's opcode instead of after its payload, so comments
        // nested inside a payload are examined as well.
        stream = after;
    }
    if (counted == 0)
        return false;
    // Reached when title comments exist but none gave a number. Such a title counts as generation
    // 1; the fields are cleared here because no version text may have been parsed at all.
    info.versionNumber = 0;
    info.versionWord1[0] = 0;
    info.versionWord2[0] = 0;
    info.generation = 1;
    return true;
}

// Moves the caller's stream. Several text comments are written out one after another in stream
// order, and a later value that can be parsed replaces an earlier one. Text is written as it is
// met, so a false result can follow partial output.
bool ZRKParseBrindleTitle(ZRKTitleStream& stream, zrkTitleHeader_t& header, double& value, std::ostream& text)
{
    value = 0.0;
    if (!zrkReadTitleHeader(stream, header))
        return false;
    SignedComment comment;
    if (!zrkFindBrindleComment(stream, comment))
        return false;
    do {
        const std::uint32_t length = comment.payload();
        if (length > stream.bytesLeft())
            return false;
        ZRKTitleStream payload = stream.ReadSubstream(length);
        if (comment.kind == kBrindleText)
            text.write(reinterpret_cast<const char*>(payload.title()), payload.titleSize());
        else
            zrkParseValueText(payload, value);
        // A payload of 5 bytes is followed by one pad byte. Without this step the scan would sit
        // at an odd offset and miss the comments that follow.
        if (length & 1)
            stream += 1;
    } while (zrkFindBrindleComment(stream, comment));
    return true;
}

// Title objects.

namespace {

// Counts and sizes read from a title drive loops and allocations only after
// they are checked against the bytes that remain.
void checkCount(std::int64_t count, std::uint32_t recordSize, const ZRKTitleStream& data, const char* what)
{
    // The count arrives as 64 bits, so negative values are still visible and the product cannot
    // overflow for the 16-bit and 32-bit counts passed in. Three style runs of 20 bytes, for
    // example, need 60 bytes left.
    if (count < 0 || static_cast<std::uint64_t>(count) * recordSize > data.bytesLeft())
        throw ZRKPayloadError(std::string(what) + " is out of range");
}

void readTwoShorts(ZRKTitleStream& data, std::int16_t& first, std::int16_t& second)
{
    data.ReadShort(first);
    data.ReadShort(second);
}

} // namespace

ZRKTitleObject::~ZRKTitleObject() = default;

// Returns whether the tag was recognised. Derived versions call their base first and look at their
// own tags only on false, so a tag handled here never reaches them and must not be reused there.
bool ZRKTitleObject::InitializeParam(std::int16_t tag, std::int16_t, ZRKTitleStream& data)
{
    switch (tag) {
    case 0: data.ReadLong(objID); return true;
    case 1: data.ReadLong(parentObjID); return true;
    case 3: data.ReadBoolean(auxFlag); return true;
    case 4: data.ReadRect(bounds); return true;
    case 66: data.ReadLong(flags); return true;
    default: return false;
    }
}

void ZRKTitleObject::InitializeFromTitleStream(ZRKTitleStream& stream)
{
    // A record starts with a 2-byte tag and a 2-byte length, so more than 4 bytes must remain for
    // it to hold any data. A final record with an empty body is thus not processed.
    while (stream.bytesLeft() > 4) {
        std::int16_t tag, length;
        stream.ReadShort(tag);
        stream.ReadShort(length);
        // A negative length taken as a count takes the whole rest.
        ZRKTitleStream record = stream.ReadSubstream(static_cast<std::uint32_t>(static_cast<std::int32_t>(length)));
        // The result is ignored on purpose of the format: the record was already cut out of the
        // stream, so an unknown tag is skipped whole, and a handler that reads too little cannot
        // shift the next record.
        InitializeParam(tag, length, record);
        if (length & 1)
            stream += 1;
    }
}

bool ZRKTitleGraphic::InitializeParam(std::int16_t tag, std::int16_t length, ZRKTitleStream& data)
{
    if (ZRKTitleObject::InitializeParam(tag, length, data))
        return true;
    switch (tag) {
    case 5: data.ReadRGBColor(fill.color); return true;
    case 6: data.ReadRGBColor(line.color); return true;
    case 7: data.ReadRGBColor(shadow.color); return true;
    case 8: data.ReadShort(fill.transp); return true;
    case 9: data.ReadShort(line.transp); return true;
    case 10: data.ReadShort(shadow.transp); return true;
    case 12: data.ReadShort(shType); return true;
    case 13: data.ReadShort(shadowDepth); return true;
    // The vertical offset is stored before the horizontal one.
    case 14: readTwoShorts(data, shYoffset, shXoffset); return true;
    case 42: data.ReadBoolean(fill.blendcolorflag); return true;
    case 48: data.ReadBoolean(line.blendcolorflag); return true;
    case 43: data.ReadRGBColor(fill.blendcolor); return true;
    case 49: data.ReadRGBColor(line.blendcolor); return true;
    case 44: data.ReadShort(fill.blendcolordir); return true;
    case 50: data.ReadShort(line.blendcolordir); return true;
    case 45: data.ReadBoolean(fill.blendtranspflag); return true;
    case 51: data.ReadBoolean(line.blendtranspflag); return true;
    case 46: data.ReadShort(fill.blendtransp); return true;
    case 52: data.ReadShort(line.blendtransp); return true;
    case 47: data.ReadShort(fill.blendtranspdir); return true;
    case 53: data.ReadShort(line.blendtranspdir); return true;
    case 63: data.ReadShort(outlineWidth); return true;
    case 74: data.ReadShort(shadowSoftness); return true;
    default: return false;
    }
}

bool ZRKTitleLine::InitializeParam(std::int16_t tag, std::int16_t length, ZRKTitleStream& data)
{
    if (ZRKTitleGraphic::InitializeParam(tag, length, data))
        return true;
    switch (tag) {
    case 11: data.ReadShort(lineWidth); return true;
    case 15:
        data.ReadPoint(pt1);
        data.ReadPoint(pt2);
        return true;
    case 16: data.ReadShort(arrowType); return true;
    case 17:
        data.ReadDouble(arrowLen);
        data.ReadDouble(arrowWid);
        return true;
    default: return false;
    }
}

bool ZRKTitleRectangle::InitializeParam(std::int16_t tag, std::int16_t length, ZRKTitleStream& data)
{
    if (ZRKTitleGraphic::InitializeParam(tag, length, data))
        return true;
    if (tag != 25)
        return false;
    data.ReadShort(cornerDiameter);
    return true;
}

ZRKTitleText::~ZRKTitleText()
{
    delete[] textString;
    delete[] textWide;
    delete[] textManKerning;
    delete[] textStyles;
}

// Layout: a 16-bit length, the characters, a pad byte if the length is odd, an unused word, a run
// count, then 20 bytes per run. Both arrays stay in local owners until all is read, so an
// exception leaves the object's previous text and styles intact.
void ZRKTitleText::readText(ZRKTitleStream& data)
{
    std::int16_t length;
    data.ReadShort(length);
    checkCount(length, 1, data, "text length");
    std::unique_ptr<char[]> text(new char[static_cast<std::size_t>(length) + 1]);
    data.ReadBytes(text.get(), static_cast<std::uint32_t>(length));
    text[static_cast<std::size_t>(length)] = 0;
    // The title's bytes are Mac OS Roman; they are kept in code page 1252.
    for (std::int16_t i = 0; i < length; ++i)
        text[i] = static_cast<char>(zrkMacRomanToWindows1252(static_cast<std::uint8_t>(text[i])));
    if (length & 1)
        data += 1;
    std::int16_t ignored, runs;
    data.ReadShort(ignored);
    data.ReadShort(runs);
    // The 20 bytes are the fields read below: 4 for start, 2 each for height, ascent and fontId, 1
    // each for style and pad, 2 for size and 6 for the colour.
    checkCount(runs, 20, data, "style run count");
    std::unique_ptr<zrkTitleStyleRun[]> styles(runs ? new zrkTitleStyleRun[static_cast<std::size_t>(runs)] : nullptr);
    for (std::int16_t i = 0; i < runs; ++i) {
        zrkTitleStyleRun& run = styles[i];
        data.ReadLong(run.start);
        data.ReadShort(run.height);
        data.ReadShort(run.ascent);
        data.ReadShort(run.fontId);
        data.ReadByte(run.style);
        data.ReadByte(run.pad);
        data.ReadShort(run.size);
        data.ReadRGBColor(run.runColor);
    }
    // Freeing the old arrays first lets a repeated text record replace the earlier one without
    // leaking. With zero runs textStyles becomes null.
    delete[] textString;
    textString = text.release();
    textStringlen = length;
    delete[] textStyles;
    textStyles = styles.release();
    textStylesCount = runs;
}

// One signed byte per entry after a 16-bit count. A count of zero leaves a null array, so readers
// must go by textManKerningCount.
void ZRKTitleText::readKerning(ZRKTitleStream& data)
{
    std::int16_t count;
    data.ReadShort(count);
    checkCount(count, 1, data, "kerning count");
    std::unique_ptr<std::int8_t[]> kerning(count ? new std::int8_t[static_cast<std::size_t>(count)] : nullptr);
    data.ReadBytes(kerning.get(), static_cast<std::uint32_t>(count));
    delete[] textManKerning;
    textManKerning = kerning.release();
    textManKerningCount = count;
}

bool ZRKTitleText::InitializeParam(std::int16_t tag, std::int16_t length, ZRKTitleStream& data)
{
    if (ZRKTitleGraphic::InitializeParam(tag, length, data))
        return true;
    switch (tag) {
    case 35: data.ReadShort(textStyle); return true;
    case 36: data.ReadShort(textJustify); return true;
    case 37: data.ReadShort(textKern); return true;
    case 64: data.ReadShort(textLeading); return true;
    case 59: readText(data); return true;
    case 65: readKerning(data); return true;
    default: return false;
    }
}

// A group owns its children, so deleting the root frees the whole tree below it.
ZRKTitleGroup::~ZRKTitleGroup()
{
    for (ZRKTitleObject* child : subtitles)
        delete child;
}

// Takes ownership of a non-null object. The caller must give up its own ownership, as
// ZRKParseTitle does with release, or the object would be deleted twice.
void ZRKTitleGroup::AddSubtitle(ZRKTitleObject* object)
{
    subtitles.push_back(object);
    object->parent = this;
}

ZRKTitlePage::~ZRKTitlePage()
{
    delete[] fontMap;
}

bool ZRKTitlePage::InitializeParam(std::int16_t tag, std::int16_t length, ZRKTitleStream& data)
{
    if (ZRKTitleGroup::InitializeParam(tag, length, data))
        return true;
    switch (tag) {
    case 38: data.ReadBoolean(useBkgColor); return true;
    case 39: data.ReadRGBColor(bkg.color); return true;
    case 60: {
        std::int32_t count;
        data.ReadLong(count);
        // Each entry takes 260 bytes: a fixed 256-byte name field and a 4-byte font ID.
        checkCount(count, 260, data, "font map count");
        std::unique_ptr<zrkTitleFontEntry[]> entries(count ? new zrkTitleFontEntry[static_cast<std::size_t>(count)]
                                                           : nullptr);
        for (std::int32_t i = 0; i < count; ++i) {
            unsigned char name[256];
            data.ReadBytes(name, sizeof name);
            // The first byte holds the name's length and the characters follow it. For a length of
            // 5, bytes 1 to 5 are copied and the terminator goes to index 5; a length of 255 fills
            // indexes 0 to 254 and ends at 255.
            std::memcpy(entries[i].name, name + 1, name[0]);
            entries[i].name[name[0]] = 0;
            data.ReadLong(entries[i].fontId);
        }
        delete[] fontMap;
        fontMap = entries.release();
        fontMapCount = count;
        return true;
    }
    default: return false;
    }
}

namespace {

// Reads a length-prefixed class name, creates the matching class and lets it consume the rest of
// the payload as records. An unknown name gives null, and the caller then just moves on to the
// next comment.
std::unique_ptr<ZRKTitleObject> zrkCreateTitleObject(ZRKTitleStream& stream)
{
    std::uint16_t length;
    stream.ReadShort(length);
    std::vector<char> name(length);
    stream.ReadBytes(name.data(), length);
    if (length & 1)
        stream += 1;
    // The name must end inside its stored bytes (an empty one names no class).
    if (name.empty() || std::memchr(name.data(), 0, name.size()) == nullptr)
        return nullptr;
    std::unique_ptr<ZRKTitleObject> object;
    // The text stops at the first NUL, so the stored length counts the terminator: "TitleOval"
    // needs at least 10 bytes.
    const std::string className(name.data());
    if (className == "TitleText")
        object = std::make_unique<ZRKTitleText>();
    else if (className == "TitlePage")
        object = std::make_unique<ZRKTitlePage>();
    else if (className == "TitleLine")
        object = std::make_unique<ZRKTitleLine>();
    else if (className == "TitleRectangle")
        object = std::make_unique<ZRKTitleRectangle>();
    else if (className == "TitleOval")
        object = std::make_unique<ZRKTitleOval>();
    else if (className == "TitleGroup")
        object = std::make_unique<ZRKTitleGroup>();
    else
        return nullptr;
    object->InitializeFromTitleStream(stream);
    return object;
}

} // namespace

// The caller owns the returned tree and frees it by deleting the root. Null means a bad header, a
// payload error or no group fit to be the root.
ZRKTitleGroup* ZRKParseTitle(ZRKTitleStream& stream, zrkTitleHeader_t& header)
{
    if (!zrkReadTitleHeader(stream, header))
        return nullptr;
    // Objects not yet attached to a group; whatever is left here at the end
    // (earlier roots, parentless objects, children of non-groups) is freed.
    std::vector<std::unique_ptr<ZRKTitleObject>> loose;
    // Holds borrowed pointers for looking up parents by ID. They stay valid during the loop
    // because an indexed object is owned either by loose or by a group reachable from it.
    std::map<std::int32_t, ZRKTitleObject*> index;
    ZRKTitleGroup* root = nullptr;
    try {
        SignedComment comment;
        while (zrkFindTitleComment(stream, comment)) {
            ZRKTitleStream payload = stream.ReadSubstream(comment.payload());
            if (std::unique_ptr<ZRKTitleObject> object = zrkCreateTitleObject(payload)) {
                ZRKTitleObject* created = object.get();
                // A group naming itself as parent is dropped at the end of this pass and never
                // indexed, so later objects cannot attach to it.
                const bool selfParented = created->IsGroup() && created->parentObjID == created->objID;
                if (!selfParented) {
                    // emplace keeps the first object with a given ID, so a later duplicate never
                    // becomes a parent. Parents are looked up among the objects read so far, so a
                    // child stored before its parent is not attached.
                    index.emplace(created->objID, created);
                    const auto parent = index.find(created->parentObjID);
                    if (parent != index.end() && parent->second != created) {
                        if (parent->second->IsGroup())
                            static_cast<ZRKTitleGroup*>(parent->second)->AddSubtitle(object.release());
                    } else if (root == nullptr && created->IsGroup() && parent == index.end()) {
                        // The first group whose parent is unknown becomes the root. It also goes
                        // into loose below, so an exception frees it together with its children.
                        root = static_cast<ZRKTitleGroup*>(created);
                    }
                    if (object)
                        loose.push_back(std::move(object));
                }
            }
            // The 6 bytes counted besides the payload are even, so an odd size means an odd
            // payload and one pad byte.
            if (comment.size & 1)
                stream += 1;
        }
    } catch (const ZRKPayloadError&) {
        // Unwinding has already freed the object being built, and returning frees loose with every
        // tree hanging from it, so no partial title gets out.
        return nullptr;
    }
    // Ownership of the root passes to the caller here; the remaining entries, with any children
    // attached to them, are deleted when loose goes out of scope.
    for (auto& object : loose)
        if (object.get() == root)
            object.release();
    return root;
}
