/*
 * Gives Qt widgets window handles, and with them the properties, styles, ids, window procedures
 * and posted messages of a Windows window. A widget gets its handle on the first
 * KQCtlWindowFromWidget call; from then on one table maps both ways until the widget is destroyed.
 * Sent messages go straight to the window's procedure, while posted ones wait in a shared queue
 * that the Qt event loop drains. The table has no lock, so calls belong on the thread that owns
 * the widgets.
 */
#include "wickel/windows.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QTabWidget>
#include <QTreeView>

#include <cwctype>
#include <deque>
#include <map>
#include <memory>

namespace {

struct WindowRecord {
    QWidget* widget = nullptr;
    QMetaObject::Connection destroyed;
    std::wstring className;
    int id = 0;
    HINSTANCE instance = nullptr;
    DWORD style = 0;
    std::map<std::wstring, HANDLE> properties; // upper-cased names
    // Shared so that a running procedure outlives its own replacement; null means that messages to
    // the window return 0.
    std::shared_ptr<KQCtlWindowProc> procedure;
};

// `windows` and `byWidget` mirror each other: an entry is added to both in KQCtlWindowFromWidget
// and removed from both in Forget.
struct WindowTable {
    std::map<HWND, WindowRecord> windows;
    std::map<QWidget*, HWND> byWidget;
    std::deque<MSG> posted;
    bool dispatchQueued = false;
    // The application the dispatch was queued on: one that ended took the dispatch with it.
    QPointer<QCoreApplication> queuedOn;
    // Handles are 32-bit numbers, multiples of 4, never reused within a run.
    std::uintptr_t next = 0x10004;
};

WindowTable& Table()
{
    static WindowTable table;
    return table;
}

// The pointer stays good while other windows come and go, since map nodes don't move, but dies
// with this window's record. Don't keep it across a call that may end the window.
WindowRecord* Find(HWND window)
{
    auto& windows = Table().windows;
    auto it = windows.find(window);
    return it == windows.end() ? nullptr : &it->second;
}

std::wstring Upper(LPCWSTR name)
{
    std::wstring text = name ? name : L"";
    for (auto& c : text)
        c = static_cast<wchar_t>(std::towupper(c));
    return text;
}

// Messages still queued for the window go with it. Property values are dropped without being
// released, so their owner has to free them by KQ_WM_NCDESTROY at the latest.
void Forget(HWND window)
{
    auto& table = Table();
    auto it = table.windows.find(window);
    if (it == table.windows.end())
        return;
    table.byWidget.erase(it->second.widget);
    table.windows.erase(it);
    std::erase_if(table.posted, [window](const MSG& m) { return m.hwnd == window; });
}

// The system class a widget stands for.
std::wstring SystemClassOf(QWidget* widget)
{
    // qobject_cast accepts subclasses as well, so a control derived from QPushButton also reports
    // "button".
    if (qobject_cast<QPushButton*>(widget) || qobject_cast<QCheckBox*>(widget) || qobject_cast<QRadioButton*>(widget) ||
        qobject_cast<QGroupBox*>(widget))
        return L"button";
    if (qobject_cast<QLineEdit*>(widget))
        return L"edit";
    if (qobject_cast<QLabel*>(widget))
        return L"static";
    if (qobject_cast<QComboBox*>(widget))
        return L"combobox";
    if (qobject_cast<QListWidget*>(widget))
        return L"listbox";
    if (qobject_cast<QProgressBar*>(widget))
        return L"msctls_progress32";
    if (qobject_cast<QSlider*>(widget))
        return L"msctls_trackbar32";
    if (qobject_cast<QScrollBar*>(widget))
        return L"scrollbar";
    if (qobject_cast<QTabWidget*>(widget))
        return L"SysTabControl32";
    if (qobject_cast<QTreeView*>(widget))
        return L"SysTreeView32";
    if (qobject_cast<QDialog*>(widget))
        return L"#32770";
    return L"";
}

} // namespace

HWND KQCtlFindWindow(QWidget* widget)
{
    auto& byWidget = Table().byWidget;
    auto it = byWidget.find(widget);
    return it == byWidget.end() ? nullptr : it->second;
}

// Returns the same handle on each call for a living widget. The first is 0x10004, the next
// 0x10008.
HWND KQCtlWindowFromWidget(QWidget* widget)
{
    if (!widget)
        return nullptr;
    if (HWND found = KQCtlFindWindow(widget))
        return found;
    auto& table = Table();
    auto* window = reinterpret_cast<HWND>(table.next);
    table.next += 4;
    WindowRecord record;
    record.widget = widget;
    // By the time this signal comes, the destructors of the widget's subclasses have run. A
    // procedure handling the two messages must not treat the widget as its concrete class any
    // more.
    record.destroyed = QObject::connect(widget, &QObject::destroyed, [window] {
        // The control behind the window learns of its end before the
        // handle and its properties are forgotten.
        KQCtlSendMessage(window, KQ_WM_DESTROY, 0, 0);
        KQCtlSendMessage(window, KQ_WM_NCDESTROY, 0, 0);
        Forget(window);
    });
    // The style is a snapshot from the moment the handle is made; enabling the widget later does
    // not clear KQ_WS_DISABLED here.
    record.style = widget->isWindow() ? KQ_WS_POPUP : KQ_WS_CHILD;
    if (!widget->isEnabled())
        record.style |= KQ_WS_DISABLED;
    table.windows.emplace(window, std::move(record));
    table.byWidget[widget] = window;
    return window;
}

QWidget* KQCtlWidgetFromWindow(HWND window)
{
    auto* record = Find(window);
    return record ? record->widget : nullptr;
}

BOOL KQCtlIsWindow(HWND window)
{
    return Find(window) ? TRUE : FALSE;
}

HWND KQCtlGetParent(HWND window)
{
    QWidget* widget = KQCtlWidgetFromWindow(window);
    // The parent is looked up, not registered: a parent that never got a handle counts as none.
    return widget ? KQCtlFindWindow(widget->parentWidget()) : nullptr;
}

std::wstring KQCtlGetClassName(HWND window)
{
    auto* record = Find(window);
    if (!record)
        return L"";
    return record->className.empty() ? SystemClassOf(record->widget) : record->className;
}

void KQCtlSetClassName(HWND window, LPCWSTR name)
{
    if (auto* record = Find(window))
        record->className = name ? name : L"";
}

int KQCtlGetDlgCtrlID(HWND window)
{
    auto* record = Find(window);
    return record ? record->id : 0;
}

void KQCtlSetDlgCtrlID(HWND window, int id)
{
    if (auto* record = Find(window))
        record->id = id;
}

HINSTANCE KQCtlGetWindowInstance(HWND window)
{
    auto* record = Find(window);
    return record ? record->instance : nullptr;
}

void KQCtlSetWindowInstance(HWND window, HINSTANCE module)
{
    if (auto* record = Find(window))
        record->instance = module;
}

DWORD KQCtlGetWindowStyle(HWND window)
{
    auto* record = Find(window);
    return record ? record->style : 0;
}

void KQCtlSetWindowStyle(HWND window, DWORD style)
{
    if (auto* record = Find(window))
        record->style = style;
}

// The "text" property wins where the widget's class declares one, as labels and line edits do.
// Others, such as a dialog, give their window title.
std::wstring KQCtlGetWindowText(HWND window)
{
    QWidget* widget = KQCtlWidgetFromWindow(window);
    if (!widget)
        return L"";
    if (widget->metaObject()->indexOfProperty("text") >= 0)
        return widget->property("text").toString().toStdWString();
    return widget->windowTitle().toStdWString();
}

HWND KQCtlGetDlgItem(HWND dialog, int id)
{
    QWidget* parent = KQCtlWidgetFromWindow(dialog);
    if (!parent)
        return nullptr;
    // findChildren descends through the whole tree, so nested controls are found too. Children
    // without a handle are skipped, and the first match wins when an id is used twice.
    for (QWidget* child : parent->findChildren<QWidget*>()) {
        HWND window = KQCtlFindWindow(child);
        if (window && KQCtlGetDlgCtrlID(window) == id)
            return window;
    }
    return nullptr;
}

HANDLE KQCtlGetProp(HWND window, LPCWSTR name)
{
    auto* record = Find(window);
    if (!record)
        return nullptr;
    auto it = record->properties.find(Upper(name));
    return it == record->properties.end() ? nullptr : it->second;
}

BOOL KQCtlSetProp(HWND window, LPCWSTR name, HANDLE value)
{
    auto* record = Find(window);
    if (!record || !name)
        return FALSE;
    record->properties[Upper(name)] = value;
    return TRUE;
}

// Hands the stored value back without releasing it; the caller decides what becomes of it.
HANDLE KQCtlRemoveProp(HWND window, LPCWSTR name)
{
    auto* record = Find(window);
    if (!record)
        return nullptr;
    auto it = record->properties.find(Upper(name));
    if (it == record->properties.end())
        return nullptr;
    HANDLE value = it->second;
    record->properties.erase(it);
    return value;
}

KQCtlWindowProc KQCtlSetWindowProc(HWND window, KQCtlWindowProc procedure)
{
    auto* record = Find(window);
    if (!record)
        return {};
    // The previous procedure is returned as a copy, so a new one can keep it and pass on the
    // messages it does not handle.
    KQCtlWindowProc previous = record->procedure ? *record->procedure : KQCtlWindowProc{};
    record->procedure = procedure ? std::make_shared<KQCtlWindowProc>(std::move(procedure)) : nullptr;
    return previous;
}

LRESULT KQCtlSendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* record = Find(window);
    if (!record || !record->procedure)
        return 0;
    // Held for the call: the procedure may replace itself or end the window.
    auto procedure = record->procedure;
    return (*procedure)(window, message, wParam, lParam);
}

BOOL KQCtlPostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto& table = Table();
    if (!Find(window))
        return FALSE;
    table.posted.push_back(MSG{window, message, wParam, lParam});
    // One queued call serves all messages posted before it runs. Without an application the
    // message just waits for a later post or a direct KQCtlDispatchPosted.
    if ((!table.dispatchQueued || table.queuedOn.isNull()) && QCoreApplication::instance()) {
        table.dispatchQueued = true;
        table.queuedOn = QCoreApplication::instance();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [] {
                // Reset before dispatching: a procedure that runs its own event loop and posts
                // again then gets a fresh dispatch inside that loop.
                Table().dispatchQueued = false;
                KQCtlDispatchPosted();
            },
            Qt::QueuedConnection);
    }
    return TRUE;
}

// Finds the oldest queued message that matches both window and number exactly. `message` may be
// null when the caller just wants to know whether one is waiting.
BOOL KQCtlPeekMessage(MSG* message, HWND window, UINT number, BOOL remove)
{
    auto& posted = Table().posted;
    for (auto it = posted.begin(); it != posted.end(); ++it) {
        if (it->hwnd != window || it->message != number)
            continue;
        if (message)
            *message = *it;
        if (remove)
            posted.erase(it);
        return TRUE;
    }
    return FALSE;
}

int KQCtlDispatchPosted()
{
    int count = 0;
    auto& posted = Table().posted;
    while (!posted.empty()) {
        // Copied and removed before it is sent, because the procedure may post, peek or end
        // windows and so change the queue. Messages posted meanwhile are handled by this same
        // loop.
        MSG message = posted.front();
        posted.pop_front();
        KQCtlSendMessage(message.hwnd, message.message, message.wParam, message.lParam);
        ++count;
    }
    return count;
}
