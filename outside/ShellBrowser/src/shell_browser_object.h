// The component's object: every face on one object, whose window lives from
// the view face's Create to its Destroy.
#pragma once

#include <platform/simple_object.h>
#include <shellbrowser/shell_browser.h>

#include <QPointer>
#include <QString>

#include <atomic>
#include <vector>

class QFileInfo;
class QFileSystemModel;
class QFileSystemWatcher;
class QLineEdit;
class QListWidget;
class QObject;
class QTreeView;
class QWidget;

namespace shellbrowser {

// The objects alive; the module unloads only without any.
std::atomic<LONG>& ObjectCount();

class CShellBrowser final : public platform::RefCounted<IKQShellBrowser, IKQShellView, IKQShellBrowserOptions, IKQView,
                                                        IKQShellBrowserEvents> {
public:
    CShellBrowser();
    virtual ~CShellBrowser();
    CShellBrowser(const CShellBrowser&) = delete;
    CShellBrowser& operator=(const CShellBrowser&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;

    STDMETHODIMP BrowseObject(LPCWSTR folder, UINT flags) override;
    STDMETHODIMP QueryActiveShellView(IKQShellView** view) override;

    STDMETHODIMP GetCurrentFolder(BSTR* folder) override;
    STDMETHODIMP GetSelection(BSTR* paths, ULONG* count) override;
    STDMETHODIMP SelectItem(LPCWSTR path, UINT flags) override;

    STDMETHODIMP SetOptions(DWORD options) override;
    STDMETHODIMP GetOptions(DWORD* options) override;
    STDMETHODIMP SetFilter(LPCWSTR filter) override;

    // Makes the window, a child of the widget `parent` (the host finds it
    // there for its layout); `how` is 3. E_UNEXPECTED when it exists.
    STDMETHODIMP Create(HWND parent, ULONG how) override;
    // Ends the window (it goes once the event that is being handled returns).
    STDMETHODIMP Destroy() override;
    STDMETHODIMP Activate(ULONG state) override;
    STDMETHODIMP Reserved6(ULONG_PTR, ULONG_PTR) override { return E_NOTIMPL; }
    STDMETHODIMP Reserved7(ULONG_PTR, ULONG_PTR) override { return E_NOTIMPL; }

    STDMETHODIMP AdviseSink(IKQSHEventSink* sink) override;
    STDMETHODIMP UnadviseSink(IKQSHEventSink* sink) override;

private:
    // Tells every sink; true when one of them handled the event itself.
    bool Raise(const GUID& event);
    bool Listed(const QFileInfo& entry) const;
    // Lists the folder shown, selecting the items at the paths in `keep`.
    void Fill(const std::vector<QString>& keep);
    // Lists the folder again, keeping what is still there selected.
    void Refresh();
    std::vector<QString> Selected() const;

    std::vector<IKQSHEventSink*> m_sinks;
    DWORD m_options = KQSB_OPTION_FILES;
    std::vector<QString> m_extensions;
    QString m_folder;
    bool m_filling = false;
    // The receiver of the window's connections to this object (a child of the window).
    QPointer<QObject> m_context;
    QPointer<QWidget> m_window;
    QPointer<QLineEdit> m_address;
    QPointer<QTreeView> m_tree;
    QPointer<QFileSystemModel> m_treeModel;
    QPointer<QListWidget> m_list;
    QPointer<QFileSystemWatcher> m_watcher;
};

} // namespace shellbrowser
