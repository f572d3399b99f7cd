// Command menu buttons, their entries, their saved forms and the dialog
// that renames the button and reorders or removes its entries.
#include "command_texts.h"
#include "toolbar_support.h"

#include <ctrl/command_menu_button.h>
#include <ctrl/command_toolbar.h>
#include <ctrl/script_button.h>
#include <ctrl/toolbar_utils.h>

#include <corbel/command_state.h>
#include <corbel/kq_menu.h>
#include <corbel/message_box.h>
#include <corbel/rename_dialog.h>
#include <corbel/stream_helper.h>

#include <wickel/windows.h>

#include <platform/menu.h>
#include <platform/variant.h>
#include <platform/winuser.h>

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>

namespace {

QWidget* CreateCommandMenuButton(QWidget* parent)
{
    auto* button = new CKQCommandMenuButton(parent);
    button->SetDisplayMode(KQCOMMANDTOOLBAR_BUTTONMODE_TEXT);
    button->setText(QString::fromStdWString(button->GetMenu().m_name));
    button->SizeToContent();
    return button;
}

[[maybe_unused]] const bool kCommandMenuRegistered =
    (KQRegisterComplexControlClass(L"CKQCommandMenuButton", &CreateCommandMenuButton), true);

constexpr UINT kFirstEntryId = 1000;
constexpr const wchar_t* kUnknownCommand = L"<Unknown Command>";

// The command-map server's argument set for the pair with the dictionary copied in.
HRESULT ArgumentsFor(IKQCmdMapServer2* server, REFGUID map, REFGUID command, const CKQDictionary* dictionary,
                     platform::ComPtr<IKQExecContext>& arguments)
{
    HRESULT hr = server->GetCommandArguments(map, command, arguments.put());
    if (FAILED(hr))
        return hr;
    if (!arguments)
        return E_UNEXPECTED;
    if (dictionary)
        CopyDictionaryToArguments(dictionary, arguments.get());
    return S_OK;
}

bool ReadString(CKQStreamHelper& helper, CString& out)
{
    BSTR text = nullptr;
    const HRESULT hr = helper.GetBSTR(&text);
    if (SUCCEEDED(hr))
        out = text ? text : L"";
    SysFreeString(text);
    return SUCCEEDED(hr);
}

} // namespace

const wchar_t* KQCommandMenuText(UINT id)
{
    switch (id) {
    case KQ_IDS_COMMANDMENU_RENAME_TITLE: return L"Rename Menu Button";
    case KQ_IDS_COMMANDMENU_CUSTOMIZE: return L"Customize Menu Button...";
    case KQ_IDS_COMMANDMENU_EMPTY: return L"(Empty)";
    case KQ_IDS_COMMANDMENU_PRESET: return L" (Preset)";
    case KQ_IDS_COMMANDMENU_SUBMENU: return L" (Sub Menu)";
    case KQ_IDS_COMMANDMENU_UNTITLED: return L"<Untitled>";
    case KQ_IDS_COMMANDMENU_SCRIPT: return L" (Script)";
    case KQ_IDS_COMMANDMENU_TOOLTIP: return L" [Menu]";
    case KQ_IDS_COMMANDMENU_ITEMS_LOST:
        return L"One or more items in the '%ls' menu button could not be loaded. This can be caused by a command "
               L"that does not exist anymore, a preset file that has been deleted or renamed, etc.\n\nThese items "
               L"have been removed from the menu.";
    default: return L"";
    }
}

// ---- Entries -------------------------------------------------------------------------------

HRESULT CKQCommandMenuItem::AddToMenu(HMENU menu, UINT id, const CKQDictionary* arguments)
{
    if (!menu)
        return E_INVALIDARG;
    platform::ComPtr<IKQCmdMapServer3> server;
    HRESULT hr = KQGetIKQCmdMapServer3(server.put());
    if (FAILED(hr))
        return hr;
    if (!server)
        return E_UNEXPECTED;
    platform::ComPtr<IKQExecContext> context;
    hr = server->GetCommandArguments(m_map, m_command, context.put());
    if (FAILED(hr)) {
        AppendMenuW(menu, MF_STRING | MF_GRAYED | MF_DISABLED, id, kUnknownCommand);
        return S_FALSE;
    }
    if (!context)
        return E_UNEXPECTED;
    if (arguments)
        CopyDictionaryToArguments(arguments, context.get());
    DWORD state = 0;
    if (FAILED(server->QueryCommandStateEx(m_map, m_command, context.get(), &state)))
        state = 0;
    CString text;
    GetCmdMenuText(m_map, m_command, text);
    UINT flags = MF_STRING;
    if (state & KQCMDSTATE_DISABLED)
        flags |= MF_GRAYED;
    if (state & KQCMDSTATE_CHECKED)
        flags |= MF_CHECKED;
    return AppendMenuW(menu, flags, id, text.c_str()) ? S_OK : E_FAIL;
}

HRESULT CKQCommandMenuItem::Execute(const CKQDictionary* arguments)
{
    platform::ComPtr<IKQCmdMapServer2> server;
    HRESULT hr = KQGetIKQCmdMapServer2(server.put());
    if (FAILED(hr))
        return hr;
    if (!server)
        return E_UNEXPECTED;
    platform::ComPtr<IKQExecContext> context;
    if (FAILED(hr = ArgumentsFor(server.get(), m_map, m_command, arguments, context)))
        return hr;
    return server->ExecCommand(m_map, m_command, context.get());
}

void CKQCommandMenuItem::GetDisplayText(CString& text)
{
    if (m_text.IsEmpty()) {
        platform::ComPtr<IKQCmdEntry2> entry;
        const wchar_t* name = nullptr;
        if (SUCCEEDED(KQGetCmdEntry(m_map, m_command, entry.put())) && entry)
            entry->GetText(KQCMDTEXT_NAME, &name);
        m_text = name && *name ? name : kUnknownCommand;
    }
    text = m_text;
}

BOOL CKQCommandMenuItem::IsValid()
{
    platform::ComPtr<IKQCmdEntry2> entry;
    return SUCCEEDED(KQGetCmdEntry(m_map, m_command, entry.put())) && entry ? TRUE : FALSE;
}

CKQPresetMenuItem::CKQPresetMenuItem(const wchar_t* path)
{
    m_command.SetPath(path ? path : L"");
    if (CKQToolbarPresetMgr* manager = KQGetToolbarPresetMgr()) {
        m_liveFile = m_command.GetPath();
        manager->AddLiveUser(m_liveFile.c_str());
    }
}

CKQPresetMenuItem::~CKQPresetMenuItem()
{
    if (!m_liveFile.IsEmpty())
        if (CKQToolbarPresetMgr* manager = KQGetToolbarPresetMgr())
            manager->RemoveLiveUser(m_liveFile.c_str());
}

HRESULT CKQPresetMenuItem::AddToMenu(HMENU menu, UINT id, const CKQDictionary*)
{
    if (!menu)
        return E_INVALIDARG;
    return AppendMenuW(menu, MF_STRING, id, m_command.GetDisplayName().c_str()) ? S_OK : E_FAIL;
}

HRESULT CKQPresetMenuItem::Execute(const CKQDictionary*)
{
    const HRESULT hr = m_command.Apply();
    if (FAILED(hr)) {
        CString text;
        text.Format(KQPresetButtonText(KQ_IDS_PRESET_APPLY_FAILED), m_command.GetPath().c_str());
        KQMessageBox(text.c_str(), MB_ICONHAND);
    }
    return hr;
}

void CKQPresetMenuItem::GetDisplayText(CString& text)
{
    text = m_command.GetDisplayName() + KQCommandMenuText(KQ_IDS_COMMANDMENU_PRESET);
}

BOOL CKQPresetMenuItem::IsValid()
{
    HBITMAP thumbnail = nullptr;
    const bool valid = SUCCEEDED(m_command.GetThumbnail(&thumbnail));
    if (thumbnail)
        DeleteObject(thumbnail);
    return valid ? TRUE : FALSE;
}

HRESULT CKQCommandMenuSeparator::AddToMenu(HMENU menu, UINT, const CKQDictionary*)
{
    if (!menu)
        return E_INVALIDARG;
    return AppendMenuW(menu, MF_SEPARATOR, 0, nullptr) ? S_OK : E_FAIL;
}

CKQScriptMenuItem::CKQScriptMenuItem()
{
    if (FAILED(KQCreateScriptCommand(&m_pScript)))
        m_pScript = nullptr;
}

CKQScriptMenuItem::~CKQScriptMenuItem()
{
    if (m_pScript)
        m_pScript->Release();
}

HRESULT CKQScriptMenuItem::GetScriptCommand(GUID* command) const
{
    if (!m_pScript)
        return E_UNEXPECTED;
    return m_pScript->GetCommandId(command);
}

HRESULT CKQScriptMenuItem::AddToMenu(HMENU menu, UINT id, const CKQDictionary*)
{
    if (!m_pScript)
        return E_UNEXPECTED;
    if (!menu)
        return E_INVALIDARG;
    GUID command{};
    GetScriptCommand(&command);
    CString text;
    GetCmdMenuText(KQCMDMAP_ScriptCommands, command, text);
    return AppendMenuW(menu, MF_STRING, id, text.c_str()) ? S_OK : E_FAIL;
}

HRESULT CKQScriptMenuItem::Execute(const CKQDictionary*)
{
    if (!m_pScript)
        return E_UNEXPECTED;
    IKQScriptCommand* script = m_pScript;
    script->AddRef();
    const HRESULT hr = script->Execute();
    if (FAILED(hr))
        ShowScriptMessage(KQ_IDS_SCRIPT_RUN_FAILED, MB_ICONHAND, script);
    script->Release();
    return hr;
}

void CKQScriptMenuItem::GetDisplayText(CString& text)
{
    BSTR name = nullptr;
    if (m_pScript && SUCCEEDED(m_pScript->GetName(&name)) && name && *name)
        text = CString(name) + KQCommandMenuText(KQ_IDS_COMMANDMENU_SCRIPT);
    else
        text = L"<Unknown Script>";
    SysFreeString(name);
}

BOOL CKQScriptMenuItem::IsValid()
{
    GUID command{};
    if (FAILED(GetScriptCommand(&command)))
        return FALSE;
    platform::ComPtr<IKQCmdEntry2> entry;
    return SUCCEEDED(KQGetCmdEntry(KQCMDMAP_ScriptCommands, command, entry.put())) && entry ? TRUE : FALSE;
}

HRESULT CKQScriptMenuItem::SetScriptCommand(REFGUID command)
{
    return m_pScript ? m_pScript->SetCommandId(&command) : E_UNEXPECTED;
}

HRESULT CKQScriptMenuItem::CreateScript(const wchar_t* file, const wchar_t* text)
{
    return m_pScript ? m_pScript->Create(file, text) : E_UNEXPECTED;
}

// ---- The list -----------------------------------------------------------------------------------

CKQSubMenuMenuItem::CKQSubMenuMenuItem() : m_name(KQCommandMenuText(KQ_IDS_COMMANDMENU_UNTITLED))
{
}

CKQSubMenuMenuItem::~CKQSubMenuMenuItem()
{
    while (!m_items.empty()) {
        std::unique_ptr<CKQBaseCommandMenuItem> item = std::move(m_items.front());
        m_items.erase(m_items.begin());
        if (m_bRemovedByUser)
            if (auto* preset = dynamic_cast<CKQPresetMenuItem*>(item.get())) {
                const CString path = preset->GetCommand().GetPath();
                item.reset(); // its own use goes before the release is counted
                if (CKQToolbarPresetMgr* manager = KQGetToolbarPresetMgr())
                    manager->ReleaseReference(path.c_str());
            }
    }
}

void CKQSubMenuMenuItem::GetDisplayText(CString& text)
{
    text = m_name + KQCommandMenuText(KQ_IDS_COMMANDMENU_SUBMENU);
}

CKQBaseCommandMenuItem* CKQSubMenuMenuItem::GetAt(int index) const
{
    return index >= 0 && index < GetCount() ? m_items[static_cast<size_t>(index)].get() : nullptr;
}

HRESULT CKQSubMenuMenuItem::GetDisplayTextAt(int index, CString& text) const
{
    if (index < 0 || index >= GetCount())
        return E_INVALIDARG;
    CKQBaseCommandMenuItem* item = GetAt(index);
    if (!item)
        return E_UNEXPECTED;
    item->GetDisplayText(text);
    return S_OK;
}

void CKQSubMenuMenuItem::MoveUp(int index)
{
    if (index > 0 && index < GetCount())
        std::swap(m_items[static_cast<size_t>(index)], m_items[static_cast<size_t>(index - 1)]);
}

void CKQSubMenuMenuItem::MoveDown(int index)
{
    if (index >= 0 && index < GetCount() - 1)
        std::swap(m_items[static_cast<size_t>(index)], m_items[static_cast<size_t>(index + 1)]);
}

void CKQSubMenuMenuItem::Remove(int index)
{
    if (index < 0 || index >= GetCount())
        return;
    std::unique_ptr<CKQBaseCommandMenuItem> item = std::move(m_items[static_cast<size_t>(index)]);
    m_items.erase(m_items.begin() + index);
    if (auto* preset = dynamic_cast<CKQPresetMenuItem*>(item.get())) {
        const CString path = preset->GetCommand().GetPath();
        item.reset();
        if (CKQToolbarPresetMgr* manager = KQGetToolbarPresetMgr())
            manager->ReleaseReference(path.c_str());
    }
}

void CKQSubMenuMenuItem::Append(CKQBaseCommandMenuItem* item)
{
    if (!item)
        return;
    if (auto* preset = dynamic_cast<CKQPresetMenuItem*>(item))
        if (CKQToolbarPresetMgr* manager = KQGetToolbarPresetMgr())
            manager->AddReference(preset->GetCommand().GetPath().c_str());
    m_items.emplace_back(item);
}

bool CKQSubMenuMenuItem::Take(CKQBaseCommandMenuItem* item)
{
    if (!item->IsValid()) {
        delete item;
        return false;
    }
    m_items.emplace_back(item);
    return true;
}

HRESULT CKQSubMenuMenuItem::Save(IStream* stream)
{
    CKQStreamHelper helper(stream);
    if (FAILED(helper.ChunkWriteOpen(KQCOMMANDMENU_CHUNK, KQCOMMANDMENU_VERSION)))
        return S_OK;
    helper.PutUnicodeString(m_name.c_str());
    helper.PutInt32(static_cast<LONG>(m_items.size()));
    for (const auto& item : m_items) {
        helper.PutInt32(item->GetType());
        if (auto* command = dynamic_cast<CKQCommandMenuItem*>(item.get())) {
            KQSaveGUID(helper, command->m_map);
            KQSaveGUID(helper, command->m_command);
        } else if (auto* preset = dynamic_cast<CKQPresetMenuItem*>(item.get())) {
            helper.PutUnicodeString(preset->GetCommand().GetPath().c_str());
        } else if (auto* script = dynamic_cast<CKQScriptMenuItem*>(item.get())) {
            GUID guid{};
            if (FAILED(script->GetScriptCommand(&guid)))
                guid = GUID_NULL;
            KQSaveGUID(helper, guid);
        }
    }
    helper.ChunkWriteClose();
    return S_OK;
}

HRESULT CKQSubMenuMenuItem::Load(IStream* stream)
{
    CKQStreamHelper helper(stream);
    bool incomplete = false;
    ULONG id = 0;
    ULONG version = 0;
    HRESULT hr = helper.ChunkPeekHeader(&id, &version);
    if (SUCCEEDED(hr) && id == KQCOMMANDMENU_CHUNK) {
        if (FAILED(hr = helper.ChunkReadOpen(KQCOMMANDMENU_CHUNK, &version)))
            return hr;
        if (version != KQCOMMANDMENU_VERSION) {
            helper.ChunkReadClose();
            return E_FAIL;
        }
        LONG count = 0;
        if (ReadString(helper, m_name) && SUCCEEDED(helper.GetInt32(&count))) {
            for (LONG i = 0; i < count; ++i) {
                LONG type = -1;
                // An entry whose type cannot be read ends the load: nothing after it can be placed.
                if (FAILED(helper.GetInt32(&type))) {
                    incomplete = true;
                    break;
                }
                bool read = true;
                if (type == KQCOMMANDMENU_COMMAND) {
                    GUID map{};
                    GUID command{};
                    read = SUCCEEDED(KQLoadGUID(helper, map)) && SUCCEEDED(KQLoadGUID(helper, command));
                    if (read && !Take(new CKQCommandMenuItem(map, command)))
                        incomplete = true;
                } else if (type == KQCOMMANDMENU_PRESET) {
                    CString path;
                    read = ReadString(helper, path);
                    if (read) {
                        auto* preset = new CKQPresetMenuItem(path.c_str());
                        CKQToolbarPresetMgr* manager = KQGetToolbarPresetMgr();
                        if (!preset->IsValid()) {
                            if (manager)
                                manager->ForgetIfMissing(path.c_str());
                        } else if (m_bLoadingForCopy && manager) {
                            manager->AddReference(preset->GetCommand().GetPath().c_str());
                        }
                        if (!Take(preset))
                            incomplete = true;
                    }
                } else if (type == KQCOMMANDMENU_SEPARATOR) {
                    Take(new CKQCommandMenuSeparator());
                } else if (type == KQCOMMANDMENU_SCRIPT) {
                    GUID command{};
                    read = SUCCEEDED(KQLoadGUID(helper, command));
                    if (read) {
                        auto* script = new CKQScriptMenuItem();
                        script->SetScriptCommand(command);
                        if (!Take(script))
                            incomplete = true;
                    }
                } else {
                    incomplete = true; // a sub-list or an unknown kind: nothing of it is kept
                }
                if (!read) {
                    incomplete = true;
                    break;
                }
            }
        } else {
            incomplete = true;
        }
        helper.ChunkReadClose();
    } else {
        // The older form: name, count, then pairs of GUIDs.
        LONG count = 0;
        if (!ReadString(helper, m_name) || FAILED(helper.GetInt32(&count)))
            return E_FAIL;
        for (LONG i = 0; i < count; ++i) {
            GUID map{};
            GUID command{};
            if (FAILED(KQLoadGUID(helper, map)) || FAILED(KQLoadGUID(helper, command))) {
                incomplete = true;
                break;
            }
            CKQBaseCommandMenuItem* item = command == KQCMD_MenuSeparator
                                               ? static_cast<CKQBaseCommandMenuItem*>(new CKQCommandMenuSeparator())
                                               : new CKQCommandMenuItem(map, command);
            if (!Take(item))
                incomplete = true;
        }
    }
    if (incomplete) {
        CString text;
        text.Format(KQCommandMenuText(KQ_IDS_COMMANDMENU_ITEMS_LOST), m_name.c_str());
        KQMessageBox(text.c_str(), MB_ICONEXCLAMATION);
        return S_FALSE;
    }
    return S_OK;
}

// ---- The dialog ---------------------------------------------------------------------------------

CKQCommandMenuButtonDlg::CKQCommandMenuButtonDlg(CKQSubMenuMenuItem* list, QWidget* parent)
    : CKqDialog(KQ_IDD_COMMANDMENUBUTTON, parent), m_pMenu(list)
{
    setWindowTitle(QStringLiteral("Customize Popup Menu Button"));
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("Button Label:"), this), 0, 0, 1, 2);
    m_pLabel = new QLineEdit(this);
    KQCtlSetDlgCtrlID(KQCtlWindowFromWidget(m_pLabel), KQ_IDC_COMMANDMENU_LABEL);
    grid->addWidget(m_pLabel, 1, 0, 1, 2);
    m_pList = new QListWidget(this);
    KQCtlSetDlgCtrlID(KQCtlWindowFromWidget(m_pList), KQ_IDC_COMMANDMENU_LIST);
    grid->addWidget(m_pList, 2, 0, 4, 1);
    m_pUp = new QPushButton(QStringLiteral("Move Up"), this);
    m_pDown = new QPushButton(QStringLiteral("Move Down"), this);
    m_pRemove = new QPushButton(QStringLiteral("Remove"), this);
    m_pClose = new QPushButton(QStringLiteral("Close"), this);
    m_pClose->setDefault(true);
    KQCtlSetDlgCtrlID(KQCtlWindowFromWidget(m_pUp), KQ_IDC_COMMANDMENU_UP);
    KQCtlSetDlgCtrlID(KQCtlWindowFromWidget(m_pDown), KQ_IDC_COMMANDMENU_DOWN);
    KQCtlSetDlgCtrlID(KQCtlWindowFromWidget(m_pRemove), KQ_IDC_COMMANDMENU_REMOVE);
    grid->addWidget(m_pUp, 2, 1);
    grid->addWidget(m_pDown, 3, 1);
    grid->addWidget(m_pRemove, 4, 1);
    grid->addWidget(m_pClose, 5, 1);
    connect(m_pUp, &QPushButton::clicked, this, [this] { OnMoveUp(); });
    connect(m_pDown, &QPushButton::clicked, this, [this] { OnMoveDown(); });
    connect(m_pRemove, &QPushButton::clicked, this, [this] { OnRemove(); });
    connect(m_pClose, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_pList, &QListWidget::currentRowChanged, this, [this] { UpdateButtons(); });
    connect(m_pLabel, &QLineEdit::textEdited, this, [this] {
        UpdateButtons();
        m_bChanged = 1;
    });
}

BOOL CKQCommandMenuButtonDlg::OnInitDialog()
{
    CKqDialog::OnInitDialog();
    if (!m_pMenu) {
        reject();
        return TRUE;
    }
    m_pLabel->setText(QString::fromStdWString(m_pMenu->m_name));
    Fill();
    UpdateButtons();
    m_bChanged = 0;
    return TRUE;
}

void CKQCommandMenuButtonDlg::Fill()
{
    m_pList->clear();
    if (!m_pMenu)
        return;
    for (int i = 0; i < m_pMenu->GetCount(); ++i) {
        CString text;
        m_pMenu->GetDisplayTextAt(i, text);
        m_pList->addItem(QString::fromStdWString(text.IsEmpty() ? CString(kUnknownCommand) : text));
    }
}

void CKQCommandMenuButtonDlg::UpdateButtons()
{
    const int selected = m_pList->currentRow();
    const int count = m_pList->count();
    m_pUp->setEnabled(selected > 0);
    m_pDown->setEnabled(selected != -1 && selected < count - 1);
    m_pRemove->setEnabled(selected != -1);
    m_pClose->setEnabled(!m_pLabel->text().isEmpty());
}

void CKQCommandMenuButtonDlg::OnMoveUp()
{
    const int selected = m_pList->currentRow();
    if (selected < 0 || !m_pMenu)
        return;
    m_pMenu->MoveUp(selected);
    Fill();
    m_pList->setCurrentRow(selected - 1);
    UpdateButtons();
    m_bChanged = 1;
}

void CKQCommandMenuButtonDlg::OnMoveDown()
{
    const int selected = m_pList->currentRow();
    if (selected < 0 || !m_pMenu)
        return;
    m_pMenu->MoveDown(selected);
    Fill();
    m_pList->setCurrentRow(std::min(selected + 1, m_pList->count() - 1));
    UpdateButtons();
    m_bChanged = 1;
}

void CKQCommandMenuButtonDlg::OnRemove()
{
    const int selected = m_pList->currentRow();
    if (selected < 0 || !m_pMenu)
        return;
    m_pMenu->Remove(selected);
    Fill();
    m_pList->setCurrentRow(-1);
    UpdateButtons();
    m_bChanged = 1;
}

void CKQCommandMenuButtonDlg::done(int result)
{
    // The label is taken however the dialog closes.
    if (m_pMenu)
        m_pMenu->m_name = m_pLabel->text().toStdWString();
    CKqDialog::done(result);
}

// ---- The button -----------------------------------------------------------------------------------

CKQCommandMenuButton::CKQCommandMenuButton(QWidget* parent) : CKQBaseCplxButton(parent)
{
    m_xDropTarget.owner = this;
    setAcceptDrops(true);
}

HRESULT CKQCommandMenuButton::ExternalQueryInterface(REFIID iid, void** out)
{
    if (out && iid == IID_IDropTarget) {
        *out = static_cast<IDropTarget*>(&m_xDropTarget);
        ExternalAddRef();
        return S_OK;
    }
    return CKQBaseCplxButton::ExternalQueryInterface(iid, out);
}

void CKQCommandMenuButton::ShowLabel()
{
    setText(QString::fromStdWString(m_menu.m_name));
    SizeToContent();
}

HRESULT CKQCommandMenuButton::OnParentPropertyChanged(IKQDictionary* properties)
{
    if (!properties)
        return E_POINTER;
    m_arguments.RemoveAll();
    KQPOSITION position = properties->GetStartPosition();
    while (position) {
        wchar_t* name = nullptr;
        CKQVariant value;
        if (FAILED(properties->GetNextAssociation(position, &name, value)))
            break;
        if (name)
            m_arguments.SetProperty(name, value);
        SysFreeString(name);
    }
    return S_OK;
}

HRESULT CKQCommandMenuButton::OnPostCreateNoLoad()
{
    if (m_bConfigured)
        return S_OK;
    BSTR chosen = nullptr;
    if (KQDisplayRenameDialog(KQCommandMenuText(KQ_IDS_COMMANDMENU_RENAME_TITLE), m_menu.m_name.c_str(), &chosen) !=
            S_OK ||
        !chosen) {
        SysFreeString(chosen);
        return E_FAIL;
    }
    m_menu.m_name = chosen;
    SysFreeString(chosen);
    ShowLabel();
    m_bDirty = 1;
    return S_OK;
}

HRESULT CKQCommandMenuButton::OnGetTooltip(wchar_t* buffer, UINT capacity)
{
    return KQCopyTextCut(m_menu.m_name + KQCommandMenuText(KQ_IDS_COMMANDMENU_TOOLTIP), buffer, capacity);
}

HRESULT CKQCommandMenuButton::OnGetStatusBarText(POINT, wchar_t* buffer, UINT capacity)
{
    return OnGetTooltip(buffer, capacity);
}

HRESULT CKQCommandMenuButton::OnSetPreferredButtonMode(KQCOMMANDTOOLBAR_BUTTONMODE)
{
    return E_NOTIMPL;
}

HRESULT CKQCommandMenuButton::OnRemovedByUser()
{
    m_menu.m_bRemovedByUser = 1;
    return S_OK;
}

HRESULT CKQCommandMenuButton::OnSetLoadingForCopy(BOOL copying)
{
    m_menu.m_bLoadingForCopy = copying ? 1 : 0;
    return S_OK;
}

HRESULT CKQCommandMenuButton::OnAddMenuItems(HMENU menu, UINT position, UINT firstId, UINT, POINT, int, UINT* lastUsed)
{
    if (!lastUsed)
        return E_POINTER;
    m_menuCommandId = firstId;
    InsertMenuW(menu, position, MF_BYPOSITION | MF_STRING, firstId, KQCommandMenuText(KQ_IDS_COMMANDMENU_CUSTOMIZE));
    *lastUsed = firstId;
    return S_OK;
}

HRESULT CKQCommandMenuButton::OnInvokeMenuCommand(UINT id)
{
    if (id != m_menuCommandId)
        return E_INVALIDARG;
    Customize();
    return S_OK;
}

HRESULT CKQCommandMenuButton::Customize()
{
    CKQCommandMenuButtonDlg dialog(&m_menu, window());
    dialog.exec();
    m_bDirty |= dialog.m_bChanged;
    ShowLabel();
    m_bConfigured = 1;
    return S_OK;
}

HRESULT CKQCommandMenuButton::OnIsDirty()
{
    return m_bDirty ? S_OK : S_FALSE;
}

HRESULT CKQCommandMenuButton::OnSave(IStream* stream, BOOL clearDirty)
{
    CKQStreamHelper helper(stream);
    HRESULT hr = helper.ChunkWriteOpen(KQCOMMANDMENUBUTTON_CHUNK, KQCOMMANDMENU_VERSION);
    if (FAILED(hr))
        return hr;
    hr = m_menu.Save(stream);
    helper.ChunkWriteClose();
    if (clearDirty)
        m_bDirty = 0;
    return hr;
}

HRESULT CKQCommandMenuButton::OnLoad(IStream* stream)
{
    CKQStreamHelper helper(stream);
    ULONG id = 0;
    ULONG version = 0;
    HRESULT hr = helper.ChunkPeekHeader(&id, &version);
    if (SUCCEEDED(hr) && id == KQCOMMANDMENUBUTTON_CHUNK) {
        if (SUCCEEDED(hr = helper.ChunkReadOpen(KQCOMMANDMENUBUTTON_CHUNK, &version))) {
            hr = version == KQCOMMANDMENU_VERSION ? m_menu.Load(stream) : E_FAIL;
            helper.ChunkReadClose();
        }
    } else {
        hr = m_menu.Load(stream);
    }
    m_bConfigured = SUCCEEDED(hr) ? 1 : 0;
    m_bDirty = hr != S_OK ? 1 : 0; // a menu that lost entries is saved again
    ShowLabel();
    return hr;
}

CKQButtonTheme* CKQCommandMenuButton::GetDefaultTheme()
{
    return CKQToolbarButton::GetTheme(KQTOOLBARBUTTON_THEME_MENUDEFAULT);
}

CKQButtonTheme* CKQCommandMenuButton::GetOnDragOverTheme()
{
    return CKQToolbarButton::GetTheme(KQTOOLBARBUTTON_THEME_MENUONDRAGOVER);
}

HRESULT CKQCommandMenuButton::ShowMenu()
{
    HMENU menu = CreatePopupMenu();
    if (!menu)
        return E_OUTOFMEMORY;
    for (int i = 0; i < m_menu.GetCount(); ++i)
        if (CKQBaseCommandMenuItem* item = m_menu.GetAt(i))
            item->AddToMenu(menu, kFirstEntryId + static_cast<UINT>(i), &m_arguments);
    if (GetMenuItemCount(menu) == 0)
        AppendMenuW(menu, MF_STRING | MF_GRAYED, 0, KQCommandMenuText(KQ_IDS_COMMANDMENU_EMPTY));
    const QPoint corner = mapToGlobal(QPoint(width(), 0));
    const UINT chosen = KQTrackPopupMenu(menu, POINT{corner.x(), corner.y()}, this);
    DestroyMenu(menu);
    if (chosen < kFirstEntryId)
        return S_FALSE;
    if (CKQBaseCommandMenuItem* item = m_menu.GetAt(static_cast<int>(chosen - kFirstEntryId)))
        item->Execute(&m_arguments);
    KQNotifyKQViewOfCommandExecuted(GetSafeHwnd());
    return S_OK;
}

void CKQCommandMenuButton::mouseReleaseEvent(QMouseEvent* event)
{
    const POINT point{event->position().toPoint().x(), event->position().toPoint().y()};
    const bool click = event->button() == Qt::LeftButton && m_dragStarter.GetLButtonDown() && PointInButton(point);
    CKQBaseCplxButton::mouseReleaseEvent(event);
    if (click)
        ShowMenu();
}

bool CKQCommandMenuButton::IsRefusedCommand(REFGUID command)
{
    static const GUID refused[] = {
        KQOLDTOOLBAR_LookAhead, KQOLDTOOLBAR_LookAheadMark, KQOLDTOOLBAR_Complex1,
        KQOLDTOOLBAR_Complex2,  KQOLDTOOLBAR_Complex3,      KQOLDTOOLBAR_LookAhead2,
    };
    for (const GUID& g : refused)
        if (command == g)
            return true;
    return false;
}

HRESULT CKQCommandMenuButton::OnDragEnter(const QMimeData* data, DWORD keys, POINTL, DWORD* effect)
{
    if (!data || !effect)
        return E_POINTER;
    GUID map{};
    GUID command{};
    const bool accepted = HasPresetFiles(data, TRUE) || HasPresetObject(data) ||
                          (SUCCEEDED(GetToolbarButtonData(data, &map, &command)) && !IsRefusedCommand(command)) ||
                          HasScriptFile(data) || HasTextData(data) || HasScriptCommandData(data);
    if (!accepted) {
        m_bDragAccepted = 0;
        *effect = DROPEFFECT_NONE;
        return S_OK;
    }
    m_bDragAccepted = 1;
    SetOnDragOverButtonTheme();
    m_allowedEffects = *effect;
    ComputeDropEffect(HasToolbarItemData(data), keys, effect);
    return S_OK;
}

HRESULT CKQCommandMenuButton::OnDragOver(DWORD keys, POINTL, DWORD* effect)
{
    if (!effect)
        return E_POINTER;
    if (!m_bDragAccepted) {
        *effect = DROPEFFECT_NONE;
        return S_OK;
    }
    *effect = m_allowedEffects;
    ComputeDropEffect(FALSE, keys, effect);
    return S_OK;
}

HRESULT CKQCommandMenuButton::OnDragLeave()
{
    m_bDragAccepted = 0;
    ResetButtonTheme();
    m_allowedEffects = 0;
    return S_OK;
}

HRESULT CKQCommandMenuButton::OnDrop(const QMimeData* data, DWORD keys, POINTL, DWORD* effect)
{
    if (!data || !effect)
        return E_POINTER;
    if (!m_bDragAccepted) {
        *effect = DROPEFFECT_NONE;
        return S_OK;
    }
    m_bDragAccepted = 0;
    ResetButtonTheme();
    ComputeDropEffect(HasToolbarItemData(data), keys, effect);
    if (*effect == DROPEFFECT_NONE)
        return S_OK;
    std::vector<std::unique_ptr<CKQBaseCommandMenuItem>> made;
    std::vector<std::wstring> files;
    GUID map{};
    GUID command{};
    CString written;
    BSTR file = nullptr;
    BSTR text = nullptr;
    if (SUCCEEDED(GetPresetFilesFromDrop(data, files))) {
        for (const std::wstring& path : files)
            made.emplace_back(new CKQPresetMenuItem(path.c_str()));
    } else if (HasPresetObject(data) && SUCCEEDED(DropPresetToTempFolder(data, written, IsShiftKey(keys)))) {
        made.emplace_back(new CKQPresetMenuItem(written.c_str()));
    } else if (SUCCEEDED(GetScriptCommandData(data, &command))) {
        auto script = std::make_unique<CKQScriptMenuItem>();
        if (SUCCEEDED(script->SetScriptCommand(command)))
            made.push_back(std::move(script));
    } else if ((HasScriptFile(data) || HasTextData(data)) && SUCCEEDED(GetScriptFromDataObject(data, &file, &text))) {
        if (KQConfirmScriptFromDrop(data)) {
            auto script = std::make_unique<CKQScriptMenuItem>();
            if (SUCCEEDED(script->CreateScript(file, text)))
                made.push_back(std::move(script));
        }
    } else if (SUCCEEDED(GetToolbarButtonData(data, &map, &command)) && !IsRefusedCommand(command)) {
        if (command == KQCMD_MenuSeparator)
            made.emplace_back(new CKQCommandMenuSeparator());
        else
            made.emplace_back(new CKQCommandMenuItem(map, command));
    }
    SysFreeString(file);
    SysFreeString(text);
    if (made.empty()) {
        *effect = DROPEFFECT_NONE;
        return S_OK;
    }
    for (auto& item : made)
        m_menu.Append(item.release());
    m_bDirty = 1;
    return S_OK;
}

// ---- Interface part -------------------------------------------------------------------------------

KQ_PART_FORWARDS_UNKNOWN(CKQCommandMenuButton, XDropTarget, External)
STDMETHODIMP CKQCommandMenuButton::XDropTarget::DragEnter(const QMimeData* data, DWORD keys, POINTL point,
                                                          DWORD* effect)
{
    return owner->OnDragEnter(data, keys, point, effect);
}
STDMETHODIMP CKQCommandMenuButton::XDropTarget::DragOver(DWORD keys, POINTL point, DWORD* effect)
{
    return owner->OnDragOver(keys, point, effect);
}
STDMETHODIMP CKQCommandMenuButton::XDropTarget::DragLeave()
{
    return owner->OnDragLeave();
}
STDMETHODIMP CKQCommandMenuButton::XDropTarget::Drop(const QMimeData* data, DWORD keys, POINTL point, DWORD* effect)
{
    return owner->OnDrop(data, keys, point, effect);
}
