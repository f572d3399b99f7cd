// Preset list buttons and their customisation dialog.
#include "toolbar_support.h"

#include <ctrl/preset_list_button.h>
#include <ctrl/toolbar_drag_drop.h>
#include <ctrl/toolbar_utils.h>

#include <corbel/file_menu.h>
#include <corbel/message_box.h>
#include <corbel/stream_helper.h>
#include <corbel/ui_helpers.h>

#include <wickel/windows.h>

#include <platform/file.h>
#include <platform/menu.h>
#include <platform/winuser.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>

#include <cwctype>

namespace {

// The constructor has already put the untitled text in m_label. The text is set here so that a new
// button has a visible caption and a fitting width before OnLoad or Customize gives it a real one.
QWidget* CreatePresetListButton(QWidget* parent)
{
    auto* button = new CKQPresetListButton(parent);
    button->SetDisplayMode(KQCOMMANDTOOLBAR_BUTTONMODE_TEXT);
    button->setText(QString::fromStdWString(button->m_label));
    button->SizeToContent();
    return button;
}

// The comma expression drops the result of the call and yields true, so the constant exists only
// to run the registration during static initialisation.
[[maybe_unused]] const bool kPresetListRegistered =
    (KQRegisterComplexControlClass(L"CKQPresetListButton", &CreatePresetListButton), true);

// The order must match the KQPRESETLIST_ROOT_ values, because the dialog stores the combo box
// index directly as the root type. The custom entry has to stay last, since UpdateData uses it as
// the upper bound.
const wchar_t* const kRootNames[] = {L"User Presets", L"Workgroup Presets", L"Factory Presets", L"Project Presets",
                                     L"Custom Location"};

// False for an empty path, a missing one or a plain file. A link that leads to a folder counts as
// a folder.
bool IsFolder(const CString& path)
{
    return !path.IsEmpty() && QFileInfo(QString::fromStdWString(platform::PosixPathOf(path))).isDir();
}

void Box(UINT text, UINT caption, UINT style = MB_ICONEXCLAMATION)
{
    KQMessageBox(KQPresetListText(text), KQPresetListText(caption), style);
}

// File filter for the popup menu. It compares everything from the last dot on, ignoring case:
// "Hair.PRESET" is kept, while "Hair.preset.bak" yields ".bak" and is dropped. A null path is
// treated as an empty name and is dropped too.
BOOL KeepPreset(const wchar_t* path)
{
    const std::wstring name(path ? path : L"");
    const size_t dot = name.rfind(L'.');
    if (dot == std::wstring::npos)
        return FALSE;
    std::wstring extension = name.substr(dot);
    for (wchar_t& c : extension)
        c = static_cast<wchar_t>(std::towlower(c));
    return extension == L".preset" ? TRUE : FALSE;
}

// Gives the menu text for a file: its name without folder and last extension, so
// "/p/warm.key.preset" shows as "warm.key". Buffers below 256 characters are refused before
// anything is written. A file named just ".preset" has an empty base name and returns FALSE.
BOOL PresetMenuText(const wchar_t* path, wchar_t* text, UINT capacity)
{
    if (!path || !text || capacity < 256)
        return FALSE;
    const std::wstring name =
        QFileInfo(QString::fromStdWString(platform::PosixPathOf(path))).completeBaseName().toStdWString();
    KQCopyTextCut(name, text, capacity);
    return name.empty() ? FALSE : TRUE;
}

// A line edit whose every change reads the controls again.
QLineEdit* MakeEdit(QWidget* parent, int id)
{
    auto* edit = new QLineEdit(parent);
    KQCtlSetDlgCtrlID(KQCtlWindowFromWidget(edit), id);
    return edit;
}

} // namespace

// Returns string literals, so callers may keep the pointer and must not free it. An unknown id
// gives an empty string rather than null.
const wchar_t* KQPresetListText(UINT id)
{
    switch (id) {
    case KQ_IDS_PRESETLIST_ROOT_NOT_SET:
        return L"You have not yet specified a path for the User or Workgroup folders. \nPlease go to the 'Favorites' "
               L"tab in File/User Preferences to do this.\n \nDoing this will recreate the structure of the preset "
               L"hierarchy in the folder(s) you specify. \n\nThis will allow you to quickly switch between sets of "
               L"presets that :\n\n \tYou use personally [USER],\n \tAre used by people you work with [WORKGROUP],\n "
               L"\tAre related to the current project [PROJECT],\n \tShipped 'from the factory' with the product "
               L"[FACTORY].\n\n";
    case KQ_IDS_PRESETLIST_ROOT_NOT_SET_CAPTION: return L"Path not set";
    case KQ_IDS_PRESETLIST_FOLDER_INVALID:
        return L"The path this button refers to is invalid.\nPlease change the settings by right-clicking on the "
               L"button and choosing \"Customize Preset List Button\".";
    case KQ_IDS_PRESETLIST_INVALID_PATH: return L"Invalid path";
    case KQ_IDS_PRESETLIST_ROOT_INVALID:
        return L"The root for this button is invalid. It is either not set in the User Preferences, or the path does "
               L"not exist.\nPlease change the root for this button, or Cancel and go to the Favorites tab in the User "
               L"Preferences so you can fix the problem.";
    case KQ_IDS_PRESETLIST_ROOT_INVALID_CAPTION: return L"Invalid Presets Root";
    case KQ_IDS_PRESETLIST_CUSTOMIZE: return L"Customize Preset List Button...";
    case KQ_IDS_PRESETLIST_UNTITLED: return L"<Untitled>";
    case KQ_IDS_PRESETLIST_FOLDER_INVALID_DIALOG:
        return L"The path this button refers to is invalid.\nPlease change the path in the \"Customize Preset List "
               L"Button\" dialog.";
    case KQ_IDS_PRESETLIST_PRESET_INVALID_CAPTION: return L"Invalid Preset File";
    case KQ_IDS_PRESETLIST_PRESET_INVALID:
        // This one is a format string: ShowPresetMenu fills the single %ls with the wide path of
        // the chosen file.
        return L"'%ls' is not a valid Preset file, or this Preset cannot be applied to the current selection.";
    case KQ_IDS_PRESETLIST_TOOLTIP: return L" [Preset Menu]";
    default: return L"";
    }
}

// ---- Paths ------------------------------------------------------------------------------------

CString KQPresetListRootFolder(int rootType)
{
    CString base;
    switch (rootType) {
    case KQPRESETLIST_ROOT_USER: KQGetUserPath(base); break;
    case KQPRESETLIST_ROOT_WORKGROUP: KQGetWorkgroupPath(base); break;
    case KQPRESETLIST_ROOT_FACTORY: KQGetFactoryPresetPath(base); break;
    case KQPRESETLIST_ROOT_PROJECT: KQGetProjectPath(base); break;
    default: return CString(); // a custom location or an unknown type has no root
    }
    // An unset path has to leave here, because an empty factory path would otherwise reach
    // root.back(), which is undefined on an empty string.
    if (base.IsEmpty())
        return CString();
    // The factory path already is the preset folder, while the other roots keep their presets in a
    // KQPresets subfolder. A user path of "/work" therefore becomes "/work/KQPresets/", with the
    // closing separator added below if it is absent.
    std::wstring root =
        rootType == KQPRESETLIST_ROOT_FACTORY ? std::wstring(base) : platform::JoinPath(base, L"KQPresets");
    if (!platform::IsPathSeparator(root.back()))
        root += L'/';
    return CString(root);
}

// A custom location has no root that could be wrong, so it passes here and only its folder is
// tested later. An unset root arrives as an empty string, which IsFolder refuses.
bool KQPresetListRootValid(int rootType)
{
    if (rootType == KQPRESETLIST_ROOT_CUSTOM)
        return true;
    return IsFolder(KQPresetListRootFolder(rootType));
}

// For a custom location the folder is the whole path; for the other types it is relative to the
// root. The root is tested for emptiness first so that a relative folder is not looked up on its
// own.
bool KQPresetListFolderValid(int rootType, const CString& folder)
{
    if (rootType == KQPRESETLIST_ROOT_CUSTOM)
        return IsFolder(folder);
    const CString root = KQPresetListRootFolder(rootType);
    return !root.IsEmpty() && IsFolder(CString(platform::JoinPath(root, folder)));
}

// Turns root type and folder into a full path. The output is written only on success, so the
// caller's string is untouched when false is returned. With showMessages set, an unset root and a
// missing folder each get their own message.
bool KQPresetListResolve(bool showMessages, int rootType, const CString& folder, CString& path)
{
    CString candidate;
    if (rootType == KQPRESETLIST_ROOT_CUSTOM) {
        candidate = folder;
    } else {
        const CString root = KQPresetListRootFolder(rootType);
        if (root.IsEmpty()) {
            if (showMessages)
                Box(KQ_IDS_PRESETLIST_ROOT_NOT_SET, KQ_IDS_PRESETLIST_ROOT_NOT_SET_CAPTION);
            return false;
        }
        // An empty folder stands for the root itself.
        candidate = folder.IsEmpty() ? root : CString(platform::JoinPath(root, folder));
    }
    if (!IsFolder(candidate)) {
        if (showMessages)
            Box(KQ_IDS_PRESETLIST_FOLDER_INVALID, KQ_IDS_PRESETLIST_INVALID_PATH);
        return false;
    }
    path = candidate;
    return true;
}

// ---- The dialog -------------------------------------------------------------------------------

CKQPresetListButtonDlg::CKQPresetListButtonDlg(QWidget* parent) : CKqDialog(KQ_IDD_PRESETLISTBUTTON, parent)
{
    // Only builds and connects the controls. The values are copied into the members by Customize
    // after construction and reach the controls through UpdateData(false).
    setWindowTitle(QStringLiteral("Preset List Button Customization"));
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("Button Label:"), this), 0, 0, 1, 2);
    m_pLabel = MakeEdit(this, KQ_IDC_PRESETLIST_LABEL);
    grid->addWidget(m_pLabel, 1, 0, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Root Of Path To Preset Folder:"), this), 2, 0, 1, 2);
    m_pRoot = new QComboBox(this);
    KQCtlSetDlgCtrlID(KQCtlWindowFromWidget(m_pRoot), KQ_IDC_PRESETLIST_ROOT);
    for (const wchar_t* name : kRootNames)
        m_pRoot->addItem(QString::fromWCharArray(name));
    grid->addWidget(m_pRoot, 3, 0, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Preset Folder:"), this), 4, 0, 1, 2);
    m_pFolder = MakeEdit(this, KQ_IDC_PRESETLIST_FOLDER);
    grid->addWidget(m_pFolder, 5, 0);
    m_pBrowse = new QPushButton(QStringLiteral("..."), this);
    KQCtlSetDlgCtrlID(KQCtlWindowFromWidget(m_pBrowse), KQ_IDC_PRESETLIST_BROWSE);
    grid->addWidget(m_pBrowse, 5, 1);
    m_pSubfolders = new QCheckBox(QStringLiteral("Include subfolders (as submenus)"), this);
    KQCtlSetDlgCtrlID(KQCtlWindowFromWidget(m_pSubfolders), KQ_IDC_PRESETLIST_SUBFOLDERS);
    grid->addWidget(m_pSubfolders, 6, 0, 1, 2);
    m_pOk = new QPushButton(QStringLiteral("OK"), this);
    m_pOk->setDefault(true);
    m_pCancel = new QPushButton(QStringLiteral("Cancel"), this);
    grid->addWidget(m_pOk, 7, 0);
    grid->addWidget(m_pCancel, 7, 1);
    // The check box has no connection of its own, so this last read is what makes sure its state
    // gets into the member before the dialog closes.
    connect(m_pOk, &QPushButton::clicked, this, [this] {
        UpdateData(true);
        accept();
    });
    connect(m_pCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_pBrowse, &QPushButton::clicked, this, [this] { OnBrowse(); });
    // textEdited fires for typing but not for setText, so the writes in UpdateData(false) do not
    // come back through these handlers.
    connect(m_pLabel, &QLineEdit::textEdited, this, [this] { UpdateData(true); });
    connect(m_pFolder, &QLineEdit::textEdited, this, [this] { UpdateData(true); });
    connect(m_pRoot, QOverload<int>::of(&QComboBox::activated), this, [this] { OnRootCloseUp(); });
}

// Moves data between controls and members: true reads the controls, false fills them. Both
// directions then work out again which buttons are enabled, so every change of a member should end
// with a call to this.
void CKQPresetListButtonDlg::UpdateData(bool save)
{
    // Guards against a nested call, which could read half-filled controls back into the members.
    if (m_bUpdating)
        return;
    m_bUpdating = true;
    if (save) {
        m_label = m_pLabel->text().toStdWString();
        m_folder = m_pFolder->text().toStdWString();
        m_rootType = m_pRoot->currentIndex();
        m_bIncludeSubfolders = m_pSubfolders->isChecked() ? TRUE : FALSE;
    } else {
        m_pLabel->setText(QString::fromStdWString(m_label));
        m_pFolder->setText(QString::fromStdWString(m_folder));
        // A root type outside the list, as OnLoad can produce from an odd character, selects no
        // entry. Such a type has no root folder, so OK and the browse button stay disabled until
        // the user picks one.
        m_pRoot->setCurrentIndex(m_rootType >= 0 && m_rootType <= KQPRESETLIST_ROOT_CUSTOM ? m_rootType : -1);
        m_pSubfolders->setChecked(m_bIncludeSubfolders != FALSE);
    }
    m_pOk->setEnabled(KQPresetListFolderValid(m_rootType, m_folder) && !m_label.IsEmpty());
    m_pBrowse->setEnabled(KQPresetListRootValid(m_rootType));
    m_bUpdating = false;
}

BOOL CKQPresetListButtonDlg::OnInitDialog()
{
    CKqDialog::OnInitDialog();
    UpdateData(false);
    // The root is tested first because a bad root makes every folder below it bad, and one message
    // is enough. Cancel closes the dialog; OK leaves it open so that another root can be chosen.
    if (!KQPresetListRootValid(m_rootType)) {
        if (KQMessageBox(KQPresetListText(KQ_IDS_PRESETLIST_ROOT_INVALID),
                         KQPresetListText(KQ_IDS_PRESETLIST_ROOT_INVALID_CAPTION),
                         MB_OKCANCEL | MB_ICONEXCLAMATION) == IDCANCEL)
            reject();
    } else if (!KQPresetListFolderValid(m_rootType, m_folder)) {
        Box(KQ_IDS_PRESETLIST_FOLDER_INVALID_DIALOG, KQ_IDS_PRESETLIST_INVALID_PATH);
    }
    return TRUE;
}

void CKQPresetListButtonDlg::OnRootCloseUp()
{
    // Must be taken before UpdateData(true) overwrites m_rootType, as it is needed both for
    // falling back and for noticing a change.
    const int previous = m_rootType;
    UpdateData(true);
    if (!KQPresetListRootValid(m_rootType)) {
        Box(KQ_IDS_PRESETLIST_ROOT_NOT_SET, KQ_IDS_PRESETLIST_ROOT_NOT_SET_CAPTION);
        // Goes back to the earlier root if that is still valid, otherwise to the factory root.
        m_rootType = KQPresetListRootValid(previous) ? previous : KQPRESETLIST_ROOT_FACTORY;
    }
    // The folder survives a change of root if it also exists there: "Hair" stays when both roots
    // contain a Hair folder, and is cleared otherwise.
    if (m_rootType != previous && !KQPresetListFolderValid(m_rootType, m_folder))
        m_folder.Empty();
    UpdateData(false);
}

void CKQPresetListButtonDlg::OnBrowse()
{
    // Reads the controls first, because TakeBrowsedFolder later writes all members back and would
    // otherwise undo unsaved input such as the check box.
    UpdateData(true);
    const CString root = KQPresetListRootFolder(m_rootType);
    const QString start = root.IsEmpty() ? QString() : QString::fromStdWString(platform::PosixPathOf(root));
    TakeBrowsedFolder(QFileDialog::getExistingDirectory(this, QString(), start, QFileDialog::ShowDirsOnly));
}

void CKQPresetListButtonDlg::TakeBrowsedFolder(const QString& chosen)
{
    if (chosen.isNull())
        return; // the browser was cancelled
    std::wstring folder = chosen.toStdWString();
    const CString root = KQPresetListRootFolder(m_rootType);
    if (m_rootType != KQPRESETLIST_ROOT_CUSTOM && !root.IsEmpty() && !folder.empty()) {
        // Stores the choice relative to the root: with root "/work/KQPresets/", choosing
        // "/work/KQPresets/Hair/Long" gives "Hair/Long". A folder outside the root comes out with
        // leading ".." parts.
        folder = QDir(QString::fromStdWString(platform::PosixPathOf(root))).relativeFilePath(chosen).toStdWString();
        while (!folder.empty() && platform::IsPathSeparator(folder.front()))
            folder.erase(folder.begin());
        // Choosing the root itself gives ".", which is stored as the empty folder that
        // KQPresetListResolve takes as the root.
        if (folder == L".")
            folder.clear();
    }
    m_folder = folder;
    UpdateData(false);
}

// ---- The button -------------------------------------------------------------------------------

CKQPresetListButton::CKQPresetListButton(QWidget* parent)
    : CKQBaseCplxButton(parent), m_label(KQPresetListText(KQ_IDS_PRESETLIST_UNTITLED))
{
}

void CKQPresetListButton::ShowLabel()
{
    setText(QString::fromStdWString(m_label));
    SizeToContent();
}

// A button that already has its settings skips the dialog. Otherwise the user is asked at once,
// and cancelling returns the E_FAIL from Customize.
HRESULT CKQPresetListButton::OnPostCreateNoLoad()
{
    return m_bConfigured ? S_OK : Customize();
}

HRESULT CKQPresetListButton::OnGetTooltip(wchar_t* buffer, UINT capacity)
{
    return KQCopyTextCut(m_label + KQPresetListText(KQ_IDS_PRESETLIST_TOOLTIP), buffer, capacity);
}

HRESULT CKQPresetListButton::OnGetStatusBarText(POINT, wchar_t* buffer, UINT capacity)
{
    return OnGetTooltip(buffer, capacity);
}

HRESULT CKQPresetListButton::OnSetPreferredButtonMode(KQCOMMANDTOOLBAR_BUTTONMODE)
{
    return E_NOTIMPL; // the button always shows its label
}

// Adds a single item and remembers its id, which OnInvokeMenuCommand needs to recognise the
// command. The same id is reported as the last one used.
HRESULT CKQPresetListButton::OnAddMenuItems(HMENU menu, UINT position, UINT firstId, UINT, POINT, int, UINT* lastUsed)
{
    if (!lastUsed)
        return E_POINTER;
    m_menuCommandId = firstId;
    InsertMenuW(menu, position, MF_BYPOSITION | MF_STRING, firstId, KQPresetListText(KQ_IDS_PRESETLIST_CUSTOMIZE));
    *lastUsed = firstId;
    return S_OK;
}

HRESULT CKQPresetListButton::OnInvokeMenuCommand(UINT id)
{
    if (id != m_menuCommandId)
        return E_INVALIDARG;
    // The result is dropped on purpose of the return value: cancelling the dialog still counts as
    // a handled command.
    Customize();
    return S_OK;
}

HRESULT CKQPresetListButton::OnIsDirty()
{
    // Both results are success codes, so a caller has to compare with S_OK; SUCCEEDED would be
    // true either way.
    return m_bDirty ? S_OK : S_FALSE;
}

HRESULT CKQPresetListButton::OnSave(IStream* stream, BOOL clearDirty)
{
    CKQStreamHelper helper(stream);
    if (SUCCEEDED(helper.ChunkWriteOpen(KQPRESETLISTBUTTON_CHUNK, KQPRESETLISTBUTTON_VERSION))) {
        // The order of label, folder, root type and subfolder flag is the file format and must
        // stay in step with the reads in OnLoad. A change of layout needs a new version number, as
        // OnLoad accepts only the current one.
        helper.PutUnicodeString(m_label.c_str());
        helper.PutUnicodeString(m_folder.c_str());
        helper.PutInt32(m_rootType);
        helper.PutBool(m_bIncludeSubfolders);
        helper.ChunkWriteClose();
    }
    if (clearDirty)
        m_bDirty = 0;
    return S_OK;
}

HRESULT CKQPresetListButton::OnLoad(IStream* stream)
{
    // These defaults remain in force where the stream ends early or cannot be read.
    m_label = KQPresetListText(KQ_IDS_PRESETLIST_UNTITLED);
    m_rootType = KQPRESETLIST_ROOT_FACTORY;
    m_bIncludeSubfolders = FALSE;
    m_bDirty = 0;
    CKQStreamHelper helper(stream);
    // Reads one string and changes the target only on success, with a null string taken as empty.
    // The BSTR belongs to this code; SysFreeString accepts null, so one call serves both outcomes.
    auto readString = [&helper](CString& out) {
        BSTR text = nullptr;
        const HRESULT hr = helper.GetBSTR(&text);
        if (SUCCEEDED(hr))
            out = text ? text : L"";
        SysFreeString(text);
        return hr;
    };
    ULONG id = 0;
    ULONG version = 0;
    // The header decides between two layouts: the chunk that OnSave writes, or two bare strings
    // holding the label and a packed path.
    HRESULT hr = helper.ChunkPeekHeader(&id, &version);
    if (SUCCEEDED(hr) && id == KQPRESETLISTBUTTON_CHUNK) {
        if (SUCCEEDED(hr = helper.ChunkReadOpen(KQPRESETLISTBUTTON_CHUNK, &version))) {
            if (version != KQPRESETLISTBUTTON_VERSION) {
                hr = E_FAIL;
            } else if (SUCCEEDED(hr = readString(m_label)) && SUCCEEDED(hr = readString(m_folder))) {
                LONG root = KQPRESETLIST_ROOT_FACTORY;
                // Root type and flag may be missing without failing the load: their results are
                // not put into hr, and the defaults are used instead.
                m_rootType = SUCCEEDED(helper.GetInt32(&root)) ? static_cast<int>(root) : KQPRESETLIST_ROOT_FACTORY;
                BOOL subfolders = FALSE;
                m_bIncludeSubfolders = SUCCEEDED(helper.GetBool(&subfolders)) ? subfolders : FALSE;
                m_bConfigured = 1;
            }
            helper.ChunkReadClose();
        }
    } else {
        CString packed;
        if (SUCCEEDED(hr = readString(m_label)) && SUCCEEDED(hr = readString(packed))) {
            // Longer than two characters means that digit and separator are both present.
            // "$2/Hair" gives root type 2 and folder "Hair"; "$2/" gives type 2 and an empty
            // folder.
            if (packed.GetLength() > 2 && packed[0] == L'$') {
                // "$" + the root type's digit + one separator + the folder; another
                // character than a digit names no root.
                m_rootType = packed[1] - L'0';
                m_folder = packed.GetLength() > 3 ? CString(packed.substr(3)) : CString();
            } else {
                // Without the marker the whole string is a path of its own.
                m_rootType = KQPRESETLIST_ROOT_CUSTOM;
                m_folder = packed;
            }
            m_bConfigured = 1;
        }
    }
    // Runs after a failed load as well, since the label was reset above and the caption must
    // follow it.
    ShowLabel();
    return hr;
}

CKQButtonTheme* CKQPresetListButton::GetDefaultTheme()
{
    return CKQToolbarButton::GetTheme(KQTOOLBARBUTTON_THEME_MENUDEFAULT);
}

CKQButtonTheme* CKQPresetListButton::GetOnDragOverTheme()
{
    return CKQToolbarButton::GetTheme(KQTOOLBARBUTTON_THEME_MENUDEFAULT);
}

// The dialog works on copies, so cancelling leaves the button as it was. Each setting is compared
// before it is taken over, and the button becomes dirty only if something really changed.
HRESULT CKQPresetListButton::Customize()
{
    CKQPresetListButtonDlg dialog(window());
    dialog.m_label = m_label;
    dialog.m_folder = m_folder;
    dialog.m_rootType = m_rootType;
    dialog.m_bIncludeSubfolders = m_bIncludeSubfolders;
    if (dialog.exec() != QDialog::Accepted)
        return E_FAIL;
    if (dialog.m_rootType != m_rootType) {
        m_rootType = dialog.m_rootType;
        m_bDirty = 1;
    }
    if (dialog.m_bIncludeSubfolders != m_bIncludeSubfolders) {
        m_bIncludeSubfolders = dialog.m_bIncludeSubfolders;
        m_bDirty = 1;
    }
    if (dialog.m_folder != m_folder) {
        m_folder = dialog.m_folder;
        m_bDirty = 1;
    }
    if (dialog.m_label != m_label) {
        m_label = dialog.m_label;
        m_bDirty = 1;
        ShowLabel();
    }
    // Set even when nothing was changed: accepting the dialog is enough for OnPostCreateNoLoad not
    // to ask again.
    m_bConfigured = 1;
    return S_OK;
}

HRESULT CKQPresetListButton::ShowPresetMenu()
{
    CKQWaitCursor wait;
    CString folder;
    // The path is resolved on every click, so changed preferences or a deleted folder are noticed
    // at once and reported to the user.
    if (!KQPresetListResolve(true, m_rootType, m_folder, folder))
        return E_FAIL;
    CKQFileMenu menu;
    menu.SetRecursive(m_bIncludeSubfolders);
    menu.SetRoot(platform::PosixPathOf(folder).c_str());
    menu.SetKeepFileMenuFunc(&KeepPreset);
    menu.SetGetMenuStringFunc(&PresetMenuText);
    // Opens at the button's top right corner. Any result other than S_OK, including a success code
    // such as S_FALSE, returns before a selection is read.
    const HRESULT hr = menu.DoPopupMenu(mapToGlobal(QPoint(width(), 0)), this);
    if (hr != S_OK)
        return hr;
    wchar_t file[KQ_TOOLBAR_PATH_CAPACITY] = {};
    menu.GetUserSelection(file, KQ_TOOLBAR_PATH_CAPACITY);
    // A preset that cannot be applied is reported here, and the method still goes on to notify the
    // view and return S_OK.
    if (FAILED(ApplyPresetFile(file))) {
        CString text;
        text.Format(KQPresetListText(KQ_IDS_PRESETLIST_PRESET_INVALID), file);
        KQMessageBox(text.c_str(), KQPresetListText(KQ_IDS_PRESETLIST_PRESET_INVALID_CAPTION), MB_ICONEXCLAMATION);
    }
    KQNotifyKQViewOfCommandExecuted(GetSafeHwnd());
    return S_OK;
}

void CKQPresetListButton::mouseReleaseEvent(QMouseEvent* event)
{
    const POINT point{event->position().toPoint().x(), event->position().toPoint().y()};
    // Worked out before the base class sees the event, so the answer does not depend on what its
    // handler does to the press state. A click needs the left button, a press that began here and
    // a release inside the button.
    const bool click = event->button() == Qt::LeftButton && m_dragStarter.GetLButtonDown() && PointInButton(point);
    CKQBaseCplxButton::mouseReleaseEvent(event);
    // The menu comes last so that the base class has finished with the release before the popup
    // takes over the mouse.
    if (click)
        ShowPresetMenu();
}
