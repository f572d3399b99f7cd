// The HW control's creation, from its parts or shared, its teardown, its
// formats at start and its COM identity.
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

// Reported by Build when the lower HALs cannot be created or initialised for a reason other than
// KQHW_E_PRIVILEGES, which has the id below.
constexpr UINT kLowerHalErrorId = 2;

constexpr UINT kPrivilegesErrorId = 54;
// Reported at the end of Build only if no earlier step has left an error code.
constexpr UINT kStartupErrorId = 55;

// The flag of the default format.
constexpr DWORD kHwDefaultFormatFlag = 0x8;

// Guards the parts on their way from CreateSharedInstance to CreateObject, as the CreateInstance
// call has no parameter for them. Outside such a call g_parts is empty, and Build then makes its
// own parts.
std::mutex g_partsLock;
FENNIXControlParts g_parts;

// The format used when the video output is absent or lists none: 720 by 486 at 4:3 with
// 30000/1001, about 29.97, frames per second.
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

// Wraps a video format in a storage format. The inner record keeps the dwSize it came with; only
// the outer size is set here.
tagKQHwVideoStorageFormat StorageFormatOf(const tagKQHwVideoFormat& video)
{
    tagKQHwVideoStorageFormat s{};
    s.dwSize = sizeof s;
    s.format = video;
    s.vcid = 1;
    s.dRatio = 1.0;
    return s;
}

} // namespace

// ---- creation

STDMETHODIMP CFENNIXHwControlFactory::CreateInstance(IUnknown* outer, REFIID iid, void** out)
{
    // Held across the whole creation, so controls are built one at a time and not during another
    // operation under the HAL-wide lock.
    std::lock_guard hold(HalModuleLock());
    return CKqClassFactory::CreateInstance(outer, iid, out);
}

// The status of Build is not passed on. A degraded control shows itself through m_initialised,
// which makes QueryInterface answer KQHW_S_STARTUP_ERROR.
HRESULT CFENNIXHwControlFactory::CreateObject(CFENNIXHwControl** out)
{
    *out = nullptr;
    auto* control = new (std::nothrow) CFENNIXHwControl;
    if (!control)
        return S_OK;
    FENNIXControlParts parts;
    {
        std::lock_guard hold(g_partsLock);
        // Copied so that Build runs without g_partsLock.
        parts = g_parts;
    }
    // A part that could not be made leaves a usable but degraded control.
    control->Build(parts);
    *out = control;
    return S_OK;
}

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
        // The lock covers only the assignment. CreateObject takes the same mutex during creation,
        // and since std::mutex is not recursive, holding it across CreateInstance would deadlock.
        std::lock_guard hold(g_partsLock);
        g_parts = parts;
    }
    // QueryInterface gives out IUnknown through the IKQHwVideoControl base, so the way back to the
    // class below goes through that same base. Casting over another interface would yield a wrong
    // address.
    IUnknown* control = nullptr;
    hr = factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&control));
    {
        std::lock_guard hold(g_partsLock);
        // Cleared on success and failure alike, so that a later plain creation does not pick up
        // this caller's parts.
        g_parts = FENNIXControlParts{};
    }
    factory->Release();
    if (FAILED(hr))
        return hr;
    *out = static_cast<CFENNIXHwControl*>(static_cast<IKQHwVideoControl*>(control));
    // Returns hr and not S_OK, so that a success status other than S_OK reaches the caller.
    return hr;
}

// Drops the status: a null result is the only sign of failure, and a control that started with
// errors looks like any other.
CFENNIXHwControl* CFENNIXHwControl::CreateSharedInstance()
{
    CFENNIXHwControl* control = nullptr;
    CreateSharedInstance(&control);
    return control;
}

// The error object is allocated without throwing and may be null, which is why its users test
// m_error.
CFENNIXHwControl::CFENNIXHwControl()
    : m_error(new (std::nothrow) CFENNIXError(this)), m_faces(std::make_unique<Faces>(this))
{
    LockModule();
}

// Takes the parts down from their users to what they use: the player stops first, then playlists,
// stores and graph go, and the lower HAL is shut down after them. m_faces is a member and outlives
// this body, so the parts that were given its pointer can still use it while they are released.
CFENNIXHwControl::~CFENNIXHwControl()
{
    // The pools hold a pointer to this object from Build on, and it must not outlast the control.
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
        // m_playlists may point at the adapter that is reset just below, so it is cleared first.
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
    if (m_graph) {
        // The context belongs to the graph and has to be closed before the graph is deleted.
        if (m_context)
            m_graph->CloseContext(m_context, 0);
        delete m_graph;
        m_graph = nullptr;
    }
    if (m_lower) {
        // Comes after the graph's deletion, because the graph was constructed with this pointer.
        m_lower->Shutdown();
        m_lower->Release();
    }
    if (m_error)
        m_error->Release();
    UnlockModule();
}

// Carries on after a failed step and keeps the first failure, so the control ends up with as many
// parts as could be made. The final status is S_OK or KQHW_S_STARTUP_ERROR, so callers do not see
// the failure code here; it goes to the error collection.
HRESULT CFENNIXHwControl::Build(const FENNIXControlParts& parts)
{
    // The pools' working format follows the working resolutions this control offers.
    CFENNIXBufferPools::Instance().SetWorkingResolutions(static_cast<IKQHwWorkingResolutions*>(this));
    m_offersWorkingResolutions = true;
    m_playerMill = parts.playerMill;
    m_playlists = parts.playlists;
    m_dumpFolder = parts.dumpFolder;
    if (m_dumpFolder.empty()) {
        // Without a folder from the caller the system's temporary folder is used. If that cannot
        // be found either, the name stays empty.
        wchar_t temp[MAX_PATH] = {};
        if (GetTempPathW(MAX_PATH, temp))
            m_dumpFolder = temp;
    }
    HRESULT failure = S_OK;
    // The lower HAL: the caller's, or the lower-HAL control over the lower HALs of this machine.
    if (parts.lower) {
        m_lower = parts.lower;
        // The destructor releases m_lower whichever way it was obtained, so a HAL lent by the
        // caller needs a reference of its own.
        m_lower->AddRef();
    } else {
        auto* control = new (std::nothrow) CLowHalControl;
        HRESULT hr = control ? control->CreateLowerHALs() : E_OUTOFMEMORY;
        if (SUCCEEDED(hr))
            hr = control->Initialize();
        if (SUCCEEDED(hr)) {
            m_lower = control;
            // Set only when the control made its own lower HALs. It is the same object as m_lower
            // under its class type and holds no second reference.
            m_lowerHals = control;
        } else {
            // The code is recorded here, so the general startup message at the end is not added: a
            // KQHW_E_PRIVILEGES failure leaves id 54 in the collection without id 55.
            AddErrorMessage(hr == KQHW_E_PRIVILEGES ? kPrivilegesErrorId : kLowerHalErrorId, nullptr, hr);
            if (control)
                control->Release();
            failure = hr;
        }
    }
    auto* stores = new (std::nothrow) CFENNIXStores(m_faces.get());
    if (stores) {
        const HRESULT hr = stores->Initialize();
        // Kept even when Initialize() failed, so a non-null m_stores does not mean that the stores
        // started properly.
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
            // The selector captures this pointer and not the control. It stays valid for the
            // graph's whole life, since the destructor deletes the graph before it releases the
            // lower HAL.
            CLowHalControl* lowers = m_lowerHals;
            m_graph->SetLowerHalSelector(
                [lowers](const tagKQHwVideoFormat& format) { return lowers->SelectForFormat(&format); });
        }
        const HRESULT hr = m_graph ? m_graph->Init() : E_OUTOFMEMORY;
        if (FAILED(hr) && SUCCEEDED(failure))
            failure = hr;
        if (SUCCEEDED(hr)) {
            // Needs an initialised graph, because it asks it for the video output and opens the
            // playback context.
            const HRESULT init = InitialiseFormats();
            if (FAILED(init) && SUCCEEDED(failure))
                failure = init;
        }
    }
    m_readBitmap = new (std::nothrow) CFENNIXReadBitmap(m_faces.get());
    if (!m_readBitmap && SUCCEEDED(failure))
        failure = E_OUTOFMEMORY;
    if (FAILED(failure) || !m_lower) {
        // Adds the general message only when nothing more precise was recorded. A failed
        // stores->Initialize(), for one, reports nothing in Build itself and so ends up here.
        if (FirstErrorCode() == 0)
            AddErrorMessage(kStartupErrorId, nullptr, FAILED(failure) ? failure : E_NOINTERFACE);
        return KQHW_S_STARTUP_ERROR;
    }
    // Set on this path alone. Missing() and QueryInterface read it to tell a fully started control
    // from a degraded one.
    m_initialised = true;
    return S_OK;
}

// Settles the storage format first, since the playlists and the capabilities below are derived
// from it. The context is opened before playlists are bound, as the stream manager they need comes
// from it.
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

    // Stands unless the enumeration below delivers at least one record.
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
        while (formats->Next(1, &record, &fetched) == S_OK && fetched == 1) {
            // The first record is taken provisionally and a later one with the default flag
            // replaces it. With A and B unflagged and C flagged, A is chosen, B passed over, and C
            // taken, which ends the loop; without C, A stays.
            if (first || (record.dwAttributes & kHwDefaultFormatFlag)) {
                video = record;
                if (!first)
                    break;
                first = false;
            }
            // Cleared for the next call so that no field of the previous record remains; dwSize
            // has to be set again after that.
            record = tagKQHwVideoFormat{};
            record.dwSize = sizeof record;
        }
        formats->Release();
    }
    const tagKQHwVideoStorageFormat storage = StorageFormatOf(video);
    {
        // Held only for the store, not for the playlist and graph calls that follow.
        std::lock_guard hold(m_formatLock);
        m_storageFormat = storage;
        m_hasStorageFormat = true;
    }
    // Without a caller's playlists the control plays its own, through its own player.
    if (!m_playlists && !m_playerMill && SUCCEEDED(m_faces->MakePlaylists()))
        m_playlists = m_faces->playlistAdapter.get();
    if (m_playlists)
        m_playlists->SetVideoFormats(&storage, &storage);
    // The playback context: the shared stream manager and, with a player side, the player.
    hr = m_graph->OpenContext({kObjectPlayer, kObjectStreamManager}, &m_context);
    if (FAILED(hr))
        return hr;
    // Only the control's own playlists are bound here. If the context has no stream manager they
    // are bound to null.
    if (m_faces->playlistMgr) {
        GraphObjectFace* streams = nullptr;
        m_graph->GetContextObject(m_context, kObjectStreamManager, &streams);
        m_faces->BindPlaylists(streams ? streams->AsStreamManager() : nullptr);
    }
    m_playlist = 0;
    if (m_playlists)
        m_playlists->Select(0);
    // Starts at zero, so m_capabilities[2] is defined even if the computation leaves it alone.
    DWORD flags = 0;
    ComputeCapabilities(storage, &flags);
    m_capabilities[2] = flags;
    // Debug commands are registered only with a command-map server, which
    // this system's programs do not have.
    m_debugCommands = 0;
    return S_OK;
}

// Until Build has fully succeeded a missing part is answered with E_UNEXPECTED; after that the
// caller's code is used.
HRESULT CFENNIXHwControl::Missing(HRESULT code) const
{
    return m_initialised ? code : E_UNEXPECTED;
}

CFENNIXPlayerFace* CFENNIXHwControl::Player()
{
    // A degraded control may have no graph, so callers must expect null.
    return m_graph ? m_graph->Player() : nullptr;
}

bool CFENNIXHwControl::InCaptureMode()
{
    return m_graph && m_graph->IsInCaptureMode();
}

// A non-null result carries a reference that the caller must release. It stays null without a
// graph or when the graph supplies no output.
IKQLHwVideoOut* CFENNIXHwControl::VideoOutput()
{
    IKQLHwVideoOut* output = nullptr;
    if (m_graph)
        m_graph->GetLowerOutput(IID_IKQLHwVideoOut, reinterpret_cast<void**>(&output));
    return output;
}

// The counterpart for input, with the same duty to release and the same null cases.
IKQLHwVideoIn* CFENNIXHwControl::VideoInput()
{
    IKQLHwVideoIn* input = nullptr;
    if (m_graph)
        m_graph->GetLowerInput(IID_IKQLHwVideoIn, reinterpret_cast<void**>(&input));
    return input;
}

CFENNIXStoreOwner* CFENNIXHwControl::StoreOwner()
{
    // A borrowed pointer: m_faces keeps ownership, so it must not be deleted or used after the
    // control is gone.
    return m_faces.get();
}

CFENNIXStreamOwner* CFENNIXHwControl::StreamOwner()
{
    return m_faces.get();
}

// ---- IUnknown

STDMETHODIMP CFENNIXHwControl::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // Both ids give the same base pointer, since COM identifies an object by comparing IUnknown
    // pointers.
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
        // Returns directly because the stores' own QueryInterface has already counted the
        // reference; the shared AddRef below would add a second one.
        return m_stores->QueryInterface(iid, out) == S_OK ? (m_initialised ? S_OK : KQHW_S_STARTUP_ERROR)
                                                          : E_NOINTERFACE;
    } else if (iid == IID_IKQHwReadBitmap) {
        if (!m_readBitmap)
            return E_NOINTERFACE;
        *out = m_readBitmap;
    } else if (iid == IID_IKQHwVideoClipDisplay) {
        // A new display object is made for each query, so two queries for this interface return
        // different objects.
        auto* display = new (std::nothrow) CFENNIXClipDisplay(m_faces.get());
        if (!display)
            return E_OUTOFMEMORY;
        // The new object's own reference is the caller's.
        *out = static_cast<IKQHwVideoClipDisplay*>(display);
        return m_initialised ? S_OK : KQHW_S_STARTUP_ERROR;
    } else {
        return E_NOINTERFACE;
    }
    // Counts on whichever object was chosen, which may be a part and not the control. The void
    // pointer is read back as IUnknown, so a branch above must store an interface pointer and not
    // that of the whole class.
    static_cast<IUnknown*>(*out)->AddRef();
    // The interface is valid with either status. Callers that compare with S_OK instead of using
    // SUCCEEDED would treat a degraded control as a failed query and lose the reference.
    return m_initialised ? S_OK : KQHW_S_STARTUP_ERROR;
}

STDMETHODIMP_(ULONG) CFENNIXHwControl::AddRef()
{
    return static_cast<ULONG>(++m_refs);
}

STDMETHODIMP_(ULONG) CFENNIXHwControl::Release()
{
    // Goes through the factory class, which is given both the object and the counter that AddRef
    // raises.
    return CFENNIXHwControlFactory::ReleaseSingle(this, m_refs);
}

} // namespace fennix
