// The render manager: jobs are listed by AddRenderJob, checked against the
// cache storage's room by StartRendering and rendered chunk by chunk on the
// transport thread into 24-bit clip files.
#include "render_manager.h"

#include "audio_data.h"
#include "bg_jobs.h"
#include "hw_control.h"

#include <corbel/alias_correlator.h>
#include <corbel/alias_enumerator.h>
#include <corbel/cpm_helper.h>
#include <corbel/node_time.h>
#include <sonvar/audio_source.h>
#include <tamsk/framework.h>
#include <corbel/desktop_accessors.h>
#include <corbel/file_operations.h>
#include <kestral/threads.h>
#include <pendra/busy.h>
#include <sonvar/channel_config.h>
#include <vusk/channels.h>
#include <vusk/records.h>
#include <platform/thread.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

namespace sonvar {
namespace {

// StartRendering takes this busy state and it must be given back once per start: RunJobs does so
// at its end, Clear does so for a start it took back.
constexpr ULONG kRenderBusyKind = 2;
// RunJobs raises or lowers its thread to the render class for the run and puts it back to this
// class afterwards, since the thread goes on as the transport thread.
constexpr DWORD kTransportThreadClass = 6;
constexpr DWORD kRenderThreadClass = 7;
// The timeline's audio output, and the kind of a job whose output was looked up by its identifier.
constexpr LONG kAudioOutputKind = 2;
constexpr int kOutputLookupKind = 24;

// Rounds to the nearest sample, so a time that lands a hair below a sample in floating point is
// not cut to the one before. At 48000, 0.5 seconds gives 24000.
LONGLONG SampleAt(const tagKQTIME& time, double rate)
{
    return static_cast<LONGLONG>(std::llround(CKQTime(time).GetTime(KQTF_AUDIO_SAMPLES, rate)));
}

// The way back from SampleAt, used by End to tell clients in project time what was rendered.
tagKQTIMESPAN SampleSpan(LONGLONG start, LONGLONG stop, double rate)
{
    const CKQTimeSpan span(KQTF_AUDIO_SAMPLES, static_cast<double>(start), static_cast<double>(stop), rate);
    return {span.GetStart(), span.GetStop()};
}

// Gives channel i the mask with bit i alone, so two channels get the masks 1 and 2. The loop does
// not bound `channels` itself: AddRenderJob has already refused counts above kMaxRecordChannels.
tagAudioChannelFormat JobFormat(DWORD rate, DWORD channels, DWORD speakerMask)
{
    tagAudioChannelFormat format = DefaultChannelFormat(rate, 24);
    format.channels = channels;
    format.speakerMask = speakerMask;
    format.maskCount = channels;
    for (DWORD i = 0; i < channels; ++i)
        format.masks[i] = 1u << i;
    format.wave.nChannels = static_cast<WORD>(channels);
    ValidateChannelFormat(format);
    return format;
}

// The file, path, access, drive and disk-full errors, whose message names the clip.
bool NamesTheFile(HRESULT hr)
{
    // The low word alone is compared, so the facility does not matter: STG_E_MEDIUMFULL
    // (0x80030070) and the Win32 disk-full error (0x80070070) both come out as 112 and match.
    const DWORD code = static_cast<DWORD>(hr) & 0xFFFF;
    static constexpr DWORD kCodes[] = {2, 3, 5, 15, 16, 17, 19, 20, 21, 22, 25, 26, 27, 29, 30, 31, 32, 33, 39, 112};
    return std::find(std::begin(kCodes), std::end(kCodes), code) != std::end(kCodes);
}

} // namespace

// The done event is manual-reset and starts signalled: waiting on it before any run returns at
// once, and after a run it stays set until StartRendering resets it.
CAudioRenderManager::CAudioRenderManager(SonvarControl& control)
    : m_control(control), m_doneEvent(CreateEventW(nullptr, TRUE, TRUE, nullptr))
{
}

CAudioRenderManager::~CAudioRenderManager()
{
    // Clear comes before the handle is closed because it may still signal the event.
    Clear();
    if (m_doneEvent)
        CloseHandle(m_doneEvent);
}

STDMETHODIMP CAudioRenderManager::QueryInterface(REFIID riid, void** out)
{
    if (!out)
        return E_POINTER;
    // The manager answers for its own interface alone. Anything else, IUnknown included, is the
    // control's, so both show one COM identity.
    if (riid == IID_IKQAudioRenderManager) {
        *out = static_cast<IKQAudioRenderManager*>(this);
        AddRef();
        return S_OK;
    }
    return m_control.QueryInterface(riid, out);
}

// There is no count of its own: a reference to the manager is a reference to the control, which
// therefore outlives every holder of the manager's interface.
STDMETHODIMP_(ULONG) CAudioRenderManager::AddRef() { return m_control.AddRef(); }
STDMETHODIMP_(ULONG) CAudioRenderManager::Release() { return m_control.Release(); }

// Says whether rendering is allowed right now. The methods here call it with the transport lock
// held, and AddRenderJob asks a second time after it has let the lock go.
bool CAudioRenderManager::Possible() const
{
    return !(KQBusyWith() & 1) && !m_control.ShutDown() && m_control.Suspensions() == 0 && m_control.RateSupported();
}

STDMETHODIMP CAudioRenderManager::GetRenderState()
{
    std::lock_guard lock(m_control.m_transportLock);
    // Tested before the list, because RunJobs takes a job off the list before rendering it: during
    // the last job the list is empty although the run goes on.
    if (m_running)
        return kRendering;
    if (m_jobs.empty())
        return kNoJobs;
    return Possible() ? S_OK : kNotNow;
}

std::size_t CAudioRenderManager::JobCount() const
{
    std::lock_guard lock(m_control.m_transportLock);
    return m_jobs.size();
}

// Picks the storage for rendered files and remembers it; a negative m_cacheStorage means not
// chosen yet. The project's stored value wins if it is in range and writable, else the first
// writable storage from 1 up is taken and stored in the project. Storage 0 is never chosen.
int CAudioRenderManager::ChooseCacheStorage()
{
    if (m_cacheStorage >= 0)
        return m_cacheStorage;
    CAudioMediaStores& stores = m_control.Stores();
    const auto size = static_cast<LONG>(stores.Size());
    VARIANT value;
    VariantInit(&value);
    CKQCPMHelper properties;
    if (properties.GetAmbientValue(L"KQ Project Audio Cache Storage", value) == S_OK &&
        SUCCEEDED(VariantChangeType(&value, &value, 0, VT_I4)) && value.lVal >= 1 && value.lVal < size &&
        !stores.At(static_cast<std::size_t>(value.lVal))->WriteProtected()) {
        m_cacheStorage = value.lVal;
        return m_cacheStorage;
    }
    VariantClear(&value);
    // The fallback when no storage is writable. The choice is then still 1, and it is left to the
    // capacity check and the opening of the clip to fail.
    m_cacheStorage = 1;
    for (LONG i = 1; i < size; ++i)
        if (!stores.At(static_cast<std::size_t>(i))->WriteProtected()) {
            m_cacheStorage = i;
            break;
        }
    properties.SetValue(L"KQ Project Audio Cache Storage", static_cast<long>(m_cacheStorage));
    return m_cacheStorage;
}

// Describes a rendering as a channel named by its output's identity. FindCachedRendering turns
// this into a media id, so the same identity, channel count and speaker mask must be filled in the
// same way each time for a cached clip to be found again.
void RenderedAudioChannel(const GUID& identity, DWORD channels, DWORD speakerMask, OVT_CHANNEL* channel)
{
    tagStreamRouteDesc route{};
    route.words[0] = channels;
    route.words[1] = speakerMask;
    route.words[2] = channels;
    route.words[3] = speakerMask;
    // The words from 4 on hold one bit per channel: for two channels words[4] is 1 and words[5] is
    // 2. The bound of 8 limits the words written, whatever the channel count.
    for (DWORD i = 0; i < channels && i < 8; ++i)
        route.words[4 + i] = 1u << i;
    // A GUID in text form takes 38 characters and the terminator, so 40 is enough.
    wchar_t name[40];
    StringFromGUID2(identity, name, 40);
    OvtInitializeAudioChannel(nullptr, name, &route, TRUE, channel, GUID{});
}

// Resolves an output reference to its data port, span, channel count and speaker mask. It calls
// into the timeline, so AddRenderJob runs it without the transport lock. `found` is complete only
// on success; the port may already be set when a later step fails.
HRESULT CAudioRenderManager::FindOutput(IUnknown* container, const tagKQRenderOutputRef& ref, FoundOutput& found)
{
    platform::ComPtr<IKQTLShell> shell;
    if (container)
        container->QueryInterface(IID_IKQTLShell, shell.put_void());
    if (!shell)
        return E_UNEXPECTED;
    platform::ComPtr<IUnknown> output;
    HRESULT hr = shell->GetKindOutput(kAudioOutputKind, output.put());
    // A call that succeeds but hands out nothing is turned into an error, here and in the queries
    // below, so the code after it can use the pointer.
    if (FAILED(hr) || !output)
        return FAILED(hr) ? hr : E_NOINTERFACE;
    platform::ComPtr<IKQAudioSource> source;
    if (FAILED(hr = output->QueryInterface(IID_IKQAudioSource, source.put_void())) || !source)
        return FAILED(hr) ? hr : E_NOINTERFACE;
    if (FAILED(hr = output->QueryInterface(IID_IKQRequestData, found.port.put_void())) || !found.port)
        return FAILED(hr) ? hr : E_NOINTERFACE;
    tagKQTIMESPAN whole{};
    if (FAILED(hr = source->GetSpan(&whole)))
        return hr;
    platform::ComPtr<IKQEnumGraphDataAliases> given;
    if (FAILED(hr = source->GetAliases(given.put())))
        return hr;
    const CKQDataAliasArray aliases = given ? CKQEnumDataAliases::ArrayOf(given.get()) : CKQDataAliasArray();
    const CKQTimeSpan outputSpan(whole);
    const CKQSpan seconds(outputSpan.GetStart().GetSeconds(), outputSpan.GetStop().GetSeconds());
    // The output is named by the identity of its aliases over its span, or
    // by the content of one of them (the one at the reference's time first).
    GUID identity = GUID_NULL;
    CKQDataAliasArray within;
    aliases.GetAliases(seconds, within);
    CKQDataAliasCorrelator::CorrelateOutputAlias(within, identity);
    CKQSpan chosen = seconds;
    // A match with the correlated identity keeps the whole output span. Otherwise the loop looks
    // for an alias whose content has the wanted identity and narrows the span to that alias.
    bool named = identity == ref.output;
    for (ULONG i = 0; !named && i < within.GetNumAliases(); ++i) {
        const tagKQGRAPHDATAALIAS& alias = within.GetAlias(i);
        if (alias.idContent != ref.output)
            continue;
        chosen = CKQSpan(alias.dStart, alias.dStop);
        named = true;
        // The same content may appear several times in the output. The first match is the default,
        // but an alias at the reference's time with that content replaces it.
        const ULONG at = within.FindAlias(ref.time);
        if (at != 0xFFFFFFFFu && within.GetAlias(at).idContent == ref.output)
            chosen = CKQSpan(within.GetAlias(at).dStart, within.GetAlias(at).dStop);
    }
    // A null reference is refused even if it compared equal, because `identity` starts as
    // GUID_NULL and would match it when no identity was found.
    if (!named || ref.output == GUID_NULL)
        return E_INVALIDARG;
    CAudioChannelConfig layout;
    if (FAILED(hr = source->GetFormat(&layout)))
        return hr;
    found.id = ref.output;
    found.channels = layout.m_channels;
    found.speakerMask = layout.m_mask;
    const CKQTimeSpan span(static_cast<double>(chosen.GetStart()), static_cast<double>(chosen.GetStop()));
    found.span = {span.GetStart(), span.GetStop()};
    return S_OK;
}

// S_OK means a cached clip was found. A channel that cannot be turned into a media id counts as
// not found rather than as an error, so the job is simply rendered.
HRESULT CAudioRenderManager::FindCachedRendering(const FoundOutput& found, platform::ComPtr<IKQHwClip>& clip) const
{
    OVT_CHANNEL channel{};
    RenderedAudioChannel(found.id, found.channels, found.speakerMask, &channel);
    tagVUSKChannel media{};
    if (FAILED(VUSKFromOVT(VUSK_SOURCE_IN_NAME, &channel, &media, nullptr)))
        return S_FALSE;
    return FindCachedAudioRendering(media.id, static_cast<LONG>(media.type), found.span, m_control.SampleRate(), clip);
}

// Lists a job, or joins it to a listed one. With a port, the caller gives span and channels;
// without one, both must be null and `outputRef` names a timeline output. S_OK means listed,
// S_FALSE that a cached clip was delivered instead. Nothing is rendered until StartRendering.
STDMETHODIMP CAudioRenderManager::AddRenderJob(IUnknown* port, IUnknown* client, const tagKQTIMESPAN* span,
                                               const tagKQRenderChannels* channels,
                                               const tagKQRenderOutputRef* outputRef, IUnknown* descriptor)
{
    std::unique_lock lock(m_control.m_transportLock);
    if (!Possible())
        return kNotNow;
    platform::ComPtr<IKQRenderNotify> notify;
    if (client)
        client->QueryInterface(IID_IKQRenderNotify, notify.put_void());
    const double rate = m_control.SampleRate();
    platform::ComPtr<IKQRequestData> requests;
    GUID outputId = GUID_NULL;
    LONGLONG start = 0, stop = 0;
    DWORD count = 0, speakerMask = 0;
    if (!port) {
        if (span || channels || !outputRef)
            return E_POINTER;
        // The timeline is asked outside the lock: it may call back into the control.
        platform::ComPtr<IUnknown> container(m_control.m_transportedContainer.get());
        // From here to the second lock the control's state may change, which is why Possible is
        // asked again before the job list is touched.
        lock.unlock();
        if (!container)
            KQContentGetTopContainer(IID_IKQTLShell, container.put_void());
        FoundOutput found;
        if (HRESULT hr = FindOutput(container.get(), *outputRef, found); FAILED(hr))
            return hr;
        if (found.channels < 1 || found.channels > kMaxRecordChannels)
            return E_INVALIDARG;
        platform::ComPtr<IKQHwClip> cached;
        if (FindCachedRendering(found, cached) == S_OK) {
            // Rendered before: the client has the cached clip and no job is listed.
            if (notify)
                notify->ClipRendered(S_FALSE, nullptr, 0, 0, &found.span, cached.get());
            // The client has been called on this thread before the method returns, and without the
            // transport lock.
            return S_FALSE;
        }
        lock.lock();
        if (!Possible())
            return kNotNow;
        requests = std::move(found.port);
        outputId = found.id;
        start = SampleAt(found.span.start, rate);
        stop = SampleAt(found.span.stop, rate);
        count = found.channels;
        speakerMask = found.speakerMask;
    } else {
        if (!span || !channels)
            return E_POINTER;
        if (HRESULT hr = port->QueryInterface(IID_IKQRequestData, requests.put_void()); FAILED(hr) || !requests)
            return FAILED(hr) ? hr : E_NOINTERFACE;
        start = SampleAt(span->start, rate);
        stop = SampleAt(span->stop, rate);
        count = channels->count;
        speakerMask = channels->speakerMask;
    }
    // Both ways of naming the output end in this check. It keeps every listed length above zero,
    // which the percentage in RunJobs divides by.
    if (count < 1 || count > kMaxRecordChannels || stop <= start)
        return E_INVALIDARG;

    for (const JobPtr& job : m_jobs) {
        // Jobs match by the same port object or by the same output identity. Jobs given by port
        // have a null identity, which must not make two of them equal.
        if (job->port.get() != requests.get() && (outputId == GUID_NULL || job->outputId != outputId))
            continue;
        // The same output again: one job over both spans.
        if (notify)
            job->clients.push_back(notify);
        job->channels = count;
        job->speakerMask = speakerMask;
        // The joined job covers everything between the spans, gaps included: 0 to 48000 joined
        // with 96000 to 144000 becomes 0 to 144000. The later request's channel count and speaker
        // mask replace the earlier ones, while port, storage and descriptor stay.
        const LONGLONG first = std::min(job->start, start);
        const LONGLONG last = std::max(job->start + job->length, stop);
        job->start = first;
        job->length = last - first;
        return S_OK;
    }
    auto job = std::make_shared<Job>();
    job->outputId = outputId;
    job->kind = outputId == GUID_NULL ? 0 : kOutputLookupKind;
    job->start = start;
    job->length = stop - start;
    job->port = std::move(requests);
    job->channels = count;
    job->speakerMask = speakerMask;
    job->storage = ChooseCacheStorage();
    job->descriptor = platform::ComPtr<IUnknown>(descriptor);
    if (notify)
        job->clients.push_back(std::move(notify));
    m_jobs.push_back(std::move(job));
    return S_OK;
}

// Checks the room for the whole list, claims the busy state and wakes the transport thread. It
// returns before anything is rendered; the end is told by the completion callbacks and the done
// event.
STDMETHODIMP CAudioRenderManager::StartRendering()
{
    const HRESULT state = GetRenderState();
    if (state == kRendering || state == kNotNow)
        return kNotNow;
    if (state == kNoJobs)
        return kNoJobs;
    std::unique_lock lock(m_control.m_transportLock);
    const DWORD rate = m_control.SampleRate();
    ULONGLONG needed = 0;
    // Counts single-channel samples, rounded up per job to a multiple of 1024. Two channels of
    // 48000 samples make 96000, rounded to 96256.
    for (const JobPtr& job : m_jobs)
        needed += (static_cast<ULONGLONG>(job->channels) * static_cast<ULONGLONG>(job->length) + 1023) / 1024 * 1024;
    // The capacity is asked for one channel, so seconds times rate is in the same unit as
    // `needed`. At 48000, 2 seconds of room (96000) are too few for the 96256 above and 3 seconds
    // are enough.
    const tagAudioChannelFormat mono = DefaultChannelFormat(rate, 24);
    DWORD seconds = 0;
    HRESULT hr = m_control.Stores().GetRecordCapacity(static_cast<DWORD>(ChooseCacheStorage()),
                                                      reinterpret_cast<const tagKQHwVideoStorageFormat*>(&mono),
                                                      &seconds);
    if (FAILED(hr))
        return hr;
    if (static_cast<ULONGLONG>(seconds) * rate < needed)
        return STG_E_MEDIUMFULL;
    // Claimed after the last check that can refuse, so no earlier return has to give it back.
    if (KQBusyStartOnCondIfNotStarted(kRenderBusyKind, 1, 0x7FFFFFFF) != S_OK)
        return kNotNow;
    m_running = true;
    m_cancelled = false;
    OpenProgress();
    // Reset before the transport thread is woken, so that a caller who waits after this method
    // returns does not see the signal of an earlier run.
    ResetEvent(m_doneEvent);
    SetEvent(m_control.m_renderEvent);
    return S_OK;
}

// Empties the list and asks a running job to stop, without waiting for it. The listed jobs are
// ended here; the running one belongs to the transport thread, and RunJobs ends it.
STDMETHODIMP CAudioRenderManager::CancelRendering()
{
    std::vector<JobPtr> listed;
    {
        std::lock_guard lock(m_control.m_transportLock);
        // RunJobs tests this bit before each job and each chunk, so clearing it stops the loops
        // even between two jobs.
        m_control.ClearStateBits(0x2);
        if (m_running)
            m_cancelled = true;
        CloseProgress();
        listed.swap(m_jobs);
        for (const JobPtr& job : listed)
            job->status = E_ABORT;
        // The running job stops at its next chunk; it is aborted, not failed,
        // so that its clients hear a cancel.
        if (m_current && m_current->status == kPending)
            m_current->status = E_ABORT;
    }
    // Ended after the lock is released, since End calls the clients and may delete files. The swap
    // has already made this thread the sole owner of the list.
    for (const JobPtr& job : listed)
        End(*job, true);
    return S_OK;
}

// One callback per key: setting a key again replaces its callback. A registration serves one run,
// because RunJobs takes the whole map at the end. A null key is accepted and ignored.
STDMETHODIMP CAudioRenderManager::SetCompletionCallback(void* key, KQRenderCompletion callback)
{
    if (!key)
        return S_OK;
    std::lock_guard lock(m_control.m_transportLock);
    m_callbacks[key] = callback;
    return S_OK;
}

STDMETHODIMP CAudioRenderManager::RemoveCompletionCallback(void* key)
{
    if (!key)
        return S_OK;
    std::lock_guard lock(m_control.m_transportLock);
    m_callbacks.erase(key);
    return S_OK;
}

// Drops everything listed. Clients still hear E_ABORT through End, but the completion callbacks
// are discarded without being called, unlike after CancelRendering during a run.
void CAudioRenderManager::Clear()
{
    std::vector<JobPtr> listed;
    bool started = false;
    {
        std::lock_guard lock(m_control.m_transportLock);
        listed.swap(m_jobs);
        // A start the transport thread never ran gives its busy state back.
        started = std::exchange(m_running, false);
        m_callbacks.clear();
    }
    for (const JobPtr& job : listed)
        End(*job, true);
    // With m_running taken back, a later wake-up of RunJobs returns at once and does not end the
    // busy state a second time.
    if (started) {
        KQBusyEnd(kRenderBusyKind);
        SetEvent(m_doneEvent);
    }
}

// Shows the failure text with its code, such as " (0x80030070)", and adds the clip name on a
// second line for errors about the file.
void CAudioRenderManager::ShowFailure(HRESULT hr, const std::wstring& name)
{
    wchar_t code[32];
    std::swprintf(code, 32, L" (0x%08X)", static_cast<unsigned>(hr));
    std::wstring text = m_control.FailureText() + code;
    if (NamesTheFile(hr))
        text += L"\n" + name;
    KQPostMessageBox(text.c_str(), 1);
}

// Names the job's clip, checks the room on its storage and creates the file. It runs without the
// transport lock. job.name is set before most of the failures, so that ShowFailure can name the
// clip.
HRESULT CAudioRenderManager::Prepare(Job& job)
{
    wchar_t name[260] = {};
    // Storage clip names are single file names, so the name has no project part.
    HRESULT hr = KQGenerateAbstractClipName(KQ_ABSTRACT_AUDIO, FALSE, TRUE, name, 260);
    if (FAILED(hr))
        return hr;
    job.name = name;
    CAudioMediaStores& stores = m_control.Stores();
    CAudioMediaStorage* storage = stores.At(static_cast<std::size_t>(job.storage));
    if (!storage || job.storage < 1)
        return STG_E_MEDIUMFULL;
    const DWORD rate = m_control.SampleRate();
    const tagAudioChannelFormat mono = DefaultChannelFormat(rate, 24);
    DWORD seconds = 0;
    hr = stores.GetRecordCapacity(static_cast<DWORD>(job.storage),
                                  reinterpret_cast<const tagKQHwVideoStorageFormat*>(&mono), &seconds);
    if (FAILED(hr))
        return hr;
    if (static_cast<ULONGLONG>(seconds) * rate <= static_cast<ULONGLONG>(job.length))
        return STG_E_MEDIUMFULL;
    // Nothing is read from `info` afterwards; the call counts by its result, and a failure ends
    // the job before a file is created.
    tagKQHalStorageDesc info{};
    info.dwFieldMask = 0x1 | 0x2;
    info.dwMediaType = 2;
    info.dwStorageId = static_cast<DWORD>(job.storage);
    if (FAILED(hr = stores.GetStoreInfo(&info)))
        return hr;
    // An MXF file needs a descriptor; without one the job writes WAV.
    GUID parser = storage->KindClass();
    // A storage without a parser class of its own also gets WAV.
    if (parser == GUID_NULL || (parser == CLSID_SonvarMxfParser && !job.descriptor))
        parser = CLSID_SonvarWavParser;
    tagAudioChannelFormat format = JobFormat(rate, job.channels, job.speakerMask);
    platform::ComPtr<IKQHwAudioClip> clip;
    if (FAILED(hr = storage->Open(job.name.c_str(), kClipOpenCreate, &format, parser, clip.put())))
        return hr;
    // Set only once the file is open. End takes a held clip as the sign that there is a file to
    // flush or, after a failure, to delete.
    job.clip = std::move(clip);
    return S_OK;
}

// Pulls one block from the job's port and appends it to the clip. It runs without the transport
// lock and leaves job.done alone; RunJobs moves that on after success, so a failed chunk is not
// counted.
HRESULT CAudioRenderManager::RenderChunk(Job& job, DWORD block)
{
    const double rate = m_control.SampleRate();
    // The last chunk is the remainder: a length of 10000 with blocks of 4800 gives 4800, 4800 and
    // 400.
    const auto chunk = static_cast<DWORD>(std::min<LONGLONG>(block, job.length - job.done));
    const LONGLONG from = job.start + job.done;
    tagKQGRAPHPARAM param;
    const CKQTimeSpan asked(KQTF_AUDIO_SAMPLES, static_cast<double>(from), static_cast<double>(from + chunk), rate);
    KQGraphParamInit(&param, asked);
    param.idDataType = KQDATA_TimelineAudio;
    tagKQGRAPHDATA data;
    KQGraphDataInit(&data);
    data.idDataType = KQDATA_TimelineAudio;
    HRESULT hr = job.port->RequestData(static_cast<IKQGeneric*>(&m_control), &param, &data);
    platform::ComPtr<IKQAudio> audio;
    // The result is released before the return code is tested, so a port that fails but still
    // hands out an object leaks nothing.
    if (data.pUnkResult) {
        data.pUnkResult->QueryInterface(IID_IKQAudio, audio.put_void());
        data.pUnkResult->Release();
    }
    if (FAILED(hr))
        return hr;
    platform::ComPtr<CKQAudioData> buffer;
    buffer.attach(new (std::nothrow) CKQAudioData());
    if (!buffer)
        return E_OUTOFMEMORY;
    buffer->SetFormatTag(WAVE_FORMAT_IEEE_FLOAT);
    buffer->SetLayout(WAVE_FORMAT_IEEE_FLOAT, job.channels, static_cast<DWORD>(rate));
    // The count is set before the channel buffers are fetched, because the clearing below writes
    // `chunk` floats into each.
    buffer->SetCount(chunk);
    for (DWORD channel = 0; channel < job.channels; ++channel)
        std::memset(buffer->GetChannelBuffer(channel), 0, chunk * sizeof(float));
    // A successful request without audio is valid and appends a full chunk of silence, so the
    // file's samples stay in step with the job's position.
    if (audio) {
        // The graph's blocks are float; missing channels and samples stay silent.
        if (audio->GetFormatTag() != WAVE_FORMAT_IEEE_FLOAT)
            return E_UNEXPECTED;
        // Both limits are needed: the source may have more channels or samples than the buffer
        // holds, or fewer than the job asks for.
        const DWORD channels = std::min<DWORD>(audio->GetChannelCount(), job.channels);
        const DWORD count = std::min<DWORD>(audio->GetCount(), chunk);
        for (DWORD channel = 0; channel < channels; ++channel) {
            const auto* source = static_cast<const float*>(audio->GetChannelBuffer(channel));
            if (source && count)
                std::memcpy(buffer->GetChannelBuffer(channel), source, count * sizeof(float));
        }
    }
    buffer->SetChannelLayout(job.channels, job.speakerMask);
    buffer->SetStart(from);
    return job.clip->AppendClipAudio(buffer.get());
}

// Records the finished file with media management, with the samples really rendered as its
// duration and a new identity as its source. End calls it after the flush, and a failure here
// becomes the job's status.
HRESULT CAudioRenderManager::RegisterClip(Job& job)
{
    tagVUSKQualityDescriptor quality{};
    quality.type = KQ_MT_AUDIO;
    quality.u.audio.samplerate = static_cast<double>(m_control.SampleRate());
    quality.u.audio.bitdepth = 24;
    quality.u.audio.format = 1;
    quality.u.audio.videoformat = static_cast<uint32_t>(AudioFrameRateFamily(m_control.FrameRateCode()));
    tagVUSKDataSource source{};
    source.planes = VUSK_PLANES_LEGACY;
    tagVUSKClipInfo info{};
    info.duration = job.done;
    info.sourceid = VUSK_SOURCE_IN_NAME;
    info.channelname = job.name.data();
    info.start = job.start;
    CoCreateGuid(&info.dsrcid);
    std::memcpy(info.umidlabel, VUSK_DEFAULT_UMID_LABEL, sizeof info.umidlabel);
    return ATBGRecordClipInfo(KQ_MT_AUDIO, static_cast<ULONG>(job.storage), job.name.c_str(), &quality, &source, &info,
                              1);
}

// Settles a job for good: final status, flush, registration, telling the clients, then deletion of
// a failed file. The order matters, since flush and registration can still turn success into
// failure and clients must hear the final status. Call it once per job and without the transport
// lock, as clients are called back.
void CAudioRenderManager::End(Job& job, bool forced)
{
    job.port = nullptr;
    // A job still pending was never finished, so it counts as aborted. `forced` adds jobs cut
    // short with a success status, except those given up by their client, which keep S_FALSE.
    if (job.status == kPending || (forced && job.done < job.length && SUCCEEDED(job.status) && job.status != 1))
        job.status = E_ABORT;
    if (job.status == S_OK && job.clip) {
        // Closed for writing: the file is whole under its name.
        if (const HRESULT hr = job.clip->FlushClip(); FAILED(hr))
            job.status = hr;
    }
    if (job.status == S_OK && job.clip && job.outputId == GUID_NULL) {
        // A rendering of a given port is a clip of its own: media management learns of it.
        if (const HRESULT hr = RegisterClip(job); FAILED(hr))
            job.status = hr;
    }
    const double rate = m_control.SampleRate();
    // The span covers what was rendered, not what was asked for: an aborted job that reached 4800
    // samples reports start to start + 4800.
    const tagKQTIMESPAN span = SampleSpan(job.start, job.start + job.done, rate);
    const bool failed = FAILED(job.status);
    // Moved out of the job so that the reference can be dropped below, before the file is deleted.
    // Clients of a failed job get no clip, since its file is about to go.
    platform::ComPtr<IKQHwAudioClip> clip = std::move(job.clip);
    for (const auto& client : job.clients)
        client->ClipRendered(job.status, job.name.empty() ? nullptr : job.name.c_str(), 0,
                             static_cast<ULONG>(job.storage), &span, failed ? nullptr : clip.get());
    job.clients.clear();
    job.descriptor = nullptr;
    const bool made = clip.get() != nullptr;
    clip = nullptr;
    // Without a clip no file was opened by this job, so nothing is deleted, and the name may even
    // be empty.
    if (failed && made) {
        if (CAudioMediaStorage* storage = m_control.Stores().At(static_cast<std::size_t>(job.storage)))
            storage->DeleteMediaFiles(job.name.c_str());
    }
}

// Progress is optional: without a host bar, or if the bar cannot be added, m_progressOpen stays
// false and rendering goes on unseen.
void CAudioRenderManager::OpenProgress()
{
    IKqProgressBar* bar = m_control.ProgressBar();
    if (!bar || m_progressOpen)
        return;
    DWORD item = 0;
    if (FAILED(bar->AddBar(m_control.ProgressTitle().c_str(), 0, &item)))
        return;
    bar->SetBarRange(item, 0, 100);
    m_progressItem = item;
    m_progressOpen = true;
}

// Both CancelRendering and RunJobs call this for the same run; the flag makes the second call do
// nothing.
void CAudioRenderManager::CloseProgress()
{
    IKqProgressBar* bar = m_control.ProgressBar();
    if (bar && m_progressOpen)
        bar->RemoveBar(m_progressItem);
    m_progressOpen = false;
}

// False means that the user has cancelled. Without a bar the answer is true, so that a run without
// progress display is not taken for a cancelled one.
bool CAudioRenderManager::ShowJob(std::size_t number, std::size_t count)
{
    IKqProgressBar* bar = m_control.ProgressBar();
    if (!bar || !m_progressOpen)
        return true;
    wchar_t text[128] = {};
    // The format text comes from the control and must take two ints in this order: the job's
    // number, then the number of jobs.
    std::swprintf(text, 128, m_control.ProgressFormat().c_str(), static_cast<int>(number), static_cast<int>(count));
    // The host answers E_ABORT once its user has cancelled the bar.
    return bar->SetBarCaption(m_progressItem, text) != E_ABORT;
}

bool CAudioRenderManager::ShowPercent(LONG percent)
{
    IKqProgressBar* bar = m_control.ProgressBar();
    if (!bar || !m_progressOpen)
        return true;
    return bar->SetBarPos(m_progressItem, percent, 0) != E_ABORT;
}

// The whole run, on the transport thread. It takes jobs off the list one at a time, prepares,
// renders and ends them, and stops at the first that does not complete. The lock guards list and
// status but is released around Prepare, RenderChunk, End and the callbacks, so that
// CancelRendering can get in between.
void CAudioRenderManager::RunJobs()
{
    SetThreadPriority(GetCurrentThread(), KQGetThreadPriority(kRenderThreadClass));
    std::unique_lock lock(m_control.m_transportLock);
    // Clear may have taken the start back before this thread woke up. It has already ended the
    // busy state, so the event alone is set.
    if (!m_running) {
        lock.unlock();
        SetEvent(m_doneEvent);
        return;
    }
    // Remembered so that the bit is cleared at the end only if this run was the one to set it.
    const LONG before = m_control.StateBits();
    m_control.SetStateBits(0x2);
    HRESULT result = S_OK;
    const std::size_t count = m_jobs.size();
    std::size_t number = 0;
    m_userCancelled = false;
    while ((m_control.StateBits() & 0x2) && !m_jobs.empty() && !m_control.ShutDown()) {
        // The job leaves the list but stays reachable through m_current, which is how
        // CancelRendering can abort it.
        m_current = m_jobs.front();
        m_jobs.erase(m_jobs.begin());
        JobPtr job = m_current;
        if (!ShowJob(++number, count)) {
            m_userCancelled = true;
            break;
        }
        if (!job->clients.empty() && (job->clients.front()->First(0) & 0x3) == 0x3) {
            job->status = S_FALSE; // its client gave it up
            lock.unlock();
            End(*job, false);
            lock.lock();
            m_current = nullptr;
            continue;
        }
        lock.unlock();
        HRESULT hr = Prepare(*job);
            if (FAILED(hr))
            ShowFailure(hr, job->name);
        lock.lock();
        // A cancel during Prepare has already set E_ABORT, which must not be overwritten with the
        // failure.
        if (FAILED(hr) && job->status == kPending)
            job->status = hr;
        // About a tenth of a second, and thus the delay until a cancel is noticed between chunks.
        // The division comes first, so 48000 gives 4800 and 44100 gives 4400.
        const DWORD block = m_control.SampleRate() / 1000 * 100;
        while (job->status == kPending && (m_control.StateBits() & 0x2) && !m_control.ShutDown()) {
            const LONGLONG done = job->done;
            lock.unlock();
            hr = RenderChunk(*job, block);
            lock.lock();
            if (job->status != kPending)
                break; // cancelled while the chunk was made
            if (FAILED(hr)) {
                job->status = hr;
                break;
            }
            // A full block is added and then limited to the length, which matches the shorter last
            // chunk: 9600 + 4800 with a length of 10000 becomes 10000, and the job is complete.
            job->done = std::min(job->length, done + block);
            if (job->done >= job->length)
                job->status = S_OK;
            // With 4800 of 48000 samples done this shows 10. The product is formed in 64 bits
            // before dividing.
            if (!ShowPercent(static_cast<LONG>(job->done * 100 / job->length))) {
                m_userCancelled = true;
                break;
            }
        }
        if (m_userCancelled)
            break;
        if (FAILED(job->status))
            result = job->status;
        // One job that did not complete ends the run. It stays in m_current for the clean-up
        // below, which also aborts the jobs still listed.
        if (job->status != S_OK)
            break;
        lock.unlock();
        End(*job, false);
        lock.lock();
        m_current = nullptr;
    }
    // Job, list and callbacks are taken together under the lock, so a cancel arriving from now on
    // finds none of them and cannot end a job twice.
    JobPtr current = std::exchange(m_current, nullptr);
    std::vector<JobPtr> rest;
    rest.swap(m_jobs);
    std::map<void*, KQRenderCompletion> callbacks;
    callbacks.swap(m_callbacks);
    // A run the user or a caller cancelled ends as aborted, not as a success of a kind.
    if (m_cancelled || m_userCancelled)
        result = E_ABORT;
    lock.unlock();
    if (current) {
        End(*current, true);
        // Catches what End decides itself: a job left pending by a shutdown turns into E_ABORT
        // there and becomes the result of the run.
        if (result == S_OK && FAILED(current->status))
            result = current->status;
    }
    for (const JobPtr& job : rest)
        End(*job, true);
    SetThreadPriority(GetCurrentThread(), KQGetThreadPriority(kTransportThreadClass));
    lock.lock();
    // Cleared after the jobs have been ended and before the callbacks run, so a callback that asks
    // for the render state no longer finds a run in progress.
    m_running = false;
    if (!(before & 0x2))
        m_control.ClearStateBits(0x2);
    CloseProgress();
    lock.unlock();
    for (const auto& [key, callback] : callbacks)
        if (callback)
            callback(key, result);
    // The busy state and the event come last: whoever waits for the event knows that the callbacks
    // have returned.
    KQBusyEnd(kRenderBusyKind);
    SetEvent(m_doneEvent);
}

} // namespace sonvar
