// Opening the animation editor view on a set of objects, at once or posted
// to the user-interface thread through the cross-thread notifier; the
// wrapper that carries any such piece of work across threads; and the entry
// points of the modal browsers, which belong to the shell.
//
// No animation editor is registered in this system: a launch finds none and
// answers the failure of that lookup.
#pragma once

#include <corbel/xthread_notifier.h>

#include <platform/com.h>
#include <platform/simple_object.h>

#include <atomic>
#include <vector>

struct IKQPreset;

// {1A9E7B03-108E-11CF-8FAC-00AA0068C084}: the animation editor, as the desktop creates it
DEFINE_GUID(KQVIEW_AnimationEditor, 0x1A9E7B03, 0x108E, 0x11CF, 0x8F, 0xAC, 0x00, 0xAA, 0x00, 0x68, 0xC0, 0x84);
// {1259D010-61BE-11CF-8FF5-00AA0068C084}
DEFINE_GUID(IID_IKQAnimEditorView, 0x1259D010, 0x61BE, 0x11CF, 0x8F, 0xF5, 0x00, 0xAA, 0x00, 0x68, 0xC0, 0x84);
// {9BCD1DAA-4EB7-418D-B473-59E5FFEA1F82}: the text expression (the content
// module serves it; the default expression class of every module)
DEFINE_GUID(CLSID_KQTextExpression, 0x9BCD1DAA, 0x4EB7, 0x418D, 0xB4, 0x73, 0x59, 0xE5, 0xFF, 0xEA, 0x1F, 0x82);

// The animation editor's view; operations by position after IUnknown.
struct IKQAnimEditorView : IUnknown {
    STDMETHOD(Reserved1)() PURE;
    STDMETHOD(Reserved2)() PURE;
    STDMETHOD(Reserved3)() PURE;
    STDMETHOD(ShowObjects)(IUnknown** objects, ULONG count, int flag) PURE; // 4
    STDMETHOD(Reserved5)() PURE;
    STDMETHOD(ShowObjectProperties)(IUnknown** objects, ULONG count, long* ids, ULONG idCount, int flag) PURE; // 6
    STDMETHOD(ShowObjectPropertyGuids)
    (IUnknown** objects, ULONG count, GUID* ids, ULONG idCount, int flag) PURE; // 7

protected:
    ~IKQAnimEditorView() = default;
};

// A piece of work that a cross-thread notification runs.
class CXTSinkWrapperImplementation {
public:
    virtual ~CXTSinkWrapperImplementation() = default;
    virtual long Notify(unsigned long code, void* data);
    virtual long ReleaseUserData(void* data);
};

// Carries one implementation across threads as a notification sink; the
// implementation goes with the wrapper's last reference.
class CXTSinkWrapper final : public platform::RefCounted<IKQXThreadNotifySink> {
public:
    // A new wrapper with one reference handed out as the sink; E_FAIL for a
    // null implementation, E_OUTOFMEMORY. The wrapper owns `implementation`
    // once this succeeds; on failure the caller still does.
    static HRESULT Create(CXTSinkWrapperImplementation* implementation, IKQXThreadNotifySink** sink);

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP Notify(ULONG code, void* userData) override;
    STDMETHODIMP ReleaseUserData(void* userData) override;
    ~CXTSinkWrapper() override;

private:
    // Born with no reference: Create takes the one it hands out.
    explicit CXTSinkWrapper(CXTSinkWrapperImplementation* implementation)
        : RefCounted(0), m_implementation(implementation)
    {
    }

    CXTSinkWrapperImplementation* m_implementation;
};

// A sink and a notifier held together to post one piece of work.
class CXTSinkPost {
public:
    // Takes `implementation` (deleted here when it cannot be wrapped); uses
    // `notifier` with a reference of its own, else the process-wide one.
    explicit CXTSinkPost(CXTSinkWrapperImplementation* implementation, IKQXThreadNotifier* notifier = nullptr);
    ~CXTSinkPost();
    CXTSinkPost(const CXTSinkPost&) = delete;
    CXTSinkPost& operator=(const CXTSinkPost&) = delete;

    // Why there is no sink or no notifier; S_OK when both are there.
    HRESULT GetStatus() const { return m_status; }
    // E_FAIL without a sink or notifier (see GetStatus), else the notifier's answer.
    HRESULT Post(ULONG code, void* data, ULONG flags);

private:
    IKQXThreadNotifySink* m_sink = nullptr;
    IKQXThreadNotifier* m_notifier = nullptr;
    HRESULT m_status = S_OK;
};

// A request to show objects in the animation editor view, run on the
// user-interface thread. Kind 1: objects only; 2: with 32-bit property
// identifiers; 3: with GUID property identifiers.
class CXTLaunchAnimEditorView : public CXTSinkWrapperImplementation {
public:
    CXTLaunchAnimEditorView(unsigned long count, IUnknown** objects, int useOwners, int viewFlag);
    CXTLaunchAnimEditorView(unsigned long count, IUnknown** objects, unsigned long propertyCount, long* properties,
                            int useOwners, int viewFlag);
    CXTLaunchAnimEditorView(unsigned long count, IUnknown** objects, unsigned long propertyCount, GUID* properties,
                            int useOwners, int viewFlag);
    ~CXTLaunchAnimEditorView() override;
    CXTLaunchAnimEditorView(const CXTLaunchAnimEditorView&) = delete;
    CXTLaunchAnimEditorView& operator=(const CXTLaunchAnimEditorView&) = delete;

    // Shows the objects under the wait cursor: S_OK once shown, else the
    // failure of finding the desktop, the editor or its view.
    long Notify(unsigned long code, void* data) override;

    // What the request holds, for those who inspect it.
    const std::vector<IUnknown*>& Objects() const { return m_objects; }
    int Kind() const { return m_kind; }

private:
    void TakeObjects(unsigned long count, IUnknown** objects, int useOwners);

    std::vector<IUnknown*> m_objects; // one reference each
    std::vector<long> m_ids;
    std::vector<GUID> m_guids;
    int m_kind = 1;
    int m_viewFlag = 0;
};

// S_FALSE for no objects. Direct (`crossThread` 0): the request's Notify
// result. Posted: S_OK once posted, else why it could not be posted.
HRESULT KQLaunchAnimEditorView(unsigned long count, IUnknown** objects, int useOwners, int crossThread, int viewFlag);
HRESULT KQLaunchAnimEditorView(unsigned long count, IUnknown** objects, unsigned long propertyCount, long* properties,
                               int useOwners, int crossThread, int viewFlag);
HRESULT KQLaunchAnimEditorView(unsigned long count, IUnknown** objects, unsigned long propertyCount, GUID* properties,
                               int useOwners, int crossThread, int viewFlag);

// The class of the default expression, the text expression.
const GUID& KQGetDefaultExpressionCLSID();

// The modal browsers live in the shell; these answer E_NOTIMPL.
HRESULT KQModalBrowserProject(int, wchar_t**, wchar_t**);
HRESULT KQModalBrowserPreset(int, GUID*, unsigned short, wchar_t**, wchar_t**, IKQPreset**);
HRESULT KQModalBrowser(int, int, const wchar_t*, wchar_t**, wchar_t**);
