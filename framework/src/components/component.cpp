// The component base: identity, wrappers, lock, parent, notification,
// content and the base's own table.
#include <pendra/component.h>
#include <pendra/module.h>

#include <corbel/generic_objects.h>
#include <kestral/time_value.h>
#include <platform/resource.h>

#include <algorithm>
#include <cstring>

namespace {

const KQ_DISPATCH_ENTRY kRootEntries[] = {KQ_DISP_END()};
// The empty map at the root of every chain; its chunk holds only the terminator.
const KQ_PROPERTIES_MAP kRootMap{nullptr, kRootEntries};

const KQ_PROPERTIES_MAP* RootMap()
{
    return &kRootMap;
}

HRESULT DispatchGetPersistenceFlags(COleComponentEx& self, const DISPPARAMS&, VARIANT& value)
{
    return KQDispPut(value, self.DispGetPersistenceFlags());
}
HRESULT DispatchSetPersistenceFlags(COleComponentEx& self, const VARIANT& value)
{
    self.DispSetPersistenceFlags(value.lVal);
    return S_OK;
}
HRESULT DispatchGetPresetName(COleComponentEx& self, const DISPPARAMS&, VARIANT& value)
{
    BSTR name = self.DispGetPresetName();
    if (!name)
        return E_OUTOFMEMORY;
    value.vt = VT_BSTR;
    value.bstrVal = name;
    return S_OK;
}
HRESULT DispatchSetPresetName(COleComponentEx& self, const VARIANT& value)
{
    self.DispSetPresetName(value.bstrVal ? value.bstrVal : L"");
    return S_OK;
}
HRESULT DispatchGetStartTime(COleComponentEx& self, const DISPPARAMS&, VARIANT& value)
{
    return KQDispPut(value, self.DispGetStartTime());
}
HRESULT DispatchSetStartTime(COleComponentEx& self, const VARIANT& value)
{
    self.DispSetStartTime(value.dblVal);
    return S_OK;
}
HRESULT DispatchGetDuration(COleComponentEx& self, const DISPPARAMS&, VARIANT& value)
{
    return KQDispPut(value, self.DispGetDuration());
}
HRESULT DispatchSetDuration(COleComponentEx& self, const VARIANT& value)
{
    self.DispSetDuration(value.dblVal);
    return S_OK;
}
HRESULT DispatchGetTrimOnResize(COleComponentEx& self, const DISPPARAMS&, VARIANT& value)
{
    value.vt = VT_BOOL;
    value.boolVal = self.GetTrimOnResize();
    return S_OK;
}
HRESULT DispatchSetTrimOnResize(COleComponentEx& self, const VARIANT& value)
{
    self.SetTrimOnResize(value.boolVal);
    return S_OK;
}
HRESULT DispatchUpdateGlobalOffset(COleComponentEx& self, const VARIANT*, UINT, VARIANT& result)
{
    result.vt = VT_ERROR;
    result.scode = self.DispUpdateGlobalOffset();
    return S_OK;
}

} // namespace

const KQ_PROPERTIES_MAP* KQGetRootPropertiesMap()
{
    return &kRootMap;
}

// clang-format off
const KQ_DISPATCH_ENTRY COleComponentEx::m_aKqPropertyEntries[] = {
    KQ_DISP_PROPERTY(KQDISPID_PERSISTENCEFLAGS, KQ_PERSISTENCE_FLAGS_NAME, VT_I4, DispatchGetPersistenceFlags, DispatchSetPersistenceFlags),
    KQ_DISP_PROPERTY_DESC(KQDISPID_PRESETNAME, L"KQPresetName", VT_BSTR, DispatchGetPresetName, DispatchSetPresetName, 5,
                          KQPROP_PERSIST | KQPROP_NOEXECSTATE),
    KQ_DISP_PROPERTY(KQDISPID_STARTTIME, L"StartTime", VT_R8, DispatchGetStartTime, DispatchSetStartTime),
    KQ_DISP_PROPERTY(KQDISPID_DURATION, L"Duration", VT_R8, DispatchGetDuration, DispatchSetDuration),
    KQ_DISP_PROPERTY(KQDISPID_TRIMONRESIZE, L"TrimOnResize", VT_BOOL, DispatchGetTrimOnResize, DispatchSetTrimOnResize),
    KQ_DISP_METHOD(KQDISPID_UPDATEGLOBALOFFSET, L"UpdateGlobalOffset", VT_ERROR, DispatchUpdateGlobalOffset, nullptr, 0),
    KQ_DISP_END(),
};
// clang-format on
const KQ_PROPERTIES_MAP COleComponentEx::m_KqPropertiesMap{RootMap, COleComponentEx::m_aKqPropertyEntries};

const KQ_PROPERTIES_MAP* COleComponentEx::GetKqPropertiesMap() const
{
    return &m_KqPropertiesMap;
}

const KQ_PROPERTIES_MAP* COleComponentEx::GetThisKqPropertiesMap()
{
    return &m_KqPropertiesMap;
}

KQ_BEGIN_INTERFACE_MAP(COleComponentEx, CKQCOMObject)
KQ_END_INTERFACE_MAP()

// ---------------------------------------------------------------- life

COleComponentEx::COleComponentEx()
    : m_child(this), m_strPresetName(m_child.PresetName()), m_dStart(m_child.Start()), m_dDuration(m_child.Duration()),
      m_ulPendingInvalidation(m_child.PendingInvalidation()), m_eTrimMode(m_child.TrimMode())
{
    // Without the notifier, changes are delivered on the changing thread.
    EnableXThreadNotification(TRUE);
    InitializeCriticalSection(&m_PropLock);
}

COleComponentEx::~COleComponentEx()
{
    if (m_pXThreadNotifier) {
        m_pXThreadNotifier->CancelSinkNotifications(&m_xXThreadNotifySink);
        m_pXThreadNotifier->Release();
    }
    if (m_pContent)
        m_pContent->Release();
    DeleteCriticalSection(&m_PropLock);
}

void COleComponentEx::OnFinalRelease()
{
    // Code that counts references while the object is destroyed must not start
    // a second deletion: the count never reaches zero again.
    m_lRefCount.fetch_add(1);
    delete this;
}

STDMETHODIMP COleComponentEx::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    const HRESULT hr = CKQCOMObject::QueryInterface(riid, ppv);
    if (hr != E_NOINTERFACE)
        return hr;
    IUnknown* face = nullptr;
    if (riid == IID_IKQPresetPersistStream || riid == IID_IPersistStream || riid == IID_IPersist)
        face = &m_xKQPresetPersistStream;
    else if (riid == IID_IKqPropertyTree)
        face = &m_xPropertyTree;
    else if (riid == IID_ISpecifyPropertyPages)
        face = &m_xSpecifyPropertyPages;
    else if (riid == IID_IConnectionPointContainer)
        face = static_cast<IConnectionPointContainer*>(this);
    else if (riid == IID_IKQLock)
        face = &m_xLock;
    else if (riid == IID_IKQTimeSpan)
        face = &m_xTimeSpan;
    else if (riid == IID_IKQTimeTranslate)
        face = &m_xKQTimeTranslate;
    else if (riid == IID_IKqAnim)
        face = &m_xAnim;
    else if (riid == IID_IKqAnimNotifySink)
        face = &m_xAnimNotifySink;
    else if (riid == IID_IKQChild)
        face = &m_xChild;
    else if (riid == IID_IKQParent)
        face = &m_xParent;
    else if (riid == IID_IKqEffectTimeWindow)
        face = &m_xKqEffectTimeWindow;
    else if (riid == IID_IKQEditBrace)
        face = &m_xKQEditBrace;
    else if (riid == IID_IKQGenericEvent)
        face = &m_xKQGenericEvent;
    else if (riid == IID_IKQContentAccessor)
        face = &m_xKQContentAccessor;
    else if (riid == IID_IDispatch)
        face = static_cast<IDispatch*>(this);
    if (!face)
        return E_NOINTERFACE;
    face->AddRef();
    *ppv = face;
    return S_OK;
}

IKqPropertyTree* COleComponentEx::GetPropertyTreeFace()
{
    return &m_xPropertyTree;
}

// ---------------------------------------------------------------- lock, parent, names

void COleComponentEx::PropLock()
{
    EnterCriticalSection(&m_PropLock);
}

void COleComponentEx::PropUnLock()
{
    LeaveCriticalSection(&m_PropLock);
}

CRITICAL_SECTION* COleComponentEx::GetLock()
{
    return &m_PropLock;
}

HRESULT COleComponentEx::OnGetParent(REFIID iid, IUnknown** parent)
{
    if (!parent)
        return E_POINTER;
    *parent = nullptr;
    if (!m_pParent)
        return S_FALSE;
    return m_pParent->QueryInterface(iid, reinterpret_cast<void**>(parent));
}

HRESULT COleComponentEx::OnSetParent(IUnknown* parent)
{
    if (parent != m_pParent) {
        m_pParent = parent;
        OnPropertyChange(KQDISPID_PARENT, KQCHANGE_FLAGS);
    }
    return S_OK;
}

HRESULT COleComponentEx::OnGetChildFamily(IUnknown*, GUID* family)
{
    if (!family)
        return E_POINTER;
    *family = GUID_NULL;
    return S_FALSE;
}

HRESULT COleComponentEx::GetUserNameW(wchar_t** name)
{
    if (!name)
        return E_POINTER;
    constexpr int kCapacity = 64;
    auto* text = static_cast<wchar_t*>(CoTaskMemAlloc(kCapacity * sizeof(wchar_t)));
    if (!text)
        return E_OUTOFMEMORY;
    text[0] = L'\0';
    LoadStringW(PendraGetInstance(), 14015, text, kCapacity);
    *name = text;
    return S_OK;
}

HRESULT COleComponentEx::OnGetUserName(wchar_t* buffer, ULONG size)
{
    if (!buffer)
        return size ? E_POINTER : S_OK;
    wchar_t* name = nullptr;
    const HRESULT hr = GetUserNameW(&name);
    if (name) {
        if (size) {
            const size_t length = std::min<size_t>(std::wcslen(name), size - 1);
            std::wmemcpy(buffer, name, length);
            buffer[length] = L'\0';
        }
        CoTaskMemFree(name);
    }
    return hr;
}

HRESULT COleComponentEx::GetBitmap(HBITMAP* bitmap)
{
    if (!bitmap)
        return E_POINTER;
    *bitmap = nullptr;
    return S_FALSE;
}

HBITMAP COleComponentEx::GetBitmap(const wchar_t*)
{
    return nullptr;
}

HBITMAP COleComponentEx::GetBitmap(ULONG)
{
    return nullptr;
}

HRESULT COleComponentEx::SetDefaults(ULONG)
{
    m_eTrimMode = KQTRIMMODE_TRIM;
    return S_OK;
}

HRESULT COleComponentEx::OnIsDirty()
{
    return m_bDirty ? S_OK : S_FALSE;
}

void COleComponentEx::SetDirtyState(int dirty)
{
    m_bDirty = dirty ? TRUE : FALSE;
}

bool COleComponentEx::ChangesDirtyState(DISPID dispid)
{
    switch (dispid) {
    case 1018:
    case 5300:
    case 7200:
    case 10262:
    case 19015:
    case 19042: return false;
    default: return true;
    }
}

// ---------------------------------------------------------------- notification

HRESULT COleComponentEx::OnPropertyChange(DISPID dispid, ULONG flags)
{
    if (ChangesDirtyState(dispid))
        SetDirtyState(TRUE);
    if (m_pXThreadNotifier)
        return m_pXThreadNotifier->PostNotification(&m_xXThreadNotifySink, static_cast<ULONG>(dispid), nullptr, flags);
    return OnXThreadNotify(dispid, nullptr);
}

HRESULT COleComponentEx::OnXThreadNotify(DISPID dispid, void*)
{
    if (dispid == KQDISPID_IGNORED)
        return S_OK;
    // The sinks are taken with a reference each so that a sink may unadvise,
    // or release the component, from inside OnChanged.
    std::vector<IPropertyNotifySink*> sinks = m_xPropNotifSink.TakeSinks();
    HRESULT first = S_OK;
    for (IPropertyNotifySink* sink : sinks) {
        const HRESULT hr = sink->OnChanged(dispid);
        if (FAILED(hr) && SUCCEEDED(first))
            first = hr;
        sink->Release();
    }
    return first;
}

void COleComponentEx::PropertyChanged(const GUID& property)
{
    DISPID dispid = KQDISPID_DURATION;
    if (property == KQPROPID_StartTime)
        dispid = KQDISPID_STARTTIME;
    else if (property == KQPROPID_TrimMode)
        dispid = KQDISPID_TRIMONRESIZE;
    OnPropertyChange(dispid, KQCHANGE_FLAGS);
}

HRESULT COleComponentEx::EnableXThreadNotification(BOOL enable)
{
    if (enable) {
        if (m_pXThreadNotifier)
            return S_OK;
        void* notifier = nullptr;
        const HRESULT hr = KQQueryGenericObject(CLSID_KQXThreadNotifier, IID_IKQXThreadNotifier, &notifier);
        if (FAILED(hr))
            return hr;
        m_pXThreadNotifier = static_cast<IKQXThreadNotifier*>(notifier);
        return S_OK;
    }
    if (m_pXThreadNotifier) {
        m_pXThreadNotifier->CancelSinkNotifications(&m_xXThreadNotifySink);
        m_pXThreadNotifier->Release();
        m_pXThreadNotifier = nullptr;
    }
    return S_OK;
}

// ---------------------------------------------------------------- connection point

STDMETHODIMP COleComponentEx::EnumConnectionPoints(IEnumConnectionPoints** points)
{
    if (points)
        *points = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP COleComponentEx::FindConnectionPoint(REFIID iid, IConnectionPoint** point)
{
    if (!point)
        return E_POINTER;
    *point = nullptr;
    if (iid != IID_IPropertyNotifySink)
        return CONNECT_E_NOCONNECTION;
    m_xPropNotifSink.AddRef();
    *point = &m_xPropNotifSink;
    return S_OK;
}

COleComponentEx::XPropNotifSink::~XPropNotifSink()
{
    for (auto& [cookie, sink] : m_connections)
        sink->Release();
}

STDMETHODIMP COleComponentEx::XPropNotifSink::GetConnectionInterface(IID* iid)
{
    if (!iid)
        return E_POINTER;
    *iid = IID_IPropertyNotifySink;
    return S_OK;
}

STDMETHODIMP COleComponentEx::XPropNotifSink::GetConnectionPointContainer(IConnectionPointContainer** container)
{
    if (!container)
        return E_POINTER;
    Owner()->AddRef();
    *container = static_cast<IConnectionPointContainer*>(Owner());
    return S_OK;
}

STDMETHODIMP COleComponentEx::XPropNotifSink::Advise(IUnknown* sink, DWORD* cookie)
{
    if (!cookie)
        return E_POINTER;
    *cookie = 0;
    if (!sink)
        return E_POINTER;
    IPropertyNotifySink* typed = nullptr;
    if (FAILED(sink->QueryInterface(IID_IPropertyNotifySink, reinterpret_cast<void**>(&typed))) || !typed)
        return CONNECT_E_CANNOTCONNECT;
    std::lock_guard<std::mutex> guard(m_lock);
    *cookie = m_nextCookie++;
    m_connections.emplace_back(*cookie, typed);
    return S_OK;
}

STDMETHODIMP COleComponentEx::XPropNotifSink::Unadvise(DWORD cookie)
{
    IPropertyNotifySink* sink = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        auto it = std::find_if(m_connections.begin(), m_connections.end(),
                               [cookie](const auto& connection) { return connection.first == cookie; });
        if (it == m_connections.end())
            return CONNECT_E_NOCONNECTION;
        sink = it->second;
        m_connections.erase(it);
    }
    sink->Release();
    return S_OK;
}

STDMETHODIMP COleComponentEx::XPropNotifSink::EnumConnections(IEnumConnections** connections)
{
    if (connections)
        *connections = nullptr;
    return E_NOTIMPL;
}

std::vector<IPropertyNotifySink*> COleComponentEx::XPropNotifSink::TakeSinks()
{
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<IPropertyNotifySink*> sinks;
    sinks.reserve(m_connections.size());
    for (auto it = m_connections.rbegin(); it != m_connections.rend(); ++it) {
        it->second->AddRef();
        sinks.push_back(it->second);
    }
    return sinks;
}

// ---------------------------------------------------------------- content and events

STDMETHODIMP COleComponentEx::XKQContentAccessor::GetContent(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    COleComponentEx* owner = Owner();
    if (owner->m_pContent)
        return owner->m_pContent->QueryInterface(iid, out);
    *out = nullptr;
    return E_UNEXPECTED;
}

HRESULT COleComponentEx::OnHandleEvent(REFGUID eventId, void* data)
{
    if (eventId == KQEVENT_ContentAttach) {
        auto* object = static_cast<IUnknown*>(data);
        if (!object)
            return E_POINTER;
        IKQContent* content = nullptr;
        const HRESULT hr = object->QueryInterface(IID_IKQContent, reinterpret_cast<void**>(&content));
        if (FAILED(hr))
            return hr;
        if (content == m_pContent) {
            if (content)
                content->Release();
            return S_FALSE;
        }
        if (m_pContent)
            m_pContent->Release();
        m_pContent = content;
        OnNewSampleRate();
        for (auto& [dispid, variable] : m_mapVariables)
            variable->SetOwnerAnimSink(&m_xAnimNotifySink);
        return S_OK;
    }
    if (eventId == KQEVENT_ContentDetach) {
        if (!m_pContent)
            return S_FALSE;
        for (auto& [dispid, variable] : m_mapVariables)
            variable->SetOwnerAnimSink(nullptr);
        m_pContent->Release();
        m_pContent = nullptr;
        OnPropertyChange(KQDISPID_PARENT, KQCHANGE_FLAGS);
        return S_OK;
    }
    return S_FALSE;
}

HRESULT COleComponentEx::OnNewSampleRate()
{
    double rate = KQ_DEFAULT_TICKS_PER_SECOND;
    if (m_pContent) {
        VARIANT value;
        VariantInit(&value);
        if (m_pContent->GetProperty(L"Project Frame Rate", &value) == S_OK) {
            VARIANT number;
            VariantInit(&number);
            if (SUCCEEDED(VariantChangeType(&number, &value, 0, VT_I4))) {
                const CKQTime time(static_cast<tagKQTIMEFORMAT>(number.lVal), 1.0, 1.0);
                rate = time.GetTicksPerSecond();
            }
        }
        VariantClear(&value);
    }
    PropLock();
    m_dTicksPerSecond = rate;
    PropUnLock();
    return S_OK;
}

// ---------------------------------------------------------------- child replacement

HRESULT COleComponentEx::OnReplaceChild(IUnknown* oldChild, IUnknown* newChild)
{
    if (!oldChild)
        return E_INVALIDARG;
    IUnknown* identity = nullptr;
    HRESULT hr = oldChild->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
    if (FAILED(hr))
        return hr;
    const KQ_DISPATCH_ENTRY* match = nullptr;
    for (const KQ_PROPERTIES_MAP* map = GetKqPropertiesMap(); map && !match; map = map->GetBaseMap()) {
        for (const KQ_DISPATCH_ENTRY* row = map->pEntries; row && row->dispid != -1 && !match; ++row) {
            if (!row->IsProperty() || row->vt != VT_UNKNOWN)
                continue;
            VARIANT value;
            VariantInit(&value);
            hr = GetEntryValue(*row, nullptr, value);
            if (FAILED(hr))
                break;
            if (value.vt == VT_UNKNOWN && value.punkVal) {
                IUnknown* held = nullptr;
                if (SUCCEEDED(value.punkVal->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&held))) && held) {
                    if (held == identity)
                        match = row;
                    held->Release();
                }
            }
            VariantClear(&value);
        }
        if (FAILED(hr))
            break;
    }
    identity->Release();
    if (FAILED(hr))
        return hr;
    if (!match)
        return E_INVALIDARG;
    VARIANT value;
    value.vt = VT_UNKNOWN;
    value.punkVal = newChild;
    return SetEntryValue(*match, value);
}
