// The sample side of the audio source operator: its graph requests, the
// walk over the media pieces the project's media cache finds for its
// channel, and the project's media cache itself.
#include "audio_data.h"
#include "audio_reader.h"

#include <sonvar/audio_graph.h>

#include <corbel/content.h>
#include <harlen/parser_interfaces.h>
#include <pendra/alias_manager.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace sonvar {

namespace {

constexpr double kMaxPieceFrames = 0x7FFFFFFF;

CATBGRenderer& RendererOf(CATBGRenderer* renderer)
{
    return renderer ? *renderer : ATBGRenderer();
}

// Copies `frames` frames of `piece` (from its frame `from`) into `block` at
// its frame `to`, in the block's sample type.
void CopyFrames(IKQAudio* piece, DWORD from, CKQAudioData* block, DWORD to, DWORD frames, DWORD channels)
{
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

} // namespace

void CAudioReader::DropAliasManager()
{
    EnterCriticalSection(&m_lock);
    IAliasManager* manager = m_pAliasManager;
    m_pAliasManager = nullptr;
    LeaveCriticalSection(&m_lock);
    if (!manager)
        return;
    manager->DetachCallback(GetControllingUnknown());
    manager->Release();
}

HRESULT CAudioReader::OnHandleEvent(REFGUID eventId, void* data)
{
    const HRESULT handled = CBaseOper::OnHandleEvent(eventId, data);
    if (eventId == KQEVENT_ProjectOpen) {
        DropAliasManager();
        IAliasManager* manager = nullptr;
        const HRESULT hr =
            m_pContent ? m_pContent->GetService(CLSID_KQCacheManager, IID_IAliasManager,
                                                reinterpret_cast<void**>(&manager))
                       : KQContentGetCacheManager(&manager);
        if (FAILED(hr) || !manager)
            return SUCCEEDED(hr) ? E_POINTER : hr;
        manager->AttachCallback(GetControllingUnknown());
        EnterCriticalSection(&m_lock);
        m_pAliasManager = manager;
        BindSource();
        LeaveCriticalSection(&m_lock);
        return S_OK;
    }
    if (eventId == KQEVENT_ProjectClose) {
        CancelRenderRequests();
        DropAliasManager();
        return S_OK;
    }
    (void)handled;
    return S_OK;
}

HRESULT CAudioReader::OnRequestData(IUnknown*, tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data)
{
    if (!param || !data)
        return E_POINTER;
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
        const OVT_CONSUMER consumer = m_consumer;
        wchar_t name[64];
        std::wcsncpy(name, m_consumer.channel.name, 64);
        LeaveCriticalSection(&m_lock);
        // A conversion of this reader's span still being made: nothing can be produced yet.
        return RendererOf(m_pRenderer).FindRequest(name, consumer.start, consumer.length, kJobSampleRate) == S_OK
                   ? KQ_E_NO_DATA_NOW
                   : S_FALSE;
    }
    if (param->idRequest == KQGRAPHREQ_DROPALIASES) {
        EnterCriticalSection(&m_lock);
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
        const bool silent = m_layout == CAudioChannelConfig();
        LeaveCriticalSection(&m_lock);
        return silent ? S_FALSE : CBaseOper::OnRequestData(nullptr, param, data);
    }
    if (param->idRequest != KQGRAPHREQ_OBJECT && param->idRequest != KQGRAPHREQ_OBJECTVARIANT)
        return S_FALSE;
    const DWORD type = param->idDataType == KQDATATYPE_Audio16 ? WAVE_FORMAT_PCM : WAVE_FORMAT_IEEE_FLOAT;
    EnterCriticalSection(&m_lock);
    const HRESULT hr = ReadPieces(param, type, data);
    LeaveCriticalSection(&m_lock);
    return hr;
}

HRESULT CAudioReader::ReadPieces(const tagKQGRAPHPARAM* param, DWORD sampleType, tagKQGRAPHDATA* data)
{
    if (m_layout == CAudioChannelConfig())
        return S_FALSE;
    const double rate = m_dRate;
    const DWORD channels = m_layout.m_channels;
    const CKQTimeSpan requested(param->tsSpan);
    const auto first = static_cast<LONGLONG>(std::floor(requested.GetStart().GetSeconds() * rate));
    const auto end = static_cast<LONGLONG>(std::ceil(requested.GetStop().GetSeconds() * rate));
    if (end <= first)
        return S_FALSE;
    if (static_cast<double>(end - first) > kMaxPieceFrames)
        return E_INVALIDARG;
    // Timeline time to source time.
    const double offset = m_consumer.start - GetStartTime();
    tagKQAUDIOGRAPHPARAM request{};
    static_cast<tagKQGRAPHPARAM&>(request) = *param;
    request.cbSize = KQAUDIOGRAPHPARAM_SIZE;
    request.idDataType = KQDATATYPE_AudioFloat;
    request.dwChannels = channels;
    request.dwChannelMask = m_layout.m_mask;
    const tagVUSKChannelRecord channel{m_channel.id, m_channel.type};

    platform::ComPtr<CKQAudioData> block;
    HRESULT result = S_OK;
    bool any = false;
    for (LONGLONG position = first; position < end;) {
        const double at = static_cast<double>(position) / rate + offset;
        CDataSourceInfo info;
        double inPiece = 0.0, length = 0.0;
        GUID format = GUID_NULL;
        result = m_pAliasManager->LookupData(&channel, &request, at, &info, &inPiece, &length, &format);
        if (FAILED(result))
            break;
        const double pieceFrames = std::clamp(std::ceil(length * rate), 1.0, kMaxPieceFrames);
        const auto frames = static_cast<DWORD>(std::min<double>(pieceFrames, static_cast<double>(end - position)));
        platform::ComPtr<IKQAudioStreamParser> stream;
        if (result != KQ_S_NOCACHEDDATA && !info.files.empty() && info.files[0].pClip)
            info.files[0].pClip->QueryInterface(IID_IKQAudioStreamParser, stream.put_void());
        if (stream) {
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
            ULONG count = frames;
            const auto from = static_cast<LONGLONG>(std::llround(inPiece * rate));
            const HRESULT read = stream->ReadSamples(piece.get(), from, &count);
            if (FAILED(read)) {
                result = read;
                break;
            }
            CopyFrames(piece.get(), 0, block.get(), static_cast<DWORD>(position - first),
                       std::min<DWORD>(piece->GetCount(), frames), channels);
            any = true;
        }
        position += frames;
    }
    if (SUCCEEDED(result) && block && any) {
        data->pUnkResult = static_cast<IKQAudio*>(block.detach());
        return S_OK;
    }
    return FAILED(result) ? result : S_FALSE;
}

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
        data.pUnkResult->QueryInterface(IID_IKQAudio, reinterpret_cast<void**>(out));
        data.pUnkResult->Release();
    }
    return hr;
}

} // namespace sonvar
