// The audio source operator: binding to a consumer, its project properties
// and application state, its faces and its saved state.
#include "audio_reader.h"

#include "module_instance.h"

#include <sonvar/audio_graph.h>

#include <corbel/content.h>
#include <corbel/frame_rate_conversion.h>
#include <corbel/media_node.h>
#include <corbel/stream_helper.h>
#include <ovt/media_source.h>
#include <ovt/model_manager.h>
#include <platform/file.h>
#include <platform/sync.h>
#include <platform/variant.h>
#include <vusk/audio_qf_cache.h>
#include <vusk/channels.h>
#include <vusk/records.h>
#include <vusk/source_models.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>
#include <cstddef>
#include <cwchar>
#include <new>

// The media cache's audio qualities read the reader's requests as their own.
static_assert(sizeof(sonvar::KQReaderAudioRequest) == sizeof(tagQFAUDIOREQUEST));
// GCC warns about offsetof on types that are not standard-layout; the warning is silenced for
// these checks only.
_Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Winvalid-offsetof\"")
static_assert(offsetof(sonvar::KQReaderAudioRequest, sampleRate) == offsetof(tagQFAUDIOREQUEST, sampleRate));
static_assert(offsetof(sonvar::KQReaderAudioRequest, videoFormat) == offsetof(tagQFAUDIOREQUEST, videoFormat));
_Pragma("GCC diagnostic pop")

namespace sonvar {

namespace {

inline constexpr wchar_t kCaptureBitDepth[] = L"Project Audio Capture Bit Depth";
inline constexpr wchar_t kProjectFrameRate[] = L"Project Frame Rate";

// The frame-rate family of a project frame-rate property (10 when missing).
int FrameRateFamily(IKQContent* content)
{
    VARIANT value;
    VariantInit(&value);
    LONG format = KQTF_SMPTE_NTSC_NDF;
    // Without a content object the property is read through the overload that takes none.
    const HRESULT hr = content ? KQContentGetProperty(content, kProjectFrameRate, &value)
                               : KQContentGetProperty(kProjectFrameRate, &value);
    if (SUCCEEDED(hr)) {
        VARIANT number;
        VariantInit(&number);
        // A value that cannot be turned into an integer leaves the NTSC default in place.
        if (SUCCEEDED(VariantChangeType(&number, &value, 0, VT_I4)))
            format = number.lVal;
    }
    VariantClear(&value);
    return AudioFrameRateFamily(format);
}

// Reads the first value only. `out` is untouched on failure, so a caller's default survives.
bool ReadInteger(const VARIANT* values, ULONG count, LONG& out)
{
    if (count < 1 || !values)
        return false;
    VARIANT number;
    VariantInit(&number);
    if (FAILED(VariantChangeType(&number, &values[0], 0, VT_I4)))
        return false;
    out = number.lVal;
    return true;
}

// Times are compared exactly, which works because SetConsumer passes two spans snapped by the same
// function. Names match when both are null or both have the same text.
bool SameConsumer(const OVT_CONSUMER& a, const OVT_CONSUMER& b)
{
    const bool sameName = (!a.sourceName && !b.sourceName) ||
                          (a.sourceName && b.sourceName && std::wcscmp(a.sourceName, b.sourceName) == 0);
    return sameName && a.channel.type == b.channel.type && std::wcscmp(a.channel.name, b.channel.name) == 0 &&
           a.start == b.start && a.length == b.length;
}

// The consumer's span snapped outwards to whole samples of `rate`.
void SnapToSamples(OVT_CONSUMER& consumer, double rate)
{
    // The start rounds down and the end up, so the span never loses part of a sample. At 48000 Hz
    // a span from 0.48 to 2.4 samples becomes 0 to 3.
    const double first = std::floor(consumer.start * rate);
    const double last = std::ceil((consumer.start + consumer.length) * rate);
    consumer.start = first / rate;
    consumer.length = (last - first) / rate;
}

// Steps back from an interface object to the reader that contains it. This holds only while the
// face is a member of a CAudioReader and `offset` belongs to that very member.
template <class Face> CAudioReader* OwnerOf(const Face* face, std::size_t offset)
{
    return reinterpret_cast<CAudioReader*>(reinterpret_cast<char*>(const_cast<Face*>(face)) - offset);
}

} // namespace

_Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Winvalid-offsetof\"")
CAudioReader* CAudioReader::XKQAudioSource::Owner() const
{
    return OwnerOf(this, offsetof(CAudioReader, m_xKQAudioSource));
}
CAudioReader* CAudioReader::XOvtConsumer::Owner() const
{
    return OwnerOf(this, offsetof(CAudioReader, m_xOvtConsumer));
}
CAudioReader* CAudioReader::XMFTimeWindow::Owner() const
{
    return OwnerOf(this, offsetof(CAudioReader, m_xMFTimeWindow));
}
CAudioReader* CAudioReader::XKQGraphDataAliases::Owner() const
{
    return OwnerOf(this, offsetof(CAudioReader, m_xKQGraphDataAliases));
}
CAudioReader* CAudioReader::XSourceMediaInfo::Owner() const
{
    return OwnerOf(this, offsetof(CAudioReader, m_xSourceMediaInfo));
}
_Pragma("GCC diagnostic pop")

void CAudioReader::Setup()
{
    // Paired with ObjectDestroyed() in the destructor.
    ObjectCreated();
    // The critical section may be entered again by the thread that holds it, and methods here call
    // each other with it held.
    InitializeCriticalSection(&m_lock);
    EnableXThreadNotification(FALSE);
    CreatePortOut(kAudioOutputPort, 2, &m_pOutput, nullptr, KQPORT_OUTPUT);
    SetFxMode(1);
    SetFxClass(0);
    SetFxId(CLSID_AudioReader);
    // Puts the consumer in a state that OvtReleaseConsumer can be given later, even if none is
    // ever set.
    OvtInitConsumer(&m_consumer, nullptr);
    m_consumer.length = 0.0;
    CAudioReader::RegisterContentProperties();
}

CAudioReader::CAudioReader()
{
    Setup();
}

CAudioReader::CAudioReader(CAudioReader& other, bool bind)
{
    // Copies the other reader's settings and, if asked, binds to the same consumer. The two locks
    // are never held together, so two readers copying each other cannot block one another.
    Setup();
    EnterCriticalSection(&other.m_lock);
    m_window = other.m_window;
    m_layout = other.m_layout;
    m_bSourceLength = other.m_bSourceLength;
    m_nConversionMode.store(other.m_nConversionMode.load());
    OVT_CONSUMER consumer{};
    // A copy of its own is needed, because each reader releases its consumer. If copying fails,
    // the new reader is left without one.
    const bool copy = bind && other.m_bConsumerSet && SUCCEEDED(OvtCopyConsumer(&consumer, &other.m_consumer));
    LeaveCriticalSection(&other.m_lock);
    if (copy) {
        EnterCriticalSection(&m_lock);
        OvtReleaseConsumer(&m_consumer);
        m_consumer = consumer;
        m_bConsumerSet = true;
        BindSource();
        LeaveCriticalSection(&m_lock);
    }
}

CAudioReader::~CAudioReader()
{
    // The registrations, the alias manager and the listener go first, while the source, the
    // consumer and the lock still exist. The lock is deleted only after them.
    CAudioReader::UnregisterContentProperties();
    DropAliasManager();
    DestroyChannelListener();
    if (m_pSource)
        m_pSource->Release();
    OvtReleaseConsumer(&m_consumer);
    DeleteCriticalSection(&m_lock);
    ObjectDestroyed();
}

STDMETHODIMP CAudioReader::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    // The faces are member objects, not base classes, so they are matched by hand before anything
    // else is asked.
    IUnknown* face = nullptr;
    if (riid == IID_IKQAudioSource)
        face = &m_xKQAudioSource;
    else if (riid == IID_IOvtConsumer)
        face = &m_xOvtConsumer;
    else if (riid == IID_IKQSourceWindow)
        face = &m_xMFTimeWindow;
    else if (riid == IID_IKQGraphDataAliases)
        face = &m_xKQGraphDataAliases;
    else if (riid == IID_IKQSourceMediaInfo)
        face = &m_xSourceMediaInfo;
    if (!face) {
        const HRESULT callback = QueryAliasCallback(riid, ppv);
        // Only E_NOINTERFACE passes the question on to the base class; any other result of the
        // alias callback is final.
        return callback == E_NOINTERFACE ? CBaseOper::QueryInterface(riid, ppv) : callback;
    }
    face->AddRef();
    *ppv = face;
    return S_OK;
}

void CAudioReader::ReadRate(double& rate)
{
    VARIANT value;
    VariantInit(&value);
    const HRESULT hr = m_pContent ? KQContentGetProperty(m_pContent, KQPROP_ProjectAudioSampleRate, &value)
                                  : KQContentGetProperty(KQPROP_ProjectAudioSampleRate, &value);
    if (SUCCEEDED(hr)) {
        VARIANT number;
        VariantInit(&number);
        // `rate` keeps the caller's value when the property is missing, not a number or below
        // 1000: 44100 is taken, 44.1 is not.
        if (SUCCEEDED(VariantChangeType(&number, &value, 0, VT_R8)) && number.dblVal >= 1000.0)
            rate = number.dblVal;
    }
    VariantClear(&value);
}

HRESULT CAudioReader::RegisterContentProperties()
{
    // The current values are read here, because a registration is for later changes. Both
    // frame-rate families start as the project's, and registering stops at the first failure.
    ReadRate(m_dRate);
    VARIANT value;
    VariantInit(&value);
    if (SUCCEEDED(KQContentGetProperty(kCaptureBitDepth, &value))) {
        LONG depth = 0;
        if (ReadInteger(&value, 1, depth) && depth > 0)
            m_nCaptureBitDepth = static_cast<ULONG>(depth);
    }
    VariantClear(&value);
    m_nProjectFamily = m_nSourceFamily = FrameRateFamily(nullptr);
    HRESULT hr = RegisterProperty(KQPROP_ProjectAudioSampleRate);
    for (const wchar_t* name : {kCaptureBitDepth, kProjectFrameRate, kAppStateName})
        if (SUCCEEDED(hr))
            hr = RegisterProperty(name);
    return hr;
}

HRESULT CAudioReader::UnregisterContentProperties()
{
    // Runs through every name, including those a failed registration never reached.
    for (const wchar_t* name : {KQPROP_ProjectAudioSampleRate, kCaptureBitDepth, kProjectFrameRate, kAppStateName})
        UnregisterProperty(name);
    return S_OK;
}

// Attaches the reader to the media source of its consumer. Callers hold m_lock. Without a
// consumer, or with a channel that is not audio, there is nothing to bind and the result is S_OK.
HRESULT CAudioReader::BindSource()
{
    if (!m_bConsumerSet || m_consumer.channel.type != OVT_CHANNELTYPE_AUDIO)
        return S_OK;
    // The stored consumer itself is changed, so GetConsumer hands out the snapped span.
    SnapToSamples(m_consumer, m_dRate);

    // The old source keeps its reference until the lookup is over, so a source that serves both
    // bindings is not destroyed in between.
    IOvtTCMediaSource* previous = m_pSource;
    m_pSource = nullptr;
    const HRESULT hr =
        OvtGetMediaSource(&m_consumer, IID_IOvtTCMediaSource, reinterpret_cast<void**>(&m_pSource), nullptr);
    if (FAILED(hr)) {
        m_pSource = nullptr;
        if (previous)
            previous->Release();
        return hr;
    }
    m_layout.SetTrackFormat(AudioTrackFormatFromName(m_consumer.channel.name));
    // Reset before the mapping, so that the former source's channel does not remain when
    // VUSKFromOVT fails.
    m_channel = KQReaderChannel{};
    tagVUSKChannel media{};
    if (m_pSource && SUCCEEDED(VUSKFromOVT(m_pSource, &m_consumer.channel, &media)))
        m_channel = {media.id, static_cast<LONG>(media.type)};
    double duration = 0.0;
    OnGetDuration(&duration);
    // A duration of 5 seconds grows to a consumer length of 8, while one of 10 is kept unless
    // m_bSourceLength is set.
    if (m_bSourceLength || duration < m_consumer.length)
        OnSetDuration(m_consumer.length);
    if (m_channel.id != GUID_NULL)
        RegisterChannelListener();
    // Aliases made for the previous source no longer apply.
    m_bAliasesValid = FALSE;
    if (previous)
        previous->Release();
    return hr;
}

HRESULT CAudioReader::SetConsumer(const OVT_CONSUMER* consumer)
{
    if (!consumer)
        return E_POINTER;
    EnterCriticalSection(&m_lock);
    // The stored span is on the sample grid: the new one is compared snapped.
    OVT_CONSUMER snapped = *consumer;
    // `snapped` is a plain copy that shares the caller's pointers, so it is only compared and
    // never released.
    SnapToSamples(snapped, m_dRate);
    if (m_bConsumerSet && SameConsumer(m_consumer, snapped)) {
        LeaveCriticalSection(&m_lock);
        return S_OK;
    }
    OVT_CONSUMER copy{};
    // Copied before anything is given up: if this fails, the old consumer and its binding stay.
    HRESULT hr = OvtCopyConsumer(&copy, consumer);
    if (SUCCEEDED(hr)) {
        // Must come before BindSource, which replaces m_channel and may register a new listener.
        UnregisterChannelListener();
        OvtReleaseConsumer(&m_consumer);
        m_consumer = copy;
        m_bConsumerSet = true;
        hr = BindSource();
    }
    LeaveCriticalSection(&m_lock);
    // Called after the lock is released, since both reach into other objects, the renderer and the
    // output port.
    CancelRenderRequests();
    NotifyOutputChanged(TRUE);
    return hr;
}

HRESULT CAudioReader::GetConsumer(OVT_CONSUMER* consumer)
{
    if (!consumer)
        return E_POINTER;
    EnterCriticalSection(&m_lock);
    const HRESULT hr = OvtCopyConsumer(consumer, &m_consumer);
    LeaveCriticalSection(&m_lock);
    return FAILED(hr) ? hr : S_OK;
}

HRESULT CAudioReader::GetMediaSource(IOvtTCMediaSource** source)
{
    if (!source)
        return E_POINTER;
    // The reference is added under the lock, so a rebinding on another thread cannot release the
    // source between the read and the AddRef. An unbound reader gives null with S_OK.
    EnterCriticalSection(&m_lock);
    *source = m_pSource;
    if (m_pSource)
        m_pSource->AddRef();
    LeaveCriticalSection(&m_lock);
    return S_OK;
}

HRESULT CAudioReader::GetFormat(CAudioChannelConfig* layout)
{
    if (!layout)
        return E_POINTER;
    EnterCriticalSection(&m_lock);
    *layout = m_layout;
    LeaveCriticalSection(&m_lock);
    return S_OK;
}

HRESULT CAudioReader::SetFormat(const CAudioChannelConfig* layout)
{
    if (!layout)
        return E_POINTER;
    EnterCriticalSection(&m_lock);
    if (!(*layout == m_layout))
        m_layout = *layout;
    LeaveCriticalSection(&m_lock);
    return S_OK;
}

HRESULT CAudioReader::GetSpan(tagKQTIMESPAN* span)
{
    if (!span)
        return E_POINTER;
    EnterCriticalSection(&m_lock);
    const double rate = m_dRate;
    // Both ends round to the nearest sample: 0.50001 seconds at 48000 Hz is 24000.48 and becomes
    // 24000.
    const double start = std::round(m_window.GetStart().GetSeconds() * rate);
    const double stop = std::round(m_window.GetStop().GetSeconds() * rate);
    LeaveCriticalSection(&m_lock);
    *span = CKQTimeSpan(KQTF_AUDIO_SAMPLES, start, stop, rate);
    return S_OK;
}

HRESULT CAudioReader::SetTimeWindow(const tagKQTIMESPAN* span)
{
    if (!span)
        return E_POINTER;
    const CKQTimeSpan window(*span);
    EnterCriticalSection(&m_lock);
    // Aliases are made for one window, so they lapse only when it really changes.
    if (window != m_window) {
        m_window = window;
        m_bAliasesValid = FALSE;
    }
    LeaveCriticalSection(&m_lock);
    return S_OK;
}

HRESULT CAudioReader::GetMaxTimeWindow(tagKQTIMESPAN* span)
{
    if (!span)
        return E_POINTER;
    // The window counts from the consumer's start: it runs from 0 to the consumer's length,
    // wherever that lies in the source.
    EnterCriticalSection(&m_lock);
    *span = CKQTimeSpan(0.0, m_consumer.length);
    LeaveCriticalSection(&m_lock);
    return S_OK;
}

LONG CAudioReader::SetConversionMode(LONG mode)
{
    // The mode is atomic and is read elsewhere without the lock; the lock here guards the alias
    // flag.
    const LONG old = m_nConversionMode.exchange(mode);
    if (old != mode) {
        EnterCriticalSection(&m_lock);
        m_bAliasesValid = FALSE;
        LeaveCriticalSection(&m_lock);
    }
    return old;
}

LONG CAudioReader::GetConversionMode()
{
    return m_nConversionMode.load();
}

HRESULT CAudioReader::SetSourceFrameRate(tagKQTIMEFORMAT format)
{
    if (!IsMediaBasedTimeFormat(format))
        return E_INVALIDARG;
    // Formats are reduced to their family first, so a change within one family keeps the aliases
    // valid.
    const int family = AudioFrameRateFamily(format);
    EnterCriticalSection(&m_lock);
    if (family != m_nSourceFamily) {
        m_nSourceFamily = family;
        m_bAliasesValid = FALSE;
    }
    LeaveCriticalSection(&m_lock);
    return S_OK;
}

double CAudioReader::GetSourceFrameRate()
{
    EnterCriticalSection(&m_lock);
    const int family = m_nSourceFamily;
    LeaveCriticalSection(&m_lock);
    // A time of zero is built only to ask its format for the tick rate.
    return CKQTime(static_cast<tagKQTIMEFORMAT>(family), 0.0).GetTicksPerSecond();
}

// Converts seconds between source and project time: `up` goes from source to project, otherwise
// back. `out` is written only on success.
HRESULT CAudioReader::MapTime(double in, double* out, bool up)
{
    if (!out)
        return E_POINTER;
    // The values are gathered under one lock so that they belong together; the conversion then
    // runs without it.
    EnterCriticalSection(&m_lock);
    const double rate = m_dRate;
    const auto source = static_cast<tagKQTIMEFORMAT>(m_nSourceFamily);
    const auto project = static_cast<tagKQTIMEFORMAT>(m_nProjectFamily);
    const CKQTime start(m_consumer.start);
    LeaveCriticalSection(&m_lock);
    const int mode = static_cast<int>(m_nConversionMode.load());
    // Each result is built in its own format: assignment copies the seconds only.
    CKQTime upResult(project, CKQTime(0.0), rate);
    CKQTime downResult(source, CKQTime(0.0));
    CKQTime& result = up ? upResult : downResult;
    const HRESULT hr =
        up ? KQFRCnvSrcToDst2(mode, CKQTime(0.0), start, CKQTime(source, CKQTime(in)), result)
           : KQFRCnvDstToSrc2(mode, CKQTime(0.0), start, CKQTime(project, CKQTime(in), rate), result);
    if (FAILED(hr))
        return hr;
    *out = result.GetSeconds();
    return S_OK;
}

double CAudioReader::ProjectRate()
{
    EnterCriticalSection(&m_lock);
    const double rate = m_dRate;
    LeaveCriticalSection(&m_lock);
    return rate;
}

HRESULT CAudioReader::QualityFamily(const GUID& quality, int& family)
{
    // Set before any return, so `family` is defined even when the lookup fails.
    family = KQTF_AUDIO_SAMPLES;
    // A lookup that names no quality gives no capture family.
    if (quality == GUID_NULL)
        return S_OK;
    tagVUSKQualityDescriptor descriptor{};
    const HRESULT hr = VUSKGetQualityDescriptor(KQ_MT_AUDIO, quality, &descriptor);
    if (FAILED(hr))
        return hr;
    family = static_cast<int>(descriptor.u.audio.videoformat);
    return S_OK;
}

int CAudioReader::AliasFamily()
{
    EnterCriticalSection(&m_lock);
    const int family = m_nAliasFamily;
    LeaveCriticalSection(&m_lock);
    return family;
}

BOOL CAudioReader::AliasesValid()
{
    EnterCriticalSection(&m_lock);
    const BOOL valid = m_bAliasesValid;
    LeaveCriticalSection(&m_lock);
    return valid;
}

void CAudioReader::SetSourceLength(BOOL value)
{
    EnterCriticalSection(&m_lock);
    m_bSourceLength = value;
    LeaveCriticalSection(&m_lock);
}

ULONG CAudioReader::CaptureBitDepth()
{
    EnterCriticalSection(&m_lock);
    const ULONG depth = m_nCaptureBitDepth;
    LeaveCriticalSection(&m_lock);
    return depth;
}

HRESULT CAudioReader::OnNewSampleRate()
{
    // Starting from the present rate means that an unusable property changes nothing.
    double rate = ProjectRate();
    ReadRate(rate);
    bool changed = false;
    EnterCriticalSection(&m_lock);
    if (rate != m_dRate) {
        m_dRate = rate;
        changed = true;
        // The stored span lies on the old rate's sample grid, and binding snaps it to the new one.
        // This needs a named channel and is left out while m_bSourceLength is set.
        if (!m_bSourceLength && m_consumer.channel.name[0]) {
            UnregisterChannelListener();
            BindSource();
        }
    }
    LeaveCriticalSection(&m_lock);
    if (changed) {
        CancelRenderRequests();
        NotifyOutputChanged(TRUE);
    }
    return S_OK;
}

HRESULT CAudioReader::OnPropertyChanged(const wchar_t* name, ULONG count, const VARIANT* values)
{
    // The base class sees every change first, including names this reader does not handle.
    CBaseOper::OnPropertyChanged(name, count, values);
    if (!name)
        return S_OK;
    LONG value = 0;
    if (std::wcscmp(name, kAppStateName) == 0) {
        if (!ReadInteger(values, count, value))
            return S_OK;
        if (value & kAppStateSuspended) {
            // The exchange returns the previous state, so only the first notice after a suspension
            // binds again; repeated active notices do nothing.
            m_bFailed.exchange(TRUE);
        } else if (m_bFailed.exchange(FALSE)) {
            // Leaving the suspended state: the reader attaches to its source
            // again and its consumers look for its media anew.
            EnterCriticalSection(&m_lock);
            BindSource();
            LeaveCriticalSection(&m_lock);
            NotifyOutputChanged(TRUE);
        }
    } else if (std::wcscmp(name, KQPROP_ProjectAudioSampleRate) == 0) {
        OnNewSampleRate();
    } else if (std::wcscmp(name, kCaptureBitDepth) == 0) {
        // Zero or negative depths are ignored and the last valid one stays.
        if (ReadInteger(values, count, value) && value > 0) {
            EnterCriticalSection(&m_lock);
            m_nCaptureBitDepth = static_cast<ULONG>(value);
            LeaveCriticalSection(&m_lock);
        }
    } else if (std::wcscmp(name, kProjectFrameRate) == 0) {
        if (ReadInteger(values, count, value)) {
            EnterCriticalSection(&m_lock);
            m_nProjectFamily = AudioFrameRateFamily(value);
            LeaveCriticalSection(&m_lock);
        }
    }
    return S_OK;
}

// With `invalidate` FALSE, consumers are told only if the aliases had already lapsed; with TRUE
// they always are. A reader without an output port has nobody to tell.
HRESULT CAudioReader::NotifyOutputChanged(BOOL invalidate)
{
    if (!m_pOutput)
        return S_OK;
    EnterCriticalSection(&m_lock);
    if (invalidate)
        m_bAliasesValid = FALSE;
    const bool notify = !m_bAliasesValid;
    // Released before Notify, so that the graph is not called with the lock held.
    LeaveCriticalSection(&m_lock);
    if (!notify)
        return S_OK;
    ++m_nOutputNotices;
    tagKQGRAPHNOTIFICATION notification;
    KQGraphNotifyDirtyInit(&notification, CKQTimeSpan::Days, 0x80000018);
    return m_pOutput->Notify(nullptr, &notification);
}

HRESULT CAudioReader::OnClone(REFIID riid, IUnknown** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    auto* copy = new (std::nothrow) CAudioReader(*this, true);
    if (!copy)
        return E_OUTOFMEMORY;
    // QueryInterface takes the caller's reference and Release drops the one from creation. If the
    // interface is refused, the Release destroys the copy.
    const HRESULT hr = copy->QueryInterface(riid, reinterpret_cast<void**>(out));
    copy->Release();
    return hr;
}

HRESULT CAudioReader::OnSaveState(IStream* stream, BOOL clearDirty)
{
    CKQStreamHelper helper(stream);
    // The base class's state is wrapped in a chunk, whose id OnLoadState uses to tell this layout
    // from the older one.
    HRESULT hr = helper.ChunkWriteOpen(KQCHUNK_POSA, KQVERSION_1030);
    if (FAILED(hr))
        return hr;
    hr = CBaseOper::OnSaveState(stream, clearDirty);
    if (FAILED(hr))
        return hr;
    return helper.ChunkWriteClose();
}

HRESULT CAudioReader::OnLoadState(IStream* stream)
{
    CKQStreamHelper helper(stream);
    ULONG id = 0, version = 0;
    HRESULT hr = helper.ChunkPeekHeader(&id, &version);
    if (SUCCEEDED(hr) && id == KQCHUNK_POSA) {
        hr = helper.ChunkReadOpen(KQCHUNK_POSA, &version);
        if (SUCCEEDED(hr)) {
            hr = CBaseOper::OnLoadState(stream);
            // The chunk is closed even when its content failed to load. The first error is the one
            // reported.
            const HRESULT closed = helper.ChunkReadClose();
            if (SUCCEEDED(hr))
                hr = closed;
        }
    } else {
        // The older layout: the framework's state, a GUID and one more chunk.
        hr = CBaseOper::OnLoadState(stream);
        GUID skipped{};
        if (SUCCEEDED(hr))
            hr = helper.GetGUID(&skipped);
        if (SUCCEEDED(hr))
            hr = helper.SkipChunk();
    }
    SetDirtyState(0);
    return hr;
}

HRESULT CAudioReader::OnGetSizeMax(ULARGE_INTEGER* size)
{
    if (!size)
        return E_POINTER;
    return CBaseOper::OnGetSizeMax(size);
}

namespace {

// Guards the conversion folder, which all readers in the module share. The clock is a single
// atomic pointer and needs no lock; while it is null the system time is used.
std::mutex g_folderLock;
std::wstring g_conversionFolder;
std::atomic<void (*)(FILETIME*)> g_conversionClock{nullptr};

} // namespace

void CAudioReader::SetConversionClock(void (*clock)(FILETIME* now))
{
    g_conversionClock.store(clock);
}

namespace {

// Folds the 64-bit time into 16 bits by combining its four halves with exclusive or: low
// 0x12345678 and high 0x01DA0002 give 0x4594. Values can repeat, so MakeConversionPath still looks
// for existing files.
unsigned ConversionHash()
{
    FILETIME now{};
    if (auto* clock = g_conversionClock.load())
        clock(&now);
    else
        GetSystemTimeAsFileTime(&now);
    return static_cast<unsigned>(
        (now.dwLowDateTime ^ (now.dwLowDateTime >> 16) ^ now.dwHighDateTime ^ (now.dwHighDateTime >> 16)) & 0xFFFF);
}

std::wstring Tail(double rate, unsigned hash)
{
    wchar_t tail[32];
    // The rate is cut to whole thousands: 44100 with hash 0x4594 gives "@44-4594". At most ten
    // digits and four hex digits fit well within 32 characters.
    std::swprintf(tail, std::size(tail), L"@%u-%04x", static_cast<unsigned>(static_cast<ULONGLONG>(rate) / 1000),
                  hash);
    return tail;
}

} // namespace

std::wstring CAudioReader::ConversionTail(double rate)
{
    return Tail(rate, ConversionHash());
}

void CAudioReader::SetConversionFolder(const wchar_t* folder)
{
    std::lock_guard<std::mutex> hold(g_folderLock);
    g_conversionFolder = folder ? folder : L"";
}

// Builds folder, name, tail and extension: take.wav at 48000 Hz may become take@48-4594.wav. The
// buffer holds an empty string after a failure past the argument checks.
HRESULT CAudioReader::MakeConversionPath(const wchar_t* source, double rate, wchar_t* buffer, size_t capacity,
                                         BOOL withoutExtension)
{
    if (!source || !buffer)
        return E_POINTER;
    if (capacity == 0)
        return E_INVALIDARG;
    buffer[0] = L'\0';
    wchar_t drive[_MAX_DRIVE] = {}, dir[_MAX_DIR] = {}, name[_MAX_FNAME] = {}, ext[_MAX_EXT] = {};
    if (_wsplitpath_s(source, drive, _MAX_DRIVE, dir, _MAX_DIR, name, _MAX_FNAME, ext, _MAX_EXT) != 0)
        return STG_E_INVALIDNAME;
    std::wstring folder;
    {
        // The folder is copied so that the lock is not held while the disk is searched.
        std::lock_guard<std::mutex> hold(g_folderLock);
        folder = g_conversionFolder;
    }
    // The source's whole folder, drive and all, unless the project has one for converted media.
    if (folder.empty())
        folder = std::wstring(drive) + dir;
    else if (folder.back() != L'/')
        folder += L'/';
    unsigned hash = ConversionHash();
    // Never an existing file's name: the hash steps on until the name is free.
    for (unsigned tries = 0; tries <= 0xFFFF; ++tries, hash = (hash + 1) & 0xFFFF) {
        std::wstring path = folder + name + Tail(rate, hash);
        if (!withoutExtension)
            path += ext;
        // The terminating null needs room too. The tail's length does not depend on the hash, so
        // another try would not fit either.
        if (path.size() + 1 > capacity)
            return STG_E_INVALIDNAME;
        if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES)
            continue;
        std::wmemcpy(buffer, path.c_str(), path.size() + 1);
        return S_OK;
    }
    // Reached only when all 65536 hashes are taken.
    return STG_E_FILEALREADYEXISTS;
}

namespace {

// A reader without a renderer of its own uses the one ATBGRenderer() returns.
CATBGRenderer& CAudioReaderRenderer(CATBGRenderer* renderer)
{
    return renderer ? *renderer : ATBGRenderer();
}

} // namespace

// The list is emptied under the lock and the requests are released after it. Once an id has left
// the list no other thread finds it there, so it is released once.
void CAudioReader::CancelRenderRequests()
{
    EnterCriticalSection(&m_lock);
    std::vector<ULONG> ids;
    for (int i = 0; i < m_requests.GetSize(); ++i)
        ids.push_back(static_cast<ULONG>(m_requests.GetAt(i)));
    m_requests.RemoveAll();
    LeaveCriticalSection(&m_lock);
    for (ULONG id : ids)
        CAudioReaderRenderer(m_pRenderer).ReleaseRequest(id, this);
}

// Collects the finished requests of one kind. The result is S_OK, KQ_S_JOB_PENDING while one is
// still running, or a request's failure, which outranks pending.
HRESULT CAudioReader::ReapRequests(LONG kind)
{
    CATBGRenderer& renderer = CAudioReaderRenderer(m_pRenderer);
    HRESULT result = S_OK;
    std::vector<ULONG> finished;
    EnterCriticalSection(&m_lock);
    // Runs backwards because RemoveAt shifts the later entries down.
    for (int i = m_requests.GetSize() - 1; i >= 0; --i) {
        const auto id = static_cast<ULONG>(m_requests.GetAt(i));
        LONG found = kJobNone;
        const HRESULT status = renderer.GetRequestStatus(id, &found);
        // Requests of other kinds stay listed, but one the renderer no longer knows is dropped
        // whatever its kind.
        if (found != kind && status != E_UNEXPECTED)
            continue;
        if (status == kRequestPending) {
            if (result == S_OK)
                result = KQ_S_JOB_PENDING;
            continue;
        }
        // A final status (or a request the renderer no longer knows) leaves the list.
        if (status != S_OK && status != E_UNEXPECTED)
            result = status;
        finished.push_back(id);
        m_requests.RemoveAt(i);
    }
    LeaveCriticalSection(&m_lock);
    for (ULONG id : finished)
        renderer.ReleaseRequest(id, this);
    return result;
}

HRESULT CAudioReader::AddRenderRequest(tagATBGRequest& request)
{
    // The lock covers both the renderer's acceptance and the entry in the list, so
    // CancelRenderRequests on another thread cannot run between them and miss the request.
    EnterCriticalSection(&m_lock);
    const HRESULT hr = CAudioReaderRenderer(m_pRenderer).AddRequest(this, &request);
    if (SUCCEEDED(hr) && !m_requests.Add(static_cast<LONG>(request.id))) {
        LeaveCriticalSection(&m_lock);
        // A request that could not be listed is withdrawn, since neither cancelling nor reaping
        // would ever find it.
        CAudioReaderRenderer(m_pRenderer).ReleaseRequest(request.id, this);
        return E_OUTOFMEMORY;
    }
    LeaveCriticalSection(&m_lock);
    return hr;
}

int CAudioReader::PendingRequestCount()
{
    EnterCriticalSection(&m_lock);
    const int count = m_requests.GetSize();
    LeaveCriticalSection(&m_lock);
    return count;
}

HRESULT CreateAudioReader(REFIID riid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    auto* reader = new (std::nothrow) CAudioReader();
    if (!reader)
        return E_OUTOFMEMORY;
    // As in OnClone, the caller's reference comes from QueryInterface, and the Release frees the
    // reader if that fails.
    const HRESULT hr = reader->QueryInterface(riid, out);
    reader->Release();
    return hr;
}

} // namespace sonvar
