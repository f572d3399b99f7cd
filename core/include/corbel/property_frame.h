// The property-frame faces: a frame shows the property pages of inspected
// objects, the content module's inspector adds its buttons, size, page mode
// and help, and the filter frame its Render, Solo and Bypass controls. Window
// handles are the Qt widgets of the frame and its owner.
#pragma once

#include <platform/com.h>
#include <platform/gdi_text.h>

#include <functional>

struct IKQPropPageNode;

// {B196B28A-BAB4-101A-B69C-00AA00341D07}
DEFINE_GUID(IID_IPropertyFrame, 0xB196B28A, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07);
// {2789E5A0-0A31-11CF-869D-00AA006297D6}
DEFINE_GUID(IID_IKqPropertyFrame, 0x2789E5A0, 0x0A31, 0x11CF, 0x86, 0x9D, 0x00, 0xAA, 0x00, 0x62, 0x97, 0xD6);
// {A3D27720-1C6F-11CF-86A3-00AA006297D6}
DEFINE_GUID(IID_IKqFilterPropertyFrame, 0xA3D27720, 0x1C6F, 0x11CF, 0x86, 0xA3, 0x00, 0xAA, 0x00, 0x62, 0x97, 0xD6);
// {089FD1D4-353E-11D3-8DBA-00A0C982A649}
DEFINE_GUID(IID_IKQPropertyPageInfo, 0x089FD1D4, 0x353E, 0x11D3, 0x8D, 0xBA, 0x00, 0xA0, 0xC9, 0x82, 0xA6, 0x49);
// {BCE13E40-AA57-11CE-AEB5-00AA006297D6}
DEFINE_GUID(IID_IKqPropertyPage, 0xBCE13E40, 0xAA57, 0x11CE, 0xAE, 0xB5, 0x00, 0xAA, 0x00, 0x62, 0x97, 0xD6);
// {175870F2-3546-11D3-8DBA-00A0C982A649}
DEFINE_GUID(IID_IKQPropertyPageLayout, 0x175870F2, 0x3546, 0x11D3, 0x8D, 0xBA, 0x00, 0xA0, 0xC9, 0x82, 0xA6, 0x49);
// {93366353-F8BC-4A71-B7EF-D06E6EAA5576}
DEFINE_GUID(IID_IKQBypassStatePage, 0x93366353, 0xF8BC, 0x4A71, 0xB7, 0xEF, 0xD0, 0x6E, 0x6E, 0xAA, 0x55, 0x76);
// The content module's property inspector, {F5863350-9D1F-11CE-AEB4-00AA006297D6}.
DEFINE_GUID(CLSID_KqPropertyInspector, 0xF5863350, 0x9D1F, 0x11CE, 0xAE, 0xB4, 0x00, 0xAA, 0x00, 0x62, 0x97, 0xD6);

enum KQPROPERTYPAGEMODE : LONG {
    KQPROPERTYPAGEMODE_TRANSACTED = 1,
    KQPROPERTYPAGEMODE_IMMEDIATE = 2,
};

struct IPropertyFrame : IUnknown {
    STDMETHOD(Activate)(HWND parent, UINT x, UINT y, ULONG locale, BOOL modal) PURE;
    STDMETHOD(Deactivate)() PURE;
    STDMETHOD(Show)(UINT command) PURE;
    STDMETHOD(Move)(UINT x, UINT y) PURE;
    STDMETHOD(IsDirty)() PURE;
    STDMETHOD(Apply)() PURE;
    STDMETHOD(SetCaption)(const wchar_t* text) PURE;
    // Without page classes (count 0) the pages come from the objects or nodes.
    STDMETHOD(SetObjects)
    (ULONG count, IUnknown** objects, ULONG pageCount, const GUID* pages, IKQPropPageNode** nodes) PURE;
    // Appends the path of page names to the buffer's text; `size` counts characters.
    STDMETHOD(GetTabSelectionPath)(wchar_t* buffer, UINT size) PURE;

protected:
    ~IPropertyFrame() = default;
};

struct IKqPropertyFrame : IPropertyFrame {
    STDMETHOD(SetApplyButton)(HWND button) PURE;
    STDMETHOD(SetRevertButton)(HWND button) PURE;
    STDMETHOD(Revert)() PURE;
    STDMETHOD(SetPageMode)(KQPROPERTYPAGEMODE mode) PURE;
    STDMETHOD(GetHWnd)(HWND* window) PURE;
    STDMETHOD(GetSize)(SIZE* size) PURE;
    STDMETHOD(SetSize)(SIZE* size) PURE;
    STDMETHOD(GetTabCtrlStyle)(ULONG* style) PURE;
    STDMETHOD(SetTabCtrlStyle)(ULONG style) PURE;
    STDMETHOD(Help)() PURE;

protected:
    ~IKqPropertyFrame() = default;
};

struct IKqFilterPropertyFrame : IKqPropertyFrame {
    STDMETHOD(SetRenderAllButton)(HWND button) PURE;
    STDMETHOD(SetSoloCheckBox)(HWND box) PURE;
    STDMETHOD(SetBypassCheckBox)(HWND box) PURE;
    STDMETHOD(RenderAll)() PURE;
    STDMETHOD(SetSoloState)(UINT state) PURE;
    STDMETHOD(SetBypassState)(UINT state) PURE;
    STDMETHOD(RefreshBypassState)(UINT state) PURE;
    STDMETHOD(EnablePPGNotifications)(BOOL enable) PURE;

protected:
    ~IKqFilterPropertyFrame() = default;
};

// A frame's current page.
struct IKQPropertyPageInfo : IUnknown {
    STDMETHOD(GetCurrentPage)(IUnknown** page) PURE;

protected:
    ~IKQPropertyPageInfo() = default;
};

// A page that can be transacted or immediate.
struct IKqPropertyPage : IUnknown {
    STDMETHOD(SetPageMode)(KQPROPERTYPAGEMODE mode) PURE;

protected:
    ~IKqPropertyPage() = default;
};

// A page that lays itself out: its property sets (task memory, one reference
// each), and its help file and context. Frames do not scroll such a page.
struct IKQPropertyPageLayout : IUnknown {
    STDMETHOD(GetPropertySets)(IUnknown*** sets, ULONG* count) PURE;
    // The caller frees the text with SysFreeString.
    STDMETHOD(GetHelpFile)(BSTR* file) PURE;
    STDMETHOD(GetHelpContext)(DWORD* context) PURE;

protected:
    ~IKQPropertyPageLayout() = default;
};

// A page that shows the bypass state of its objects.
struct IKQBypassStatePage : IUnknown {
    STDMETHOD(RefreshBypassState)(UINT state) PURE;

protected:
    ~IKQBypassStatePage() = default;
};

// The modal property frame: a dialog titled "<caption> Properties" at (x, y)
// of the owner (of the screen without one) that hosts a property frame over
// the objects and the page classes, with OK (apply and close), Cancel and
// Apply (enabled while a page is dirty). The hosted frame is the content
// module's inspector, created by its class. The call returns when the dialog
// closes: S_OK whether it was confirmed or cancelled. When no user can answer
// (KQUserCanAnswerDialogs) nothing is shown and the call answers S_OK as a
// cancelled frame. E_INVALIDARG without objects or with a null list, E_POINTER
// for a null page list with pages; the frame's own failures are returned.
HRESULT OleCreatePropertyFrame(HWND owner, UINT x, UINT y, LPCOLESTR caption, ULONG objectCount,
                               IUnknown** objects, ULONG pageCount, const CLSID* pages, LCID locale,
                               DWORD reserved, void* reservedPointer);

// How the modal frame gets the frame it hosts; an empty function restores the
// creation by class. Tests put their own frame here.
using KQPropertyFrameCreator = std::function<HRESULT(IKqPropertyFrame** frame)>;
void KQSetPropertyFrameCreator(KQPropertyFrameCreator creator);
