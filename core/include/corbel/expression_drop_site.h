// Linking properties by drag and drop: an editor that shows animatable
// properties derives from CKQExpressionDropSite and answers which properties
// a drop targets. Dropping one property's animation source onto them makes
// (or reuses) an expression on each target and connects one of its inputs to
// the dropped node, as one undoable step.
//
// Drags carry their object as a reference in QMimeData (KQSetPresetObjectData);
// the drop target below takes that data where OLE would hand a data object.
#pragma once

#include <corbel/animation_curves.h>
#include <corbel/com_object.h>
#include <corbel/expression_links.h>

#include <platform/com.h>

class QMimeData;
class QWidget;

// Drop effects and the mouse-button bits of a drag's key state.
constexpr DWORD DROPEFFECT_NONE = 0;
constexpr DWORD DROPEFFECT_COPY = 1;
constexpr DWORD DROPEFFECT_MOVE = 2;
constexpr DWORD DROPEFFECT_LINK = 4;
constexpr DWORD MK_LBUTTON = 0x0001;
constexpr DWORD MK_RBUTTON = 0x0002;

struct POINTL {
    LONG x;
    LONG y;
};

// {00000122-0000-0000-C000-000000000046}
DEFINE_GUID(IID_IDropTarget, 0x00000122, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);

struct IDropTarget : IUnknown {
    STDMETHOD(DragEnter)(const QMimeData* data, DWORD keyState, POINTL point, DWORD* effect) PURE;
    STDMETHOD(DragOver)(DWORD keyState, POINTL point, DWORD* effect) PURE;
    STDMETHOD(DragLeave)() PURE;
    STDMETHOD(Drop)(const QMimeData* data, DWORD keyState, POINTL point, DWORD* effect) PURE;

protected:
    ~IDropTarget() = default;
};

// OLE's answers of the window registration below.
constexpr HRESULT DRAGDROP_E_NOTREGISTERED = static_cast<HRESULT>(0x80040100);
constexpr HRESULT DRAGDROP_E_ALREADYREGISTERED = static_cast<HRESULT>(0x80040101);
constexpr HRESULT DRAGDROP_E_INVALIDHWND = static_cast<HRESULT>(0x80040102);

// Hands the Qt drag events over the widget `window` to `target`, which is held
// (one reference) until the registration is revoked or the widget goes.
HRESULT RegisterDragDrop(HWND window, IDropTarget* target);
HRESULT RevokeDragDrop(HWND window);

// What a property drop may do, offered and chosen with these values.
enum KQExpressionDropMenuFlags : DWORD {
    KQEXPRESSIONDROP_NEWEXPRESSION = 1,
    KQEXPRESSIONDROP_COPYANIMATION = 2,
    KQEXPRESSIONDROP_MOVEANIMATION = 4,
    KQEXPRESSIONDROP_EXISTINGINPUT = 8,
    KQEXPRESSIONDROP_NEWINPUT = 16,
    KQEXPRESSIONDROP_ALL = 0x1F,
};

// Pops up the choice of what to do with a drop onto `expression` at the screen
// point: the general items of the allowed flags, then, when the node is an
// expression, one item per input (flag 8) and "New Input" (flag 16). S_OK with
// the choice (and, for 8, the input's name, which the caller frees); S_FALSE
// and choice 0 when cancelled; E_UNEXPECTED for an answer the menu did not
// offer; E_POINTER.
HRESULT KQExpressionShowDropMenu(QWidget* owner, IUnknown* expression, DWORD allowed, int x, int y, DWORD* choice,
                                 BSTR* inputName);

class CKQExpressionDropSite : public CKQCOMObject {
    KQ_DECLARE_INTERFACE_MAP()

public:
    CKQExpressionDropSite();
    ~CKQExpressionDropSite() override = default;
    CKQExpressionDropSite(const CKQExpressionDropSite&) = delete;
    CKQExpressionDropSite& operator=(const CKQExpressionDropSite&) = delete;

    // A new object of the default expression class, queried for `riid`.
    virtual HRESULT GetOrCreateExpression(ULONG target, REFIID riid, void** ppv);
    virtual ULONG GetNumTargets() = 0;
    // The target's current animation source (S_FALSE and null when it has none).
    virtual HRESULT GetTargetSource(ULONG target, REFIID riid, void** ppv) = 0;
    // Makes the expression node the target's animation source.
    virtual HRESULT SetTargetSource(ULONG target, IKQMediaNode* expression) = 0;
    // The root of the target's property hierarchy.
    virtual HRESULT GetTargetRoot(ULONG target, REFIID riid, void** ppv) = 0;
    // The input a drop at the point connects to: "Input1" unless overridden.
    // `size` counts characters; the text is cut to fit and always terminated.
    virtual HRESULT GetInputName(POINTL point, wchar_t* buffer, ULONG size);

    // Which menu items a drop may offer (KQExpressionDropMenuFlags; all by default).
    DWORD GetMenuFlags() const { return m_menuFlags; }
    void SetMenuFlags(DWORD flags) { m_menuFlags = flags; }
    bool IsAccepted() const { return m_accepted; }

    IDropTarget* DropTarget() { return &m_dropTarget; }

protected:
    virtual HRESULT OnDragEnter(const QMimeData* data, DWORD keyState, POINTL point, DWORD* effect);
    virtual HRESULT OnDragOver(DWORD keyState, POINTL point, DWORD* effect);
    virtual HRESULT OnDragLeave();
    virtual HRESULT OnDrop(const QMimeData* data, DWORD keyState, POINTL point, DWORD* effect);

private:
    // Links every target to the dragged node; S_OK when linked, S_FALSE when
    // the drop ended without a change, else the failure.
    HRESULT LinkTargets(IKQExpressionUndo* undo, IKQMediaNode* dragged, POINTL point);

    class XDropTarget : public IDropTarget {
    public:
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
        STDMETHODIMP_(ULONG) AddRef() override;
        STDMETHODIMP_(ULONG) Release() override;
        STDMETHODIMP DragEnter(const QMimeData* data, DWORD keyState, POINTL point, DWORD* effect) override;
        STDMETHODIMP DragOver(DWORD keyState, POINTL point, DWORD* effect) override;
        STDMETHODIMP DragLeave() override;
        STDMETHODIMP Drop(const QMimeData* data, DWORD keyState, POINTL point, DWORD* effect) override;

    private:
        CKQExpressionDropSite* Outer();
    };

    DWORD m_menuFlags = KQEXPRESSIONDROP_ALL;
    bool m_accepted = false;
    bool m_rightButtonDrag = false;

public:
    XDropTarget m_dropTarget;
};
