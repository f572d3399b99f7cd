// Command descriptions, preset folders, the context-menu parts, notifications
// of the surrounding windows, image scaling and drags started by children.
#include "toolbars/toolbar_support.h"

#include "toolbars/command_texts.h"

#include <ctrl/module.h>
#include <ctrl/toolbar_utils.h>

#include <corbel/cpm.h>
#include <corbel/desktop_accessors.h>
#include <corbel/image_files.h>
#include <corbel/os_access_helper.h>
#include <corbel/ui_helpers.h>

#include <oskel/operations.h>
#include <oskel/oskel.h>

#include <pendra/current_properties.h>

#include <wickel/windows.h>

#include <platform/resource.h>

#include <QWidget>

#include <cwctype>
#include <string>

namespace {

// Counted in characters, terminator included. The string, theme-name and root-folder buffers below
// share this size, so a loaded string holds at most 259 characters.
constexpr UINT kNameCapacity = 260;

// The zeroed buffer makes a string that cannot be loaded come back empty, so menu code can use the
// result without a check.
CString LibraryString(UINT id)
{
    wchar_t text[kNameCapacity] = {};
    LoadStringW(KqCtrlGetModuleInstance(), id, text, static_cast<int>(kNameCapacity));
    return CString(text);
}

// The command's key mapping with its leading blanks trimmed; empty for none or "Undefined".
HRESULT KeyMapping(REFGUID map, REFGUID command, CString& mapping)
{
    CString text;
    const HRESULT hr = KQAppendCommandMappingToString(text, map, command);
    if (FAILED(hr))
        return hr;
    // Both callers put their own separator in front of the mapping, so blanks left here would show
    // up as extra space. The trim also has to come before the comparison, or "Undefined" with a
    // leading blank would pass for a real key.
    std::size_t first = 0;
    while (first < text.size() && std::iswspace(static_cast<wint_t>(text[first])))
        ++first;
    mapping = CString(text.substr(first));
    if (mapping == L"Undefined")
        mapping.clear();
    return hr;
}

// Client coordinates of `window` to screen coordinates. A window without a widget gives the point
// back unchanged.
POINT ToScreen(HWND window, POINT point)
{
    if (QWidget* widget = KQCtlWidgetFromWindow(window)) {
        const QPoint global = widget->mapToGlobal(QPoint(point.x, point.y));
        return {global.x(), global.y()};
    }
    return point;
}

// Inserts `popup` before the item `before`; it is destroyed when that fails.
BOOL InsertPopup(HMENU menu, UINT before, HMENU popup, UINT titleId)
{
    // No MF_BYPOSITION is passed, so `before` is the command identifier of an existing item, not
    // an index. Once inserted, the popup belongs to `menu` and is destroyed with it; until then it
    // has no other owner, hence the cleanup on failure.
    const CString title = LibraryString(titleId);
    if (InsertMenuW(menu, before, MF_POPUP, reinterpret_cast<UINT_PTR>(popup), title.c_str()))
        return TRUE;
    DestroyMenu(popup);
    return FALSE;
}

} // namespace

// A failed query is turned into a null pointer, so callers have a single condition to test.
platform::ComPtr<IKQLookMgr> KQToolbarLookManager()
{
    platform::ComPtr<IKQLookMgr> looks;
    if (FAILED(KQQueryGenericObject(CLSID_KQLookMgr, IID_IKQLookMgr, looks.put_void())))
        looks = nullptr;
    return looks;
}

// ---- Command descriptions ------------------------------------------------------

HRESULT KQGetCmdEntry(REFGUID map, REFGUID command, IKQCmdEntry2** entry)
{
    if (!entry)
        return E_POINTER;
    *entry = nullptr;
    // The entry is reached in two steps: the command map server hands out the command's arguments
    // object, and that object is asked for its IKQCmdEntry2 face. The caller receives the
    // reference and must release it.
    platform::ComPtr<IKQCmdMapServer2> server;
    HRESULT hr = KQGetIKQCmdMapServer2(server.put());
    if (FAILED(hr))
        return hr;
    // A success code with a null pointer counts as a failure here and after the next call, so
    // neither pointer is used unchecked.
    if (!server)
        return E_UNEXPECTED;
    platform::ComPtr<IKQExecContext> arguments;
    if (FAILED(hr = server->GetCommandArguments(map, command, arguments.put())))
        return hr;
    if (!arguments)
        return E_UNEXPECTED;
    return arguments->QueryInterface(IID_IKQCmdEntry2, reinterpret_cast<void**>(entry));
}

// Builds a description followed by the key in brackets, such as "Save   (Ctrl+S)", or the
// description alone when no key is mapped. If the key lookup fails, the call fails although `text`
// already holds the description.
HRESULT GetCmdToolTipText(REFGUID map, REFGUID command, CString& text)
{
    platform::ComPtr<IKQCmdEntry2> entry;
    HRESULT hr = KQGetCmdEntry(map, command, entry.put());
    if (FAILED(hr))
        return hr;
    const wchar_t* found = nullptr;
    // An empty tooltip counts as a missing one and falls back to the command's name. `found` is
    // reset in between so that the second test cannot pass on the pointer left by the first call.
    if (FAILED(entry->GetText(KQCMDTEXT_TOOLTIP, &found)) || !found || !*found) {
        found = nullptr;
        if (FAILED(entry->GetText(KQCMDTEXT_NAME, &found)) || !found || !*found)
            return E_UNEXPECTED;
    }
    text = found;
    CString mapping;
    if (FAILED(hr = KeyMapping(map, command, mapping)))
        return hr;
    if (!mapping.empty())
        text += L"   (" + mapping + L")";
    return S_OK;
}

// Uses the command's name only, never the tooltip. The tab matters: Windows menus align what
// follows it in a separate shortcut column, as in "Save\tCtrl+S".
HRESULT GetCmdMenuText(REFGUID map, REFGUID command, CString& text)
{
    platform::ComPtr<IKQCmdEntry2> entry;
    HRESULT hr = KQGetCmdEntry(map, command, entry.put());
    if (FAILED(hr))
        return hr;
    const wchar_t* name = nullptr;
    if (FAILED(entry->GetText(KQCMDTEXT_NAME, &name)) || !name || !*name)
        return E_UNEXPECTED;
    text = name;
    CString mapping;
    if (FAILED(hr = KeyMapping(map, command, mapping)))
        return hr;
    if (!mapping.empty())
        text += L"\t" + mapping;
    return S_OK;
}

// Fixed-buffer form of GetCmdToolTipText: the caller gets the whole text or an empty one. The
// capacity checks keep a zero-length buffer from being written at all.
HRESULT KQGetCmdToolTip(REFGUID map, REFGUID command, wchar_t* buffer, UINT capacity)
{
    if (!buffer)
        return E_POINTER;
    CString text;
    const HRESULT hr = GetCmdToolTipText(map, command, text);
    if (FAILED(hr)) {
        if (capacity > 0)
            buffer[0] = L'\0';
        return hr;
    }
    // Strictly less, to leave room for the terminator: a text of 9 characters needs a capacity of
    // 10.
    if (text.size() < capacity) {
        text.copy(buffer, text.size());
        buffer[text.size()] = L'\0';
        return S_OK;
    }
    // Too small: an empty text rather than one cut short without its end.
    if (capacity > 0)
        buffer[0] = L'\0';
    return E_FAIL;
}

// ---- Command execution support ---------------------------------------------------------

HRESULT GetExecArguments(IUnknown* context, IUnknown** arguments)
{
    if (!context || !arguments)
        return E_POINTER;
    *arguments = nullptr;
    platform::ComPtr<IKQObjectAccess> access;
    HRESULT hr = context->QueryInterface(IID_IKQObjectAccess, access.put_void());
    if (FAILED(hr))
        return hr;
    // The pointer is typed IUnknown but was requested as IKQArgumentDictionary.
    // CopyDictionaryToArguments queries for that interface again, so it accepts any face of the
    // object.
    return access->GetObject(IID_IKQArgumentDictionary, reinterpret_cast<void**>(arguments));
}

// Copies as much as it can. An entry that cannot be read is skipped and its error kept, so the
// return value is the last read failure, or S_OK; refused values are not reported.
HRESULT CopyDictionaryToArguments(const CKQDictionary* source, IUnknown* arguments)
{
    if (!source || !arguments)
        return E_POINTER;
    platform::ComPtr<IKQArgumentDictionary> target;
    HRESULT hr = arguments->QueryInterface(IID_IKQArgumentDictionary, target.put_void());
    if (FAILED(hr))
        return hr;
    HRESULT result = S_OK;
    KQPOSITION position = source->GetStartPosition();
    while (position) {
        CKQROString name;
        CKQVariant value;
        hr = source->GetNextAssociation(position, name, value);
        if (FAILED(hr)) {
            result = hr;
            continue;
        }
        target->SetValue(name, value); // a value the command refuses does not stop the others
    }
    return result;
}

// ---- Preset folders ----------------------------------------------------------------

void KQGetUserPath(CString& path)
{
    CKqCurrentProperties().GetAmbientValue(L"KQ_PRESET_USER_PATH", path);
}

void KQGetWorkgroupPath(CString& path)
{
    CKqCurrentProperties().GetAmbientValue(L"KQ_WORKGROUP_USER_PATH", path);
}

void KQGetFactoryPresetPath(CString& path)
{
    // Zeroed first, so `path` ends up empty if the call writes nothing.
    wchar_t root[kNameCapacity] = {};
    KQIOGetCommonRoot(root, kNameCapacity);
    path = root;
}

void KQGetProjectPath(CString& path)
{
    // Cleared up front so that each early return below means "no project folder" and never leaves
    // an older path in place.
    path.clear();
    platform::ComPtr<IKQProjectManager> manager;
    if (FAILED(KQGetIKQProjectManager(manager.put())) || !manager)
        return;
    tagKQProjectLinkStruct* link = nullptr;
    if (FAILED(manager->GetCurrentProjectLink(&link)) || !link)
        return;
    // The folder string belongs to the link structure, so it has to be taken over before the link
    // is freed. The link is freed even when it names no folder.
    if (link->localFolder)
        path = link->localFolder;
    manager->FreeProjectLink(link);
}

// ---- Context-menu parts --------------------------------------------------------------

HRESULT KQToolbarInsertButtonModeSubMenu(HMENU menu, UINT before, UINT firstId, KQCOMMANDTOOLBAR_BUTTONMODE current,
                                         UINT& lastId)
{
    // Identifiers are offsets that KQToolbarGetButtonModeFromMenuCommand decodes: with firstId
    // 100, icon is 101, text is 102 and lastId becomes 102. 100 itself stands for the stylish
    // mode, which gets no item here; when that mode is current, neither item is checked.
    HMENU popup = CreatePopupMenu();
    AppendMenuW(popup, MF_STRING | (current == KQCOMMANDTOOLBAR_BUTTONMODE_ICON ? MF_CHECKED : 0), firstId + 1,
                LibraryString(14039).c_str());
    AppendMenuW(popup, MF_STRING | (current == KQCOMMANDTOOLBAR_BUTTONMODE_TEXT ? MF_CHECKED : 0), firstId + 2,
                LibraryString(14040).c_str());
    InsertPopup(menu, before, popup, 14041);
    lastId = firstId + 2;
    return S_OK;
}

HRESULT KQToolbarInsertButtonSizeSubMenu(HMENU menu, UINT before, UINT firstId, KQCOMMANDTOOLBAR_BUTTONSIZE current,
                                         UINT& lastId)
{
    HMENU popup = CreatePopupMenu();
    // The order must follow the values of KQCOMMANDTOOLBAR_BUTTONSIZE, because the index serves as
    // the size value both for the check mark and when the command is decoded.
    const UINT texts[3] = {14043, 14044, 14045};
    for (UINT i = 0; i < 3; ++i)
        AppendMenuW(popup, MF_STRING | (static_cast<UINT>(current) == i ? MF_CHECKED : 0), firstId + i,
                    LibraryString(texts[i]).c_str());
    InsertPopup(menu, before, popup, 14042);
    lastId = firstId + 2;
    return S_OK;
}

HRESULT KQToolbarInsertButtonThemeSubMenu(HMENU menu, UINT before, UINT firstId, UINT& lastId)
{
    const platform::ComPtr<IKQLookMgr> looks = KQToolbarLookManager();
    if (!looks)
        return E_UNEXPECTED;
    // Both names start empty, so if either call writes nothing, no named theme is taken for the
    // current or the default one.
    wchar_t current[kNameCapacity] = {};
    wchar_t fallback[kNameCapacity] = {};
    looks->GetCurrentTheme(current, kNameCapacity);
    looks->GetDefaultTheme(fallback, kNameCapacity);
    HMENU popup = CreatePopupMenu();
    UINT id = firstId;
    // There is no theme count to ask for; the first index that GetThemeName refuses ends the list.
    // With three themes and firstId 300, the items get 300 to 302 and lastId comes back as 303.
    for (unsigned index = 0;; ++index) {
        wchar_t name[kNameCapacity] = {};
        if (FAILED(looks->GetThemeName(index, name, kNameCapacity)))
            break;
        CString text(name);
        // Compared before the default marker is appended; afterwards the default theme would no
        // longer equal its own name and would lose its check mark.
        const bool checked = text == current;
        if (text == fallback)
            text += LibraryString(14075);
        AppendMenuW(popup, MF_STRING | (checked ? MF_CHECKED : 0), id, text.c_str());
        ++id;
    }
    InsertPopup(menu, before, popup, 14074);
    lastId = id;
    return S_OK;
}

HRESULT KQToolbarGetButtonModeFromMenuCommand(UINT firstId, UINT command, KQCOMMANDTOOLBAR_BUTTONMODE& mode)
{
    if (command == firstId)
        mode = KQCOMMANDTOOLBAR_BUTTONMODE_STYLISH;
    else if (command == firstId + 1)
        mode = KQCOMMANDTOOLBAR_BUTTONMODE_ICON;
    else if (command == firstId + 2)
        mode = KQCOMMANDTOOLBAR_BUTTONMODE_TEXT;
    else {
        // `mode` gets a defined value even for a foreign command, so the return code is the only
        // sign that nothing matched.
        mode = KQCOMMANDTOOLBAR_BUTTONMODE_ICON;
        return E_INVALIDARG;
    }
    return S_OK;
}

HRESULT KQToolbarGetButtonSizeFromMenuCommand(UINT firstId, UINT command, KQCOMMANDTOOLBAR_BUTTONSIZE& size)
{
    // The range is checked before the subtraction, so only offsets 0 to 2 are cast to the
    // enumeration. With firstId 200, command 201 gives the size with value 1.
    if (command < firstId || command > firstId + 2) {
        size = KQCOMMANDTOOLBAR_BUTTONSIZE_CUSTOM;
        return E_INVALIDARG;
    }
    size = static_cast<KQCOMMANDTOOLBAR_BUTTONSIZE>(command - firstId);
    return S_OK;
}

HRESULT KQToolbarSetButtonThemeFromMenuCommand(UINT firstId, UINT command)
{
    const platform::ComPtr<IKQLookMgr> looks = KQToolbarLookManager();
    if (!looks)
        return E_UNEXPECTED;
    // Without this check the unsigned subtraction below would wrap round to a huge index.
    if (command < firstId)
        return E_INVALIDARG;
    wchar_t name[kNameCapacity] = {};
    // The name is looked up afresh by index, so the right theme is set only while the look manager
    // lists themes in the same order as when the menu was built. An index past the end is left to
    // GetThemeName to refuse.
    const HRESULT hr = looks->GetThemeName(command - firstId, name, kNameCapacity);
    if (FAILED(hr))
        return hr;
    return looks->SetCurrentTheme(name);
}

// ---- Notifications -----------------------------------------------------------------

HWND KQFindAncestorWithInterface(HWND window, REFIID iid)
{
    // The search starts at the parent, so `window` itself is never the answer. Ancestors without a
    // window handle or a published object are passed over, not treated as the end of the chain.
    QWidget* widget = KQCtlWidgetFromWindow(window);
    for (QWidget* at = widget ? widget->parentWidget() : nullptr; at; at = at->parentWidget()) {
        const HWND handle = KQCtlFindWindow(at);
        if (!handle)
            continue;
        auto* object = static_cast<IUnknown*>(KQCtlGetProp(handle, L"KQCTLIFACE"));
        if (!object)
            continue;
        // Only tests for support and is released at once. Callers that need the interface must
        // query the returned window's object again, as TryStartDrag does.
        platform::ComPtr<IUnknown> face;
        if (SUCCEEDED(object->QueryInterface(iid, face.put_void())) && face)
            return handle;
    }
    return nullptr;
}

HRESULT KQNotifyKQViewOfCommandExecuted(HWND from)
{
    // Having no view above the toolbar is no error: S_FALSE says that nobody was notified.
    const HWND view = KQFindAncestorWithInterface(from, IID_IKQView);
    if (!view)
        return S_FALSE;
    KQCtlPostMessage(view, KqCtrlGetGlobals().msgToolbarCommandExecuted, reinterpret_cast<WPARAM>(from), 0);
    return S_OK;
}

HRESULT KQSendToolbarControlMouseMsg(HWND control, UINT message, POINT point)
{
    // Converted because the toolbar has a different origin from the control that received the
    // mouse message.
    const POINT screen = ToScreen(control, point);
    const HWND toolbar = KQFindAncestorWithInterface(control, IID_IKQCommandToolbar);
    if (!toolbar)
        return S_FALSE;
    // The screen point travels as two 16-bit halves, x low and y high: (300, 40) becomes
    // 0x0028012C. Coordinates can be negative on a monitor left of or above the primary one, so
    // the receiver has to read the halves as signed.
    KQCtlSendMessage(toolbar, message, reinterpret_cast<WPARAM>(control),
                     static_cast<LPARAM>(static_cast<DWORD>(MAKELONG(screen.x, screen.y))));
    return S_OK;
}

HRESULT KQSetStatusBarText(const wchar_t* text)
{
    platform::ComPtr<IKQStatusbar> bar;
    if (FAILED(KQGetStatusbarInterface(bar.put())) || !bar)
        return E_UNEXPECTED;
    return bar->DisplayMouseMessage(text, nullptr, nullptr);
}

// ---- Images ------------------------------------------------------------------------

HRESULT KQScaleImage(HBITMAP source, HBITMAP* result, SIZE size)
{
    if (!result)
        return E_POINTER;
    *result = nullptr;
    if (!source)
        return E_INVALIDARG;
    // The bitmap is wrapped as an image, scaled into a second image and turned back into a bitmap.
    // `*result` stays null if any step before the last one fails.
    platform::ComPtr<IKQImage> from;
    HRESULT hr = KQCreateIKQImageFromBitmap(source, from.put());
    if (FAILED(hr))
        return hr;
    platform::ComPtr<IKQImage> scaled;
    // The target starts as a clone without pixels, so it must be given its size and memory before
    // the scaler can write to it.
    if (FAILED(hr = qbILCloneImageNoData(from.get(), IID_IKQImage, scaled.put_void())))
        return hr;
    if (FAILED(hr = scaled->SetSize(size.cx, size.cy)))
        return hr;
    if (FAILED(hr = scaled->Allocate(size.cx, size.cy)))
        return hr;
    if (FAILED(hr = qbILScaleImage(from.get(), scaled.get(), 8, 0, 0, 0, 0.0)))
        return hr;
    return KQCreateBitmapFromIKQImage(scaled.get(), result);
}

// ---- Drags from child controls -------------------------------------------------------

void CKQStartDragChildHlp::OnLButtonDown(UINT, POINT point)
{
    // Remembers where the press happened, in the owner's client coordinates. TryStartDrag needs
    // both the flag and this point.
    m_bLButtonDown = 1;
    m_x = point.x;
    m_y = point.y;
}

void CKQStartDragChildHlp::OnLButtonUp(UINT, POINT)
{
    m_bLButtonDown = 0;
    m_x = -1;
    m_y = -1;
}

// S_FALSE means no drag took place and is the normal answer while the mouse moves; E_UNEXPECTED is
// kept for a helper without an owner window.
HRESULT CKQStartDragChildHlp::TryStartDrag(UINT flags, POINT point)
{
    if (!m_hOwner)
        return E_UNEXPECTED;
    QWidget* owner = KQCtlWidgetFromWindow(m_hOwner);
    // A drag begins only once the pointer has left the control with the button down. For a control
    // 24 pixels wide and high, (23, 10) is still inside and (24, 10) starts the drag.
    if (!m_bLButtonDown || !owner || owner->rect().contains(point.x, point.y))
        return S_FALSE;
    const HWND parent = KQFindAncestorWithInterface(m_hOwner, IID_IKQStartDragParent);
    if (!parent)
        return S_FALSE;
    auto* object = static_cast<IUnknown*>(KQCtlGetProp(parent, L"KQCTLIFACE"));
    platform::ComPtr<IKQStartDragParent> dragParent;
    if (!object || FAILED(object->QueryInterface(IID_IKQStartDragParent, dragParent.put_void())))
        return S_FALSE;
    // Stays 0 if the parent reports nothing, which then counts as "not moved" and ends the press.
    DWORD effect = 0;
    // The drag starts from the point of the press, not from the current position outside the
    // control. If the parent fails, the press is kept, so a later call can try again.
    if (FAILED(dragParent->StartDrag(ToScreen(m_hOwner, {m_x, m_y}), flags, &effect)))
        return S_FALSE;
    // After a move the control normally is gone; otherwise the press is over.
    if (effect != 2)
        OnLButtonUp(flags, point);
    // Reports that the parent ran the drag, whatever its effect was.
    return S_OK;
}
