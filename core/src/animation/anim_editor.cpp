/*
 * Opens the animation editor on a set of objects, optionally narrowed to properties given by id or
 * GUID, either at once or through the cross-thread notifier. Each launch packs its arguments into
 * a request that holds its own references and copies, because a posted request may run after the
 * caller's arrays are gone. A direct launch runs the request and deletes it; a posted one hands it
 * to a sink wrapper, whose reference count then decides its lifetime. The modal browser entry
 * points at the end just report that they are not implemented.
 */
#include "corbel/anim_editor.h"

#include "corbel/desktop.h"
#include "corbel/generic_objects.h"
#include "corbel/node_queries.h"
#include "corbel/ui_helpers.h"

#include <new>

using platform::ComPtr;

long CXTSinkWrapperImplementation::Notify(unsigned long, void*)
{
    return S_OK;
}

// Frees nothing, so an implementation posted with heap data must override this to release it.
long CXTSinkWrapperImplementation::ReleaseUserData(void*)
{
    return S_OK;
}

// Ownership of the implementation passes to the wrapper only on success. On any failure it stays
// with the caller, who must delete it.
HRESULT CXTSinkWrapper::Create(CXTSinkWrapperImplementation* implementation, IKQXThreadNotifySink** sink)
{
    if (!sink)
        return E_POINTER;
    *sink = nullptr;
    if (!implementation)
        return E_FAIL;
    auto* wrapper = new (std::nothrow) CXTSinkWrapper(implementation);
    if (!wrapper)
        return E_OUTOFMEMORY;
    // This reference belongs to the caller, who gives it up with Release.
    wrapper->AddRef();
    *sink = wrapper;
    return S_OK;
}

// Deletes through the base class pointer, so a derived request's own members are released only
// through a virtual destructor.
CXTSinkWrapper::~CXTSinkWrapper()
{
    delete m_implementation;
}

STDMETHODIMP CXTSinkWrapper::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IKQXThreadNotifySink)
        return E_NOINTERFACE;
    *ppv = static_cast<IKQXThreadNotifySink*>(this);
    AddRef();
    return S_OK;
}

STDMETHODIMP CXTSinkWrapper::Notify(ULONG code, void* userData)
{
    return m_implementation->Notify(code, userData);
}

STDMETHODIMP CXTSinkWrapper::ReleaseUserData(void* userData)
{
    return m_implementation->ReleaseUserData(userData);
}

// Takes over the implementation whatever the outcome, so the creator must not delete it
// afterwards, even when the status is a failure.
CXTSinkPost::CXTSinkPost(CXTSinkWrapperImplementation* implementation, IKQXThreadNotifier* notifier)
{
    if (notifier) {
        // Balances the Release in the destructor, which does not distinguish a notifier passed in
        // from one obtained here.
        notifier->AddRef();
        m_notifier = notifier;
    } else {
        m_status = KQQueryGenericObject(CLSID_KQXThreadNotifier, IID_IKQXThreadNotifier,
                                        reinterpret_cast<void**>(&m_notifier));
        // Success without a pointer also counts as failure, so a good status implies a usable
        // notifier.
        if (FAILED(m_status))
            m_notifier = nullptr;
        else if (!m_notifier)
            m_status = E_FAIL;
    }
    // The wrapper is built even when no notifier was found; the destructor's Release then disposes
    // of the implementation along with it.
    const HRESULT wrapped = CXTSinkWrapper::Create(implementation, &m_sink);
    if (FAILED(wrapped)) {
        delete implementation;
        // The first error wins: a notifier failure is not overwritten by a later wrapper failure.
        if (SUCCEEDED(m_status))
            m_status = wrapped;
    }
    if (SUCCEEDED(m_status))
        m_status = S_OK;
}

CXTSinkPost::~CXTSinkPost()
{
    if (m_sink)
        m_sink->Release();
    if (m_notifier)
        m_notifier->Release();
}

HRESULT CXTSinkPost::Post(ULONG code, void* data, ULONG flags)
{
    if (!m_sink || !m_notifier)
        return E_FAIL;
    return m_notifier->PostNotification(m_sink, code, data, flags);
}

CXTLaunchAnimEditorView::CXTLaunchAnimEditorView(unsigned long count, IUnknown** objects, int useOwners, int viewFlag)
    : m_kind(1), m_viewFlag(viewFlag)
{
    TakeObjects(count, objects, useOwners);
}

CXTLaunchAnimEditorView::CXTLaunchAnimEditorView(unsigned long count, IUnknown** objects, unsigned long propertyCount,
                                                 long* properties, int useOwners, int viewFlag)
    : m_kind(2), m_viewFlag(viewFlag)
{
    TakeObjects(count, objects, useOwners);
    // With a null array the list stays empty whatever propertyCount says, and the view is later
    // given a count of zero.
    if (properties)
        m_ids.assign(properties, properties + propertyCount);
}

CXTLaunchAnimEditorView::CXTLaunchAnimEditorView(unsigned long count, IUnknown** objects, unsigned long propertyCount,
                                                 GUID* properties, int useOwners, int viewFlag)
    : m_kind(3), m_viewFlag(viewFlag)
{
    TakeObjects(count, objects, useOwners);
    if (properties)
        m_guids.assign(properties, properties + propertyCount);
}

CXTLaunchAnimEditorView::~CXTLaunchAnimEditorView()
{
    // Null entries were kept as placeholders, hence the test.
    for (IUnknown* object : m_objects)
        if (object)
            object->Release();
}

void CXTLaunchAnimEditorView::TakeObjects(unsigned long count, IUnknown** objects, int useOwners)
{
    if (!objects)
        return;
    m_objects.reserve(count);
    for (unsigned long i = 0; i < count; ++i) {
        IUnknown* shown = nullptr;
        if (objects[i]) {
            // An object inside a nested graph is shown as the node that hosts it.
            ComPtr<IUnknown> owner;
            // Only an exact S_OK counts as having an owner. If there is none, or it yields no
            // IUnknown, the object itself is used below.
            if (useOwners && KQNodeGetOwner(objects[i], IID_IKQNestedGraph, owner.put()) == S_OK && owner)
                owner->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&shown));
            if (!shown)
                objects[i]->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&shown));
        }
        // A null input still takes a slot, so the list keeps the caller's count and order: {A,
        // null, B} stays three entries.
        m_objects.push_back(shown);
    }
}

long CXTLaunchAnimEditorView::Notify(unsigned long, void*)
{
    CKQWaitCursor wait;
    ComPtr<IKQDesktop> desktop;
    HRESULT hr = KQQueryGenericObject(CLSID_KQDesktop, IID_IKQDesktop, desktop.put_void());
    if (FAILED(hr))
        return hr;
    if (!desktop)
        return E_FAIL;
    ComPtr<IUnknown> editor;
    hr = desktop->CreateView(KQVIEW_AnimationEditor, editor.put(), FALSE);
    if (FAILED(hr))
        return hr;
    if (!editor)
        return E_FAIL;
    ComPtr<IKQAnimEditorView> view;
    hr = editor->QueryInterface(IID_IKQAnimEditorView, view.put_void());
    if (FAILED(hr))
        return hr;
    const auto count = static_cast<ULONG>(m_objects.size());
    // The kind set by the constructor picks the call; kind 1, objects without properties, takes
    // the default branch.
    switch (m_kind) {
    case 2:
        hr = view->ShowObjectProperties(m_objects.data(), count, m_ids.data(), static_cast<ULONG>(m_ids.size()),
                                        m_viewFlag);
        break;
    case 3:
        hr = view->ShowObjectPropertyGuids(m_objects.data(), count, m_guids.data(), static_cast<ULONG>(m_guids.size()),
                                           m_viewFlag);
        break;
    default: hr = view->ShowObjects(m_objects.data(), count, m_viewFlag); break;
    }
    // Other success codes are folded into S_OK, which leaves S_FALSE from a launch to mean that
    // there was nothing to show.
    return FAILED(hr) ? hr : S_OK;
}

namespace {

// Flags of a posted launch: queued, kept, delivered on the notifier's thread.
constexpr ULONG kAnimEditorPostFlags = KQ_XTHREAD_POST_QUEUED;

// Builds the request of one form of the launch (its arguments after the
// objects) and runs it at once or posts it.
template <class... Form>
HRESULT LaunchAnimEditorRequest(unsigned long count, IUnknown** objects, int crossThread, Form... form)
{
    if (count == 0 || !objects)
        return S_FALSE;
    // The trailing arguments select the constructor: a flag pair gives kind 1, a long pointer kind
    // 2 and a GUID pointer kind 3.
    auto* request = new (std::nothrow) CXTLaunchAnimEditorView(count, objects, form...);
    if (!request)
        return E_OUTOFMEMORY;
    if (!crossThread) {
        const HRESULT hr = request->Notify(0, nullptr);
        delete request;
        return hr;
    }
    // The request travels with the sink; a launch that cannot be posted says
    // why instead of claiming it will be shown.
    CXTSinkPost post(request);
    // No delete here: the post already owns the request and disposes of it when it goes out of
    // scope.
    if (FAILED(post.GetStatus()))
        return post.GetStatus();
    // The user data is null because the request carries everything it needs. S_OK means only that
    // the post was accepted; an error while opening the view later does not reach this caller.
    const HRESULT hr = post.Post(0, nullptr, kAnimEditorPostFlags);
    return FAILED(hr) ? hr : S_OK;
}

} // namespace

HRESULT KQLaunchAnimEditorView(unsigned long count, IUnknown** objects, int useOwners, int crossThread, int viewFlag)
{
    return LaunchAnimEditorRequest(count, objects, crossThread, useOwners, viewFlag);
}

HRESULT KQLaunchAnimEditorView(unsigned long count, IUnknown** objects, unsigned long propertyCount, long* properties,
                               int useOwners, int crossThread, int viewFlag)
{
    return LaunchAnimEditorRequest(count, objects, crossThread, propertyCount, properties, useOwners, viewFlag);
}

// Differs from the previous overload only in the pointer type, so a bare nullptr for properties is
// ambiguous and needs a cast.
HRESULT KQLaunchAnimEditorView(unsigned long count, IUnknown** objects, unsigned long propertyCount, GUID* properties,
                               int useOwners, int crossThread, int viewFlag)
{
    return LaunchAnimEditorRequest(count, objects, crossThread, propertyCount, properties, useOwners, viewFlag);
}

const GUID& KQGetDefaultExpressionCLSID()
{
    return CLSID_KQTextExpression;
}

// The output pointers are left untouched, so callers must check the result before reading them;
// the same holds for the two functions below.
HRESULT KQModalBrowserProject(int, wchar_t**, wchar_t**)
{
    return E_NOTIMPL;
}

HRESULT KQModalBrowserPreset(int, GUID*, unsigned short, wchar_t**, wchar_t**, IKQPreset**)
{
    return E_NOTIMPL;
}

HRESULT KQModalBrowser(int, int, const wchar_t*, wchar_t**, wchar_t**)
{
    return E_NOTIMPL;
}
