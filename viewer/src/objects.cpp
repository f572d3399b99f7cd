// The drawable object base and the functions that change whole subtrees.

#include <glaver/objects.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

// Keeps a tree of drawable objects in which a parent holds one counted reference on a child and
// the child points back with an uncounted pointer. Inserting, moving and removing go through
// OnReparent, which changes the arrays and the back pointer under the locks of both parents.
// Positions are relative to the parent: render regions and invalidation add them on the way up,
// hit tests subtract them on the way down, and SetUserToView folds them into the children's
// transforms. Pen events go to the hit child, and the functions at the end search or change
// subtrees and invalidate what they altered.
ULONG CKQVWObject::m_cClients = 0;
// Holds a counted reference between pen moves. ManagePenMove swaps it, and Release and Term give
// it up.
CKQVWObject* CKQVWObject::m_pMouseLoc = nullptr;
VWCURSOR CKQVWObject::m_hCursor = nullptr;

namespace {

// Values within VW_EPSILON count as equal, so rounding noise does not set off transform updates
// down the tree.
bool Differs(double a, double b)
{
    return std::fabs(a - b) > VW_EPSILON;
}

// Holds the locks of up to two parents, always taken in address order so
// that two objects moving between the same parents cannot deadlock.
class CParentLocks {
public:
    // Either pointer may be null, and equal pointers are entered once. For sections at 0x2000 and
    // 0x1000 the swap puts 0x1000 first, whichever order the caller used; a single one also ends
    // up in m_first. std::less is used because plain < gives no guaranteed order for unrelated
    // pointers.
    CParentLocks(CRITICAL_SECTION* a, CRITICAL_SECTION* b)
    {
        if (a == b)
            b = nullptr;
        if (a && b && std::less<CRITICAL_SECTION*>()(b, a))
            std::swap(a, b);
        m_first = a ? a : b;
        m_second = a ? b : nullptr;
        if (m_first)
            EnterCriticalSection(m_first);
        if (m_second)
            EnterCriticalSection(m_second);
    }
    ~CParentLocks()
    {
        if (m_second)
            LeaveCriticalSection(m_second);
        if (m_first)
            LeaveCriticalSection(m_first);
    }
    // A copy would leave the same sections a second time.
    CParentLocks(const CParentLocks&) = delete;
    CParentLocks& operator=(const CParentLocks&) = delete;

private:
    CRITICAL_SECTION* m_first = nullptr;
    CRITICAL_SECTION* m_second = nullptr;
};

} // namespace

CKQVWObject::CKQVWObject()
{
    vwLoadIdentityMatrix(&m_userToView);
}

CKQVWObject::~CKQVWObject()
{
    EnterCriticalSection(&m_lock);
    for (int i = 0; i < m_children.GetSize(); ++i) {
        CKQVWObject* child = m_children[i];
        // A child can outlive this object when someone else holds a reference, so its back pointer
        // is cleared before the parent's reference goes. Otherwise a surviving child would follow
        // a dead pointer in GetParent or InvalidateBox.
        child->m_pParent = nullptr;
        child->Release();
    }
    m_children.RemoveAll();
    LeaveCriticalSection(&m_lock);
}

STDMETHODIMP CKQVWObject::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == IID_IUnknown) {
        *out = static_cast<IUnknown*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CKQVWObject::AddRef()
{
    return static_cast<ULONG>(InterlockedIncrement(&m_cRef));
}

// With two references, one of them the hover slot's, a call brings the count to 1, empties the
// slot and releases again, so the object is deleted and 0 is returned. Without the emptying, the
// slot would point at a deleted object.
STDMETHODIMP_(ULONG) CKQVWObject::Release()
{
    const LONG count = InterlockedDecrement(&m_cRef);
    if (count == 1 && m_pMouseLoc == this) {
        // The hover slot never keeps an object alive by itself.
        m_pMouseLoc = nullptr;
        return Release();
    }
    if (count == 0)
        delete this;
    return static_cast<ULONG>(count);
}

BOOL CKQVWObject::IsA(REFGUID classId) const
{
    return classId == CLSID_CKQVWObject;
}

// The caller must release the result. The stored back pointer is uncounted because parents own
// their children, and a counted one would make a cycle that never frees.
CKQVWObject* CKQVWObject::GetParent() const
{
    CKQVWObject* parent = m_pParent;
    if (parent)
        parent->AddRef();
    return parent;
}

int CKQVWObject::GetNumChildren() const
{
    EnterCriticalSection(&m_lock);
    const int count = m_children.GetSize();
    LeaveCriticalSection(&m_lock);
    return count;
}

BOOL CKQVWObject::InsertChild(int index, CKQVWObject* child)
{
    // An index equal to the child count is allowed and appends.
    if (!child || child == this || index < 0 || index > GetNumChildren())
        return FALSE;
    // The child's OnReparent takes this object's lock together with its old
    // parent's, in address order.
    return child->OnReparent(this, index);
}

// The caller owns the returned reference. It is taken under the lock, before OnReparent drops the
// parent's, which may be the only other one. A bad index or a refused removal gives null.
CKQVWObject* CKQVWObject::RemoveChild(int index)
{
    EnterCriticalSection(&m_lock);
    CKQVWObject* child = index >= 0 && index < m_children.GetSize() ? m_children[index] : nullptr;
    if (child)
        child->AddRef();
    LeaveCriticalSection(&m_lock);
    if (!child)
        return nullptr;
    if (child->OnReparent(nullptr, 0))
        return child;
    child->Release();
    return nullptr;
}

CVWPoint2d CKQVWObject::GetPos() const
{
    return m_box.pos;
}

CVWSize2d CKQVWObject::GetSize() const
{
    return m_box.size;
}

void CKQVWObject::SetPos(const tagVWPOINT2D& p)
{
    if (!Differs(p.x, m_box.pos.x) && !Differs(p.y, m_box.pos.y))
        return;
    m_box.pos = p;
    // Setting the unchanged transform again makes SetUserToView rebuild the children's transforms,
    // which contain this object's position.
    const tagVWTRANSFO4 own = m_userToView;
    SetUserToView(own);
}

// The children's transforms depend on the position and not on the size, so nothing is passed down;
// OnResize is the call that also lays out the children.
void CKQVWObject::SetSize(const tagVWSIZE2D& s)
{
    m_box.size = s;
}

// The base contributes no area of its own, so the result is the union of the children's boxes.
// Each is moved by this position, which puts the result in the parent's coordinates: a child box
// at x 2 inside an object at x 10 is reported at 12.
CVWBox2d CKQVWObject::GetRenderBox(DWORD flags)
{
    CVWBox2d result;
    if (flags & VWRENDER_SELF_ONLY)
        return result;
    CKQTypedPtrArray<CKQVWObject*> children;
    CopyChildrenSafeArray(children);
    const CVWPoint2d pos = GetPos();
    for (int i = 0; i < children.GetSize(); ++i) {
        CVWBox2d box = children[i]->GetRenderBox(flags);
        box.Translate(pos.x(), pos.y());
        result.Union(box.Record());
    }
    ReleaseChildrenSafeArray(children);
    return result;
}

// Uses the parent's coordinates, like GetRenderBox. The caller releases the returned region; null
// means it could not be created, while an object without children gives a region with nothing
// added.
IEnumVWBOX2D* CKQVWObject::GetRenderRgn(DWORD flags) const
{
    CEnumVWBOX2D* region = nullptr;
    if (FAILED(CEnumVWBOX2D::CreateInstance(&region)) || !region)
        return nullptr;
    region->SetPixelsPerUnit({m_userToView.m[0], m_userToView.m[5]});
    if (flags & VWRENDER_SELF_ONLY)
        return region;
    CKQTypedPtrArray<CKQVWObject*> children;
    CopyChildrenSafeArray(children);
    const CVWPoint2d pos = GetPos();
    const tagVWSIZE2D offset{pos.x(), pos.y()};
    for (int i = 0; i < children.GetSize(); ++i) {
        IEnumVWBOX2D* child = children[i]->GetRenderRgn(flags);
        if (!child)
            continue;
        child->Offset(&offset);
        region->Union(child);
        child->Release();
    }
    ReleaseChildrenSafeArray(children);
    return region;
}

void CKQVWObject::SetUserToView(const tagVWTRANSFO4& t)
{
    m_userToView = t;
    // Exact for the viewer's scale-and-translate transforms.
    tagVWTRANSFO4 forChildren = t;
    const CVWPoint2d pos = GetPos();
    // Children inherit the scale and a translation moved by this position in view units: with
    // scale 2, translation 10 and position 5 they get 10 + 2 * 5 = 20.
    forChildren.m[12] += t.m[0] * pos.x();
    forChildren.m[13] += t.m[5] * pos.y();
    CKQTypedPtrArray<CKQVWObject*> children;
    CopyChildrenSafeArray(children);
    for (int i = 0; i < children.GetSize(); ++i)
        children[i]->SetUserToView(forChildren);
    ReleaseChildrenSafeArray(children);
}

void CKQVWObject::GetUserToView(tagVWTRANSFO4* out) const
{
    if (out)
        *out = m_userToView;
}

// Sums positions from this object up to the root: point 1 in an object at 3, inside one at 10,
// inside a root at 100, gives 114. The view transform plays no part. GlobalToThis subtracts the
// same positions.
CVWPoint2d CKQVWObject::ThisToGlobal(const tagVWPOINT2D& p) const
{
    const CVWPoint2d moved = CVWPoint2d(p) + GetPos().Record();
    return m_pParent ? m_pParent->ThisToGlobal(moved.Record()) : moved;
}

CVWPoint2d CKQVWObject::GlobalToThis(const tagVWPOINT2D& p) const
{
    const CVWPoint2d moved = CVWPoint2d(p) - GetPos().Record();
    return m_pParent ? m_pParent->GlobalToThis(moved.Record()) : moved;
}

DWORD CKQVWObject::GetAttributes(DWORD mask) const
{
    return m_dwAttributes & mask;
}

// Returns the bits that changed, which lets callers skip redrawing when the result is 0. With old
// value 5 and mask 6, operation 0 stores 1 and returns 4, 1 stores 7 and returns 2, 2 stores 3 and
// returns 6, and 3 stores 6 and returns 3. An unknown operation changes nothing.
DWORD CKQVWObject::SetAttributes(DWORD mask, int operation)
{
    const DWORD old = m_dwAttributes;
    switch (operation) {
    case 0:
        m_dwAttributes = old & ~mask;
        return mask & old;
    case 1:
        m_dwAttributes = old | mask;
        return mask & ~old;
    case 2:
        m_dwAttributes = old ^ mask;
        return mask;
    case 3:
        m_dwAttributes = mask;
        return old ^ mask;
    default:
        return 0;
    }
}

LONG CKQVWObject::GetAttachments() const
{
    return m_lAttachments;
}

void CKQVWObject::SetAttachments(LONG bits)
{
    m_lAttachments = bits;
}

int CKQVWObject::GetTip(wchar_t*, int) const
{
    return 0;
}

VWCURSOR CKQVWObject::GetCursor(const tagVWPOINT2D&) const
{
    return nullptr;
}

// The base has no shape of its own and is hit only through a child. A hidden object hides its
// whole subtree from hit tests.
BOOL CKQVWObject::Hit(const tagVWPOINT2D& p) const
{
    if (GetAttributes(VWATTR_HIDDEN))
        return FALSE;
    return HitChild(p) != -1;
}

// The point comes in the parent's coordinates, and the children are tested in this object's own.
// Returns -1 when none is hit.
int CKQVWObject::HitChild(const tagVWPOINT2D& p) const
{
    const tagVWPOINT2D local = (CVWPoint2d(p) - GetPos().Record()).Record();
    EnterCriticalSection(&m_lock);
    int hit = -1;
    // OnRender draws from the first child to the last, so the last lies on top and has to win
    // where children overlap.
    for (int i = m_children.GetSize() - 1; i >= 0; --i) {
        if (m_children[i]->Hit(local)) {
            hit = i;
            break;
        }
    }
    LeaveCriticalSection(&m_lock);
    return hit;
}

// The box comes in the parent's coordinates. Adding the parent's position turns it into those the
// parent's own call expects, so each level repeats the same step. In this version the climb ends
// at the root with nothing done.
void CKQVWObject::InvalidateBox(const tagVWBOX2D& box, ULONG flags)
{
    if (!m_pParent)
        return;
    CVWBox2d moved(box);
    const CVWPoint2d pos = m_pParent->GetPos();
    moved.Translate(pos.x(), pos.y());
    m_pParent->InvalidateBox(moved.Record(), flags);
}

// Climbs like InvalidateBox but shifts the region in place, so the caller's region has moved on
// return. The caller still owns its reference.
void CKQVWObject::InvalidateRgn(IEnumVWBOX2D* region, ULONG flags)
{
    if (!m_pParent || !region)
        return;
    const CVWPoint2d pos = m_pParent->GetPos();
    const tagVWSIZE2D offset{pos.x(), pos.y()};
    region->Offset(&offset);
    m_pParent->InvalidateRgn(region, flags);
}

// Draws from a referenced copy of the child list, so a child may be removed meanwhile and the lock
// is not held during drawing. The hidden flag is tested here for the children, because OnRender
// does not look at the object's own.
void CKQVWObject::OnRender(IViewerSurface* surface)
{
    CKQTypedPtrArray<CKQVWObject*> children;
    CopyChildrenSafeArray(children);
    for (int i = 0; i < children.GetSize(); ++i) {
        if (!children[i]->GetAttributes(VWATTR_HIDDEN))
            children[i]->OnRender(surface);
    }
    ReleaseChildrenSafeArray(children);
}

namespace {

// Routes a pen event to the child under its point; the lock is not held
// while the child runs.
template <class Handler>
BOOL RouteToHitChild(const CKQVWObject* self, tagVWPENEVENT* event, Handler handler)
{
    if (!event)
        return FALSE;
    // A miss gives index -1, which ChildIndexToPtr turns into null. On a hit, the reference it
    // took keeps the child alive even if handling the event removes it from the tree.
    CKQVWObject* child = self->ChildIndexToPtr(self->HitChild(event->worldPoint));
    if (!child)
        return FALSE;
    const BOOL result = handler(child);
    child->Release();
    return result;
}

} // namespace

BOOL CKQVWObject::OnPenDown(tagVWPENEVENT* event)
{
    return RouteToHitChild(this, event, [event](CKQVWObject* c) { return c->OnPenDown(event); });
}

BOOL CKQVWObject::OnPenUp(tagVWPENEVENT* event)
{
    return RouteToHitChild(this, event, [event](CKQVWObject* c) { return c->OnPenUp(event); });
}

BOOL CKQVWObject::OnPenMove(tagVWPENEVENT* event)
{
    // The deepest object reached on the way down stays recorded.
    m_pMouseLoc = this;
    return RouteToHitChild(this, event, [event](CKQVWObject* c) { return c->OnPenMove(event); });
}

// The index is clamped to the end of the array, so the largest int from AppendChild means append.
// Naming the present parent returns TRUE without changing the order; OrderChild does that.
BOOL CKQVWObject::OnReparent(CKQVWObject* parent, int index)
{
    CKQVWObject* old = m_pParent;
    if (parent == old)
        return TRUE;
    {
        CParentLocks locks(parent ? &parent->m_lock : nullptr, old ? &old->m_lock : nullptr);
        // Another thread may have shortened the array since the index was chosen.
        if (parent && !parent->m_children.InsertAt(std::min(index, parent->m_children.GetSize()), this))
            return FALSE;
        // The old parent is touched only after the insertion, the step that can fail, so a FALSE
        // leaves the object where it was.
        if (old) {
            const int at = old->m_children.Find(this);
            if (at >= 0)
                old->m_children.RemoveAt(at);
        }
        m_pParent = parent;
    }
    // The new reference is taken before the old one is dropped: a child with count 1 goes to 2 and
    // back to 1 and never reaches 0. On a plain removal the Release may delete this object, so no
    // member may be used after it.
    if (parent) {
        const tagVWTRANSFO4 own = parent->m_userToView;
        parent->SetUserToView(own);
        AddRef(); // the new parent's reference
    }
    if (old)
        Release(); // the old parent's reference; may be the last
    return TRUE;
}

void CKQVWObject::OnResize(const tagVWSIZE2D& size)
{
    const CVWSize2d old = GetSize();
    SetSize(size);
    // The size is read back instead of taken from the argument, so the children follow the size
    // that was really stored.
    const CVWSize2d now = GetSize();
    const double dx = now.cx() - old.cx();
    const double dy = now.cy() - old.cy();
    if (dx == 0 && dy == 0)
        return;
    // The lock stays held while the children are moved and resized. A critical section lets the
    // owning thread enter again, so calls that come back to this object do not block.
    EnterCriticalSection(&m_lock);
    for (int i = 0; i < m_children.GetSize(); ++i) {
        CKQVWObject* child = m_children[i];
        const CVWBox2d before = child->GetBox();
        CVWBox2d after = before;
        double x = after.GetLeft(), y = after.GetBottom(), w = after.GetWidth(), h = after.GetHeight();
        // Bits 1 and 2 tie the child to the two horizontal edges, 4 and 8 to the vertical ones.
        // Bit 2 without 1 shifts x, and both together stretch the width; 4 without 8 shifts y, and
        // both stretch the height. If the width grows by 20, a child with 2 moves by 20, one with
        // 3 widens by 20, and one with 1 stays as it is.
        switch (child->GetAttachments()) {
        case 2:
        case 10: x += dx; break;
        case 3:
        case 11: w += dx; break;
        case 4:
        case 5: y += dy; break;
        case 6: x += dx; y += dy; break;
        case 7: w += dx; y += dy; break;
        case 12:
        case 13: h += dy; break;
        case 14: h += dy; x += dx; break;
        case 15: w += dx; h += dy; break;
        default: break;
        }
        if (Differs(x, before.GetLeft()) || Differs(y, before.GetBottom()))
            child->SetPos({x, y});
        // Going through OnResize instead of SetSize carries the change on to the grandchildren.
        if (Differs(w, before.GetWidth()) || Differs(h, before.GetHeight()))
            child->OnResize({w, h});
    }
    LeaveCriticalSection(&m_lock);
}

// TRUE means the surface does not match: the mask is 0 or lacks the surface's kind.
// CanRenderToSurface relies on this sense and answers S_FALSE on TRUE.
BOOL CKQVWObject::OnCanRenderToSurface(const IViewerSurface* surface) const
{
    const DWORD kind = static_cast<DWORD>(const_cast<IViewerSurface*>(surface)->GetSurfaceType());
    return (m_dwSurfaceMask != 0 && (m_dwSurfaceMask & kind) != 0) ? FALSE : TRUE;
}

BOOL CKQVWObject::Init()
{
    ++m_cClients;
    return TRUE;
}

// Pairs with Init; a call without a client returns FALSE and leaves the count at 0.
BOOL CKQVWObject::Term()
{
    if (m_cClients == 0)
        return FALSE;
    if (--m_cClients == 0 && m_pMouseLoc) {
        CKQVWObject* last = m_pMouseLoc;
        // The slot is emptied before the Release. Otherwise a count going from 2 to 1 would make
        // Release find this object in the slot and drop the same reference twice.
        m_pMouseLoc = nullptr;
        last->Release();
    }
    return TRUE;
}

// An object without a parent returns itself. The caller must release the result.
CKQVWObject* CKQVWObject::GetRoot() const
{
    const CKQVWObject* root = this;
    while (root->m_pParent)
        root = root->m_pParent;
    CKQVWObject* result = const_cast<CKQVWObject*>(root);
    result->AddRef();
    return result;
}

CVWBox2d CKQVWObject::GetBox() const
{
    return CVWBox2d(GetPos().Record(), GetSize().Record());
}

CVWBox2d CKQVWObject::GetThisBox() const
{
    return CVWBox2d(tagVWPOINT2D{0, 0}, GetSize().Record());
}

void CKQVWObject::SetBox(const tagVWBOX2D& box)
{
    SetPos(box.pos);
    SetSize(box.size);
}

BOOL CKQVWObject::AppendChild(CKQVWObject* child)
{
    if (!child || child == this)
        return FALSE;
    // The end is found under the lock: a count read before it may already be
    // stale when another thread takes a child away meanwhile.
    return child->OnReparent(this, std::numeric_limits<int>::max());
}

BOOL CKQVWObject::OrderChild(int from, int to)
{
    if (from == to)
        return FALSE;
    EnterCriticalSection(&m_lock);
    const int count = m_children.GetSize();
    if (from >= 0 && from < count && to >= 0 && to < count) {
        CKQVWObject* child = m_children[from];
        m_children.RemoveAt(from);
        // The target index counts places after the removal: moving 0 to 2 in A, B, C gives B, C,
        // A. The parent's reference stays with the pointer, so the count does not change.
        m_children.InsertAt(to, child);
    }
    LeaveCriticalSection(&m_lock);
    return TRUE;
}

// RemoveChild enters the same lock again, which a critical section allows its owner. After a
// removal the next child slides into place i, so i advances only past a child that stays.
void CKQVWObject::RemoveAllChildren()
{
    EnterCriticalSection(&m_lock);
    int i = 0;
    while (i < m_children.GetSize()) {
        CKQVWObject* removed = RemoveChild(i);
        if (removed)
            removed->Release();
        else
            ++i; // a child that refuses stays where it is
    }
    LeaveCriticalSection(&m_lock);
}

// Takes no lock and adds no reference, so the caller must hold the lock for as long as it uses the
// pointer. ChildIndexToPtr is the form for callers without it.
CKQVWObject* CKQVWObject::GetChildAt(int index) const
{
    if (index < 0 || index >= m_children.GetSize())
        return nullptr;
    return m_children[index];
}

CKQVWObject* CKQVWObject::ChildIndexToPtr(int index) const
{
    EnterCriticalSection(&m_lock);
    CKQVWObject* child = GetChildAt(index);
    if (child)
        child->AddRef();
    LeaveCriticalSection(&m_lock);
    return child;
}

int CKQVWObject::ChildPtrToIndex(const CKQVWObject* child) const
{
    EnterCriticalSection(&m_lock);
    int found = -1;
    for (int i = 0; i < m_children.GetSize() && found < 0; ++i) {
        if (m_children[i] == child)
            found = i;
    }
    LeaveCriticalSection(&m_lock);
    return found;
}

CKQVWObject* CKQVWObject::ChildIdToPtr(DWORD id) const
{
    return ChildIndexToPtr(ChildIdToIndex(id));
}

// Id 0 stands for no id and never matches, in line with ChildIndexToId, which returns 0 for an
// index out of range.
int CKQVWObject::ChildIdToIndex(DWORD id) const
{
    if (id == 0)
        return -1;
    EnterCriticalSection(&m_lock);
    int found = -1;
    for (int i = 0; i < m_children.GetSize() && found < 0; ++i) {
        if (m_children[i]->GetId() == id)
            found = i;
    }
    LeaveCriticalSection(&m_lock);
    return found;
}

DWORD CKQVWObject::ChildIndexToId(int index) const
{
    EnterCriticalSection(&m_lock);
    const CKQVWObject* child = GetChildAt(index);
    const DWORD id = child ? child->GetId() : 0;
    LeaveCriticalSection(&m_lock);
    return id;
}

DWORD CKQVWObject::ChildPtrToId(const CKQVWObject* child) const
{
    return child ? child->GetId() : 0;
}

// Takes the references under the lock, so the copy stays usable after the lock is left. Each copy
// must go to ReleaseChildrenSafeArray, or the children leak.
void CKQVWObject::CopyChildrenSafeArray(CKQTypedPtrArray<CKQVWObject*>& out) const
{
    EnterCriticalSection(&m_lock);
    out.Copy(m_children);
    for (int i = 0; i < out.GetSize(); ++i)
        out[i]->AddRef();
    LeaveCriticalSection(&m_lock);
}

void CKQVWObject::ReleaseChildrenSafeArray(CKQTypedPtrArray<CKQVWObject*>& array) const
{
    for (int i = 0; i < array.GetSize(); ++i)
        array[i]->Release();
    array.RemoveAll();
}

// S_OK needs a match at this object, if it has a mask, and S_OK from all visible children. An
// object with no mask and no visible child answers S_FALSE, and so makes its parent answer S_FALSE
// too.
HRESULT CKQVWObject::CanRenderToSurface(const IViewerSurface* surface) const
{
    if (!surface)
        return E_POINTER;
    HRESULT result = S_FALSE;
    if (m_dwSurfaceMask != 0) {
        if (OnCanRenderToSurface(surface))
            return S_FALSE;
        result = S_OK;
    }
    EnterCriticalSection(&m_lock);
    for (int i = 0; i < m_children.GetSize(); ++i) {
        const CKQVWObject* child = m_children[i];
        if (child->GetAttributes(VWATTR_HIDDEN))
            continue;
        if (child->CanRenderToSurface(surface) != S_OK) {
            result = S_FALSE;
            break;
        }
        result = S_OK;
    }
    LeaveCriticalSection(&m_lock);
    return result;
}

BOOL CKQVWObject::ManagePenDown(CKQVWObject* object, tagVWPENEVENT* event)
{
    return object ? object->OnPenDown(event) : FALSE;
}

BOOL CKQVWObject::ManagePenUp(CKQVWObject* object, tagVWPENEVENT* event)
{
    return object ? object->OnPenUp(event) : FALSE;
}

// The slot is cleared first so that a move reaching no object leaves it empty. OnPenMove stores
// plain pointers, and the reference is settled here: a changed slot gains one for the new object
// and drops the old one's, while an unchanged slot keeps what it had.
BOOL CKQVWObject::ManagePenMove(CKQVWObject* object, tagVWPENEVENT* event)
{
    CKQVWObject* saved = m_pMouseLoc;
    m_pMouseLoc = nullptr;
    const BOOL result = object ? object->OnPenMove(event) : FALSE;
    CKQVWObject* now = m_pMouseLoc;
    if (now != saved) {
        if (now)
            now->AddRef();
        if (saved)
            saved->Release();
    }
    return result;
}

// An object without a cursor of its own leaves the last stored one in m_hCursor and returns FALSE.
BOOL CKQVWObject::ManageCursorShape(const tagVWPOINT2D& p)
{
    if (!m_pMouseLoc)
        return FALSE;
    const VWCURSOR cursor = m_pMouseLoc->GetCursor(p);
    if (!cursor)
        return FALSE;
    m_hCursor = cursor;
    return TRUE;
}

// Searches depth first, starting with the object itself. Depth 0 tests only that object, 1 adds
// its children, and a negative depth never reaches 0, so it has no limit. The caller must release
// the result.
CKQVWObject* VWFindDescendant(CKQVWObject* object, REFGUID classId, int depth)
{
    if (!object)
        return nullptr;
    if (object->IsA(classId)) {
        object->AddRef();
        return object;
    }
    if (depth == 0)
        return nullptr;
    for (int i = 0; i < object->GetNumChildren(); ++i) {
        CKQVWObject* child = object->ChildIndexToPtr(i);
        if (!child)
            continue;
        CKQVWObject* found = VWFindDescendant(child, classId, depth - 1);
        child->Release();
        if (found)
            return found;
    }
    return nullptr;
}

// Level 0 is the object itself, so depth 1 also tests its parent; a negative depth climbs to the
// root. One reference moves up with the walk and passes to the caller on a match.
CKQVWObject* VWFindAncestor(CKQVWObject* object, REFGUID classId, int depth)
{
    if (!object)
        return nullptr;
    object->AddRef();
    for (int level = 0; object; ++level) {
        if (object->IsA(classId))
            return object;
        if (depth >= 0 && level >= depth)
            break;
        CKQVWObject* parent = object->GetParent();
        object->Release();
        object = parent;
    }
    if (object)
        object->Release();
    return nullptr;
}

// Returns the deepest visible object under the point, with a reference. The point is in the
// coordinates of the object's parent and is made local before each step down. Depth 0 stops at the
// object, and a negative depth has no limit.
CKQVWObject* VWObjectFromPoint(CKQVWObject* object, const tagVWPOINT2D& p, int depth)
{
    if (!object || object->GetAttributes(VWATTR_HIDDEN))
        return nullptr;
    if (depth != 0) {
        CKQVWObject* child = object->ChildIndexToPtr(object->HitChild(p));
        if (child) {
            const CVWPoint2d local = CVWPoint2d(p) - object->GetPos().Record();
            CKQVWObject* found = VWObjectFromPoint(child, local.Record(), depth - 1);
            child->Release();
            if (found)
                return found;
        }
    }
    if (object->Hit(p)) {
        object->AddRef();
        return object;
    }
    return nullptr;
}

namespace {

void InvalidateRenderRegion(CKQVWObject* object, ULONG flags)
{
    IEnumVWBOX2D* region = object->GetRenderRgn(3);
    object->InvalidateRgn(region, flags);
    if (region)
        region->Release();
}

} // namespace

// Redraws only when SetAttributes reports a changed bit, so showing a visible object costs
// nothing. Operation 0 clears the hidden bit and 1 sets it.
void VWShowObject(CKQVWObject* object, BOOL show, ULONG flags)
{
    if (object && object->SetAttributes(VWATTR_HIDDEN, show ? 0 : 1))
        InvalidateRenderRegion(object, flags);
}

void VWSelectObject(CKQVWObject* object, BOOL select, ULONG flags)
{
    if (object && object->SetAttributes(VWATTR_SELECTED, select ? 1 : 0))
        InvalidateRenderRegion(object, flags);
}

void VWRedrawObject(CKQVWObject* object, ULONG flags)
{
    if (object)
        InvalidateRenderRegion(object, flags);
}

BOOL VWAppendChild(CKQVWObject* parent, CKQVWObject* child, ULONG flags)
{
    if (!parent || !child)
        return FALSE;
    const BOOL done = parent->AppendChild(child);
    if (done && (flags & 3))
        InvalidateRenderRegion(child, flags);
    return done;
}

// The region is taken and moved into the coordinates of the parent's InvalidateRgn before the
// removal, because a detached child has no parent to pass it up through. Without either of the low
// two flag bits nothing is invalidated.
void VWRemoveChild(CKQVWObject* parent, CKQVWObject* child, ULONG flags)
{
    if (!parent || !child)
        return;
    IEnumVWBOX2D* region = nullptr;
    if (flags & 3) {
        region = child->GetRenderRgn(3);
        if (region) {
            const CVWPoint2d pos = parent->GetPos();
            const tagVWSIZE2D offset{pos.x(), pos.y()};
            region->Offset(&offset);
        }
    }
    // Keeps the child alive through OnReparent, whose Release may drop the last reference held by
    // the tree.
    child->AddRef();
    child->OnReparent(nullptr, 0);
    child->Release();
    if (region) {
        parent->InvalidateRgn(region, flags);
        region->Release();
    }
}

// Collects the children's regions before they are detached and invalidates them through the parent
// in one call afterwards. With no region gathered, the children go without a redraw.
void VWRemoveAllChildren(CKQVWObject* parent, ULONG flags)
{
    if (!parent)
        return;
    IEnumVWBOX2D* gathered = nullptr;
    if (flags & 3) {
        const CVWPoint2d pos = parent->GetPos();
        const tagVWSIZE2D offset{pos.x(), pos.y()};
        for (int i = 0; i < parent->GetNumChildren(); ++i) {
            CKQVWObject* child = parent->ChildIndexToPtr(i);
            if (!child)
                continue;
            IEnumVWBOX2D* region = child->GetRenderRgn(3);
            child->Release();
            if (!region)
                continue;
            region->Offset(&offset);
            if (!gathered) {
                // The first region becomes the collector and keeps its reference until the end;
                // later ones are added to it and released at once.
                gathered = region;
            } else {
                gathered->AddRgn(region);
                region->Release();
            }
        }
    }
    parent->RemoveAllChildren();
    if (gathered) {
        parent->InvalidateRgn(gathered, flags);
        gathered->Release();
    }
}
