// A radial menu of up to eight commands a level, nested to any depth, driven
// by one drag of the left button: a stroke selects the item in its
// direction, a sharp bend enters that item's submenu, and resting for a
// second shows the level's labels around the pointer. Releasing the button
// runs the deepest chosen command through the command-map server. The menu
// is no widget itself: its owner forwards its button and move events.
#pragma once

#include <platform/com.h>
#include <platform/gdi.h>

#include <QPointer>
#include <QWidget>

#include <string>
#include <vector>

struct IKQCmdMapServer2;
class QTimer;

struct CSwiftMenuItem {
    int nPosition;             // direction 0 to 7; -1 ends an array
    const GUID* pCmdId;        // the command, or null
    const GUID* pCmdSetId;     // its command set, or null
    wchar_t szText[64];        // the label
    CSwiftMenuItem* pSubItems; // the submenu's items, or null
};

// The label of one item: a small frameless window.
class CMenuItemUI : public QWidget {
public:
    explicit CMenuItemUI(QWidget* parent);
    void SetItemText(const std::wstring& text);
    void SetCenter(const QPoint& point);
    QPoint GetCenter() const;
    void Select(bool flag);
    bool IsSelected() const { return m_bSelected; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_bSelected = false;
};

struct CInternalSwiftPoint {
    struct Slot {
        bool bUsed = false;
        std::wstring strText;
        CSwiftMenuItem item{};
        CInternalSwiftPoint* pChild = nullptr;
        QPointer<CMenuItemUI> pWindow; // a child of the owner, which may take it along
    };
    int nLevel = 0;
    int nSelected = -1;
    double dFirstAngle = -1.0;
    int nStart = -1;
    int nBend = -1;
    bool bShown = false;
    Slot Items[8];
};

class CSwiftMenu {
public:
    CSwiftMenu();
    CSwiftMenu(const CSwiftMenu&) = delete;
    CSwiftMenu& operator=(const CSwiftMenu&) = delete;
    virtual ~CSwiftMenu();

    virtual bool Prepare(QWidget* window);
    virtual void Release();
    virtual void SetItems(const CSwiftMenuItem* items);
    virtual void ClearItems();
    // Points are in the owner's client coordinates.
    virtual void OnLButtonDown(UINT flags, const POINT& point);
    virtual void OnLButtonUp(UINT flags, const POINT& point);
    virtual void OnMouseMove(UINT flags, const POINT& point);

    // The hover timer's expiry; the running timer calls it, tests may step it.
    static void HoverTimerProc();

    const CInternalSwiftPoint* Root() const { return m_pRoot; }
    const CInternalSwiftPoint* Current() const { return m_pCurrent; }
    int Levels() const { return m_nLevels; }
    static const CSwiftMenu* TimerOwner() { return m_pTimerOwner; }

protected:
    virtual CInternalSwiftPoint* CreateSwiftPointAtLevel(int level, const CSwiftMenuItem* items);
    virtual void DestroySwiftPoint(CInternalSwiftPoint* point);
    virtual bool StartHoverTimer(int milliseconds);
    virtual void HoverTimeout();
    virtual void KillHoverTimer();
    virtual void SelectItemAtCurrentPoint(int direction);
    virtual void CheckForBends(int start, int bend, int current);
    virtual bool ShowCurrentPoint(const POINT& centre);
    virtual bool HideCurrentPoint();

private:
    static double GetAngle(const POINT& a, const POINT& b);
    static double GetLength(const POINT& a, const POINT& b);
    int GetPosition(int from, int to) const;
    bool Live() const { return !m_pWnd.isNull(); }

    QPointer<QWidget> m_pWnd;
    POINT m_ptDown{};
    CInternalSwiftPoint* m_pRoot = nullptr;
    int m_nLevels = 0;
    CInternalSwiftPoint* m_pCurrent = nullptr;
    std::vector<POINT> m_History;
    IKQCmdMapServer2* m_pCmdMapServer = nullptr;

    static CSwiftMenu* m_pTimerOwner;
    static QTimer* m_uTimerID;
};
