// A folder picker made of the open-file dialog: only folders are listed, the
// name box takes a folder name, OK with an empty name accepts the folder in
// view, and OK with a folder selected opens it.
#pragma once

#include <platform/wintypes.h>

#include <memory>
#include <string>

class QWidget;
class QFileDialog;

class CFolderDialog {
public:
    static constexpr const wchar_t* kDefaultTitle = L"Browse for Folder";

    // A non-empty initial folder becomes the dialog's folder and the
    // process's current folder until the dialog has run.
    CFolderDialog(const wchar_t* initialFolder, const wchar_t* title, QWidget* parent);
    virtual ~CFolderDialog();
    CFolderDialog(const CFolderDialog&) = delete;
    CFolderDialog& operator=(const CFolderDialog&) = delete;

    // IDOK when a folder was chosen, IDCANCEL otherwise; the process's current
    // folder is set back afterwards.
    INT_PTR DoModal();
    // The chosen folder after IDOK.
    const std::wstring& GetFolderPath() const { return m_chosen; }
    // The dialog while it runs (the tests work it through this).
    QFileDialog* Dialog() const;

private:
    class Picker;

    std::wstring m_previousFolder;
    std::wstring m_chosen;
    std::unique_ptr<Picker> m_dialog;
};
