/*
 * Routes mouse, menu and drag events from a host window to the UI objects under a root, and turns
 * cursor handles into Qt cursors. The routing state is static, so one location, one mouse owner,
 * one menu owner and one drag owner serve the whole process. Each event is sent to the current
 * owner or the root with its point converted to that object's coordinates; the handlers record
 * what they hit in temporary slots, and the routing code then compares these with the settled
 * slots to send enter and leave calls. Cursor handles are plain integers in which zero means no
 * cursor.
 */
#include <pendra/ui_object.h>

#include <corbel/kq_menu.h>

#include <platform/resource.h>

#include <QCursor>
#include <QPixmap>
#include <QImage>
#include <QGuiApplication>
#include <QTimer>
#include <QToolTip>
#include <QWidget>

#include <cstdint>
#include <vector>
#include <utility>
#include <mutex>
#include <map>

unsigned CUIObject::m_cClients = 0;
CUIObject* CUIObject::m_pMouseLoc = nullptr;
// Candidate location for the move in progress. ManageMouseMove releases it at the end, so whoever
// stores an object here must hand over a reference with it.
CUIObject* CUIObject::m_pMouseLocTemp = nullptr;
CUIObject* CUIObject::m_pMouseOwner = nullptr;
QTimer* CUIObject::m_pMouseOwnerTimer = nullptr;
CUIObject* CUIObject::m_pMenuOwner = nullptr;
CUIObject* CUIObject::m_pDragOwner = nullptr;
// Not reference counted, unlike the owner slots: it is valid only during one drag call, and
// UpdateDragOwner takes a reference when it promotes it to drag owner.
CUIObject* CUIObject::m_pDragTerminus = nullptr;
QWidget* CUIObject::m_hWnd = nullptr;
QWidget* CUIObject::m_pToolTip = nullptr;

namespace {

wchar_t g_tipBuffer[256];

POINT Local(const CUIObject* object, const POINT& screen)
{
    return object->ScreenToThis(screen);
}

void KillTimer()
{
    if (CUIObject::m_pMouseOwnerTimer) {
        CUIObject::m_pMouseOwnerTimer->stop();
        // Deferred deletion matters because a handler reached from this timer's own timeout may
        // release the mouse and so end up here.
        CUIObject::m_pMouseOwnerTimer->deleteLater();
        CUIObject::m_pMouseOwnerTimer = nullptr;
    }
}

void Clear(CUIObject*& slot)
{
    if (CUIObject* o = slot) {
        // The slot is emptied before Release, so code run by the object's destruction finds no
        // pointer to a dying object.
        slot = nullptr;
        o->Release();
    }
}

void HideTip()
{
    if (CUIObject::m_pToolTip) {
        CUIObject::m_pToolTip->setToolTip(QString());
        QToolTip::hideText();
    }
}

} // namespace

int CUIObject::Init()
{
    ++m_cClients;
    return 1;
}

// Balances Init. Only the last client tears the shared state down; an extra call returns 0 and
// leaves the count at zero instead of wrapping it.
int CUIObject::Term()
{
    if (m_cClients == 0)
        return 0;
    if (--m_cClients == 0) {
        KillTimer();
        ReleaseMouseLoc();
        Clear(m_pMouseOwner);
        Clear(m_pMenuOwner);
        Clear(m_pDragOwner);
        m_pDragTerminus = nullptr;
    }
    return 1;
}

void CUIObject::ReleaseMouseLoc()
{
    Clear(m_pMouseLoc);
}

// Fails if there is already an owner, even this same object. The capture holds a reference until
// it is cleared. Without a window the object still becomes owner, but nothing is grabbed and no
// timer starts.
int CUIObject::CaptureMouse(UINT interval)
{
    if (m_pMouseOwner)
        return 0;
    AddRef();
    m_pMouseOwner = this;
    if (QWidget* window = UIGetWindow(this)) {
        window->grabMouse();
        if (interval) {
            m_pMouseOwnerTimer = new QTimer;
            QObject::connect(m_pMouseOwnerTimer, &QTimer::timeout, &CUIObject::MouseTimerProc);
            m_pMouseOwnerTimer->start(static_cast<int>(interval));
        }
    }
    return 1;
}

int CUIObject::ReleaseMouse()
{
    // Read before the slot is cleared, since that may drop the last reference to this object.
    QWidget* window = UIGetWindow(this);
    Clear(m_pMouseOwner);
    KillTimer();
    if (window && QWidget::mouseGrabber() == window)
        window->releaseMouse();
    return 1;
}

// With a null object this asks whether there is any owner; otherwise the object must be the owner
// and its window must be the one holding the grab.
int CUIObject::MouseCaptured(const CUIObject* object)
{
    QWidget* grabber = QWidget::mouseGrabber();
    if (!grabber) {
        // The capture went elsewhere: forget the owner so that the state heals.
        Clear(m_pMouseOwner);
        KillTimer();
        return 0;
    }
    if (!object)
        return m_pMouseOwner ? 1 : 0;
    return object == m_pMouseOwner && UIGetWindow(const_cast<CUIObject*>(object)) == grabber ? 1 : 0;
}

// Repeats a move at the present cursor position while the mouse is captured, so the location is
// re-evaluated even when no mouse events arrive. GetRoot supplies a reference that is released
// here.
void CUIObject::MouseTimerProc()
{
    if (!m_pMouseOwner)
        return;
    CUIObject* root = m_pMouseOwner->GetRoot();
    const QPoint pos = QCursor::pos();
    ManageMouseMove(root, 0, {pos.x(), pos.y()});
    root->Release();
}

int CUIObject::ManageMouseDown(CUIObject* root, int button, UINT keys, UINT extra, const POINT& point)
{
    CUIObject* target = m_pMouseOwner ? m_pMouseOwner : root;
    return target ? target->OnButtonDown(button, keys, extra, Local(target, point)) : 0;
}

int CUIObject::ManageMouseUp(CUIObject* root, int button, UINT keys, const POINT& point)
{
    CUIObject* target = m_pMouseOwner ? m_pMouseOwner : root;
    return target ? target->OnButtonUp(button, keys, Local(target, point)) : 0;
}

// Lets the target handle the move, then settles the location. If no handler stored a candidate,
// the candidate is null and the old location is left with nothing replacing it.
int CUIObject::ManageMouseMove(CUIObject* root, UINT keys, const POINT& point)
{
    int handled = 0;
    if (CUIObject* target = m_pMouseOwner ? m_pMouseOwner : root)
        handled = target->OnMouseMove(keys, Local(target, point));
    if (m_pMouseLocTemp != m_pMouseLoc) {
        if (m_pMouseLoc) {
            m_pMouseLoc->OnMouseLeave();
            // Must come before m_pToolTip is reset, because HideTip works through that pointer.
            HideTip();
            m_hWnd = nullptr;
            m_pToolTip = nullptr;
            ReleaseMouseLoc();
        }
        CUIObject* next = m_pMouseLocTemp;
        if (next) {
            // The location needs a reference of its own, as the candidate's is released at the end
            // of this method.
            next->AddRef();
            m_hWnd = UIGetWindow(next);
            m_pToolTip = UIGetToolTipCtrl(next);
            next->OnMouseEnter();
        }
        m_pMouseLoc = next;
        g_tipBuffer[0] = 0;
        if (!next || !next->GetTip(g_tipBuffer, 256) || !m_pToolTip || !m_hWnd) {
            // With no tip to show the pointer is dropped, so the next change of location has no
            // tip to hide.
            m_pToolTip = nullptr;
        } else {
            // The tip belongs to the location's area; Qt shows it after its own delay.
            const QString text = QString::fromWCharArray(g_tipBuffer);
            m_pToolTip->setToolTip(text);
            if (!text.isEmpty()) {
                const RECT r = UITranslateRectToScreen(next, next->GetThisRect());
                // showText takes its position in screen coordinates but its rectangle in the
                // widget's, hence the mapping. The tip goes away once the cursor leaves that
                // rectangle.
                const QPoint at = m_pToolTip->mapFromGlobal(QPoint(r.left, r.top));
                m_pToolTip->setToolTipDuration(-1);
                QToolTip::showText(QPoint(point.x, point.y), text, m_pToolTip,
                                   QRect(at, QSize(r.right - r.left, r.bottom - r.top)));
            }
        }
    }
    Clear(m_pMouseLocTemp);
    return handled;
}

// The object's own choice for this point comes first, then its cursor property. A result of 0
// means neither gave one and the window's cursor was left alone.
int CUIObject::ManageMouseCursor(const POINT& point)
{
    if (!m_pMouseLoc)
        return 0;
    UICURSOR cursor = m_pMouseLoc->GetCursor(Local(m_pMouseLoc, point));
    if (!cursor) {
        tagUIPropVal v{};
        if (m_pMouseLoc->GetProperty(UIPROP_CURSOR, &v, UIDEPTH_ALL))
            cursor = static_cast<UICURSOR>(v.lVal);
    }
    if (!cursor)
        return 0;
    if (m_hWnd)
        m_hWnd->setCursor(UICursorAsQCursor(cursor));
    return 1;
}

// Skipped during a capture, as is the matching leave, so the location is not notified while an
// owner receives the moves.
void CUIObject::ManageMouseEnter()
{
    if (m_pMouseLoc && !m_pMouseOwner)
        m_pMouseLoc->OnMouseEnter();
}

void CUIObject::ManageMouseLeave()
{
    if (m_pMouseLoc && !m_pMouseOwner)
        m_pMouseLoc->OnMouseLeave();
}

// Takes the point in the object's coordinates. The object stays menu owner after the menu closes,
// until another popup or the final Term replaces it.
int CUIObject::ManagePopupMenu(CUIObject* object, CKqMenu& menu, UINT, const POINT& point)
{
    if (!object)
        return 0;
    QWidget* window = UIGetWindow(object);
    const POINT screen = object->ThisToScreen(point);
    // Referenced before the old owner is cleared: if both are the same object, clearing first
    // could destroy it.
    object->AddRef();
    Clear(m_pMenuOwner);
    m_pMenuOwner = object;
    object->OnMenuFilter(menu);
    if (!window)
        return 0;
    window->unsetCursor();
    // The host window has no command messages to pass on: the chosen command goes to the menu's
    // owner here, as the host would pass it.
    if (const UINT command = KQTrackPopupMenu(menu.GetSafeHmenu(), screen, window))
        ManageMenuCommand(command);
    return 0;
}

int CUIObject::ManageMenuCommand(UINT command)
{
    return m_pMenuOwner ? m_pMenuOwner->OnMenuCommand(command) : 0;
}

// The first object to accept during a drag call wins; later ones get 0.
int CUIObject::AcceptDrag()
{
    if (m_pDragTerminus)
        return 0;
    m_pDragTerminus = this;
    return 1;
}

// Compares the object that accepted in this call with the owner. If they differ, the old owner is
// told of the leave before its reference goes. If nobody accepted, the drag has no owner.
void CUIObject::UpdateDragOwner()
{
    if (m_pDragTerminus != m_pDragOwner) {
        if (m_pDragOwner) {
            m_pDragOwner->OnDragLeave();
            Clear(m_pDragOwner);
        }
        if (m_pDragTerminus) {
            m_pDragTerminus->AddRef();
            m_pDragOwner = m_pDragTerminus;
        }
    }
    m_pDragTerminus = nullptr;
}

int CUIObject::ManageDragEnter(CUIObject* root, const QMimeData* data, UINT keys, const POINT& point)
{
    if (!root || !data)
        return 0;
    if (m_pDragOwner) {
        m_pDragOwner->OnDragLeave();
        Clear(m_pDragOwner);
    }
    m_pDragTerminus = nullptr;
    const int effect = root->OnDragEnter(data, keys, Local(root, point));
    UpdateDragOwner();
    return effect;
}

int CUIObject::ManageDragOver(CUIObject* root, const QMimeData* data, UINT keys, const POINT& point)
{
    if (!root || !data)
        return 0;
    // Acceptance does not carry over: an object must accept again on every call or it loses the
    // drag.
    m_pDragTerminus = nullptr;
    const POINT p = Local(root, point);
    // Only a root that already owns the drag gets OnDragOver. While another object owns it, the
    // root gets OnDragEnter each time.
    const int effect = root == m_pDragOwner ? root->OnDragOver(data, keys, p) : root->OnDragEnter(data, keys, p);
    UpdateDragOwner();
    return effect;
}

void CUIObject::ManageDragLeave(CUIObject*)
{
    if (m_pDragOwner)
        m_pDragOwner->OnDragLeave();
    Clear(m_pDragOwner);
}

int CUIObject::ManageDrop(CUIObject*, const QMimeData* data, int effect, const POINT& point)
{
    return m_pDragOwner ? m_pDragOwner->OnDrop(data, effect, Local(m_pDragOwner, point)) : 0;
}

UICURSOR UILoadStdKQCursor(int which)
{
    static const Qt::CursorShape shapes[] = {Qt::OpenHandCursor, Qt::ClosedHandCursor, Qt::PointingHandCursor,
                                             Qt::CrossCursor,    Qt::SizeAllCursor,    Qt::UpArrowCursor};
    if (which < 0 || which > 5)
        return 0;
    // Shifted by one because Qt's arrow shape is 0, which would read as no cursor. For example,
    // which = 3 picks the cross, shape 2, and yields handle 3.
    return static_cast<UICURSOR>(shapes[which]) + 1;
}

UICURSOR UILoadStdCursor(LPCWSTR name)
{
    static const struct {
        UINT number;
        Qt::CursorShape shape;
    } system[] = {{32512, Qt::ArrowCursor},      {32513, Qt::IBeamCursor},    {32514, Qt::WaitCursor},
                  {32515, Qt::CrossCursor},      {32516, Qt::UpArrowCursor},  {32642, Qt::SizeFDiagCursor},
                  {32643, Qt::SizeBDiagCursor},  {32644, Qt::SizeHorCursor},  {32645, Qt::SizeVerCursor},
                  {32646, Qt::SizeAllCursor},    {32648, Qt::ForbiddenCursor}, {32649, Qt::PointingHandCursor},
                  {32650, Qt::BusyCursor},       {32651, Qt::WhatsThisCursor}};
    // Only integer identifiers packed into the pointer are accepted; a pointer to a real string
    // yields 0.
    if (!name || !IS_INTRESOURCE(name))
        return 0;
    const auto number = static_cast<UINT>(reinterpret_cast<std::uintptr_t>(name));
    for (const auto& cursor : system)
        if (cursor.number == number)
            return static_cast<UICURSOR>(cursor.shape) + 1;
    return 0;
}

namespace {

// Cursors loaded from modules' resources, numbered after the system's shapes. A cursor is loaded
// once per module and resource and kept for the process.
constexpr UICURSOR kFirstUserCursor = 0x1000;

// The lock guards both containers. Cursors are only ever appended, because a handle is its index
// plus the first user number: the third one loaded gets 0x1002.
struct UserCursors {
    std::mutex lock;
    std::map<std::pair<HINSTANCE, UINT>, UICURSOR> loaded;
    std::vector<QCursor> cursors;
};

UserCursors& LoadedUserCursors()
{
    static UserCursors* cursors = new UserCursors; // kept: widgets may ask for them during teardown
    return *cursors;
}

} // namespace

UICURSOR UILoadUsrCursor(HINSTANCE module, UINT number)
{
    UserCursors& user = LoadedUserCursors();
    std::lock_guard hold(user.lock);
    if (const auto found = user.loaded.find({module, number}); found != user.loaded.end())
        return found->second;
    platform::CursorResource resource;
    // Failures are not remembered, so a later call for the same resource searches again.
    if (!platform::FindCursorResource(module, number, resource))
        return 0;
    constexpr LONG largest = 256;
    // These checks keep the copy below within the pixel array: a 32 by 32 cursor must bring
    // exactly 1024 pixels. The size limit also keeps the index arithmetic small, and the hot spot
    // must lie inside the picture.
    if (resource.width <= 0 || resource.height <= 0 || resource.width > largest || resource.height > largest ||
        resource.pixels.size() != static_cast<std::size_t>(resource.width) * static_cast<std::size_t>(resource.height) ||
        resource.hotX < 0 || resource.hotY < 0 || resource.hotX >= resource.width || resource.hotY >= resource.height)
        return 0;
    QImage picture(resource.width, resource.height, QImage::Format_ARGB32);
    for (LONG y = 0; y < resource.height; ++y)
        for (LONG x = 0; x < resource.width; ++x)
            picture.setPixel(x, y, resource.pixels[static_cast<std::size_t>(y * resource.width + x)]);
    user.cursors.emplace_back(QPixmap::fromImage(picture), resource.hotX, resource.hotY);
    const UICURSOR cursor = kFirstUserCursor + static_cast<UICURSOR>(user.cursors.size()) - 1;
    user.loaded.emplace(std::make_pair(module, number), cursor);
    return cursor;
}

// Reverses the handle numbering. Zero, negative and unknown user handles become the arrow.
QCursor UICursorAsQCursor(UICURSOR cursor)
{
    if (cursor >= kFirstUserCursor) {
        UserCursors& user = LoadedUserCursors();
        std::lock_guard hold(user.lock);
        const auto index = static_cast<std::size_t>(cursor - kFirstUserCursor);
        // Returned as a copy made under the lock, since a later load may move the vector's
        // elements.
        if (index < user.cursors.size())
            return user.cursors[index];
        return QCursor(Qt::ArrowCursor);
    }
    return cursor > 0 ? QCursor(static_cast<Qt::CursorShape>(cursor - 1)) : QCursor(Qt::ArrowCursor);
}

// Only the sign of the code counts: positive pushes a wait cursor, negative pops one, zero
// reapplies it if one is active. The count ensures that surplus negative calls do not pop override
// cursors set elsewhere.
void UIDoWaitCursor(int code)
{
    static int waiting = 0;
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    if (code > 0) {
        ++waiting;
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    } else if (code < 0) {
        if (waiting > 0) {
            --waiting;
            QGuiApplication::restoreOverrideCursor();
        }
    } else if (waiting > 0) {
        QGuiApplication::changeOverrideCursor(QCursor(Qt::WaitCursor));
    }
}

// Falls back to the arrow's handle, 1, when the property is missing or zero, so callers do not
// receive 0.
UICURSOR UIGetCursorForm(CUIObject* object, unsigned long depth)
{
    tagUIPropVal v{};
    if (object && object->GetProperty(UIPROP_CURSOR, &v, depth) && v.lVal)
        return static_cast<UICURSOR>(v.lVal);
    return static_cast<UICURSOR>(Qt::ArrowCursor) + 1;
}

UICURSOR UISetCursorForm(CUIObject* object, HINSTANCE module, UINT number)
{
    // If loading fails, the zero handle is still stored, which replaces the earlier cursor with
    // none.
    return object ? UISetCursorForm(object, UILoadUsrCursor(module, number)) : 0;
}

// Returns the cursor just passed in, not the previous one.
UICURSOR UISetCursorForm(CUIObject* object, UICURSOR cursor)
{
    if (!object)
        return 0;
    tagUIPropVal v{};
    v.lVal = cursor;
    object->SetProperty(UIPROP_CURSOR, v);
    return cursor;
}
