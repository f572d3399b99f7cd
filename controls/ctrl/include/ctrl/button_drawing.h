// The standard skinned push button of the control library, drawn for other
// modules with a caption wrapped onto at most two lines, its size, and the
// shared bold font of large buttons; and CInplaceEdit, a one-line edit field
// laid over a rectangle of a parent window that runs its own event loop and
// reports whether the user accepted the text.
#pragma once

#include <wickel/faces.h>

#include <platform/gdi_text.h>

#include <QFont>
#include <QLineEdit>
#include <QPointer>
#include <QRect>
#include <QString>

#include <string>

class QPainter;

// Standard buttons are of types 0 and 1; other types are not drawn.
enum KqButtonType : int { KQBUTTON_STANDARD = 0, KQBUTTON_STANDARD2 = 1 };
// The state a button is drawn in.
enum KqControlStyle : int {
    KQCTLSTYLE_UP = 1,
    KQCTLSTYLE_DOWN = 2,
    KQCTLSTYLE_HOTUP = 3,
    KQCTLSTYLE_HOTDOWN = 4,
    KQCTLSTYLE_DISABLED = 5,
    KQCTLSTYLE_HOTDISABLEDDOWN = 6,
};

// The large-button font (the library keeps it): bold 11-pixel "Tahoma" when
// the user's default ANSI code page is "1252", else the default GUI font.
HFONT KQCtlGetLargeButtonFont();
// Makes the font again for that code page (null: the user's); for hosts that
// change the locale and for tests.
void KQCtlResetLargeButtonFont(LPCWSTR codePage);
// Whether the font is one the library made (and deletes when released).
BOOL KQCtlLargeButtonFontIsOwn();
// Lets go of the font and the button skins (at unload); the default GUI
// font is never deleted.
void KQCtlReleaseButtonDrawing();
// The user's default ANSI code page as text ("1252" …), from the locale.
std::wstring KQCtlUserAnsiCodePage();

// Where KqDrawButton puts the caption: one line centred in `first`, or two
// (the second in `second`, 3 pixels closer than a whole line).
struct KqButtonCaptionLayout {
    int skinState = 0;
    COLORREF colour = 0;
    QRect textRect;
    int lines = 0;
    QString firstLine;
    QRect first;
    QString rest;
    QRect second;
};
KqButtonCaptionLayout KqLayoutButtonCaption(const QFont& font, const QString& caption, KqControlStyle style,
                                            const RECT& rect);

void KqDrawButton(QPainter* painter, LPCWSTR caption, KqButtonType type, KqControlStyle style, RECT* rect,
                  RECT* unused);
// The size of the "TOOLBAR" skin for types 0 and 1, else (0, 0).
SIZE KqGetStandardButtonSize(KqButtonType type);

class CInplaceEdit {
public:
    static constexpr int EditId = 0xFFFF;

    CInplaceEdit() = default;
    CInplaceEdit(HWND parent, const RECT* rect, LPCWSTR text, int maxLength);
    virtual ~CInplaceEdit();
    CInplaceEdit(const CInplaceEdit&) = delete;
    CInplaceEdit& operator=(const CInplaceEdit&) = delete;

    void SetParent(HWND parent) { m_hParent = parent; }
    void SetPosition(const RECT* rect);
    void SetText(LPCWSTR text) { m_text = text ? text : L""; }
    void SetMaxTextLength(int maxLength) { m_nMaxLength = maxLength; }
    void GetText(std::wstring& text) const { text = m_text; }
    // Set on an object made with new: it deletes itself when its edit is gone.
    void SetDeleteWhenClosed(BOOL remove) { m_bDeleteWhenClosed = remove; }
    void SetCloseOnFocusLoss(BOOL close) { m_bCloseOnFocusLoss = close; }

    // FALSE when the edit cannot be made or the user cancelled (Escape).
    BOOL DoModal();
    // The edit field while it is up.
    QLineEdit* Window() const { return m_pEdit; }

    // The edit's events (the field forwards them).
    void OnChar(int key);
    void OnKillFocus();
    void OnCancelMode();
    // A press outside the field accepts the text.
    void OnButtonDown(QPoint point);

private:
    void Accept();
    void Close();
    // After the field is gone: the loop ends, and a heap edit outside it deletes itself.
    void PostNcDestroy();

    std::wstring m_text;
    int m_nMaxLength = -1;
    HWND m_hParent = nullptr;
    RECT m_rect{0, 0, 100, 100};
    BOOL m_bDeleteWhenClosed = FALSE;
    BOOL m_bCloseOnFocusLoss = TRUE;
    BOOL m_bCancelled = TRUE;
    BOOL m_bInModalLoop = FALSE;
    BOOL m_bWindowGone = FALSE;
    QPointer<QLineEdit> m_pEdit;
};
