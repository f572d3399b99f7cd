// Button themes and the size model of toolbar buttons.
//
// Toolbar buttons hand the drawing of their face to a theme: the background
// image of the button's state, the caption (word-wrapped and centred) and the
// icon (centred, shifted when pressed). The shared themes take their images,
// colours and geometry from the current look of the look manager and reload
// whenever the look changes ("LookManagerCurrentTheme").
//
// A button's size is counted in units of a per-size pixel cell.
#pragma once

#include <ctrl/look_follower.h>

#include <platform/cstring.h>
#include <platform/gdi.h>
#include <platform/wintypes.h>

#include <wickel/image_list.h>

#include <QFont>
#include <QImage>

class QPainter;

enum KQCOMMANDTOOLBAR_BUTTONMODE : int {
    KQCOMMANDTOOLBAR_BUTTONMODE_TEXT = 0,
    KQCOMMANDTOOLBAR_BUTTONMODE_ICON = 1,
    KQCOMMANDTOOLBAR_BUTTONMODE_STYLISH = 2, // a strip of six state cells instead of the themed face
};

enum KQCOMMANDTOOLBAR_BUTTONSIZE : int {
    KQCOMMANDTOOLBAR_BUTTONSIZE_THIN = 0,
    KQCOMMANDTOOLBAR_BUTTONSIZE_NORMAL = 1,
    KQCOMMANDTOOLBAR_BUTTONSIZE_LARGE = 2,
    KQCOMMANDTOOLBAR_BUTTONSIZE_CUSTOM = 3,
};

// The drawing state; also the index of the state image and the text colour.
enum KQButtonState : int {
    KQBUTTONSTATE_DISABLEDUP = 0,
    KQBUTTONSTATE_DISABLEDDOWN = 1,
    KQBUTTONSTATE_NORMALUP = 2,
    KQBUTTONSTATE_HOVERUP = 3,
    KQBUTTONSTATE_NORMALDOWN = 4,
    KQBUTTONSTATE_HOVERDOWN = 5,
};
constexpr int KQBUTTONSTATE_COUNT = 6;

// The look's name of a state ("DisabledUp" … "HoverDown"); null outside 0 to 5.
const wchar_t* KQButtonStateName(int state);
// States 1, 4 and 5 shift text and icon by the pushed offset.
inline bool KQButtonStateIsDown(int state)
{
    return state == KQBUTTONSTATE_DISABLEDDOWN || state == KQBUTTONSTATE_NORMALDOWN || state == KQBUTTONSTATE_HOVERDOWN;
}

enum KQTOOLBARBUTTON_THEME : int {
    KQTOOLBARBUTTON_THEME_DEFAULT = 0,        // "Toolbars\Buttons"
    KQTOOLBARBUTTON_THEME_ONDRAGOVER = 1,     // "Toolbars\ButtonsOnDragOver"
    KQTOOLBARBUTTON_THEME_MENUDEFAULT = 2,    // "Toolbars\MenuButtonDefault"
    KQTOOLBARBUTTON_THEME_MENUONDRAGOVER = 3, // "Toolbars\MenuButtonOnDragOver"
};

// A size in button units.
struct CKQButtonSize {
    CKQButtonSize() = default;
    CKQButtonSize(UINT width, UINT height) : x(width), y(height) {}
    bool operator==(const CKQButtonSize&) const = default;
    UINT x = 0;
    UINT y = 0;
};

// The shared button font: Tahoma, 11 pixels, bold, antialiased (made on first use).
const QFont& KQGetButtonFont();

class CKQButtonTheme {
public:
    CKQButtonTheme();
    virtual ~CKQButtonTheme();
    CKQButtonTheme(const CKQButtonTheme&) = delete;
    CKQButtonTheme& operator=(const CKQButtonTheme&) = delete;

    // The state's image stretched into rect (the margins of `expand` kept);
    // E_FAIL, nothing drawn, when the theme is not ready.
    virtual HRESULT Draw(QPainter& painter, const RECT& rect, KQButtonState state, DWORD flags,
                         const RECT* expand = nullptr);
    // The caption, wrapped over as many lines as fit, the last one ending in
    // an ellipsis; S_FALSE for a null or empty text. Nothing is drawn outside rect.
    virtual HRESULT DrawTextW(QPainter& painter, const RECT& rect, KQButtonState state, const wchar_t* text);
    // One line of text in the theme's font plus the no-text borders.
    virtual HRESULT GetTextSize(const wchar_t* text, SIZE* size);
    // The icon centred in rect at its size, shifted by the pushed offset in a down state.
    virtual HRESULT DrawIcon(QPainter& painter, const RECT& rect, KQButtonState state, HICON icon,
                             const SIZE* iconSize);
    // Six state images from the module's registered skins.
    virtual HRESULT SetBitmaps(const int* resourceIds, const RECT* expand, HINSTANCE module);
    virtual HRESULT ClearBitmaps();
    virtual HRESULT SetFont(const QFont* font);
    virtual HRESULT GetFont(QFont* font);
    virtual HRESULT ResetFont();
    virtual HRESULT SetTextColors(const COLORREF colours[KQBUTTONSTATE_COUNT]);
    virtual HRESULT GetTextColor(KQButtonState state, COLORREF* colour);
    virtual HRESULT SetTextColor(KQButtonState state, COLORREF colour);
    virtual HRESULT ResetTextColors();
    virtual HRESULT SetPushedOffset(SIZE offset);
    virtual HRESULT GetPushedOffset(SIZE* offset);
    virtual HRESULT ResetPushedOffset();
    virtual HRESULT SetNoTextBorders(const RECT& borders);

    BOOL IsReadyToUse() const { return m_bReady; }
    const RECT& GetNoTextBorders() const { return m_rcNoTextBorders; }

protected:
    // Fills the image list from six images; TRUE when it was filled.
    BOOL FillImageList(const QImage images[KQBUTTONSTATE_COUNT], const RECT* expand);

    CKqImageList m_imageList;
    BOOL m_bReady = FALSE;
    QFont m_font;
    COLORREF m_textColors[KQBUTTONSTATE_COUNT]{};
    SIZE m_pushedOffset{0, 0};
    RECT m_rcNoTextBorders{0, 0, 0, 0};
};

// A theme read from a section of the current look, reloaded on every change
// of the current look.
class CKQDefaultButtonTheme : public CKQButtonTheme, public CKQLookFollower {
public:
    explicit CKQDefaultButtonTheme(const wchar_t* section = L"Toolbars\\Buttons");
    ~CKQDefaultButtonTheme() override;

    HRESULT ClearBitmaps() override;
    virtual HRESULT InitializeFromCurrentTheme();
    virtual HRESULT InitializeImageListFromCurrentTheme();
    virtual HRESULT InitializeTextColorFromCurrentTheme();
    virtual HRESULT InitializeGeometryFromCurrentTheme();
    // "LookManagerCurrentTheme" reloads the theme; any other name is E_INVALIDARG.
    HRESULT PropertyChanged(const wchar_t* name, DWORD kind, const VARIANT* value) override;

    const CString& GetSection() const { return m_section; }

private:
    HBITMAP m_bitmaps[KQBUTTONSTATE_COUNT]{};
    CString m_section;
};
