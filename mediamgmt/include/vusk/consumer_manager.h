// The consumer manager: which master clips and sequences use which span of
// which media channel, kept current from the folders it watches; project
// locks between programs; batched notifications of clip-property changes.
#pragma once

#include <vusk/client_table.h>
#include <vusk/records.h>
#include <vusk/table_adapters.h>

#include <platform/com.h>
#include <platform/guid.h>
#include <platform/variant.h>

// {C618F564-3E52-11D5-A2F6-08003604371F}
DEFINE_GUID(CLSID_VUSKConsumerManager, 0xC618F564, 0x3E52, 0x11D5, 0xA2, 0xF6, 0x08, 0x00, 0x36, 0x04, 0x37, 0x1F);
// {12D607ED-E195-4C73-AFC9-08720E8E5D06}
DEFINE_GUID(IID_IVUSKConsumerManager, 0x12D607ED, 0xE195, 0x4C73, 0xAF, 0xC9, 0x08, 0x72, 0x0E, 0x8E, 0x5D, 0x06);
// {84F0B506-608B-429E-985E-8E88EFC7DAA3}
DEFINE_GUID(IID_IVUSKConsumerManager2, 0x84F0B506, 0x608B, 0x429E, 0x98, 0x5E, 0x8E, 0x88, 0xEF, 0xC7, 0xDA, 0xA3);
// {1722C927-EAF1-444C-AF6F-99A526BEDCDC}
DEFINE_GUID(IID_IVUSKConsumerManager3, 0x1722C927, 0xEAF1, 0x444C, 0xAF, 0x6F, 0x99, 0xA5, 0x26, 0xBE, 0xDC, 0xDC);
// {1E990C91-8579-4052-B6F9-BD526978D1F6}
DEFINE_GUID(IID_IVUSKClipIndex, 0x1E990C91, 0x8579, 0x4052, 0xB6, 0xF9, 0xBD, 0x52, 0x69, 0x78, 0xD1, 0xF6);
// {3A385714-9A81-4235-8737-C9D8F6B927FE}
DEFINE_GUID(IID_IVUSKClipIndex2, 0x3A385714, 0x9A81, 0x4235, 0x87, 0x37, 0xC9, 0xD8, 0xF6, 0xB9, 0x27, 0xFE);
// {8D556E66-5124-4126-AA12-F8F6BB826701}
DEFINE_GUID(IID_IVUSKClipNotifySink, 0x8D556E66, 0x5124, 0x4126, 0xAA, 0x12, 0xF8, 0xF6, 0xBB, 0x82, 0x67, 0x01);

// Bits of a consumer criterion's flags.
constexpr uint32_t VUSK_CONSUMERS_EXIST_ONLY = 0x1; // only whether one exists; needs the next bit
constexpr uint32_t VUSK_CONSUMERS_NO_IDS = 0x2;     // spans without consumer paths
constexpr uint32_t VUSK_CONSUMERS_NO_CLIPS = 0x4;   // master clips do not count
constexpr uint32_t VUSK_CONSUMERS_NO_SEQUENCES = 0x8;

struct tagVUSKConsumerCriteria {
    double start; // seconds
    double stop;
    uint32_t flags;
    uint32_t depth; // not used
    tagVUSKChannel channel;
};

struct tagVUSKConsumerCriteriaArray {
    uint32_t count;
    tagVUSKConsumerCriteria* pcriteria;
};

// Pairs of property identifier and value, both blocks CoTaskMemAlloc.
struct tagVUSKClipProperties {
    uint32_t count;
    uint32_t* pids;
    VARIANT* pvalues;
};
// Clears the values and frees both blocks; the record is left zeroed.
void VUSKReleaseClipProperties(tagVUSKClipProperties& properties);

// Project lock kinds.
constexpr unsigned VUSK_LOCK_SHARED = 1;
constexpr unsigned VUSK_LOCK_EXCLUSIVE = 2;

// Property identifiers the consumer manager keeps and notifies.
constexpr ULONG VUSK_PROP_CLIP_GUID = 8623;
constexpr ULONG VUSK_PROP_CLIP_PARENT_GUID = 8624;
constexpr ULONG VUSK_PROP_CLIP_NAME = 8000;
constexpr ULONG VUSK_PROP_CLIP_PATH = 46004;
constexpr ULONG VUSK_PROP_NOTIFY_KIND = 46000;
constexpr LONG VUSK_NOTIFY_CLIP_CHANGED = 46001;
constexpr LONG VUSK_NOTIFY_CLIP_NEW_ID = 46003;

// Results of the consumer manager.
constexpr HRESULT VUSK_E_TIMEOUT = static_cast<HRESULT>(0x800705B4u);
constexpr HRESULT VUSK_E_ROOT_REFUSED = static_cast<HRESULT>(0xC0060005u);
constexpr HRESULT VUSK_E_ROOT_NOT_FOUND = static_cast<HRESULT>(0xC0040007u);
constexpr HRESULT VUSK_E_PROJECT_REFUSED = static_cast<HRESULT>(0x800700A1u);
constexpr HRESULT VUSK_S_NOT_YET_INDEXED = static_cast<HRESULT>(0x4006000Du);

struct IVUSKConsumerManager : IUnknown {
    STDMETHOD(AddMonitorRoot)(BSTR root) PURE;
    STDMETHOD(RemoveMonitorRoot)(BSTR root) PURE;
    STDMETHOD(GetRoots)(tagVUSKMonitorRootArray* roots) PURE;
    STDMETHOD(GetConsumers)(tagVUSKConsumerCriteriaArray* criteria, tagVUSKChannelConsumerArray* consumers) PURE;
    STDMETHOD(WaitForIndexing)(BSTR* paths, unsigned count, unsigned milliseconds) PURE;

protected:
    ~IVUSKConsumerManager() = default;
};

struct IVUSKConsumerManager2 : IVUSKConsumerManager {
    STDMETHOD(GetProjectInfos)(tagVUSKProjectInfoArray* projects) PURE;
    STDMETHOD(LockProject)(IUnknown* client, BSTR project, unsigned type, unsigned milliseconds, unsigned* cookie) PURE;
    STDMETHOD(UnlockProject)(unsigned cookie) PURE;

protected:
    ~IVUSKConsumerManager2() = default;
};

struct IVUSKConsumerManager3 : IVUSKConsumerManager2 {
    STDMETHOD(ProcessPendingWork)(unsigned milliseconds) PURE;

protected:
    ~IVUSKConsumerManager3() = default;
};

// What clients implement to hear of clip-property changes: batches of
// (identifier, value) pairs; a failure answered drops the sink.
struct IVUSKClipNotifySink : IUnknown {
    STDMETHOD(OnClipPropertiesChanged)(uint32_t* ids, VARIANT* values, unsigned count) PURE;

protected:
    ~IVUSKClipNotifySink() = default;
};

struct IVUSKClipIndex : IUnknown {
    STDMETHOD(GetClipProperties)(GUID* ids, unsigned count, tagVUSKClipProperties* properties) PURE;
    STDMETHOD(AddClipNotifySink)(BSTR project, IVUSKClipNotifySink* sink) PURE;
    STDMETHOD(RemoveClipNotifySink)(BSTR project, IVUSKClipNotifySink* sink) PURE;
    STDMETHOD(SendClipProperties)(GUID* ids, unsigned count, IVUSKClipNotifySink* sink) PURE;

protected:
    ~IVUSKClipIndex() = default;
};

struct IVUSKClipIndex2 : IVUSKClipIndex {
    STDMETHOD(GetClipPropertiesFromPaths)(BSTR* paths, unsigned count, tagVUSKClipProperties* properties) PURE;

protected:
    ~IVUSKClipIndex2() = default;
};

// Creates a consumer manager object of this process (not initialised).
HRESULT VUSKCreateConsumerManager(REFIID iid, void** out);
// The same, alone or as the inner object of `outer` (then `iid` must be IUnknown).
HRESULT VUSKCreateConsumerManager(IUnknown* outer, REFIID iid, void** out);

// --- Reaching consumer managers and servers ---------------------------------

// The indexing service of a workgroup is CLSID_VUSKServer (vusk/table_adapters.h).
// {998D0351-DA55-408E-98F8-17C5FFDB5C60}
DEFINE_GUID(CLSID_ConsumerManagerServer, 0x998D0351, 0xDA55, 0x408E, 0x98, 0xF8, 0x17, 0xC5, 0xFF, 0xDB, 0x5C, 0x60);
// {EF5DC316-5BFE-43CC-B471-0160F5BE5363}
DEFINE_GUID(IID_IConsumerManagerServer, 0xEF5DC316, 0x5BFE, 0x43CC, 0xB4, 0x71, 0x01, 0x60, 0xF5, 0xBE, 0x53, 0x63);

// The server that hands out a machine's consumer manager.
struct IConsumerManagerServer : IUnknown {
    STDMETHOD(Init)() PURE;
    STDMETHOD(Term)() PURE;
    STDMETHOD(GetConsumerManager)(REFIID iid, IUnknown** manager) PURE;

protected:
    ~IConsumerManagerServer() = default;
};

constexpr HRESULT VUSK_E_NO_CONSUMER_MANAGER_MACHINE = static_cast<HRESULT>(0xC0060008u);

enum tagVUSKValidateAction : LONG {
    VUSK_VALIDATE_CHECK = 0,
    VUSK_VALIDATE_CHECK_REMOTE = 1,
    VUSK_VALIDATE_RELEASE = 2,
};

// Objects of this machine only: a null machine or this computer's name is
// served in process; any other host answers HRESULT_FROM_WIN32(ERROR_BAD_NETPATH).
HRESULT VUSKGetDCOMObject(const wchar_t* machine, REFCLSID clsid, REFIID iid, void** out);
HRESULT VUSKGetServer(const wchar_t* machine, REFIID iid, void** out);
// The host of the workgroup's consumer-manager server, from the URL
// "service:kqcm.vorn:dcom://<host>" in the configuration ("vusk\ConsumerManager",
// value "Server"); 0xC0060008 when none is configured. `size` is in characters
// and at least 16; a host that does not fit is refused, never cut.
HRESULT VUSKGetConsumerManagerMachineName(wchar_t* buffer, UINT size);
// The hosts of the indexing servers ("vusk\Servers", value "Machines": URLs
// "service:vusk.vorn:dcom://<host>" joined by ';'), each after a ';' (a
// CoTaskMemAlloc string, empty when there is none).
HRESULT VUSKGetServerMachineNames(wchar_t** names);
HRESULT VUSKGetConsumerManager(const wchar_t* machine, REFIID iid, void** out);
// S_OK for the workgroup's consumer manager, S_FALSE for this process's own
// (made on first need in running modes 0 and 1, watching the current project).
HRESULT VUSKGetConsumerManager(REFIID iid, void** out);
HRESULT VUSKValidateConsumerManager(tagVUSKValidateAction action);
HRESULT VUSKWaitForIndexing(const wchar_t** paths, unsigned count, unsigned milliseconds);

// Debug commands sent through IVUSKDebug (commands 1 and 2 are in
// client_table.h). An object that can hold a project lock answers command 5
// with a non-zero VT_BOOL while it is alive.
HRESULT VUSKSetCMDPeerInfo(IUnknown* object, const tagVUSKChannel& channel, REFGUID source, const wchar_t* name,
                           const BYTE* label);
HRESULT VUSKIsProcessedEffectChannel(IUnknown* object, const tagVUSKChannel& channel);
HRESULT VUSKGetIdentity(IUnknown* object, BSTR* identity);
HRESULT VUSKCompact(IUnknown* object);
HRESULT VUSKScanStarted(IUnknown* object, ULONG scan);
HRESULT VUSKScanEnded(IUnknown* object, ULONG scan);
HRESULT VUSKClipnameToStoragePaths(IUnknown* object, uint32_t mediaType, const wchar_t* clip, BSTR* paths);
HRESULT VUSKIsScanning(IUnknown* object);
