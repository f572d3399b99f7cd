#include <pendra/swift_menu.h>

#include <corbel/command_maps.h>
#include <corbel/desktop_accessors.h>

#include <QCursor>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QPainter>
#include <QTimer>

#include <cmath>

CSwiftMenu* CSwiftMenu::m_pTimerOwner = nullptr;
QTimer* CSwiftMenu::m_uTimerID = nullptr;

namespace {

constexpr int kHoverMs = 1000;
constexpr double kLabelRadius = 80;

QFont SwiftLabelFont()
{
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont);
}

// The sector of an angle in degrees.
int SwiftSector(double angle)
{
    if (angle < 12 || angle >= 348)
        return 0;
    static const double upper[] = {78, 102, 168, 192, 258, 282, 348};
    for (int i = 0; i < 7; ++i)
        if (angle < upper[i])
            return i + 1;
    return 0;
}

// The label's angle in radians: the direction's multiple of 45 degrees, with
// the diagonals turned 10 degrees towards the horizontal.
double SwiftLabelAngle(int direction)
{
    const double step = 0.7853981675, turn = 0.1745329261;
    double a = direction * step;
    switch (direction) {
    case 1:
    case 5: a -= turn; break;
    case 3:
    case 7: a += turn; break;
    default: break;
    }
    return a;
}

} // namespace

// ---- Labels ----

CMenuItemUI::CMenuItemUI(QWidget* parent)
    : QWidget(parent, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowTitle(QStringLiteral("!! missing !!"));
    setGeometry(0, 0, 60, 22);
}

void CMenuItemUI::SetItemText(const std::wstring& text)
{
    setWindowTitle(QString::fromStdWString(text));
    const QFontMetrics fm(SwiftLabelFont());
    const int w = std::max(fm.horizontalAdvance(windowTitle()) + 8, 80);
    const int h = std::max(fm.height() + 6, 20);
    const QRect g = geometry();
    const int cx = g.left() + g.width() / 2, cy = g.top() + g.height() / 2;
    // The client area around the present centre, the border of one pixel around it.
    setGeometry(cx - w / 2 - 1, cy - h / 2 - 1, w + 2, h + 2);
    update();
}

void CMenuItemUI::SetCenter(const QPoint& point)
{
    move(point.x() - width() / 2, point.y() - height() / 2);
    update();
}

QPoint CMenuItemUI::GetCenter() const
{
    return {x() + width() / 2, y() + height() / 2};
}

void CMenuItemUI::Select(bool flag)
{
    m_bSelected = flag;
    repaint();
}

void CMenuItemUI::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const COLORREF back = m_bSelected ? 0xD3D5D6 : KQGetBackgroundColor();
    p.fillRect(rect(), QColor(back & 0xFF, (back >> 8) & 0xFF, (back >> 16) & 0xFF));
    p.setPen(Qt::black);
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    p.setFont(SwiftLabelFont());
    const QFontMetrics fm(p.font());
    const QString text = windowTitle();
    p.drawText(width() / 2 - fm.horizontalAdvance(text) / 2, 1 + 3 + fm.ascent(), text);
}

// ---- Menu ----

CSwiftMenu::CSwiftMenu()
{
    if (FAILED(KQGetIKQCmdMapServer2(&m_pCmdMapServer)))
        m_pCmdMapServer = nullptr;
}

CSwiftMenu::~CSwiftMenu()
{
    if (m_pTimerOwner == this)
        KillHoverTimer();
    if (m_pCmdMapServer)
        m_pCmdMapServer->Release();
    ClearItems();
}

bool CSwiftMenu::Prepare(QWidget* window)
{
    m_pWnd = window;
    if (window)
        window->grabMouse();
    ClearItems();
    return true;
}

void CSwiftMenu::Release()
{
    if (m_pTimerOwner == this) {
        m_pCurrent = nullptr;
        KillHoverTimer();
    }
    if (Live() && QWidget::mouseGrabber() == m_pWnd)
        m_pWnd->releaseMouse();
    m_pWnd = nullptr;
    ClearItems();
}

void CSwiftMenu::SetItems(const CSwiftMenuItem* items)
{
    ClearItems();
    m_nLevels = 0;
    if (items)
        m_pRoot = CreateSwiftPointAtLevel(0, items);
}

void CSwiftMenu::ClearItems()
{
    // Nothing may keep pointing into the levels that go.
    m_pCurrent = nullptr;
    if (m_pRoot)
        DestroySwiftPoint(m_pRoot);
    m_pRoot = nullptr;
}

CInternalSwiftPoint* CSwiftMenu::CreateSwiftPointAtLevel(int level, const CSwiftMenuItem* items)
{
    m_nLevels = std::max(m_nLevels, level + 1);
    auto* point = new (std::nothrow) CInternalSwiftPoint;
    if (!point)
        return nullptr;
    point->nLevel = level;
    for (const CSwiftMenuItem* item = items; item && item->nPosition != -1; ++item) {
        // Only the eight directions hold items; any other position is refused.
        if (item->nPosition < 0 || item->nPosition > 7)
            continue;
        auto& slot = point->Items[item->nPosition];
        if (slot.pChild)
            DestroySwiftPoint(slot.pChild);
        slot.bUsed = true;
        slot.item = *item;
        slot.item.szText[63] = 0;
        slot.strText = slot.item.szText;
        slot.pChild = item->pSubItems ? CreateSwiftPointAtLevel(level + 1, item->pSubItems) : nullptr;
    }
    return point;
}

void CSwiftMenu::DestroySwiftPoint(CInternalSwiftPoint* point)
{
    if (!point)
        return;
    for (auto& slot : point->Items) {
        if (!slot.bUsed)
            continue;
        DestroySwiftPoint(slot.pChild);
        delete slot.pWindow;
    }
    delete point;
}

void CSwiftMenu::OnLButtonDown(UINT, const POINT& point)
{
    if (!Live())
        return;
    m_ptDown = point;
    m_pCurrent = m_pRoot;
    m_History.clear();
    m_History.push_back(point);
    if (m_pRoot)
        m_pRoot->nStart = m_pRoot->nBend = 0;
    StartHoverTimer(kHoverMs);
}

void CSwiftMenu::OnMouseMove(UINT, const POINT& point)
{
    if (!Live())
        return;
    m_History.push_back(point);
    if (!m_pCurrent)
        return;
    const int n = static_cast<int>(m_History.size()) - 1;
    if (m_pCurrent->bShown) {
        const int direction = GetPosition(m_pCurrent->nStart, n);
        if (direction >= 0 && m_pCurrent->Items[direction].bUsed)
            SelectItemAtCurrentPoint(direction);
    } else {
        CheckForBends(m_pCurrent->nStart, m_pCurrent->nBend, n);
    }
}

void CSwiftMenu::CheckForBends(int start, int bend, int current)
{
    if (current < 1 || !m_pCurrent || start < 0 || bend < 0)
        return;
    const POINT& b = m_History[static_cast<size_t>(bend)];
    const POINT& c = m_History[static_cast<size_t>(current)];
    const double d = GetAngle(b, c);
    const double e = GetLength(b, c);
    if (e <= 8) {
        if (start != bend && GetPosition(bend, current) == m_pCurrent->nSelected)
            m_pCurrent->nBend = current;
        return;
    }
    m_pCurrent->nBend = current;
    if (m_pCurrent->dFirstAngle < 0) {
        m_pCurrent->dFirstAngle = d;
        const int direction = GetPosition(bend, current);
        if (direction >= 0 && m_pCurrent->Items[direction].bUsed)
            SelectItemAtCurrentPoint(direction);
        return;
    }
    const double delta = std::fabs(d - GetAngle(m_History[static_cast<size_t>(start)], b));
    if (delta > 25.714285714285715 && delta < 334.2857142857143) {
        const int direction = GetPosition(start, bend);
        if (direction < 0 || !m_pCurrent->Items[direction].bUsed)
            return;
        SelectItemAtCurrentPoint(direction);
        CInternalSwiftPoint* child = m_pCurrent->Items[direction].pChild;
        if (child) {
            HideCurrentPoint();
            m_pCurrent = child;
            child->nStart = child->nBend = bend;
        }
    }
}

void CSwiftMenu::SelectItemAtCurrentPoint(int direction)
{
    if (!m_pCurrent || direction == m_pCurrent->nSelected)
        return;
    if (m_pCurrent->nSelected >= 0)
        if (CMenuItemUI* old = m_pCurrent->Items[m_pCurrent->nSelected].pWindow)
            old->Select(false);
    m_pCurrent->nSelected = direction;
    if (direction >= 0)
        if (CMenuItemUI* now = m_pCurrent->Items[direction].pWindow)
            now->Select(true);
    if (m_pTimerOwner == this) {
        KillHoverTimer();
        StartHoverTimer(kHoverMs);
    }
}

bool CSwiftMenu::StartHoverTimer(int milliseconds)
{
    if (m_pTimerOwner)
        return false;
    m_pTimerOwner = this;
    if (!m_uTimerID) {
        m_uTimerID = new QTimer;
        m_uTimerID->setSingleShot(true);
        QObject::connect(m_uTimerID, &QTimer::timeout, &CSwiftMenu::HoverTimerProc);
    }
    m_uTimerID->start(milliseconds);
    return true;
}

void CSwiftMenu::KillHoverTimer()
{
    if (m_uTimerID)
        m_uTimerID->stop();
    m_pTimerOwner = nullptr;
}

void CSwiftMenu::HoverTimerProc()
{
    if (CSwiftMenu* owner = m_pTimerOwner) {
        owner->KillHoverTimer();
        owner->HoverTimeout();
    }
}

void CSwiftMenu::HoverTimeout()
{
    if (!m_pCurrent)
        return;
    POINT centre = m_pCurrent->nBend >= 0 ? m_History[static_cast<size_t>(m_pCurrent->nBend)] : m_ptDown;
    const int selected = m_pCurrent->nSelected;
    if (selected >= 0 && m_pCurrent->Items[selected].pChild) {
        HideCurrentPoint();
        m_pCurrent = m_pCurrent->Items[selected].pChild;
        if (Live()) {
            const QPoint at = m_pWnd->mapFromGlobal(QCursor::pos());
            centre = {at.x(), at.y()};
        }
        m_History.push_back(centre);
        m_pCurrent->nStart = static_cast<int>(m_History.size()) - 1;
    }
    if (!m_pCurrent->bShown)
        ShowCurrentPoint(centre);
    StartHoverTimer(kHoverMs);
}

bool CSwiftMenu::ShowCurrentPoint(const POINT& centre)
{
    if (!m_pCurrent)
        return false;
    if (m_pCurrent->bShown)
        return true;
    m_pCurrent->bShown = true;
    for (int direction = 0; direction < 8; ++direction) {
        auto& slot = m_pCurrent->Items[direction];
        if (!slot.bUsed)
            continue;
        const double a = SwiftLabelAngle(direction);
        const QPoint local(centre.x + static_cast<int>(kLabelRadius * std::cos(a)),
                           centre.y - static_cast<int>(kLabelRadius * std::sin(a)));
        const QPoint screen = Live() ? m_pWnd->mapToGlobal(local) : local;
        if (!slot.pWindow)
            slot.pWindow = new CMenuItemUI(m_pWnd);
        slot.pWindow->SetItemText(slot.strText);
        slot.pWindow->SetCenter(screen);
        slot.pWindow->Select(direction == m_pCurrent->nSelected);
        slot.pWindow->show();
    }
    return true;
}

bool CSwiftMenu::HideCurrentPoint()
{
    if (!m_pCurrent)
        return false;
    if (!m_pCurrent->bShown)
        return true;
    m_pCurrent->bShown = false;
    for (auto& slot : m_pCurrent->Items)
        if (slot.pWindow)
            slot.pWindow->hide();
    return true;
}

void CSwiftMenu::OnLButtonUp(UINT, const POINT&)
{
    if (!Live())
        return;
    m_pCurrent = nullptr;
    if (m_pTimerOwner == this)
        KillHoverTimer();
    GUID cmd = GUID_NULL, set = GUID_NULL;
    for (const CInternalSwiftPoint* level = m_pRoot; level && level->nSelected >= 0;) {
        const auto& slot = level->Items[level->nSelected];
        if (slot.item.pCmdId && slot.item.pCmdSetId) {
            cmd = *slot.item.pCmdId;
            set = *slot.item.pCmdSetId;
        }
        level = slot.pChild;
    }
    // The button is up: the capture goes whether or not a command runs.
    if (QWidget::mouseGrabber() == m_pWnd)
        m_pWnd->releaseMouse();
    if (set == GUID_NULL || !m_pCmdMapServer)
        return;
    ULONG flags = 0;
    if (FAILED(m_pCmdMapServer->QueryCommandState(set, cmd, &flags)) || (flags & 1))
        return;
    IKQCmdMapServer2* server = m_pCmdMapServer;
    server->AddRef();
    Release();
    server->ExecCommand(set, cmd, nullptr);
    server->Release();
}

double CSwiftMenu::GetAngle(const POINT& a, const POINT& b)
{
    double r = std::atan2(static_cast<double>(a.y - b.y), static_cast<double>(b.x - a.x));
    if (r < 0)
        r += 6.28318534;
    return r / 3.14159267 * 180;
}

double CSwiftMenu::GetLength(const POINT& a, const POINT& b)
{
    const double dx = b.x - a.x, dy = b.y - a.y;
    return std::sqrt(dx * dx + dy * dy);
}

int CSwiftMenu::GetPosition(int from, int to) const
{
    if (from < 0 || to < 0 || from >= static_cast<int>(m_History.size()) || to >= static_cast<int>(m_History.size()))
        return -1;
    const POINT& a = m_History[static_cast<size_t>(from)];
    const POINT& b = m_History[static_cast<size_t>(to)];
    if (a.x == b.x && a.y == b.y)
        return -1;
    return SwiftSector(GetAngle(a, b));
}
