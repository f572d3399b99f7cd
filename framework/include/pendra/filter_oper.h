// Two building blocks beside the operator base: the filter, an operator
// applied to a clip or a track that can be bypassed or soloed and knows the
// material it covers; and the light operator, a small media node on one
// critical section with plain ports, a time span, per-thread edit braces, a
// 28-byte saved state and an attached content.
#pragma once

#include <pendra/base_oper.h>

#include <corbel/content.h>
#include <corbel/node_queries.h>
#include <corbel/property_container.h>
#include <corbel/time_window.h>
#include <platform/persist_stream.h>
#include <platform/simple_object.h>

// CFilter builds on CBaseOper and adds bypass, solo and material-span state, with overridable
// hooks through which a derived filter learns of changes. CKQLightOperator stands on its own: it
// keeps its lock, ports, span, braces and name itself, and passes most interface calls straight to
// virtual On methods. A derived light operator makes its ports through the protected creation
// methods. Edit braces and IKQLock share the operator's one critical section. Saving runs through
// OnSave, OnLoad and OnGetSizeMax, which have to agree on one layout.
constexpr DISPID KQDISPID_BYPASS = 1007;
constexpr DISPID KQDISPID_SOLO = 1008;
constexpr DISPID KQDISPID_SETMATERIALSPAN = 5307;

// The light operator's chunk: "KQOP", version "0100", start and stop seconds.
constexpr ULONG KQCHUNK_KQOP = 0x4B514F50;
constexpr ULONG KQLIGHTOP_SIZE = 28;

class CFilter : public CBaseOper {
    KQ_DECLARE_KQ_PROPERTIES_MAP()

public:
    CFilter() = default;
    // Bypass, solo and the material span, read under the other's lock.
    CFilter(const CFilter& other);
    ~CFilter() override = default;

    // A derived filter overrides these hooks to react to new state. It cannot count on OnByPass
    // for a repeated value: SetBypass(TRUE) on a filter already bypassed passes without a call.
    virtual HRESULT OnSolo();
    virtual HRESULT OnByPass();
    virtual HRESULT GetMaterialSpan(double* start, double* end);
    virtual HRESULT OnMaterialSpanChanged();

    HRESULT OnInitialize(void* data) override;

    BOOL GetBypass();
    // No hook and no notification when the value does not change.
    void SetBypass(BOOL bypass);
    BOOL GetSolo();
    void SetSolo(BOOL solo);
    // Takes two positions, not a position and a length: material from 2 s that lasts 3 s is passed
    // as 2 and 5.
    HRESULT SetMaterialSpan(double start, double end);
    HRESULT OnNotifyPropertyChange(REFGUID property);

protected:
    // Start and end are equal at first, so a new filter covers an empty span until one is set.
    double m_dMaterialStart = 0.0;
    double m_dMaterialEnd = 0.0;
    BOOL m_bBypass = FALSE;
    BOOL m_bSolo = FALSE;
};

// To change behaviour, override the On method rather than the interface method in front of it; COM
// callers and code that calls the On method directly then reach the same override.
class CKQLightOperator
    : public platform::RefCounted<IKQMediaNode, IKQRequestData, IKQNotify, IKQChild, IKQTimeSpan, IKQEditBrace, IKQLock,
                                  IPersistStream, IKQGenericEvent, IKQContentAccessor> {
public:
    CKQLightOperator();

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;

    // IKQMediaNode
    STDMETHODIMP GetInfo(tagKQMEDIANODEINFO* info) override { return OnGetInfo(info); }
    STDMETHODIMP FindMediaPort(const wchar_t* name, REFIID riid, void** out) override
    {
        return OnFindPort(name, riid, out);
    }
    STDMETHODIMP EnumMediaPorts(ULONG flags, REFIID riid, IEnumUnknown** out) override
    {
        return OnEnumPorts(flags, riid, out);
    }
    // Outside callers cannot change the set of ports; it belongs to the derived class, which uses
    // CreatePortIn and CreatePortOut.
    STDMETHODIMP CreateMediaPort(const wchar_t*, ULONG, ULONG, void**) override { return E_NOTIMPL; }
    STDMETHODIMP DeleteMediaPort(const wchar_t*) override { return E_NOTIMPL; }
    // Connections are accepted without a look at the port, and nothing is recorded here. A derived
    // class that depends on its connections has to override this pair.
    STDMETHODIMP OnConnectMediaPort(IUnknown*) override { return S_OK; }
    STDMETHODIMP OnDisconnectMediaPort(IUnknown*) override { return S_OK; }
    STDMETHODIMP Validate() override { return S_OK; }
    // Restoring defaults is initialization without data, so each override of OnInitialize must
    // accept a null pointer.
    STDMETHODIMP SetDefaults() override { return OnInitialize(nullptr); }

    // IKQRequestData, IKQNotify
    STDMETHODIMP RequestData(IUnknown* sender, tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data) override
    {
        return OnRequestData(sender, param, data);
    }
    STDMETHODIMP Notify(IUnknown* sender, tagKQGRAPHNOTIFICATION* notification) override
    {
        return OnNotify(sender, notification);
    }

    // IKQChild
    STDMETHODIMP SetParent(IUnknown* parent) override { return OnSetOwner(parent); }
    // The result is typed IUnknown** but holds the interface named by riid; the caller casts it
    // back to that type before using its methods.
    STDMETHODIMP GetParent(REFIID riid, IUnknown** parent) override
    {
        return OnGetOwner(riid, reinterpret_cast<void**>(parent));
    }

    // IKQTimeSpan
    STDMETHODIMP GetStart(double* start) override { return OnGetStart(start); }
    STDMETHODIMP SetStart(double start) override { return OnSetStart(start); }
    STDMETHODIMP GetDuration(double* duration) override { return OnGetDuration(duration); }
    STDMETHODIMP SetDuration(double duration) override { return OnSetDuration(duration); }

    // IKQEditBrace
    STDMETHODIMP GetNumBraces(ULONG* count) override { return OnGetNumEditBraces(count); }
    STDMETHODIMP_(ULONG) GetBraceModes() override { return OnGetEditBraceModes(); }
    // Braces are kept per thread, so the thread that opens one must also close it. CloseBrace
    // takes no mode and therefore cannot say which brace it means.
    STDMETHODIMP OpenBrace(ULONG mode) override { return OnOpenEditBrace(mode); }
    STDMETHODIMP CloseBrace() override { return OnCloseEditBrace(); }

    // IKQLock
    STDMETHODIMP Lock() override { return OnLock(); }
    STDMETHODIMP Unlock() override { return OnUnlock(); }

    // IPersistStream
    STDMETHODIMP GetClassID(CLSID* clsid) override;
    // Under the IPersistStream contract S_OK means changed and S_FALSE unchanged. Both are success
    // codes, so compare with S_OK instead of using SUCCEEDED.
    STDMETHODIMP IsDirty() override;
    STDMETHODIMP Load(IStream* stream) override { return OnLoad(stream); }
    STDMETHODIMP Save(IStream* stream, BOOL clearDirty) override { return OnSave(stream, clearDirty); }
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER* size) override { return OnGetSizeMax(size); }

    // IKQGenericEvent, IKQContentAccessor
    STDMETHODIMP HandleEvent(REFGUID event, void* data) override;
    STDMETHODIMP GetContent(REFIID riid, void** out) override;

    virtual HRESULT OnGetInfo(tagKQMEDIANODEINFO* info);
    virtual HRESULT OnFindPort(const wchar_t* name, REFIID riid, void** out);
    virtual HRESULT OnEnumPorts(ULONG flags, REFIID riid, IEnumUnknown** out);
    virtual HRESULT OnInitialize(void* data);
    virtual HRESULT OnGetOwner(REFIID riid, void** out);
    virtual HRESULT OnSetOwner(IUnknown* owner);
    virtual HRESULT OnRequestData(IUnknown* sender, tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data);
    virtual HRESULT OnNotify(IUnknown* sender, tagKQGRAPHNOTIFICATION* notification);
    virtual HRESULT OnGetStart(double* start);
    virtual HRESULT OnSetStart(double start);
    virtual HRESULT OnGetDuration(double* duration);
    virtual HRESULT OnSetDuration(double duration);
    virtual HRESULT OnGetNumEditBraces(ULONG* count);
    virtual ULONG OnGetEditBraceModes();
    virtual HRESULT OnOpenEditBrace(ULONG mode);
    virtual HRESULT OnCloseEditBrace();
    // A derived class that stores more than the base chunk must override the load, save and size
    // methods together; otherwise the announced size or the read position no longer matches what
    // was written.
    virtual HRESULT OnLoad(IStream* stream);
    virtual HRESULT OnSave(IStream* stream, BOOL clearDirty);
    virtual HRESULT OnGetSizeMax(ULARGE_INTEGER* size);

    HRESULT OnLock();
    HRESULT OnUnlock();
    // The fixed-size chunk has no place for the name, so a loaded operator has to be given its
    // name separately.
    void SetName(const wchar_t* name);

protected:
    // Protected, so outside code can neither delete an operator nor put one on the stack; its
    // lifetime follows the reference count.
    ~CKQLightOperator() override;

    // E_INVALIDARG for an index past the end, E_OUTOFMEMORY when no port results.
    HRESULT CreatePortIn(ULONG index, const wchar_t* name, ULONG flags);
    HRESULT CreatePortOut(ULONG index, const wchar_t* name, ULONG flags);
    CKQPortIn* GetPortIn(ULONG index);
    CKQPortOut* GetPortOut(ULONG index);

private:
    ULONG GetNumInputPortsLocked();
    ULONG GetNumOutputPortsLocked();

    // The per-thread braces of components, on the operator's own lock.
    class CBraces final : public CKQComponentEx {
    public:
        explicit CBraces(CRITICAL_SECTION* lock) : m_pLock(lock) {}
        // Hands the component base the operator's lock, so brace bookkeeping and operator state
        // are guarded together. The pointer is borrowed, not owned.
        CRITICAL_SECTION* GetLock() override { return m_pLock; }

    private:
        CRITICAL_SECTION* m_pLock;
    };

    // Stays declared ahead of m_braces, which keeps its address: members are built in this order
    // and destroyed in reverse, so the lock object outlives its user.
    CRITICAL_SECTION m_cs;
    std::vector<CKQPortIn*> m_aInputs;
    std::vector<CKQPortOut*> m_aOutputs;
    CBraces m_braces{&m_cs};
    // The chunk stores start and stop while IKQTimeSpan speaks of start and duration: a start of 2
    // s with a duration of 3 s is saved as 2 and 5.
    CKQTimeSpan m_span{0.0, 0.0};
    CKQROString m_strName;
    IUnknown* m_pOwner = nullptr;
    bool m_bDirty = false;

    IUnknown* m_pContent = nullptr;
};
