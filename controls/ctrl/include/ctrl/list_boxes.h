// Two list boxes for pages and panels.
//
// CTTListBox shows the whole text of an item that is wider than the list in
// a tooltip laid exactly over the item while the pointer rests on it;
// CToolTipInplace is that tooltip, bound to one list.
//
// CKQSubListBox leaves the undo and redo keys to the application: Ctrl+Z and
// Ctrl+Y typed in it run the global undo and redo commands through the
// command-map server, so that a list inside a page behaves like the rest of
// the application.
#pragma once

#include <corbel/undo.h>

#include <platform/com.h>
#include <platform/gdi_text.h>

#include <QListWidget>
#include <QPointer>

class QLabel;

// The global undo and redo commands and their group are the undo manager's.
inline constexpr const GUID& KQCMDGROUP_GLOBALEDIT = KQCMDSET_Undo;
inline constexpr const GUID& KQCMD_GLOBALUNDO = KQCMD_Undo;
inline constexpr const GUID& KQCMD_GLOBALREDO = KQCMD_Redo;

class CToolTipInplace {
public:
    CToolTipInplace() = default;
    // A copy serves the same list but makes its own tooltip window.
    CToolTipInplace(const CToolTipInplace& other) : m_pListBox(other.m_pListBox) {}
    CToolTipInplace& operator=(const CToolTipInplace& other);
    ~CToolTipInplace();

    // Binds the tooltip to a list once; later calls do nothing.
    void Create(QListWidget* listBox);
    // -1 hides; otherwise shows the item's whole text over the item.
    void Update(int index);
    // The tooltip window (null until bound).
    QLabel* Window() const { return m_pTip; }

protected:
    void _CreateTooltip();
    void _ShowTooltip(int index);
    void _HideTooltip();

private:
    QPointer<QListWidget> m_pListBox;
    QPointer<QLabel> m_pTip;
};

class CTTListBox : public QListWidget {
public:
    explicit CTTListBox(QWidget* parent = nullptr);

    // Binds the tooltip; the owner calls it once the list exists.
    virtual void Initialize();
    const CToolTipInplace& ToolTip() const { return m_toolTip; }
    int LastIndex() const { return m_nLastIndex; }

protected:
    bool viewportEvent(QEvent* event) override;
    // The list's look at the pointer's events before they are handled.
    void PreTranslateMessage(QEvent* event);
    void _AnalizeCurrentPos(QPoint point);
    // FALSE for -1 or an empty item; TRUE when its text is wider than the list.
    BOOL _IsTooLongString(int index) const;
    void _FireNotificationTT(int index) { m_toolTip.Update(index); }

private:
    CToolTipInplace m_toolTip;
    int m_nLastIndex = -1;
};

class CKQSubListBox : public QListWidget {
public:
    using QListWidget::QListWidget;

    // The characters of Ctrl+Y and Ctrl+Z.
    static constexpr UINT CharRedo = 25;
    static constexpr UINT CharUndo = 26;

    // TRUE when the character was the undo or redo key, which the list then
    // does not see (whether or not a command ran).
    BOOL OnChar(UINT character);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
