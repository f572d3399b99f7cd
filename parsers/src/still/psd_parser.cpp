/*
 * Reads Photoshop files as whole pictures and as single layers, and writes flat RGB or RGBA ones.
 * For a picture, the member ReadHeader selects the frame's file and refills m_header,
 * CheckComposite holds the claims against the file, and ReadImage then unpacks plane by plane into
 * 4-channel pixels and completes what the planes lack. Layers go another way: LoadLayers reads the
 * first file's table once and keeps that file open in m_kept, with its own copy of the header,
 * until Close. 8-bit pixels lie last row first and float pixels first row first, in reading and
 * writing alike.
 */
#include "still/psd_parser.h"

#include "still/image_target.h"

#include <corbel/coord_converter.h>
#include <harlen/frame_limits.h>
#include <harlen/unread_kind.h>
#include <kestral/pixel_format.h>
#include <kestral/pixel_format_ids.h>
#include <platform/declared_field.h>

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace harlen;

namespace {

// The constructor passes this table along with a count of 2, so a new entry needs that number
// changed as well.
const ExportChoice kPsdChoices[] = {{kExport8Bit, kExportNone}, {kExport16Bit, kExportNone}};
// The stream type under which the layers are counted.
constexpr ULONG kLayerStream = static_cast<ULONG>(-2);
// The largest width and height WriteImage lets through to a file.
constexpr LONG kMaxSide = 30000;

// What a header claims must fit the frame ceiling and come from the bytes
// there: all of them raw, at most 64 bytes from each byte in PackBits (a
// two-byte repeat code unpacks to 128).
HRESULT CheckClaim(std::uint64_t width, std::uint64_t height, std::uint64_t rowBytes, std::uint64_t available,
                   bool packed, std::uint64_t fileBytes)
{
    // Each side is bounded before the sides are multiplied, and before callers turn them into
    // LONG.
    if (width > kMaxFramePixels || height > kMaxFramePixels)
        return KQ_E_FRAME_TOO_LARGE;
    return CheckClaimedFrameInFile(width, height, rowBytes * height, packed ? available * 64 : available, false,
                                   fileBytes);
}

// The composite's coding, and its planes checked against the file before anything
// is allocated for them: the claim against the bytes there, then where the planes
// end, raw rows by their size and PackBits rows by the row counts of their table.
HRESULT CheckComposite(FILE* file, std::uint64_t fileBytes, const psd::Header& h, std::uint16_t* compression)
{
    // Success also means that the file reaches at least to imageOffset + 2, on which the
    // subtraction for `available` relies.
    if (HRESULT hr = psd::ReadCompositeCoding(file, fileBytes, h, compression); FAILED(hr))
        return hr;
    // Channels beyond the colour planes are allowed; the first of them is taken as alpha where the
    // mode keeps one.
    if (h.channels < h.ColourPlanes())
        return RefuseDamaged(L"its header gives " + std::to_wstring(h.channels) +
                             (h.channels == 1 ? L" channel" : L" channels") + L", fewer than its colour mode's " +
                             std::to_wstring(h.ColourPlanes()));
    const bool packed = *compression == 1;
    const std::uint64_t start = h.imageOffset + 2;
    const std::uint64_t available = fileBytes - start;
    const std::uint64_t planes = std::uint64_t(h.ColourPlanes()) + (h.HasAlphaPlane() ? 1 : 0);
    // The table holds a 2-byte count for each row of every stored channel, including those that
    // are not read. Five channels of 10 rows take 100 bytes, though an RGB picture uses only the
    // first 80, for its 4 planes.
    const std::uint64_t table = packed ? std::uint64_t(h.channels) * h.height * 2 : 0;
    // The claim below is made with the PackBits allowance even for raw planes, so a truncated raw
    // file gets the message that says where it ends. A raw RGB picture of 100 by 100 needs 30000
    // bytes; with 20000 there it passes the claim and is refused as cut short.
    const std::uint64_t rowBytes = h.RowBytes(h.width);
    // A claim no coding of the bytes there could hold is named as a claim; planes
    // cut short, by where they end.
    if (HRESULT hr = CheckClaim(h.width, h.height, planes * rowBytes, table > available ? 0 : available - table, true,
                                fileBytes);
        FAILED(hr))
        return hr;
    // The end as raw planes have it. It also stands for a packed file whose table does not fit:
    // start + table alone then passes the file's end, so the test below refuses it.
    std::uint64_t dataEnd = start + table + planes * rowBytes * h.height;
    if (packed && table <= available) {
        // The counts of the planes read, read a few thousand at a time.
        dataEnd = start + table;
        // Its size is even, and so is the number of bytes left, so a 2-byte count is never split
        // between two reads.
        std::uint8_t counts[8192];
        if (fseeko(file, static_cast<off_t>(start), SEEK_SET) != 0)
            return E_FAIL;
        for (std::uint64_t left = planes * h.height * 2; left > 0;) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, sizeof counts));
            if (std::fread(counts, 1, n, file) != n)
                return E_FAIL;
            // The first row's count stands for the table's.
            std::size_t i = 0;
            // True in the first round only, when nothing has been taken off `left` yet. The loop
            // below then starts at the second count, so that the first is not added twice.
            if (left == planes * h.height * 2) {
                dataEnd += platform::DeclaredBE16("composite row byte count", counts, start);
                i = 2;
            }
            for (; i < n; i += 2)
                dataEnd += still::Load16(counts + i, true);
            left -= n;
        }
    }
    // Planes may end before the file does when they are packed, as the channels that are not read
    // follow them. For raw planes the check below counts all channels and wants the exact end.
    if (dataEnd > fileBytes)
        return RefuseDamaged(PixelDataCutShort(fileBytes, dataEnd));
    // The composite is the file's last section: raw planes that end before the file
    // does were placed by a section length that claims fewer bytes than its section holds.
    if (const std::uint64_t rawEnd = start + std::uint64_t(h.channels) * rowBytes * h.height;
        !packed && rawEnd < fileBytes)
        return RefuseDamaged(
            L"its raw composite ends at byte " + GroupedDigits(rawEnd) + L", " + GroupedDigits(fileBytes - rawEnd) +
            L" bytes before the end of the file: a section before it claims fewer bytes than it holds");
    return S_OK;
}

// One plane of 8 or 16-bit samples into byte `channel` of 4-byte pixels (the
// high byte of 16-bit samples); the file's first row is the image's last.
HRESULT PutPlane8(psd::PlaneRows& rows, int sampleBytes, LONG width, LONG height, int channel, std::uint8_t* rgba)
{
    for (LONG j = 0; j < height; ++j) {
        const std::uint8_t* row = rows.Next();
        if (!row)
            return E_FAIL;
        // Rows are turned over here: of 3 rows, the file's row 0 goes to row 2. The step of
        // sampleBytes picks the first byte of each big-endian sample, so 0xABCD gives 0xAB.
        std::uint8_t* out = rgba + static_cast<std::size_t>(height - 1 - j) * width * 4 + channel;
        for (LONG x = 0; x < width; ++x)
            out[static_cast<std::size_t>(x) * 4] = row[static_cast<std::size_t>(x) * sampleBytes];
    }
    return S_OK;
}

// One plane of 16-bit samples into float `channel` of float RGBA pixels as
// (v - offset) / range, rows in the file's order.
HRESULT PutPlaneFloat(psd::PlaneRows& rows, LONG width, LONG height, int channel, float offset, float range,
                      float* rgba)
{
    for (LONG j = 0; j < height; ++j) {
        const std::uint8_t* row = rows.Next();
        if (!row)
            return E_FAIL;
        // No turning over here: float pictures keep the file's row order, unlike the 8-bit ones.
        float* out = rgba + static_cast<std::size_t>(j) * width * 4 + channel;
        for (LONG x = 0; x < width; ++x)
            out[static_cast<std::size_t>(x) * 4] = (still::Load16(row + 2 * x, true) - offset) / range;
    }
    return S_OK;
}

// One plane of 32-bit float samples into float `channel` of float RGBA
// pixels, rows in the file's order; video levels as the 16-bit codes' are.
HRESULT PutPlaneFloat32(psd::PlaneRows& rows, LONG width, LONG height, int channel, bool video, float* rgba)
{
    for (LONG j = 0; j < height; ++j) {
        const std::uint8_t* row = rows.Next();
        if (!row)
            return E_FAIL;
        float* out = rgba + static_cast<std::size_t>(j) * width * 4 + channel;
        for (LONG x = 0; x < width; ++x) {
            // The sample is put into native byte order as an integer first, and its bits are then
            // copied into a float; a cast of the value would convert the number instead.
            const std::uint32_t bits = still::Load32(row + 4 * x, true);
            float v;
            std::memcpy(&v, &bits, 4);
            // With video levels the value is first scaled back to a 16-bit code: 1.0 becomes 65535
            // and then (65535 - 4112) / 56283, about 1.09. Without them it passes unclamped.
            out[static_cast<std::size_t>(x) * 4] = video ? (v * 65535.0f - 4112.0f) / 56283.0f : v;
        }
    }
    return S_OK;
}

// A bitmap plane (a set bit is black) into the first byte of 4-byte pixels;
// the file's first row is the image's last.
HRESULT PutBitmapPlane(psd::PlaneRows& rows, LONG width, LONG height, std::uint8_t* rgba)
{
    for (LONG j = 0; j < height; ++j) {
        const std::uint8_t* row = rows.Next();
        if (!row)
            return E_FAIL;
        // Pixels are taken from the highest bit down: pixel 10 is in byte 1, at bit 5. Only the
        // first byte of each pixel is written; CompletePixels spreads it to green and blue.
        std::uint8_t* out = rgba + static_cast<std::size_t>(height - 1 - j) * width * 4;
        for (LONG x = 0; x < width; ++x)
            out[static_cast<std::size_t>(x) * 4] = (row[x / 8] >> (7 - x % 8)) & 1 ? 0 : 255;
    }
    return S_OK;
}

// Fills what the planes did not give: opaque alpha, and grey copied into green and blue.
template <class T> void CompletePixels(T* pixels, std::size_t count, bool alpha, bool grey, T opaque)
{
    // `count` is in pixels, not samples. Run after the planes are in place, since grey is copied
    // from the first channel.
    for (std::size_t i = 0; i < count; ++i) {
        T* p = pixels + i * 4;
        if (!alpha)
            p[3] = opaque;
        if (grey)
            p[1] = p[2] = p[0];
    }
}

// The reverse of the reader's scaling for 16-bit samples. Video values are not clamped to 0 and 1
// first, so levels outside that range survive: -0.05 becomes code 1298. Values that pass 16 bits
// are cut, so 1.1 gives 65535.
std::uint16_t ToSample(float v, bool videoRange)
{
    double s = 0;
    if (videoRange)
        s = 4112.0 + 56283.0 * v;
    else
        s = 65535.0 * std::clamp(static_cast<double>(v), 0.0, 1.0);
    // Written as a negated test because each comparison with NaN is false; std::clamp lets NaN
    // through, and rounding it to an integer would give no defined result.
    if (!(s > 0)) // NaN as well
        return 0;
    // Rounds to nearest, halves upwards: a full range value of 0.5 is 32767.5 and is stored as
    // 32768.
    return static_cast<std::uint16_t>(std::lround(std::min(s, 65535.0)));
}

} // namespace

CKQMediaFileParserPSD::CKQMediaFileParserPSD() : CKQCompressedStillParser(kPsdChoices, 2, 0x0A, 0x2A, kExportNone)
{
}

CKQMediaFileParserPSD::~CKQMediaFileParserPSD()
{
    // Inside a destructor the call runs this class's own Close, which drops the layers and the
    // kept file before the base class is torn down.
    Close();
}

STDMETHODIMP CKQMediaFileParserPSD::QueryInterface(REFIID riid, void** ppv)
{
    // The layer interface is answered here, with a cast that yields that base's own pointer.
    // Everything else, a null ppv included, is left to the base class.
    if (ppv && riid == IID_IKQPhotoshopLayerStreamParser) {
        *ppv = static_cast<IKQPhotoshopLayerStreamParser*>(this);
        AddRef();
        return S_OK;
    }
    return CKQCompressedStillParser::QueryInterface(riid, ppv);
}

STDMETHODIMP_(ULONG) CKQMediaFileParserPSD::AddRef()
{
    // Forwarded so that references taken through either interface are counted together in the base
    // class.
    return CKQCompressedStillParser::AddRef();
}

STDMETHODIMP_(ULONG) CKQMediaFileParserPSD::Release()
{
    return CKQCompressedStillParser::Release();
}

STDMETHODIMP CKQMediaFileParserPSD::OpenFileList(IKQFileList* list, ULONG mode)
{
    if (!list)
        return E_POINTER;
    // Done after the null check, so a call with a null list leaves what is open as it was. Without
    // it the layers of the earlier list would remain, as LoadLayers does not read again while
    // m_kept is set.
    Close();
    HRESULT hr = CKQCompressedStillParser::OpenFileList(list, mode);
    // Selects the first file at once, so a list whose first file cannot be selected fails here and
    // not at the first read.
    return FAILED(hr) ? hr : SelectFile(0);
}

STDMETHODIMP CKQMediaFileParserPSD::OpenFile(LPCWSTR path, ULONG mode)
{
    if (!path)
        return E_POINTER;
    // Drops the previous file's layers before the new one is opened; a null path has already
    // returned and changes nothing.
    Close();
    return CKQCompressedStillParser::OpenFile(path, mode);
}

STDMETHODIMP CKQMediaFileParserPSD::Close()
{
    if (Mode() == 0)
        return S_FALSE;
    // m_kept must go together with the layers: it is the sign that they are loaded, and left set
    // it would make the next file show an empty table.
    m_layers.clear();
    m_kept.reset();
    return CKQCompressedStillParser::Close();
}

STDMETHODIMP CKQMediaFileParserPSD::CanOpen(LPCWSTR path)
{
    if (!path)
        return E_POINTER;
    // The trial runs in a second parser, so the file, layers and header held by this one stay as
    // they are.
    IUnknown* other = still::NewParser<CKQMediaFileParserPSD>();
    if (!other)
        return E_OUTOFMEMORY;
    // The answer is the result of opening itself, so a refusal keeps its own code. It is stored
    // before the release that gives up the trial parser.
    const HRESULT hr = static_cast<IKQMediaFileParser*>(other)->OpenFile(path, 1);
    other->Release();
    return hr;
}

STDMETHODIMP CKQMediaFileParserPSD::HasStream(ULONG type, BOOL* present)
{
    if (!present)
        return E_POINTER;
    if (type == kLayerStream) {
        // Asking for the layer stream reads the layer table on first use, so this query can fail
        // with a file error. The value given back is the number of layers, not just TRUE: 3 layers
        // give 3.
        HRESULT hr = LoadLayers();
        if (FAILED(hr))
            return hr;
        *present = static_cast<BOOL>(m_layers.size());
        return S_OK;
    }
    *present = type == KQ_STREAM_IMAGE;
    return S_OK;
}

STDMETHODIMP CKQMediaFileParserPSD::SetStreamFormat(ULONG type, ULONG index, void* format)
{
    auto* record = static_cast<tagKQImageStreamFormat*>(format);
    if (!record)
        return E_POINTER;
    if (type != KQ_STREAM_IMAGE || index != 1 || record->size != KQ_IMAGE_STREAM_FORMAT_SIZE)
        return E_INVALIDARG;
    // The format can be set only while nothing is open.
    if (Mode() != 0)
        return E_ACCESSDENIED;
    // Of the whole record only the alpha choice is kept; WriteImage uses it to write 4 channels or
    // 3.
    m_alpha = record->hasAlpha != 0;
    return S_OK;
}

STDMETHODIMP CKQMediaFileParserPSD::GetStreamFormat(ULONG type, ULONG, void* format)
{
    auto* record = static_cast<tagKQImageStreamFormat*>(format);
    if (!record)
        return E_POINTER;
    if (type != KQ_STREAM_IMAGE)
        return E_INVALIDARG;
    // Always describes the first file, and refills m_header in doing so.
    still::File file;
    HRESULT hr = ReadHeader(0, &file, nullptr);
    if (FAILED(hr))
        return hr;
    // A composite of a coding the reader does not read makes no clip whose transcode would fail.
    std::uint16_t compression = 0;
    if (hr = CheckComposite(file.get(), still::FileBytes(file.get()), m_header, &compression); FAILED(hr))
        return hr;
    // Deeper samples can be delivered as float pixels, so their frame has to pass the float check
    // as well.
    if (hr = m_header.depth > 8 ? still::CheckFloatFrame(m_header.width, m_header.height) : S_OK; FAILED(hr))
        return hr;
    // Tested after the file, so a damaged file is reported as such even to a caller with a record
    // of the wrong size. No field is written before this point.
    if (record->size != KQ_IMAGE_STREAM_FORMAT_SIZE)
        return E_INVALIDARG;
    record->frames = FrameCount();
    record->width = static_cast<LONG>(m_header.width);
    record->height = static_cast<LONG>(m_header.height);
    record->layout = 1;
    record->hasAlpha = m_header.HasAlpha() ? 1 : 0;
    // Grey and bitmap pictures count as 3 components too, since ReadImage copies grey into green
    // and blue.
    record->components = m_header.HasAlpha() ? 4 : 3;
    // Indexed and bitmap pictures arrive as 8-bit colour.
    const int depth = m_header.mode == psd::kIndexed || m_header.mode == psd::kBitmap ? 8 : m_header.depth;
    // A 16-bit RGB picture with alpha gives 4 * 16 = 64, an indexed one without transparency 3 * 8
    // = 24.
    record->bitsPerPixel = static_cast<USHORT>(record->components * depth);
    record->frameRate = -1.0;
    record->pixelAspect = 1.0;
    return S_OK;
}

STDMETHODIMP CKQMediaFileParserPSD::GetStreamParser(ULONG type, ULONG, REFIID riid, void** out)
{
    // Cleared first so that the refusal of a stream type does not leave an old pointer with the
    // caller.
    if (out)
        *out = nullptr;
    if (type != KQ_STREAM_IMAGE && type != kLayerStream)
        return E_INVALIDARG;
    // The same object serves pictures and layers, so the interface asked for, not the type or
    // index, decides what comes back.
    return QueryInterface(riid, out);
}

STDMETHODIMP CKQMediaFileParserPSD::GetCapabilities(ULONG mode, ULONG type, ULONG* capabilities)
{
    if (!capabilities)
        return E_POINTER;
    if (mode != 1 && mode != 2)
        return E_INVALIDARG;
    return CKQCompressedStillParser::GetCapabilities(mode, type, capabilities);
}

HRESULT CKQMediaFileParserPSD::ReadHeader(LONG frame, still::File* file, std::vector<psd::PSD_LAYER_INFO>* layers)
{
    // Selecting comes first because CurrentPath names the file of the selected frame.
    HRESULT hr = SelectFile(frame);
    if (FAILED(hr))
        return hr;
    *file = still::OpenRead(CurrentPath());
    if (!*file)
        return E_FAIL;
    // m_header is overwritten on each call, whichever frame is asked for, so values kept from an
    // earlier call do not last.
    hr = psd::ReadHeader(file->get(), still::FileBytes(file->get()), &m_header, layers);
    // ReadHeader of the psd namespace fills version, or mode and depth, before it gives this code,
    // so the reason can be put into words from m_header.
    return hr == KQ_E_KIND_NOT_READ ? still::RefuseKind(psd::KindNotRead(m_header)) : hr;
}

HRESULT CKQMediaFileParserPSD::LoadLayers()
{
    // The open file doubles as the mark that the table is loaded, also for a picture that has no
    // layers.
    if (m_kept)
        return S_OK;
    still::File file;
    // Read into locals, so a failure leaves the members as they were and the next call tries
    // again.
    std::vector<psd::PSD_LAYER_INFO> layers;
    HRESULT hr = ReadHeader(0, &file, &layers);
    if (FAILED(hr))
        return hr;
    // Copied because m_header changes with each frame read, while the layers belong to the first
    // file and need its size and depth.
    m_layerHeader = m_header;
    m_layers = std::move(layers);
    // Stays open until Close: ReadLayer fetches each layer's data from it on demand.
    m_kept = std::move(file);
    return S_OK;
}

STDMETHODIMP CKQMediaFileParserPSD::ReadImage(IKQImage* image, LONG frame)
{
    if (!image)
        return E_POINTER;
    still::File file;
    // The layers are not asked for, so their section is skipped and m_layers is left alone.
    HRESULT hr = ReadHeader(frame, &file, nullptr);
    if (FAILED(hr))
        return hr;
    const psd::Header& h = m_header;
    const std::uint64_t fileBytes = still::FileBytes(file.get());

    // The composite's compression field, its row-count table and planes.
    std::uint16_t compression = 0;
    // Has to pass before the buffer is sized, since the subtractions below rely on it: it has
    // shown that the row-count table lies within the file.
    if (hr = CheckComposite(file.get(), fileBytes, h, &compression); FAILED(hr))
        return hr;
    const bool packed = compression == 1;
    const std::uint64_t available = fileBytes - h.imageOffset - 2;
    const std::uint64_t table = packed ? std::uint64_t(h.channels) * h.height * 2 : 0;
    const int planes = h.ColourPlanes() + (h.HasAlphaPlane() ? 1 : 0);
    const std::size_t rowBytes = h.RowBytes(h.width);
    still::PooledBuffer data;
    // Takes everything after the table, further channels included; only the leading planes are
    // unpacked. The table itself is not needed, because each PackBits row ends when it is full.
    data->resize(static_cast<std::size_t>(available - table));
    if (fseeko(file.get(), static_cast<off_t>(h.imageOffset + 2 + table), SEEK_SET) != 0 ||
        std::fread(data->data(), 1, data->size(), file.get()) != data->size())
        return E_FAIL;
    // All bytes are in memory now, so the file is not held open during the unpacking.
    file.reset();

    const LONG width = static_cast<LONG>(h.width), height = static_cast<LONG>(h.height);
    const GUID& native8 = still::NativeRgba8(m_videoRange);
    GUID clientFormat{};
    image->GetFormat(&clientFormat);
    // Float samples always come as float, converted for a client of 8-bit pictures.
    const bool deliverFloat = (h.depth == 16 && clientFormat != native8) || h.depth == 32;
    still::ImageTarget target;
    hr = target.Prepare(image, deliverFloat ? MFIF_RGBA_FLOAT : native8, width, height);
    if (FAILED(hr))
        return hr;
    void* pixels = target.Pixels();
    if (!pixels)
        return E_UNEXPECTED;

    const std::size_t count = static_cast<std::size_t>(width) * height;
    // Carries the position from plane to plane: the planes lie one after another, and where a
    // packed one ends is known only once its last row is unpacked.
    std::size_t at = 0;
    for (int plane = 0; plane < planes; ++plane) {
        psd::PlaneRows rows(data->data(), data->size(), at, packed, rowBytes);
        // The plane after the colours is alpha and goes to channel 3, also for grey, where it is
        // plane 1. Video levels are not applied to it.
        const bool alpha = plane == h.ColourPlanes();
        const int channel = alpha ? 3 : plane;
        if (h.depth == 32)
            hr = PutPlaneFloat32(rows, width, height, channel, m_videoRange && !alpha, static_cast<float*>(pixels));
        else if (h.mode == psd::kBitmap)
            hr = PutBitmapPlane(rows, width, height, static_cast<std::uint8_t*>(pixels));
        else if (deliverFloat)
            hr = m_videoRange && !alpha
                     ? PutPlaneFloat(rows, width, height, channel, 4112.0f, 56283.0f, static_cast<float*>(pixels))
                     : PutPlaneFloat(rows, width, height, channel, 0.0f, 65535.0f, static_cast<float*>(pixels));
        else
            hr = PutPlane8(rows, h.SampleBytes(), width, height, channel, static_cast<std::uint8_t*>(pixels));
        if (FAILED(hr))
            return RefuseDamaged(L"its composite's plane " + std::to_wstring(plane + 1) +
                                 L" does not unpack to the picture's rows: a run passes a row's end or the data's");
        // Read after all rows of the plane were taken; the next PlaneRows starts at this byte.
        at = rows.Position();
    }
    // Indexed pictures are left out: their first byte is still a palette index here, and the step
    // below fills all three colours from it.
    const bool grey = h.mode == psd::kGrey || h.mode == psd::kBitmap;
    if (deliverFloat)
        CompletePixels(static_cast<float*>(pixels), count, h.HasAlphaPlane(), grey, 1.0f);
    else
        CompletePixels(static_cast<std::uint8_t*>(pixels), count, h.HasAlphaPlane(), grey, std::uint8_t(255));
    if (h.mode == psd::kIndexed) {
        // The index in each pixel's first byte becomes its colour, clear at the transparent index.
        auto* p = static_cast<std::uint8_t*>(pixels);
        for (std::size_t i = 0; i < count; ++i, p += 4) {
            // Taken before the colours are written, because the first of them replaces p[0]. Index
            // 5 takes palette bytes 5, 261 and 517 for red, green and blue.
            const std::uint8_t index = p[0];
            for (int c = 0; c < 3; ++c)
                p[c] = h.palette[256 * c + index];
            // Comes after CompletePixels, which would otherwise set the alpha back to opaque.
            // Without a transparent index the value is -1, which no byte equals.
            if (index == h.transparentIndex)
                p[3] = 0;
        }
    }

    hr = target.Finish();
    if (FAILED(hr))
        return hr;
    // The size is asked from the image once the picture is finished, and its aspect is set from
    // that.
    LONG w = 0, hh = 0;
    image->GetSize(&w, &hh);
    image->SetAspect(w, hh);
    return S_OK;
}

STDMETHODIMP CKQMediaFileParserPSD::WriteImage(IKQImage* image, LONG frame)
{
    HRESULT hr = SelectImageFile(image, frame);
    if (FAILED(hr))
        return hr;
    DWORD depthCode = m_compression.pixelFormat;
    // A code of 0 leaves the depth to the image: 2-byte channels are written as 16-bit samples,
    // every other size as 8-bit.
    if (depthCode == 0) {
        GUID format{};
        image->GetFormat(&format);
        const ULONG channelBytes = vemtGetChannelSizeFromFormat(format);
        depthCode = channelBytes == 2 ? kExport16Bit : kExport8Bit;
    }
    const bool deep = depthCode == kExport16Bit;
    // 16-bit files are written from float pixels, so that ToSample can apply the levels; 8-bit
    // ones are copied byte by byte from the native format.
    still::WritablePicture picture;
    hr = still::PrepareWrite(image, deep ? MFIF_RGBA_FLOAT : still::NativeRgba8(m_videoRange), 1, kMaxSide, kMaxSide,
                             &picture);
    if (FAILED(hr))
        return hr;
    still::PendingFile out;
    if (FAILED(out.Create(CurrentPath())))
        return E_ACCESSDENIED;

    const int channels = m_alpha ? 4 : 3;
    // The 14 bytes after the header stay zero: three 4-byte section lengths and the 2-byte
    // compression field, where 0 means raw. Read back, this gives an imageOffset of 38 and pixels
    // from byte 40.
    std::uint8_t header[psd::kHeaderBytes + 14] = {'8', 'B', 'P', 'S'};
    still::Store16(header + 4, 1, true);
    still::Store16(header + 12, static_cast<std::uint16_t>(channels), true);
    still::Store32(header + 14, static_cast<std::uint32_t>(picture.height), true);
    still::Store32(header + 18, static_cast<std::uint32_t>(picture.width), true);
    still::Store16(header + 22, deep ? 16 : 8, true);
    still::Store16(header + 24, psd::kRgb, true);
    // Empty colour mode data, image resources and layer section, then raw planes.
    if (!out.Write(header, sizeof header))
        return E_FAIL;

    const LONG width = picture.width, height = picture.height;
    // Holds one row of one channel, as the file stores each channel whole before the next; the
    // picture is therefore gone through once per channel.
    std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * (deep ? 2 : 1));
    for (int c = 0; c < channels; ++c)
        for (LONG j = 0; j < height; ++j) {
            if (deep) {
                // Float rows are already in the file's order.
                const auto* in =
                    reinterpret_cast<const float*>(picture.pixels) + static_cast<std::size_t>(j) * width * 4;
                for (LONG x = 0; x < width; ++x)
                    still::Store16(row.data() + 2 * x, ToSample(in[x * 4 + c], m_videoRange), true);
            } else {
                // 8-bit rows lie last row first, so the file's row 0 comes from row height - 1.
                const std::uint8_t* in = picture.pixels + static_cast<std::size_t>(height - 1 - j) * width * 4;
                for (LONG x = 0; x < width; ++x)
                    row[x] = in[x * 4 + c];
            }
            if (!out.Write(row.data(), row.size()))
                return E_FAIL;
        }
    // Reached only when every row was written; each failure above returns without committing.
    return out.Commit();
}

STDMETHODIMP CKQMediaFileParserPSD::ReadLayer(LONG index, IKQImage* image, LONG* info)
{
    if (!image || !info)
        return E_POINTER;
    // Loads before the index is tested, as the number of layers is not known until then.
    HRESULT hr = LoadLayers();
    if (FAILED(hr))
        return hr;
    if (index < 0 || static_cast<std::size_t>(index) >= m_layers.size())
        return E_INVALIDARG;
    const psd::PSD_LAYER_INFO& layer = m_layers[static_cast<std::size_t>(index)];

    still::ByteBuffer data(static_cast<std::size_t>(layer.dataLength));
    // A layer whose data could not be located has a length of 0: nothing is read, and it is
    // refused further down, where its size is held against the bytes there.
    if (fseeko(m_kept.get(), static_cast<off_t>(layer.dataOffset), SEEK_SET) != 0 ||
        std::fread(data.data(), 1, data.size(), m_kept.get()) != data.size())
        return E_FAIL;

    // Filled before the rectangle is looked at, so a caller gets these values also for a layer
    // without an area, which ends in E_UNEXPECTED below.
    info[0] = layer.blendMode;
    std::memcpy(&info[1], &layer.opacity, 1);
    info[2] = layer.visible ? 1 : 0;
    info[3] = layer.flagBit4 ? 1 : 0;

    // Subtracted in 64 bits because the edges may be any 32-bit values: 2147483647 - (-1) does not
    // fit in 32.
    const std::int64_t w = std::int64_t(layer.right) - layer.left, h = std::int64_t(layer.bottom) - layer.top;
    if (w <= 0 || h <= 0)
        return E_UNEXPECTED;
    // Layers are read of the plain kinds only.
    if (!m_layerHeader.Plain())
        return still::RefuseKind(L"Photoshop layers of " + std::to_wstring(m_layerHeader.depth) +
                                 L"-bit or colour-mapped pictures are not read");
    const int sampleBytes = m_layerHeader.SampleBytes();
    // Claims a single plane, with the PackBits allowance, since each channel names its own coding.
    // It also bounds both sides before they are cast to LONG and before the target is prepared.
    hr = CheckClaim(static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h),
                    static_cast<std::uint64_t>(w) * sampleBytes, data.size(), true, still::FileBytes(m_kept.get()));
    if (FAILED(hr))
        return hr;
    const LONG width = static_cast<LONG>(w), height = static_cast<LONG>(h);
    still::ImageTarget target;
    hr = target.Prepare(image, still::NativeRgba8(m_videoRange), width, height);
    if (FAILED(hr))
        return hr;
    auto* pixels = static_cast<std::uint8_t*>(target.Pixels());
    if (!pixels)
        return E_UNEXPECTED;
    // Channels the layer lacks are never written, so they have to start from zero.
    std::memset(pixels, 0, static_cast<std::size_t>(width) * height * 4);

    // Each channel is read within its own length: a damaged one never reaches its neighbour.
    bool transparency = false, colour = false;
    std::size_t at = 0;
    for (const auto& channel : layer.channels) {
        // `at` never exceeds the data's size, so the subtraction cannot wrap; a channel that
        // claims more than is left ends the read.
        if (channel.length > data.size() - at)
            return E_FAIL;
        const std::size_t start = at, end = at + channel.length;
        // Moved on before any channel is passed over, so that the next one starts in the right
        // place even after a mask.
        at = end;
        if (channel.id < -1 || channel.id > 2) // the user mask, or channels the picture has no place for
            continue;
        if (channel.length < 2)
            return E_FAIL;
        const std::uint16_t compression = still::Load16(data.data() + start, true);
        if (compression > 1)
            return E_FAIL;
        // One 2-byte count per row when packed. The counts are stepped over, not used: 10 rows put
        // the first code 22 bytes after the channel's start.
        const std::size_t table = compression == 1 ? static_cast<std::size_t>(height) * 2 : 0;
        if (table > channel.length - 2)
            return E_FAIL;
        // `end` is given as the data's size, which is what keeps a run from reading on into the
        // next channel.
        psd::PlaneRows rows(data.data(), end, start + 2 + table, compression == 1,
                            static_cast<std::size_t>(width) * sampleBytes);
        // Ids 0 to 2 are the colours in order and -1 is alpha, placed in byte 3.
        hr = PutPlane8(rows, sampleBytes, width, height, channel.id < 0 ? 3 : channel.id, pixels);
        if (FAILED(hr))
            return hr;
        transparency = transparency || channel.id == -1;
        // Any channel above 0 shows a colour layer. With channel 0 alone the layer counts as grey,
        // and its value is copied into green and blue.
        colour = colour || channel.id > 0;
    }
    // Without a transparency channel the zeros set above would leave the layer invisible, so alpha
    // is made opaque here.
    CompletePixels(pixels, static_cast<std::size_t>(width) * height, transparency, !colour, std::uint8_t(255));
    hr = target.Finish();
    if (FAILED(hr))
        return hr;

    KQCoordConverter converter;
    // The file measures down from the top, and the position is given from the bottom edge: in a
    // picture 1080 high, a layer whose bottom is at 300 lies 780 up. The height is the layer
    // file's own, not that of the frame read last.
    return image->SetPosition(converter.R2WSizeX(layer.left),
                              converter.R2WSizeY(static_cast<LONG>(m_layerHeader.height) - layer.bottom));
}

STDMETHODIMP CKQMediaFileParserPSD::GetLayerName(ULONG index, CString* name)
{
    // Does not load the table itself: until HasStream or ReadLayer has done so, every index is out
    // of range.
    if (index >= m_layers.size())
        return E_INVALIDARG;
    if (!name)
        return E_POINTER;
    *name = CString(m_layers[index].name);
    return S_OK;
}

namespace harlen {
IUnknown* CreatePsdParser()
{
    return still::NewParser<CKQMediaFileParserPSD>();
}
} // namespace harlen
