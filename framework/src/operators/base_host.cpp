// The effect plug-in host.
#include <pendra/effect_host.h>
#include <pendra/thumbnails.h>

#include <corbel/alias_enumerator.h>
#include <corbel/base_child.h>
#include <corbel/contexts.h>
#include <corbel/cpm_helper.h>
#include <corbel/generic_objects.h>
#include <corbel/node_time.h>
#include <corbel/property.h>
#include <corbel/undo.h>
#include <kestral/time_value.h>
#include <platform/inproc.h>
#include <platform/variant.h>

#include <QGuiApplication>

#include <atomic>

using platform::ComPtr;

namespace {

// The key under which OnExpandOperator stores the operator it makes current, and under which
// OnCollapseOperator finds and clears it.
const wchar_t* const kCurrentGenericEffect = L"Current Generic Effect Operator";

// {06C11336-5818-4C93-B708-49C69C5C68D9}: the context that shows an expanded operator
const GUID kExpansionContext{0x06C11336, 0x5818, 0x4C93, {0xB7, 0x08, 0x49, 0xC6, 0x9C, 0x5C, 0x68, 0xD9}};
// The sync helper and its interface: the timeline's clock.
constexpr const GUID& kSyncHelperClass = CLSID_KQSyncHelper;
constexpr const GUID& kSyncHelperIid = IID_IKQSyncHelper;

// The cast gives null both without an application object and with one that has no GUI. The
// keyboard is not queried then, and the answer is false.
bool AskQtForControl()
{
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) &&
           (QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier);
}

// A replacement for asking Qt about the Control key; null means that Qt is asked.
std::atomic<KQControlKeyQuery> g_controlKey{nullptr};

bool ControlKeyDown()
{
    // Loaded once, so the pointer tested is the one called even if another thread changes it in
    // between.
    const KQControlKeyQuery query = g_controlKey.load();
    return query ? query() : AskQtForControl();
}

} // namespace

void KQSetControlKeyQuery(KQControlKeyQuery query)
{
    g_controlKey = query;
}

CBaseHost::CBaseHost()
{
    InitWrappers();
}

// Takes nothing over from the source. The wrappers must point to this new host, not to the one
// being copied.
CBaseHost::CBaseHost(const CBaseHost&)
{
    InitWrappers();
}

CBaseHost::~CBaseHost()
{
    Trash();
}

// Each wrapper is an interface object of its own inside the host and reaches the host through
// m_host. Both constructors run this, and a new wrapper has to be added here, or its calls would
// have no host to go to.
void CBaseHost::InitWrappers()
{
    m_xPropertyNotifySink.m_host = this;
    m_xKQSpecifyPropertyPages.m_host = this;
    m_xKQOperatorExpansion.m_host = this;
    m_xManagePlugin.m_host = this;
    m_xGPIInitialize.m_host = this;
    m_xComponentHierarchy.m_host = this;
    m_xComponentHierarchyNotifySink.m_host = this;
}

// ---- Notification handlers -----------------------------------------------------

HRESULT CBaseHost::OnPropertyChanged(REFGUID, const KQVARIANT*, IUnknown*, const KQPARAMS*, WORD)
{
    // The default notification handlers accept the notice and do nothing; a derived host overrides
    // those it cares about.
    return S_OK;
}
HRESULT CBaseHost::OnPropertyAdded(REFGUID, const KQVARIANT*, IUnknown*, const KQPARAMS*, WORD)
{
    return S_OK;
}
HRESULT CBaseHost::OnPropertyRemoved(REFGUID, const KQVARIANT*, IUnknown*, const KQPARAMS*, WORD)
{
    return S_OK;
}
HRESULT CBaseHost::OnBeginChanges(REFGUID, IUnknown*)
{
    return S_OK;
}
HRESULT CBaseHost::OnEndChanges(REFGUID, IUnknown*)
{
    return S_OK;
}
HRESULT CBaseHost::OnComponentChanged(const tagKQComponent&, IUnknown*, WORD, WORD, const KQPARAMS*)
{
    // S_FALSE, unlike the property handlers above, though it still counts as success.
    return S_FALSE;
}
// By default a host has no pages to add. Since S_FALSE is a success code, the page tree methods
// that return this result hand S_FALSE to their caller while the plug-in's own tree is valid.
HRESULT CBaseHost::AddHostPages(IKQPropPageNode*)
{
    return S_FALSE;
}

// ---- The plug-in ------------------------------------------------------------------

HRESULT CBaseHost::OnGetEffect(REFIID riid, void** out)
{
    if (!out)
        return E_INVALIDARG;
    *out = nullptr;
    if (!m_pPlugIn)
        return E_FAIL;
    // QueryInterface counts the reference it hands out, so the caller must release it.
    return m_pPlugIn->QueryInterface(riid, out);
}

// Swaps the hosted plug-in. The old one is detached completely (sinks, parent, references) before
// the new one is stored, then the new one is attached in similar steps. Errors come back in two
// ways: as an HRESULT, or as an OLE exception when advising or unadvising the property sink fails.
HRESULT CBaseHost::OnSetEffect(IUnknown* plugin)
{
    if (!plugin)
        return E_POINTER;
    // Hold the new plug-in first: it may be the one hosted now.
    plugin->AddRef();
    if (m_pPlugIn) {
        // This needs the old hierarchy pointer, so it comes before that pointer is released below.
        UnadviseHierarchy(&m_xComponentHierarchyNotifySink);
        ComPtr<IKQProperties> properties;
        if (SUCCEEDED(m_pPlugIn->QueryInterface(IID_IKQProperties, properties.put_void()))) {
            const HRESULT hr = properties->Unadvise(&m_xPropertyNotifySink);
            if (FAILED(hr)) {
                // The throw does not return, so the reference taken on the new plug-in is given
                // back first.
                plugin->Release();
                AfxThrowOleException(hr);
            }
        }
        // SetEffectParent works on m_pPlugIn, so the old plug-in must still be stored here. If it
        // refuses to let go of its parent, it stays the hosted one and the new plug-in is dropped.
        const HRESULT hr = SetEffectParent(nullptr);
        if (FAILED(hr)) {
            plugin->Release();
            return hr;
        }
        if (m_pPlugInHierarchy) {
            m_pPlugInHierarchy->Release();
            m_pPlugInHierarchy = nullptr;
        }
        m_pPlugIn->Release();
    }
    // Takes over the reference counted at the top, so there is no second AddRef. From here on an
    // error returns with the new plug-in still hosted, and Trash releases it.
    m_pPlugIn = plugin;

    HRESULT hr = m_pPlugIn->QueryInterface(IID_IKQComponentHierarchy, reinterpret_cast<void**>(&m_pPlugInHierarchy));
    if (FAILED(hr))
        return hr;
    AdviseHierarchy(&m_xComponentHierarchyNotifySink);

    ComPtr<IUnknown> self;
    // The parent is passed as the host's IUnknown, the pointer by which COM compares identity.
    hr = QueryInterface(IID_IUnknown, self.put_void());
    if (SUCCEEDED(hr))
        hr = SetEffectParent(self.get());
    if (FAILED(hr))
        return hr;
    ComPtr<IKQProperties> properties;
    // IKQProperties is required of a new plug-in, whereas the detaching above passes over an old
    // one that lacks it.
    hr = m_pPlugIn->QueryInterface(IID_IKQProperties, properties.put_void());
    if (FAILED(hr))
        return hr;
    hr = properties->Advise(&m_xPropertyNotifySink);
    if (FAILED(hr))
        AfxThrowOleException(hr);
    return hr;
}

// Null detaches the plug-in. One without IKQChild makes this fail, and therefore makes OnSetEffect
// fail too.
HRESULT CBaseHost::SetEffectParent(IUnknown* parent)
{
    if (!m_pPlugIn)
        return E_POINTER;
    ComPtr<IKQChild> child;
    HRESULT hr = m_pPlugIn->QueryInterface(IID_IKQChild, child.put_void());
    if (FAILED(hr))
        return hr;
    return child->SetParent(parent);
}

HRESULT CBaseHost::GetEffectParent(REFIID riid, IUnknown** out)
{
    if (!m_pPlugIn)
        return E_POINTER;
    ComPtr<IKQChild> child;
    HRESULT hr = m_pPlugIn->QueryInterface(IID_IKQChild, child.put_void());
    if (FAILED(hr))
        return hr;
    return child->GetParent(riid, out);
}

HRESULT CBaseHost::AdviseHierarchy(IUnknown* sink)
{
    // Does nothing and still succeeds when there is no hierarchy. The empty component used here is
    // the same one UnadviseHierarchy passes, so the two calls match.
    if (m_pPlugInHierarchy)
        m_pPlugInHierarchy->Advise(tagKQComponent{}, 0, 0, IID_IKQComponentHierarchyNotifySink, sink);
    return S_OK;
}

HRESULT CBaseHost::UnadviseHierarchy(IUnknown* sink)
{
    if (m_pPlugInHierarchy)
        m_pPlugInHierarchy->Unadvise(tagKQComponent{}, sink);
    return S_OK;
}

// Takes the host apart once: the bitmap, then the ties to the plug-in, then the references.
// Results of the plug-in's calls are not checked, so one that fails does not stop the rest.
void CBaseHost::Trash()
{
    if (!m_bAlive)
        return;
    // Cleared before any work, so a call that comes back here while the plug-in is being let go
    // returns at once.
    m_bAlive = false;
    if (m_hBitmap) {
        DeleteObject(m_hBitmap);
        m_hBitmap = nullptr;
    }
    if (m_pPlugIn) {
        // The host is going away: the reference keeps it whole while the
        // plug-in lets go of it, and is not given back.
        AddRef();
        // The sinks come off before Term, so what the plug-in does while terminating is no longer
        // reported to the host.
        UnadviseHierarchy(&m_xComponentHierarchyNotifySink);
        ComPtr<IKQProperties> properties;
        if (SUCCEEDED(m_pPlugIn->QueryInterface(IID_IKQProperties, properties.put_void())))
            properties->Unadvise(&m_xPropertyNotifySink);
        ComPtr<IKQGeneric> generic;
        if (SUCCEEDED(m_pPlugIn->QueryInterface(IID_IKQGeneric, generic.put_void())))
            generic->Term();
        // The parent link is cut while m_pPlugIn is still set, because SetEffectParent reads it.
        SetEffectParent(nullptr);
    }
    // The hierarchy is a reference of its own beside m_pPlugIn. Both are released and set to null,
    // after which the forwarding methods answer with an error.
    if (m_pPlugInHierarchy) {
        m_pPlugInHierarchy->Release();
        m_pPlugInHierarchy = nullptr;
    }
    if (m_pPlugIn) {
        m_pPlugIn->Release();
        m_pPlugIn = nullptr;
    }
}

// ---- Item initialisation and pages ----------------------------------------------------

HRESULT CBaseHost::OnItemInit(const tagKQComponent& component, IUnknown* object)
{
    // Without a plug-in this is a failure, and a plug-in lacking IGPIInitialize passes on its
    // QueryInterface error. Neither is treated as having nothing to initialise.
    if (!m_pPlugIn)
        return E_FAIL;
    ComPtr<IGPIInitialize> init;
    HRESULT hr = m_pPlugIn->QueryInterface(IID_IGPIInitialize, init.put_void());
    return FAILED(hr) ? hr : init->ItemInit(component, object);
}

HRESULT CBaseHost::OnItemTerm(const tagKQComponent& component, IUnknown* object)
{
    if (!m_pPlugIn)
        return E_FAIL;
    ComPtr<IGPIInitialize> init;
    HRESULT hr = m_pPlugIn->QueryInterface(IID_IGPIInitialize, init.put_void());
    return FAILED(hr) ? hr : init->ItemTerm(component, object);
}

namespace {

// Shared by the page methods below, so that a missing plug-in gives E_UNEXPECTED and a missing
// interface gives the plug-in's own error.
HRESULT PagesOf(IUnknown* plugin, ComPtr<IKQSpecifyPropertyPages>& pages)
{
    if (!plugin)
        return E_UNEXPECTED;
    return plugin->QueryInterface(IID_IKQSpecifyPropertyPages, pages.put_void());
}

} // namespace

HRESULT CBaseHost::OnGetSmallPageTreeRoot(IKQPropPageNode** root)
{
    if (!root)
        return E_POINTER;
    ComPtr<IKQSpecifyPropertyPages> pages;
    HRESULT hr = PagesOf(m_pPlugIn, pages);
    if (FAILED(hr))
        return hr;
    hr = pages->GetSmallPageTreeRoot(root);
    if (FAILED(hr))
        return hr;
    // The host's pages go into the tree the plug-in has just made, so they come after a successful
    // call, and their result is the one returned.
    return AddHostPages(*root);
}

HRESULT CBaseHost::OnGetLargePageTreeRoot(IKQPropPageNode** root)
{
    if (!root)
        return E_POINTER;
    ComPtr<IKQSpecifyPropertyPages> pages;
    HRESULT hr = PagesOf(m_pPlugIn, pages);
    if (FAILED(hr))
        return hr;
    // No large pages is not an error. The root is not written in this case, so the caller has to
    // initialise it.
    if (pages->HasLargePages() != S_OK)
        return S_OK;
    hr = pages->GetLargePageTreeRoot(root);
    if (FAILED(hr))
        return hr;
    return AddHostPages(*root);
}

HRESULT CBaseHost::OnHasSmallPages()
{
    ComPtr<IKQSpecifyPropertyPages> pages;
    const HRESULT hr = PagesOf(m_pPlugIn, pages);
    // HasSmallPages may answer S_FALSE, which passes through; callers must compare with S_OK and
    // not just test for success.
    return FAILED(hr) ? hr : pages->HasSmallPages();
}

HRESULT CBaseHost::OnHasLargePages()
{
    ComPtr<IKQSpecifyPropertyPages> pages;
    const HRESULT hr = PagesOf(m_pPlugIn, pages);
    return FAILED(hr) ? hr : pages->HasLargePages();
}

HRESULT CBaseHost::OnGetPages(CAUUID* pages)
{
    if (!pages)
        return E_POINTER;
    // The array is emptied first, so it is valid and empty on the failures that return before
    // GetPages.
    pages->cElems = 0;
    pages->pElems = nullptr;
    if (!m_pPlugIn)
        return E_UNEXPECTED;
    ComPtr<IKQSpecifyPropertyPages> specify;
    HRESULT hr = PagesOf(m_pPlugIn, specify);
    if (FAILED(hr))
        return hr;
    ComPtr<IKQPropPageNode> root;
    hr = specify->GetSmallPageTreeRoot(root.put());
    if (FAILED(hr))
        return hr;
    if (!root)
        return E_FAIL;
    // The host's pages are put into the tree before it is flattened into the array of page ids, so
    // that they are listed too.
    AddHostPages(root.get());
    return root->GetPages(pages);
}

HRESULT CBaseHost::OnOnGetKqThumbnail(IKQImage* image)
{
    if (!image || !m_pPlugIn)
        return E_POINTER;
    ComPtr<IKQProperties> properties;
    HRESULT hr = m_pPlugIn->QueryInterface(IID_IKQProperties, properties.put_void());
    if (FAILED(hr))
        return hr;
    HBITMAP bitmap = nullptr;
    hr = properties->GetThumbnail(&bitmap);
    // A plug-in that has no thumbnail, whether it says so or just returns no bitmap, gives one
    // plain failure.
    if (hr == E_NOTIMPL || !bitmap)
        return E_FAIL;
    // A failing call may still have handed over a bitmap, and it is freed here.
    if (FAILED(hr)) {
        DeleteObject(bitmap);
        return hr;
    }
    // The bitmap belongs to this method and is deleted whether or not the conversion into the
    // image succeeds.
    hr = KQGetThumbnailFromPlugIn(bitmap, image);
    DeleteObject(bitmap);
    return hr;
}

HRESULT CBaseHost::OnArePropertiesAnimated()
{
    // A missing plug-in or one without IKQAnimation counts as not animated, which is an answer and
    // not an error.
    if (!m_pPlugIn)
        return S_FALSE;
    ComPtr<IKQAnimation> animation;
    if (FAILED(m_pPlugIn->QueryInterface(IID_IKQAnimation, animation.put_void())))
        return S_FALSE;
    return animation->IsAnimated(KQPROPID_AllProperties);
}

// Collects what identifies the plug-in's output over all time. A plug-in that reports aliases has
// them copied one by one; for any other, the caller's identity stands for the whole range.
HRESULT CBaseHost::GetPluginAliases(CKQDataAliasArray& aliases, GUID& identity)
{
    if (!m_pPlugIn)
        return S_OK;
    const double from = CKQTime::HugeNegative.GetSeconds();
    const double to = CKQTime::HugePositive.GetSeconds();
    ComPtr<IKQGraphDataAliases> graph;
    if (FAILED(m_pPlugIn->QueryInterface(IID_IKQGraphDataAliases, graph.put_void()))) {
        // One alias from the far past to the far future: the output counts as the same picture for
        // as long as the identity stays the same.
        return aliases.AddAlias(tagKQGRAPHDATAALIAS{from, to, from, identity});
    }
    ComPtr<IKQEnumGraphDataAliases> found;
    HRESULT hr = graph->GetOutputAliases(nullptr, from, to, found.put());
    // Success without an enumerator means there are no aliases, and the success code is returned
    // as it is.
    if (FAILED(hr) || !found)
        return hr;
    tagKQGRAPHDATAALIAS alias{};
    ULONG fetched = 0;
    while (found->Next(1, &alias, &fetched) == S_OK && fetched == 1)
        aliases.AddAlias(alias);
    return hr;
}

// Turns the timeline's clock into the plug-in's own time. With the clock at 12.0 and the plug-in's
// offset at 5.0 the answer is 7.0. If the clock can't be created or started, now stays 0.0 and the
// answer is -5.0.
double CBaseHost::GetLocalTime()
{
    double now = 0.0;
    ComPtr<IKQSyncHelper> clock;
    if (SUCCEEDED(
            CoCreateInstance(kSyncHelperClass, nullptr, CLSCTX_INPROC_SERVER, kSyncHelperIid, clock.put_void())) &&
        clock && SUCCEEDED(clock->Init()))
        clock->GetTime(&now);
    double offset = 0.0;
    if (m_pPlugIn)
        KQGetNodeTimelineTimeOffset(m_pPlugIn, offset);
    return now - offset;
}

// ---- Time span ----------------------------------------------------------------------

HRESULT CBaseHost::OnGetDuration(double* duration)
{
    // Succeeds without writing the duration, so callers set it beforehand, as
    // SyncHostAndPlugInTimeSpan does with 0.0.
    if (!m_pPlugIn)
        return S_OK;
    ComPtr<IKQTimeSpan> span;
    HRESULT hr = m_pPlugIn->QueryInterface(IID_IKQTimeSpan, span.put_void());
    return FAILED(hr) ? hr : span->GetDuration(duration);
}

HRESULT CBaseHost::OnSetDuration(double duration)
{
    if (!m_pPlugIn)
        return S_OK;
    ComPtr<IKQTimeSpan> span;
    HRESULT hr = m_pPlugIn->QueryInterface(IID_IKQTimeSpan, span.put_void());
    return FAILED(hr) ? hr : span->SetDuration(duration);
}

HRESULT CBaseHost::SetPlugInTimeSpan(double, double duration)
{
    // The start is ignored. Naming the class calls this very version, so an override in a derived
    // host is not run.
    return CBaseHost::OnSetDuration(duration);
}

HRESULT CBaseHost::OnSetStartTime(double)
{
    // The start time is accepted and not passed on to the plug-in.
    return S_OK;
}

namespace {

// Runs one call on the plug-in's time window. No plug-in is a success with nothing done, a missing
// interface is its QueryInterface error, and otherwise the call's own result is returned.
template <typename Call> HRESULT WithWindow(IUnknown* plugin, Call call)
{
    if (!plugin)
        return S_OK;
    ComPtr<IKQTimeWindow> window;
    const HRESULT hr = plugin->QueryInterface(IID_IKQTimeWindow, window.put_void());
    return FAILED(hr) ? hr : call(window.get());
}

} // namespace

HRESULT CBaseHost::OnTrimStart(double delta)
{
    return WithWindow(m_pPlugIn, [&](IKQTimeWindow* w) { return w->TrimStart(delta); });
}

HRESULT CBaseHost::OnTrimEnd(double delta)
{
    return WithWindow(m_pPlugIn, [&](IKQTimeWindow* w) { return w->TrimEnd(delta); });
}

HRESULT CBaseHost::OnGetTrimMode(tagKQTRIMMODE* mode)
{
    if (!mode)
        return E_POINTER;
    // Without a plug-in this succeeds and leaves the mode unwritten.
    return WithWindow(m_pPlugIn, [&](IKQTimeWindow* w) { return w->GetTrimMode(mode); });
}

HRESULT CBaseHost::OnSetTrimMode(tagKQTRIMMODE mode)
{
    return WithWindow(m_pPlugIn, [&](IKQTimeWindow* w) { return w->SetTrimMode(mode); });
}

// Brings the host's and the plug-in's lengths together; which side gives way depends on whether
// the host has a length yet.
HRESULT CBaseHost::SyncHostAndPlugInTimeSpan(double reference, double* duration)
{
    if (!duration)
        return E_POINTER;
    double plugIn = 0.0;
    const HRESULT hr = CBaseHost::OnGetDuration(&plugIn);
    if (FAILED(hr))
        return hr;
    // True only when both values are 0.0: the host has no length and takes the plug-in's. In all
    // other cases the plug-in is trimmed. With the host at 8.0 and the plug-in at 10.0, TrimEnd
    // gets -2.0; with equal lengths nothing happens.
    if (*duration == reference && *duration == 0.0)
        *duration = plugIn;
    else if (*duration != plugIn)
        CBaseHost::OnTrimEnd(*duration - plugIn);
    return hr;
}

// ---- Temporary values and clones -------------------------------------------------------

HRESULT CBaseHost::FlushAllTemporaryValues()
{
    if (!m_pPlugIn)
        return E_POINTER;
    ComPtr<IKQProperties> properties;
    HRESULT hr = m_pPlugIn->QueryInterface(IID_IKQProperties, properties.put_void());
    if (FAILED(hr))
        return hr;
    ComPtr<IKQEnumProperties> list;
    hr = properties->EnumProperties(list.put(), 0x11);
    if (FAILED(hr))
        return hr;
    // A plug-in may succeed without giving a list, which means there is nothing to read.
    if (!list)
        return S_OK;
    CKQParams parameters;
    CKQVariant minusOne(-1.0);
    parameters.AddParam(KQPARAM_Time, &minusOne.Get(), 0);
    list->Reset();
    for (;;) {
        tagKqProperty record;
        // The record is initialised before each Next and cleared on both ways out of the loop
        // body, so what it holds does not pile up from one property to the next.
        KQPropertyInit(&record);
        ULONG fetched = 0;
        const HRESULT next = list->Next(1, &record, &fetched);
        if (next != S_OK || fetched != 1) {
            KQPropertyClear(&record, 1);
            break;
        }
        // Only a record with this flag is read, by the id in guidDefinition; the others are passed
        // over.
        if (record.dwFlags & KQPROPERTY_DEFINITION) {
            CKQVariant value;
            // GetValue fills a plain variant, so the wrapper gives up its content and the result
            // has to be cleared by hand. The value itself is not used; what matters is that the
            // property is read with time -1.0.
            KQVARIANT read = value.Detach();
            properties->GetValue(record.guidDefinition, &read, parameters);
            KQVariantClear(&read);
        }
        KQPropertyClear(&record, 1);
    }
    return S_OK;
}

// Answers a notice that came from another instance by reading the same property from the hosted
// plug-in. The value is thrown away and just the result code counts.
HRESULT CBaseHost::ManageNotificationFromClone(REFGUID property, IUnknown* sender, const KQPARAMS* params)
{
    if (m_pPlugIn && sender) {
        ComPtr<IUnknown> a;
        ComPtr<IUnknown> b;
        // Two COM pointers belong to the same object only if their IUnknown pointers are equal, so
        // both are asked for it before comparing. A notice from the hosted plug-in itself needs
        // nothing and gives S_FALSE.
        if (SUCCEEDED(m_pPlugIn->QueryInterface(IID_IUnknown, a.put_void())) &&
            SUCCEEDED(sender->QueryInterface(IID_IUnknown, b.put_void())) && a.get() == b.get())
            return S_FALSE;
    }
    if (!m_pPlugIn)
        return E_POINTER;
    ComPtr<IKQProperties> properties;
    HRESULT hr = m_pPlugIn->QueryInterface(IID_IKQProperties, properties.put_void());
    if (FAILED(hr))
        return hr;
    // The read uses time -1.0, as in FlushAllTemporaryValues, joined with the parameters that came
    // with the notice.
    CKQTimeParam time(-1.0);
    if (params) {
        KQPARAMS extra = *params;
        time |= extra;
    }
    KQVARIANT value;
    KQVariantInit(&value);
    hr = properties->GetValue(property, &value, time);
    KQVariantClear(&value);
    // The sender may have a property that the hosted plug-in lacks, and that is not an error.
    return hr == DISP_E_MEMBERNOTFOUND ? S_OK : hr;
}

// ---- Expansion ---------------------------------------------------------------------------

HRESULT CBaseHost::OnIsOperatorExpanded(BOOL* expanded)
{
    if (!expanded)
        return E_POINTER;
    *expanded = FALSE;
    // A missing plug-in or interface leaves FALSE and still returns S_OK, so callers have to look
    // at the value and not at the result.
    ComPtr<IKQOperatorExpansion> expansion;
    if (m_pPlugIn && SUCCEEDED(m_pPlugIn->QueryInterface(IID_IKQOperatorExpansion, expansion.put_void())))
        expansion->IsOperatorExpanded(expanded);
    return S_OK;
}

HRESULT CBaseHost::OnIsOperatorExpandable(BOOL* expandable)
{
    if (!expandable)
        return E_POINTER;
    *expandable = FALSE;
    ComPtr<IKQOperatorExpansion> expansion;
    if (m_pPlugIn && SUCCEEDED(m_pPlugIn->QueryInterface(IID_IKQOperatorExpansion, expansion.put_void())))
        expansion->IsOperatorExpandable(expandable);
    return S_OK;
}

HRESULT CBaseHost::OnExpandOperator(ULONG flags)
{
    // OnIsOperatorExpandable leaves FALSE when there is no plug-in, so past this test m_pPlugIn
    // can be used without another check.
    BOOL expandable = FALSE;
    OnIsOperatorExpandable(&expandable);
    if (!expandable)
        return KQ_E_NOT_EXPANDABLE;
    ComPtr<IKQOperatorExpansion> expansion;
    HRESULT hr = m_pPlugIn->QueryInterface(IID_IKQOperatorExpansion, expansion.put_void());
    if (FAILED(hr))
        return hr;
    ComPtr<IKQSpecifyPropertyPages> pages;
    m_pPlugIn->QueryInterface(IID_IKQSpecifyPropertyPages, pages.put_void());
    // Expands directly when the plug-in has no page interface, when it has no large pages, or when
    // Control is held down. Otherwise the operator is made the current one and needs the expansion
    // context.
    if (!pages || pages->HasLargePages() != S_OK || ControlKeyDown())
        return expansion->ExpandOperator(flags);

    CKQCPMHelper cpm;
    ComPtr<IKQOperatorExpansion> current;
    // There is one current operator at a time, so the previous one is collapsed before its place
    // is taken.
    if (cpm.GetAmbientValue(kCurrentGenericEffect, IID_IKQOperatorExpansion, current.put_void()) == S_OK && current)
        current->CollapseOperator();
    cpm.SetRuntimeValue(kCurrentGenericEffect, static_cast<IUnknown*>(expansion.get()));

    // Without bit 0x1 the operator is recorded as current and not expanded here.
    if (flags & 0x1) {
        ComPtr<IKQContextManager> contexts;
        if (SUCCEEDED(KQGetContextManager(IID_IKQContextManager, contexts.put_void())) && contexts) {
            // The operator is shown once the expansion context is there. The command that
            // would hand it the expansion ({2B515454-53F5-11D2-8979-00A0C96E63E1}, taking
            // the context, the command, a VARIANT and flags) is left out: the manager the
            // content module serves has no such operation, and a context only answers
            // whether it takes a command (IKQContext::TakesCommand), running none.
            ComPtr<IUnknown> context;
            hr = contexts->GetContext(&kExpansionContext, IID_IUnknown, context.put_void());
            // An abort becomes S_FALSE, so the caller sees no failure. It still differs from S_OK,
            // so the step below undoes the recording for an abort just as for an error.
            if (hr == E_ABORT)
                hr = S_FALSE;
            if (hr != S_OK) {
                // Clears the current operator set above; otherwise the next expansion would find
                // one that was not shown.
                OnCollapseOperator();
                return hr;
            }
            expansion->ExpandOperator(flags);
        }
    }
    return S_OK;
}

// Works on the operator recorded as current, not on m_pPlugIn, so it may collapse an operator that
// belongs to another host.
HRESULT CBaseHost::OnCollapseOperator()
{
    CKQCPMHelper cpm;
    ComPtr<IKQOperatorExpansion> current;
    if (cpm.GetAmbientValue(kCurrentGenericEffect, IID_IKQOperatorExpansion, current.put_void()) == S_OK && current) {
        BOOL expanded = FALSE;
        // The expanded state is asked first, so an operator recorded but not expanded is merely
        // forgotten.
        current->IsOperatorExpanded(&expanded);
        if (expanded)
            current->CollapseOperator();
    }
    // Cleared in every case. The cast gives the null the same type as the value set when
    // expanding.
    cpm.SetRuntimeValue(kCurrentGenericEffect, static_cast<IUnknown*>(nullptr));
    return S_OK;
}

// ---- The plug-in's hierarchy ---------------------------------------------------------------

#define KQ_FORWARD_HIERARCHY(call)                                                                                     \
    if (!m_pPlugInHierarchy)                                                                                           \
        return E_UNEXPECTED;                                                                                           \
    return m_pPlugInHierarchy->call;

// From here on each method passes its arguments and the result straight through to the plug-in's
// hierarchy. Without one it answers E_UNEXPECTED, unlike AdviseHierarchy, which succeeds. The
// macro contains the return, so nothing placed after it would run.
HRESULT CBaseHost::OnGetRootComponent(tagKQComponent* r){
    KQ_FORWARD_HIERARCHY(GetRootComponent(r))} HRESULT CBaseHost::OnGetFirstChildComponent(const tagKQComponent& p,
                                                                                           tagKQComponent* c){
    KQ_FORWARD_HIERARCHY(GetFirstChildComponent(
        p, c))} HRESULT CBaseHost::OnGetNextSiblingComponent(const tagKQComponent& c,
                                                             tagKQComponent* n){KQ_FORWARD_HIERARCHY(
    GetNextSiblingComponent(c, n))} HRESULT CBaseHost::OnGetParentComponent(const tagKQComponent& c,
                                                                            tagKQComponent* p){KQ_FORWARD_HIERARCHY(
    GetParentComponent(c, p))} HRESULT CBaseHost::OnIsDescendantOfComponent(tagKQComponent* l, const tagKQComponent& a,
                                                                            BOOL* r, UINT n){KQ_FORWARD_HIERARCHY(
    IsDescendantOfComponent(l, a, r, n))} HRESULT CBaseHost::OnHasNestedHierarchy(const tagKQComponent& c, BOOL* h){
    KQ_FORWARD_HIERARCHY(HasNestedHierarchy(c, h))} HRESULT CBaseHost::OnGetNestedHierarchy(const tagKQComponent& c,
                                                                                            REFIID i, void** o){
    // The host does not touch the references handed out through such out pointers; they go
    // directly from the plug-in to the caller.
    KQ_FORWARD_HIERARCHY(GetNestedHierarchy(c, i, o))} HRESULT CBaseHost::OnGetNestingOwnerCount(ULONG* n){
    KQ_FORWARD_HIERARCHY(GetNestingOwnerCount(n))} HRESULT CBaseHost::OnGetNestingOwner(ULONG x, REFIID i, void** o,
                                                                                        tagKQComponent* c){
    KQ_FORWARD_HIERARCHY(GetNestingOwner(x, i, o,
                                         c))} HRESULT CBaseHost::OnGetComponentNamePath(const tagKQComponent& c,
                                                                                        const tagKQComponent& b, BOOL i,
                                                                                        int x, int y, wchar_t** p){
    KQ_FORWARD_HIERARCHY(GetComponentNamePath(c, b, i, x, y,
                                              p))} HRESULT CBaseHost::OnParseComponentNamePath(const wchar_t* p,
                                                                                               const tagKQComponent& s,
                                                                                               int x, tagKQComponent* f,
                                                                                               wchar_t** r){
    KQ_FORWARD_HIERARCHY(ParseComponentNamePath(p, s, x, f, r))} HRESULT CBaseHost::OnGetHierarchyCLSID(GUID* c){
    KQ_FORWARD_HIERARCHY(
        GetHierarchyCLSID(c))} HRESULT CBaseHost::OnIsComponentConnectedToSource(const tagKQComponent& c, REFIID i,
                                                                                 BOOL* b){KQ_FORWARD_HIERARCHY(
    IsComponentConnectedToSource(c, i, b))} HRESULT CBaseHost::OnGetComponentSource(const tagKQComponent& c, REFIID i,
                                                                                    void** s){
    KQ_FORWARD_HIERARCHY(GetComponentSource(c, i, s))} HRESULT CBaseHost::OnSetComponentSource(const tagKQComponent& c,
                                                                                               IKQMediaNode* n){
    KQ_FORWARD_HIERARCHY(SetComponentSource(c, n))} HRESULT CBaseHost::OnRemoveComponentSource(const tagKQComponent& c,
                                                                                               IKQMediaNode** n){
    KQ_FORWARD_HIERARCHY(RemoveComponentSource(c,
                                               n))} HRESULT CBaseHost::OnGetComponentAttribute(const tagKQComponent& c,
                                                                                               REFGUID a, KQVARIANT* v){
    KQ_FORWARD_HIERARCHY(GetComponentAttribute(c, a, v))} HRESULT
    CBaseHost::OnSetComponentAttribute(const tagKQComponent& c, REFGUID a, const KQVARIANT* v,
                                       IUnknown* s){KQ_FORWARD_HIERARCHY(SetComponentAttribute(c, a, v, s))} HRESULT
    CBaseHost::OnResetComponentAttribute(const tagKQComponent& c, REFGUID a, IUnknown* s){KQ_FORWARD_HIERARCHY(
        ResetComponentAttribute(c, a, s))} HRESULT CBaseHost::OnGetComponentTypeID(const tagKQComponent& c,
                                                                                   GUID* t){KQ_FORWARD_HIERARCHY(
        GetComponentTypeID(c, t))} HRESULT CBaseHost::OnGetComponentCapabilities(const tagKQComponent& c, USHORT* x){
        KQ_FORWARD_HIERARCHY(GetComponentCapabilities(c, x))} HRESULT
    CBaseHost::OnSetComponentCapabilities(const tagKQComponent& c, USHORT x, IUnknown* s){KQ_FORWARD_HIERARCHY(
        SetComponentCapabilities(c, x, s))} HRESULT CBaseHost::OnGetComponentValue(const tagKQComponent& c, double* t,
                                                                                   KQVARIANT* v){KQ_FORWARD_HIERARCHY(
        GetComponentValue(c, t, v))} HRESULT CBaseHost::OnSetComponentValue(const tagKQComponent& c, double* t,
                                                                            const KQVARIANT* v, IUnknown* s){
        KQ_FORWARD_HIERARCHY(SetComponentValue(c, t, v, s))} HRESULT CBaseHost::OnBeginComponentChanges(){
        // The host keeps no count of open changes, so pairing each begin with an end is up to the
        // caller.
        KQ_FORWARD_HIERARCHY(BeginComponentChanges())} HRESULT CBaseHost::OnEndComponentChanges(){
        KQ_FORWARD_HIERARCHY(EndComponentChanges())} HRESULT CBaseHost::OnAdvise(const tagKQComponent& c, WORD a,
                                                                                 WORD b, REFIID i, IUnknown* s){
        // The sink is registered directly with the present plug-in. OnSetEffect moves just the
        // host's own sink to a new plug-in, so other sinks have to be advised again after a swap.
        KQ_FORWARD_HIERARCHY(Advise(c, a, b, i, s))} HRESULT CBaseHost::OnUnadvise(const tagKQComponent& c, IUnknown* s)
{
    // Reaches the plug-in hosted now, which after a swap is not the one the sink was registered
    // with.
    KQ_FORWARD_HIERARCHY(Unadvise(c, s))
}

#undef KQ_FORWARD_HIERARCHY
