/*
 * Loads the bitmaps and expand rectangles of the scroll bar parts from the current look and paints
 * single parts with them. One shared theme object is created on first request and reloads itself
 * when the look changes. The custom draw entry turns a bar number, a part number and state bits
 * into a row and a column, and the theme draws the image at that place in its grid, using the
 * expand rectangle of the row.
 */
#include "ctrl/scrollbar_theme.h"

#include "toolbars/toolbar_support.h"

#include <QImage>
#include <QPainter>

#include <memory>
#include <string>

namespace {

constexpr const wchar_t* kScrollSection = L"Scrollbars";
// The order must match KQScrollBarItemType, as the row number indexes this table when loading and
// the image list when drawing. A bitmap's name is the row name followed by the column name, so row
// 2 with column 1 is HorzThumbHoverUp.
constexpr const wchar_t* kRowNames[CKQScrollBarTheme::Rows] = {L"HorzLeft",  L"HorzRight", L"HorzThumb",
                                                                L"HorzBack",  L"VertUp",    L"VertDown",
                                                                L"VertThumb", L"VertBack",  L"Gripper"};
constexpr const wchar_t* kColumnNames[CKQScrollBarTheme::Columns] = {L"NormalUp", L"HoverUp", L"HoverDown"};
constexpr const wchar_t* kExpandNames[5] = {L"DefaultBitmapExpandRect", L"HorzThumbBitmapExpandRect",
                                            L"HorzBackBitmapExpandRect", L"VertThumbBitmapExpandRect",
                                            L"VertBackBitmapExpandRect"};
// The expand rectangle of each row.
constexpr int kRowExpand[CKQScrollBarTheme::Rows] = {0, 0, 1, 2, 0, 0, 3, 4, 0};

LONG ScrollLookInt(IKQLookMgr* looks, const wchar_t* name, const wchar_t* key)
{
    long value = 0;
    // A key the look doesn't have counts as 0.
    if (FAILED(looks->GetThemeInt(kScrollSection, name, key, &value)))
        value = 0;
    return static_cast<LONG>(value);
}

std::unique_ptr<CKQScrollBarTheme, void (*)(CKQScrollBarTheme*)>& SharedTheme()
{
    // The deleter gives the reference back through Release instead of deleting the object
    // directly.
    static std::unique_ptr<CKQScrollBarTheme, void (*)(CKQScrollBarTheme*)> theme(nullptr, [](CKQScrollBarTheme* t) {
        t->Release();
    });
    return theme;
}

} // namespace

CKQScrollBarTheme::CKQScrollBarTheme()
{
    InitializeFromCurrentTheme();
    FollowLook();
}

CKQScrollBarTheme::~CKQScrollBarTheme()
{
    // Following ends first, so that no look change refills the bitmaps once Cleanup has freed
    // them.
    StopFollowingLook();
    Cleanup();
}

HRESULT CKQScrollBarTheme::PropertyChanged(const wchar_t* name, DWORD, const VARIANT*)
{
    if (!IsLookChange(name))
        return E_INVALIDARG;
    // The old handles must go before the reload, because InitializeFromCurrentTheme overwrites
    // m_bitmaps without deleting what is there.
    Cleanup();
    InitializeFromCurrentTheme();
    return S_OK;
}

HRESULT CKQScrollBarTheme::Cleanup()
{
    m_images.Destroy();
    for (HBITMAP& bitmap : m_bitmaps) {
        if (bitmap)
            DeleteObject(bitmap);
        // Clearing the handle lets Cleanup run again, as it does in the destructor after a reload,
        // without deleting a bitmap twice.
        bitmap = nullptr;
    }
    for (RECT& expand : m_expand)
        expand = RECT{};
    return S_OK;
}

HRESULT CKQScrollBarTheme::InitializeFromCurrentTheme()
{
    const platform::ComPtr<IKQLookMgr> looks = KQToolbarLookManager();
    if (!looks)
        return E_UNEXPECTED;
    QImage images[Images];
    for (int row = 0; row < Rows; ++row)
        for (int column = 0; column < Columns; ++column) {
            // Images lie row by row, and Draw computes the same index: VertThumb (row 6) in column
            // 2 is 6 * 3 + 2 = 20.
            const int i = row * Columns + column;
            const std::wstring name = std::wstring(kRowNames[row]) + kColumnNames[column];
            if (FAILED(looks->GetThemeBitmap(kScrollSection, name.c_str(), &m_bitmaps[i])))
                m_bitmaps[i] = nullptr;
            images[i] = KQCtlImageFromBitmap(m_bitmaps[i]);
            // A part the look has no bitmap for draws nothing.
            if (images[i].isNull()) {
                images[i] = QImage(1, 1, QImage::Format_ARGB32);
                images[i].fill(Qt::transparent);
            }
        }
    if (!m_images.Create(Images, images, nullptr))
        return E_FAIL;
    for (int group = 0; group < 5; ++group)
        m_expand[group] = RECT{ScrollLookInt(looks.get(), kExpandNames[group], L"left"),
                               ScrollLookInt(looks.get(), kExpandNames[group], L"top"),
                               ScrollLookInt(looks.get(), kExpandNames[group], L"right"),
                               ScrollLookInt(looks.get(), kExpandNames[group], L"bottom")};
    return S_OK;
}

HRESULT CKQScrollBarTheme::Draw(QPainter* painter, const RECT& rect, KQScrollBarItemType row,
                                KQScrollBarItemState column)
{
    if (!painter || row < 0 || row >= Rows || column < 0 || column >= Columns)
        return E_INVALIDARG;
    // Without loaded images, for example when there was no look manager, nothing is painted and
    // the call still succeeds.
    if (m_images.IsCreated())
        m_images.Draw(*painter, rect, row * Columns + column, KQIL_SHRINKX | KQIL_SHRINKY, &m_expand[kRowExpand[row]]);
    return S_OK;
}

// The caller borrows the pointer and must not release it. After ReleaseSharedScrollBarTheme the
// next call makes a new theme.
CKQScrollBarTheme* GetSharedScrollBarTheme()
{
    auto& theme = SharedTheme();
    if (!theme)
        theme.reset(new CKQScrollBarTheme);
    return theme.get();
}

void ReleaseSharedScrollBarTheme()
{
    SharedTheme().reset();
}

LRESULT DrawScrollPart(int bar, UINT part, UINT state, QPainter* painter, const RECT& rect)
{
    CKQScrollBarTheme* theme = GetSharedScrollBarTheme();
    if (!theme)
        return -1;
    KQScrollBarItemState column = KQSCROLLBARSTATE_NORMALUP;
    // Pressed wins over hot when both bits are set.
    if (state & KQSCROLL_STATE_PRESSED)
        column = KQSCROLLBARSTATE_HOVERDOWN;
    else if (state & KQSCROLL_STATE_HOT)
        column = KQSCROLLBARSTATE_HOVERUP;
    int row = 0;
    if (bar == 3) {
        row = KQSCROLLBAR_GRIPPER;
        // The gripper keeps its normal face whatever the state bits say.
        column = KQSCROLLBARSTATE_NORMALUP;
    } else if (bar == 0 || bar == 1) {
        // The four rows of a direction run first arrow, second arrow, thumb, back, so the row is
        // counted backwards from the back. For bar 1, part 5 gives KQSCROLLBAR_VERTBACK - 1, the
        // thumb; part numbers other than 0, 1 and 5 give the back itself.
        const int base = bar == 0 ? KQSCROLLBAR_HORZBACK : KQSCROLLBAR_VERTBACK;
        row = part == 0 ? base - 3 : part == 1 ? base - 2 : part == 5 ? base - 1 : base;
    } else {
        return 0;
    }
    theme->Draw(painter, rect, static_cast<KQScrollBarItemType>(row), column);
    return KQSCROLL_CDRF_NOTIFYITEMDRAW;
}

LRESULT KQScroll_DefaultCustomDraw(UINT, NMKQSCROLLCUSTOMDRAW* record)
{
    if (!record)
        return -1;
    // The answer to the first stage asks for the item notifications; records of other stages go to
    // drawing.
    if (record->dwDrawStage == KQSCROLL_CDDS_PREPAINT)
        return KQSCROLL_CDRF_NOTIFYITEMDRAW;
    return DrawScrollPart(record->nBar, record->uItem, record->uState, record->painter, record->rc);
}
