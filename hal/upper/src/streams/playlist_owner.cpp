// The playlists' sources read through the stream manager's segments; the
// stores count their streams and the graph control's output chain takes the
// entries.
#include "streams/playlist_owner.h"

#include "graph_ctrl.h"
#include "source_node.h"
#include "stores/stores.h"
#include "sw_effect_node.h"

#include <fennix/buffer_pools.h>
#include <fennix/hw_enumerators.h>
#include <fennix/video_clip.h>

#include <kestral/video_compression_id.h>
#include <oskel/oskel.h>
#include <pendra/expression.h>
#include <platform/com.h>

#include <algorithm>
#include <cwchar>

namespace fennix {

namespace {

// The high bit is set, so this is a failure and ends the build, unlike kPlaylistFiller, which is a
// success code and lets a filler stand in.
constexpr HRESULT kNoAlphaFile = static_cast<HRESULT>(0xD62E3419);
// The length in characters of each of the two name buffers that LookupMediaNames hands to the
// stores, terminator included.
constexpr ULONG kNameChars = 520;

// The segment kind a source of a kind plays: media, or the placeholder of its kind.
LONG SegmentKindOf(LONG sourceKind)
{
    // Only media is translated. Every other kind passes through as the same number, so a new
    // source kind must have a segment kind of equal value.
    return sourceKind == kSourceMedia ? kSegmentMedia : sourceKind;
}

// Both ranges are half open, so segments that merely touch do not clash: with a at 0 and b at 10,
// each 10 long, the second test is 10 < 10 and the result is false.
bool Overlaps(const tagKQHwStreamSegment& a, const tagKQHwStreamSegment& b)
{
    return a.start < b.start + b.length && b.start < a.start + a.length;
}

// The file a leaf's value names: the HAL information of a media read, or a path.
HRESULT LeafFileName(IKQExpression* leaf, std::wstring* name)
{
    tagKQExprType* type = nullptr;
    if (!leaf || FAILED(leaf->GetType(&type)) || !type || !type->pValue)
        return E_FAIL;
    // A path kind carries the characters directly in pValue; otherwise pValue has to be an
    // interface that can be asked for IKQHALExprInfo. Every way of ending without a non-empty name
    // is E_FAIL.
    if (type->ulKind == KQEXPRTYPE_KIND_PATH) {
        *name = static_cast<const wchar_t*>(type->pValue);
        return name->empty() ? E_FAIL : S_OK;
    }
    if (!KQExprTypeHoldsInterface(*type))
        return E_FAIL;
    platform::ComPtr<IKQHALExprInfo> info;
    if (FAILED(static_cast<IUnknown*>(type->pValue)->QueryInterface(IID_IKQHALExprInfo, info.put_void())) || !info)
        return E_FAIL;
    // The name is copied while info still holds the object that supplied it, so the result does
    // not depend on that object's lifetime.
    const wchar_t* file = nullptr;
    if (FAILED(info->GetFilename(&file)) || !file || !*file)
        return E_FAIL;
    *name = file;
    return S_OK;
}

// The HAL clip behind a managed leaf, when its node is one.
platform::ComPtr<IKQHwVideoClip> LeafClip(IKQExpression* leaf)
{
    // A leaf without a node, or whose node is no IKQHwVideoClip, gives an empty pointer rather
    // than an error; callers use that as the test for a managed clip.
    platform::ComPtr<IKQHwVideoClip> clip;
    platform::ComPtr<IUnknown> node;
    if (leaf && SUCCEEDED(leaf->GetNode(node.put())) && node)
        node->QueryInterface(IID_IKQHwVideoClip, clip.put_void());
    return clip;
}

} // namespace

// Starts from the leaf's own file name and refines it with what the stores know. Only a leaf
// without a usable name, or a null result pointer, is a failure: media that no store holds still
// returns S_OK, with the store field as the reset left it. DescribeLeaf, CreateSource and
// StoredMediaPath all go through here, so they agree on names and store.
HRESULT LookupMediaNames(IKQExpression* leaf, CFENNIXStores* stores, FENNIXMediaNames* names)
{
    if (!names)
        return E_POINTER;
    *names = FENNIXMediaNames{};
    std::wstring file;
    HRESULT hr = LeafFileName(leaf, &file);
    if (FAILED(hr))
        return hr;
    names->colour = file;
    if (!stores)
        return S_OK;
    // A managed media: the store that holds it names its colour and alpha files.
    DWORD planes = 0, index = 0;
    GUID format{};
    // The buffers start zeroed and their last character is zeroed again after the call, so the
    // assignments below stop inside the buffer even when a name fills it.
    std::vector<wchar_t> colour(kNameChars, L'\0'), alpha(kNameChars, L'\0');
    // The test is for S_OK exactly. Any other result, success codes included, goes on to the
    // search by clip and path.
    if (stores->FindMediaStore(file.c_str(), &planes, &format, &index, colour.data(), alpha.data(), kNameChars) ==
        S_OK) {
        colour.back() = alpha.back() = L'\0';
        // An empty colour name from the store keeps the leaf's file name, while the alpha name is
        // taken as it is, and an empty one means that there is no alpha file.
        if (colour[0])
            names->colour = colour.data();
        names->alpha = alpha.data();
        names->store = static_cast<LONG>(index);
        return S_OK;
    }
    // The clip is tried first and the path only if that finds nothing. This route sets the store
    // alone: colour stays the leaf's file name and alpha stays empty.
    DWORD found = 0;
    platform::ComPtr<IKQHwVideoClip> clip = LeafClip(leaf);
    if ((clip && stores->GetStoreOfMedia(clip.get(), nullptr, TRUE, &found)) ||
        stores->FindStoreByPath(file.c_str(), &found, TRUE))
        names->store = static_cast<LONG>(found);
    return S_OK;
}

// Gives S_OK with the path, S_FALSE when no store holds the media, and a failure when the name
// cannot be read or does not fit. The buffer is emptied first, so after S_FALSE or a later failure
// the caller finds an empty string and not old text.
HRESULT StoredMediaPath(IKQExpression* leaf, CFENNIXStores* stores, wchar_t* path, ULONG characters)
{
    if (!path || characters == 0)
        return E_POINTER;
    path[0] = L'\0';
    if (!leaf)
        return E_INVALIDARG;
    FENNIXMediaNames names;
    const HRESULT hr = LookupMediaNames(leaf, stores, &names);
    if (FAILED(hr))
        return hr;
    if (names.store < 0 || names.colour.empty())
        return S_FALSE;
    // size() leaves out the terminator, hence >= and not >. A name of 259 characters fits a buffer
    // of 260 but is refused for one of 259; nothing is cut short.
    if (names.colour.size() >= characters)
        return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    std::wmemcpy(path, names.colour.c_str(), names.colour.size() + 1);
    return S_OK;
}

// ---------------------------------------------------------------------------

CFENNIXSegmentSource::CFENNIXSegmentSource(CFENNIXStreamMngr* streams, CFENNIXStreamOwner* owner)
    : m_streams(streams), m_owner(owner)
{
}

CFENNIXSegmentSource::~CFENNIXSegmentSource() = default;

// Books a stream of a row for a time range without adding the segment yet. The returned argument
// is the booking's key: OpenStream adds the segment, CloseStream removes it again, and Cancel
// drops a booking that was never opened. An empty or negative range is refused, since it would
// overlap nothing sensibly.
HRESULT CFENNIXSegmentSource::Reserve(ULONG row, const tagKQHwStreamSegment& segment, LONG* stream,
                                      LONG* openArgument)
{
    if (!stream || !openArgument)
        return E_POINTER;
    if (!m_streams)
        return E_UNEXPECTED;
    if (segment.length <= 0)
        return E_INVALIDARG;
    // The lock covers the search, the creation of streams and the booking together, so two callers
    // cannot choose the same stream for overlapping ranges.
    std::lock_guard hold(m_lock);
    LONG chosen = 0;
    // Finds the lowest stream free over the range. The scan restarts after each clash because a
    // booking already passed may use the next stream. With overlapping bookings on stream 1 and
    // then stream 0, the passes move from 0 to 1, then from 1 to 2, and the third finds no clash.
    // It ends because the number only rises and the bookings are finite.
    for (bool clash = true; clash; ) {
        clash = false;
        for (const auto& [argument, booking] : m_bookings) {
            if (booking.row == row && booking.stream == chosen && Overlaps(booking.segment, segment)) {
                clash = true;
                ++chosen;
                break;
            }
        }
    }
    // The first stream has its own creation call, so the count is read again afterwards, before
    // working out how many more are needed.
    if (m_streams->CreatedStreams() == 0) {
        const HRESULT hr = m_streams->CreateFirstStream();
        if (FAILED(hr))
            return hr;
    }
    const ULONG created = m_streams->CreatedStreams();
    // Stream numbers count from 0, so stream n needs n + 1 streams. With 1 created and stream 2
    // chosen, 2 + 1 - 1 = 2 are added.
    if (static_cast<ULONG>(chosen) >= created) {
        const HRESULT hr = m_streams->AddStreams(static_cast<ULONG>(chosen) + 1 - created);
        if (FAILED(hr))
            return hr;
    }
    // The names are copied because the caller's strings may go away before the stream is opened;
    // CreateSource passes pointers into a local variable.
    Booking booking{row, chosen, segment, segment.videoName ? segment.videoName : L"",
                    segment.alphaName ? segment.alphaName : L"", false};
    const LONG argument = m_nextArgument++;
    // The name pointers are set only after the booking has reached its final place: moving a
    // std::wstring can move its characters, so pointers taken from the local booking could be left
    // dangling. Null names were stored as empty strings and become null again here.
    auto& kept = m_bookings.emplace(argument, std::move(booking)).first->second;
    // The segment points at the booking's own copies of its names.
    kept.segment.videoName = kept.videoName.empty() ? nullptr : kept.videoName.c_str();
    kept.segment.alphaName = kept.alphaName.empty() ? nullptr : kept.alphaName.c_str();
    *stream = chosen;
    *openArgument = argument;
    return S_OK;
}

// Drops only a booking that is still unopened. An open one has a segment in the stream manager and
// must go through CloseStream, which removes it; an unknown argument is ignored.
void CFENNIXSegmentSource::Cancel(LONG openArgument)
{
    std::lock_guard hold(m_lock);
    const auto it = m_bookings.find(openArgument);
    if (it != m_bookings.end() && !it->second.open)
        m_bookings.erase(it);
}

// Counts bookings whose segment was added and not yet closed; those merely reserved are left out.
size_t CFENNIXSegmentSource::OpenSegments()
{
    std::lock_guard hold(m_lock);
    return static_cast<size_t>(std::count_if(m_bookings.begin(), m_bookings.end(),
                                             [](const auto& b) { return b.second.open; }));
}

// Turns a booking into a segment of the stream manager. The argument must name a booking of this
// very stream that is not open yet, so a second open of the same argument gives E_UNEXPECTED. The
// request is not used, as the booking already holds everything.
HRESULT CFENNIXSegmentSource::OpenStream(LONG stream, LONG openArgument, const FENNIXStreamRequest&)
{
    std::lock_guard hold(m_lock);
    const auto it = m_bookings.find(openArgument);
    if (it == m_bookings.end() || it->second.stream != stream || it->second.open)
        return E_UNEXPECTED;
    // The segment handed over is the one kept in the booking, whose name pointers refer to strings
    // of the same booking.
    const HRESULT hr = m_streams->AddSegment(stream, it->second.row, &it->second.segment);
    if (FAILED(hr)) {
        // A failed open uses up the booking: its range becomes free for the stream again, and
        // another try needs a new Reserve.
        m_bookings.erase(it);
        return hr;
    }
    it->second.open = true;
    return S_OK;
}

// Ends a booking whether or not it was opened. A second close, or one with the wrong stream, finds
// nothing and returns S_FALSE.
HRESULT CFENNIXSegmentSource::CloseStream(LONG stream, LONG openArgument, const LONG (&)[4])
{
    Booking booking{};
    {
        // The booking is copied and erased under the lock, and the segment is removed after the
        // lock is let go. The copied segment's name pointers belonged to the erased booking, so
        // only its start and length may be used from here on.
        std::lock_guard hold(m_lock);
        const auto it = m_bookings.find(openArgument);
        if (it == m_bookings.end() || it->second.stream != stream)
            return S_FALSE;
        booking = it->second;
        m_bookings.erase(it);
    }
    // A booking that was reserved but never opened has added no segment, so there is nothing to
    // remove.
    if (!booking.open)
        return S_OK;
    return m_streams->RemoveSegment(stream, booking.row, booking.segment.start, booking.segment.length);
}

HRESULT CFENNIXSegmentSource::GetImageFormat(const wchar_t* name, GUID* format)
{
    return m_streams->GetImageFormat(name, format);
}

HRESULT CFENNIXSegmentSource::GetCompressions(const wchar_t* name, const wchar_t* secondName, GUID* colour,
                                              GUID* alpha)
{
    // Null names are passed on as empty strings, so a caller without a second name may leave it
    // null.
    return m_streams->GetCompressionGuids(name ? name : L"", secondName ? secondName : L"", colour, alpha);
}

HRESULT CFENNIXSegmentSource::GetLut(const wchar_t* name, GUID* lut)
{
    return m_streams->GetColorId(name, lut);
}

// The clip must be the IKQExpression pointer that CreateSource placed in the stream request; the
// cast relies on that and checks nothing.
HRESULT CFENNIXSegmentSource::GetStoredPath(const void* clip, wchar_t* path, ULONG characters)
{
    CFENNIXStores* stores = m_owner ? m_owner->MediaStores() : nullptr;
    return StoredMediaPath(static_cast<IKQExpression*>(const_cast<void*>(clip)), stores, path, characters);
}

BOOL CFENNIXSegmentSource::IsInMediaStore(const wchar_t* path)
{
    CFENNIXStores* stores = m_owner ? m_owner->MediaStores() : nullptr;
    return stores && path && *path && stores->FindStoreByPath(path, nullptr, FALSE) ? TRUE : FALSE;
}

HRESULT CFENNIXSegmentSource::GetStorageDomain(LONG, const wchar_t* path, LONG* domain)
{
    if (!domain)
        return E_POINTER;
    // The stores here are file systems the processor reads: their buffers live in host memory.
    *domain = kStorageDomainLocal;
    // The domain is filled in either way; the result only tells whether a store holds the path.
    return IsInMediaStore(path) ? S_OK : S_FALSE;
}

// S_OK needs a reader that reports an image format. S_FALSE means that the reader answered but its
// format identifier is still all zero.
HRESULT CFENNIXSegmentSource::GetReadFormat(LONG stream, GUID* format)
{
    if (!format)
        return E_POINTER;
    CFENNIXStreamReader* reader = m_streams->Reader(stream);
    if (!reader)
        return E_INVALIDARG;
    tagKQHwVideoStorageFormat read{};
    read.dwSize = sizeof read;
    const HRESULT hr = reader->GetStorageFormat(&read);
    if (FAILED(hr))
        return hr;
    *format = read.format.idImageFormat;
    return *format == GUID{} ? S_FALSE : S_OK;
}

HRESULT CFENNIXSegmentSource::ReadFrame(LONG stream, int64_t time, IKQLHwBuffer** buffer, int64_t* frameTime)
{
    return m_streams->GetSample(stream, time, buffer, frameTime);
}

HRESULT CFENNIXSegmentSource::ApplyNotRenderedOverlay(IKQLHwBuffer* buffer)
{
    if (!buffer)
        return E_POINTER;
    platform::ComPtr<IKQImage> image;
    if (FAILED(buffer->GetIKQImage(image.put_void())) || !image)
        return E_FAIL;
    return m_streams->DrawOverlay(image.get());
}

// Both figures come from a single reading of the sizes, and either pointer may be null when the
// caller wants just the other.
void CFENNIXSegmentSource::GetBufferFigures(ULONG* count, ULONG* multiplier)
{
    const FENNIXReadSizes sizes = m_streams->ReadSizes();
    if (count)
        *count = sizes.frames;
    if (multiplier)
        *multiplier = sizes.chunks;
}

// ---------------------------------------------------------------------------

CFENNIXControlPlaylistOwner::CFENNIXControlPlaylistOwner(CFENNIXStreamMngr* streams, CFENNIXStreamOwner* owner,
                                                         CFENNIXGraphCtrl* graph, ExecNode* output,
                                                         FENNIXPlaylistSettings settings)
    : m_streams(streams), m_owner(owner), m_graph(graph), m_output(output), m_settings(std::move(settings)),
      m_source(streams, owner)
{
    // Balanced by the Release in the destructor, so the output node stays alive for as long as
    // entries may be connected to it.
    if (m_output)
        m_output->AddRef();
}

CFENNIXControlPlaylistOwner::~CFENNIXControlPlaylistOwner()
{
    // Must come before the Release below, because disconnecting still uses the output node.
    DisconnectOutputNode();
    if (m_output)
        m_output->Release();
}

HRESULT CFENNIXControlPlaylistOwner::GetOutputFormat(tagKQHwVideoStorageFormat* format)
{
    if (!format)
        return E_POINTER;
    if (!m_owner)
        return E_UNEXPECTED;
    format->dwSize = sizeof *format;
    return m_owner->GetStorageFormat(format);
}

// The limits are the largest that any one store row reports for the format, not a sum, and the two
// maxima may come from different rows: rows giving 4 and 2, then 6 and 1, result in 6 and 2.
// Without stores, or when no row reports a stream count above zero, both stay at -1, which means
// unlimited.
HRESULT CFENNIXControlPlaylistOwner::GetOutputStreamLimits(const tagKQHwVideoStorageFormat& format, LONG* streams,
                                                           LONG* alphaStreams)
{
    if (!streams || !alphaStreams)
        return E_POINTER;
    *streams = *alphaStreams = -1;
    CFENNIXStores* stores = m_owner ? m_owner->MediaStores() : nullptr;
    if (!stores)
        return S_OK;
    bool sized = false;
    DWORD best = 0, bestSecond = 0;
    // Row 0 is left out of the search. A missing row, or one that cannot answer for the format, is
    // passed over and does not fail the call.
    for (DWORD i = 1; i < stores->RowCount(); ++i) {
        const tagFENNIXStoreRow* row = stores->Row(i);
        DWORD count = 0, second = 0;
        if (!row || FAILED(stores->GetMaxStreamsForFormat(row->adapter, row->storage, &format, &count, &second)))
            continue;
        sized = true;
        best = std::max(best, count);
        bestSecond = std::max(bestSecond, second);
    }
    if (sized && best > 0) {
        *streams = static_cast<LONG>(best);
        *alphaStreams = static_cast<LONG>(bestSecond);
    }
    return S_OK;
}

ULONG CFENNIXControlPlaylistOwner::StoreRows()
{
    CFENNIXStores* stores = m_owner ? m_owner->MediaStores() : nullptr;
    return stores ? static_cast<ULONG>(stores->RowCount()) : 0;
}

// Tells the build which store a leaf loads and how far, before any source node exists. Media is
// looked up by name, a store source by its producer number, and other kinds keep store -1.
HRESULT CFENNIXControlPlaylistOwner::DescribeLeaf(LONG kind, IKQExpression* leaf, bool wantsAlpha,
                                                  FENNIXLeafStreams* out)
{
    if (!leaf || !out)
        return E_POINTER;
    *out = FENNIXLeafStreams{};
    CFENNIXStores* stores = m_owner ? m_owner->MediaStores() : nullptr;
    LONG store = -1;
    if (kind == kSourceMedia) {
        FENNIXMediaNames names;
        const HRESULT hr = LookupMediaNames(leaf, stores, &names);
        if (FAILED(hr))
            return hr;
        store = names.store;
        out->hasAlpha = !names.alpha.empty();
        // The JFIF count is known before any source opens its stream: the
        // media's file says how it is coded.
        out->jfif = IsJfifMedia(names);
    } else if (kind == kSourceStore) {
        tagKQExprType* type = nullptr;
        if (FAILED(leaf->GetType(&type)) || !type)
            return E_FAIL;
        store = static_cast<LONG>(type->ulProducer);
        const tagFENNIXStoreRow* row = stores ? stores->Row(static_cast<DWORD>(store)) : nullptr;
        if (!row)
            return E_INVALIDARG;
        // Rows on one volume are counted together in its first row. If row 5 names row 2 as first,
        // the leaf counts in slot 2, and the limits below are read from row 2 as well.
        if (row->firstOnVolume >= 0)
            store = row->firstOnVolume;
        // A store source has no alpha file to look for, so it is taken to have alpha whenever
        // alpha is wanted.
        out->hasAlpha = wantsAlpha;
        // A store source plays in the output's coding.
        tagKQHwVideoStorageFormat output{};
        // m_owner needs no test here: a row was found, so there are stores, and those came from
        // m_owner.
        output.dwSize = sizeof output;
        out->jfif = SUCCEEDED(m_owner->GetStorageFormat(&output)) && KSIsVcIDJFIF(output.vcid);
    }
    // A null row stands for media that no store holds, and for the kinds that looked up no store.
    // Of these, kSourceStreamReader3 keeps the unlimited defaults, and the rest take the largest
    // store's count for both limits.
    const tagFENNIXStoreRow* row = stores && store >= 0 ? stores->Row(static_cast<DWORD>(store)) : nullptr;
    if (row) {
        out->store = store;
        out->streamLimit = static_cast<LONG>(row->streamCount);
        out->alphaLimit = kind == kSourceStreamReader3 ? -1 : static_cast<LONG>(row->secondStreamCount);
    } else if (stores && kind != kSourceStreamReader3) {
        // Media no store holds may use as many streams as the largest store.
        out->streamLimit = out->alphaLimit = static_cast<LONG>(stores->GetMaxStreamCount(nullptr));
    }
    return S_OK;
}

// Opens the file, lends the parser to the callback and gives everything back before returning. The
// parser is valid only inside the callback, so a callback that needs it longer must take its own
// reference. The result says whether the file opened, not what the callback made of it.
bool CFENNIXControlPlaylistOwner::WithMediaFile(const std::wstring& name, LONG store,
                                                const std::function<void(IKQHwFileParser*)>& use)
{
    if (!m_owner || name.empty())
        return false;
    IKQHwFileParser* file = nullptr;
    BOOL registered = FALSE;
    if (FAILED(m_owner->OpenMediaFileIn(name.c_str(), store, &file, &registered)) || !file)
        return false;
    use(file);
    file->Release();
    // Undoes the open with the same name and store, the pair under which the file was asked for.
    m_owner->ReleaseMediaFileIn(name.c_str(), store);
    return true;
}

// A file that does not open, gives no compression or is uncompressed counts as not JFIF. The
// numeric codec identifier is preferred, and the GUID is converted only when that identifier is 0.
bool CFENNIXControlPlaylistOwner::IsJfifMedia(const FENNIXMediaNames& names)
{
    bool jfif = false;
    WithMediaFile(names.colour, names.store, [&jfif](IKQHwFileParser* file) {
        BOOL compressed = FALSE;
        GUID codec{};
        DWORD parameter = 0, id = 0;
        double ratio = 0;
        if (SUCCEEDED(file->GetCompression(&compressed, &codec, &parameter, &id, &ratio)) && compressed)
            jfif = KSIsVcIDJFIF(id ? id : KSVcIDFromGuid(codec)) != 0;
    });
    return jfif;
}

// Opening the files is itself the test; they are closed again at once. Colour is tried first, so
// media with neither file gets a filler, while media that lacks only a wanted alpha file fails
// with kNoAlphaFile.
HRESULT CFENNIXControlPlaylistOwner::CheckPlayable(const FENNIXMediaNames& names, bool wantsAlpha)
{
    if (!m_owner)
        return E_UNEXPECTED;
    const auto opens = [this, &names](const std::wstring& name) {
        return WithMediaFile(name, names.store, [](IKQHwFileParser*) {});
    };
    if (!opens(names.colour))
        return kPlaylistFiller;
    if (wantsAlpha && (names.alpha.empty() || !opens(names.alpha)))
        return kNoAlphaFile;
    return S_OK;
}

// Works in a fixed order: describe the segment, reserve a stream for it, then make the node with
// that stream and booking argument. Other kinds than media skip the lookup and reserve a segment
// without names. Results before the reservation leave nothing to undo.
HRESULT CFENNIXControlPlaylistOwner::CreateSource(const FENNIXSourceRequest& request, ExecNode** node, bool* avcIntra)
{
    if (!node || !avcIntra)
        return E_POINTER;
    *node = nullptr;
    *avcIntra = false;
    if (!m_streams || !m_owner)
        return E_UNEXPECTED;
    FENNIXMediaNames names;
    tagKQHwStreamSegment segment{};
    segment.dwSize = 64;
    segment.dwVersion = 1;
    segment.kind = SegmentKindOf(request.kind);
    // The length below is rounded up to an even number by adding its lowest bit: 5 becomes 6, and
    // 6 stays 6.
    segment.start = request.start;
    // Entries hold whole frames.
    segment.length = request.length + (request.length & 1);
    segment.storageIndex = -1;
    // Only media fills in names, store, alpha flags and source offset. The offset is doubled, so a
    // storage offset of 30 gives a source start of 60, and it is widened to 64 bits first so that
    // large offsets do not overflow.
    if (request.kind == kSourceMedia) {
        tagKQExprType* type = nullptr;
        if (!request.expression || FAILED(request.expression->GetType(&type)) || !type)
            return E_POINTER;
        HRESULT hr = LookupMediaNames(request.expression, m_owner->MediaStores(), &names);
        if (FAILED(hr))
            return hr;
        // Only source media that opens plays; anything else gets a filler.
        if (!(type->ulFlags & KQEXPR_FLAG_SOURCE))
            return kPlaylistFiller;
        hr = CheckPlayable(names, request.wantsAlpha);
        // Compares with S_OK instead of using FAILED, because kPlaylistFiller is a success code
        // and must also stop here, with no node made.
        if (hr != S_OK)
            return hr;
        // These point into the local names; Reserve makes its own copies before this method
        // returns.
        segment.videoName = names.colour.c_str();
        segment.alphaName = request.wantsAlpha ? names.alpha.c_str() : nullptr;
        segment.storageIndex = names.store;
        segment.separateAlpha = request.wantsAlpha && !names.alpha.empty() ? 1 : 0;
        segment.wantsAlpha = request.wantsAlpha ? 1 : 0;
        // The media's first frame lies at the expression's storage offset.
        segment.sourceStart = static_cast<int64_t>(type->ulStgOffset) * 2;
    }
    LONG stream = 0, argument = 0;
    HRESULT hr = m_source.Reserve(request.row, segment, &stream, &argument);
    if (FAILED(hr))
        return hr;
    FENNIXStreamRequest streamRequest{};
    streamRequest.clip = nullptr;
    streamRequest.name = names.colour.c_str();
    streamRequest.secondName = names.alpha.c_str();
    // Store 0 and "no store" both give selector 0; only stores from 1 up are named. A managed clip
    // replaces this with -1 below and passes its expression instead.
    streamRequest.storageSelector = names.store > 0 ? names.store : 0;
    // A managed clip's media is where its store keeps it: the node asks for that path.
    if (request.kind == kSourceMedia && LeafClip(request.expression)) {
        streamRequest.clip = request.expression;
        streamRequest.storageSelector = -1;
    }
    streamRequest.outputsAlpha = request.wantsAlpha ? 1 : 0;
    auto* made = new (std::nothrow) SourceNode(0, stream, argument, streamRequest, &m_source, &m_owner->Pools(),
                                               false, false, request.value, nullptr);
    if (!made) {
        // No node will ever open this booking, so it is dropped; otherwise it would keep the
        // stream occupied over its range.
        m_source.Cancel(argument);
        return E_OUTOFMEMORY;
    }
    hr = made->Init();
    if (FAILED(hr)) {
        made->Release();
        return hr;
    }
    // Only the colour codec decides the AVC-Intra flag. When the compressions cannot be read, the
    // flag stays false and the source is still good.
    GUID colour{}, alpha{};
    if (SUCCEEDED(m_source.GetCompressions(names.colour.c_str(), names.alpha.c_str(), &colour, &alpha)))
        *avcIntra = KSIsVcIDAVCIntra(KSVcIDFromGuid(colour)) != 0;
    *node = made;
    return S_OK;
}

// Makes the node for an effect that supports IKQRealTimeEffects; one without that interface is an
// error, while one that cannot describe its output gives S_FALSE and no node. The flags reported
// back lose bit 0x8 unless the node's GpuFlags has it: requested flags 0x0C come back as 0x04 from
// a node without that bit, and as 0x0C from one with it.
HRESULT CFENNIXControlPlaylistOwner::CreateEffect(const FENNIXEffectDescriptor& descriptor, IKQExpression* effect,
                                                  ExecNode** node, DWORD* usedRtFlags)
{
    if (!node || !usedRtFlags)
        return E_POINTER;
    *node = nullptr;
    *usedRtFlags = 0;
    if (!effect || !m_owner)
        return E_POINTER;
    platform::ComPtr<IUnknown> object;
    platform::ComPtr<IKQRealTimeEffects> realTime;
    if (FAILED(effect->GetNode(object.put())) || !object ||
        FAILED(object->QueryInterface(IID_IKQRealTimeEffects, realTime.put_void())) || !realTime)
        return E_NOINTERFACE;
    // An effect that cannot say what it renders into cannot play.
    tagKQRealTimeEffectOutput output{};
    if (FAILED(realTime->Describe(&output)) || output.workingFormat == GUID{})
        return S_FALSE;
    auto* made = new (std::nothrow) SWEffectNode(descriptor.children, 0, &m_owner->Pools());
    if (!made)
        return E_OUTOFMEMORY;
    tagKQRealTimeEffectDescriptor parameters{};
    parameters.t0 = descriptor.start;
    // t1 receives the length and not an end time: an effect at frame 100 that lasts 50 frames has
    // t0 = 100 and t1 = 50.
    parameters.t1 = descriptor.length;
    parameters.t2 = 0;
    parameters.inputCount = descriptor.children;
    parameters.valueA = static_cast<LONG>(descriptor.value);
    parameters.valueB = descriptor.quality;
    const HRESULT hr = made->SetParameters(parameters, output);
    if (FAILED(hr)) {
        made->Release();
        return hr;
    }
    made->SetEffect(object.get());
    // The effect renders on the processor unless its node renders on the card.
    *usedRtFlags = (made->GpuFlags() & 8) ? descriptor.rtFlags : (descriptor.rtFlags & ~0x8u);
    *node = made;
    return S_OK;
}

HRESULT CFENNIXControlPlaylistOwner::RunNodeGraph(ExecNode** root)
{
    if (!root || !*root)
        return E_POINTER;
    // Without a graph control there are no converters to insert, and the root is left as it is.
    if (!m_graph)
        return S_OK;
    ExecNode* head = nullptr;
    HRESULT hr = m_graph->GetOutputNode(0, &head);
    if (FAILED(hr))
        return hr;
    tagKQHwVideoStorageFormat format{};
    GetOutputFormat(&format);
    ExecNode* joined = nullptr;
    hr = m_graph->RunNodeGraph(*root, head, false, 1, true, &format, &joined);
    // The caller's root changes only when the graph control succeeds and returns a joined node, so
    // after a failure it still names the graph that was passed in.
    if (SUCCEEDED(hr) && joined)
        *root = joined;
    return hr;
}

// Connects one entry at a time, through the graph control when there is one and otherwise straight
// to input 0 of the output node. What was connected is remembered only after success, for
// DisconnectOutputNode to undo.
HRESULT CFENNIXControlPlaylistOwner::ConnectOutputNode(ExecNode* root, const ExecNodeVector& nodes)
{
    if (!root)
        return E_INVALIDARG;
    // The members hold one connected set only, so the former one must be undone before they are
    // overwritten.
    DisconnectOutputNode();
    HRESULT hr = S_OK;
    if (m_graph) {
        // Works on a copy, since the caller's order is by latency and must stay. The root is taken
        // out and put last: A, R, B with root R becomes A, B, R.
        ExecNodeVector input = nodes;
        // The chain is joined at its last node: the root.
        input.erase(std::remove(input.begin(), input.end(), root), input.end());
        input.push_back(root);
        hr = m_graph->AttachToOutputGraphAndSetup(1, input, false);
        if (FAILED(hr))
            return hr;
        m_connected = std::move(input);
    } else {
        if (!m_output)
            return E_POINTER;
        // The nodes are set up after the root is joined to the output. If the setup fails, the
        // joint is undone, so no half-connected root remains.
        hr = Connect(root, m_output, 0);
        if (FAILED(hr))
            return hr;
        root->PostConnectAll();
        hr = Setup(nodes);
        if (FAILED(hr)) {
            m_output->DisconnectAtInput(0);
            return hr;
        }
        m_connected = nodes;
    }
    // A non-null root is the mark that something is connected; DisconnectOutputNode does nothing
    // without it.
    m_connectedRoot = root;
    return S_OK;
}

// May be called at any time, also twice: with nothing connected it returns S_OK. It follows the
// same branch, graph control or direct, that made the connection.
HRESULT CFENNIXControlPlaylistOwner::DisconnectOutputNode()
{
    if (!m_connectedRoot)
        return S_OK;
    HRESULT hr = S_OK;
    if (m_graph) {
        hr = m_graph->CleanupAndDetachOutputGraph(m_connected, false);
    } else {
        hr = Cleanup(m_connected);
        if (m_output)
            m_output->DisconnectAtInput(0);
    }
    // The record is cleared even when the cleanup failed, so the failure is reported once and a
    // later call does not repeat the cleanup.
    m_connected.clear();
    m_connectedRoot = nullptr;
    return hr;
}

// The check applies only with both a graph control and a lower HAL; in other cases the chain
// passes. The flag that the graph control fills in is not handed on.
HRESULT CFENNIXControlPlaylistOwner::CheckChain(ExecNode* root, const tagKQHwVideoFormat& input, int64_t start,
                                                int64_t length)
{
    if (!m_graph || !m_settings.hasLowerHal)
        return S_OK;
    DWORD flag = 0;
    return m_graph->CheckChain(&flag, root, input, start, length);
}

HRESULT CFENNIXControlPlaylistOwner::RequireSequenceBuffers(ULONG count)
{
    if (!m_owner)
        return E_UNEXPECTED;
    m_owner->Pools().RequireSequenceBuffers(count, 0);
    return S_OK;
}

HRESULT CFENNIXControlPlaylistOwner::GetGraphObject(ExecNode** root)
{
    if (!root)
        return E_POINTER;
    *root = nullptr;
    return E_UNEXPECTED;
}

HRESULT CFENNIXControlPlaylistOwner::GetRTFXSupport(DWORD* flags)
{
    if (!flags)
        return E_POINTER;
    *flags = m_settings.rtSupport;
    return S_OK;
}

// The static_cast relies on ClassCast having answered for CLSID_SourceNode. A null node and a node
// of another class both give -1.
LONG CFENNIXControlPlaylistOwner::StreamIdentifierOf(ExecNode* node)
{
    auto* source = node ? static_cast<SourceNode*>(node->ClassCast(CLSID_SourceNode)) : nullptr;
    return source ? source->StreamIndex() : -1;
}

} // namespace fennix
