// The HW control's creation, its faces and the operations of its video-control
// face: playlists, play state, capture, formats and capabilities, the
// enumerators and wrappers of the lower HAL, and the debug commands.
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

constexpr UINT kLowerHalErrorId = 2;
constexpr UINT kFormatErrorId = 47;
constexpr UINT kPrivilegesErrorId = 54;
// Build records this one only when FirstErrorCode is still zero, so a more specific message such
// as the lower-HAL or privileges error keeps its place as the first error.
constexpr UINT kStartupErrorId = 55;
// Format flags: no hardware format, no ancillary lines, the default format.
constexpr DWORD kHwNoHardwareFormat = 0x1000;
constexpr DWORD kHwNoAncillaryLines = 0x200;
constexpr DWORD kHwDefaultFormatFlag = 0x8;
// Format kinds: a custom raster, and the high-definition kind.
constexpr LONG kHwCustomKind = 1;
constexpr LONG kHwHighDefinitionKind = 64;
// Entry types a playlist takes without an expression object.
constexpr DWORD kRenderTypes = (1u << 0) | (1u << 4) | (1u << 5) | (1u << 9);
// Each bit stands for one entry type, at position dwType. Rendering takes types 0, 4, 5 and 9; a
// playlist also takes type 8, the type PrepareImagePlaylist adds.
constexpr DWORD kPlaylistTypes = kRenderTypes | (1u << 8);
// The range FlushAll gives each playlist's streams.
constexpr int64_t kFlushAllStart = -7659183038LL;
// FlushAll hands this over in the argument where Flush passes a duration. Read that way, the span
// starts at -7659183038 and ends at 15318366076, wide enough to take in small positive and
// negative positions alike.
constexpr int64_t kFlushAllEnd = 22977549114LL;

// The debug commands and the labels they toggle between.
struct DebugCommand {
    GUID id;
    const wchar_t* name;
};
constexpr GUID kDumpPlayGraph = {0x0CB1488E, 0xBF97, 0x4BA3, {0x88, 0x52, 0x66, 0x32, 0x2A, 0x8F, 0xB2, 0x12}};
constexpr GUID kStartLog = {0x6ADB1E95, 0x59CE, 0x4D8D, {0x9D, 0x9E, 0xF2, 0x07, 0x91, 0xC5, 0xF8, 0x4C}};
constexpr GUID kDumpLog = {0xCA1B89FE, 0xDE5E, 0x4C7B, {0x84, 0x83, 0xDE, 0xB0, 0xC5, 0x74, 0x68, 0xEC}};
constexpr GUID kEventMask = {0x299A04BF, 0x15EE, 0x45C5, {0xA2, 0x12, 0x79, 0xC7, 0x65, 0x3E, 0x87, 0x90}};
constexpr GUID kForceSoftware = {0xEAFA04D0, 0x32A0, 0x4225, {0xA3, 0x2E, 0xF6, 0xC4, 0xB3, 0x77, 0x77, 0x49}};
constexpr GUID kStartLowerLog = {0x5B59E077, 0x9AE5, 0x4A53, {0x9F, 0x53, 0x04, 0xCF, 0x9D, 0xA5, 0xD4, 0x0E}};
constexpr GUID kScheduleDump = {0xDD65291F, 0x62EE, 0x458D, {0x88, 0xCF, 0xC6, 0x16, 0x8B, 0xE0, 0x4B, 0xE0}};

// Guards the hand-over of parts from CreateSharedInstance to CreateObject, which have no argument
// in common to carry them. Every holder copies or assigns g_parts and lets go at once.
// CreateObject takes this non-recursive mutex itself, so CreateSharedInstance must not hold it
// across the factory call.
std::mutex g_partsLock;
FENNIXControlParts g_parts;

// The fallback for InitialiseFormats when the video output yields no format record. The rate is
// written as 30000/1001, about 29.97, because the rounded decimal would not be the same double.
tagKQHwVideoFormat DefaultVideoFormat()
{
    tagKQHwVideoFormat f{};
    f.dwSize = sizeof f;
    f.dwVersion = 0;
    f.videoConfig = KQVC_NTSC;
    f.dFrameRate = 30000.0 / 1001.0;
    f.dwWidth = 720;
    f.dwHeight = 486;
    f.idImageFormat = MFIF_CbYCrY_16;
    f.dwAspectNumerator = 4;
    f.dwAspectDenominator = 3;
    return f;
}

// Wraps a plain video format in a storage format with a fixed vcid and ratio. Both dwSize fields
// matter: this one is set here, the inner one comes along with the copied format.
tagKQHwVideoStorageFormat StorageFormatOf(const tagKQHwVideoFormat& video)
{
    tagKQHwVideoStorageFormat s{};
    s.dwSize = sizeof s;
    s.format = video;
    s.vcid = 1;
    s.dRatio = 1.0;
    return s;
}

// Whether an entry may go to a playlist: an expression, or one of the types.
bool EntryAccepted(const tagKQHwPlaylistEntry& entry, DWORD types)
{
    // The range test has to come before the shift, since shifting a 32-bit value by 32 or more is
    // undefined. Type 8 gives 0x100, which is in kPlaylistTypes but not in kRenderTypes; type 40
    // is refused without a shift. An entry with an expression passes whatever its type is.
    return entry.pExpression || (entry.dwType < 32 && (types & (1u << entry.dwType)));
}

// Tells the system which real-time effects the hardware plays now.
void PublishEffectSupport(DWORD effects)
{
    CKQCPMHelper properties;
    properties.SetRuntimeValue(L"Real-Time Effect Support", static_cast<long>(effects));
}

void DebugLine(const char* text)
{
    OutputDebugStringA(text);
}

// Whether `name` ends in `tail`, letters compared without case.
bool TailMatchesNoCase(const std::wstring& name, const wchar_t* tail)
{
    const size_t n = std::wcslen(tail);
    // A name shorter than the tail is turned away first, because name.size() - n is unsigned and
    // would wrap. For "clip.MXF" and ".mxf", n is 4 and the comparison starts at index 4.
    if (name.size() < n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        if (std::towlower(name[name.size() - n + i]) != std::towlower(tail[i]))
            return false;
    }
    return true;
}

} // namespace

// ---- creation

STDMETHODIMP CFENNIXHwControlFactory::CreateInstance(IUnknown* outer, REFIID iid, void** out)
{
    // The base class does its whole creation under the HAL-wide lock, so a control is not being
    // created while another thread is inside one of the operations that take the same lock.
    std::lock_guard hold(HalModuleLock());
    return CKqClassFactory::CreateInstance(outer, iid, out);
}

// Makes the control and builds it from a private copy of g_parts, so Build runs without
// g_partsLock. When memory runs out the result is S_OK with a null *out, so a caller has to test
// the pointer and not just the code. Build's result is dropped here; a failed start shows later
// through m_initialised, which QueryInterface turns into KQHW_S_STARTUP_ERROR.
HRESULT CFENNIXHwControlFactory::CreateObject(CFENNIXHwControl** out)
{
    *out = nullptr;
    auto* control = new (std::nothrow) CFENNIXHwControl;
    if (!control)
        return S_OK;
    FENNIXControlParts parts;
    {
        std::lock_guard hold(g_partsLock);
        parts = g_parts;
    }
    // A part that could not be made leaves a usable but degraded control.
    control->Build(parts);
    *out = control;
    return S_OK;
}

// Creates the control through the class factory. The factory call has no room for the parts, so
// they are laid down in g_parts first, picked up by CreateObject, and cleared afterwards. On
// success the caller owns the reference that comes back in *out.
HRESULT CFENNIXHwControl::CreateSharedInstance(CFENNIXHwControl** out, const FENNIXControlParts& parts)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    auto* factory = new (std::nothrow) CFENNIXHwControlFactory(ModuleLock());
    if (!factory)
        return E_OUTOFMEMORY;
    HRESULT hr;
    {
        std::lock_guard hold(g_partsLock);
        g_parts = parts;
    }
    // QueryInterface answers IID_IUnknown with the IKQHwVideoControl base. The cast at the end
    // therefore goes back through that same base; with several base classes, another route would
    // give a shifted pointer.
    IUnknown* control = nullptr;
    hr = factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&control));
    {
        std::lock_guard hold(g_partsLock);
        // Clearing the parts, on failure too, keeps a later creation through the factory alone
        // from picking up this caller's lower HAL, playlists or player side.
        g_parts = FENNIXControlParts{};
    }
    factory->Release();
    if (FAILED(hr))
        return hr;
    *out = static_cast<CFENNIXHwControl*>(static_cast<IKQHwVideoControl*>(control));
    return hr;
}

// The short form uses default parts and drops the result code, so null is the one sign of failure.
// A non-null result carries a reference the caller must release.
CFENNIXHwControl* CFENNIXHwControl::CreateSharedInstance()
{
    CFENNIXHwControl* control = nullptr;
    CreateSharedInstance(&control);
    return control;
}

// The error object and the faces receive `this` while the control is still under construction,
// when the other parts do not exist yet. If the error object cannot be allocated m_error stays
// null, and QueryInterface then refuses the error-info interface. LockModule is paired with the
// UnlockModule that ends the destructor.
CFENNIXHwControl::CFENNIXHwControl()
    : m_error(new (std::nothrow) CFENNIXError(this)), m_faces(std::make_unique<Faces>(this))
{
    LockModule();
}

// Takes the parts down roughly from the users to the used: the player stops, the playlists empty,
// the stores and the graph go, and the lower HAL comes after everything built on it. The stores,
// the read bitmap and the graph were given a raw pointer to m_faces; they are let go in this body,
// before the member itself is destroyed.
CFENNIXHwControl::~CFENNIXHwControl()
{
    // The buffer pools are a process-wide instance and hold a pointer to this control as their
    // working-resolutions source. It is withdrawn first, so that the pools cannot call into a
    // control that is half gone.
    if (m_offersWorkingResolutions)
        CFENNIXBufferPools::Instance().SetWorkingResolutions(nullptr);
    if (m_graph) {
        GraphObjectFace* player = nullptr;
        m_graph->GetContextObject(0, kObjectPlayer, &player);
        if (player)
            player->SetState(kPlayerStopped, 0, 0);
    }
    if (m_playlists)
        m_playlists->EmptyAll();
    // The control's own playlists go while the stream manager their sources read from still lives.
    if (m_faces->playlistMgr) {
        // m_playlists may point at the faces' own playlistAdapter, so it is set to null before
        // that adapter is destroyed.
        m_playlists = nullptr;
        m_faces->playerPlaylist.reset();
        m_faces->playlistAdapter.reset();
        m_faces->playlistMgr.reset();
        m_faces->playlistOwner.reset();
    }
    if (m_readBitmap)
        m_readBitmap->Release();
    if (m_stores)
        m_stores->Release();
    // The context belongs to the graph and must be closed while the graph still exists. The graph
    // in turn was built on m_lower, which is why the lower HAL is shut down only after the delete.
    if (m_graph) {
        if (m_context)
            m_graph->CloseContext(m_context, 0);
        delete m_graph;
        m_graph = nullptr;
    }
    if (m_lower) {
        m_lower->Shutdown();
        m_lower->Release();
    }
    if (m_error)
        m_error->Release();
    UnlockModule();
}

// Assembles the control and carries on after a failure, so that a control without, say, a lower
// HAL still answers the calls that need none. `failure` keeps the first error; later steps write
// to it only while it is still a success. m_initialised turns true at the very end, so until then
// and after any failure Missing answers E_UNEXPECTED.
HRESULT CFENNIXHwControl::Build(const FENNIXControlParts& parts)
{
    // The pools' working format follows the working resolutions this control offers.
    CFENNIXBufferPools::Instance().SetWorkingResolutions(static_cast<IKQHwWorkingResolutions*>(this));
    // Tells the destructor that it has to withdraw the pointer given to the pools.
    m_offersWorkingResolutions = true;
    m_playerMill = parts.playerMill;
    m_playlists = parts.playlists;
    m_dumpFolder = parts.dumpFolder;
    if (m_dumpFolder.empty()) {
        wchar_t temp[MAX_PATH] = {};
        // GetTempPathW returns zero on failure, and the folder then stays empty.
        if (GetTempPathW(MAX_PATH, temp))
            m_dumpFolder = temp;
    }
    HRESULT failure = S_OK;
    // The lower HAL: the caller's, or the lower-HAL control over the lower HALs of this machine.
    if (parts.lower) {
        m_lower = parts.lower;
        // A caller's lower HAL gets a reference of its own, because the destructor releases
        // m_lower in every case. The CLowHalControl made in the other branch needs none: the
        // reference it was created with is the one kept.
        m_lower->AddRef();
    } else {
        auto* control = new (std::nothrow) CLowHalControl;
        HRESULT hr = control ? control->CreateLowerHALs() : E_OUTOFMEMORY;
        if (SUCCEEDED(hr))
            hr = control->Initialize();
        if (SUCCEEDED(hr)) {
            m_lower = control;
            // A second, uncounted pointer to the same object, set only when the control made its
            // lower HAL itself. It marks that a choice between several lower HALs exists, and the
            // format selector further down depends on it.
            m_lowerHals = control;
        } else {
            AddErrorMessage(hr == KQHW_E_PRIVILEGES ? kPrivilegesErrorId : kLowerHalErrorId, nullptr, hr);
            if (control)
                control->Release();
            failure = hr;
        }
    }
    auto* stores = new (std::nothrow) CFENNIXStores(m_faces.get());
    if (stores) {
        // The stores are kept even when Initialize fails, so QueryInterface can still hand out
        // their interfaces; the failure goes into the result of the whole build.
        const HRESULT hr = stores->Initialize();
        m_stores = stores;
        if (FAILED(hr) && SUCCEEDED(failure))
            failure = hr;
    } else if (SUCCEEDED(failure)) {
        failure = E_OUTOFMEMORY;
    }
    if (m_lower) {
        m_graph = new (std::nothrow) CFENNIXGraphCtrl(this, m_lower, m_faces.get());
        // Over several lower HALs a format picks the one that serves it.
        if (m_graph && m_lowerHals) {
            // The selector captures this plain pointer by value. That holds because the destructor
            // deletes the graph, and the selector with it, before it releases the lower HAL.
            CLowHalControl* lowers = m_lowerHals;
            m_graph->SetLowerHalSelector(
                [lowers](const tagKQHwVideoFormat& format) { return lowers->SelectForFormat(&format); });
        }
        const HRESULT hr = m_graph ? m_graph->Init() : E_OUTOFMEMORY;
        if (FAILED(hr) && SUCCEEDED(failure))
            failure = hr;
        // The formats need a working graph: InitialiseFormats asks it for the video output and
        // opens the playback context on it.
        if (SUCCEEDED(hr)) {
            const HRESULT init = InitialiseFormats();
            if (FAILED(init) && SUCCEEDED(failure))
                failure = init;
        }
    }
    m_readBitmap = new (std::nothrow) CFENNIXReadBitmap(m_faces.get());
    if (!m_readBitmap && SUCCEEDED(failure))
        failure = E_OUTOFMEMORY;
    // Any failure so far ends in a startup error. The general message is added only if nothing
    // more specific was recorded, so a failed start leaves at least one error behind.
    if (FAILED(failure) || !m_lower) {
        if (FirstErrorCode() == 0)
            AddErrorMessage(kStartupErrorId, nullptr, FAILED(failure) ? failure : E_NOINTERFACE);
        return KQHW_S_STARTUP_ERROR;
    }
    m_initialised = true;
    return S_OK;
}

// Finds the starting format, makes playlists if the caller brought none, opens the playback
// context and works out the first capabilities. The order matters: the playlists need the format,
// binding them needs the stream manager from the context, and the capabilities look at the player
// and the display through the graph. The first failure of GetDescription or OpenContext is
// returned at once.
HRESULT CFENNIXHwControl::InitialiseFormats()
{
    tagKQLHwDescription description{};
    description.dwSize = sizeof description;
    HRESULT hr = m_lower->GetDescription(&description);
    if (FAILED(hr))
        return hr;
    m_lowerWords[0] = description.dwReserved;
    m_lowerWords[1] = description.dwValue1;
    m_lowerWords[2] = description.dwValue2;
    m_lowerWords[3] = description.dwValue3;

    tagKQHwVideoFormat video = DefaultVideoFormat();
    IKQHwEnumVideoFormats* formats = nullptr;
    if (IKQLHwVideoOut* output = VideoOutput()) {
        output->EnumFormats(&formats);
        output->Release();
    }
    if (formats) {
        bool first = true;
        tagKQHwVideoFormat record{};
        record.dwSize = sizeof record;
        ULONG fetched = 0;
        // The first record is taken provisionally, and a later one that carries the default flag
        // replaces it and ends the search. With records A, B (attributes 0x8) and C, A is taken, B
        // replaces it, and C is never fetched. Without a flagged record, the first one stands.
        while (formats->Next(1, &record, &fetched) == S_OK && fetched == 1) {
            if (first || (record.dwAttributes & kHwDefaultFormatFlag)) {
                video = record;
                if (!first)
                    break;
                first = false;
            }
            // The record is zeroed and given its size again before each Next, so nothing from the
            // previous format is left in it.
            record = tagKQHwVideoFormat{};
            record.dwSize = sizeof record;
        }
        formats->Release();
    }
    const tagKQHwVideoStorageFormat storage = StorageFormatOf(video);
    {
        std::lock_guard hold(m_formatLock);
        m_storageFormat = storage;
        m_hasStorageFormat = true;
    }
    // Without a caller's playlists the control plays its own, through its own player.
    if (!m_playlists && !m_playerMill && SUCCEEDED(m_faces->MakePlaylists()))
        m_playlists = m_faces->playlistAdapter.get();
    // Old and new format are the same here, as there is no earlier format to convert from.
    if (m_playlists)
        m_playlists->SetVideoFormats(&storage, &storage);
    // The playback context: the shared stream manager and, with a player side, the player.
    hr = m_graph->OpenContext({kObjectPlayer, kObjectStreamManager}, &m_context);
    if (FAILED(hr))
        return hr;
    // The control's own playlists could be made before the context, but the stream manager they
    // read from is only available after OpenContext, so the two are joined here.
    if (m_faces->playlistMgr) {
        GraphObjectFace* streams = nullptr;
        m_graph->GetContextObject(m_context, kObjectStreamManager, &streams);
        m_faces->BindPlaylists(streams ? streams->AsStreamManager() : nullptr);
    }
    // m_playlist and the playlists' own selection are set together; SelectPlaylist later relies on
    // m_playlist to recognise a repeated choice.
    m_playlist = 0;
    if (m_playlists)
        m_playlists->Select(0);
    DWORD flags = 0;
    ComputeCapabilities(storage, &flags);
    m_capabilities[2] = flags;
    // Debug commands are registered only with a command-map server, which
    // this system's programs do not have.
    m_debugCommands = 0;
    return S_OK;
}

// The result for a call whose part is absent. Before a successful build it is E_UNEXPECTED
// whatever the caller asked for; afterwards it is the given code, so clients can tell a failed
// start from a part that is simply not there.
HRESULT CFENNIXHwControl::Missing(HRESULT code) const
{
    return m_initialised ? code : E_UNEXPECTED;
}

// Null without a graph, and possibly with one, so each operation tests the result before use.
CFENNIXPlayerFace* CFENNIXHwControl::Player()
{
    return m_graph ? m_graph->Player() : nullptr;
}

bool CFENNIXHwControl::InCaptureMode()
{
    return m_graph && m_graph->IsInCaptureMode();
}

// Hands back a counted reference, or null when there is no graph or the graph supplies no output.
// The caller must release it; the operations below do so as soon as they have made their one call.
// VideoInput follows the same rule.
IKQLHwVideoOut* CFENNIXHwControl::VideoOutput()
{
    IKQLHwVideoOut* output = nullptr;
    if (m_graph)
        m_graph->GetLowerOutput(IID_IKQLHwVideoOut, reinterpret_cast<void**>(&output));
    return output;
}

IKQLHwVideoIn* CFENNIXHwControl::VideoInput()
{
    IKQLHwVideoIn* input = nullptr;
    if (m_graph)
        m_graph->GetLowerInput(IID_IKQLHwVideoIn, reinterpret_cast<void**>(&input));
    return input;
}

CFENNIXStoreOwner* CFENNIXHwControl::StoreOwner()
{
    return m_faces.get();
}

CFENNIXStreamOwner* CFENNIXHwControl::StreamOwner()
{
    return m_faces.get();
}

// ---- IUnknown

STDMETHODIMP CFENNIXHwControl::QueryInterface(REFIID iid, void** out)
{
    // Each interface is cast to its own base before it goes into the void pointer, because the
    // bases lie at different addresses within the object. IID_IUnknown yields the same pointer as
    // IID_IKQHwVideoControl, which keeps the COM identity of the control stable.
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (iid == IID_IUnknown || iid == IID_IKQHwVideoControl) {
        *out = static_cast<IKQHwVideoControl*>(this);
    } else if (iid == IID_IKQHwWorkingResolutions) {
        *out = static_cast<IKQHwWorkingResolutions*>(this);
    } else if (iid == IID_IKQHwSync) {
        *out = static_cast<IKQHwSync*>(this);
    } else if (iid == IID_IKQGeneric) {
        *out = static_cast<IKQGeneric*>(this);
    } else if (iid == IID_IKQCmdMapClient2) {
        *out = static_cast<IKQCmdMapClient2*>(this);
    } else if (iid == IID_IKQHwRTFXSupport) {
        *out = static_cast<IKQHwRTFXSupport*>(m_faces.get());
    } else if (iid == IID_IKQHwErrorInfo) {
        if (!m_error)
            return E_NOINTERFACE;
        *out = static_cast<IKQHwError*>(m_error);
    } else if (iid == IID_IKQHwStorage || iid == IID_IKQHwMediaStores2) {
        if (!m_stores)
            return E_NOINTERFACE;
        // The stores' own QueryInterface has already added the reference, so this branch returns
        // directly and must not reach the AddRef below.
        return m_stores->QueryInterface(iid, out) == S_OK ? (m_initialised ? S_OK : KQHW_S_STARTUP_ERROR)
                                                          : E_NOINTERFACE;
    } else if (iid == IID_IKQHwReadBitmap) {
        if (!m_readBitmap)
            return E_NOINTERFACE;
        *out = m_readBitmap;
    } else if (iid == IID_IKQHwVideoClipDisplay) {
        auto* display = new (std::nothrow) CFENNIXClipDisplay(m_faces.get());
        if (!display)
            return E_OUTOFMEMORY;
        // The new object's own reference is the caller's.
        *out = static_cast<IKQHwVideoClipDisplay*>(display);
        return m_initialised ? S_OK : KQHW_S_STARTUP_ERROR;
    } else {
        return E_NOINTERFACE;
    }
    // Works on the untyped pointer because every branch that gets here stored an interface whose
    // table begins with the three IUnknown methods. A degraded control still hands out its
    // interfaces; the result code tells the client that the start went wrong.
    static_cast<IUnknown*>(*out)->AddRef();
    return m_initialised ? S_OK : KQHW_S_STARTUP_ERROR;
}

STDMETHODIMP_(ULONG) CFENNIXHwControl::AddRef()
{
    return static_cast<ULONG>(++m_refs);
}

STDMETHODIMP_(ULONG) CFENNIXHwControl::Release()
{
    return CFENNIXHwControlFactory::ReleaseSingle(this, m_refs);
}

// ---- information, playlists and play state

STDMETHODIMP CFENNIXHwControl::GetInfo(tagKQHwInfo* info)
{
    // Describes the lower HAL when it can be asked, and otherwise this HAL itself, so a client
    // gets a name and a class id in both cases and the result is S_OK.
    if (!info)
        return E_POINTER;
    *info = tagKQHwInfo{};
    tagKQLHwDescription description{};
    description.dwSize = sizeof description;
    if (m_lower && SUCCEEDED(m_lower->GetDescription(&description))) {
        info->dwValue1 = description.dwSize;
        info->dwValue2 = description.dwReserved;
        info->clsidHal = description.clsidHal;
        info->dwValue3 = description.dwValue1;
        info->dwValue4 = description.dwValue2;
        info->dwValue5 = description.dwValue3;
        // Copies at most 63 characters, widening each one. The record was zeroed above, so the
        // 64th place still holds the terminator for a name of full length.
        for (size_t i = 0; i + 1 < 64 && description.szName[i]; ++i)
            info->szName[i] = static_cast<wchar_t>(description.szName[i]);
        return S_OK;
    }
    info->dwValue1 = sizeof(tagKQLHwDescription);
    info->clsidHal = CLSID_KQVideoHal;
    info->dwValue3 = info->dwValue4 = info->dwValue5 = 1;
    std::wcsncpy(info->szName, L"KQ Video Upper HAL", 63);
    return S_OK;
}

STDMETHODIMP CFENNIXHwControl::RenderEntry(const tagKQHwPlaylistEntry* entry)
{
    if (!entry)
        return E_POINTER;
    // Types are checked before the lock is taken, since the test reads only the caller's entry. In
    // capture mode rendering fails, unlike SetPlaylistEntry, which accepts the call and does
    // nothing.
    if (!EntryAccepted(*entry, kRenderTypes))
        return E_FAIL;
    std::lock_guard hold(HalModuleLock());
    if (InCaptureMode())
        return E_FAIL;
    CFENNIXPlayerFace* player = Player();
    if (!player || !m_playlists)
        return Missing();
    // Whether the playlists cover the play range has to be asked before the new entry goes in,
    // because adding it can change the answer. Only a range that was covered before is made
    // current again afterwards.
    LONG range[2] = {};
    player->GetPlayRange(range);
    const bool covered = m_playlists->CoversRange(range) != FALSE;
    const LONG saved = m_playlist;
    HRESULT hr = m_playlists->AddEntry(kRenderPlaylist, *entry, TRUE, m_forceSoftware);
    // Puts the client's playlist back after the work on the render playlist. The sign test keeps a
    // negative m_playlist from turning into a huge unsigned index.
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
    // Taking the lock and leaving it again is the whole effect: the call returns once no other
    // thread is inside an operation that holds the HAL-wide lock. The value itself is only tested
    // for null.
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
    // While capturing, the entry is dropped and the client is told S_OK.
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
    // A repeated choice returns S_FALSE and leaves the play range alone; only a real change resets
    // it.
    if (m_playlist == static_cast<LONG>(index))
        return S_FALSE;
    // The index is recorded ahead of the capture test. In capture mode nothing but this number
    // changes, and the player, the streams and the playlists are not touched.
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
    // The pools are prepared only after the streams are ready and only outside capture mode.
    // Otherwise the streams' own result is returned.
    if (SUCCEEDED(hr) && !InCaptureMode())
        hr = ReadyBufferPools();
    return hr;
}

// Sets the pools up for the storage format in force. ApplyStorageFormat must therefore store the
// new format before it calls this, or the pools would be laid out for the old one.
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

// Clears one stretch of one playlist, in the streams and in the playlists. The player has to be
// stopped, otherwise the result is KQHW_E_NOT_STOPPED. An odd duration is rounded up, so 3 becomes
// 4 while 2 stays 2; the start is used as given.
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
    // The play range belongs to the selected playlist, so flushing another one leaves it as it is.
    if (static_cast<LONG>(client) == m_playlist)
        player->ResetPlayRange();
    HRESULT first = S_OK;
    GraphObjectFace* object = nullptr;
    m_graph->GetContextObject(m_context, kObjectStreamManager, &object);
    // A failure in the streams does not keep the playlists from being flushed. Both steps run, and
    // the streams' error is the one reported when both fail.
    if (CFENNIXStreamsFace* streams = object ? object->AsStreams() : nullptr)
        first = streams->SetRange(client, start, duration);
    const HRESULT listed = m_playlists ? m_playlists->SetRange(client, start, duration) : Missing();
    return FAILED(first) ? first : listed;
}

// Empties all playlists and lets the playback buffers go. While capturing it skips the stopped
// test and leaves the output chain and the pools alone, clearing only the play range, the streams
// and the playlists.
STDMETHODIMP CFENNIXHwControl::FlushAll()
{
    CFENNIXLogScope scope(0x400A, 0, this);
    std::lock_guard hold(HalModuleLock());
    CFENNIXPlayerFace* player = Player();
    if (!player)
        return Missing();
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
    // The resources are unregistered while the chain still lists its nodes; after ResetOutputChain
    // there would be no list to go by.
    if (!capture) {
        // The output chain lets its resources go and is cleaned up with the buffers.
        if (!m_graph->Chain().nodes.empty())
            ::UnregisterResources(m_graph->Chain().nodes);
        m_graph->ResetOutputChain();
        CFENNIXBufferPools::Instance().ClearAllocations();
    }
    // Makes the next SetVideoStorageFormat go through even for an identical format, since the
    // chain and the buffers have to be built again. The format lock is taken inside the HAL-wide
    // lock, the same order as elsewhere; reversing it could deadlock.
    std::lock_guard formatHold(m_formatLock);
    m_formatChanged = true;
    return S_OK;
}

STDMETHODIMP CFENNIXHwControl::SetPlayState(LONG state)
{
    KQHwPlayStateCallback callback = nullptr;
    void* value = nullptr;
    DWORD status = 0;
    HRESULT hr;
    {
        std::lock_guard hold(HalModuleLock());
        GraphObjectFace* object = nullptr;
        if (m_graph)
            m_graph->GetContextObject(0, kObjectPlayer, &object);
        CFENNIXPlayerFace* player = object ? object->AsPlayer() : nullptr;
        if (!player)
            return Missing();
        hr = object->SetState(state, 0, 0);
        // For these three states, once the change has succeeded, old errors are cleared and the
        // player is asked whether the client should be told. The callback and its value are copied
        // together under the lock, so a concurrent SetPlayStateCallback cannot mix an old value
        // with a new function.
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
    // Folds every success code into S_OK, so an S_FALSE from the player does not reach the client;
    // failures pass unchanged.
    return hr >= 0 ? S_OK : hr;
}

// From here on the calls that merely hand over to the player share one form: pointers are tested
// before the lock, the player is looked up under it on every call, and Missing answers when there
// is none. The player is never kept between calls.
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

// Both fields change under the lock that SetPlayState reads them under. Passing null switches the
// notification off. Since the client is called after that lock is left, a pair that was already
// copied may still be called once after this returns, so its value must stay valid that long.
STDMETHODIMP CFENNIXHwControl::SetPlayStateCallback(KQHwPlayStateCallback callback, void* value)
{
    std::lock_guard hold(HalModuleLock());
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

// A null pointer gives E_INVALIDARG here, where the neighbouring getters give E_POINTER.
STDMETHODIMP CFENNIXHwControl::GetPlaySpeed(double* speed)
{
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
    // Flush takes the HAL-wide lock again on the same thread, so that lock must be one a thread
    // can take repeatedly. Holding it here keeps other threads from using the playlist between the
    // flush and the new entry.
    std::lock_guard hold(HalModuleLock());
    HRESULT hr = Flush(kImagePlaylist, 0, 2);
    if (FAILED(hr))
        return hr;
    if (!m_playlists)
        return Missing();
    // One entry of type 8 over positions 0 and 1, exactly the pair that was just flushed. It goes
    // straight to the playlists instead of through SetPlaylistEntry. The flush needs a stopped
    // player, so this call does as well.
    tagKQHwPlaylistEntry entry{};
    entry.dwSize = sizeof entry;
    entry.dwType = 8;
    entry.llStart = 0;
    entry.llDuration = 2;
    return m_playlists->AddEntry(kImagePlaylist, entry, FALSE, m_forceSoftware);
}

// ---- capture

STDMETHODIMP CFENNIXHwControl::SetCaptureMode(BOOL on, const tagKQHwVideoStorageFormat* format)
{
    // The effects and the publish flag live outside the locked block, because the value is
    // published after the lock is left.
    DWORD effects = 0;
    bool publish = false;
    HRESULT hr;
    {
        std::lock_guard hold(HalModuleLock());
        if (!m_graph || !m_stores)
            return Missing();
        // Both sides are brought to TRUE or FALSE first, because a client may pass any non-zero
        // value for `on`. Asking for the mode already in force succeeds without a change, even
        // while the player is running.
        if ((InCaptureMode() ? TRUE : FALSE) == (on ? TRUE : FALSE))
            return S_OK;
        CFENNIXPlayerFace* player = Player();
        if (!player)
            return Missing();
        // The mode may not change under a running recording, nor, by the test that follows, while
        // the player is in any state but stopped.
        if (static_cast<CFENNIXStores*>(m_stores)->IsRecording())
            return E_FAIL;
        LONG state = 0;
        if (FAILED(player->GetState(&state)) || state != kPlayerStopped)
            return KQHW_E_NOT_STOPPED;
        tagKQHwVideoStorageFormat current{};
        GetVideoStorageFormat(&current);
        // The client's format counts only if it has the same videoConfig and the same no-hardware
        // flag as the current one. With a current config of NTSC, a given format of kind 64 is
        // passed over without an error and the current format is used.
        tagKQHwVideoStorageFormat used = current;
        if (format && format->format.videoConfig == current.format.videoConfig &&
            (format->format.dwAttributes & kHwNoHardwareFormat) == (current.format.dwAttributes & kHwNoHardwareFormat))
            used = *format;
        if (on) {
            hr = m_graph->EnterCaptureMode(used);
        } else {
            hr = m_graph->LeaveCaptureMode(m_context, &used, m_nodeGraph, &effects);
            // Only leaving capture mode yields a new effects value; entering it leaves the
            // published one as it stands.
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
    // Outside capture mode, remembered settings are returned without touching the hardware. In
    // capture mode the connector is read afresh each time, and the stopped test does not apply.
    const bool capture = InCaptureMode();
    // Settings count as saved once their third word was filled.
    if (m_inputSettings.dwWords[2] != 0 && !capture) {
        *settings = m_inputSettings;
        return S_OK;
    }
    if (!capture) {
        CFENNIXPlayerFace* player = Player();
        LONG state = 0;
        if (player && (FAILED(player->GetState(&state)) || state != kPlayerStopped))
            return KQHW_E_NOT_STOPPED;
    }
    IKQLHwVideoIn* input = VideoInput();
    if (!input)
        return Missing();
    tagKQHwVideoConnector connector{};
    connector.dwSize = sizeof connector;
    const HRESULT hr = input->GetConnector(&connector);
    input->Release();
    if (FAILED(hr))
        return hr;
    tagKQHwIOSettings read{};
    // The two records are copied byte for byte, which relies on their having the same layout. The
    // assertion catches a change of size but not fields that trade places.
    static_assert(sizeof connector == sizeof read);
    std::memcpy(&read, &connector, sizeof read);
    *settings = read;
    m_inputSettings = read;
    return S_OK;
}

// Outside capture mode the settings are just remembered. During capture the player leaves it
// first, the settings change, and the player enters it again, so that capture never runs while the
// settings are being replaced. The client receives the result of the restart.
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
    if (rate == m_rate)
        return S_OK;
    // The test is against S_OK and not SUCCEEDED, because an unsupported rate comes back as
    // S_FALSE, itself a success code. A refused rate leaves m_rate and a running capture
    // untouched.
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

// ---- formats

STDMETHODIMP CFENNIXHwControl::GetVideoFormats(IEnumKQHwVideoFormat** formats)
{
    if (!formats)
        return E_POINTER;
    *formats = nullptr;
    IKQHwEnumVideoFormats* list = nullptr;
    HRESULT hr;
    // The list comes from the side in use: the input while capturing, the output otherwise. The
    // same call can therefore give different formats after a mode change. The enumerator's
    // reference passes to the caller.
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

// Copies the format out under its lock, so a reader never sees one half replaced. Before a format
// is known the result is S_FALSE with a record that is zero except for its size; the many callers
// here that ignore the code then work with that record.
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

// Applies a storage format, or returns early if nothing would change. A failure from a missing
// part or from ApplyStorageFormat is both recorded as a format error and returned.
STDMETHODIMP CFENNIXHwControl::SetVideoStorageFormat(const tagKQHwVideoStorageFormat* given)
{
    if (!given)
        return E_POINTER;
    // The HAL-wide lock serialises format changes; the format lock is taken
    // only around the format itself, never while other objects are called.
    std::lock_guard hold(HalModuleLock());
    ClearErrors();
    tagKQHwVideoStorageFormat format = *given;
    // The ancillary line count is worked out here and the caller's value is discarded. It must
    // happen before the comparison below: the stored format went through the same step, and an
    // unadjusted copy could look different when it is not.
    format.format.dwAncillaryLines = (format.format.dwAttributes & kHwNoAncillaryLines)
                                         ? 0
                                         : static_cast<DWORD>(KQHWGetAncillaryDataHeight(
                                               static_cast<LONG>(format.format.dwWidth),
                                               static_cast<LONG>(format.format.dwHeight), format.format.idImageFormat));
    bool forced = false;
    {
        std::lock_guard formatHold(m_formatLock);
        // Takes and clears the forced flag in one locked step, so a change signalled after this
        // point counts for the next call. m_applyForced carries it on to ApplyStorageFormat, where
        // it asks the player to reinitialise. An unforced format that equals the stored one byte
        // for byte ends here.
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

// Does the work of a format change: stop capture or output, drop the buffers, build the chain
// again, give the player the formats, store the format, then start up again. It expects the
// HAL-wide lock to be held and Player() to be non-null, both of which SetVideoStorageFormat sees
// to; there is no test for the player here.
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
        // Remembers whether the output was really stopped. The end of the method starts it again
        // on that condition alone, whether or not the format was accepted.
        outputStopped = SUCCEEDED(player->StopVideoOutput());
    }
    tagKQHwVideoFormat compatible{};
    compatible.dwSize = sizeof compatible;
    // If no compatible format is found, the storage format's own video format takes its place, so
    // the player gets two usable formats either way.
    if (FAILED(KQHWGetMaxWorkingResCompatibleFormat(&format.format, &compatible, this)))
        compatible = format.format;
    CFENNIXBufferPools::Instance().ClearAllocations();
    // Read before the chain is configured, because ConfigureVideoFormat may change it. If it
    // differs afterwards, the player is told to reinitialise even without a forced change.
    const bool hardwareEffects = m_graph->HardwareEffectsFlag();
    DWORD effects = 0;
    bool effectsKnown = false;
    HRESULT hr = S_OK;
    if (!capture) {
        // The output chain is built again for the new format.
        m_graph->ResetOutputChain();
        hr = m_graph->ConfigureVideoFormat(0, &format, &effects);
        effectsKnown = SUCCEEDED(hr);
        // A resolution the chain does not support is not an error for the client: the control goes
        // on without a node graph. effectsKnown was taken from the original result, so no effects
        // value is published in that case.
        if (hr == KQHW_E_RES_NOT_SUPPORTED) {
            m_nodeGraph = false;
            hr = S_OK;
        } else if (SUCCEEDED(hr)) {
            m_nodeGraph = true;
        }
        if (SUCCEEDED(hr)) {
            m_lower->Op6(m_nodeGraph ? 1 : 0);
            DWORD option = 0;
            // False both when the lower HAL cannot be asked and when bit 0x4 is clear.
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
            // The playlists are told both the old and the new format further down, so the old one
            // has to be saved before it is overwritten. The lock covers just this exchange.
            old = m_storageFormat;
            m_storageFormat = format;
            m_hasStorageFormat = true;
        }
        DWORD flags = 0;
        // ComputeCapabilities takes the format lock itself, so it is called between the two locked
        // blocks and not inside either.
        ComputeCapabilities(format, &flags);
        // Without a node graph, bits 0x2 and 0x4 are withdrawn whatever the display says.
        if (!m_nodeGraph)
            flags &= ~0x6u;
        {
            std::lock_guard formatHold(m_formatLock);
            m_capabilities[2] = flags;
        }
        if (!m_graph->GpuFlag())
            CFENNIXBufferPools::Instance().Reset(1);
        ReadyBufferPools();
        // Capture resumes only now, when the new format is stored and the pools are ready. The
        // playlists hear of the change only outside capture mode.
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
    // Works on a copy, because the codec manager takes a pointer that is not const. Without a
    // format from the caller the current one is used.
    tagKQHwVideoFormat used = format ? *format : current.format;
    IKQHwEnumVideoCompressionFormats* list = nullptr;
    // Bits 0 and 1 of `value` become two separate switches: 3 turns both on, 2 only the second.
    // Higher bits have no effect here.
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

// Builds the capability word for a format from the lower HAL's answer `c`, the node graph, the
// display and the player. It returns the word without storing it; that is left to the callers. It
// takes the format lock for a moment, so it must not be called with that lock held.
HRESULT CFENNIXHwControl::ComputeCapabilities(const tagKQHwVideoStorageFormat& format, DWORD* out)
{
    DWORD flags = 0;
    {
        std::lock_guard formatHold(m_formatLock);
        // The bits in 0x5FC1 start from zero. The others that this method governs, 0x26, 0x2000,
        // 0x8000 and 0x1000000, are set or cleared one by one below. Whatever remains is carried
        // over from the last stored word.
        flags = m_capabilities[2] & ~0x5FC1u;
    }
    DWORD c = 0;
    // A lower HAL that fails or is absent counts as one with no abilities, so every bit derived
    // from `c` stays off.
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
    // In each pair the second bit of `c` counts only together with the first. With c = 0x14, bit 4
    // without 8 gives 0x80 and 0x10 without 0x20 gives 0x200, together 0x280. With c = 0x3C the
    // result is 0x180 and 0x600, together 0x780.
    if (kind == kHwHighDefinitionKind && !noHardware) {
        if (c & 4)
            flags |= (c & 8) ? 0x180 : 0x80;
        if (c & 0x10)
            flags |= (c & 0x20) ? 0x600 : 0x200;
    }
    flags |= 0x1800;
    flags |= 0x2000;
    // Takes back bits set above, 0x1 from the lower HAL and 0x2000 from the line before, so it has
    // to stay behind them. After it and the next test, 0x2000 remains only for a hardware format
    // of another kind with the GPU flag on.
    if (kind == kHwCustomKind || noHardware)
        flags &= ~0x2001u;
    if (!m_graph || !m_graph->GpuFlag())
        flags &= ~0x2000u;
    // Clears the three display bits 0x20, 0x4 and 0x2 together. They come back only from the tests
    // below, so without a display all three are off.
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
    // The caller's format is used only if its dwSize is exactly right; a record of another size is
    // ignored without an error and the current format is used in its place.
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
    // The caller's record needs room for three words, as all three are written.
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
    // The flags are in the second word; the first is not looked at.
    const DWORD flags = record[1];
    if (CFENNIXDisplay* display = m_graph ? m_graph->Display() : nullptr) {
        // m_displayStarted keeps a repeated request from starting the output twice. A failed start
        // leaves it false, so the next call tries again. If both bits are given, the call flips
        // the state: a stopped output starts and a running one stops.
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
    // Bits 0x8 and 0x20 are rebuilt from nothing, each needing both the lower HAL's support bit
    // and the client's wish. With option 0x14 and flags 0x100, the word is 0x14, gains 0x8 and
    // ends as 0x1C; 0x20 stays off because flag 0x400 is missing.
    DWORD word = option & ~0x28u;
    if ((option & 0x4) && (flags & 0x100))
        word |= 0x8;
    if ((option & 0x10) && (flags & 0x400))
        word |= 0x20;
    m_lower->Op13(word);
    DWORD again = 0;
    // The word is read back instead of trusting the one just sent, so only a change the lower HAL
    // really took over counts. Such a change makes the next SetVideoStorageFormat run in full even
    // for the same format.
    m_lower->Op12(&again);
    if (again != option) {
        std::lock_guard formatHold(m_formatLock);
        m_formatChanged = true;
    }
    return S_OK;
}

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
    // QueryInterface adds the caller's reference and the release after it drops the one from
    // creation. If the query fails, that release is what frees the list.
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
    // Every failure of the lower HAL becomes a plain E_FAIL, while its success codes pass through.
    // GetInputValue does the same.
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
    // The caller's record is written only on success. Unlike the input settings, nothing is
    // remembered here, so each call asks the hardware.
    if (SUCCEEDED(hr))
        std::memcpy(settings, &connector, sizeof *settings);
    return hr;
}

STDMETHODIMP CFENNIXHwControl::SetOutputSettings(const tagKQHwIOSettings* settings)
{
    if (!settings)
        return E_POINTER;
    std::lock_guard hold(HalModuleLock());
    // While capturing, the settings are dropped and the call still succeeds.
    if (InCaptureMode())
        return S_OK;
    if (!m_graph)
        return Missing();
    // The output is claimed before its connector changes, and a token of zero means the claim was
    // refused. From here to the end there is no early return, so the claim is given back whether
    // or not an output is found.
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
    // Stays null when the output offers no sync source. The wrapper is made all the same, so a
    // client gets an object as long as there is an output. Its first reference belongs to the
    // caller.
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
    // As with the sync source, the wrapper is made even when the output has no converter and
    // `lower` is null.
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
    // The fallback values are written even though the call then fails, so the caller's three words
    // are defined in either case.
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
    // The stores answer with the number of streams they could carry, and the client is told only
    // whether each number is above zero. Both answers are FALSE when the call fails after the
    // pointer test.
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
    // Asks the input if there is one and the output otherwise. The result is null when neither is
    // given or no list was supplied; a list that is returned must be released by the caller.
    IKQHwEnumVideoFormats* formats = nullptr;
    if (input)
        input->EnumFormats(&formats);
    else if (output)
        output->EnumFormats(&formats);
    return formats;
}

} // namespace

// Runs `make` under the HAL-wide lock with the format list of the current mode and the caller's
// format, or the current one if none is given. The list may be null, and `make` has to cope with
// that. It is only lent: it is released right after the call, so a `make` that keeps it needs a
// reference of its own.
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
    // Uses the control's own m_lock and not the HAL-wide one. This is also the call the buffer
    // pools reach through the pointer Build gave them. It asks the video output in both modes,
    // where the two enumerators above follow the current mode.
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
    // S_FALSE with a null image means that the graph is there but shows nothing.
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
    // Both buffers are taken to hold `characters` places. Zero is refused because the code below
    // writes second[0] on several paths.
    if (characters == 0)
        return E_INVALIDARG;
    DWORD planes = 0, index = 0;
    GUID fileFormat{};
    const HRESULT hr = static_cast<CFENNIXStores*>(m_stores)->FindMediaStore(name, &planes, &fileFormat, &index, first,
                                                                             second, characters);
    if (FAILED(hr))
        return hr;
    // Written before the alpha check, so the caller has the store index even when that check
    // fails.
    if (storeIndex)
        *storeIndex = static_cast<LONG>(index);
    if (!check) {
        second[0] = L'\0';
        return S_OK;
    }
    // Reached only when the client asked for the check. The second buffer keeps a name only if
    // HasAlphaFile answers with a success other than S_FALSE. Having no alpha file is still S_OK,
    // with an empty second name.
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

// Runs one debug command. Most of them are switches that flip a member and report the new state on
// the debug output. An unknown id is reported there as well, and the result is S_OK in every case.
STDMETHODIMP CFENNIXHwControl::OnCommand(REFGUID command)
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
        // Read each time an entry is added to a playlist, so the switch affects later entries and
        // not those already in place.
        m_forceSoftware = !m_forceSoftware;
        DebugLine(m_forceSoftware ? "Forcing only software effects\n" : "Allowing hardware effects\n");
    } else if (command == kEventMask) {
        log.NextMask();
        DebugLine("Updating event mask\n");
    } else if (command == kStartLog) {
        m_logging = !m_logging;
        DebugLine(m_logging ? "Starting UHAL log\n" : "Stopping UHAL log\n");
        // The log switch and the schedule-dump switch both set the enabled state of the same log,
        // so the command given last decides.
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
    // Read before the entries are copied, so events added during the copy are not counted.
    const LONG count = log.EventCount();
    // The ring in the dump's order: entry n of the log is index n - 1.
    std::vector<FENNIXTraceEntry> entries(kTraceEntries);
    // The vector has kTraceEntries places while the loop runs to kEntryCount, so kEntryCount must
    // not become the larger of the two.
    for (int n = 1; n <= CFENNIXDebugLog::kEntryCount; ++n) {
        const CFENNIXDebugLog::Entry& e = log.EntryAt(n);
        entries[static_cast<size_t>(n - 1)] = {static_cast<int64_t>(e.time), e.event, static_cast<ULONG>(e.value),
                                               e.data, e.thread};
    }
    std::string native;
    DWORD error = 0;
    if (!platform::ToNativePath(m_dumpFolder, native, error))
        return E_INVALIDARG;
    // A negative count is raised to zero before the cast, since as an unsigned number it would be
    // enormous.
    const HRESULT hr =
        DumpTrace(entries.data(), static_cast<ULONG>(std::max<LONG>(count, 0)), m_clock.TicksPerSecond(),
                  platform::FromUtf8(native), L"UHALDebugLog", static_cast<ULONG>(log.DumpNumber()), written);
    // A dump that could not be written leaves the log unmarked.
    if (SUCCEEDED(hr))
        log.MarkDumped();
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
    // Without a node graph there is no input position to ask for; the caller gets S_FALSE and
    // zero.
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
    // Bit 8 decides first: flags 0x2 give "Not locked", 0xA gives "Locked (Internal)", and 0x8
    // alone gives an empty text.
    const wchar_t* said = !(*flags & 8) ? L"Not locked" : (*flags & 2) ? L"Locked (Internal)" : L"";
    if (characters) {
        // wcsncpy adds no terminator to a text it cuts short, so the last place is set by hand.
        // With five characters the client gets "Not " and a terminator. With zero the buffer is
        // left alone, and the flags are still returned.
        std::wcsncpy(text, said, characters - 1);
        text[characters - 1] = L'\0';
    }
    return S_OK;
}

LONG CFENNIXHwControl::QueryRTFXSupport(DWORD value)
{
    std::lock_guard hold(HalModuleLock());
    if (!m_nodeGraph || !m_lower)
        return 0;
    return static_cast<LONG>(m_lower->Op28(value));
}

// Asks the lower HAL the same way as QueryRTFXSupport, but falls back to 3 where that one falls
// back to 0, and does so without taking the HAL-wide lock.
DWORD CFENNIXHwControl::QueryStorageCaps(DWORD storage)
{
    if (!m_nodeGraph || !m_lower)
        return 3;
    return m_lower->Op28(storage);
}

// TRUE means unsupported, and it is also the answer whenever something cannot be asked. Without
// `check`, a lower HAL that describes itself is enough for FALSE. With it, the current image
// format must also occur in the current mode's list as a hardware format; size and rate are not
// compared.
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

// ---- names, paths and volumes

HRESULT CFENNIXHwControl::GetCompanionFileName(const wchar_t* name, wchar_t* buffer, ULONG characters)
{
    if (!name || !buffer)
        return E_POINTER;
    const std::wstring given = name;
    // A first test that the buffer could hold the given name. The result can be one character
    // longer, so `produce` tests again: "clip.mxf" passes with 9 places, but "clipy.mxf" needs 10
    // and gives S_FALSE.
    if (characters < given.size() + 1)
        return STG_E_INVALIDNAME;
    struct Ending {
        const wchar_t* from;
        const wchar_t* to;
    };
    static constexpr Ending kCompressed[] = {{L"cmp.gen", L"a.gen"}, {L"cmp.mxf", L"y.mxf"}, {L"cmp.omf", L"a.omf"}};
    static constexpr Ending kPlain[] = {{L".gen", L"a.gen"}, {L".mxf", L"y.mxf"}, {L".omf", L"a.omf"}};
    auto produce = [&](size_t cut, const wchar_t* to) -> HRESULT {
        const std::wstring result = given.substr(0, given.size() - cut) + to;
        // The buffer is counted in characters; the result and its terminator must fit.
        if (result.size() + 1 > characters)
            return S_FALSE;
        std::wmemcpy(buffer, result.c_str(), result.size() + 1);
        return S_OK;
    };
    // The longer endings must come first, since "clipcmp.mxf" ends in ".mxf" too. Cutting 7
    // characters gives "clipy.mxf"; the plain rule would have made "clipcmpy.mxf". A name of just
    // 7 characters, such as "cmp.gen", would leave nothing in front, so it goes to the plain
    // endings and becomes "cmpa.gen".
    if (given.size() > 7) {
        for (const Ending& e : kCompressed) {
            if (TailMatchesNoCase(given, e.from))
                return produce(7, e.to);
        }
    }
    for (const Ending& e : kPlain) {
        if (TailMatchesNoCase(given, e.from))
            return produce(4, e.to);
    }
    return S_FALSE;
}

HRESULT CFENNIXHwControl::GetDiskSpace(const wchar_t* path, ULONGLONG* freeBytes, DWORD* bytesPerSector,
                                       DWORD* volumeId)
{
    if (!path)
        return E_POINTER;
    if (freeBytes)
        *freeBytes = 0;
    if (bytesPerSector)
        *bytesPerSector = 0;
    // Two independent queries follow, one for the free space and one for the block size. The
    // second runs even if the first fails, and the first error is the one returned.
    HRESULT result = S_OK;
    ULARGE_INTEGER available{};
    if (GetDiskFreeSpaceExW(path, &available, nullptr, nullptr)) {
        if (freeBytes)
            *freeBytes = available.QuadPart;
    } else {
        result = StorageErrorOf(GetLastError());
    }
    std::string native;
    DWORD error = 0;
    struct statvfs vfs {};
    if (platform::ToNativePath(path, native, error) && ::statvfs(native.c_str(), &vfs) == 0) {
        if (bytesPerSector)
            *bytesPerSector = static_cast<DWORD>(vfs.f_bsize);
    } else if (SUCCEEDED(result)) {
        // If the path was converted but statvfs failed, `error` may still be zero, and a
        // path-not-found error stands in for it.
        result = StorageErrorOf(error ? error : ERROR_PATH_NOT_FOUND);
    }
    // Asked for even after a failure above, and without any effect on the result.
    if (volumeId)
        KQHWGetDiskVolumeIdFromPath(path, volumeId);
    return result;
}

LONG CFENNIXHwControl::GetStoreIndexForPath(const wchar_t* path)
{
    if (!path || !*path || !m_stores)
        return -1;
    // Volumes in place of drive letters: the store of a path is the first
    // whose folder lies on the mount that holds the path most closely.
    std::string native;
    DWORD error = 0;
    if (!platform::ToNativePath(path, native, error))
        return -1;
    // The table is read once and used for every lookup. FindMount returns pointers that are used
    // alongside it, so it must live until the loop is done.
    const std::vector<platform::MountEntry> table = platform::ReadMountTable();
    const platform::MountEntry* mount = platform::FindMount(table, native);
    if (!mount)
        return -1;
    auto* stores = static_cast<CFENNIXStores*>(m_stores);
    // The search starts at row 1, so row 0 is never returned. Rows without a folder, or whose
    // folder has no native form, are skipped without ending the search. If two stores lie on the
    // same mount, the lower index wins.
    for (DWORD i = 1; i < stores->RowCount(); ++i) {
        wchar_t folder[MAX_PATH] = {};
        std::string storeNative;
        if (FAILED(stores->GetStoreFolder(i, folder, MAX_PATH)) || !folder[0] ||
            !platform::ToNativePath(folder, storeNative, error))
            continue;
        const platform::MountEntry* storeMount = platform::FindMount(table, storeNative);
        if (storeMount && storeMount->mountPoint == mount->mountPoint)
            return static_cast<LONG>(i);
    }
    return -1;
}

} // namespace fennix
