// The owner-drawn push button of command toolbars, and the button bound to
// one command of the command system.
//
// A toolbar button shows a caption over its theme's background (text mode),
// an icon over it (icon mode) or one cell of a six-state image strip (stylish
// mode). It sizes itself in button units, greys its icon when disabled, tells
// its toolbar when the mouse enters or leaves and when its size changes, and
// starts a drag through the toolbar when the user drags it out of itself.
// Painting is composed off screen and copied in one step; the background is
// never erased.
#pragma once

#include <ctrl/button_theme.h>
#include <ctrl/toolbar_utils.h>

#include <platform/cstring.h>
#include <platform/gdi.h>

#include <QAbstractButton>
#include <QImage>

class CKQToolbarButton : public QAbstractButton {
public:
    static constexpr UINT KQBUTTON_MIN_X_SIZE = 1;
    static constexpr UINT KQBUTTON_MIN_Y_SIZE = 1;
    static constexpr UINT KQBUTTON_MAX_X_SIZE = 20;
    static constexpr UINT KQBUTTON_MAX_Y_SIZE = 5;
    static constexpr UINT KQBUTTON_DEFAULT_X_SIZE = 2;
    static constexpr UINT KQBUTTON_DEFAULT_Y_SIZE = 1;
    static constexpr LONG KQBUTTON_MIN_X_UNIT_SIZE = 1;
    static constexpr LONG KQBUTTON_MIN_Y_UNIT_SIZE = 1;
    static constexpr LONG KQBUTTON_MAX_X_UNIT_SIZE = 200;
    static constexpr LONG KQBUTTON_MAX_Y_UNIT_SIZE = 200;
    static constexpr LONG KQBUTTON_DEFAULT_X_UNIT_SIZE = 22;
    static constexpr LONG KQBUTTON_DEFAULT_Y_UNIT_SIZE = 22;
    static const SIZE KQBUTTON_SMALL_UNITSIZE;
    static const SIZE KQBUTTON_MEDIUM_UNITSIZE;
    static const SIZE KQBUTTON_LARGE_UNITSIZE;
    static const CKQButtonSize KQBUTTON_SMALL_MINBUTTONSIZE;
    static const CKQButtonSize KQBUTTON_SMALL_MAXBUTTONSIZE;
    static const CKQButtonSize KQBUTTON_SMALL_DEFBUTTONSIZE;
    static const CKQButtonSize KQBUTTON_MEDIUM_MINBUTTONSIZE;
    static const CKQButtonSize KQBUTTON_MEDIUM_MAXBUTTONSIZE;
    static const CKQButtonSize KQBUTTON_MEDIUM_DEFBUTTONSIZE;
    static const CKQButtonSize KQBUTTON_LARGE_MINBUTTONSIZE;
    static const CKQButtonSize KQBUTTON_LARGE_MAXBUTTONSIZE;
    static const CKQButtonSize KQBUTTON_LARGE_DEFBUTTONSIZE;

    // The registered messages a button sends: to its parent when its size
    // changed, to its toolbar when the mouse enters and leaves it.
    static const UINT m_WM_KQCHILDRESIZED;
    static const UINT s_WM_KQTOOLBAR_CONTROL_MOUSEENTER;
    static const UINT s_WM_KQTOOLBAR_CONTROL_MOUSELEAVE;

    explicit CKQToolbarButton(QWidget* parent = nullptr);
    ~CKQToolbarButton() override;

    // Creation: the text, the mode and the size in units; the id is the
    // button's control id. The form with a rectangle ignores it (icon mode, (2, 1)).
    virtual BOOL Create(const wchar_t* text, DWORD style, const RECT& rect, QWidget* parent, UINT id);
    virtual BOOL Create(const wchar_t* text, KQCOMMANDTOOLBAR_BUTTONMODE mode, DWORD style, const CKQButtonSize& size,
                        QWidget* parent, UINT id);
    virtual BOOL Create(const wchar_t* text, DWORD style, const CKQButtonSize& size, QWidget* parent, UINT id);
    HWND GetSafeHwnd() const;

    // Modes. E_UNEXPECTED for a mode outside 0 to 2.
    HRESULT SetDisplayMode(KQCOMMANDTOOLBAR_BUTTONMODE mode);
    KQCOMMANDTOOLBAR_BUTTONMODE GetCurrentDisplayMode() const { return m_currentMode; }
    KQCOMMANDTOOLBAR_BUTTONMODE GetPreferredDisplayMode() const { return m_preferredMode; }

    // Sizes (out-of-range sizes are fixed silently; only inverted bounds are E_INVALIDARG).
    virtual HRESULT SetButtonSize(KQCOMMANDTOOLBAR_BUTTONSIZE size);
    virtual HRESULT SetButtonSize(CKQButtonSize minimum, CKQButtonSize maximum);
    virtual HRESULT GetButtonSize(CKQButtonSize* minimum, CKQButtonSize* maximum);
    virtual SIZE GetButtonUnitSize(KQCOMMANDTOOLBAR_BUTTONMODE mode, KQCOMMANDTOOLBAR_BUTTONSIZE size);
    HRESULT GetButtonUnitSize(SIZE* size) const;
    HRESULT SetButtonUnitSize(SIZE size);
    KQCOMMANDTOOLBAR_BUTTONSIZE GetSizeClass() const { return m_sizeClass; }
    virtual HRESULT SizeToContent();
    virtual HRESULT GetContentSize(SIZE* size);
    virtual HRESULT GetContentButtonSize(CKQButtonSize* size);
    virtual CKQButtonSize GetMinButtonSize(KQCOMMANDTOOLBAR_BUTTONMODE mode, KQCOMMANDTOOLBAR_BUTTONSIZE size);
    virtual CKQButtonSize GetMaxButtonSize(KQCOMMANDTOOLBAR_BUTTONMODE mode, KQCOMMANDTOOLBAR_BUTTONSIZE size);
    static HRESULT VerifyAndFixButtonSize(CKQButtonSize* size);
    static HRESULT VerifyAndFixUnitSize(SIZE* size);
    static CKQButtonSize MinButtonSize(const CKQButtonSize& a, const CKQButtonSize& b);
    static CKQButtonSize MaxButtonSize(const CKQButtonSize& a, const CKQButtonSize& b);

    // State and faces.
    virtual void SetPushedState(BOOL pushed);
    virtual BOOL GetPushedState() const { return m_bPushed; }
    // Takes the icon (NULL clears it); a greyed copy is made for the disabled states.
    virtual void SetButtonIcon(HICON icon);
    // The greyed icon in the disabled states, else the icon.
    virtual HICON GetButtonIcon();
    virtual void SetToggleStateButton(BOOL toggle) { m_bToggleStateButton = toggle; }
    BOOL IsToggleStateButton() const { return m_bToggleStateButton; }
    // Takes the strip of six state cells side by side (NULL removes it).
    virtual HRESULT SetStylishBitmap(HBITMAP strip);
    BOOL HasStylishBitmap() const { return m_bHasStylish; }
    SIZE GetStylishCellSize() const { return {m_stylishCellX, m_stylishCellY}; }
    HRESULT SetButtonTheme(CKQButtonTheme* theme);
    CKQButtonTheme* GetButtonTheme() const { return m_pTheme; }
    void ResetButtonTheme();
    void SetOnDragOverButtonTheme();
    virtual CKQButtonTheme* GetDefaultTheme();
    virtual CKQButtonTheme* GetOnDragOverTheme();
    // A style change repaints; FALSE when nothing changed.
    virtual BOOL ModifyStyle(DWORD remove, DWORD add, UINT flags = 0);
    virtual BOOL PointInButton(POINT point) const;
    virtual void SetHover(POINT point);
    BOOL GetHover() const { return m_bHover; }
    BOOL IsParentWindowEnabled() const;
    // The drawing state from the enabled, pushed (or `selected`) and hover state.
    KQButtonState GetButtonState(UINT itemState) const;
    void LoseFocus();

    // Paints the face of the state into `target` at `rect` (the composed off-screen picture).
    virtual void DrawItem(QPainter& painter, const RECT& rect, UINT itemState);
    virtual void DrawStylishButton(QPainter& painter, const RECT* rect, KQButtonState state);

    // The shared themes, made on first use and kept until the library unloads.
    static CKQButtonTheme* GetTheme(KQTOOLBARBUTTON_THEME theme);

    // Image helpers.
    static HRESULT GetIconFromBitmap(HBITMAP bitmap, HICON* icon);
    static HRESULT CreateStateIcon(HICON icon, KQButtonState state, HICON* result);
    static HRESULT DestroyHIcon(HICON* icon);
    // The size of the icon's colour bitmap.
    static HRESULT GetIconSize(HICON icon, SIZE* size);
    static void LoseFocus(HWND window);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

    // The toolbar's notifications of mouse entering and leaving.
    void SendMouseEnter(POINT point);
    void OnMouseLeave();
    // After the default handling of a right-button release the focus goes.
    void OnRButtonUp(QMouseEvent* event);

    CKQButtonSize m_minSize{KQBUTTON_DEFAULT_X_SIZE, KQBUTTON_DEFAULT_Y_SIZE};
    CKQButtonSize m_maxSize{KQBUTTON_MAX_X_SIZE, KQBUTTON_MAX_Y_SIZE};
    SIZE m_unitSize{KQBUTTON_DEFAULT_X_UNIT_SIZE, KQBUTTON_DEFAULT_Y_UNIT_SIZE};
    KQCOMMANDTOOLBAR_BUTTONMODE m_currentMode = KQCOMMANDTOOLBAR_BUTTONMODE_ICON;
    KQCOMMANDTOOLBAR_BUTTONMODE m_preferredMode = KQCOMMANDTOOLBAR_BUTTONMODE_ICON;
    KQCOMMANDTOOLBAR_BUTTONSIZE m_sizeClass = KQCOMMANDTOOLBAR_BUTTONSIZE_CUSTOM;
    HICON m_hIcon = nullptr;
    HICON m_hDisabledIcon = nullptr;
    SIZE m_iconSize{0, 0};
    BOOL m_bHasStylish = FALSE;
    HBITMAP m_hStylish = nullptr;
    int m_stylishCellX = 1;
    int m_stylishCellY = 1;
    CKQButtonTheme* m_pTheme = nullptr;
    BOOL m_bPushed = FALSE;
    BOOL m_bHover = FALSE;
    BOOL m_bTracking = FALSE;
    BOOL m_bToggleStateButton = FALSE;
    CKQStartDragChildHlp m_dragStarter;

private:
    // The mode actually shown for a wish, settled by evaluating it again.
    KQCOMMANDTOOLBAR_BUTTONMODE GetAvailableDisplayMode(int mode) const;
    QImage m_stylishImage;
    DWORD m_style = 0;
};

class CKQCommandButton : public CKQToolbarButton {
public:
    explicit CKQCommandButton(QWidget* parent = nullptr);

    // Creates the button and binds it; FALSE (and no window) when the command has no name.
    BOOL Create(REFGUID map, REFGUID command, KQCOMMANDTOOLBAR_BUTTONMODE mode, DWORD style, const CKQButtonSize& size,
                QWidget* parent, UINT id);
    BOOL Create(REFGUID map, REFGUID command, DWORD style, const CKQButtonSize& size, QWidget* parent, UINT id);
    using CKQToolbarButton::Create;

    // Takes caption, icon and strip from the command's entry; E_INVALIDARG,
    // nothing changed, for a command without a name.
    HRESULT SetCommand(REFGUID map, REFGUID command);
    // S_FALSE when the entry or its name is unavailable.
    HRESULT UpdateText();
    const GUID& GetCommandMap() const { return m_map; }
    const GUID& GetCommand() const { return m_command; }

    HRESULT SetButtonSize(KQCOMMANDTOOLBAR_BUTTONSIZE size) override;
    HRESULT SetButtonSize(CKQButtonSize minimum, CKQButtonSize maximum) override;
    HRESULT GetButtonSize(CKQButtonSize* minimum, CKQButtonSize* maximum) override;
    // The command's tooltip text with its key mapping; empty on failure.
    virtual void GetToolTip(CString& text);
    virtual void GetStatusBarText(CString& text);

private:
    GUID m_map{};
    GUID m_command{};
    CKQButtonSize m_requestedMin{KQBUTTON_DEFAULT_X_SIZE, KQBUTTON_DEFAULT_Y_SIZE};
    CKQButtonSize m_iconModeMin{1, 1};
};
