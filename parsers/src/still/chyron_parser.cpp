/*
 * Reads and writes uncompressed 32-bit stills as a 166-byte big-endian header followed by packed
 * pixel rows. Each entry point first makes the frame's file current with SelectFile, because
 * CurrentPath then names the file to open. The file keeps its rows in the opposite vertical order
 * to the picture in memory and the four bytes of a pixel reversed, so reading and writing apply
 * the same two flips. A format query loads the header alone; reading a frame loads the whole file
 * and checks its length against the header's sides.
 */
#include "still/chyron_parser.h"

#include "still/image_target.h"
#include "still/still_files.h"

#include <harlen/frame_limits.h>
#include <platform/text.h>

using namespace harlen;

namespace harlen::chyron {

namespace {
constexpr std::size_t kNameOffset = 8;
constexpr std::size_t kNameBytes = 60;
} // namespace

HRESULT ReadHeader(const std::uint8_t* bytes, std::size_t size, Header* header)
{
    // Passing this test puts every fixed offset below in range, the last field ending at byte 166,
    // and lets callers subtract the header size from the file size without wrapping.
    if (!bytes || size < kHeaderBytes)
        return E_FAIL;
    header->signature = still::Load32(bytes, true);
    header->bitsPerComponent = still::Load16(bytes + 142, true);
    header->dataBytes = still::Load32(bytes + 152, true);
    header->width = still::Load16(bytes + 162, true);
    header->height = still::Load16(bytes + 164, true);
    return S_OK;
}

// The 60-byte field leaves 59 bytes for text. With a three-byte character at bytes 58 to 60, byte
// 59 is a continuation byte, so the cut moves back to 58 and drops the whole character.
std::string NameField(const std::wstring& path)
{
    std::string name = platform::ToUtf8(path);
    if (name.size() > kNameBytes - 1) {
        std::size_t cut = kNameBytes - 1;
        // Never leave half a character: back up over continuation bytes.
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
            --cut;
        name.resize(cut);
    }
    return name;
}

std::vector<std::uint8_t> BuildHeader(std::uint16_t width, std::uint16_t height, const std::string& name)
{
    // The vector starts zeroed, so header bytes not stored below stay 0.
    std::vector<std::uint8_t> h(kHeaderBytes, 0);
    still::Store32(h.data(), 714, true);
    still::Store32(h.data() + 4, 0xFFFFFFFFu, true);
    still::PutTextField(h.data() + kNameOffset, name, kNameBytes - 1);
    still::Store16(h.data() + 138, 0xABCD, true);
    still::Store16(h.data() + 140, 0xABCD, true);
    still::Store16(h.data() + 142, 8, true);
    for (std::size_t i = 0; i < 4; ++i)
        still::Store16(h.data() + 144 + 2 * i, 0xABCD, true);
    // For 1920 x 1080 this stores 8294400, the pixel bytes without the header.
    still::Store32(h.data() + 152, std::uint32_t(width) * height * 4, true);
    still::Store16(h.data() + 162, width, true);
    still::Store16(h.data() + 164, height, true);
    return h;
}

} // namespace harlen::chyron

STDMETHODIMP CKQChyronFileParser::GetStreamFormat(ULONG type, ULONG, void* format)
{
    if (type != 1)
        return E_FAIL;
    if (!format)
        return E_POINTER;
    // Only a parser open for reading has a header to describe; one opened for writing answers
    // E_NOTIMPL.
    if (!IsOpenForReading())
        return E_NOTIMPL;
    HRESULT hr = SelectFile(0);
    if (FAILED(hr))
        return hr;
    std::vector<std::uint8_t> bytes;
    if (FAILED(still::ReadFileStart(CurrentPath(), chyron::kHeaderBytes, &bytes)) ||
        FAILED(chyron::ReadHeader(bytes.data(), bytes.size(), &m_header)))
        return E_FAIL;
    auto* record = static_cast<tagKQImageStreamFormat*>(format);
    record->frames = FrameCount();
    record->width = m_header.width;
    record->height = m_header.height;
    record->components = 4;
    record->bitsPerPixel = 32;
    record->layout = 1;
    record->hasAlpha = 1;
    record->frameRate = -1.0;
    record->pixelAspect = 0.0;
    return S_OK;
}

STDMETHODIMP CKQChyronFileParser::GetCapabilities(ULONG, ULONG type, ULONG* capabilities)
{
    if (!capabilities)
        return E_POINTER;
    *capabilities = type == 1 ? 2 : 0;
    return S_OK;
}

STDMETHODIMP CKQChyronFileParser::ReadImage(IKQImage* image, LONG frame)
{
    if (!image)
        return E_POINTER;
    HRESULT hr = SelectFile(frame);
    if (FAILED(hr))
        return hr;
    still::PooledBuffer bytes;
    if (FAILED(still::ReadWholeFile(CurrentPath(), &*bytes)) ||
        FAILED(chyron::ReadHeader(bytes->data(), bytes->size(), &m_header)))
        return E_FAIL;
    // The sides are 16-bit, yet 65535 x 65535 x 4 overflows 32 bits, hence the 64-bit product in
    // the check. The claim comes from the sides, not from the stored dataBytes.
    const LONG width = m_header.width, height = m_header.height;
    // Every pixel the header claims must be in the file before the picture is made.
    hr = CheckClaimedFrame(width, height, std::uint64_t(width) * height * 4, bytes->size() - chyron::kHeaderBytes,
                           false);
    if (FAILED(hr))
        return hr;
    still::ImageTarget target;
    hr = target.Prepare(image, still::NativeRgba8(m_videoRange), width, height);
    if (FAILED(hr))
        return hr;
    auto* pixels = static_cast<std::uint8_t*>(target.Pixels());
    if (!pixels)
        return E_OUTOFMEMORY;
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    const std::uint8_t* source = bytes->data() + chyron::kHeaderBytes;
    // File row 0 lands in the last row of the target: with height 3, rows 0, 1, 2 go to 2, 1, 0.
    // File bytes 10 20 30 40 become 40 30 20 10.
    for (LONG r = 0; r < height; ++r) {
        const std::uint8_t* in = source + static_cast<std::size_t>(r) * rowBytes;
        std::uint8_t* out = pixels + static_cast<std::size_t>(height - 1 - r) * rowBytes;
        for (std::size_t i = 0; i < rowBytes; i += 4) {
            out[i] = in[i + 3];
            out[i + 1] = in[i + 2];
            out[i + 2] = in[i + 1];
            out[i + 3] = in[i];
        }
    }
    hr = target.Finish();
    if (FAILED(hr))
        return hr;
    image->SetAspect(width, height);
    return S_OK;
}

STDMETHODIMP CKQChyronFileParser::WriteImage(IKQImage* image, LONG frame)
{
    // The header holds each side in 16 bits.
    still::WritablePicture picture;
    // The picture is prepared before the file is created, so a refused picture never gets as far
    // as Create. The 0xFFFF limits also keep the 16-bit casts for the header lossless.
    HRESULT hr = still::PrepareWrite(image, still::NativeRgba8(m_videoRange), 1, 0xFFFF, 0xFFFF, &picture);
    if (FAILED(hr))
        return hr;
    const LONG width = picture.width, height = picture.height;
    hr = SelectFile(frame);
    if (FAILED(hr))
        return hr;
    still::PendingFile out;
    if (FAILED(out.Create(CurrentPath())))
        return E_FAIL;
    const auto header = chyron::BuildHeader(static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height),
                                            chyron::NameField(CurrentPath()));
    if (!out.Write(header.data(), header.size()))
        return E_FAIL;
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    std::vector<std::uint8_t> row(rowBytes);
    // The counter must stay signed: the loop ends when it drops below zero. Rows go out last
    // first, undoing the flip that ReadImage makes.
    for (LONG y = height - 1; y >= 0; --y) {
        const std::uint8_t* in = picture.pixels + static_cast<std::size_t>(y) * rowBytes;
        for (std::size_t i = 0; i < rowBytes; i += 4) {
            row[i] = in[i + 3];
            row[i + 1] = in[i + 2];
            row[i + 2] = in[i + 1];
            row[i + 3] = in[i];
        }
        if (!out.Write(row.data(), rowBytes))
            return E_FAIL;
    }
    // Commit is reached only after the header and every row were written; each earlier failure
    // returns without it.
    return out.Commit();
}

namespace harlen {
IUnknown* CreateChyronParser()
{
    return still::NewParser<CKQChyronFileParser>();
}
} // namespace harlen
