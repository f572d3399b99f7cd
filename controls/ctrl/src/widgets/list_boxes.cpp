/*
 * Shows the full text of a list row that is too wide for its list in a label laid over that row,
 * and lets another list type turn Ctrl+Z and Ctrl+Y into the global undo and redo commands. The
 * list inspects viewport events before its base class handles them and reports a row index, or -1
 * for nothing to show, when the row under the pointer changes. The tooltip object uses the same
 * convention and stays inert until Create gives it a list.
 */
#include "ctrl/list_boxes.h"

#include <corbel/command_maps.h>

#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>

// ---- CToolTipInplace ---------------------------------------------------------

CToolTipInplace& CToolTipInplace::operator=(const CToolTipInplace& other)
{
    if (this != &other) {
        // The other object's label is not taken over: a destructor deletes the label it holds, so
        // a shared one would be deleted twice.
        delete m_pTip.data();
        m_pListBox = other.m_pListBox;
    }
    return *this;
}

CToolTipInplace::~CToolTipInplace()
{
    // The label has no parent widget, so Qt would not delete it along with the list.
    delete m_pTip.data();
}

void CToolTipInplace::Create(QListWidget* listBox)
{
    // The first list wins: a later call with another list changes nothing.
    if (m_pListBox || !listBox)
        return;
    m_pListBox = listBox;
    _CreateTooltip();
}

void CToolTipInplace::_CreateTooltip()
{
    if (m_pTip)
        return;
    // A window of its own over the item, never taking the focus or the mouse.
    auto* tip = new QLabel(nullptr, Qt::ToolTip | Qt::FramelessWindowHint);
    tip->setAttribute(Qt::WA_TransparentForMouseEvents);
    tip->setAttribute(Qt::WA_ShowWithoutActivating);
    tip->setTextFormat(Qt::PlainText);
    tip->setContentsMargins(0, 0, 0, 0);
    tip->setAutoFillBackground(true);
    m_pTip = tip;
}

void CToolTipInplace::_ShowTooltip(int index)
{
    if (!m_pListBox || !m_pTip)
        return;
    QListWidgetItem* item = m_pListBox->item(index);
    if (!item)
        return;
    // The whole text, however long: a list item has no length limit here.
    m_pTip->setText(item->text());
    // The font has to be set before adjustSize measures the text. The result is then widened to
    // the row if the text is narrower, and given the row's height so that it covers the row
    // exactly.
    m_pTip->setFont(m_pListBox->font());
    const QRect rect = m_pListBox->visualItemRect(item);
    m_pTip->adjustSize();
    m_pTip->resize(std::max(m_pTip->width(), rect.width()), rect.height());
    m_pTip->move(m_pListBox->viewport()->mapToGlobal(rect.topLeft()));
    m_pTip->show();
}

void CToolTipInplace::_HideTooltip()
{
    if (m_pTip)
        m_pTip->hide();
}

void CToolTipInplace::Update(int index)
{
    if (index == -1)
        _HideTooltip();
    else
        _ShowTooltip(index);
}

// ---- CTTListBox ----------------------------------------------------------------

CTTListBox::CTTListBox(QWidget* parent) : QListWidget(parent)
{
    setMouseTracking(true);
    // Without tracking, Qt reports moves only while a button is held, and no row would be noticed
    // on plain hovering.
    viewport()->setMouseTracking(true);
}

void CTTListBox::Initialize()
{
    m_toolTip.Create(this);
}

bool CTTListBox::viewportEvent(QEvent* event)
{
    PreTranslateMessage(event);
    return QListWidget::viewportEvent(event);
}

void CTTListBox::PreTranslateMessage(QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseMove: _AnalizeCurrentPos(static_cast<QMouseEvent*>(event)->position().toPoint()); break;
    case QEvent::Wheel:
    case QEvent::Leave:
        // Scrolling puts another row under a pointer that has not moved. Forgetting the last row
        // makes the next move judge its row afresh.
        _FireNotificationTT(-1);
        m_nLastIndex = -1;
        break;
    default: break;
    }
}

void CTTListBox::_AnalizeCurrentPos(QPoint point)
{
    int item = -1;
    const QModelIndex at = indexAt(point);
    if (at.isValid() && point.y() < visualRect(at).bottom() + 1)
        item = at.row();
    // Going from a long row 3 to a short row 4 sends -1 once; further moves inside row 4 send
    // nothing.
    if (item != m_nLastIndex)
        _FireNotificationTT(_IsTooLongString(item) ? item : -1);
    m_nLastIndex = item;
}

BOOL CTTListBox::_IsTooLongString(int index) const
{
    const QListWidgetItem* at = index == -1 ? nullptr : item(index);
    if (!at || at->text().isEmpty())
        return FALSE;
    return QFontMetrics(font()).horizontalAdvance(at->text()) > viewport()->width();
}

// ---- CKQSubListBox ---------------------------------------------------------

BOOL CKQSubListBox::OnChar(UINT character)
{
    if (character != CharRedo && character != CharUndo)
        return FALSE;
    IKQCmdMapServer2* server = nullptr;
    // Without a command server the key still counts as handled, so the list does not see it.
    if (FAILED(KQGetIKQCmdMapServer2(&server)) || !server)
        return TRUE;
    const GUID& command = character == CharUndo ? KQCMD_GLOBALUNDO : KQCMD_GLOBALREDO;
    DWORD state = 0;
    // The command that runs is the one whose state was read, in its group.
    if (SUCCEEDED(server->QueryCommandState(KQCMDGROUP_GLOBALEDIT, command, &state)) && !(state & 0x1))
        server->ExecCommand(KQCMDGROUP_GLOBALEDIT, command, nullptr);
    server->Release();
    return TRUE;
}

void CKQSubListBox::keyPressEvent(QKeyEvent* event)
{
    // AltGr often arrives as Ctrl+Alt, so a character typed with it must not count as a shortcut.
    const bool control = (event->modifiers() & Qt::ControlModifier) && !(event->modifiers() & Qt::AltModifier);
    UINT character = 0;
    if (control && event->key() == Qt::Key_Z)
        character = CharUndo;
    else if (control && event->key() == Qt::Key_Y)
        character = CharRedo;
    if (character && OnChar(character)) {
        event->accept();
        return;
    }
    QListWidget::keyPressEvent(event);
}
