// The pictures that play where a stream has no media: each placeholder kind
// keeps two prepared variants (two stream formats at once), built from the
// installation's bitmap or, without it, from a plain picture, and handed to
// every reader; the "not rendered" band painted into frames.
#include "streams/stream_manager.h"

#include "stores/stores.h"

#include <fennix/video_clip.h>

#include <corbel/generic_objects.h>
#include <corbel/hal.h>
#include <corbel/image_files.h>
#include <corbel/lut_manager.h>
#include <corbel/pixel_formats.h>
#include <kestral/colour.h>
#include <kestral/pixel_format.h>
#include <kestral/pixel_format_association.h>
#include <kestral/pixel_format_ids.h>
#include <kestral/video_compression_id.h>
#include <oskel/header_footer.h>
#include <oskel/oskel.h>
#include <platform/env.h>
#include <platform/file.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

namespace fennix {
namespace {

// The placeholder kinds with a table, and the public type of each.
constexpr LONG kBitmapKinds[6] = {2, 5, 4, 3, 7, 8};
// Runs parallel to kBitmapKinds: the position of a kind gives its public type and its row in
// m_bitmaps. Kind 4 sits at position 2, so its type is 3 and its variants are m_bitmaps[2]. A new
// kind needs an entry at the same position in both arrays, and the count 6 is repeated in the
// loops below.
constexpr DWORD kBitmapTypes[6] = {2, 0, 3, 1, 5, 6};
// Missing from kBitmapTypes because the overlay has no table of variants: it is one image loaded
// by InitBitmaps, and FillImageWithBitmap refuses this type.
constexpr DWORD kOverlayType = 4;
// Serves both as the rounding unit of picture sizes and as the headroom in front of a picture in
// memory. LoadBitmapIntoBuffer and the header size set in BuildBitmapMediaFile rely on the same
// value.
constexpr ULONG kBitmapPage = 8192;
// Returned by BuildBitmapStream when no pixel format is known for the picture. The top bit is set,
// so FAILED() is true for it.
constexpr HRESULT kNoImageFormat = static_cast<HRESULT>(0xD62E340A);
// Bit of dwAttributes. When it is set, the picture is built from idImageFormatAlpha, and the alpha
// file is written instead of the colour file.
constexpr DWORD kSeparateAlphaFlag = 0x200;
constexpr DWORD kOutputOneFrame = 2;
// The buffers of placeholder pictures.
const GUID kBitmapAllocator = {0x95DE9377, 0x6AA8, 0x4FAF, {0x96, 0x25, 0x56, 0xD9, 0x6C, 0xCD, 0xF1, 0x92}};

// Linear search for the row of a kind; -1 for a kind without a table. Callers must test for it
// before indexing: ChooseBitmapEntry refuses the kind, while BitmapEntry falls back to row 0.
int TableOf(LONG kind)
{
    for (int i = 0; i < 6; ++i)
        if (kBitmapKinds[i] == kind)
            return i;
    return -1;
}

// While a placeholder file is opened or made, the LUT manager's current LUT is
// its fourth preset, the one the placeholder pictures are made in; afterwards
// none is current. Without a LUT manager nothing is set.
class PlaceholderLutScope {
public:
    PlaceholderLutScope()
    {
        // A failed query leaves the pointer null, which both the constructor and the destructor
        // test, so the scope then does nothing.
        if (FAILED(KQQueryGenericObject(CLSID_KQLUTManager, IID_IKQLUTManager, reinterpret_cast<void**>(&m_manager))))
            m_manager = nullptr;
        if (m_manager)
            m_manager->SetSelectedLUT(m_manager->GetPresetLUTId(kPlaceholderLutPreset), TRUE);
    }
    // Ends with no LUT selected rather than bringing back the one that was current before. Scopes
    // must therefore not be nested: the end of an inner one would also clear the LUT of the outer
    // one.
    ~PlaceholderLutScope()
    {
        if (!m_manager)
            return;
        m_manager->SetSelectedLUT(GUID_NULL, FALSE);
        m_manager->Release();
    }
    // A copy would release the manager a second time when it is destroyed.
    PlaceholderLutScope(const PlaceholderLutScope&) = delete;
    PlaceholderLutScope& operator=(const PlaceholderLutScope&) = delete;

private:
    // Counted from 0, so 3 is the fourth preset.
    static constexpr ULONG kPlaceholderLutPreset = 3;
    IKQLUTManager* m_manager = nullptr;
};

// Rounds up to whole pages: 0 stays 0, 1 becomes 8192, 8192 stays 8192 and 8193 becomes 16384. The
// sum is taken in ULONG, so sizes within 8191 bytes of its limit would wrap.
ULONG RoundToPage(ULONG bytes)
{
    return (bytes + kBitmapPage - 1) / kBitmapPage * kBitmapPage;
}

// Gives 0 when the size cannot be computed, for instance for a format the library does not know.
// LoadBitmapIntoBuffer uses that 0 to refuse a format before it touches the entry.
ULONG FrameBytes(DWORD width, DWORD height, const GUID& format)
{
    ULONG bytes = 0;
    if (FAILED(KQHWComputeBufferSize(static_cast<LONG>(width), static_cast<LONG>(height), format, &bytes)))
        return 0;
    return bytes;
}

// What a prepared picture is: its format, size and compression.
struct BitmapDescription {
    GUID format{};
    DWORD width = 0;
    DWORD height = 0;
    DWORD compression = 0;
    // Memberwise comparison: one differing field is enough to make a variant unfit for the wanted
    // format.
    bool operator==(const BitmapDescription&) const = default;
};

// Reads the description back from whatever the entry holds, the file parser first and the buffer
// otherwise. An empty entry gives the defaults: null format, size 0 by 0, compression 0.
BitmapDescription Describe(const CFENNIXBitmapEntry& entry)
{
    BitmapDescription d;
    if (entry.parser) {
        entry.parser->GetRaster(&d.width, &d.height);
        LONG dominance = 0;
        entry.parser->GetPixelFormat(&d.format, &dominance);
        // An uncompressed picture counts as compression 1, not 0; 0 is left to the empty entry.
        // The codec's id replaces the 1 only when the parser reports compression.
        d.compression = 1;
        BOOL compressed = FALSE;
        GUID codec{};
        DWORD parameter = 0;
        DWORD id = 0;
        double ratio = 0;
        if (SUCCEEDED(entry.parser->GetCompression(&compressed, &codec, &parameter, &id, &ratio)) && compressed)
            d.compression = id;
    } else if (entry.buffer) {
        KQHwBufferContent content{};
        KQHwFieldTopness topness{};
        ULONG w = 0;
        ULONG h = 0;
        entry.buffer->GetImageFormat(&d.format, &content, &topness, &w, &h);
        d.width = w;
        d.height = h;
        d.compression = 1;
        GUID codec{};
        if (entry.buffer->IsCompressed() && SUCCEEDED(entry.buffer->GetCodec(&codec)))
            d.compression = KSVcIDFromGuid(codec);
    }
    return d;
}

} // namespace

// Starts from the stream's own format, or its alpha format under kSeparateAlphaFlag, and then
// prefers the associate with alpha. That associate is looked up from idImageFormat in both cases,
// so when one exists it overrides the alpha format too. With kOutputOneFrame set in the owner's
// flags the first choice stands.
GUID CFENNIXStreamMngr::PictureFormatFor(const tagKQHwVideoStorageFormat& format)
{
    GUID target = (format.format.dwAttributes & kSeparateAlphaFlag) ? format.format.idImageFormatAlpha
                                                                     : format.format.idImageFormat;
    // With alpha, unless every read is one frame long.
    if (!m_owner || !(m_owner->OutputFlags() & kOutputOneFrame)) {
        GUID withAlpha{};
        if (SUCCEEDED(KQHWFindAssociateImageFormatWithAlpha(format.format.idImageFormat, &withAlpha)) &&
            withAlpha != GUID_NULL)
            target = withAlpha;
    }
    return target;
}

void CFENNIXStreamMngr::InitBitmaps()
{
    // Gives each variant its fixed identity. The public type selects the installation's bitmap,
    // and the index keeps the file names of the two variants apart. ReleaseBitmapEntry leaves both
    // untouched, so they need setting only here.
    for (int t = 0; t < 6; ++t)
        for (int i = 0; i < 2; ++i) {
            m_bitmaps[t][i] = CFENNIXBitmapEntry{};
            m_bitmaps[t][i].publicType = kBitmapTypes[t];
            m_bitmaps[t][i].index = i;
        }
    // The scratch image is optional. Without it LoadBitmapIntoBuffer falls back to the grey
    // picture and DrawOverlay draws nothing.
    if (FAILED(qbILCreateImage(IID_IKQImage, reinterpret_cast<void**>(&m_scratch))))
        m_scratch = nullptr;
    wchar_t path[1024];
    if (SUCCEEDED(KQGetHalBitmapFilePath(static_cast<LONG>(kOverlayType), m_format.format.videoConfig, path,
                                         static_cast<UINT>(std::size(path)))) &&
        FAILED(KQLoadImageFromFilename(path, &m_overlay)))
        m_overlay = nullptr;
}

// Replaces the shared scratch image with a fresh one that carries no earlier format or memory. On
// failure the pointer stays null, a state its users in this file test for.
HRESULT CFENNIXStreamMngr::RecreateScratchImage()
{
    if (m_scratch) {
        m_scratch->Release();
        m_scratch = nullptr;
    }
    const HRESULT hr = qbILCreateImage(IID_IKQImage, reinterpret_cast<void**>(&m_scratch));
    if (FAILED(hr))
        m_scratch = nullptr;
    return hr;
}

void CFENNIXStreamMngr::ReleaseBitmapImages()
{
    // Goes through the addresses of the members so that each pointer is also set to null; a second
    // call then finds nothing to release.
    for (IKQImage** image : {&m_scratch, &m_overlay, &m_overlayConverted})
        if (*image) {
            (*image)->Release();
            *image = nullptr;
        }
}

// Answers for any input: an unknown kind gives the first table, and only the lowest bit of the
// index counts, so index 3 reads variant 1. The entry may be empty or no longer valid.
const CFENNIXBitmapEntry& CFENNIXStreamMngr::BitmapEntry(LONG kind, int index) const
{
    const int table = std::max(0, TableOf(kind));
    return m_bitmaps[static_cast<size_t>(table)][static_cast<size_t>(index & 1)];
}

// Picks the variant for the current m_format but does not build it. The caller holds m_lock and
// passes the result to BuildBitmapStream, which returns at once for an entry marked valid and
// builds the others. Null means the kind has no table.
CFENNIXBitmapEntry* CFENNIXStreamMngr::ChooseBitmapEntry(LONG kind)
{
    const int table = TableOf(kind);
    if (table < 0)
        return nullptr;
    const tagKQHwVideoFormat& f = m_format.format;
    BitmapDescription wanted;
    // What a build for this format makes: a picture in memory carries alpha.
    wanted.format = PictureFormatFor(m_format);
    wanted.width = f.dwWidth;
    wanted.height = f.dwHeight;
    wanted.compression = m_format.vcid;
    auto& entries = m_bitmaps[static_cast<size_t>(table)];
    CFENNIXBitmapEntry* chosen = nullptr;
    // The test for a parser or buffer keeps an empty entry from passing as a match, whatever its
    // description compares to.
    for (auto& entry : entries)
        if (Describe(entry) == wanted && (entry.parser || entry.buffer)) {
            entry.valid = TRUE;
            chosen = &entry;
            break;
        }
    if (!chosen) {
        // The variant used less often makes way for the new format.
        chosen = entries[1].uses < entries[0].uses ? &entries[1] : &entries[0];
        // Only the mark is cleared. The old picture stays in the entry until the build replaces
        // it, and BuildBitmapStream may still keep a buffer that fits.
        chosen->valid = FALSE;
    }
    // Counts reuse and replacement alike, and the count goes on when the entry changes format.
    // With uses of 5 and 2 and no match, variant 1 is replaced and its count becomes 3; on a tie
    // variant 0 goes.
    ++chosen->uses;
    return chosen;
}

// Clears the outputs first, so they are empty on failure too. The answer then has one of two
// forms: a picture in a file gives parser and fileName with a null buffer, a picture in memory
// gives the buffer with a null parser and an empty name. Each output may be null when the caller
// does not want it.
HRESULT CFENNIXStreamMngr::GetBitmapStream(LONG kind, IKQLHwBuffer** buffer, IKQHwFileParser** parser,
                                           std::wstring* fileName)
{
    if (buffer)
        *buffer = nullptr;
    if (parser)
        *parser = nullptr;
    if (fileName)
        fileName->clear();
    std::lock_guard lock(m_lock);
    CFENNIXBitmapEntry* entry = ChooseBitmapEntry(kind);
    if (!entry)
        return E_INVALIDARG;
    const HRESULT hr = BuildBitmapStream(m_format, *entry);
    if (FAILED(hr))
        return hr;
    if (buffer)
        *buffer = entry->buffer;
    if (parser && entry->parser) {
        // The reference belongs to the caller, who must release the parser; the entry keeps its
        // own.
        entry->parser->AddRef();
        *parser = entry->parser;
    }
    if (fileName)
        *fileName = entry->fileName;
    return S_OK;
}

// Tries a media file in a store first and falls back to a buffer in memory. Both ways end by
// marking the entry valid and handing the picture to every open reader. Its callers in this file
// hold m_lock, which guards the entries and the scratch image used on the way.
HRESULT CFENNIXStreamMngr::BuildBitmapStream(const tagKQHwVideoStorageFormat& format, CFENNIXBitmapEntry& entry)
{
    if (entry.valid)
        return S_OK;
    wchar_t path[1024];
    HRESULT hr = KQGetHalBitmapFilePath(static_cast<LONG>(entry.publicType), format.format.videoConfig, path,
                                        static_cast<UINT>(std::size(path)));
    if (FAILED(hr))
        return hr;
    // The variant's file name does not depend on the format, so the new picture goes to the same
    // file. The old parser has to let go of it before BuildBitmapMediaFile deletes or rewrites it.
    if (entry.parser) {
        entry.parser->Close();
        entry.parser->Release();
        entry.parser = nullptr;
    }
    entry.fileName.clear();
    GUID target = format.format.idImageFormat;
    // A media file holds one component, so a format with separate alpha is reduced to its picture
    // part here. If no such associate exists, the format stays as it is.
    if (vemtIsFormatWithSeparateAlpha(target)) {
        GUID without{};
        if (SUCCEEDED(KQHWFindAssociateImageFormatWithoutAlpha(target, &without)))
            target = without;
    }
    if (format.format.dwAttributes & kSeparateAlphaFlag)
        target = format.format.idImageFormatAlpha;
    // A failed build leaves the entry to be built again, not marked as built.
    if (target == GUID_NULL)
        return kNoImageFormat;
    // Anything but S_OK leads to the picture in memory: S_FALSE when no store takes video, and
    // also a real failure, whose code is dropped.
    hr = BuildBitmapMediaFile(path, entry, format, &m_placeholderStorage, target);
    if (hr == S_OK) {
        entry.valid = TRUE;
        for (auto& [number, reader] : m_streams)
            reader->SetBitmap(entry.publicType, entry.parser, entry.buffer, m_placeholderStorage);
        return S_OK;
    }
    // Without a media file the picture is kept in memory.
    target = PictureFormatFor(format);
    {
        // The file attempt may already have filled the buffer before it failed, but in the file's
        // format. Format and size are therefore compared with the target chosen for memory, and a
        // buffer that fits is kept instead of being loaded again.
        const BitmapDescription have = Describe(entry);
        if (!entry.buffer || have.format == GUID_NULL || have.format != target ||
            have.width != format.format.dwWidth || have.height != format.format.dwHeight) {
            hr = LoadBitmapIntoBuffer(path, format, target, entry);
            if (FAILED(hr))
                return hr;
        }
    }
    entry.valid = TRUE;
    for (auto& [number, reader] : m_streams)
        reader->SetBitmap(entry.publicType, entry.parser, entry.buffer, m_placeholderStorage);
    return S_OK;
}

// Finds the first store that takes video files. S_OK comes with index and folder, S_FALSE means no
// store qualifies, and failures cover a missing store set, an empty table or a folder that cannot
// be read. Both outputs are reset first.
HRESULT CFENNIXStreamMngr::FindPlaceholderStorage(LONG* index, std::wstring* folder)
{
    *index = -1;
    folder->clear();
    CFENNIXStores* stores = m_owner ? m_owner->MediaStores() : nullptr;
    if (!stores)
        return E_POINTER;
    if (stores->RowCount() == 0)
        return E_FAIL;
    // Row 0 is the default store, which has no folder of its own, so the search begins at 1.
    for (DWORD i = 1; i < stores->RowCount(); ++i) {
        // One common bit with the mask 0x7 is enough: file types 0x4 qualify, 0x8 do not.
        const tagFENNIXStoreRow* row = stores->Row(i);
        if (!row || !(row->storageFileTypes & kVideoStorageFileTypes))
            continue;
        wchar_t buffer[kMediaNameChars] = {};
        const HRESULT hr = stores->GetStoreFolder(i, buffer, kMediaNameChars);
        if (FAILED(hr))
            return hr;
        *index = static_cast<LONG>(i);
        *folder = buffer;
        return S_OK;
    }
    return S_FALSE;
}

// Leaves the entry with an open parser on a file holding the picture, either one found on disk or
// one written here. The picture goes through entry.buffer on its way to the file and is freed at
// the end. S_FALSE means there is no store to write to. The entry's old parser must already be
// released, because the new one overwrites the pointer.
HRESULT CFENNIXStreamMngr::BuildBitmapMediaFile(const wchar_t* path, CFENNIXBitmapEntry& entry,
                                                const tagKQHwVideoStorageFormat& format, LONG* storageIndex,
                                                const GUID& target)
{
    *storageIndex = -1;
    LONG index = -1;
    std::wstring root;
    if (FindPlaceholderStorage(&index, &root) != S_OK)
        return S_FALSE;
    *storageIndex = index;
    CFENNIXStores* stores = m_owner->MediaStores();

    // One pair of files per computer, bitmap and variant.
    wchar_t computer[256] = {};
    DWORD computerChars = static_cast<DWORD>(std::size(computer));
    // Without a computer name the file name simply begins with the underscore.
    if (!GetComputerNameW(computer, &computerChars))
        computer[0] = L'\0';
    std::wstring stem(path);
    // Cuts the path down to the bare name: a path ending in "still.bmp" gives "still". Only the
    // last suffix goes, so "still.v2.bmp" gives "still.v2".
    if (const size_t slash = stem.find_last_of(platform::kPathSeparator); slash != std::wstring::npos)
        stem.erase(0, slash + 1);
    if (const size_t dot = stem.rfind(L'.'); dot != std::wstring::npos)
        stem.erase(dot);
    std::wstring base = std::wstring(computer) + L"_" + stem;
    // Variant 0 has no suffix. On a computer PC1 the two variants of "still" are PC1_still and
    // PC1_still1, so both can be open at once.
    if (entry.index == 1)
        base += L"1";
    wchar_t colourName[kMediaNameChars] = {};
    wchar_t alphaName[kMediaNameChars] = {};
    HRESULT hr = BuildMediaFileNames(root, KQHW_FILE_FORMAT_GEN, base.c_str(), colourName, alphaName, kMediaNameChars);
    if (FAILED(hr))
        return hr;

    IKQHwFileParser* parser = nullptr;
    hr = m_owner->CreateFileParser(&parser);
    if (FAILED(hr) || !parser)
        return FAILED(hr) ? hr : E_POINTER;
    const bool alphaOnly = (format.format.dwAttributes & kSeparateAlphaFlag) != 0;
    const DWORD component = alphaOnly ? KQHW_MEDIA_PLANES_ALPHA : KQHW_MEDIA_PLANES_PICTURE;
    // Both names are built, but only the one for the stream's component is written and opened.
    const std::wstring file = alphaOnly ? alphaName : colourName;
    tagKQHwVideoStorageFormat wanted = format;
    wanted.format.idImageFormat = target;

    // Common way out once the parser exists. It deletes both files, including an old one that was
    // accepted for reuse but would not open, so the next attempt writes a new one. Whatever
    // LoadBitmapIntoBuffer put into the entry stays there for the fallback in memory.
    auto fail = [&](HRESULT code) {
        parser->Close();
        parser->Release();
        DeleteFileW(colourName);
        DeleteFileW(alphaName);
        return code;
    };

    // A file left by an earlier session is reused when it holds this picture's format.
    bool reuse = false;
    platform::ComPtr<IKQHwMediaStore> first;
    // Store 0 takes full paths, which is what `file` holds. The attribute test skips the open when
    // there is no such file.
    if (SUCCEEDED(stores->GetStore(0, first.put())) && first && GetFileAttributesW(file.c_str()) != INVALID_FILE_ATTRIBUTES) {
        const PlaceholderLutScope lut;
        DWORD got = 0;
        IKQHwClip* opened = nullptr;
        if (SUCCEEDED(first->OpenMediaFile(file.c_str(), KQHW_MEDIA_OPEN_READ, component, &got, nullptr, &opened,
                                           GUID_NULL)) &&
            opened) {
            auto* clip = static_cast<IKQHwVideoClip*>(opened);
            tagKQHwVideoStorageFormat stored{};
            stored.dwSize = sizeof stored;
            ULONG bytes = 0;
            ULONG offset = 0;
            // Every field that shapes the stored frame must match, and the clip must answer for
            // its first frame. The comparison covers the format, not the pixels: an existing file
            // of the right format is kept without reading the bitmap again.
            if (SUCCEEDED(clip->GetClipFormat(&KQHW_CLIPINFO_FILE_FORMAT, &stored)) &&
                stored.format.videoConfig == wanted.format.videoConfig && stored.format.idImageFormat == target &&
                stored.format.fieldDominance == wanted.format.fieldDominance &&
                stored.format.dwWidth == wanted.format.dwWidth && stored.format.dwHeight == wanted.format.dwHeight &&
                stored.vcid == wanted.vcid && SUCCEEDED(clip->QueryClipPair(0, 0, &bytes, &offset)))
                reuse = true;
            // Done whether or not the file fits, since it is either deleted or opened by the
            // parser next.
            clip->FlushClip();
            clip->Release();
        }
    }
    if (!reuse) {
        hr = LoadBitmapIntoBuffer(path, format, target, entry);
        if (FAILED(hr))
            return fail(hr);
        // Clears away a file that did not fit before the store creates one under the same name.
        DeleteFileW(colourName);
        DeleteFileW(alphaName);
        platform::ComPtr<IKQHwMediaStore> store;
        hr = stores->GetStore(static_cast<DWORD>(index), store.put());
        if (SUCCEEDED(hr) && !store)
            hr = E_POINTER;
        if (FAILED(hr))
            return fail(hr);
        const PlaceholderLutScope lut;
        DWORD got = 0;
        IKQHwClip* created = nullptr;
        // The store is given the bare name and derives folder and suffix itself. This must lead to
        // the same path as `file`, which the parser opens below; both use the same folder and the
        // GEN format.
        hr = store->OpenMediaFile(base.c_str(), KQHW_MEDIA_OPEN_CREATE, component, &got, &wanted, &created,
                                  KQHW_FILE_FORMAT_GEN);
        if (SUCCEEDED(hr) && !created)
            hr = E_POINTER;
        if (FAILED(hr))
            return fail(hr);
        auto* clip = static_cast<IKQHwVideoClip*>(created);
        // The picture is written straight from the buffer, its headroom in front.
        unsigned char* data = nullptr;
        ULONG size = 0;
        platform::ComPtr<IKQImage> picture;
        platform::ComPtr<IKQImageHeaderFooter> margins;
        // From here each step runs only if the one before succeeded, and no step returns early, so
        // the clip is flushed and released on every path.
        hr = entry.buffer->GetImageData(&data, &size);
        if (SUCCEEDED(hr))
            hr = qbILCreateImage(IID_IKQImage, picture.put_void());
        if (SUCCEEDED(hr))
            hr = picture->QueryInterface(IID_IKQImageHeaderFooter, margins.put_void());
        if (SUCCEEDED(hr))
            hr = margins->SetHeaderSize(kBitmapPage);
        if (SUCCEEDED(hr))
            hr = margins->SetFooterSize(0);
        if (SUCCEEDED(hr))
            hr = picture->SetFormat(target);
        if (SUCCEEDED(hr))
            hr = picture->SetSize(static_cast<LONG>(format.format.dwWidth), static_cast<LONG>(format.format.dwHeight));
        if (SUCCEEDED(hr))
            hr = picture->AttachMemory(data, size);
        if (SUCCEEDED(hr))
            hr = clip->BeginAppend(0, 1, 0, 0, 0);
        if (SUCCEEDED(hr)) {
            hr = clip->AppendImage(0, picture.get(), 0, 0, 0);
            // A begun append is ended even when the image was refused. The first failure is the
            // one reported.
            const HRESULT ended = clip->EndAppend();
            if (SUCCEEDED(hr))
                hr = ended;
        }
        const HRESULT closed = clip->FlushClip();
        if (SUCCEEDED(hr) && FAILED(closed))
            hr = closed;
        // The clip goes before fail() is called, because fail() deletes the file the clip was
        // writing.
        clip->Release();
        if (FAILED(hr))
            return fail(hr);
    }
    // Only S_OK counts as open. Another success code is turned into E_FAIL, so the caller does not
    // take the entry for built.
    hr = parser->Open(file.c_str(), 0, nullptr, FALSE, FALSE, GUID_NULL, 0, 0, 0.0, -1, FALSE, 0);
    if (hr != S_OK)
        return fail(FAILED(hr) ? hr : E_FAIL);
    // The file holds the picture now: its memory goes back.
    if (entry.buffer) {
        // The buffer was created over entry.memory, so it is released before that memory is freed.
        entry.buffer->Release();
        entry.buffer = nullptr;
    }
    entry.memory.clear();
    entry.memory.shrink_to_fit();
    // The entry takes over the parser's reference here; no path after this point may call fail().
    entry.parser = parser;
    entry.fileName = file;
    return S_OK;
}

// Loads the bitmap, or makes a grey picture, as 32-bit RGBA at the stream's size, then converts it
// into the entry's memory and puts a hardware buffer over it. Failures before ReleaseBitmapEntry
// leave the entry as it was; later ones leave it empty and not valid.
HRESULT CFENNIXStreamMngr::LoadBitmapIntoBuffer(const wchar_t* path, const tagKQHwVideoStorageFormat& format,
                                                const GUID& target, CFENNIXBitmapEntry& entry)
{
    const tagKQHwVideoFormat& f = format.format;
    // Used only for the check below. A mono target is checked through its associate with alpha,
    // where there is one.
    GUID sized = target;
    if (vemtIsFormatMono(target)) {
        GUID withAlpha{};
        if (SUCCEEDED(KQHWFindAssociateImageFormatWithAlpha(target, &withAlpha)) && withAlpha != GUID_NULL)
            sized = withAlpha;
    }
    if (FrameBytes(f.dwWidth, f.dwHeight, sized) == 0)
        return E_INVALIDARG;
    const auto width = static_cast<LONG>(f.dwWidth);
    const auto height = static_cast<LONG>(f.dwHeight);

    // The picture as 32-bit RGBA at the stream's size: the bitmap, or a plain grey one without it.
    platform::ComPtr<IKQImage> rgba;
    // Only S_OK counts as a loaded picture. A missing file, a failed load or a failed conversion
    // leaves `rgba` empty and leads to the grey picture.
    if (m_scratch && SUCCEEDED(m_scratch->SetFormat(VEMTUID_RGBA_RAW_32)) &&
        KQLoadImageInPlaceFromFilename(path, m_scratch, FALSE) == S_OK) {
        if (FAILED(qbILConvertImage(m_scratch, IID_IKQImage, rgba.put_void(), VEMTUID_RGBA_RAW_32, qbILGetAllFlags(),
                                    QBIL_CHANNELS_ALL)))
            rgba.reset();
    }
    LONG w = 0;
    LONG h = 0;
    if (rgba)
        rgba->GetSize(&w, &h);
    // Scaled to exactly the stream's width and height; the proportions of the bitmap are not kept.
    if (rgba && (w != width || h != height)) {
        platform::ComPtr<IKQImage> scaled;
        if (FAILED(qbILCreateAndAllocImage(IID_IKQImage, width, height, VEMTUID_RGBA_RAW_32, 0, scaled.put_void())) ||
            FAILED(qbILScaleImage(rgba.get(), scaled.get(), 0, 0, 0, 0, 0.0)))
            return E_POINTER;
        rgba = std::move(scaled);
    }
    if (!rgba) {
        if (FAILED(qbILCreateAndAllocImage(IID_IKQImage, width, height, VEMTUID_RGBA_RAW_32, 0, rgba.put_void())))
            return E_OUTOFMEMORY;
        // A quarter of full level in each colour, fully opaque.
        const qbILColor grey{0.25, 0.25, 0.25, 1.0};
        qbILFillImageWithColor(rgba.get(), grey, QBIL_CHANNELS_ALL, nullptr, nullptr);
    }

    ReleaseBitmapEntry(entry);
    // Room for the stream's own format, plus the alpha plane when the target is mono or has
    // separate alpha, but at least for the whole target, plus one page of headroom. If stream
    // format and target both need 8294400 bytes and no plane is added, that rounds to 8298496, and
    // the headroom makes 8306688.
    ULONG bytes = RoundToPage(FrameBytes(f.dwWidth, f.dwHeight, f.idImageFormat));
    if (vemtIsFormatMono(target)) {
        bytes += FrameBytes(f.dwWidth, f.dwHeight, target);
    } else if (vemtIsFormatWithSeparateAlpha(target)) {
        GUID alpha{};
        if (SUCCEEDED(vemtFindAssociateSeparateAlphaFormat(target, &alpha)))
            bytes += RoundToPage(FrameBytes(f.dwWidth, f.dwHeight, alpha));
    }
    bytes = std::max(bytes, RoundToPage(FrameBytes(f.dwWidth, f.dwHeight, target)));
    bytes += kBitmapPage;
    try {
        entry.memory.assign(bytes, 0);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    // The picture starts one page into the memory; the page in front is the headroom announced to
    // the buffer below.
    unsigned char* picture = entry.memory.data() + kBitmapPage;
    const ULONG pictureBytes = bytes - kBitmapPage;
    HRESULT hr = S_OK;
    // The picture already has this layout, so a plain copy does. Any other target is converted.
    if (target == VEMTUID_RGBA_RAW_32) {
        void* pixels = nullptr;
        rgba->GetPixels(&pixels);
        hr = qbILMemCopy(pixels, picture, std::min(pictureBytes, FrameBytes(f.dwWidth, f.dwHeight, target)));
    } else {
        // The image is laid over the entry's memory, so the conversion writes straight into it and
        // needs no second copy.
        platform::ComPtr<IKQImage> wrapped;
        hr = qbILCreateImage(IID_IKQImage, wrapped.put_void());
        if (SUCCEEDED(hr))
            hr = wrapped->SetFormat(target);
        if (SUCCEEDED(hr))
            hr = wrapped->SetSize(width, height);
        if (SUCCEEDED(hr))
            hr = wrapped->AttachMemory(picture, pictureBytes);
        if (SUCCEEDED(hr))
            hr = qbILConvertImage(rgba.get(), wrapped.get(), VEMTUID_NULL, qbILGetAllFlags(), nullptr, nullptr,
                                  QBIL_CHANNELS_ALL);
    }
    if (FAILED(hr)) {
        entry.memory.clear();
        return hr;
    }
    // Built over the whole block, headroom included. The entry keeps owning the memory, so
    // entry.memory must not be resized while this buffer is in use.
    auto* buffer = new (std::nothrow)
        CKQHALHwBuffer(entry.memory.data(), bytes, entry.publicType, static_cast<lhBufferFormat>(1),
                       static_cast<HW_Domain>(1), kBitmapAllocator, nullptr, 0, 0, 0);
    if (!buffer) {
        entry.memory.clear();
        return E_OUTOFMEMORY;
    }
    // Defaults of a progressive frame, in case the field dominance gives no other answer.
    KQHwBufferContent content = KQBC_Frame;
    KQHwFieldTopness topness = KQFT_Progressive;
    KQHWGetContentAndTopnessFromDominance(static_cast<KQVideoFieldDominance>(f.fieldDominance), &content, &topness);
    buffer->SetCodec(GUID_NULL, 0);
    // Must equal the offset of `picture` above, or the image data would be looked for at the wrong
    // place.
    buffer->SetHeadroomSize(kBitmapPage);
    buffer->SetImageFormat(target, content, topness, f.dwWidth, f.dwHeight);
    buffer->SetFull(0);
    entry.buffer = buffer;
    return S_OK;
}

// Empties the entry but keeps its public type, index and use count, so it can be built again. The
// buffer is released before the memory it was created over. Calling it on an empty entry is
// harmless.
void CFENNIXStreamMngr::ReleaseBitmapEntry(CFENNIXBitmapEntry& entry)
{
    if (entry.buffer) {
        entry.buffer->Release();
        entry.buffer = nullptr;
    }
    entry.memory.clear();
    entry.memory.shrink_to_fit();
    if (entry.parser) {
        entry.parser->Close();
        entry.parser->Release();
        entry.parser = nullptr;
    }
    entry.fileName.clear();
    entry.valid = FALSE;
}

void CFENNIXStreamMngr::ReleaseAllBitmapEntries()
{
    for (auto& table : m_bitmaps)
        for (auto& entry : table)
            ReleaseBitmapEntry(entry);
}

// Reads the picture of a built file into the image. An image that already has a format keeps it
// and is passed to the read as it is. The name is a full path, as store 0 expects.
HRESULT CFENNIXStreamMngr::FillImageFromBitmapFile(const std::wstring& fileName, IKQImage* image)
{
    CFENNIXStores* stores = m_owner ? m_owner->MediaStores() : nullptr;
    if (!stores)
        return E_POINTER;
    platform::ComPtr<IKQHwMediaStore> first;
    HRESULT hr = stores->GetStore(0, first.put());
    if (FAILED(hr) || !first)
        return FAILED(hr) ? hr : E_POINTER;
    DWORD got = 0;
    IKQHwClip* opened = nullptr;
    hr = first->OpenMediaFile(fileName.c_str(), KQHW_MEDIA_OPEN_READ, KQHW_MEDIA_PLANES_PICTURE, &got, nullptr,
                              &opened, GUID_NULL);
    if (FAILED(hr) || !opened)
        return FAILED(hr) ? hr : E_FAIL;
    auto* clip = static_cast<IKQHwVideoClip*>(opened);
    tagKQHwVideoFormat video{};
    video.dwSize = sizeof video;
    hr = clip->GetClipFormat(&KQHW_CLIPINFO_VIDEO_FORMAT, &video);
    GUID have{};
    image->GetFormat(&have);
    if (SUCCEEDED(hr) && have == GUID_NULL) {
        // An image without format takes the file's format and size.
        hr = image->SetFormat(video.idImageFormat);
        if (SUCCEEDED(hr))
            hr = image->Allocate(static_cast<LONG>(video.dwWidth), static_cast<LONG>(video.dwHeight));
    }
    if (SUCCEEDED(hr))
        hr = clip->BeginRead(0, 1, 0, 0, 0);
    // EndRead belongs to a successful BeginRead only, while the flush and release below run on
    // every path.
    if (SUCCEEDED(hr)) {
        hr = clip->ReadImage(0, GUID_NULL, image, 0, 0);
        clip->EndRead();
    }
    clip->FlushClip();
    clip->Release();
    return hr;
}

// Picks and builds the variant like GetBitmapStream, then copies the picture into the caller's
// image. Depending on formats and sizes it reads the file, copies bytes, converts, or fills with
// black. The lock is held throughout, so the entry cannot be rebuilt under the copy.
HRESULT CFENNIXStreamMngr::FillImageWithBitmap(DWORD publicType, IKQImage* image)
{
    if (!image)
        return E_POINTER;
    const LONG kind = PlaceholderKindOfType(publicType);
    if (kind == 0 || publicType == kOverlayType)
        return E_INVALIDARG;
    std::lock_guard lock(m_lock);
    CFENNIXBitmapEntry* entry = ChooseBitmapEntry(kind);
    if (!entry)
        return E_INVALIDARG;
    HRESULT hr = BuildBitmapStream(m_format, *entry);
    if (FAILED(hr))
        return hr;
    // A picture kept in a file has no buffer, so it is read back from the file.
    if (!entry->buffer && !entry->fileName.empty())
        return FillImageFromBitmapFile(entry->fileName, image);
    IKQLHwBuffer* buffer = entry->buffer;
    if (!buffer)
        return E_FAIL;
    GUID format{};
    KQHwBufferContent content{};
    KQHwFieldTopness topness{};
    ULONG width = 0;
    ULONG height = 0;
    buffer->GetImageFormat(&format, &content, &topness, &width, &height);
    unsigned char* data = nullptr;
    ULONG size = 0;
    hr = buffer->GetImageData(&data, &size);
    if (FAILED(hr))
        return hr;
    GUID have{};
    image->GetFormat(&have);
    if (have == GUID_NULL) {
        // An image without format takes the picture's.
        hr = image->SetFormat(format);
        if (SUCCEEDED(hr))
            hr = image->SetSize(static_cast<LONG>(width), static_cast<LONG>(height));
        if (SUCCEEDED(hr) && image->Allocate(static_cast<LONG>(width), static_cast<LONG>(height)) < 0)
            hr = E_OUTOFMEMORY;
        if (FAILED(hr))
            return hr;
        have = format;
    }
    void* pixels = nullptr;
    ULONG imageBytes = 0;
    image->GetPixels(&pixels);
    image->GetBufferSize(&imageBytes);
    if (!pixels)
        return E_FAIL;
    // With equal formats the bytes are copied as they are, up to the smaller of the two sizes.
    // Width and height are not compared.
    if (have == format)
        return qbILMemCopy(data, pixels, std::min(size, imageBytes));
    if (imageBytes < FrameBytes(width, height, have)) {
        // Too small for the picture at its size: opaque black, as much as fits.
        LONG w = 0;
        LONG h = 0;
        image->GetSize(&w, &h);
        return KQHWFillBufferWithOpaque(have, pixels, w, h);
    }
    // Lays an image over the buffer's data without copying it, as the source of a conversion into
    // the format the caller chose.
    platform::ComPtr<IKQImage> source;
    hr = qbILCreateImage(IID_IKQImage, source.put_void());
    if (SUCCEEDED(hr))
        hr = source->SetFormat(format);
    if (SUCCEEDED(hr))
        hr = source->SetSize(static_cast<LONG>(width), static_cast<LONG>(height));
    if (SUCCEEDED(hr))
        hr = source->AttachMemory(data, size);
    if (SUCCEEDED(hr))
        hr = qbILConvertImage(source.get(), image, VEMTUID_NULL, qbILGetAllFlags(), nullptr, nullptr, QBIL_CHANNELS_ALL);
    return hr;
}

// Paints the band into the caller's pixels in place. S_FALSE means nothing was drawn, because the
// overlay or scratch image is missing or the image has no pixels, format or size.
HRESULT CFENNIXStreamMngr::DrawOverlay(IKQImage* image)
{
    if (!image)
        return E_POINTER;
    std::lock_guard lock(m_lock);
    if (!m_overlay || !m_scratch)
        return S_FALSE;
    GUID format{};
    LONG width = 0;
    LONG height = 0;
    void* pixels = nullptr;
    ULONG bytes = 0;
    image->GetFormat(&format);
    image->GetSize(&width, &height);
    image->GetPixels(&pixels);
    image->GetBufferSize(&bytes);
    if (!pixels || format == GUID_NULL || width <= 0 || height <= 0)
        return S_FALSE;
    GUID converted{};
    LONG cw = 0;
    LONG ch = 0;
    if (m_overlayConverted) {
        m_overlayConverted->GetFormat(&converted);
        m_overlayConverted->GetSize(&cw, &ch);
    }
    // The overlay in the frame's format and size is kept between calls, so a run of equal frames
    // converts and scales it once. A change of format, width or height discards it.
    if (!m_overlayConverted || converted != format || cw != width || ch != height) {
        if (m_overlayConverted) {
            m_overlayConverted->Release();
            m_overlayConverted = nullptr;
        }
        platform::ComPtr<IKQImage> band;
        HRESULT hr = qbILConvertImage(m_overlay, IID_IKQImage, band.put_void(), format, qbILGetAllFlags(), QBIL_CHANNELS_ALL);
        if (FAILED(hr))
            return hr;
        LONG bw = 0;
        LONG bh = 0;
        band->GetSize(&bw, &bh);
        if (bw != width || bh != height) {
            platform::ComPtr<IKQImage> scaled;
            hr = qbILCreateAndAllocImage(IID_IKQImage, width, height, format, 0, scaled.put_void());
            if (SUCCEEDED(hr))
                hr = qbILScaleImage(band.get(), scaled.get(), 0, 0, 0, 0, 0.0);
            if (FAILED(hr))
                return hr;
            band = std::move(scaled);
        }
        m_overlayConverted = band.get();
        // The member needs its own reference, since `band` gives up its own at the end of this
        // block.
        m_overlayConverted->AddRef();
    }
    // The scratch image is laid over the caller's pixels, so the copy below writes directly into
    // the frame.
    HRESULT hr = m_scratch->SetFormat(format);
    if (SUCCEEDED(hr))
        hr = m_scratch->SetSize(width, height);
    if (SUCCEEDED(hr))
        hr = m_scratch->AttachMemory(pixels, bytes);
    if (FAILED(hr))
        return hr;
    // The band across the upper part of the frame.
    const qbILBox box{0, static_cast<LONG>(0.07 * height), static_cast<LONG>(0.65 * width),
                      static_cast<LONG>(0.07 * height) + static_cast<LONG>(0.2 * height)};
    // Source and target positions are the same because the converted overlay is as large as the
    // frame. For 1920 by 1080 the box is 0, 75, 1248, 291: 75.6 is cut to 75, and 216 lines are
    // added to it.
    const qbILPoint at{box.left, box.top};
    hr = qbILCopyImage(m_overlayConverted, m_scratch, &box, &at, QBIL_CHANNELS_ALL);
    // The scratch image outlives this call and serves other pictures, so it must not go on
    // referring to the caller's pixels.
    m_scratch->Free();
    return hr;
}

} // namespace fennix
