// The faces of a media table and of the table adapters that feed it: what an
// adapter implements, what it calls on its table, and the listeners that hear
// of channel and adapter changes.
#pragma once

#include <vusk/client_table.h>

#include <platform/com.h>
#include <platform/persist_stream.h>

#include <cstdint>

// {A9070C76-C573-11D4-8413-009027BC38A1}: a media table.
DEFINE_GUID(CLSID_VUSKTable, 0xA9070C76, 0xC573, 0x11D4, 0x84, 0x13, 0x00, 0x90, 0x27, 0xBC, 0x38, 0xA1);
// {7BA19A0E-C6CA-11D4-A2CE-08003604371F}
DEFINE_GUID(CLSID_EnumVUSKChannel, 0x7BA19A0E, 0xC6CA, 0x11D4, 0xA2, 0xCE, 0x08, 0x00, 0x36, 0x04, 0x37, 0x1F);

// The channel that stands for every channel where an operation allows it: the
// unknown interface's identifier, which no clip or source carries.
inline constexpr const GUID& VUSK_ALL_CHANNELS = IID_IUnknown;

enum tagVUSKTableAdapterEventType : uint32_t {
    VUSKTableAdapterEventTypeAdded = 0,
    VUSKTableAdapterEventTypeRemoved = 1,
    VUSKTableAdapterEventTypeUpdated = 2,
};

struct IVUSKTableAdapter;

struct tagVUSKTableAdapterEvent {
    tagVUSKTableAdapterEventType type;
    ULONG index; // 0xFFFFFFFF when no position is meant
    IVUSKTableAdapter* padapter;
};

// {52CC9AB0-B5EB-11D4-8412-009027BC38A1}
DEFINE_GUID(IID_IVUSKChannelListener, 0x52CC9AB0, 0xB5EB, 0x11D4, 0x84, 0x12, 0x00, 0x90, 0x27, 0xBC, 0x38, 0xA1);

struct IVUSKChannelListener : IUnknown {
    STDMETHOD(DataSourceAdded)(const tagVUSKChannelEvent& event) PURE;
    STDMETHOD(DataSourceRemoved)(const tagVUSKChannelEvent& event) PURE;
    STDMETHOD(DataSourceUpdated)(const tagVUSKChannelEvent& event) PURE;
    STDMETHOD(ChannelReset)(const tagVUSKChannelEvent& event) PURE;

protected:
    ~IVUSKChannelListener() = default;
};

// {8FB9611B-7E7E-48B3-8E20-C44C4AB0628F}
DEFINE_GUID(IID_IVUSKChannelListener2, 0x8FB9611B, 0x7E7E, 0x48B3, 0x8E, 0x20, 0xC4, 0x4C, 0x4A, 0xB0, 0x62, 0x8F);

// Listeners that take a table's events in batches. The table's notifier calls
// the one method "ProcessChannelEvents" in its own description.
struct IVUSKChannelListener2 : IUnknown {
    STDMETHOD(ChannelEvents)(ULONG count, tagVUSKChannelEvent* events) PURE;

protected:
    ~IVUSKChannelListener2() = default;
};

// {92771090-B5EB-11D4-8412-009027BC38A1}
DEFINE_GUID(IID_IVUSKTableAdapter, 0x92771090, 0xB5EB, 0x11D4, 0x84, 0x12, 0x00, 0x90, 0x27, 0xBC, 0x38, 0xA1);

struct IVUSKTableAdapter : IUnknown {
    STDMETHOD(Init)(IVUSKTable* table, ULONG rtid) PURE;
    STDMETHOD(Term)() PURE;
    STDMETHOD(Configure)(HWND window) PURE;
    STDMETHOD(GetName)(BSTR* name) PURE;
    STDMETHOD(GetDescription)(BSTR* description) PURE;
    STDMETHOD(GetVersion)(BSTR* version) PURE;
    STDMETHOD(GetRuntimeId)(ULONG* rtid) PURE;
    STDMETHOD(GetStatus)(ULONG key, BSTR* status) PURE;
    STDMETHOD(SupportsMediaType)(KQMediaType type) PURE;
    STDMETHOD(GetQualityDescriptor)(KQMediaType type, GUID qid, tagVUSKQualityDescriptor* quality) PURE;
    STDMETHOD(GetStorageDescriptors)(tagVUSKStorageDescriptorArray* descriptors) PURE;
    STDMETHOD(Register)(tagVUSKChannel* channel) PURE;
    STDMETHOD(Revoke)(tagVUSKChannel* channel) PURE;
    STDMETHOD(StorageScanning)(long enable) PURE;

protected:
    ~IVUSKTableAdapter() = default;
};

// {FF14DBBC-3DD0-48F5-A7DE-A587B3FD0324}
DEFINE_GUID(IID_IVUSKTableAdapter2, 0xFF14DBBC, 0x3DD0, 0x48F5, 0xA7, 0xDE, 0xA5, 0x87, 0xB3, 0xFD, 0x03, 0x24);

struct IVUSKTableAdapter2 : IVUSKTableAdapter {
    STDMETHOD(GetStorageDescriptors2)(tagVUSKStorageDescriptorArray2* descriptors) PURE;

protected:
    ~IVUSKTableAdapter2() = default;
};

// {3C613465-7992-4EAE-927D-8A963E48A3AD}
DEFINE_GUID(IID_IVUSKTableAdapter3, 0x3C613465, 0x7992, 0x4EAE, 0x92, 0x7D, 0x8A, 0x96, 0x3E, 0x48, 0xA3, 0xAD);

struct IVUSKTableAdapter3 : IVUSKTableAdapter2 {
    // `context` is the table; the adapter asks it for its debug face.
    STDMETHOD(Configure2)(HWND window, IUnknown* context) PURE;

protected:
    ~IVUSKTableAdapter3() = default;
};

// {9E1C681A-4ECF-11D5-A2FA-08003604371F}
DEFINE_GUID(IID_IVUSKFileSystemTableAdapter, 0x9E1C681A, 0x4ECF, 0x11D5, 0xA2, 0xFA, 0x08, 0x00, 0x36, 0x04, 0x37,
            0x1F);

struct IVUSKFileSystemTableAdapter : IVUSKTableAdapter {
    STDMETHOD(SetRoot)(BSTR root, long clearWriteTypes) PURE;
    STDMETHOD(GetRoot)(BSTR* root, long* readOnlyByConfiguration) PURE;

protected:
    ~IVUSKFileSystemTableAdapter() = default;
};

// {7172A5F0-7107-4DBC-BE1D-8C7B936F552F}
DEFINE_GUID(IID_IVUSKFileSystemTableAdapter2, 0x7172A5F0, 0x7107, 0x4DBC, 0xBE, 0x1D, 0x8C, 0x7B, 0x93, 0x6F, 0x55,
            0x2F);

struct IVUSKFileSystemTableAdapter2 : IVUSKFileSystemTableAdapter {
    STDMETHOD(GetWriteFileTypes)(KQStorageFileType* types) PURE;
    STDMETHOD(SetWriteFileTypes)(KQStorageFileType types) PURE;

protected:
    ~IVUSKFileSystemTableAdapter2() = default;
};

// {F63018B0-C570-11D4-8413-009027BC38A1}
DEFINE_GUID(IID_IVUSKServerTableAdapter, 0xF63018B0, 0xC570, 0x11D4, 0x84, 0x13, 0x00, 0x90, 0x27, 0xBC, 0x38, 0xA1);

struct IVUSKServerTableAdapter : IVUSKTableAdapter {
    STDMETHOD(GetServer)(REFIID iid, void** server) PURE;
    STDMETHOD(SetMachineName)(BSTR name) PURE;
    STDMETHOD(GetMachineName)(BSTR* name) PURE;

protected:
    ~IVUSKServerTableAdapter() = default;
};

// {0441FE7D-C61B-11D4-A2CE-08003604371F}: the indexing-service adapter.
DEFINE_GUID(CLSID_VUSKServerTableAdapter, 0x0441FE7D, 0xC61B, 0x11D4, 0xA2, 0xCE, 0x08, 0x00, 0x36, 0x04, 0x37, 0x1F);

// {ACDF4610-B5EB-11D4-8412-009027BC38A1}
DEFINE_GUID(IID_IVUSKServer, 0xACDF4610, 0xB5EB, 0x11D4, 0x84, 0x12, 0x00, 0x90, 0x27, 0xBC, 0x38, 0xA1);
// {23C0C1FA-C6D9-11D4-A2CE-08003604371F}: the media-indexing service's server of named tables.
DEFINE_GUID(CLSID_VUSKServer, 0x23C0C1FA, 0xC6D9, 0x11D4, 0xA2, 0xCE, 0x08, 0x00, 0x36, 0x04, 0x37, 0x1F);

enum tagVUSKServerEventType : uint32_t {
    VUSKServerEventTypeTableAdded = 0,
    VUSKServerEventTypeTableRemoved = 1,
};

// A table a server began or stopped serving.
struct tagVUSKServerEvent {
    tagVUSKServerEventType type;
    BSTR tablename;
};

// {1E5962D8-CC4B-11D4-A2CF-08003604371F}
DEFINE_GUID(IID_IVUSKServerListener, 0x1E5962D8, 0xCC4B, 0x11D4, 0xA2, 0xCF, 0x08, 0x00, 0x36, 0x04, 0x37, 0x1F);

// What a server's clients hear of its tables; the servers that tell it run
// in other processes.
struct IVUSKServerListener : IUnknown {
    STDMETHOD(TableAdded)(tagVUSKServerEvent* event) PURE;
    STDMETHOD(TableRemoved)(tagVUSKServerEvent* event) PURE;

protected:
    ~IVUSKServerListener() = default;
};

struct IVUSKServer : IUnknown {
    STDMETHOD(Init)() PURE;
    STDMETHOD(Term)() PURE;
    STDMETHOD(Commit)(ULONG reserved, IUnknown* reservedObject) PURE;
    STDMETHOD(GetName)(BSTR* name) PURE;
    STDMETHOD(GetDescription)(BSTR* description) PURE;
    STDMETHOD(GetVUSKTable)(BSTR name, REFIID iid, void** table) PURE;
    STDMETHOD(AddServerListener)(IVUSKServerListener* listener) PURE;
    STDMETHOD(RemoveServerListener)(IVUSKServerListener* listener) PURE;

protected:
    ~IVUSKServer() = default;
};

// {8051C517-340D-4C8E-9F2C-6033E65DA19E}: the asset-management adapter.
DEFINE_GUID(CLSID_VUSKCrossweftAdapter, 0x8051C517, 0x340D, 0x4C8E, 0x9F, 0x2C, 0x60, 0x33, 0xE6, 0x5D, 0xA1, 0x9E);
// {9DCFDA27-DFED-4207-B83E-C351510D8FD8}
DEFINE_GUID(IID_IVUSKCrossweftServerTableAdapter, 0x9DCFDA27, 0xDFED, 0x4207, 0xB8, 0x3E, 0xC3, 0x51, 0x51, 0x0D, 0x8F,
            0xD8);

struct IVUSKCrossweftServerTableAdapter : IVUSKTableAdapter3 {
    // The storage roots (";"-joined) that hold files of the clip.
    STDMETHOD(GetStoragePathsFromClipname)(const wchar_t* clipName, BSTR* paths) PURE;

protected:
    ~IVUSKCrossweftServerTableAdapter() = default;
};

// {8B9380A2-CAEF-11D4-A2CF-08003604371F}
DEFINE_GUID(IID_IVUSKTableAdapterListener, 0x8B9380A2, 0xCAEF, 0x11D4, 0xA2, 0xCF, 0x08, 0x00, 0x36, 0x04, 0x37, 0x1F);

struct IVUSKTableAdapterListener : IUnknown {
    STDMETHOD(TableAdapterAdded)(tagVUSKTableAdapterEvent* event) PURE;
    STDMETHOD(TableAdapterRemoved)(tagVUSKTableAdapterEvent* event) PURE;
    STDMETHOD(TableAdapterUpdated)(tagVUSKTableAdapterEvent* event) PURE;

protected:
    ~IVUSKTableAdapterListener() = default;
};

// {68ECB71A-5FDE-4336-B67D-54CD7D404A68}
DEFINE_GUID(IID_IVUSKTableAdapterManager, 0x68ECB71A, 0x5FDE, 0x4336, 0xB6, 0x7D, 0x54, 0xCD, 0x7D, 0x40, 0x4A, 0x68);

struct IVUSKTableAdapterManager : IUnknown {
    STDMETHOD(CreateAdapter)(ULONG index, GUID* clsid, IStream* stream, ULONG* rtid) PURE;
    STDMETHOD(RemoveAdapter)(ULONG rtid) PURE;
    STDMETHOD(GetAdapter)(ULONG rtid, GUID* iid, void** out) PURE;
    STDMETHOD(GetAdapterCount)(ULONG* count) PURE;
    STDMETHOD(GetAdapterAt)(ULONG index, GUID* iid, void** out) PURE;
    STDMETHOD(ClearChannelOfAdapter)(tagVUSKChannel* channel, ULONG rtid) PURE;
    STDMETHOD(AddTableAdapterListener)(IVUSKTableAdapterListener* listener) PURE;
    STDMETHOD(RemoveTableAdapterListener)(IVUSKTableAdapterListener* listener) PURE;
    STDMETHOD(FireTableAdapterUpdated)(IVUSKTableAdapter* adapter, long reregister) PURE;
    STDMETHOD(ProcessChannelEvent)(ULONG rtid, tagVUSKChannelEvent* event) PURE;

protected:
    ~IVUSKTableAdapterManager() = default;
};

// {9BBF9116-E858-4A6B-B6F9-73DB3567BFCE}
DEFINE_GUID(IID_IVUSKTable3, 0x9BBF9116, 0xE858, 0x4A6B, 0xB6, 0xF9, 0x73, 0xDB, 0x35, 0x67, 0xBF, 0xCE);

struct IVUSKTable3 : IVUSKTable2 {
    STDMETHOD(SuspendNotifications)(long suspend) PURE;
    STDMETHOD(FlushNotifications)() PURE;

protected:
    ~IVUSKTable3() = default;
};

// {185B6364-CFDB-4E1E-8A52-B6FA6CFFE980}
DEFINE_GUID(IID_IVUSKTableInspector2, 0x185B6364, 0xCFDB, 0x4E1E, 0x8A, 0x52, 0xB6, 0xFA, 0x6C, 0xFF, 0xE9, 0x80);

struct IVUSKTableInspector2 : IVUSKTableInspector {
    STDMETHOD(Lookup2)
    (tagVUSKLookupCriteria* criteria, ULONG count, tagVUSKChannel* channels, tagVUSKLookupResult* results) PURE;

protected:
    ~IVUSKTableInspector2() = default;
};

// {698175C0-BCC3-11D4-8413-009027BC38A1}
DEFINE_GUID(IID_IEnumVUSKChannel, 0x698175C0, 0xBCC3, 0x11D4, 0x84, 0x13, 0x00, 0x90, 0x27, 0xBC, 0x38, 0xA1);

struct IEnumVUSKChannel : IUnknown {
    STDMETHOD(Next)(ULONG count, tagVUSKChannel* channels, ULONG* fetched) PURE;
    STDMETHOD(Reset)() PURE;
    STDMETHOD(Skip)(ULONG count) PURE;
    STDMETHOD(Clone)(IEnumVUSKChannel** clone) PURE;

protected:
    ~IEnumVUSKChannel() = default;
};

// A table's scan marks for one adapter: while any adapter scans, the table
// does not purge what nobody has confirmed. E_POINTER for a null table,
// E_INVALIDARG for rtid 0.
HRESULT VUSKScanStarted(IVUSKTable* table, ULONG rtid);
HRESULT VUSKScanEnded(IVUSKTable* table, ULONG rtid);
// Records with the table which source (peer) and name a channel belongs to.
// E_POINTER for a null table, or a null label with a non-zero peer.
HRESULT VUSKSetCMDPeerInfo(IVUSKTable* table, const tagVUSKChannel& channel, REFGUID peer, const wchar_t* name,
                           const BYTE* label);
// Signals the indexing workers and the reconnect thread to stop, without waiting.
void VUSKTerminateTryAgainThreads();
