/*
 * Reads and writes Targa stills as 8-bit RGBA pictures. Both read paths load the whole file, parse
 * its header into m_header and let CheckData vouch for the pixel data before anything is reported
 * or allocated. ReadImage parses the file again for itself, so it does not depend on an earlier
 * GetStreamFormat call. Writing converts the picture to 8-bit RGBA, then puts out header,
 * identification text, coded rows and footer, and commits last.
 */
#include "still/targa_parser.h"

#include "still/image_target.h"
#include "still/still_files.h"

#include <harlen/frame_limits.h>
#include <kestral/image_ids.h>
#include <kestral/pixel_format_ids.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <unistd.h>

using namespace harlen;

namespace {

const ExportChoice kTargaChoices[] = {{kExport8Bit, kExportNone | kExportRLE}};

// The identification text the writer stores.
std::string TargaComment()
{
    // ctime_r ends its text with a newline, so the host name lands on a line of its own.
    char when[64] = {};
    const std::time_t now = std::time(nullptr);
    ctime_r(&now, when);
    // One byte more than gethostname may fill, so a cut name still ends in zero.
    char host[17] = {};
    if (gethostname(host, 16) != 0)
        host[0] = 0;
    std::string text = std::string("Written by Vorn KQ\n") + when + host;
    // 79 characters and the terminating zero make an identification field of at most 80 bytes,
    // which fits the header's one-byte length.
    if (text.size() > 79)
        text.resize(79);
    return text;
}

} // namespace

CKQTargaFileParser::CKQTargaFileParser() : CKQCompressedStillParser(kTargaChoices, 1, 0x02, 0x22, kExportRLE)
{
}

STDMETHODIMP CKQTargaFileParser::GetStreamFormat(ULONG type, ULONG, void* format)
{
    tagKQImageStreamFormat* record = nullptr;
    HRESULT hr = BeginStreamFormat(type, format, false, &record);
    if (FAILED(hr))
        return hr;
    std::vector<std::uint8_t> bytes;
    if (FAILED(still::ReadWholeFile(CurrentPath(), &bytes)) ||
        FAILED(targa::ReadHeader(bytes.data(), bytes.size(), &m_header)))
        return E_FAIL;
    if (HRESULT checked = targa::CheckData(bytes.data(), bytes.size(), m_header); FAILED(checked))
        return checked;
    record->frames = FrameCount();
    record->width = m_header.width;
    record->height = m_header.height;
    record->components = 4;
    // A colour-mapped picture's colour depth is that of its map entries, not of the indices stored
    // per pixel.
    const int bits = m_header.mapType ? m_header.mapEntrySize : m_header.depth;
    record->bitsPerPixel = static_cast<USHORT>(bits);
    // The mask drops the run-length bit: types 3 and 11 both give 3.
    const bool grey = (m_header.imageType & 7) == 3;
    // Other depths, such as 16-bit true colour, match neither branch and leave hasAlpha as
    // BeginStreamFormat left it.
    if (bits == 24 || (grey && bits == 8))
        record->hasAlpha = 0;
    else if (bits == 32 || (grey && bits == 16))
        record->hasAlpha = 1;
    record->layout = 1;
    record->frameRate = -1.0;
    record->pixelAspect = -1.0;
    return S_OK;
}

STDMETHODIMP CKQTargaFileParser::ReadImage(IKQImage* image, LONG frame)
{
    HRESULT hr = SelectImageFile(image, frame);
    if (FAILED(hr))
        return hr;
    std::vector<std::uint8_t> bytes;
    if (FAILED(still::ReadWholeFile(CurrentPath(), &bytes)) ||
        FAILED(targa::ReadHeader(bytes.data(), bytes.size(), &m_header)))
        return E_FAIL;
    // Raw pixels must all be in the file, run-length pixels fill the picture,
    // before the frame is allocated.
    std::vector<targa::Place> places;
    hr = targa::CheckData(bytes.data(), bytes.size(), m_header, &places);
    if (FAILED(hr))
        return hr;
    // A client of another format than the reader's 8-bit RGBA takes the rows a
    // band at a time from the top, each band decoded from the file's bytes from
    // the packet of its first stored row on, so that no frame of the picture is
    // held beside the client's and the packets are decoded once.
    GUID clientFormat{};
    image->GetFormat(&clientFormat);
    const GUID& native8 = still::NativeRgba8(m_videoRange);
    if (clientFormat != VEMTUID_NULL && clientFormat != native8) {
        still::RowBands bands;
        if (FAILED(hr = bands.Begin(image, native8, m_header.width, m_header.height)))
            return hr;
        auto* band = static_cast<std::uint8_t*>(bands.Pixels());
        if (!band)
            return E_OUTOFMEMORY;
        const LONG bandRows = bands.BandRows(), height = m_header.height;
        for (LONG top = 0; top < height; top += bandRows) {
            const LONG rows = std::min(bandRows, height - top);
            // 8-bit pictures keep the bottom row first: a short band fills the band's top rows.
            std::uint8_t* at = band + static_cast<std::size_t>(bandRows - rows) * m_header.width * 4;
            // Decode counts rows from the bottom line while bands run from the top. With a height
            // of 100 and bands of 64, the first pass asks for 64 rows from row 36; the second has
            // top 64 and asks for 36 rows from row 0, laid 28 rows into the band.
            if (FAILED(hr = targa::Decode(bytes.data(), bytes.size(), m_header, at,
                                          static_cast<std::uint32_t>(height - top - rows),
                                          static_cast<std::uint32_t>(rows), &places)) ||
                FAILED(hr = bands.Put(top, rows)))
                return hr;
        }
        image->SetAspect(m_header.width, m_header.height);
        return S_OK;
    }
    still::ImageTarget target;
    hr = target.Prepare(image, still::NativeRgba8(m_videoRange), m_header.width, m_header.height);
    if (FAILED(hr))
        return hr;
    auto* pixels = static_cast<std::uint8_t*>(target.Pixels());
    if (!pixels)
        return E_OUTOFMEMORY;
    hr = targa::Decode(bytes.data(), bytes.size(), m_header, pixels);
    if (FAILED(hr))
        return hr;
    hr = target.Finish();
    if (FAILED(hr))
        return hr;
    image->SetAspect(m_header.width, m_header.height);
    return S_OK;
}

STDMETHODIMP CKQTargaFileParser::WriteImage(IKQImage* image, LONG frame)
{
    if (!image)
        return E_POINTER;
    platform::ComPtr<IKQImage> copy;
    HRESULT hr = still::ConvertedCopy(image, still::NativeRgba8(m_videoRange), &copy);
    if (FAILED(hr))
        return hr;
    LONG width = 0, height = 0;
    copy->GetSize(&width, &height);
    void* pixels = nullptr;
    copy->GetPixels(&pixels);
    // The header holds each side in 16 bits, so a larger picture cannot be described.
    if (!pixels || width < 1 || height < 1 || width > 0xFFFF || height > 0xFFFF)
        return E_FAIL;
    hr = SelectFile(frame);
    if (FAILED(hr))
        return hr;
    still::PendingFile out;
    if (FAILED(out.Create(CurrentPath())))
        return E_ACCESSDENIED;

    const std::string comment = TargaComment();
    std::uint8_t header[18] = {};
    // The length counts the terminating zero, which is written with the text below; a mismatch
    // would shift where readers look for the pixels.
    header[0] = static_cast<std::uint8_t>(comment.size() + 1);
    header[2] = m_compression.compression == kExportNone ? 2 : 10;
    // Sizes go low byte first: 1920 is stored as 0x80, 0x07. The descriptor stays 0, which means
    // bottom row first and left to right, the order the converted copy already has.
    header[12] = static_cast<std::uint8_t>(width), header[13] = static_cast<std::uint8_t>(width >> 8);
    header[14] = static_cast<std::uint8_t>(height), header[15] = static_cast<std::uint8_t>(height >> 8);
    header[16] = m_alpha ? 32 : 24;
    if (!out.Write(header, sizeof header) || !out.Write(comment.c_str(), comment.size() + 1))
        return E_FAIL;
    std::vector<std::uint8_t> row;
    row.reserve(static_cast<std::size_t>(width) * 8 + 32);
    for (LONG y = 0; y < height; ++y) {
        row.clear();
        // Each row is coded by itself, so no run-length packet crosses from one row into the next.
        targa::CodeRow(static_cast<const std::uint8_t*>(pixels) + static_cast<std::size_t>(y) * width * 4, width,
                       m_alpha, m_compression.compression != kExportNone, &row);
        // A raw 32-bit row of 100 pixels takes 400 bytes, under the limit of 800; reaching the
        // limit fails the write.
        if (row.size() >= static_cast<std::size_t>(width) * 8 || !out.Write(row.data(), row.size()))
            return E_FAIL;
    }
    // Two zero 4-byte offsets say there is no extension or developer area; the signature, a dot
    // and a zero complete the 26 bytes.
    static const std::uint8_t kFooter[26] = {0,   0,   0,   0,   0,   0,   0,   0,   'T', 'R', 'U', 'E', 'V',
                                             'I', 'S', 'I', 'O', 'N', '-', 'X', 'F', 'I', 'L', 'E', '.', 0};
    if (!out.Write(kFooter, sizeof kFooter))
        return E_FAIL;
    return out.Commit();
}

namespace harlen {
IUnknown* CreateTargaParser()
{
    return still::NewParser<CKQTargaFileParser>();
}
} // namespace harlen
