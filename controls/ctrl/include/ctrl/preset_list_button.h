// Preset list buttons: a toolbar button that opens a menu of the preset
// files of one folder (subfolders as submenus when asked) and applies the one
// chosen. The folder is a root (the user's, the workgroup's, the factory's or
// the project's presets, or a custom location) and a folder below it, so
// that a changed root in the preferences takes effect at the next click.
#pragma once

#include <ctrl/complex_command.h>
#include <ctrl/dialog.h>

#include <platform/cstring.h>

#include <string>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

// Saved form: chunk 'PRLB', version '0001': label, folder, root type, subfolders.
constexpr ULONG KQPRESETLISTBUTTON_CHUNK = 0x50524C42;
constexpr ULONG KQPRESETLISTBUTTON_VERSION = 0x30303031;

enum KQPRESETLIST_ROOT : int {
    KQPRESETLIST_ROOT_USER = 0,
    KQPRESETLIST_ROOT_WORKGROUP = 1,
    KQPRESETLIST_ROOT_FACTORY = 2,
    KQPRESETLIST_ROOT_PROJECT = 3,
    KQPRESETLIST_ROOT_CUSTOM = 4,
};

// The dialog and its controls.
constexpr UINT KQ_IDD_PRESETLISTBUTTON = 326;
constexpr int KQ_IDC_PRESETLIST_LABEL = 1144;
constexpr int KQ_IDC_PRESETLIST_ROOT = 1162;
constexpr int KQ_IDC_PRESETLIST_FOLDER = 1021;
constexpr int KQ_IDC_PRESETLIST_BROWSE = 1143;
constexpr int KQ_IDC_PRESETLIST_SUBFOLDERS = 1008;

// Texts (their string numbers).
constexpr UINT KQ_IDS_PRESETLIST_ROOT_NOT_SET = 14026;
constexpr UINT KQ_IDS_PRESETLIST_ROOT_NOT_SET_CAPTION = 14027;
constexpr UINT KQ_IDS_PRESETLIST_FOLDER_INVALID = 14028;
constexpr UINT KQ_IDS_PRESETLIST_INVALID_PATH = 14029;
constexpr UINT KQ_IDS_PRESETLIST_ROOT_INVALID = 14030;
constexpr UINT KQ_IDS_PRESETLIST_ROOT_INVALID_CAPTION = 14031;
constexpr UINT KQ_IDS_PRESETLIST_CUSTOMIZE = 14032;
constexpr UINT KQ_IDS_PRESETLIST_UNTITLED = 14036;
constexpr UINT KQ_IDS_PRESETLIST_FOLDER_INVALID_DIALOG = 14049;
constexpr UINT KQ_IDS_PRESETLIST_PRESET_INVALID_CAPTION = 14052;
constexpr UINT KQ_IDS_PRESETLIST_PRESET_INVALID = 14053;
constexpr UINT KQ_IDS_PRESETLIST_TOOLTIP = 14069;
const wchar_t* KQPresetListText(UINT id);

// The root folder of a type (with a trailing separator); empty when the
// type has none or its base folder is not set.
CString KQPresetListRootFolder(int rootType);
bool KQPresetListRootValid(int rootType);
bool KQPresetListFolderValid(int rootType, const CString& folder);
// The folder of a root and folder; false (after telling the user when asked)
// when the root is not set or the folder does not exist.
bool KQPresetListResolve(bool showMessages, int rootType, const CString& folder, CString& path);

class CKQPresetListButtonDlg : public CKqDialog {
public:
    explicit CKQPresetListButtonDlg(QWidget* parent = nullptr);

    BOOL OnInitDialog() override;
    // Moves the values into the controls (false) or out of them (true), then
    // enables OK and "..." by the rules.
    void UpdateData(bool save);
    void OnRootCloseUp();
    void OnBrowse();
    // The folder chosen in the browser: relative to the root for types 0 to 3.
    void TakeBrowsedFolder(const QString& chosen);

    CString m_label;
    CString m_folder;
    int m_rootType = KQPRESETLIST_ROOT_FACTORY;
    BOOL m_bIncludeSubfolders = FALSE;

    QLineEdit* m_pLabel = nullptr;
    QComboBox* m_pRoot = nullptr;
    QLineEdit* m_pFolder = nullptr;
    QPushButton* m_pBrowse = nullptr;
    QCheckBox* m_pSubfolders = nullptr;
    QPushButton* m_pOk = nullptr;
    QPushButton* m_pCancel = nullptr;

private:
    bool m_bUpdating = false;
};

class CKQPresetListButton : public CKQBaseCplxButton {
public:
    explicit CKQPresetListButton(QWidget* parent = nullptr);

    HRESULT OnPostCreateNoLoad() override;
    HRESULT OnGetTooltip(wchar_t* buffer, UINT capacity) override;
    HRESULT OnGetStatusBarText(POINT point, wchar_t* buffer, UINT capacity) override;
    HRESULT OnSetPreferredButtonMode(KQCOMMANDTOOLBAR_BUTTONMODE mode) override;
    HRESULT OnAddMenuItems(HMENU menu, UINT position, UINT firstId, UINT lastId, POINT screen, int context,
                           UINT* lastUsed) override;
    HRESULT OnInvokeMenuCommand(UINT id) override;
    HRESULT OnIsDirty() override;
    HRESULT OnLoad(IStream* stream) override;
    HRESULT OnSave(IStream* stream, BOOL clearDirty) override;
    CKQButtonTheme* GetDefaultTheme() override;
    CKQButtonTheme* GetOnDragOverTheme() override;

    // The dialog with the button's values; E_FAIL when cancelled.
    HRESULT Customize();
    // The menu of the folder's presets; the chosen one is applied.
    HRESULT ShowPresetMenu();

    CString m_label;
    CString m_folder;
    int m_rootType = KQPRESETLIST_ROOT_FACTORY;
    BOOL m_bIncludeSubfolders = FALSE;
    int m_bDirty = 0;
    int m_bConfigured = 0;
    UINT m_menuCommandId = 0;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void ShowLabel();
};
