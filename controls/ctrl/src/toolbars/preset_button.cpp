// Preset buttons, the preset reference they share with command menu entries,
// the repair of moved preset paths and the use counts of stored presets.
#include "toolbar_support.h"

#include <ctrl/preset_button.h>
#include <ctrl/toolbar_utils.h>

#include <corbel/file_operations.h>
#include <corbel/message_box.h>
#include <corbel/preference_paths.h>
#include <corbel/storage_helpers.h>
#include <corbel/stream_helper.h>

#include <wickel/image_list.h>
#include <wickel/windows.h>

#include <platform/file.h>
#include <platform/storage.h>

#include <QApplication>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cwctype>
#include <memory>

namespace {

// The new button has no preset yet. Until SetPresetFile or a load succeeds, OnPostCreateNoLoad
// answers with a failure.
QWidget* CreatePresetButton(QWidget* parent)
{
    auto* button = new CKQPresetButton(parent);
    // Its creation: text mode, normal size, the name as text.
    button->SetDisplayMode(KQCOMMANDTOOLBAR_BUTTONMODE_TEXT);
    button->SetButtonSize(KQCOMMANDTOOLBAR_BUTTONSIZE_NORMAL);
    button->SizeToContent();
    return button;
}

// The comma expression exists for its side effect: registration runs while this file's globals are
// initialised, and the constant merely gives it a place to happen. The string is the key under
// which KQCreateComplexControl finds the function.
[[maybe_unused]] const bool kPresetButtonRegistered =
    (KQRegisterComplexControlClass(L"CKQPresetButton", &CreatePresetButton), true);

// Works character by character, so the length does not change. RepairPresetPath relies on that
// when it uses a position found in the lowered text to cut the original.
std::wstring Lower(std::wstring text)
{
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

// True for a folder as well as for a file.
bool Exists(const std::wstring& path)
{
    return QFileInfo::exists(QString::fromStdWString(platform::PosixPathOf(path)));
}

// A path without a separator is returned whole; one that ends in a separator gives an empty name.
std::wstring FileNameOf(const std::wstring& path)
{
    const size_t slash = path.find_last_of(platform::kPathSeparator);
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

std::wstring FolderOf(const std::wstring& path)
{
    const size_t slash = path.find_last_of(platform::kPathSeparator);
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

// Folders compared without case and without the separators' kind or a trailing one.
bool SameFolder(const std::wstring& a, const std::wstring& b)
{
    // The loops stop at one character so that the root "/" does not become empty. "/Data/Presets/"
    // and "/data/presets" compare equal.
    std::wstring x = Lower(platform::PosixPathOf(a));
    std::wstring y = Lower(platform::PosixPathOf(b));
    while (x.size() > 1 && x.back() == L'/')
        x.pop_back();
    while (y.size() > 1 && y.back() == L'/')
        y.pop_back();
    return x == y;
}

// The one owner of the manager. KQGetToolbarPresetMgr fills it and KQFlushToolbarPresetMgr empties
// it.
std::unique_ptr<CKQToolbarPresetMgr>& TheManager()
{
    static std::unique_ptr<CKQToolbarPresetMgr> manager;
    return manager;
}

} // namespace

const wchar_t* KQPresetButtonText(UINT id)
{
    switch (id) {
    case KQ_IDS_PRESET_APPLY_FAILED:
        // OnClick formats this text with the preset's path as the single argument, so it must keep
        // exactly one %ls.
        return L"Preset '%ls' could not be applied. Either the file could not be found, or it is invalid.";
    case KQ_IDS_PRESET_TOOLTIP: return L" [Preset]";
    case KQ_IDS_PRESET_STATUS:
        return L" [Preset]: Click to create a new effect, CTRL + click to load into a selected effect of identical "
               L"type, ALT + click to save a preset of the selected effect";
    // An unknown id gives an empty string, not null, so callers can append the result without a
    // test.
    default: return L"";
    }
}

// ---- Repairing paths ----------------------------------------------------------------------

HRESULT RepairPresetPath(CString& path)
{
    // Looks for a preset file that is no longer where the path says. An existing path is accepted
    // as it is; otherwise the new place is derived from the old path's wording. The argument
    // changes only when the candidate exists, so after E_FAIL the caller still has the old path.
    if (path.IsEmpty())
        return E_INVALIDARG;
    if (Exists(path))
        return S_OK;
    const std::wstring lower = Lower(platform::PosixPathOf(path));
    std::wstring candidate;
    // A path that does not mention "toolbars" is treated as a factory preset, and its part below
    // the presets folder is kept. Other paths are looked up by file name alone in the toolbar
    // preset folders.
    if (lower.find(L"toolbars") == std::wstring::npos) {
        const size_t at = lower.find(L"/kqpresets/");
        if (at != std::wstring::npos) {
            CString factory;
            KQGetFactoryPresetPath(factory);
            // For "/old/KQPresets/Blur/a.x" the match is at 4 and the searched text is 11 long, so
            // the rest from 15 on, "Blur/a.x", is joined to the current factory folder. The cut is
            // made in the original text, which keeps its upper and lower case.
            const std::wstring rest = platform::PosixPathOf(path).substr(at + std::wstring(L"/kqpresets/").size());
            candidate = platform::JoinPath(factory, rest);
        }
    } else {
        const std::wstring name = FileNameOf(platform::PosixPathOf(path));
        // The user's folder comes first, so its file wins over one of the same name in the common
        // folder. If neither exists, the last candidate remains and is turned down by the check
        // after the branches.
        for (ePathType kind : {ePathUser, ePathCommon}) {
            CString folder;
            if (!CPreferencePathHelper::GetPreferencePath(kind, ePrefToolbars, folder) || folder.IsEmpty())
                continue;
            candidate = platform::JoinPath(platform::JoinPath(folder, L"Presets"), name);
            if (Exists(candidate))
                break;
        }
    }
    if (candidate.empty() || !Exists(candidate))
        return E_FAIL;
    path = candidate;
    return S_OK;
}

// ---- CKQPresetCommand ------------------------------------------------------------------------

HRESULT CKQPresetCommand::SetPath(const wchar_t* path)
{
    if (!path)
        return E_POINTER;
    m_path = path;
    // Only notes the new path; repairing waits until GetPath is called. The display name is
    // emptied because it is cached and belongs to the old path. A null path is refused before
    // anything changes.
    m_bResolved = 0;
    m_displayName.Empty();
    return S_OK;
}

// May change m_path, as the first call for a path tries the repair. A failed attempt is remembered
// too, so a missing file does not cost a search at each call. The result refers to the member: a
// caller that needs the old path after SetPath must copy it, as SetPresetFile does.
const CString& CKQPresetCommand::GetPath()
{
    if (!m_bResolved && !m_path.IsEmpty()) {
        RepairPresetPath(m_path);
        m_bResolved = 1; // once per path, found or not
    }
    return m_path;
}

const CString& CKQPresetCommand::GetDisplayName()
{
    if (m_displayName.IsEmpty() && !m_path.IsEmpty()) {
        // Only the last extension goes: "Soft.Glow.x" becomes "Soft.Glow". The name may be taken
        // before the path is repaired, because both kinds of repair keep the file name. It is cut
        // to 255 characters.
        std::wstring name = FileNameOf(m_path);
        if (const size_t dot = name.rfind(L'.'); dot != std::wstring::npos)
            name.resize(dot);
        m_displayName = name.substr(0, 255);
    }
    return m_displayName;
}

HRESULT CKQPresetCommand::Apply()
{
    // Going through GetPath means a moved preset is repaired before it is applied; GetThumbnail
    // does the same.
    return ApplyPresetFile(GetPath().c_str());
}

HRESULT CKQPresetCommand::GetThumbnail(HBITMAP* thumbnail)
{
    return GetPresetThumbnail(GetPath().c_str(), thumbnail);
}

// ---- CKQToolbarPresetMgr ---------------------------------------------------------------------

CKQToolbarPresetMgr::CKQToolbarPresetMgr(const CString& folder) : m_folder(folder)
{
    // The result is not needed: without a readable usage file the manager starts with no counts.
    Load();
}

CKQToolbarPresetMgr::~CKQToolbarPresetMgr()
{
    // Changes to the counts reach the disk here, when the manager is destroyed.
    Save();
}

// Decides which files are counted, and gives the key for both maps. A path directly inside the
// managed folder gives its file name; one elsewhere, including in a subfolder, gives an empty
// string and is not counted.
std::wstring CKQToolbarPresetMgr::NameInFolder(const wchar_t* path) const
{
    if (!path || m_folder.IsEmpty() || !SameFolder(FolderOf(path), m_folder))
        return {};
    return FileNameOf(path);
}

HRESULT CKQToolbarPresetMgr::AddReference(const wchar_t* path)
{
    const std::wstring name = NameInFolder(path);
    // S_FALSE says that the file is not one of the managed ones. It still passes SUCCEEDED, so
    // using a preset from elsewhere is no error.
    if (name.empty())
        return S_FALSE;
    ++m_counts[name];
    return S_OK;
}

// Gives up one saved use and moves the file to the trash when neither a saved nor a live use
// remains. A caller that is itself a live user has to call RemoveLiveUser first, or its own use
// keeps the file.
HRESULT CKQToolbarPresetMgr::ReleaseReference(const wchar_t* path)
{
    const std::wstring name = NameInFolder(path);
    if (name.empty())
        return S_FALSE;
    const ULONG live = m_live.count(name) ? m_live.at(name) : 0;
    const auto found = m_counts.find(name);
    if (found == m_counts.end() || found->second == 0) {
        // No count recorded: the file is kept whoever else may use it.
        return E_FAIL;
    }
    // The saved count never says fewer users than this process has.
    const ULONG left = std::max(found->second, live + 1) - 1;
    // With 3 saved and none live, 2 are left. With 1 saved and 2 live, the maximum of 1 and 3 less
    // one gives 2, so the count rises to the live users. With 1 saved and none live, 0 is left and
    // the file goes.
    if (left > 0 || live > 0) {
        found->second = std::max(left, live);
        return S_OK;
    }
    m_counts.erase(found);
    // The file goes into the folder's trash rather than being erased.
    const QString source = QString::fromStdWString(platform::PosixPathOf(path));
    const std::wstring trashFolder = platform::PosixPathOf(platform::JoinPath(m_folder, kKQToolbarPresetsTrash));
    const QString trash = QString::fromStdWString(trashFolder);
    if (QFileInfo::exists(source) && platform::MakeFolders(trashFolder)) {
        const QFileInfo info(source);
        QString target = trash + QLatin1Char('/') + info.fileName();
        // A name already in the trash is not overwritten. A second "Glow.x" becomes "Glow (2).x",
        // the next "Glow (3).x".
        for (int n = 2; QFileInfo::exists(target); ++n)
            target =
                trash + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(" (%1).").arg(n) + info.suffix();
        // The shell hears of a deletion only after the move has worked.
        if (platform::RenameEntry(source.toStdWString(), target.toStdWString(), false))
            KQShellNotify(4 /* SHCNE_DELETE */, path, TRUE);
    }
    return S_OK;
}

HRESULT CKQToolbarPresetMgr::ForgetIfMissing(const wchar_t* path)
{
    if (!path)
        return E_POINTER;
    const std::wstring name = NameInFolder(path);
    // The count is dropped only for a managed file that is really gone. A preset that failed to
    // load for another reason keeps its count.
    if (!name.empty() && !Exists(path))
        m_counts.erase(name);
    return S_OK;
}

// Live users are the buttons of this process that show the file now. They are kept apart from the
// saved counts and are not written by Save; their purpose is to hold ReleaseReference back.
void CKQToolbarPresetMgr::AddLiveUser(const wchar_t* path)
{
    const std::wstring name = NameInFolder(path);
    if (!name.empty())
        ++m_live[name];
}

void CKQToolbarPresetMgr::RemoveLiveUser(const wchar_t* path)
{
    const std::wstring name = NameInFolder(path);
    const auto found = m_live.find(name);
    if (found == m_live.end())
        return;
    // Entries are removed at zero, so a name found in the map has at least one user. Paths outside
    // the folder have an empty name, which AddLiveUser does not store, and so are not found.
    if (--found->second == 0)
        m_live.erase(found);
}

ULONG CKQToolbarPresetMgr::LiveUsers(const wchar_t* path) const
{
    const auto found = m_live.find(NameInFolder(path));
    return found == m_live.end() ? 0 : found->second;
}

HRESULT CKQToolbarPresetMgr::Load()
{
    // Cleared before the file is opened, so a load that fails leaves no counts from earlier.
    m_counts.clear();
    const std::wstring file = platform::JoinPath(m_folder, kKQToolbarPresetsUsageFile);
    platform::ComPtr<IStorage> storage;
    HRESULT hr = KQOpenOrCreateStorage(nullptr, file.c_str(), STGM_SHARE_EXCLUSIVE, KQ_OPEN_EXISTING, storage.put());
    if (FAILED(hr) || !storage)
        return FAILED(hr) ? hr : E_FAIL;
    platform::ComPtr<IStream> stream;
    hr = storage->OpenStream(kKQToolbarPresetsUsageStream, nullptr, STGM_SHARE_EXCLUSIVE, 0, stream.put());
    if (FAILED(hr) || !stream)
        return FAILED(hr) ? hr : E_FAIL;
    CKQStreamHelper helper(stream.get());
    ULONG version = 0;
    if (FAILED(hr = helper.ChunkReadOpen(KQTOOLBARPRESETMGR_CHUNK, &version)))
        return hr;
    // Data of another version is not interpreted: the chunk is closed and the counts stay empty.
    if (version == KQTOOLBARPRESETMGR_VERSION) {
        ULONG count = 0;
        hr = helper.GetUInt32(&count);
        // Each entry takes at least eight bytes: a count beyond what is left is read until the data ends.
        for (ULONG i = 0; SUCCEEDED(hr) && i < count; ++i) {
            BSTR name = nullptr;
            ULONG uses = 0;
            // The name may have been read when the number after it fails, so it is freed on this
            // path too. SysFreeString accepts null.
            if (FAILED(hr = helper.GetBSTR(&name)) || FAILED(hr = helper.GetUInt32(&uses))) {
                SysFreeString(name);
                break;
            }
            const std::wstring entry = name ? name : L"";
            SysFreeString(name);
            // Keys must be bare file names, as NameInFolder produces them, so an entry with a
            // separator is dropped. So is one whose file no longer exists, which keeps the list
            // from growing with deleted presets.
            if (!entry.empty() && entry.find_first_of(L"/\\") == std::wstring::npos &&
                Exists(platform::JoinPath(m_folder, entry)))
                m_counts[entry] = uses;
        }
    }
    helper.ChunkReadClose();
    return S_OK;
}

// Writes the number of entries and then a name and a count for each, the order in which Load reads
// them.
HRESULT CKQToolbarPresetMgr::Save()
{
    const std::wstring file = platform::JoinPath(m_folder, kKQToolbarPresetsUsageFile);
    platform::ComPtr<IStorage> storage;
    HRESULT hr = KQOpenOrCreateStorage(nullptr, file.c_str(), STGM_SHARE_EXCLUSIVE | STGM_READWRITE, KQ_CREATE_NEW,
                                       storage.put());
    if (FAILED(hr) || !storage)
        return FAILED(hr) ? hr : E_FAIL;
    platform::ComPtr<IStream> stream;
    hr = storage->CreateStream(kKQToolbarPresetsUsageStream, STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE, 0, 0,
                               stream.put());
    if (FAILED(hr) || !stream)
        return FAILED(hr) ? hr : E_FAIL;
    CKQStreamHelper helper(stream.get());
    if (FAILED(hr = helper.ChunkWriteOpen(KQTOOLBARPRESETMGR_CHUNK, KQTOOLBARPRESETMGR_VERSION)))
        return hr;
    hr = helper.PutUInt32(static_cast<ULONG>(m_counts.size()));
    for (const auto& [name, uses] : m_counts) {
        if (FAILED(hr))
            break;
        if (SUCCEEDED(hr = helper.PutUnicodeString(name.c_str())))
            hr = helper.PutUInt32(uses);
    }
    // The chunk is closed even after a failed write, and the first error is the one returned. The
    // storage is committed only if everything before it succeeded.
    const HRESULT closed = helper.ChunkWriteClose();
    if (SUCCEEDED(hr))
        hr = closed;
    if (SUCCEEDED(hr))
        hr = storage->Commit(0);
    return hr;
}

CKQToolbarPresetMgr* KQGetToolbarPresetMgr()
{
    // Created at first use, which also loads the counts. If the folder cannot be determined the
    // result is null and nothing is remembered, so the next call tries again. Callers have to
    // allow for null.
    if (!TheManager()) {
        CString folder;
        if (FAILED(GetPresetTempFolder(folder)))
            return nullptr;
        TheManager() = std::make_unique<CKQToolbarPresetMgr>(folder);
    }
    return TheManager().get();
}

void KQFlushToolbarPresetMgr()
{
    // Destroying the manager saves the counts. A later KQGetToolbarPresetMgr builds a new one from
    // the file, without the live users, as these are not stored.
    TheManager().reset();
}

// ---- CKQPresetButton ------------------------------------------------------------------------

CKQPresetButton::CKQPresetButton(QWidget* parent) : CKQBaseCplxButton(parent)
{
    m_xPresetButton.owner = this;
    m_xDropTarget.owner = this;
    setAcceptDrops(true);
}

CKQPresetButton::~CKQPresetButton()
{
    // The manager is requested only if there is something to tell it, so destroying a button that
    // never showed a preset does not create one.
    CKQToolbarPresetMgr* manager = m_liveFile.IsEmpty() && !m_bRemovedByUser ? nullptr : KQGetToolbarPresetMgr();
    // The live use must go before the saved one. With one saved and one live use, this order
    // leaves 0 and the file goes to the trash; the other way round the button's own live use would
    // hold the count at 1 and keep the file.
    if (manager && !m_liveFile.IsEmpty())
        manager->RemoveLiveUser(m_liveFile.c_str());
    if (manager && m_bRemovedByUser)
        manager->ReleaseReference(m_command.GetPath().c_str());
    if (m_hThumbnail)
        DeleteObject(m_hThumbnail);
}

HRESULT CKQPresetButton::ExternalQueryInterface(REFIID iid, void** out)
{
    // Only the two additional interfaces are answered here. Other ids, and a null out pointer, are
    // left to the base class, which clears the result or reports E_POINTER.
    if (out && iid == IID_IKQPresetButton) {
        *out = static_cast<IKQPresetButton*>(&m_xPresetButton);
        ExternalAddRef();
        return S_OK;
    }
    if (out && iid == IID_IDropTarget) {
        *out = static_cast<IDropTarget*>(&m_xDropTarget);
        ExternalAddRef();
        return S_OK;
    }
    return CKQBaseCplxButton::ExternalQueryInterface(iid, out);
}

HRESULT CKQPresetButton::SetPresetFile(const wchar_t* path)
{
    // A copy, because SetPath changes the string that GetPath refers to, and the old path is
    // needed for the fallback and for the use counts.
    const CString previous = m_command.GetPath();
    HRESULT hr = m_command.SetPath(path);
    if (FAILED(hr))
        return hr;
    HBITMAP thumbnail = nullptr;
    // Getting the thumbnail is the test of whether the file is a usable preset. If it fails and
    // there was a preset before, the button returns to that one, and the result is then that of
    // the old preset. newThumbnail therefore records separately whether the new file was accepted.
    hr = m_command.GetThumbnail(&thumbnail);
    const bool newThumbnail = SUCCEEDED(hr);
    if (FAILED(hr) && !previous.IsEmpty()) {
        if (FAILED(hr = m_command.SetPath(previous.c_str())))
            return hr;
        hr = m_command.GetThumbnail(&thumbnail);
    }
    // The bitmap belongs to the button. The old one is deleted only once a replacement is at hand.
    if (thumbnail) {
        if (m_hThumbnail)
            DeleteObject(m_hThumbnail);
        m_hThumbnail = thumbnail;
    }
    setText(QString::fromStdWString(m_command.GetDisplayName()));
    UpdateIcon();
    if (SUCCEEDED(hr)) {
        m_bPresetLoaded = 1;
        CKQToolbarPresetMgr* manager = KQGetToolbarPresetMgr();
        const CString current = m_command.GetPath();
        // The live use moves only when the path really changes, so setting the same file again
        // does not count the button twice.
        if (manager && current != m_liveFile) {
            if (!m_liveFile.IsEmpty())
                manager->RemoveLiveUser(m_liveFile.c_str());
            manager->AddLiveUser(current.c_str());
            m_liveFile = current;
        }
        // The saved use moves only for a new file taken while copying; an ordinary load finds its
        // use already counted. Adding comes before releasing for the case that both paths are the
        // same: with 1 saved and 1 live the count goes to 2 and back to 1. In the other order the
        // live use would hold it at 1 and the addition would leave 2.
        if (manager && m_bLoadingForCopy && newThumbnail) {
            manager->AddReference(current.c_str());
            if (!previous.IsEmpty())
                manager->ReleaseReference(previous.c_str());
        }
    }
    update();
    return hr;
}

HRESULT CKQPresetButton::GetPresetFile(wchar_t* buffer, UINT capacity)
{
    if (!buffer)
        return E_POINTER;
    const CString& path = m_command.GetPath();
    // The terminator needs a place as well: a path of 10 characters requires a capacity of 11. A
    // buffer that is too small is not written to.
    if (static_cast<UINT>(path.size()) >= capacity)
        return E_FAIL;
    std::copy_n(path.c_str(), path.size() + 1, buffer);
    return S_OK;
}

HRESULT CKQPresetButton::OnPostCreateNoLoad()
{
    return m_bPresetLoaded ? S_OK : E_FAIL; // a preset button cannot exist without a preset
}

HRESULT CKQPresetButton::OnGetTooltip(wchar_t* buffer, UINT capacity)
{
    // "Glow.x" gives "Glow [Preset]"; the text from KQPresetButtonText brings its own leading
    // space.
    return KQCopyTextCut(m_command.GetDisplayName() + KQPresetButtonText(KQ_IDS_PRESET_TOOLTIP), buffer, capacity);
}

HRESULT CKQPresetButton::OnGetStatusBarText(POINT, wchar_t* buffer, UINT capacity)
{
    return KQCopyTextCut(m_command.GetDisplayName() + KQPresetButtonText(KQ_IDS_PRESET_STATUS), buffer, capacity);
}

HRESULT CKQPresetButton::OnRemovedByUser()
{
    // Only a note for the destructor, which gives up the saved use. A button destroyed without it,
    // as when a toolbar closes, leaves the saved count alone, so the file stays for the next load.
    m_bRemovedByUser = 1;
    return S_OK;
}

HRESULT CKQPresetButton::OnSetLoadingForCopy(BOOL copying)
{
    // Must be set before the preset is loaded, since SetPresetFile reads it to decide whether this
    // button adds a saved use.
    m_bLoadingForCopy = copying ? 1 : 0;
    return S_OK;
}

HRESULT CKQPresetButton::OnIsDirty()
{
    // IPersistStream's convention: S_OK means there are changes to save, S_FALSE that there are
    // none.
    return m_bDirty ? S_OK : S_FALSE;
}

HRESULT CKQPresetButton::OnSave(IStream* stream, BOOL clearDirty)
{
    CKQStreamHelper helper(stream);
    if (SUCCEEDED(helper.ChunkWriteOpen(KQPRESETBUTTON_CHUNK, KQPRESETBUTTON_VERSION))) {
        // The path comes from GetPath, so a repaired path is stored in its new form.
        helper.PutUnicodeString(m_command.GetPath().c_str());
        helper.ChunkWriteClose();
    }
    if (clearDirty)
        m_bDirty = 0;
    return S_OK;
}

HRESULT CKQPresetButton::OnLoad(IStream* stream)
{
    CKQStreamHelper helper(stream);
    ULONG id = 0;
    ULONG version = 0;
    // The header is only looked at, to choose between two layouts: a chunk holding the path, or a
    // bare path followed by a flag.
    HRESULT hr = helper.ChunkPeekHeader(&id, &version);
    auto readAndSet = [&]() {
        BSTR path = nullptr;
        HRESULT result = helper.GetBSTR(&path);
        // The string is copied and freed before its result is examined, so later exits need no
        // clean-up.
        const std::wstring read = path ? path : L"";
        SysFreeString(path);
        if (SUCCEEDED(result))
            result = SetPresetFile(read.c_str());
        // If the preset could not be set, its count is dropped, but only when the file itself is
        // missing; ForgetIfMissing checks that.
        if (FAILED(result))
            if (CKQToolbarPresetMgr* manager = KQGetToolbarPresetMgr())
                manager->ForgetIfMissing(read.c_str());
        return result;
    };
    if (SUCCEEDED(hr) && id == KQPRESETBUTTON_CHUNK) {
        if (SUCCEEDED(hr = helper.ChunkReadOpen(KQPRESETBUTTON_CHUNK, &version))) {
            hr = version == KQPRESETBUTTON_VERSION ? readAndSet() : E_FAIL;
            // Closed even when the version or the preset was refused.
            helper.ChunkReadClose();
        }
    } else {
        hr = readAndSet();
        if (SUCCEEDED(hr)) {
            // The flag has no use here but must be read, or the next reader of the stream would
            // start at it.
            BOOL ignored = FALSE;
            hr = helper.GetBool(&ignored);
        }
    }
    if (SUCCEEDED(hr))
        m_bPresetLoaded = 1;
    setText(QString::fromStdWString(m_command.GetDisplayName()));
    SizeToContent();
    return hr;
}

CKQButtonSize CKQPresetButton::GetMinButtonSize(KQCOMMANDTOOLBAR_BUTTONMODE mode, KQCOMMANDTOOLBAR_BUTTONSIZE size)
{
    // Minimum and maximum are both 1 by 1 in icon mode, which fixes the size there. Other modes
    // follow the base class.
    return mode == KQCOMMANDTOOLBAR_BUTTONMODE_ICON ? CKQButtonSize(1, 1)
                                                    : CKQBaseCplxButton::GetMinButtonSize(mode, size);
}

CKQButtonSize CKQPresetButton::GetMaxButtonSize(KQCOMMANDTOOLBAR_BUTTONMODE mode, KQCOMMANDTOOLBAR_BUTTONSIZE size)
{
    return mode == KQCOMMANDTOOLBAR_BUTTONMODE_ICON ? CKQButtonSize(1, 1)
                                                    : CKQBaseCplxButton::GetMaxButtonSize(mode, size);
}

void CKQPresetButton::TakeNewFile(const wchar_t* path)
{
    // Used when a file is saved or dropped onto the button. The thumbnail may be discarded first
    // because SetPresetFile fetches one again, from the old preset if the new one fails. The
    // copying flag is raised just for this call, so that the saved use moves from the old file to
    // the new one, and the dirty mark gets the new path saved.
    if (m_hThumbnail)
        DeleteObject(m_hThumbnail);
    m_hThumbnail = nullptr;
    m_bPresetLoaded = 0;
    m_bLoadingForCopy = 1;
    SetPresetFile(path);
    m_bLoadingForCopy = 0;
    m_bDirty = 1;
}

void CKQPresetButton::OnClick(bool alt)
{
    if (alt) {
        CString path;
        // With Alt the selected effect is saved and this button takes over the resulting file;
        // Shift is passed on as a flag.
        if (SUCCEEDED(SaveSelectedEffectAsPreset(
                path, (QApplication::keyboardModifiers() & Qt::ShiftModifier) ? TRUE : FALSE)))
            TakeNewFile(path.c_str());
        return; // nothing is shown on failure
    }
    if (FAILED(m_command.Apply())) {
        CString text;
        text.Format(KQPresetButtonText(KQ_IDS_PRESET_APPLY_FAILED), m_command.GetPath().c_str());
        KQMessageBox(text.c_str(), MB_ICONHAND);
    }
    // Reported after a failed attempt too, once the message box has been closed.
    KQNotifyKQViewOfCommandExecuted(GetSafeHwnd());
}

void CKQPresetButton::mouseReleaseEvent(QMouseEvent* event)
{
    // The conditions are evaluated before the base class handles the release, so they describe the
    // press as it was. OnClick comes last, because it may show a message box.
    const POINT point{event->position().toPoint().x(), event->position().toPoint().y()};
    const bool click = event->button() == Qt::LeftButton && m_dragStarter.GetLButtonDown() && PointInButton(point);
    const bool alt = (event->modifiers() & Qt::AltModifier) != 0;
    CKQBaseCplxButton::mouseReleaseEvent(event);
    if (click)
        OnClick(alt);
}

void CKQPresetButton::resizeEvent(QResizeEvent* event)
{
    CKQBaseCplxButton::resizeEvent(event);
    // The icon is a copy of the thumbnail scaled to the button, so it has to be made anew for each
    // size.
    UpdateIcon();
}

void CKQPresetButton::UpdateIcon()
{
    if (!m_hThumbnail)
        return;
    // Leaves 8 pixels of the shorter side free but does not go below 10: a 24 by 22 button gives
    // 14, a 16 by 16 one gives 10 instead of 8.
    const int side = std::max(10, std::min(width(), height()) - 8);
    HBITMAP scaled = nullptr;
    if (FAILED(KQScaleImage(m_hThumbnail, &scaled, {side, side})) || !scaled)
        return;
    if (m_bDragOver && m_bDropPossible && side - 4 > 0) {
        // Concentric rings, green then white, tell that the drop would replace the preset.
        QImage image = KQCtlImageFromBitmap(scaled);
        QPainter painter(&image);
        // With a side of 14 the ring area is 10 wide and the pen 2. Each pass takes 4 off the
        // width, so 10, 6 and 2 are drawn in green, white and green, and -2 ends the loop.
        const int pen = std::max(1, (side - 4) / 5);
        QRect ring(2, 2, side - 4, side - 4);
        for (bool green = true; ring.height() > 0 && ring.width() >= 1; green = !green) {
            painter.setPen(QPen(green ? QColor(0, 200, 0) : QColor(255, 255, 255), pen));
            painter.drawRect(ring.adjusted(pen / 2, pen / 2, -pen / 2, -pen / 2));
            ring.adjust(pen, pen, -pen, -pen);
        }
        // Painting has to end before the image is turned into a bitmap. The unmarked bitmap is
        // deleted first, as its handle is about to be replaced.
        painter.end();
        DeleteObject(scaled);
        scaled = KQToolbarBitmapFromImage(image);
    }
    HICON icon = nullptr;
    if (scaled && SUCCEEDED(GetIconFromBitmap(scaled, &icon)))
        SetButtonIcon(icon);
    if (scaled)
        DeleteObject(scaled);
}

void CKQPresetButton::SetDragState(int dragOver, int dropPossible)
{
    // OnDragOver arrives here over and over during a drag; without this test each call would scale
    // and draw the icon again.
    if (dragOver == m_bDragOver && dropPossible == m_bDropPossible)
        return;
    m_bDragOver = dragOver;
    m_bDropPossible = dropPossible;
    // UpdateIcon reads both members to decide on the rings, so it must follow the assignments.
    UpdateIcon();
    if (dragOver)
        SetOnDragOverButtonTheme();
    else
        ResetButtonTheme();
    update();
}

HRESULT CKQPresetButton::OnDragEnter(const QMimeData* data, DWORD keys, POINTL, DWORD* effect)
{
    if (!data || !effect)
        return E_POINTER;
    CString file;
    // A single preset file is accepted unless the left button went down on this very button, which
    // keeps it from taking its own preset. That condition does not apply to a preset object.
    const bool accepted = (SUCCEEDED(GetSinglePresetFileFromDrop(data, file)) && !m_dragStarter.GetLButtonDown()) ||
                          HasPresetObject(data);
    if (!accepted) {
        m_bDragAccepted = 0;
        *effect = DROPEFFECT_NONE;
        return S_OK;
    }
    m_bDragAccepted = 1;
    // On entry *effect holds what the source allows, on return what was chosen. The allowed set is
    // kept because OnDragOver has to start from it each time.
    m_allowedEffects = *effect;
    ComputeDropEffect(HasToolbarItemData(data), keys, effect);
    SetDragState(1, *effect != DROPEFFECT_NONE);
    return S_OK;
}

HRESULT CKQPresetButton::OnDragOver(DWORD keys, POINTL, DWORD* effect)
{
    if (!effect)
        return E_POINTER;
    if (m_bDragAccepted) {
        *effect = m_allowedEffects;
        // Starts again from the full allowed set, so a change of keys during the drag can lead to
        // a different effect.
        ComputeDropEffect(FALSE, keys, effect);
    } else {
        *effect = DROPEFFECT_NONE;
    }
    SetDragState(m_bDragAccepted, *effect != DROPEFFECT_NONE);
    return S_OK;
}

HRESULT CKQPresetButton::OnDragLeave()
{
    // Ends the acceptance, so a drop is refused until another OnDragEnter has accepted its data.
    m_bDragAccepted = 0;
    SetDragState(0, 0);
    m_allowedEffects = 0;
    return S_OK;
}

HRESULT CKQPresetButton::OnDrop(const QMimeData* data, DWORD keys, POINTL, DWORD* effect)
{
    if (!data || !effect)
        return E_POINTER;
    if (!m_bDragAccepted) {
        *effect = DROPEFFECT_NONE;
        return S_OK;
    }
    m_bDragAccepted = 0;
    // The drag look is removed before the preset changes, so the new icon is drawn without rings.
    SetDragState(0, 0);
    ComputeDropEffect(HasToolbarItemData(data), keys, effect);
    if (*effect == DROPEFFECT_NONE)
        return S_OK;
    CString path;
    // A dropped file is used where it lies. Otherwise DropPresetToTempFolder has to supply a path
    // for the data; if that fails too, the path is empty, the source is told that nothing was done
    // and the button keeps its preset.
    if (FAILED(GetSinglePresetFileFromDrop(data, path)) && FAILED(DropPresetToTempFolder(data, path, IsShiftKey(keys))))
        path.Empty();
    if (path.IsEmpty()) {
        *effect = DROPEFFECT_NONE;
        return S_OK;
    }
    TakeNewFile(path.c_str());
    return S_OK;
}

// ---- Interface parts --------------------------------------------------------------------------

KQ_PART_FORWARDS_UNKNOWN(CKQPresetButton, XKQPresetButton, External)
KQ_PART_FORWARDS_UNKNOWN(CKQPresetButton, XDropTarget, External)

STDMETHODIMP CKQPresetButton::XKQPresetButton::GetPresetFile(wchar_t* buffer, UINT capacity)
{
    return owner->GetPresetFile(buffer, capacity);
}
STDMETHODIMP CKQPresetButton::XKQPresetButton::SetPresetFile(const wchar_t* file)
{
    // Callers outside the button come in here with the copying flag as OnSetLoadingForCopy left
    // it; TakeNewFile, by contrast, sets the flag itself.
    return owner->SetPresetFile(file);
}
STDMETHODIMP CKQPresetButton::XDropTarget::DragEnter(const QMimeData* data, DWORD keys, POINTL point, DWORD* effect)
{
    return owner->OnDragEnter(data, keys, point, effect);
}
STDMETHODIMP CKQPresetButton::XDropTarget::DragOver(DWORD keys, POINTL point, DWORD* effect)
{
    return owner->OnDragOver(keys, point, effect);
}
STDMETHODIMP CKQPresetButton::XDropTarget::DragLeave()
{
    return owner->OnDragLeave();
}
STDMETHODIMP CKQPresetButton::XDropTarget::Drop(const QMimeData* data, DWORD keys, POINTL point, DWORD* effect)
{
    return owner->OnDrop(data, keys, point, effect);
}
