// The base complex button, its three interface parts, the request message of
// complex controls and their creation by registered class name.
#include "toolbar_support.h"

#include <ctrl/complex_command.h>
#include <ctrl/module.h>

#include <wickel/windows.h>

#include <cwchar>
#include <map>
#include <string>

namespace {

// The map is a local static, so it is built at first use. Registrations made while other files'
// globals are being initialised, such as the one for the preset button, therefore work in whatever
// order those files are initialised.
std::map<std::wstring, KQComplexControlCreateFn>& ControlClasses()
{
    static std::map<std::wstring, KQComplexControlCreateFn> classes;
    return classes;
}

} // namespace

// Copies the whole text or nothing. The terminator needs a place too: "abc" fits a capacity of 4,
// while a capacity of 3 gives E_FAIL and an empty string. A null text counts as empty, and a
// capacity of 0 fails without touching the buffer.
HRESULT KQCopyTextToBuffer(const wchar_t* text, wchar_t* buffer, UINT capacity)
{
    if (!buffer)
        return E_POINTER;
    const std::size_t length = text ? std::wcslen(text) : 0;
    if (length < capacity) {
        std::wmemcpy(buffer, text ? text : L"", length);
        buffer[length] = L'\0';
        return S_OK;
    }
    if (capacity > 0)
        buffer[0] = L'\0';
    return E_FAIL;
}

// Tells the parent that a sub-command of the control was used. The parent identifies the control
// by its id, so a control without a parent or with id 0 posts nothing and FALSE is returned.
BOOL KQPostComplexCommand(HWND control, UINT index, LPARAM extraBits)
{
    const HWND parent = KQCtlGetParent(control);
    const int id = KQCtlGetDlgCtrlID(control);
    if (!parent || id == 0)
        return FALSE;
    // The low 16 bits of the message's second parameter are the index, the bits above come from
    // extraBits. With index 2 and extraBits 0x10005 the result is 0x10002: the low word of
    // extraBits is dropped, so it cannot disturb the index.
    return KQCtlPostMessage(parent, KqCtrlGetGlobals().msgComplexCommand, static_cast<WPARAM>(id & 0xFFFF),
                            static_cast<LPARAM>(index & 0xFFFF) | (extraBits & ~static_cast<LPARAM>(0xFFFF)));
}

// A later registration under the same name replaces the earlier one. A null name or function is
// ignored.
void KQRegisterComplexControlClass(const wchar_t* windowClass, KQComplexControlCreateFn create)
{
    if (windowClass && create)
        ControlClasses()[windowClass] = create;
}

// On success the caller owns the reference in *control, which comes in addition to the one the
// window holds. On failure the result and, if given, *control are null and a widget already
// created has been disposed of.
HWND KQCreateComplexControl(const wchar_t* windowClass, QWidget* parent, UINT id, IKQComplexCommandControl** control)
{
    if (control)
        *control = nullptr;
    if (!windowClass || !control)
        return nullptr;
    const auto found = ControlClasses().find(windowClass);
    if (found == ControlClasses().end())
        return nullptr;
    QWidget* widget = found->second(parent);
    if (!widget)
        return nullptr;
    const HWND window = KQCtlWindowFromWidget(widget);
    KQCtlSetClassName(window, windowClass);
    // The id set here is the one KQPostComplexCommand reads back and reports to the parent.
    KQCtlSetDlgCtrlID(window, static_cast<int>(id));
    auto* face = static_cast<IUnknown*>(KQCtlGetProp(window, L"KQCTLIFACE"));
    // How a failed control is destroyed depends on whether it published an object. A counted
    // object must go through Release; a widget without one has no count and is deleted directly.
    if (!face || FAILED(face->QueryInterface(IID_IKQComplexCommandControl, reinterpret_cast<void**>(control)))) {
        *control = nullptr;
        if (face)
            face->Release(); // the window's reference: the control goes with it
        else
            delete widget;
        return nullptr;
    }
    return window;
}

// ---- CKQBaseCplxButton -------------------------------------------------------------------

CKQBaseCplxButton::CKQBaseCplxButton(QWidget* parent) : CKQToolbarButton(parent)
{
    // The parts reach the button through owner, so the pointers are set before the property makes
    // the object visible to others.
    m_xComplexCommandControl.owner = this;
    m_xPersistStream.owner = this;
    m_xContextMenu.owner = this;
    // The window publishes the object; its reference is the one the object is born with.
    KQCtlSetProp(GetSafeHwnd(), L"KQCTLIFACE", GetControllingUnknown());
}

CKQBaseCplxButton::~CKQBaseCplxButton()
{
    // Other code finds the object through this property, so it is taken away before the parts it
    // points into are destroyed.
    if (const HWND window = KQCtlFindWindow(this))
        KQCtlRemoveProp(window, L"KQCTLIFACE");
}

IUnknown* CKQBaseCplxButton::GetControllingUnknown()
{
    // This is the same address ExternalQueryInterface gives for IID_IUnknown. COM compares objects
    // by that pointer, so the two have to stay in step.
    return &m_xComplexCommandControl;
}

ULONG CKQBaseCplxButton::ExternalAddRef()
{
    // One count serves the whole button. A reference taken through one interface part keeps the
    // others alive as well.
    return m_refs.AddRef();
}

ULONG CKQBaseCplxButton::ExternalRelease()
{
    return m_refs.Release([this] { OnFinalRelease(); });
}

// Each interface is a separate member object, so the casts select a part and do not convert the
// button itself. IPersist is answered by the stream part because IPersistStream extends it. An
// unknown id leaves *out null, and the count rises only for a pointer really handed out.
// CKQPresetButton checks its own interfaces first and then comes here.
HRESULT CKQBaseCplxButton::ExternalQueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (iid == IID_IUnknown || iid == IID_IKQComplexCommandControl)
        *out = static_cast<IKQComplexCommandControl*>(&m_xComplexCommandControl);
    else if (iid == IID_IPersistStream || iid == IID_IPersist)
        *out = static_cast<IPersistStream*>(&m_xPersistStream);
    else if (iid == IID_IKQContextMenu)
        *out = static_cast<IKQContextMenu*>(&m_xContextMenu);
    else
        return E_NOINTERFACE;
    ExternalAddRef();
    return S_OK;
}

void CKQBaseCplxButton::OnFinalRelease()
{
    // The object must have been created with new, and nobody may use it after the release that
    // brings the count to zero.
    delete this; // the window goes with the object
}

// The On... methods are the defaults behind the interface parts. Those answering E_NOTIMPL leave
// their output arguments untouched, so callers must initialise them beforehand, as the toolbar
// does with its text buffers.
HRESULT CKQBaseCplxButton::OnAddSubCommand(REFGUID, REFGUID, UINT*)
{
    return E_NOTIMPL;
}
HRESULT CKQBaseCplxButton::OnGetCmdArguments(REFGUID, REFGUID, IKQExecContext**)
{
    return E_NOTIMPL;
}
HRESULT CKQBaseCplxButton::OnCommandStateChanged(UINT, DWORD)
{
    return E_NOTIMPL;
}
HRESULT CKQBaseCplxButton::OnParentPropertyChanged(IKQDictionary*)
{
    return E_NOTIMPL;
}
// S_OK lets the toolbar show its menu over the button. A class that handles the right button
// itself has to answer S_FALSE, the one value CKQCommandToolbar::OnRButtonDown looks for.
HRESULT CKQBaseCplxButton::OnCanDoContextMenuAtPoint(POINT)
{
    return S_OK;
}
HRESULT CKQBaseCplxButton::OnPostCreateNoLoad()
{
    return E_NOTIMPL;
}
HRESULT CKQBaseCplxButton::OnGetTooltip(wchar_t*, UINT)
{
    return E_NOTIMPL;
}
// Unlike most defaults, this one and the size setter act: the preference is applied to the button
// at once and the button's own result is returned.
HRESULT CKQBaseCplxButton::OnSetPreferredButtonMode(KQCOMMANDTOOLBAR_BUTTONMODE mode)
{
    return SetDisplayMode(mode);
}
HRESULT CKQBaseCplxButton::OnSetPreferredButtonSize(KQCOMMANDTOOLBAR_BUTTONSIZE size)
{
    return SetButtonSize(size);
}
HRESULT CKQBaseCplxButton::OnSetCommandGuids(REFGUID, REFGUID)
{
    return E_NOTIMPL;
}
HRESULT CKQBaseCplxButton::OnGetStatusBarText(POINT, wchar_t*, UINT)
{
    return E_NOTIMPL;
}
HRESULT CKQBaseCplxButton::OnRemovedByUser()
{
    return E_NOTIMPL;
}
HRESULT CKQBaseCplxButton::OnSetLoadingForCopy(BOOL)
{
    return E_NOTIMPL;
}
HRESULT CKQBaseCplxButton::OnGetClassID(GUID*)
{
    return E_NOTIMPL;
}
HRESULT CKQBaseCplxButton::OnIsDirty()
{
    return E_NOTIMPL;
}
HRESULT CKQBaseCplxButton::OnGetSizeMax(ULARGE_INTEGER*)
{
    return E_NOTIMPL;
}
HRESULT CKQBaseCplxButton::OnLoad(IStream*)
{
    return E_NOTIMPL;
}
HRESULT CKQBaseCplxButton::OnSave(IStream*, BOOL)
{
    return E_NOTIMPL;
}
// The last used id is not written, so BuildPopupMenu still sees its initial 0 and adds no heading
// for the control.
HRESULT CKQBaseCplxButton::OnAddMenuItems(HMENU, UINT, UINT, UINT, POINT, int, UINT*)
{
    return E_NOTIMPL;
}
HRESULT CKQBaseCplxButton::OnInvokeMenuCommand(UINT)
{
    return E_NOTIMPL;
}

// ---- The interface parts: each forwards to the outer object -----------------------------

KQ_PART_FORWARDS_UNKNOWN(CKQBaseCplxButton, XKQComplexCommandControl, External)
KQ_PART_FORWARDS_UNKNOWN(CKQBaseCplxButton, XPersistStream, External)
KQ_PART_FORWARDS_UNKNOWN(CKQBaseCplxButton, XKQContextMenu, External)

STDMETHODIMP CKQBaseCplxButton::XKQComplexCommandControl::AddSubCommand(REFGUID map, REFGUID command, UINT* index)
{
    // The results of the hooks are passed back unchanged in the forwarding methods, since callers
    // distinguish success codes as well: S_FALSE has a meaning of its own for the context menu
    // question and for IsDirty.
    return owner->OnAddSubCommand(map, command, index);
}
STDMETHODIMP CKQBaseCplxButton::XKQComplexCommandControl::GetCmdArguments(REFGUID map, REFGUID command,
                                                                          IKQExecContext** arguments)
{
    return owner->OnGetCmdArguments(map, command, arguments);
}
STDMETHODIMP CKQBaseCplxButton::XKQComplexCommandControl::CommandStateChanged(UINT index, DWORD state)
{
    return owner->OnCommandStateChanged(index, state);
}
STDMETHODIMP CKQBaseCplxButton::XKQComplexCommandControl::ParentPropertyChanged(IKQDictionary* properties)
{
    return owner->OnParentPropertyChanged(properties);
}
STDMETHODIMP CKQBaseCplxButton::XKQComplexCommandControl::CanDoContextMenuAtPoint(POINT screen)
{
    return owner->OnCanDoContextMenuAtPoint(screen);
}
STDMETHODIMP CKQBaseCplxButton::XKQComplexCommandControl::PostCreateNoLoad()
{
    return owner->OnPostCreateNoLoad();
}
STDMETHODIMP CKQBaseCplxButton::XKQComplexCommandControl::GetTooltip(wchar_t* buffer, UINT capacity)
{
    return owner->OnGetTooltip(buffer, capacity);
}
STDMETHODIMP CKQBaseCplxButton::XKQComplexCommandControl::SetPreferredButtonMode(KQCOMMANDTOOLBAR_BUTTONMODE mode)
{
    return owner->OnSetPreferredButtonMode(mode);
}
STDMETHODIMP CKQBaseCplxButton::XKQComplexCommandControl::SetPreferredButtonSize(KQCOMMANDTOOLBAR_BUTTONSIZE size)
{
    return owner->OnSetPreferredButtonSize(size);
}
STDMETHODIMP CKQBaseCplxButton::XKQComplexCommandControl::SetCommandGuids(REFGUID map, REFGUID command)
{
    return owner->OnSetCommandGuids(map, command);
}
STDMETHODIMP CKQBaseCplxButton::XKQComplexCommandControl::GetStatusBarText(POINT point, wchar_t* buffer, UINT capacity)
{
    return owner->OnGetStatusBarText(point, buffer, capacity);
}
STDMETHODIMP CKQBaseCplxButton::XKQComplexCommandControl::RemovedByUser()
{
    return owner->OnRemovedByUser();
}
STDMETHODIMP CKQBaseCplxButton::XKQComplexCommandControl::SetLoadingForCopy(BOOL copying)
{
    return owner->OnSetLoadingForCopy(copying);
}

STDMETHODIMP CKQBaseCplxButton::XPersistStream::GetClassID(CLSID* id)
{
    // Persistence takes the same route, so a class that stores something supplies its own OnLoad,
    // OnSave and OnIsDirty and needs no stream part of its own.
    return owner->OnGetClassID(id);
}
STDMETHODIMP CKQBaseCplxButton::XPersistStream::IsDirty()
{
    return owner->OnIsDirty();
}
STDMETHODIMP CKQBaseCplxButton::XPersistStream::Load(IStream* stream)
{
    return owner->OnLoad(stream);
}
STDMETHODIMP CKQBaseCplxButton::XPersistStream::Save(IStream* stream, BOOL clearDirty)
{
    return owner->OnSave(stream, clearDirty);
}
STDMETHODIMP CKQBaseCplxButton::XPersistStream::GetSizeMax(ULARGE_INTEGER* size)
{
    return owner->OnGetSizeMax(size);
}

STDMETHODIMP CKQBaseCplxButton::XKQContextMenu::AddMenuItems(HMENU menu, UINT position, UINT firstId, UINT lastId,
                                                             POINT screen, int context, UINT* lastUsed)
{
    return owner->OnAddMenuItems(menu, position, firstId, lastId, screen, context, lastUsed);
}
STDMETHODIMP CKQBaseCplxButton::XKQContextMenu::InvokeMenuCommand(UINT id)
{
    // The id is the one from the menu, not an offset from the first id passed to AddMenuItems. A
    // handler has to remember the range it was given if it wants to number its entries from zero.
    return owner->OnInvokeMenuCommand(id);
}
