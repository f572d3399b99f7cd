// What the command toolbar tells the user besides running commands: the
// right-click menu, the customisation commands, the items' tooltips and the
// status-bar text of the item under the cursor.
#include <ctrl/command_toolbar.h>
#include <ctrl/toolbar_button.h>
#include <ctrl/toolbar_utils.h>

#include <corbel/complex_commands.h>
#include <corbel/generic_objects.h>
#include <corbel/kq_menu.h>
#include <corbel/title_menu.h>
#include <pendra/current_properties.h>

#include <wickel/edit.h>
#include <wickel/windows.h>

#include <platform/menu.h>

#include <QAction>
#include <QMenu>
#include <QMouseEvent>
#include <QToolTip>

namespace {

constexpr const wchar_t* kShowHiddenItems = L"KQ_TOOLBARSHOWHIDDENITEMS";

// The host window's contributor of menu entries, when it has one.
platform::ComPtr<IKQContextMenu> HostMenu(HWND parent)
{
    // The property value is used as a borrowed pointer, so it is not released here. The reference
    // that QueryInterface hands out belongs to the returned smart pointer. No parent, no published
    // object or no context-menu interface gives an empty pointer, which callers test before use.
    platform::ComPtr<IKQContextMenu> menu;
    if (!parent)
        return menu;
    if (auto* object = static_cast<IUnknown*>(KQCtlGetProp(parent, L"KQCTLIFACE")))
        object->QueryInterface(IID_IKQContextMenu, menu.put_void());
    return menu;
}

// A title is a greyed string with command id 0. PopupMenu recognises title rows by exactly that
// pair, so a real entry must not be both disabled and numbered 0.
BOOL InsertTitleRow(HMENU menu, UINT position, const wchar_t* title)
{
    return InsertMenuW(menu, position, MF_BYPOSITION | MF_STRING | MF_GRAYED, 0, title);
}

} // namespace

HRESULT CKQCommandToolbar::BuildPopupMenu(POINT client, HMENU menu, std::vector<std::pair<UINT, std::wstring>>* titles)
{
    // Fills a menu the caller owns, in up to three blocks: the entries of the control under the
    // point, the toolbar's own entries, and the host's entries. Besides the menu it leaves two
    // things for OnMenuCommand: the control's handler, with a reference held, and the window of
    // the item that may be removed. Without customisation rights only the control's block can
    // appear.
    if (!menu)
        return E_POINTER;
    QPoint global = mapToGlobal(QPoint(client.x, client.y));
    const POINT screen{global.x(), global.y()};
    // The previous menu may have been dismissed without a command, in which case its handler is
    // still held. It is released here, and the item window is cleared, so a command from this menu
    // cannot act on the item of an earlier one.
    if (m_pMenuItemHandler) {
        m_pMenuItemHandler->Release();
        m_pMenuItemHandler = nullptr;
    }
    m_hMenuItemWindow = nullptr;
    auto addTitle = [&](UINT position, const std::wstring& text) {
        InsertTitleRow(menu, position, text.c_str());
        if (titles)
            titles->push_back({position, text});
    };
    // GetMenuItemCount gives -1 on failure. Clamping to 0 keeps that from turning into a huge
    // unsigned position.
    auto count = [&] { return static_cast<UINT>(std::max(GetMenuItemCount(menu), 0)); };

    CKQCommandToolbarItem* item = nullptr;
    const bool onItem = SUCCEEDED(GetItemFromPoint(client, &item)) && item;
    if (onItem) {
        auto* complex = dynamic_cast<CKQCommandToolbarComplexItem*>(item);
        if (complex && complex->GetControl() &&
            SUCCEEDED(complex->GetControl()->QueryInterface(IID_IKQContextMenu,
                                                            reinterpret_cast<void**>(&m_pMenuItemHandler))) &&
            m_pMenuItemHandler) {
            UINT lastUsed = 0;
            // The control gets its own id range, which is how OnMenuCommand later tells its
            // commands from those of the toolbar and the host. The title depends on lastUsed, not
            // on the result: while it stays 0 the control gets no heading.
            m_pMenuItemHandler->AddMenuItems(menu, count(), KQ_ID_TOOLBAR_CONTROL_FIRST, KQ_ID_TOOLBAR_CONTROL_LAST,
                                             screen, 1, &lastUsed);
            if (lastUsed != 0) {
                std::wstring title = L"Control";
                platform::ComPtr<IKQComplexCmd> description;
                const wchar_t* name = nullptr;
                // The heading is the command's own text when the registry knows the command. The
                // comparison with S_OK is strict, so another success code, a null name or an empty
                // one leaves the general word in place.
                if (m_registry && SUCCEEDED(m_registry->FindCommand(&item->m_map, &item->m_command, description.put())) &&
                    description && description->GetText(0, &name) == S_OK && name && *name)
                    title = name;
                // The title goes in at position 0 after the control has added its entries, because
                // only then is it known whether there are any to head.
                addTitle(0, title);
            }
        }
        if (m_bUserCustomizable) {
            addTitle(count(), L"Toolbar");
            // Remembered for the remove command, which arrives at OnMenuCommand with an id alone
            // and no item.
            m_hMenuItemWindow = ItemWindow(item);
            AppendMenuW(menu, MF_STRING, KQ_ID_TOOLBAR_REMOVEITEM, L"Remove Item From Toolbar");
            AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        }
    } else if (m_bUserCustomizable) {
        addTitle(count(), L"Toolbar");
    }
    if (m_bUserCustomizable) {
        DWORD state = 0;
        platform::ComPtr<IKQCmdMapServer2> server;
        // The check mark needs the whole chain to succeed: server found, state queried, checked
        // bit set. If a step fails the entry still appears, unchecked.
        const bool checked = SUCCEEDED(KQGetIKQCmdMapServer2(server.put())) && server &&
                             SUCCEEDED(server->QueryCommandState(KQCMDMAP_ToolbarCustomize, KQCMD_ToolbarCustomize,
                                                                 &state)) &&
                             (state & KQCMDSTATE_CHECKED);
        AppendMenuW(menu, MF_STRING | (checked ? MF_CHECKED : MF_UNCHECKED), KQ_ID_TOOLBAR_CUSTOMIZE,
                    L"Customize Toolbars...");
        // An unreadable setting counts as "not shown". OnShowHiddenItems makes the same
        // assumption, so the check mark and the toggle agree.
        short shown = 0;
        const bool showHidden =
            SUCCEEDED(CKqCurrentProperties().GetAmbientValue(kShowHiddenItems, shown)) && shown != 0;
        AppendMenuW(menu, MF_STRING | (showHidden ? MF_CHECKED : MF_UNCHECKED), KQ_ID_TOOLBAR_SHOWHIDDEN,
                    L"Show Hidden Items");
        if (const auto host = HostMenu(KQCtlGetParent(GetSafeHwnd()))) {
            // The position is taken before the host adds its entries, so the separator can later
            // be put above them. On an empty spot of the toolbar the title and two commands are
            // there already: position is 3, the host inserts from 3, and the separator inserted at
            // 3 moves the host's entries down by one.
            const UINT position = count();
            UINT lastUsed = 0;
            host->AddMenuItems(menu, position, KQ_ID_TOOLBAR_HOST_FIRST, KQ_ID_TOOLBAR_HOST_LAST, screen, -1,
                               &lastUsed);
            if (lastUsed != 0)
                InsertMenuW(menu, position, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
        }
    }
    return S_OK;
}

void CKQCommandToolbar::PopupMenu(POINT client)
{
    // Builds a native menu, copies it into a Qt menu, shows that one and waits. The chosen id is
    // sent to the toolbar's own window as a command message, so nothing is executed here directly.
    const HMENU menu = CreatePopupMenu();
    if (!menu)
        return;
    std::vector<std::pair<UINT, std::wstring>> titles;
    BuildPopupMenu(client, menu, &titles);
    // The titles are drawn as title rows: the grey placeholders make way for them.
    CKQMenu shown;
    KQFillQMenu(menu, *shown.GetMenu());
    const QList<QAction*> actions = shown.GetMenu()->actions();
    // Going from the last action to the first keeps the indices still to be visited valid while
    // rows are removed and inserted. A disabled command keeps its non-zero id and therefore stays
    // an ordinary grey entry.
    for (int i = static_cast<int>(actions.size()) - 1; i >= 0; --i) {
        QAction* action = actions[i];
        if (!action->isSeparator() && !action->menu() && !action->isEnabled() && action->data().toUInt() == 0) {
            const std::wstring text = action->text().toStdWString();
            shown.GetMenu()->removeAction(action);
            shown.InsertTitle(static_cast<UINT>(i), text.c_str());
        }
    }
    DestroyMenu(menu);
    // An empty menu arises when the toolbar is not customisable and no control added entries;
    // nothing pops up then.
    if (shown.GetMenu()->actions().isEmpty())
        return;
    QAction* chosen = shown.GetMenu()->exec(mapToGlobal(QPoint(client.x, client.y)));
    // A null action means the menu was dismissed. Id 0 is no command, so it is not sent either.
    if (chosen && chosen->data().toUInt() != 0)
        KQCtlSendMessage(GetSafeHwnd(), KQ_WM_COMMAND, chosen->data().toUInt(), 0);
}

void CKQCommandToolbar::OnRButtonDown(POINT client)
{
    CKQCommandToolbarItem* item = nullptr;
    // Only an answer of exactly S_FALSE suppresses the toolbar's menu. S_OK, which
    // CKQBaseCplxButton gives by default, and failure codes both lead to PopupMenu. The control is
    // asked in screen coordinates, whereas PopupMenu takes client ones.
    if (SUCCEEDED(GetItemFromPoint(client, &item))) {
        auto* complex = dynamic_cast<CKQCommandToolbarComplexItem*>(item);
        const QPoint global = mapToGlobal(QPoint(client.x, client.y));
        if (complex && complex->GetControl() &&
            complex->GetControl()->CanDoContextMenuAtPoint({global.x(), global.y()}) == S_FALSE)
            return; // the control handles the right button itself
    }
    PopupMenu(client);
}

void CKQCommandToolbar::mousePressEvent(QMouseEvent* event)
{
    // The right button ends here and does not reach the base class. A left press goes on to the
    // base class only if OnLButtonDown did not use it.
    if (event->button() == Qt::RightButton) {
        const QPoint at = event->position().toPoint();
        OnRButtonDown({at.x(), at.y()});
        event->accept();
        return;
    }
    if (event->button() == Qt::LeftButton && OnLButtonDown(event)) {
        event->accept();
        return;
    }
    CKQBaseToolbar::mousePressEvent(event);
}

BOOL CKQCommandToolbar::OnMenuCommand(UINT id)
{
    // The handler of the last menu is held until its command is done.
    IKQContextMenu* handler = m_pMenuItemHandler;
    // The member is emptied before the command runs. A command that leads to another menu being
    // built would otherwise have BuildPopupMenu release the handler still in use here; the local
    // pointer carries the reference to the single Release at the end.
    m_pMenuItemHandler = nullptr;
    if (id == KQ_ID_TOOLBAR_REMOVEITEM) {
        // The toolbar becomes dirty only if the removal succeeded. The window is forgotten in
        // either case, so a repeated command does nothing.
        if (m_hMenuItemWindow && SUCCEEDED(OnRemoveControl(m_hMenuItemWindow)))
            m_bDirty = TRUE;
        m_hMenuItemWindow = nullptr;
    } else if (id == KQ_ID_TOOLBAR_CUSTOMIZE) {
        OnCustomize();
    } else if (id == KQ_ID_TOOLBAR_SHOWHIDDEN) {
        OnShowHiddenItems();
    } else if (id >= KQ_ID_TOOLBAR_HOST_FIRST && id <= KQ_ID_TOOLBAR_HOST_LAST) {
        // The host is looked up afresh instead of being kept from the time the menu was built, so
        // a host that has gone by now is simply skipped.
        if (const auto host = HostMenu(KQCtlGetParent(GetSafeHwnd())))
            host->InvokeMenuCommand(id);
    } else if (id >= KQ_ID_TOOLBAR_CONTROL_FIRST && id <= KQ_ID_TOOLBAR_CONTROL_LAST && handler) {
        handler->InvokeMenuCommand(id);
    }
    if (handler)
        handler->Release();
    return TRUE;
}

HRESULT CKQCommandToolbar::OnCustomize()
{
    platform::ComPtr<IKQCmdMapServer2> server;
    if (FAILED(KQGetIKQCmdMapServer2(server.put())) || !server)
        return E_UNEXPECTED;
    // Runs the same map and command whose checked state BuildPopupMenu shows on the "Customize
    // Toolbars..." entry.
    return server->ExecCommand(KQCMDMAP_ToolbarCustomize, KQCMD_ToolbarCustomize, nullptr);
}

HRESULT CKQCommandToolbar::OnShowHiddenItems()
{
    short shown = 0;
    CKqCurrentProperties properties;
    if (FAILED(properties.GetAmbientValue(kShowHiddenItems, shown)))
        shown = 0;
    // Toggles between 0 and 1: a stored 0 or an unreadable value becomes 1, and a non-zero value
    // becomes 0.
    return properties.SetRuntimeValue(kShowHiddenItems, static_cast<short>(shown == 0 ? 1 : 0));
}

// A window that publishes an object is asked through the complex control interface; the button
// branch is tried only when there is no such object. As a side effect the text is also set as the
// Qt tooltip of the window's widget, which is what mouseMoveEvent calls this for.
std::wstring CKQCommandToolbar::CreateMsgForTooltips(HWND window)
{
    std::wstring text;
    if (auto* object = static_cast<IUnknown*>(KQCtlGetProp(window, L"KQCTLIFACE"))) {
        platform::ComPtr<IKQComplexCommandControl> control;
        if (SUCCEEDED(object->QueryInterface(IID_IKQComplexCommandControl, control.put_void())) && control) {
            wchar_t buffer[256] = {};
            if (SUCCEEDED(control->GetTooltip(buffer, 256)))
                text = buffer;
        }
    } else if (auto* button = dynamic_cast<CKQCommandButton*>(KQCtlWidgetFromWindow(window))) {
        CString tip;
        button->GetToolTip(tip);
        text = tip.c_str();
    }
    // The toolbar's own tooltip is left alone. The comparison avoids setting an unchanged tip at
    // each mouse move, and an empty text clears a tip that no longer applies.
    if (QWidget* widget = KQCtlWidgetFromWindow(window); widget && widget != this) {
        const QString tip = QString::fromStdWString(text);
        if (widget->toolTip() != tip)
            widget->setToolTip(tip);
    }
    return text;
}

HRESULT CKQCommandToolbar::GetStatusBarText(POINT screen, CString& text)
{
    // Cleared first because ShowStatusText ignores the result: a point beside the items, or a
    // control without a text, then blanks the status bar instead of leaving the previous item's
    // text.
    text.clear();
    const QPoint local = mapFromGlobal(QPoint(screen.x, screen.y));
    CKQCommandToolbarItem* item = nullptr;
    if (FAILED(GetItemFromPoint({local.x(), local.y()}, &item)) || !item)
        return S_OK;
    if (auto* buttonItem = dynamic_cast<CKQCommandToolbarButtonItem*>(item)) {
        if (buttonItem->GetButton())
            buttonItem->GetButton()->GetStatusBarText(text);
        return S_OK;
    }
    if (auto* complex = dynamic_cast<CKQCommandToolbarComplexItem*>(item)) {
        wchar_t buffer[256] = {};
        // The buffer is copied only on success. A control that keeps the base class's E_NOTIMPL
        // therefore ends with an empty text and that error code.
        HRESULT hr = complex->GetControl() ? complex->GetControl()->GetStatusBarText(screen, buffer, 256) : E_UNEXPECTED;
        if (SUCCEEDED(hr))
            text = buffer;
        return hr;
    }
    return E_UNEXPECTED;
}

void CKQCommandToolbar::ShowStatusText(POINT screen)
{
    CString text;
    GetStatusBarText(screen, text);
    KQSetStatusBarText(text.c_str());
}

void CKQCommandToolbar::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint global = event->globalPosition().toPoint();
    const QPoint local = event->position().toPoint();
    // Local coordinates find the child, global ones go to the status text. The returned tooltip is
    // not needed here, since the call has already put it on the child's widget.
    if (QWidget* child = childAt(local))
        CreateMsgForTooltips(KQCtlFindWindow(child));
    ShowStatusText({global.x(), global.y()});
    m_bTrackingMouseLeave = true;
    CKQBaseToolbar::mouseMoveEvent(event);
}

void CKQCommandToolbar::OnMouseLeave()
{
    m_bTrackingMouseLeave = false; // the next move asks again
    KQSetStatusBarText(L"");
}

void CKQCommandToolbar::leaveEvent(QEvent* event)
{
    OnMouseLeave();
    CKQBaseToolbar::leaveEvent(event);
}

LRESULT CKQCommandToolbar::OnKQToolbarControlMouseEnter(WPARAM, LPARAM lParam)
{
    ShowStatusText({static_cast<LONG>(lParam & 0xFFFF), static_cast<LONG>((lParam >> 16) & 0xFFFF)});
    return 0;
}

LRESULT CKQCommandToolbar::OnKQToolbarControlMouseLeave(WPARAM, LPARAM)
{
    // Blanks the status bar as OnMouseLeave does, but leaves m_bTrackingMouseLeave as it is.
    KQSetStatusBarText(L"");
    return 0;
}

void CKQCommandToolbar::OnParentNotify(UINT message, LPARAM lParam)
{
    constexpr UINT kRButtonDown = 0x0204;
    if (message != kRButtonDown)
        return;
    // The words are read as signed, so 0xFFFB is -5 and not 65531. The point is taken as relative
    // to the toolbar, as OnRButtonDown expects, and a right press on a child window thus opens the
    // same menu as one on the toolbar itself.
    const POINT point{static_cast<SHORT>(lParam & 0xFFFF), static_cast<SHORT>((lParam >> 16) & 0xFFFF)};
    OnRButtonDown(point);
}
