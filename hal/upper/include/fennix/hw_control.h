// The video HAL object clients create by class identifier: one per process.
// It owns the lower-HAL control, the graph control, the media stores, the
// read-bitmap and error objects; holds the current video storage format;
// selects and fills the player's playlists, switches between playback and
// capture and reports what the hardware can do. The error collection here is
// what every part of the HAL reports into and clients read through IKQHwError.
#pragma once

#include <corbel/class_factory.h>
#include <corbel/command_maps.h>
#include <corbel/generic_objects.h>
#include <corbel/hal_records.h>
#include <corbel/lower_hal.h>
#include <fennix/clock.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>

// {B7A7CC11-1B05-11D1-8BF8-080036030E03}
DEFINE_GUID(CLSID_KQVideoHal, 0xB7A7CC11, 0x1B05, 0x11D1, 0x8B, 0xF8, 0x08, 0x00, 0x36, 0x03, 0x0E, 0x03);
// {2378E720-4D35-11CF-8F2D-0020AF9E1C86}
DEFINE_GUID(IID_IKQHwSync, 0x2378E720, 0x4D35, 0x11CF, 0x8F, 0x2D, 0x00, 0x20, 0xAF, 0x9E, 0x1C, 0x86);
// {50C7E795-F403-11D1-A3BD-080036C8CD03}
DEFINE_GUID(IID_IKQHwRTFXSupport, 0x50C7E795, 0xF403, 0x11D1, 0xA3, 0xBD, 0x08, 0x00, 0x36, 0xC8, 0xCD, 0x03);

// The lower HAL refused to start: the user lacks the privileges it needs.
constexpr HRESULT KQHW_E_PRIVILEGES = static_cast<HRESULT>(0xD62E341D);

// The sync state of the video input or output.
struct IKQHwSync : IUnknown {
    STDMETHOD(GetInputPosition)(int64_t* position) PURE;                              // 3
    STDMETHOD(GetSyncStatusText)(DWORD* flags, wchar_t* text, ULONG characters) PURE; // 4
};

class SWCodecManager;

namespace fennix {

// The module lock count behind DllCanUnloadNow.
void LockModule();
void UnlockModule();
LONG ModuleLockCount();

// The text of error id 1 to 67, null for any other id.
const wchar_t* ErrorString(UINT id);

class CFENNIXError;
class CFENNIXHwControl;
class CFENNIXGraphCtrl;
class CLowHalControl;
class CFENNIXStoreOwner;
class CFENNIXStreamOwner;
class CFENNIXPlaylistFace;
class CFENNIXPlayerFace;
class GraphObjectMill;

// The class factory makes the control in two phases: the object, then its
// parts (lower HAL, stores, graph control) through CreateSharedInstance.
class CFENNIXHwControlFactory final : public CKqClassFactory<CFENNIXHwControl, 1, 0> {
public:
    using CKqClassFactory::CKqClassFactory;
    // The HAL's lock is taken before the class lock: the control's parts take
    // it while they are made, and a release under it reaches the class lock.
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** out) override;
    HRESULT CreateObject(CFENNIXHwControl** out) override;
};
// The module lock count the factory and the HAL's objects share.
LONG* ModuleLock();

// The parts a control is built from; a test gives its own, the module the real ones.
struct FENNIXControlParts {
    // The lower HAL (a reference is taken); null: the lower-HAL control is created and started.
    IKQLHwVideoControl* lower = nullptr;
    // Makes the shared player and disk sink node; null: the module's own (the stream manager only).
    GraphObjectMill* playerMill = nullptr;
    // The playlist manager (not counted); null: the control has none.
    CFENNIXPlaylistFace* playlists = nullptr;
    // The folder the debug dumps go to; empty: the diagnostics folder of the system.
    std::wstring dumpFolder;
};

class CFENNIXHwControl final : public IKQHwVideoControl,
                               public IKQHwWorkingResolutions,
                               public IKQHwSync,
                               public IKQGeneric,
                               public IKQCmdMapClient2 {
public:
    // A bare control: the error collection and a format, no parts.
    CFENNIXHwControl();
    ~CFENNIXHwControl();

    // The process's one control with a reference added, built on first use:
    // S_OK, or KQHW_S_STARTUP_ERROR when a part could not be made (the control
    // is handed out all the same); a failure only without memory.
    static HRESULT CreateSharedInstance(CFENNIXHwControl** out, const FENNIXControlParts& parts = {});
    // The same, for callers that only need the object.
    static CFENNIXHwControl* CreateSharedInstance();

    // IUnknown
    STDMETHOD(QueryInterface)(REFIID iid, void** out) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;

    // IKQHwVideoControl
    STDMETHOD(GetInfo)(tagKQHwInfo* info) override;
    STDMETHOD(RenderEntry)(const tagKQHwPlaylistEntry* entry) override;
    STDMETHOD(Synchronize)(const void* value) override;
    STDMETHOD(SetPlaylistEntry)(ULONG index, const tagKQHwPlaylistEntry* entry) override;
    STDMETHOD(SelectPlaylist)(ULONG index) override;
    STDMETHOD(ReadyStreams)() override;
    STDMETHOD(Flush)(ULONG client, int64_t start, int64_t duration) override;
    STDMETHOD(FlushAll)() override;
    STDMETHOD(SetPlayState)(LONG state) override;
    STDMETHOD(GetPlayState)(LONG* state) override;
    STDMETHOD(PlayAt)(LONG a, LONG b) override;
    STDMETHOD(GetPlayRange)(LONG* range) override;
    STDMETHOD(SetPlayerValues)(LONG a, LONG b, LONG c, LONG d) override;
    STDMETHOD(GetPlayerValues)(LONG* first, LONG* second) override;
    STDMETHOD(SetPlayerValue)(LONG value) override;
    STDMETHOD(GetPlayerValue)(LONG* value) override;
    STDMETHOD(SetPlayStateCallback)(KQHwPlayStateCallback callback, void* value) override;
    STDMETHOD(SetPlayerClient)(IUnknown* client, LONG value) override;
    STDMETHOD(SetCaptureMode)(BOOL on, const tagKQHwVideoStorageFormat* format) override;
    STDMETHOD(IsHalInCaptureMode)(BOOL* capturing, tagKQHwVideoStorageFormat* copy) override;
    STDMETHOD(Reserved23)() override { return E_NOTIMPL; }
    STDMETHOD(GetInputSettings)(tagKQHwIOSettings* settings) override;
    STDMETHOD(SetInputSettings)(const tagKQHwIOSettings* settings) override;
    STDMETHOD(EnumVideoInputs)(IKQHwEnumVideoInputs** out) override;
    STDMETHOD(GetVideoFormats)(IEnumKQHwVideoFormat** formats) override;
    // S_FALSE (and a zeroed record) on a bare control that has no format yet.
    STDMETHOD(GetVideoStorageFormat)(tagKQHwVideoStorageFormat* format) override;
    STDMETHOD(SetVideoStorageFormat)(const tagKQHwVideoStorageFormat* format) override;
    STDMETHOD(EnumCompressionFormats)
    (const tagKQHwVideoFormat* format, IEnumKQHwVideoCompressionFormat** compressions, double frameRate,
     LONG value) override;
    STDMETHOD(Reserved31)() override { return E_NOTIMPL; }
    STDMETHOD(IsFixedSizeCompression)(DWORD vcid, BOOL* fixed) override;
    STDMETHOD(GetCapabilities)(DWORD* record, const tagKQHwVideoStorageFormat* format) override;
    STDMETHOD(SetOutputOptions)(const DWORD* record) override;
    STDMETHOD(PrepareImagePlaylist)() override;
    STDMETHOD(GetPlayerInteger)(LONG* value) override;
    STDMETHOD(SetPlayerRecord)(const DWORD* record) override;
    STDMETHOD(GetPlaySpeed)(double* speed) override;
    STDMETHOD(SetPlaySpeed)(double speed, LONG a, LONG b, LONG c, LONG d) override;
    STDMETHOD(GetMediaStores)(IKQHwMediaStores** stores) override;
    STDMETHOD(GetDisplayImage)(IKQImage** image) override;
    STDMETHOD(DisplayImage)(IKQImage* image) override;
    STDMETHOD(EnumStorageBitDepths)(const tagKQHwVideoStorageFormat* format, IKQHwEnumStorageBitDepths** out) override;
    STDMETHOD(GetOutputValue)(DWORD key, DWORD* value) override;
    STDMETHOD(GetInputValue)(DWORD key, DWORD* value) override;
    STDMETHOD(GetOutputSettings)(tagKQHwIOSettings* settings) override;
    STDMETHOD(SetOutputSettings)(const tagKQHwIOSettings* settings) override;
    STDMETHOD(EnumVideoOutputs)(IKQHwEnumVideoOutputs** out) override;
    STDMETHOD(UnregisterDebugCommands)() override;
    STDMETHOD(GetSyncSource)(IUnknown** source) override;
    STDMETHOD(GetOutputConverter)(IUnknown** converter) override;
    STDMETHOD(EnumDVEFilters)(IKQHwEnumDVEFilters** out) override;
    STDMETHOD(GetLowerValue)(DWORD* value) override;
    STDMETHOD(GetEffectsInfo)(DWORD* record) override;
    STDMETHOD(TestStorage)
    (DWORD value1, DWORD value2, const tagKQHwVideoStorageFormat* format, BOOL* first, BOOL* second) override;
    STDMETHOD(GetLowerObject)(IUnknown** out) override;
    STDMETHOD(EnumColorSpaces)(const tagKQHwVideoStorageFormat* format, IKQHwEnumColorSpaces** out) override;
    STDMETHOD_(BOOL, HasHDXCapability)() override;
    STDMETHOD(FindMediaFile)
    (const wchar_t* name, BOOL check, DWORD characters, wchar_t* first, wchar_t* second, LONG* storeIndex) override;
    STDMETHOD(SetPlaybackRate)(double rate) override;
    STDMETHOD(IsRateSupported)(double rate) override;

    // IKQHwWorkingResolutions
    STDMETHOD(EnumWorkingResolutions)(const tagKQHwVideoStorageFormat* format, IEnumKQHwVideoFormat** out) override;
    // IKQHwSync
    STDMETHOD(GetInputPosition)(int64_t* position) override;
    STDMETHOD(GetSyncStatusText)(DWORD* flags, wchar_t* text, ULONG characters) override;
    // IKQGeneric
    STDMETHOD(Init)() override { return S_OK; }
    STDMETHOD(Term)() override { return S_OK; }
    // IKQCmdMapClient2: the server's command runs as a debug command.
    STDMETHOD(ExecuteCmd)(REFGUID cmdMap, REFGUID cmd, IKQExecContext* context) override;
    STDMETHOD(GetCmdEnableState)(REFGUID, REFGUID, WORD*) override { return E_NOTIMPL; }
    // One debug command; each writes its line and returns 0.
    HRESULT OnCommand(REFGUID command);
    // The RT-effect face's answer: the lower HAL's effect support with the node graph on, else 0.
    LONG QueryRTFXSupport(DWORD value);

    // Replaces whatever was collected by the text of id; returns 0.
    HRESULT SetError(UINT id, HRESULT code);
    // Appends the text of id (once until cleared) or the given text (unless
    // already collected). The text is task memory and is always freed; the
    // caller's pointer is cleared.
    HRESULT AddErrorMessage(UINT id, wchar_t** text, HRESULT code);
    HRESULT ClearErrors();
    // Returns the previous switch.
    BOOL SetErrorCollection(BOOL on);
    // Records the output format the format change settled on.
    void SetCurrentStorageFormat(const tagKQHwVideoStorageFormat& format);

    // Read by the error object.
    HRESULT FirstErrorCode();
    void SetFirstErrorCode(HRESULT code);
    // The collected text in task memory, null when empty.
    HRESULT CopyErrorText(wchar_t** out);

    // What the stores and the streams ask of their owner.
    CFENNIXStoreOwner* StoreOwner();
    CFENNIXStreamOwner* StreamOwner();
    CFENNIXGraphCtrl* GraphControl() const { return m_graph; }
    bool IsInitialised() const { return m_initialised; }
    LONG CurrentPlaylist() const { return m_playlist; }
    bool IsNodeGraphOn() const { return m_nodeGraph; }
    // The names of the debug commands registered with the command map (none
    // without a command-map server).
    size_t DebugCommandCount() const { return m_debugCommands; }
    bool IsForcingSoftware() const { return m_forceSoftware; }

    // Operations of the players, streams and nodes.
    HRESULT GetInputPositionOf(int64_t* position);
    // The lower HAL's per-storage capability with the node graph on, else 3.
    DWORD QueryStorageCaps(DWORD storage);
    // 1 without a lower HAL or description; with check, 0 only when a video
    // format has the current image format and is a hardware format.
    BOOL IsFormatUnsupported(BOOL check);
    // The 1-based store whose folder holds the path (the longest mount point
    // that prefixes it); -1 when none.
    LONG GetStoreIndexForPath(const wchar_t* path);
    // Free bytes for the caller, the block size and a volume id of the
    // volume holding `path`.
    static HRESULT GetDiskSpace(const wchar_t* path, ULONGLONG* freeBytes, DWORD* bytesPerSector, DWORD* volumeId);
    // A companion name: 0 when made, S_FALSE for an ending without a
    // companion or a buffer (in characters) too small, STG_E_INVALIDNAME when
    // the buffer cannot hold the name itself.
    static HRESULT GetCompanionFileName(const wchar_t* name, wchar_t* buffer, ULONG characters);
    // Whether the file of a store is playable at the current size.
    HRESULT ProbeStoreFile(LONG storeIndex, const wchar_t* name, DWORD* record, BOOL* usable);
    HRESULT IsStoreFileCompatible(BOOL check, const wchar_t* name, LONG storeIndex, DWORD* record);
    // 1 when the store holds the file and its format has alpha, E_FAIL when
    // not, 0 when the store does not hold it.
    HRESULT HasAlphaFile(LONG storeIndex, const wchar_t* name, const wchar_t* secondName);
    // Writes the HAL's event log into the dump folder as "UHALDebugLog<n>.txt".
    HRESULT DumpDebugLog(std::wstring* written = nullptr);
    const std::wstring& DumpFolder() const { return m_dumpFolder; }
    // A new image of the source's description at width by height, scaled; null on failure.
    static IKQImage* CreateScaledImage(IKQImage* source, LONG width, LONG height);
    // The control's clock, which the player and the record objects write.
    CFENNIXClock& Clock() { return m_clock; }
    // The lower HAL's video input with a reference; null when there is none.
    IKQLHwVideoIn* CaptureVideoInput() { return VideoInput(); }

private:
    CFENNIXHwControl(const CFENNIXHwControl&) = delete;
    CFENNIXHwControl& operator=(const CFENNIXHwControl&) = delete;
    struct Faces;
    friend struct Faces;
    friend class CFENNIXHwControlFactory;

    HRESULT Build(const FENNIXControlParts& parts);
    HRESULT InitialiseFormats();
    // Under the HAL's lock, `make` gets the formats of the current mode's lower-HAL object (input
    // in capture mode, else output; null when there is none) and the format asked for (the
    // current storage format without one); its answer is returned.
    HRESULT WithModeFormats(const tagKQHwVideoStorageFormat* format,
                            const std::function<HRESULT(IKQHwEnumVideoFormats*, const tagKQHwVideoFormat&)>& make);
    // The player of the control's context; null without one.
    CFENNIXPlayerFace* Player();
    // What an operation answers for a missing part: E_UNEXPECTED while the
    // control is not fully built, else `code` (E_NOINTERFACE unless the caller names another).
    HRESULT Missing(HRESULT code = E_NOINTERFACE) const;
    bool InCaptureMode();
    HRESULT ComputeCapabilities(const tagKQHwVideoStorageFormat& format, DWORD* flags);
    HRESULT ReadyBufferPools();
    IKQLHwVideoOut* VideoOutput();
    IKQLHwVideoIn* VideoInput();
    HRESULT ApplyStorageFormat(const tagKQHwVideoStorageFormat& format);

    std::atomic<LONG> m_refs{1};
    std::recursive_mutex m_lock;
    CFENNIXError* m_error = nullptr;
    BOOL m_collect = TRUE;
    HRESULT m_firstError = 0;
    std::wstring m_errorText;
    std::set<UINT> m_reportedIds;

    bool m_initialised = false;
    CFENNIXGraphCtrl* m_graph = nullptr;
    IKQLHwVideoControl* m_lower = nullptr;
    IKQHwMediaStores* m_stores = nullptr;
    IUnknown* m_readBitmap = nullptr;
    CFENNIXPlaylistFace* m_playlists = nullptr;
    GraphObjectMill* m_playerMill = nullptr;
    // The lower-HAL control this control made (not counted: m_lower holds it); null over a caller's lower HAL.
    CLowHalControl* m_lowerHals = nullptr;
    std::unique_ptr<Faces> m_faces;
    std::wstring m_dumpFolder;
    // Whether the buffer pools ask this control for working resolutions.
    bool m_offersWorkingResolutions = false;

    tagKQHwIOSettings m_inputSettings{};
    ULONG m_context = 0;
    double m_rate = 1.0;
    CFENNIXClock m_clock;
    std::recursive_mutex m_formatLock;
    bool m_formatChanged = false;
    // The change being applied was forced by a pending format change.
    bool m_applyForced = false;
    tagKQHwVideoStorageFormat m_storageFormat{};
    bool m_hasStorageFormat = false;
    DWORD m_capabilities[3] = {12, 1, 0};
    LONG m_playlist = -1;
    KQHwPlayStateCallback m_callback = nullptr;
    void* m_callbackValue = nullptr;
    bool m_nodeGraph = true;
    bool m_displayStarted = false;
    bool m_forceSoftware = false;
    bool m_lowerOption4 = false;
    bool m_logging = false;
    bool m_scheduleDump = false;
    bool m_lowerLogging = false;
    DWORD m_lowerWords[4] = {};
    size_t m_debugCommands = 0;
};

} // namespace fennix
