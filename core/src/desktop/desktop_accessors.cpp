#include "corbel/desktop_accessors.h"

#include "registry/reg_text.h"
#include "registry_lookups.h"

#include <corbel/cpm.h>
#include <corbel/message_box.h>
#include <corbel/module_objects.h>
#include <corbel/registry_keys.h>
#include <corbel/selection_consumer.h>

#include <platform/text.h>

#include <cwchar>
#include <string>

using corbel::RegKeyHolder;
using corbel::detail::QueryGenericObject;

namespace {

// The desktop's main interface, released when the holder goes.
class DesktopHolder {
public:
    DesktopHolder()
    {
        m_result = QueryGenericObject(CLSID_KQDesktop, IID_IKQDesktop, reinterpret_cast<void**>(&m_desktop));
        if (SUCCEEDED(m_result) && !m_desktop)
            m_result = E_FAIL;
    }
    ~DesktopHolder()
    {
        if (m_desktop)
            m_desktop->Release();
    }
    DesktopHolder(const DesktopHolder&) = delete;
    DesktopHolder& operator=(const DesktopHolder&) = delete;
    IKQDesktop* operator->() const { return m_desktop; }
    explicit operator bool() const { return m_desktop != nullptr; }
    HRESULT Result() const { return m_result; }

private:
    IKQDesktop* m_desktop = nullptr;
    HRESULT m_result = E_FAIL;
};

template <class Face> HRESULT DesktopFace(REFIID iid, Face** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    return QueryGenericObject(CLSID_KQDesktop, iid, reinterpret_cast<void**>(out));
}

// The command record a view's frame takes for caption and size commands.
struct ViewCommandRecord {
    HWND view;
    const void* data;
};
struct CaptionBuffer {
    wchar_t* buffer;
    UINT size;
};

// Sends a window command to the frame of the view's window, as SendMessage
// does on the frame's own thread. Nothing is sent unless both are windows.
bool SendViewCommand(HWND view, WPARAM command, LPARAM argument)
{
    if (!IsWindow(view))
        return false;
    HWND frame = GetParent(view);
    if (!IsWindow(frame))
        return false;
    const MSG message = {frame, WM_KQVIEW_WINDOWCOMMAND, command, argument};
    DispatchMessageW(&message);
    return true;
}

constexpr const wchar_t* kFontDwords[13] = {
    L"Height",    L"Width",   L"Escapement",   L"Orientation",   L"Weight",  L"Italic",        L"Underline",
    L"StrikeOut", L"CharSet", L"OutPrecision", L"ClipPrecision", L"Quality", L"PitchAndFamily"};

// The font's thirteen number fields in registry order, as stored (signed
// fields keep their bits, byte fields are widened with zeros).
void FontNumbers(const LOGFONTW& font, DWORD (&numbers)[13])
{
    const DWORD values[13] = {static_cast<DWORD>(font.lfHeight),
                              static_cast<DWORD>(font.lfWidth),
                              static_cast<DWORD>(font.lfEscapement),
                              static_cast<DWORD>(font.lfOrientation),
                              static_cast<DWORD>(font.lfWeight),
                              font.lfItalic,
                              font.lfUnderline,
                              font.lfStrikeOut,
                              font.lfCharSet,
                              font.lfOutPrecision,
                              font.lfClipPrecision,
                              font.lfQuality,
                              font.lfPitchAndFamily};
    for (int i = 0; i < 13; ++i)
        numbers[i] = values[i];
}

void StoreFontNumber(LOGFONTW& font, int index, DWORD value)
{
    LONG* longs[5] = {&font.lfHeight, &font.lfWidth, &font.lfEscapement, &font.lfOrientation, &font.lfWeight};
    BYTE* bytes[8] = {&font.lfItalic,       &font.lfUnderline,     &font.lfStrikeOut, &font.lfCharSet,
                      &font.lfOutPrecision, &font.lfClipPrecision, &font.lfQuality,   &font.lfPitchAndFamily};
    if (index < 5)
        *longs[index] = static_cast<LONG>(value);
    else
        *bytes[index - 5] = static_cast<BYTE>(value & 0xFF);
}

bool AppFontKey(std::wstring& key)
{
    wchar_t app[1024];
    if (FAILED(KQConstructVersionRegKey(L"Font", app, nullptr, 1024)))
        return false;
    key = app;
    return true;
}

struct ColourCache {
    COLORREF colour;
    bool read;
};
ColourCache g_background = {0x00A6A8AB, false};
ColourCache g_foreground = {0x00BEBEBE, false};

COLORREF DesktopColour(ColourCache& cache, const wchar_t* name)
{
    if (cache.read)
        return cache.colour;
    IKqCurrentProperties* properties = nullptr;
    if (SUCCEEDED(QueryGenericObject(CLSID_KQCurrentProperties, IID_IKqCurrentProperties,
                                     reinterpret_cast<void**>(&properties))) &&
        properties) {
        VARIANT value;
        VariantInit(&value);
        if (properties->GetValue(name, &value) == S_OK) {
            cache.colour = static_cast<COLORREF>(value.lVal);
            cache.read = true;
        }
        VariantClear(&value);
        properties->Release();
    }
    return cache.colour;
}

// Calls `use` on the inspector's keywords interface; the first failure is returned.
template <class Use> HRESULT WithInspectorKeywords(long inspector, Use use)
{
    IUnknown* found = nullptr;
    if (HRESULT hr = KQGetInspector(inspector, &found); FAILED(hr) || !found)
        return FAILED(hr) ? hr : E_FAIL;
    IKQInspectorKeywords* face = nullptr;
    HRESULT hr = found->QueryInterface(IID_IKQInspectorKeywords, reinterpret_cast<void**>(&face));
    if (SUCCEEDED(hr)) {
        hr = use(face);
        face->Release();
    }
    found->Release();
    return hr;
}

} // namespace

// ---- Managers ----

HRESULT KQGetQVT1EffectsManager(IKQEffectsManager** manager)
{
    return QueryGenericObject(CLSID_KQQVT1EffectsManager, IID_IKQEffectsManager, reinterpret_cast<void**>(manager));
}

HRESULT KQGetQVT2EffectsManager(IKQEffectsManager** manager)
{
    return QueryGenericObject(CLSID_KQQVT2EffectsManager, IID_IKQEffectsManager, reinterpret_cast<void**>(manager));
}

HRESULT KQGetOFXEffectsManager(IKQEffectsManager** manager)
{
    return QueryGenericObject(CLSID_KQOFXEffectsManager, IID_IKQEffectsManager, reinterpret_cast<void**>(manager));
}

HRESULT KQGetNavigationManager(IKQNavigation** navigation)
{
    return DesktopFace(IID_IKQNavigation, navigation);
}

HRESULT KQGetViewMgr(IKQViewMgr** viewMgr)
{
    return DesktopFace(IID_IKQViewMgr, viewMgr);
}

HRESULT KQGetStatusbarInterface(IKQStatusbar** statusbar)
{
    return DesktopFace(IID_IKQStatusbar, statusbar);
}

// ---- Desktop forwarders ----

HRESULT KQCreateView(const GUID& view, IUnknown** created, BOOL flag)
{
    DesktopHolder desktop;
    if (!desktop)
        return desktop.Result();
    IUnknown* made = nullptr;
    const HRESULT hr = desktop->CreateView(view, &made, flag ? 0 : 1);
    if (SUCCEEDED(hr) && created) {
        *created = made;
        if (made)
            made->AddRef();
    }
    return hr;
}

HRESULT KQViewContainer_CreateView(const GUID& view, HWND parent, IUnknown** created, BOOL)
{
    DesktopHolder desktop;
    if (!desktop)
        return desktop.Result();
    IUnknown* made = nullptr;
    const HRESULT hr = desktop->CreateContainedView(view, parent, &made);
    if (SUCCEEDED(hr) && created)
        *created = made;
    return hr;
}

HRESULT KQViewContainer_DestroyView(IUnknown* view)
{
    DesktopHolder desktop;
    return desktop ? desktop->DestroyContainedView(view) : desktop.Result();
}

HRESULT KQFindView(const GUID& view, IUnknown** found)
{
    DesktopHolder desktop;
    if (!desktop)
        return S_OK;
    IUnknown* existing = nullptr;
    if (desktop->FindView(view, &existing) != S_OK || !existing)
        return E_FAIL;
    if (found) {
        existing->AddRef();
        *found = existing;
    }
    return S_OK;
}

HRESULT KQBringViewToTop(const GUID& view)
{
    DesktopHolder desktop;
    return desktop ? desktop->BringViewToTop(view) : desktop.Result();
}

HRESULT KQSetFocus(IKQView* view, HWND window, const GUID& context, BOOL flag)
{
    DesktopHolder desktop;
    return desktop ? desktop->SetFocus(view, window, context, flag) : desktop.Result();
}

HRESULT KQDisplayInspectorEx(const GUID& clsid, HWND parent, DWORD flags, IUnknown** objects, const wchar_t* title,
                             IKQSelectionProvider* provider, DWORD extra, DWORD mode, long* inspector)
{
    DesktopHolder desktop;
    return desktop ? desktop->DisplayInspector(clsid, parent, flags, objects, title, provider, extra, mode, inspector)
                   : desktop.Result();
}

HRESULT KQDisplayInspector(const GUID& clsid, HWND parent, DWORD flags, IUnknown** objects, const wchar_t* title,
                           IKQSelectionProvider* provider, DWORD extra, long* inspector)
{
    return KQDisplayInspectorEx(clsid, parent, flags, objects, title, provider, extra, 2, inspector);
}

HRESULT KQDisplayFloatingInspector(const GUID& clsid, HWND parent, DWORD flags, IUnknown** objects,
                                   const wchar_t* title, IKQSelectionProvider* provider, DWORD extra, long* inspector)
{
    return KQDisplayInspectorEx(clsid, parent, flags, objects, title, provider, extra, 1, inspector);
}

HRESULT KQCloseInspector(long inspector)
{
    DesktopHolder desktop;
    return desktop ? desktop->CloseInspector(inspector) : desktop.Result();
}

HRESULT KQClearInspector(const GUID& clsid)
{
    DesktopHolder desktop;
    return desktop ? desktop->ClearInspector(clsid) : desktop.Result();
}

HRESULT KQGetInspector(long inspector, IUnknown** found)
{
    DesktopHolder desktop;
    return desktop ? desktop->GetInspector(inspector, found) : desktop.Result();
}

HRESULT KQBringInspectorToTop(long inspector)
{
    DesktopHolder desktop;
    return desktop ? desktop->BringInspectorToTop(inspector) : desktop.Result();
}

HRESULT KQ_Hack_ExecuteScript(const wchar_t* script)
{
    DesktopHolder desktop;
    return desktop ? desktop->ExecuteScript(script) : E_FAIL;
}

HRESULT KQExecuteCompositeViewCmd(const wchar_t* command, int argument, long* result)
{
    DesktopHolder desktop;
    if (!desktop)
        return desktop.Result();
    const HRESULT hr = desktop->ExecuteCompositeViewCmd(command, argument, result);
    return FAILED(hr) ? hr : S_OK;
}

BOOL KQHasKQFocus(HWND window)
{
    DesktopHolder desktop;
    return desktop ? desktop->HasFocus(window) : FALSE;
}

HRESULT KQSetStateAllViews(tagKQVIEW_STATE state)
{
    IKQViewMgr* views = nullptr;
    if (HRESULT hr = KQGetViewMgr(&views); FAILED(hr) || !views)
        return FAILED(hr) ? hr : E_FAIL;
    const HRESULT hr = views->SetStateAllViews(state);
    views->Release();
    return hr;
}

HRESULT KQDisplayMouseMessage(const wchar_t* left, const wchar_t* middle, const wchar_t* right)
{
    IKQStatusbar* statusbar = nullptr;
    if (SUCCEEDED(KQGetStatusbarInterface(&statusbar)) && statusbar) {
        statusbar->DisplayMouseMessage(left, middle, right);
        statusbar->Release();
    }
    return S_OK;
}

// ---- Inspectors ----

HRESULT KQGetInspectorKeywords(long inspector, BSTR* keywords)
{
    if (!keywords)
        return E_POINTER;
    *keywords = nullptr;
    // The page hands its text out as task memory; callers here free a string.
    return WithInspectorKeywords(inspector, [&](IKQInspectorKeywords* face) {
        wchar_t* text = nullptr;
        HRESULT hr = face->GetFilterKeywords(&text);
        if (SUCCEEDED(hr) && text) {
            *keywords = SysAllocString(text);
            if (!*keywords)
                hr = E_OUTOFMEMORY;
        }
        CoTaskMemFree(text);
        return hr;
    });
}

HRESULT KQSetInspectorKeywords(long inspector, const wchar_t* keywords)
{
    return WithInspectorKeywords(inspector,
                                 [&](IKQInspectorKeywords* face) { return face->SetFilterKeywords(keywords); });
}

HRESULT KQGetInspectorTitle(IUnknown* object, BSTR* title, IUnknown* context)
{
    if (!object || !title)
        return E_POINTER;
    *title = nullptr;
    static constexpr const GUID& kTitleKind = KQSELECTION_KIND_HIERARCHY;
    IKQSelectionHierarchy* hierarchy = nullptr;
    if (context &&
        SUCCEEDED(context->QueryInterface(IID_IKQSelectionHierarchy, reinterpret_cast<void**>(&hierarchy))) &&
        hierarchy) {
        IUnknown* entry = nullptr;
        if (SUCCEEDED(hierarchy->FindEntry(object, &entry, &kTitleKind)))
            hierarchy->GetEntryText(entry, 2, &kTitleKind, title);
        if (entry)
            entry->Release();
        hierarchy->Release();
    }
    IKQObjectName* named = nullptr;
    if (!*title && SUCCEEDED(object->QueryInterface(IID_IKQObjectName, reinterpret_cast<void**>(&named))) && named) {
        wchar_t name[64] = {};
        if (SUCCEEDED(named->GetName(name, 64))) {
            name[63] = L'\0';
            *title = SysAllocString(name);
        }
        named->Release();
    }
    return S_OK;
}

// ---- View window commands ----

HRESULT KQViewMessage_SetCaption(HWND view, const wchar_t* caption)
{
    const ViewCommandRecord record = {view, caption};
    SendViewCommand(view, 4, reinterpret_cast<LPARAM>(&record));
    return S_OK;
}

HRESULT KQViewMessage_GetCaption(HWND view, wchar_t* buffer, UINT size)
{
    const CaptionBuffer room = {buffer, size};
    const ViewCommandRecord record = {view, &room};
    SendViewCommand(view, 8, reinterpret_cast<LPARAM>(&record));
    return S_OK;
}

HRESULT KQViewMessage_ResizeWindowIfFloating(HWND view, SIZE* size)
{
    if (!IsWindow(view))
        return E_INVALIDARG;
    if (!IsWindow(GetParent(view)))
        return E_UNEXPECTED;
    if (!size)
        return E_POINTER;
    const ViewCommandRecord record = {view, size};
    SendViewCommand(view, 9, reinterpret_cast<LPARAM>(&record));
    return S_OK;
}

HRESULT KQViewMessage_Detach(HWND view)
{
    return SendViewCommand(view, 5, reinterpret_cast<LPARAM>(view)) ? S_OK : E_FAIL;
}

HRESULT KQViewMessage_Reattach(HWND view)
{
    return SendViewCommand(view, 6, reinterpret_cast<LPARAM>(view)) ? S_OK : E_FAIL;
}

// ---- Font and colours ----

BOOL KQSetDefaultFont(const LOGFONTW& font)
{
    std::wstring path;
    if (!AppFontKey(path))
        return FALSE;
    RegKeyHolder key;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                        key.put(), nullptr) != ERROR_SUCCESS)
        return FALSE;
    DWORD numbers[13];
    FontNumbers(font, numbers);
    for (int i = 0; i < 13; ++i)
        if (corbel::WriteRegDword(key.get(), kFontDwords[i], numbers[i]) != ERROR_SUCCESS)
            return FALSE;
    const std::wstring face = platform::TextOfField(font.lfFaceName, LF_FACESIZE);
    return corbel::WriteRegString(key.get(), L"FaceName", face) == ERROR_SUCCESS;
}

BOOL KQGetDefaultFont(LOGFONTW& font)
{
    std::wstring path;
    // The key is built from the coexistence record of corbel's folder: no record, no font.
    if (!AppFontKey(path))
        return FALSE;
    RegKeyHolder key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS)
        return FALSE;
    for (int i = 0; i < 13; ++i) {
        DWORD value = 0;
        if (corbel::ReadRegDword(key.get(), kFontDwords[i], value) != ERROR_SUCCESS)
            return FALSE;
        StoreFontNumber(font, i, value);
    }
    std::wstring face;
    DWORD type = REG_NONE;
    if (RegQueryValueExW(key.get(), L"FaceName", nullptr, &type, nullptr, nullptr) != ERROR_SUCCESS || type != REG_SZ ||
        corbel::ReadRegString(key.get(), L"FaceName", LF_FACESIZE, face) != ERROR_SUCCESS)
        return FALSE;
    return platform::CopyTextToField(face, font.lfFaceName) ? TRUE : FALSE;
}

BOOL KQResetDefaultFont()
{
    std::wstring path;
    if (!AppFontKey(path))
        return FALSE;
    const LSTATUS rc = RegDeleteKeyW(HKEY_LOCAL_MACHINE, path.c_str());
    return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND || rc == ERROR_PATH_NOT_FOUND;
}

COLORREF KQGetBackgroundColor()
{
    return DesktopColour(g_background, L"DesktopColorBackground");
}

COLORREF KQGetForegroundColor()
{
    return DesktopColour(g_foreground, L"DesktopColorForeground");
}

// ---- Other ----

HRESULT KQGetSegmentFileExtension(wchar_t* buffer)
{
    if (!buffer)
        return E_POINTER;
    std::wmemcpy(buffer, L".Segment", 9);
    return S_OK;
}

HRESULT KQPostMessageBox(const wchar_t* text, int type)
{
    auto* sink = new CPostMessageBoxNotifySink;
    const HRESULT hr = sink->Post(text ? text : L"", type != 0);
    sink->Release();
    return hr;
}
