/*
 * Gives the Qt file dialog a Windows-style interface: modal result codes, OFN flags, a piped
 * filter string and a position-based walk over the selection. DoModal opens in a folder remembered
 * per file kind in a table shared by the process, fills an empty entry from the current project,
 * and writes the user's folder back after an accepted dialog. The getters read either the Qt
 * selection or two name buffers, depending on the browser flag. SetExtendedOptions therefore
 * belongs before DoModal, and the getters after it.
 */
#include <nornik/file_dialog.h>

#include <corbel/cpm.h>
#include <tamsk/shell_functions.h>
#include <corbel/os_access_helper.h>

#include <platform/file.h>
#include <platform/resource.h>
#include <platform/winuser.h>

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <cstdint>
#include <cwchar>
#include <iterator>
#include <string>

namespace {

constexpr UINT kFolderCapacity = 260;
constexpr int kKindCount = 15;

// The string resources of the kinds' folder names, under a handle of their own.
HINSTANCE FolderNameStrings()
{
    // The address of a static is unique in the process, so it can serve as a key that no other
    // table uses. It names no loaded module.
    static int anchor;
    return reinterpret_cast<HINSTANCE>(&anchor);
}

const platform::StringResource kFolderNames[] = {
    {7, L"Scenes"},  {8, L"Models"},        {9, L"Pictures"},     {10, L"Audio"},  {11, L"FCurves"},
    {12, L"Actions"}, {13, L"Render_Pictures"}, {14, L"Shaders"}, {15, L"Expressions"}, {16, L"MI"},
    {17, L"Backup"}, {18, L"Scripts"},
};

// The string id of each kind's folder name.
constexpr UINT kKindStrings[kKindCount] = {7, 7, 8, 9, 10, 7, 18, 11, 15, 13, 12, 14, 17, 16, 7};

// Ties the registration to the lifetime of a static object: QBGetDirForType finds the names from
// the construction of g_folderNames until its destruction.
struct FolderNameTable {
    FolderNameTable() { platform::RegisterStringTable(FolderNameStrings(), kFolderNames, std::size(kFolderNames)); }
    ~FolderNameTable() { platform::UnregisterStringTable(FolderNameStrings()); }
};

[[maybe_unused]] const FolderNameTable g_folderNames;

// Copies `text` whole and terminated, or returns false when it does not fit.
bool CopyBounded(wchar_t* buffer, UINT length, const std::wstring& text)
{
    // Equality is refused too, because the terminator needs a place: a buffer of 260 takes at most
    // 259 characters. On refusal the buffer is left untouched.
    if (text.size() >= length)
        return false;
    std::wmemcpy(buffer, text.c_str(), text.size());
    buffer[text.size()] = L'\0';
    return true;
}

// "description|patterns|" pairs as the dialog's name filters.
QStringList NameFilters(const CString& filter)
{
    QStringList filters;
    const QStringList parts = QString::fromStdWString(filter).split(QLatin1Char('|'));
    // "Scenes|*.a;*.b||" splits into four parts. The first pair becomes "Scenes (*.a *.b)", the
    // second is empty and ends the list. A last part without a partner is ignored.
    for (qsizetype k = 0; k + 1 < parts.size(); k += 2) {
        if (parts[k].isEmpty() && parts[k + 1].isEmpty())
            break;
        QString patterns = parts[k + 1];
        // Windows filters separate patterns with semicolons, Qt's name filters with spaces.
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        // The dialog takes the patterns from the description's parentheses;
        // a description that already shows them is kept as it is.
        const QString shown = QStringLiteral("(") + patterns + QLatin1Char(')');
        filters << (parts[k].endsWith(shown) ? parts[k] : parts[k] + QLatin1Char(' ') + shown);
    }
    return filters;
}

// An empty result means that the path could not be converted. The native form is bytes, which
// QString reads as UTF-8.
std::wstring NativeFolderOf(const std::wstring& folder)
{
    std::string native;
    DWORD error = 0;
    if (!platform::ToNativePath(folder, native, error))
        return {};
    return QString::fromStdString(native).toStdWString();
}

} // namespace

// The folder each kind's next dialog opens in; shared by every dialog of the process.
wchar_t CQBFileDialog::i_tPath[15][260] = {};

// Yields the bare folder name, not a path; GetDefProjectTypeDir joins it to the project's folder.
HRESULT QBGetDirForType(wchar_t* buffer, UINT length, tagE3DFILEKIND kind)
{
    if (!buffer)
        return E_POINTER;
    // The cast turns a negative kind into a huge number, so one comparison guards both ends of
    // kKindStrings.
    if (static_cast<unsigned>(kind) >= kKindCount)
        return E_INVALIDARG;
    if (length == 0)
        return E_INVALIDARG;
    if (LoadStringW(FolderNameStrings(), kKindStrings[kind], buffer, static_cast<int>(length)) <= 0)
        return E_FAIL;
    return S_OK;
}

// The local folder of the current project link comes first, and the main root is used when there
// is no link. A link without a folder succeeds with an empty string, which callers have to check
// for.
HRESULT QBGetDefProjectDir(wchar_t* buffer, UINT length)
{
    if (!buffer)
        return E_POINTER;
    if (length == 0)
        return E_INVALIDARG;
    // Emptied first, so that the failures below leave a terminated string behind.
    buffer[0] = L'\0';
    IKQProjectManager* manager = nullptr;
    HRESULT hr = KQGetIKQProjectManager(&manager);
    if (FAILED(hr))
        return hr;
    if (!manager)
        return E_FAIL;
    tagKQProjectLinkStruct* link = nullptr;
    if (SUCCEEDED(manager->GetCurrentProjectLink(&link)) && link) {
        // The text belongs to the link, so it is copied before FreeProjectLink.
        const std::wstring folder = link->localFolder ? link->localFolder : L"";
        manager->FreeProjectLink(link);
        manager->Release();
        // A folder longer than the buffer is refused rather than cut.
        return CopyBounded(buffer, length, folder) ? S_OK : E_FAIL;
    }
    manager->Release();
    hr = KQIOGetMainRoot(buffer, length);
    return FAILED(hr) ? hr : S_OK;
}

IKqFramework* KQGetFrameworkInterface()
{
    return GetFrameWorkInterface();
}

CQBFileDialog::CQBFileDialog(BOOL openFileDialog, const wchar_t* defaultExtension, const wchar_t* fileName,
                             DWORD flags, const wchar_t* filter, QWidget* parent)
    : QFileDialog(parent), m_bOpenFileDialog(openFileDialog), m_dwFlags(flags),
      m_strDefaultExtension(defaultExtension), m_strFilter(filter)
{
    if (openFileDialog) {
        setAcceptMode(QFileDialog::AcceptOpen);
        setFileMode((flags & OFN_ALLOWMULTISELECT) ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    } else {
        setAcceptMode(QFileDialog::AcceptSave);
        setFileMode(QFileDialog::AnyFile);
        // Qt's option is the negative of the Windows flag: Qt asks before overwriting unless told
        // not to, so a missing OFN_OVERWRITEPROMPT has to set it.
        setOption(QFileDialog::DontConfirmOverwrite, (flags & OFN_OVERWRITEPROMPT) == 0);
    }
    if (!m_strDefaultExtension.empty())
        setDefaultSuffix(QString::fromStdWString(m_strDefaultExtension));
    const QStringList filters = NameFilters(m_strFilter);
    if (!filters.isEmpty())
        setNameFilters(filters);
    if (fileName && fileName[0])
        selectFile(QString::fromWCharArray(fileName));
}

void CQBFileDialog::SetExtendedOptions(tagE3DFILEKIND kind, BOOL useBrowser)
{
    m_eKind = kind;
    m_bUseBrowser = useBrowser;
}

// The pointer leads into the shared table, not to a copy: its text changes when a later dialog of
// that kind is accepted or the folders are reset. An empty string means that no folder is
// remembered.
const wchar_t* CQBFileDialog::GetKindFolder(tagE3DFILEKIND kind)
{
    return static_cast<unsigned>(kind) < kKindCount ? i_tPath[kind] : nullptr;
}

// Clearing the first character is enough, since DoModal tests just that one. The next dialog of a
// kind then asks the project again, which matters after a project change because remembered
// folders otherwise stay.
void CQBFileDialog::ResetKindFolders()
{
    for (auto& folder : i_tPath)
        folder[0] = L'\0';
}

// S_OK leaves the kind's folder in the buffer if it exists, otherwise the project's. S_FALSE
// leaves an empty string.
HRESULT CQBFileDialog::GetDefProjectTypeDir(wchar_t* buffer, UINT length, tagE3DFILEKIND kind)
{
    HRESULT hr = QBGetDefProjectDir(buffer, length);
    if (FAILED(hr))
        return hr;
    const std::wstring project = buffer;
    if (project.empty())
        return S_FALSE; // no folder to open in
    wchar_t name[kFolderCapacity] = {};
    hr = QBGetDirForType(name, kFolderCapacity, kind);
    if (FAILED(hr))
        return hr;
    const std::wstring folder = platform::JoinPath(project, name);
    // A folder carrying further attributes (read-only, hidden) is still the
    // kind's folder; a missing one, or one that does not fit, leaves the project's.
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
        CopyBounded(buffer, length, folder))
        return S_OK;
    CopyBounded(buffer, length, project);
    return S_OK;
}

HRESULT CQBFileDialog::QBDispModalBrowser(UINT, BOOL, const wchar_t*, const wchar_t*, DWORD, DWORD, wchar_t*,
                                          wchar_t*)
{
    return S_OK;
}

INT_PTR CQBFileDialog::DoModal()
{
    if (m_bUseBrowser) {
        m_szFileName[0] = L'\0';
        m_szPathName[0] = L'\0';
        const HRESULT hr = QBDispModalBrowser(0, m_bOpenFileDialog, m_strFilter.c_str(), m_strDefaultExtension.c_str(),
                                              m_dwFlags, 0, m_szFileName, m_szPathName);
        // A browser that chose nothing was cancelled.
        if (FAILED(hr) || (m_szFileName[0] == L'\0' && m_szPathName[0] == L'\0'))
            return IDCANCEL;
        // A browser that returned just a file name has that name serve as the path too, so
        // GetPathName has something to give after IDOK.
        if (m_szPathName[0] == L'\0')
            CopyBounded(m_szPathName, kNameCapacity, m_szFileName);
        return IDOK;
    }

    const bool hasKind = static_cast<unsigned>(m_eKind) < kKindCount;
    if (hasKind && m_eKind != E3DFILEKIND_NONE) {
        wchar_t* folder = i_tPath[m_eKind];
        // S_FALSE is no failure but leaves the entry empty, which the next test catches. A folder
        // found here stays in the table even if the user cancels, so the project is asked once per
        // kind until a reset.
        if (folder[0] == L'\0' && FAILED(GetDefProjectTypeDir(folder, kFolderCapacity, m_eKind)))
            folder[0] = L'\0';
        if (folder[0] != L'\0')
            setDirectory(QString::fromStdWString(NativeFolderOf(folder)));
    }
    // Qt's dialog codes are translated, because callers compare with IDOK and IDCANCEL.
    const INT_PTR result = exec() == QDialog::Accepted ? IDOK : IDCANCEL;
    if (result == IDOK && hasKind) {
        const QStringList files = selectedFiles();
        if (!files.isEmpty()) {
            // Every file of a selection lies in the dialog's one folder.
            const std::wstring chosen = platform::FromNativePath(
                QFileInfo(files.front()).absolutePath().toStdString());
            // The table keeps the POSIX form, and NativeFolderOf converts it when the next dialog
            // opens. A folder too long for the entry empties it, so that dialog starts from the
            // project's default instead of an outdated folder.
            if (!CopyBounded(i_tPath[m_eKind], kFolderCapacity, platform::PosixPathOf(chosen)))
                i_tPath[m_eKind][0] = L'\0';
        }
    }
    return result;
}

// With several files selected this gives the first; GetStartPosition and GetNextPathName reach the
// rest.
CString CQBFileDialog::GetPathName() const
{
    if (m_bUseBrowser)
        return CString(m_szPathName);
    const QStringList files = selectedFiles();
    return files.isEmpty() ? CString() : CString(files.front().toStdWString().c_str());
}

CString CQBFileDialog::GetFileName() const
{
    if (m_bUseBrowser)
        return CString(m_szFileName);
    const QStringList files = selectedFiles();
    return files.isEmpty() ? CString() : CString(QFileInfo(files.front()).fileName().toStdWString().c_str());
}

// Takes what follows the last dot, without the dot: "a.b.c" gives "c", while GetFileTitle gives
// "a.b".
CString CQBFileDialog::GetFileExt() const
{
    if (m_bUseBrowser)
        return CString();
    const QStringList files = selectedFiles();
    return files.isEmpty() ? CString() : CString(QFileInfo(files.front()).suffix().toStdWString().c_str());
}

CString CQBFileDialog::GetFileTitle() const
{
    if (m_bUseBrowser)
        return CString();
    const QStringList files = selectedFiles();
    return files.isEmpty() ? CString() : CString(QFileInfo(files.front()).completeBaseName().toStdWString().c_str());
}

KQPOSITION CQBFileDialog::GetStartPosition() const
{
    if (m_bUseBrowser || selectedFiles().isEmpty())
        return nullptr;
    // One stands for index 0, because a value of zero would be the null position that marks the
    // end.
    return reinterpret_cast<KQPOSITION>(static_cast<std::uintptr_t>(1));
}

// Returns the file at the position and moves the position on. With three files the positions run
// 1, 2, 3 for the indexes 0, 1, 2, and reading index 2 sets null, which ends the caller's loop.
CString CQBFileDialog::GetNextPathName(KQPOSITION& position) const
{
    if (m_bUseBrowser || !position) {
        position = nullptr;
        return CString();
    }
    // A position is the index of the next file plus one.
    const QStringList files = selectedFiles();
    const auto index = static_cast<qsizetype>(reinterpret_cast<std::uintptr_t>(position) - 1);
    // A position can outlive the selection it came from; one past the end finishes the walk with
    // an empty string.
    if (index >= files.size()) {
        position = nullptr;
        return CString();
    }
    position = index + 1 < files.size() ? reinterpret_cast<KQPOSITION>(static_cast<std::uintptr_t>(index + 2)) : nullptr;
    return CString(files[index].toStdWString().c_str());
}

// Reports the flag held since construction, not a choice made by the user in the dialog.
BOOL CQBFileDialog::GetReadOnlyPref() const
{
    return !m_bUseBrowser && (m_dwFlags & OFN_READONLY) ? TRUE : FALSE;
}
