/*
 * Turns picture files of raw or run-length lines into 8-bit RGBA images and back. Reading goes
 * through ReadHeader, CheckFrame, which calls ReadPackets, and then DecodeLines, each step relying
 * on the bounds proved by the one before. GetStreamFormat stops after CheckFrame and needs just
 * the first bytes of the file, while ReadImage loads it whole and decodes it. Both leave the
 * header they read in m_header. WriteImage produces one fixed layout, a colour packet and an alpha
 * packet, and has CodeLine code the rows in the order DecodeLines expects.
 */
#include "still/pic_parser.h"

#include "still/image_target.h"
#include "still/still_files.h"

#include <harlen/frame_limits.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <ctime>
#include <string>

using namespace harlen;

namespace harlen::pic {

namespace {

constexpr std::uint8_t kRed = 0x80, kGreen = 0x40, kBlue = 0x20, kAlpha = 0x10;
constexpr std::size_t kCommentBytes = 80;

// The RGBA byte positions a packet's mask carries, in the order they are stored.
int ChannelsOf(std::uint8_t mask, int* offsets)
{
    // Bits are tested from red down to alpha, so the offsets come out ascending: 0xE0 gives 0, 1,
    // 2 and returns 3, and 0x90 gives 0, 3 and returns 2. The low four bits are ignored. The
    // caller's array needs room for four offsets.
    int count = 0;
    const std::uint8_t bits[4] = {kRed, kGreen, kBlue, kAlpha};
    for (int i = 0; i < 4; ++i)
        if (mask & bits[i])
            offsets[count++] = i;
    return count;
}

// The text the writer stores as the comment: who wrote it and when.
std::string Comment()
{
    char when[64] = {};
    const std::time_t now = std::time(nullptr);
    ctime_r(&now, when);
    std::string text = std::string("Written by Vorn KQ\n") + when;
    // The text is held to the size of the header field WriteImage puts it in.
    if (text.size() > kCommentBytes)
        text.resize(kCommentBytes);
    return text;
}

// One pass of the mixed run-length form over values of `n` bytes at `offset` in each RGBA pixel.
void CodePass(const std::uint8_t* rgba, int width, int offset, int n, std::vector<std::uint8_t>* out)
{
    // Pixels lie four bytes apart whatever `n` is; offset 0 with three bytes compares colour,
    // offset 3 with one byte compares alpha.
    auto value = [&](int i) { return rgba + static_cast<std::size_t>(i) * 4 + offset; };
    auto equal = [&](int a, int b) { return std::memcmp(value(a), value(b), n) == 0; };
    // Takes 1 to 128 values. The count is stored less one, as 0 to 127, and that clear top bit is
    // how DecodeLines tells a literal group from a run.
    auto literal = [&](int start, int count) {
        out->push_back(static_cast<std::uint8_t>(count - 1));
        for (int i = start; i < start + count; ++i)
            out->insert(out->end(), value(i), value(i) + n);
    };
    // Runs of 2 to 127 take one count byte, 129 to 254. Longer ones take the marker 128 and a
    // 16-bit count, high byte first: 300 becomes 128, 1, 44. The count must fit 16 bits, which the
    // 0x7FFF limit on sides in WriteImage ensures.
    auto run = [&](int start, int count) {
        if (count < 128) {
            out->push_back(static_cast<std::uint8_t>(count + 127));
        } else {
            out->push_back(128);
            out->push_back(static_cast<std::uint8_t>(count >> 8));
            out->push_back(static_cast<std::uint8_t>(count));
        }
        out->insert(out->end(), value(start), value(start) + n);
    };
    // The pending group is `length` values from `start`, a run or a literal, and is written once a
    // later value closes it. For A A A B C C the run of three closes at B (130, A), the second C
    // pushes B out as a literal of one (0, B), and the end writes the run of two (129, C).
    int start = 0, length = width > 0 ? 1 : 0;
    bool isRun = false;
    for (int i = 1; i < width; ++i) {
        // Only a literal group just written at its full 128 values leaves nothing pending, so this
        // value opens a new group.
        if (length == 0) {
            start = i, length = 1, isRun = false;
        } else if (length == 1) {
            isRun = equal(i, start);
            length = 2;
        } else if (isRun) {
            if (equal(i, start)) {
                ++length;
            } else {
                run(start, length);
                start = i, length = 1, isRun = false;
            }
        } else if (!equal(i, i - 1)) {
            // 128 is the most a literal count byte can express, so the group is written as soon as
            // it is full.
            if (++length == 128) {
                literal(start, 128);
                length = 0;
            }
        } else {
            // The repeated value leaves the literal group and starts a run.
            literal(start, length - 1);
            start = i - 1, length = 2, isRun = true;
        }
    }
    // Writes the group still open at the end of the line. Nothing is pending for a width of zero
    // or when the last value completed a full literal group.
    if (length > 0) {
        if (isRun)
            run(start, length);
        else
            literal(start, length);
    }
}

} // namespace

HRESULT ReadHeader(const std::uint8_t* bytes, std::size_t size, Header* header)
{
    if (!bytes || size < kHeaderBytes)
        return E_FAIL;
    // The fields are filled before the magic number is judged, so a refused file still overwrites
    // the caller's header.
    header->magic = still::Load32(bytes, true);
    header->version = still::LoadFloat(bytes + 4, true);
    // The sides are signed: a stored value of 0x8000 or more turns negative here, and CheckFrame
    // refuses it.
    header->width = static_cast<std::int16_t>(still::Load16(bytes + 92, true));
    header->height = static_cast<std::int16_t>(still::Load16(bytes + 94, true));
    header->pixelRatio = still::LoadFloat(bytes + 96, true);
    header->fields = still::Load16(bytes + 100, true);
    return header->magic == kMagic ? S_OK : E_INVALIDARG;
}

HRESULT ReadPackets(const std::uint8_t* bytes, std::size_t size, std::vector<Packet>* packets, std::size_t* dataStart)
{
    packets->clear();
    std::size_t at = kHeaderBytes;
    for (;;) {
        // Tested before each read, so a fourth packet that is still chained fails rather than
        // starting a fifth. On success there are one to four packets and the pixel data starts at
        // byte 108, 112, 116 or 120.
        if (packets->size() == 4 || size < at + 4)
            return E_FAIL;
        const Packet packet{bytes[at], bytes[at + 1], bytes[at + 2], bytes[at + 3]};
        packets->push_back(packet);
        at += 4;
        if (!packet.chained)
            break;
    }
    *dataStart = at;
    return S_OK;
}

HRESULT DecodeLines(const std::uint8_t* bytes, std::size_t size, std::size_t at, const std::vector<Packet>& packets,
                    int width, int height, std::uint8_t* rgba)
{
    // Channels that no packet carries would never be written below, so the picture is first made
    // opaque black. With a lone mask of 0xE0 every pixel keeps the alpha of 255 set here.
    std::uint8_t masks = 0;
    for (const Packet& p : packets)
        masks |= p.mask;
    if ((masks & 0xF0) != 0xF0)
        for (std::size_t i = 0; i < static_cast<std::size_t>(width) * height; ++i) {
            rgba[i * 4] = rgba[i * 4 + 1] = rgba[i * 4 + 2] = 0;
            rgba[i * 4 + 3] = 255;
        }
    // The list must not be empty, which ReadPackets guarantees when it succeeds. The first
    // packet's type decides between raw and coded for the whole picture.
    const bool raw = packets.front().type == 0;
    const auto ended = [&] { return RefuseDamaged(PixelDataEndsEarly(size)); };
    const auto pastWidth = [&](int line) {
        return RefuseDamaged(L"its line " + std::to_wstring(line) + L" runs past the picture's width of " +
                             std::to_wstring(width) + L" pixels");
    };
    for (int j = 0; j < height; ++j) {
        std::uint8_t* row = rgba + static_cast<std::size_t>(height - 1 - j) * width * 4;
        // Each line holds the full width of the first packet's channels, then the full width of
        // the next one's, so `at` runs on across packets and lines.
        for (const Packet& packet : packets) {
            int offsets[4];
            const int n = ChannelsOf(packet.mask, offsets);
            auto put = [&](int x, const std::uint8_t* pixel) {
                for (int c = 0; c < n; ++c)
                    row[static_cast<std::size_t>(x) * 4 + offsets[c]] = pixel[c];
            };
            if (raw) {
                // `at` never passes `size`, so the subtraction cannot wrap, and comparing what is
                // left avoids adding a large length to `at`.
                if (size - at < static_cast<std::size_t>(width) * n)
                    return ended();
                for (int x = 0; x < width; ++x, at += n)
                    put(x, bytes + at);
                continue;
            }
            if (packet.type != 2)
                return RefuseDamaged(L"its channel packet of coding " + std::to_wstring(packet.type) +
                                     L" follows a packet of another coding");
            for (int x = 0; x < width;) {
                if (at >= size)
                    return ended();
                const unsigned c = bytes[at++];
                if (c < 128) {
                    // Both the room left in the row and the bytes left in the input are checked
                    // before the first value is copied, so a bad count writes nothing.
                    const int count = static_cast<int>(c) + 1;
                    if (count > width - x)
                        return pastWidth(j);
                    if (size - at < static_cast<std::size_t>(count) * n)
                        return ended();
                    for (int i = 0; i < count; ++i, at += n)
                        put(x++, bytes + at);
                    continue;
                }
                // Undoes the short run count: 129 gives 2 and 255 gives 128. For the marker 128
                // the result is replaced by the 16-bit count that follows.
                int count = static_cast<int>(c) - 127;
                if (c == 128) {
                    if (size - at < 2)
                        return ended();
                    count = (bytes[at] << 8) | bytes[at + 1];
                    at += 2;
                }
                // Only the 16-bit form can give zero, a run that would fill no pixel.
                if (count == 0 || count > width - x)
                    return pastWidth(j);
                if (size - at < static_cast<std::size_t>(n))
                    return ended();
                // `at` stays on the single stored value while it is repeated and moves past it
                // only after the loop.
                for (int i = 0; i < count; ++i)
                    put(x++, bytes + at);
                at += n;
            }
        }
    }
    return S_OK;
}

HRESULT CheckFrame(const std::uint8_t* bytes, std::size_t size, std::uint64_t fileBytes, const Header& header,
                   std::vector<Packet>* packets, std::size_t* dataStart)
{
    if (header.width <= 0 || header.height <= 0)
        return RefuseDamaged(PictureSizeClaim(header.width, header.height));
    if (FAILED(ReadPackets(bytes, size, packets, dataStart)))
        return RefuseDamaged(L"its channel packets run past its end or past four packets");
    std::uint64_t channels = 0;
    // A channel named by two packets counts twice, because its values are stored twice. Masks 0xE0
    // and 0x10 give 3 + 1 = 4.
    for (const Packet& p : *packets)
        channels += static_cast<unsigned>(std::popcount(static_cast<unsigned>(p.mask & 0xF0)));
    if (channels == 0)
        return RefuseDamaged(L"its channel packets name no channel: it holds no picture");
    // A claim no coding of the bytes there could hold is named as a claim; raw
    // lines cut short, by where they end.
    const std::uint64_t stored = std::uint64_t(header.width) * std::uint64_t(header.height) * channels;
    if (HRESULT hr = CheckClaimedFrameInFile(std::uint64_t(header.width), std::uint64_t(header.height), stored,
                                             fileBytes - *dataStart, true, fileBytes);
        FAILED(hr))
        return hr;
    // Raw lines have an exact size, so their end can be compared with the file: 640 by 480 with
    // four channels and data from byte 112 must reach byte 1,228,912. For coded data the size is
    // known only by decoding, which DecodeLines checks.
    const std::uint64_t dataEnd = *dataStart + stored;
    return packets->front().type != 0 || dataEnd <= fileBytes ? S_OK
                                                              : RefuseDamaged(PixelDataCutShort(fileBytes, dataEnd));
}

double UsableRatio(float ratio)
{
    // Past these a pixel is no shape a picture is shown in: the file gives none.
    return std::isfinite(ratio) && ratio >= 1e-4f && ratio <= 1e4f ? ratio : -1.0;
}

void CodeLine(const std::uint8_t* rgba, int width, std::vector<std::uint8_t>* out)
{
    // The order and the channels of these two passes must match the packets WriteImage puts after
    // the header, 0xE0 and then 0x10.
    CodePass(rgba, width, 0, 3, out);
    CodePass(rgba, width, 3, 1, out);
}

} // namespace harlen::pic

STDMETHODIMP CKQGlimmerlyPicFileParser::GetStreamFormat(ULONG type, ULONG, void* format)
{
    if (type != 1)
        return E_FAIL;
    if (!format)
        return E_POINTER;
    HRESULT hr = SelectFile(0);
    if (FAILED(hr))
        return hr;
    // The header and its packets, at most four of four bytes.
    std::vector<std::uint8_t> bytes;
    std::uint64_t fileBytes = 0;
    // At most 120 bytes are read, yet `fileBytes` carries the file's length, which CheckFrame
    // needs to weigh the claimed picture.
    if (FAILED(still::ReadFileStart(CurrentPath(), pic::kHeaderBytes + 16, &bytes, &fileBytes)))
        return E_FAIL;
    // A file cut inside its header is named as such once its magic number, as
    // far as it goes, is the format's.
    if (bytes.size() < pic::kHeaderBytes) {
        std::uint8_t magic[4];
        still::Store32(magic, pic::kMagic, true);
        // Compares at most four bytes and fewer if the file is shorter; an empty file compares
        // none and so counts as cut short. Other short files fall through to ReadHeader, which
        // gives E_FAIL.
        if (std::equal(bytes.begin(),
                       bytes.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(bytes.size(), 4)), magic))
            return RefuseDamaged(HeaderCutShort(fileBytes, pic::kHeaderBytes));
    }
    hr = pic::ReadHeader(bytes.data(), bytes.size(), &m_header);
    if (FAILED(hr))
        return hr;
    std::vector<pic::Packet> packets;
    std::size_t dataStart = 0;
    hr = pic::CheckFrame(bytes.data(), bytes.size(), fileBytes, m_header, &packets, &dataStart);
    if (FAILED(hr))
        return hr;
    // The caller's record is touched only after every check has passed, so a refusal leaves it as
    // it was.
    auto* record = static_cast<tagKQImageStreamFormat*>(format);
    record->frames = FrameCount();
    record->width = m_header.width;
    record->height = m_header.height;
    // Four components whatever the packets hold, since DecodeLines fills in the channels a file
    // lacks.
    record->components = 4;
    record->bitsPerPixel = 32;
    record->layout = 1;
    record->hasAlpha = 1;
    record->frameRate = -1.0;
    record->pixelAspect = pic::UsableRatio(m_header.pixelRatio);
    return S_OK;
}

STDMETHODIMP CKQGlimmerlyPicFileParser::GetCapabilities(ULONG, ULONG type, ULONG* capabilities)
{
    if (!capabilities)
        return E_POINTER;
    *capabilities = type == 1 ? 0x82 : 0;
    return S_OK;
}

STDMETHODIMP CKQGlimmerlyPicFileParser::ReadImage(IKQImage* image, LONG frame)
{
    if (!image)
        return E_POINTER;
    HRESULT hr = SelectFile(frame);
    if (FAILED(hr))
        return hr;
    still::PooledBuffer file;
    if (FAILED(hr = still::ReadWholeFile(CurrentPath(), &*file)))
        return hr;
    hr = pic::ReadHeader(file->data(), file->size(), &m_header);
    if (FAILED(hr))
        return hr;
    m_dataBytes = file->size() - pic::kHeaderBytes;
    std::vector<pic::Packet> packets;
    std::size_t dataStart = 0;
    // The whole file is in memory here, so its size serves both as the bytes at hand and as the
    // file's length.
    hr = pic::CheckFrame(file->data(), file->size(), file->size(), m_header, &packets, &dataStart);
    if (FAILED(hr))
        return hr;
    const int width = m_header.width, height = m_header.height;
    still::ImageTarget target;
    hr = target.Prepare(image, still::NativeRgba8(m_videoRange), width, height);
    if (FAILED(hr))
        return hr;
    auto* pixels = static_cast<std::uint8_t*>(target.Pixels());
    if (!pixels)
        return E_OUTOFMEMORY;
    // Needs width * height * 4 bytes without gaps between rows. A failure returns before Finish is
    // called on the target.
    hr = pic::DecodeLines(file->data(), file->size(), dataStart, packets, width, height, pixels);
    if (FAILED(hr))
        return hr;
    hr = target.Finish();
    if (FAILED(hr))
        return hr;
    // Only a usable ratio changes the picture's shape.
    if (const double ratio = pic::UsableRatio(m_header.pixelRatio); ratio > 0)
        image->SetAspect(width, height / ratio);
    return S_OK;
}

STDMETHODIMP CKQGlimmerlyPicFileParser::WriteImage(IKQImage* image, LONG frame)
{
    // The header holds signed 16-bit sides: larger pictures cannot be stored.
    still::WritablePicture picture;
    HRESULT hr = still::PrepareWrite(image, still::NativeRgba8(m_videoRange), 1, 0x7FFF, 0x7FFF, &picture);
    if (FAILED(hr))
        return hr;
    const LONG width = picture.width, height = picture.height;
    hr = SelectFile(frame);
    if (FAILED(hr))
        return hr;
    still::PendingFile out;
    if (FAILED(out.Create(CurrentPath())))
        return E_ACCESSDENIED;

    // Starts zeroed, so bytes that no store below reaches are written as zero. The offsets of the
    // magic, version, sides, ratio and fields are those ReadHeader uses.
    std::uint8_t header[pic::kHeaderBytes] = {};
    still::Store32(header, pic::kMagic, true);
    still::StoreFloat(header + 4, 3.5f, true);
    still::PutTextField(header + 8, pic::Comment(), 80);
    std::memcpy(header + 88, "PICT", 4);
    still::Store16(header + 92, static_cast<std::uint16_t>(width), true);
    still::Store16(header + 94, static_cast<std::uint16_t>(height), true);
    still::StoreFloat(header + 96, static_cast<float>(m_pixelAspect), true);
    still::Store16(header + 100, 3, true);
    // Two packets of four bytes: the first has its chained byte set, the second ends the chain.
    // The pixel data therefore begins at 104 + 8 = 112.
    static const std::uint8_t kPackets[8] = {1, 8, 2, 0xE0, 0, 8, 2, 0x10};
    if (!out.Write(header, sizeof header) || !out.Write(kPackets, sizeof kPackets))
        return E_FAIL;
    // A count byte comes with at least one value, so a pixel costs at most 4 bytes of colour and 2
    // of alpha; 8 bytes a pixel leaves a margin.
    const std::size_t capacity = static_cast<std::size_t>(width) * 8;
    std::vector<std::uint8_t> line;
    line.reserve(capacity + 32);
    // Starts from the last row in memory, the reverse of the placement in DecodeLines, so a
    // picture read back keeps its orientation.
    for (LONG y = height - 1; y >= 0; --y) {
        line.clear();
        pic::CodeLine(picture.pixels + static_cast<std::size_t>(y) * width * 4, width, &line);
        if (line.size() > capacity || !out.Write(line.data(), line.size()))
            return E_FAIL;
    }
    return out.Commit();
}

namespace harlen {
IUnknown* CreateGlimmerlyPicParser()
{
    return still::NewParser<CKQGlimmerlyPicFileParser>();
}
} // namespace harlen
