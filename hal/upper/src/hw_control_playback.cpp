// The HW control's information, playlists and play state.
#include "clips/video_clip.h"
#include "codec_manager.h"
#include "display.h"
#include "error.h"
#include "graph_ctrl.h"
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

// Entry types a playlist takes without an expression object.
constexpr DWORD kRenderTypes = (1u << 0) | (1u << 4) | (1u << 5) | (1u << 9);
// Bit n stands for entry type n: the render types are 0, 4, 5 and 9, which makes 0x231, and adding
// type 8 makes 0x331. PrepareImagePlaylist adds an entry of that type 8.
constexpr DWORD kPlaylistTypes = kRenderTypes | (1u << 8);
// The range FlushAll gives each playlist's streams.
constexpr int64_t kFlushAllStart = -7659183038LL;
// SetRange takes this as a duration, so counted from kFlushAllStart the range ends at 15318366076.
constexpr int64_t kFlushAllEnd = 22977549114LL;

// Whether an entry may go to a playlist: an expression, or one of the types.
bool EntryAccepted(const tagKQHwPlaylistEntry& entry, DWORD types)
{
    // An entry with an expression passes whatever its type. Otherwise the type must be below 32,
    // tested first because a larger shift is undefined, and its bit must be set: type 8 without an
    // expression is refused by RenderEntry but accepted by SetPlaylistEntry.
    return entry.pExpression || (entry.dwType < 32 && (types & (1u << entry.dwType)));
}

} // namespace

// ---- information, playlists and play state

STDMETHODIMP CFENNIXHwControl::GetInfo(tagKQHwInfo* info)
{
    if (!info)
        return E_POINTER;
    *info = tagKQHwInfo{};
    tagKQLHwDescription description{};
    description.dwSize = sizeof description;
    // Without a lower HAL, or when it cannot describe itself, the fixed values further down are
    // given instead, so the call succeeds either way.
    if (m_lower && SUCCEEDED(m_lower->GetDescription(&description))) {
        info->dwValue1 = description.dwSize;
        info->dwValue2 = description.dwReserved;
        info->clsidHal = description.clsidHal;
        info->dwValue3 = description.dwValue1;
        info->dwValue4 = description.dwValue2;
        info->dwValue5 = description.dwValue3;
        // At most 63 characters are copied, as i stops at 62, and the zeroed info supplies the
        // terminator.
        for (size_t i = 0; i + 1 < 64 && description.szName[i]; ++i)
            info->szName[i] = static_cast<wchar_t>(description.szName[i]);
        return S_OK;
    }
    info->dwValue1 = sizeof(tagKQLHwDescription);
    info->clsidHal = CLSID_KQVideoHal;
    info->dwValue3 = info->dwValue4 = info->dwValue5 = 1;
    platform::CopyTextToField(L"KQ Video Upper HAL", info->szName);
    return S_OK;
}

STDMETHODIMP CFENNIXHwControl::RenderEntry(const tagKQHwPlaylistEntry* entry)
{
    if (!entry)
        return E_POINTER;
    if (!EntryAccepted(*entry, kRenderTypes))
        return E_FAIL;
    std::lock_guard hold(HalModuleLock());
    if (InCaptureMode())
        return E_FAIL;
    CFENNIXPlayerFace* player = Player();
    if (!player || !m_playlists)
        return Missing();
    // Adding to the render playlist may change what the playlists have selected, so two things are
    // noted first and put back afterwards: whether the playlists cover the play range, and which
    // playlist is selected.
    LONG range[2] = {};
    player->GetPlayRange(range);
    const bool covered = m_playlists->CoversRange(range) != FALSE;
    const LONG saved = m_playlist;
    HRESULT hr = m_playlists->AddEntry(kRenderPlaylist, *entry, TRUE, m_forceSoftware);
    // The selection is put back before MakeCurrent, and also when AddEntry failed, whose result is
    // still the one returned. A negative saved value means there was no selection to restore.
    if (saved >= 0)
        m_playlists->Select(static_cast<ULONG>(saved));
    if (covered)
        m_playlists->MakeCurrent(range);
    return hr;
}

STDMETHODIMP CFENNIXHwControl::Synchronize(const void* value)
{
    if (!value)
        return E_POINTER;
    // Taking the lock is the whole effect: the call returns once no other thread holds the
    // HAL-wide lock. The value is only checked for null.
    std::lock_guard hold(HalModuleLock());
    return S_OK;
}

STDMETHODIMP CFENNIXHwControl::SetPlaylistEntry(ULONG index, const tagKQHwPlaylistEntry* entry)
{
    if (!entry)
        return E_POINTER;
    if (index >= kPlaylistCount)
        return E_INVALIDARG;
    if (!EntryAccepted(*entry, kPlaylistTypes))
        return E_FAIL;
    std::lock_guard hold(HalModuleLock());
    // In capture mode the entry is dropped and the call still succeeds, whereas RenderEntry fails
    // there.
    if (InCaptureMode())
        return S_OK;
    if (!m_playlists)
        return Missing();
    return m_playlists->AddEntry(index, *entry, FALSE, m_forceSoftware);
}

STDMETHODIMP CFENNIXHwControl::SelectPlaylist(ULONG index)
{
    if (index >= kPlaylistCount)
        return E_INVALIDARG;
    std::lock_guard hold(HalModuleLock());
    if (m_playlist == static_cast<LONG>(index))
        return S_FALSE;
    // The choice is recorded before the capture-mode test, so CurrentRow reports it there too,
    // while the play range, streams and playlists are left alone. Selecting the same index again
    // gives S_FALSE and does nothing.
    m_playlist = static_cast<LONG>(index);
    if (InCaptureMode())
        return S_OK;
    if (CFENNIXPlayerFace* player = Player())
        player->ResetPlayRange();
    GraphObjectFace* object = nullptr;
    if (m_graph)
        m_graph->GetContextObject(m_context, kObjectStreamManager, &object);
    if (CFENNIXStreamsFace* streams = object ? object->AsStreams() : nullptr)
        streams->SelectPlaylist(index);
    if (m_playlists)
        m_playlists->Select(index);
    return S_OK;
}

STDMETHODIMP CFENNIXHwControl::ReadyStreams()
{
    std::lock_guard hold(HalModuleLock());
    GraphObjectFace* object = nullptr;
    if (m_graph)
        m_graph->GetContextObject(m_context, kObjectStreamManager, &object);
    CFENNIXStreamsFace* streams = object ? object->AsStreams() : nullptr;
    if (!streams)
        return Missing();
    HRESULT hr = streams->ReadyStreams();
    // The pools are made ready only after the streams have committed their segments, and not in
    // capture mode. A failure of the streams is returned as it is.
    if (SUCCEEDED(hr) && !InCaptureMode())
        hr = ReadyBufferPools();
    return hr;
}

HRESULT CFENNIXHwControl::ReadyBufferPools()
{
    CFENNIXBufferPools& pools = CFENNIXBufferPools::Instance();
    tagKQHwVideoStorageFormat format{};
    GetVideoStorageFormat(&format);
    pools.SetFormat(&format.format, format.vcid);
    // The output chain's nodes say what they need before the pools allocate.
    if (m_graph && !m_graph->Chain().nodes.empty())
        ::RegisterResources(m_graph->Chain().nodes);
    return pools.AllocateBuffers(1);
}

// The player must be stopped; a state that cannot be read counts as not stopped. An odd duration
// is rounded up, 5 to 6, before the streams and the playlists get it, so both are given the same
// range.
STDMETHODIMP CFENNIXHwControl::Flush(ULONG client, int64_t start, int64_t duration)
{
    if (client >= kPlaylistCount)
        return E_INVALIDARG;
    CFENNIXLogScope scope(0x4009, 0, this);
    CFENNIXDebugLog& log = CFENNIXDebugLog::Instance();
    if (log.IsEnabled()) {
        log.AddEvent(0x4016, static_cast<LONG>(start), this);
        log.AddEvent(0x4017, static_cast<LONG>(duration), this);
    }
    std::lock_guard hold(HalModuleLock());
    CFENNIXPlayerFace* player = Player();
    if (!player)
        return Missing();
    LONG state = 0;
    if (FAILED(player->GetState(&state)) || state != kPlayerStopped)
        return KQHW_E_NOT_STOPPED;
    // Streams are flushed in whole frame pairs.
    if (duration & 1)
        duration += 1;
    // Flushing a playlist other than the selected one leaves the play range as it is.
    if (static_cast<LONG>(client) == m_playlist)
        player->ResetPlayRange();
    HRESULT first = S_OK;
    GraphObjectFace* object = nullptr;
    m_graph->GetContextObject(m_context, kObjectStreamManager, &object);
    if (CFENNIXStreamsFace* streams = object ? object->AsStreams() : nullptr)
        first = streams->SetRange(client, start, duration);
    // The playlists are flushed even when the streams failed, but the streams' error is then the
    // one returned.
    const HRESULT listed = m_playlists ? m_playlists->SetRange(client, start, duration) : Missing();
    return FAILED(first) ? first : listed;
}

STDMETHODIMP CFENNIXHwControl::FlushAll()
{
    CFENNIXLogScope scope(0x400A, 0, this);
    std::lock_guard hold(HalModuleLock());
    CFENNIXPlayerFace* player = Player();
    if (!player)
        return Missing();
    // In capture mode the player need not be stopped, and the output chain and buffer pools are
    // left as they are at the end.
    const bool capture = InCaptureMode();
    if (!capture) {
        LONG state = 0;
        if (FAILED(player->GetState(&state)) || state != kPlayerStopped)
            return KQHW_E_NOT_STOPPED;
    }
    player->ResetPlayRange();
    GraphObjectFace* object = nullptr;
    m_graph->GetContextObject(m_context, kObjectStreamManager, &object);
    if (CFENNIXStreamsFace* streams = object ? object->AsStreams() : nullptr) {
        for (ULONG i = 0; i < kPlaylistCount; ++i)
            streams->SetRange(i, kFlushAllStart, kFlushAllEnd);
    }
    if (m_playlists)
        m_playlists->EmptyAll();
    if (!capture) {
        // The output chain lets its resources go and is cleaned up with the buffers.
        if (!m_graph->Chain().nodes.empty())
            ::UnregisterResources(m_graph->Chain().nodes);
        // The chain is reset only after its nodes have been read from it and unregistered, and the
        // buffers are cleared last, when the nodes have let go of their resources.
        m_graph->ResetOutputChain();
        CFENNIXBufferPools::Instance().ClearAllocations();
    }
    // The format lock is taken inside the HAL-wide lock. Code that holds the format lock must not
    // then wait for the HAL-wide one, or two threads could block each other.
    std::lock_guard formatHold(m_formatLock);
    m_formatChanged = true;
    return S_OK;
}

STDMETHODIMP CFENNIXHwControl::SetPlayState(LONG state)
{
    // These are copied under the lock and used after it, so a SetPlayStateCallback on another
    // thread cannot pair a new function with an old value.
    KQHwPlayStateCallback callback = nullptr;
    void* value = nullptr;
    DWORD status = 0;
    HRESULT hr;
    {
        std::lock_guard hold(HalModuleLock());
        GraphObjectFace* object = nullptr;
        // The player is looked up in context 0, unlike the stream manager, which is taken from
        // m_context.
        if (m_graph)
            m_graph->GetContextObject(0, kObjectPlayer, &object);
        CFENNIXPlayerFace* player = object ? object->AsPlayer() : nullptr;
        if (!player)
            return Missing();
        hr = object->SetState(state, 0, 0);
        // The errors are cleared and the client is told only for these three states, and only when
        // the change succeeded.
        if (SUCCEEDED(hr) && (state == 5 || state == 7 || state == 9)) {
            ClearErrors();
            BOOL flag = FALSE;
            player->GetNotification(&flag, &status);
            if (flag && m_callback) {
                callback = m_callback;
                value = m_callbackValue;
            }
        }
    }
    // The client is called after the HAL-wide lock is left.
    if (callback)
        callback(value, status);
    return hr;
}

STDMETHODIMP CFENNIXHwControl::GetPlayState(LONG* state)
{
    if (!state)
        return E_POINTER;
    std::lock_guard hold(HalModuleLock());
    CFENNIXPlayerFace* player = Player();
    return player ? player->GetState(state) : Missing();
}

STDMETHODIMP CFENNIXHwControl::PlayAt(LONG a, LONG b)
{
    std::lock_guard hold(HalModuleLock());
    CFENNIXPlayerFace* player = Player();
    if (!player)
        return Missing();
    const HRESULT hr = player->PlayAt(a, b, 1);
    // Each success code becomes S_OK, so a result such as S_FALSE does not reach the caller.
    return hr >= 0 ? S_OK : hr;
}

STDMETHODIMP CFENNIXHwControl::GetPlayRange(LONG* range)
{
    if (!range)
        return E_POINTER;
    std::lock_guard hold(HalModuleLock());
    CFENNIXPlayerFace* player = Player();
    return player ? player->GetPlayRange(range) : Missing();
}

STDMETHODIMP CFENNIXHwControl::SetPlayerValues(LONG a, LONG b, LONG c, LONG d)
{
    std::lock_guard hold(HalModuleLock());
    CFENNIXPlayerFace* player = Player();
    return player ? player->SetValues(a, b, c, d) : Missing();
}

STDMETHODIMP CFENNIXHwControl::GetPlayerValues(LONG* first, LONG* second)
{
    if (!first || !second)
        return E_POINTER;
    std::lock_guard hold(HalModuleLock());
    CFENNIXPlayerFace* player = Player();
    return player ? player->GetValues(first, second) : Missing();
}

STDMETHODIMP CFENNIXHwControl::SetPlayerValue(LONG value)
{
    std::lock_guard hold(HalModuleLock());
    CFENNIXPlayerFace* player = Player();
    return player ? player->SetValue(value) : Missing();
}

STDMETHODIMP CFENNIXHwControl::GetPlayerValue(LONG* value)
{
    if (!value)
        return E_POINTER;
    std::lock_guard hold(HalModuleLock());
    CFENNIXPlayerFace* player = Player();
    return player ? player->GetValue(value) : Missing();
}

STDMETHODIMP CFENNIXHwControl::SetPlayStateCallback(KQHwPlayStateCallback callback, void* value)
{
    std::lock_guard hold(HalModuleLock());
    // A null callback turns the notice off, since SetPlayState tests it before the call.
    m_callback = callback;
    m_callbackValue = value;
    return S_OK;
}

STDMETHODIMP CFENNIXHwControl::SetPlayerClient(IUnknown* client, LONG value)
{
    std::lock_guard hold(HalModuleLock());
    CFENNIXPlayerFace* player = Player();
    return player ? player->SetClient(client, value) : Missing();
}

STDMETHODIMP CFENNIXHwControl::GetPlayerInteger(LONG* value)
{
    if (!value)
        return E_POINTER;
    std::lock_guard hold(HalModuleLock());
    CFENNIXPlayerFace* player = Player();
    return player ? player->GetInteger(value) : Missing();
}

STDMETHODIMP CFENNIXHwControl::SetPlayerRecord(const DWORD* record)
{
    std::lock_guard hold(HalModuleLock());
    CFENNIXPlayerFace* player = Player();
    return player ? player->SetRecord(record) : Missing();
}

STDMETHODIMP CFENNIXHwControl::GetPlaySpeed(double* speed)
{
    // A null pointer gives E_INVALIDARG here, where the other getters give E_POINTER.
    if (!speed)
        return E_INVALIDARG;
    std::lock_guard hold(HalModuleLock());
    CFENNIXPlayerFace* player = Player();
    return player ? player->GetPlaySpeed(speed) : Missing();
}

STDMETHODIMP CFENNIXHwControl::SetPlaySpeed(double speed, LONG a, LONG b, LONG c, LONG d)
{
    std::lock_guard hold(HalModuleLock());
    CFENNIXPlayerFace* player = Player();
    return player ? player->SetPlaySpeed(speed, a, b, c, d) : Missing();
}

STDMETHODIMP CFENNIXHwControl::PrepareImagePlaylist()
{
    std::lock_guard hold(HalModuleLock());
    // Flush takes the HAL-wide lock again on this thread, so that lock has to allow re-entry.
    // Flush also needs a stopped player, and its error is returned from here.
    HRESULT hr = Flush(kImagePlaylist, 0, 2);
    if (FAILED(hr))
        return hr;
    if (!m_playlists)
        return Missing();
    tagKQHwPlaylistEntry entry{};
    entry.dwSize = sizeof entry;
    // The entry fills exactly the range just flushed, from 0 for a duration of 2. It goes straight
    // to AddEntry, without the type and capture-mode tests of SetPlaylistEntry.
    entry.dwType = 8;
    entry.llStart = 0;
    entry.llDuration = 2;
    return m_playlists->AddEntry(kImagePlaylist, entry, FALSE, m_forceSoftware);
}

} // namespace fennix
