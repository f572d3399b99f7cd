// The HW control's enumerators and wrappers of the lower HAL's objects, the
// sync position and the lower HAL's effect support.
#include "clips/video_clip.h"
#include "codec_manager.h"
#include "display.h"
#include "error.h"
#include "graph_ctrl.h"
#include "hw_control_ops.h"
#include "hw_control_parts.h"
#include "low_hal_wrappers.h"
#include "player_faces.h"
#include "stores/read_bitmap.h"
#include "stores/stores.h"
#include "trace_dump.h"

#include <corbel/cpm_helper.h>
#include <corbel/lower_hal.h>
#include <corbel/pixel_formats.h>
#include <corbel/registry_keys.h>
#include <corbel/video_formats.h>
#include <fennix/buffer_pools.h>
#include <fennix/debug_log.h>
#include <fennix/hw_enumerators.h>
#include <fennix/low_hal.h>
#include <kestral/pixel_format.h>
#include <kestral/pixel_format_ids.h>
#include <platform/com.h>
#include <platform/debug_output.h>
#include <platform/file.h>
#include <platform/mount_table.h>
#include <platform/registry.h>
#include <platform/text.h>

#include <sys/statvfs.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <new>
#include <vector>

namespace fennix {

// ---- the lower HAL's objects

STDMETHODIMP CFENNIXHwControl::EnumVideoInputs(IKQHwEnumVideoInputs** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    std::lock_guard hold(HalModuleLock());
    IKQLHwVideoIn* input = VideoInput();
    if (!input)
        return Missing();
    auto* list = new (std::nothrow) CLowHalEnumVideoIO(nullptr, input, nullptr);
    input->Release();
    if (!list)
        return E_OUTOFMEMORY;
    const HRESULT hr = list->QueryInterface(IID_IKQHwEnumVideoInputs, reinterpret_cast<void**>(out));
    static_cast<IKQHwEnumVideoInputs*>(list)->Release();
    return hr;
}

STDMETHODIMP CFENNIXHwControl::EnumVideoOutputs(IKQHwEnumVideoOutputs** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    std::lock_guard hold(HalModuleLock());
    IKQLHwVideoOut* output = VideoOutput();
    if (!output)
        return Missing();
    auto* list = new (std::nothrow) CLowHalEnumVideoIO(nullptr, nullptr, output);
    output->Release();
    if (!list)
        return E_OUTOFMEMORY;
    const HRESULT hr = list->QueryInterface(IID_IKQHwEnumVideoOutputs, reinterpret_cast<void**>(out));
    static_cast<IKQHwEnumVideoOutputs*>(list)->Release();
    return hr;
}

STDMETHODIMP CFENNIXHwControl::GetOutputValue(DWORD key, DWORD* value)
{
    if (!value)
        return E_POINTER;
    std::lock_guard hold(HalModuleLock());
    IKQLHwVideoOut* output = VideoOutput();
    if (!output)
        return Missing();
    const HRESULT hr = output->Op7(key, value);
    output->Release();
    return FAILED(hr) ? E_FAIL : hr;
}

STDMETHODIMP CFENNIXHwControl::GetInputValue(DWORD key, DWORD* value)
{
    if (!value)
        return E_POINTER;
    std::lock_guard hold(HalModuleLock());
    IKQLHwVideoIn* input = VideoInput();
    if (!input)
        return Missing();
    const HRESULT hr = input->Op7(key, value);
    input->Release();
    return FAILED(hr) ? E_FAIL : hr;
}

STDMETHODIMP CFENNIXHwControl::GetOutputSettings(tagKQHwIOSettings* settings)
{
    if (!settings)
        return E_POINTER;
    std::lock_guard hold(HalModuleLock());
    IKQLHwVideoOut* output = VideoOutput();
    if (!output)
        return Missing();
    tagKQHwVideoConnector connector{};
    connector.dwSize = sizeof connector;
    const HRESULT hr = output->GetConnector(&connector);
    output->Release();
    if (SUCCEEDED(hr))
        std::memcpy(settings, &connector, sizeof *settings);
    return hr;
}

STDMETHODIMP CFENNIXHwControl::SetOutputSettings(const tagKQHwIOSettings* settings)
{
    if (!settings)
        return E_POINTER;
    std::lock_guard hold(HalModuleLock());
    if (InCaptureMode())
        return S_OK;
    if (!m_graph)
        return Missing();
    const ULONG token = m_graph->ClaimResource(kResourceVideoOut);
    if (!token)
        return E_ACCESSDENIED;
    IKQLHwVideoOut* output = VideoOutput();
    HRESULT hr = Missing();
    if (output) {
        tagKQHwVideoConnector connector{};
        std::memcpy(&connector, settings, sizeof connector);
        hr = output->SelectConnector(&connector);
        output->Release();
    }
    m_graph->UnclaimResource(kResourceVideoOut, token);
    return hr;
}

STDMETHODIMP CFENNIXHwControl::GetSyncSource(IUnknown** source)
{
    if (!source)
        return E_POINTER;
    *source = nullptr;
    std::lock_guard hold(HalModuleLock());
    IKQLHwVideoOut* output = VideoOutput();
    if (!output)
        return Missing();
    IKQLHwSyncSource* sync = nullptr;
    output->QueryInterface(IID_IKQLHwSyncSource, reinterpret_cast<void**>(&sync));
    output->Release();
    auto* wrapper = new (std::nothrow) CLowHalSyncSource(sync);
    if (sync)
        sync->Release();
    if (!wrapper)
        return E_OUTOFMEMORY;
    *source = wrapper;
    return S_OK;
}

STDMETHODIMP CFENNIXHwControl::GetOutputConverter(IUnknown** converter)
{
    if (!converter)
        return E_POINTER;
    *converter = nullptr;
    std::lock_guard hold(HalModuleLock());
    IKQLHwVideoOut* output = VideoOutput();
    if (!output)
        return Missing();
    IKQLHwOutputConverter* lower = nullptr;
    output->QueryInterface(IID_IKQLHwOutputConverter, reinterpret_cast<void**>(&lower));
    output->Release();
    auto* wrapper = new (std::nothrow) CLowHalOutputConverterControl(0, lower, nullptr);
    if (lower)
        lower->Release();
    if (!wrapper)
        return E_OUTOFMEMORY;
    *converter = wrapper;
    return S_OK;
}

STDMETHODIMP CFENNIXHwControl::EnumDVEFilters(IKQHwEnumDVEFilters** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    return CreateDVEFilters(out);
}

STDMETHODIMP CFENNIXHwControl::GetLowerValue(DWORD* value)
{
    if (!value)
        return E_POINTER;
    if (!m_lower)
        return m_initialised ? E_FAIL : E_UNEXPECTED;
    return m_lower->Op12(value);
}

STDMETHODIMP CFENNIXHwControl::GetEffectsInfo(DWORD* record)
{
    if (!record)
        return E_POINTER;
    if (m_lower && SUCCEEDED(m_lower->Op22(record)))
        return S_OK;
    record[0] = 12;
    record[1] = 0;
    record[2] = 5;
    return E_FAIL;
}

STDMETHODIMP CFENNIXHwControl::TestStorage(DWORD value1, DWORD value2, const tagKQHwVideoStorageFormat* format,
                                           BOOL* first, BOOL* second)
{
    if (!first || !second)
        return E_POINTER;
    *first = *second = FALSE;
    if (!m_stores)
        return Missing();
    DWORD count = 0, secondCount = 0;
    const HRESULT hr =
        static_cast<CFENNIXStores*>(m_stores)->GetMaxStreamsForFormat(value1, value2, format, &count, &secondCount);
    if (FAILED(hr))
        return hr;
    *first = count > 0;
    *second = secondCount > 0;
    return S_OK;
}

STDMETHODIMP CFENNIXHwControl::GetLowerObject(IUnknown** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!m_lower)
        return Missing();
    return m_lower->Op20(out);
}

STDMETHODIMP_(BOOL) CFENNIXHwControl::HasHDXCapability()
{
    return m_lower ? m_lower->Op27() : FALSE;
}

namespace {

// The formats of the current mode's lower-HAL object, for the enumerators.
IKQHwEnumVideoFormats* ModeFormats(IKQLHwVideoIn* input, IKQLHwVideoOut* output)
{
    IKQHwEnumVideoFormats* formats = nullptr;
    if (input)
        input->EnumFormats(&formats);
    else if (output)
        output->EnumFormats(&formats);
    return formats;
}

} // namespace

HRESULT
CFENNIXHwControl::WithModeFormats(const tagKQHwVideoStorageFormat* format,
                                  const std::function<HRESULT(IKQHwEnumVideoFormats*, const tagKQHwVideoFormat&)>& make)
{
    std::lock_guard hold(HalModuleLock());
    tagKQHwVideoStorageFormat current{};
    GetVideoStorageFormat(&current);
    const bool capture = InCaptureMode();
    IKQLHwVideoIn* input = capture ? VideoInput() : nullptr;
    IKQLHwVideoOut* output = capture ? nullptr : VideoOutput();
    IKQHwEnumVideoFormats* formats = ModeFormats(input, output);
    const HRESULT hr = make(formats, format ? format->format : current.format);
    if (formats)
        formats->Release();
    if (input)
        input->Release();
    if (output)
        output->Release();
    return hr;
}

STDMETHODIMP CFENNIXHwControl::EnumStorageBitDepths(const tagKQHwVideoStorageFormat* format,
                                                    IKQHwEnumStorageBitDepths** out)
{
    if (!out)
        return E_POINTER;
    return WithModeFormats(format, [&](IKQHwEnumVideoFormats* formats, const tagKQHwVideoFormat& reference) {
        return CreateStorageBitDepths(formats, reference, out);
    });
}

STDMETHODIMP CFENNIXHwControl::EnumColorSpaces(const tagKQHwVideoStorageFormat* format, IKQHwEnumColorSpaces** out)
{
    if (!out)
        return E_POINTER;
    return WithModeFormats(format, [&](IKQHwEnumVideoFormats* formats, const tagKQHwVideoFormat& reference) {
        return CreateColorSpaces(formats, reference, out);
    });
}

STDMETHODIMP CFENNIXHwControl::EnumWorkingResolutions(const tagKQHwVideoStorageFormat* format,
                                                      IEnumKQHwVideoFormat** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    std::lock_guard hold(m_lock);
    tagKQHwVideoStorageFormat current{};
    GetVideoStorageFormat(&current);
    const tagKQHwVideoStorageFormat& used = format ? *format : current;
    IKQLHwVideoOut* output = VideoOutput();
    IKQHwEnumVideoFormats* formats = ModeFormats(nullptr, output);
    IKQHwEnumWorkingResolutions* list = nullptr;
    const HRESULT hr = CreateWorkingResolutions(formats, used.format, used.vcid, &list);
    if (formats)
        formats->Release();
    if (output)
        output->Release();
    // The enumerator begins with the same Next as the callers' list.
    *out = reinterpret_cast<IEnumKQHwVideoFormat*>(list);
    return hr;
}

// ---- sync and the lower HAL's effect support

STDMETHODIMP CFENNIXHwControl::GetInputPosition(int64_t* position)
{
    return GetInputPositionOf(position);
}

HRESULT CFENNIXHwControl::GetInputPositionOf(int64_t* position)
{
    if (!position)
        return E_POINTER;
    *position = 0;
    if (!m_nodeGraph)
        return S_FALSE;
    if (!m_graph)
        return Missing();
    return m_graph->GetInputPosition(position);
}

STDMETHODIMP CFENNIXHwControl::GetSyncStatusText(DWORD* flags, wchar_t* text, ULONG characters)
{
    if (!flags || !text)
        return E_POINTER;
    std::lock_guard hold(HalModuleLock());
    *flags = 0;
    if (characters)
        text[0] = L'\0';
    if (!m_graph)
        return Missing();
    const HRESULT hr = m_graph->GetSyncStatus(flags);
    if (FAILED(hr))
        return hr;
    const wchar_t* said = !(*flags & 8) ? L"Not locked" : (*flags & 2) ? L"Locked (Internal)" : L"";
    if (characters)
        platform::CopyTextToField(said, text, characters, platform::FieldFit::Cut);
    return S_OK;
}

LONG CFENNIXHwControl::QueryRTFXSupport(DWORD value)
{
    std::lock_guard hold(HalModuleLock());
    if (!m_nodeGraph || !m_lower)
        return 0;
    return static_cast<LONG>(m_lower->Op28(value));
}

DWORD CFENNIXHwControl::QueryStorageCaps(DWORD storage)
{
    if (!m_nodeGraph || !m_lower)
        return 3;
    return m_lower->Op28(storage);
}

BOOL CFENNIXHwControl::IsFormatUnsupported(BOOL check)
{
    tagKQLHwDescription description{};
    description.dwSize = sizeof description;
    if (!m_lower || FAILED(m_lower->GetDescription(&description)))
        return TRUE;
    if (!check)
        return FALSE;
    tagKQHwVideoStorageFormat current{};
    GetVideoStorageFormat(&current);
    IEnumKQHwVideoFormat* formats = nullptr;
    if (FAILED(GetVideoFormats(&formats)) || !formats)
        return TRUE;
    BOOL unsupported = TRUE;
    tagKQHwVideoFormat record{};
    record.dwSize = sizeof record;
    ULONG fetched = 0;
    while (formats->Next(1, &record, &fetched) == S_OK && fetched == 1) {
        if (record.idImageFormat == current.format.idImageFormat && !(record.dwAttributes & kHwNoHardwareFormat)) {
            unsupported = FALSE;
            break;
        }
        record = tagKQHwVideoFormat{};
        record.dwSize = sizeof record;
    }
    formats->Release();
    return unsupported;
}

} // namespace fennix
