/*
 * Prints the 2048-byte header of one DPX frame as text lines in a caller's wide-character buffer.
 * DumpDPXHeader selects the frame's file, learns the byte order from the magic number and then
 * walks the five header sections by fixed offsets. Lines go through CTextDumpBuffer, whose field
 * helpers leave out empty text and numbers with all bits set, the DPX mark for an undefined value.
 * Text that does not fit is cut and remembered, which turns the final result into E_ABORT.
 */
#include "still/dpx_dump.h"

#include "still/dpx_parser.h"
#include "still/still_files.h"

#include <kestral/dpx_header.h>

#include <cstdarg>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace {

using harlen::still::Load16;
using harlen::still::Load32;

// Widens one byte at a time, which suits the plain ASCII labels used here. The step through
// unsigned char keeps a byte of 0x80 or more from turning into a negative value. The name must not
// be null.
std::wstring WideName(const char* name)
{
    std::wstring out;
    while (*name)
        out += static_cast<wchar_t>(static_cast<unsigned char>(*name++));
    return out;
}

// Indexed directly by the header's orientation code, so the order of the entries is fixed and the
// caller tests for a code below 8 first.
const wchar_t* const kOrientations[8] = {L"left to right, top to bottom", L"right to left, top to bottom",
                                         L"left to right, bottom to top", L"right to left, bottom to top",
                                         L"top to bottom, left to right", L"top to bottom, right to left",
                                         L"bottom to top, left to right", L"bottom to top, right to left"};

// Null means a code without a name, and the caller then prints the number itself. Code 5 has no
// entry and takes that way out.
const wchar_t* DescriptorName(unsigned code)
{
    switch (code) {
    case 0: return L"user defined";
    case 1: return L"red (R)";
    case 2: return L"green (G)";
    case 3: return L"blue (B)";
    case 4: return L"alpha (matte)";
    case 6: return L"luminance (Y)";
    case 7: return L"chrominance (Cb,Cr, subsampled by 2)";
    case 8: return L"depth (Z)";
    case 9: return L"composite video";
    case 50: return L"RGB";
    case 51: return L"RGBA";
    case 52: return L"ABGR";
    case 53: return L"BGR";
    case 100: return L"CbYCrY (4:2:2)";
    case 101: return L"CbYACrYA (4:2:2:4)";
    case 102: return L"CbYCr (4:4:4)";
    case 103: return L"CbYCrA (4:4:4:4)";
    default: break;
    }
    static const wchar_t* const kUser[] = {L"user defined, 2 components", L"user defined, 3 components",
                                           L"user defined, 4 components", L"user defined, 5 components",
                                           L"user defined, 6 components", L"user defined, 7 components",
                                           L"user defined, 8 components"};
    // The range test comes before the lookup, so the index stays within 0 to 6. Code 152 gives
    // index 2, the entry for 4 components.
    return code >= 150 && code <= 156 ? kUser[code - 150] : nullptr;
}

// Serves both the transfer and the colorimetric byte, which share this list. Unlike DescriptorName
// it never returns null, so its result can go straight to a %ls; the undefined value 255 reads as
// "unknown".
const wchar_t* CharacteristicName(unsigned code)
{
    static const wchar_t* const kNames[] = {L"user defined",
                                            L"printing density",
                                            L"linear",
                                            L"logarithmic",
                                            L"unspecified video",
                                            L"SMPTE 274M",
                                            L"ITU-R 709-4",
                                            L"ITU-R 601-5 system B or G (625)",
                                            L"ITU-R 601-5 system M (525)",
                                            L"Composite video (NTSC)",
                                            L"Composite video (PAL)",
                                            L"Z (depth) - linear",
                                            L"Z (depth) - homogeneous"};
    return code <= 12 ? kNames[code] : L"unknown";
}

// Null for an unlisted code, which the caller prints as a number. The undefined value 255 is
// filtered out before the call.
const wchar_t* SignalName(unsigned code)
{
    switch (code) {
    case 0: return L"undefined";
    case 1: return L"NTSC";
    case 2: return L"PAL";
    case 3: return L"PAL-M";
    case 4: return L"SECAM";
    case 50: return L"YCbCr ITU-R 601-5 525-line, 2:1 interlace, 4:3 aspect ratio";
    case 51: return L"YCbCr ITU-R 601-5 625-line, 2:1 interlace, 4:3 aspect ratio";
    case 100: return L"YCbCr ITU-R 601-5 525-line, 2:1 interlace, 16:9 aspect ratio";
    case 101: return L"YCbCr ITU-R 601-5 625-line, 2:1 interlace, 16:9 aspect ratio";
    case 150: return L"YCbCr ITU-R 1050-line, 2:1 interlace, 16:9 aspect ratio)";
    case 151: return L"YCbCr ITU-R 1125-line, 2:1 interlace, 16:9 aspect ratio (SMPTE 274M)";
    case 152: return L"YCbCr ITU-R 1250-line, 2:1 interlace, 16:9 aspect ratio";
    case 153: return L"YCbCr ITU-R 1125-line, 2:1 interlace, 16:9 aspect ratio (SMPTE 240M)";
    case 200: return L"YCbCr 525-line, 1:1 progressive, 16:9 aspect ratio";
    case 201: return L"YCbCr 625-line, 1:1 progressive, 16:9 aspect ratio";
    case 202: return L"YCbCr 750-line, 1:1 progressive, 16:9 aspect ratio (SMPTE 296M)";
    case 203: return L"YCbCr 1125-line, 1:1 progressive, 16:9 aspect ratio (SMPTE 274M)";
    default: return nullptr;
    }
}

} // namespace

// The buffer stays the caller's and must outlive this object. It is made an empty string at once,
// so it is terminated even if nothing is appended. A null buffer or zero capacity is accepted:
// every append then returns without writing.
CTextDumpBuffer::CTextDumpBuffer(wchar_t* buffer, std::size_t capacity) : m_buffer(buffer), m_capacity(capacity)
{
    if (m_buffer && m_capacity)
        m_buffer[0] = 0;
}

// Formats into a scratch vector first and copies afterwards, so the caller's buffer never depends
// on how vswprintf treats a short one. After the first cut all later pieces are ignored, which
// keeps the result an unbroken beginning of the full text.
void CTextDumpBuffer::AppendFormat(const wchar_t* format, ...)
{
    if (m_overflowed || !m_buffer || m_capacity == 0)
        return;
    std::vector<wchar_t> text(256);
    // A too small buffer makes vswprintf return a negative number, not the size needed, so the
    // scratch grows fourfold and the call is repeated. The argument list is used up by each
    // attempt and must be started anew inside the loop.
    for (;;) {
        va_list args;
        va_start(args, format);
        const int n = std::vswprintf(text.data(), text.size(), format, args);
        va_end(args);
        if (n >= 0 && static_cast<std::size_t>(n) < text.size()) {
            text.resize(static_cast<std::size_t>(n));
            break;
        }
        // Formatting can also fail for reasons other than size, and this limit ends the loop then.
        // Sizes run 256, 1024 and so on up to 4194304; if that attempt fails as well, the piece is
        // dropped.
        if (text.size() > (1u << 20))
            return;
        text.resize(text.size() * 4);
    }
    // The length stays at most capacity - 1, so the room is at least 1 and room - 1 cannot wrap.
    // With capacity 10 and length 7 the room is 3: two characters fit with their terminator, while
    // of three only two are copied and the overflow is noted.
    const std::size_t room = m_capacity - m_length; // characters left, the terminator's place included
    if (text.size() < room) {
        std::wmemcpy(m_buffer + m_length, text.data(), text.size());
        m_length += text.size();
        m_buffer[m_length] = 0;
        return;
    }
    std::wmemcpy(m_buffer + m_length, text.data(), room - 1);
    m_buffer[m_capacity - 1] = 0;
    m_length = m_capacity - 1;
    m_overflowed = true;
}

// A field that fills its whole width has no terminator, so the loop stops at the width as well as
// at a zero byte. Each byte becomes the character of the same code. The first byte is read before
// any width test, so the width must be at least 1.
void CTextDumpBuffer::AppendText(const char* name, const std::uint8_t* field, std::size_t width)
{
    if (!field[0])
        return;
    std::wstring value;
    for (std::size_t i = 0; i < width && field[i]; ++i)
        value += static_cast<wchar_t>(field[i]);
    AppendFormat(L"  %ls: %ls\r\n", WideName(name).c_str(), value.c_str());
}

// Zero is a real value and is printed; only the all-ones pattern drops the line.
void CTextDumpBuffer::AppendU32(const char* name, std::uint32_t value)
{
    if (value != 0xFFFFFFFFu)
        AppendFormat(L"  %ls: %u\r\n", WideName(name).c_str(), value);
}

void CTextDumpBuffer::AppendU8(const char* name, std::uint8_t value)
{
    if (value != 0xFF)
        AppendFormat(L"  %ls: %u\r\n", WideName(name).c_str(), static_cast<unsigned>(value));
}

// Takes the raw bits because the undefined pattern is a NaN as a float, which compares equal to
// nothing. The bits must already be in host order, as the u32 reader delivers them: 0x41C00000
// prints 24.000000.
void CTextDumpBuffer::AppendFloat(const char* name, std::uint32_t bits, bool)
{
    if (bits == 0xFFFFFFFFu)
        return;
    float value;
    std::memcpy(&value, &bits, 4);
    AppendFormat(L"  %ls: %f\r\n", WideName(name).c_str(), static_cast<double>(value));
}

// Leaves the parser on the asked frame's file, since SelectFile changes the current path. On
// E_FAIL the buffer still ends with a line telling why, after the file name if the magic number
// was the cause.
HRESULT DumpDPXHeader(CKQDPXFileParser* parser, LONG frame, wchar_t* buffer, std::size_t capacity)
{
    CTextDumpBuffer out(buffer, capacity);
    if (!parser || FAILED(parser->SelectFile(frame))) {
        out.AppendFormat(L"No file selected\r\n");
        return E_FAIL;
    }
    std::vector<std::uint8_t> bytes;
    // A shorter file is refused here, so none of the fixed offsets below needs a bounds check of
    // its own.
    if (FAILED(harlen::still::ReadFileStart(parser->CurrentPath(), 2048, &bytes)) || bytes.size() < 2048) {
        out.AppendFormat(L"Read error\r\n");
        return E_FAIL;
    }
    const std::uint8_t* b = bytes.data();
    out.AppendFormat(L"File name: %ls\r\n", parser->CurrentPath().c_str());
    bool big = false;
    // The order must be known before the first u32 or u16 call, because both readers below capture
    // `big` by reference and swap by it.
    if (!kestral::DpxByteOrder(b, &big)) {
        out.AppendFormat(L"Invalid magic number header (not a DPX file).\r\n");
        return E_FAIL;
    }
    auto u32 = [&](std::size_t at) { return Load32(b + at, big); };
    // Widened to unsigned so that the value matches the %u it is often printed with.
    auto u16 = [&](std::size_t at) { return static_cast<unsigned>(Load16(b + at, big)); };
    out.AppendFormat(L"Endianness: %ls", big ? L"big\r\n\r\n" : L"little\r\n\r\n");

    out.AppendFormat(L"[ File information header ]\r\n\r\n");
    // These sizes bypass AppendU32, so their lines are always present; an undefined size shows as
    // 4294967295.
    out.AppendFormat(L"  generic header size: %u bytes\r\n", u32(24));
    out.AppendFormat(L"  industry header size: %u bytes\r\n", u32(28));
    out.AppendFormat(L"  user data size: %u bytes\r\n", u32(32));
    out.AppendFormat(L"  offset to data: %u bytes\r\n", u32(4));
    out.AppendText("format version", b + 8, 8);
    out.AppendFormat(L"  file size: %u bytes\r\n", u32(16));
    out.AppendFormat(L"  ditto key: %ls\r\n", u32(20) ? L"true" : L"false");
    out.AppendText("file name (internal)", b + 36, 100);
    out.AppendText("creation time", b + 136, 24);
    out.AppendText("creator", b + 160, 100);
    out.AppendText("project name", b + 260, 100);
    out.AppendText("copyright", b + 460, 100);
    out.AppendU32("encryption key", u32(660));

    out.AppendFormat(L"\r\n[ Image information header ]\r\n\r\n");
    const unsigned orientation = u16(768);
    out.AppendFormat(L"  orientation: %ls\r\n", orientation < 8         ? kOrientations[orientation]
                                                : orientation == 0xFFFF ? L"undefined"
                                                                        : L"unknown");
    out.AppendFormat(L"  size in pixels: %ux%u\r\n", u32(772), u32(776));
    const unsigned elements = u16(770);
    out.AppendFormat(L"  nb of elements: %u\r\n", elements);
    // The count is printed as stored, but the header has room for eight elements only. A count of
    // 65535 therefore still lists eight, and the last one ends at byte 1356.
    for (unsigned n = 0; n < elements && n < 8; ++n) {
        // Element records are 72 bytes long and start at byte 780, so element 2 is read from 924.
        // The offsets added to `e` below are relative to that record.
        const std::size_t e = 780 + 72 * n;
        out.AppendFormat(L"\r\n[ Image element %u ]\r\n\r\n", n);
        out.AppendFormat(L"  data sign: %ls\r\n", u32(e) ? L"signed" : L"unsigned");
        out.AppendU32("low data code value", u32(e + 4));
        out.AppendFloat("low quantity represented", u32(e + 8), big);
        out.AppendU32("high data code value", u32(e + 12));
        out.AppendFloat("high quantity represented", u32(e + 16), big);
        if (const wchar_t* name = DescriptorName(b[e + 20]))
            out.AppendFormat(L"  descriptor: %ls\r\n", name);
        else
            out.AppendFormat(L"  descriptor: unknown (%u)\r\n", static_cast<unsigned>(b[e + 20]));
        out.AppendFormat(L"  transfer characteristic: %ls\r\n", CharacteristicName(b[e + 21]));
        out.AppendFormat(L"  colorimetric specification: %ls\r\n", CharacteristicName(b[e + 22]));
        // A depth of 10 prints "10", while 32 or 64 gets the float mark, because DPX stores
        // integer samples in at most 16 bits.
        if (b[e + 23] != 255)
            out.AppendFormat(L"  bit depth: %u%ls\r\n", static_cast<unsigned>(b[e + 23]),
                             b[e + 23] > 16 ? L" (float)" : L"");
        static const wchar_t* const kPacking[] = {L"packed into 32-bit words", L"filled to 32-bit words, method A",
                                                  L"filled to 32-bit words, method B"};
        // Read once into a variable so that the value tested against the table's size is the one
        // used as its index.
        const unsigned packing = u16(e + 24);
        out.AppendFormat(L"  packing: %ls\r\n", packing < 3 ? kPacking[packing] : L"unknown");
        const unsigned encoding = u16(e + 26);
        out.AppendFormat(L"  encoding: %ls\r\n", encoding == 0   ? L"none"
                                                 : encoding == 1 ? L"run-length (RLE)"
                                                                 : L"unknown");
        out.AppendFormat(L"  offset to data: %u\r\n", u32(e + 28));
        out.AppendFormat(L"  end-of-line padding: %u\r\n", u32(e + 32));
        out.AppendFormat(L"  end-of-image padding: %u\r\n", u32(e + 36));
        out.AppendText("description", b + e + 40, 32);
    }

    out.AppendFormat(L"\r\n[ Image source information header ]\r\n\r\n");
    out.AppendU32("X offset", u32(1408));
    out.AppendU32("Y offset", u32(1412));
    out.AppendFloat("X center", u32(1416), big);
    out.AppendFloat("Y center", u32(1420), big);
    out.AppendU32("X original size", u32(1424));
    out.AppendU32("Y original size", u32(1428));
    out.AppendText("source image file name", b + 1432, 100);
    out.AppendText("source image creation time", b + 1532, 24);
    out.AppendText("input device name", b + 1556, 32);
    out.AppendText("input device serial number", b + 1588, 32);
    out.AppendFormat(L"  border validity (L,R,T,B):");
    // The separator is printed ahead of each value but the first, so no comma trails. Stored
    // values 0, 0, undefined, 16 give " 0, 0, ?, 16", which keeps every border in its place where
    // a skipped value would shift the rest.
    for (int i = 0; i < 4; ++i) {
        const unsigned v = u16(1620 + 2 * i);
        const wchar_t* separator = i ? L"," : L"";
        if (v == 0xFFFF)
            out.AppendFormat(L"%ls ?", separator);
        else
            out.AppendFormat(L"%ls %u", separator, v);
    }
    out.AppendFormat(L"\r\n");
    out.AppendFormat(L"  pixel aspect ratio:");
    // The two halves of the ratio are tested apart, since either may be undefined: 1 over an
    // undefined value prints " 1/?".
    if (u32(1628) == 0xFFFFFFFFu)
        out.AppendFormat(L" ?");
    else
        out.AppendFormat(L" %u", u32(1628));
    if (u32(1632) == 0xFFFFFFFFu)
        out.AppendFormat(L"/?\r\n");
    else
        out.AppendFormat(L"/%u\r\n", u32(1632));
    out.AppendU32("X scanned size", u32(1636));
    out.AppendU32("Y scanned size", u32(1640));

    out.AppendFormat(L"\r\n[ Motion-picture film information header ]\r\n\r\n");
    // The film identifiers are short character fields, not numbers, and usually fill their width
    // with no terminator; the width passed to AppendText is what ends them.
    out.AppendText("film mfg. ID code", b + 1664, 2);
    out.AppendText("film type", b + 1666, 2);
    out.AppendText("offset in perfs", b + 1668, 2);
    out.AppendText("prefix", b + 1670, 6);
    out.AppendText("count", b + 1676, 4);
    out.AppendText("format", b + 1680, 32);
    out.AppendU32("frame position in sequence", u32(1712));
    out.AppendU32("sequence length", u32(1716));
    out.AppendU32("held count", u32(1720));
    // The film section has its own frame rate at 1724, apart from the television one at 1940; a
    // file may fill either, both or neither.
    out.AppendFloat("frame rate", u32(1724), big);
    out.AppendFloat("shutter angle (deg)", u32(1728), big);
    out.AppendText("frame ID", b + 1732, 32);
    out.AppendText("slate information", b + 1764, 100);

    out.AppendFormat(L"\r\n[ Television information header ]\r\n\r\n");
    const std::uint32_t tc = u32(1920);
    // The time code packs one digit in each four bits, highest first, so 0x01020312 prints
    // 01:02:03.12. The table goes up to F, so a digit over 9 prints as a letter and does not index
    // past the end.
    if (tc != 0xFFFFFFFFu) {
        wchar_t d[8];
        for (int i = 0; i < 8; ++i)
            d[i] = L"0123456789ABCDEF"[(tc >> (28 - 4 * i)) & 0xF];
        out.AppendFormat(L"  time code: %lc%lc:%lc%lc:%lc%lc.%lc%lc\r\n", d[0], d[1], d[2], d[3], d[4], d[5], d[6],
                         d[7]);
    }
    if (u32(1924) != 0xFFFFFFFFu)
        out.AppendFormat(L"  user bits: 0x%8x\r\n", u32(1924));
    // Any value other than 0 and the undefined 255 counts as 2:1 interlace.
    if (b[1928] != 255)
        out.AppendFormat(L"  interlace: %ls\r\n", b[1928] ? L"2:1" : L"progressive");
    out.AppendU8("first field", b[1929]);
    if (b[1930] != 255) {
        if (const wchar_t* name = SignalName(b[1930]))
            out.AppendFormat(L"  video signal standard: %ls\r\n", name);
        else
            out.AppendFormat(L"  video signal standard: unknown (%u)\r\n", static_cast<unsigned>(b[1930]));
    }
    // The ten floats start at 1932, since byte 1931 only pads the four single-byte fields to a
    // 32-bit boundary.
    out.AppendFloat("horizontal sampling rate (Hz)", u32(1932), big);
    out.AppendFloat("vertical sampling rate (Hz)", u32(1936), big);
    out.AppendFloat("frame rate", u32(1940), big);
    out.AppendFloat("time offset from sync to first pixel (ms)", u32(1944), big);
    out.AppendFloat("gamma", u32(1948), big);
    out.AppendFloat("black level code value", u32(1952), big);
    out.AppendFloat("black gain", u32(1956), big);
    out.AppendFloat("breakpoint", u32(1960), big);
    out.AppendFloat("reference white level code value", u32(1964), big);
    out.AppendFloat("integration time (s)", u32(1968), big);
    // E_ABORT still leaves terminated text in the buffer, cut at its capacity, so a caller can
    // show it or retry with a larger one. E_FAIL, by contrast, means the header was not read.
    return out.HasOverflowed() ? E_ABORT : S_OK;
}
