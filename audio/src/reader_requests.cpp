// The sample side of the audio source operator: its graph requests, the
// walk over the media pieces the project's media cache finds for its
// channel, and the project's media cache itself.
#include "audio_data.h"
#include "audio_reader.h"
#include "clip_media_files.h"

#include <sonvar/audio_graph.h>

#include <corbel/content.h>
#include <corbel/file_parsers.h>
#include <corbel/generic_objects.h>
#include <corbel/parser_interfaces.h>
#include <ovt/media_source.h>
#include <pendra/alias_manager.h>
#include <platform/com.h>
#include <platform/storage.h>
#include <platform/text.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <string>
#include <iterator>
#include <new>
#include <vector>

namespace sonvar {

namespace {

// Bounds the frame counts that ReadPieces casts to DWORD: a longer request is refused and a longer
// piece is clamped, so neither cast can overflow.
constexpr double kMaxPieceFrames = 0x7FFFFFFF;

// The content a reader without media stands for: the storage interface's
// identifier, which names no media content.
constexpr const GUID& kNoMediaContent = IID_IStorage;

// Whole samples that cover `seconds` at `rate`; a length that is a whole
// number of samples but for rounding keeps that number.
double SamplesCovering(double seconds, double rate)
{
    // A product of 48000.0000001 gives 48000 and not 48001, while 48000.2 still gives 48001.
    return std::ceil(seconds * rate - 1e-6);
}

// The lookup found media there. An audio quality that is only close to the
// request (another bit depth or capture frame rate) still serves it.
bool FoundData(HRESULT hr)
{
    // A failure code also passes this test, so callers check FAILED before they ask.
    return hr != KQ_S_NOCACHEDDATA;
}

CATBGRenderer& RendererOf(CATBGRenderer* renderer)
{
    return renderer ? *renderer : ATBGRenderer();
}

// Copies `frames` frames of `piece` (from its frame `from`) into `block` at
// its frame `to`, in the block's sample type.
void CopyFrames(IKQAudio* piece, DWORD from, CKQAudioData* block, DWORD to, DWORD frames, DWORD channels)
{
    // The block's type sets the sample size for both buffers, so the piece must have been laid out
    // in the same type. Channels the piece lacks are left as they are in the block, and the caller
    // keeps both ranges inside their buffers.
    const DWORD type = block->GetFormatTag();
    const DWORD have = std::min<DWORD>(channels, piece->GetChannelCount());
    const std::size_t bytes = type == WAVE_FORMAT_PCM ? 2 : 4;
    for (DWORD c = 0; c < have; ++c) {
        const auto* in = static_cast<const BYTE*>(piece->GetChannelBuffer(c));
        auto* out = static_cast<BYTE*>(block->GetChannelBuffer(c));
        if (in && out)
            std::memcpy(out + to * bytes, in + from * bytes, frames * bytes);
    }
}

// The audio of a piece's file: the stream of a media file, or the clip of a
// hardware audio storage, which the quality caches hand out for media that
// storage holds. A clip reads at the buffer's own position through the
// control's read-ahead cache.
class PieceAudio {
public:
    // The clip interface is asked for only when the object gives no stream, so at most one of the
    // two pointers is set. A null object leaves both empty.
    explicit PieceAudio(IUnknown* object)
    {
        if (object && FAILED(object->QueryInterface(IID_IKQAudioStreamParser, m_stream.put_void())))
            object->QueryInterface(IID_IKQHwAudioClip, m_clip.put_void());
    }
    // Must be true before GetLength or Read is called: without a stream both go straight to the
    // clip pointer.
    explicit operator bool() const { return m_stream || m_clip; }
    // The media file's stream, when the piece has one.
    IKQAudioStreamParser* Stream() const { return m_stream.get(); }
    // The hardware clip, when the piece is one.
    IKQHwAudioClip* Clip() const { return m_clip.get(); }
    HRESULT GetLength(LONGLONG* frames) const
    {
        return m_stream ? m_stream->GetLength(frames) : m_clip->GetClipLength(frames);
    }
    // The stream's delivered count is not passed back, so a caller that needs it reads the
    // buffer's own count. ReadClipAudio takes nothing but the buffer, hence the position and count
    // are set on it first.
    HRESULT Read(CKQAudioData* buffer, LONGLONG from, ULONG frames) const
    {
        if (m_stream) {
            ULONG count = frames;
            return m_stream->ReadSamples(buffer, from, &count);
        }
        HRESULT hr = buffer->SetStart(from);
        if (SUCCEEDED(hr))
            hr = buffer->SetCount(frames);
        return FAILED(hr) ? hr : m_clip->ReadClipAudio(buffer);
    }

private:
    platform::ComPtr<IKQAudioStreamParser> m_stream;
    platform::ComPtr<IKQHwAudioClip> m_clip;
};

// The reader's face for the media cache's news of its channel.
class XVUSKChannelListener final : public IVUSKChannelListener2 {
public:
    // The owner pointer is not counted. A counted one would make the reader hold itself alive,
    // since the reader owns this object.
    explicit XVUSKChannelListener(CAudioReader* owner) : m_owner(owner) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        // IUnknown is answered here, giving the listener an identity of its own; interfaces other
        // than these two come from the reader.
        if (riid == IID_IUnknown || riid == IID_IVUSKChannelListener2) {
            *ppv = static_cast<IVUSKChannelListener2*>(this);
            AddRef();
            return S_OK;
        }
        return m_owner->QueryInterface(riid, ppv);
    }
    // References are counted on the reader, so a cache that holds the listener keeps the reader
    // alive. Release does not free this object; DestroyChannelListener does.
    STDMETHODIMP_(ULONG) AddRef() override { return m_owner->AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return m_owner->Release(); }
    STDMETHODIMP ChannelEvents(ULONG count, tagVUSKChannelEvent* events) override
    {
        return m_owner->OnChannelEvents(count, events);
    }

private:
    CAudioReader* m_owner;
};

// The reader's face for the media cache's call for the stretches it uses.
class XAliasManCallback final : public IAliasManCallback {
public:
    explicit XAliasManCallback(CAudioReader* owner) : m_owner(owner) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        // IUnknown is left to the reader here, unlike in the channel listener. The reader hands
        // this face out through QueryAliasCallback, and COM identity requires one IUnknown for all
        // faces of an object.
        if (riid == IID_IAliasManCallback) {
            *ppv = static_cast<IAliasManCallback*>(this);
            AddRef();
            return S_OK;
        }
        return m_owner->QueryInterface(riid, ppv);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return m_owner->AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return m_owner->Release(); }
    STDMETHODIMP CommitAliases() override { return m_owner->ReportChannelRange(); }

private:
    CAudioReader* m_owner;
};

// The media cache's name of the reader's channel without a media source: its
// kind and its GUID in registry form.
OVT_CHANNEL CacheChannelOf(const KQReaderChannel& channel)
{
    OVT_CHANNEL named{};
    named.type = channel.type;
    StringFromGUID2(channel.id, named.name, static_cast<int>(std::size(named.name)));
    return named;
}

// The reader's channel as media management names it.
tagVUSKChannel MediaChannelOf(const KQReaderChannel& channel)
{
    return {channel.id, static_cast<KQMediaType>(channel.type)};
}

} // namespace

// S_FALSE means there was nothing to do: already registered, no media cache, or no channel set.
// The listener object is made once and reused by later registrations, also after a failed one.
HRESULT CAudioReader::RegisterChannelListener()
{
    if (m_bListenerRegistered || !m_pAliasManager || m_channel.id == GUID_NULL)
        return S_FALSE;
    if (!m_pChannelListener)
        m_pChannelListener = new (std::nothrow) XVUSKChannelListener(this);
    if (!m_pChannelListener)
        return E_OUTOFMEMORY;
    const OVT_CHANNEL channel = CacheChannelOf(m_channel);
    const HRESULT hr = m_pAliasManager->RegisterChannel(nullptr, &channel, m_pChannelListener);
    // Set only on success, so that a failed registration can be tried again.
    m_bListenerRegistered = SUCCEEDED(hr);
    return hr;
}

// Needs m_pAliasManager still set. If the pointer were cleared first, the flag would stay TRUE and
// RegisterChannelListener would refuse to register with the next cache.
HRESULT CAudioReader::UnregisterChannelListener()
{
    if (!m_bListenerRegistered || !m_pAliasManager)
        return S_FALSE;
    // The name is built again from m_channel, so m_channel must not change between registering and
    // unregistering, or the cache is asked about another channel.
    const OVT_CHANNEL channel = CacheChannelOf(m_channel);
    m_pAliasManager->UnregisterChannel(nullptr, &channel, m_pChannelListener);
    m_bListenerRegistered = FALSE;
    return S_OK;
}

// Deletes rather than releases, because Release on either face would count down the reader. The
// casts go down to the concrete classes since COM interfaces have no virtual destructor. Nobody
// may still hold either face when this runs.
void CAudioReader::DestroyChannelListener()
{
    delete static_cast<XVUSKChannelListener*>(static_cast<IVUSKChannelListener2*>(m_pChannelListener));
    m_pChannelListener = nullptr;
    delete static_cast<XAliasManCallback*>(static_cast<IAliasManCallback*>(m_pAliasCallback));
    m_pAliasCallback = nullptr;
}

HRESULT CAudioReader::QueryAliasCallback(REFIID riid, void** ppv)
{
    if (riid != IID_IAliasManCallback)
        return E_NOINTERFACE;
    // The callback is made on first demand under the lock, so two threads asking at once get the
    // same object.
    EnterCriticalSection(&m_lock);
    if (!m_pAliasCallback)
        m_pAliasCallback = static_cast<IAliasManCallback*>(new (std::nothrow) XAliasManCallback(this));
    IUnknown* face = m_pAliasCallback;
    LeaveCriticalSection(&m_lock);
    if (!face)
        return *ppv = nullptr, E_OUTOFMEMORY;
    // This counts on the reader through the face, so the reference handed out keeps the reader
    // alive.
    face->AddRef();
    *ppv = face;
    return S_OK;
}

HRESULT CAudioReader::ReportChannelRange()
{
    EnterCriticalSection(&m_lock);
    IAliasManager* manager = m_pAliasManager;
    // The extra reference keeps the cache alive after the lock is left, when DropAliasManager may
    // clear the member and release it on another thread.
    if (manager)
        manager->AddRef();
    // Both ends snap to the nearest sample: at 48000 a start of 1.00001 s is 48000.48 samples and
    // becomes exactly 1 s. The length reported below is therefore a whole number of samples but
    // for floating-point rounding.
    const double rate = m_dRate;
    const double start = std::round(m_window.GetStart().GetSeconds() * rate) / rate;
    const double stop = std::round(m_window.GetStop().GetSeconds() * rate) / rate;
    const double source = start + m_consumer.start;
    const tagVUSKChannel channel = MediaChannelOf(m_channel);
    LeaveCriticalSection(&m_lock);
    if (!manager)
        return S_OK;
    // Outside the lock: the cache may call the reader back while it records the range.
    const HRESULT hr = manager->AddUsedRange(&channel, source, stop - start);
    manager->Release();
    return hr;
}

// Compares channel ids only, not types, against a copy taken under the lock. The loop stops at the
// first match, so a batch with several events for this channel causes one notification, sent after
// the lock is left.
HRESULT CAudioReader::OnChannelEvents(ULONG count, const tagVUSKChannelEvent* events)
{
    if (!events)
        return S_OK;
    EnterCriticalSection(&m_lock);
    const GUID mine = m_channel.id;
    LeaveCriticalSection(&m_lock);
    bool ours = false;
    for (ULONG i = 0; i < count && !ours; ++i)
        ours = events[i].channel.id == mine;
    if (ours)
        NotifyOutputChanged(TRUE);
    return S_OK;
}

// Can be called when no cache is held, which is how a first project open uses it. The listener
// goes first, while the pointer is still set; then the member is cleared under the lock so that
// other threads stop picking it up.
void CAudioReader::DropAliasManager()
{
    EnterCriticalSection(&m_lock);
    UnregisterChannelListener();
    IAliasManager* manager = m_pAliasManager;
    m_pAliasManager = nullptr;
    LeaveCriticalSection(&m_lock);
    if (!manager)
        return;
    // Called without the lock, on the reference the member held; the release below ends that
    // reference, so it has to come last.
    manager->RemovePlug(GetControllingUnknown());
    manager->Release();
}

HRESULT CAudioReader::OnHandleEvent(REFGUID eventId, void* data)
{
    const HRESULT handled = CBaseOper::OnHandleEvent(eventId, data);
    if (eventId == KQEVENT_ProjectOpen) {
        // Lets go of the cache of an earlier project, so opening twice without a close in between
        // leaves no plug or reference behind.
        DropAliasManager();
        IAliasManager* manager = nullptr;
        const HRESULT hr =
            m_pContent ? m_pContent->GetService(CLSID_KQCacheManager, IID_IAliasManager,
                                                reinterpret_cast<void**>(&manager))
                       : KQContentGetCacheManager(&manager);
        // A call that succeeds but gives no cache is turned into E_POINTER, so the caller does not
        // take it for a working reader.
        if (FAILED(hr) || !manager)
            return SUCCEEDED(hr) ? E_POINTER : hr;
        manager->AddPlug(GetControllingUnknown());
        EnterCriticalSection(&m_lock);
        // The reference received from the lookup moves into the member without another AddRef.
        // BindSource runs after this assignment and under the same lock, so it sees the new cache.
        m_pAliasManager = manager;
        BindSource();
        LeaveCriticalSection(&m_lock);
        return S_OK;
    }
    if (eventId == KQEVENT_ProjectClose) {
        // Jobs are cancelled while the cache is still attached, before the reader lets go of it.
        CancelRenderRequests();
        DropAliasManager();
        return S_OK;
    }
    (void)handled;
    return S_OK;
}

// Answers each kind of graph request in turn. S_FALSE means the reader has nothing to give for it;
// without a media cache, or once the reader has failed, each request that gets past the pointer
// check ends in E_FAIL.
HRESULT CAudioReader::OnRequestData(IUnknown*, tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data)
{
    if (!param || !data)
        return E_POINTER;
    // A result left from an earlier use of the structure is released here, so callers must pass
    // either null or a reference they own.
    if (data->pUnkResult) {
        data->pUnkResult->Release();
        data->pUnkResult = nullptr;
    }
    EnterCriticalSection(&m_lock);
    const bool usable = !m_bFailed.load() && m_pAliasManager;
    LeaveCriticalSection(&m_lock);
    if (!usable)
        return E_FAIL;
    if (param->idRequest == KQGRAPHREQ_CHANGEPOLL) {
        EnterCriticalSection(&m_lock);
        // The span and name are copied under the lock, and the renderer is asked after it is left,
        // so m_lock is not held during the renderer's search.
        const OVT_CONSUMER consumer = m_consumer;
        wchar_t name[64];
        platform::CopyTextToField(platform::TextOfField(m_consumer.channel.name, std::size(m_consumer.channel.name)),
                                  name, platform::FieldFit::Cut);
        LeaveCriticalSection(&m_lock);
        // A conversion of this reader's span still being made: nothing can be produced yet.
        return RendererOf(m_pRenderer).FindRequest(name, consumer.start, consumer.length, kJobSampleRate) == S_OK
                   ? KQ_E_NO_DATA_NOW
                   : S_FALSE;
    }
    if (param->idRequest == KQGRAPHREQ_DROPALIASES) {
        EnterCriticalSection(&m_lock);
        // Only marks the list as stale; the next BuildSourceAliases call walks the cache again.
        m_bAliasesValid = FALSE;
        LeaveCriticalSection(&m_lock);
        return S_FALSE;
    }
    if (param->idRequest == KQGRAPHREQ_SOURCEOBJECT) {
        data->pUnkResult = GetControllingUnknown();
        data->pUnkResult->AddRef();
        return S_OK;
    }
    if (param->idRequest == KQGRAPHREQ_EXPRESSION) {
        EnterCriticalSection(&m_lock);
        // A layout equal to the default one counts as silent, the same test with which ReadPieces
        // begins.
        const bool silent = m_layout == CAudioChannelConfig();
        LeaveCriticalSection(&m_lock);
        return silent ? S_FALSE : CBaseOper::OnRequestData(nullptr, param, data);
    }
    if (param->idRequest != KQGRAPHREQ_OBJECT && param->idRequest != KQGRAPHREQ_OBJECTVARIANT)
        return S_FALSE;
    // Data types other than Audio16 are served as 32-bit float.
    const DWORD type = param->idDataType == KQDATATYPE_Audio16 ? WAVE_FORMAT_PCM : WAVE_FORMAT_IEEE_FLOAT;
    EnterCriticalSection(&m_lock);
    // ReadPieces and BuildSourceAliases need the lock held, and it stays held for the whole read,
    // file access included. Another thread that wants m_lock waits until then.
    const HRESULT hr = ReadPieces(param, type, data);
    LeaveCriticalSection(&m_lock);
    return hr;
}

// Gathers the requested span into one block by asking the cache piece after piece. Pieces that
// cannot be played are stepped over, leaving their frames in the block unwritten by this loop.
// S_FALSE means no piece could be played, and a failing lookup or read gives up the whole block.
HRESULT CAudioReader::ReadPieces(const tagKQGRAPHPARAM* param, DWORD sampleType, tagKQGRAPHDATA* data)
{
    if (m_layout == CAudioChannelConfig())
        return S_FALSE;
    const HRESULT built = BuildSourceAliases();
    if (FAILED(built))
        return built;
    if (m_aliases.GetNumAliases() == 0)
        return S_FALSE;
    const double rate = m_dRate;
    const DWORD channels = m_layout.m_channels;
    const CKQTimeSpan requested(param->tsSpan);
    // Rounds outward so that partly touched samples are included: at 48000 a span from 0.00001 s
    // to 0.00003 s is 0.48 to 1.44 samples and yields frames 0 and 1.
    const auto first = static_cast<LONGLONG>(std::floor(requested.GetStart().GetSeconds() * rate));
    const auto end = static_cast<LONGLONG>(std::ceil(requested.GetStop().GetSeconds() * rate));
    if (end <= first)
        return S_FALSE;
    if (static_cast<double>(end - first) > kMaxPieceFrames)
        return E_INVALIDARG;
    // Timeline time to source time.
    const double offset = m_consumer.start - GetStartTime();
    // For a consumer starting at 10 s in the source and a reader starting at 2 s on the timeline,
    // offset is 8, so timeline 3 s reads source 11 s. The request itself stays in timeline time;
    // the source time goes to the lookup as a separate argument.
    KQReaderAudioRequest request = MakeRequest(requested.GetStart().GetSeconds(), requested.GetStop().GetSeconds(), rate);
    request.idDataType = param->idDataType;
    request.idRequest = param->idRequest;
    request.dwFlags = param->dwFlags;
    const tagVUSKChannel channel = MediaChannelOf(m_channel);

    platform::ComPtr<CKQAudioData> block;
    HRESULT result = S_OK;
    bool any = false;
    for (LONGLONG position = first; position < end;) {
        const double at = static_cast<double>(position) / rate + offset;
        pendra::CDataSourceInfo info;
        double inPiece = 0.0, length = 0.0;
        GUID quality = GUID_NULL;
        result = m_pAliasManager->MatchRequestToData(&channel, &request, at, &info, &inPiece, &length, &quality);
        if (FAILED(result))
            break;
        // At least one frame, so that a piece of zero length still moves the walk forward.
        const double pieceFrames = std::clamp(std::ceil(length * rate), 1.0, kMaxPieceFrames);
        // Cut to what is left of the request, so the copy cannot run past the end of the block.
        const auto frames = static_cast<DWORD>(std::min<double>(pieceFrames, static_cast<double>(end - position)));
        // Media at another rate are not played as they are.
        const bool atRate = !(info.dRate > 0) || std::fabs(info.dRate - rate) < 0.5;
        // Nor are media of another frame-rate family than the aliases name.
        int family = KQTF_AUDIO_SAMPLES;
        if (FoundData(result)) {
            const HRESULT described = QualityFamily(quality, family);
            if (FAILED(described)) {
                result = described;
                break;
            }
        }
        // The family must equal the one BuildSourceAliases settled on, so that the samples
        // delivered agree with the aliases given out. A reported rate of 0 counts as matching.
        const bool playable = FoundData(result) && atRate && family == m_nAliasFamily && !info.files.empty();
        const PieceAudio audio(playable ? info.files[0].pClip : nullptr);
        if (audio) {
            // Made at the first playable piece and sized for the whole request, so a span without
            // media returns S_FALSE without allocating anything.
            if (!block) {
                block.attach(new (std::nothrow) CKQAudioData());
                if (!block || FAILED(block->SetFormatTag(sampleType)) ||
                    FAILED(block->SetLayout(sampleType, channels, static_cast<DWORD>(std::lround(rate)))))
                    return E_OUTOFMEMORY;
                block->SetStart(first);
                block->SetCount(static_cast<DWORD>(end - first));
            }
            platform::ComPtr<CKQAudioData> piece;
            piece.attach(new (std::nothrow) CKQAudioData());
            if (!piece)
                return E_OUTOFMEMORY;
            piece->SetFormatTag(sampleType);
            piece->SetLayout(sampleType, channels, static_cast<DWORD>(std::lround(rate)));
            // Rounded to the nearest frame: a product of 4799.9999999 means frame 4800, and
            // truncating would start one sample early.
            const auto from = static_cast<LONGLONG>(std::llround(inPiece * rate));
            const HRESULT read = audio.Read(piece.get(), from, frames);
            if (FAILED(read)) {
                result = read;
                break;
            }
            // A short read copies only the frames that arrived. The destination is counted from
            // first, the block's own start.
            CopyFrames(piece.get(), 0, block.get(), static_cast<DWORD>(position - first),
                       std::min<DWORD>(piece->GetCount(), frames), channels);
            any = true;
        }
        position += frames;
    }
    if (SUCCEEDED(result) && block && any) {
        // The block's reference passes to the caller. On the other way out the smart pointer frees
        // the block.
        data->pUnkResult = static_cast<IKQAudio*>(block.detach());
        return S_OK;
    }
    // A success code other than S_OK, such as KQ_S_NOCACHEDDATA from the last lookup, is reported
    // as plain S_FALSE.
    return FAILED(result) ? result : S_FALSE;
}

// Builds the list of media pieces behind the consumer's span and keeps it until m_bAliasesValid is
// cleared. The caller holds m_lock. Without a media cache it returns S_OK and leaves the list as
// it was. On failure the list is emptied and not marked valid, so the next call starts over.
HRESULT CAudioReader::BuildSourceAliases()
{
    if (m_bAliasesValid || !m_pAliasManager)
        return S_OK;
    m_aliases.RemoveAllAliases();
    m_nAliasFamily = KQTF_AUDIO_SAMPLES;
    const double rate = m_dRate;
    const int project = m_nProjectFamily;
    double duration = m_consumer.length;
    // Media counted in frames of another rate last as many frames of the project's.
    if (!m_bSourceLength && m_nSourceFamily != KQTF_AUDIO_SAMPLES && m_nSourceFamily != project) {
        const double sourceFps = CKQTime(static_cast<tagKQTIMEFORMAT>(m_nSourceFamily), 0.0).GetTicksPerSecond();
        const double projectFps = CKQTime(static_cast<tagKQTIMEFORMAT>(project), 0.0).GetTicksPerSecond();
        if (sourceFps > 0 && projectFps > 0) {
            // At 30 source frames and 24 project frames a second, 10 s is 300 frames, which last
            // 12.5 s in the project. In the other direction 240 frames would last 8 s, and the max
            // keeps the original 10 s.
            const double frames = std::ceil(duration * sourceFps - 1e-6);
            duration = std::max(duration, frames / projectFps);
        }
    }
    const double first = std::floor(m_consumer.start * rate);
    const double last = std::ceil((m_consumer.start + duration) * rate);
    // An empty span is not marked valid, so the next call works it out again.
    if (last <= first)
        return S_OK;
    // Source time to timeline time, on the sample grid.
    const double offset = std::round((GetStartTime() - m_consumer.start) * rate) / rate;
    const tagVUSKChannel channel = MediaChannelOf(m_channel);
    int family = KQTF_AUDIO_SAMPLES;
    for (double position = first; position < last;) {
        // Made anew for each step, since the lookup takes it by non-const pointer and its span
        // must begin at the current position.
        KQReaderAudioRequest request = MakeRequest(position / rate, last / rate, rate);
        pendra::CDataSourceInfo info;
        double inPiece = 0.0, length = 0.0;
        GUID quality = GUID_NULL;
        const HRESULT hr =
            m_pAliasManager->MatchRequestToData(&channel, &request, position / rate, &info, &inPiece, &length, &quality);
        if (FAILED(hr)) {
            m_aliases.RemoveAllAliases();
            return hr;
        }
        // The tolerance matters here: a plain ceil could make a piece one sample too long through
        // rounding, and the next lookup would start a sample late.
        const double frames = std::max(1.0, SamplesCovering(length, rate));
        if (FoundData(hr)) {
            int found = KQTF_AUDIO_SAMPLES;
            const HRESULT described = QualityFamily(quality, found);
            if (FAILED(described)) {
                m_aliases.RemoveAllAliases();
                return described;
            }
            bool keep = true;
            // KQTF_AUDIO_SAMPLES stands for no family settled yet, so the first piece of another
            // family sets it. With a project at 24 and pieces at 30, 24 and 30, the first sets 30,
            // the second empties the list and restarts it at 24, and the third is left out.
            if (family == KQTF_AUDIO_SAMPLES) {
                family = found;
            } else if (found != family) {
                // Media at the project's frame rate win over what was gathered at another.
                keep = family != project && found == project;
                if (keep) {
                    family = found;
                    m_aliases.RemoveAllAliases();
                }
            }
            if (keep) {
                // The last piece is cut at the end of the consumer's span. The alias holds its
                // timeline start and stop, then its source start, then the content's id.
                const double stop = std::min(position + frames, last);
                const tagKQGRAPHDATAALIAS alias{position / rate + offset, stop / rate + offset, position / rate,
                                                info.idContent};
                const HRESULT added = m_aliases.AddAlias(alias);
                if (FAILED(added)) {
                    m_aliases.RemoveAllAliases();
                    return added;
                }
            }
        }
        position += frames;
    }
    // Stored together with the list, because ReadPieces plays only pieces of this family.
    m_nAliasFamily = family;
    m_bAliasesValid = TRUE;
    return S_OK;
}

// Gives the caller a new enumerator over the aliases in the span. The output stays null on
// failure.
HRESULT CAudioReader::OnGetOutputAliases(IUnknown*, const CKQSpan& span, IKQEnumGraphDataAliases** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    auto* aliases = new (std::nothrow) CKQEnumDataAliases;
    if (!aliases)
        return E_OUTOFMEMORY;
    EnterCriticalSection(&m_lock);
    HRESULT hr = BuildSourceAliases();
    if (SUCCEEDED(hr)) {
        if (m_aliases.GetNumAliases() != 0) {
            hr = m_aliases.GetAliases(span, *aliases);
        } else {
            // With no media the whole span is filled by one alias of the no-media content, so the
            // caller still gets an answer for the span instead of an empty list.
            const tagKQGRAPHDATAALIAS none{0.0, 0.0, 0.0, kNoMediaContent};
            hr = aliases->FillWithAlias(span, &none);
        }
    }
    if (FAILED(hr))
        m_bAliasesValid = FALSE;
    LeaveCriticalSection(&m_lock);
    if (FAILED(hr)) {
        aliases->Release();
        return hr;
    }
    *out = aliases;
    return S_OK;
}

HRESULT CAudioReader::OnSetInputAliases(IUnknown*, const CKQSpan&, IKQEnumGraphDataAliases*)
{
    // Accepted and ignored, since the aliases here are built from the media cache.
    return S_OK;
}

HRESULT CAudioReader::GetAliases(IKQEnumGraphDataAliases** out)
{
    return OnGetOutputAliases(nullptr, CKQSpan::Days, out);
}

// Reads the bit depth and project family without locking, so callers hold m_lock. ReadPieces
// replaces the data type, request id and flags with those of the graph's request.
KQReaderAudioRequest CAudioReader::MakeRequest(double start, double stop, double rate)
{
    KQReaderAudioRequest request{};
    request.cbSize = sizeof request;
    request.idDataType = KQDATATYPE_AudioFloat;
    request.idRequest = KQGRAPHREQ_OBJECT;
    request.dwFlags = 3;
    request.tsSpan = CKQTimeSpan(start, stop);
    request.sampleRate = rate;
    request.bitsPerSample = m_nBitDepth;
    request.videoFormat = static_cast<ULONG>(m_nProjectFamily);
    return request;
}

// Collects the stretches of source time, in seconds, where the cache has media at this rate. Mode
// 0 accepts any file found, mode 1 also needs the file to give a stream or clip, and mode 2 also
// needs a known length of at most 0x20000 frames. On failure the region keeps what was gathered up
// to that point.
HRESULT CAudioReader::GetCoveredRegion(double start, double duration, double rate, int mode,
                                       std::vector<KQCoveredSpan>& region)
{
    region.clear();
    if (!(rate > 0))
        return E_INVALIDARG;
    EnterCriticalSection(&m_lock);
    IAliasManager* manager = m_pAliasManager;
    // The walk runs outside the lock on this reference and on copies of the channel and request.
    if (manager)
        manager->AddRef();
    const tagVUSKChannel channel = MediaChannelOf(m_channel);
    const KQReaderAudioRequest request = MakeRequest(start, start + duration, rate);
    LeaveCriticalSection(&m_lock);
    if (m_bFailed.load() || !manager) {
        if (manager)
            manager->Release();
        return E_FAIL;
    }
    HRESULT result = S_OK;
    const double last = std::ceil((start + duration) * rate);
    for (double position = std::floor(start * rate); position < last;) {
        // Each lookup gets a fresh copy, as it takes the request by non-const pointer.
        KQReaderAudioRequest asked = request;
        pendra::CDataSourceInfo info;
        double inPiece = 0.0, length = 0.0;
        GUID format = GUID_NULL;
        const HRESULT hr = manager->MatchRequestToData(&channel, &asked, position / rate, &info, &inPiece, &length, &format);
        if (FAILED(hr)) {
            result = hr;
            break;
        }
        const double frames = std::max(1.0, std::ceil(length * rate));
        // Stricter than ReadPieces: a reported rate of 0 does not count as matching.
        const bool atRate = std::fabs(info.dRate - rate) < 0.5;
        if (hr != KQ_S_NOCACHEDDATA && atRate && !info.files.empty()) {
            bool counts = mode == 0;
            if (mode > 0) {
                const PieceAudio audio(info.files[0].pClip);
                counts = static_cast<bool>(audio);
                if (counts && mode == 2) {
                    LONGLONG streamLength = 0;
                    if (FAILED(audio.GetLength(&streamLength)) || streamLength <= 0)
                        counts = false;
                    else if (streamLength > 0x20000) {
                        // More than 131072 frames, about 2.7 s at 48000, ends the walk at once;
                        // the region is then incomplete and the code tells the caller so.
                        result = KQ_E_NEEDS_WAVEFORM;
                        break;
                    }
                }
            }
            if (counts) {
                const double from = position / rate;
                const double to = std::min(position + frames, last) / rate;
                // Joins a piece to the one before when they meet within half a sample, so pieces
                // of 0 to 1 s and 1 to 2 s become one stretch of 0 to 2 s. CoversConsumer depends
                // on this.
                if (!region.empty() && std::fabs(region.back().stop - from) < 0.5 / rate)
                    region.back().stop = to;
                else
                    region.push_back({from, to});
            }
        }
        position += frames;
    }
    manager->Release();
    return result;
}

// Since adjoining pieces are already joined, two entries mean a real gap. Each end may miss by
// half a sample at the project's rate, about 0.00001 s at 48000, whatever rate the region was
// gathered at.
bool CAudioReader::CoversConsumer(const std::vector<KQCoveredSpan>& region)
{
    EnterCriticalSection(&m_lock);
    const double start = m_consumer.start;
    const double stop = m_consumer.start + m_consumer.length;
    const double rate = m_dRate;
    LeaveCriticalSection(&m_lock);
    // Media count as available only when one stretch covers the whole span.
    return region.size() == 1 && region[0].start <= start + 0.5 / rate && region[0].stop >= stop - 0.5 / rate;
}

// A positive rate asks about that rate alone; zero or less asks whether any of the twelve coded
// rates covers the span. S_OK means covered, KQ_S_JOB_PENDING that a conversion is on its way,
// S_FALSE neither.
HRESULT CAudioReader::IsAvailableAtRate(double rate)
{
    if (m_bFailed.load())
        return E_FAIL;
    // Runs before the lookups so that requests already finished are dealt with first. A result
    // other than S_OK or pending becomes the answer.
    const HRESULT reaped = ReapRequests(kJobSampleRate);
    if (reaped != S_OK && reaped != KQ_S_JOB_PENDING)
        return reaped;
    EnterCriticalSection(&m_lock);
    const double start = m_consumer.start;
    const double duration = m_consumer.length;
    const double projectRate = m_dRate;
    wchar_t name[64];
    platform::CopyTextToField(platform::TextOfField(m_consumer.channel.name, std::size(m_consumer.channel.name)), name,
                              platform::FieldFit::Cut);
    LeaveCriticalSection(&m_lock);
    std::vector<KQCoveredSpan> region, streams;
    if (!(rate > 0)) {
        for (int code = 0; code < 12; ++code) {
            const double each = AudioSampleRateFromCode(code);
            // A code that gives no positive rate is skipped here too, because GetCoveredRegion
            // refuses it.
            if (FAILED(GetCoveredRegion(start, duration, each, 0, region)) || region.empty())
                continue;
            if (SUCCEEDED(GetCoveredRegion(start, duration, each, 1, streams)) && CoversConsumer(region) &&
                CoversConsumer(streams))
                return S_OK;
        }
        return S_FALSE;
    }
    // Drops a fraction, so 47952.048 is looked up as 47952, which still lies within the half hertz
    // GetCoveredRegion allows. ConvertToRate truncates in the same way.
    const double wanted = std::trunc(rate);
    const HRESULT hr = GetCoveredRegion(start, duration, wanted, 1, region);
    if (FAILED(hr))
        return hr;
    if (CoversConsumer(region))
        return S_OK;
    if (wanted == projectRate &&
        RendererOf(m_pRenderer).FindRequest(name, start, duration, kJobSampleRate) == S_OK)
        return KQ_S_JOB_PENDING;
    return S_FALSE;
}

// Finds a rate at which media cover the consumer's span, walks the pieces at that rate and queues
// one conversion job for each piece not yet present at the target. S_OK also covers the case where
// nothing needed converting. Each failure cancels the reader's requests before returning.
HRESULT CAudioReader::ConvertToRate(double rate)
{
    EnterCriticalSection(&m_lock);
    const bool usable = !m_bFailed.load() && m_pAliasManager;
    LeaveCriticalSection(&m_lock);
    if (!usable) {
        CancelRenderRequests();
        return KQ_E_RENDERER_LEFT;
    }
    const double target = std::trunc(rate);
    EnterCriticalSection(&m_lock);
    const double start = m_consumer.start;
    const double duration = m_consumer.length;
    LeaveCriticalSection(&m_lock);
    // The first rate at which media cover the whole span.
    double source = 0.0;
    std::vector<KQCoveredSpan> region, streams;
    for (int code = 0; code < 12 && source == 0.0; ++code) {
        // The target is left out, as a conversion from a rate to itself would make nothing new.
        const double each = AudioSampleRateFromCode(code);
        if (each == target || FAILED(GetCoveredRegion(start, duration, each, 0, region)) ||
            FAILED(GetCoveredRegion(start, duration, each, 1, streams)))
            continue;
        if (CoversConsumer(region) && CoversConsumer(streams))
            source = each;
    }
    if (source == 0.0) {
        CancelRenderRequests();
        return E_FAIL;
    }
    std::vector<KQCoveredSpan> present;
    // If the lookup fails, nothing counts as present and each piece is converted.
    if (FAILED(GetCoveredRegion(start, duration, target, 1, present)))
        present.clear();
    // The piece must lie within a single stretch, with half a target sample of slack at each end.
    auto isPresent = [&](double from, double to) {
        for (const KQCoveredSpan& span : present)
            if (span.start <= from + 0.5 / target && span.stop >= to - 0.5 / target)
                return true;
        return false;
    };
    CATBGRenderer& renderer = RendererOf(m_pRenderer);
    EnterCriticalSection(&m_lock);
    IAliasManager* manager = m_pAliasManager;
    manager->AddRef();
    const tagVUSKChannel channel = MediaChannelOf(m_channel);
    // Built for the source rate, unlike the jobs, which name the target.
    const KQReaderAudioRequest request = MakeRequest(start, start + duration, source);
    GUID mediaSource = GUID_NULL;
    if (m_pSource)
        m_pSource->GetID(&mediaSource);
    wchar_t name[64];
    platform::CopyTextToField(platform::TextOfField(m_consumer.channel.name, std::size(m_consumer.channel.name)), name,
                              platform::FieldFit::Cut);
    const ULONG depth = m_nCaptureBitDepth;
    const LONG family = m_nProjectFamily;
    LeaveCriticalSection(&m_lock);
    HRESULT result = S_OK;
    const double last = std::ceil((start + duration) * source);
    for (double position = std::floor(start * source); position < last;) {
        KQReaderAudioRequest asked = request;
        pendra::CDataSourceInfo info;
        double inPiece = 0.0, length = 0.0;
        GUID format = GUID_NULL;
        const HRESULT hr = manager->MatchRequestToData(&channel, &asked, position / source, &info, &inPiece, &length, &format);
        if (FAILED(hr)) {
            result = hr;
            break;
        }
        const double frames = std::max(1.0, std::ceil(length * source));
        const PieceAudio audio(hr != KQ_S_NOCACHEDDATA && !info.files.empty() ? info.files[0].pClip : nullptr);
        const double from = position / source;
        const double to = (position + frames) / source;
        if (audio && !isPresent(from, to)) {
            // Checked for each piece, since the renderer may stop during the walk; the jobs queued
            // so far are then cancelled below.
            if (renderer.GetState() != kRendererActive) {
                result = KQ_E_JOB_CANCELLED;
                break;
            }
            tagATBGRequest job;
            ATBGRequestInit(job);
            job.kind = kJobSampleRate;
            job.targetRate = target;
            job.storageCode = family;
            job.bitDepth = depth;
            // The start is rounded down and the length up on the target's sample grid, so at 44100
            // a start of 1.00001 s becomes 1 s and a length of 0.50001 s becomes 22051 samples.
            job.start = std::floor(from * target) / target;
            job.duration = std::ceil((to - from) * target) / target;
            // The job reads a hardware clip itself, else the media file's stream.
            job.streamSource = audio.Stream();
            job.source = audio.Clip();
            // The pointers are borrowed from the local audio object, which lets go of them at the
            // end of this step, so the job needs references of its own.
            if (job.streamSource)
                job.streamSource->AddRef();
            if (job.source)
                job.source->AddRef();
            job.mediaSource = mediaSource;
            platform::CopyTextToField(name, job.channelName, platform::FieldFit::Cut);
            const CKQROString& path = info.files[0].strPath;
            // The output is named after the media file, or after the channel when the file has no
            // path.
            HRESULT made = MakeConversionPath((!static_cast<const wchar_t*>(path) || !*static_cast<const wchar_t*>(path)) ? name : static_cast<const wchar_t*>(path), target,
                                              job.outputPath, std::size(job.outputPath), FALSE);
            if (SUCCEEDED(made))
                made = AddRenderRequest(job);
            // Done before the result is tested, so a job that could not be queued is cleaned up as
            // well.
            ATBGRequestDestroy(job);
            if (FAILED(made)) {
                result = made;
                break;
            }
        }
        position += frames;
    }
    manager->Release();
    if (FAILED(result))
        CancelRenderRequests();
    return result;
}

// Asks in mode 2, so a piece longer than 0x20000 frames makes the answer S_FALSE, as does an error
// in the walk. Some covered stretch is enough; the whole span is not required.
HRESULT CAudioReader::IsWaveformAvailable()
{
    if (m_bFailed.load())
        return E_FAIL;
    const HRESULT reaped = ReapRequests(kJobWaveform);
    if (reaped != S_OK && reaped != KQ_S_JOB_PENDING)
        return reaped;
    EnterCriticalSection(&m_lock);
    const double start = m_consumer.start;
    const double duration = m_consumer.length;
    const double rate = std::trunc(m_dRate);
    LeaveCriticalSection(&m_lock);
    std::vector<KQCoveredSpan> region;
    if (GetCoveredRegion(start, duration, rate, 2, region) != S_OK || region.empty())
        return S_FALSE;
    return S_OK;
}

namespace {

// Ends the walk in GenerateWaveform, which starts at source time 0 and is not limited to the
// consumer's span.
constexpr double kLongestWalk = 259200.0; // 72 hours

// Case does not matter, so "TAKE.ZPW" counts. The length test guards the four indices, and a null
// path gives false.
bool IsWaveformFile(const wchar_t* path)
{
    const size_t n = path ? std::wcslen(path) : 0;
    return n >= 4 && (path[n - 4] == L'.') && std::towlower(path[n - 3]) == L'z' &&
           std::towlower(path[n - 2]) == L'p' && std::towlower(path[n - 1]) == L'w';
}

// The waveform file beside the media: the media's name with ".zpw" for its extension.
HRESULT WaveformPathOf(const wchar_t* media, wchar_t* buffer, size_t capacity)
{
    std::wstring path = media ? media : L"";
    const size_t slash = path.find_last_of(L'/');
    const size_t dot = path.find_last_of(L'.');
    // A dot counts only after the last slash: "/a/take.wav" gives "/a/take.zpw", but "/a.b/take"
    // keeps its folder and gives "/a.b/take.zpw".
    if (dot != std::wstring::npos && (slash == std::wstring::npos || dot > slash))
        path.erase(dot);
    path += L".zpw";
    // The added one is the terminating null. A path that does not fit is refused rather than cut,
    // since a cut name would point to another file.
    if (path.size() + 1 > capacity)
        return STG_E_INVALIDNAME;
    std::wmemcpy(buffer, path.c_str(), path.size() + 1);
    return S_OK;
}

// The audio stream of a media file, opened for reading through the file's own
// parser: the waveform job reads a piece's media from start to end on the
// renderer's thread, apart from the clip the reader plays from.
HRESULT OpenMediaStream(const wchar_t* path, IKQAudioStreamParser** out)
{
    *out = nullptr;
    GUID parserClass = GUID_NULL;
    // Each step runs only if the one before succeeded, and the first failure is returned. The
    // local parser reference ends on return, leaving the caller with just the stream.
    HRESULT hr = KQFindFileParser(path, &parserClass);
    platform::ComPtr<IKQMediaFileParser> parser;
    if (SUCCEEDED(hr))
        hr = KQCoCreateInstance(parserClass, IID_IKQMediaFileParser, parser.put_void());
    if (SUCCEEDED(hr))
        hr = parser->OpenFile(path, 1);
    if (SUCCEEDED(hr))
        hr = parser->GetStreamParser(KQ_STREAM_AUDIO, 0, IID_IKQAudioStreamParser, reinterpret_cast<void**>(out));
    return hr;
}

} // namespace

// Walks the channel's media from source time 0 and queues a waveform job for each piece whose
// stream is longer than 0x20000 frames. S_OK means at least one job was queued, S_FALSE that none
// was needed. Other failures cancel the requests, but a failing lookup merely ends the walk.
HRESULT CAudioReader::GenerateWaveform()
{
    EnterCriticalSection(&m_lock);
    // A failed reader is treated as one without a cache and leaves by the same exit.
    IAliasManager* manager = m_bFailed.load() ? nullptr : m_pAliasManager;
    if (manager)
        manager->AddRef();
    const double rate = m_dRate;
    const tagVUSKChannel channel = MediaChannelOf(m_channel);
    const KQReaderAudioRequest request = MakeRequest(0.0, kLongestWalk, rate);
    GUID mediaSource = GUID_NULL;
    if (m_pSource)
        m_pSource->GetID(&mediaSource);
    wchar_t name[64];
    platform::CopyTextToField(platform::TextOfField(m_consumer.channel.name, std::size(m_consumer.channel.name)), name,
                              platform::FieldFit::Cut);
    const ULONG depth = m_nCaptureBitDepth;
    const LONG family = m_nProjectFamily;
    LeaveCriticalSection(&m_lock);
    if (!manager) {
        CancelRenderRequests();
        return KQ_E_RENDERER_LEFT;
    }
    CATBGRenderer& renderer = RendererOf(m_pRenderer);
    HRESULT result = S_OK;
    bool asked = false;
    const double last = std::ceil(kLongestWalk * rate);
    // The failure flag is read again at each step, so a reader that fails during the walk stops
    // early and is cancelled below.
    for (double position = 0.0; position < last && !m_bFailed.load();) {
        KQReaderAudioRequest each = request;
        pendra::CDataSourceInfo info;
        double inPiece = 0.0, length = 0.0;
        GUID format = GUID_NULL;
        const HRESULT hr = manager->MatchRequestToData(&channel, &each, position / rate, &info, &inPiece, &length, &format);
        // The error is not put into result, so jobs queued for earlier pieces stay.
        if (FAILED(hr))
            break;
        const double frames = std::max(1.0, std::ceil(length * rate));
        platform::ComPtr<IKQAudioStreamParser> stream;
        const wchar_t* path = info.files.empty() ? nullptr : static_cast<const wchar_t*>(info.files[0].strPath);
        const PieceAudio piece(info.files.empty() ? nullptr : info.files[0].pClip);
        wchar_t waveformPath[kClipPathRoom] = {};
        // Waveform files are passed over so that no waveform is made of a waveform.
        if (hr != KQ_S_NOCACHEDDATA && path && !IsWaveformFile(path) && piece) {
            if (piece.Stream()) {
                stream = platform::ComPtr<IKQAudioStreamParser>(piece.Stream());
                result = WaveformPathOf(path, waveformPath, std::size(waveformPath));
            } else {
                // A hardware clip is named in its storage and gives no stream of its own: the
                // waveform job reads the clip's media file through that file's parser.
                wchar_t mediaPath[kClipPathRoom] = {};
                result = ResolveClipMediaFiles(path, info.idContent, mediaPath, waveformPath);
                if (SUCCEEDED(result))
                    result = OpenMediaStream(mediaPath, stream.put());
            }
            if (FAILED(result))
                break;
        }
        LONGLONG streamLength = 0;
        if (stream && FAILED(result = stream->GetLength(&streamLength)))
            break;
        // The same limit as in mode 2 of GetCoveredRegion. The two must agree, or
        // IsWaveformAvailable would keep asking for waveforms that are not made here.
        if (stream && streamLength > 0x20000) {
            if (renderer.GetState() != kRendererActive) {
                result = KQ_E_JOB_CANCELLED;
                break;
            }
            tagATBGRequest job;
            ATBGRequestInit(job);
            job.kind = kJobWaveform;
            job.targetRate = rate;
            job.start = position / rate;
            // The length comes from the whole stream at the file's own rate, so 480000 frames at
            // 48000 last 10 s. The project's rate serves when the file reports none.
            job.duration = static_cast<double>(streamLength) / (info.dRate > 0 ? info.dRate : rate);
            job.storageCode = family;
            job.bitDepth = depth;
            job.mediaSource = mediaSource;
            platform::CopyTextToField(name, job.channelName, platform::FieldFit::Cut);
            // Moves the stream's reference into the job, so no AddRef is needed here, unlike in
            // ConvertToRate.
            job.streamSource = stream.detach();
            platform::CopyTextToField(waveformPath, job.outputPath, platform::FieldFit::Cut);
            const HRESULT made = AddRenderRequest(job);
            ATBGRequestDestroy(job);
            if (FAILED(made)) {
                result = made;
                break;
            }
            asked = true;
        }
        position += frames;
    }
    manager->Release();
    // One late failure withdraws the jobs of earlier pieces too, so the caller is not left with a
    // partial set.
    if (FAILED(result) || m_bFailed.load()) {
        CancelRenderRequests();
        return FAILED(result) ? result : KQ_E_RENDERER_LEFT;
    }
    return asked ? S_OK : S_FALSE;
}

// Reads the span from times[0] to times[1] through the same path as a graph request, widened to
// whole samples. S_FALSE with a null output means no playable media, so callers must test the
// pointer as well as the code.
HRESULT CAudioReader::ReadAudio(double ratio, const tagKQTIME* times, IKQAudio** out)
{
    if (!times || !out)
        return E_POINTER;
    *out = nullptr;
    const double rate = ProjectRate();
    const double first = std::floor(CKQTime(times[0]).GetSeconds() * rate);
    const double last = std::ceil(CKQTime(times[1]).GetSeconds() * rate);
    if (last <= first)
        return E_INVALIDARG;
    (void)ratio;
    tagKQGRAPHPARAM param{};
    param.cbSize = KQGRAPHPARAM_SIZE;
    param.idDataType = KQDATATYPE_AudioFloat;
    param.idRequest = KQGRAPHREQ_OBJECT;
    param.dwFlags = 3;
    param.tsSpan = CKQTimeSpan(first / rate, last / rate);
    tagKQGRAPHDATA data{};
    data.cbSize = sizeof data;
    const HRESULT hr = OnRequestData(nullptr, &param, &data);
    if (data.pUnkResult) {
        // The caller receives a reference of its own from the query; the one held in the request
        // data is then released.
        data.pUnkResult->QueryInterface(IID_IKQAudio, reinterpret_cast<void**>(out));
        data.pUnkResult->Release();
    }
    return hr;
}

} // namespace sonvar
