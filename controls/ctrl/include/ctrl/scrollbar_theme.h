// The look of the library's custom scroll bars: 27 images (nine parts in
// three states) from the "Scrollbars" section of the current look, redrawn
// from the new look whenever the current look changes, and the default
// drawing a window that draws its own scroll bars hands parts back to.
#pragma once

#include <ctrl/look_follower.h>

#include <wickel/image_list.h>

#include <platform/com.h>
#include <platform/gdi.h>

class QPainter;

enum KQScrollBarItemType : int {
    KQSCROLLBAR_HORZLEFT = 0,
    KQSCROLLBAR_HORZRIGHT = 1,
    KQSCROLLBAR_HORZTHUMB = 2,
    KQSCROLLBAR_HORZBACK = 3,
    KQSCROLLBAR_VERTUP = 4,
    KQSCROLLBAR_VERTDOWN = 5,
    KQSCROLLBAR_VERTTHUMB = 6,
    KQSCROLLBAR_VERTBACK = 7,
    KQSCROLLBAR_GRIPPER = 8,
};

enum KQScrollBarItemState : int {
    KQSCROLLBARSTATE_NORMALUP = 0,
    KQSCROLLBARSTATE_HOVERUP = 1,
    KQSCROLLBARSTATE_HOVERDOWN = 2,
};

// Custom-draw stages and what a window answers.
constexpr DWORD KQSCROLL_CDDS_PREPAINT = 1;
constexpr DWORD KQSCROLL_CDDS_ITEMPREPAINT = 0x10001;
constexpr LRESULT KQSCROLL_CDRF_NOTIFYITEMDRAW = 4;
// Part states a custom-draw record carries.
constexpr UINT KQSCROLL_STATE_PRESSED = 0x1;
constexpr UINT KQSCROLL_STATE_HOT = 0x40;

// One custom-draw notification of a scroll bar: the bar (0 horizontal,
// 1 vertical, 3 the corner box), its part (0 and 1 the arrows, 5 the thumb,
// the page areas otherwise), the part's state and where to draw it.
// The notification header comes last here: the window, its id and the code
// 0xFFFFF001 (a window's own bars send the record with KQ_WM_NOTIFY).
struct NMKQSCROLLCUSTOMDRAW {
    DWORD dwDrawStage;
    QPainter* painter;
    RECT rc;
    int nBar;
    UINT uItem;
    UINT uState;
    HWND hwndFrom;
    UINT_PTR idFrom;
    UINT code;
};
constexpr UINT KQSCROLL_NM_CUSTOMDRAW = 0xFFFFF001;
constexpr DWORD KQSCROLL_CDDS_POSTPAINT = 2;
// The normal and disabled states of a part.
constexpr UINT KQSCROLL_STATE_DISABLED = 0x4;
constexpr UINT KQSCROLL_STATE_NORMAL = 0x20;

class CKQScrollBarTheme : public CKQLookFollower {
public:
    static constexpr int Rows = 9;
    static constexpr int Columns = 3;
    static constexpr int Images = Rows * Columns;

    // Reads the current look and follows its changes.
    CKQScrollBarTheme();
    ~CKQScrollBarTheme() override;
    CKQScrollBarTheme(const CKQScrollBarTheme&) = delete;
    CKQScrollBarTheme& operator=(const CKQScrollBarTheme&) = delete;

    // E_INVALIDARG for a null painter, a row above 8 or a column above 2.
    virtual HRESULT Draw(QPainter* painter, const RECT& rect, KQScrollBarItemType row, KQScrollBarItemState column);
    virtual HRESULT Cleanup();
    // E_UNEXPECTED without a look manager, E_FAIL when the images cannot be listed.
    HRESULT InitializeFromCurrentTheme();
    // "LookManagerCurrentTheme" (exactly) reloads; any other name is E_INVALIDARG.
    HRESULT PropertyChanged(const wchar_t* name, DWORD kind, const VARIANT* value) override;

    BOOL IsLoaded() const { return m_images.IsCreated(); }
    HBITMAP GetBitmap(int image) const { return image >= 0 && image < Images ? m_bitmaps[image] : nullptr; }
    const RECT& GetExpandRect(int group) const { return m_expand[group]; }

private:
    CKqImageList m_images;
    HBITMAP m_bitmaps[Images]{};
    RECT m_expand[5]{};
};

// The module's one theme, made on first use; null once released.
CKQScrollBarTheme* GetSharedScrollBarTheme();
// Drops the module's theme (at unload; tests start again from the current look).
void ReleaseSharedScrollBarTheme();
// The default drawing of one part: -1 without a theme, 0 for a bar that is
// none of 0, 1 and 3 (nothing drawn), else 4 after drawing.
LRESULT DrawScrollPart(int bar, UINT part, UINT state, QPainter* painter, const RECT& rect);
// For a window that draws its scroll bars itself: stage 1 answers 4 (a
// notification per part follows), every other stage draws the part by the
// theme. -1 for a null record; the id is not used.
LRESULT KQScroll_DefaultCustomDraw(UINT id, NMKQSCROLLCUSTOMDRAW* record);
