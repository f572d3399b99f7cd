// The divots beside a parameter's value: the animation divot shows the
// parameter's animation state and turns clicks, drags and its menu into
// requests (codes 16 to 31); the user-default-value divot shows whether the
// user default value exists and is in force and turns modifier clicks into
// requests (codes 48 to 52). Neither acts itself: the owner passes the
// requests on.
#pragma once

#include <wickel/buttons.h>

class QMenu;

// Animation state flags.
constexpr DWORD KQANIM_ANIMATED = 0x2;
constexpr DWORD KQANIM_ONKEY = 0x4;
constexpr DWORD KQANIM_KEYBEFORE = 0x8;
constexpr DWORD KQANIM_KEYAFTER = 0x10;
constexpr DWORD KQANIM_CONSTANT = 0x80;
constexpr DWORD KQANIM_LINEAR = 0x100;
constexpr DWORD KQANIM_BEZIER = 0x200;
constexpr DWORD KQANIM_CHANGEDONKEY = 0x800;
constexpr DWORD KQANIM_EXPRESSION = 0x10000;
constexpr DWORD KQANIM_NONREVERSIBLE = 0x4000000;
constexpr DWORD KQANIM_NODRAG = 0x8000000;
constexpr DWORD KQANIM_NOEXPRESSIONS = 0x10000000;
constexpr DWORD KQANIM_NONAVIGATION = 0x20000000;

// The animation menu's commands.
enum : UINT {
    KQANIM_CMD_EDITOR = 32784,
    KQANIM_CMD_REMOVEKEY = 32786,
    KQANIM_CMD_REMOVEANIMATION = 32787,
    KQANIM_CMD_FIRSTKEY = 32788,
    KQANIM_CMD_LASTKEY = 32789,
    KQANIM_CMD_AUTOKEY = 32790,
    KQANIM_CMD_CONSTANT = 32791,
    KQANIM_CMD_LINEAR = 32792,
    KQANIM_CMD_BEZIER = 32793,
    KQANIM_CMD_HELP = 32794,
    KQANIM_CMD_NEXTKEY = 32795,
    KQANIM_CMD_PREVIOUSKEY = 32796,
    KQANIM_CMD_EXPRESSION = 32846,
};

class CKqAnimDivot : public CKqPushButton {
public:
    CKqAnimDivot();

    QWidget* CreateWidget(QWidget* parent) override;
    int OnCreate(const KQCTLCREATESTRUCT& create) override;
    // A tooltip request is answered with the library's "Set/Remove Key".
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // Stores the flags and loads the skin they name; nothing for the same flags.
    void SetAnimState(DWORD flags);
    DWORD GetAnimState() const { return m_dwFlags; }
    // The skin prefix the flags name ("EXPR_REVERSIBLE_ANIMONKEY_" …).
    static CString SkinPrefix(DWORD flags);
    const CString& LoadedPrefix() const { return m_strPrefix; }
    // Fills the menu as the flags decide (each action carries its command).
    void BuildMenu(QMenu& menu) const;
    // The code a menu command sends; 0 for none.
    UINT CodeOf(UINT command) const;

protected:
    bool OnWidgetEvent(QEvent* event) override;

private:
    DWORD m_dwFlags = 0;
    POINT m_press{-1, -1};
    CString m_strPrefix;
};

class CKQUDVDivot : public CKqPushButton {
public:
    CKQUDVDivot();

    QWidget* CreateWidget(QWidget* parent) override;
    int OnCreate(const KQCTLCREATESTRUCT& create) override;
    // A tooltip request is answered with the gestures' text, loaded once.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void SetUDVState(SHORT state);
    SHORT GetUDVState() const { return m_nState; }

    // The owner's note (the divot never reads it).
    SHORT m_nOwnerMarker = 0;

protected:
    bool OnWidgetEvent(QEvent* event) override;

private:
    SHORT m_nState = 0;
};
