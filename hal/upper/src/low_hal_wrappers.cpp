// The enumerator, sync-source and output-converter objects in front of the
// lower HAL: each operation goes to the lower object first and falls back to
// the fixed answer where it has none.
#include "low_hal_wrappers.h"

#include <platform/text.h>

#include <cwchar>
#include <mutex>

namespace fennix {
namespace {

// The id given out by the fallbacks of Op3 and Op5, and the one that Op4 accepts when the lower
// source has no answer.
constexpr LONG kOnlySyncSource = 1;
// Converter ids are not consecutive: the fallbacks know 1 and 100 and refuse anything else.
constexpr LONG kFirstConverter = 1;
constexpr LONG kSecondConverter = 100;
// The graph control's owner kind and resource kind of a video output.
constexpr LONG kOwnerPlayer = 8;
constexpr LONG kResourceVideoOutput = 4;

// Serialises the converter objects with the control's making of them.
std::recursive_mutex& ConverterLock()
{
    // One lock for all converter objects, made on first use. It has to be recursive because Op6
    // and Op7 call Op5 while already holding it.
    static std::recursive_mutex lock;
    return lock;
}

// Taking the array by reference carries the field's length along, so a text too long for the field
// is cut to fit.
template <size_t N> void Copy(wchar_t (&to)[N], const wchar_t* text)
{
    platform::CopyTextToField(text, to, platform::FieldFit::Cut);
}

} // namespace

// ---------------------------------------------------------------------------

CLowHalEnumVideoIO::CLowHalEnumVideoIO(LowerResourceOwner* owner, IKQLHwVideoIn* input, IKQLHwVideoOut* output)
    : m_owner(owner), m_input(input), m_output(output)
{
    // The enumerator keeps its own references to the objects it was made for and gives them back
    // in the destructor. The owner is not counted and must outlive the enumerator.
    if (m_input)
        m_input->AddRef();
    if (m_output)
        m_output->AddRef();
    // The result is dropped, as a constructor has none to give. If the lower object cannot
    // enumerate, both enumerators stay null and Next reports an empty list.
    Reset();
}

CLowHalEnumVideoIO::~CLowHalEnumVideoIO()
{
    // The enumerators came from the input or output, so they go before it.
    if (m_inputs)
        m_inputs->Release();
    if (m_outputs)
        m_outputs->Release();
    if (m_input) {
        // The owner is told while the enumerator still holds its reference, so the pointer passed
        // is valid during the call.
        if (m_owner)
            m_owner->ReleaseLowerInput(m_input);
        m_input->Release();
    }
    if (m_output) {
        // The other way round from the input: the resource is named by its kinds and not by
        // pointer, so the reference can go first.
        m_output->Release();
        if (m_owner)
            m_owner->ReleaseResource(0, kOwnerPlayer, kResourceVideoOutput);
    }
}

STDMETHODIMP CLowHalEnumVideoIO::Next(ULONG count, tagKQHwVideoConnector* items, ULONG* fetched)
{
    if (m_inputs)
        return m_inputs->Next(count, items, fetched);
    if (m_outputs)
        return m_outputs->Next(count, items, fetched);
    // Without a lower enumerator this behaves as an empty list. Next(1, items, &n) gives S_FALSE
    // with n = 0, a null pointer with a count of 1 gives E_POINTER, and a count of 0 gives
    // E_INVALIDARG.
    if (count && items && fetched) {
        *fetched = 0;
        return S_FALSE;
    }
    return count ? E_POINTER : E_INVALIDARG;
}

STDMETHODIMP CLowHalEnumVideoIO::Skip(ULONG count)
{
    if (m_inputs)
        return m_inputs->Skip(count);
    if (m_outputs)
        return m_outputs->Skip(count);
    return S_OK;
}

STDMETHODIMP CLowHalEnumVideoIO::Reset()
{
    // The old enumerator is dropped and a new one asked for, so connectors are listed afresh and
    // not merely rewound.
    if (m_inputs) {
        m_inputs->Release();
        m_inputs = nullptr;
    }
    if (m_outputs) {
        m_outputs->Release();
        m_outputs = nullptr;
    }
    HRESULT hr = S_OK;
    // An input takes precedence; the output is asked only when there is no input.
    if (m_input)
        hr = m_input->EnumConnectors(&m_inputs);
    else if (m_output)
        hr = m_output->EnumConnectors(&m_outputs);
    // A failing call may still have left a pointer behind. Both are cleared so that Next and Skip
    // take their empty-list path.
    if (FAILED(hr)) {
        if (m_inputs)
            m_inputs->Release();
        if (m_outputs)
            m_outputs->Release();
        m_inputs = nullptr;
        m_outputs = nullptr;
        return hr;
    }
    if (m_inputs)
        return m_inputs->Reset();
    if (m_outputs)
        return m_outputs->Reset();
    return hr;
}

// ---------------------------------------------------------------------------

CLowHalSyncSource::CLowHalSyncSource(IKQLHwSyncSource* lower) : m_lower(lower)
{
    if (m_lower)
        m_lower->AddRef();
}

CLowHalSyncSource::~CLowHalSyncSource()
{
    if (m_lower)
        m_lower->Release();
}

STDMETHODIMP_(LONG) CLowHalSyncSource::Op1()
{
    // Both a missing lower source and a lower answer of -1 mean no answer and become 1. Any other
    // count, 0 included, is passed on.
    const LONG count = m_lower ? m_lower->Op1() : -1;
    return count == -1 ? 1 : count;
}

STDMETHODIMP CLowHalSyncSource::Op2(LONG index, tagKQLHwSyncSourceInfo* info)
{
    if (!info)
        return E_POINTER;
    if (index != 1)
        return E_FAIL;
    const HRESULT hr = m_lower ? m_lower->Op2(1, info) : E_NOTIMPL;
    // The fallback goes through Op3 with index 0, so a lower source that lacks Op2 but has Op3
    // still describes itself.
    return hr == E_NOTIMPL ? Op3(0, info) : hr;
}

STDMETHODIMP CLowHalSyncSource::Op3(LONG index, tagKQLHwSyncSourceInfo* info)
{
    if (!info)
        return E_POINTER;
    // E_NOTIMPL alone brings the fixed answer; any other lower result, failures included, goes
    // back unchanged. The fixed answer does not look at the index.
    const HRESULT hr = m_lower ? m_lower->Op3(index, info) : E_NOTIMPL;
    if (hr != E_NOTIMPL)
        return hr;
    info->dwId = kOnlySyncSource;
    Copy(info->szName, L"None");
    Copy(info->szDescription, L"None");
    return S_OK;
}

STDMETHODIMP CLowHalSyncSource::Op4(LONG id)
{
    const HRESULT hr = m_lower ? m_lower->Op4(id) : E_NOTIMPL;
    if (hr != E_NOTIMPL)
        return hr;
    // Nothing is stored: with a single source, selecting it changes nothing and any other id is
    // refused.
    return id == kOnlySyncSource ? S_OK : E_FAIL;
}

STDMETHODIMP CLowHalSyncSource::Op5(LONG* id)
{
    if (!id)
        return E_POINTER;
    const HRESULT hr = m_lower ? m_lower->Op5(id) : E_NOTIMPL;
    if (hr != E_NOTIMPL)
        return hr;
    *id = kOnlySyncSource;
    return S_OK;
}

// ---------------------------------------------------------------------------

CLowHalOutputConverterControl::CLowHalOutputConverterControl(LONG kind, IKQLHwOutputConverter* lower,
                                                             ConverterPlayer* player)
    : m_kind(kind), m_lower(player ? lower : nullptr), m_player(player)
{
    // Tests the member and not the argument: without a player the member is null, and a reference
    // taken on the argument would not be released. The player itself is not counted.
    if (m_lower)
        m_lower->AddRef();
}

CLowHalOutputConverterControl::~CLowHalOutputConverterControl()
{
    if (m_lower)
        m_lower->Release();
}

STDMETHODIMP CLowHalOutputConverterControl::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (iid != IID_IUnknown && iid != IID_IKQLHwOutputConverter)
        return E_NOINTERFACE;
    *out = static_cast<IKQLHwOutputConverter*>(this);
    AddRef();
    return S_OK;
}

STDMETHODIMP CLowHalOutputConverterControl::Op1(LONG* first, LONG* second, const tagKQHwVideoFormat* format)
{
    std::lock_guard hold(ConverterLock());
    // The lower converter gets the pointers unchecked; the null test below guards the fixed answer
    // alone.
    const HRESULT hr = m_lower ? m_lower->Op1(first, second, format) : E_NOTIMPL;
    if (hr != E_NOTIMPL)
        return hr;
    if (!first || !second)
        return E_POINTER;
    *first = *second = 1;
    return S_OK;
}

STDMETHODIMP CLowHalOutputConverterControl::Op2(LONG* first, LONG* second)
{
    std::lock_guard hold(ConverterLock());
    const HRESULT hr = m_lower ? m_lower->Op2(first, second) : E_NOTIMPL;
    if (hr != E_NOTIMPL)
        return hr;
    // The fixed pair is 100 and 1. CProxyNode reads a first code of 100 as "the second one is in
    // force", so the pair amounts to code 1.
    if (!first || !second)
        return E_POINTER;
    *first = kSecondConverter;
    *second = 1;
    return S_OK;
}

STDMETHODIMP CLowHalOutputConverterControl::Op3(LONG* first, LONG* second)
{
    std::lock_guard hold(ConverterLock());
    const HRESULT hr = m_lower ? m_lower->Op3(first, second) : E_NOTIMPL;
    if (hr != E_NOTIMPL)
        return hr;
    if (!first || !second)
        return E_POINTER;
    *first = kSecondConverter;
    *second = 1;
    return S_OK;
}

STDMETHODIMP CLowHalOutputConverterControl::Op4(LONG id)
{
    std::lock_guard hold(ConverterLock());
    LONG a = 0, b = 0;
    // Op2 serves as a probe and its values are not used. Any result but E_NOTIMPL means the lower
    // HAL has converters of its own, so the player must be brought to rest before one is selected.
    if (m_lower && m_player && m_lower->Op2(&a, &b) != E_NOTIMPL) {
        if (m_player->IsOutputInCaptureMode()) {
            // The converter changes between two capture sessions.
            HRESULT hr = m_player->SetCaptureMode(false, false, false);
            if (SUCCEEDED(hr))
                hr = m_lower->Op4(id);
            // Capture is switched on again even if switching it off or selecting failed. The
            // earlier failure is the one reported; the result of switching on counts only when the
            // selection worked.
            const HRESULT again = m_player->SetCaptureMode(true, true, true);
            return FAILED(hr) ? hr : again;
        }
        // Outside capture mode a player in any state but stopped is refused before anything has
        // been touched.
        if (m_player->GetState() != 1)
            return KQHW_E_NOT_STOPPED;
        const HRESULT stopped = m_player->StopVideoOutput();
        const HRESULT hr = m_lower->Op4(id);
        // An output is started again only if this call managed to stop it. The caller gets the
        // result of the selection, not of the restart.
        if (SUCCEEDED(stopped))
            m_player->StartVideoOutput();
        return hr;
    }
    // With no lower converters there is nothing to switch, so the two fixed ids are merely
    // accepted.
    return id == kFirstConverter || id == kSecondConverter ? S_OK : E_FAIL;
}

STDMETHODIMP CLowHalOutputConverterControl::Op5(LONG id, tagKQLHwOutputConverterInfo* info,
                                                const tagKQHwVideoFormat* format)
{
    std::lock_guard hold(ConverterLock());
    const HRESULT hr = m_lower ? m_lower->Op5(id, info, format) : E_NOTIMPL;
    if (hr != E_NOTIMPL)
        return hr;
    if (!info)
        return E_POINTER;
    if (id != kFirstConverter && id != kSecondConverter)
        return E_FAIL;
    info->dwId = static_cast<DWORD>(id);
    const bool noneFirst = m_kind == kConverterKindNoneFirst;
    // For kind 64, id 1 is "NONE" and id 100 "NATIVE"; for any other kind the names swap. Traced
    // for kind 64 and id 100: false == true is false, hence "NATIVE".
    Copy(info->szName, (id == kFirstConverter) == noneFirst ? L"NONE" : L"NATIVE");
    return S_OK;
}

STDMETHODIMP CLowHalOutputConverterControl::Op6(LONG index, tagKQLHwOutputConverterInfo* info,
                                                const tagKQHwVideoFormat* format)
{
    std::lock_guard hold(ConverterLock());
    const HRESULT hr = m_lower ? m_lower->Op6(index, info, format) : E_NOTIMPL;
    if (hr != E_NOTIMPL)
        return hr;
    if (!info)
        return E_POINTER;
    // Op5 asks the lower converter again before using the fixed text, so a lower HAL that lacks
    // Op6 but has Op5 still supplies its own description.
    return index == 0 ? Op5(kFirstConverter, info, format) : E_FAIL;
}

STDMETHODIMP CLowHalOutputConverterControl::Op7(LONG index, tagKQLHwOutputConverterInfo* info,
                                                const tagKQHwVideoFormat* format)
{
    std::lock_guard hold(ConverterLock());
    const HRESULT hr = m_lower ? m_lower->Op7(index, info, format) : E_NOTIMPL;
    if (hr != E_NOTIMPL)
        return hr;
    if (!info)
        return E_POINTER;
    // The counterpart of Op6: index 0 here leads to id 100, where Op6 leads to id 1.
    return index == 0 ? Op5(kSecondConverter, info, format) : E_FAIL;
}

} // namespace fennix
