// The thin layer through which the modules reach the desktop host (views,
// inspectors, focus, status bar) and the other process-wide managers, the
// window commands a view sends to its frame, and the desktop's default font
// and colours.
//
// No desktop is registered in the programs of this system: every forwarder
// then answers its failure or neutral result, as the comments say.
#pragma once

#include <corbel/desktop.h>
#include <corbel/kq_anim.h>
#include <corbel/object_identity.h>

#include <platform/gdi_text.h>
#include <platform/window_messages.h>

// View states are the desktop's own numbers.
enum tagKQVIEW_STATE : int {};

struct IKQViewMgr : IUnknown {
    STDMETHOD(SetStateAllViews)(tagKQVIEW_STATE state) PURE;

protected:
    ~IKQViewMgr() = default;
};

struct IKQStatusbar : IUnknown {
    STDMETHOD(DisplayMouseMessage)(const wchar_t* left, const wchar_t* middle, const wchar_t* right) PURE;

protected:
    ~IKQStatusbar() = default;
};

// Reached and handed on; no operation of it is called here.
struct IKQNavigation : IUnknown {
protected:
    ~IKQNavigation() = default;
};

// {136659D1-C199-11D5-B502-00A024EE610F}
DEFINE_GUID(CLSID_KQQVT1EffectsManager, 0x136659D1, 0xC199, 0x11D5, 0xB5, 0x02, 0x00, 0xA0, 0x24, 0xEE, 0x61, 0x0F);
// {80ACC6EC-092E-4069-96FB-80F5DD559B97}
DEFINE_GUID(CLSID_KQQVT2EffectsManager, 0x80ACC6EC, 0x092E, 0x4069, 0x96, 0xFB, 0x80, 0xF5, 0xDD, 0x55, 0x9B, 0x97);
// {DFF2ACB1-BC1A-4A60-B1F7-4E3E01F1E22F}
DEFINE_GUID(CLSID_KQOFXEffectsManager, 0xDFF2ACB1, 0xBC1A, 0x4A60, 0xB1, 0xF7, 0x4E, 0x3E, 0x01, 0xF1, 0xE2, 0x2F);
// {136659D0-C199-11D5-B502-00A024EE610F}
DEFINE_GUID(IID_IKQEffectsManager, 0x136659D0, 0xC199, 0x11D5, 0xB5, 0x02, 0x00, 0xA0, 0x24, 0xEE, 0x61, 0x0F);

// Reached and handed on; no operation of it is called here.
struct IKQEffectsManager : IUnknown {
protected:
    ~IKQEffectsManager() = default;
};

// {1C5ECC98-8BCE-11D3-8DD3-00A0C982A649}
DEFINE_GUID(IID_IKQInspectorKeywords, 0x1C5ECC98, 0x8BCE, 0x11D3, 0x8D, 0xD3, 0x00, 0xA0, 0xC9, 0x82, 0xA6, 0x49);
// The filter keywords of an inspector's page (the property frame's editor
// face). Texts handed out are task memory (CoTaskMemFree); S_FALSE and a null
// text when there are none.
struct IKQEditor : IUnknown {
    STDMETHOD(GetFilterKeywords)(wchar_t** keywords) PURE;
    STDMETHOD(SetFilterKeywords)(const wchar_t* keywords) PURE;

protected:
    ~IKQEditor() = default;
};
using IKQInspectorKeywords = IKQEditor;
inline constexpr const GUID& IID_IKQEditor = IID_IKQInspectorKeywords;

// The object's name as the first operation of its property tree gives it.
inline constexpr const GUID& IID_IKQObjectName = IID_IKqPropertyTree;
struct IKQObjectName : IUnknown {
    STDMETHOD(GetName)(wchar_t* buffer, int size) PURE;

protected:
    ~IKQObjectName() = default;
};

// {B71F0C70-05F7-4EA1-A234-BD0C48256E7F}
DEFINE_GUID(IID_IKQSelectionHierarchy, 0xB71F0C70, 0x05F7, 0x4EA1, 0xA2, 0x34, 0xBD, 0x0C, 0x48, 0x25, 0x6E, 0x7F);
// A selection provider's place in the selection hierarchy: its parent, and
// the identifiers and texts of the objects it can select.
struct IKQSelectionHierarchy : IUnknown {
    // 3: S_FALSE when it is the parent already; E_UNEXPECTED when another is set.
    STDMETHOD(SetParent)(IUnknown* parent) PURE;
    // 4: the parent with a reference; S_FALSE when there is none.
    STDMETHOD(GetParent)(IUnknown** parent, ULONG* reserved) PURE;
    STDMETHOD(Reserved5)() PURE;
    STDMETHOD(Reserved6)() PURE;
    STDMETHOD(Reserved7)() PURE;
    STDMETHOD(Reserved8)() PURE;
    STDMETHOD(Reserved9)() PURE;
    STDMETHOD(Reserved10)() PURE;
    STDMETHOD(Reserved11)() PURE;
    // 12: the identifier of an object in this hierarchy.
    STDMETHOD(FindEntry)(IUnknown* object, IUnknown** entry, const GUID* kind) PURE;
    // 13: a text describing an identified object in the given form.
    STDMETHOD(GetEntryText)(IUnknown* entry, int form, const GUID* kind, BSTR* text) PURE;
    STDMETHOD(Reserved14)() PURE;

protected:
    ~IKQSelectionHierarchy() = default;
};

// ---- Managers ---------------------------------------------------------------

HRESULT KQGetQVT1EffectsManager(IKQEffectsManager** manager);
HRESULT KQGetQVT2EffectsManager(IKQEffectsManager** manager);
HRESULT KQGetOFXEffectsManager(IKQEffectsManager** manager);
// The desktop's interfaces; E_POINTER for a null output.
HRESULT KQGetNavigationManager(IKQNavigation** navigation);
HRESULT KQGetViewMgr(IKQViewMgr** viewMgr);
HRESULT KQGetStatusbarInterface(IKQStatusbar** statusbar);

// ---- Desktop forwarders -----------------------------------------------------

// The desktop's answer, or the failure of reaching it.
HRESULT KQCreateView(const GUID& view, IUnknown** created, BOOL flag);
HRESULT KQViewContainer_CreateView(const GUID& view, HWND parent, IUnknown** created, BOOL reserved);
HRESULT KQViewContainer_DestroyView(IUnknown* view);
// No desktop: S_OK with the output untouched (callers preset it to null).
HRESULT KQFindView(const GUID& view, IUnknown** found);
HRESULT KQBringViewToTop(const GUID& view);
HRESULT KQSetFocus(IKQView* view, HWND window, const GUID& context, BOOL flag);
HRESULT KQDisplayInspectorEx(const GUID& clsid, HWND parent, DWORD flags, IUnknown** objects, const wchar_t* title,
                             IKQSelectionProvider* provider, DWORD extra, DWORD mode, long* inspector);
HRESULT KQDisplayInspector(const GUID& clsid, HWND parent, DWORD flags, IUnknown** objects, const wchar_t* title,
                           IKQSelectionProvider* provider, DWORD extra, long* inspector);
HRESULT KQDisplayFloatingInspector(const GUID& clsid, HWND parent, DWORD flags, IUnknown** objects,
                                   const wchar_t* title, IKQSelectionProvider* provider, DWORD extra, long* inspector);
HRESULT KQCloseInspector(long inspector);
HRESULT KQClearInspector(const GUID& clsid);
HRESULT KQGetInspector(long inspector, IUnknown** found);
HRESULT KQBringInspectorToTop(long inspector);
// No desktop: E_FAIL.
HRESULT KQ_Hack_ExecuteScript(const wchar_t* script);
// Any success of the desktop becomes S_OK.
HRESULT KQExecuteCompositeViewCmd(const wchar_t* command, int argument, long* result);
// FALSE without a desktop.
BOOL KQHasKQFocus(HWND window);
HRESULT KQSetStateAllViews(tagKQVIEW_STATE state);
// Always S_OK, also without a status bar.
HRESULT KQDisplayMouseMessage(const wchar_t* left, const wchar_t* middle, const wchar_t* right);

// ---- Inspectors -------------------------------------------------------------

HRESULT KQGetInspectorKeywords(long inspector, BSTR* keywords);
HRESULT KQSetInspectorKeywords(long inspector, const wchar_t* keywords);
// The selection hierarchy's text for the object (when a context is given),
// else the object's own name; S_OK also when there is none (null title).
HRESULT KQGetInspectorTitle(IUnknown* object, BSTR* title, IUnknown* context);

// ---- View window commands ---------------------------------------------------

// Sent to the parent of the view's window, only when both are windows; S_OK.
HRESULT KQViewMessage_SetCaption(HWND view, const wchar_t* caption);
HRESULT KQViewMessage_GetCaption(HWND view, wchar_t* buffer, UINT size);
// E_INVALIDARG when the view is no window, E_UNEXPECTED when its parent is
// none, E_POINTER for a null size.
HRESULT KQViewMessage_ResizeWindowIfFloating(HWND view, SIZE* size);
// E_FAIL when the view or its parent is no window.
HRESULT KQViewMessage_Detach(HWND view);
HRESULT KQViewMessage_Reattach(HWND view);

// ---- Font and colours -------------------------------------------------------

// The application's "Font" key: thirteen REG_DWORD values named after the
// font's fields and "FaceName". TRUE when every value was written or read; a
// read stops at the first missing, oversized or mistyped value, keeping the
// fields read before it.
BOOL KQSetDefaultFont(const LOGFONTW& font);
BOOL KQGetDefaultFont(LOGFONTW& font);
// TRUE when the key was deleted or was not there.
BOOL KQResetDefaultFont();
// "DesktopColorBackground" and "DesktopColorForeground" of the current
// properties, read once; 0x00A6A8AB and 0x00BEBEBE until they can be read.
COLORREF KQGetBackgroundColor();
COLORREF KQGetForegroundColor();

// ---- Other ------------------------------------------------------------------

// ".Segment"; the buffer must hold nine characters.
HRESULT KQGetSegmentFileExtension(wchar_t* buffer);
// Has a box shown later on the main thread (a nonzero type: error style,
// 0: warning style); the posting's result.
HRESULT KQPostMessageBox(const wchar_t* text, int type);
