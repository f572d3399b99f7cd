// The HW control's capture operations.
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

// ---- capture

STDMETHODIMP CFENNIXHwControl::SetCaptureMode(BOOL on, const tagKQHwVideoStorageFormat* format)
{
    // Declared outside the locked block because they carry the result of leaving capture mode to
    // the publishing step after it.
    DWORD effects = 0;
    bool publish = false;
    HRESULT hr;
    {
        std::lock_guard hold(HalModuleLock());
        if (!m_graph || !m_stores)
            return Missing();
        // Both sides are reduced to TRUE or FALSE, as a BOOL may hold another non-zero value.
        // Asking for the mode already in force succeeds before the player or the stores are looked
        // at.
        if ((InCaptureMode() ? TRUE : FALSE) == (on ? TRUE : FALSE))
            return S_OK;
        CFENNIXPlayerFace* player = Player();
        if (!player)
            return Missing();
        if (static_cast<CFENNIXStores*>(m_stores)->IsRecording())
            return E_FAIL;
        LONG state = 0;
        // The player must be stopped for entering and for leaving. A state that cannot be read
        // counts as not stopped.
        if (FAILED(player->GetState(&state)) || state != kPlayerStopped)
            return KQHW_E_NOT_STOPPED;
        tagKQHwVideoStorageFormat current{};
        GetVideoStorageFormat(&current);
        tagKQHwVideoStorageFormat used = current;
        // The caller's format is taken only if its video configuration and its kHwNoHardwareFormat
        // bit equal the current ones. Otherwise the current format is used and no error is given.
        if (format && format->format.videoConfig == current.format.videoConfig &&
            (format->format.dwAttributes & kHwNoHardwareFormat) == (current.format.dwAttributes & kHwNoHardwareFormat))
            used = *format;
        if (on) {
            hr = m_graph->EnterCaptureMode(used);
        } else {
            // `effects` is filled here and published only on success, so a failed leave does not
            // announce effect support.
            hr = m_graph->LeaveCaptureMode(m_context, &used, m_nodeGraph, &effects);
            publish = SUCCEEDED(hr);
        }
    }
    // After the HAL-wide lock is left: the value's listeners may call back into the HAL.
    if (publish)
        PublishEffectSupport(effects);
    return hr;
}

STDMETHODIMP CFENNIXHwControl::IsHalInCaptureMode(BOOL* capturing, tagKQHwVideoStorageFormat* copy)
{
    if (!capturing)
        return E_POINTER;
    std::lock_guard hold(HalModuleLock());
    *capturing = InCaptureMode() ? TRUE : FALSE;
    // The format is optional and is filled in either mode.
    if (copy)
        GetVideoStorageFormat(copy);
    return S_OK;
}

STDMETHODIMP CFENNIXHwControl::GetInputSettings(tagKQHwIOSettings* settings)
{
    if (!settings)
        return E_POINTER;
    if (!m_graph)
        return m_initialised ? E_FAIL : E_UNEXPECTED;
    std::lock_guard hold(HalModuleLock());
    // Saved settings are answered only outside capture mode; while capturing, the connector is
    // read from the input again.
    const bool capture = InCaptureMode();
    // Settings count as saved once their third word was filled.
    if (m_inputSettings.dwWords[2] != 0 && !capture) {
        *settings = m_inputSettings;
        return S_OK;
    }
    if (!capture) {
        CFENNIXPlayerFace* player = Player();
        LONG state = 0;
        // The hardware is read outside capture only with a stopped player. Having no player at all
        // is no obstacle.
        if (player && (FAILED(player->GetState(&state)) || state != kPlayerStopped))
            return KQHW_E_NOT_STOPPED;
    }
    IKQLHwVideoIn* input = VideoInput();
    if (!input)
        return Missing();
    tagKQHwVideoConnector connector{};
    connector.dwSize = sizeof connector;
    const HRESULT hr = input->GetConnector(&connector);
    // Released before the result is tested, so the reference from VideoInput() is dropped on both
    // paths.
    input->Release();
    if (FAILED(hr))
        return hr;
    tagKQHwIOSettings read{};
    // The connector record is copied bytewise into the settings record, so a change in the size of
    // either one has to stop the build.
    static_assert(sizeof connector == sizeof read);
    std::memcpy(&read, &connector, sizeof read);
    *settings = read;
    // Stored only after a successful read; a failed one leaves both the saved settings and the
    // caller's record untouched.
    m_inputSettings = read;
    return S_OK;
}

// While capturing, the player leaves capture mode, the settings change, and the player enters it
// again; the result is then that of the second switch. Settings whose third word is zero do not
// count as saved, so the next GetInputSettings outside capture reads the hardware.
STDMETHODIMP CFENNIXHwControl::SetInputSettings(const tagKQHwIOSettings* settings)
{
    if (!settings)
        return E_POINTER;
    std::lock_guard hold(HalModuleLock());
    CFENNIXPlayerFace* player = InCaptureMode() ? Player() : nullptr;
    if (player)
        player->SetCaptureMode(FALSE, FALSE, TRUE);
    m_inputSettings = *settings;
    if (player)
        return player->SetCaptureMode(TRUE, TRUE, FALSE);
    return S_OK;
}

STDMETHODIMP CFENNIXHwControl::SetPlaybackRate(double rate)
{
    std::lock_guard hold(HalModuleLock());
    // An unchanged rate returns early, which spares a running capture the switch out and back in.
    if (rate == m_rate)
        return S_OK;
    // Compared with S_OK because an unsupported rate is answered with S_FALSE, which SUCCEEDED
    // would accept.
    if (IsRateSupported(rate) != S_OK)
        return E_FAIL;
    CFENNIXPlayerFace* player = InCaptureMode() ? Player() : nullptr;
    if (player)
        player->SetCaptureMode(FALSE, FALSE, TRUE);
    m_rate = rate;
    if (player)
        return player->SetCaptureMode(TRUE, TRUE, FALSE);
    return S_OK;
}

STDMETHODIMP CFENNIXHwControl::IsRateSupported(double rate)
{
    if (!m_lower)
        return Missing();
    return m_lower->Op30(rate) ? S_OK : S_FALSE;
}

} // namespace fennix
