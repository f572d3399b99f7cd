// Drawable objects: the reference-counted tree of everything a viewer draws
// over its picture. A node's box is in its parent's coordinates (y up, the
// position is the lower-left corner); its children are placed relative to
// that position. Every box or region a node reports is in its parent's
// coordinates.
#pragma once

#include <glaver/box_list.h>
#include <glaver/geometry.h>
#include <glaver/surface.h>
#include <glaver/viewer_events.h>

#include <kestral/collections/typed_ptr_array.h>

#include <platform/com.h>
#include <platform/sync.h>

DEFINE_GUID(CLSID_CKQVWObject, 0x54B44330, 0x7861, 0x11CF, 0xBA, 0x1C, 0x00, 0xA0, 0x24, 0x18, 0x9A, 0x72);

// Attribute bits the base knows.
constexpr DWORD VWATTR_SELECTED = 1;
constexpr DWORD VWATTR_HIDDEN = 4;

// Attachment bits: the edges of the parent whose distance a child keeps.
constexpr LONG VWATTACH_LEFT = 1;
constexpr LONG VWATTACH_RIGHT = 2;
constexpr LONG VWATTACH_UPPER = 4;
constexpr LONG VWATTACH_LOWER = 8;

// A render-box or render-region flag: only the object's own contribution.
constexpr DWORD VWRENDER_SELF_ONLY = 0x8000;

// A cursor an object asks for under the pen; the viewer window shows it.
using VWCURSOR = const void*;

class CKQVWObject : public IUnknown {
public:
    STDMETHOD(QueryInterface)(REFIID iid, void** out) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;
    virtual ~CKQVWObject();

    virtual BOOL IsA(REFGUID classId) const;
    virtual CKQVWObject* GetParent() const;
    virtual int GetNumChildren() const;
    virtual BOOL InsertChild(int index, CKQVWObject* child);
    virtual CKQVWObject* RemoveChild(int index);
    virtual CVWPoint2d GetPos() const;
    virtual CVWSize2d GetSize() const;
    virtual void SetPos(const tagVWPOINT2D& p);
    virtual void SetSize(const tagVWSIZE2D& s);
    virtual CVWBox2d GetRenderBox(DWORD flags);
    virtual IEnumVWBOX2D* GetRenderRgn(DWORD flags) const;
    virtual void SetUserToView(const tagVWTRANSFO4& t);
    virtual void GetUserToView(tagVWTRANSFO4* out) const;
    virtual CVWPoint2d ThisToGlobal(const tagVWPOINT2D& p) const;
    virtual CVWPoint2d GlobalToThis(const tagVWPOINT2D& p) const;
    virtual DWORD GetAttributes(DWORD mask) const;
    virtual DWORD SetAttributes(DWORD mask, int operation);
    virtual LONG GetAttachments() const;
    virtual void SetAttachments(LONG bits);
    virtual int GetTip(wchar_t* buffer, int length) const;
    virtual VWCURSOR GetCursor(const tagVWPOINT2D& p) const;
    virtual BOOL Hit(const tagVWPOINT2D& p) const;
    virtual int HitChild(const tagVWPOINT2D& p) const;
    virtual void InvalidateBox(const tagVWBOX2D& box, ULONG flags);
    virtual void InvalidateRgn(IEnumVWBOX2D* region, ULONG flags);
    virtual void OnRender(IViewerSurface* surface);
    virtual BOOL OnPenDown(tagVWPENEVENT* event);
    virtual BOOL OnPenUp(tagVWPENEVENT* event);
    virtual BOOL OnPenMove(tagVWPENEVENT* event);
    virtual BOOL OnReparent(CKQVWObject* parent, int index);
    virtual void OnResize(const tagVWSIZE2D& size);

    static BOOL Init();
    static BOOL Term();

    CKQVWObject* GetRoot() const;
    CVWBox2d GetBox() const;
    CVWBox2d GetThisBox() const;
    void SetBox(const tagVWBOX2D& box);
    DWORD GetId() const { return m_id; }
    void SetId(DWORD id) { m_id = id; }
    BOOL AppendChild(CKQVWObject* child);
    BOOL OrderChild(int from, int to);
    void RemoveAllChildren();
    CKQVWObject* ChildIndexToPtr(int index) const;
    int ChildPtrToIndex(const CKQVWObject* child) const;
    CKQVWObject* ChildIdToPtr(DWORD id) const;
    int ChildIdToIndex(DWORD id) const;
    DWORD ChildIndexToId(int index) const;
    DWORD ChildPtrToId(const CKQVWObject* child) const;
    HRESULT CanRenderToSurface(const IViewerSurface* surface) const;

    static BOOL ManagePenDown(CKQVWObject* object, tagVWPENEVENT* event);
    static BOOL ManagePenUp(CKQVWObject* object, tagVWPENEVENT* event);
    static BOOL ManagePenMove(CKQVWObject* object, tagVWPENEVENT* event);
    // Asks the object under the pen for its cursor; 1 when it gave one, which
    // becomes CurrentCursor.
    static BOOL ManageCursorShape(const tagVWPOINT2D& p);
    static VWCURSOR CurrentCursor() { return m_hCursor; }
    static CKQVWObject* MouseLocation() { return m_pMouseLoc; }

    CKQVWObject(const CKQVWObject&) = delete;
    CKQVWObject& operator=(const CKQVWObject&) = delete;

protected:
    CKQVWObject();
    virtual BOOL OnCanRenderToSurface(const IViewerSurface* surface) const;

    DWORD m_dwSurfaceMask = 1;

private:
    CKQVWObject* GetChildAt(int index) const;
    void CopyChildrenSafeArray(CKQTypedPtrArray<CKQVWObject*>& out) const;
    void ReleaseChildrenSafeArray(CKQTypedPtrArray<CKQVWObject*>& array) const;

    volatile LONG m_cRef = 1;
    CKQVWObject* m_pParent = nullptr;
    CKQTypedPtrArray<CKQVWObject*> m_children;
    tagVWBOX2D m_box{{0, 0}, {0, 0}};
    DWORD m_dwAttributes = 0;
    LONG m_lAttachments = 0;
    DWORD m_id = 0;
    tagVWTRANSFO4 m_userToView;
    mutable CRITICAL_SECTION m_lock;

    static ULONG m_cClients;
    static CKQVWObject* m_pMouseLoc;
    static VWCURSOR m_hCursor;
};

// Subtree functions. flags is the viewer's update flag set: 1 adds the area
// to the pending update, 2 also repaints at once, 0 changes nothing on screen.
CKQVWObject* VWFindDescendant(CKQVWObject* object, REFGUID classId, int depth);
CKQVWObject* VWFindAncestor(CKQVWObject* object, REFGUID classId, int depth);
CKQVWObject* VWObjectFromPoint(CKQVWObject* object, const tagVWPOINT2D& p, int depth);
void VWShowObject(CKQVWObject* object, BOOL show, ULONG flags);
void VWSelectObject(CKQVWObject* object, BOOL select, ULONG flags);
void VWRedrawObject(CKQVWObject* object, ULONG flags);
BOOL VWAppendChild(CKQVWObject* parent, CKQVWObject* child, ULONG flags);
void VWRemoveChild(CKQVWObject* parent, CKQVWObject* child, ULONG flags);
void VWRemoveAllChildren(CKQVWObject* parent, ULONG flags);
HRESULT VWViewerFromObject(CKQVWObject* object, REFIID iid, void** out);
