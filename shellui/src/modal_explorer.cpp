/*
 * Implements the modal dialogs that choose files and presets: a browser component above, a name
 * field and extra fields below. The choice is held as folder, name and hidden extension, and it
 * flows both ways: typed text is validated and selected in the component, and a selection in the
 * component is written back to the field. Two flags, m_selectingInView and m_syncingFromView, keep
 * these directions from setting each other off. Initialisation must come before DoModal, which
 * builds the controls; OnOK commits the name into m_chosenPath and splits that into the results.
 * Without the component the dialog still works on typed names.
 */
#include "modal_explorer.h"

#include "settings_access.h"

#include <tamsk/control_ids.h>

#include <corbel/dictionary.h>
#include <corbel/file_operations.h>
#include <corbel/file_paths.h>
#include <corbel/message_box.h>
#include <corbel/object_identity.h>
#include <corbel/preset_files.h>
#include <corbel/anim_editor.h>
#include <corbel/desktop_accessors.h>
#include <corbel/generic_objects.h>
#include <corbel/running_mode.h>
#include <corbel/storage_helpers.h>

#include <platform/registry.h>
#include <platform/text.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <cwctype>
#include <cerrno>
#include <filesystem>
#include <system_error>

namespace {

// Taken out of typed text as it is entered. The double quote and the slash are not among them,
// because a list of names is written in quotes and a typed name may be a path.
constexpr wchar_t kRemovedCharacters[] = L",?|^#><*";
constexpr wchar_t kPresetExtension[] = L".Preset";
// The property set of a preset file that holds its description.
constexpr const GUID& kPresetDescriptionSet = FMTID_KQPresetDescription;
// Left, right, top, bottom: OnInitDialog and OnTeardown index their edge arrays in this order, so
// all three must change together.
constexpr const wchar_t* kPlacement[4] = {L"KQ_MODALBROWSER_L", L"KQ_MODALBROWSER_R", L"KQ_MODALBROWSER_T",
                                          L"KQ_MODALBROWSER_B"};

std::filesystem::path Native(const std::wstring& path)
{
    return std::filesystem::path(platform::ToUtf8(path));
}

// The error_code form does not throw for a path that cannot be examined; such a path counts as
// missing.
bool Exists(const std::wstring& path)
{
    std::error_code error;
    return std::filesystem::exists(Native(path), error);
}

bool IsFolder(const std::wstring& path)
{
    std::error_code error;
    return std::filesystem::is_directory(Native(path), error);
}

// A path that does not exist but whose folder does: a new file may go there.
bool ParentExists(const std::wstring& path)
{
    const std::size_t slash = path.find_last_of(L'/');
    return slash != std::wstring::npos && IsFolder(slash == 0 ? L"/" : path.substr(0, slash));
}

// A character a file name may end with.
bool IsNameCharacter(wchar_t c)
{
    return c >= 0x20 && !std::wcschr(L"\"*/:<>?\\|", c);
}

// The extension with its dot, or empty. A dot before the last slash belongs to a folder, so
// "/a.b/c" has none, while ".Preset" is all extension.
std::wstring Extension(const std::wstring& name)
{
    const std::size_t slash = name.find_last_of(L'/');
    const std::size_t dot = name.find_last_of(L'.');
    if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash))
        return {};
    return name.substr(dot);
}

// Splits at semicolons and skips empty items: ".a;;.b" gives ".a" and ".b". The end of the text
// closes the last item, and start then moves past the size, which ends the loop.
std::vector<std::wstring> SplitList(const std::wstring& list)
{
    std::vector<std::wstring> items;
    std::size_t start = 0;
    while (start <= list.size()) {
        const std::size_t end = std::min(list.find(L';', start), list.size());
        if (end > start)
            items.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return items;
}

bool EqualNoCase(const std::wstring& a, const std::wstring& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) {
               return std::towlower(x) == std::towlower(y);
           });
}

std::wstring Trimmed(const std::wstring& text)
{
    const std::size_t first = text.find_first_not_of(L" \t\r\n");
    if (first == std::wstring::npos)
        return {};
    return text.substr(first, text.find_last_not_of(L" \t\r\n") - first + 1);
}

// Copies the whole text with its closing null or nothing at all; a short buffer is left untouched.
HRESULT CopyOut(const std::wstring& text, wchar_t* buffer, ULONG length)
{
    if (!buffer)
        return E_INVALIDARG;
    if (length < text.size() + 1)
        return HRESULT_FROM_WIN32(ERROR_MORE_DATA);
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = L'\0';
    return S_OK;
}

// The chosen path split into its folder and its name.
void SplitPath(const std::wstring& path, std::wstring& folder, std::wstring& name)
{
    // The path must hold a slash, as canonical paths do. "/a/b" gives "/a" and "b", and "/b" gives
    // "/" and "b".
    const std::size_t slash = path.find_last_of(L'/');
    folder = slash == 0 ? L"/" : path.substr(0, slash);
    name = path.substr(slash + 1);
}

// The paths of a selection: each ended by a null character, the list by one more.
std::vector<std::wstring> SplitPathList(const wchar_t* list, ULONG count)
{
    std::vector<std::wstring> paths;
    // Ends at the empty string that closes the list or after `count` paths, whichever comes first;
    // a null list gives no paths.
    for (const wchar_t* at = list; at && *at && paths.size() < count; at += std::wcslen(at) + 1)
        paths.emplace_back(at);
    return paths;
}

// The folder a chosen path lies in, without trailing separators but the root's.
std::wstring FolderOf(const std::wstring& path)
{
    const std::size_t slash = path.find_last_of(L'/');
    return slash == 0 || slash == std::wstring::npos ? L"/" : path.substr(0, slash);
}

std::wstring NameOf(const std::wstring& path)
{
    // Without a slash, npos + 1 wraps to 0 and the whole text is the name.
    return path.substr(path.find_last_of(L'/') + 1);
}

// Re-takes the name from the view on the user-interface thread, once for
// any burst of selection events.
class CMBXThreadSink final : public CXTSinkWrapperImplementation {
public:
    explicit CMBXThreadSink(CKQBaseModalExplorer* explorer) : m_explorer(explorer) {}
    long Notify(unsigned long, void*) override
    {
        m_explorer->SyncNameFromView();
        return 0;
    }
    long ReleaseUserData(void*) override { return 0; }

private:
    // Not owned. The explorer's destructor cancels notifications still waiting for the sink, so
    // none should arrive after the explorer is gone.
    CKQBaseModalExplorer* m_explorer;
};

// Finds the deepest existing folder along `path`: 0 when `path` is one,
// 1 when only a parent is, else the failure of the last try.
HRESULT ParseWithParentFallback(const std::wstring& path, std::wstring& found)
{
    // Relative paths are refused, as there is no current folder to resolve them against.
    if (path.empty() || path.front() != L'/')
        return HRESULT_FROM_WIN32(ERROR_INVALID_NAME);
    std::wstring tried;
    if (FAILED(tamsk_detail::CanonicalPath(path, tried)))
        return HRESULT_FROM_WIN32(ERROR_INVALID_NAME);
    if (IsFolder(tried)) {
        found = tried;
        return 0;
    }
    // Climbs one folder at a time: with "/a/b/c" where only "/a" exists, it tries "/a/b", then
    // finds "/a" and returns 1. It ends at the root at the latest, since FolderOf("/a") is "/".
    while (tried != L"/") {
        tried = FolderOf(tried);
        if (IsFolder(tried)) {
            found = tried;
            return 1;
        }
    }
    return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
}

// The system's text for a Win32 error code.
std::wstring ErrorText(DWORD code)
{
    int error = 0;
    // These codes have an errno counterpart whose message the C++ library can give; other codes
    // are shown as a number, such as "Error 87".
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: error = ENOENT; break;
    case ERROR_ACCESS_DENIED: error = EACCES; break;
    case ERROR_INVALID_NAME: error = EINVAL; break;
    default: break;
    }
    if (error)
        return platform::FromUtf8(std::generic_category().message(error));
    return L"Error " + std::to_wstring(code);
}

} // namespace

namespace tamsk_detail {

// Works on the text alone and does not look at the disk, so links are not resolved and the path
// need not exist. "/a/./b//../c/" becomes "/a/c". `out` is left alone on failure.
HRESULT CanonicalPath(const std::wstring& path, std::wstring& out)
{
    if (path.empty() || path.front() != L'/')
        return E_FAIL;
    std::vector<std::wstring> parts;
    std::size_t start = 1;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find(L'/', start), path.size());
        const std::wstring part = path.substr(start, end - start);
        if (part == L"..") {
            // ".." at the root stays at the root: "/../a" becomes "/a".
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != L".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::wstring result;
    for (const std::wstring& part : parts)
        result += L"/" + part;
    out = result.empty() ? L"/" : result;
    return S_OK;
}

} // namespace tamsk_detail

// ---- The base explorer ------------------------------------------------------------------------

CKQBaseModalExplorer::CKQBaseModalExplorer(QWidget* parent) : QDialog(parent)
{
    setSizeGripEnabled(true);
    m_xKQSHEventSink.m_explorer = this;
    auto* implementation = new CMBXThreadSink(this);
    // When no wrapper was made, nothing else owns the implementation, so it is deleted here.
    if (FAILED(CXTSinkWrapper::Create(implementation, &m_threadSink)))
        delete implementation;
    // The notifier is optional. Without it selection changes are not passed on, but typed names
    // and activated items still work.
    if (FAILED(KQQueryGenericObject(CLSID_KQXThreadNotifier, IID_IKQXThreadNotifier,
                                    reinterpret_cast<void**>(&m_notifier))))
        m_notifier = nullptr;
}

CKQBaseModalExplorer::~CKQBaseModalExplorer()
{
    // The order matters: the component is closed first so that it raises no more events, then
    // waiting notifications are cancelled, and only then is the sink they would call released.
    CloseBrowser();
    if (m_notifier) {
        if (m_threadSink)
            m_notifier->CancelSinkNotifications(m_threadSink);
        m_notifier->Release();
    }
    if (m_threadSink)
        m_threadSink->Release();
}

HRESULT CKQBaseModalExplorer::XKQSHEventSink::QueryInterface(REFIID riid, void** ppv)
{
    // The sink is a member of the explorer and lives exactly as long as it does, so CloseBrowser
    // has to unadvise it before the explorer goes.
    if (!ppv)
        return E_POINTER;
    if (riid != IID_IUnknown && riid != IID_IKQSHEventSink) {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    *ppv = static_cast<IKQSHEventSink*>(this);
    return S_OK;
}

HRESULT CKQBaseModalExplorer::XKQSHEventSink::OnShellEvent(const GUID* event, DWORD arg1, DWORD arg2, DWORD arg3)
{
    return m_explorer->HandleShellEvent(event, arg1, arg2, arg3);
}

// Sets the folder, title and proposed name. The folder must be absolute but need not exist.
// Splitting the name asks the virtual GetExtensions, so a derived class must have its file types
// in place before it calls this.
HRESULT CKQBaseModalExplorer::InitializeExplorer(const wchar_t* title, const wchar_t* folder, const wchar_t* name,
                                                 BOOL confirm)
{
    if (!folder)
        return E_INVALIDARG;
    m_confirmOverwrite = confirm ? 1 : 0;
    HRESULT hr = tamsk_detail::CanonicalPath(folder, m_folder);
    if (FAILED(hr))
        return hr;
    SetTitle(title);
    if (name) {
        m_fileName = name;
        SplitKnownExtension();
    } else {
        m_fileName.clear();
        m_extension.clear();
    }
    return S_OK;
}

bool CKQBaseModalExplorer::IsNameEmpty() const
{
    // Both parts count, because a name such as ".Preset" can be split into an empty name and an
    // extension.
    return m_fileName.empty() && m_extension.empty();
}

HRESULT CKQBaseModalExplorer::GetFileNamesString(BSTR* names) const
{
    if (!names)
        return E_INVALIDARG;
    const std::wstring name = m_fileName + m_extension;
    *names = SysAllocStringLen(name.c_str(), static_cast<UINT>(name.size()));
    return *names ? S_OK : E_OUTOFMEMORY;
}

// Joins the shown name and the hidden extension again; `length` counts characters and includes the
// closing null.
HRESULT CKQBaseModalExplorer::CopyFileName(wchar_t* buffer, ULONG length) const
{
    return CopyOut(m_fileName + m_extension, buffer, length);
}

HRESULT CKQBaseModalExplorer::GetFileName(std::wstring& name) const
{
    name = m_fileName + m_extension;
    return S_OK;
}

HRESULT CKQBaseModalExplorer::CopyFolder(wchar_t* buffer, ULONG length) const
{
    return CopyOut(m_folder, buffer, length);
}

HRESULT CKQBaseModalExplorer::GetFolder(std::wstring& folder) const
{
    folder = m_folder;
    return S_OK;
}

void CKQBaseModalExplorer::SetTitle(const wchar_t* text)
{
    // Null asks for the default title of the explorer's own class, through the virtual
    // GetDefaultTitleId.
    m_title = text ? text : tamsk_detail::TamskString(GetDefaultTitleId());
}

// Makes an absolute path from a name, or from the current name when `name` is null, which fails
// while there are several names. The hidden extension is added in both cases: folder "/a", name
// "b" and extension ".Preset" give "/a/b.Preset". An absolute name ignores the folder.
HRESULT CKQBaseModalExplorer::BuildFullPath(std::wstring& out, const wchar_t* name) const
{
    std::wstring rel;
    if (name)
        rel = name;
    else if (HasMultipleNames())
        return E_FAIL;
    else
        rel = m_fileName;
    std::wstring base;
    if (rel.empty() || rel.front() != L'/') {
        if (m_folder.empty())
            return E_FAIL;
        base = m_folder;
    }
    std::wstring full = base;
    // An empty name and extension leave the folder itself. With the root as folder this makes
    // "//b", which CanonicalPath turns into "/b".
    if (!base.empty() && (!rel.empty() || !m_extension.empty()))
        full += L'/';
    full += rel + m_extension;
    return tamsk_detail::CanonicalPath(full, out);
}

bool CKQBaseModalExplorer::ExtensionsHidden() const
{
    DWORD hidden = 0;
    DWORD size = sizeof hidden;
    // The desktop's switch, read each time: missing means extensions are shown.
    if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Advanced",
                     L"HideFileExt", RRF_RT_REG_DWORD, nullptr, &hidden, &size) != ERROR_SUCCESS)
        return false;
    return hidden != 0;
}

bool CKQBaseModalExplorer::IsKnownExtension(const std::wstring& extension) const
{
    if (extension.empty())
        return false;
    std::wstring list;
    GetExtensions(list);
    // This list stands for all files, so an extension of whatever kind is known; an empty
    // extension was already refused above.
    if (list == L".*")
        return true;
    for (const std::wstring& item : SplitList(list)) {
        if (EqualNoCase(item, extension))
            return true;
    }
    return false;
}

// Moves the extension out of the shown name when the type list knows it and the desktop hides
// extensions: "Glow.Preset" becomes "Glow" and ".Preset". Otherwise m_extension is emptied. Either
// way m_fileName + m_extension is still the full name, which the getters rely on.
bool CKQBaseModalExplorer::SplitKnownExtension()
{
    const std::wstring ext = Extension(m_fileName);
    if (!ext.empty() && IsKnownExtension(ext) && ExtensionsHidden()) {
        m_extension = ext;
        m_fileName.resize(m_fileName.size() - ext.size());
        return true;
    }
    m_extension.clear();
    return false;
}

// The first extension of the list: ".a;.b" gives ".a". A list that starts with ".*" has no
// extension to add, so the result is empty.
void CKQBaseModalExplorer::GetDefaultExtension(std::wstring& extension) const
{
    std::wstring list;
    GetExtensions(list);
    if (list.size() > 1 && list[1] == L'*') {
        extension.clear();
        return;
    }
    extension = list.substr(0, list.find(L';'));
}

// Validates the current name and turns OK on or off. With `commit` false this runs while the user
// types and shows the match in the view; with true it is the final check, which may ask or warn
// and leaves the result in m_chosenPath.
bool CKQBaseModalExplorer::UpdateOkButton(bool commit)
{
    // Clears the old selection first, because validation then selects the matching item, or one
    // item for each of several names.
    DeselectAllInView();
    // A copy, so that an extension added during validation does not appear in the name field.
    std::wstring name = m_fileName;
    const bool valid = ValidateName(name, commit);
    if (m_ok)
        m_ok->setEnabled(valid);
    return valid;
}

// Decides whether a file may be saved under this name. With `commit` it also asks about
// overwriting, then adds the default extension to `name` and sets m_chosenPath. A refusal at any
// step leaves both as they were.
bool CKQBaseModalExplorer::ValidateSaveName(std::wstring& name, bool commit)
{
    if (name.empty())
        return false;
    if (name != L"/") {
        if (!IsNameCharacter(name.back()))
            return false;
        // Spaces at the end are left out of the validity check only; the path below is built from
        // the name as typed.
        std::wstring trimmed = name;
        while (!trimmed.empty() && std::iswspace(trimmed.back()))
            trimmed.pop_back();
        if (!KQIsValidFileName(trimmed.c_str()))
            return false;
    }
    std::wstring full;
    if (FAILED(BuildFullPath(full, name.c_str())) || full.empty())
        return false;
    // An existing folder is accepted without setting m_chosenPath: OnOK enters a folder before it
    // comes to the committing check.
    if (IsFolder(full)) {
        if (!commit)
            SelectNameInView(name);
        return true; // OK browses into it
    }
    std::wstring defaultExtension;
    const std::wstring own = Extension(name);
    // An unknown extension counts as part of the name: with ".Preset" as the only type, "Glow.v2"
    // is saved as "Glow.v2.Preset", while "Glow.Preset" gets nothing added. A hidden extension is
    // already in `full`.
    if (m_extension.empty() && (own.empty() || !IsKnownExtension(own)))
        GetDefaultExtension(defaultExtension);
    full += defaultExtension;
    if (!Exists(full) && !ParentExists(full))
        return false; // a folder on the way does not exist
    if (!commit) {
        SelectNameInView(name + defaultExtension);
        return true;
    }
    if (!KQConfirmFileOverwrite(full.c_str(), name.c_str(), m_confirmOverwrite))
        return false;
    name += defaultExtension;
    m_chosenPath = full;
    return true;
}

// Accepts a name whose file exists, either as typed or with one of the current type's extensions
// added. With `commit` the path found goes to m_chosenPath; without it the item is selected in the
// view.
bool CKQBaseModalExplorer::ValidateLoadName(std::wstring& name, bool commit)
{
    if (name.empty() && m_extension.empty())
        return false;
    if (!name.empty() && name != L"/" && !IsNameCharacter(name.back()))
        return false;
    std::wstring full;
    if (FAILED(BuildFullPath(full, name.c_str())))
        return false;
    if (Exists(full)) {
        if (commit)
            m_chosenPath = full;
        else
            SelectNameInView(name);
        return true;
    }
    if (!ParentExists(full))
        return false; // other errors fail silently
    m_extension.clear();
    std::wstring list;
    GetExtensions(list);
    // The list's order decides: with ".a;.b" and both files present, "clip" finds "clip.a". `name`
    // gets the extension too, which the multiple explorer stores in its list.
    for (const std::wstring& item : SplitList(list)) {
        if (!Exists(full + item))
            continue;
        if (commit) {
            m_chosenPath = full + item;
            name += item;
        } else {
            SelectNameInView(name + item);
        }
        return true;
    }
    // Only a confirmed name raises the message; while typing, a box would appear for each
    // unfinished name.
    if (commit) {
        const std::wstring text = tamsk_detail::TamskFormat(IDS_FILE_DOES_NOT_EXIST, full);
        KQMessageBox(text.c_str(), MB_ICONERROR);
    }
    return false;
}

// Takes the name over from the field, removes characters that are not allowed, and writes the
// result back with the selection restored.
void CKQBaseModalExplorer::ReadFileNameEdit()
{
    if (!m_nameEdit)
        return;
    std::wstring text = m_nameEdit->text().toStdWString();
    int start = m_nameEdit->selectionStart();
    // selectionStart is -1 when nothing is selected; both ends are then the cursor position.
    int end = start < 0 ? m_nameEdit->cursorPosition() : start + m_nameEdit->selectedText().size();
    if (start < 0)
        start = end;
    bool removed = false;
    // The search goes on at the same index, since erasing moves the next character there. Each
    // removed character beeps.
    for (std::size_t at = text.find_first_of(kRemovedCharacters); at != std::wstring::npos;
         at = text.find_first_of(kRemovedCharacters, at)) {
        text.erase(at, 1);
        QApplication::beep();
        removed = true;
    }
    m_fileName = text;
    // The typed text is now the whole name, so an extension hidden earlier no longer belongs to
    // it.
    m_extension.clear();
    UpdateFileNameEdit();
    const int length = m_nameEdit->text().size();
    if (removed && end < length) {
        start = std::max(0, start - 1);
        end = std::max(0, end - 1);
    }
    start = std::min(start, length);
    end = std::min(end, length);
    m_updatingNameField = true;
    m_nameEdit->setSelection(start, end - start);
    if (start == end)
        m_nameEdit->setCursorPosition(end);
    m_updatingNameField = false;
}

void CKQBaseModalExplorer::UpdateFileNameEdit()
{
    // Done before the test for the field, so a name starting with a colon is dropped even when no
    // field exists yet.
    if (!m_fileName.empty() && m_fileName.front() == L':')
        m_fileName.clear();
    if (!m_nameEdit)
        return;
    // setText emits textChanged before it returns. The flag makes OnNameEdited ignore that change,
    // which did not come from the user.
    m_updatingNameField = true;
    // An equal text is not set again, because setText moves the cursor to the end and drops the
    // selection.
    if (m_nameEdit->text().toStdWString() != m_fileName)
        m_nameEdit->setText(QString::fromStdWString(m_fileName));
    m_updatingNameField = false;
}

// Runs for each change the user makes in the field: cleans the text first, then validates the
// cleaned name and updates OK.
void CKQBaseModalExplorer::OnNameEdited()
{
    if (m_updatingNameField)
        return;
    // A late re-sync from the view must not overwrite what the user types.
    if (m_notifier && m_threadSink)
        m_notifier->CancelNotification(m_threadSink, 0);
    ReadFileNameEdit();
    UpdateOkButton(false);
}

// Builds the controls, starts the component and shows the first folder and name. Derived classes
// call it first and then fill the fields that their AddBarFields made.
void CKQBaseModalExplorer::OnInitDialog()
{
    setWindowTitle(QString::fromStdWString(m_title));
    auto* layout = new QVBoxLayout(this);
    // The area above the bar: the component's window, or an empty frame
    // when there is no component (the name is then typed).
    auto* pane = new QFrame(this);
    pane->setFrameShape(QFrame::StyledPanel);
    pane->setMinimumSize(320, 160);
    layout->addWidget(pane, 1);
    auto* bar = new QWidget(this);
    auto* grid = new QGridLayout(bar);
    auto* label = new QLabel(QStringLiteral("File Name"), bar);
    tamsk::SetControlId(label, IDC_EXPLORER_NAME_LABEL);
    m_nameEdit = new QLineEdit(bar);
    tamsk::SetControlId(m_nameEdit, IDC_EXPLORER_NAME);
    m_ok = new QPushButton(QStringLiteral("OK"), bar);
    m_ok->setDefault(true);
    tamsk::SetControlId(m_ok, IDC_EXPLORER_OK);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), bar);
    // Keeps Cancel from becoming the default button when it has the focus, so that Enter does not
    // press it.
    cancel->setAutoDefault(false);
    tamsk::SetControlId(cancel, IDC_EXPLORER_CANCEL);
    grid->addWidget(label, 0, 0);
    grid->addWidget(m_nameEdit, 0, 1);
    grid->addWidget(m_ok, 0, 2);
    grid->addWidget(cancel, 1, 2);
    // The base uses row 0 and, for Cancel, column 2 of row 1; derived classes may fill the rest.
    AddBarFields(*bar, *grid);
    layout->addWidget(bar);
    connect(m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
    connect(m_nameEdit, &QLineEdit::textChanged, this, [this] { OnNameEdited(); });

    CreateBrowser(*pane);
    if (m_browser) {
        // The starting folder, or the root when it cannot be shown.
        if (FAILED(BrowseTo(m_folder.c_str(), false)))
            BrowseTo(nullptr, false);
    } else {
        tamsk::SetControlId(pane, IDC_EXPLORER_PANE);
    }
    UpdateFileNameEdit();
    UpdateOkButton(false);

    // The rectangle the explorer was closed at, when all four values are there.
    LONG edges[4] = {};
    bool placed = true;
    // Stops reading at the first value that is missing; the window then keeps its default place.
    for (int i = 0; i < 4; ++i)
        placed = placed && tamsk_detail::ReadLongSetting(kPlacement[i], edges[i]) == S_OK;
    // Ignores a stored rectangle that is empty or reversed. Edges 100, 740 in width give a window
    // 640 wide.
    if (placed && edges[1] > edges[0] && edges[3] > edges[2])
        setGeometry(edges[0], edges[2], edges[1] - edges[0], edges[3] - edges[2]);
    m_nameEdit->setFocus();
}

// Puts the browser component into the pane. Whenever a step fails, m_browser ends up null, and the
// other methods take that to mean there is no component. The filter is set before the window is
// created, so the first listing already obeys it.
void CKQBaseModalExplorer::CreateBrowser(QWidget& pane)
{
    if (FAILED(KQCoCreateInstance(CLSID_KQShellBrowser, IID_IKQShellBrowser, m_browser.put_void())) || !m_browser) {
        m_browser.reset();
        return;
    }
    ApplyBrowserFilter(nullptr);
    platform::ComPtr<IKQView> window;
    if (FAILED(m_browser->QueryInterface(IID_IKQView, window.put_void())) ||
        FAILED(window->Create(static_cast<HWND>(&pane), 3))) {
        m_browser.reset();
        return;
    }
    // The component's window is the pane's one child.
    QWidget* view = pane.findChild<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    // A component that made no window is of no use here: it is destroyed and the dialog goes on
    // without it.
    if (!view) {
        window->Destroy();
        m_browser.reset();
        return;
    }
    window->Activate(KQSB_WINDOW_SHOW);
    tamsk::SetControlId(view, IDC_EXPLORER_PANE);
    auto* fill = new QVBoxLayout(&pane);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(view);
    platform::ComPtr<IKQShellBrowserEvents> events;
    // Advised last, so no event arrives while the window is still being set up.
    if (SUCCEEDED(m_browser->QueryInterface(IID_IKQShellBrowserEvents, events.put_void())))
        events->AdviseSink(&m_xKQSHEventSink);
}

// May be called twice, by OnTeardown and again by the destructor; the second call finds no
// component and returns.
void CKQBaseModalExplorer::CloseBrowser()
{
    if (!m_browser)
        return;
    // The member gives the component up before the teardown, so a call that comes back in the
    // meantime finds none. The local pointer keeps it alive until the end.
    const platform::ComPtr<IKQShellBrowser> browser = std::move(m_browser);
    platform::ComPtr<IKQShellBrowserEvents> events;
    // Events are cut off before the window is hidden and destroyed, as either step could raise
    // one.
    if (SUCCEEDED(browser->QueryInterface(IID_IKQShellBrowserEvents, events.put_void())))
        events->UnadviseSink(&m_xKQSHEventSink);
    platform::ComPtr<IKQView> window;
    if (SUCCEEDED(browser->QueryInterface(IID_IKQView, window.put_void()))) {
        window->Activate(KQSB_WINDOW_HIDE);
        window->Destroy();
    }
}

void CKQBaseModalExplorer::GetBrowserFilter(std::wstring& filter) const
{
    std::wstring extensions;
    GetExtensions(extensions);
    // For a type with the extensions ".a;.b" the component gets "EXT|.a;.b".
    filter = L"EXT|" + extensions;
}

// Sends the selection mode and the filter to the component. With null it asks the component for
// its options, and `found` holds that reference until the calls are done. It is called again when
// the user picks another file type.
void CKQBaseModalExplorer::ApplyBrowserFilter(IKQShellBrowserOptions* options)
{
    platform::ComPtr<IKQShellBrowserOptions> found;
    if (!options) {
        if (!m_browser || FAILED(m_browser->QueryInterface(IID_IKQShellBrowserOptions, found.put_void())))
            return;
        options = found.get();
    }
    options->SetOptions(KQSB_OPTION_FILES | (AllowsMultipleSelection() ? 0 : KQSB_OPTION_SINGLESEL));
    std::wstring filter;
    GetBrowserFilter(filter);
    options->SetFilter(filter.c_str());
}

HRESULT CKQBaseModalExplorer::ActiveView(IKQShellView** view) const
{
    *view = nullptr;
    if (!m_browser)
        return E_UNEXPECTED;
    const HRESULT hr = m_browser->QueryActiveShellView(view);
    // Success without a view is turned into a failure, so callers need to check the result only.
    return SUCCEEDED(hr) && !*view ? E_FAIL : hr;
}

void CKQBaseModalExplorer::SetStatusText(HRESULT code) const
{
    platform::ComPtr<IKQStatusbar> status;
    if (FAILED(KQGetStatusbarInterface(status.put())) || !status)
        return;
    // The low 16 bits of an HRESULT made from a Win32 code are that code: 0x80070002 gives 2, file
    // not found. Zero clears the text.
    const std::wstring text = code ? ErrorText(static_cast<DWORD>(code) & 0xFFFF) : std::wstring();
    status->DisplayMouseMessage(text.c_str(), nullptr, nullptr);
}

void CKQBaseModalExplorer::DeselectAllInView()
{
    platform::ComPtr<IKQShellView> view;
    if (FAILED(ActiveView(view.put())))
        return;
    // The flag marks the selection events that this call raises as the explorer's own, so they do
    // not overwrite the name being typed.
    m_selectingInView = true;
    view->SelectItem(nullptr, KQSVSI_DESELECTOTHERS);
    m_selectingInView = false;
}

// Shows a name in the view by selecting its item; when there is no such file, it deselects
// everything and shows the reason in the status bar.
void CKQBaseModalExplorer::SelectNameInView(const std::wstring& name)
{
    // While the name is being taken from the view, the item is selected already, and selecting it
    // again would disturb the user's selection.
    if (!m_browser || m_syncingFromView)
        return;
    std::wstring path;
    if (FAILED(BuildFullPath(path, name.c_str())))
        return;
    if (!Exists(path)) {
        SetStatusText(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
        DeselectAllInView();
        return;
    }
    platform::ComPtr<IKQShellView> view;
    if (FAILED(ActiveView(view.put())))
        return;
    m_selectingInView = true;
    // Other items are not deselected here, so several names can be selected one after another;
    // UpdateOkButton has cleared the old selection. With several names the view is not asked to
    // scroll to each.
    view->SelectItem(path.c_str(), KQSVSI_SELECT | (HasMultipleNames() ? 0 : KQSVSI_ENSUREVISIBLE));
    m_selectingInView = false;
    SetStatusText(S_OK);
}

// Takes the name from the component's selection. S_OK means a valid file name was taken; S_FALSE
// means there is nothing to confirm, such as a folder, no usable name or a selection made by the
// explorer itself. HandleShellEvent relies on this difference for activated items.
HRESULT CKQBaseModalExplorer::SyncNameFromView()
{
    if (m_selectingInView)
        return S_FALSE;
    if (!m_browser)
        return E_FAIL;
    // Stays set through validation, so that SelectNameInView does not act on the view in turn.
    // Each way out below has to clear it.
    m_syncingFromView = true;
    HRESULT result = S_FALSE;
    platform::ComPtr<IKQShellView> view;
    BSTR list = nullptr;
    ULONG count = 0;
    if (FAILED(ActiveView(view.put())) || FAILED(view->GetSelection(&list, &count))) {
        m_syncingFromView = false;
        return E_FAIL;
    }
    const std::vector<std::wstring> paths = SplitPathList(list, count);
    SysFreeString(list);
    // Noted here because the SetNameFromDrop versions differ: the base returns S_FALSE for a
    // folder, the multiple explorer returns S_OK for a single one.
    const bool singleFolder = paths.size() == 1 && IsFolder(paths.front());
    const HRESULT taken = SetNameFromDrop(paths);
    if (FAILED(taken)) {
        m_syncingFromView = false;
        return taken;
    }
    std::wstring name = m_fileName;
    const bool valid = ValidateName(name, false);
    if (m_ok)
        m_ok->setEnabled(valid || taken == S_OK);
    if (taken == S_OK && valid && !singleFolder)
        result = S_OK;
    m_syncingFromView = false;
    return result;
}

// Turns selected paths into folder and name, using just the first path. "/a/Glow.Preset" gives the
// folder "/a" and the name "Glow.Preset", whose extension may then be hidden. An empty selection
// clears the name and takes the folder from the view.
HRESULT CKQBaseModalExplorer::SetNameFromDrop(const std::vector<std::wstring>& paths)
{
    if (paths.empty()) {
        m_fileName.clear();
        m_extension.clear();
        m_folder.clear();
        UpdateFileNameEdit();
        return UpdateFolderFromView(nullptr);
    }
    const std::wstring& first = paths.front();
    // A folder is not taken as the name. It is kept for OnOK, which enters it when the name field
    // is empty.
    if (IsFolder(first)) {
        m_pendingPath = first;
        return S_FALSE;
    }
    m_pendingPath.clear();
    m_folder = FolderOf(first);
    m_fileName = NameOf(first);
    SplitKnownExtension();
    UpdateFileNameEdit();
    return S_OK;
}

// Shows a folder in the component. A path that is gone leads to its nearest existing parent, so
// "/a/gone" shows "/a"; null or empty text is passed on as null, for the root.
HRESULT CKQBaseModalExplorer::BrowseTo(const wchar_t* path, bool selectNameText)
{
    if (!m_browser)
        return E_UNEXPECTED;
    std::wstring folder;
    if (path && *path) {
        const HRESULT parsed = ParseWithParentFallback(path, folder);
        // The 1 that stands for a parent folder is not an error, but SetStatusText would show it
        // as one, so it is mapped to S_OK.
        SetStatusText(parsed == 0 || parsed == 1 ? S_OK : parsed);
        if (FAILED(parsed))
            return parsed;
    }
    const HRESULT hr = m_browser->BrowseObject(folder.empty() ? nullptr : folder.c_str(), 0);
    if (FAILED(hr))
        return hr;
    if (selectNameText && m_nameEdit) {
        m_updatingNameField = true;
        m_nameEdit->selectAll();
        m_updatingNameField = false;
        m_nameEdit->setFocus();
    }
    return S_OK;
}

HRESULT CKQBaseModalExplorer::UpdateFolderFromView(IKQShellView* view)
{
    platform::ComPtr<IKQShellView> active;
    if (!view) {
        if (FAILED(ActiveView(active.put())))
            return E_FAIL;
        view = active.get();
    }
    // The string is freed once its canonical form is made. A null folder becomes empty text, which
    // CanonicalPath refuses, and m_folder changes only on success.
    BSTR folder = nullptr;
    HRESULT hr = view->GetCurrentFolder(&folder);
    if (FAILED(hr))
        return hr;
    std::wstring canonical;
    hr = tamsk_detail::CanonicalPath(folder ? folder : L"", canonical);
    SysFreeString(folder);
    if (FAILED(hr))
        return hr;
    m_folder = canonical;
    return S_OK;
}

// Handles the component's events: a selection is synchronised later through the notifier, a folder
// change and an activated item at once. KQSH_S_HANDLED is returned for an item dealt with here,
// S_OK for the rest.
HRESULT CKQBaseModalExplorer::HandleShellEvent(const GUID* event, DWORD, DWORD, DWORD)
{
    if (!event)
        return S_OK;
    if (*event == KQSHEVENT_SelectionChanged) {
        // Not acted on here: the component may raise it on any thread and in bursts.
        if (!m_selectingInView && m_notifier && m_threadSink)
            m_notifier->Post(m_threadSink, 0, nullptr, KQ_XTHREAD_POST_QUEUE | KQ_XTHREAD_POST_FROM_OTHER_THREADS);
        return S_OK;
    }
    if (*event == KQSHEVENT_FolderChanged) {
        // The name stays when the folder changes, so it has to be validated again: a file found in
        // the old folder may be missing in the new one.
        UpdateFolderFromView(nullptr);
        UpdateOkButton(false);
        return S_OK;
    }
    if (*event == KQSHEVENT_ItemActivated) {
        // The selection event for this item may still be waiting in the queue, so the name is
        // taken from the view now.
        if (SyncNameFromView() != S_OK)
            return S_OK; // the component opens the folder
        if (m_pendingPath.empty()) {
            OnOK();
        } else {
            const std::wstring pending = std::move(m_pendingPath);
            m_pendingPath.clear();
            BrowseTo(pending.c_str(), true);
        }
        return KQSH_S_HANDLED;
    }
    return S_OK;
}

// Ends the component and stores the window's place. Derived versions also read their fields here,
// while the controls still exist.
void CKQBaseModalExplorer::OnTeardown()
{
    CloseBrowser();
    const QRect r = geometry();
    // The edges are left plus width and top plus height, not QRect's right and bottom, which lie
    // one pixel further in; with those the window would shrink by one pixel at each run.
    const LONG edges[4] = {r.left(), r.left() + r.width(), r.top(), r.top() + r.height()};
    for (int i = 0; i < 4; ++i)
        tamsk_detail::WriteLongSetting(kPlacement[i], edges[i]);
}

void CKQBaseModalExplorer::keyPressEvent(QKeyEvent* event)
{
    // Enter inside the component (its address line or list) is the
    // component's: it navigates or opens, and the explorer stays open.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && m_browser) {
        const QWidget* pane = tamsk::FindControl(*this, IDC_EXPLORER_PANE);
        if (pane && pane->isAncestorOf(focusWidget())) {
            event->accept();
            return;
        }
    }
    // Enter confirms even while OK is off, so that the user hears why the
    // name is refused; the default button would not.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        !(event->modifiers() & ~Qt::KeypadModifier)) {
        // The number pad's Enter carries KeypadModifier, so that modifier is let through; with
        // Ctrl, Alt or Shift the key goes to QDialog.
        OnOK();
        return;
    }
    QDialog::keyPressEvent(event);
}

// accept and reject both end here, so the teardown runs whether the user confirms or cancels.
void CKQBaseModalExplorer::done(int result)
{
    OnTeardown();
    QDialog::done(result);
}

// Enters a folder or confirms a file. The folder cases come first, because a committing check
// would otherwise take an existing folder as the choice. The dialog closes only when that check
// passes.
void CKQBaseModalExplorer::OnOK()
{
    // A folder selected in the view with no name typed is entered; the empty name then does not
    // pass the check below, and the dialog stays open.
    if (!m_pendingPath.empty() && m_fileName.empty()) {
        const std::wstring pending = m_pendingPath;
        BrowseTo(pending.c_str(), true);
    }
    std::wstring full;
    if (SUCCEEDED(BuildFullPath(full, nullptr)) && !m_fileName.empty() && IsFolder(full)) {
        // A folder typed in the name field is entered, not chosen.
        m_fileName.clear();
        m_extension.clear();
        UpdateFileNameEdit();
        // With the component, its folder event updates m_folder. When browsing fails, as it does
        // without a component, the folder is set by hand.
        if (FAILED(BrowseTo(full.c_str(), true)))
            m_folder = full;
        UpdateOkButton(false);
        return;
    }
    if (!UpdateOkButton(true))
        return;
    // Folder and name are taken again from the final path. Loading a preset from "/a" with
    // "../b/Glow" typed finds "/b/Glow.Preset", so the results are "/b" and "Glow.Preset".
    SplitPath(m_chosenPath, m_folder, m_fileName);
    SplitKnownExtension();
    accept();
}

int CKQBaseModalExplorer::DoModal()
{
    // When nobody can answer, the dialog counts as cancelled instead of waiting forever.
    if (!KQUserCanAnswerDialogs())
        return QDialog::Rejected;
    // The controls are made here and not in the constructor, because OnInitDialog is virtual and
    // needs the folder, name and types set by the initialising calls.
    if (!m_initialised) {
        m_initialised = true;
        OnInitDialog();
    }
    return exec();
}

// ---- File explorers ---------------------------------------------------------------------------

HRESULT CKQFileModalExplorer::GetExtensions(std::wstring& extensions) const
{
    // The current type's list applies; without types, as after an empty filter, the segment's own
    // extension is used and its result code returned.
    if (m_currentType >= 0 && m_currentType < static_cast<int>(m_types.size())) {
        extensions = m_types[static_cast<std::size_t>(m_currentType)].second;
        return S_OK;
    }
    wchar_t segment[256] = {};
    const HRESULT hr = KQGetSegmentFileExtension(segment, 256);
    extensions = segment;
    return hr;
}

// Reads the filter in one of two forms. Text starting with a dot, such as ".a;.b", is one type
// shown as "[ .a;.b ]". Otherwise it is pairs of description and patterns: "Images|*.png;*.jpg||"
// gives "Images" with ".png;.jpg". An empty filter is accepted and adds no type.
HRESULT CKQFileModalExplorer::SetFileTypes(const wchar_t* filter)
{
    if (!filter)
        return E_INVALIDARG;
    const std::wstring text = filter;
    if (text.empty())
        return S_OK;
    if (text.front() == L'.') {
        m_types.emplace_back(L"[ " + text + L" ]", text);
        m_currentType = static_cast<int>(m_types.size()) - 1;
        return S_OK;
    }
    // Collected apart from m_types, so a malformed filter found halfway leaves the explorer's
    // types unchanged.
    std::vector<std::pair<std::wstring, std::wstring>> types;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t descriptionEnd = text.find(L'|', at);
        if (descriptionEnd == std::wstring::npos)
            return E_INVALIDARG;
        const std::wstring description = text.substr(at, descriptionEnd - at);
        if (description.empty())
            break; // the closing "||"
        const std::size_t patternEnd = text.find(L'|', descriptionEnd + 1);
        if (patternEnd == std::wstring::npos)
            return E_INVALIDARG;
        std::wstring patterns = text.substr(descriptionEnd + 1, patternEnd - descriptionEnd - 1);
        if (patterns.empty())
            return E_INVALIDARG;
        // Drops the star before each dot, which gives the form the extension checks compare:
        // "*.png" becomes ".png", and "*.*" becomes ".*", the list for all files.
        for (std::size_t star = patterns.find(L"*."); star != std::wstring::npos; star = patterns.find(L"*.", star))
            patterns.erase(star, 1);
        types.emplace_back(description, patterns);
        at = patternEnd + 1;
    }
    if (types.empty())
        return E_INVALIDARG;
    m_types.insert(m_types.end(), types.begin(), types.end());
    m_currentType = 0;
    return S_OK;
}

HRESULT CKQFileModalExplorer::InitializeFileExplorer(const wchar_t* title, const wchar_t* filter,
                                                     const wchar_t* folder, const wchar_t* name, BOOL confirm)
{
    // The types first: what the proposed name's extension is depends on them.
    if (!filter)
        return E_INVALIDARG;
    HRESULT hr = SetFileTypes(filter);
    if (FAILED(hr))
        return hr;
    return InitializeExplorer(title, folder, name, confirm);
}

// Chooses the type whose extension list equals the given one, ignoring case; returns 0 when found
// and 1 when not. Before the dialog is built there is no combo box, and OnInitDialog applies the
// index later.
int CKQFileModalExplorer::SelectFileType(const std::wstring& extensions)
{
    for (std::size_t i = 0; i < m_types.size(); ++i) {
        if (EqualNoCase(m_types[i].second, extensions)) {
            // Set before the combo box, whose change handler then sees an equal index and does
            // nothing.
            m_currentType = static_cast<int>(i);
            if (m_typesCombo)
                m_typesCombo->setCurrentIndex(m_currentType);
            return 0;
        }
    }
    return 1;
}

void CKQFileModalExplorer::AddBarFields(QWidget& bar, QGridLayout& layout)
{
    auto* label = new QLabel(QStringLiteral("File Types"), &bar);
    tamsk::SetControlId(label, IDC_EXPLORER_TYPES_LABEL);
    m_typesCombo = new QComboBox(&bar);
    tamsk::SetControlId(m_typesCombo, IDC_EXPLORER_TYPES);
    layout.addWidget(label, 1, 0);
    layout.addWidget(m_typesCombo, 1, 1);
}

void CKQFileModalExplorer::OnInitDialog()
{
    CKQBaseModalExplorer::OnInitDialog();
    for (const auto& type : m_types)
        m_typesCombo->addItem(QString::fromStdWString(type.first));
    m_typesCombo->setCurrentIndex(m_currentType);
    // Connected after filling, because adding the first item makes it current and the handler
    // would then overwrite m_currentType with 0.
    connect(m_typesCombo, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index != m_currentType && index >= 0) {
            m_currentType = index;
            // The new type changes both what the component lists and which names are valid, so the
            // filter is sent again and the name checked again.
            ApplyBrowserFilter(nullptr);
            UpdateOkButton(false);
        }
    });
}

// ---- Multiple names ---------------------------------------------------------------------------

void CKQLoadMultipleFileModalExplorer::ParseFileNames()
{
    m_names.clear();
    const std::wstring text = NameEdit() ? NameEdit()->text().toStdWString() : m_fileName;
    if (text.find(L'"') == std::wstring::npos) {
        if (!text.empty())
            m_names.push_back(text);
        return;
    }
    std::wstring rest = Trimmed(text);
    if (rest.empty() || rest.front() != L'"')
        rest.insert(rest.begin(), L'"');
    std::size_t at = 0;
    while (at < rest.size()) {
        const std::size_t open = rest.find(L'"', at);
        if (open == std::wstring::npos) {
            const std::wstring tail = Trimmed(rest.substr(at));
            if (!tail.empty())
                m_names.push_back(tail);
            break;
        }
        const std::size_t close = rest.find(L'"', open + 1);
        // A quote that is never closed takes the rest of the text as its name; an empty pair of
        // quotes gives none.
        const std::wstring name = rest.substr(open + 1, close == std::wstring::npos ? std::wstring::npos
                                                                                      : close - open - 1);
        if (!name.empty())
            m_names.push_back(name);
        if (close == std::wstring::npos)
            break;
        at = close + 1;
        // Text after the last closing quote is one more name.
        if (rest.find(L'"', at) == std::wstring::npos) {
            const std::wstring tail = Trimmed(rest.substr(at));
            if (!tail.empty())
                m_names.push_back(tail);
            break;
        }
    }
}

void CKQLoadMultipleFileModalExplorer::ReadFileNameEdit()
{
    // The base first removes the characters that are not allowed and rewrites the field, so the
    // names are parsed from the cleaned text.
    CKQLoadFileModalExplorer::ReadFileNameEdit();
    ParseFileNames();
}

void CKQLoadMultipleFileModalExplorer::OnInitDialog()
{
    CKQLoadFileModalExplorer::OnInitDialog();
    // The proposed name is in the field only once the base has built it.
    ParseFileNames();
}

// Turns all selected paths into names. The field shows them in quotes when there are several,
// perhaps without extensions, while m_names keeps the full names for validation and for the
// result.
HRESULT CKQLoadMultipleFileModalExplorer::SetNameFromDrop(const std::vector<std::wstring>& paths)
{
    m_names.clear();
    m_fileName.clear();
    m_extension.clear();
    m_folder.clear();
    if (paths.empty()) {
        UpdateFileNameEdit();
        return UpdateFolderFromView(nullptr);
    }
    const bool several = paths.size() > 1;
    std::wstring text;
    for (const std::wstring& path : paths) {
        std::wstring canonical;
        // A folder, the root included, is usable only when it is the sole selection.
        const bool usable = Exists(path) && SUCCEEDED(tamsk_detail::CanonicalPath(path, canonical)) &&
                            !(several && IsFolder(path)) && (canonical != L"/" || !several);
        if (!usable) {
            m_names.emplace_back(); // skipped: the name is refused when confirmed
            continue;
        }
        // The first usable path gives the folder, and the names are then read relative to it.
        if (m_folder.empty())
            m_folder = canonical == L"/" ? canonical : FolderOf(canonical);
        const std::wstring name = canonical == L"/" ? canonical : NameOf(canonical);
        m_names.push_back(name);
        std::wstring shown = name;
        const std::wstring extension = Extension(name);
        if (!extension.empty() && IsKnownExtension(extension) && ExtensionsHidden())
            shown.resize(shown.size() - extension.size());
        if (!text.empty())
            text += L' ';
        text += several ? L"\"" + shown + L"\"" : shown;
    }
    if (m_folder.empty())
        UpdateFolderFromView(nullptr);
    m_fileName = text;
    // This does not count as typing, so the field is not parsed again and m_names keeps the
    // extensions that the field may hide.
    UpdateFileNameEdit();
    return S_OK;
}

// Ends each name with a null character and the list with one more: "a" and "b" give 5 characters,
// a, null, b, null, null. The length is passed on because a plain string copy would stop at the
// first null.
HRESULT CKQLoadMultipleFileModalExplorer::GetFileNamesString(BSTR* names) const
{
    if (!names)
        return E_INVALIDARG;
    std::wstring all;
    for (const std::wstring& name : m_names)
        all += name + L'\0';
    all += L'\0';
    *names = SysAllocStringLen(all.data(), static_cast<UINT>(all.size()));
    return *names ? S_OK : E_OUTOFMEMORY;
}

// One buffer for one name cannot hold a list, so several names fail here; GetFileNamesString
// returns them.
HRESULT CKQLoadMultipleFileModalExplorer::CopyFileName(wchar_t* buffer, ULONG length) const
{
    return HasMultipleNames() ? E_FAIL : CKQLoadFileModalExplorer::CopyFileName(buffer, length);
}

HRESULT CKQLoadMultipleFileModalExplorer::GetFileName(std::wstring& name) const
{
    return HasMultipleNames() ? E_FAIL : CKQLoadFileModalExplorer::GetFileName(name);
}

// Checks the names in m_names, not the text passed in, and is true only when each is found. It
// goes on after a failure, so the names that do exist are still selected in the view.
bool CKQLoadMultipleFileModalExplorer::ValidateName(std::wstring&, bool commit)
{
    if (IsNameEmpty() || m_names.empty())
        return false;
    bool all = true;
    for (std::wstring& name : m_names) {
        // A copy, so a name that fails stays as it was entered.
        std::wstring checked = name;
        if (!ValidateLoadName(checked, commit))
            all = false;
        else if (commit)
            name = checked; // with the extension that was found
    }
    if (!all && commit)
        KQMessageBox(tamsk_detail::TamskString(IDS_FILENAMES_INCORRECT).c_str(), MB_ICONEXCLAMATION);
    return all;
}

// ---- Preset explorers ---------------------------------------------------------------------------

void CKQPresetModalExplorer::SetTitle(const wchar_t* text)
{
    if (text || m_objectClass == GUID_NULL) {
        CKQBaseModalExplorer::SetTitle(text);
        return;
    }
    wchar_t name[256] = {};
    KQGetObjectName(m_objectClass, GUID_NULL, name, 256);
    const std::wstring title = tamsk_detail::TamskFormat(GetTitleFormatId(), name);
    CKQBaseModalExplorer::SetTitle(title.c_str());
}

HRESULT CKQPresetModalExplorer::GetExtensions(std::wstring& extensions) const
{
    extensions = kPresetExtension;
    return S_OK;
}

void CKQPresetModalExplorer::GetBrowserFilter(std::wstring& filter) const
{
    // The flag tells an empty filter from none: an empty one still sends "PRESET|", none sends
    // empty text.
    filter = m_hasBrowserFilter ? L"PRESET|" + m_browserFilter : std::wstring();
}

HRESULT CKQPresetModalExplorer::SyncNameFromView()
{
    if (m_selectingInView)
        return S_FALSE;
    const HRESULT hr = CKQBaseModalExplorer::SyncNameFromView();
    // S_OK means a valid file was taken, so there may be a description to read; for other results
    // the comments stay as they are.
    if (hr == S_OK)
        RefreshDescription(nullptr);
    return hr;
}

HRESULT CKQPresetModalExplorer::InitializePresetExplorer(REFGUID family, REFGUID objectClass, const wchar_t* filter,
                                                         const wchar_t* folder, const wchar_t* name,
                                                         const wchar_t* description,
                                                         const std::vector<tagQKQCheckList>* checkList)
{
    m_family = family;
    m_objectClass = objectClass;
    const HRESULT hr = InitializeExplorer(nullptr, folder, name, TRUE);
    if (FAILED(hr))
        return hr;
    // Copied, so the caller's list changes only when it fetches the result through GetCheckList.
    if (checkList && !checkList->empty())
        m_checkList = *checkList;
    if (description)
        m_description = description;
    if (filter) {
        m_browserFilter = filter;
        m_hasBrowserFilter = true;
    }
    return S_OK;
}

// Reads the description from the preset file for `name`, or for the current name when null, and
// shows it. When the path cannot be built, the old text stays.
void CKQPresetModalExplorer::RefreshDescription(const wchar_t* name)
{
    std::wstring full;
    if (FAILED(BuildFullPath(full, name)))
        return;
    // Emptied first, so a missing file, an unreadable storage or a property that is not text
    // leaves no description from the preset shown before.
    m_description.clear();
    if (Exists(full) && !IsFolder(full)) {
        platform::ComPtr<IStorage> storage;
        if (SUCCEEDED(KQGetRootStorageForRead(full.c_str(), storage.put())) && storage) {
            CKQDictionary described;
            CKQVariant text;
            if (SUCCEEDED(KQLoadPropertySet(storage.get(), kPresetDescriptionSet, described)) &&
                described.GetProperty(L"description", text) == S_OK && text.GetType() == VT_BSTR &&
                text.Get().bstrVal)
                m_description = text.Get().bstrVal;
        }
    }
    if (m_comments)
        m_comments->setText(QString::fromStdWString(m_description));
}

// After the dialog this is the text of the comments field, which OnTeardown stores.
HRESULT CKQPresetModalExplorer::GetDescription(std::wstring& description) const
{
    description = m_description;
    return S_OK;
}

void CKQPresetModalExplorer::GetCheckList(std::vector<tagQKQCheckList>& list) const
{
    list = m_checkList;
}

// Makes a new preset without loading anything into it; the caller owns the reference. The loading
// explorer builds on this and then reads the file.
HRESULT CKQPresetModalExplorer::CreatePreset(IKQPreset** preset)
{
    if (!preset)
        return E_INVALIDARG;
    *preset = nullptr;
    IKQPreset* made = nullptr;
    if (FAILED(KQCoCreateInstance(CLSID_KQPreset, IID_IKQPreset, reinterpret_cast<void**>(&made))) || !made) {
        if (made)
            made->Release();
        return E_FAIL;
    }
    *preset = made;
    return S_OK;
}

void CKQPresetModalExplorer::AddBarFields(QWidget& bar, QGridLayout& layout)
{
    auto* label = new QLabel(QStringLiteral("Comments"), &bar);
    tamsk::SetControlId(label, IDC_EXPLORER_COMMENTS_LABEL);
    m_comments = new QLineEdit(&bar);
    tamsk::SetControlId(m_comments, IDC_EXPLORER_COMMENTS);
    m_thumbnail = new QCheckBox(QStringLiteral("Use region as thumbnail"), &bar);
    tamsk::SetControlId(m_thumbnail, IDC_EXPLORER_THUMBNAIL);
    // Rows 1 and 2 next to the base's Cancel button, which has column 2 of row 1.
    layout.addWidget(label, 1, 0);
    layout.addWidget(m_comments, 1, 1);
    layout.addWidget(m_thumbnail, 2, 1);
}

void CKQPresetModalExplorer::OnInitDialog()
{
    CKQBaseModalExplorer::OnInitDialog();
    // The check box stands for the first entry of the list; later entries are not shown and keep
    // their values.
    if (m_checkList.empty()) {
        m_thumbnail->hide();
    } else {
        const tagQKQCheckList& first = m_checkList.front();
        m_thumbnail->setEnabled(first.enabled != FALSE);
        m_thumbnail->setChecked(first.checked != FALSE);
        if (!first.label.empty())
            m_thumbnail->setText(QString::fromStdWString(first.label));
    }
    m_comments->setText(QString::fromStdWString(m_description));
}

// Copies the fields back, also on Cancel; the browser function reads them only after the dialog
// was accepted. A check box that was disabled does not change its entry.
void CKQPresetModalExplorer::OnTeardown()
{
    CKQBaseModalExplorer::OnTeardown();
    if (m_comments)
        m_description = m_comments->text().toStdWString();
    if (!m_checkList.empty() && m_checkList.front().enabled && m_thumbnail)
        m_checkList.front().checked = m_thumbnail->isChecked() ? TRUE : FALSE;
}

void CKQLoadPresetModalExplorer::SelectNameInView(const std::wstring& name)
{
    // Typing an existing preset's name shows its description.
    CKQPresetModalExplorer::SelectNameInView(name);
    RefreshDescription(name.c_str());
}

// Makes the preset and loads the chosen file into it. m_chosenPath is set when OnOK succeeds, so
// this belongs after an accepted DoModal. When loading fails the preset is released and the
// pointer set to null, so the caller does not receive an unloaded one.
HRESULT CKQLoadPresetModalExplorer::CreatePreset(IKQPreset** preset)
{
    if (!preset)
        return E_POINTER;
    HRESULT hr = CKQPresetModalExplorer::CreatePreset(preset);
    if (FAILED(hr))
        return hr;
    if (!*preset)
        return E_UNEXPECTED;
    platform::ComPtr<IPersistFile> file;
    if (FAILED((*preset)->QueryInterface(IID_IPersistFile, file.put_void())) || !file ||
        FAILED(file->Load(ChosenPath().c_str(), STGM_SHARE_EXCLUSIVE))) {
        (*preset)->Release();
        *preset = nullptr;
        return E_FAIL;
    }
    return S_OK;
}

void CKQLoadPresetModalExplorer::OnInitDialog()
{
    CKQPresetModalExplorer::OnInitDialog();
    m_comments->setEnabled(false); // descriptions are read-only when loading
}

void CKQLoadPresetModalExplorer::OnNameEdited()
{
    if (m_updatingNameField)
        return;
    // Cleared before the base validates the name: if the typed preset exists, that check selects
    // it and SelectNameInView fills the description in again; if not, the field stays empty.
    m_description.clear();
    if (m_comments)
        m_comments->clear();
    CKQPresetModalExplorer::OnNameEdited();
}
