// The windowless UI object tree: reference-counted rectangles inside one host
// widget that draw themselves, answer hit tests, receive routed mouse, menu
// and drag events, follow their parent's resizes and carry named properties
// that their descendants inherit. The free functions whose names begin with
// UI work on objects through plain pointers.
#pragma once

#include <pendra/ui_region.h>

#include <platform/guid.h>

#include <QCursor>
#include <QPoint>
#include <QRegion>

#include <string>
#include <unordered_map>
#include <vector>

class QMimeData;
class QPainter;
class QTimer;
class QWidget;
class CKqMenu;

union tagUIPropVal {
    long lVal;
    unsigned long ulVal;
    double dblVal;
    void* pvVal;
};

// Properties known to the toolkit.
constexpr GUID UIPROP_BACKCOLOR = {0x5EA0B131, 0x665C, 0x11CE, {0xA5, 0x2E, 0x00, 0xAA, 0x00, 0x5F, 0xC1, 0xF5}};
constexpr GUID UIPROP_FORECOLOR = {0x04B4DD71, 0x0575, 0x11CF, {0x86, 0xC5, 0x00, 0xAA, 0x00, 0x5F, 0xC1, 0xF5}};
constexpr GUID UIPROP_TEXTCOLOR = {0x76E14400, 0x665C, 0x11CE, {0xA5, 0x2E, 0x00, 0xAA, 0x00, 0x5F, 0xC1, 0xF5}};
constexpr GUID UIPROP_CURSOR = {0xD8C64321, 0x6856, 0x11CE, {0xA5, 0x2E, 0x00, 0xAA, 0x00, 0x5F, 0xC1, 0xF5}};
constexpr GUID UIPROP_WINDOW = {0x78B41170, 0x8581, 0x11CE, {0xA5, 0x2E, 0x00, 0xAA, 0x00, 0x5F, 0xC1, 0xF5}};
constexpr GUID UIPROP_SELECTED = {0x10E8F630, 0x914F, 0x11CE, {0xA5, 0x2E, 0x00, 0xAA, 0x00, 0x5F, 0xC1, 0xF5}};
constexpr GUID UIPROP_FONT = {0xDFD41890, 0x18DE, 0x11D1, {0x86, 0x8D, 0x00, 0xA0, 0x24, 0x07, 0x99, 0x57}};
constexpr GUID UIPROP_POINTSIZE = {0x91C7B890, 0x85ED, 0x11CF, {0xBE, 0x19, 0x00, 0xA0, 0x24, 0x19, 0x7C, 0x03}};
constexpr GUID UIPROP_ORIENTATION = {0x91C7B891, 0x85ED, 0x11CF, {0xBE, 0x19, 0x00, 0xA0, 0x24, 0x19, 0x7C, 0x03}};
constexpr GUID UIPROP_BKMODE = {0x91C7B892, 0x85ED, 0x11CF, {0xBE, 0x19, 0x00, 0xA0, 0x24, 0x19, 0x7C, 0x03}};
constexpr GUID UIPROP_MAXEXTENT = {0x366BA470, 0xA7DE, 0x11CF, {0xBE, 0x29, 0x00, 0xA0, 0x24, 0x19, 0x7C, 0x03}};
constexpr GUID UIPROP_ALWAYSFIT = {0x366BA471, 0xA7DE, 0x11CF, {0xBE, 0x29, 0x00, 0xA0, 0x24, 0x19, 0x7C, 0x03}};
constexpr GUID UIPROP_AUTOSIZE = {0x366BA472, 0xA7DE, 0x11CF, {0xBE, 0x29, 0x00, 0xA0, 0x24, 0x19, 0x7C, 0x03}};
constexpr GUID UIPROP_TOOLTIPCTRL = {0xE0557540, 0x0F2A, 0x11CF, {0x83, 0x09, 0x00, 0x80, 0xC7, 0xD9, 0xE0, 0x80}};

constexpr GUID UIKIND_OBJECT = {0x414740C0, 0xE31D, 0x11CE, {0x86, 0xBF, 0x00, 0xAA, 0x00, 0x5F, 0xC1, 0xF5}};
constexpr GUID UIKIND_ROOT = {0xC27ECEC0, 0x0F00, 0x11CF, {0x86, 0xC8, 0x00, 0xAA, 0x00, 0x5F, 0xC1, 0xF5}};

constexpr DWORD UIATTR_ON = 1;
constexpr DWORD UIATTR_HIDDEN = 4;
constexpr DWORD UIATTR_CLIPCHILDREN = 16;
constexpr DWORD UIATTR_TRANSPARENT = 32;
constexpr DWORD UIATTR_OPAQUE = 128;
constexpr DWORD UIATTR_NODROP = 512;

constexpr int UISETATTR_CLEAR = 0;
constexpr int UISETATTR_SET = 1;
constexpr int UISETATTR_TOGGLE = 2;
constexpr int UISETATTR_REPLACE = 3;

constexpr int UIATTACH_LEFT = 1;
constexpr int UIATTACH_RIGHT = 2;
constexpr int UIATTACH_TOP = 4;
constexpr int UIATTACH_BOTTOM = 8;

constexpr int UISHAPE_RECT = 0;
constexpr int UISHAPE_REGION = 1;

constexpr unsigned long UIDEPTH_ALL = ~0ul;

// A cursor: a Qt cursor shape plus one; 0 is no cursor.
using UICURSOR = int;
enum UICURSORS {
    UICURSOR_HANDOPEN = 0,
    UICURSOR_HANDCLOSED = 1,
    UICURSOR_HANDPOINT = 2,
    UICURSOR_ZOOMIN = 3,
    UICURSOR_ZOOMOUT = 4,
    UICURSOR_ZOOM = 5,
};

// The drawing context handed down the tree: a painter, the origin of the
// object being drawn in device pixels and the clip region in device pixels.
class CUIDC {
public:
    CUIDC(QPainter* painter, const QRegion& clip) : m_painter(painter), m_clip(clip) {}

    QPainter* Painter() const { return m_painter; }
    QPoint Origin() const { return m_origin; }
    const QRegion& Clip() const { return m_clip; }
    // The clip's bounding box in the current object's coordinates; its kind.
    int GetClipBox(RECT* box) const;
    BOOL RectVisible(const RECT& rect) const;
    void SaveDC();
    void RestoreDC();
    void OffsetOrigin(int dx, int dy) { m_origin += QPoint(dx, dy); }
    int IntersectClipRect(const RECT& rect);
    int ExcludeClipRect(const RECT& rect);
    // Removes a region given in device pixels.
    int ExcludeClipRgn(const QRegion& device);
    // Fills the part of the rectangle inside the clip.
    void FillRect(const RECT& rect, COLORREF colour);

private:
    int Kind() const;
    QPainter* m_painter;
    QPoint m_origin;
    QRegion m_clip;
    std::vector<std::pair<QPoint, QRegion>> m_saved;
};

struct UIGuidHash {
    std::size_t operator()(const GUID& g) const { return g.Data1 % 17; }
};

class CUIObject {
public:
    CUIObject();
    CUIObject(const CUIObject& other);
    CUIObject& operator=(const CUIObject&) = delete;

    virtual long AddRef();
    virtual long Release();
    virtual int Initialize() { return 0; }
    virtual CUIObject* Clone() const;
    virtual CUIObject* GetParent() const;
    virtual int GetNumChildren() const { return static_cast<int>(m_aChildren.size()); }
    virtual int InsertChild(int index, CUIObject* child);
    virtual CUIObject* RemoveChild(int index);
    virtual POINT GetPos() const { return {m_rect.left, m_rect.top}; }
    virtual SIZE GetSize() const { return {m_rect.right - m_rect.left, m_rect.bottom - m_rect.top}; }
    virtual void SetPos(const POINT& point);
    virtual void SetSize(const SIZE& size);
    virtual SIZE GetOptimalSize(CUIDC*) const { return GetSize(); }
    virtual int GetShapeType() const { return UISHAPE_RECT; }
    virtual const CUIRgn& GetShape() const;
    virtual POINT ThisToScreen(const POINT& point) const;
    virtual POINT ScreenToThis(const POINT& point) const;
    virtual DWORD GetAttributes(DWORD mask) const { return m_dwAttributes & mask; }
    virtual DWORD SetAttributes(DWORD mask, int mode);
    virtual int GetAttachments() const { return m_nAttachments; }
    virtual void SetAttachments(int bits) { m_nAttachments = bits; }
    virtual int IsA(const GUID& kind) const { return kind == UIKIND_OBJECT ? 1 : 0; }
    virtual const std::wstring& GetCaption() const { return m_strCaption; }
    virtual void SetCaption(const std::wstring& text) { m_strCaption = text; }
    virtual int GetTip(wchar_t*, int) const { return 0; }
    virtual UICURSOR GetCursor(const POINT&) const { return 0; }
    virtual int Hit(const POINT& point) const;
    virtual int HitChild(const POINT& point) const;
    virtual int DropHit(const POINT& point) const;
    virtual int DropHitChild(const POINT& point) const;
    virtual int GetProperty(const GUID& id, tagUIPropVal* value, unsigned long depth) const;
    virtual int SetProperty(const GUID& id, const tagUIPropVal& value);
    virtual int ChangeProperty(const GUID& id, const tagUIPropVal& value, long hint, unsigned long depth);
    virtual int RemoveProperty(const GUID& id);
    virtual void InvalidateRect(const RECT& rect, int update);
    virtual void InvalidateRgn(const CUIRgn& region, int update);
    virtual void OnDraw(CUIDC* dc);
    virtual int OnButtonDown(int button, UINT keys, UINT extra, const POINT& point);
    virtual int OnButtonUp(int button, UINT keys, const POINT& point);
    virtual int OnMouseMove(UINT keys, const POINT& point);
    virtual void OnMouseEnter() {}
    virtual void OnMouseLeave() {}
    virtual void OnKeyDown(UINT, UINT, UINT) {}
    virtual void OnKeyUp(UINT, UINT, UINT) {}
    virtual int OnReparent(CUIObject* parent, int index);
    virtual void OnResize(const RECT& rect);
    virtual void OnPropertyChange(const GUID& id, const tagUIPropVal& value, long hint);
    virtual void OnDirectNotify(const GUID& id);
    virtual int OnMenuContext(const POINT& point);
    virtual int OnMenuCommand(UINT) { return 0; }
    virtual void OnMenuFilter(CKqMenu&) {}
    // Drag events carry the dragged data and the key state; they answer a drop effect.
    virtual int OnDragEnter(const QMimeData* data, UINT keys, const POINT& point);
    virtual int OnDragOver(const QMimeData* data, UINT keys, const POINT& point);
    virtual void OnDragLeave() {}
    virtual int OnDrop(const QMimeData* data, int effect, const POINT& point);
    virtual ~CUIObject();

    int AppendChild(CUIObject* child) { return InsertChild(GetNumChildren(), child); }
    UINT GetId() const { return m_nId; }
    void SetId(UINT id) { m_nId = id; }
    CUIObject* GetChildAt(int index) const;
    CUIObject* ChildIndexToPtr(int index) const;
    int ChildPtrToIndex(const CUIObject* child) const;
    CUIObject* ChildIdToPtr(UINT id) const;
    int ChildIdToIndex(UINT id) const;
    UINT ChildIndexToId(int index) const;
    UINT ChildPtrToId(const CUIObject* child) const { return child ? child->m_nId : 0; }
    int OrderChild(int from, int to);
    void RemoveAllChildren();
    CUIObject* GetRoot();
    RECT GetRect() const;
    RECT GetThisRect() const;
    void SetRect(const RECT& rect);
    void ForgetAboutMe();

    // Input routing; points are screen points unless said otherwise.
    int CaptureMouse(UINT interval);
    int ReleaseMouse();
    int AcceptDrag();
    int IsDragAvailable() const { return m_pDragTerminus == nullptr; }
    static int Init();
    static int Term();
    static int MouseCaptured(const CUIObject* object);
    static void ReleaseMouseLoc();
    static void MouseTimerProc();
    static int ManageMouseDown(CUIObject* root, int button, UINT keys, UINT extra, const POINT& point);
    static int ManageMouseUp(CUIObject* root, int button, UINT keys, const POINT& point);
    static int ManageMouseMove(CUIObject* root, UINT keys, const POINT& point);
    static int ManageMouseCursor(const POINT& point);
    static void ManageMouseEnter();
    static void ManageMouseLeave();
    // The menu is handed to the owner's filter; a menu shown needs a window.
    static int ManagePopupMenu(CUIObject* object, CKqMenu& menu, UINT flags, const POINT& point);
    static int ManageMenuCommand(UINT command);
    static int ManageDragEnter(CUIObject* root, const QMimeData* data, UINT keys, const POINT& point);
    static int ManageDragOver(CUIObject* root, const QMimeData* data, UINT keys, const POINT& point);
    static void ManageDragLeave(CUIObject* root);
    static int ManageDrop(CUIObject* root, const QMimeData* data, int effect, const POINT& point);

    static unsigned m_cClients;
    static CUIObject* m_pMouseLoc;
    static CUIObject* m_pMouseLocTemp;
    static CUIObject* m_pMouseOwner;
    static QTimer* m_pMouseOwnerTimer;
    static CUIObject* m_pMenuOwner;
    static CUIObject* m_pDragOwner;
    static CUIObject* m_pDragTerminus;
    static QWidget* m_hWnd;
    static QWidget* m_pToolTip;

protected:
    mutable CUIRgn m_rgnShape;
    std::unordered_map<GUID, tagUIPropVal, UIGuidHash> m_mapProps;
    std::vector<CUIObject*> m_aChildren;
    RECT m_rect{};
    std::wstring m_strCaption;
    CUIObject* m_pParent = nullptr;
    UINT m_nId = 0;
    DWORD m_dwAttributes = 0;
    int m_nAttachments = 0;
    long m_cRef = 1;

private:
    static void UpdateDragOwner();
};

// The root of a tree, bound to the widget that shows it (which may be null).
class CUIRoot : public CUIObject {
public:
    explicit CUIRoot(QWidget* window = nullptr);
    void SetWindow(QWidget* window) { m_pWnd = window; }
    QWidget* GetWindow() const { return m_pWnd; }
    POINT ThisToScreen(const POINT& point) const override;
    POINT ScreenToThis(const POINT& point) const override;
    int IsA(const GUID& kind) const override { return kind == UIKIND_ROOT ? 1 : CUIObject::IsA(kind); }
    void InvalidateRect(const RECT& rect, int update) override;
    void InvalidateRgn(const CUIRgn& region, int update) override;

private:
    QWidget* m_pWnd;
};

// The UI C API. A null object makes each function answer its failure value.
int UISetAttributes(CUIObject* object, DWORD mask, int mode, int redraw);
void UIHideBranch(CUIObject* object, int redraw);
void UIShowBranch(CUIObject* object, int redraw);
int UISetSelect(CUIObject* object, int redraw);
int UIClearSelect(CUIObject* object, int redraw);
int UIGetProperty(CUIObject* object, const GUID& id, long* out);
int UIGetProperty(CUIObject* object, const GUID& id, unsigned long* out);
int UIGetProperty(CUIObject* object, const GUID& id, double* out);
int UIGetProperty(CUIObject* object, const GUID& id, void** out);
int UISetProperty(CUIObject* object, const GUID& id, long value);
int UISetProperty(CUIObject* object, const GUID& id, unsigned long value);
int UISetProperty(CUIObject* object, const GUID& id, double value);
int UISetProperty(CUIObject* object, const GUID& id, void* value);
int UIChangeProperty(CUIObject* object, const GUID& id, long value, long hint);
int UIChangeProperty(CUIObject* object, const GUID& id, unsigned long value, long hint);
int UIChangeProperty(CUIObject* object, const GUID& id, double value, long hint);
int UIChangeProperty(CUIObject* object, const GUID& id, void* value, long hint);
int UIPropertyExist(CUIObject* object, const GUID& id, unsigned long depth);
int UIPropertyIsTrue(CUIObject* object, const GUID& id, unsigned long depth);
void UIDirectNotify(CUIObject* object, const GUID& id);
COLORREF UIGetBackColor(CUIObject* object, unsigned long depth);
void UISetBackColor(CUIObject* object, COLORREF colour);
COLORREF UIGetForeColor(CUIObject* object, unsigned long depth);
void UISetForeColor(CUIObject* object, COLORREF colour);
QWidget* UIGetToolTipCtrl(CUIObject* object);
void UIHoldBranch(CUIObject* object);
void UIReleaseBranch(CUIObject* object);
int UIConfineRect(RECT* rect, const RECT& bounds);
void UIIntersectRectWithAncestors(CUIObject* object, RECT* rect);
POINT UITranslatePointToScreen(CUIObject* object, const POINT& point);
RECT UITranslateRectToScreen(CUIObject* object, const RECT& rect);
POINT UITranslatePoint(CUIObject* from, CUIObject* to, const POINT& point);
RECT UITranslateRect(CUIObject* from, CUIObject* to, const RECT& rect);
CUIObject* UIFindAncestor(CUIObject* object, const GUID& kind, unsigned long depth);
CUIObject* UIFindDescendant(CUIObject* object, const GUID& kind, unsigned long depth);
CUIObject* UIObjectAtPoint(CUIObject* object, const POINT& point, unsigned long depth);
RECT UIExcludeClipChildren(CUIObject* object, CUIDC* dc);
int UIExcludeClipChild(CUIObject* parent, CUIObject* child, CUIDC* dc);
QWidget* UIGetWindow(CUIObject* object);
void UIUpdateWindow(CUIObject* object);
void UISetFocus(CUIObject* object);

UICURSOR UILoadStdKQCursor(int which);
// The system cursor of that name, a resource number (32512 the arrow, 32513 the text beam, 32514
// the wait cursor … 32651 help, as the system names them); 0 for a name that is none.
UICURSOR UILoadStdCursor(LPCWSTR name);
// The cursor resource `number` of `module` (platform::RegisterCursorResource); 0 when there is
// none or its picture is not a whole one of at most 256 x 256 with the hot spot inside.
UICURSOR UILoadUsrCursor(HINSTANCE module, UINT number);
// The Qt cursor a cursor value stands for (the arrow for 0 or a value that is none).
QCursor UICursorAsQCursor(UICURSOR cursor);
// The application's wait cursor: 1 shows it (counted), -1 takes one back, 0
// shows it again while any is counted (after something else set a cursor).
void UIDoWaitCursor(int code);
UICURSOR UIGetCursorForm(CUIObject* object, unsigned long depth);
UICURSOR UISetCursorForm(CUIObject* object, UICURSOR cursor);
// Loads cursor resource `number` of `module` and makes it the object's own cursor.
UICURSOR UISetCursorForm(CUIObject* object, HINSTANCE module, UINT number);
