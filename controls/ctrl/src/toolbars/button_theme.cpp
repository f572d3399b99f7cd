// Button themes: state images, caption and icon drawing, and the shared
// themes read from the current look.
#include "toolbars/toolbar_support.h"

#include <ctrl/button_theme.h>

#include <corbel/generic_objects.h>

#include <QColor>
#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cwctype>

namespace {

constexpr const wchar_t* kStateNames[KQBUTTONSTATE_COUNT] = {L"DisabledUp", L"DisabledDown", L"NormalUp",
                                                             L"HoverUp",    L"NormalDown",   L"HoverDown"};

QString Text(const wchar_t* text)
{
    return QString::fromWCharArray(text);
}

// An integer of the look; 0 when the look does not give it.
LONG LookInt(IKQLookMgr* looks, const CString& section, const wchar_t* name, const wchar_t* key)
{
    long value = 0;
    if (FAILED(looks->GetThemeInt(section.c_str(), name, key, &value)))
        value = 0;
    return static_cast<LONG>(value);
}

RECT LookRect(IKQLookMgr* looks, const CString& section, const wchar_t* name)
{
    return {LookInt(looks, section, name, L"left"), LookInt(looks, section, name, L"top"),
            LookInt(looks, section, name, L"right"), LookInt(looks, section, name, L"bottom")};
}

// An icon as a picture: its colour where the mask is clear, transparent where it is set.
QImage IconImage(HICON icon)
{
    ICONINFO info{};
    if (!icon || !GetIconInfo(icon, &info))
        return {};
    QImage colour = KQCtlImageFromBitmap(info.hbmColor).convertToFormat(QImage::Format_ARGB32);
    const QImage mask = KQCtlImageFromBitmap(info.hbmMask);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    if (!mask.isNull() && mask.size() == colour.size()) {
        for (int y = 0; y < colour.height(); ++y)
            for (int x = 0; x < colour.width(); ++x)
                if ((mask.pixel(x, y) & 0xFFFFFF) != 0)
                    colour.setPixel(x, y, 0);
    }
    return colour;
}

} // namespace

const wchar_t* KQButtonStateName(int state)
{
    return state >= 0 && state < KQBUTTONSTATE_COUNT ? kStateNames[state] : nullptr;
}

const QFont& KQGetButtonFont()
{
    static const QFont font = [] {
        QFont made(QStringLiteral("Tahoma"));
        made.setPixelSize(11);
        made.setBold(true);
        made.setStyleStrategy(QFont::PreferAntialias);
        return made;
    }();
    return font;
}

// ---- CKQButtonTheme ----------------------------------------------------------------

CKQButtonTheme::CKQButtonTheme() : m_font(KQGetButtonFont())
{
    ResetTextColors();
}

CKQButtonTheme::~CKQButtonTheme() = default;

HRESULT CKQButtonTheme::Draw(QPainter& painter, const RECT& rect, KQButtonState state, DWORD flags, const RECT* expand)
{
    if (!m_bReady)
        return E_FAIL;
    m_imageList.Draw(painter, rect, state, flags, expand);
    return S_OK;
}

HRESULT CKQButtonTheme::DrawTextW(QPainter& painter, const RECT& rect, KQButtonState state, const wchar_t* text)
{
    if (!text || !*text)
        return S_FALSE;
    const QRect textRect(QPoint(rect.left + m_rcNoTextBorders.left, rect.top + m_rcNoTextBorders.top),
                         QPoint(rect.right - m_rcNoTextBorders.right - 1, rect.bottom - m_rcNoTextBorders.bottom - 1));
    painter.save();
    painter.setClipRect(QRect(QPoint(rect.left, rect.top), QPoint(rect.right - 1, rect.bottom - 1)), Qt::IntersectClip);
    painter.setFont(m_font);
    painter.setPen(KQToolbarColour(m_textColors[state]));
    const QFontMetrics metrics(m_font);
    const QString all = Text(text);
    const int width = std::max(1, textRect.width());
    const int wrapped =
        metrics.boundingRect(QRect(0, 0, width, 0x7FFF), Qt::TextWordWrap | Qt::AlignHCenter, all).height();
    const int h = std::max(1, metrics.height());
    // Lines overlap by 3 pixels; signed, and at least one line of at least one pixel's pitch,
    // so a short rectangle or a small font still draws inside the rectangle.
    const int pitch = std::max(1, h - 3);
    const int need = std::max(1, wrapped / h);
    const int room = std::max(1, (textRect.height() - 3) / pitch);
    const int count = std::min(need, room);
    int top = rect.top + ((rect.bottom - rect.top) - (count * pitch + 3)) / 2;
    int left = textRect.left();
    if (KQButtonStateIsDown(state)) {
        left += m_pushedOffset.cx;
        top += m_pushedOffset.cy;
    }
    QString rest = all;
    for (int line = 0; line < count && !rest.isEmpty(); ++line) {
        const QRect lineRect(left, top, width, h);
        if (line == count - 1) {
            painter.drawText(lineRect, Qt::AlignHCenter | Qt::TextSingleLine,
                             metrics.elidedText(rest, Qt::ElideRight, width));
            break;
        }
        QTextLayout layout(rest, m_font);
        layout.beginLayout();
        QTextLine first = layout.createLine();
        first.setLineWidth(width);
        layout.endLayout();
        const int drawn = std::max(1, first.textLength());
        painter.drawText(lineRect, Qt::AlignHCenter | Qt::TextSingleLine, rest.left(drawn).trimmed());
        top += pitch;
        if (drawn >= rest.size())
            break;
        rest = rest.mid(drawn);
        while (!rest.isEmpty() && rest.front().isSpace())
            rest.remove(0, 1);
    }
    painter.restore();
    return S_OK;
}

HRESULT CKQButtonTheme::GetTextSize(const wchar_t* text, SIZE* size)
{
    if (!text || !size)
        return E_POINTER;
    const QFontMetrics metrics(m_font);
    size->cx = metrics.horizontalAdvance(Text(text)) + m_rcNoTextBorders.left + m_rcNoTextBorders.right;
    size->cy = metrics.height() + m_rcNoTextBorders.top + m_rcNoTextBorders.bottom;
    return S_OK;
}

HRESULT CKQButtonTheme::DrawIcon(QPainter& painter, const RECT& rect, KQButtonState state, HICON icon,
                                 const SIZE* iconSize)
{
    if (!icon || !iconSize)
        return E_POINTER;
    LONG x = rect.left + (rect.right - rect.left - iconSize->cx) / 2;
    LONG y = rect.top + (rect.bottom - rect.top - iconSize->cy) / 2;
    if (KQButtonStateIsDown(state)) {
        x += m_pushedOffset.cx;
        y += m_pushedOffset.cy;
    }
    const QImage image = IconImage(icon);
    if (image.isNull())
        return E_FAIL;
    painter.drawImage(QPoint(x, y), image, QRect(0, 0, iconSize->cx, iconSize->cy));
    return S_OK;
}

BOOL CKQButtonTheme::FillImageList(const QImage images[KQBUTTONSTATE_COUNT], const RECT* expand)
{
    for (int i = 0; i < KQBUTTONSTATE_COUNT; ++i)
        if (images[i].isNull())
            return FALSE;
    m_imageList.Destroy();
    return m_imageList.Create(KQBUTTONSTATE_COUNT, images, expand);
}

HRESULT CKQButtonTheme::SetBitmaps(const int* resourceIds, const RECT* expand, HINSTANCE module)
{
    if (!resourceIds)
        return E_POINTER;
    CKqImageList loaded;
    if (!loaded.Create(KQBUTTONSTATE_COUNT, resourceIds, expand, module))
        return E_FAIL;
    QImage images[KQBUTTONSTATE_COUNT];
    for (int i = 0; i < KQBUTTONSTATE_COUNT; ++i)
        if (const QImage* state = loaded.GetState(i))
            images[i] = *state;
    if (!FillImageList(images, expand))
        return E_FAIL;
    m_bReady = TRUE;
    return S_OK;
}

HRESULT CKQButtonTheme::ClearBitmaps()
{
    m_imageList.Destroy();
    m_bReady = FALSE;
    return S_OK;
}

HRESULT CKQButtonTheme::SetFont(const QFont* font)
{
    if (!font)
        return E_POINTER;
    m_font = *font;
    return S_OK;
}

HRESULT CKQButtonTheme::GetFont(QFont* font)
{
    if (!font)
        return E_POINTER;
    *font = m_font;
    return S_OK;
}

HRESULT CKQButtonTheme::ResetFont()
{
    m_font = KQGetButtonFont();
    return S_OK;
}

HRESULT CKQButtonTheme::SetTextColors(const COLORREF colours[KQBUTTONSTATE_COUNT])
{
    if (!colours)
        return E_POINTER;
    for (int i = 0; i < KQBUTTONSTATE_COUNT; ++i)
        SetTextColor(static_cast<KQButtonState>(i), colours[i]);
    return S_OK;
}

HRESULT CKQButtonTheme::GetTextColor(KQButtonState state, COLORREF* colour)
{
    if (!colour)
        return E_POINTER;
    if (state < 0 || state >= KQBUTTONSTATE_COUNT)
        return E_FAIL;
    *colour = m_textColors[state];
    return S_OK;
}

HRESULT CKQButtonTheme::SetTextColor(KQButtonState state, COLORREF colour)
{
    if (state < 0 || state >= KQBUTTONSTATE_COUNT)
        return E_FAIL;
    m_textColors[state] = colour;
    return S_OK;
}

HRESULT CKQButtonTheme::ResetTextColors()
{
    for (int i = 0; i < KQBUTTONSTATE_COUNT; ++i)
        m_textColors[i] = i < 2 ? RGB(140, 140, 140) : RGB(100, 100, 100);
    return S_OK;
}

HRESULT CKQButtonTheme::SetPushedOffset(SIZE offset)
{
    m_pushedOffset = offset;
    return S_OK;
}

HRESULT CKQButtonTheme::GetPushedOffset(SIZE* offset)
{
    if (!offset)
        return E_POINTER;
    *offset = m_pushedOffset;
    return S_OK;
}

HRESULT CKQButtonTheme::ResetPushedOffset()
{
    m_pushedOffset = {0, 0};
    return S_OK;
}

HRESULT CKQButtonTheme::SetNoTextBorders(const RECT& borders)
{
    m_rcNoTextBorders = borders;
    return S_OK;
}

// ---- CKQDefaultButtonTheme ---------------------------------------------------------

CKQDefaultButtonTheme::CKQDefaultButtonTheme(const wchar_t* section) : m_section(section ? section : L"")
{
    InitializeFromCurrentTheme();
    FollowLook();
}

CKQDefaultButtonTheme::~CKQDefaultButtonTheme()
{
    StopFollowingLook();
    ClearBitmaps();
}

HRESULT CKQDefaultButtonTheme::ClearBitmaps()
{
    CKQButtonTheme::ClearBitmaps();
    for (HBITMAP& bitmap : m_bitmaps) {
        if (bitmap)
            DeleteObject(bitmap);
        bitmap = nullptr;
    }
    return S_OK;
}

HRESULT CKQDefaultButtonTheme::InitializeFromCurrentTheme()
{
    InitializeImageListFromCurrentTheme();
    InitializeTextColorFromCurrentTheme();
    InitializeGeometryFromCurrentTheme();
    return S_OK;
}

HRESULT CKQDefaultButtonTheme::InitializeImageListFromCurrentTheme()
{
    const platform::ComPtr<IKQLookMgr> looks = KQToolbarLookManager();
    if (!looks)
        return E_UNEXPECTED;
    QImage images[KQBUTTONSTATE_COUNT];
    for (int i = 0; i < KQBUTTONSTATE_COUNT; ++i) {
        if (m_bitmaps[i])
            DeleteObject(m_bitmaps[i]);
        m_bitmaps[i] = nullptr;
        if (FAILED(looks->GetThemeBitmap(m_section.c_str(), kStateNames[i], &m_bitmaps[i])))
            m_bitmaps[i] = nullptr;
        images[i] = KQCtlImageFromBitmap(m_bitmaps[i]);
    }
    const RECT expand = LookRect(looks.get(), m_section, L"BitmapExpandRect");
    if (!FillImageList(images, &expand))
        return E_FAIL;
    m_bReady = TRUE;
    return S_OK;
}

HRESULT CKQDefaultButtonTheme::InitializeTextColorFromCurrentTheme()
{
    const platform::ComPtr<IKQLookMgr> looks = KQToolbarLookManager();
    if (!looks)
        return E_UNEXPECTED;
    for (int i = 0; i < KQBUTTONSTATE_COUNT; ++i) {
        COLORREF colour = 0;
        if (FAILED(looks->GetThemeColor(m_section.c_str(), L"TextColor", kStateNames[i], &colour)))
            colour = 0;
        SetTextColor(static_cast<KQButtonState>(i), colour);
    }
    return S_OK;
}

HRESULT CKQDefaultButtonTheme::InitializeGeometryFromCurrentTheme()
{
    const platform::ComPtr<IKQLookMgr> looks = KQToolbarLookManager();
    if (!looks)
        return E_UNEXPECTED;
    SetPushedOffset({LookInt(looks.get(), m_section, L"ButtonDownOffset", L"x"),
                     LookInt(looks.get(), m_section, L"ButtonDownOffset", L"y")});
    SetNoTextBorders(LookRect(looks.get(), m_section, L"NoTextBorder"));
    return S_OK;
}

HRESULT CKQDefaultButtonTheme::PropertyChanged(const wchar_t* name, DWORD, const VARIANT*)
{
    if (!IsLookChange(name))
        return E_INVALIDARG;
    ClearBitmaps();
    InitializeFromCurrentTheme();
    return S_OK;
}
