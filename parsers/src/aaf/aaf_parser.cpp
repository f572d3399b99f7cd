/*
 * Reads a composition description as picture and sound streams, and writes one by giving each
 * written stream its own media file beside a saved description of the clip. On reading, tracks
 * become lists of chunks, and a walk over those lists builds segments, each backed by a media file
 * or blank. The composition parser holds the streams; a stream finds the segment for a frame or
 * sample and passes the call to that segment's parser. On writing, the first picture or sound
 * block creates the stream's file, and Close finishes the files, copies their identities into the
 * description and saves it last.
 */
#include "aaf/aaf_parser.h"

#include "audio/audio_common.h"
#include "imagefile/byte_fields.h"
#include "server/class_table.h"
#include "video/mxf_parser.h"

#include <harlen/video_storage_format.h>

#include <corbel/generic_objects.h>
#include <corbel/pixel_formats.h>
#include <corbel/running_mode.h>
#include <kestral/colour.h>
#include <kestral/com_registration.h>
#include <kestral/pixel_format.h>
#include <kestral/pixel_format_ids.h>
#include <kestral/time_value.h>
#include <oskel/oskel.h>
#include <ovt/aspect_ratio.h>
#include <ovt/channels.h>
#include <platform/file.h>
#include <platform/text.h>
#include <tessel/interfaces.h>
#include <tessel/mobid.h>
#include <tessel/source_record.h>
#include <traskel/mob_chain.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <new>

namespace {

// The pointer is nulled after the release, so a second call on it does nothing. Error paths, Close
// and the destructors rely on that when they release the same member without knowing whether an
// earlier step already did.
template <typename T> void ReleaseAndClear(T*& p)
{
    if (p) {
        p->Release();
        p = nullptr;
    }
}

std::wstring BracedGuid(const GUID& id)
{
    // A GUID in braces takes 38 characters, 39 with its terminator, so 40 units are enough for
    // StringFromGUID2 to succeed.
    wchar_t text[40] = {};
    StringFromGUID2(id, text, 40);
    return text;
}

// A failure that names the media file it concerns, for the host's error text.
HRESULT MediaFileFailure(HRESULT hr, const wchar_t* what, const std::wstring& path)
{
    const std::wstring text = std::wstring(what) + L": " + path;
    // The result code passes through unchanged, so a caller can add the text and return the
    // failure in one statement.
    KQServerAddToErrorInfo(text.c_str());
    return hr;
}

// One chunk of a track as the mob-chain description holds it: where it lies on
// the track, its length, where it begins in its media file and that file (an
// empty path carries no media).
struct TrackChunk {
    LONGLONG start = 0;
    LONGLONG length = 0;
    LONGLONG offset = 0;
    std::wstring path;
    double rate = 0; // the units of start, length and offset
};

// A position counted at one rate, counted at another (rounded half away from
// zero), through the time value of explicit rates.
LONGLONG AtRate(LONGLONG position, double from, double to)
{
    // Equal rates skip the trip through double, which cannot hold every integer above 2^53, so
    // positions counted at one rate stay exact. A rate of zero or less counts as unknown and
    // leaves the position as it is. When the rates differ, position 48000 at 48000 becomes 24 at
    // 24, and 1001 becomes 0.5005, rounded to 1.
    if (from <= 0 || to <= 0 || from == to)
        return position;
    const double converted =
        CKQTime(KQTF_USER_UNITS, static_cast<double>(position), from).GetTimeAndRound(KQTF_USER_UNITS, to);
    // A position that does not fit 64 bits at the new rate stands at the end.
    constexpr double most = 9.2e18;
    // The test is written as a negated "less than" so that a NaN also lands here. The limit of
    // 9.2e18 lies a little under 2^63, which keeps the cast below within the range of a 64-bit
    // integer; casting a larger double would be undefined.
    if (!(converted < most))
        return std::numeric_limits<LONGLONG>::max();
    if (!(converted > -most))
        return std::numeric_limits<LONGLONG>::min();
    return static_cast<LONGLONG>(converted);
}

// A chunk's own rate: the sampling rate its sound attributes give, else the
// rate of its track.
double ChunkRate(HJ::MobChainChunkIF* chunk, double trackRate)
{
    // The attributes and the sound face asked of them are two separate references, each released
    // on its own path. A chunk without attributes, or with attributes that are not for sound,
    // keeps the track's rate.
    HJ::MobChainMediaAttributesIF* attributes = nullptr;
    if (FAILED(chunk->GetAttributes(&attributes)) || !attributes)
        return trackRate;
    double rate = trackRate;
    HJ::MobChainAudioAttributesIF* audio = nullptr;
    if (SUCCEEDED(attributes->QueryInterface(HJ::IID_MobChainAudioAttributesIF, reinterpret_cast<void**>(&audio))) &&
        audio) {
        const HJ::Rational r = audio->GetSamplingRate();
        // Both parts must be positive, which also rules out a division by zero. A rational of
        // 48000/1 gives 48000.0, so a sound chunk on a track edited at 25 units a second is
        // counted in samples from here on.
        if (r.numerator > 0 && r.denominator > 0)
            rate = static_cast<double>(r.numerator) / r.denominator;
        static_cast<HJ::UnknownIF*>(audio)->Release();
    }
    static_cast<HJ::UnknownIF*>(attributes)->Release();
    return rate;
}

// The chunks of a track as the description lays them: one after the other,
// each where the one before it ends; a chunk starts `GetStart` units into its
// file and runs `GetLength` units; one without a file is a stretch without
// media. A chunk of the description's own essence (an essence file opened as
// a composition) names no file: it is read from `ownFile`.
std::vector<TrackChunk> ChunksOf(HJ::MobChainStreamInfoIF* track, double trackRate, const std::wstring& ownFile)
{
    std::vector<TrackChunk> chunks;
    if (!track)
        return chunks;
    // Serves as the largest position in the overflow tests below, and ends the loop once a track
    // has reached it, as no further chunk could have room.
    const LONGLONG most = std::numeric_limits<LONGLONG>::max();
    // Where the next chunk begins, counted at the rate of the chunk before it
    // (converted only where the rate changes, so that no rounding builds up).
    LONGLONG position = 0;
    double positionRate = trackRate;
    const LONG count = track->GetChunkCount();
    for (LONG i = 0; i < count && position < most; ++i) {
        HJ::MobChainChunkIF* chunk = track->GetChunkAt(i);
        // A missing chunk is passed over without moving the position, so the chunk after it starts
        // where the one before it ended.
        if (!chunk)
            continue;
        TrackChunk c;
        c.rate = ChunkRate(chunk, trackRate);
        // The running position is still in the previous chunk's units here. After a chunk of 50
        // units at 25, a chunk counted at 48000 starts at 50 / 25 x 48000 = 96000; with the same
        // rate on both sides the value passes through untouched.
        c.start = AtRate(position, positionRate, c.rate);
        c.length = chunk->GetLength();
        c.offset = chunk->GetStart();
        if (const wchar_t* path = chunk->GetPath())
            c.path = path;
        // The chunk's own path wins. The description's file stands in only when the path is empty
        // and the chunk is physical; an empty path left after this marks a stretch without media,
        // which is how the walk recognises one.
        if (c.path.empty() && chunk->IsPhysical())
            c.path = ownFile;
        // A chunk whose end on the track or in its file does not fit 64 bits ends the track.
        if (c.length <= 0 || c.offset < 0 || c.start < 0 || c.length > most - c.start || c.length > most - c.offset)
            break;
        // A chunk that reaches this line has a positive length, a start and offset of zero or
        // more, and both ends inside 64 bits. ClipEnd and CompositionWalk add start, offset and
        // length without further checks and depend on this.
        position = c.start + c.length;
        positionRate = c.rate;
        chunks.push_back(std::move(c));
    }
    return chunks;
}

// Null means the description object is made through its registered class. It is atomic so that a
// store in SetMobChainMaker and a load in MakeMobChain may happen on different threads.
std::atomic<CKQMediaFileParserAAF::MobChainMaker> g_chainMaker{nullptr};

HRESULT MakeMobChain(IMobChainInfo** out)
{
    *out = nullptr;
    if (CKQMediaFileParserAAF::MobChainMaker maker = g_chainMaker.load())
        return maker(out);
    // A creation that reports success but hands back no object is turned into E_OUTOFMEMORY, so
    // callers of this branch need to test only the result code. The reference obtained belongs to
    // the caller.
    HRESULT hr = KQCoCreateInstance(CLSID_MobChainInfo, IID_IMobChainInfo, reinterpret_cast<void**>(out));
    return SUCCEEDED(hr) && !*out ? E_OUTOFMEMORY : hr;
}

// The end of the clip at the clip's rate: where the last chunk of its tracks ends.
LONGLONG ClipEnd(const std::vector<std::vector<TrackChunk>>& tracks, double clipRate)
{
    LONGLONG end = 0;
    for (const auto& track : tracks)
        for (const TrackChunk& chunk : track) {
            // The conversion may round down, so the result is converted back and compared. A chunk
            // ending at sample 96500 of 48000 lies at 48.25 on a clip of 24 units a second and
            // rounds to 48; 48 converts back to 96000, short of 96500, so the end becomes 49.
            // Without this step the last part of the sound would fall outside the walk.
            LONGLONG last = AtRate(chunk.start + chunk.length, chunk.rate, clipRate);
            // A chunk ending between two units of the clip still fills the last one.
            if (AtRate(last, clipRate, chunk.rate) < chunk.start + chunk.length &&
                last < std::numeric_limits<LONGLONG>::max())
                ++last;
            end = std::max(end, last);
        }
    // Tracks without chunks give 0, and a walk from 0 to 0 adds no segments.
    return end;
}

double RateOf(HJ::MobChainChannelInfoIF* channel)
{
    // A zero denominator gives 0.0, which AtRate takes as an unknown rate and answers by leaving
    // positions unconverted.
    const HJ::Rational r = channel->GetEditRate();
    return r.denominator != 0 ? static_cast<double>(r.numerator) / r.denominator : 0.0;
}

} // namespace

namespace harlen {

HRESULT MakeCompositionOutputDescription(const tagKQImageStreamFormat& record, BYTE* description)
{
    if (!description)
        return E_POINTER;
    // The cast to LONG lets a field with all bits set compare equal to -1 whatever the field's own
    // signedness; that value is replaced before the lookup below, which needs a definite layout.
    const KQColorModel layout =
        static_cast<KQColorModel>(static_cast<LONG>(record.layout) == -1 ? 1024 : record.layout);
    GUID pixels{};
    HRESULT hr = KQHWColorModelToImageGuid(layout, record.hasAlpha, static_cast<KQHwVideoFrameSetupDesc>(3), &pixels);
    if (FAILED(hr))
        return hr;
    tagKQHwVideoFormat format{};
    format.dwSize = static_cast<DWORD>(kVideoFormatBytes);
    format.dwVersion = 3;
    format.dFrameRate = record.frameRate;
    format.dwWidth = static_cast<DWORD>(record.width);
    format.dwHeight = static_cast<DWORD>(record.height);
    // An RGB layout is described by one identifier, with the alpha one cleared. Other layouts get
    // two, looked up separately as the relatives of the same format without and with alpha, so the
    // result does not depend on which of them the first lookup gave.
    if (vemtIsFormatRGB(pixels)) {
        format.idImageFormat = pixels;
        format.idImageFormatAlpha = GUID_NULL;
    } else {
        KQHWFindAssociateImageFormatWithoutAlpha(pixels, &format.idImageFormat);
        KQHWFindAssociateImageFormatWithAlpha(pixels, &format.idImageFormatAlpha);
    }
    format.fieldDominance = static_cast<LONG>(record.writerValue);
    int numerator = 0, denominator = 0;
    // The stored height is turned into the height as displayed, so that the ratio describes the
    // picture and not its pixel grid. For 720 x 576 with a pixel aspect of 16/15 the height
    // becomes 540, and 720 to 540 is 4:3. A pixel aspect of zero or less is taken as square.
    const double height = record.pixelAspect > 0 ? record.height / record.pixelAspect : record.height;
    OvtGetAspectRatioFromWorldSize(record.width, height, numerator, denominator);
    format.dwAspectNumerator = static_cast<DWORD>(numerator);
    format.dwAspectDenominator = static_cast<DWORD>(denominator);
    // 601 luma-chroma formats carry the ancillary lines of their video configuration.
    if (!vemtIsFormatRGB(pixels) && record.width == 720 && (record.height == 486 || record.height == 576))
        format.dwAncillaryLines = static_cast<DWORD>(KQHWGetAncillaryDataHeight(record.height == 486 ? 2 : 4));
    const VideoStorageBytes block = MakeVideoStorageFormat(format, 1, 1.0);
    // The buffer must hold all 384 bytes, since the whole block is replaced and not just the
    // fields set here.
    std::memcpy(description, block.data(), block.size());
    // This has to follow the copy, which would overwrite it. The field lies 4 bytes into the
    // compression format, at 96 + 4 = byte 100 of the block.
    imagefile::PutLE32(description + kVsfCompression + 4, 1);
    return S_OK;
}

} // namespace harlen

// ---------------------------------------------------------------------------
// The stream parser of one track

CKQMediaFileParserSubAAF::CKQMediaFileParserSubAAF(CKQMediaFileParserAAF* owner, const tagKQImageStreamFormat* image,
                                                   const WAVEFORMATEX* audio)
    : m_owner(owner)
{
    // Both pointers are null when a composition is read. The stream then has no format until the
    // walk opens a media file for it, and it stays without one if the track is blank throughout.
    if (image)
        SetImageFormat(*image);
    if (audio)
        SetAudioFormat(*audio);
}

CKQMediaFileParserSubAAF::~CKQMediaFileParserSubAAF()
{
    ReleaseAndClear(m_fileChain);
}

HRESULT CKQMediaFileParserSubAAF::AddSegment(std::unique_ptr<CKQSubParserEntry> segment)
{
    // Callers pass the result of a non-throwing new straight in, so a null segment means that the
    // allocation failed, and this one test covers them all.
    if (!segment)
        return E_OUTOFMEMORY;
    m_segments.push_back(std::move(segment));
    return S_OK;
}

void CKQMediaFileParserSubAAF::SetImageFormat(const tagKQImageStreamFormat& format)
{
    m_image = format;
    m_imageKnown = true;
}

void CKQMediaFileParserSubAAF::SetAudioFormat(const WAVEFORMATEX& format)
{
    m_audio = format;
    // Only the fixed part of the format is kept, so the count of extra bytes must be zero;
    // otherwise a reader of the copy would look for bytes that do not follow it.
    m_audio.cbSize = 0;
    m_audioKnown = true;
}

STDMETHODIMP CKQMediaFileParserSubAAF::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    // The object has two interface bases, and IUnknown is answered through the image one. It must
    // stay the same pointer on every call, because COM callers compare IUnknown pointers to tell
    // whether two interfaces belong to one object.
    if (riid == IID_IUnknown || riid == IID_IKQImageStreamParser)
        *ppv = static_cast<IKQImageStreamParser*>(this);
    else if (riid == IID_IKQAudioStreamParser)
        *ppv = static_cast<IKQAudioStreamParser*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

STDMETHODIMP CKQMediaFileParserSubAAF::ReadImage(IKQImage* image, LONG frame)
{
    for (const auto& segment : m_segments) {
        if (!segment->Covers(frame))
            continue;
        // A segment without a file parser stands for a stretch without media and is painted below.
        // One that has a file but no image parser is an error, not a blank stretch.
        if (segment->fileParser) {
            if (!segment->imageParser)
                return E_FAIL;
            // The file counts frames from its own beginning and not from the start of the clip, so
            // the position is translated before it is passed on.
            return segment->imageParser->ReadImage(image, static_cast<LONG>(segment->EssencePosition(frame)));
        }
        if (!image)
            return E_POINTER;
        // Where no track has media the frame is black.
        GUID format{};
        // A format the caller already chose is kept; an image without one gets a 16-bit
        // luma-chroma format, since it needs a format before it can be allocated.
        image->GetFormat(&format);
        if (format == GUID_NULL) {
            HRESULT hr = image->SetFormat(MFIF_CbYCrY_16);
            if (FAILED(hr))
                return hr;
        }
        // Failure to get the pixels is taken to mean that the image has no memory yet, and it is
        // allocated at the stream's size. An image that has pixels keeps its own size.
        void* pixels = nullptr;
        if (FAILED(image->GetPixels(&pixels)) || !pixels) {
            if (FAILED(image->Allocate(m_image.width, m_image.height)))
                return E_FAIL;
        }
        return qbILFillImageWithColor(image, qbILColor(0, 0, 0, 0), 0x1F, nullptr, nullptr);
    }
    // Reached when the frame lies outside every segment, before the first or past the end. Blank
    // stretches have segments of their own and do not come here.
    return E_UNEXPECTED;
}

HRESULT CKQMediaFileParserSubAAF::StartImageFile(IKQImage* image, LONG frame)
{
    if (!m_imageKnown)
        return E_FAIL;
    IKQMediaFileParser* video = static_cast<IKQMediaFileParser*>(harlen::CreateVideoNoHalParser());
    if (!video)
        return E_OUTOFMEMORY;
    IKQImageStreamParser* stream = nullptr;
    BYTE* description = m_owner->OutputDescription();
    // SetStreamFormat takes a pointer to mutable data, so it gets a copy and m_image stays as the
    // stream was set up.
    tagKQImageStreamFormat record = m_image;
    const std::wstring path = m_owner->MediaPath(this, false);
    // The order matters: the stream's format and the output description go in before the file is
    // opened for writing, and the stream parser is asked for once it is open. Each step runs only
    // if those before it succeeded, so the cleanup at the end serves every failure.
    HRESULT hr = video->SetStreamFormat(KQ_STREAM_IMAGE, 1, &record);
    if (SUCCEEDED(hr))
        hr = harlen::MakeCompositionOutputDescription(m_image, description);
    if (SUCCEEDED(hr))
        hr = video->SetSettings(description, static_cast<ULONG>(harlen::kVideoStorageFormatBytes));
    if (SUCCEEDED(hr))
        hr = video->OpenFile(path.c_str(), KQ_OPEN_WRITE);
    if (SUCCEEDED(hr))
        hr = video->GetStreamParser(KQ_STREAM_IMAGE, 0, IID_IKQImageStreamParser, reinterpret_cast<void**>(&stream));
    IMobChainInfo* chain = m_owner->Chain();
    if (SUCCEEDED(hr) && !chain)
        hr = E_UNEXPECTED;
    if (SUCCEEDED(hr)) {
        // The stored size is the starting value in case the image gives no aspect of its own. The
        // height is then divided by the pixel aspect, as in the output description, so that both
        // describe the same displayed shape.
        double width = m_image.width, height = m_image.height;
        image->GetAspect(&width, &height);
        if (m_image.pixelAspect > 0)
            height /= m_image.pixelAspect;
        // With no slash in the path, npos + 1 wraps round to 0 and the whole path is taken. The
        // channel is named after the file without its extension, and Close reads that name back
        // from m_channel for the source record.
        const std::wstring stem = path.substr(path.find_last_of(L'/') + 1);
        hr = OvtInitializeVideoChannel(nullptr, stem.substr(0, stem.find_last_of(L'.')).c_str(), &m_channel, TRUE,
                                       GUID_NULL);
        if (SUCCEEDED(hr))
            hr = chain->AddVideoChannelFromFormat(description, width, height, m_image.hasAlpha,
                                                  static_cast<LONG>(m_image.writerValue));
        // The file is written through a description of its own stream: an
        // essence file's description names the one file it is (the
        // composition's names every file, and a picture file written through it
        // described the sound files beside it as its own essence).
        if (SUCCEEDED(hr))
            hr = m_owner->MakeFileChain(&m_fileChain);
        if (SUCCEEDED(hr))
            hr = m_fileChain->AddVideoChannelFromFormat(description, width, height, m_image.hasAlpha,
                                                        static_cast<LONG>(m_image.writerValue));
    }
    if (SUCCEEDED(hr)) {
        IKQHwClip* clip = nullptr;
        hr = video->QueryInterface(IID_IKQHwAudioClip, reinterpret_cast<void**>(&clip));
        if (SUCCEEDED(hr)) {
            // The file's parser is tied to the stream's own description and not to the
            // composition's. Close adds the source record to that same description before it
            // closes the file.
            hr = clip->SetClipOwner(m_fileChain);
            clip->Release();
        }
    }
    // The segment begins at the first frame written with a length of 0, and WriteImage widens it
    // after each successful write.
    if (SUCCEEDED(hr))
        hr = AddSegment(std::unique_ptr<CKQSubParserEntry>(
            new (std::nothrow) CKQSubParserEntry(video, stream, m_image.frameRate, frame, 0, 0)));
    ReleaseAndClear(stream);
    // No segment has been added when this runs, so m_segments is still empty and the next
    // WriteImage tries to start the file again. The local references are dropped on success as
    // well, so a segment has to hold its own.
    if (FAILED(hr)) {
        video->Close();
        ReleaseAndClear(m_fileChain);
    }
    video->Release();
    return hr;
}

STDMETHODIMP CKQMediaFileParserSubAAF::WriteImage(IKQImage* image, LONG frame)
{
    // A caller can still hold the stream after the composition parser has let go of it, so the
    // link is tested before anything is asked of the owner.
    if (!m_owner)
        return E_POINTER;
    if (!m_owner->IsWriting())
        return E_ACCESSDENIED;
    if (!image)
        return E_POINTER;
    // The media file is made by the first write, because its description needs the image's aspect
    // and its segment needs the first frame number. A stream that is never written makes no file,
    // and Close passes over it.
    if (m_segments.empty()) {
        HRESULT hr = StartImageFile(image, frame);
        if (FAILED(hr))
            return hr;
    }
    CKQSubParserEntry& segment = *m_segments.front();
    if (!segment.imageParser)
        return E_FAIL;
    HRESULT hr = segment.imageParser->WriteImage(image, frame);
    if (FAILED(hr))
        return hr;
    // The end is worked out before the start moves, because it needs the old start. After frames
    // 10 to 12 the segment has start 10 and length 3; writing frame 5 then gives end max(13, 6) =
    // 13, start 5 and length 8. The frames between count as covered although they were not
    // written.
    const LONGLONG end = std::max(segment.start + segment.length, static_cast<LONGLONG>(frame) + 1);
    segment.start = std::min(segment.start, static_cast<LONGLONG>(frame));
    segment.length = end - segment.start;
    m_owner->NoteFrameWritten(frame);
    return hr;
}

HRESULT CKQMediaFileParserSubAAF::GiveChunksTo(HJ::MobChainInfoIF* composition)
{
    // A stream that wrote nothing has no description of its own, and having nothing to hand over
    // is not a failure. This must run after FinishFiles, since the chunks are read as the finished
    // file left them.
    HJ::MobChainInfoIF* file = nullptr;
    if (!m_fileChain || FAILED(m_fileChain->GetModelObject(&file)) || !file)
        return S_OK;
    // The composition's chunk made from the stream's record takes the identity
    // (mob identifier, path, length, attributes) of the finished file's chunk.
    auto give = [](HJ::MobChainStreamInfoIF* from, HJ::MobChainStreamInfoIF* to) -> HRESULT {
        // For each chunk of the file, the first chunk in the composition with the same start is
        // taken, provided it has no path yet or already carries the same identity. The second case
        // lets two streams of one channel give the same chunk twice with the same result.
        for (LONG k = 0; k < from->GetChunkCount(); ++k) {
            HJ::MobChainChunkIF* chunk = from->GetChunkAt(k);
            HJ::MobChainChunkIF* match = nullptr;
            for (LONG m = 0; m < to->GetChunkCount() && !match; ++m) {
                HJ::MobChainChunkIF* candidate = to->GetChunkAt(m);
                // A chunk the streams of one channel share may have been given already.
                if (candidate && candidate->GetStart() == chunk->GetStart() &&
                    (!*candidate->GetPath() || *candidate->GetMobID() == *chunk->GetMobID()))
                    match = candidate;
            }
            // Only the chunks the records placed are named by the description.
            if (!match)
                continue;
            // Once identity and path are set, the chunk no longer counts as free, so a later file
            // whose chunk has the same start cannot claim it.
            HRESULT hr = match->SetMobID(*chunk->GetMobID());
            if (SUCCEEDED(hr))
                hr = match->SetPath(chunk->GetPath());
            if (SUCCEEDED(hr))
                hr = match->SetFileLength(chunk->GetFileLength());
            if (SUCCEEDED(hr))
                hr = match->SetPhysical(chunk->IsPhysical());
            HJ::MobChainMediaAttributesIF* attributes = nullptr;
            if (SUCCEEDED(hr) && SUCCEEDED(chunk->GetAttributes(&attributes)) && attributes) {
                // The attributes are cloned so that the two descriptions do not share one object.
                // The clone's local reference is released even when setting it fails.
                HJ::MobChainMediaAttributesIF* copy = nullptr;
                hr = attributes->Clone(&copy);
                if (SUCCEEDED(hr) && copy)
                    hr = match->SetAttributes(copy);
                if (copy)
                    static_cast<HJ::UnknownIF*>(copy)->Release();
                static_cast<HJ::UnknownIF*>(attributes)->Release();
            }
            if (FAILED(hr))
                return hr;
        }
        return S_OK;
    };
    if (m_imageKnown) {
        HJ::MobChainChannelInfoIF* mine = file->GetPictureChannel();
        HJ::MobChainChannelInfoIF* theirs = composition->GetPictureChannel();
        HJ::MobChainStreamInfoIF* from = mine ? mine->GetStreamAt(0) : nullptr;
        if (!from || !theirs)
            return E_UNEXPECTED;
        // The description's picture channel has one track of pictures (a
        // second stream would be the first one's matte), where the records of
        // the image streams place their chunks.
        HJ::MobChainStreamInfoIF* to = theirs->GetStreamAt(0);
        return to ? give(from, to) : E_UNEXPECTED;
    }
    // The composition holds the channels of every sound stream, while the file's description holds
    // just its own. Channels are therefore matched by number and streams by identifier; matching
    // by position would give the second stream's file to the first stream's channel.
    for (LONG c = 0; c < file->GetSoundChannelCount(); ++c) {
        HJ::MobChainChannelInfoIF* mine = file->GetSoundChannelAt(c);
        HJ::MobChainChannelInfoIF* theirs = mine ? composition->FindSoundChannel(mine->GetChannelNumber()) : nullptr;
        if (!theirs)
            return E_UNEXPECTED;
        for (LONG s = 0; s < mine->GetStreamCount(); ++s) {
            HJ::MobChainStreamInfoIF* from = mine->GetStreamAt(s);
            HJ::MobChainStreamInfoIF* to = theirs->FindStream(from->GetStreamID());
            if (!to)
                return E_UNEXPECTED;
            const HRESULT hr = give(from, to);
            if (FAILED(hr))
                return hr;
        }
    }
    return S_OK;
}

HRESULT CKQMediaFileParserSubAAF::FinishFiles()
{
    HRESULT hr = S_OK;
    for (const auto& segment : m_segments) {
        if (!segment->fileParser)
            continue;
        // A failed close does not stop the loop, so the remaining files are still closed. The
        // first failure is the one returned. Segments without a parser are blank stretches with
        // nothing to close.
        const HRESULT closed = segment->fileParser->Close();
        if (FAILED(closed) && SUCCEEDED(hr))
            hr = closed;
    }
    return hr;
}

STDMETHODIMP CKQMediaFileParserSubAAF::GetFormat(void* buffer, LONG* size)
{
    if (!size)
        return E_POINTER;
    // ReadComposition relies on this failing for a sound track without media: the size of that
    // track's format record then stays 0.
    if (!m_imageKnown && !m_audioKnown)
        return E_FAIL;
    if (!m_audioKnown)
        return E_POINTER;
    return harlen::CopyFormatOut(&m_audio, static_cast<LONG>(sizeof(WAVEFORMATEX)), buffer, size);
}

STDMETHODIMP CKQMediaFileParserSubAAF::GetLength(LONGLONG* frames)
{
    if (!frames)
        return E_POINTER;
    // The walk lays segments end to end and a written stream has a single one, so for segments
    // counted at one rate the sum is the length of the whole stream.
    LONGLONG total = 0;
    for (const auto& segment : m_segments)
        total += segment->length;
    *frames = total;
    return S_OK;
}

HRESULT CKQMediaFileParserSubAAF::ReadPart(const CKQSubParserEntry& segment, IKQAudio* target, LONGLONG position,
                                           ULONG frames, ULONG* got)
{
    *got = 0;
    if (segment.fileParser) {
        if (!segment.audioParser)
            return E_FAIL;
        // The count goes in as the frames wanted and comes back as the frames read. It is copied
        // to the caller only on success, so a failed part reports 0.
        ULONG count = frames;
        HRESULT hr = segment.audioParser->ReadSamples(target, segment.EssencePosition(position), &count);
        // The file's parser places the samples where they lie in the file; on
        // the stream they lie at `position`, where the next part joins them.
        if (SUCCEEDED(hr)) {
            const HRESULT placed = target->SetStart(position);
            if (FAILED(placed))
                return placed;
            *got = count;
        }
        return hr;
    }
    // A stretch without media reads as silence of the stream's format, in the
    // kind of sample the caller set its buffer up with.
    const DWORD type = harlen::BlockFormatTag(target) == WAVE_FORMAT_PCM ? WAVE_FORMAT_PCM : WAVE_FORMAT_IEEE_FLOAT;
    HRESULT hr = target->SetFormatTag(type);
    if (SUCCEEDED(hr))
        hr = target->SetLayout(type, m_audio.nChannels, m_audio.nSamplesPerSec);
    // The buffer is emptied before it is extended, so that samples it held from an earlier read do
    // not remain in the stretch.
    if (SUCCEEDED(hr))
        hr = target->SetCount(0);
    if (SUCCEEDED(hr))
        hr = target->ExtendTo(position, frames);
    if (SUCCEEDED(hr))
        *got = frames;
    return hr;
}

STDMETHODIMP CKQMediaFileParserSubAAF::ReadSamples(IKQAudio* buffer, LONGLONG first, ULONG* count)
{
    if (!count)
        return E_POINTER;
    if (!buffer)
        return E_POINTER;
    const ULONG wanted = *count;
    *count = 0;
    // Reading at or past the end is not an error: it succeeds with a count of 0 and leaves the
    // buffer untouched.
    if (m_segments.empty() || first >= m_segments.back()->start + m_segments.back()->length)
        return S_OK;
    std::size_t index = 0;
    // Passes over the segments that end at or before the first frame wanted. The test after it
    // then refuses a position that lies before the segment found.
    while (index < m_segments.size() && m_segments[index]->start + m_segments[index]->length <= first)
        ++index;
    if (index == m_segments.size() || m_segments[index]->start > first)
        return E_FAIL;
    LONGLONG position = first;
    ULONG left = wanted;
    bool firstPart = true;
    for (; index < m_segments.size() && left > 0; ++index) {
        const CKQSubParserEntry& segment = *m_segments[index];
        // A part that came back short leaves the position before the next segment's start, and
        // this test then ends the read. Without it, sound from after the hole would be joined
        // directly to sound from before it.
        if (segment.start > position)
            break;
        // A read is split where segments meet. With segments covering 0 to 100 and 100 to 300, a
        // read of 50 frames from 80 takes 20 from the first, moves the position to 100, takes the
        // remaining 30 from the second and reports 50.
        const LONGLONG inSegment = segment.start + segment.length - position;
        const ULONG frames = static_cast<ULONG>(std::min<LONGLONG>(left, inSegment));
        ULONG got = 0;
        HRESULT hr = S_OK;
        if (firstPart) {
            hr = ReadPart(segment, buffer, position, frames, &got);
            firstPart = false;
        } else {
            // Following parts are read into a buffer of the caller's format and appended.
            IKQAudio* part = nullptr;
            hr = KQCoCreateInstance(CLSID_KQAudioData, IID_IKQAudio, reinterpret_cast<void**>(&part));
            if (SUCCEEDED(hr) && !part)
                hr = E_OUTOFMEMORY;
            // The part copies its format from the buffer after the first part has been read, so it
            // follows whatever format that read left there, and the two can be appended.
            if (SUCCEEDED(hr))
                hr = part->SetFormatTag(buffer->GetFormatTag());
            if (SUCCEEDED(hr))
                hr = part->SetLayout(buffer->GetFormatTag(), buffer->GetChannelCount(), buffer->GetSampleRate());
            if (SUCCEEDED(hr))
                hr = part->SetStart(buffer->GetEnd());
            if (SUCCEEDED(hr))
                hr = ReadPart(segment, part, position, frames, &got);
            if (SUCCEEDED(hr) && hr != S_FALSE && got > 0) {
                const HRESULT appended = buffer->Append(part);
                if (FAILED(appended))
                    hr = appended;
            }
            ReleaseAndClear(part);
        }
        if (FAILED(hr))
            return hr;
        *count += got;
        if (hr == S_FALSE || got == 0)
            break;
        position += got;
        // The subtraction is capped because both values are unsigned: a parser that reported more
        // frames than asked would otherwise wrap the remainder round to a huge count.
        left -= std::min(left, got);
    }
    // The buffer holds the stream's frames from the first one asked for.
    buffer->SetStart(first);
    return S_OK;
}

HRESULT CKQMediaFileParserSubAAF::StartAudioFile(IKQAudio* buffer)
{
    auto* mxf = new (std::nothrow) CKQAudioParserMXF();
    if (!mxf)
        return E_OUTOFMEMORY;
    IKQMediaFileParser* file = static_cast<IKQMediaFileParser*>(mxf);
    IKQAudioStreamParser* stream = nullptr;
    WAVEFORMATEX format = m_audio;
    tagKQAudioStreamFormat record{KQ_AUDIO_STREAM_FORMAT_SIZE, &format};
    const std::wstring path = m_owner->MediaPath(this, true);
    TRASKEL::tagStreamRouteDesc& route = m_route;
    // The route is cleared first, because a failed start may be repeated by the next write, and
    // channels set by the earlier attempt must not remain in it.
    route = TRASKEL::tagStreamRouteDesc{};
    tagStreamRouteDesc clipRoute{};
    LONG layout = 0, count = 0, mask = 0;
    // Only the listed channel layouts can be described to the editing system.
    HRESULT hr = harlen::WrittenSoundLayout(m_audio.nChannels, &layout, &count, &mask);
    // Each stream takes the clip's sound tracks after those of the streams
    // before it: two streams of one layout would otherwise share one route and
    // so one channel of the description, and their files the same tracks.
    const LONG firstTrack = m_owner->FirstSoundTrack(this);
    // The route has eight channel places. Two stereo streams take places 0-1 and 2-3; a stream
    // whose last channel would fall past place 7 is refused before any file is made. A first track
    // of -1 means the owner does not know this stream.
    if (SUCCEEDED(hr) && (firstTrack < 0 || firstTrack + m_audio.nChannels > 8))
        hr = E_INVALIDARG;
    if (SUCCEEDED(hr))
        hr = file->SetStreamFormat(KQ_STREAM_AUDIO, 1, &record);
    if (SUCCEEDED(hr))
        hr = file->OpenFile(path.c_str(), KQ_OPEN_WRITE);
    if (SUCCEEDED(hr))
        hr = file->GetStreamParser(KQ_STREAM_AUDIO, 0, IID_IKQAudioStreamParser, reinterpret_cast<void**>(&stream));
    IMobChainInfo* chain = m_owner->Chain();
    if (SUCCEEDED(hr) && !chain)
        hr = E_UNEXPECTED;
    if (SUCCEEDED(hr)) {
        route.count = count;
        route.mask = mask;
        // The index is the track of the clip and the value is a bit for the channel within this
        // file. For a second stereo stream with first track 2, channels[2] becomes 1 and
        // channels[3] becomes 2.
        for (LONG channel = 0; channel < m_audio.nChannels; ++channel)
            route.channels[firstTrack + channel] = static_cast<LONG>(1u << channel);
        // The same route is laid out as twelve plain words for the functions that take that form:
        // count, mask, field count, a zero, then the eight channels in words 4 to 11. The two
        // forms must agree, since one goes to the descriptions and the other to the file's parser.
        clipRoute.words[0] = static_cast<DWORD>(route.count);
        clipRoute.words[1] = static_cast<DWORD>(route.mask);
        clipRoute.words[2] = static_cast<DWORD>(route.fieldCount);
        clipRoute.words[3] = 0;
        for (int k = 0; k < 8; ++k)
            clipRoute.words[4 + k] = static_cast<DWORD>(route.channels[k]);
        const std::wstring stem = path.substr(path.find_last_of(L'/') + 1);
        hr = OvtInitializeAudioChannel(nullptr, stem.substr(0, stem.find_last_of(L'.')).c_str(), &clipRoute, TRUE,
                                       &m_channel, GUID_NULL);
    }
    if (SUCCEEDED(hr))
        hr = chain->AddAudioChannelsFromFormat(route, layout, static_cast<double>(m_audio.nSamplesPerSec),
                                               m_audio.wBitsPerSample, m_audio.nBlockAlign, m_audio.nAvgBytesPerSec,
                                               m_audio.nChannels);
    // As for pictures, the file is written through a description of its own stream.
    if (SUCCEEDED(hr))
        hr = m_owner->MakeFileChain(&m_fileChain);
    if (SUCCEEDED(hr))
        hr = m_fileChain->AddAudioChannelsFromFormat(route, layout, static_cast<double>(m_audio.nSamplesPerSec),
                                                     m_audio.wBitsPerSample, m_audio.nBlockAlign,
                                                     m_audio.nAvgBytesPerSec, m_audio.nChannels);
    if (SUCCEEDED(hr))
        hr = mxf->SetClipRecord(clipRoute);
    if (SUCCEEDED(hr))
        hr = mxf->SetClipOwner(m_fileChain);
    // The segment is counted in samples at the stream's own sampling rate and begins where the
    // first buffer lies, with length 0 until WriteSamples widens it.
    if (SUCCEEDED(hr))
        hr = AddSegment(std::unique_ptr<CKQSubParserEntry>(new (std::nothrow) CKQSubParserEntry(
            file, stream, static_cast<double>(m_audio.nSamplesPerSec), buffer->GetStart(), 0, 0)));
    ReleaseAndClear(stream);
    if (FAILED(hr)) {
        file->Close();
        ReleaseAndClear(m_fileChain);
    }
    file->Release();
    return hr;
}

STDMETHODIMP CKQMediaFileParserSubAAF::WriteSamples(IKQAudio* buffer, LONGLONG position)
{
    if (!m_owner)
        return E_POINTER;
    if (!m_audioKnown)
        return E_FAIL;
    if (!m_owner->IsWriting())
        return E_ACCESSDENIED;
    if (!buffer)
        return E_POINTER;
    if (m_segments.empty()) {
        HRESULT hr = StartAudioFile(buffer);
        if (FAILED(hr))
            return hr;
    }
    CKQSubParserEntry& segment = *m_segments.front();
    if (!segment.audioParser)
        return E_FAIL;
    HRESULT hr = segment.audioParser->WriteSamples(buffer, position);
    if (FAILED(hr))
        return hr;
    // The extent comes from where the buffer says its samples lie. As in WriteImage, the end is
    // computed before the start moves: a buffer of 1600 samples at 48000, after one that covered 0
    // to 48000, gives start 0 and length 49600.
    const LONGLONG start = buffer->GetStart();
    const LONGLONG end = std::max(segment.start + segment.length, start + static_cast<LONGLONG>(buffer->GetCount()));
    segment.start = std::min(segment.start, start);
    segment.length = end - segment.start;
    return hr;
}

// ---------------------------------------------------------------------------
// The composition parser

namespace {

constexpr ULONG kImageCapabilitiesWrite = 0x1012B;
constexpr ULONG kImageCapabilities = 0x1010B;
constexpr ULONG kAudioCapabilitiesRead = 0x10003;
constexpr ULONG kAudioCapabilities = 0x10001;

// How a track's walk builds the segments of one stream.
class CompositionWalk {
public:
    CompositionWalk(CKQMediaFileParserSubAAF* stream, bool audio) : m_stream(stream), m_audio(audio) {}

    // Walks tracks[level] over [from, to) on the clip's time line, counted at
    // `rate`; stretches without media are taken from the tracks below, then
    // filled. A chunk counted at another rate is compared with the window
    // converted to its rate, and the walk goes on at that rate.
    HRESULT Walk(const std::vector<std::vector<TrackChunk>>& tracks, std::size_t level, LONGLONG from, LONGLONG to,
                 double rate)
    {
        LONGLONG cursor = from;
        for (const TrackChunk& chunk : tracks[level]) {
            // The window and the chunk must be in the same units before they are compared. Both
            // ends are converted, and `rate` changes with them, so a following chunk is measured
            // from the rate now in force. `to` is this call's own copy, so the caller's window is
            // unaffected.
            if (chunk.rate > 0 && chunk.rate != rate) {
                cursor = AtRate(cursor, rate, chunk.rate);
                to = AtRate(to, rate, chunk.rate);
                rate = chunk.rate;
            }
            if (cursor >= to)
                break;
            LONGLONG start = chunk.start, length = chunk.length, offset = chunk.offset;
            if (start + length <= cursor)
                continue;
            if (start >= to)
                break;
            // A chunk that begins before the window loses its head, and its offset into the file
            // moves by the same amount. In a window of 10 to 30, a chunk with start 0, length 50
            // and offset 100 becomes start 10, length 40, offset 110, and the test on its end then
            // cuts the length to 20.
            if (start < cursor) {
                offset += cursor - start;
                length -= cursor - start;
                start = cursor;
            }
            if (start + length > to)
                length = to - start;
            if (start > cursor) {
                HRESULT hr = Gap(tracks, level, cursor, start, rate);
                if (FAILED(hr))
                    return hr;
            }
            // A chunk without a path is transparent: its stretch is handed to the track below
            // instead of becoming blank at once.
            HRESULT hr = chunk.path.empty() ? Gap(tracks, level, start, start + length, rate)
                                            : Media(chunk.path, start, length, offset, rate);
            if (FAILED(hr))
                return hr;
            cursor = start + length;
        }
        // What is left after the last chunk is treated as one more gap, so the stretch up to the
        // window's end is covered even if this track is shorter than the others.
        return cursor < to ? Gap(tracks, level, cursor, to, rate) : S_OK;
    }

private:
    HRESULT Gap(const std::vector<std::vector<TrackChunk>>& tracks, std::size_t level, LONGLONG from, LONGLONG to,
                double rate)
    {
        // The recursion goes down one track at a time over just the missing stretch, in the rate
        // of the track above, and ends at level 0. There a segment without a parser is added,
        // which ReadImage shows as black and ReadPart as silence.
        if (level > 0)
            return Walk(tracks, level - 1, from, to, rate);
        return m_stream->AddSegment(
            std::unique_ptr<CKQSubParserEntry>(new (std::nothrow) CKQSubParserEntry(rate, from, to - from)));
    }

    HRESULT Media(const std::wstring& path, LONGLONG start, LONGLONG length, LONGLONG offset, double rate)
    {
        // Checked before a parser is made, so that a missing file is reported as missing, with its
        // name, and not as an unreadable one.
        if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES)
            return MediaFileFailure(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND),
                                    L"The composition's media file is missing", path);
        return m_audio ? AudioMedia(path, start, length, offset, rate) : ImageMedia(path, start, length, offset, rate);
    }

    HRESULT ImageMedia(const std::wstring& path, LONGLONG start, LONGLONG length, LONGLONG offset, double rate)
    {
        IKQMediaFileParser* video = static_cast<IKQMediaFileParser*>(harlen::CreateVideoNoHalParser());
        if (!video)
            return E_OUTOFMEMORY;
        IKQImageStreamParser* images = nullptr;
        tagKQImageStreamFormat format{};
        format.size = KQ_IMAGE_STREAM_FORMAT_SIZE;
        HRESULT hr = video->OpenFile(path.c_str(), KQ_OPEN_READ);
        if (SUCCEEDED(hr))
            hr = video->GetStreamFormat(KQ_STREAM_IMAGE, 0, &format);
        // The sum cannot overflow, as ChunksOf refused chunks whose end in the file does not fit
        // 64 bits and trimming keeps that end or lowers it. An end equal to the file's frame count
        // is still accepted.
        if (SUCCEEDED(hr) && offset + length > format.frames)
            hr = MediaFileFailure(HRESULT_FROM_WIN32(ERROR_HANDLE_EOF),
                                  L"The composition's media file is shorter than its chunk", path);
        else if (FAILED(hr))
            hr = MediaFileFailure(hr, L"The composition's media file cannot be read", path);
        if (SUCCEEDED(hr)) {
            // The first media file opened gives the stream its picture format, and later files
            // leave it alone, so the format does not change along the track.
            if (!m_stream->HasImageFormat())
                m_stream->SetImageFormat(format);
            hr =
                video->GetStreamParser(KQ_STREAM_IMAGE, 0, IID_IKQImageStreamParser, reinterpret_cast<void**>(&images));
        }
        if (SUCCEEDED(hr))
            hr = m_stream->AddSegment(std::unique_ptr<CKQSubParserEntry>(
                new (std::nothrow) CKQSubParserEntry(video, images, rate, start, offset, length)));
        ReleaseAndClear(images);
        video->Release();
        return hr;
    }

    HRESULT AudioMedia(const std::wstring& path, LONGLONG start, LONGLONG length, LONGLONG offset, double rate)
    {
        auto* mxf = new (std::nothrow) CKQAudioParserMXF();
        if (!mxf)
            return E_OUTOFMEMORY;
        IKQMediaFileParser* file = static_cast<IKQMediaFileParser*>(mxf);
        IKQAudioStreamParser* samples = nullptr;
        WAVEFORMATEX wave{};
        // The record holds a pointer to `wave`, which the file's parser fills in. GetStreamFormat
        // needs that storage to be there before the call.
        tagKQAudioStreamFormat format{KQ_AUDIO_STREAM_FORMAT_SIZE, &wave};
        LONGLONG frames = 0;
        HRESULT hr = file->OpenFile(path.c_str(), KQ_OPEN_READ);
        if (SUCCEEDED(hr))
            hr = file->GetStreamFormat(KQ_STREAM_AUDIO, 0, &format);
        if (SUCCEEDED(hr))
            hr =
                file->GetStreamParser(KQ_STREAM_AUDIO, 0, IID_IKQAudioStreamParser, reinterpret_cast<void**>(&samples));
        if (SUCCEEDED(hr))
            hr = samples->GetLength(&frames);
        if (SUCCEEDED(hr) && offset + length > frames)
            hr = MediaFileFailure(HRESULT_FROM_WIN32(ERROR_HANDLE_EOF),
                                  L"The composition's media file is shorter than its chunk", path);
        else if (FAILED(hr))
            hr = MediaFileFailure(hr, L"The composition's media file cannot be read", path);
        if (SUCCEEDED(hr)) {
            m_stream->SetAudioFormat(wave);
            hr = m_stream->AddSegment(std::unique_ptr<CKQSubParserEntry>(
                new (std::nothrow) CKQSubParserEntry(file, samples, rate, start, offset, length)));
        }
        ReleaseAndClear(samples);
        file->Release();
        return hr;
    }

    CKQMediaFileParserSubAAF* m_stream;
    bool m_audio;
};

} // namespace

// The maker applies to every description made after this call, by any composition parser in the
// process; null brings back the registered class.
void CKQMediaFileParserAAF::SetMobChainMaker(MobChainMaker maker)
{
    g_chainMaker.store(maker);
}

CKQMediaFileParserAAF::CKQMediaFileParserAAF()
{
    ResetSettings();
}

CKQMediaFileParserAAF::~CKQMediaFileParserAAF()
{
    // Close returns at once when nothing is open, so streams set up by SetStreamFormat without a
    // later OpenFile would remain. The two calls after it release those, and do nothing where
    // Close has already done the work.
    Close();
    ReleaseStreams();
    ReleaseAndClear(m_chain);
}

STDMETHODIMP CKQMediaFileParserAAF::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IKQMediaFileParser)
        return E_NOINTERFACE;
    *ppv = static_cast<IKQMediaFileParser*>(this);
    AddRef();
    return S_OK;
}

void CKQMediaFileParserAAF::PutSettingsText(std::size_t offset, std::wstring_view text)
{
    BYTE* field = m_settings.data() + offset;
    // The field is cleared first, so a shorter text leaves no tail of the longer one before it.
    // Sizes are in bytes, two for each UTF-16 unit whatever the width of the host's wide
    // characters. A text too long for the field is cut and stays terminated.
    std::memset(field, 0, harlen::kAafTextUnits * 2);
    std::vector<BYTE> bytes = platform::ToUtf16LE(text);
    // The last unit stays the terminator.
    const std::size_t room = (harlen::kAafTextUnits - 1) * 2;
    std::memcpy(field, bytes.data(), std::min(bytes.size(), room));
}

std::wstring CKQMediaFileParserAAF::SettingsText(std::size_t offset) const
{
    const BYTE* field = m_settings.data() + offset;
    std::size_t units = 0;
    // The scan ends at the first zero unit or at the end of the field. SetSettings stores a
    // caller's block as it comes, so a field may lack a terminator, and the bound keeps the read
    // inside it.
    while (units < harlen::kAafTextUnits && (field[2 * units] | field[2 * units + 1]) != 0)
        ++units;
    return platform::FromUtf16LE(field, units * 2);
}

void CKQMediaFileParserAAF::ResetSettings()
{
    m_settings.fill(0);
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const std::wstring folder(temp);
    PutSettingsText(harlen::kAafMediaFolder, folder);
    PutSettingsText(harlen::kAafExtension, L"mxf");
    PutSettingsText(harlen::kAafClipName, L"Clip Name");
    PutSettingsText(harlen::kAafProjectName, L"Project Name");
    PutSettingsText(harlen::kAafChainText, platform::JoinPath(folder, L"xxx.aaf"));
    // This video format has only its size filled in. StartImageFile rewrites the output
    // description from the stream's picture format before handing it to a file's parser.
    tagKQHwVideoFormat format{};
    format.dwSize = static_cast<DWORD>(harlen::kVideoFormatBytes);
    const harlen::VideoStorageBytes block = harlen::MakeVideoStorageFormat(format, 75, 10.0);
    std::memcpy(OutputDescription(), block.data(), block.size());
}

HRESULT CKQMediaFileParserAAF::AddStreamRecord(IMobChainInfo* chain, const TRASKEL::tagStreamRouteDesc& route,
                                               const BYTE* record)
{
    // A picture stream's route is not filled in by StartImageFile, so a zero count marks its
    // record, which goes to the description as a whole.
    if (route.count == 0)
        return chain->AddFileRecord(record);
    // A sound stream's record belongs to the channel of its route.
    IMobChainChannelInfo* channel = nullptr;
    HRESULT hr = chain->SelectAudioChannel(route);
    if (SUCCEEDED(hr))
        hr = chain->GetSelectedAudioChannel(&channel);
    if (SUCCEEDED(hr))
        hr = channel ? channel->AddFileRecord(record) : E_UNEXPECTED;
    ReleaseAndClear(channel);
    return hr;
}

HRESULT CKQMediaFileParserAAF::MakeFileChain(IMobChainInfo** out) const
{
    *out = nullptr;
    IMobChainInfo* chain = nullptr;
    // The name, identifier and two texts must match those that OpenForWriting gives the
    // composition's description; a change in one place needs the same change in the other. The
    // caller's pointer is set only once all of them are in place, and the caller then owns the
    // reference.
    HRESULT hr = MakeMobChain(&chain);
    // The clip's name, identifier and texts, so that the clip's files join as one clip.
    if (SUCCEEDED(hr))
        hr = chain->SetName(m_clipName.c_str());
    if (SUCCEEDED(hr))
        hr = chain->SetMobID(m_clipId);
    if (SUCCEEDED(hr))
        hr = chain->SetTextD(L"Unknown Project");
    if (SUCCEEDED(hr))
        hr = chain->SetSourceName(L"App export");
    if (FAILED(hr)) {
        ReleaseAndClear(chain);
        return hr;
    }
    *out = chain;
    return S_OK;
}

LONG CKQMediaFileParserAAF::FirstSoundTrack(const CKQMediaFileParserSubAAF* stream) const
{
    // Adds up the channels of the streams before the one asked for. With streams of 2, 1 and 2
    // channels the answers are 0, 2 and 3.
    LONG tracks = 0;
    for (const AudioStream& s : m_audio) {
        if (s.parser == stream)
            return tracks;
        tracks += s.format.nChannels;
    }
    return -1;
}

std::wstring CKQMediaFileParserAAF::MediaPath(const CKQMediaFileParserSubAAF* stream, bool audio) const
{
    // Each stream has a file of its own: the streams after the first of their
    // kind add their number, so that no stream writes over another's file.
    std::size_t index = 0;
    if (audio) {
        for (std::size_t i = 0; i < m_audio.size(); ++i)
            if (m_audio[i].parser == stream)
                index = i;
    } else {
        for (std::size_t i = 0; i < m_images.size(); ++i)
            if (m_images[i].parser == stream)
                index = i;
    }
    // The first sound stream is named after the sound identifier with "-audio" added, the second
    // the same with "-2" after it, and each then gets the extension. Pictures use their own
    // identifier, so the two kinds do not clash either.
    std::wstring name = audio ? m_audioIdText + L"-audio" : m_imageIdText;
    if (index > 0)
        name += L"-" + std::to_wstring(index + 1);
    name += L"." + SettingsText(harlen::kAafExtension);
    return platform::JoinPath(SettingsText(harlen::kAafMediaFolder), name);
}

STDMETHODIMP CKQMediaFileParserAAF::OpenFileList(IKQFileList* list, ULONG)
{
    return list ? E_NOTIMPL : E_POINTER;
}

HRESULT CKQMediaFileParserAAF::OpenForWriting(const std::wstring& path)
{
    const std::wstring posix = platform::PosixPathOf(path);
    const std::size_t slash = posix.find_last_of(L'/');
    const std::wstring folder = slash == std::wstring::npos ? std::wstring() : posix.substr(0, slash);
    std::wstring name = slash == std::wstring::npos ? posix : posix.substr(slash + 1);
    // A path of "/clips/shot.aaf" gives the folder "/clips" and the name "shot". A name without a
    // dot is kept whole, since find_last_of then answers npos.
    name = name.substr(0, name.find_last_of(L'.'));
    // These five texts replace the ones in the settings block, so the media files are placed
    // beside the composition.
    PutSettingsText(harlen::kAafMediaFolder, folder);
    PutSettingsText(harlen::kAafExtension, L"mxf");
    PutSettingsText(harlen::kAafClipName, name);
    PutSettingsText(harlen::kAafProjectName, L"Unknown Project");
    PutSettingsText(harlen::kAafChainText, L"App export");
    GUID clipId{};
    HRESULT hr = KSGenerateOMFGuid(&m_audioId);
    if (SUCCEEDED(hr))
        hr = KSGenerateOMFGuid(&m_imageId);
    if (SUCCEEDED(hr))
        hr = KSGenerateOMFGuid(&clipId);
    if (FAILED(hr))
        return hr;
    m_clipName = name;
    m_clipId = clipId;
    m_audioIdText = BracedGuid(m_audioId);
    m_imageIdText = BracedGuid(m_imageId);
    ReleaseAndClear(m_chain);
    hr = MakeMobChain(&m_chain);
    if (SUCCEEDED(hr))
        hr = m_chain->SetName(name.c_str());
    if (SUCCEEDED(hr))
        hr = m_chain->SetMobID(clipId);
    if (SUCCEEDED(hr))
        hr = m_chain->SetTextD(L"Unknown Project");
    if (SUCCEEDED(hr))
        hr = m_chain->SetSourceName(L"App export");
    if (FAILED(hr)) {
        ReleaseAndClear(m_chain);
        return hr;
    }
    // The mode is set only when everything has succeeded, so after a failure the parser still
    // counts as closed. No media file exists yet: the streams make theirs on their first write,
    // and the description is saved by Close.
    m_mode = KQ_OPEN_WRITE;
    m_lastFrame = 0;
    return S_OK;
}

HRESULT CKQMediaFileParserAAF::ReadComposition(const std::wstring& path)
{
    IMobChainInfo* chain = nullptr;
    HRESULT hr = MakeMobChain(&chain);
    if (FAILED(hr))
        return hr;
    // The server's own answer (a structured-storage composition among them) passes unchanged.
    hr = chain->OpenFile(path.c_str());
    HJ::MobChainInfoIF* model = nullptr;
    if (SUCCEEDED(hr) && (FAILED(chain->GetModelObject(&model)) || !model))
        hr = E_UNEXPECTED;
    // Set before any stream is made, and even if the open failed. OpenFile calls Close after a
    // failure, and Close returns early in mode 0, which would leave streams from a half-finished
    // read in place.
    m_mode = KQ_OPEN_READ;
    if (SUCCEEDED(hr)) {
        // The last video track is the image stream; the tracks below fill its gaps.
        HJ::MobChainChannelInfoIF* picture = model->GetPictureChannel();
        const LONG videoTracks = picture ? picture->GetStreamCount() : 0;
        if (videoTracks > 0) {
            const double rate = RateOf(picture);
            std::vector<std::vector<TrackChunk>> tracks;
            for (LONG i = 0; i < videoTracks; ++i)
                tracks.push_back(ChunksOf(picture->GetStreamAt(i), rate, path));
            auto* stream = new (std::nothrow) CKQMediaFileParserSubAAF(this, nullptr, nullptr);
            if (!stream) {
                hr = E_OUTOFMEMORY;
            } else {
                // The stream is listed before it is walked, so that one whose walk fails is still
                // found and released by Close.
                m_images.push_back({{}, stream});
                // The walk starts at the topmost track and covers the clip up to the latest end of
                // all the tracks, so a lower track that runs longer than the top one is not cut
                // off.
                hr = CompositionWalk(stream, false).Walk(tracks, tracks.size() - 1, 0, ClipEnd(tracks, rate), rate);
                if (stream->HasImageFormat())
                    m_images.back().format = stream->ImageFormat();
                // The size is set even when the track had no media and so no format, which keeps
                // the record that GetStreamFormat hands out valid in size.
                m_images.back().format.size = KQ_IMAGE_STREAM_FORMAT_SIZE;
            }
        }
    }
    if (SUCCEEDED(hr)) {
        const LONG audioTracks = model->GetSoundChannelCount();
        for (LONG i = 0; SUCCEEDED(hr) && i < audioTracks; ++i) {
            HJ::MobChainChannelInfoIF* channel = model->GetSoundChannelAt(i);
            if (!channel)
                continue;
            const double rate = RateOf(channel);
            // Each sound channel is walked as a single track, its first stream, so with no track
            // below, its gaps become silence at once.
            const std::vector<std::vector<TrackChunk>> tracks{ChunksOf(channel->GetStreamAt(0), rate, path)};
            auto* stream = new (std::nothrow) CKQMediaFileParserSubAAF(this, nullptr, nullptr);
            if (!stream) {
                hr = E_OUTOFMEMORY;
                break;
            }
            m_audio.push_back({{}, 0, stream});
            hr = CompositionWalk(stream, true).Walk(tracks, 0, 0, ClipEnd(tracks, rate), rate);
            LONG size = static_cast<LONG>(sizeof(WAVEFORMATEX));
            if (SUCCEEDED(stream->GetFormat(&m_audio.back().format, &size)))
                m_audio.back().formatSize = sizeof(WAVEFORMATEX);
        }
    }
    // The description is not needed after the walk: paths and positions were copied into the
    // chunks, and the segments work from their own parsers. m_chain is left alone, as it belongs
    // to writing.
    chain->Release();
    return hr;
}

STDMETHODIMP CKQMediaFileParserAAF::OpenFile(LPCWSTR path, ULONG mode)
{
    if (!path)
        return E_POINTER;
    // Opening again first closes what was open, which also releases its streams. Streams set up by
    // SetStreamFormat therefore survive this call only if nothing was open before it.
    if (m_mode != 0)
        Close();
    const std::size_t length = std::wcslen(path);
    if (length >= 520)
        return E_INVALIDARG;
    m_path = path;
    const ULONG open = mode & KQ_OPEN_FLAGS_MASK;
    if (open == KQ_OPEN_READ) {
        const HRESULT hr = ReadComposition(m_path);
        // Drops the streams that were built before the failure, so that a failed open leaves none
        // behind. The error returned is that of the read and not of the Close.
        if (FAILED(hr))
            Close();
        return hr;
    }
    if (open == KQ_OPEN_WRITE)
        return OpenForWriting(m_path);
    return E_UNEXPECTED;
}

void CKQMediaFileParserAAF::ReleaseStreams()
{
    for (auto& s : m_images) {
        // The link to this parser is cut before the reference is dropped, because a caller may
        // hold the stream longer than the parser lives.
        s.parser->Orphan();
        ReleaseAndClear(s.parser);
    }
    for (auto& s : m_audio) {
        s.parser->Orphan();
        ReleaseAndClear(s.parser);
    }
    m_images.clear();
    m_audio.clear();
}

STDMETHODIMP CKQMediaFileParserAAF::Close()
{
    if (m_mode == 0)
        return S_OK;
    HRESULT hr = S_OK;
    if (m_mode == KQ_OPEN_WRITE && m_chain) {
        std::vector<CKQMediaFileParserSubAAF*> written;
        for (auto& s : m_images)
            written.push_back(s.parser);
        for (auto& s : m_audio)
            written.push_back(s.parser);
        for (CKQMediaFileParserSubAAF* stream : written) {
            // A stream that was never written has no segment, so there is nothing to record. A
            // written one has exactly one, which is why the first segment's start and length
            // describe the whole file.
            if (!stream->HasSegments())
                continue;
            HJ::SourceRecord record;
            record.position = stream->FirstSegment().start;
            record.length = stream->FirstSegment().length;
            record.sourceUMID = static_cast<tagHJUMID>(HJ::MobID(VUSK_SOURCE_IN_NAME));
            record.name = platform::TextOfField(stream->Channel().name, 64);
            BYTE bytes[HJ::kSourceRecordSize] = {};
            HRESULT step = HJ::WriteSourceRecord(record, bytes);
            // The record goes to the composition's description and to the
            // media file's own, which completes the file when it closes.
            if (SUCCEEDED(step))
                step = AddStreamRecord(m_chain, stream->Route(), bytes);
            if (SUCCEEDED(step) && stream->FileChain())
                step = AddStreamRecord(stream->FileChain(), stream->Route(), bytes);
            // Here and in the steps below, the first failure is kept and the work goes on, so that
            // one bad stream does not leave the other files unfinished.
            if (FAILED(step) && SUCCEEDED(hr))
                hr = step;
        }
    }
    // The media files are finished before their description is saved.
    if (m_mode == KQ_OPEN_WRITE) {
        for (auto& s : m_images) {
            const HRESULT finished = s.parser->FinishFiles();
            if (FAILED(finished) && SUCCEEDED(hr))
                hr = finished;
        }
        for (auto& s : m_audio) {
            const HRESULT finished = s.parser->FinishFiles();
            if (FAILED(finished) && SUCCEEDED(hr))
                hr = finished;
        }
        // Comes after the files are closed and before the streams are released: it needs the
        // finished chunks, and each stream's own description goes with the stream.
        HJ::MobChainInfoIF* composition = nullptr;
        if (m_chain && SUCCEEDED(m_chain->GetModelObject(&composition)) && composition) {
            for (auto& s : m_images) {
                const HRESULT given = s.parser->GiveChunksTo(composition);
                if (FAILED(given) && SUCCEEDED(hr))
                    hr = given;
            }
            for (auto& s : m_audio) {
                const HRESULT given = s.parser->GiveChunksTo(composition);
                if (FAILED(given) && SUCCEEDED(hr))
                    hr = given;
            }
        }
    }
    ReleaseStreams();
    if (m_mode == KQ_OPEN_WRITE && m_chain) {
        // The description is saved even if an earlier step failed, and the earlier failure is
        // still the one returned.
        const HRESULT saved = m_chain->SaveToFile(m_path.c_str(), FALSE);
        if (FAILED(saved) && SUCCEEDED(hr))
            hr = saved;
    }
    ReleaseAndClear(m_chain);
    m_audioId = m_imageId = GUID_NULL;
    m_audioIdText.clear();
    m_imageIdText.clear();
    // Cleared last, so that every step above still sees how the file was opened. A second Close
    // then returns S_OK at once.
    m_mode = 0;
    return hr;
}

STDMETHODIMP CKQMediaFileParserAAF::HasStream(ULONG type, BOOL* present)
{
    if (!present)
        return E_POINTER;
    if (m_mode == 0)
        return E_UNEXPECTED;
    // The answer is the number of streams and not just TRUE, so a caller must test it for
    // non-zero. A kind other than picture or sound answers 0 with S_FALSE.
    if (type == KQ_STREAM_IMAGE) {
        *present = static_cast<BOOL>(m_images.size());
        return S_OK;
    }
    if (type == KQ_STREAM_AUDIO) {
        *present = static_cast<BOOL>(m_audio.size());
        return S_OK;
    }
    *present = 0;
    return S_FALSE;
}

STDMETHODIMP CKQMediaFileParserAAF::SetStreamFormat(ULONG type, ULONG count, void* format)
{
    if (!format)
        return E_POINTER;
    if (type == KQ_STREAM_IMAGE) {
        const auto* record = static_cast<const tagKQImageStreamFormat*>(format);
        if (record->size != KQ_IMAGE_STREAM_FORMAT_SIZE)
            return E_INVALIDARG;
        // The new streams are added to those already there, so repeated calls build up a list. If
        // memory runs out partway, the streams made before that stay in it.
        for (ULONG i = 0; i < count; ++i) {
            auto* stream = new (std::nothrow) CKQMediaFileParserSubAAF(this, record, nullptr);
            if (!stream)
                return E_OUTOFMEMORY;
            m_images.push_back({*record, stream});
        }
        return S_OK;
    }
    if (type == KQ_STREAM_AUDIO) {
        const auto* record = static_cast<const tagKQAudioStreamFormat*>(format);
        if (record->size != KQ_AUDIO_STREAM_FORMAT_SIZE || !record->format)
            return E_INVALIDARG;
        // The format is copied, so the caller's structure need not outlive the call. The count of
        // extra bytes is cleared because only the fixed part is copied.
        WAVEFORMATEX wave = *record->format;
        wave.cbSize = 0;
        for (ULONG i = 0; i < count; ++i) {
            auto* stream = new (std::nothrow) CKQMediaFileParserSubAAF(this, nullptr, &wave);
            if (!stream)
                return E_OUTOFMEMORY;
            m_audio.push_back({wave, sizeof(WAVEFORMATEX), stream});
        }
        return S_OK;
    }
    return E_INVALIDARG;
}

STDMETHODIMP CKQMediaFileParserAAF::GetStreamFormat(ULONG type, ULONG index, void* format)
{
    if (!format)
        return E_POINTER;
    if (type == KQ_STREAM_IMAGE) {
        auto* record = static_cast<tagKQImageStreamFormat*>(format);
        if (record->size != KQ_IMAGE_STREAM_FORMAT_SIZE || index >= m_images.size())
            return E_INVALIDARG;
        *record = m_images[index].format;
        return S_OK;
    }
    if (type == KQ_STREAM_AUDIO) {
        auto* record = static_cast<tagKQAudioStreamFormat*>(format);
        // The caller supplies both the record, with its size filled in, and the storage that its
        // format pointer refers to; the format is written through that pointer.
        if (record->size != KQ_AUDIO_STREAM_FORMAT_SIZE || !record->format || index >= m_audio.size())
            return E_INVALIDARG;
        *record->format = m_audio[index].format;
        return S_OK;
    }
    return E_INVALIDARG;
}

STDMETHODIMP CKQMediaFileParserAAF::GetStreamParser(ULONG type, ULONG index, REFIID riid, void** out)
{
    CKQMediaFileParserSubAAF* stream = nullptr;
    if (type == KQ_STREAM_IMAGE && index < m_images.size())
        stream = m_images[index].parser;
    else if (type == KQ_STREAM_AUDIO && index < m_audio.size())
        stream = m_audio[index].parser;
    if (!stream)
        return E_INVALIDARG;
    // The reference returned is the caller's own, added by QueryInterface, so the stream object
    // outlives a later Close for as long as the caller keeps it.
    return stream->QueryInterface(riid, out);
}

STDMETHODIMP CKQMediaFileParserAAF::GetCapabilities(ULONG mode, ULONG type, ULONG* capabilities)
{
    if (!capabilities)
        return E_POINTER;
    // An unknown stream type is not refused: it answers S_OK with no capability bits, so callers
    // must look at the bits and not just at the result.
    if (type == KQ_STREAM_IMAGE)
        *capabilities = mode == 2 ? kImageCapabilitiesWrite : kImageCapabilities;
    else if (type == KQ_STREAM_AUDIO)
        *capabilities = mode == 1 ? kAudioCapabilitiesRead : kAudioCapabilities;
    else
        *capabilities = 0;
    return S_OK;
}

STDMETHODIMP CKQMediaFileParserAAF::EditSettings(ULONG, void** blob, ULONG* size)
{
    if (!blob || !size)
        return E_POINTER;
    // A caller's buffer must hold the whole block; its size comes in and goes out.
    if (*blob && *size < harlen::kAafSettingsBytes)
        return E_INVALIDARG;
    ResetSettings();
    // With a null pointer coming in, the block is allocated here by CoTaskMemAlloc and the caller
    // has to free it with CoTaskMemFree. Otherwise the caller's own buffer is filled.
    if (!*blob) {
        *blob = CoTaskMemAlloc(harlen::kAafSettingsBytes);
        if (!*blob) {
            *size = 0;
            return E_OUTOFMEMORY;
        }
    }
    *size = static_cast<ULONG>(harlen::kAafSettingsBytes);
    std::memcpy(*blob, m_settings.data(), m_settings.size());
    return S_OK;
}

STDMETHODIMP CKQMediaFileParserAAF::SetSettings(const void* blob, ULONG size)
{
    if (!blob)
        return E_POINTER;
    // The size must match exactly, and a block from EditSettings has that size. The contents are
    // stored as given, without a check of the texts in them.
    if (size != harlen::kAafSettingsBytes)
        return E_FAIL;
    std::memcpy(m_settings.data(), blob, m_settings.size());
    return S_OK;
}

STDMETHODIMP CKQMediaFileParserAAF::GetCompressionName(LPWSTR buffer, LONG length)
{
    // The label "Media Type: " has 12 characters, and "mxf" and the terminator make 16, the least
    // length accepted. A longer extension is cut below to fit the buffer, with one place kept for
    // the terminator.
    if (length < 16)
        return E_NOTIMPL;
    if (!buffer)
        return E_POINTER;
    const std::wstring text = L"Media Type: " + SettingsText(harlen::kAafExtension);
    const std::size_t room = static_cast<std::size_t>(length) - 1;
    const std::size_t n = std::min(text.size(), room);
    std::wmemcpy(buffer, text.data(), n);
    buffer[n] = L'\0';
    return S_OK;
}

STDAPI HarlenCreateCompositionParser(IKQMediaFileParser** out)
{
    if (!out)
        return E_POINTER;
    *out = new (std::nothrow) CKQMediaFileParserAAF();
    // The non-throwing new leaves null in the caller's pointer when memory runs out, and that is
    // reported as a result code.
    return *out ? S_OK : E_OUTOFMEMORY;
}
