// The base of every media operator of the framework: a component that is also
// a node of a media graph. It owns ordered input and output ports (unmanaged
// ports before managed ones), routes the requests and notifications its
// ports receive, can expose a property's source as its own ports through a
// private proxy graph, and saves its ports and that graph with its state.
//
// Derived operators override the "On" operations; the interface wrappers
// only forward to them.
#pragma once

#include <pendra/component.h>
#include <pendra/expression.h>

#include <corbel/aliased_container.h>
#include <corbel/content.h>
#include <corbel/coord_converter.h>
#include <corbel/media_node.h>
#include <corbel/notifier.h>
#include <kestral/span.h>
#include <kestral/time_span.h>

#include <vector>

// An operator is one COM object that shows many faces. Each interface is a small nested wrapper
// stored as a member, which works out the address of its CBaseOper and forwards the call to a
// virtual, so derived operators change behaviour without touching any interface. Ports talk back
// through two of these faces, for notifications and for data requests. The operations share two
// port lists, a proxy graph that may be absent, and one effect-type record. A port is addressed by
// its position in its list, so an index holds only until the next insertion or deletion.
class CKQProxyGraph;
// Only named in this header, as the element type of a vector passed by reference. The full
// definition is needed where ApplyPortRecords is defined and instantiated.
struct KQPortRecord;

// {1ED88130-1079-11CE-BE4C-00AA004A8A41}: the first media-node identifier, served as IKQMediaNode
DEFINE_GUID(IID_IKQMediaNodeOld, 0x1ED88130, 0x1079, 0x11CE, 0xBE, 0x4C, 0x00, 0xAA, 0x00, 0x4A, 0x8A, 0x41);
// {33EF0CD0-DF00-483D-8AF4-42A9286A5436}
DEFINE_GUID(IID_IKQMediaNodeEx, 0x33EF0CD0, 0xDF00, 0x483D, 0x8A, 0xF4, 0x42, 0xA9, 0x28, 0x6A, 0x54, 0x36);
// {D0461632-24F9-462F-A9AD-6A9A97B8F294}
DEFINE_GUID(IID_IKQPropertyProxyPorts, 0xD0461632, 0x24F9, 0x462F, 0xA9, 0xAD, 0x6A, 0x9A, 0x97, 0xB8, 0xF2, 0x94);
// The operators' clone face is the content's.
inline constexpr const GUID& IID_IMFClone = IID_IKQMasterClipFactory;
// {11F36AA0-0F47-11CF-8A0A-00AA005FEE20}
DEFINE_GUID(IID_IKqCapabilities, 0x11F36AA0, 0x0F47, 0x11CF, 0x8A, 0x0A, 0x00, 0xAA, 0x00, 0x5F, 0xEE, 0x20);
// {2A30E2E0-13C7-11CF-8A10-00AA005FEE20}
DEFINE_GUID(IID_IKqGetEffectType, 0x2A30E2E0, 0x13C7, 0x11CF, 0x8A, 0x10, 0x00, 0xAA, 0x00, 0x5F, 0xEE, 0x20);
// {3D3A18C0-35AF-11CF-A947-00AA005C18D7}
DEFINE_GUID(IID_IMFTimeSpanTransformation, 0x3D3A18C0, 0x35AF, 0x11CF, 0xA9, 0x47, 0x00, 0xAA, 0x00, 0x5C, 0x18, 0xD7);
// {C0AE7529-560A-4E54-A1AD-DAE20ED0C404}
DEFINE_GUID(IID_IKQRenderFrame, 0xC0AE7529, 0x560A, 0x4E54, 0xA1, 0xAD, 0xDA, 0xE2, 0x0E, 0xD0, 0xC4, 0x04);
// {89261AE7-4080-11D3-A985-00A0C9AC174C}: asked from a node's parent
DEFINE_GUID(IID_IKQPortChangeSink, 0x89261AE7, 0x4080, 0x11D3, 0xA9, 0x85, 0x00, 0xA0, 0xC9, 0xAC, 0x17, 0x4C);

// Notification kinds the operator sends.
// {9C5F37C1-2BA2-11D0-82F0-00A024191BAD}: one frame at the current time changed
DEFINE_GUID(KQNOTIFY_CurrentFrame, 0x9C5F37C1, 0x2BA2, 0x11D0, 0x82, 0xF0, 0x00, 0xA0, 0x24, 0x19, 0x1B, 0xAD);
// {5DB97FAE-E8F9-4770-AD25-2D350341FBF3}: the operator left its content
DEFINE_GUID(KQNOTIFY_ContentDetached, 0x5DB97FAE, 0xE8F9, 0x4770, 0xAD, 0x25, 0x2D, 0x35, 0x03, 0x41, 0xFB, 0xF3);
// Port-build brackets around the rewiring of proxy ports.
// {042AC881-0F7A-46DA-9C4A-E2162E470053}
DEFINE_GUID(KQNOTIFY_PortBuildStart, 0x042AC881, 0x0F7A, 0x46DA, 0x9C, 0x4A, 0xE2, 0x16, 0x2E, 0x47, 0x00, 0x53);
// {53C3ED1E-48AD-416C-B10C-3B1A906194CE}
DEFINE_GUID(KQNOTIFY_PortBuildEnd, 0x53C3ED1E, 0x48AD, 0x416C, 0xB1, 0x0C, 0x3B, 0x1A, 0x90, 0x61, 0x94, 0xCE);
// Image request kinds after which the render controller is told the frame.
inline constexpr const GUID& KQREQUEST_Image = KQGRAPHREQUEST_IMAGE;
// A reference and not a second DEFINE_GUID: both names denote the one GUID object, so comparing a
// request kind with either gives the same answer.
inline constexpr const GUID& KQREQUEST_Image2 = KQGRAPHREQUEST_IMAGE2;

// Port flags of operators (beside KQPORT_INPUT and KQPORT_OUTPUT).
constexpr DWORD KQPORT_PROXY = 0x4;    // exposes a property through the proxy graph
// With two unmanaged ports and one managed port in a list, a new unmanaged port can go no further
// back than index 2, which moves the managed one from 2 to 3. The index of a managed port
// therefore changes even when ports are only appended.
constexpr DWORD KQPORT_MANAGED = 0x20; // kept behind every unmanaged port of its list
// The largest ULONG, so it cannot be the position of a real port. Test for it before doing
// arithmetic on a found index: adding 1 wraps it to 0, which looks like the first port.
constexpr ULONG KQPORT_NOTFOUND = 0xFFFFFFFFu;

// Operator state chunks.
constexpr ULONG KQCHUNK_BSOP = 0x42534F50;   // "BSOP"
// The tag is its four letters packed with the first in the highest byte: P 0x50, X 0x58, M 0x4D, G
// 0x47. Stored as a raw ULONG by a little-endian machine, the bytes appear in reverse order in a
// dump.
constexpr ULONG KQCHUNK_PXMG = 0x50584D47;   // "PXMG"
// The versions are ASCII digits packed with the first digit highest, so plain integer comparison
// orders them: 0x30333030 < 0x30333130 < 0x30333230. A new version keeps this property as long as
// it is also four digits.
constexpr ULONG KQVERSION_0300 = 0x30333030; // "0300"
constexpr ULONG KQVERSION_0310 = 0x30333130; // "0310"
constexpr ULONG KQVERSION_0320 = 0x30333230; // "0320"

// A port as the extended creation operations describe it.
struct tagKQMEDIAPORTDESC {
    // The four fields are the ones OnCreatePort and OnInsertPort take as separate arguments. The
    // position is not among them; insertion passes it beside the description.
    const wchar_t* pszName;
    // Creation must cope with a null user name, since the plain CreateMediaPort path has none to
    // offer and passes null.
    const wchar_t* pszUserName;
    DWORD dwDataType;
    DWORD dwFlags;
};

// Extends IKQMediaNode, so a single vtable serves callers of either interface. New methods belong
// after the inherited ones and after those already here, because binary callers find them by slot.
struct IKQMediaNodeEx : IKQMediaNode {
    // S_OK with the index, S_FALSE with 0xFFFFFFFF when no port has the name.
    STDMETHOD(FindMediaPortIndex)(const wchar_t* name, ULONG flags, ULONG* index) PURE;
    // Inputs and outputs live in separate lists that each count from 0, so an index means nothing
    // without the flags that say which list is meant.
    STDMETHOD(GetMediaPortAt)(ULONG index, ULONG flags, REFIID riid, void** out) PURE;
    // The position comes back through `index` because it need not be the end of the list: an
    // unmanaged port lands ahead of the managed ones.
    STDMETHOD(CreateMediaPortEx)(const tagKQMEDIAPORTDESC* desc, ULONG* index, void** out) PURE;
    STDMETHOD(InsertMediaPortEx)(ULONG index, const tagKQMEDIAPORTDESC* desc, void** out) PURE;

protected:
    // Protected and non-virtual: deleting through an interface pointer does not compile, which
    // leaves Release as the way to give an object up. The other interfaces here follow the same
    // pattern.
    ~IKQMediaNodeEx() = default;
};

// One mapped proxy port of a listing.
struct tagPropertyPortID {
    GUID idProperty;
    CKQROString strPortName;
};

// Maps a property, named by GUID, to a port of the operator. A source port name goes with the GUID
// because the node that feeds the property may have several ports.
struct IKQPropertyProxyPorts : IUnknown {
    STDMETHOD(MapProperty)
    (REFGUID property, ULONG flags, const wchar_t* sourcePortName, const wchar_t* operatorPortName) PURE;
    STDMETHOD(FindPortForProperty)
    (REFGUID property, ULONG flags, const wchar_t* sourcePortName, REFIID riid, void** out) PURE;
    // Passes a std::vector across the interface, so caller and operator have to be built against
    // the same C++ library and share its allocator. A plain COM client cannot call this method.
    STDMETHOD(ListMappedPropertyPorts)(ULONG flags, std::vector<tagPropertyPortID>& list) PURE;

protected:
    ~IKQPropertyProxyPorts() = default;
};

struct IMFClone : IUnknown {
    // The result is typed IUnknown** whatever `riid` asks for. That fits because every COM
    // interface starts with the IUnknown slots, but a caller wanting another interface has to cast
    // the pointer.
    STDMETHOD(Clone)(REFIID riid, IUnknown** out) PURE;

protected:
    ~IMFClone() = default;
};

struct IKqCapabilities : IUnknown {
    STDMETHOD(QueryCapability)(REFGUID capability) PURE;
    STDMETHOD(QueryAllCapabilities)(ULONG* count, GUID* capabilities) PURE;
    STDMETHOD(QueryCapabilityName)(REFGUID capability, wchar_t* name, ULONG size) PURE;

protected:
    ~IKqCapabilities() = default;
};

struct IKqGetEffectType : IUnknown {
    STDMETHOD(GetEffectType)(tagKQExprType** type) PURE;
    STDMETHOD(SetEffectType)(const tagKQExprType* type) PURE;
    STDMETHOD(GetExpr)(REFIID riid, void** out) PURE;

protected:
    ~IKqGetEffectType() = default;
};

// The transformations have a single span or time parameter, which is both argument and result: the
// value is converted in place. A caller that still needs the original must copy it first.
struct IMFTimeSpanTransformation : IUnknown {
    STDMETHOD(TransformToInputTimeSpan)(ULONG input, tagKQTIMESPAN* span) PURE;
    STDMETHOD(TransformToOutputTimeSpan)(ULONG input, tagKQTIMESPAN* span) PURE;
    STDMETHOD(TransformToInputTime)(ULONG input, tagKQTIME* time) PURE;
    STDMETHOD(TransformToOutputTime)(ULONG input, tagKQTIME* time) PURE;
    STDMETHOD(GetInputTimeSpan)(ULONG input, tagKQTIMESPAN* span) PURE;
    // Takes no port index, unlike its input counterpart: inputs can each have their own span,
    // while the operator has one output span for all its outputs.
    STDMETHOD(GetOutputTimeSpan)(tagKQTIMESPAN* span) PURE;

protected:
    ~IMFTimeSpanTransformation() = default;
};

struct IKQRenderFrame : IUnknown {
    STDMETHOD(RenderFrame)(double time) PURE;

protected:
    ~IKQRenderFrame() = default;
};

// What a node's parent is told when the node's ports change.
struct IKQPortChangeSink : IUnknown {
    // The call carries the node and a position but not the direction, so a sink cannot tell from
    // the arguments alone whether an input or an output changed.
    STDMETHOD(PortInserted)(IUnknown* node, ULONG index) PURE;
    STDMETHOD(PortRemoved)(IUnknown* node, ULONG index) PURE;

protected:
    ~IKQPortChangeSink() = default;
};

// Operators are reference counted as a whole. The wrappers have no count of their own, so a
// reference taken on any face keeps the entire operator alive, its ports and proxy graph included.
class CBaseOper : public COleComponentEx {
    KQ_DECLARE_INTERFACE_MAP()
    KQ_DECLARE_KQ_PROPERTIES_MAP()

public:
    CBaseOper();
    // Start, duration, dirty state, names, preset name and effect type; no
    // ports and no proxy graph.
    CBaseOper(const CBaseOper& other);
    // Memberwise assignment would copy the bare port and proxy graph pointers, leaving two
    // operators that both believe they own the same objects. Copies are made through the copy
    // constructor, which leaves those members out.
    CBaseOper& operator=(const CBaseOper&) = delete;
    ~CBaseOper() override;

    // Every wrapper sends its QueryInterface here, so this one function decides what the operator
    // supports. It also upholds COM identity: asking any face for IUnknown has to give the same
    // pointer.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    void OnFinalRelease() override;
    const GUID* GetPropPageIDs(ULONG& count) override;

    // ---- media node
    virtual HRESULT OnGetInfo(tagKQMEDIANODEINFO* info);
    // OnFindPort has three overloads. A derived class that overrides just one hides the other two
    // from calls made on the derived type unless it adds a using-declaration. Calls that come
    // through the wrappers are unaffected, since they go through CBaseOper.
    virtual HRESULT OnFindPort(const wchar_t* name, ULONG flags, ULONG* index);
    virtual HRESULT OnFindPort(ULONG index, ULONG flags, REFIID riid, void** out);
    virtual HRESULT OnFindPort(const wchar_t* name, REFIID riid, void** out);
    // EnumMediaPorts has no type argument and passes 0xFFFFFFFF as typeMask, so an override must
    // read that value as "any type" and not as a demand for every bit.
    virtual HRESULT OnEnumPorts(ULONG typeMask, ULONG flags, REFIID riid, IEnumUnknown** out);
    // Reached from CreateMediaPort with null for both `userName` and `index`, so an override has
    // to test `index` before it stores the position there.
    virtual HRESULT OnCreatePort(const wchar_t* name, const wchar_t* userName, ULONG type, ULONG flags, ULONG* index,
                                 void** out);
    virtual HRESULT OnInsertPort(ULONG index, const wchar_t* name, const wchar_t* userName, ULONG type, ULONG flags,
                                 void** out);
    virtual HRESULT OnDeletePort(const wchar_t* name);
    virtual HRESULT OnConnectPort(IUnknown* port);
    virtual HRESULT OnDisconnectPort(IUnknown* port);

    // ---- requests and notifications
    virtual HRESULT HandleNotify(IUnknown* sender, tagKQGRAPHNOTIFICATION* notification);
    // Not what the notification wrapper calls: that enters at HandleNotify. An override of
    // HandleNotify that does not call its base therefore also takes over whatever the base does
    // around this operation.
    virtual HRESULT OnNotify(IUnknown* sender, tagKQGRAPHNOTIFICATION* notification);
    virtual HRESULT HandleRequestData(IUnknown* sender, tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data);
    virtual HRESULT OnRequestCachedData(IUnknown* sender, tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data);
    virtual HRESULT OnRequestData(IUnknown* sender, tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data);

    // SetDefaults arrives here with null data, so an override must be able to initialise without
    // any.
    virtual HRESULT OnInitialize(void* data);
    virtual HRESULT OnValidate();
    virtual HRESULT OnQueryCapability(REFGUID capability);
    virtual HRESULT OnQueryAllCapabilities(ULONG* count, GUID* capabilities);
    virtual HRESULT OnQueryCapabilityName(REFGUID capability, wchar_t* name, ULONG size);
    virtual HRESULT OnGetEffectType(tagKQExprType** type);
    virtual HRESULT OnSetEffectType(const tagKQExprType* type);
    virtual HRESULT OnGetExpr(REFIID riid, void** out);
    virtual HRESULT OnClone(REFIID riid, IUnknown** out);

    // ---- port management
    virtual HRESULT CreatePortIn(const wchar_t* name, ULONG type, CKQPortIn** out, const wchar_t* userName = nullptr,
                                 ULONG flags = KQPORT_INPUT, BOOL notify = TRUE, ULONG* index = nullptr);
    // Default arguments of a virtual are taken from the static type at the call, not from the
    // override that runs. An override should repeat the same defaults, or the same call would
    // behave differently through a base pointer.
    virtual HRESULT InsertPortIn(ULONG index, const wchar_t* name, ULONG type, CKQPortIn** out,
                                 const wchar_t* userName = nullptr, ULONG flags = KQPORT_INPUT, BOOL notify = TRUE);
    // Ports behind the deleted one move down by one place: removing index 1 of four turns 2 and 3
    // into 1 and 2. A loop that deletes several ports by index should run from the end.
    virtual HRESULT DeletePortIn(ULONG index, BOOL notify);
    // An overload of the index form. A literal 0 converts equally well to ULONG and to a null
    // pointer, so DeletePortIn(0, TRUE) is ambiguous and does not compile; pass a ULONG variable
    // for the first port.
    virtual HRESULT DeletePortIn(const wchar_t* name, BOOL notify);
    virtual HRESULT CreatePortOut(const wchar_t* name, ULONG type, CKQPortOut** out, const wchar_t* userName = nullptr,
                                  ULONG flags = KQPORT_OUTPUT, BOOL notify = TRUE, ULONG* index = nullptr);
    virtual HRESULT InsertPortOut(ULONG index, const wchar_t* name, ULONG type, CKQPortOut** out,
                                  const wchar_t* userName = nullptr, ULONG flags = KQPORT_OUTPUT, BOOL notify = TRUE);
    virtual HRESULT DeletePortOut(ULONG index, BOOL notify);
    virtual HRESULT DeletePortOut(const wchar_t* name, BOOL notify);
    // The port hooks return nothing, so an override can react to a port but cannot refuse it or
    // report a failure to whoever asked for the change.
    virtual void OnInputPortCreated(CKQPortIn* port);
    virtual void OnOutputPortCreated(CKQPortOut* port);
    virtual void OnDeleteInputPort(CKQPortIn* port);
    virtual void OnDeleteOutputPort(CKQPortOut* port);

    // ---- rendering and time transformation
    virtual HRESULT OnRender();
    // IKQRenderFrame supplies only the time, and its wrapper fills `other` with 0.0. An override
    // cannot tell that apart from a caller that passed 0.0 on purpose.
    virtual HRESULT OnRenderFrame(double time, double other);
    virtual HRESULT OnTransformToInputTimeSpan(ULONG input, tagKQTIMESPAN* span);
    virtual HRESULT OnTransformToOutputTimeSpan(ULONG input, tagKQTIMESPAN* span);
    virtual HRESULT OnTransformToInputTime(ULONG input, tagKQTIME* time);
    virtual HRESULT OnTransformToOutputTime(ULONG input, tagKQTIME* time);
    virtual HRESULT OnGetInputTimeSpan(ULONG input, tagKQTIMESPAN* span);
    virtual HRESULT OnGetOutputTimeSpan(tagKQTIMESPAN* span);
    // The IKqNotifySink of registered properties: S_FALSE.
    virtual HRESULT OnPropertyChanged(const wchar_t* name, ULONG count, const VARIANT* values);

    // ---- expressions (the expression object itself lives beside the operators)
    // A new expression of this operator and its effect type, one reference the caller's.
    virtual HRESULT CreateExpression(IKQExpression** out);
    virtual HRESULT RequestExpression(CKQPortIn* port, tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data);
    virtual HRESULT AddSubExpression(IUnknown* expression, IUnknown* sub);
    // Cut to the operator's span: S_FALSE when nothing is left.
    virtual HRESULT AdjustParamTime(tagKQGRAPHPARAM* param);
    // A request reaching back before the operator keeps only that part (S_FALSE).
    virtual HRESULT AdjustParamTimeForExpr(tagKQGRAPHPARAM* param);

    // ---- effect type
    virtual ULONG GetFxMode();
    virtual HRESULT SetFxMode(ULONG mode);
    virtual ULONG GetFxClass();
    virtual HRESULT SetFxClass(ULONG fxClass);
    virtual GUID GetFxId();
    virtual HRESULT SetFxId(REFGUID id);
    // Returns a reference to a string, not a copy. It must not be kept past the life of the
    // operator, and a later change of the path may show through it.
    virtual const CKQROString& GetFxStgPath();
    virtual HRESULT SetFxStgPath(const wchar_t* path);
    virtual ULONG GetFxStgOffSet();
    virtual HRESULT SetFxStgOffSet(ULONG offset);
    virtual HRESULT OnSetCurrentFrameTime(double time, double other);

    // ---- classification of property changes
    virtual BOOL ChangesState(DISPID dispid);
    virtual BOOL PropertyChangeAffectsExpressions(DISPID dispid);

    // ---- property proxy ports
    virtual HRESULT OnMapPropertyToInput(REFGUID property, const wchar_t* sourcePort, const wchar_t* operatorPort);
    virtual HRESULT OnMapPropertyToOutput(REFGUID property, const wchar_t* sourcePort, const wchar_t* operatorPort);
    virtual HRESULT OnFindPortForProperty(REFGUID property, ULONG flags, const wchar_t* sourcePort, REFIID riid,
                                          void** out);
    virtual HRESULT OnListMappedPropertyPorts(ULONG flags, std::vector<tagPropertyPortID>& list);
    virtual HRESULT GetPropertySourceForExpr(REFGUID property, REFIID riid, void** out);
    // Binds the loaded mappings to the properties' sources again.
    virtual HRESULT RestoreProxyConnections();

    // ---- alias comparison
    virtual bool OnCompareStateAliases(IUnknown* other);
    // Takes the GUID by value, and the pair of overloads mirrors ICompareAliases. An override of
    // one alone hides the other in the derived class, as with OnFindPort.
    virtual bool OnCompareStateAliases(GUID other);

    // ---- automation methods
    // Shows the operator's property pages in the modal property frame; S_FALSE
    // when it names none (nothing is shown).
    HRESULT OnProperties();
    HRESULT Render();
    HRESULT RenderFrameXXX(double time, double other);
    HRESULT CurrentFrameTime(double time, double other);

    // ---- overrides of the component
    HRESULT OnNotifyInvalidateProperty(ULONG flags) override;
    HRESULT OnSetSource(DISPID dispid, IKQMediaNode* node) override;
    HRESULT AdjustAnimatedVariable(ULONG flags) override;
    HRESULT OnIsDirty() override;
    HRESULT OnLoadState(IStream* stream) override;
    HRESULT OnSaveState(IStream* stream, BOOL clearDirty) override;
    HRESULT OnPropertyChange(DISPID dispid, ULONG flags) override;
    HRESULT OnXThreadNotify(DISPID dispid, void* userData) override;
    HRESULT OnHandleEvent(REFGUID eventId, void* data) override;

    // ---- lookup (each under the property lock)
    ULONG GetNumInputPorts();
    ULONG GetNumOutputPorts();
    // Ports whose type holds every bit of typeMask (any type for 0xFFFFFFFF)
    // and whose flags hold every bit of flagMask.
    ULONG GetNumInputPorts(ULONG typeMask, ULONG flagMask);
    // Both masks demand all their bits. With flagMask KQPORT_PROXY | KQPORT_MANAGED, which is
    // 0x24, a port whose flags include both counts, while one with 0x4 but not 0x20 does not. A
    // flagMask of 0 accepts any flags.
    ULONG GetNumOutputPorts(ULONG typeMask, ULONG flagMask);
    // No reference added; null past the end.
    CKQPortIn* GetInputPort(ULONG index);
    // The lock is over when the call returns, so the bare pointer lasts only as long as something
    // else holds the port. A deletion on another thread can end that; take the Reference form
    // where this is possible.
    CKQPortOut* GetOutputPort(ULONG index);
    // For callers that keep the port beyond the call. The added reference is the caller's to
    // release.
    CKQPortIn* GetInputPortReference(ULONG index);
    CKQPortOut* GetOutputPortReference(ULONG index);
    // The first port of that name, or KQPORT_NOTFOUND.
    ULONG FindInputPort(const wchar_t* name);
    // Finding and then fetching by index are two separate locked steps, so the list may change in
    // between. Code that needs both to agree must hold the property lock across them.
    ULONG FindOutputPort(const wchar_t* name);
    ULONG GetNextUnmanagedInputIndex();
    ULONG GetNextUnmanagedOutputIndex();
    BOOL IsProxyInput(ULONG index);
    BOOL IsProxyOutput(ULONG index);

    // ---- requests and notifications through the ports
    HRESULT RequestInputPort(ULONG index, tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data);
    // Returns nothing, so the sender does not learn here whether the index existed or how the
    // receiver answered.
    void NotifyOutputPort(ULONG index, tagKQGRAPHNOTIFICATION* notification);
    // Every output but the proxy outputs, up to the first missing index.
    void NotifyAllOutputPorts(tagKQGRAPHNOTIFICATION* notification);
    void SendDirtyNotificationUpstream();

    // ---- proxy helpers
    HRESULT DisconnectProxiesPreSetSource(REFGUID property);
    // Second half of a pair around a change of source: the proxies of the property are
    // disconnected first, while the old producer is still in place, and then joined to `node`.
    // Both calls must name the same property key.
    HRESULT ReconnectProxiesPostSetSource(REFGUID property, IKQMediaNode* node);
    bool HasProxiedOutput(REFGUID property);
    bool HasProxyGraph();

    // ---- time
    double GetStartTime();
    double GetDuration();
    CKQTimeSpan GetTimeSpan();
    CKQSpan GetSpan();
    CKQSpan GetNormalizedSpan();
    BOOL GetModifiedFlag();

    // Hands out the member itself, not a copy. Writing through the pointer bypasses the virtual
    // SetFx operations and anything an override does in them, and the pointer dies with the
    // operator.
    tagKQExprType* GetExpr() { return &m_ExprType; }
    const CKQROString& GetNodeName() const { return m_strNodeName; }
    // A null name is stored as an empty one, so the string class is never handed a null pointer.
    // Nothing but the assignment happens here: marking the operator dirty or notifying anyone is
    // up to the caller.
    void SetNodeName(const wchar_t* name) { m_strNodeName = name ? name : L""; }

    HRESULT RegisterProperty(const wchar_t* name);
    HRESULT UnregisterProperty(const wchar_t* name);

    // The GUID naming a property of that DISPID.
    static GUID PropertyKey(DISPID dispid);

    // The faces the ports and the proxy graph talk to.
    IKQNotify* GetNotifyFace() { return &m_xNotify; }
    // The face is a member of the operator, and no reference is added for the caller. Whoever
    // stores the pointer can call AddRef on it, which counts on the operator.
    IKQRequestData* GetRequestFace() { return &m_xRequestData; }
    // The port-build bracket sent around the rewiring of an operator's ports.
    static HRESULT SendPortBuildNotification(IKQMediaNode* node, REFGUID event);

protected:
    // The producer a proxied output keeps when its property's source is
    // removed: a new double-to-double curve set to (0.0, Bezier).
    virtual HRESULT CreateDefaultSource(IKQMediaNode** out);
    // The current timeline time in seconds (0 without a transport).
    virtual double GetCurrentTimelineTime();

private:
    HRESULT MapPropertyToPort(bool input, REFGUID property, const wchar_t* sourcePort, const wchar_t* operatorPort);
    HRESULT BindProxyPort(bool input, IUnknown* port, REFGUID property, IKQMediaNode* node, const wchar_t* sourcePort);
    // Deletion step: the port's binding leaves the proxy graph, which goes
    // when no mapping is left.
    void RemoveProxyBinding(bool input, IKQMediaPort* port);
    // Port is deduced from both `list` and `out`, so m_aInputs goes only with a CKQPortIn** and
    // m_aOutputs only with a CKQPortOut**. Mixing the two directions fails to compile.
    template <class Port>
    HRESULT InsertPort(std::vector<Port*>& list, ULONG index, const wchar_t* name, ULONG type, Port** out,
                       const wchar_t* userName, ULONG flags, BOOL notify);
    template <class Port> HRESULT DeletePort(std::vector<Port*>& list, ULONG index, BOOL notify);
    // The sink is passed in and not looked up here, so the caller decides when the parent is asked
    // for it. `inserted` selects between the two calls of the sink.
    void NotifyPortChange(bool inserted, ULONG index, IKQPortChangeSink* sink);
    IKQPortChangeSink* GetPortChangeSink();
    // Applies loaded port records: renames (oldest form), re-initialises or creates.
    template <class Port>
    HRESULT ApplyPortRecords(const std::vector<KQPortRecord>& records, bool shortForm, BOOL clearDirty);

    // One wrapper per interface; each forwards to a virtual of the operator.
#define KQ_OPER_WRAPPER_IUNKNOWN(wrapperClass, member)                                                                 \
    CBaseOper* Owner() const                                                                                           \
    {                                                                                                                  \
        _Pragma("GCC diagnostic push")                                                                                 \
            _Pragma("GCC diagnostic ignored \"-Winvalid-offsetof\"") return reinterpret_cast<CBaseOper*>(              \
                reinterpret_cast<char*>(const_cast<wrapperClass*>(this)) - offsetof(CBaseOper, member));               \
        _Pragma("GCC diagnostic pop")                                                                                  \
    }                                                                                                                  \
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override                                                      \
    {                                                                                                                  \
        return Owner()->QueryInterface(riid, ppv);                                                                     \
    }                                                                                                                  \
    STDMETHODIMP_(ULONG) AddRef() override                                                                             \
    {                                                                                                                  \
        return Owner()->AddRef();                                                                                      \
    }                                                                                                                  \
    STDMETHODIMP_(ULONG) Release() override                                                                            \
    {                                                                                                                  \
        return Owner()->Release();                                                                                     \
    }

    // Serves the original and the extended media node interface with one object. The bodies only
    // rearrange arguments, so rules about ports belong in the On operations, where derived
    // operators can see and change them.
    class XMediaNode final : public IKQMediaNodeEx {
    public:
        // The macro finds the operator by subtracting the offset of the named member from `this`:
        // with the operator at 0x1000 and the member at offset 0x40, the wrapper sits at 0x1040
        // and Owner() returns 0x1000. The name must be the member that holds this very wrapper,
        // and a wrapper created anywhere else would compute a meaningless address.
        KQ_OPER_WRAPPER_IUNKNOWN(XMediaNode, m_xMediaNode)
        STDMETHODIMP GetInfo(tagKQMEDIANODEINFO* info) override { return Owner()->OnGetInfo(info); }
        STDMETHODIMP FindMediaPort(const wchar_t* name, REFIID riid, void** out) override
        {
            return Owner()->OnFindPort(name, riid, out);
        }
        STDMETHODIMP EnumMediaPorts(ULONG flags, REFIID riid, IEnumUnknown** out) override
        {
            // The interface has no type argument; 0xFFFFFFFF asks for ports of any type.
            return Owner()->OnEnumPorts(0xFFFFFFFFu, flags, riid, out);
        }
        STDMETHODIMP CreateMediaPort(const wchar_t* name, ULONG type, ULONG flags, void** out) override
        {
            // This older call knows neither a user name nor a returned position, hence the two
            // nulls.
            return Owner()->OnCreatePort(name, nullptr, type, flags, nullptr, out);
        }
        STDMETHODIMP DeleteMediaPort(const wchar_t* name) override { return Owner()->OnDeletePort(name); }
        STDMETHODIMP OnConnectMediaPort(IUnknown* port) override { return Owner()->OnConnectPort(port); }
        STDMETHODIMP OnDisconnectMediaPort(IUnknown* port) override { return Owner()->OnDisconnectPort(port); }
        STDMETHODIMP Validate() override { return Owner()->OnValidate(); }
        STDMETHODIMP SetDefaults() override { return Owner()->OnInitialize(nullptr); }
        STDMETHODIMP FindMediaPortIndex(const wchar_t* name, ULONG flags, ULONG* index) override
        {
            // The argument types pick the overload: a name with flags and a ULONG* gives the
            // position, while a name with an IID and a void** gives an interface.
            return Owner()->OnFindPort(name, flags, index);
        }
        STDMETHODIMP GetMediaPortAt(ULONG index, ULONG flags, REFIID riid, void** out) override
        {
            return Owner()->OnFindPort(index, flags, riid, out);
        }
        STDMETHODIMP CreateMediaPortEx(const tagKQMEDIAPORTDESC* desc, ULONG* index, void** out) override;
        STDMETHODIMP InsertMediaPortEx(ULONG index, const tagKQMEDIAPORTDESC* desc, void** out) override;
    };
    class XPropertyProxyPorts final : public IKQPropertyProxyPorts {
    public:
        KQ_OPER_WRAPPER_IUNKNOWN(XPropertyProxyPorts, m_xPropertyProxyPorts)
        STDMETHODIMP MapProperty(REFGUID property, ULONG flags, const wchar_t* sourcePort,
                                 const wchar_t* operatorPort) override;
        STDMETHODIMP FindPortForProperty(REFGUID property, ULONG flags, const wchar_t* sourcePort, REFIID riid,
                                         void** out) override
        {
            return Owner()->OnFindPortForProperty(property, flags, sourcePort, riid, out);
        }
        STDMETHODIMP ListMappedPropertyPorts(ULONG flags, std::vector<tagPropertyPortID>& list) override
        {
            return Owner()->OnListMappedPropertyPorts(flags, list);
        }
    };
    class XNotify final : public IKQNotify {
    public:
        KQ_OPER_WRAPPER_IUNKNOWN(XNotify, m_xNotify)
        STDMETHODIMP Notify(IUnknown* sender, tagKQGRAPHNOTIFICATION* notification) override
        {
            // Goes to HandleNotify and not to OnNotify, so the sender's call first meets the
            // operator's general handling.
            return Owner()->HandleNotify(sender, notification);
        }
    };
    class XRequestData final : public IKQRequestData {
    public:
        KQ_OPER_WRAPPER_IUNKNOWN(XRequestData, m_xRequestData)
        STDMETHODIMP RequestData(IUnknown* sender, tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data) override
        {
            // As with notifications, requests enter at the Handle operation, not at OnRequestData
            // or OnRequestCachedData.
            return Owner()->HandleRequestData(sender, param, data);
        }
    };
    class XClone final : public IMFClone {
    public:
        KQ_OPER_WRAPPER_IUNKNOWN(XClone, m_xClone)
        STDMETHODIMP Clone(REFIID riid, IUnknown** out) override;
    };
    class XCapabilities final : public IKqCapabilities {
    public:
        KQ_OPER_WRAPPER_IUNKNOWN(XCapabilities, m_xCapabilities)
        STDMETHODIMP QueryCapability(REFGUID capability) override { return Owner()->OnQueryCapability(capability); }
        STDMETHODIMP QueryAllCapabilities(ULONG* count, GUID* capabilities) override
        {
            return Owner()->OnQueryAllCapabilities(count, capabilities);
        }
        STDMETHODIMP QueryCapabilityName(REFGUID capability, wchar_t* name, ULONG size) override
        {
            return Owner()->OnQueryCapabilityName(capability, name, size);
        }
    };
    class XGetEffectType final : public IKqGetEffectType {
    public:
        KQ_OPER_WRAPPER_IUNKNOWN(XGetEffectType, m_xGetEffectType)
        STDMETHODIMP GetEffectType(tagKQExprType** type) override { return Owner()->OnGetEffectType(type); }
        STDMETHODIMP SetEffectType(const tagKQExprType* type) override { return Owner()->OnSetEffectType(type); }
        STDMETHODIMP GetExpr(REFIID riid, void** out) override { return Owner()->OnGetExpr(riid, out); }
    };
    class XTimeSpanTransformation final : public IMFTimeSpanTransformation {
    public:
        KQ_OPER_WRAPPER_IUNKNOWN(XTimeSpanTransformation, m_xTimeSpanTransformation)
        STDMETHODIMP TransformToInputTimeSpan(ULONG input, tagKQTIMESPAN* span) override
        {
            return Owner()->OnTransformToInputTimeSpan(input, span);
        }
        STDMETHODIMP TransformToOutputTimeSpan(ULONG input, tagKQTIMESPAN* span) override
        {
            return Owner()->OnTransformToOutputTimeSpan(input, span);
        }
        STDMETHODIMP TransformToInputTime(ULONG input, tagKQTIME* time) override
        {
            return Owner()->OnTransformToInputTime(input, time);
        }
        STDMETHODIMP TransformToOutputTime(ULONG input, tagKQTIME* time) override
        {
            return Owner()->OnTransformToOutputTime(input, time);
        }
        STDMETHODIMP GetInputTimeSpan(ULONG input, tagKQTIMESPAN* span) override
        {
            return Owner()->OnGetInputTimeSpan(input, span);
        }
        STDMETHODIMP GetOutputTimeSpan(tagKQTIMESPAN* span) override { return Owner()->OnGetOutputTimeSpan(span); }
    };
    class XPropNotifySink final : public IKqNotifySink {
    public:
        KQ_OPER_WRAPPER_IUNKNOWN(XPropNotifySink, m_xPropNotifySink)
        STDMETHODIMP Notify(const wchar_t* name, ULONG count, const VARIANT* values) override
        {
            return Owner()->OnPropertyChanged(name, count, values);
        }
    };
    class XRenderFrame final : public IKQRenderFrame {
    public:
        // The second time of OnRenderFrame has no counterpart in this interface and is fixed at
        // 0.0.
        KQ_OPER_WRAPPER_IUNKNOWN(XRenderFrame, m_xRenderFrame)
        STDMETHODIMP RenderFrame(double time) override { return Owner()->OnRenderFrame(time, 0.0); }
    };
    // These methods answer a plain bool and no HRESULT, so a failed comparison cannot be told from
    // "different". STDMETHODCALLTYPE is spelled out because the usual macro would give the wrong
    // return type.
    class XCompareAliases final : public ICompareAliases {
    public:
        KQ_OPER_WRAPPER_IUNKNOWN(XCompareAliases, m_xCompareAliases)
        bool STDMETHODCALLTYPE CompareStateAliases(IUnknown* other) override
        {
            return Owner()->OnCompareStateAliases(other);
        }
        bool STDMETHODCALLTYPE CompareStateAliases(GUID other) override
        {
            return Owner()->OnCompareStateAliases(other);
        }
    };
#undef KQ_OPER_WRAPPER_IUNKNOWN

protected:
    // The wrappers have no data of their own, so a copied operator needs nothing from the
    // source's. Their order is free, since the offsets are computed by the compiler, but each name
    // also appears in its wrapper class and must be changed in both places. They have to stay
    // direct, non-static members.
    XMediaNode m_xMediaNode;
    XPropertyProxyPorts m_xPropertyProxyPorts;
    XNotify m_xNotify;
    XRequestData m_xRequestData;
    XClone m_xClone;
    XCapabilities m_xCapabilities;
    XGetEffectType m_xGetEffectType;
    XTimeSpanTransformation m_xTimeSpanTransformation;
    XPropNotifySink m_xPropNotifySink;
    XRenderFrame m_xRenderFrame;
    XCompareAliases m_xCompareAliases;

    // Null as long as no property is mapped, and gone again once the last mapping is removed, so
    // it must be tested before each use.
    CKQProxyGraph* m_pProxyGraph = nullptr;
    // The position in the vector is the port's public index. The elements are bare pointers:
    // erasing one or destroying the vector releases nothing, so code that takes a port out must
    // also give up the operator's hold on it.
    std::vector<CKQPortIn*> m_aInputs;
    std::vector<CKQPortOut*> m_aOutputs;
    // The braces value-initialise the record, so plain fields without an initialiser of their own
    // start at zero and not at an indeterminate value.
    tagKQExprType m_ExprType{};
    CKQROString m_strStgPath;
    CKQROString m_strNodeName;
    // Declared last and so destroyed first, while the strings, the port vectors and the wrappers
    // still exist. Moving it up would change that order.
    CKQNotifierHelper m_notifier;
};
