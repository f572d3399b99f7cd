// The toolbar button: sizes in units, the three faces, the mouse and drag
// handling, and the command button bound to one command.
#include "toolbars/command_texts.h"
#include "toolbars/toolbar_support.h"

#include <ctrl/module.h>
#include <ctrl/toolbar_button.h>

#include <corbel/image_files.h>

#include <oskel/operations.h>

#include <wickel/edit.h>
#include <wickel/image_list.h>
#include <wickel/windows.h>

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

namespace {

// GetIconFromBitmap compares pixels with this colour and ignores alpha; CreateStateIcon blends
// toward the same three values.
constexpr COLORREF kIconKey = RGB(171, 168, 166);
constexpr DWORD KQ_WS_CHILD_STYLE = 0x40000000;

// One process-wide guard: a size-class change re-evaluates the mode only once.
bool g_reevaluatingMode = false;

// A null or unreadable bitmap counts as 0 by 0, so callers need no check of their own.
SIZE BitmapSize(HBITMAP bitmap)
{
    BITMAP info{};
    if (!bitmap || GetObjectW(bitmap, sizeof(info), &info) == 0)
        return {0, 0};
    return {info.bmWidth, info.bmHeight};
}


// GetIconInfo hands out two new bitmaps that the caller must delete, and CreateIconIndirect copies
// what it is given, so both are deleted whether or not the copy was made.
HICON CopyIcon(HICON icon)
{
    ICONINFO info{};
    if (!GetIconInfo(icon, &info))
        return nullptr;
    HICON copy = CreateIconIndirect(&info);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    return copy;
}

} // namespace

// The three message numbers are fetched while static objects are initialised, so KqCtrlGetGlobals
// must be usable that early.
const UINT CKQToolbarButton::m_WM_KQCHILDRESIZED = KqCtrlGetGlobals().msgChildResized;
const UINT CKQToolbarButton::s_WM_KQTOOLBAR_CONTROL_MOUSEENTER = KqCtrlGetGlobals().msgToolbarControlMouseEnter;
const UINT CKQToolbarButton::s_WM_KQTOOLBAR_CONTROL_MOUSELEAVE = KqCtrlGetGlobals().msgToolbarControlMouseLeave;

// Unit sizes are in pixels, while the button sizes below count units. The default small size of 2
// by 1 units is thus 44 by 22 pixels, and the medium one of 3 by 1 is 81 by 28.
const SIZE CKQToolbarButton::KQBUTTON_SMALL_UNITSIZE{22, 22};
const SIZE CKQToolbarButton::KQBUTTON_MEDIUM_UNITSIZE{27, 28};
const SIZE CKQToolbarButton::KQBUTTON_LARGE_UNITSIZE{50, 50};
const CKQButtonSize CKQToolbarButton::KQBUTTON_SMALL_MINBUTTONSIZE{1, 1};
const CKQButtonSize CKQToolbarButton::KQBUTTON_SMALL_MAXBUTTONSIZE{6, 1};
const CKQButtonSize CKQToolbarButton::KQBUTTON_SMALL_DEFBUTTONSIZE{2, 1};
const CKQButtonSize CKQToolbarButton::KQBUTTON_MEDIUM_MINBUTTONSIZE{1, 1};
const CKQButtonSize CKQToolbarButton::KQBUTTON_MEDIUM_MAXBUTTONSIZE{3, 1};
const CKQButtonSize CKQToolbarButton::KQBUTTON_MEDIUM_DEFBUTTONSIZE{3, 1};
const CKQButtonSize CKQToolbarButton::KQBUTTON_LARGE_MINBUTTONSIZE{1, 1};
const CKQButtonSize CKQToolbarButton::KQBUTTON_LARGE_MAXBUTTONSIZE{2, 1};
const CKQButtonSize CKQToolbarButton::KQBUTTON_LARGE_DEFBUTTONSIZE{2, 1};

CKQToolbarButton::CKQToolbarButton(QWidget* parent) : QAbstractButton(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent); // the background is never erased
    // Without tracking, Qt reports moves only while a mouse button is held, and both the hover
    // face and the mouse-enter message depend on plain moves.
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
    // The widget is the window: what a window's creation does happens here.
    ResetButtonTheme();
    m_dragStarter.SetOwner(GetSafeHwnd());
    // A click tells the parent through WM_COMMAND with the button's id, as a push button does.
    connect(this, &QAbstractButton::clicked, this, [this] {
        // The parent is looked up at each click because Create may have changed it. Masking the id
        // to 16 bits keeps the high word, where WM_COMMAND carries the notification code, at 0.
        if (const HWND parent = parentWidget() ? KQCtlFindWindow(parentWidget()) : nullptr)
            KQCtlPostMessage(parent, KQ_WM_COMMAND, static_cast<WPARAM>(KQCtlGetDlgCtrlID(GetSafeHwnd()) & 0xFFFF),
                             reinterpret_cast<LPARAM>(GetSafeHwnd()));
    });
}

CKQToolbarButton::~CKQToolbarButton()
{
    // A parent that was told of the mouse entering is also told that it left, even if the button
    // goes while hovered.
    if (m_bTracking)
        OnMouseLeave();
    DestroyHIcon(&m_hIcon);
    DestroyHIcon(&m_hDisabledIcon);
    if (m_hStylish)
        DeleteObject(m_hStylish);
}

HWND CKQToolbarButton::GetSafeHwnd() const
{
    return KQCtlWindowFromWidget(const_cast<CKQToolbarButton*>(this));
}

// The rectangle is ignored: size comes from units, here 2 by 1, and placement is left to the
// parent.
BOOL CKQToolbarButton::Create(const wchar_t* text, DWORD style, const RECT&, QWidget* parent, UINT id)
{
    return Create(text, KQCOMMANDTOOLBAR_BUTTONMODE_ICON, style, CKQButtonSize(2, 1), parent, id);
}

BOOL CKQToolbarButton::Create(const wchar_t* text, DWORD style, const CKQButtonSize& size, QWidget* parent, UINT id)
{
    return Create(text, KQCOMMANDTOOLBAR_BUTTONMODE_ICON, style, size, parent, id);
}

BOOL CKQToolbarButton::Create(const wchar_t* text, KQCOMMANDTOOLBAR_BUTTONMODE mode, DWORD style,
                              const CKQButtonSize& size, QWidget* parent, UINT id)
{
    // A null parent keeps the one given to the constructor.
    if (parent)
        setParent(parent);
    setText(QString::fromWCharArray(text ? text : L""));
    const HWND window = GetSafeHwnd();
    KQCtlSetDlgCtrlID(window, static_cast<int>(id));
    m_style = style;
    KQCtlSetWindowStyle(window, style);
    m_dragStarter.SetOwner(window);
    ResetButtonTheme();
    // The mode goes first: SetDisplayMode applies the limits of the size class and would otherwise
    // overwrite the size asked for by the caller.
    SetDisplayMode(mode);
    SetButtonSize(size, m_maxSize);
    ResetButtonTheme();
    // Shown last, so that the button first appears with its final text, mode and size.
    if (style & KQ_WS_VISIBLE)
        show();
    return TRUE;
}

// ---- Modes ---------------------------------------------------------------------------

KQCOMMANDTOOLBAR_BUTTONMODE CKQToolbarButton::GetAvailableDisplayMode(int mode) const
{
    // Falls back from stylish to icon to text, and ends because the icon case always returns. The
    // icon has to fit the widget's present size: a 32 by 32 icon on a 44 by 22 button gives text,
    // since 22 is less than 32.
    for (;;) {
        switch (mode) {
        case KQCOMMANDTOOLBAR_BUTTONMODE_TEXT: return KQCOMMANDTOOLBAR_BUTTONMODE_TEXT;
        case KQCOMMANDTOOLBAR_BUTTONMODE_ICON:
            return m_hIcon && width() >= m_iconSize.cx && height() >= m_iconSize.cy ? KQCOMMANDTOOLBAR_BUTTONMODE_ICON
                                                                                    : KQCOMMANDTOOLBAR_BUTTONMODE_TEXT;
        case KQCOMMANDTOOLBAR_BUTTONMODE_STYLISH:
            if (m_bHasStylish)
                return KQCOMMANDTOOLBAR_BUTTONMODE_STYLISH;
            mode = KQCOMMANDTOOLBAR_BUTTONMODE_ICON;
            break;
        default: mode = KQCOMMANDTOOLBAR_BUTTONMODE_ICON; break;
        }
    }
}

HRESULT CKQToolbarButton::SetDisplayMode(KQCOMMANDTOOLBAR_BUTTONMODE mode)
{
    // A mode outside the three is refused before anything changes.
    if (mode < KQCOMMANDTOOLBAR_BUTTONMODE_TEXT || mode > KQCOMMANDTOOLBAR_BUTTONMODE_STYLISH)
        return E_UNEXPECTED;
    // The wish is kept apart from the mode in use, so a button that had to fall back to text can
    // return to its icon once that fits or arrives.
    m_preferredMode = mode;
    m_currentMode = GetAvailableDisplayMode(mode);
    // The limits depend on the mode just chosen. This call comes back into SetDisplayMode once
    // through the guard in SetButtonSize, and the nested pass may settle on another mode because
    // the widget has been resized by then.
    SetButtonSize(m_sizeClass);
    SizeToContent();
    update();
    return S_OK;
}

// ---- Sizes ---------------------------------------------------------------------------

HRESULT CKQToolbarButton::VerifyAndFixButtonSize(CKQButtonSize* size)
{
    if (!size)
        return E_POINTER;
    // The copy tells whether clamping changed anything. S_FALSE still counts as success, so
    // callers that test only FAILED go on with the corrected value.
    const CKQButtonSize before = *size;
    size->x = std::clamp(size->x, KQBUTTON_MIN_X_SIZE, KQBUTTON_MAX_X_SIZE);
    size->y = std::clamp(size->y, KQBUTTON_MIN_Y_SIZE, KQBUTTON_MAX_Y_SIZE);
    return before == *size ? S_OK : S_FALSE;
}

HRESULT CKQToolbarButton::VerifyAndFixUnitSize(SIZE* size)
{
    if (!size)
        return E_POINTER;
    const SIZE before = *size;
    size->cx = std::clamp(size->cx, KQBUTTON_MIN_X_UNIT_SIZE, KQBUTTON_MAX_X_UNIT_SIZE);
    size->cy = std::clamp(size->cy, KQBUTTON_MIN_Y_UNIT_SIZE, KQBUTTON_MAX_Y_UNIT_SIZE);
    return before.cx == size->cx && before.cy == size->cy ? S_OK : S_FALSE;
}

CKQButtonSize CKQToolbarButton::MinButtonSize(const CKQButtonSize& a, const CKQButtonSize& b)
{
    return {std::min(a.x, b.x), std::min(a.y, b.y)};
}

CKQButtonSize CKQToolbarButton::MaxButtonSize(const CKQButtonSize& a, const CKQButtonSize& b)
{
    return {std::max(a.x, b.x), std::max(a.y, b.y)};
}

// For a size class outside the three the present limits are returned, so setting them again
// changes nothing.
CKQButtonSize CKQToolbarButton::GetMinButtonSize(KQCOMMANDTOOLBAR_BUTTONMODE mode, KQCOMMANDTOOLBAR_BUTTONSIZE size)
{
    const bool text = mode == KQCOMMANDTOOLBAR_BUTTONMODE_TEXT;
    switch (size) {
    // Thin buttons start from the default size, not the minimum, so they are at least 2 units or
    // 44 pixels wide.
    case KQCOMMANDTOOLBAR_BUTTONSIZE_THIN: return KQBUTTON_SMALL_DEFBUTTONSIZE;
    case KQCOMMANDTOOLBAR_BUTTONSIZE_NORMAL:
        // Text gets the maximum as its minimum too, which fixes the width at 3 units of 27 pixels,
        // or 81, whatever the caption.
        return text ? KQBUTTON_MEDIUM_MAXBUTTONSIZE : KQBUTTON_MEDIUM_MINBUTTONSIZE;
    case KQCOMMANDTOOLBAR_BUTTONSIZE_LARGE: return text ? KQBUTTON_LARGE_MAXBUTTONSIZE : KQBUTTON_LARGE_MINBUTTONSIZE;
    default: return m_minSize;
    }
}

CKQButtonSize CKQToolbarButton::GetMaxButtonSize(KQCOMMANDTOOLBAR_BUTTONMODE mode, KQCOMMANDTOOLBAR_BUTTONSIZE size)
{
    const bool text = mode == KQCOMMANDTOOLBAR_BUTTONMODE_TEXT;
    switch (size) {
    case KQCOMMANDTOOLBAR_BUTTONSIZE_THIN: return KQBUTTON_SMALL_MAXBUTTONSIZE;
    case KQCOMMANDTOOLBAR_BUTTONSIZE_NORMAL: return KQBUTTON_MEDIUM_MAXBUTTONSIZE;
    // For anything but text the maximum equals the minimum of 1 by 1, so a large icon button is
    // one square of 50 by 50 pixels.
    case KQCOMMANDTOOLBAR_BUTTONSIZE_LARGE: return text ? KQBUTTON_LARGE_MAXBUTTONSIZE : KQBUTTON_LARGE_MINBUTTONSIZE;
    default: return m_maxSize;
    }
}

SIZE CKQToolbarButton::GetButtonUnitSize(KQCOMMANDTOOLBAR_BUTTONMODE, KQCOMMANDTOOLBAR_BUTTONSIZE size)
{
    switch (size) {
    case KQCOMMANDTOOLBAR_BUTTONSIZE_THIN: return KQBUTTON_SMALL_UNITSIZE;
    case KQCOMMANDTOOLBAR_BUTTONSIZE_NORMAL: return KQBUTTON_MEDIUM_UNITSIZE;
    case KQCOMMANDTOOLBAR_BUTTONSIZE_LARGE: return KQBUTTON_LARGE_UNITSIZE;
    default: return m_unitSize;
    }
}

HRESULT CKQToolbarButton::GetButtonUnitSize(SIZE* size) const
{
    if (!size)
        return E_POINTER;
    *size = m_unitSize;
    return S_OK;
}

HRESULT CKQToolbarButton::SetButtonUnitSize(SIZE size)
{
    // Clamped in place rather than refused, so an extreme unit size is corrected without an error.
    VerifyAndFixUnitSize(&size);
    m_unitSize = size;
    return SizeToContent();
}

HRESULT CKQToolbarButton::SetButtonSize(CKQButtonSize minimum, CKQButtonSize maximum)
{
    // Both limits are clamped before they are compared, and nothing is stored until the pair has
    // passed, so a refused call leaves the old limits in force.
    VerifyAndFixButtonSize(&minimum);
    VerifyAndFixButtonSize(&maximum);
    if (maximum.x < minimum.x || maximum.y < minimum.y)
        return E_INVALIDARG;
    m_minSize = minimum;
    m_maxSize = maximum;
    return SizeToContent();
}

HRESULT CKQToolbarButton::SetButtonSize(KQCOMMANDTOOLBAR_BUTTONSIZE size)
{
    m_sizeClass = size;
    HRESULT hr = SetButtonSize(GetMinButtonSize(m_currentMode, size), GetMaxButtonSize(m_currentMode, size));
    if (FAILED(hr))
        return hr;
    if (FAILED(hr = SetButtonUnitSize(GetButtonUnitSize(m_currentMode, size))))
        return hr;
    // After a resize the icon may now fit: the preferred mode is tried again once.
    if (!g_reevaluatingMode) {
        // The flag stops the recursion between this method and SetDisplayMode, and is shared:
        // while it is set no button tries its preferred mode again. Example: a text button with a
        // 32 by 32 icon goes from thin to large. It first becomes 100 by 50 as text; the retry
        // finds that the icon fits, switches to icon mode and shrinks the button to 50 by 50.
        g_reevaluatingMode = true;
        SetDisplayMode(m_preferredMode);
        g_reevaluatingMode = false;
    }
    return S_OK;
}

HRESULT CKQToolbarButton::GetButtonSize(CKQButtonSize* minimum, CKQButtonSize* maximum)
{
    if (minimum)
        *minimum = m_minSize;
    if (maximum)
        *maximum = m_maxSize;
    // S_FALSE means that neither limit was asked for.
    return minimum || maximum ? S_OK : S_FALSE;
}

HRESULT CKQToolbarButton::GetContentSize(SIZE* size)
{
    if (!size)
        return E_POINTER;
    switch (m_currentMode) {
    case KQCOMMANDTOOLBAR_BUTTONMODE_ICON: *size = m_iconSize; return S_OK;
    case KQCOMMANDTOOLBAR_BUTTONMODE_STYLISH: *size = {m_stylishCellX, m_stylishCellY}; return S_OK;
    case KQCOMMANDTOOLBAR_BUTTONMODE_TEXT: {
        *size = {0, 0};
        // Only the theme can measure the caption, so without one the text counts as 0 by 0.
        if (m_pTheme)
            m_pTheme->GetTextSize(text().toStdWString().c_str(), size);
        return S_OK;
    }
    default: return E_UNEXPECTED;
    }
}

HRESULT CKQToolbarButton::GetContentButtonSize(CKQButtonSize* size)
{
    if (!size)
        return E_POINTER;
    SIZE content{0, 0};
    const HRESULT hr = GetContentSize(&content);
    if (FAILED(hr))
        return hr;
    // Raised to at least 1 so that a zero unit size cannot cause a division by zero.
    const LONG unitX = std::max<LONG>(1, m_unitSize.cx);
    const LONG unitY = std::max<LONG>(1, m_unitSize.cy);
    size->x = static_cast<UINT>(std::max<LONG>(0, content.cx) / unitX);
    size->y = static_cast<UINT>(std::max<LONG>(0, content.cy) / unitY);
    // The division rounds down, so one unit is added to hold the rest. An icon 32 wide in units of
    // 22 gives 1 + 1 = 2 units, or 44 pixels. An exact multiple gets a spare unit as well: 44
    // gives 3. A stylish cell is the whole face and needs no such room.
    if (m_currentMode != KQCOMMANDTOOLBAR_BUTTONMODE_STYLISH) {
        ++size->x;
        ++size->y;
    }
    return S_OK;
}

HRESULT CKQToolbarButton::SizeToContent()
{
    if (m_currentMode == KQCOMMANDTOOLBAR_BUTTONMODE_STYLISH) {
        // The strip's cell dictates the size in pixels; units and limits play no part.
        resize(m_stylishCellX, m_stylishCellY);
        return S_OK;
    }
    CKQButtonSize units;
    GetContentButtonSize(&units);
    // The maximum is applied first and the minimum last, so the minimum would win a conflict. A
    // caption of 70 by 14 pixels in a thin button gives 4 by 1 units, which lies between 2 and 6,
    // so the button becomes 88 by 22.
    units = MaxButtonSize(m_minSize, MinButtonSize(units, m_maxSize));
    VerifyAndFixButtonSize(&units);
    resize(static_cast<int>(m_unitSize.cx * static_cast<LONG>(units.x)),
           static_cast<int>(m_unitSize.cy * static_cast<LONG>(units.y)));
    return S_OK;
}

// ---- Faces ---------------------------------------------------------------------------

void CKQToolbarButton::SetButtonIcon(HICON icon)
{
    // The button owns the icon it is given and destroys it here on the next call or in its
    // destructor, so callers must not destroy it themselves.
    DestroyHIcon(&m_hIcon);
    DestroyHIcon(&m_hDisabledIcon);
    m_hIcon = icon;
    if (icon) {
        GetIconSize(icon, &m_iconSize);
        // Made in advance so that painting need not build it. If this fails the handle stays null
        // and GetButtonIcon returns the normal icon for the disabled states too.
        CreateStateIcon(icon, KQBUTTONSTATE_DISABLEDUP, &m_hDisabledIcon);
    } else {
        m_iconSize = {0, 0};
    }
    // Gaining or losing an icon changes which modes are possible, so the preferred one is tried
    // again.
    SetDisplayMode(m_preferredMode);
}

HICON CKQToolbarButton::GetButtonIcon()
{
    const KQButtonState state = GetButtonState(0);
    if (m_hDisabledIcon && (state == KQBUTTONSTATE_DISABLEDUP || state == KQBUTTONSTATE_DISABLEDDOWN))
        return m_hDisabledIcon;
    return m_hIcon;
}

HRESULT CKQToolbarButton::SetStylishBitmap(HBITMAP strip)
{
    // As with the icon, the button owns the strip: the old one is deleted here and the last one in
    // the destructor.
    if (m_hStylish)
        DeleteObject(m_hStylish);
    m_hStylish = strip;
    if (strip) {
        const SIZE size = BitmapSize(strip);
        m_bHasStylish = TRUE;
        // The strip holds one cell per button state side by side, all as high as the strip. Pixels
        // left over by the division are never drawn.
        m_stylishCellX = size.cx / KQBUTTONSTATE_COUNT;
        m_stylishCellY = size.cy;
        // Converted once here, so that painting only copies a part of it.
        m_stylishImage = KQCtlImageFromBitmap(strip);
    } else {
        m_bHasStylish = FALSE;
        m_stylishCellX = 0;
        m_stylishCellY = 0;
        m_stylishImage = QImage();
    }
    SetDisplayMode(m_preferredMode);
    update();
    return S_OK;
}

HRESULT CKQToolbarButton::SetButtonTheme(CKQButtonTheme* theme)
{
    if (!theme)
        return E_POINTER;
    // The theme is borrowed, not owned, so it must outlive the button. Those from GetTheme do, as
    // they stay in a static array.
    m_pTheme = theme;
    update();
    return S_OK;
}

void CKQToolbarButton::ResetButtonTheme()
{
    SetButtonTheme(GetDefaultTheme());
}

void CKQToolbarButton::SetOnDragOverButtonTheme()
{
    SetButtonTheme(GetOnDragOverTheme());
}

CKQButtonTheme* CKQToolbarButton::GetDefaultTheme()
{
    return GetTheme(KQTOOLBARBUTTON_THEME_DEFAULT);
}

CKQButtonTheme* CKQToolbarButton::GetOnDragOverTheme()
{
    return GetTheme(KQTOOLBARBUTTON_THEME_ONDRAGOVER);
}

CKQButtonTheme* CKQToolbarButton::GetTheme(KQTOOLBARBUTTON_THEME theme)
{
    // All four are made at the first request and live until the library unloads.
    static const std::array<std::unique_ptr<CKQDefaultButtonTheme>, 4> themes = [] {
        // The position in this array is the index worked out below, so the order must match the
        // values of the theme enumeration.
        return std::array<std::unique_ptr<CKQDefaultButtonTheme>, 4>{
            std::make_unique<CKQDefaultButtonTheme>(L"Toolbars\\Buttons"),
            std::make_unique<CKQDefaultButtonTheme>(L"Toolbars\\ButtonsOnDragOver"),
            std::make_unique<CKQDefaultButtonTheme>(L"Toolbars\\MenuButtonDefault"),
            std::make_unique<CKQDefaultButtonTheme>(L"Toolbars\\MenuButtonOnDragOver")};
    }();
    // Values outside 1 to 3 fall back to the first theme instead of reading past the array.
    const int index = theme >= 1 && theme <= 3 ? static_cast<int>(theme) : 0;
    return themes[static_cast<std::size_t>(index)].get();
}

void CKQToolbarButton::SetPushedState(BOOL pushed)
{
    // This flag outlasts the mouse press, unlike Qt's own down state; GetButtonState shows the
    // button as down if either is set.
    m_bPushed = pushed;
    update();
}

BOOL CKQToolbarButton::ModifyStyle(DWORD remove, DWORD add, UINT)
{
    // Bits are removed before others are added, so a bit named in both ends up set. Style 5 with 1
    // removed and 2 added gives 6.
    const DWORD style = (m_style & ~remove) | add;
    if (style == m_style)
        return FALSE;
    m_style = style;
    KQCtlSetWindowStyle(GetSafeHwnd(), style);
    update();
    return TRUE;
}

BOOL CKQToolbarButton::PointInButton(POINT point) const
{
    return rect().contains(point.x, point.y) ? TRUE : FALSE;
}

void CKQToolbarButton::SetHover(POINT point)
{
    const BOOL hover = PointInButton(point);
    // Called on every mouse move, so it repaints only when the pointer crosses the edge.
    if (hover == m_bHover)
        return;
    m_bHover = hover;
    update();
}

BOOL CKQToolbarButton::IsParentWindowEnabled() const
{
    return parentWidget() && parentWidget()->isEnabled() ? TRUE : FALSE;
}

KQButtonState CKQToolbarButton::GetButtonState(UINT itemState) const
{
    // A button without a parent counts as enabled here, whereas IsParentWindowEnabled answers
    // FALSE for it.
    const bool enabled = isEnabled() && (!parentWidget() || parentWidget()->isEnabled());
    const bool down = m_bPushed || (itemState & 1) || isDown();
    // Being disabled outranks hovering: a disabled button has no hover face.
    if (!enabled)
        return down ? KQBUTTONSTATE_DISABLEDDOWN : KQBUTTONSTATE_DISABLEDUP;
    if (down)
        return m_bHover ? KQBUTTONSTATE_HOVERDOWN : KQBUTTONSTATE_NORMALDOWN;
    return m_bHover ? KQBUTTONSTATE_HOVERUP : KQBUTTONSTATE_NORMALUP;
}

void CKQToolbarButton::LoseFocus(HWND window)
{
    // Focus is cleared only if this very widget holds it, so another control's focus is never
    // taken away.
    if (QWidget* widget = KQCtlWidgetFromWindow(window); widget && widget->hasFocus())
        widget->clearFocus();
}

void CKQToolbarButton::LoseFocus()
{
    LoseFocus(GetSafeHwnd());
}

// ---- Drawing -------------------------------------------------------------------------

void CKQToolbarButton::DrawItem(QPainter& painter, const RECT& rect, UINT itemState)
{
    const KQButtonState state = GetButtonState(itemState);
    // The strip already contains the finished face for each state, so neither theme nor caption is
    // used.
    if (m_currentMode == KQCOMMANDTOOLBAR_BUTTONMODE_STYLISH) {
        DrawStylishButton(painter, &rect, state);
        return;
    }
    if (!m_pTheme)
        return;
    // The face is composed off screen and copied in one step.
    const int w = std::max<LONG>(1, rect.right - rect.left);
    // At least 1 pixel each way, because a QImage of size zero is null and cannot be painted on.
    const int h = std::max<LONG>(1, rect.bottom - rect.top);
    QImage face(w, h, QImage::Format_ARGB32_Premultiplied);
    face.fill(Qt::transparent);
    QPainter off(&face);
    const RECT local{0, 0, w, h};
    if (FAILED(m_pTheme->Draw(off, local, state, KQIL_SHRINKX | KQIL_SHRINKY)))
        return; // a theme that is not ready paints nothing over the old pixels
    if (m_currentMode == KQCOMMANDTOOLBAR_BUTTONMODE_ICON) {
        if (HICON icon = GetButtonIcon())
            m_pTheme->DrawIcon(off, local, state, icon, &m_iconSize);
    } else {
        m_pTheme->DrawTextW(off, local, state, text().toStdWString().c_str());
    }
    // The off-screen painter has to finish before its image is drawn elsewhere.
    off.end();
    painter.drawImage(QPoint(rect.left, rect.top), face);
}

void CKQToolbarButton::DrawStylishButton(QPainter& painter, const RECT* rect, KQButtonState state)
{
    // The state is used as a cell index, so a value outside the strip is turned away first.
    if (!rect || !m_bHasStylish || m_stylishImage.isNull() || state < 0 || state >= KQBUTTONSTATE_COUNT)
        return;
    const LONG w = rect->right - rect->left;
    const LONG h = rect->bottom - rect->top;
    // A cell narrower than the button is centred: 40 in 100 starts 30 from the left. A wider one
    // starts at the left edge; the height works the same way.
    const LONG x = m_stylishCellX < w ? rect->left + (w - m_stylishCellX) / 2 : rect->left;
    const LONG y = m_stylishCellY < h ? rect->top + (h - m_stylishCellY) / 2 : rect->top;
    // The source cell is found by multiplying, so state 2 with cells 40 wide is read from x = 80.
    painter.drawImage(QPoint(x, y), m_stylishImage, QRect(state * m_stylishCellX, 0, m_stylishCellX, m_stylishCellY));
}

void CKQToolbarButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    DrawItem(painter, RECT{0, 0, width(), height()}, 0);
}

// ---- Mouse and size --------------------------------------------------------------------

void CKQToolbarButton::SendMouseEnter(POINT point)
{
    KQSendToolbarControlMouseMsg(GetSafeHwnd(), s_WM_KQTOOLBAR_CONTROL_MOUSEENTER, point);
}

void CKQToolbarButton::OnMouseLeave()
{
    // Remembered before the flags are cleared, so the leave message goes out once for each enter
    // message, however often this is called.
    const bool wasTracking = m_bTracking;
    m_bHover = FALSE;
    m_bTracking = FALSE;
    update();
    if (wasTracking)
        KQSendToolbarControlMouseMsg(GetSafeHwnd(), s_WM_KQTOOLBAR_CONTROL_MOUSELEAVE, {0, 0});
}

void CKQToolbarButton::enterEvent(QEnterEvent* event)
{
    // The enter message is not sent here but on the first move that follows, in mouseMoveEvent.
    QAbstractButton::enterEvent(event);
}

void CKQToolbarButton::leaveEvent(QEvent* event)
{
    OnMouseLeave();
    QAbstractButton::leaveEvent(event);
}

void CKQToolbarButton::mouseMoveEvent(QMouseEvent* event)
{
    const POINT point{event->position().toPoint().x(), event->position().toPoint().y()};
    // The first move since the pointer came in stands for its arrival; OnMouseLeave resets the
    // flag for the next visit.
    if (!m_bTracking) {
        m_bTracking = TRUE;
        SendMouseEnter(point);
    }
    SetHover(point);
    // Once a drag has started the move belongs to it and is kept from the base class.
    if (m_dragStarter.TryStartDrag(0, point) == S_OK) {
        LoseFocus();
        return;
    }
    QAbstractButton::mouseMoveEvent(event);
}

void CKQToolbarButton::mousePressEvent(QMouseEvent* event)
{
    // Gives the drag starter the point of the press, which later moves and the release are judged
    // against.
    if (event->button() == Qt::LeftButton)
        m_dragStarter.OnLButtonDown(0, {event->position().toPoint().x(), event->position().toPoint().y()});
    QAbstractButton::mousePressEvent(event);
}

void CKQToolbarButton::OnRButtonUp(QMouseEvent* event)
{
    QAbstractButton::mouseReleaseEvent(event);
    LoseFocus();
}

void CKQToolbarButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton) {
        OnRButtonUp(event);
        return;
    }
    const POINT point{event->position().toPoint().x(), event->position().toPoint().y()};
    if (event->button() == Qt::LeftButton) {
        // The pushed state flips before the base handler emits clicked, so whoever handles the
        // click already sees the new state. The press must be read before OnLButtonUp is told of
        // the release.
        if (m_bToggleStateButton && m_dragStarter.GetLButtonDown() && PointInButton(point))
            SetPushedState(!GetPushedState());
        m_dragStarter.OnLButtonUp(0, point);
    }
    QAbstractButton::mouseReleaseEvent(event);
    LoseFocus();
}

void CKQToolbarButton::resizeEvent(QResizeEvent* event)
{
    QAbstractButton::resizeEvent(event);
    // SizeToContent ends up here through resize, which is how the parent learns that its layout
    // needs another look.
    if (const HWND parent = parentWidget() ? KQCtlFindWindow(parentWidget()) : nullptr)
        KQCtlSendMessage(parent, m_WM_KQCHILDRESIZED, reinterpret_cast<WPARAM>(GetSafeHwnd()), 0);
}

void CKQToolbarButton::changeEvent(QEvent* event)
{
    QAbstractButton::changeEvent(event);
    // The face depends on the enabled state, so a change of it needs a repaint.
    if (event->type() == QEvent::EnabledChange)
        update();
}

bool CKQToolbarButton::hitButton(const QPoint& pos) const
{
    // The whole rectangle takes clicks, in line with PointInButton, so flipping the pushed state
    // and emitting clicked agree on what is inside.
    return rect().contains(pos);
}

// ---- Image helpers ---------------------------------------------------------------------

HRESULT CKQToolbarButton::GetIconFromBitmap(HBITMAP bitmap, HICON* icon)
{
    if (!icon)
        return E_POINTER;
    *icon = nullptr;
    // The bitmap is only read; it stays the caller's to delete, while the icon returned has to be
    // destroyed by its receiver.
    const QImage image = KQCtlImageFromBitmap(bitmap);
    if (image.isNull())
        return E_INVALIDARG;
    // The key colour is transparent: set in the mask, black in the colour bitmap.
    QImage colour = image.convertToFormat(QImage::Format_ARGB32);
    QImage mask(colour.size(), QImage::Format_ARGB32);
    const QRgb key = qRgb(GetRValue(kIconKey), GetGValue(kIconKey), GetBValue(kIconKey));
    for (int y = 0; y < colour.height(); ++y)
        for (int x = 0; x < colour.width(); ++x) {
            // Alpha is masked off on both sides, so a key-coloured pixel matches whatever its
            // alpha. A white mask pixel keeps the background, and the black colour pixel then adds
            // nothing to it.
            const bool transparent = (colour.pixel(x, y) & 0xFFFFFF) == (key & 0xFFFFFF);
            mask.setPixel(x, y, transparent ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
            if (transparent)
                colour.setPixel(x, y, qRgb(0, 0, 0));
        }
    ICONINFO info{TRUE, 0, 0, KQToolbarBitmapFromImage(mask), KQToolbarBitmapFromImage(colour)};
    *icon = CreateIconIndirect(&info);
    // CreateIconIndirect made its own copies, so both bitmaps are deleted whether it succeeded or
    // not.
    DeleteObject(info.hbmMask);
    DeleteObject(info.hbmColor);
    return *icon ? S_OK : E_FAIL;
}

HRESULT CKQToolbarButton::CreateStateIcon(HICON icon, KQButtonState state, HICON* result)
{
    if (!icon)
        return E_INVALIDARG;
    if (!result)
        return E_POINTER;
    *result = nullptr;
    if (state != KQBUTTONSTATE_DISABLEDUP && state != KQBUTTONSTATE_DISABLEDDOWN) {
        *result = CopyIcon(icon);
        return *result ? S_OK : E_FAIL;
    }
    ICONINFO info{};
    if (!GetIconInfo(icon, &info))
        return E_FAIL;
    HRESULT hr = E_FAIL;
    // As an example of the blend, the red channel of a black pixel goes from 0 to about 120 and
    // that of a white one from 255 to about 196.
    platform::ComPtr<IKQImage> image;
    HBITMAP greyed = nullptr;
    // The colours move 0.7 of the way toward the toolbar grey.
    if (SUCCEEDED(KQCreateIKQImageFromBitmap(info.hbmColor, image.put())) &&
        SUCCEEDED(qbILColorBlendImg(image.get(), qbILColor(171 / 255.0, 168 / 255.0, 166 / 255.0, 1.0), 0.7)) &&
        SUCCEEDED(KQCreateBitmapFromIKQImage(image.get(), &greyed))) {
        // The original mask is used again, so the greyed icon keeps its shape.
        ICONINFO made{TRUE, 0, 0, info.hbmMask, greyed};
        *result = CreateIconIndirect(&made);
        hr = *result ? S_OK : E_FAIL;
    }
    // Reached on success and failure alike; the greyed bitmap may exist even though no icon was
    // made from it.
    if (greyed)
        DeleteObject(greyed);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    return hr;
}

HRESULT CKQToolbarButton::GetIconSize(HICON icon, SIZE* size)
{
    if (!size)
        return E_POINTER;
    *size = {0, 0};
    ICONINFO info{};
    if (!icon || !GetIconInfo(icon, &info))
        return E_INVALIDARG;
    *size = BitmapSize(info.hbmColor);
    // Both bitmaps come from GetIconInfo as copies and would leak if only the measured one were
    // deleted.
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    return S_OK;
}

HRESULT CKQToolbarButton::DestroyHIcon(HICON* icon)
{
    if (!icon)
        return E_POINTER;
    // The handle is set to null afterwards, so a second call on the same variable does nothing.
    if (*icon)
        DestroyIcon(*icon);
    *icon = nullptr;
    return S_OK;
}

// ---- The command button ------------------------------------------------------------------

CKQCommandButton::CKQCommandButton(QWidget* parent) : CKQToolbarButton(parent)
{
    SetToggleStateButton(TRUE);
}

BOOL CKQCommandButton::Create(REFGUID map, REFGUID command, DWORD style, const CKQButtonSize& size, QWidget* parent,
                              UINT id)
{
    return Create(map, command, KQCOMMANDTOOLBAR_BUTTONMODE_ICON, style, size, parent, id);
}

BOOL CKQCommandButton::Create(REFGUID map, REFGUID command, KQCOMMANDTOOLBAR_BUTTONMODE mode, DWORD style,
                              const CKQButtonSize& size, QWidget* parent, UINT id)
{
    if (!CKQToolbarButton::Create(L"", mode, style | KQ_WS_CHILD_STYLE, size, parent, id))
        return FALSE;
    // Follows the base Create because it sizes and repaints a button that must already have its
    // mode and parent.
    if (FAILED(SetCommand(map, command))) {
        // The button's window goes: it leaves its parent and is not shown.
        hide();
        // Without a parent Qt no longer deletes the button, so after FALSE that is up to the
        // caller.
        setParent(nullptr);
        return FALSE;
    }
    return TRUE;
}

HRESULT CKQCommandButton::SetCommand(REFGUID map, REFGUID command)
{
    platform::ComPtr<IKQCmdEntry2> entry;
    HRESULT hr = KQGetCmdEntry(map, command, entry.put());
    if (FAILED(hr))
        return hr;
    // Without a name nothing is taken from the entry, so nothing changes.
    const wchar_t* name = nullptr;
    if (FAILED(entry->GetText(KQCMDTEXT_NAME, &name)) || !name || !*name)
        return E_INVALIDARG;
    // Copied at once, so the caption does not depend on how long the entry keeps its text.
    const QString caption = QString::fromWCharArray(name);
    HBITMAP image = nullptr;
    // The icon image is preferred and the plain one is the substitute. With neither the icon stays
    // null, and the button shows its strip or its text.
    if (FAILED(entry->GetImage(KQCMDIMAGE_ICON, &image)) || !image) {
        image = nullptr;
        if (FAILED(entry->GetImage(KQCMDIMAGE_PLAIN, &image)))
            image = nullptr;
    }
    HICON icon = nullptr;
    if (image) {
        GetIconFromBitmap(image, &icon);
        DeleteObject(image);
    }
    HBITMAP strip = nullptr;
    if (FAILED(entry->GetImage(KQCMDIMAGE_STYLISH, &strip)))
        strip = nullptr;
    m_iconModeMin = CKQButtonSize(1, 1);
    SetButtonIcon(icon);
    SetStylishBitmap(strip);
    // Setting the text does not resize the button by itself; the size calls below do that.
    setText(caption);
    SetButtonSize(m_requestedMin, m_maxSize);
    SetDisplayMode(m_preferredMode);
    // Recorded only once the entry has been accepted, so after a failure the tool tip and
    // UpdateText still refer to the former command.
    m_map = map;
    m_command = command;
    return SizeToContent();
}

HRESULT CKQCommandButton::UpdateText()
{
    platform::ComPtr<IKQCmdEntry2> entry;
    const wchar_t* name = nullptr;
    // If the entry or its name cannot be had, the old caption stays and S_FALSE says so.
    if (FAILED(KQGetCmdEntry(m_map, m_command, entry.put())) || FAILED(entry->GetText(KQCMDTEXT_NAME, &name)) || !name)
        return S_FALSE;
    setText(QString::fromWCharArray(name));
    return S_OK;
}

HRESULT CKQCommandButton::SetButtonSize(KQCOMMANDTOOLBAR_BUTTONSIZE size)
{
    // Declaring the overload with two sizes in this class hides the base one, so it is passed on
    // here.
    return CKQToolbarButton::SetButtonSize(size);
}

HRESULT CKQCommandButton::SetButtonSize(CKQButtonSize minimum, CKQButtonSize maximum)
{
    VerifyAndFixButtonSize(&minimum);
    VerifyAndFixButtonSize(&maximum);
    if (maximum.x < minimum.x || maximum.y < minimum.y)
        return E_INVALIDARG;
    // The floor for icon mode is first cut to the maximum, so raising the minimum to it can never
    // exceed the maximum. A floor of 3 by 1 with limits 1 by 1 and 2 by 1 yields a minimum of 2 by
    // 1.
    const HRESULT hr =
        CKQToolbarButton::SetButtonSize(MaxButtonSize(minimum, MinButtonSize(m_iconModeMin, maximum)), maximum);
    // The caller's own minimum is kept besides the raised one: GetButtonSize reports it, and
    // SetCommand applies it again.
    if (SUCCEEDED(hr))
        m_requestedMin = minimum;
    return hr;
}

HRESULT CKQCommandButton::GetButtonSize(CKQButtonSize* minimum, CKQButtonSize* maximum)
{
    const HRESULT hr = CKQToolbarButton::GetButtonSize(minimum, maximum);
    if (minimum)
        *minimum = m_requestedMin;
    return hr;
}

void CKQCommandButton::GetToolTip(CString& text)
{
    // On failure the text is emptied, so a tip from an earlier call cannot linger.
    if (FAILED(GetCmdToolTipText(m_map, m_command, text)))
        text.clear();
}

void CKQCommandButton::GetStatusBarText(CString& text)
{
    GetToolTip(text);
}

HBITMAP KQToolbarBitmapFromImage(const QImage& image)
{
    // After this conversion each pixel is one 32-bit value with blue in the lowest byte, the order
    // a 32-bit bitmap uses, and rows need no padding. The caller has to delete the bitmap
    // returned.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    std::vector<DWORD> pixels(static_cast<std::size_t>(argb.width()) * static_cast<std::size_t>(argb.height()));
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x)
            pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(argb.width()) + static_cast<std::size_t>(x)] =
                argb.pixel(x, y);
    return CreateBitmap(argb.width(), argb.height(), 1, 32, pixels.data());
}
