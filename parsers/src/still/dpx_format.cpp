/*
 * Turns the header bytes of DPX and Cineon files into a Picture, and a Picture with an
 * ExportLayout back into header bytes. The two readers fill a local Picture and hand it over only
 * on success; FindLinePadding then settles from the file's length how its lines are padded. For
 * export, LayoutElements must run before the header writers, since it fills the element slots and
 * data offsets that WriteDpxHeader copies out and DataEnd measures. BytesPerLine is the one
 * measure of a line behind all of these, so a change to it moves offsets, file sizes and padding
 * detection together. RewriteEdgeCode and RewriteSourceName stand apart and patch a few header
 * bytes of an existing DPX file in place.
 */
#include "still/dpx_format.h"

#include "still/still_files.h"

#include "still/still_image_parser.h"

#include <harlen/frame_limits.h>
#include <kestral/dpx_header.h>
#include <kestral/time_value.h>
#include <platform/declared_field.h>
#include <platform/file.h>
#include <platform/regular_file.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace harlen::dpx {
namespace {

using kestral::kCineonMagic;
using kestral::kDpxMagic;
using still::Load16;
using still::Load32;
using still::LoadFloat;
using still::Store16;
using still::Store32;
using still::StoreFloat;

// All bits set means undefined in both formats; in a Cineon file the bit pattern of positive
// infinity counts as undefined too.
bool DefinedFloatBits(std::uint32_t bits, bool cineon)
{
    return bits != kUndefined32 && !(cineon && bits == 0x7F800000u);
}

// A text field up to its terminator or its width.

std::wstring Widen(const std::string& text)
{
    std::wstring out;
    // Taking each byte as unsigned maps it to the wide character of the same number; a signed char
    // would turn bytes above 0x7F into negative values.
    for (unsigned char c : text)
        out += static_cast<wchar_t>(c);
    return out;
}

bool Near(double a, double b)
{
    return std::fabs(a - b) < 0.0001;
}

// A size or offset field that says something: neither zero nor undefined.
bool Stated(std::uint32_t value)
{
    return value != 0 && value != kUndefined32;
}

// Where the header sections of a DPX file lie, as its file information header
// gives them. Writers that leave out the industry headers start the pixels
// right after the generic header, so a section is taken only where the file
// says it is and where it ends before the first pixel byte; anything else
// keeps its defaults.
struct DpxSections {
    std::uint64_t headerEnd = 0; // the first byte that is not header (pixels, or the end of the bytes)
    std::uint64_t genericSize = kFilmHeaderOffset;
    // While this is false the industry size is not consulted, and the bound at headerEnd alone
    // decides whether a section exists.
    bool sizesStated = false;
    std::uint32_t industrySize = 0;

    // The sum is made in 64 bits, so a section size near the top of the 32-bit range cannot wrap
    // round and seem to fit.
    bool Holds(std::uint64_t at, std::uint64_t length) const { return at + length <= headerEnd; }
    bool HasOrientation() const { return genericSize >= kFilmHeaderOffset && Holds(1408, 256); }
    std::uint64_t FilmAt() const { return genericSize; }
    std::uint64_t TelevisionAt() const { return genericSize + 256; }
    // With a generic size of 1664, an industry size of 384 and pixels at 2048, film takes bytes
    // 1664 to 1919 and television 1920 to 2047, which just fits. With pixels at 1664 neither
    // section is taken, whatever the sizes say.
    bool HasFilm() const { return (!sizesStated || industrySize >= 256) && Holds(FilmAt(), 256); }
    bool HasTelevision() const { return (!sizesStated || industrySize >= 384) && Holds(TelevisionAt(), 128); }
};

// The picture's slots must already be filled, because an element's data offset can end the header
// earlier than the file's own image offset does. The lowest stated offset wins, and the number of
// bytes at hand is the upper limit, so a section that is taken can be read without running off the
// buffer.
DpxSections FindDpxSections(const kestral::DpxHeaderFields& fields, std::size_t size, const Picture& picture)
{
    DpxSections sections;
    std::uint64_t pixels = size;
    if (Stated(fields.imageOffset))
        pixels = std::min<std::uint64_t>(pixels, fields.imageOffset);
    for (const Element& e : picture.slots)
        if (e.used && Stated(e.dataOffset))
            pixels = std::min<std::uint64_t>(pixels, e.dataOffset);
    sections.headerEnd = pixels;
    const std::uint32_t generic = fields.genericSize;
    const std::uint32_t industry = fields.industrySize;
    // A generic size of zero or undefined says nothing: the standard places hold,
    // bounded by the pixels. An undefined industry size says nothing either.
    if (Stated(generic) && industry != kUndefined32) {
        // An industry size of zero does count as stated: it fails the 256 and 384 byte tests and
        // so switches both industry sections off.
        sections.sizesStated = true;
        sections.genericSize = generic;
        sections.industrySize = industry;
    }
    return sections;
}

} // namespace

// Gives the rate that CKQTime reports for the time format picked for this one, or -1 when the rate
// is unusable. The header writers test for a rate above zero, so -1 ends up as an undefined field.
double NormaliseFrameRate(double rate)
{
    // The range is tested in the positive and then negated so that a NaN, which fails both
    // comparisons, is turned away as well.
    if (!(rate > 1e-9 && rate < 8000.0))
        return -1.0;
    tagKQTIMEFORMAT format = KQTF_VIDEO_FRAMES;
    KQGetTimeFormatFromSampleRate(&format, rate, 0, 0);
    return CKQTime(format, 0.0, rate).GetTicksPerSecond();
}

namespace {

constexpr std::uint32_t kDropFrameFlag = 0x40u;
constexpr std::uint32_t kFieldMark = 0x8000u;
constexpr std::uint32_t kHoursTopFlag = 0x80000000u;
// Colour frame 0x80 and drop frame 0x40 (frames), field mark (seconds), binary
// group flags 0x800000 (minutes) and 0xC0000000 (hours).
constexpr std::uint32_t kTimecodeFlags = 0xC0808080u | kDropFrameFlag | kFieldMark;

std::uint32_t TimecodeDigits(std::uint32_t word)
{
    // The mask left is 0x3F7F7F3F: two bits for the tens of hours and frames, three for the tens
    // of minutes and seconds, and four for each units digit.
    return word & ~kTimecodeFlags;
}

std::uint32_t PairFlag(double rate)
{
    // At 50 frames a second the mark sits in the top bit of the hours byte, at other rates in the
    // top bit of the seconds byte.
    return rate > 49.5 && rate < 50.5 ? kHoursTopFlag : kFieldMark;
}

// Writers at 50 frames a second mark the second frame of a pair with either flag.
bool SecondOfPair(std::uint32_t word, double rate)
{
    return (word & (PairFlag(rate) | kFieldMark)) != 0;
}

// Above 30 frames a second at a rate that drops no frames, a frames field that
// counts frames runs to 49 or 59, whose tens take the bit that counts drop
// frame at other rates.
bool DropFlagIsTens(double rate)
{
    return rate > 30.5 && !RateHasDropFrame(rate);
}

} // namespace

// Splits a timecode word into fields, with the frame number counted at the full rate. The rate
// decides what two of the flag bits mean, so the same word can decode differently at 25 and at 50
// frames a second.
TimecodeFields DecodeTimecode(std::uint32_t word, double rate)
{
    TimecodeFields fields;
    const std::uint32_t tens = DropFlagIsTens(rate) ? word & kDropFrameFlag : 0;
    // TimecodeDigits has cleared bit 0x40, so it is put back here where it belongs to the tens of
    // frames.
    KQGetLTCFromBCD(TimecodeDigits(word) | tens, fields.hours, fields.minutes, fields.seconds, fields.frames);
    fields.dropFrame = !DropFlagIsTens(rate) && (word & kDropFrameFlag) != 0;
    // Above 30 frames a second the field counts pairs of frames, and the mark picks one of the
    // two: a field of 12 gives frame 24 without the mark and frame 25 with it.
    if (rate > 30.5)
        fields.frames = fields.frames * 2 + (SecondOfPair(word, rate) ? 1 : 0);
    return fields;
}

// The reverse of DecodeTimecode for the same rate: frame 25 at 50 frames a second is stored as 12
// with the top hours bit set, and at 60 as 12 with the field mark.
std::uint32_t EncodeTimecode(const TimecodeFields& fields, double rate)
{
    const bool pairs = rate > 30.5;
    unsigned int word = 0;
    KQConstructLTCInBCD(fields.hours, fields.minutes, fields.seconds, pairs ? fields.frames / 2 : fields.frames, word);
    // The flag bits are cleared before any is set, so a bit left by the digits cannot be read back
    // as a pair mark or as drop frame.
    word &= ~kTimecodeFlags;
    if (pairs && fields.frames % 2 != 0)
        word |= PairFlag(rate);
    // Drop frame is left out where its bit counts tens of frames, since DecodeTimecode would take
    // it there for forty more in the frames field.
    return fields.dropFrame && !DropFlagIsTens(rate) ? word | kDropFrameFlag : word;
}

// Returns the word untouched, flags included, because DecodeTimecode still needs them; only the
// check looks at the bare digits. A seconds byte of 0x75 is out of range and makes the whole
// timecode undefined.
std::uint32_t ValidateTimecode(std::uint32_t bcd)
{
    if (bcd == kUndefined32)
        return bcd;
    int hours = 0, minutes = 0, seconds = 0, frames = 0;
    if (FAILED(KQGetLTCFromBCD(TimecodeDigits(bcd), hours, minutes, seconds, frames)))
        return kUndefined32;
    const bool valid = hours >= 0 && hours <= 59 && minutes >= 0 && minutes <= 59 && seconds >= 0 && seconds <= 59 &&
                       frames >= 0 && frames <= 59;
    return valid ? bcd : kUndefined32;
}

// The caller's picture serves as input for its sourceName alone and is overwritten only on
// success, so a refused file leaves it as it was. Elements are read before the optional sections,
// because their offsets decide where the header ends.
HRESULT ReadDpxHeader(const std::uint8_t* bytes, std::size_t size, Picture* picture)
{
    kestral::DpxHeaderFields fields;
    bool order = true;
    // The magic number is tested only when four bytes are there; a shorter input goes on to the
    // next check and is reported as cut short rather than as another format.
    if (size >= 4 && !kestral::DpxByteOrder(bytes, &order))
        return RefuseDamaged(NotOfFormat(L"a DPX"));
    if (!kestral::ReadDpxFields(bytes, size, &fields))
        return RefuseDamaged(HeaderCutShort(size, kestral::kDpxGenericHeaderBytes));
    const bool big = fields.bigEndian;

    Picture p;
    p.sourceName = picture->sourceName;
    p.bigEndian = big;
    const unsigned elements = fields.elementCount;
    if (elements == 0 || elements > 8)
        return RefuseDamaged(L"its header claims " + std::to_wstring(elements) + L" image elements, of 1 to 8");
    p.width = fields.width;
    p.height = fields.height;
    if (p.width == 0 || p.height == 0 || p.width == kUndefined32 || p.height == kUndefined32)
        return RefuseDamaged(PictureSizeClaim(p.width, p.height));

    // These count how many elements supply each channel. Luma counts for red, green and blue at
    // once, so a single test after the loop covers every accepted arrangement.
    int red = 0, green = 0, blue = 0, alpha = 0;
    for (unsigned n = 0; n < elements; ++n) {
        const kestral::DpxElementFields& e = fields.elements[n];
        const int descriptor = e.descriptor;
        const int depth = e.bitDepth;
        const int packing = e.packing;
        // An element of an unread depth, packing or descriptor is passed over rather than refused.
        // An RGB element with an unreadable extra one still opens, and a file whose only element
        // is skipped fails the channel count below.
        if (depth != 1 && depth != 8 && depth != 10 && depth != 12 && depth != 16 && depth != 32)
            continue;
        if (packing >= 3)
            continue;
        int slot = 0, components = 1;
        switch (descriptor) {
        // Red alone marks the picture as planar. That is enough, because green and blue without a
        // red one leave the red count at zero and are refused.
        case kRed:
            p.rgb = p.planar = true;
            ++red;
            break;
        case kGreen:
            slot = 1;
            ++green;
            break;
        case kBlue:
            slot = 2;
            ++blue;
            break;
        case kAlpha:
            slot = 3;
            p.hasAlpha = p.separateAlpha = true;
            ++alpha;
            break;
        // The rgb flag stays false here, which is what sets a luma picture apart from an RGB one
        // with the same channel counts.
        case kLuma: ++red, ++green, ++blue; break;
        case kRGB:
        case kBGR:
            components = 3;
            p.rgb = true;
            p.reversed = p.reversed || descriptor == kBGR;
            ++red, ++green, ++blue;
            break;
        case kRGBA:
        case kABGR:
            components = 4;
            p.rgb = p.hasAlpha = true;
            p.reversed = p.reversed || descriptor == kABGR;
            ++red, ++green, ++blue, ++alpha;
            break;
        default: continue;
        }
        // Two elements for the same slot overwrite each other here, but they also raise a channel
        // count to 2, so the picture is refused below.
        Element& el = p.slots[slot];
        el.used = true;
        el.dataOffset = e.dataOffset;
        // Padding that is undefined or too large for a signed 32-bit number counts as none, so it
        // cannot inflate the line length BytesPerLine works out.
        el.endOfLinePadding = e.endOfLinePadding > 0x7FFFFFFEu ? 0 : e.endOfLinePadding;
        el.components = components;
        el.bitDepth = depth;
        el.transfer = e.transfer;
        el.packing = packing;
        el.descriptor = descriptor;
        p.largestBitDepth = std::max(p.largestBitDepth, depth);
    }
    // Behind a single interleaved or luma element the alpha moves up to slot 1, where
    // LayoutElements puts it on export too; behind three planes it stays in slot 3.
    if (p.separateAlpha && !p.planar) {
        p.slots[1] = p.slots[3];
        p.slots[3] = Element{};
    }
    // Luma or RGB gives counts of 1, 1, 1, 0 and RGBA gives 1, 1, 1, 1. Two RGB elements give 2,
    // 2, 2, and RGBA with a separate alpha gives an alpha count of 2, so both are refused.
    if (red != 1 || green != 1 || blue != 1 || alpha > 1)
        return RefuseDamaged(L"its image elements (the first of descriptor " +
                             std::to_wstring(fields.elements[0].descriptor) + L", " +
                             std::to_wstring(fields.elements[0].bitDepth) + L" bits, packing " +
                             std::to_wstring(fields.elements[0].packing) +
                             L") are not one luma, RGB or RGBA element, or one each of red, green and blue, of a "
                             L"depth and packing the DPX reader reads");
    // Counted from the arrangement found and not copied from the header, whose count may include
    // elements that were skipped.
    p.elementCount = (p.planar ? 3 : 1) + (p.separateAlpha ? 1 : 0);
    // No element's pixels lie in the generic header, nor before the image data
    // the file information header places.
    const std::uint64_t pixelsFrom = std::max<std::uint64_t>(
        kestral::kDpxGenericHeaderBytes, fields.imageOffset == kUndefined32 ? 0 : fields.imageOffset);
    for (const Element& e : p.slots)
        if (e.used && e.dataOffset < pixelsFrom)
            return RefuseDamaged(L"its image element's data offset " + GroupedDigits(e.dataOffset) +
                                 L" lies inside its header, which " +
                                 (pixelsFrom == kestral::kDpxGenericHeaderBytes
                                      ? L"is " + GroupedDigits(pixelsFrom) + L" bytes at least"
                                      : L"places its image data at byte " + GroupedDigits(pixelsFrom)));

    p.orientation = kestral::DpxOrientation(fields);
    if (p.orientation > 7)
        return RefuseDamaged(L"its orientation field holds " + std::to_wstring(p.orientation) + L", of 0 to 7");

    const DpxSections sections = FindDpxSections(fields, size, p);
    if (sections.HasOrientation()) {
        const std::uint32_t h = fields.aspectHorizontal;
        const std::uint32_t v = fields.aspectVertical;
        // Both halves must be stated and nonzero, which also keeps zero out of the division;
        // otherwise pixelAspectKnown tells the caller that the file gave no ratio.
        if (h != kUndefined32 && v != kUndefined32 && h != 0 && v != 0) {
            p.pixelAspect = static_cast<double>(h) / static_cast<double>(v);
            p.pixelAspectKnown = true;
        }
        // An empty field leaves the source name the caller passed in.
        if (bytes[1556])
            p.sourceName = still::TextField(bytes + 1556, 32);
    }

    if (sections.HasFilm()) {
        const std::uint8_t* film = bytes + sections.FilmAt();
        // A text field that starts with 0 or 0xFF (the format's "undefined") carries no key number.
        auto defined = [](std::uint8_t first) { return first != 0 && first != 0xFF; };
        if (defined(film[2]) && defined(film[6]) && defined(film[12])) {
            // Rebuilds the printed form of a key number from fields stored in another order: 01,
            // 23, prefix 456789, count 1234 and offset 05 give "01 23 456789-1234+05". The byte
            // positions must stay in step with those RewriteEdgeCode writes.
            std::string text = still::TextField(film, 2) + " " + still::TextField(film + 2, 2) + " " +
                               still::TextField(film + 6, 6) + "-" + still::TextField(film + 12, 4) + "+" +
                               still::TextField(film + 4, 2);
            p.edgeCode.InitFromString(Widen(text).c_str(), EC_FILM_NONE, EC_FORMAT_FEET);
            p.hasEdgeCode = true;
            // Files with this mark carry a second, separate position. It is applied after
            // InitFromString because it refines the edge code already set; an unlisted film type
            // digit leaves the type at EC_FILM_NONE.
            if (std::memcmp(film + 200, "ARRI01", 6) == 0) {
                const std::wstring count = Widen(still::TextField(film + 212, 4));
                const std::wstring offset = Widen(still::TextField(film + 216, 2));
                EDGECODE_FILM_TYPE type = EC_FILM_NONE;
                switch (film[219]) {
                case '1': type = EC_FILM_16MM_20; break;
                case '2': type = EC_FILM_35MM_2PERF; break;
                case '3': type = EC_FILM_35MM_3PERF; break;
                case '4': type = EC_FILM_35MM_4PERF; break;
                default: break;
                }
                p.edgeCode.InitPos(count.c_str(), offset.c_str(), static_cast<char>(film[242]), type);
            }
        }
    }

    // Full scale for the deepest element, such as 1023 for 10 bits. Samples of 32 bits take 1.0,
    // which also avoids shifting a 32-bit number by 32.
    const float white = p.largestBitDepth >= 32 ? 1.0f : static_cast<float>((1u << p.largestBitDepth) - 1);
    // These defaults stand when there is no television section, and otherwise for each level whose
    // field is undefined. Their order is that of the five floats at bytes 28 to 44 of that
    // section.
    p.levels[0] = 2.2222223f;
    p.levels[1] = 0.0f;
    p.levels[2] = 4.5f;
    p.levels[3] = 0.018f;
    p.levels[4] = white;
    p.frameRate = -1.0;
    p.fieldOrder = 3;
    p.timecode = kUndefined32;
    if (!sections.HasTelevision()) {
        *picture = p;
        return S_OK;
    }
    const std::uint8_t* tv = bytes + sections.TelevisionAt();
    // The rate's bits, a float of the file's order, are taken whole.
    platform::DeclaredElsewhere("frame rate", sections.TelevisionAt() + 20, big ? "u32be" : "u32le");
    const std::uint32_t rateBits = Load32(tv + 20, big);
    p.frameRate = rateBits == kUndefined32 ? -1.0 : NormaliseFrameRate(LoadFloat(tv + 20, big));
    // The fieldOrder codes used throughout are 3 for unknown, 2 for not interlaced, 1 for an odd
    // field number and 0 for an even one. WriteDpxHeader turns 1 and 0 back into field numbers 1
    // and 2.
    const int interlace = tv[8];
    const int field = tv[9];
    if (interlace == 0xFF)
        p.fieldOrder = 3;
    else if (interlace == 0 || field == 0)
        p.fieldOrder = 2;
    else
        p.fieldOrder = (field & 1) ? 1 : 0;
    auto level = [&](std::size_t at, float fallback) {
        const std::uint32_t bits = Load32(tv + at, big);
        return bits == kUndefined32 ? fallback : LoadFloat(tv + at, big);
    };
    p.levels[0] = level(28, p.levels[0]);
    p.levels[1] = level(32, p.levels[1]);
    p.levels[2] = level(36, p.levels[2]);
    p.levels[3] = level(40, p.levels[3]);
    p.levels[4] = level(44, p.levels[4]);
    p.timecode = ValidateTimecode(Load32(tv, big));
    *picture = p;
    return S_OK;
}

// Works like ReadDpxHeader, but describes the picture as one element in slot 0 with DPX
// descriptors, so later code can treat both formats alike.
HRESULT ReadCineonHeader(const std::uint8_t* bytes, std::size_t size, Picture* picture, ImportOptions* options)
{
    // The first 1024 bytes carry the file and image information.
    kestral::CineonHeaderFields fields;
    bool order = true;
    if (size >= 4 && !kestral::CineonByteOrder(bytes, &order))
        return RefuseDamaged(NotOfFormat(L"a Cineon"));
    if (!kestral::ReadCineonFields(bytes, size, false, &fields))
        return RefuseDamaged(HeaderCutShort(size, kestral::kCineonInformationBytes));
    const bool big = fields.bigEndian;
    const std::uint64_t generic = fields.genericSize;
    // The industry header follows the whole generic header, however long it is.
    const std::uint64_t industryAt = generic < 192 ? 1024 : generic;
    if (industryAt < 1024)
        return E_FAIL;
    // The industry header is taken only where the file says it is, for as long as
    // it says, and before the image data: a file without one keeps the defaults.
    const std::uint32_t industryLength = fields.industrySize;
    const std::uint32_t dataOffset = fields.imageOffset;
    std::uint64_t headerEnd = size;
    if (Stated(dataOffset))
        headerEnd = std::min<std::uint64_t>(headerEnd, dataOffset);
    const std::uint64_t industryBytes =
        industryLength == kUndefined32 ? headerEnd - std::min(headerEnd, industryAt) : industryLength;
    // The frame rate is a four-byte float at byte 48 of the section, so 52 bytes must both be
    // claimed by the file and lie before the pixels.
    const bool hasFrameRate = industryBytes >= 52 && industryAt + 52 <= headerEnd;
    // The options are cleared even if a later check refuses the picture. For Cineon, BytesPerLine
    // returns before it looks at alternateLinePadding.
    options->alternateByteSwap = options->alternateLinePadding = options->importTimecode = false;

    Picture p;
    p.sourceName = picture->sourceName;
    p.cineon = true;
    p.bigEndian = big;
    if (fields.interleave != 0 || fields.sign != 0 || fields.sense != 0)
        return RefuseDamaged(L"Cineon pictures that are not pixel-interleaved, of unsigned samples and "
                             L"positive sense are not read");
    const int bits = fields.bitDepth;
    p.orientation = kestral::CineonOrientation(fields);
    if (p.orientation > 7)
        return RefuseDamaged(L"its orientation field holds " + std::to_wstring(p.orientation) + L", of 0 to 7");
    p.width = fields.width;
    p.height = fields.height;
    if (p.width == 0 || p.height == 0 || p.width == kUndefined32 || p.height == kUndefined32)
        return RefuseDamaged(PictureSizeClaim(p.width, p.height));
    p.frameRate = -1.0;
    if (hasFrameRate) {
        const std::uint8_t* industry = bytes + industryAt;
        platform::DeclaredElsewhere("frame rate", industryAt + 48, big ? "u32be" : "u32le");
        const std::uint32_t rateBits = Load32(industry + 48, big);
        p.frameRate = DefinedFloatBits(rateBits, true) ? NormaliseFrameRate(LoadFloat(industry + 48, big)) : -1.0;
    }
    p.fieldOrder = 3;
    Element& el = p.slots[0];
    el.used = true;
    el.endOfLinePadding = fields.endOfLinePadding;
    if (el.endOfLinePadding > 0x7FFFFFFEu)
        el.endOfLinePadding = 0;
    el.dataOffset = fields.imageOffset;
    // The image data follows the generic and industry headers, as long as they say they are.
    const std::uint64_t headersEnd =
        std::max<std::uint64_t>(kestral::kCineonInformationBytes,
                                (Stated(fields.genericSize) ? std::uint64_t{fields.genericSize} : 0) +
                                    (Stated(fields.industrySize) ? std::uint64_t{fields.industrySize} : 0));
    if (el.dataOffset < headersEnd)
        return RefuseDamaged(L"its image data offset " + GroupedDigits(el.dataOffset) +
                             L" lies inside its headers of " + GroupedDigits(headersEnd) + L" bytes");
    // The Cineon packing codes are translated to the small numbers used in Element, so 5 becomes 1
    // and 6 becomes 2.
    switch (fields.packing) {
    case 0: el.packing = 0; break;
    case 5: el.packing = 1; break;
    case 6: el.packing = 2; break;
    default:
        return RefuseDamaged(L"Cineon pictures of packing " + std::to_wstring(fields.packing) +
                             L" are not read (0, 5 and 6 are)");
    }
    switch (fields.channels) {
    case 1:
        el.components = 1;
        el.descriptor = kLuma;
        break;
    case 3:
        el.components = 3;
        el.descriptor = kRGB;
        p.rgb = true;
        break;
    case 4:
        el.components = 4;
        el.descriptor = kRGBA;
        p.rgb = p.hasAlpha = true;
        break;
    default:
        return RefuseDamaged(L"Cineon pictures of " + std::to_wstring(fields.channels) +
                             L" channels are not read (1, 3 and 4 are)");
    }
    // Only 8-bit pictures set levels here; 10-bit ones keep those that Picture starts with.
    if (bits == 8) {
        el.transfer = 2;
        p.levels[1] = 0.0f;
        p.levels[4] = 255.0f;
    } else if (bits == 10) {
        el.transfer = 3;
    } else {
        return RefuseDamaged(L"Cineon pictures of " + std::to_wstring(bits) + L"-bit samples are not read");
    }
    el.bitDepth = bits;
    p.largestBitDepth = bits;
    p.elementCount = 1;
    *picture = p;
    return S_OK;
}

// The length in bytes of one stored line, end-of-line padding included. Counts are widened to 64
// bits first, so a large width times its components cannot overflow.
std::uint64_t BytesPerLine(const Picture& picture, const Element& element, bool alternateLinePadding)
{
    const std::uint64_t n = static_cast<std::uint64_t>(element.components) * picture.width;
    std::uint64_t bytes = 0;
    if (picture.cineon) {
        const std::uint64_t perPixel = (static_cast<std::uint64_t>(element.bitDepth) * element.components + 7) / 8;
        // Four 10-bit components come to five whole bytes, but they are stored three to a 32-bit
        // word, which makes 16/3 bytes a pixel, rounded up: a width of 1920 gives 10240 bytes.
        bytes = perPixel == 5 ? (picture.width * 16ull + 2) / 3 : perPixel * picture.width;
        return bytes + element.endOfLinePadding;
    }
    switch (element.bitDepth) {
    case 1: bytes = (n + 7) / 8; break;
    // Packing 0 runs the bits on across words, while the others put three samples in each word.
    // For 1920 RGB pixels, or 5760 samples, that is 7200 bytes against 7680.
    case 10: bytes = element.packing ? (n + 2) / 3 * 4 : (10 * n + 31) / 32 * 4; break;
    case 12: bytes = element.packing ? 2 * n : (12 * n + 31) / 32 * 4; break;
    default: bytes = n * element.bitDepth / 8; break;
    }
    const bool eight = element.bitDepth == 8;
    // By default 8-bit lines are rounded up to whole words and the other depths are not;
    // alternateLinePadding swaps the two. The flags from FindLinePadding go first: byteLines
    // forbids rounding and wordLines forces it. An 8-bit RGB line of 1921 pixels is 5763 bytes
    // plain and 5764 rounded.
    if (!element.byteLines && (eight != alternateLinePadding || element.wordLines))
        bytes = (bytes + 3) / 4 * 4;
    return bytes + element.endOfLinePadding;
}

// Call this once the header is read and the file's length is known. It judges only pictures whose
// single element is in slot 0, since with several elements the end of one is not the end of the
// file.
void FindLinePadding(Picture* picture, std::uint64_t fileBytes)
{
    Element& e = picture->slots[0];
    if (picture->cineon || !e.used || picture->slots[1].used || picture->slots[2].used || picture->slots[3].used)
        return;
    // Cleared before measuring because BytesPerLine obeys them; a result left from an earlier call
    // would distort the plain length below.
    e.wordLines = e.byteLines = false;
    const bool twoBytes = e.bitDepth == 16 || (e.bitDepth == 12 && e.packing != 0);
    const bool oneByte = e.bitDepth == 8;
    if ((!twoBytes && !oneByte) || e.endOfLinePadding != 0 || e.dataOffset > fileBytes)
        return;
    // Writers differ on whether lines that are not whole words are padded: they are
    // where the data runs to the file's end at the padded length, else they are not.
    const std::uint64_t plain = BytesPerLine(*picture, e, oneByte);
    const std::uint64_t words = (plain + 3) / 4 * 4;
    const std::uint64_t held = fileBytes - e.dataOffset;
    // Two-byte samples are unpadded by default and need an exact match to be called padded: 1921
    // luma samples take 3842 or 3844 bytes, and 1080 lines must hold exactly 4151520. One-byte
    // samples are padded by default and lose that only when the file is too short for it.
    if (twoBytes)
        e.wordLines = plain != words && held == words * picture->height;
    else
        e.byteLines = plain != words && held < words * picture->height;
}

// Rebuilds the picture's elements for export and gives each its data offset. The picture's width,
// height and cineon flag must be set beforehand, because the offsets are computed from them
// through BytesPerLine.
void LayoutElements(Picture* picture, ExportLayout* layout, bool withAlpha, bool alternateLinePadding)
{
    // Planar colour forces alpha into an element of its own. The outcome is written back to the
    // layout, so planarAlpha is also cleared when there is no alpha to store.
    const bool separateAlpha = withAlpha && (layout->planar || layout->planarAlpha);
    layout->planarAlpha = separateAlpha;
    int transfer = 0;
    switch (layout->transferSetting) {
    case 0: transfer = 2; break;
    case 3: transfer = 6; break;
    case 4: transfer = 1; break;
    default: transfer = 0; break;
    }
    // Slots left from reading a file are wiped, together with their padding flags, which would
    // otherwise change the line lengths of the export.
    for (Element& e : picture->slots)
        e = Element{};
    auto make = [&](int components, int descriptor) {
        Element e;
        e.used = true;
        e.components = components;
        e.descriptor = descriptor;
        e.bitDepth = layout->bitDepth;
        e.packing = layout->packing;
        e.transfer = transfer;
        return e;
    };
    picture->planar = layout->planar;
    picture->separateAlpha = separateAlpha;
    picture->hasAlpha = withAlpha;
    picture->rgb = true;
    picture->reversed = !layout->planar && layout->bgr;
    if (layout->planar) {
        picture->slots[0] = make(1, kRed);
        picture->slots[1] = make(1, kGreen);
        picture->slots[2] = make(1, kBlue);
    } else if (withAlpha && !separateAlpha) {
        picture->slots[0] = make(4, layout->bgr ? kABGR : kRGBA);
    } else {
        picture->slots[0] = make(3, layout->bgr ? kBGR : kRGB);
    }
    if (separateAlpha) {
        Element a = make(1, kAlpha);
        // Alpha has its own depth, which may differ from the colour's; at one bit the packing is
        // always 0.
        a.bitDepth = layout->alphaBitDepth;
        a.transfer = 2;
        if (a.bitDepth == 1)
            a.packing = 0;
        picture->slots[layout->planar ? 3 : 1] = a;
    }
    picture->elementCount = (layout->planar ? 3 : 1) + (separateAlpha ? 1 : 0);
    picture->largestBitDepth = 0;
    std::uint64_t offset = kHeaderBytes;
    for (Element& e : picture->slots) {
        if (!e.used)
            continue;
        e.dataOffset = static_cast<std::uint32_t>(offset);
        // Each element starts on a four-byte boundary: from an offset divisible by four, 10 bytes
        // of pixels put the next element 12 bytes further on.
        offset = (offset + BytesPerLine(*picture, e, alternateLinePadding) * picture->height + 3) / 4 * 4;
        picture->largestBitDepth = std::max(picture->largestBitDepth, e.bitDepth);
    }
}

// The end of the last pixel byte, without the rounding LayoutElements adds between elements; with
// no element in use it is the end of the header.
std::uint64_t DataEnd(const Picture& picture, bool alternateLinePadding)
{
    std::uint64_t end = kHeaderBytes;
    for (const Element& e : picture.slots)
        if (e.used)
            end = std::max<std::uint64_t>(end, e.dataOffset +
                                                   BytesPerLine(picture, e, alternateLinePadding) * picture.height);
    return end;
}

std::uint64_t RoundedFileSize(const Picture& picture, bool alternateLinePadding)
{
    // Rounds up to whole blocks of 8192 bytes: an end at 8193 gives 16384, and one at exactly 8192
    // stays.
    return (DataEnd(picture, alternateLinePadding) + 8191) / 8192 * 8192;
}

// Looks up the signal standard code and horizontal sampling rate for the picture. A standard of 0
// and a rate of NaN mean no match, and WriteDpxHeader stores that NaN as an undefined field. The
// height must not be zero.
void VideoSignal(const Picture& picture, int* standard, double* horizontalRate)
{
    *standard = 0;
    *horizontalRate = std::nan("");
    // The shape as displayed, with the pixel aspect applied: 720 by 486 at 0.9 gives 648 / 486,
    // which is 4:3.
    const double d = static_cast<double>(picture.width) * picture.pixelAspect / picture.height;
    const bool fourThree = Near(d, 4.0 / 3.0);
    const bool sixteenNine = Near(d, 16.0 / 9.0);
    const double r = picture.frameRate;
    const std::uint32_t w = picture.width, h = picture.height;
    if (w == 720 && h == 486 && picture.fieldOrder == 0 && Near(r, 29.97002997)) {
        *standard = fourThree ? 50 : sixteenNine ? 100 : 0;
        *horizontalRate = 13500000.0;
    } else if (w == 720 && h == 576 && picture.fieldOrder == 1 && Near(r, 25.0)) {
        *standard = fourThree ? 51 : sixteenNine ? 101 : 0;
        *horizontalRate = 13500000.0;
    } else if (w == 1280 && h == 720 && picture.fieldOrder == 2 && sixteenNine) {
        *standard = 202;
        // The fractional frame rates take the whole-rate figure divided by 1.001, so 74250000
        // becomes 74175824. A frame rate in neither list still gets its standard code but leaves
        // the sampling rate NaN.
        if (Near(r, 23.976024) || Near(r, 59.94) || Near(r, 29.97002997))
            *horizontalRate = 74175824.0;
        else if (Near(r, 24) || Near(r, 25) || Near(r, 30) || Near(r, 50) || Near(r, 60))
            *horizontalRate = 74250000.0;
    } else if (w == 1920 && h == 1080 && picture.fieldOrder == 2 && sixteenNine) {
        *standard = 203;
        if (Near(r, 23.976024) || Near(r, 29.97))
            *horizontalRate = 74175824.0;
        else if (Near(r, 24) || Near(r, 25) || Near(r, 30))
            *horizontalRate = 74250000.0;
        else if (Near(r, 50) || Near(r, 60))
            *horizontalRate = 148500000.0;
        else if (Near(r, 59.94))
            *horizontalRate = 148351648.0;
    } else if (w == 1920 && h == 1080 && picture.fieldOrder == 0 && sixteenNine) {
        *standard = 151;
        if (Near(r, 59.94))
            *horizontalRate = 74175824.0;
        else if (Near(r, 50) || Near(r, 60))
            *horizontalRate = 74250000.0;
    }
}

// Builds the whole header in memory, in the byte order of the layout. The picture must have been
// through LayoutElements. Bytes not written stay zero, so a field without a value has to be filled
// with all ones explicitly to read as undefined.
std::vector<std::uint8_t> WriteDpxHeader(const Picture& picture, const ExportLayout& layout, std::uint64_t fileSize,
                                         const std::string& creation)
{
    const bool big = layout.bigEndian;
    std::vector<std::uint8_t> h(kHeaderBytes, 0);
    std::uint8_t* b = h.data();
    auto undefined32 = [&](std::size_t at, int count) {
        for (int i = 0; i < count; ++i)
            Store32(b + at + 4 * i, kUndefined32, big);
    };
    Store32(b, kDpxMagic, big);
    Store32(b + 4, static_cast<std::uint32_t>(kHeaderBytes), big);
    std::memcpy(b + 8, "V2.0", 4);
    Store32(b + 16, static_cast<std::uint32_t>(fileSize), big);
    // These sizes are what FindDpxSections later relies on to find the film and television
    // sections in a file written here.
    Store32(b + 24, 1664, big);
    Store32(b + 28, 384, big);
    still::PutTextField(b + 136, creation, 24);
    still::PutTextField(b + 160, "Vorn KQ", 100);
    Store32(b + 660, kUndefined32, big);

    Store16(b + 770, static_cast<std::uint16_t>(picture.elementCount), big);
    Store32(b + 772, picture.width, big);
    Store32(b + 776, picture.height, big);
    const bool printingDensity = layout.transferSetting == 4;
    int n = 0;
    for (const Element& e : picture.slots) {
        if (!e.used)
            continue;
        // The index n advances only for slots in use, so the element records lie one after another
        // as the element count promises.
        std::uint8_t* el = b + kestral::kDpxElementsAt + kestral::kDpxElementBytes * n++;
        if (printingDensity)
            StoreFloat(el + 8, 0.0f, big);
        else
            Store32(el + 8, kUndefined32, big);
        // The highest code value, such as 1023 for 10 bits; 32-bit elements get 1, since a shift
        // by 32 is not defined.
        Store32(el + 12, e.bitDepth >= 32 ? 1u : (1u << e.bitDepth) - 1, big);
        if (printingDensity)
            StoreFloat(el + 16, 2.048f, big);
        else
            Store32(el + 16, kUndefined32, big);
        el[20] = static_cast<std::uint8_t>(e.descriptor);
        el[21] = el[22] = static_cast<std::uint8_t>(e.transfer);
        el[23] = static_cast<std::uint8_t>(e.bitDepth);
        Store16(el + 24, static_cast<std::uint16_t>(e.packing), big);
        Store32(el + 28, e.dataOffset, big);
    }

    undefined32(1408, 6);
    still::PutTextField(b + 1556, layout.sourceName, 32);
    for (int i = 0; i < 4; ++i)
        Store16(b + 1620 + 2 * i, 0xFFFF, big);
    if (std::fabs(picture.pixelAspect) < DBL_EPSILON) {
        undefined32(1628, 2);
    } else {
        // The ratio is kept to four decimals, cut off rather than rounded, and shortened by tens
        // and twos: 0.9 becomes 9000 / 10000 and then 9 / 10. Other common factors may stay, as in
        // 15 / 10 for 1.5, with no effect on the quotient a reader computes.
        std::uint32_t hr = static_cast<std::uint32_t>(picture.pixelAspect * 10000.0);
        std::uint32_t vr = 10000;
        while (hr != 0 && hr % 10 == 0 && vr % 10 == 0)
            hr /= 10, vr /= 10;
        while (hr != 0 && hr % 2 == 0 && vr % 2 == 0)
            hr /= 2, vr /= 2;
        Store32(b + 1628, hr, big);
        Store32(b + 1632, vr, big);
    }
    undefined32(1636, 2);

    // The key number fields at the start of the film section stay zero, which ReadDpxHeader takes
    // as no key number; RewriteEdgeCode can fill them in afterwards.
    undefined32(1712, 5);

    std::uint8_t* tv = b + kTelevisionHeaderOffset;
    Store32(tv, picture.timecode, big);
    Store32(tv + 4, kUndefined32, big);
    const bool interlaced = picture.fieldOrder == 0 || picture.fieldOrder == 1;
    // An unknown field order of 3 is written like a picture that is not interlaced.
    tv[8] = interlaced ? 1 : 0;
    tv[9] = picture.fieldOrder == 0 ? 2 : picture.fieldOrder == 1 ? 1 : 0;
    int standard = 0;
    double horizontal = 0;
    VideoSignal(picture, &standard, &horizontal);
    tv[10] = static_cast<std::uint8_t>(standard);
    if (std::isnan(horizontal))
        Store32(tv + 12, kUndefined32, big);
    else
        StoreFloat(tv + 12, static_cast<float>(horizontal), big);
    if (picture.frameRate > 0) {
        // For an interlaced picture the first rate counts fields, twice the frame rate: 25 frames
        // a second are stored as 50 here and as 25 in the next field.
        StoreFloat(tv + 16, static_cast<float>(interlaced ? 2 * picture.frameRate : picture.frameRate), big);
        StoreFloat(tv + 20, static_cast<float>(picture.frameRate), big);
    } else {
        // The helper counts from the start of the header and not from tv, hence the section's
        // offset in the argument.
        undefined32(kTelevisionHeaderOffset + 16, 2);
    }
    Store32(tv + 24, kUndefined32, big);
    for (int i = 0; i < 5; ++i) {
        if (layout.writeLevels)
            StoreFloat(tv + 28 + 4 * i, layout.levels[i], big);
        else
            Store32(tv + 28 + 4 * i, kUndefined32, big);
    }
    Store32(tv + 48, kUndefined32, big);
    return h;
}

// Writes slot 0 alone, so a separate alpha element has no place in this header. The image offset
// is always kHeaderBytes and is not taken from the element.
std::vector<std::uint8_t> WriteCineonHeader(const Picture& picture, const ExportLayout& layout, std::uint64_t fileSize)
{
    const bool big = layout.bigEndian;
    std::vector<std::uint8_t> h(kHeaderBytes, 0);
    std::uint8_t* b = h.data();
    const Element& e = picture.slots[0];
    Store32(b, kCineonMagic, big);
    Store32(b + 4, static_cast<std::uint32_t>(kHeaderBytes), big);
    // Two blocks of 1024 bytes, which put the industry section at byte 1024, where
    // ReadCineonHeader then looks for the frame rate.
    Store32(b + 8, 1024, big);
    Store32(b + 12, 1024, big);
    Store32(b + 20, static_cast<std::uint32_t>(fileSize), big);
    std::memcpy(b + 24, "V4.5", 4);
    b[193] = static_cast<std::uint8_t>(e.components);
    const bool printingDensity = layout.transferSetting == 4;
    for (int c = 0; c < e.components; ++c) {
        // Each channel has a record of 28 bytes, and all of them repeat the same size and depth
        // because the element is interleaved.
        std::uint8_t* ch = b + 196 + 28 * c;
        ch[1] = static_cast<std::uint8_t>(c < 3 ? c + 1 : 0);
        ch[2] = static_cast<std::uint8_t>(e.bitDepth);
        Store32(ch + 4, picture.width, big);
        Store32(ch + 8, picture.height, big);
        StoreFloat(ch + 12, 0.0f, big);
        if (printingDensity)
            StoreFloat(ch + 16, 0.0f, big);
        else
            Store32(ch + 16, kUndefined32, big);
        StoreFloat(ch + 20, static_cast<float>((1u << e.bitDepth) - 1), big);
        if (printingDensity)
            StoreFloat(ch + 24, 2.048f, big);
        else
            Store32(ch + 24, kUndefined32, big);
    }
    for (int i = 0; i < 8; ++i)
        Store32(b + 420 + 4 * i, kUndefined32, big);
    // This packing is written whatever the layout's packing says; ReadCineonHeader translates it
    // to 1.
    b[681] = 5;
    for (int i = 0; i < 3; ++i)
        Store32(b + 972 + 4 * i, kUndefined32, big);
    b[1024] = 0xFF;
    b[1026] = 0xFF;
    Store32(b + 1028, kUndefined32, big);
    Store32(b + 1032, kUndefined32, big);
    Store32(b + 1068, kUndefined32, big);
    if (picture.frameRate > 0)
        StoreFloat(b + 1072, static_cast<float>(picture.frameRate), big);
    else
        Store32(b + 1072, kUndefined32, big);
    return h;
}

namespace {

// Opens a DPX file for an in-place edit and reads its first 1664 bytes; the
// file must be DPX with at most one image element.
FILE* OpenForEdit(const std::wstring& path, std::uint8_t* head, bool* big)
{
    const std::string native = still::NativePath(path);
    if (native.empty())
        return nullptr;
    // The user's own media file is edited in place: only a regular file, never through a link
    // laid under its name.
    const int fd = platform::OpenRegularFile(native, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    // Once fdopen succeeds the stream owns the descriptor and fclose closes both; until then a
    // failure must close the descriptor itself.
    FILE* file = fd >= 0 && platform::ClearNonBlocking(fd) ? ::fdopen(fd, "r+b") : nullptr;
    if (!file) {
        if (fd >= 0)
            ::close(fd);
        return nullptr;
    }
    kestral::DpxHeaderFields fields;
    // On success the stream stands just behind these bytes, at the start of the film section, and
    // RewriteEdgeCode reads on from there. The caller then owns the stream and must close it.
    if (std::fread(head, 1, kFilmHeaderOffset, file) == kFilmHeaderOffset &&
        kestral::ReadDpxFields(head, kFilmHeaderOffset, &fields) && fields.elementCount <= 1) {
        *big = fields.bigEndian;
        return file;
    }
    std::fclose(file);
    return nullptr;
}

} // namespace

// Replaces the key number in a file's film section. A file whose industry header is shorter than
// 384 bytes is left unchanged, and the result is still S_OK.
HRESULT RewriteEdgeCode(const std::wstring& path, const HJ::EdgeCode& code)
{
    std::uint8_t head[kFilmHeaderOffset];
    bool big = true;
    FILE* file = OpenForEdit(path, head, &big);
    if (!file)
        return E_FAIL;
    HRESULT hr = S_OK;
    if (Load32(head + 28, big) >= 384) {
        std::uint8_t film[256];
        // The whole section is read first so that the bytes outside the key number go back as they
        // were.
        if (std::fread(film, 1, sizeof film, file) != sizeof film) {
            hr = E_FAIL;
        } else {
            // Fixed-width fields without room for a terminator; each size must match the copy
            // below.
            char mgr[2], type[2], prefix[6], count[4], offset[2];
            code.GetDPXFilmMgrId(mgr);
            code.GetDPXFilmType(type);
            code.GetDPXPrefix(prefix);
            code.GetDPXCount(count);
            code.GetDPXOffset(offset);
            std::memcpy(film, mgr, 2);
            std::memcpy(film + 2, type, 2);
            std::memcpy(film + 4, offset, 2);
            std::memcpy(film + 6, prefix, 6);
            std::memcpy(film + 12, count, 4);
            // Besides going back to the section's start, the seek is required by C between reading
            // and writing on one stream.
            if (std::fseek(file, static_cast<long>(kFilmHeaderOffset), SEEK_SET) != 0 ||
                std::fwrite(film, 1, sizeof film, file) != sizeof film)
                hr = E_FAIL;
        }
    }
    // Buffered bytes may reach the file only on closing, so a failure here means the edit may be
    // incomplete and is reported.
    if (std::fclose(file) != 0)
        hr = E_FAIL;
    return hr;
}

// Replaces the source name by writing back the whole block OpenForEdit read, in which only these
// 32 bytes have changed.
HRESULT RewriteSourceName(const std::wstring& path, const std::string& name)
{
    std::uint8_t head[kFilmHeaderOffset];
    bool big = true;
    FILE* file = OpenForEdit(path, head, &big);
    if (!file)
        return E_FAIL;
    // Cleared first so that a shorter name leaves no tail of the old one behind it.
    std::memset(head + 1556, 0, 32);
    still::PutTextField(head + 1556, name, 32);
    HRESULT hr = S_OK;
    if (std::fseek(file, 0, SEEK_SET) != 0 || std::fwrite(head, 1, sizeof head, file) != sizeof head)
        hr = E_FAIL;
    if (std::fclose(file) != 0)
        hr = E_FAIL;
    return hr;
}

} // namespace harlen::dpx
