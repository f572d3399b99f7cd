/*
 * Turns run-length Radiance RGBE files into float pictures and back, behind the still parser's
 * interfaces. GetStreamFormat parses the text header and test-decodes the pixel data before it
 * reports a format; ReadImage parses the header again, decodes the file from memory into an
 * ImageTarget, and applies exposure and colour there. WriteImage runs the other way on a converted
 * copy: colour steps, ToRgbe per pixel, CodePlane per component, then a commit. Settings and LUT
 * choices stay in members until a later read, write or dialog uses them, so set them first.
 * m_header holds the header parsed last, and its dataStart tells both read paths where scanlines
 * begin.
 */
#include "still/hdr_parser.h"

#include "still/image_target.h"
#include "still/still_files.h"
#include "ui/parser_dialogs.h"

#include <corbel/image_files.h>
#include <corbel/lut_helpers.h>
#include <harlen/frame_limits.h>
#include <kestral/image_ids.h>
#include <kestral/pixel_format.h>
#include <kestral/pixel_format_ids.h>
#include <platform/declared_field.h>

#include <QApplication>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>

using namespace harlen;

namespace harlen::hdr {

namespace {

constexpr std::size_t kLineChars = 511;

// The line at `*at` without its newline; false at the end of the bytes.
bool NextLine(const std::uint8_t* bytes, std::size_t size, std::size_t* at, std::string* line, bool* ended = nullptr)
{
    if (*at >= size)
        return false;
    const auto* begin = bytes + *at;
    const auto* end = static_cast<const std::uint8_t*>(std::memchr(begin, '\n', size - *at));
    const std::size_t length = end ? static_cast<std::size_t>(end - begin) : size - *at;
    line->assign(reinterpret_cast<const char*>(begin), length);
    *at += length + (end ? 1 : 0);
    // Tells a line closed by a newline from one cut off by the end of the bytes; both return true,
    // and ReadHeader refuses the second kind.
    if (ended)
        *ended = end != nullptr;
    return true;
}

// Where the digits after position `from` begin (past the spaces before them).
std::size_t HdrDigitsAfter(const std::string& line, std::size_t from)
{
    std::size_t i = from;
    while (i < line.size() && line[i] == ' ')
        ++i;
    return i;
}

// The positive number after position `from` (spaces allowed before it); 0 when
// there is none, -1 for one past 2^31-1.
long NumberAfter(const std::string& line, std::size_t from)
{
    // Digits are taken up to the first other character, so "1080 +X 1920" read from its start
    // gives 1080. A written 0 and a missing number both come back as 0, and ReadHeader refuses
    // either.
    std::size_t i = HdrDigitsAfter(line, from);
    long value = 0;
    bool digits = false;
    for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
        digits = true;
        value = value * 10 + (line[i] - '0');
        // Checked after each digit, so a long string of digits stops the loop early.
        if (value > 0x7FFFFFFF)
            return -1;
    }
    return digits ? value : 0;
}

} // namespace

HRESULT WalkPixelData(std::uint64_t fileBytes, const Header& header, const ReadBytes& read)
{
    const std::uint64_t width = std::uint64_t(header.width);
    // The most one scanline takes: its marker, then each plane in literal packets of 128.
    const std::size_t rowMost = static_cast<std::size_t>(4 + 4 * (width + (width + 127) / 128));
    // The window is 4 MiB for the widths ReadHeader accepts: at 32767 pixels rowMost is 4 + 4 *
    // (32767 + 256) = 132096, far below that.
    std::vector<std::uint8_t> window(std::max<std::size_t>(rowMost, std::size_t(4) << 20));
    std::vector<std::uint8_t> rgbe(static_cast<std::size_t>(width) * 4);
    // The window slides over the file: base is its file offset, have the count of bytes loaded, at
    // the next byte to decode. base + have is therefore the next file offset to read.
    std::uint64_t base = header.dataStart; // the file's byte at window[0]
    std::size_t have = 0, at = 0;
    for (LONG y = 0; y < header.height; ++y) {
        // Refilled only when the undecoded rest drops below rowMost and the file still has bytes.
        // The rest moves to the front first, because a scanline can straddle two reads and has to
        // lie in one piece for DecodeScanline.
        if (have - at < rowMost && base + have < fileBytes) {
            std::memmove(window.data(), window.data() + at, have - at);
            base += at;
            have -= at;
            at = 0;
            const auto more =
                static_cast<std::size_t>(std::min<std::uint64_t>(window.size() - have, fileBytes - base - have));
            if (!read(window.data() + have, more, base + have))
                return E_FAIL;
            have += more;
        }
        // Set by DecodeScanline only when it fails: true picks the words for data that ends early,
        // false the words that number the scanline, counted from 1.
        bool ended = false;
        if (FAILED(DecodeScanline(window.data(), have, &at, header.width, rgbe.data(), &ended)))
            return RefuseDamaged(ended ? PixelDataEndsEarly(fileBytes)
                                       : L"its scanline " + GroupedDigits(std::uint64_t(y) + 1) + L" of " +
                                             GroupedDigits(std::uint64_t(header.height)) +
                                             L" is not a run-length scanline of " + GroupedDigits(width) + L" pixels");
    }
    return S_OK;
}

HRESULT ReadHeader(const std::uint8_t* bytes, std::size_t size, Header* header)
{
    // Nothing is written to `header` until every check has passed, so a refused file leaves the
    // caller's earlier values as they were.
    std::size_t at = 0;
    std::string line;
    if (!NextLine(bytes, size, &at, &line) || line.compare(0, 2, "#?") != 0)
        return size < 2 ? RefuseDamaged(HeaderCutShort(size, 2)) : RefuseDamaged(NotOfFormat(L"a Radiance"));
    // Header lines are not interpreted; the first empty one ends them. A file cut
    // inside them, or before its size line is whole, is named so.
    bool ended = false;
    for (;;) {
        if (!NextLine(bytes, size, &at, &line, &ended) || !ended)
            return RefuseDamaged(L"it ends inside its header, after " + GroupedDigits(size) +
                                 L" bytes, before the empty line that ends its header's lines");
        if (line.empty())
            break;
    }
    // Kept so that the places of the two numbers, found within the line, can be given as offsets
    // from the start of the bytes.
    const std::size_t sizeLine = at;
    if (!NextLine(bytes, size, &at, &line, &ended))
        return RefuseDamaged(L"it ends after its header's lines, at byte " + GroupedDigits(size) +
                             L", before its size line");
    if (!ended)
        return RefuseDamaged(L"it ends inside its size line, at byte " + GroupedDigits(size));
    // Only the text that is searched gets shortened. `at` already stands past the whole line, so
    // dataStart does not depend on this cut.
    if (line.size() > kLineChars)
        line.resize(kLineChars);
    // The last X and the last Y count, wherever they stand; which comes first decides the scan
    // order below.
    const std::size_t x = line.rfind('X');
    const std::size_t y = line.rfind('Y');
    if (x == std::string::npos || y == std::string::npos)
        return RefuseDamaged(L"its size line names no " + std::wstring(x == std::string::npos ? L"X" : L"Y") +
                             L" axis");
    // The size line's numbers are decimal text, each taken from its first digit.
    platform::DeclaredElsewhere("width", sizeLine + HdrDigitsAfter(line, x + 1), "text");
    platform::DeclaredElsewhere("height", sizeLine + HdrDigitsAfter(line, y + 1), "text");
    const long width = NumberAfter(line, x + 1);
    const long height = NumberAfter(line, y + 1);
    if (width < 0 || height < 0)
        return RefuseDamaged(L"its size line claims a side of more than " + GroupedDigits(0x7FFFFFFFu) + L" pixels");
    if (width == 0 || height == 0)
        return RefuseDamaged(PictureSizeClaim(width, height));
    // Bit 4 means rows are the outer axis, bit 2 that Y runs downwards, bit 1 that X runs right to
    // left. "-Y 1080 +X 1920" has Y at 1 and X at 9, with a minus before Y only, which gives 4 + 2
    // = 6, the one value accepted.
    ULONG orientation = 0;
    if (y < x)
        orientation |= 4;
    if (y > 0 && line[y - 1] == '-')
        orientation |= 2;
    if (x > 0 && line[x - 1] == '-')
        orientation |= 1;
    if (orientation != 6)
        return still::RefuseKind(L"Radiance pictures whose size line is not \"-Y <rows> +X <columns>\" are not read");
    // A run-length scanline counts its pixels in 15 bits.
    if (width > kMaxWidth)
        return RefuseDamaged(PictureSizeClaim(width, height) + L", wider than a scanline's " +
                             GroupedDigits(std::uint64_t(kMaxWidth)) + L" pixels");
    header->width = width;
    header->height = height;
    header->orientation = orientation;
    // The first scanline starts right after the size line's newline. ReadImage and WalkPixelData
    // both take this offset as it is, so it must count from the start of the file.
    header->dataStart = at;
    return S_OK;
}

HRESULT DecodeScanline(const std::uint8_t* bytes, std::size_t size, std::size_t* at, LONG width, std::uint8_t* rgbe,
                       bool* ended)
{
    // Works on a copy of the position; `*at` moves only after all four planes decode, so a failed
    // call leaves it at the scanline's marker.
    std::size_t p = *at;
    // A failure that comes of the data's end (a packet whose bytes it cuts off) says so.
    const auto fail = [&](bool atEnd) {
        if (ended)
            *ended = atEnd;
        return E_FAIL;
    };
    if (size - p < 4)
        return fail(true);
    // The marker is 2, 2 and the width with its high byte first: 1920 pixels are marked 2, 2, 7,
    // 128. It must repeat the header's width, since `rgbe` is sized from that width.
    if (bytes[p] != 2 || bytes[p + 1] != 2 || ((bytes[p + 2] << 8) | bytes[p + 3]) != width)
        return fail(false);
    p += 4;
    const auto length = static_cast<std::size_t>(width);
    // The planes follow one another in the data but are stored interleaved, so plane c fills each
    // fourth byte starting at c. x starts again at 0 for each plane, and a packet may not reach
    // into the next one.
    for (int c = 0; c < 4; ++c) {
        std::size_t x = 0;
        while (x < length) {
            if (p >= size)
                return fail(true);
            const unsigned count = bytes[p++];
            // Above 128 is a run, with 128 taken off the count: 131, 7 stands for 7, 7, 7. From 1
            // to 128 that many literal bytes follow, so 3, 7, 8, 9 stands for 7, 8, 9.
            if (count > 128) {
                const std::size_t run = count - 128;
                // Compared with the pixels left rather than by adding to x; this bound is what
                // keeps the writes inside `rgbe`.
                if (run > length - x)
                    return fail(false);
                if (p >= size)
                    return fail(true);
                const std::uint8_t value = bytes[p++];
                for (std::size_t i = 0; i < run; ++i)
                    rgbe[(x + i) * 4 + c] = value;
                x += run;
            } else {
                // A zero count would never move on.
                if (count == 0 || count > length - x)
                    return fail(false);
                // Checked before the copy, so a literal packet cut off by the end of the data
                // counts as an early end, not as bad coding.
                if (count > size - p)
                    return fail(true);
                for (std::size_t i = 0; i < count; ++i)
                    rgbe[(x + i) * 4 + c] = bytes[p + i];
                p += count;
                x += count;
            }
        }
    }
    *at = p;
    return S_OK;
}

void ToRgbe(const float* rgb, std::uint8_t* rgbe)
{
    // Negative and not-a-number components have no RGBE form: they go out as 0;
    // infinite ones as the largest float.
    float c[3];
    for (int i = 0; i < 3; ++i)
        c[i] = std::isnan(rgb[i]) || rgb[i] < 0 ? 0.0f : std::min(rgb[i], FLT_MAX);
    const float v = std::max({c[0], c[1], c[2]});
    // Too small to be worth an exponent: all four bytes become 0, which ReadImage turns back into
    // exact black. It also keeps the division by v below away from zero.
    if (v < 1e-32f) {
        std::memset(rgbe, 0, 4);
        return;
    }
    int exponent = 0;
    const double mantissa = std::frexp(static_cast<double>(v), &exponent);
    // Scales all three components by the largest one's exponent. frexp returns a mantissa from 0.5
    // up to but not including 1, so 255.9999 keeps the largest product under 256 and its byte at
    // 255 or less. For (1.0, 0.5, 0.25) the mantissa is 0.5, the exponent 1 and the factor
    // 127.99995, which gives the bytes 127, 63, 31 and 129.
    const double factor = mantissa * 255.9999 / v;
    for (int i = 0; i < 3; ++i)
        rgbe[i] = static_cast<std::uint8_t>(c[i] * factor);
    rgbe[3] = static_cast<std::uint8_t>(exponent + 128);
}

void CodePlane(const std::uint8_t* data, std::size_t length, std::vector<std::uint8_t>* out)
{
    // A run packet costs two bytes, so breaking a literal packet for a run of two or three gains
    // nothing; shorter runs are normally left among the literals.
    constexpr std::size_t kMinRun = 4;
    std::size_t cur = 0;
    while (cur < length) {
        // After the search, cur..begin is the stretch without a long run, `run` the length of the
        // run at `begin`, and `previous` the length of the short run just before it. If no long
        // run is left, begin ends at length and run at 1.
        std::size_t begin = cur, run = 0, previous = 0;
        // The next run long enough to be worth a packet.
        while (run < kMinRun && begin < length) {
            begin += run;
            previous = run;
            run = 1;
            // Stops at 127 because a run's count byte is 128 plus its length and must fit 255. 200
            // equal bytes therefore go out as runs of 127 and 73.
            while (begin + run < length && run < 127 && data[begin] == data[begin + run])
                ++run;
        }
        // A short run that is all there is before the long one still goes out as a run.
        if (previous > 1 && previous == begin - cur) {
            out->push_back(static_cast<std::uint8_t>(128 + previous));
            out->push_back(data[cur]);
            cur = begin;
        }
        // Literals go out in packets of at most 128, the largest count DecodeScanline takes as a
        // literal. 1, 2, 3, 3, 3, 3 becomes 2, 1, 2 and then the run 132, 3.
        while (cur < begin) {
            const std::size_t literal = std::min<std::size_t>(begin - cur, 128);
            out->push_back(static_cast<std::uint8_t>(literal));
            out->insert(out->end(), data + cur, data + cur + literal);
            cur += literal;
        }
        if (run >= kMinRun) {
            out->push_back(static_cast<std::uint8_t>(128 + run));
            out->push_back(data[begin]);
            // cur equals begin by now, so adding the run puts it just past the bytes already
            // written.
            cur += run;
        }
    }
}

} // namespace harlen::hdr

STDMETHODIMP CKQHdrFileParser::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    // The base class answers for its own interfaces; only the colour interface, which this class
    // adds, is handled here. The cast matters because that interface is a second base with its own
    // pointer, and AddRef counts the reference the caller receives.
    if (riid != IID_IKQColorManagedParser)
        return CKQStillImageParser::QueryInterface(riid, ppv);
    *ppv = static_cast<IKQColorManagedParser*>(this);
    AddRef();
    return S_OK;
}

STDMETHODIMP CKQHdrFileParser::GetStreamFormat(ULONG type, ULONG, void* format)
{
    if (type != 1)
        return E_FAIL;
    if (!format)
        return E_POINTER;
    // The format is taken from the first file of the sequence.
    HRESULT hr = SelectFile(0);
    if (FAILED(hr))
        return hr;
    std::vector<std::uint8_t> bytes;
    std::uint64_t fileBytes = 0;
    // The text header is short: its lines, at most a few of 512 characters, come first.
    constexpr std::size_t kHeaderWindow = 64 * 1024;
    if (FAILED(still::ReadFileStart(CurrentPath(), kHeaderWindow, &bytes, &fileBytes)))
        return E_FAIL;
    if (FAILED(hdr::ReadHeader(bytes.data(), bytes.size(), &m_header))) {
        // The words of a header cut at the window's end are not the file's.
        if (bytes.size() < fileBytes)
            SayWhyRefused(L"its header's lines run past its first " + GroupedDigits(kHeaderWindow) +
                          L" bytes, further than a header's lines go");
        return E_FAIL;
    }
    if (hr = still::CheckFloatFrame(m_header.width, m_header.height); FAILED(hr))
        return hr;
    // Widened before multiplying: a width of 32767 with a height near 2^31 needs about 48 bits for
    // width * height * 4, the size of the RGBE bytes once unpacked.
    const std::uint64_t width = std::uint64_t(m_header.width), height = std::uint64_t(m_header.height);
    if (hr =
            CheckClaimedFrameInFile(width, height, width * height * 4, fileBytes - m_header.dataStart, true, fileBytes);
        FAILED(hr))
        return hr;
    // Its scanlines are walked here, a window of the file at a time, so that one the
    // file cuts short or that is not coded as this reader reads is named before the
    // picture is listed.
    const still::File file = still::OpenRead(CurrentPath());
    if (!file)
        return E_FAIL;
    // The descriptor belongs to `file`, which has to stay open until the walk has returned.
    const int fd = fileno(file.get());
    if (hr = hdr::WalkPixelData(fileBytes, m_header,
                                [&](std::uint8_t* to, std::size_t count, std::uint64_t from) {
                                    return SUCCEEDED(still::ReadAt(fd, to, count, from));
                                });
        FAILED(hr))
        return hr;
    // Filled in only after the header, the size and each scanline have passed, so a refused file
    // leaves the caller's record untouched. 96 bits are three 32-bit float components.
    auto* record = static_cast<tagKQImageStreamFormat*>(format);
    record->frames = FrameCount();
    record->width = m_header.width;
    record->height = m_header.height;
    record->components = 3;
    record->bitsPerPixel = 96;
    record->layout = 1;
    record->hasAlpha = 0;
    record->frameRate = -1.0;
    record->pixelAspect = -1.0;
    return S_OK;
}

STDMETHODIMP CKQHdrFileParser::GetCapabilities(ULONG mode, ULONG type, ULONG* capabilities)
{
    if (!capabilities)
        return E_POINTER;
    // Another type is no error here: it succeeds with no capabilities, while GetStreamFormat fails
    // for it. The low bit of `mode` adds 0x20 to the 0x08 reported otherwise.
    if (type != 1)
        *capabilities = 0;
    else
        *capabilities = (mode & 1) ? 0x28 : 0x08;
    return S_OK;
}

STDMETHODIMP CKQHdrFileParser::SetSettings(const void* blob, ULONG size)
{
    // The exposure is a double in bytes 8 to 15, low word first: 2.0 is stored as the words 0 and
    // 0x40000000. This must match the block EditSettings builds.
    if (blob && size >= 16) {
        const auto* bytes = static_cast<const std::uint8_t*>(blob);
        const std::uint64_t bits =
            std::uint64_t(still::Load32(bytes + 8, false)) | (std::uint64_t(still::Load32(bytes + 12, false)) << 32);
        m_exposure = std::bit_cast<double>(bits);
    } else {
        // A missing or short block resets the exposure to zero stops, which ReadImage takes as a
        // gain of exactly 1.
        m_exposure = 0.0;
    }
    return S_OK;
}

STDMETHODIMP CKQHdrFileParser::EditSettings(ULONG, void** blob, ULONG* size)
{
    if (!blob || !size)
        return E_POINTER;
    KQInspectOnRelinkUI();
    // The hidden settings may replace the caller's block and size. A negative size is raised to 0
    // so that it cannot turn into a huge unsigned one.
    long hiddenSize = static_cast<long>(*size);
    KQGetHiddenParserSettings(blob, &hiddenSize);
    *size = static_cast<ULONG>(std::max(hiddenSize, 0L));
    if (*blob && *size)
        SetSettings(*blob, *size);
    // The dialog works on four words, so the double travels as its bit pattern split in two and is
    // joined again after the dialog is accepted.
    const std::uint64_t exposureBits = std::bit_cast<std::uint64_t>(m_exposure);
    DWORD settings[4] = {m_words[0], m_words[1], static_cast<DWORD>(exposureBits),
                         static_cast<DWORD>(exposureBits >> 32)};
    if (KQShowParserUI()) {
        CDialogHDRImport dialog(static_cast<IKQMediaFileParser*>(this), static_cast<DWORD>(m_uiFlags), settings,
                                QApplication::activeWindow());
        // Cancelling returns before any new block is made, so the caller keeps the one it has.
        if (dialog.exec() != QDialog::Accepted)
            return S_FALSE;
        dialog.GetSettings(settings);
        m_words[0] = settings[0];
        m_words[1] = settings[1];
        m_exposure = std::bit_cast<double>(std::uint64_t(settings[2]) | (std::uint64_t(settings[3]) << 32));
    }
    // The new block is made before the old one is released, so running out of memory leaves the
    // caller's block valid. The old one must be null or come from the COM task allocator, and the
    // caller has to free the new one the same way.
    auto* out = static_cast<std::uint8_t*>(CoTaskMemAlloc(16));
    if (!out)
        return E_OUTOFMEMORY;
    for (int i = 0; i < 4; ++i)
        still::Store32(out + 4 * i, settings[i], false);
    CoTaskMemFree(*blob);
    *blob = out;
    *size = 16;
    // Settings are stored back as hidden ones only for reading. If that fails the caller still
    // holds the new block, as `*blob` is already set.
    if (Mode() == KQ_OPEN_READ) {
        const HRESULT hr = KQSetHiddenParserSettings(out, 16);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

HRESULT CKQHdrFileParser::ApplyReadColour(IKQImage* picture, bool yccTarget)
{
    IKQImage* result = picture;
    // A YCC client gets a fixed pair of steps whatever preset was chosen; m_readPreset counts only
    // for other clients. WriteImage applies the same two presets in the opposite order and
    // directions.
    if (yccTarget) {
        HRESULT hr = KQLUTHelperApplyReverseLut(KQGetPresetLUTId(LutPreset_ITU601_709), picture, &result, 1.0f);
        if (FAILED(hr))
            return hr;
        return KQLUTHelperApplyForwardLut(KQGetPresetLUTId(LutPreset_LinearVideo), picture, &result);
    }
    // The decoded values are already linear, so this preset needs no step.
    if (m_readPreset == LutPreset_Linear)
        return S_OK;
    return KQLUTHelperApplyReverseLut(KQGetPresetLUTId(static_cast<LutPreset>(m_readPreset)), picture, &result, 1.0f);
}

STDMETHODIMP CKQHdrFileParser::ReadImage(IKQImage* image, LONG frame)
{
    if (!image)
        return E_POINTER;
    HRESULT hr = SelectFile(frame);
    if (FAILED(hr))
        return hr;
    still::PooledBuffer file;
    // The header is parsed afresh because each frame is a file of its own and can differ in size
    // from the one GetStreamFormat saw.
    if (FAILED(still::ReadWholeFile(CurrentPath(), &*file)) ||
        FAILED(hdr::ReadHeader(file->data(), file->size(), &m_header)))
        return E_FAIL;
    const LONG width = m_header.width, height = m_header.height;
    hr = CheckClaimedFrame(width, height, std::uint64_t(width) * height * 4, file->size() - m_header.dataStart, true);
    if (FAILED(hr))
        return hr;
    // Asked before Prepare, which gives a format to an image that has none; the colour step
    // further down depends on what the client wanted.
    GUID clientFormat{};
    image->GetFormat(&clientFormat);
    still::ImageTarget target;
    hr = target.Prepare(image, MFIF_RGBA_FLOAT, width, height);
    if (FAILED(hr))
        return hr;
    auto* pixels = static_cast<std::uint8_t*>(target.Pixels());
    if (!pixels)
        return E_OUTOFMEMORY;
    LONG pixelBytes = 0;
    target.Target()->GetPixelSize(&pixelBytes);
    // The loop writes three floats per pixel, so a smaller pixel would make neighbours overlap.
    if (pixelBytes < static_cast<LONG>(3 * sizeof(float)))
        return E_UNEXPECTED;

    // One stop doubles the light: an exposure of 1 gives a gain of 2, and -1 gives 0.5.
    const float gain = m_exposure != 0.0 ? static_cast<float>(std::exp2(m_exposure)) : 1.0f;
    std::vector<std::uint8_t> rgbe(static_cast<std::size_t>(width) * 4);
    std::size_t at = m_header.dataStart;
    for (LONG y = 0; y < height; ++y) {
        // DecodeScanline says only that it failed. The walk goes through the bytes in memory again
        // from the first scanline to find the words for the refusal, and returns the failure.
        if (FAILED(hdr::DecodeScanline(file->data(), file->size(), &at, width, rgbe.data())))
            return hdr::WalkPixelData(file->size(), m_header,
                                      [&](std::uint8_t* to, std::size_t count, std::uint64_t from) {
                                          std::memcpy(to, file->data() + from, count);
                                          return true;
                                      });
        std::uint8_t* row = pixels + static_cast<std::size_t>(y) * width * pixelBytes;
        for (LONG x = 0; x < width; ++x) {
            const std::uint8_t* in = &rgbe[static_cast<std::size_t>(x) * 4];
            auto* out = reinterpret_cast<float*>(row + static_cast<std::size_t>(x) * pixelBytes);
            // An exponent of 0 marks black. Without this case the half added below would leave a
            // tiny value in place of 0.
            if (in[3] == 0) {
                out[0] = out[1] = out[2] = 0.0f;
                continue;
            }
            // 136 is the exponent's offset of 128 plus 8 for the mantissa's eight bits. The added
            // half puts the value in the middle of the step ToRgbe cut off: bytes 127 and 129 give
            // 127.5 / 128 = 0.996 for an original 1.0.
            const float scale = std::ldexp(1.0f, in[3] - 136) * gain;
            for (int c = 0; c < 3; ++c)
                out[c] = (in[c] + 0.5f) * scale;
        }
    }
    // Has to come before Finish, while the target still holds the float pixels that the client's
    // image is converted from.
    hr = ApplyReadColour(target.Target(), vemtIsFormatYCC(clientFormat) != 0);
    if (FAILED(hr))
        return hr;
    if (target.Target() != image) {
        hr = target.Finish();
        if (FAILED(hr))
            return hr;
        image->SetImageFlag(2, FALSE);
        image->SetImageFlag(1, FALSE);
    }
    image->SetAspect(width, height);
    return S_OK;
}

STDMETHODIMP CKQHdrFileParser::WriteImage(IKQImage* image, LONG frame)
{
    // Only widths of the run-length form are written: others are refused before any file exists.
    still::WritablePicture picture;
    HRESULT hr = still::PrepareWrite(image, MFIF_RGBA_FLOAT, hdr::kMinWriteWidth, hdr::kMaxWidth, 0x7FFFFFFF, &picture);
    if (FAILED(hr))
        return hr;
    if (picture.pixelBytes < static_cast<LONG>(3 * sizeof(float)))
        return E_UNEXPECTED;
    // This is a converted copy, so the colour steps below do not alter the client's picture.
    platform::ComPtr<IKQImage>& copy = picture.image;
    // A nonzero switch, set through SetLUTOption, writes the values without these two steps.
    if (!m_writeSwitch) {
        IKQImage* result = copy.get();
        hr = KQLUTHelperApplyReverseLut(KQGetPresetLUTId(LutPreset_LinearVideo), copy.get(), &result, 1.0f);
        if (SUCCEEDED(hr))
            hr = KQLUTHelperApplyForwardLut(KQGetPresetLUTId(LutPreset_ITU601_709), copy.get(), &result);
        if (FAILED(hr))
            return hr;
    }
    const LONG width = picture.width, height = picture.height, pixelBytes = picture.pixelBytes;
    // The colour steps work in place; take the pixels after them.
    void* data = nullptr;
    copy->GetPixels(&data);
    const auto* pixels = static_cast<const std::uint8_t*>(data);
    if (!pixels)
        return E_UNEXPECTED;
    hr = SelectFile(frame);
    if (FAILED(hr))
        return hr;
    still::PendingFile out;
    if (FAILED(out.Create(CurrentPath())))
        return E_FAIL;
    // Written in the one orientation ReadHeader accepts; the empty line before the size line ends
    // the header's lines.
    const std::string header =
        "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y " + std::to_string(height) + " +X " + std::to_string(width) + "\n";
    if (!out.Write(header.data(), header.size()))
        return E_FAIL;
    const auto length = static_cast<std::size_t>(width);
    // One row split by component, all reds first, then greens, blues and exponents, because
    // CodePlane needs each component's bytes side by side.
    std::vector<std::uint8_t> planes(length * 4);
    std::vector<std::uint8_t> line;
    for (LONG y = 0; y < height; ++y) {
        const std::uint8_t* row = pixels + static_cast<std::size_t>(y) * length * pixelBytes;
        for (std::size_t x = 0; x < length; ++x) {
            std::uint8_t rgbe[4];
            hdr::ToRgbe(reinterpret_cast<const float*>(row + x * pixelBytes), rgbe);
            for (int c = 0; c < 4; ++c)
                planes[c * length + x] = rgbe[c];
        }
        // Assigning drops the previous row and leaves only the marker, after which CodePlane
        // appends the four planes in the order DecodeScanline expects.
        line = {2, 2, static_cast<std::uint8_t>(width >> 8), static_cast<std::uint8_t>(width)};
        for (int c = 0; c < 4; ++c)
            hdr::CodePlane(&planes[c * length], length, &line);
        if (!out.Write(line.data(), line.size()))
            return E_FAIL;
    }
    // The error returns above leave without this call, so only a file whose rows were all written
    // is committed.
    return out.Commit();
}

STDMETHODIMP CKQHdrFileParser::GetColorSpace(GUID* id)
{
    if (!id)
        return E_POINTER;
    // The answer is the ID of the preset used in the YCC read and the default write; it does not
    // follow SetLUTPreset.
    ZMBPtr<ILUT> lut;
    KQGetPresetLUT(LutPreset_ITU601_709, lut);
    if (!lut)
        return static_cast<HRESULT>(0x80000005u);
    _zmbUID uid{};
    lut->GetUID(&uid);
    *id = ZMBToGUID(uid);
    return S_OK;
}

STDMETHODIMP CKQHdrFileParser::SetUIFlags(LONG flags)
{
    // Kept for the import dialog, which receives it when EditSettings opens.
    m_uiFlags = flags;
    return S_OK;
}

STDMETHODIMP CKQHdrFileParser::SetLUTPreset(LONG preset)
{
    // Takes effect at the next ReadImage; a picture already delivered does not change.
    m_readPreset = preset;
    return S_OK;
}

STDMETHODIMP CKQHdrFileParser::SetLUTOption(LONG option)
{
    m_writeSwitch = option;
    return S_OK;
}

namespace harlen {
IUnknown* CreateHdrParser()
{
    return still::NewParser<CKQHdrFileParser>();
}
} // namespace harlen
