#include "presets/modal_browsers.h"

#include <corbel/class_factory.h>
#include <corbel/media_paths.h>
#include <corbel/running_mode.h>

#include <platform/file.h>

#include <QApplication>
#include <QFileDialog>
#include <QString>

#include <new>
#include <tuple>

namespace dovrik {

namespace {

using platform::ComPtr;

// The system's path of a folder for Qt, and back.
QString ToQtPath(const std::wstring& path)
{
    std::string native;
    DWORD error = 0;
    if (path.empty() || !platform::ToNativePath(path, native, error))
        return {};
    return QString::fromStdString(native);
}

std::wstring FromQtPath(const QString& path)
{
    return platform::FromNativePath(path.toStdString());
}

// Splits a chosen path into its folder and its file name.
void SplitChosen(const QString& chosen, std::wstring& folder, std::wstring& file)
{
    const std::wstring path = FromQtPath(chosen);
    const std::size_t slash = path.find_last_of(platform::kPathSeparator);
    folder = slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
    file = slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// A modal file dialog; false for a cancel or when no user can be asked.
bool RunFileDialog(bool save, const QString& title, const QString& filter, const QString& folder,
                   const QString& file, QString& chosen)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()) || KQIsAppRunningWithoutUI())
        return false;
    QFileDialog dialog(nullptr, title, folder, filter);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (!file.isEmpty())
        dialog.selectFile(file);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    chosen = dialog.selectedFiles().front();
    return true;
}

QString NameFilter(const std::wstring& extension, const QString& fallback)
{
    if (extension.empty())
        return fallback;
    const QString text = QString::fromStdWString(extension);
    // Pairs of description and pattern, as "Images|*.tif;*.png|All files|*.*|".
    if (text.contains(QLatin1Char('|'))) {
        const QStringList parts = text.split(QLatin1Char('|'), Qt::SkipEmptyParts);
        QStringList filters;
        for (int i = 0; i + 1 < parts.size(); i += 2)
            filters << parts[i] + QStringLiteral(" (") + QString(parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' ')) +
                           QStringLiteral(")");
        return filters.join(QStringLiteral(";;"));
    }
    return QStringLiteral("*") + (text.startsWith(QLatin1Char('.')) ? text : QStringLiteral(".") + text);
}

// The text into a caller's buffer when it fits with its terminator; the
// buffer stays as it was otherwise.
bool CopyBack(const std::wstring& text, wchar_t* buffer, ULONG length)
{
    if (!buffer || text.size() + 1 > length)
        return false;
    text.copy(buffer, text.size());
    buffer[text.size()] = L'\0';
    return true;
}

std::wstring TextOf(const wchar_t* buffer, ULONG length)
{
    if (!buffer || !length)
        return {};
    std::size_t size = 0;
    while (size < length && size < 259 && buffer[size])
        ++size;
    return std::wstring(buffer, size);
}

HRESULT AddEntryTo(std::vector<tagQKQCheckList>& entries, LONG id, const wchar_t* text, LONG value)
{
    try {
        entries.insert(entries.begin(), tagQKQCheckList{id, text ? text : L"", value});
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT FirstEntryId(const std::vector<tagQKQCheckList>& entries, LONG* id)
{
    if (!id)
        return E_POINTER;
    // An empty list has no first entry to read.
    if (entries.empty())
        return E_FAIL;
    *id = entries.front().id;
    return S_OK;
}

} // namespace

// ---- The file browser ---------------------------------------------------------------------

CKQModalBrowser::CKQModalBrowser() : m_moduleLocked(CKqClassFactory<CKQModalBrowser, 0, 0>::LockModule()) {}

CKQModalBrowser::~CKQModalBrowser()
{
    if (m_moduleLocked)
        CKqClassFactory<CKQModalBrowser, 0, 0>::UnlockModule();
}

HRESULT CKQModalBrowser::Browse(bool save, wchar_t* file, wchar_t* folder, ULONG fileLength, ULONG folderLength)
{
    if (!file || !folder)
        return E_POINTER;
    std::wstring chosenFolder = TextOf(folder, folderLength);
    std::wstring chosenFile = TextOf(file, fileLength);
    QString chosen;
    if (!RunFileDialog(save, QString::fromStdWString(m_title), NameFilter(m_filter, QString()),
                       ToQtPath(chosenFolder), QString::fromStdWString(chosenFile), chosen))
        return KQ_E_BROWSE_CANCELLED;
    SplitChosen(chosen, chosenFolder, chosenFile);
    if (chosenFile.size() + 1 > fileLength || chosenFolder.size() + 1 > folderLength)
        return E_OUTOFMEMORY;
    CopyBack(chosenFile, file, fileLength);
    CopyBack(chosenFolder, folder, folderLength);
    return S_OK;
}

STDMETHODIMP CKQModalBrowser::BrowseOpen(wchar_t* file, wchar_t* folder, ULONG fileLength, ULONG folderLength)
{
    return Browse(false, file, folder, fileLength, folderLength);
}

STDMETHODIMP CKQModalBrowser::BrowseSave(wchar_t* file, wchar_t* folder, ULONG fileLength, ULONG folderLength)
{
    return Browse(true, file, folder, fileLength, folderLength);
}

STDMETHODIMP CKQModalBrowser::SetTitle(const wchar_t* title)
{
    m_title = title ? title : L"";
    return S_OK;
}

STDMETHODIMP CKQModalBrowser::SetFilter(const wchar_t* filter)
{
    m_filter = filter ? filter : L"";
    return S_OK;
}

STDMETHODIMP CKQModalBrowser::AddEntry(ULONG, LONG id, const wchar_t* text, LONG value)
{
    return AddEntryTo(m_entries, id, text, value);
}

STDMETHODIMP CKQModalBrowser::GetFirstEntryId(ULONG, LONG* id)
{
    return FirstEntryId(m_entries, id);
}

// ---- The preset browser ----------------------------------------------------------------------

CKQPresetBrowser::CKQPresetBrowser() : m_moduleLocked(CKqClassFactory<CKQPresetBrowser, 0, 0>::LockModule()) {}

CKQPresetBrowser::~CKQPresetBrowser()
{
    if (m_moduleLocked)
        CKqClassFactory<CKQPresetBrowser, 0, 0>::UnlockModule();
}

HRESULT CKQPresetBrowser::Browse(bool save, wchar_t* folder, ULONG folderLength, wchar_t* name, ULONG nameLength,
                                 wchar_t* extra, ULONG extraLength, IKQPreset** preset)
{
    if (!preset)
        return E_POINTER;
    *preset = nullptr;
    std::wstring chosenFolder = TextOf(folder, folderLength);
    std::wstring chosenName = TextOf(name, nameLength);
    const std::wstring chosenExtra = TextOf(extra, extraLength);
    if (chosenFolder.empty()) {
        wchar_t familyFolder[MAX_PATH] = {};
        if (SUCCEEDED(KQGetPresetFamilyPath(m_family, familyFolder)))
            chosenFolder = familyFolder;
    }
    QString chosen;
    if (!RunFileDialog(save, QString(), NameFilter(m_filter.empty() ? L".Preset" : m_filter, QString()),
                       ToQtPath(chosenFolder), QString::fromStdWString(chosenName), chosen))
        return KQ_E_BROWSE_CANCELLED;
    SplitChosen(chosen, chosenFolder, chosenName);

    ComPtr<IKQPreset> loaded;
    HRESULT result = S_OK;
    if (!save) {
        ComPtr<IPersistFile> file;
        const std::wstring path = platform::JoinPath(chosenFolder, chosenName);
        if (FAILED(result = KQCoCreateInstance(CLSID_KQPreset, IID_IPersistFile, file.put_void())) ||
            FAILED(result = file->Load(path.c_str(), STGM_READ | STGM_SHARE_DENY_WRITE)) ||
            FAILED(result = file->QueryInterface(IID_IKQPreset, loaded.put_void())))
            return result;
        GUID held = GUID_NULL;
        // A preset of another class is no answer for this object.
        if (m_objectClass != GUID_NULL &&
            (FAILED(loaded->GetObjectCLSID(&held, FALSE)) || held != m_objectClass))
            return E_INVALIDARG;
    }
    for (const auto& [text, buffer, length] :
         {std::tuple<const std::wstring&, wchar_t*, ULONG>{chosenFolder, folder, folderLength},
          {chosenName, name, nameLength},
          {chosenExtra, extra, extraLength}}) {
        if (buffer && !CopyBack(text, buffer, length))
            result = E_OUTOFMEMORY;
    }
    *preset = loaded.detach();
    return result;
}

STDMETHODIMP CKQPresetBrowser::BrowseLoad(wchar_t* folder, ULONG folderLength, wchar_t* name, ULONG nameLength,
                                          wchar_t* extra, ULONG extraLength, IKQPreset** preset)
{
    return Browse(false, folder, folderLength, name, nameLength, extra, extraLength, preset);
}

STDMETHODIMP CKQPresetBrowser::BrowseSave(wchar_t* folder, ULONG folderLength, wchar_t* name, ULONG nameLength,
                                          wchar_t* extra, ULONG extraLength, IKQPreset** preset)
{
    return Browse(true, folder, folderLength, name, nameLength, extra, extraLength, preset);
}

STDMETHODIMP CKQPresetBrowser::SetFamily(const GUID* family)
{
    m_family = family ? *family : GUID_NULL;
    return S_OK;
}

STDMETHODIMP CKQPresetBrowser::SetObjectClass(const GUID* objectClass)
{
    m_objectClass = objectClass ? *objectClass : GUID_NULL;
    return S_OK;
}

STDMETHODIMP CKQPresetBrowser::SetFilter(const wchar_t* filter)
{
    m_filter = filter ? filter : L"";
    return S_OK;
}

STDMETHODIMP CKQPresetBrowser::AddEntry(ULONG, LONG id, const wchar_t* text, LONG value)
{
    return AddEntryTo(m_entries, id, text, value);
}

STDMETHODIMP CKQPresetBrowser::GetFirstEntryId(ULONG, LONG* id)
{
    return FirstEntryId(m_entries, id);
}

} // namespace dovrik
