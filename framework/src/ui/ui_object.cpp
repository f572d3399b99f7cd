/*
 * Implements the tree of windowless objects, the clipping context they draw with, the root that
 * ties a tree to a QWidget, and free helper functions over them. Positions are relative to the
 * parent: input is passed down with the point converted at each level, while invalidation and
 * property lookups climb up. Parents hold a counted reference on their children, and children
 * point back without one. Static pointers for mouse, menu and drag are shared by all trees, so an
 * object must be removed from them through ForgetAboutMe when it leaves.
 */
#include <pendra/ui_object.h>

#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <new>

namespace {

// RECT excludes its right and bottom edges, but a QRect built from two corners includes them,
// hence the minus 1: {0, 0, 10, 10} covers 0 to 9.
QRect UIQRect(const RECT& r)
{
    return QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1));
}

bool UIRectEmpty(const RECT& r)
{
    return r.right <= r.left || r.bottom <= r.top;
}

// Rectangles that do not meet give all zeros and not one with swapped edges.
RECT UIRectAnd(const RECT& a, const RECT& b)
{
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    return UIRectEmpty(r) ? RECT{} : r;
}

RECT UIRectMoved(RECT r, LONG dx, LONG dy)
{
    r.left += dx;
    r.right += dx;
    r.top += dy;
    r.bottom += dy;
    return r;
}

// The right and bottom edges are outside, so a point between two adjoining rectangles belongs to
// one of them.
bool UIPtIn(const RECT& r, const POINT& p)
{
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

bool UISameRect(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

} // namespace

// ---- Drawing context ----

int CUIDC::Kind() const
{
    if (m_clip.isEmpty())
        return NULLREGION;
    return m_clip.rectCount() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

// The clip is kept in device coordinates and the box is returned in the object's own: a clip
// starting at 50 with the origin at 40 gives 10. The box may be null if just the kind of region is
// wanted.
int CUIDC::GetClipBox(RECT* box) const
{
    const QRect b = m_clip.boundingRect().translated(-m_origin);
    // QRect's right and bottom are inclusive, so 1 is added to return to the RECT convention.
    if (box)
        *box = m_clip.isEmpty() ? RECT{} : RECT{b.left(), b.top(), b.right() + 1, b.bottom() + 1};
    return Kind();
}

BOOL CUIDC::RectVisible(const RECT& rect) const
{
    return !UIRectEmpty(rect) && m_clip.intersects(UIQRect(rect).translated(m_origin));
}

// Keeps the origin and the clip; the painter's state is not part of it.
void CUIDC::SaveDC()
{
    m_saved.emplace_back(m_origin, m_clip);
}

void CUIDC::RestoreDC()
{
    // A restore without a matching save is ignored.
    if (m_saved.empty())
        return;
    m_origin = m_saved.back().first;
    m_clip = m_saved.back().second;
    m_saved.pop_back();
}

int CUIDC::IntersectClipRect(const RECT& rect)
{
    // Intersecting with an empty rectangle empties the clip, whereas excluding one leaves it as it
    // was.
    m_clip &= UIRectEmpty(rect) ? QRegion() : QRegion(UIQRect(rect).translated(m_origin));
    return Kind();
}

int CUIDC::ExcludeClipRect(const RECT& rect)
{
    if (!UIRectEmpty(rect))
        m_clip -= QRegion(UIQRect(rect).translated(m_origin));
    return Kind();
}

// The region is already in device coordinates, so unlike ExcludeClipRect this does not add the
// origin.
int CUIDC::ExcludeClipRgn(const QRegion& device)
{
    m_clip -= device;
    return Kind();
}

void CUIDC::FillRect(const RECT& rect, COLORREF colour)
{
    // A context without a painter can still be used to compute clips.
    if (!m_painter || UIRectEmpty(rect))
        return;
    m_painter->save();
    m_painter->setClipRegion(m_clip);
    m_painter->fillRect(UIQRect(rect).translated(m_origin),
                        QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF));
    m_painter->restore();
}

// ---- Tree, geometry, properties ----

CUIObject::CUIObject() = default;

// Copies the object's own data but neither children nor parent, so the copy stands alone; Clone
// adds the children. Pointers held in properties are copied as pointers and refer to the same
// things.
CUIObject::CUIObject(const CUIObject& other)
    : m_mapProps(other.m_mapProps), m_rect(other.m_rect), m_strCaption(other.m_strCaption), m_nId(other.m_nId),
      m_dwAttributes(other.m_dwAttributes), m_nAttachments(other.m_nAttachments)
{
}

CUIObject::~CUIObject()
{
    for (CUIObject* child : m_aChildren) {
        // A child that others still hold outlives this object, so its link back is cut before the
        // reference goes.
        child->m_pParent = nullptr;
        child->Release();
    }
}

long CUIObject::AddRef()
{
    return __atomic_add_fetch(&m_cRef, 1, __ATOMIC_SEQ_CST);
}

long CUIObject::Release()
{
    const long count = __atomic_sub_fetch(&m_cRef, 1, __ATOMIC_SEQ_CST);
    if (count > 1)
        return count;
    if (count == 1) {
        // The routing's own reference is the last one: let it go too.
        if (this == m_pMouseLoc) {
            // This comes back into Release, which then reaches 0 and deletes the object, so no
            // member may be touched afterwards.
            ForgetAboutMe();
            return 0;
        }
        return 1;
    }
    delete this;
    return 0;
}

// Copies the whole branch and hands the caller the reference from new. A child that cannot be
// cloned is left out.
CUIObject* CUIObject::Clone() const
{
    auto* copy = new (std::nothrow) CUIObject(*this);
    if (!copy)
        return nullptr;
    for (CUIObject* child : m_aChildren) {
        if (CUIObject* c = child->Clone()) {
            copy->AppendChild(c);
            // The parent has taken its own reference, so the one from Clone is given back.
            c->Release();
        }
    }
    return copy;
}

// The parent comes with a reference that the caller must release; at the top of a tree the result
// is null.
CUIObject* CUIObject::GetParent() const
{
    if (m_pParent)
        m_pParent->AddRef();
    return m_pParent;
}

// The child does the work in OnReparent, so a kind such as CUIWndHost can act on the move or
// report failure.
int CUIObject::InsertChild(int index, CUIObject* child)
{
    return child ? child->OnReparent(this, index) : 0;
}

CUIObject* CUIObject::RemoveChild(int index)
{
    CUIObject* child = ChildIndexToPtr(index);
    if (!child)
        return nullptr;
    // The reference from ChildIndexToPtr passes to the caller. If the child refuses to leave, it
    // is dropped and null is returned.
    if (child->OnReparent(nullptr, 0))
        return child;
    child->Release();
    return nullptr;
}

// Moves the object between parents, with the parent's list holding one reference. An unchanged
// parent means nothing happens, whatever the index; OrderChild changes the place among siblings.
int CUIObject::OnReparent(CUIObject* parent, int index)
{
    if (parent == m_pParent)
        return 1;
    if (parent) {
        // An index past the end appends: the array never holds empty entries.
        const int at = std::clamp(index, 0, parent->GetNumChildren());
        parent->m_aChildren.insert(parent->m_aChildren.begin() + at, this);
        AddRef();
    } else {
        // An object that leaves the tree, and its branch with it, must no longer receive mouse or
        // drag events.
        ForgetAboutMe();
    }
    // Holds the object while the old parent's reference goes; otherwise a child held by that
    // parent alone would be destroyed before m_pParent is set.
    AddRef();
    if (m_pParent) {
        auto& siblings = m_pParent->m_aChildren;
        auto it = std::find(siblings.begin(), siblings.end(), this);
        if (it != siblings.end()) {
            siblings.erase(it);
            Release();
        }
    }
    m_pParent = parent;
    Release();
    return 1;
}

void CUIObject::SetPos(const POINT& p)
{
    // The qualified call reads the stored size and bypasses an override, so moving does not alter
    // the stored extent.
    const SIZE s = CUIObject::GetSize();
    m_rect = {p.x, p.y, p.x + s.cx, p.y + s.cy};
}

void CUIObject::SetSize(const SIZE& s)
{
    m_rect.right = m_rect.left + s.cx;
    m_rect.bottom = m_rect.top + s.cy;
}

// The result refers to a member that is refilled on each call, so take a copy to keep or change
// it.
const CUIRgn& CUIObject::GetShape() const
{
    const SIZE s = GetSize();
    m_rgnShape = RECT{0, 0, s.cx, s.cy};
    return m_rgnShape;
}

// Adds up the positions on the way to the top: (1, 1) in a child at (10, 5) of a parent at (100,
// 50) gives (111, 56), to which CUIRoot then applies the window's place.
POINT CUIObject::ThisToScreen(const POINT& p) const
{
    const POINT pos = GetPos();
    const POINT q{p.x + pos.x, p.y + pos.y};
    return m_pParent ? m_pParent->ThisToScreen(q) : q;
}

POINT CUIObject::ScreenToThis(const POINT& p) const
{
    const POINT pos = GetPos();
    // The ancestors convert first and this position is subtracted last, the reverse of
    // ThisToScreen.
    const POINT q = m_pParent ? m_pParent->ScreenToThis(p) : p;
    return {q.x - pos.x, q.y - pos.y};
}

// Returns the bits that differ from before, which callers use to decide on a repaint: setting 3
// where 1 was already set returns 2. An unknown mode changes nothing and returns 0.
DWORD CUIObject::SetAttributes(DWORD mask, int mode)
{
    const DWORD old = m_dwAttributes;
    switch (mode) {
    case UISETATTR_CLEAR: m_dwAttributes = old & ~mask; return mask & old;
    case UISETATTR_SET: m_dwAttributes = old | mask; return mask & ~old;
    case UISETATTR_TOGGLE: m_dwAttributes = old ^ mask; return mask;
    case UISETATTR_REPLACE: m_dwAttributes = mask; return old ^ mask;
    default: return 0;
    }
}

namespace {

// Whether an object with these attributes covers a point of its own: hit
// tests and drop tests differ only in the bits that exclude and in how
// children are asked.
template <class AskChildren>
int UIHitWith(DWORD attributes, DWORD excluding, const RECT& own, const POINT& p, AskChildren children)
{
    // The children are not asked either, so a hidden object takes its whole branch out of the
    // test.
    if (attributes & excluding)
        return 0;
    // A transparent object counts where one of its children does; UIATTR_OPAQUE adds its own area
    // to that.
    if (attributes & UIATTR_TRANSPARENT) {
        if ((attributes & UIATTR_OPAQUE) && UIPtIn(own, p))
            return 1;
        return children(p) != -1 ? 1 : 0;
    }
    return UIPtIn(own, p) ? 1 : 0;
}

// The topmost child whose test answers the point, or -1.
int UITopmost(const std::vector<CUIObject*>& children, const POINT& p, int (CUIObject::*test)(const POINT&) const)
{
    // Runs backwards because later children normally lie on top of earlier ones.
    for (int i = static_cast<int>(children.size()) - 1; i >= 0; --i) {
        const POINT pos = children[static_cast<size_t>(i)]->GetPos();
        if ((children[static_cast<size_t>(i)]->*test)({p.x - pos.x, p.y - pos.y}))
            return i;
    }
    return -1;
}

} // namespace

int CUIObject::Hit(const POINT& p) const
{
    return UIHitWith(m_dwAttributes, UIATTR_HIDDEN, GetThisRect(), p, [this](const POINT& q) { return HitChild(q); });
}

int CUIObject::HitChild(const POINT& p) const
{
    return UITopmost(m_aChildren, p, &CUIObject::Hit);
}

// Like Hit, but UIATTR_NODROP also rules an object out, so a drop goes to what lies beneath it.
int CUIObject::DropHit(const POINT& p) const
{
    return UIHitWith(m_dwAttributes, UIATTR_NODROP | UIATTR_HIDDEN, GetThisRect(), p,
                     [this](const POINT& q) { return DropHitChild(q); });
}

int CUIObject::DropHitChild(const POINT& p) const
{
    return UITopmost(m_aChildren, p, &CUIObject::DropHit);
}

// Looks here first and then up to depth levels higher: 0 means this object alone, 1 adds the
// parent. When nothing is found the value stays untouched, and a null value just asks whether the
// property exists.
int CUIObject::GetProperty(const GUID& id, tagUIPropVal* value, unsigned long depth) const
{
    auto it = m_mapProps.find(id);
    if (it != m_mapProps.end()) {
        if (value)
            *value = it->second;
        return 1;
    }
    if (m_pParent && depth != 0)
        return m_pParent->GetProperty(id, value, depth - 1);
    return 0;
}

// Stores the value on this object without telling anyone; ChangeProperty is the way that notifies.
int CUIObject::SetProperty(const GUID& id, const tagUIPropVal& value)
{
    try {
        m_mapProps[id] = value;
    } catch (const std::bad_alloc&) {
        // The value was not stored: say so rather than claim success.
        return 0;
    }
    return 1;
}

// Changes the value where it is stored, on this object or the nearest ancestor within depth, and
// notifies the branch below that object. A property found nowhere is not created and gives 0.
int CUIObject::ChangeProperty(const GUID& id, const tagUIPropVal& value, long hint, unsigned long depth)
{
    if (m_mapProps.count(id)) {
        if (!SetProperty(id, value))
            return 0;
        OnPropertyChange(id, value, hint);
        return 1;
    }
    if (m_pParent && depth != 0)
        return m_pParent->ChangeProperty(id, value, hint, depth - 1);
    return 0;
}

int CUIObject::RemoveProperty(const GUID& id)
{
    return m_mapProps.erase(id) ? 1 : 0;
}

// Goes down the whole branch, so a child that stores its own value for this id is told as well.
void CUIObject::OnPropertyChange(const GUID& id, const tagUIPropVal& value, long hint)
{
    for (int i = 0; i < GetNumChildren(); ++i)
        m_aChildren[i]->OnPropertyChange(id, value, hint);
}

void CUIObject::OnDirectNotify(const GUID& id)
{
    for (int i = 0; i < GetNumChildren(); ++i)
        m_aChildren[i]->OnDirectNotify(id);
}

void CUIObject::InvalidateRect(const RECT& r, int update)
{
    if (UIRectEmpty(r) || !m_pParent)
        return;
    const POINT pos = GetPos();
    // The request climbs to the parent in the parent's coordinates until CUIRoot passes it to the
    // widget. In a tree without a root it fades out at the top.
    m_pParent->InvalidateRect(UIRectMoved(r, pos.x, pos.y), update);
}

void CUIObject::InvalidateRgn(const CUIRgn& region, int update)
{
    if (!m_pParent)
        return;
    const POINT pos = GetPos();
    m_pParent->InvalidateRgn(region + pos, update);
}

void CUIObject::OnDraw(CUIDC* dc)
{
    RECT clip;
    if (dc->GetClipBox(&clip) == NULLREGION)
        return;
    const bool clipChildren = (m_dwAttributes & UIATTR_CLIPCHILDREN) != 0;
    const int n = GetNumChildren();
    for (int k = 0; k < n; ++k) {
        // When clipping children, the topmost is painted first and its area then protected;
        // otherwise painting goes from the bottom up and later children cover earlier ones.
        CUIObject* child = m_aChildren[clipChildren ? n - 1 - k : k];
        if (child->GetAttributes(UIATTR_HIDDEN) || !dc->RectVisible(child->GetRect()))
            continue;
        const POINT pos = child->GetPos();
        // Saving and restoring keeps the child's origin and clip changes away from its siblings.
        dc->SaveDC();
        dc->OffsetOrigin(pos.x, pos.y);
        child->OnDraw(dc);
        dc->RestoreDC();
        // This must follow RestoreDC, which would undo the exclusion and which brings back the
        // parent's origin that is needed here. An empty clip means that the remaining children are
        // fully covered.
        if (clipChildren && UIExcludeClipChild(this, child, dc) == NULLREGION)
            break;
    }
}

// Hands the press to the topmost child under the point, in that child's coordinates. Kinds call
// this first and handle the press themselves when it returns 0.
int CUIObject::OnButtonDown(int button, UINT keys, UINT extra, const POINT& p)
{
    const int i = HitChild(p);
    if (i < 0)
        return 0;
    const POINT pos = m_aChildren[i]->GetPos();
    return m_aChildren[i]->OnButtonDown(button, keys, extra, {p.x - pos.x, p.y - pos.y});
}

int CUIObject::OnButtonUp(int button, UINT keys, const POINT& p)
{
    const int i = HitChild(p);
    if (i < 0)
        return 0;
    const POINT pos = m_aChildren[i]->GetPos();
    return m_aChildren[i]->OnButtonUp(button, keys, {p.x - pos.x, p.y - pos.y});
}

int CUIObject::OnMouseMove(UINT keys, const POINT& p)
{
    // The new reference is taken before the old one goes, since both may be to this object. As the
    // move travels down, the deepest object reached is the one that remains recorded.
    AddRef();
    if (m_pMouseLocTemp)
        m_pMouseLocTemp->Release();
    m_pMouseLocTemp = this;
    // During a capture, children are not asked.
    if (m_pMouseOwner)
        return 0;
    const int i = HitChild(p);
    if (i < 0)
        return 0;
    const POINT pos = m_aChildren[i]->GetPos();
    return m_aChildren[i]->OnMouseMove(keys, {p.x - pos.x, p.y - pos.y});
}

int CUIObject::OnMenuContext(const POINT& p)
{
    const int i = HitChild(p);
    if (i < 0)
        return 0;
    const POINT pos = m_aChildren[i]->GetPos();
    return m_aChildren[i]->OnMenuContext({p.x - pos.x, p.y - pos.y});
}

int CUIObject::OnDragEnter(const QMimeData* data, UINT keys, const POINT& p)
{
    const int i = DropHitChild(p);
    if (i < 0)
        return 0;
    CUIObject* child = m_aChildren[i];
    const POINT pos = child->GetPos();
    const POINT q{p.x - pos.x, p.y - pos.y};
    // A child that already owns the drag gets a move and not a second enter.
    return child == m_pDragOwner ? child->OnDragOver(data, keys, q) : child->OnDragEnter(data, keys, q);
}

int CUIObject::OnDragOver(const QMimeData* data, UINT keys, const POINT& p)
{
    // The qualified call reuses the pass-down to children without running an override of
    // OnDragEnter.
    return CUIObject::OnDragEnter(data, keys, p);
}

int CUIObject::OnDrop(const QMimeData* data, int effect, const POINT& p)
{
    const int i = DropHitChild(p);
    if (i < 0)
        return 0;
    const POINT pos = m_aChildren[i]->GetPos();
    return m_aChildren[i]->OnDrop(data, effect, {p.x - pos.x, p.y - pos.y});
}

// Takes the new rectangle in the parent's coordinates and lets the children follow by their
// attachments. If the parent widens by 20, a child at 10 to 50 moves to 30 to 70 when attached
// right, stretches to 10 to 70 when attached left and right, and otherwise stays.
void CUIObject::OnResize(const RECT& r)
{
    const RECT old = GetRect();
    SetRect(r);
    const LONG dx = (r.right - r.left) - (old.right - old.left);
    const LONG dy = (r.bottom - r.top) - (old.bottom - old.top);
    // Children are placed relative to this object, so a mere move does not concern them.
    if (dx == 0 && dy == 0)
        return;
    for (int i = 0; i < GetNumChildren(); ++i) {
        CUIObject* child = m_aChildren[i];
        const int a = child->GetAttachments();
        const RECT cur = child->GetRect();
        RECT n = cur;
        if (a & UIATTACH_RIGHT) {
            n.right += dx;
            if (!(a & UIATTACH_LEFT))
                n.left += dx;
        }
        if (a & UIATTACH_BOTTOM) {
            n.bottom += dy;
            if (!(a & UIATTACH_TOP))
                n.top += dy;
        }
        if (!UISameRect(n, cur))
            child->OnResize(n);
    }
}

// Lends the pointer without a reference and gives null outside the range; ChildIndexToPtr is the
// variant whose result must be released.
CUIObject* CUIObject::GetChildAt(int index) const
{
    return index >= 0 && index < GetNumChildren() ? m_aChildren[index] : nullptr;
}

CUIObject* CUIObject::ChildIndexToPtr(int index) const
{
    CUIObject* child = GetChildAt(index);
    if (child)
        child->AddRef();
    return child;
}

int CUIObject::ChildPtrToIndex(const CUIObject* child) const
{
    if (!child)
        return -1;
    auto it = std::find(m_aChildren.begin(), m_aChildren.end(), child);
    return it == m_aChildren.end() ? -1 : static_cast<int>(it - m_aChildren.begin());
}

CUIObject* CUIObject::ChildIdToPtr(UINT id) const
{
    return ChildIndexToPtr(ChildIdToIndex(id));
}

int CUIObject::ChildIdToIndex(UINT id) const
{
    // An id of 0 means that no id was given, so it matches no child.
    if (id == 0)
        return -1;
    for (int i = 0; i < GetNumChildren(); ++i)
        if (m_aChildren[i]->m_nId == id)
            return i;
    return -1;
}

UINT CUIObject::ChildIndexToId(int index) const
{
    const CUIObject* child = GetChildAt(index);
    return child ? child->m_nId : 0;
}

int CUIObject::OrderChild(int from, int to)
{
    if (from == to || !GetChildAt(from))
        return 0;
    CUIObject* child = m_aChildren[from];
    m_aChildren.erase(m_aChildren.begin() + from);
    // The target counts after the removal: moving A from 0 to 2 in A, B, C gives B, C, A. The
    // list's reference moves along with the pointer, so the count is left alone.
    m_aChildren.insert(m_aChildren.begin() + std::clamp(to, 0, GetNumChildren()), child);
    return 1;
}

void CUIObject::RemoveAllChildren()
{
    int i = 0;
    while (i < GetNumChildren()) {
        // A removal shortens the list, so the index advances only past a child that refuses to
        // leave.
        if (CUIObject* child = RemoveChild(i))
            child->Release();
        else
            ++i;
    }
}

// Returns the topmost object with a reference for the caller; without a parent that is this
// object.
CUIObject* CUIObject::GetRoot()
{
    CUIObject* top = this;
    while (top->m_pParent)
        top = top->m_pParent;
    top->AddRef();
    return top;
}

RECT CUIObject::GetRect() const
{
    const POINT p = GetPos();
    const SIZE s = GetSize();
    return {p.x, p.y, p.x + s.cx, p.y + s.cy};
}

RECT CUIObject::GetThisRect() const
{
    const SIZE s = GetSize();
    return {0, 0, s.cx, s.cy};
}

void CUIObject::SetRect(const RECT& r)
{
    SetPos({r.left, r.top});
    SetSize({r.right - r.left, r.bottom - r.top});
}

// Takes this object and its branch out of the shared mouse, menu and drag pointers, giving back
// one reference for each pointer that held one.
void CUIObject::ForgetAboutMe()
{
    for (int i = 0; i < GetNumChildren(); ++i)
        m_aChildren[i]->ForgetAboutMe();
    // Every pointer is cleared before the references go: the last may destroy the object.
    int refs = 0;
    for (CUIObject** slot : {&m_pMouseLoc, &m_pMouseOwner, &m_pMenuOwner, &m_pDragOwner})
        if (*slot == this) {
            *slot = nullptr;
            ++refs;
        }
    // This pointer carries no reference, so it is cleared without being counted.
    if (m_pDragTerminus == this)
        m_pDragTerminus = nullptr;
    // The object may be gone after the last turn, so the loop relies on a local count. With
    // m_pMouseLoc already cleared, Release does not call back here.
    while (refs-- > 0)
        Release();
}

// ---- Root ----

CUIRoot::CUIRoot(QWidget* window) : m_pWnd(window)
{
    // The window is stored as a property of the root, so any object in the tree finds it through
    // its parents; see UIGetWindow.
    tagUIPropVal v{};
    v.pvVal = window;
    SetProperty(UIPROP_WINDOW, v);
}

POINT CUIRoot::ThisToScreen(const POINT& p) const
{
    // Without a window, the root's coordinates are the end of the conversion.
    if (!m_pWnd)
        return p;
    const QPoint g = m_pWnd->mapToGlobal(QPoint(p.x, p.y));
    return {g.x(), g.y()};
}

POINT CUIRoot::ScreenToThis(const POINT& p) const
{
    if (!m_pWnd)
        return p;
    const QPoint l = m_pWnd->mapFromGlobal(QPoint(p.x, p.y));
    return {l.x(), l.y()};
}

// Here the climb of InvalidateRect ends. An update of 1 repaints before returning; other values
// queue the area, and Qt merges queued areas into one paint.
void CUIRoot::InvalidateRect(const RECT& r, int update)
{
    if (!m_pWnd || !m_pWnd->isVisible() || UIRectEmpty(r))
        return;
    const POINT pos = GetPos();
    const QRect q = UIQRect(UIRectMoved(r, pos.x, pos.y));
    if (update == 1)
        m_pWnd->repaint(q);
    else
        m_pWnd->update(q);
}

void CUIRoot::InvalidateRgn(const CUIRgn& region, int update)
{
    if (!m_pWnd || !m_pWnd->isVisible())
        return;
    QRegion q;
    for (int i = 0; i < region.GetNumRects(); ++i)
        q += UIQRect(region.GetRect(i));
    if (update == 1)
        m_pWnd->repaint(q);
    else
        m_pWnd->update(q);
}

// ---- The UI C API ----

namespace {

// Reads one field of the stored value. Nothing checks which field was filled, so a property must
// be read with the type it was set with. On failure the output keeps its old value.
template <class T> int GetTyped(CUIObject* object, const GUID& id, T* out, T tagUIPropVal::*member)
{
    tagUIPropVal v{};
    if (!object || !out || !object->GetProperty(id, &v, UIDEPTH_ALL))
        return 0;
    *out = v.*member;
    return 1;
}

tagUIPropVal Val(long x)
{
    tagUIPropVal v{};
    v.lVal = x;
    return v;
}

void Invalidate(CUIObject* object)
{
    object->InvalidateRect(object->GetThisRect(), 0);
}

// Every object in the branch gets the bit itself, so showing a branch also reveals descendants
// that had been hidden one by one before.
void SetBranchHidden(CUIObject* object, bool hide, int redraw)
{
    for (int i = 0; i < object->GetNumChildren(); ++i)
        SetBranchHidden(object->GetChildAt(i), hide, redraw);
    if (object->SetAttributes(UIATTR_HIDDEN, hide ? UISETATTR_SET : UISETATTR_CLEAR) && redraw)
        Invalidate(object);
}

} // namespace

int UISetAttributes(CUIObject* object, DWORD mask, int mode, int redraw)
{
    if (object && object->SetAttributes(mask, mode) && redraw)
        Invalidate(object);
    return 0;
}

void UIHideBranch(CUIObject* object, int redraw)
{
    if (object)
        SetBranchHidden(object, true, redraw);
}

void UIShowBranch(CUIObject* object, int redraw)
{
    if (object)
        SetBranchHidden(object, false, redraw);
}

// Returns 1 when the object has no UIPROP_SELECTED of its own, and 0 when it is selected
// afterwards or was already; null also gives 0. Depth 0 keeps a parent's selection out of it.
int UISetSelect(CUIObject* object, int redraw)
{
    tagUIPropVal v{};
    if (!object)
        return 0;
    if (!object->GetProperty(UIPROP_SELECTED, &v, 0))
        return 1;
    if (v.lVal)
        return 0;
    const int changed = object->ChangeProperty(UIPROP_SELECTED, Val(1), 2, 0);
    if (redraw)
        Invalidate(object);
    return changed ? 0 : 1;
}

// The result reads differently from UISetSelect: 1 means the object has the property and is now
// unselected, 0 that it has none.
int UIClearSelect(CUIObject* object, int redraw)
{
    tagUIPropVal v{};
    if (!object || !object->GetProperty(UIPROP_SELECTED, &v, 0))
        return 0;
    if (!v.lVal)
        return 1;
    object->ChangeProperty(UIPROP_SELECTED, Val(0), 2, 0);
    if (redraw)
        Invalidate(object);
    return 1;
}

int UIGetProperty(CUIObject* o, const GUID& id, long* out)
{
    return GetTyped(o, id, out, &tagUIPropVal::lVal);
}
int UIGetProperty(CUIObject* o, const GUID& id, unsigned long* out)
{
    return GetTyped(o, id, out, &tagUIPropVal::ulVal);
}
int UIGetProperty(CUIObject* o, const GUID& id, double* out)
{
    return GetTyped(o, id, out, &tagUIPropVal::dblVal);
}
int UIGetProperty(CUIObject* o, const GUID& id, void** out)
{
    return GetTyped(o, id, out, &tagUIPropVal::pvVal);
}

// Makes the setting and changing functions for one value type. The type of the argument picks the
// overload, so callers write 0l, 0ul or a cast to void* to reach the right field.
#define UI_TYPED_SET(T, member)                                                                                        \
    int UISetProperty(CUIObject* o, const GUID& id, T value)                                                           \
    {                                                                                                                  \
        tagUIPropVal v{};                                                                                              \
        v.member = value;                                                                                              \
        return o ? o->SetProperty(id, v) : 0;                                                                          \
    }                                                                                                                  \
    int UIChangeProperty(CUIObject* o, const GUID& id, T value, long hint)                                             \
    {                                                                                                                  \
        tagUIPropVal v{};                                                                                              \
        v.member = value;                                                                                              \
        return o ? o->ChangeProperty(id, v, hint, UIDEPTH_ALL) : 0;                                                    \
    }
UI_TYPED_SET(long, lVal)
UI_TYPED_SET(unsigned long, ulVal)
UI_TYPED_SET(double, dblVal)
UI_TYPED_SET(void*, pvVal)
#undef UI_TYPED_SET

int UIPropertyExist(CUIObject* object, const GUID& id, unsigned long depth)
{
    return object && object->GetProperty(id, nullptr, depth) ? 1 : 0;
}

// Tests the long field; a property that is not found counts as false.
int UIPropertyIsTrue(CUIObject* object, const GUID& id, unsigned long depth)
{
    tagUIPropVal v{};
    return object && object->GetProperty(id, &v, depth) && v.lVal != 0 ? 1 : 0;
}

void UIDirectNotify(CUIObject* object, const GUID& id)
{
    if (object)
        object->OnDirectNotify(id);
}

COLORREF UIGetBackColor(CUIObject* object, unsigned long depth)
{
    tagUIPropVal v{};
    // Without a stored colour the result is the grey 0xC0C0C0.
    return object && object->GetProperty(UIPROP_BACKCOLOR, &v, depth) ? static_cast<COLORREF>(v.ulVal) : 0xC0C0C0;
}

void UISetBackColor(CUIObject* object, COLORREF colour)
{
    UISetProperty(object, UIPROP_BACKCOLOR, static_cast<unsigned long>(colour));
}

COLORREF UIGetForeColor(CUIObject* object, unsigned long depth)
{
    tagUIPropVal v{};
    return object && object->GetProperty(UIPROP_FORECOLOR, &v, depth) ? static_cast<COLORREF>(v.ulVal) : 0;
}

void UISetForeColor(CUIObject* object, COLORREF colour)
{
    UISetProperty(object, UIPROP_FORECOLOR, static_cast<unsigned long>(colour));
}

QWidget* UIGetToolTipCtrl(CUIObject* object)
{
    void* p = nullptr;
    return UIGetProperty(object, UIPROP_TOOLTIPCTRL, &p) ? static_cast<QWidget*>(p) : nullptr;
}

// Takes one reference on the object and on each of its ancestors. UIReleaseBranch gives them back
// and walks the parents anew, so the chain must be the same at both calls.
void UIHoldBranch(CUIObject* object)
{
    for (CUIObject* o = object; o;) {
        o->AddRef();
        CUIObject* parent = o->GetParent();
        // The reference from GetParent can go at once, as the parent's own AddRef follows in the
        // next turn.
        if (parent)
            parent->Release();
        o = parent;
    }
}

void UIReleaseBranch(CUIObject* object)
{
    if (!object)
        return;
    // The chain is gathered before anything is released, because a parent that is destroyed cuts
    // the link from its child.
    std::vector<CUIObject*> chain;
    for (CUIObject* o = object; o;) {
        chain.push_back(o);
        CUIObject* parent = o->GetParent();
        if (parent)
            parent->Release();
        o = parent;
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        (*it)->Release();
}

// Shifts the rectangle into the bounds without resizing it and tells whether it moved: 90 to 120
// within 0 to 100 becomes 70 to 100.
int UIConfineRect(RECT* r, const RECT& b)
{
    if (!r)
        return 0;
    const RECT in = *r;
    auto shiftX = [r](LONG d) { r->left += d, r->right += d; };
    auto shiftY = [r](LONG d) { r->top += d, r->bottom += d; };
    if (r->right > b.right)
        shiftX(b.right - r->right);
    // Left is checked after right, so a rectangle wider than the bounds ends up at their left
    // edge; the same goes for the top.
    if (r->left < b.left)
        shiftX(b.left - r->left);
    if (r->bottom > b.bottom)
        shiftY(b.bottom - r->bottom);
    if (r->top < b.top)
        shiftY(b.top - r->top);
    return UISameRect(in, *r) ? 0 : 1;
}

void UIIntersectRectWithAncestors(CUIObject* object, RECT* r)
{
    if (!object || !r)
        return;
    // Holds the object's origin in the coordinates of the current ancestor. Moving the ancestor's
    // area by its negative brings it into the object's coordinates: at (10, 10) in a parent of 100
    // by 100, that area runs from -10 to 90.
    POINT o = object->GetPos();
    for (CUIObject* a = object->GetParent(); a;) {
        *r = UIRectAnd(*r, UIRectMoved(a->GetThisRect(), -o.x, -o.y));
        if (UIRectEmpty(*r)) {
            a->Release();
            return;
        }
        const POINT pos = a->GetPos();
        o.x += pos.x;
        o.y += pos.y;
        // The next parent is fetched before this one is released, as the release might destroy it.
        CUIObject* next = a->GetParent();
        a->Release();
        a = next;
    }
}

POINT UITranslatePointToScreen(CUIObject* object, const POINT& p)
{
    return object ? object->ThisToScreen(p) : POINT{};
}

RECT UITranslateRectToScreen(CUIObject* object, const RECT& r)
{
    if (!object)
        return {};
    // Converting one corner is enough, since the conversion moves points and does not scale them.
    const POINT p = object->ThisToScreen({r.left, r.top});
    return {p.x, p.y, p.x + (r.right - r.left), p.y + (r.bottom - r.top)};
}

POINT UITranslatePoint(CUIObject* from, CUIObject* to, const POINT& p)
{
    // The way through screen coordinates lets the two objects be in different trees.
    return from && to ? to->ScreenToThis(from->ThisToScreen(p)) : POINT{};
}

RECT UITranslateRect(CUIObject* from, CUIObject* to, const RECT& r)
{
    if (!from || !to)
        return {};
    const POINT p = UITranslatePoint(from, to, {r.left, r.top});
    return {p.x, p.y, p.x + (r.right - r.left), p.y + (r.bottom - r.top)};
}

// The search begins with the object itself and climbs at most depth levels. The object found
// carries a reference for the caller, and those passed on the way are released.
CUIObject* UIFindAncestor(CUIObject* object, const GUID& kind, unsigned long depth)
{
    if (!object)
        return nullptr;
    if (object->IsA(kind)) {
        object->AddRef();
        return object;
    }
    CUIObject* a = object->GetParent();
    for (unsigned long level = 0; a && level < depth; ++level) {
        if (a->IsA(kind))
            return a;
        CUIObject* next = a->GetParent();
        a->Release();
        a = next;
    }
    if (a)
        a->Release();
    return nullptr;
}

// Goes through each child's branch before the next sibling, so the first match in child order
// wins. The reference taken at the match is handed up to the caller.
CUIObject* UIFindDescendant(CUIObject* object, const GUID& kind, unsigned long depth)
{
    if (!object)
        return nullptr;
    if (object->IsA(kind)) {
        object->AddRef();
        return object;
    }
    if (depth == 0)
        return nullptr;
    for (int i = 0; i < object->GetNumChildren(); ++i)
        if (CUIObject* found = UIFindDescendant(object->GetChildAt(i), kind, depth - 1))
            return found;
    return nullptr;
}

// Finds the deepest object under the point, at most depth levels down, and returns it with a
// reference. The point is in the object's coordinates and is converted for each child.
CUIObject* UIObjectAtPoint(CUIObject* object, const POINT& p, unsigned long depth)
{
    if (!object || !object->Hit(p))
        return nullptr;
    if (depth != 0) {
        const int i = object->HitChild(p);
        if (i >= 0) {
            CUIObject* child = object->GetChildAt(i);
            const POINT pos = child->GetPos();
            if (CUIObject* found = UIObjectAtPoint(child, {p.x - pos.x, p.y - pos.y}, depth - 1))
                return found;
        }
    }
    object->AddRef();
    return object;
}

// Cuts the rectangles of the children out of the clip and returns the box of what is left, which
// is all zeros once nothing remains.
RECT UIExcludeClipChildren(CUIObject* object, CUIDC* dc)
{
    RECT box{};
    if (!object || !dc)
        return box;
    for (int i = 0; i < object->GetNumChildren(); ++i)
        if (dc->ExcludeClipRect(object->GetChildAt(i)->GetRect()) == NULLREGION)
            break;
    dc->GetClipBox(&box);
    return box;
}

// Removes from the clip what the child covers and returns a region kind; NULLREGION lets the
// caller stop drawing. The context's origin must be that of the parent.
int UIExcludeClipChild(CUIObject* parent, CUIObject* child, CUIDC* dc)
{
    if (!parent || !child || !dc)
        return RGN_ERROR;
    const RECT r = child->GetRect();
    // A hidden child covers nothing, so the present kind is returned with the clip unchanged.
    if (child->GetAttributes(UIATTR_HIDDEN))
        return dc->GetClipBox(nullptr);
    const bool transparent = child->GetAttributes(UIATTR_TRANSPARENT) != 0;
    int result = SIMPLEREGION;
    if (!transparent || child->GetAttributes(UIATTR_OPAQUE)) {
        // Limits the cut to the parent, so a child that sticks out does not remove anything beyond
        // it.
        const RECT bounds = parent->GetThisRect();
        if (child->GetShapeType() == UISHAPE_REGION) {
            CUIRgn shape = child->GetShape();
            // The shape is in the child's coordinates; it moves into the parent's here and to
            // device coordinates below, as ExcludeClipRgn expects.
            const POINT pos = child->GetPos();
            shape.Offset(pos.x, pos.y);
            shape &= CUIRgn(bounds);
            QRegion q;
            for (int i = 0; i < shape.GetNumRects(); ++i)
                q += UIQRect(shape.GetRect(i)).translated(dc->Origin());
            result = dc->ExcludeClipRgn(q);
        } else {
            result = dc->ExcludeClipRect(UIRectAnd(r, bounds));
        }
    }
    if (transparent) {
        // A transparent child covers only where its own children do. They are placed relative to
        // it, so the origin moves there for the recursion and back afterwards.
        dc->OffsetOrigin(r.left, r.top);
        int last = SIMPLEREGION;
        for (int i = 0; i < child->GetNumChildren(); ++i) {
            CUIObject* grandchild = child->GetChildAt(i);
            if (UIRectEmpty(grandchild->GetRect()))
                continue;
            last = UIExcludeClipChild(child, grandchild, dc);
            if (last == NULLREGION)
                break;
        }
        dc->OffsetOrigin(-r.left, -r.top);
        result = last;
    }
    return result;
}

// Finds the window through the property that CUIRoot sets; an object outside such a tree gets
// null.
QWidget* UIGetWindow(CUIObject* object)
{
    void* p = nullptr;
    return UIGetProperty(object, UIPROP_WINDOW, &p) ? static_cast<QWidget*>(p) : nullptr;
}

void UIUpdateWindow(CUIObject* object)
{
    // repaint draws before it returns, so what was queued is on screen when the caller goes on.
    if (QWidget* w = UIGetWindow(object); w && w->isVisible())
        w->repaint();
}

// The focus goes to the widget that carries the whole tree, not to the object.
void UISetFocus(CUIObject* object)
{
    if (QWidget* w = UIGetWindow(object); w && !w->hasFocus())
        w->setFocus();
}
