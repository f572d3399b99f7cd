// The log engine (see dovrik/log_engine.h) and its window.
#pragma once

#include "owned_face.h"

#include <corbel/com_object.h>
#include <corbel/generic_objects.h>
#include <dovrik/log_engine.h>

#include <QDialog>
#include <QPointer>

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class QTreeWidget;
class QTreeWidgetItem;

namespace dovrik {

// One entry of the tree; the item handles are these nodes.
struct LogNode {
    std::wstring source;
    std::wstring message;
    DWORD flags = 0;
    HRESULT code = S_OK;
    WORD hour = 0, minute = 0, second = 0, milliseconds = 0;
    int image = 0;
    bool hasRecord = false; // the root carries none
    ULONG id = 0;           // the number written to the files
    LogNode* parent = nullptr;
    std::vector<std::unique_ptr<LogNode>> children;
};

// The window: a tree of the entries, images 0 to 3 by severity.
class CKQLogEngineDlg : public QDialog {
public:
    explicit CKQLogEngineDlg(QWidget* parent = nullptr);
    QTreeWidget* Tree() const { return m_tree; }
    void Clear();
    void Add(ULONG id, ULONG parent, const QString& text, int image);
    void Update(ULONG id, const QString& text, int image);

private:
    QTreeWidget* m_tree;
    std::map<ULONG, QTreeWidgetItem*> m_items;
};

// The severity image of an entry's flags and code.
int LogSeverityIndex(DWORD flags, HRESULT code);
// Text made safe to put in HTML: &, <, > and " as entities.
std::wstring HtmlEscaped(const std::wstring& text);

class CKQLogEngine : public CKQCOMObject {
    KQ_DECLARE_INTERFACE_MAP()

public:
    CKQLogEngine();
    ~CKQLogEngine() override;
    CKQLogEngine(const CKQLogEngine&) = delete;
    CKQLogEngine& operator=(const CKQLogEngine&) = delete;
    STDMETHODIMP_(ULONG) Release() override;
    CKQLogEngineDlg* Window() const { return m_window.data(); }

protected:
    // Shows a message box; the engine never holds its lock while one is up.
    virtual void ShowMessage(const std::wstring& text, UINT style);

private:
    template <class I, const IID& kIid> using CFace = COwnedFace<CKQLogEngine, I, kIid>;
    class XEngine final : public CFace<IKQLogEngine, IID_IKQLogEngine> {
    public:
        using COwnedFace::COwnedFace;
        STDMETHODIMP AddLogEntry(const wchar_t* source, const wchar_t* message, DWORD flags, KQLOGITEM* item,
                                 HRESULT code) override;
        STDMETHODIMP BeginLog(const wchar_t* targetFolder, const wchar_t* localFolder, const wchar_t* prefix,
                              DWORD startFlags, KQLOGITEM* root) override;
        STDMETHODIMP EndLog() override;
        STDMETHODIMP_(KQLOGITEM) GetCurrentLogItem() override;
    };
    class XGeneric final : public CFace<IKQGeneric, IID_IKQGeneric> {
    public:
        using COwnedFace::COwnedFace;
        STDMETHODIMP Init() override;
        STDMETHODIMP Term() override;
    };
    friend class XEngine;
    friend class XGeneric;

    void WriteHeader(std::FILE* file, const wchar_t* title, const std::wstring& path);
    void WriteItem(std::FILE* file, const LogNode& node, bool& warned);
    void Append(const std::wstring& text);
    template <class Action> void InWindow(Action action);

    XEngine m_xEngine;
    XGeneric m_xGeneric;
    std::recursive_mutex m_lock;
    QPointer<CKQLogEngineDlg> m_window;
    std::wstring m_target;
    std::wstring m_prefix;
    std::wstring m_realTimePath;
    std::FILE* m_realTime = nullptr;
    DWORD m_startFlags = 0;
    std::unique_ptr<LogNode> m_root;
    ULONG m_nextId = 1;
    std::map<DWORD, LogNode*> m_current;
};

} // namespace dovrik
