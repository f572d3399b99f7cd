// The shell browser component: an address line, a folder tree and a list of
// the shown folder's folders and files, kept up to date while the folder
// changes on disk, raising the selection, folder and activation events.
#include "shell_browser_object.h"

#include <platform/text.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFileSystemWatcher>
#include <QLineEdit>
#include <QListWidget>
#include <QSplitter>
#include <QStyle>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

namespace shellbrowser {

namespace {

// Shows one folder at a time and tells the advised sinks what happens in it. Create builds the
// widgets and wires their signals; the address line, a click in the tree, an activated folder and
// a vanished one all lead to BrowseObject, which moves watcher, address, tree and list together.
// Fill rebuilds the list, both for a navigation and for Refresh, which serves options, filters and
// disk changes. A sink may close the window or drop the object while Raise calls it.
constexpr int kPathRole = Qt::UserRole;
// Each list item carries its clean full path and whether it is a folder, so selection and
// activation need not ask the disk again.
constexpr int kFolderRole = Qt::UserRole + 1;

QString FromWide(const wchar_t* text)
{
    return text ? QString::fromWCharArray(text) : QString();
}

// The absolute, clean form of a folder path ("/" for the root).
QString CleanFolder(const QString& path)
{
    // Works on the text alone: "/a/b/.." becomes "/a" and a trailing slash goes. Item paths and
    // wanted paths both pass through here, since they are compared as strings.
    return QDir::cleanPath(path);
}

} // namespace

std::atomic<LONG>& ObjectCount()
{
    static std::atomic<LONG> count{0};
    return count;
}

CShellBrowser::CShellBrowser()
{
    ++ObjectCount();
}

CShellBrowser::~CShellBrowser()
{
    // The signals are cut before the sinks are let go, so no event can reach a released one. The
    // count falls last, because the module may unload once it is 0.
    Destroy();
    for (IKQSHEventSink* sink : m_sinks)
        sink->Release();
    --ObjectCount();
}

STDMETHODIMP CShellBrowser::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    // Each interface base brings its own IUnknown, so identity is fixed to the IKQShellBrowser
    // one: COM callers compare IUnknown pointers to tell objects apart.
    if (riid == IID_IUnknown || riid == IID_IKQShellBrowser)
        *ppv = static_cast<IKQShellBrowser*>(this);
    else if (riid == IID_IKQShellView)
        *ppv = static_cast<IKQShellView*>(this);
    else if (riid == IID_IKQShellBrowserOptions)
        *ppv = static_cast<IKQShellBrowserOptions*>(this);
    else if (riid == IID_IKQView)
        *ppv = static_cast<IKQView*>(this);
    else if (riid == IID_IKQShellBrowserEvents)
        *ppv = static_cast<IKQShellBrowserEvents*>(this);
    else {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

// ---- Navigation -------------------------------------------------------------------------------

STDMETHODIMP CShellBrowser::BrowseObject(LPCWSTR folder, UINT)
{
    if (!m_list)
        return E_UNEXPECTED;
    QString path = FromWide(folder);
    if (path.isEmpty())
        path = QStringLiteral("/");
    const QFileInfo info(path);
    if (!info.isAbsolute() || !info.isDir())
        return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    path = CleanFolder(info.absoluteFilePath());
    // Only the shown folder is watched. The test matters on the first navigation, as removePaths
    // warns about an empty list.
    if (!m_watcher->directories().isEmpty())
        m_watcher->removePaths(m_watcher->directories());
    m_folder = path;
    m_watcher->addPath(m_folder);
    m_address->setText(m_folder);
    if (m_treeModel) {
        // The tree holds the shown folder's subfolders: listing every folder
        // on the way down (a crowded /tmp) would hold the view up.
        m_tree->setRootIndex(m_treeModel->setRootPath(m_folder));
    }
    // Nothing stays selected in the new folder, and the muted rebuild raises no selection event,
    // so a sink has to take FolderChanged as the end of the old selection. The event comes last,
    // when m_folder and the list already agree.
    Fill({});
    Raise(KQSHEVENT_FolderChanged);
    return S_OK;
}

STDMETHODIMP CShellBrowser::QueryActiveShellView(IKQShellView** view)
{
    if (!view)
        return E_POINTER;
    *view = nullptr;
    if (!m_list || m_folder.isEmpty())
        return E_FAIL;
    *view = static_cast<IKQShellView*>(this);
    AddRef();
    return S_OK;
}

// ---- The view ---------------------------------------------------------------------------------

STDMETHODIMP CShellBrowser::GetCurrentFolder(BSTR* folder)
{
    if (!folder)
        return E_POINTER;
    *folder = nullptr;
    if (m_folder.isEmpty())
        return E_FAIL;
    const std::wstring text = m_folder.toStdWString();
    *folder = SysAllocStringLen(text.c_str(), static_cast<UINT>(text.size()));
    return *folder ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CShellBrowser::GetSelection(BSTR* paths, ULONG* count)
{
    if (!paths || !count)
        return E_POINTER;
    *paths = nullptr;
    *count = 0;
    if (!m_list)
        return E_FAIL;
    // For "/a" and "/b" the text is "/a", null, "/b", null, null: 7 characters. The length is
    // passed on explicitly, since a copy that stops at a null would keep only the first path.
    std::wstring all;
    for (const QString& path : Selected()) {
        all += path.toStdWString();
        all += L'\0';
        ++*count;
    }
    all += L'\0';
    *paths = SysAllocStringLen(all.data(), static_cast<UINT>(all.size()));
    if (!*paths) {
        *count = 0;
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

STDMETHODIMP CShellBrowser::SelectItem(LPCWSTR path, UINT flags)
{
    if (!m_list)
        return E_FAIL;
    if (flags & KQSVSI_DESELECTOTHERS)
        m_list->clearSelection();
    if (!path || !(flags & KQSVSI_SELECT))
        return S_OK;
    // Cleaned as the items' paths were, so "/tmp/x/" finds "/tmp/x". The comparison is case
    // sensitive, and an item hidden by the options or the filter is not found.
    const QString wanted = CleanFolder(FromWide(path));
    for (int row = 0; row < m_list->count(); ++row) {
        QListWidgetItem* item = m_list->item(row);
        if (item->data(kPathRole).toString() != wanted)
            continue;
        item->setSelected(true);
        if (flags & KQSVSI_ENSUREVISIBLE)
            m_list->scrollToItem(item);
        return S_OK;
    }
    return S_FALSE;
}

// ---- Options ------------------------------------------------------------------------------------

STDMETHODIMP CShellBrowser::SetOptions(DWORD options)
{
    m_options = options;
    if (m_list) {
        // The mode changes before the rebuild, so that the old selection is restored under the new
        // rule; with single selection at most one of several items remains, and Refresh reports
        // the change.
        m_list->setSelectionMode((m_options & KQSB_OPTION_SINGLESEL) ? QAbstractItemView::SingleSelection
                                                                    : QAbstractItemView::ExtendedSelection);
        Refresh();
    }
    return S_OK;
}

STDMETHODIMP CShellBrowser::GetOptions(DWORD* options)
{
    if (!options)
        return E_POINTER;
    *options = m_options;
    return S_OK;
}

STDMETHODIMP CShellBrowser::SetFilter(LPCWSTR filter)
{
    const QString text = FromWide(filter);
    m_extensions.clear();
    const qsizetype bar = text.indexOf(QLatin1Char('|'));
    // Without a bar, indexOf gives -1 and left(-1) returns the whole text, which is why both
    // branches test bar as well. "EXT|.png;.jpg" leaves two extensions, and empty parts are
    // skipped.
    const QString kind = text.left(bar);
    if (bar >= 0 && kind == QLatin1String("EXT")) {
        for (const QString& item : text.mid(bar + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts))
            m_extensions.push_back(item);
    } else if (bar >= 0 && kind == QLatin1String("PRESET")) {
        m_extensions.push_back(QStringLiteral(".Preset"));
    } else if (!text.isEmpty()) {
        return E_INVALIDARG;
    }
    Refresh();
    return S_OK;
}

// ---- The window ---------------------------------------------------------------------------------

STDMETHODIMP CShellBrowser::Create(HWND parent, ULONG)
{
    if (m_window)
        return E_UNEXPECTED;
    // The HWND is a widget pointer here. Everything made below hangs under this window and goes
    // with it, and the QPointer members then read null even if the host deletes the parent widget
    // first.
    m_window = new QWidget(static_cast<QWidget*>(parent));
    m_context = new QObject(m_window);
    auto* layout = new QVBoxLayout(m_window);
    layout->setContentsMargins(0, 0, 0, 0);
    m_address = new QLineEdit(m_window);
    m_address->setObjectName(QStringLiteral("address"));
    layout->addWidget(m_address);
    auto* split = new QSplitter(m_window);
    m_tree = new QTreeView(split);
    m_tree->setObjectName(QStringLiteral("folders"));
    m_treeModel = new QFileSystemModel(m_tree);
    m_treeModel->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
    m_tree->setModel(m_treeModel);
    for (int column = 1; column < m_treeModel->columnCount(); ++column)
        m_tree->hideColumn(column);
    m_tree->setHeaderHidden(true);
    m_list = new QListWidget(split);
    m_list->setObjectName(QStringLiteral("items"));
    m_list->setSelectionMode((m_options & KQSB_OPTION_SINGLESEL) ? QAbstractItemView::SingleSelection
                                                                : QAbstractItemView::ExtendedSelection);
    split->setStretchFactor(1, 2);
    layout->addWidget(split, 1);
    m_watcher = new QFileSystemWatcher(m_window);

    QObject::connect(m_address, &QLineEdit::returnPressed, m_context, [this] {
        // A path that is not a folder leaves the view where it is and the text for mending.
        if (FAILED(BrowseObject(m_address->text().toStdWString().c_str(), 0)))
            QApplication::beep();
    });
    QObject::connect(m_tree, &QTreeView::clicked, m_context, [this](const QModelIndex& index) {
        BrowseObject(m_treeModel->filePath(index).toStdWString().c_str(), 0);
    });
    QObject::connect(m_list, &QListWidget::itemSelectionChanged, m_context, [this] {
        if (!m_filling)
            Raise(KQSHEVENT_SelectionChanged);
    });
    QObject::connect(m_list, &QListWidget::itemActivated, m_context, [this](QListWidgetItem* item) {
        // Both values are copied out before the sinks run, because a sink that navigates rebuilds
        // the list and deletes the item. m_list is tested after the event, since a sink may have
        // ended the window.
        const QString path = item->data(kPathRole).toString();
        const bool folder = item->data(kFolderRole).toBool();
        // A sink may let go of this object while it is told.
        AddRef();
        // The default action, opening a folder, is left out when a sink handled it.
        if (!Raise(KQSHEVENT_ItemActivated) && folder && m_list)
            BrowseObject(path.toStdWString().c_str(), 0);
        Release();
    });
    QObject::connect(m_watcher, &QFileSystemWatcher::directoryChanged, m_context, [this] {
        if (!m_folder.isEmpty() && !QFileInfo(m_folder).isDir()) {
            // The folder shown went away: its nearest remaining parent is shown.
            QString parent = m_folder;
            // With "/a/b/c" shown and only "/a" left, this steps to "/a/b" and then to "/a"; the
            // root ends the loop in any case.
            while (!QFileInfo(parent).isDir() && parent != QLatin1String("/"))
                parent = CleanFolder(parent + QStringLiteral("/.."));
            BrowseObject(parent.toStdWString().c_str(), 0);
            return;
        }
        Refresh();
    });
    return S_OK;
}

STDMETHODIMP CShellBrowser::Destroy()
{
    // The connections go first, so that nothing reaches this object from a
    // window that is still on its way out (this may run inside one of them).
    if (m_context) {
        for (QObject* sender : {static_cast<QObject*>(m_address), static_cast<QObject*>(m_tree),
                                static_cast<QObject*>(m_list), static_cast<QObject*>(m_watcher)}) {
            if (sender)
                QObject::disconnect(sender, nullptr, m_context, nullptr);
        }
    }
    m_context = nullptr;
    // Destroy can run inside a signal of one of these widgets, which has to outlive its own
    // handler, hence the deferred deletion. The members are cleared at once, so the other methods
    // already treat the window as gone.
    if (m_window)
        m_window->deleteLater();
    m_window = nullptr;
    m_address = nullptr;
    m_tree = nullptr;
    m_treeModel = nullptr;
    m_list = nullptr;
    m_watcher = nullptr;
    m_folder.clear();
    return S_OK;
}

STDMETHODIMP CShellBrowser::Activate(ULONG state)
{
    if (!m_window)
        return E_FAIL;
    m_window->setVisible(state == KQSB_WINDOW_SHOW);
    return S_OK;
}

// ---- Events -------------------------------------------------------------------------------------

STDMETHODIMP CShellBrowser::AdviseSink(IKQSHEventSink* sink)
{
    if (!sink)
        return E_POINTER;
    // A sink is held once however often it is advised, so a single UnadviseSink lets go of it.
    if (std::find(m_sinks.begin(), m_sinks.end(), sink) != m_sinks.end())
        return S_FALSE;
    m_sinks.push_back(sink);
    sink->AddRef();
    return S_OK;
}

STDMETHODIMP CShellBrowser::UnadviseSink(IKQSHEventSink* sink)
{
    const auto found = std::find(m_sinks.begin(), m_sinks.end(), sink);
    if (found == m_sinks.end())
        return S_FALSE;
    m_sinks.erase(found);
    sink->Release();
    return S_OK;
}

bool CShellBrowser::Raise(const GUID& event)
{
    // A sink may unadvise, or close the window, while it is told.
    std::vector<IKQSHEventSink*> sinks = m_sinks;
    // With a reference of its own, a sink that an earlier one unadvised is still called in this
    // round and stays alive for it. The reference on this object covers a sink that drops the last
    // outside one.
    for (IKQSHEventSink* sink : sinks)
        sink->AddRef();
    AddRef();
    bool handled = false;
    for (IKQSHEventSink* sink : sinks) {
        if (sink->OnShellEvent(&event, 0, 0, 0) == KQSH_S_HANDLED)
            handled = true;
        sink->Release();
    }
    // The object may be gone after this, so only a local is returned.
    Release();
    return handled;
}

// ---- The list -----------------------------------------------------------------------------------

std::vector<QString> CShellBrowser::Selected() const
{
    std::vector<QString> paths;
    if (!m_list)
        return paths;
    // Walking the rows gives list order, not click order, which lets Refresh compare two results
    // directly.
    for (int row = 0; row < m_list->count(); ++row) {
        if (m_list->item(row)->isSelected())
            paths.push_back(m_list->item(row)->data(kPathRole).toString());
    }
    return paths;
}

bool CShellBrowser::Listed(const QFileInfo& entry) const
{
    if (entry.isDir())
        return true;
    if (!(m_options & KQSB_OPTION_FILES))
        return false;
    if (m_extensions.empty())
        return true;
    const QString name = entry.fileName();
    // A plain test of the name's end: ".png" accepts "A.PNG", while "png" without its dot would
    // accept "mypng" too.
    return std::any_of(m_extensions.begin(), m_extensions.end(), [&](const QString& extension) {
        return extension == QLatin1String(".*") || name.endsWith(extension, Qt::CaseInsensitive);
    });
}

void CShellBrowser::Fill(const std::vector<QString>& keep)
{
    // Clearing and selecting can make the list emit selection signals. The handler ignores them
    // while this is set, so a rebuild does not raise an event for each item.
    m_filling = true;
    m_list->clear();
    const QFileInfoList entries =
        QDir(m_folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::DirsFirst | QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& entry : entries) {
        if (!Listed(entry))
            continue;
        // Passing m_list appends the item at once, which keeps the sorted order of the entries and
        // is needed before setSelected can work.
        auto* item = new QListWidgetItem(
            m_list->style()->standardIcon(entry.isDir() ? QStyle::SP_DirIcon : QStyle::SP_FileIcon), entry.fileName(),
            m_list);
        item->setData(kPathRole, CleanFolder(entry.absoluteFilePath()));
        item->setData(kFolderRole, entry.isDir());
        item->setSelected(std::find(keep.begin(), keep.end(), item->data(kPathRole).toString()) != keep.end());
    }
    m_filling = false;
}

void CShellBrowser::Refresh()
{
    if (!m_list || m_folder.isEmpty())
        return;
    // Remembered as paths, since Fill deletes the items. With "/t/a" and "/t/b" selected and
    // "/t/b" gone from disk, only "/t/a" comes back, the two results differ and one event goes
    // out; a new, unselected file raises none.
    const std::vector<QString> before = Selected();
    Fill(before);
    // Items that went away, or that the filter now hides, leave the selection.
    if (Selected() != before)
        Raise(KQSHEVENT_SelectionChanged);
}

} // namespace shellbrowser
