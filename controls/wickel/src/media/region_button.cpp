// The region button.
#include "wickel/region_button.h"

#include "wickel/image_list.h"
#include "wickel/module.h"

#include <platform/variant.h>

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <QWidget>

#include <algorithm>

namespace {

// The order must follow the numbers StateOf returns, 0 to 5, because the same number picks the
// picture. The null ends the list.
const LPCWSTR kRegionSuffixes[] = {L"U", L"D", L"HU", L"HD", L"XU", L"XD", nullptr};

// QRect takes a width and height. Left 10 and right 30 become width 20, pixels 10 to 29, the same
// ones RegionContains accepts.
QRect RegionQRect(const RECT& r)
{
    return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

bool RegionContains(const RECT& r, int x, int y)
{
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

QColor RegionColour(LONG c)
{
    const auto colour = static_cast<COLORREF>(c);
    return QColor(GetRValue(colour), GetGValue(colour), GetBValue(colour));
}

// Copies at most length - 1 characters, always terminated; FALSE without room.
BOOL CopyText(const CString& text, wchar_t* buffer, int length)
{
    if (!buffer || length <= 0)
        return FALSE;
    // length is at least 1 here, so the subtraction can't wrap. A buffer of 4 takes "Sto" from
    // "Stop", and a buffer of 1 gets an empty string.
    const std::size_t count = std::min(text.size(), static_cast<std::size_t>(length - 1));
    std::copy_n(text.c_str(), count, buffer);
    buffer[count] = L'\0';
    return TRUE;
}

} // namespace

KQ_BEGIN_CTLPROPMAP(CKqRegionButton, CKqBase)
    KQ_CTLPROP(CKqRegionButton, L"regions", VT_BSTR, &GUID_NULL, m_strRegions)
    KQ_CTLPROP(CKqRegionButton, L"styles", VT_BSTR, &GUID_NULL, m_strStyles)
    KQ_CTLPROP(CKqRegionButton, L"ids", VT_BSTR, &GUID_NULL, m_strIds)
    KQ_CTLPROP(CKqRegionButton, L"caption", VT_BSTR, &GUID_NULL, m_strCaption)
    KQ_CTLPROP(CKqRegionButton, L"captionpos", VT_BSTR, &GUID_NULL, m_strCaptionPos)
    KQ_CTLPROP(CKqRegionButton, L"tooltip", VT_BSTR, &GUID_NULL, m_strTooltip)
KQ_END_CTLPROPMAP()

CKqRegionButton::CKqRegionButton()
{
    // The faces are member objects that reach the button through m_pThis, so it has to be set
    // before a face is handed out.
    m_xKqRegionButton.m_pThis = this;
    m_xKqRegionButtonComp.m_pThis = this;
    // The value is the id of a region, see GetValue.
    SetValueType(VT_I2);
    m_disabledTextColor = static_cast<LONG>(RGB(119, 117, 115));
}

// Hands out the member object that implements the interface, or null for an interface not handled
// here. No reference is added at this point.
IUnknown* CKqRegionButton::GetControlFace(REFIID riid)
{
    // The plain control face is the region button's own too.
    if (riid == IID_IKQRegionButton || riid == IID_IKQControl)
        return &m_xKqRegionButton;
    if (riid == IID_IKQControlComp)
        return &m_xKqRegionButtonComp;
    return nullptr;
}

QWidget* CKqRegionButton::CreateWidget(QWidget* parent)
{
    auto* widget = new QWidget(parent);
    // Qt won't erase the background for such a widget, so the paint handler must fill the whole
    // area itself.
    widget->setAttribute(Qt::WA_OpaquePaintEvent);
    // Moves must arrive with no button held too, or TrackPointer could not mark the hot region.
    widget->setMouseTracking(true);
    widget->setFocusPolicy(Qt::ClickFocus);
    return widget;
}

BOOL CKqRegionButton::SetValue(const VARIANT* value)
{
    CKqBase::SetValue(value);
    return TRUE;
}

// While a region is pressed, its id is first written to the stored value, narrowed to 16 bits.
// With none pressed the value stored last is returned.
BOOL CKqRegionButton::GetValue(VARIANT* value)
{
    if (m_nPressed >= 0) {
        VARIANT id;
        VariantInit(&id);
        id.vt = VT_I2;
        id.iVal = static_cast<SHORT>(m_regions[static_cast<std::size_t>(m_nPressed)].id);
        CKqBase::SetValue(&id);
    }
    return CKqBase::GetValue(value);
}

void CKqRegionButton::Repaint()
{
    if (QWidget* widget = GetWidget())
        widget->update();
}

// Also takes the hot mark off the regions, since TrackPointer leaves it in place when the pointer
// is over no region.
void CKqRegionButton::HideToolTip()
{
    for (KQRS& region : m_regions)
        if (region.state & KQRS_HOT)
            region.state = (region.state & ~KQRS_HOT) | KQRS_REPAINT;
    Repaint();
    CKqBase::HideToolTip();
}

void CKqRegionButton::OnEnable(BOOL enabled)
{
    // The loop runs over a copy because ModifyState looks the region up again by id and writes to
    // m_regions. Enabling clears the disabled flag even on a region that had been disabled on its
    // own.
    for (const KQRS& region : std::vector<KQRS>(m_regions))
        ModifyState(region.id, enabled ? KQRS_DISABLED : 0, enabled ? 0 : KQRS_DISABLED);
    CKqBase::OnEnable(enabled);
}

void CKqRegionButton::OnSetFocus()
{
    CKqBase::OnSetFocus();
    Repaint();
}

void CKqRegionButton::OnKillFocus()
{
    CKqBase::OnKillFocus();
    Repaint();
}

// Copies the texts, with null taken as empty, and appends the region. Ids aren't checked for
// duplicates; lookups by id find the first. Appending may move the vector, so pointers from
// FindRegion don't survive this call, while the index in m_nPressed does.
void CKqRegionButton::AddRegion(const KQRSINFO& info)
{
    KQRS region;
    region.id = info.id;
    region.rect = info.rect;
    region.state = info.state;
    region.caption = info.caption ? CString(info.caption) : CString();
    region.tooltip = info.tooltip ? CString(info.tooltip) : CString();
    region.value1 = info.value1;
    region.value2 = info.value2;
    m_regions.push_back(region);
}

// Where regions overlap, the one added first wins. Disabled regions are found too, and -1 means no
// region.
int CKqRegionButton::HitTest(int x, int y) const
{
    for (const KQRS& region : m_regions)
        if (RegionContains(region.rect, x, y))
            return region.id;
    return -1;
}

// The pointer leads into m_regions and holds until a region is added. Null means an unknown id.
KQRS* CKqRegionButton::FindRegion(int id)
{
    for (KQRS& region : m_regions)
        if (region.id == id)
            return &region;
    return nullptr;
}

// State, rectangle and values are filled in whatever the mask says. Texts are copied on request,
// into buffers the caller supplies with their lengths. A text that can't be copied gives E_FAIL,
// though the fields before it are already written.
HRESULT CKqRegionButton::GetRegionInfo(KQRSINFO& info)
{
    const KQRS* region = FindRegion(info.id);
    if (!region)
        return E_FAIL;
    info.state = region->state;
    info.rect = region->rect;
    info.value1 = region->value1;
    info.value2 = region->value2;
    if ((info.mask & KQRSF_CAPTION) && !CopyText(region->caption, info.caption, info.captionLength))
        return E_FAIL;
    if ((info.mask & KQRSF_TOOLTIP) && !CopyText(region->tooltip, info.tooltip, info.tooltipLength))
        return E_FAIL;
    return S_OK;
}

// Writes just the parts named in the mask. The state is replaced as a whole, so ModifyState is the
// way to change single flags.
HRESULT CKqRegionButton::SetRegionInfo(const KQRSINFO& info)
{
    KQRS* region = FindRegion(info.id);
    if (!region)
        return E_FAIL;
    if (info.mask & KQRSF_STATE)
        region->state = info.state | KQRS_REPAINT;
    if (info.mask & KQRSF_RECT)
        region->rect = info.rect;
    if (info.mask & KQRSF_VALUES) {
        region->value1 = info.value1;
        region->value2 = info.value2;
        region->state |= KQRS_REPAINT;
    }
    // With the flag set, a null caption empties the text.
    if (info.mask & KQRSF_CAPTION) {
        region->caption = info.caption ? CString(info.caption) : CString();
        region->state |= KQRS_REPAINT;
    }
    if (info.mask & KQRSF_TOOLTIP)
        region->tooltip = info.tooltip ? CString(info.tooltip) : CString();
    Repaint();
    return S_OK;
}

// Reads the state by id, changes it and writes it back. The mask holds nothing but the state, so
// no text buffers are needed and the other fields stay untouched.
HRESULT CKqRegionButton::ModifyState(int id, DWORD clear, DWORD set)
{
    KQRSINFO info{};
    info.id = id;
    info.mask = KQRSF_STATE;
    if (FAILED(GetRegionInfo(info)))
        return E_FAIL;
    // A flag in both arguments ends up set. State 5, clear 1 and set 2 give 2 | 4 = 6.
    info.state = set | (info.state & ~clear);
    return SetRegionInfo(info);
}

// Works on one region, or on all of them when region is null. Unlike SetRegionInfo it asks Qt to
// redraw just the region's rectangle, and nothing when no flag really changes.
void CKqRegionButton::ChangeState(KQRS* region, DWORD clear, DWORD set)
{
    auto change = [&](KQRS& r) {
        // True if a flag to clear is on or a flag to set is off. State 5 with clear 2 and set 4
        // changes nothing and causes no redraw.
        if ((r.state & clear) || (set & ~r.state)) {
            r.state |= KQRS_REPAINT;
            if (QWidget* widget = GetWidget())
                widget->update(RegionQRect(r.rect));
        }
        r.state = set | (r.state & ~clear);
    };
    if (region)
        change(*region);
    else
        for (KQRS& r : m_regions)
            change(r);
}

// Starts a press on the first region under the point and takes the focus. A miss or a disabled
// region returns FALSE with nothing changed, even if an enabled region lies at the same point
// further on in the list. The press is kept as an index, as ids may repeat.
BOOL CKqRegionButton::BeginPress(int x, int y)
{
    int index = -1;
    for (std::size_t i = 0; i < m_regions.size(); ++i)
        if (RegionContains(m_regions[i].rect, x, y)) {
            index = static_cast<int>(i);
            break;
        }
    if (index < 0 || (m_regions[static_cast<std::size_t>(index)].state & KQRS_DISABLED))
        return FALSE;
    if (m_nPressed >= 0)
        m_regions[static_cast<std::size_t>(m_nPressed)].state |= KQRS_REPAINT;
    m_nPressed = index;
    KQRS& region = m_regions[static_cast<std::size_t>(index)];
    region.state |= KQRS_REPAINT;
    m_bTracking = TRUE;
    m_bInside = TRUE;
    if (QWidget* widget = GetWidget())
        widget->setFocus();
    ChangeState(&region, 0, KQRS_PRESSED);
    return TRUE;
}

// During a press just the pressed region reacts: it looks pressed while the pointer is inside and
// released while outside. With no press, the hot mark moves to the region under the pointer.
void CKqRegionButton::TrackPointer(int x, int y)
{
    if (m_bTracking && m_nPressed >= 0) {
        KQRS& region = m_regions[static_cast<std::size_t>(m_nPressed)];
        const BOOL inside = RegionContains(region.rect, x, y);
        // Acts on crossing the edge, not on each move.
        if (inside != m_bInside) {
            m_bInside = inside;
            ChangeState(&region, inside ? 0 : KQRS_PRESSED, inside ? KQRS_PRESSED : 0);
        }
        return;
    }
    const int hit = HitTest(x, y);
    if (hit < 0)
        return;
    bool hotSet = false;
    for (KQRS& region : m_regions) {
        // The first region holding the point is the hot one.
        const bool hot = !hotSet && region.id == hit && RegionContains(region.rect, x, y);
        hotSet = hotSet || hot;
        ChangeState(&region, hot ? 0 : KQRS_HOT, hot ? KQRS_HOT : 0);
    }
}

// Unchecks the other regions of the group around index and leaves index itself to the caller. A
// group runs from a region with KQRS_GROUP up to the next such region. With the flag on 0 and 3 of
// six regions, index 4 clears 3 and 5.
void CKqRegionButton::ClearRadioGroup(std::size_t index)
{
    std::size_t first = 0;
    // Counts down from index to 0 with an unsigned type: the test comes before the decrement, so
    // it stops without wrapping. With no group flag found, first stays 0.
    for (std::size_t i = index + 1; i-- > 0;)
        if (m_regions[i].state & KQRS_GROUP) {
            first = i;
            break;
        }
    for (std::size_t i = first; i < m_regions.size(); ++i) {
        if (i > first && (m_regions[i].state & KQRS_GROUP))
            break;
        if (i != index)
            ChangeState(&m_regions[i], KQRS_CHECKED, 0);
    }
}

// Finishes the press. Released inside, the region's check flags change as its click style says;
// released outside, it just loses the pressed look. The flags change whatever click says: click
// decides whether the parent gets the changed notice and the command. FALSE means no press was
// under way.
BOOL CKqRegionButton::EndPress(BOOL click, int* id)
{
    if (!m_bTracking)
        return FALSE;
    // Cleared first, so a call made while the notices below are handled returns FALSE.
    m_bTracking = FALSE;
    const int index = m_nPressed;
    if (id)
        *id = index >= 0 ? m_regions[static_cast<std::size_t>(index)].id : 0;
    if (m_bInside && index >= 0) {
        KQRS& region = m_regions[static_cast<std::size_t>(index)];
        const int regionId = region.id;
        // The group is cleared before the click style is applied, so a radio region with KQRS_SET
        // ends up as the checked one.
        if (region.state & KQRS_RADIO)
            ClearRadioGroup(static_cast<std::size_t>(index));
        KQRS& clicked = m_regions[static_cast<std::size_t>(index)];
        switch (clicked.state & KQRS_CLICKMASK) {
        case KQRS_TOGGLE:
            // A checked region passes the flag as clear, an unchecked one passes it as set.
            ChangeState(&clicked, clicked.state & KQRS_CHECKED, (clicked.state & KQRS_CHECKED) ? 0 : KQRS_CHECKED);
            break;
        case KQRS_SET: ChangeState(&clicked, 0, KQRS_CHECKED); break;
        case KQRS_CLEAR: ChangeState(&clicked, KQRS_CHECKED, 0); break;
        default: break;
        }
        ChangeState(&clicked, KQRS_PRESSED, 0);
        // The press is fully closed before the parent is told, so its handler finds no region
        // pressed.
        m_bInside = FALSE;
        m_nPressed = -1;
        if (click) {
            // The window handle is taken beforehand because the parent's handler may close the
            // control. The command is sent if the window still exists. Its number is the control's
            // id plus the region's, so control 1000 and region 3 give 1003, cut to 16 bits.
            HWND window = GetCtlWindow();
            NotifyParent(KQCTLN_CHANGED, regionId, TRUE);
            if (KQCtlIsWindow(window))
                KQCtlSendMessage(KQCtlGetParent(window), KQ_WM_COMMAND,
                                 static_cast<WPARAM>(static_cast<WORD>(GetCtlId() + regionId)), 0);
        }
        return TRUE;
    }
    if (index >= 0)
        ChangeState(&m_regions[static_cast<std::size_t>(index)], KQRS_PRESSED, 0);
    m_bInside = FALSE;
    m_nPressed = -1;
    return TRUE;
}

// Keeps one picture of the whole control per state, so painting just copies pieces. They are
// rebuilt when the size changes or m_states[0] is null; the face empties that slot after loading a
// skin, as a new skin may have the old size.
void CKqRegionButton::PrepareStateBitmaps()
{
    CKqImageList* images = GetImageList();
    if (!images || !images->IsCreated())
        return;
    RECT size{};
    images->GetSize(0, &size);
    if (size.right == m_rcBitmap.right && size.bottom == m_rcBitmap.bottom && !m_states[0].isNull())
        return;
    m_rcBitmap = size;
    for (int state = 0; state < 6; ++state) {
        // At least one pixel each way, because a painter can't open on an empty image.
        QImage image(std::max<LONG>(1, size.right - size.left), std::max<LONG>(1, size.bottom - size.top),
                     QImage::Format_RGB32);
        image.fill(Qt::black);
        QPainter painter(&image);
        images->Draw(painter, RECT{0, 0, image.width(), image.height()}, state, 0);
        // The painter must let go of the image before it is stored.
        painter.end();
        m_states[state] = image;
    }
}

// Adds up the picture number: 1 for pressed or checked, then 4 for disabled or 2 for hot. Hot and
// checked gives 3, disabled and checked gives 5. Disabled outranks hot, and hot doesn't show
// during a press.
int CKqRegionButton::StateOf(const KQRS& region) const
{
    int state = (region.state & (KQRS_PRESSED | KQRS_CHECKED)) ? 1 : 0;
    if (region.state & KQRS_DISABLED)
        state += 4;
    else if ((region.state & KQRS_HOT) && !m_bTracking)
        state += 2;
    return state;
}

// Each state picture shows the whole control, so the region's rectangle serves as both source and
// target. A caption moves down one pixel while pressed or checked.
void CKqRegionButton::DrawRegion(QPainter& painter, KQRS& region)
{
    region.state &= ~KQRS_REPAINT;
    const QRect r = RegionQRect(region.rect);
    painter.drawImage(r.topLeft(), m_states[StateOf(region)], r);
    if (!region.caption.empty()) {
        const bool down = (region.state & (KQRS_PRESSED | KQRS_CHECKED)) != 0;
        painter.setPen(RegionColour((region.state & KQRS_DISABLED) ? m_disabledTextColor : m_textColor));
        painter.drawText(r.translated(0, down ? 1 : 0), Qt::AlignCenter | Qt::TextSingleLine,
                         QString::fromStdWString(region.caption));
    }
}

void CKqRegionButton::PaintRegions(QPainter& painter, bool full)
{
    CKqImageList* images = GetImageList();
    if (!images || !images->IsCreated())
        return;
    PrepareStateBitmaps();
    QWidget* widget = GetWidget();
    for (KQRS& region : m_regions)
        if (full || (region.state & KQRS_REPAINT))
            DrawRegion(painter, region);
    if (full) {
        // What no region covers shows state 0 (an area two regions share, too).
        QRegion rest(widget->rect());
        // Each region flips the pixels it covers: one region takes a pixel out of rest, a second
        // one puts it back in.
        for (const KQRS& region : m_regions)
            rest = rest.xored(QRegion(RegionQRect(region.rect)));
        painter.save();
        painter.setClipRegion(rest);
        painter.drawImage(0, 0, m_states[0]);
        painter.restore();
    }
}

LRESULT CKqRegionButton::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // A cancelled press completes as a left release would.
    if (message == 0x001F) {
        int id = 0;
        // Here the changed notice goes out from within EndPress, ahead of the button-up notice,
        // the reverse of a mouse release.
        if (EndPress(TRUE, &id))
            NotifyParent(KQCTLN_LBUTTONUP, id, TRUE);
    }
    return CKqBase::WindowProc(message, wParam, lParam);
}

bool CKqRegionButton::OnWidgetEvent(QEvent* event)
{
    // Picks the notice code for the button. 0xFFFF marks any other button, and the event then goes
    // to the base.
    auto codeFor = [](Qt::MouseButton button, UINT left, UINT middle, UINT right) -> UINT {
        switch (button) {
        case Qt::LeftButton: return left;
        case Qt::MiddleButton: return middle;
        case Qt::RightButton: return right;
        default: return 0xFFFF;
        }
    };
    switch (event->type()) {
    case QEvent::Paint: {
        QWidget* widget = GetWidget();
        QPainter painter(widget);
        const COLORREF back = KQCtlGetBackgroundColor();
        painter.fillRect(widget->rect(), QColor(GetRValue(back), GetGValue(back), GetBValue(back)));
        PaintRegions(painter, true);
        return true;
    }
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const UINT code = codeFor(mouse->button(), KQCTLN_LBUTTONDOWN, 8, 11);
        if (code == 0xFFFF)
            break;
        const QPoint p = mouse->position().toPoint();
        // m_nPressed is valid as an index once BeginPress has returned TRUE.
        if (BeginPress(p.x(), p.y()))
            NotifyParent(code, m_regions[static_cast<std::size_t>(m_nPressed)].id, TRUE);
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const UINT code = codeFor(mouse->button(), KQCTLN_LBUTTONUP, 9, 12);
        if (code == 0xFFFF)
            break;
        // The notification of the release comes before the click's.
        if (m_bTracking && m_nPressed >= 0)
            NotifyParent(code, m_regions[static_cast<std::size_t>(m_nPressed)].id, TRUE);
        int id = 0;
        // The left button alone counts as a click. Middle and right releases still end the press
        // and change the check flags, but send no changed notice.
        EndPress(mouse->button() == Qt::LeftButton, &id);
        return true;
    }
    // Sends the notice alone and starts no press, so the release that follows finds nothing to
    // end. HitTest ignores the state, so disabled regions report as well.
    case QEvent::MouseButtonDblClick: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const UINT code = codeFor(mouse->button(), 7, 10, 13);
        if (code == 0xFFFF)
            break;
        const QPoint p = mouse->position().toPoint();
        const int hit = HitTest(p.x(), p.y());
        if (hit >= 0)
            NotifyParent(code, hit, TRUE);
        return true;
    }
    case QEvent::MouseMove: {
        CKqBase::OnWidgetEvent(event);
        const QPoint p = static_cast<QMouseEvent*>(event)->position().toPoint();
        TrackPointer(p.x(), p.y());
        return true;
    }
    default: break;
    }
    return CKqBase::OnWidgetEvent(event);
}

// The face -------------------------------------------------------------------------

KQ_FORWARD_CONTROL_FACE(CKqRegionButton, XKqRegionButton)

KQ_FORWARD_UNKNOWN(CKqRegionButton, XKqRegionButtonComp)

STDMETHODIMP CKqRegionButton::XKqRegionButton::SetImages(int count, const int* ids, const RECT* stretch,
                                                         HINSTANCE module)
{
    m_pThis->LoadSkinById(count, ids, stretch, module);
    // Marks the cached pictures as stale, otherwise a skin of equal size would keep showing the
    // old ones.
    m_pThis->m_states[0] = QImage();
    m_pThis->PrepareStateBitmaps();
    return S_OK;
}
STDMETHODIMP CKqRegionButton::XKqRegionButton::LoadSkin(const wchar_t* name, int, HINSTANCE module)
{
    m_pThis->LoadSkinImageList(name, kRegionSuffixes, nullptr, module);
    m_pThis->m_states[0] = QImage();
    m_pThis->PrepareStateBitmaps();
    return S_OK;
}
STDMETHODIMP CKqRegionButton::XKqRegionButton::AddRegions(const KQRSINFO* regions)
{
    if (!regions)
        return E_POINTER;
    // The caller must end the array with an entry whose id is -1 or whose state has all bits set.
    // Regions already present stay.
    for (const KQRSINFO* info = regions; info->id != -1 && info->state != static_cast<DWORD>(-1); ++info)
        m_pThis->AddRegion(*info);
    return S_OK;
}
STDMETHODIMP CKqRegionButton::XKqRegionButton::HitTest(int x, int y, int* id)
{
    if (!id)
        return E_POINTER;
    *id = m_pThis->HitTest(x, y);
    return S_OK;
}
STDMETHODIMP CKqRegionButton::XKqRegionButton::GetRegionRect(int id, RECT* rect)
{
    // An unknown id leaves the rectangle as it was, and the result is S_OK all the same.
    if (const KQRS* region = m_pThis->FindRegion(id); region && rect)
        *rect = region->rect;
    return S_OK;
}
STDMETHODIMP CKqRegionButton::XKqRegionButton::AddRegion(const KQRSINFO* region)
{
    if (!region)
        return E_POINTER;
    m_pThis->AddRegion(*region);
    return S_OK;
}
STDMETHODIMP CKqRegionButton::XKqRegionButton::SetImageBitmaps(int count, const QImage* bitmaps, const RECT* stretch)
{
    // A negative count becomes 0, as the cast would turn it into a huge number.
    m_pThis->LoadSkinFromHandles(static_cast<UINT>(count < 0 ? 0 : count), bitmaps, stretch);
    m_pThis->m_states[0] = QImage();
    m_pThis->PrepareStateBitmaps();
    return S_OK;
}
STDMETHODIMP CKqRegionButton::XKqRegionButton::SetRegionInfo(const KQRSINFO* info)
{
    return info ? m_pThis->SetRegionInfo(*info) : E_POINTER;
}
STDMETHODIMP CKqRegionButton::XKqRegionButton::GetRegionInfo(KQRSINFO* info)
{
    return info ? m_pThis->GetRegionInfo(*info) : E_POINTER;
}
STDMETHODIMP CKqRegionButton::XKqRegionButton::Reserved(LPARAM)
{
    return E_NOTIMPL;
}
// S_OK means checked and S_FALSE unchecked. Both pass SUCCEEDED, so callers must compare with
// S_OK.
STDMETHODIMP CKqRegionButton::XKqRegionButton::IsChecked(int id)
{
    const KQRS* region = m_pThis->FindRegion(id);
    if (!region)
        return E_FAIL;
    return (region->state & KQRS_CHECKED) ? S_OK : S_FALSE;
}
// Sets or clears this one region. Others in its radio group keep their check, as ClearRadioGroup
// runs on clicks alone.
STDMETHODIMP CKqRegionButton::XKqRegionButton::SetCheck(int id, BOOL check)
{
    return m_pThis->ModifyState(id, check ? 0 : KQRS_CHECKED, check ? KQRS_CHECKED : 0);
}
STDMETHODIMP CKqRegionButton::XKqRegionButton::IsDisabled(int id)
{
    const KQRS* region = m_pThis->FindRegion(id);
    if (!region)
        return E_FAIL;
    return (region->state & KQRS_DISABLED) ? S_OK : S_FALSE;
}
STDMETHODIMP CKqRegionButton::XKqRegionButton::EnableRegion(int id, BOOL enable)
{
    return m_pThis->ModifyState(id, enable ? KQRS_DISABLED : 0, enable ? 0 : KQRS_DISABLED);
}
STDMETHODIMP CKqRegionButton::XKqRegionButton::ModifyState(int id, DWORD clear, DWORD set)
{
    return m_pThis->ModifyState(id, clear, set);
}

void KQCtlRegisterRegionButtonClass()
{
    static const bool registered = [] {
        KQCtlRegisterControlClass(L"CKqRegionButton", []() -> CKqBase* { return new CKqRegionButton; });
        return true;
    }();
    (void)registered;
}
