// The modal explorer behind every file and preset chooser: a dialog with a
// bar of a name field, OK and Cancel and the concrete explorer's fields. It
// keeps a folder, a file name and an extension of its own in step with what
// the user types, checks the name for saving or for loading, and ends with OK
// only for a valid name.
//
// Paths are absolute POSIX paths in canonical form: "/"-separated, doubled
// separators collapsed, "." and ".." resolved, and only the root keeping a
// trailing "/".
#pragma once

#include "string_ids.h"

#include <tamsk/modal_browsers.h>

#include <corbel/selection_helpers.h>
#include <corbel/xthread_notifier.h>

#include <shellbrowser/shell_browser.h>

#include <platform/com.h>

#include <QDialog>

#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QGridLayout;
class QLineEdit;
class QPushButton;

namespace tamsk_detail {

// The canonical form of an absolute path; E_FAIL for an empty or relative one.
HRESULT CanonicalPath(const std::wstring& path, std::wstring& out);

} // namespace tamsk_detail

// Control numbers of the explorers' bars (found with tamsk::FindControl).
enum KQExplorerControlId : int {
    IDC_EXPLORER_OK = 1,
    IDC_EXPLORER_CANCEL = 2,
    IDC_EXPLORER_NAME = 1004,
    IDC_EXPLORER_COMMENTS = 1005,
    IDC_EXPLORER_NAME_LABEL = 1006,
    IDC_EXPLORER_COMMENTS_LABEL = 1007,
    IDC_EXPLORER_THUMBNAIL = 1012,
    IDC_EXPLORER_TYPES_LABEL = 1013,
    IDC_EXPLORER_TYPES = 1015,
    // The shell browser component's window, above the bar.
    IDC_EXPLORER_PANE = 0xE900,
};

class CKQBaseModalExplorer : public QDialog {
public:
    explicit CKQBaseModalExplorer(QWidget* parent = nullptr);
    ~CKQBaseModalExplorer() override;

    virtual HRESULT InitializeExplorer(const wchar_t* title, const wchar_t* folder, const wchar_t* name,
                                       BOOL confirm);
    virtual bool IsNameEmpty() const;
    virtual HRESULT GetFileNamesString(BSTR* names) const;
    virtual HRESULT CopyFileName(wchar_t* buffer, ULONG length) const;
    virtual HRESULT GetFileName(std::wstring& name) const;
    HRESULT CopyFolder(wchar_t* buffer, ULONG length) const;
    HRESULT GetFolder(std::wstring& folder) const;
    virtual void SetTitle(const wchar_t* text);
    // The ";"-separated extension list of the current type, each with its dot.
    virtual HRESULT GetExtensions(std::wstring& extensions) const = 0;
    // The string number of the title shown when the caller gives none.
    virtual UINT GetDefaultTitleId() const = 0;
    virtual bool ValidateName(std::wstring& name, bool commit) = 0;
    virtual bool AllowsMultipleSelection() const { return false; }
    virtual bool HasMultipleNames() const { return false; }
    bool ValidateSaveName(std::wstring& name, bool commit);
    bool ValidateLoadName(std::wstring& name, bool commit);
    // The filter handed to the shell browser component: "EXT|" and the extensions.
    virtual void GetBrowserFilter(std::wstring& filter) const;
    // The component's options and filter; a null `options` is looked up on the component.
    void ApplyBrowserFilter(IKQShellBrowserOptions* options);
    bool UpdateOkButton(bool commit);
    void DeselectAllInView();
    // Selects the named item in the view when it exists there.
    virtual void SelectNameInView(const std::wstring& name);
    // Takes the name from the view's selection: 0 for a valid file, 1 when no
    // valid file was taken, else a failure (E_FAIL without a component).
    virtual HRESULT SyncNameFromView();
    // Shows the folder at `path` in the view, or its nearest existing parent;
    // null or empty shows the root. E_UNEXPECTED without a component.
    HRESULT BrowseTo(const wchar_t* path, bool selectNameText);
    // The folder member from the given view, or the active one.
    HRESULT UpdateFolderFromView(IKQShellView* view);
    // The name from the selected paths: 0 for a file, 1 for a folder (which
    // becomes the pending navigation).
    virtual HRESULT SetNameFromDrop(const std::vector<std::wstring>& paths);
    // The component's events: selection changes are posted, to be taken on
    // the user-interface thread once for a burst.
    HRESULT HandleShellEvent(const GUID* event, DWORD arg1, DWORD arg2, DWORD arg3);
    virtual HRESULT BuildFullPath(std::wstring& out, const wchar_t* name) const;
    bool IsKnownExtension(const std::wstring& extension) const;
    bool SplitKnownExtension();
    void GetDefaultExtension(std::wstring& extension) const;
    virtual void ReadFileNameEdit();
    void UpdateFileNameEdit();

    // Shows the explorer and waits for the user: QDialog::Accepted only
    // through a valid name. Without a user who can answer nothing is shown
    // and the answer is Rejected.
    int DoModal();
    const std::wstring& Title() const { return m_title; }
    const std::wstring& ChosenPath() const { return m_chosenPath; }
    // The shell browser component while the window is set up, else null.
    IKQShellBrowser* Browser() const { return m_browser.get(); }
    IKQSHEventSink* EventSink() { return &m_xKQSHEventSink; }

protected:
    // The concrete explorer's fields on the bar, below the name field.
    virtual void AddBarFields(QWidget& bar, QGridLayout& layout) = 0;
    virtual void OnInitDialog();
    virtual void OnTeardown();
    virtual void OnNameEdited();
    void done(int result) override;
    void keyPressEvent(QKeyEvent* event) override;

    QLineEdit* NameEdit() const { return m_nameEdit; }
    HRESULT ActiveView(IKQShellView** view) const;
    bool m_updatingNameField = false;
    bool m_selectingInView = false;
    bool m_syncingFromView = false;
    std::wstring m_pendingPath;
    std::wstring m_folder;
    std::wstring m_fileName;
    std::wstring m_extension;

    bool ExtensionsHidden() const;
    void SetStatusText(HRESULT code) const;

private:
    // The component's events, forwarded to HandleShellEvent; it lives and
    // dies with the explorer, so its references are not counted.
    struct XKQSHEventSink final : IKQSHEventSink {
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
        STDMETHODIMP_(ULONG) AddRef() override { return 2; }
        STDMETHODIMP_(ULONG) Release() override { return 1; }
        STDMETHODIMP OnShellEvent(const GUID* event, DWORD arg1, DWORD arg2, DWORD arg3) override;
        CKQBaseModalExplorer* m_explorer = nullptr;
    };

    void OnOK();
    void CreateBrowser(QWidget& pane);
    void CloseBrowser();

    XKQSHEventSink m_xKQSHEventSink;
    IKQXThreadNotifySink* m_threadSink = nullptr;
    IKQXThreadNotifier* m_notifier = nullptr;
    platform::ComPtr<IKQShellBrowser> m_browser;

    std::wstring m_title;
    std::wstring m_chosenPath;
    BYTE m_confirmOverwrite = 1;
    bool m_initialised = false;
    QLineEdit* m_nameEdit = nullptr;
    QPushButton* m_ok = nullptr;
};

// ---- Files ---------------------------------------------------------------------------------

class CKQFileModalExplorer : public CKQBaseModalExplorer {
public:
    using CKQBaseModalExplorer::CKQBaseModalExplorer;

    HRESULT GetExtensions(std::wstring& extensions) const override;
    // Pairs of a description and a pattern list, each ended by "|" and the
    // whole ended by an empty description; or one extension list starting
    // with ".". E_INVALIDARG for a null text or a cut or empty pair.
    HRESULT SetFileTypes(const wchar_t* filter);
    HRESULT InitializeFileExplorer(const wchar_t* title, const wchar_t* filter, const wchar_t* folder,
                                   const wchar_t* name, BOOL confirm);
    // 0 when a type of exactly that list (in any case) became current, 1 when none has it.
    int SelectFileType(const std::wstring& extensions);
    int CurrentType() const { return m_currentType; }
    const std::vector<std::pair<std::wstring, std::wstring>>& Types() const { return m_types; }

protected:
    void AddBarFields(QWidget& bar, QGridLayout& layout) override;
    void OnInitDialog() override;

private:
    std::vector<std::pair<std::wstring, std::wstring>> m_types; // description, extension list
    int m_currentType = -1;
    QComboBox* m_typesCombo = nullptr;
};

class CKQSaveFileModalExplorer : public CKQFileModalExplorer {
public:
    using CKQFileModalExplorer::CKQFileModalExplorer;
    UINT GetDefaultTitleId() const override { return IDS_SAVE_SEQUENCE; }
    bool ValidateName(std::wstring& name, bool commit) override { return ValidateSaveName(name, commit); }
};

class CKQLoadFileModalExplorer : public CKQFileModalExplorer {
public:
    using CKQFileModalExplorer::CKQFileModalExplorer;
    UINT GetDefaultTitleId() const override { return IDS_LOAD_SEQUENCE; }
    bool ValidateName(std::wstring& name, bool commit) override { return ValidateLoadName(name, commit); }
};

class CKQLoadMultipleFileModalExplorer : public CKQLoadFileModalExplorer {
public:
    using CKQLoadFileModalExplorer::CKQLoadFileModalExplorer;

    HRESULT GetFileNamesString(BSTR* names) const override;
    HRESULT CopyFileName(wchar_t* buffer, ULONG length) const override;
    HRESULT GetFileName(std::wstring& name) const override;
    bool ValidateName(std::wstring& name, bool commit) override;
    bool AllowsMultipleSelection() const override { return true; }
    bool HasMultipleNames() const override { return m_names.size() > 1; }
    void ReadFileNameEdit() override;
    // One name per path, an empty one for a path that cannot be chosen.
    HRESULT SetNameFromDrop(const std::vector<std::wstring>& paths) override;
    // The names of the name field: quoted names, or the whole text as one.
    void ParseFileNames();
    const std::vector<std::wstring>& Names() const { return m_names; }

protected:
    void OnInitDialog() override;

private:
    std::vector<std::wstring> m_names;
};

// ---- Presets ---------------------------------------------------------------------------------

class CKQPresetModalExplorer : public CKQBaseModalExplorer {
public:
    using CKQBaseModalExplorer::CKQBaseModalExplorer;

    void SetTitle(const wchar_t* text) override;
    HRESULT GetExtensions(std::wstring& extensions) const override;
    // "PRESET|" and the filter text given at initialisation; empty without one.
    void GetBrowserFilter(std::wstring& filter) const override;
    HRESULT SyncNameFromView() override;
    HRESULT InitializePresetExplorer(REFGUID family, REFGUID objectClass, const wchar_t* filter,
                                     const wchar_t* folder, const wchar_t* name, const wchar_t* description,
                                     const std::vector<tagQKQCheckList>* checkList);
    // The description of the preset file named (or of the file name), empty
    // for a file that cannot be read or carries none.
    void RefreshDescription(const wchar_t* name);
    HRESULT GetDescription(std::wstring& description) const;
    void GetCheckList(std::vector<tagQKQCheckList>& list) const;
    // An empty preset object; E_INVALIDARG for a null pointer, E_FAIL when it cannot be made.
    virtual HRESULT CreatePreset(IKQPreset** preset);

protected:
    // The string number of the title naming the object class ("%s").
    virtual UINT GetTitleFormatId() const = 0;
    void AddBarFields(QWidget& bar, QGridLayout& layout) override;
    void OnInitDialog() override;
    void OnTeardown() override;

    GUID m_family = GUID_NULL;
    GUID m_objectClass = GUID_NULL;
    std::vector<tagQKQCheckList> m_checkList;
    std::wstring m_description;
    std::wstring m_browserFilter;
    bool m_hasBrowserFilter = false;
    QLineEdit* m_comments = nullptr;
    QCheckBox* m_thumbnail = nullptr;
};

class CKQSavePresetModalExplorer : public CKQPresetModalExplorer {
public:
    using CKQPresetModalExplorer::CKQPresetModalExplorer;
    UINT GetDefaultTitleId() const override { return IDS_SAVE_PRESET; }
    bool ValidateName(std::wstring& name, bool commit) override { return ValidateSaveName(name, commit); }

protected:
    UINT GetTitleFormatId() const override { return IDS_SAVE_CLASS_PRESET; }
};

class CKQLoadPresetModalExplorer : public CKQPresetModalExplorer {
public:
    using CKQPresetModalExplorer::CKQPresetModalExplorer;
    UINT GetDefaultTitleId() const override { return IDS_LOAD_PRESET; }
    bool ValidateName(std::wstring& name, bool commit) override { return ValidateLoadName(name, commit); }
    void SelectNameInView(const std::wstring& name) override;
    // A preset loaded from the chosen file; E_POINTER for a null pointer,
    // E_FAIL when it cannot be made or loaded.
    HRESULT CreatePreset(IKQPreset** preset) override;

protected:
    UINT GetTitleFormatId() const override { return IDS_LOAD_CLASS_PRESET; }
    void OnInitDialog() override;
    void OnNameEdited() override;
};
