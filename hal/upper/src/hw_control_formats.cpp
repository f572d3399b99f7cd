// The HW control's video formats and capabilities.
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

namespace {

constexpr UINT kFormatErrorId = 47;

// The format flag of a format without ancillary lines.
constexpr DWORD kHwNoAncillaryLines = 0x200;

// Format kinds: a custom raster, and the high-definition kind.
constexpr LONG kHwCustomKind = 1;
constexpr LONG kHwHighDefinitionKind = 64;

} // namespace

// ---- formats

STDMETHODIMP CFENNIXHwControl::GetVideoFormats(IEnumKQHwVideoFormat** formats)
{
    if (!formats)
        return E_POINTER;
    *formats = nullptr;
    IKQHwEnumVideoFormats* list = nullptr;
    HRESULT hr;
    if (InCaptureMode()) {
        IKQLHwVideoIn* input = VideoInput();
        if (!input)
            return Missing();
        hr = input->EnumFormats(&list);
        input->Release();
    } else {
        IKQLHwVideoOut* output = VideoOutput();
        if (!output)
            return Missing();
        hr = output->EnumFormats(&list);
        output->Release();
    }
    // The lower HAL's enumerator begins with the same Next as the callers' list.
    *formats = reinterpret_cast<IEnumKQHwVideoFormat*>(list);
    return hr;
}

STDMETHODIMP CFENNIXHwControl::GetVideoStorageFormat(tagKQHwVideoStorageFormat* format)
{
    if (!format)
        return E_POINTER;
    std::lock_guard hold(m_formatLock);
    *format = m_hasStorageFormat ? m_storageFormat : tagKQHwVideoStorageFormat{};
    if (!m_hasStorageFormat)
        format->dwSize = sizeof *format;
    return m_hasStorageFormat ? S_OK : S_FALSE;
}

STDMETHODIMP CFENNIXHwControl::SetVideoStorageFormat(const tagKQHwVideoStorageFormat* given)
{
    if (!given)
        return E_POINTER;
    // The HAL-wide lock serialises format changes; the format lock is taken
    // only around the format itself, never while other objects are called.
    std::lock_guard hold(HalModuleLock());
    ClearErrors();
    tagKQHwVideoStorageFormat format = *given;
    format.format.dwAncillaryLines = (format.format.dwAttributes & kHwNoAncillaryLines)
                                         ? 0
                                         : static_cast<DWORD>(KQHWGetAncillaryDataHeight(
                                               static_cast<LONG>(format.format.dwWidth),
                                               static_cast<LONG>(format.format.dwHeight), format.format.idImageFormat));
    bool forced = false;
    {
        std::lock_guard formatHold(m_formatLock);
        forced = m_formatChanged;
        m_formatChanged = false;
        m_applyForced = forced;
        if (!forced && m_hasStorageFormat && std::memcmp(&format, &m_storageFormat, sizeof format) == 0)
            return S_OK;
    }
    if (!m_graph || !m_stores) {
        AddErrorMessage(kFormatErrorId, nullptr, Missing());
        return Missing();
    }
    CFENNIXPlayerFace* player = Player();
    if (!player) {
        AddErrorMessage(kFormatErrorId, nullptr, Missing());
        return Missing();
    }
    const HRESULT hr = ApplyStorageFormat(format);
    if (FAILED(hr))
        AddErrorMessage(kFormatErrorId, nullptr, hr);
    return hr;
}

HRESULT CFENNIXHwControl::ApplyStorageFormat(const tagKQHwVideoStorageFormat& wanted)
{
    CFENNIXPlayerFace* player = Player();
    const bool capture = InCaptureMode();
    tagKQHwVideoStorageFormat format = wanted;
    bool outputStopped = false;
    if (capture) {
        player->SetCaptureMode(FALSE, FALSE, TRUE);
    } else {
        LONG state = 0;
        if (FAILED(player->GetState(&state)) || state != kPlayerStopped)
            return KQHW_E_NOT_STOPPED;
        outputStopped = SUCCEEDED(player->StopVideoOutput());
    }
    tagKQHwVideoFormat compatible{};
    compatible.dwSize = sizeof compatible;
    if (FAILED(KQHWGetMaxWorkingResCompatibleFormat(&format.format, &compatible, this)))
        compatible = format.format;
    CFENNIXBufferPools::Instance().ClearAllocations();
    const bool hardwareEffects = m_graph->HardwareEffectsFlag();
    DWORD effects = 0;
    bool effectsKnown = false;
    HRESULT hr = S_OK;
    if (!capture) {
        // The output chain is built again for the new format.
        m_graph->ResetOutputChain();
        hr = m_graph->ConfigureVideoFormat(0, &format, &effects);
        effectsKnown = SUCCEEDED(hr);
        if (hr == KQHW_E_RES_NOT_SUPPORTED) {
            m_nodeGraph = false;
            hr = S_OK;
        } else if (SUCCEEDED(hr)) {
            m_nodeGraph = true;
        }
        if (SUCCEEDED(hr)) {
            m_lower->Op6(m_nodeGraph ? 1 : 0);
            DWORD option = 0;
            m_lowerOption4 = SUCCEEDED(m_lower->Op12(&option)) && (option & 0x4);
        }
    }
    if (SUCCEEDED(hr)) {
        const BOOL reinitialise = m_applyForced || hardwareEffects != m_graph->HardwareEffectsFlag();
        hr = player->SetFormats(&compatible, &format, reinitialise);
        if (SUCCEEDED(hr))
            m_graph->ResetCodecs();
    }
    if (SUCCEEDED(hr)) {
        tagKQHwVideoStorageFormat old{};
        {
            std::lock_guard formatHold(m_formatLock);
            old = m_storageFormat;
            m_storageFormat = format;
            m_hasStorageFormat = true;
        }
        DWORD flags = 0;
        ComputeCapabilities(format, &flags);
        if (!m_nodeGraph)
            flags &= ~0x6u;
        {
            std::lock_guard formatHold(m_formatLock);
            m_capabilities[2] = flags;
        }
        if (!m_graph->GpuFlag())
            CFENNIXBufferPools::Instance().Reset(1);
        ReadyBufferPools();
        if (capture) {
            player->SetCaptureMode(TRUE, TRUE, FALSE);
        } else if (m_playlists) {
            m_playlists->SetVideoFormats(&old, &format);
        }
    }
    if (effectsKnown)
        PublishEffectSupport(effects);
    if (outputStopped)
        player->StartVideoOutput();
    return hr;
}

STDMETHODIMP CFENNIXHwControl::EnumCompressionFormats(const tagKQHwVideoFormat* format,
                                                      IEnumKQHwVideoCompressionFormat** compressions, double frameRate,
                                                      LONG value)
{
    if (!compressions)
        return E_POINTER;
    *compressions = nullptr;
    UHALCodecManager* codecs = m_graph ? m_graph->CodecManager() : nullptr;
    if (!codecs)
        return E_UNEXPECTED;
    tagKQHwVideoStorageFormat current{};
    GetVideoStorageFormat(&current);
    tagKQHwVideoFormat used = format ? *format : current.format;
    IKQHwEnumVideoCompressionFormats* list = nullptr;
    const HRESULT hr =
        codecs->EnumCompressionFormats(&used, &list, frameRate, (value & 1) ? TRUE : FALSE, (value & 2) ? TRUE : FALSE);
    // The codec manager's enumerator begins with the same Next as the callers' list.
    *compressions = reinterpret_cast<IEnumKQHwVideoCompressionFormat*>(list);
    return hr;
}

STDMETHODIMP CFENNIXHwControl::IsFixedSizeCompression(DWORD vcid, BOOL* fixed)
{
    if (!fixed)
        return E_POINTER;
    SWCodecManager* codecs = m_faces->CodecManager();
    if (!codecs)
        return E_POINTER;
    *fixed = codecs->IsFixedSizeCompression(vcid);
    return S_OK;
}

HRESULT CFENNIXHwControl::ComputeCapabilities(const tagKQHwVideoStorageFormat& format, DWORD* out)
{
    DWORD flags = 0;
    {
        std::lock_guard formatHold(m_formatLock);
        flags = m_capabilities[2] & ~0x5FC1u;
    }
    DWORD c = 0;
    if (m_lower && FAILED(m_lower->GetStorageCapabilities(&c, &format)))
        c = 0;
    const bool noHardware = (format.format.dwAttributes & kHwNoHardwareFormat) != 0;
    const LONG kind = format.format.videoConfig;
    if (c & 0x400)
        flags |= 0x1;
    if (c & 0x200)
        flags |= 0x4000;
    if (m_nodeGraph && !noHardware && kind != kHwCustomKind && (c & 2))
        flags |= 0x40;
    if (kind == kHwHighDefinitionKind && !noHardware) {
        if (c & 4)
            flags |= (c & 8) ? 0x180 : 0x80;
        if (c & 0x10)
            flags |= (c & 0x20) ? 0x600 : 0x200;
    }
    flags |= 0x1800;
    flags |= 0x2000;
    if (kind == kHwCustomKind || noHardware)
        flags &= ~0x2001u;
    if (!m_graph || !m_graph->GpuFlag())
        flags &= ~0x2000u;
    flags &= ~0x26u;
    if (CFENNIXDisplay* display = m_graph ? m_graph->Display() : nullptr) {
        if (display->HasViewerDisplay() || ((c & 2) && m_nodeGraph && display->AttemptedViewer()))
            flags |= 0x20;
        if (display->IsViewerActive())
            flags |= 0x2;
        if ((c & 2) && m_nodeGraph && display->IsExternalOutputOn())
            flags |= 0x4;
    }
    flags = (m_nodeGraph && (c & 1)) ? (flags | 0x1000000) : (flags & ~0x1000000u);
    CFENNIXPlayerFace* player = Player();
    flags = (player && player->PlayerFlag()) ? (flags | 0x8000) : (flags & ~0x8000u);
    *out = flags;
    return S_OK;
}

STDMETHODIMP CFENNIXHwControl::GetCapabilities(DWORD* record, const tagKQHwVideoStorageFormat* format)
{
    if (!record)
        return E_POINTER;
    tagKQHwVideoStorageFormat used{};
    if (format && format->dwSize == sizeof *format)
        used = *format;
    else
        GetVideoStorageFormat(&used);
    DWORD flags = 0;
    ComputeCapabilities(used, &flags);
    {
        std::lock_guard hold(m_formatLock);
        m_capabilities[2] = flags;
    }
    record[0] = 12;
    record[1] = 1;
    record[2] = flags;
    return S_OK;
}

STDMETHODIMP CFENNIXHwControl::SetOutputOptions(const DWORD* record)
{
    if (!record)
        return E_POINTER;
    std::lock_guard hold(HalModuleLock());
    const DWORD flags = record[1];
    if (CFENNIXDisplay* display = m_graph ? m_graph->Display() : nullptr) {
        if ((flags & 0x8) && !m_displayStarted) {
            m_displayStarted = SUCCEEDED(display->StartExternalOutput(0, 0));
        } else if ((flags & 0x10) && m_displayStarted) {
            display->StopExternalOutput(FALSE, FALSE);
            m_displayStarted = false;
        }
    }
    if (!m_lower)
        return Missing();
    DWORD option = 0;
    m_lower->Op12(&option);
    DWORD word = option & ~0x28u;
    if ((option & 0x4) && (flags & 0x100))
        word |= 0x8;
    if ((option & 0x10) && (flags & 0x400))
        word |= 0x20;
    m_lower->Op13(word);
    DWORD again = 0;
    m_lower->Op12(&again);
    if (again != option) {
        std::lock_guard formatHold(m_formatLock);
        m_formatChanged = true;
    }
    return S_OK;
}

} // namespace fennix
