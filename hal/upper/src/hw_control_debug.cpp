// The HW control's media stores, images and debug commands.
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

// The debug commands and the labels they toggle between.
struct DebugCommand {
    GUID id;
    const wchar_t* name;
};
constexpr GUID kDumpPlayGraph = {0x0CB1488E, 0xBF97, 0x4BA3, {0x88, 0x52, 0x66, 0x32, 0x2A, 0x8F, 0xB2, 0x12}};
constexpr GUID kStartLog = {0x6ADB1E95, 0x59CE, 0x4D8D, {0x9D, 0x9E, 0xF2, 0x07, 0x91, 0xC5, 0xF8, 0x4C}};
constexpr GUID kDumpLog = {0xCA1B89FE, 0xDE5E, 0x4C7B, {0x84, 0x83, 0xDE, 0xB0, 0xC5, 0x74, 0x68, 0xEC}};
constexpr GUID kEventMask = {0x299A04BF, 0x15EE, 0x45C5, {0xA2, 0x12, 0x79, 0xC7, 0x65, 0x3E, 0x87, 0x90}};
constexpr GUID kForceSoftware = {0xEAFA04D0, 0x32A0, 0x4225, {0xB4, 0xF6, 0xC4, 0xB3, 0x77, 0x77, 0x49, 0x94}};
constexpr GUID kStartLowerLog = {0x5B59E077, 0x9AE5, 0x4A53, {0x9F, 0x53, 0x04, 0xCF, 0x9D, 0xA5, 0xD4, 0x0E}};
constexpr GUID kScheduleDump = {0xDD65291F, 0x62EE, 0x458D, {0x88, 0xCF, 0xC6, 0x16, 0x8B, 0xE0, 0x4B, 0xE0}};

void DebugLine(const char* text)
{
    OutputDebugStringA(text);
}

} // namespace

// ---- stores, images and the debug commands

STDMETHODIMP CFENNIXHwControl::GetMediaStores(IKQHwMediaStores** stores)
{
    if (!stores)
        return E_POINTER;
    *stores = nullptr;
    if (!m_stores)
        return Missing();
    m_stores->AddRef();
    *stores = m_stores;
    return S_OK;
}

STDMETHODIMP CFENNIXHwControl::GetDisplayImage(IKQImage** image)
{
    if (!image)
        return E_POINTER;
    std::lock_guard hold(HalModuleLock());
    *image = m_graph ? m_graph->GetDisplayImage() : nullptr;
    if (!m_graph)
        return Missing();
    return *image ? S_OK : S_FALSE;
}

STDMETHODIMP CFENNIXHwControl::DisplayImage(IKQImage* image)
{
    if (!image)
        return E_POINTER;
    std::lock_guard hold(HalModuleLock());
    if (!m_graph)
        return Missing();
    return m_graph->DisplayImage(FALSE, image, FALSE);
}

STDMETHODIMP CFENNIXHwControl::FindMediaFile(const wchar_t* name, BOOL check, DWORD characters, wchar_t* first,
                                             wchar_t* second, LONG* storeIndex)
{
    if (!name || !first || !second)
        return E_POINTER;
    if (!m_stores)
        return Missing();
    if (characters == 0)
        return E_INVALIDARG;
    DWORD planes = 0, index = 0;
    GUID fileFormat{};
    const HRESULT hr = static_cast<CFENNIXStores*>(m_stores)->FindMediaStore(name, &planes, &fileFormat, &index, first,
                                                                             second, characters);
    if (FAILED(hr))
        return hr;
    if (storeIndex)
        *storeIndex = static_cast<LONG>(index);
    if (!check) {
        second[0] = L'\0';
        return S_OK;
    }
    const HRESULT alpha = HasAlphaFile(static_cast<LONG>(index), second, first);
    if (FAILED(alpha)) {
        second[0] = L'\0';
        return alpha;
    }
    if (alpha == S_FALSE)
        second[0] = L'\0';
    return S_OK;
}

STDMETHODIMP CFENNIXHwControl::UnregisterDebugCommands()
{
    m_debugCommands = 0;
    return S_OK;
}

STDMETHODIMP CFENNIXHwControl::ExecuteCmd(REFGUID, REFGUID cmd, IKQExecContext*)
{
    return OnCommand(cmd);
}

HRESULT CFENNIXHwControl::OnCommand(REFGUID command)
{
    CFENNIXDebugLog& log = CFENNIXDebugLog::Instance();
    if (command == kDumpPlayGraph) {
        DebugLine("Dump Playback Graph\n");
        std::string native;
        DWORD error = 0;
        if (m_graph && platform::ToNativePath(m_dumpFolder, native, error)) {
            const CFENNIXGraphCtrl::OutputChain& chain = m_graph->Chain();
            CFENNIXGraphCtrl::DumpInputOutputGraphs(chain.tail, chain.secondary, platform::FromUtf8(native));
        }
    } else if (command == kForceSoftware) {
        m_forceSoftware = !m_forceSoftware;
        DebugLine(m_forceSoftware ? "Forcing only software effects\n" : "Allowing hardware effects\n");
    } else if (command == kEventMask) {
        log.NextMask();
        DebugLine("Updating event mask\n");
    } else if (command == kStartLog) {
        m_logging = !m_logging;
        DebugLine(m_logging ? "Starting UHAL log\n" : "Stopping UHAL log\n");
        log.SetEnabled(m_logging);
    } else if (command == kDumpLog) {
        DebugLine("Dumping UHAL log\n");
        DumpDebugLog();
    } else if (command == kScheduleDump) {
        m_scheduleDump = !m_scheduleDump;
        DebugLine(m_scheduleDump ? "Schedule dumping now enabled.\n" : "Schedule dumping now disabled.\n");
        log.SetEnabled(m_scheduleDump);
    } else if (command == kStartLowerLog) {
        m_lowerLogging = !m_lowerLogging;
        DebugLine(m_lowerLogging ? "Starting LHAL log\n" : "Stopping LHAL log\n");
        if (m_lower)
            m_lower->Op18(m_lowerLogging ? 1 : 0);
    } else {
        DebugLine("Unknown command ID!\n");
    }
    return S_OK;
}

HRESULT CFENNIXHwControl::DumpDebugLog(std::wstring* written)
{
    CFENNIXDebugLog& log = CFENNIXDebugLog::Instance();
    const LONG count = log.EventCount();
    // The ring in the dump's order: entry n of the log is index n - 1.
    std::vector<FENNIXTraceEntry> entries(kTraceEntries);
    for (int n = 1; n <= CFENNIXDebugLog::kEntryCount; ++n) {
        const CFENNIXDebugLog::Entry& e = log.EntryAt(n);
        entries[static_cast<size_t>(n - 1)] = {static_cast<int64_t>(e.time), e.event, static_cast<ULONG>(e.value),
                                               e.data, e.thread};
    }
    std::string native;
    DWORD error = 0;
    if (!platform::ToNativePath(m_dumpFolder, native, error))
        return E_INVALIDARG;
    const HRESULT hr =
        DumpTrace(entries.data(), static_cast<ULONG>(std::max<LONG>(count, 0)), m_clock.TicksPerSecond(),
                  platform::FromUtf8(native), L"UHALDebugLog", static_cast<ULONG>(log.DumpNumber()), written);
    if (SUCCEEDED(hr))
        log.MarkDumped();
    return hr;
}

} // namespace fennix
