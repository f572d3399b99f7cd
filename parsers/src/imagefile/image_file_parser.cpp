/*
 * Reads and writes picture sequences through one COM parser object, whose format code picks both a
 * row of a small settings table and a file class. A client opens a path or a file list, which only
 * records the names; headers and pixels are fetched later, frame by frame. The first header that
 * loads fills a cached stream record, and reading decodes into 8-bit RGBA, either band by band or
 * as a whole picture turned to its shown orientation. Writing takes size, alpha and aspect from
 * that same record, so it must be set before the open. Closing erases the record along with the
 * names and the mode.
 */
#include "imagefile/image_file_parser.h"

#include "imagefile/qb_image_alias.h"
#include "imagefile/qb_image_bmp.h"
#include "imagefile/qb_image_gif.h"
#include "imagefile/qb_image_jpeg.h"
#include "imagefile/qb_image_mi.h"
#include "imagefile/qb_image_pcx.h"
#include "imagefile/qb_image_pict.h"
#include "imagefile/qb_image_pnm.h"
#include "imagefile/qb_image_sgi.h"
#include "imagefile/qb_image_wave.h"
#include "server/class_table.h"
#include "still/image_target.h"
#include "still/still_files.h"
#include "still/still_image_parser.h"
#include "still/tiff_samples.h"

#include <corbel/file_sequence.h>
#include <harlen/frame_limits.h>
#include <harlen/unread_kind.h>
#include <kestral/image_ids.h>
#include <kestral/pixel_format_ids.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

using namespace harlen;
using namespace harlen::imagefile;

namespace {

// The result of a header the file class refused, with the refusal's words
// left for the scan; `otherwise` for a failure it gave no cause for.
HRESULT RefusedHeader(const QB_ImageFile& file, HRESULT otherwise)
{
    // A refusal outlives the base class's Close, which touches only the stream, so LoadFrameHeader
    // can close the file before it asks here. TooLarge passes on no words because its result code
    // says enough.
    switch (file.GetRefusalCause()) {
    case QB_ImageFile::Refusal::Kind: return still::RefuseKind(file.GetRefusal());
    case QB_ImageFile::Refusal::Damage: SayWhyRefused(file.GetRefusal()); return E_FAIL;
    case QB_ImageFile::Refusal::TooLarge: return KQ_E_FRAME_TOO_LARGE;
    case QB_ImageFile::Refusal::None: break;
    }
    return otherwise;
}

// The result of a decode the file class failed: its words for what it found,
// else where the file ended when the decode ran out of data.
HRESULT FailedDecode(const QB_ImageFile& file)
{
    // A recorded refusal comes first because it names the cause more exactly than the place where
    // the data ran out.
    if (file.GetRefusalCause() != QB_ImageFile::Refusal::None)
        return RefusedHeader(file, E_FAIL);
    // EndReached needs the stream still open. ReadImage returns this result while its closer is
    // alive, so the size is taken before the file is closed.
    if (const std::uint64_t end = file.EndReached(); end > 0)
        return RefuseDamaged(PixelDataEndsEarly(end));
    return E_UNEXPECTED;
}

// One row per format code. The compressions field is a mask and compression the single choice a
// new parser starts with: SGI offers none and RLE, and starts with RLE.
struct FormatEntry {
    int code;
    DWORD compressions; // offered to the settings dialog with the 8-bit depth
    DWORD compression;  // the default
    ULONG capabilities; // added to the image stream's answer in every mode
};

// The codes have to agree with the cases of NewImageFile. A row without a case leaves the parser
// with no file object, and a case without a row is not reached from the constructor, which gives
// up when the lookup fails.
const FormatEntry kFormats[] = {
    {kCeilSGI, kExportNone | kExportRLE, kExportRLE, 0x02},
    {kCeilWavefront, kExportRLE, kExportRLE, 0x02},
    {kCeilPICT, kExportPackBits, kExportPackBits, 0x02},
    {kCeilPCX, kExportRLE, kExportRLE, 0},
    {kCeilBMP, kExportNone, kExportNone, 0},
    {kCeilPPM, kExportNone, kExportNone, 0},
    {kCeilPGM, kExportNone, kExportNone, 0},
    {kCeilGIF, kExportNone, kExportNone, 0},
    {kCeilAlias, kExportRLE, kExportRLE, 0},
    {kCeilJPEG, kExportJPEG, kExportJPEG, 0},
    {kCeilMAP, kExportNone, kExportNone, 0x02},
};

// Null for a code that is not listed; GetCapabilities then adds nothing to its answer.
const FormatEntry* EntryOf(int code)
{
    for (const FormatEntry& entry : kFormats)
        if (entry.code == code)
            return &entry;
    return nullptr;
}

constexpr int kJpegDefaultQuality = 75;

} // namespace

namespace harlen::imagefile {

// The nothrow form of new turns a lack of memory into a null pointer, so callers see the same null
// for an unknown code and for a failed allocation.
std::unique_ptr<QB_ImageFile> NewImageFile(int code)
{
    switch (code) {
    case kCeilSGI: return std::unique_ptr<QB_ImageFile>(new (std::nothrow) QB_ImageSGI);
    case kCeilWavefront: return std::unique_ptr<QB_ImageFile>(new (std::nothrow) QB_ImageWAVE);
    case kCeilPICT: return std::unique_ptr<QB_ImageFile>(new (std::nothrow) QB_ImagePICT);
    case kCeilMAP: return std::unique_ptr<QB_ImageFile>(new (std::nothrow) QB_ImageMI);
    case kCeilPCX: return std::unique_ptr<QB_ImageFile>(new (std::nothrow) QB_ImagePCX);
    case kCeilBMP: return std::unique_ptr<QB_ImageFile>(new (std::nothrow) QB_ImageBMP);
    case kCeilPPM: return std::unique_ptr<QB_ImageFile>(new (std::nothrow) QB_ImagePPM);
    case kCeilPGM: return std::unique_ptr<QB_ImageFile>(new (std::nothrow) QB_ImagePGM);
    case kCeilAlias: return std::unique_ptr<QB_ImageFile>(new (std::nothrow) QB_ImageALIAS);
    case kCeilGIF: return std::unique_ptr<QB_ImageFile>(new (std::nothrow) QB_ImageGIF);
    case kCeilJPEG: return std::unique_ptr<QB_ImageFile>(new (std::nothrow) QB_ImageJPEG);
    default: return nullptr;
    }
}

} // namespace harlen::imagefile

CKQMediaFileParserCEIL::CKQMediaFileParserCEIL(int code) : m_code(code)
{
    // Set ahead of the lookup, so that a code without a table row has an export depth too.
    m_compression.pixelFormat = kExport8Bit;
    const FormatEntry* entry = EntryOf(code);
    if (!entry)
        return;
    m_choice = {kExport8Bit, entry->compressions};
    m_compression.compression = entry->compression;
    if (code == kCeilJPEG)
        m_compression.quality = kJpegDefaultQuality;
    // One file object serves all frames and is opened and closed again for each. A constructor has
    // no result to return, so a missing object shows up later as E_POINTER from OpenFile,
    // ReadImage or WriteImage.
    m_file = NewImageFile(code);
    if (m_file) {
        // The file object gets the same defaults as m_compression. PrepareWrite passes the current
        // choice again for each written frame.
        m_file->SetCompression(static_cast<int>(entry->compression));
        if (code == kCeilJPEG)
            m_file->SetQuality(kJpegDefaultQuality);
    }
}

CKQMediaFileParserCEIL::~CKQMediaFileParserCEIL()
{
    Close();
}

STDMETHODIMP CKQMediaFileParserCEIL::OpenFileList(IKQFileList* list, ULONG mode)
{
    if (!list)
        return E_POINTER;
    // Bits outside the mask are dropped before the test, and what remains must be exactly the read
    // or the write value.
    mode &= KQ_OPEN_FLAGS_MASK;
    if (mode != KQ_OPEN_READ && mode != KQ_OPEN_WRITE)
        return E_INVALIDARG;
    // A parser that is still open is closed first. If that fails the new open is given up, but
    // Close has reset the state by then, so a second try finds the parser closed.
    if (m_mode != 0) {
        const HRESULT hr = Close();
        if (FAILED(hr))
            return hr;
    }
    m_files.Hold(list);
    m_mode = mode;
    m_currentFrame = -1;
    return S_OK;
}

STDMETHODIMP CKQMediaFileParserCEIL::OpenFile(LPCWSTR path, ULONG mode)
{
    if (!path || !m_file)
        return E_POINTER;
    const ULONG flags = mode & KQ_OPEN_FLAGS_MASK;
    if (flags != KQ_OPEN_READ && flags != KQ_OPEN_WRITE)
        return E_INVALIDARG;
    if (m_mode != 0) {
        const HRESULT hr = Close();
        if (FAILED(hr))
            return hr;
    }
    // The single-file bit is looked up in the unmasked mode. With it, or when no list comes back
    // for the path, the parser works on the one file in m_path; otherwise the frame names come
    // from the list.
    IKQFileList* list = (mode & KQ_OPEN_SINGLE_FILE) ? nullptr : KQGetFileListFromPattern(path);
    m_files.Hold(list);
    if (list)
        list->Release(); // Hold took its own reference
    else
        m_path = path; // a string of any length: long paths are held whole
    m_mode = flags;
    m_currentFrame = -1;
    return S_OK;
}

STDMETHODIMP CKQMediaFileParserCEIL::Close()
{
    // The state is reset even when the file object fails to close, and only the result tells of
    // the failure. Since m_format is erased too, a writer has to call SetStreamFormat again before
    // its next open.
    HRESULT hr = S_OK;
    if (m_mode != 0) {
        if (m_file && !m_file->Close())
            hr = E_FAIL;
        m_mode = 0;
    }
    m_currentFrame = -1;
    m_path.clear();
    m_format = {};
    m_files.Hold(nullptr);
    return hr;
}

STDMETHODIMP CKQMediaFileParserCEIL::CanOpen(LPCWSTR)
{
    return E_NOTIMPL;
}

STDMETHODIMP CKQMediaFileParserCEIL::HasStream(ULONG type, BOOL* present)
{
    if (!present)
        return E_POINTER;
    *present = FALSE;
    if (m_mode == 0)
        return E_UNEXPECTED;
    *present = type == KQ_STREAM_IMAGE;
    return S_OK;
}

STDMETHODIMP CKQMediaFileParserCEIL::SetStreamFormat(ULONG type, ULONG count, void* format)
{
    if (!format)
        return E_POINTER;
    // The record is only copied once its size field matches the one structure known here.
    const auto* record = static_cast<const tagKQImageStreamFormat*>(format);
    if (type != KQ_STREAM_IMAGE || count != 1 || record->size != KQ_IMAGE_STREAM_FORMAT_SIZE)
        return E_INVALIDARG;
    // WriteImage takes the header values from this record for each frame, so a change between
    // frames would give one sequence differing headers. Only a closed parser accepts a new one.
    if (m_mode != 0)
        return E_ACCESSDENIED;
    m_format = *record;
    return S_OK;
}

bool CKQMediaFileParserCEIL::IsEmptyRecord() const
{
    // LoadFrameHeader and SetStreamFormat leave the structure's size in this field and Close
    // zeroes it, so 0 means that nothing has filled the record since the last close.
    return m_format.size == 0;
}

STDMETHODIMP CKQMediaFileParserCEIL::GetStreamFormat(ULONG type, ULONG index, void* format)
{
    if (!format)
        return E_POINTER;
    if (index != 0 || type != KQ_STREAM_IMAGE)
        return E_INVALIDARG;
    if (m_mode == 0)
        return E_UNEXPECTED;
    // A file the format's reader refuses (a kind it does not read, a frame
    // larger than the file can hold) fails with its reason; other failures
    // leave the record empty.
    if (m_mode == KQ_OPEN_READ && IsEmptyRecord())
        if (const HRESULT hr = LoadStreamFormat();
            FAILED(hr) && m_file->GetRefusalCause() != QB_ImageFile::Refusal::None)
            return hr;
    *static_cast<tagKQImageStreamFormat*>(format) = m_format;
    return S_OK;
}

STDMETHODIMP CKQMediaFileParserCEIL::GetStreamParser(ULONG type, ULONG index, REFIID riid, void** out)
{
    if (!out)
        return E_POINTER;
    if (index != 0 || type != KQ_STREAM_IMAGE)
        return E_INVALIDARG;
    if (m_mode == 0)
        return E_UNEXPECTED;
    // Stricter than GetStreamFormat: a failed load of any cause stops here, so a client gets no
    // stream parser for a sequence without a readable header.
    if (m_mode == KQ_OPEN_READ && IsEmptyRecord()) {
        const HRESULT hr = LoadStreamFormat();
        if (FAILED(hr))
            return hr;
    }
    // The object is its own stream parser, so the request is just another interface of it.
    return QueryInterface(riid, out);
}

STDMETHODIMP CKQMediaFileParserCEIL::GetCapabilities(ULONG mode, ULONG type, ULONG* capabilities)
{
    if (!capabilities)
        return E_POINTER;
    *capabilities = 0;
    if (type == KQ_STREAM_IMAGE) {
        *capabilities = mode == KQ_OPEN_WRITE ? 0xA0 : 0x80;
        // For SGI in write mode the answer is 0xA0 | 0x02 = 0xA2; for BMP in read mode it stays
        // 0x80.
        if (const FormatEntry* entry = EntryOf(m_code))
            *capabilities |= entry->capabilities;
    }
    return S_OK;
}

STDMETHODIMP CKQMediaFileParserCEIL::EditSettings(ULONG, void** blob, ULONG* size)
{
    // A single choice is offered, the 8-bit depth with the compressions of the format's table row.
    return m_compression.ChooseExportCompression(&m_choice, 1, blob, size);
}

STDMETHODIMP CKQMediaFileParserCEIL::SetSettings(const void* blob, ULONG size)
{
    if (!blob)
        return E_POINTER;
    return m_compression.ReadBlock(blob, size);
}

STDMETHODIMP CKQMediaFileParserCEIL::GetCompressionName(LPWSTR buffer, LONG length)
{
    return m_compression.Describe(buffer, length);
}

std::wstring CKQMediaFileParserCEIL::FramePath(LONG frame) const
{
    return m_files.List() ? m_files.NameOf(static_cast<ULONG>(frame)) : m_path;
}

// Only the file is let go. The record in m_format stays, so a header loaded once keeps answering
// GetStreamFormat.
void CKQMediaFileParserCEIL::CloseFrame()
{
    if (m_file)
        m_file->Close();
    m_currentFrame = -1;
}

// On success the file is left open behind its header, where ReadImage goes on, and the caller has
// to finish with CloseFrame. On failure m_currentFrame is -1, so no frame counts as loaded.
HRESULT CKQMediaFileParserCEIL::LoadFrameHeader(LONG frame)
{
    if (m_currentFrame != -1)
        CloseFrame();
    if (!m_file->Open(FramePath(frame).c_str(), L"rb"))
        return RefusedHeader(*m_file, E_FAIL);
    if (m_file->GetImageCount() < 1 || !m_file->SelectImage(0) || !m_file->ReadHeader()) {
        m_file->Close();
        return RefusedHeader(*m_file, E_UNEXPECTED);
    }
    const int channels = m_file->GetChannels();
    const int model = m_file->GetColourModel();
    // The record is rebuilt for each frame loaded, so after a ReadImage that had to load its
    // header it describes that frame and not the first of the sequence.
    m_format = {};
    m_format.size = KQ_IMAGE_STREAM_FORMAT_SIZE;
    m_format.frames = m_files.List() ? static_cast<LONG>(m_files.Count()) : 1;
    // The picture as its orientation shows it: 5 to 8 store its columns as rows.
    const bool transposed = m_file->GetOrientation() >= 5;
    m_format.width = transposed ? m_file->GetHeight() : m_file->GetWidth();
    m_format.height = transposed ? m_file->GetWidth() : m_file->GetHeight();
    // Two channels, or more than four, are reported as 4, so clients see 1, 3 or 4 for any
    // positive channel count.
    m_format.components = static_cast<USHORT>(channels == 2 || channels > 4 ? 4 : channels);
    m_format.bitsPerPixel = static_cast<USHORT>(channels * still::DeliveredDepth(m_file->GetBitsPerChannel()));
    m_format.layout = model >= 6 && model <= 12 ? 2 : 1;
    m_format.hasAlpha = model == kQBRGBA || model == kQBABGR ? 1 : 0;
    m_format.frameRate = -1.0;
    const double aspect = m_file->GetPixelAspect();
    // Turning the picture swaps the sides of a pixel too, so a known aspect is inverted: 2.0 as
    // stored becomes 0.5 as shown. Zero or less means no aspect is known and passes through
    // unchanged.
    m_format.pixelAspect = transposed && aspect > 0.0 ? 1.0 / aspect : aspect;
    m_currentFrame = frame;
    return S_OK;
}

HRESULT CKQMediaFileParserCEIL::LoadStreamFormat()
{
    if (!m_file)
        return E_POINTER;
    // This value is returned as it stands when the list is empty and the loop does not run.
    HRESULT hr = E_FAIL;
    const LONG frames = m_files.List() ? static_cast<LONG>(m_files.Count()) : 1;
    // Missing or damaged frames at the start do not hide the sequence: if frames 0 and 1 fail,
    // frame 2 supplies the record.
    for (LONG frame = 0; frame < frames; ++frame) {
        hr = LoadFrameHeader(frame);
        if (SUCCEEDED(hr))
            break;
    }
    CloseFrame();
    return hr;
}

STDMETHODIMP CKQMediaFileParserCEIL::ReadImage(IKQImage* image, LONG frame)
{
    if (!image)
        return E_POINTER;
    if (frame != 0 && !m_files.List())
        return E_INVALIDARG;
    if (m_mode != KQ_OPEN_READ)
        return E_ACCESSDENIED;
    if (!m_file)
        return E_POINTER;
    HRESULT hr = S_OK;
    if (frame != m_currentFrame) {
        hr = LoadFrameHeader(frame);
        if (FAILED(hr))
            return hr;
    }
    // Every path below leaves with the file closed: nothing stays open between frames.
    struct Closer {
        CKQMediaFileParserCEIL* parser;
        ~Closer() { parser->CloseFrame(); }
    } closer{this};

    const int width = m_file->GetWidth();
    const int height = m_file->GetHeight();
    // Both sides are tested before the casts, because a negative int would turn into a huge
    // size_t. The product is formed in size_t, as two large sides would overflow an int.
    if (width <= 0 || height <= 0 || static_cast<std::size_t>(width) * static_cast<std::size_t>(height) > kQBMaxPixels)
        return E_UNEXPECTED;
    // A picture of another orientation is read as it is stored, then laid out as shown.
    const int orientation = m_file->GetOrientation();
    const bool transposed = orientation >= 5;
    const int shownWidth = transposed ? height : width, shownHeight = transposed ? width : height;
    // The width is kept and the height scaled. A stored 720 by 480 picture with aspect 2.0 gets
    // 720 by 240; if it is shown turned, as 480 by 720, it gets 480 by 1440. Without a known
    // aspect the shown size itself is used.
    const auto setAspect = [&] {
        const double aspect = m_file->GetPixelAspect();
        if (aspect == -1.0 || aspect <= 0.0)
            image->SetAspect(shownWidth, shownHeight);
        else if (transposed)
            image->SetAspect(shownWidth, static_cast<LONG>(shownHeight * aspect));
        else
            image->SetAspect(width, static_cast<LONG>(height / aspect));
    };
    // A client of another format than the library's 8-bit RGBA takes the rows a
    // band at a time from the top, where the file's rows can be read in any
    // order, so that no frame of the picture is held beside the client's.
    GUID clientFormat{};
    image->GetFormat(&clientFormat);
    const GUID& native8 = still::NativeRgba8(m_videoRange);
    // SeekRow(0) doubles as the question whether the format can read rows in any order; the
    // default in QB_ImageFile answers false. It stands last so that a file is only asked when the
    // other conditions hold.
    if (orientation == 1 && clientFormat != VEMTUID_NULL && clientFormat != native8 && m_file->SeekRow(0)) {
        still::RowBands bands;
        if (FAILED(hr = bands.Begin(image, native8, width, height)))
            return hr;
        const int bandRows = bands.BandRows();
        // The wrapper borrows the band's memory, so ReadRow writes straight into the rows that Put
        // then passes on.
        QB_ImageRGBA8 band(width, bandRows, bands.Pixels());
        const bool topFirst = m_file->GetRowOrder() == kQBTopRowFirst;
        // With 100 rows and bands of 64, the second band starts at top 64 and has 36 rows. In a
        // file that keeps its bottom row first, its first row is file row 100 - 1 - 64 = 35 and
        // goes to band row 63; its last is file row 0 and goes to band row 28.
        for (int top = 0; top < height; top += bandRows) {
            const int rows = std::min(bandRows, height - top);
            // 8-bit pictures keep the bottom row first: the band's top row is its last.
            for (int i = 0; i < rows; ++i)
                if (!m_file->SeekRow(topFirst ? top + i : height - 1 - top - i) ||
                    !m_file->ReadRow(band, bandRows - 1 - i))
                    return FailedDecode(*m_file);
            if (FAILED(hr = bands.Put(top, rows)))
                return hr;
        }
        setAspect();
        return S_OK;
    }
    still::ImageTarget target;
    hr = target.Prepare(image, still::NativeRgba8(m_videoRange), shownWidth, shownHeight);
    if (FAILED(hr))
        return hr;
    void* pixels = target.Pixels();
    if (!pixels)
        return E_UNEXPECTED;
    // A turned or mirrored picture cannot be decoded straight into its shown place, so it gets a
    // buffer of its own. For orientation 1 the vector is empty and the decoder writes into the
    // target's pixels.
    std::vector<std::uint32_t> stored(orientation != 1 ? static_cast<std::size_t>(width) * height : 0);
    // The wrapper has the stored size, not the shown one, because the default ReadImage refuses an
    // image whose size differs from the file's.
    QB_ImageRGBA8 wrapper(width, height, orientation != 1 ? stored.data() : pixels);
    if (!m_file->ReadImage(wrapper))
        return FailedDecode(*m_file);
    // 8-bit pictures keep the bottom row first, the stored one as the shown one.
    if (orientation != 1)
        still::OrientStoredPixels(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), orientation,
                                  stored.data(), true, static_cast<std::uint32_t*>(pixels), true);
    hr = target.Finish();
    if (FAILED(hr))
        return hr;
    setAspect();
    return S_OK;
}

HRESULT CKQMediaFileParserCEIL::PrepareWrite()
{
    if (!m_file->SelectImage(0) || !m_file->SetWidth(m_format.width) || !m_file->SetHeight(m_format.height))
        return E_FAIL;
    // Alpha is written only if the file class takes four channels; otherwise the picture goes out
    // without it. RGBA is tried first, and ABGR is for classes that refuse it.
    if (m_format.hasAlpha && m_file->SetChannels(4)) {
        if (!m_file->SetColourModel(kQBRGBA))
            m_file->SetColourModel(kQBABGR);
    }
    m_file->SetPixelAspect(static_cast<float>(m_format.pixelAspect));
    // Passed again for each frame, since SetSettings may have changed the choice after the
    // constructor set the defaults.
    m_file->SetCompression(static_cast<int>(m_compression.compression));
    if (m_compression.compression == kExportJPEG)
        m_file->SetQuality(m_compression.quality);
    return S_OK;
}

STDMETHODIMP CKQMediaFileParserCEIL::WriteImage(IKQImage* image, LONG frame)
{
    if (!image)
        return E_POINTER;
    if (frame != 0 && !m_files.List())
        return E_INVALIDARG;
    if (m_mode != KQ_OPEN_WRITE)
        return E_ACCESSDENIED;
    if (!m_file)
        return E_POINTER;
    // The frame is written to a hidden file beside its name, which takes the
    // name only once the whole picture is in it: a failed write leaves no
    // partial frame behind.
    still::PendingFile pending;
    if (FAILED(pending.Create(FramePath(frame))) || !m_file->Attach(pending.Stream(), nullptr))
        return E_FAIL;
    // The file object closes the stream from here on, so the pending file must give up its own
    // hold on it.
    pending.ForgetStream();
    // Declared after the pending file and so destroyed before it: an early return closes the
    // stream first, and only then does the pending file go.
    struct Closer {
        QB_ImageFile* file;
        bool closed = false;
        ~Closer()
        {
            if (!closed)
                file->Close();
        }
    } closer{m_file.get()};

    HRESULT hr = PrepareWrite();
    if (FAILED(hr))
        return hr;
    LONG width = 0, height = 0;
    image->GetSize(&width, &height);
    if (width <= 0 || height <= 0)
        return E_UNEXPECTED;
    platform::ComPtr<IKQImage> copy;
    // The picture is brought into the native 8-bit format, whose memory can be wrapped below
    // without another conversion.
    hr = still::ConvertedCopy(image, still::NativeRgba8(m_videoRange), &copy);
    if (FAILED(hr))
        return hr;
    void* pixels = nullptr;
    copy->GetPixels(&pixels);
    if (!pixels)
        return E_OUTOFMEMORY;
    // The wrapper has the image's size, while the header has the record's. The default WriteImage
    // fails when the two differ.
    QB_ImageRGBA8 wrapper(width, height, pixels);
    if (!m_file->SetBitsPerChannel(8))
        return E_INVALIDARG;
    if (!m_file->WriteHeader())
        return E_FAIL;
    if (!m_file->WriteImage(wrapper))
        return E_UNEXPECTED;
    // Set before the call, so that a failed Close is not followed by a second one from the closer.
    closer.closed = true;
    // Closing writes out the last buffered bytes, so it has to succeed before Commit gives the
    // file its name.
    if (!m_file->Close())
        return E_FAIL;
    return pending.Commit();
}

STDMETHODIMP CKQMediaFileParserCEIL::Reserved1(ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR)
{
    return E_NOTIMPL;
}

STDMETHODIMP CKQMediaFileParserCEIL::SetOption(ULONG option, BOOL value)
{
    // Option 0 is the one handled here. It selects the format NativeRgba8 returns for later reads
    // and writes.
    if (option != 0)
        return E_NOTIMPL;
    m_videoRange = value != 0;
    return S_OK;
}

STDMETHODIMP CKQMediaFileParserCEIL::Reserved2(ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR)
{
    return E_NOTIMPL;
}

namespace harlen {
IUnknown* CreateImageFileParser(int code)
{
    auto* parser = new (std::nothrow) CKQMediaFileParserCEIL(code);
    if (!parser)
        return nullptr;
    // The caller receives this reference and has to release it.
    parser->AddRef();
    // The class carries two COM interfaces, so the cast names the one through which IUnknown is
    // handed out.
    return static_cast<IKQMediaFileParser*>(parser);
}
} // namespace harlen
