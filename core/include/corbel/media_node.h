// The graph vocabulary shared by every operator, effect and parser: media
// nodes, their input and output ports, and the records that travel through a
// graph. Requests are pulled upstream (from a consumer's input port to the
// producer behind it, the port being the requester); notifications are pushed
// downstream (from a producer's output port to every consumer, the port being
// the sender).
//
// Locking: a node's lock is taken before a port's; a port never calls out
// (requests, notifications, owner callbacks) while it holds its own lock.
#pragma once

#include <corbel/base_child.h>
#include <corbel/critical_section.h>
#include <corbel/ro_string.h>
#include <kestral/time_span.h>
#include <platform/com.h>
#include <platform/enumerators.h>
#include <platform/simple_object.h>
#include <platform/sync.h>

#include <atomic>
#include <vector>

// {0D6C7CB0-5FD2-11CE-977F-00AA004A86AB}
DEFINE_GUID(IID_IKQMediaNode, 0x0D6C7CB0, 0x5FD2, 0x11CE, 0x97, 0x7F, 0x00, 0xAA, 0x00, 0x4A, 0x86, 0xAB);
// {380AF370-5FD2-11CE-977F-00AA004A86AB}
DEFINE_GUID(IID_IKQMediaPort, 0x380AF370, 0x5FD2, 0x11CE, 0x97, 0x7F, 0x00, 0xAA, 0x00, 0x4A, 0x86, 0xAB);
// {7A6B757E-89A8-498D-AE46-D61C16F7F7EC}
DEFINE_GUID(IID_IKQMediaPortEx, 0x7A6B757E, 0x89A8, 0x498D, 0xAE, 0x46, 0xD6, 0x1C, 0x16, 0xF7, 0xF7, 0xEC);
// {C05038A0-31E4-11CE-977F-00AA004A86AB}
DEFINE_GUID(IID_IKQRequestData, 0xC05038A0, 0x31E4, 0x11CE, 0x97, 0x7F, 0x00, 0xAA, 0x00, 0x4A, 0x86, 0xAB);
// {91A12330-31E4-11CE-977F-00AA004A86AB}
DEFINE_GUID(IID_IKQNotify, 0x91A12330, 0x31E4, 0x11CE, 0x97, 0x7F, 0x00, 0xAA, 0x00, 0x4A, 0x86, 0xAB);
// {644BC7B0-04BF-11CF-89FF-00AA005FEE20}
DEFINE_GUID(IID_IKQDelegateRequest, 0x644BC7B0, 0x04BF, 0x11CF, 0x89, 0xFF, 0x00, 0xAA, 0x00, 0x5F, 0xEE, 0x20);
// {644BC7B1-04BF-11CF-89FF-00AA005FEE20}
DEFINE_GUID(IID_IKQDelegateNotify, 0x644BC7B1, 0x04BF, 0x11CF, 0x89, 0xFF, 0x00, 0xAA, 0x00, 0x5F, 0xEE, 0x20);
// {53761BC1-1A18-11CF-8A11-00AA005FEE20}
DEFINE_GUID(KQNOTIFY_DIRTY, 0x53761BC1, 0x1A18, 0x11CF, 0x8A, 0x11, 0x00, 0xAA, 0x00, 0x5F, 0xEE, 0x20);

// Port flags.
constexpr DWORD KQPORT_INPUT = 1;
constexpr DWORD KQPORT_OUTPUT = 2;
constexpr DWORD KQPORT_HIDDEN = 8;
// Connection flags (only the two low bits count).
constexpr DWORD KQCONNECT_WEAK = 1;
constexpr DWORD KQCONNECT_DELEGATED = 2;
constexpr DWORD KQCONNECT_MASK = 3;
// Which ports EnumMediaPorts lists.
constexpr ULONG KQENUM_INPUTS = 1;
constexpr ULONG KQENUM_OUTPUTS = 2;

// The version tags the records carry in cbSize. They name the record's
// version, not its size in this process (the records hold pointers).
constexpr ULONG KQGRAPHNOTIFICATION_SIZE = 88;
constexpr ULONG KQGRAPHPARAM_SIZE = 96;
constexpr ULONG KQGRAPHDATA_SIZE = 24;

struct tagKQMEDIAPORTINFO {
    CKQROString strName;
    CKQROString strUserName;
    DWORD dwDataType = 0;
    DWORD dwFlags = 0;
    DWORD dwNumConnections = 0; // filled by GetInfo only
    bool bNeedToPersist = false;
};

struct tagKQMEDIANODEINFO {
    GUID idNode;
    wchar_t szName[40]; // at most 39 characters, always terminated
    DWORD dwNumInputs;
    DWORD dwNumOutputs;
};

struct tagKQGRAPHNOTIFICATION {
    ULONG cbSize;
    GUID idDataType;
    GUID idNotification;
    DWORD dwFlags;
    tagKQTIMESPAN tsSpan;
};

// What a graph is asked for. Extended requests begin with these fields and
// carry their own larger cbSize.
struct tagKQGRAPHPARAM {
    ULONG cbSize;
    GUID idDataType;
    GUID idRequest;
    LONG* plAbort; // the requester's abort flag, or null
    DWORD dwFlags;
    tagKQTIMESPAN tsSpan;
};

// What a request produces; the holder owns pUnkResult.
struct tagKQGRAPHDATA {
    ULONG cbSize;
    GUID idDataType;
    IUnknown* pUnkResult;
};

void KQMediaNodeInfoInit(tagKQMEDIANODEINFO* info);
void KQGraphNotificationInit(tagKQGRAPHNOTIFICATION* notification, const CKQTimeSpan& span, REFGUID kind);
void KQGraphNotifyDirtyInit(tagKQGRAPHNOTIFICATION* notification, const CKQTimeSpan& span, ULONG flags);
void KQGraphParamInit(tagKQGRAPHPARAM* param, const CKQTimeSpan& span);
void KQGraphDataInit(tagKQGRAPHDATA* data);

struct IKQMediaNode : IUnknown {
    STDMETHOD(GetInfo)(tagKQMEDIANODEINFO* info) PURE;
    STDMETHOD(FindMediaPort)(const wchar_t* name, REFIID riid, void** out) PURE;
    STDMETHOD(EnumMediaPorts)(ULONG which, REFIID riid, IEnumUnknown** out) PURE;
    STDMETHOD(CreateMediaPort)(const wchar_t* name, ULONG a, ULONG b, void** out) PURE;
    STDMETHOD(DeleteMediaPort)(const wchar_t* name) PURE;
    STDMETHOD(OnConnectMediaPort)(IUnknown* port) PURE;
    STDMETHOD(OnDisconnectMediaPort)(IUnknown* port) PURE;
    STDMETHOD(Validate)() PURE;
    STDMETHOD(SetDefaults)() PURE;

protected:
    ~IKQMediaNode() = default;
};

struct IKQMediaPort : IUnknown {
    STDMETHOD(GetInfo)(tagKQMEDIAPORTINFO* info) PURE;
    STDMETHOD(GetNode)(REFIID riid, void** out) PURE;
    STDMETHOD(Connect)(IUnknown* peer, ULONG flags) PURE;
    STDMETHOD(Disconnect)(IUnknown* peer) PURE;
    STDMETHOD(EnumConnections)(IEnumUnknown** out) PURE;
    STDMETHOD(SetUserName)(const wchar_t* name) PURE;
    STDMETHOD(SetPortFlags)(ULONG flags) PURE;

protected:
    ~IKQMediaPort() = default;
};

struct IKQMediaPortEx : IKQMediaPort {
    // An ordinary member, not a COM call.
    virtual ULONG GetNumConnections() const = 0;

protected:
    ~IKQMediaPortEx() = default;
};

struct IKQRequestData : IUnknown {
    STDMETHOD(RequestData)(IUnknown* requester, tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data) PURE;

protected:
    ~IKQRequestData() = default;
};

struct IKQNotify : IUnknown {
    STDMETHOD(Notify)(IUnknown* sender, tagKQGRAPHNOTIFICATION* notification) PURE;

protected:
    ~IKQNotify() = default;
};

struct IKQDelegateRequest : IUnknown {
    STDMETHOD(DelegateRequest)(IKQRequestData* delegate) PURE;
    STDMETHOD(GetDelegator)(IKQRequestData** out) PURE;

protected:
    ~IKQDelegateRequest() = default;
};

struct IKQDelegateNotify : IUnknown {
    STDMETHOD(DelegateNotify)(IKQNotify* delegate) PURE;

protected:
    ~IKQDelegateNotify() = default;
};

class CKQPortIn;
class CKQPortOut;

// The base of media nodes: the five node faces answered from the node's own
// ports. The concrete class supplies the reference count and, when it owns a
// lock, LockSection and UnlockSection.
class CKQBaseMediaNode : public IKQCriticalSection,
                         public IKQChild,
                         public IKQMediaNode,
                         public IKQNotify,
                         public IKQRequestData {
public:
    // Answers the five node faces only (not IUnknown), so that derived
    // classes chain their own lookups on E_NOINTERFACE.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override = 0;
    STDMETHODIMP_(ULONG) Release() override = 0;

    // IKQCriticalSection: S_FALSE, nothing locked.
    STDMETHODIMP LockSection() override;
    STDMETHODIMP UnlockSection() override;

    virtual ~CKQBaseMediaNode() = default;
    virtual ULONG GetNumInputPorts() const { return 0; }
    virtual ULONG GetNumOutputPorts() const { return 0; }
    virtual CKQPortIn* GetInputPort(ULONG) const { return nullptr; }
    virtual CKQPortOut* GetOutputPort(ULONG) const { return nullptr; }
    virtual void GetNodeId(GUID& id) const { id = GUID_NULL; }
    virtual void SetName(const wchar_t*) {}
    virtual wchar_t* GetName() const { return nullptr; }

    // IKQChild: the parent is held without a reference.
    STDMETHODIMP SetParent(IUnknown* parent) override;
    STDMETHODIMP GetParent(REFIID riid, IUnknown** parent) override;

    // IKQMediaNode
    STDMETHODIMP GetInfo(tagKQMEDIANODEINFO* info) override;
    STDMETHODIMP FindMediaPort(const wchar_t* name, REFIID riid, void** out) override;
    STDMETHODIMP EnumMediaPorts(ULONG which, REFIID riid, IEnumUnknown** out) override;
    STDMETHODIMP CreateMediaPort(const wchar_t* name, ULONG a, ULONG b, void** out) override;
    STDMETHODIMP DeleteMediaPort(const wchar_t* name) override;
    STDMETHODIMP OnConnectMediaPort(IUnknown* port) override;
    STDMETHODIMP OnDisconnectMediaPort(IUnknown* port) override;
    STDMETHODIMP Validate() override;
    STDMETHODIMP SetDefaults() override;

    // A notification entering the node leaves by every output port, each port
    // seeing it as it arrived. E_INVALIDARG below the 88-byte version.
    STDMETHODIMP Notify(IUnknown* sender, tagKQGRAPHNOTIFICATION* notification) override;
    // E_NOTIMPL: producers answer requests themselves.
    STDMETHODIMP RequestData(IUnknown* requester, tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data) override;

protected:
    CKQBaseMediaNode() = default;
    // A copy has no parent.
    CKQBaseMediaNode(const CKQBaseMediaNode&) {}
    CKQBaseMediaNode& operator=(const CKQBaseMediaNode&) = delete;

    IUnknown* m_pParent = nullptr;
};

// What both port directions share: names, data type, flags, the dirty and
// persist marks, the reference count (born with no reference: the creator
// takes the first) and the port lock.

class CKQBasePort : public platform::RefCounted<IKQMediaPortEx> {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;

    STDMETHODIMP GetInfo(tagKQMEDIAPORTINFO* info) override;
    STDMETHODIMP GetNode(REFIID riid, void** out) override = 0;
    STDMETHODIMP SetUserName(const wchar_t* name) override;
    STDMETHODIMP SetPortFlags(ULONG flags) override;
    ULONG GetNumConnections() const override = 0;
    ~CKQBasePort() override;

    // Copies names, data type, flags and the persist mark (not the count).
    HRESULT Initialize(tagKQMEDIAPORTINFO* info);
    void Lock() { EnterCriticalSection(&m_cs); }
    void Unlock() { LeaveCriticalSection(&m_cs); }
    CRITICAL_SECTION* GetLock() { return &m_cs; }
    DWORD GetPortFlags() const { return m_dwFlags; }
    bool IsDirty() const { return m_bDirty; }
    void ClearDirty() { m_bDirty = false; }
    bool NeedToPersist() const { return m_bNeedToPersist; }
    void SetNeedToPersist(bool needToPersist);

protected:
    CKQBasePort();
    CKQBasePort(const CKQBasePort&) = delete;
    CKQBasePort& operator=(const CKQBasePort&) = delete;

    mutable CRITICAL_SECTION m_cs;
    CKQROString m_strName;
    CKQROString m_strUserName;
    DWORD m_dwDataType = 0;
    DWORD m_dwFlags = 0;

    bool m_bDirty = false;
    bool m_bNeedToPersist = false;
};

// An input port: one upstream connection, to which requests through the port
// go; notifications arriving at the port go to its node.
class CKQPortIn : public CKQBasePort, public IKQNotify, public IKQRequestData, public IKQDelegateRequest {
public:
    static HRESULT CreateInstance(IKQNotify* owner, tagKQMEDIAPORTINFO* info, CKQPortIn** out);

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return CKQBasePort::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return CKQBasePort::Release(); }

    STDMETHODIMP GetNode(REFIID riid, void** out) override;
    STDMETHODIMP Connect(IUnknown* peer, ULONG flags) override;
    STDMETHODIMP Disconnect(IUnknown* peer) override;
    STDMETHODIMP EnumConnections(IEnumUnknown** out) override;
    ULONG GetNumConnections() const override { return m_pConnection ? 1 : 0; }
    HRESULT GetConnection(ULONG index, REFIID riid, void** out) const;

    STDMETHODIMP Notify(IUnknown* sender, tagKQGRAPHNOTIFICATION* notification) override;
    STDMETHODIMP RequestData(IUnknown* requester, tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data) override;
    STDMETHODIMP DelegateRequest(IKQRequestData* delegate) override;
    STDMETHODIMP GetDelegator(IKQRequestData** out) override;

    // Forgets the node, then drops the connection; afterwards the port
    // forwards nothing.
    void Terminate();

protected:
    CKQPortIn() = default;
    ~CKQPortIn() override;

private:
    // The port's own IUnknown, for the node's callbacks.
    IUnknown* Self() { return static_cast<IKQMediaPort*>(this); }

    IKQNotify* m_pOwner = nullptr;
    IKQRequestData* m_pConnection = nullptr;
    DWORD m_dwConnectionFlags = 0;
};

// An output port: the consumers notifications go to, in order of connection;
// requests through the port go to its node.
class CKQPortOut : public CKQBasePort, public IKQRequestData, public IKQNotify, public IKQDelegateNotify {
public:
    static HRESULT CreateInstance(IKQRequestData* owner, tagKQMEDIAPORTINFO* info, CKQPortOut** out);

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return CKQBasePort::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return CKQBasePort::Release(); }

    STDMETHODIMP GetNode(REFIID riid, void** out) override;
    STDMETHODIMP Connect(IUnknown* peer, ULONG flags) override;
    STDMETHODIMP Disconnect(IUnknown* peer) override;
    STDMETHODIMP EnumConnections(IEnumUnknown** out) override;
    // Delegated entries included.
    ULONG GetNumConnections() const override;

    STDMETHODIMP RequestData(IUnknown* requester, tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data) override;
    STDMETHODIMP Notify(IUnknown* sender, tagKQGRAPHNOTIFICATION* notification) override;
    STDMETHODIMP DelegateNotify(IKQNotify* delegate) override;

    void Terminate();

protected:
    CKQPortOut() = default;
    ~CKQPortOut() override;

private:
    struct Connection {
        IKQNotify* consumer;
        DWORD flags;
    };
    IUnknown* Self() { return static_cast<IKQMediaPort*>(this); }

    IKQRequestData* m_pOwner = nullptr;
    std::vector<Connection> m_aConnections;
};
