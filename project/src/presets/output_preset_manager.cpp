#include "presets/output_preset_manager.h"

#include "presets/output_preset_impl.h"
#include "project/project_files.h"
#include "text_compare.h"
#include "xml_support.h"
#include "xml_tags.h"

#include <quaymark/name_helpers.h>

#include <platform/file.h>
#include <platform/text.h>

#include <QFile>
#include <QFileInfo>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstring>
#include <cwctype>
#include <optional>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Quaymark {
namespace {

constexpr int kFileIndent = 3;
constexpr int kCopyNameTries = 1000;
constexpr int kBackupTries = 1000;
const std::wstring kNewPresetName = L"New Output Preset";
const std::wstring kTemporaryName = L"Temp";
const std::wstring kCopyPrefix = L"Copy (";
const std::wstring kCopyInfix = L") of ";
// A presets file holds a few hundred presets of a few hundred bytes each: one far
// larger than this, or with a value longer than the second, is no presets file.
constexpr std::uint64_t kLargestPresetFile = 16ull * 1024 * 1024;
constexpr std::uint64_t kLongestPresetValue = 64ull * 1024;
// Why a link under the presets file's name is neither read nor saved through.
const std::wstring kLinkCause = L"is a link (a presets file is read and saved only as a file of its own)";
// How long a save waits for another program's save of the same file.
constexpr std::chrono::milliseconds kStoreLockPatience(10000);

boost::shared_ptr<COutputPresetManager>& ManagerHolder()
{
    static boost::shared_ptr<COutputPresetManager> holder;
    return holder;
}

COutputPreset* Concrete(const boost::shared_ptr<QZOutputPreset>& preset)
{
    return static_cast<COutputPreset*>(preset.get());
}

// The decimal value at the start of text as the C runtime's wide atoi reads it:
// blanks, a sign, then digits; 0 without digits. Held far below overflow.
long long LeadingNumber(const std::wstring& text)
{
    std::size_t i = 0;
    while (i < text.size() && std::iswspace(static_cast<wint_t>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == L'-' || text[i] == L'+'))
        negative = text[i++] == L'-';
    long long value = 0;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i)
        if (value < INT_MAX)
            value = value * 10 + (text[i] - L'0');
    if (value > INT_MAX)
        value = INT_MAX;
    return negative ? -value : value;
}

QString ToQt(const std::wstring& text)
{
    return QString::fromStdWString(text);
}

} // namespace

COutputPresetManager* GetOutputPresetManager()
{
    boost::shared_ptr<COutputPresetManager>& holder = ManagerHolder();
    if (!holder)
        holder.reset(new COutputPresetManager());
    return holder.get();
}

bool GetOutputPresetMgr(boost::shared_ptr<QZOutputPresetMgr>& out)
{
    GetOutputPresetManager();
    out = ManagerHolder();
    return static_cast<bool>(out);
}

boost::shared_ptr<QZOutputPresetMgr> GetOutputPresetMgr()
{
    GetOutputPresetManager();
    return ManagerHolder();
}

COutputPresetManager::COutputPresetManager() = default;

COutputPresetManager::~COutputPresetManager()
{
    if (m_initialized)
        Uninitialize();
}

bool COutputPresetManager::Uninitialize()
{
    m_presets.clear();
    m_compressions.clear();
    m_validVideoFormats.clear();
    m_colorModels.clear();
    m_bitDepths.clear();
    m_videoFormats.clear();
    m_conversions.clear();
    m_videoFileTypes.clear();
    m_initialized = false;
    return true;
}

bool COutputPresetManager::FindPreset(const std::wstring& name, boost::shared_ptr<QZOutputPreset>& out)
{
    if (name.empty())
        return false;
    const auto it = m_presets.find(name);
    if (it == m_presets.end())
        return false;
    out = it->second;
    return true;
}

bool COutputPresetManager::CreatePreset(const std::wstring& name, boost::shared_ptr<QZOutputPreset>& out)
{
    if (name.empty())
        return false;
    if (FindPreset(name, out))
        return false;
    boost::shared_ptr<QZOutputPreset> preset(new COutputPreset(name));
    m_presets[name] = preset;
    out = preset;
    return true;
}

bool COutputPresetManager::CreateNewPreset(boost::shared_ptr<QZOutputPreset>& out)
{
    std::wstring name;
    if (!MakeUniqueName(kNewPresetName, name))
        return false;
    return CreatePreset(name, out);
}

bool COutputPresetManager::DeletePreset(const std::wstring& name)
{
    const auto it = m_presets.find(name);
    if (it == m_presets.end() || it->second->IsDefault())
        return false;
    m_presets.erase(it);
    return true;
}

bool COutputPresetManager::RenamePreset(const std::wstring& oldName, const std::wstring& newName)
{
    const auto it = m_presets.find(oldName);
    if (it == m_presets.end() || it->second->IsDefault() || m_presets.count(newName) != 0)
        return false;
    boost::shared_ptr<QZOutputPreset> preset = it->second;
    if (!Concrete(preset)->SetName(newName))
        return false;
    m_presets.erase(it);
    m_presets[newName] = preset;
    return true;
}

bool COutputPresetManager::MakeUniqueName(const std::wstring& base, std::wstring& out)
{
    if (m_presets.count(base) == 0) {
        out = base;
        return true;
    }
    long long number = 0;
    std::wstring stem = base;
    if (base.compare(0, kCopyPrefix.size(), kCopyPrefix) == 0) {
        const std::size_t infix = base.find(kCopyInfix, kCopyPrefix.size());
        if (infix != std::wstring::npos) {
            number = LeadingNumber(base.substr(kCopyPrefix.size(), infix - kCopyPrefix.size()));
            stem = base.substr(infix + kCopyInfix.size());
        }
    }
    for (long long k = number + 1; k <= number + kCopyNameTries; ++k) {
        std::wstring candidate = kCopyPrefix + std::to_wstring(k) + kCopyInfix + stem;
        if (m_presets.count(candidate) == 0) {
            out = candidate;
            return true;
        }
    }
    out.clear();
    return false;
}

bool COutputPresetManager::GetPresetNames(std::list<std::wstring>& names)
{
    for (const auto& entry : m_presets)
        names.push_back(entry.first);
    return true;
}

bool COutputPresetManager::AddLoadedPreset(boost::shared_ptr<QZOutputPreset> preset)
{
    COutputPreset* loaded = Concrete(preset);
    if (!loaded)
        return false;
    if (loaded->IsDefault()) {
        boost::shared_ptr<QZOutputPreset> existing;
        if (FindPreset(loaded->GetNameRef(), existing) && existing.get() != loaded && existing->IsEqual(preset))
            return false;
        loaded->ClearDefaultFlag();
    }
    std::wstring name;
    if (!MakeUniqueName(loaded->GetNameRef(), name))
        return false;
    // A preset without a name would be listed under no name that anyone can reach.
    if (!loaded->SetName(name))
        return false;
    m_presets[name] = preset;
    return true;
}

bool COutputPresetManager::ImportPreset(const std::wstring& path, boost::shared_ptr<QZOutputPreset>& out)
{
    boost::shared_ptr<QZOutputPreset> preset(new COutputPreset(kTemporaryName));
    if (!Concrete(preset)->Import(path) || !AddLoadedPreset(preset))
        return false;
    out = preset;
    return true;
}

bool COutputPresetManager::ExportPreset(const std::wstring& name, const std::wstring& path, std::wstring* error)
{
    boost::shared_ptr<QZOutputPreset> preset;
    if (!FindPreset(name, preset)) {
        if (error)
            *error = L"There is no output preset named " + name + L".";
        return false;
    }
    return preset->Export(path, error);
}

namespace {

// A transcode item writes the preset's name as a text "OutputPreset" before the
// preset's own element of that tag; the preset is the one with a "Version". Null
// when there is none.
boost::shared_ptr<QZDomElement> EmbeddedPreset(const boost::shared_ptr<QZDomElement>& element, std::wstring& error)
{
    boost::shared_ptr<QZDomElement> child = element->FirstChildElement(tags::kOutputPreset, error);
    std::wstring unused;
    while (child && !child->IsNull()) {
        const boost::shared_ptr<QZDomElement> version = child->FirstChildElement(tags::kVersion, unused);
        if (version && !version->IsNull())
            return child;
        child = child->NextSiblingElement(tags::kOutputPreset);
    }
    return {};
}

} // namespace

bool COutputPresetManager::EmbeddedPresetMatches(boost::shared_ptr<QZDomElement> element,
                                                 boost::shared_ptr<QZOutputPreset> named, std::wstring& error)
{
    if (!element || element->IsNull())
        return true;
    std::wstring unused;
    const boost::shared_ptr<QZDomElement> child = EmbeddedPreset(element, unused);
    if (!child)
        return true;
    boost::shared_ptr<QZOutputPreset> loaded(new COutputPreset(kTemporaryName));
    COutputPreset* own = Concrete(loaded);
    COutputPreset* used = Concrete(named);
    const bool read = own->Load(child, error);
    if (!read && !(used && own->RefusedTag() == tags::kCompression))
        return false;
    if (!used)
        return true;
    // The name and the built-in flag are the preset's own and make no output.
    const auto mine = own->SettingTexts();
    const auto theirs = used->SettingTexts();
    std::wstring differing;
    for (std::size_t i = 0; i < mine.size() && i < theirs.size(); ++i) {
        if (mine[i].second == theirs[i].second)
            continue;
        // A compression the preset used has, refused only because a setting read
        // before it (the format) does not offer it: that setting is the one named.
        if (!read && mine[i].first == tags::kCompression)
            break;
        differing += (differing.empty() ? L"" : L"; ") + mine[i].first + L" (" + mine[i].second +
                     L") differs from the preset's (" + theirs[i].second + L")";
    }
    if (!read) {
        std::wstring compression;
        const auto usedCompression = std::find_if(
            theirs.begin(), theirs.end(), [](const auto& setting) { return setting.first == tags::kCompression; });
        if (!differing.empty() && usedCompression != theirs.end() &&
            ChildTextAllowEmpty(*child, tags::kCompression, compression, unused) &&
            EqualIgnoringCase(compression, usedCompression->second))
            error = differing;
        return false;
    }
    error = differing;
    return error.empty();
}

bool COutputPresetManager::LoadPreset(boost::shared_ptr<QZDomElement> element, boost::shared_ptr<QZOutputPreset>& out,
                                      std::wstring& error)
{
    if (!element || element->IsNull())
        return false;
    const boost::shared_ptr<QZDomElement> child = EmbeddedPreset(element, error);
    if (!child || child->IsNull())
        return false;
    boost::shared_ptr<QZOutputPreset> loaded(new COutputPreset(kTemporaryName));
    if (!Concrete(loaded)->Load(child, error))
        return false;

    boost::shared_ptr<QZOutputPreset> existing;
    if (FindPreset(Concrete(loaded)->GetNameRef(), existing) && existing->IsEqual(loaded)) {
        out = existing;
        return true;
    }
    // A project's preset that differs from the user's preset of the same name comes
    // in under a free copy name; the user's preset keeps its name and settings.
    const bool added = AddLoadedPreset(loaded);
    if (!added) {
        m_lastError = L"The preset " + Concrete(loaded)->GetNameRef() + L" could not be added.";
        error = m_lastError;
    }
    out = loaded;
    return added;
}

bool COutputPresetManager::ReadPresetFile(const std::wstring& path,
                                          std::vector<boost::shared_ptr<QZOutputPreset>>& read, std::wstring& error)
{
    read.clear();
    boost::shared_ptr<Tovaline::QZDomDocument> document;
    const boost::shared_ptr<QZDomElement> root = LoadDocumentRoot(path, tags::kOutputPresetSerialized, document, error,
                                                                  nullptr, kLargestPresetFile, kLongestPresetValue);
    return root && ReadPresetList(root, read, error);
}

bool COutputPresetManager::ReadHeldPresetFile(const std::wstring& path, int file,
                                              std::vector<boost::shared_ptr<QZOutputPreset>>& read, std::wstring& error)
{
    // The descriptor's own entry reaches the file it was opened as, whatever its name holds now.
    const std::wstring held = platform::FromUtf8(platform::DescriptorPath(file));
    const bool whole = ReadPresetFile(held, read, error);
    const std::wstring shown = platform::EscapedName(path);
    for (std::size_t at = error.find(held); at != std::wstring::npos; at = error.find(held, at + shown.size()))
        error.replace(at, held.size(), shown);
    return whole;
}

bool COutputPresetManager::RefusesFile(const std::wstring& path, std::wstring& cause)
{
    const QByteArray native = QFile::encodeName(ToQt(path));
    struct stat named {};
    if (::lstat(native.constData(), &named) != 0)
        return false;
    struct stat status {};
    const bool reached = ::stat(native.constData(), &status) == 0;
    // A folder in the file's place could take no save: the run's presets would be lost at its end.
    if (S_ISLNK(named.st_mode) && !reached)
        cause = L"is a link to nothing";
    else if (!reached)
        return false;
    else if (S_ISDIR(status.st_mode))
        cause = L"is a folder";
    else if (!S_ISREG(status.st_mode))
        cause = L"is not a regular file (a pipe, device or socket)";
    else if (static_cast<std::uint64_t>(status.st_size) > kLargestPresetFile)
        cause = L"is " + std::to_wstring(status.st_size) + L" bytes, larger than the " +
                std::to_wstring(kLargestPresetFile >> 20) + L" MB a presets file holds";
    // Read through a link, the file it names would be copied to a backup any user of the
    // folder reads, and saved through, replaced.
    else if (S_ISLNK(named.st_mode))
        cause = kLinkCause;
    else
        return false;
    return true;
}

bool COutputPresetManager::Load(const std::wstring& path)
{
    m_lastError.clear();
    // The file is read only as itself, through its descriptor: a link laid under its name
    // since the start looked at it is not read. One to a pipe or device is named as the
    // reader names what it never opens.
    const std::string native = QFile::encodeName(ToQt(path)).toStdString();
    const int file = platform::OpenRegularFile(native, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat target {};
    if (file < 0 && errno == ELOOP && (::stat(native.c_str(), &target) != 0 || S_ISREG(target.st_mode))) {
        TakeBaseline();
        m_lastError = L"The output presets file " + path + L" " + kLinkCause + L"; it is not read.";
        return false;
    }
    const bool exists = QFileInfo::exists(ToQt(path));
    std::vector<boost::shared_ptr<QZOutputPreset>> read;
    std::wstring error;
    // A name that could not be opened is read as the reader reads it, for its words.
    const bool complete = file >= 0 ? ReadHeldPresetFile(path, file, read, error) : ReadPresetFile(path, read, error);
    if (file >= 0)
        ::close(file);
    for (const boost::shared_ptr<QZOutputPreset>& preset : read)
        AddLoadedPreset(preset);
    TakeBaseline();
    if (complete || !exists) {
        m_lastError = error;
        return complete;
    }
    // The file itself stays as it is until a save, which copies it aside first.
    m_lastError = L"The output presets file " + path + L" was not read in full: " + error + L" The " +
                  std::to_wstring(read.size()) +
                  (read.size() == 1 ? L" preset read from it is kept" : L" presets read from it are kept") +
                  L"; the file is copied to " + path +
                  L".bak (or the next free backup name) before the presets are saved over it.";
    return false;
}

bool COutputPresetManager::LoadPresetList(boost::shared_ptr<QZDomElement> element, std::wstring& error)
{
    std::vector<boost::shared_ptr<QZOutputPreset>> read;
    const bool complete = ReadPresetList(element, read, error);
    for (const boost::shared_ptr<QZOutputPreset>& preset : read)
        AddLoadedPreset(preset);
    return complete;
}

bool COutputPresetManager::ReadPresetList(const boost::shared_ptr<QZDomElement>& element,
                                          std::vector<boost::shared_ptr<QZOutputPreset>>& read, std::wstring& error)
{
    std::wstring version;
    const boost::shared_ptr<QZDomElement> list = VersionedElement(element, tags::kOutputPresetList, version, error);
    if (!list)
        return false;
    if (!IsSameMajorVersion(tags::kVersionText, version)) {
        error = InvalidVersionError();
        return false;
    }

    // One preset that cannot be read is skipped, so that the others still load.
    std::wstring skipped;
    std::wstring unused;
    for (boost::shared_ptr<QZDomElement> child = list->FirstChildElement(tags::kOutputPreset, unused);
         child && !child->IsNull(); child = child->NextSiblingElement(tags::kOutputPreset)) {
        boost::shared_ptr<QZOutputPreset> preset(new COutputPreset(kTemporaryName));
        std::wstring presetError;
        if (Concrete(preset)->Load(child, presetError)) {
            read.push_back(preset);
            continue;
        }
        if (!skipped.empty())
            skipped += L" ";
        skipped += L"The output preset at line " + std::to_wstring(child->LineNumber()) + L" was skipped: " +
                   presetError + L".";
    }
    if (skipped.empty())
        return true;
    error = skipped;
    return false;
}

void COutputPresetManager::TakeBaseline()
{
    m_baseline.clear();
    for (const auto& [name, preset] : m_presets)
        m_baseline[name] = StoredPreset{Concrete(preset)->GetSettings(), preset->IsDefault()};
}

void COutputPresetManager::MergeStoredPresets(const std::vector<boost::shared_ptr<QZOutputPreset>>& stored,
                                              bool storedWhole)
{
    // What this program changed since it last read or wrote the file wins over
    // what another program stored meanwhile; everything else is taken as stored.
    std::set<std::wstring> ours;
    for (const auto& [name, preset] : m_presets) {
        const auto known = m_baseline.find(name);
        if (known == m_baseline.end() || known->second.isDefault != preset->IsDefault() ||
            !(known->second.settings == Concrete(preset)->GetSettings()))
            ours.insert(name);
    }
    for (const auto& [name, known] : m_baseline)
        if (m_presets.count(name) == 0)
            ours.insert(name);

    std::set<std::wstring> storedNames;
    for (const boost::shared_ptr<QZOutputPreset>& preset : stored) {
        const std::wstring name = Concrete(preset)->GetNameRef();
        storedNames.insert(name);
        if (ours.count(name) != 0)
            continue;
        const auto existing = m_presets.find(name);
        // A built-in preset keeps its settings here; a stored one of its name that
        // differs is another program's older copy.
        if (existing != m_presets.end() && (existing->second->IsDefault() || existing->second->IsEqual(preset)))
            continue;
        if (preset->IsDefault())
            Concrete(preset)->ClearDefaultFlag();
        m_presets[name] = preset;
    }
    // A user preset that another program removed from a file read whole goes here too.
    if (!storedWhole)
        return;
    for (auto it = m_presets.begin(); it != m_presets.end();) {
        const bool removedElsewhere = storedNames.count(it->first) == 0 && ours.count(it->first) == 0 &&
                                      m_baseline.count(it->first) != 0 && !it->second->IsDefault();
        it = removedElsewhere ? m_presets.erase(it) : std::next(it);
    }
}

bool COutputPresetManager::Save(const std::wstring& path)
{
    if (!m_initialized) {
        m_lastError = L"The output presets were not saved to " + path + L": the preset manager is not initialised.";
        return false;
    }
    // Every program of an installation saves the same file; each takes its turn
    // and writes its own changes over what the file holds by then.
    // A save never goes on without the lock: another program's save meanwhile
    // would be lost.
    const std::wstring notSaved = L"The output presets were not saved to " + path + L": ";
    // The lock is a file of this save's own, made private and held and removed at the end, so
    // that no reader can keep it held.
    const platform::WritersLock lock(path, kStoreLockPatience);
    if (!lock.Held()) {
        m_lastError =
            notSaved +
            (lock.Error() == 0
                 ? L"another program kept the file locked for " + std::to_wstring(kStoreLockPatience.count() / 1000) +
                       L" s."
                 : L"its lock file cannot be taken: " +
                       (lock.Error() == ENXIO    ? std::wstring(L"a pipe, device or socket is under its name")
                        : lock.Error() == ELOOP  ? std::wstring(L"a link is under its name")
                        : lock.Error() == EISDIR ? std::wstring(L"a folder is under its name")
                                                 : QString::fromLocal8Bit(std::strerror(lock.Error())).toStdWString()) +
                       L".");
        return false;
    }
    // What a save that was killed left beside the file goes now.
    RemoveTemporariesOfEndedSaves({path});
    std::wstring backup;
    const std::string native = QFile::encodeName(ToQt(path)).toStdString();
    struct stat named {};
    const bool fresh = ::lstat(native.c_str(), &named) != 0 && errno == ENOENT;
    if (!fresh) {
        // The file is read only as itself, through its descriptor: a link, pipe or device
        // laid under its name is neither read nor copied, and the save then stops.
        const int file = platform::OpenRegularFile(native, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        std::vector<boost::shared_ptr<QZOutputPreset>> stored;
        std::wstring readError;
        // A read the storage failed once is tried again before the file is taken
        // for damaged, so that a passing fault leaves no copy.
        const bool whole = file >= 0 && (ReadHeldPresetFile(path, file, stored, readError) ||
                                         ReadHeldPresetFile(path, file, stored, readError));
        // What cannot be read now would be lost by the rewrite, so the file is copied first.
        const bool copied = whole || BackUpFile(path, file, backup, m_lastError);
        if (file >= 0)
            ::close(file);
        if (!copied) {
            m_lastError = notSaved + m_lastError;
            return false;
        }
        MergeStoredPresets(stored, whole);
    }

    boost::shared_ptr<Tovaline::QZDomDocument> document;
    const boost::shared_ptr<QZDomElement> root = NewDocumentRoot(tags::kOutputPresetSerialized, document);
    if (!root)
        return false;
    m_lastError.clear();
    // A first save makes the file for every user of the installation, as its lock is:
    // the file takes the lock's group and mode before it takes its name.
    std::optional<platform::FreshFileShape> shared;
    unsigned group = 0;
    unsigned mode = 0;
    if (fresh && lock.GuardedFileShape(group, mode))
        shared.emplace(group, mode);
    if (!SavePresetList(root, m_lastError) || !document->Save(path, kFileIndent, m_lastError)) {
        m_lastError = notSaved + m_lastError;
        return false;
    }
    TakeBaseline();
    if (!backup.empty())
        m_lastError = L"The output presets file " + path + L" was not read in full when it was saved; its " +
                      L"previous content is kept in " + backup + L".";
    return true;
}

bool COutputPresetManager::SavePresetList(boost::shared_ptr<QZDomElement> parent, std::wstring& error)
{
    if (!HasDocument(parent))
        return false;
    boost::shared_ptr<QZDomElement> list;
    if (!parent->AppendChildElement(tags::kOutputPresetList, list) || !list ||
        !list->AppendChildElement(tags::kVersion, tags::kVersionText))
        return false;
    for (const auto& entry : m_presets)
        if (!entry.second->Save(list, error))
            return false;
    return true;
}

bool COutputPresetManager::BackUpFile(const std::wstring& path, int file, std::wstring& backup, std::wstring& error)
{
    // Only a regular file of a presets file's size is copied: a device or a pipe
    // put in its place would never end, or never answer.
    const int opened = errno;
    if (std::wstring cause; RefusesFile(path, cause)) {
        error = path + L", which was not read in full, could not be copied: it " + cause + L".";
        return false;
    }
    struct stat status {};
    QFile original;
    const bool looked = file >= 0 && ::fstat(file, &status) == 0;
    const QString cause = QString::fromLocal8Bit(std::strerror(file < 0 ? opened : errno));
    if (looked && ::lseek(file, 0, SEEK_SET) == 0)
        original.open(file, QIODevice::ReadOnly, QFileDevice::DontCloseHandle);
    const QByteArray content =
        original.isOpen() ? original.read(static_cast<qint64>(kLargestPresetFile) + 1) : QByteArray();
    if (!original.isOpen() || original.error() != QFileDevice::NoError ||
        static_cast<std::uint64_t>(content.size()) > kLargestPresetFile) {
        error = path + L", which was not read in full, could not be copied: it cannot be read (" +
                (!looked ? cause : original.isOpen() && original.error() != QFileDevice::NoError
                                       ? original.errorString()
                                       : QStringLiteral("it grew past the size of a presets file"))
                    .toStdWString() +
                L").";
        return false;
    }
    for (int i = 1; i <= kBackupTries; ++i) {
        backup = path + L".bak" + (i == 1 ? std::wstring() : std::to_wstring(i));
        const std::string name = QFile::encodeName(ToQt(backup)).toStdString();
        struct stat taken {};
        if (::lstat(name.c_str(), &taken) == 0) {
            // A backup of the same bytes is that copy already: a file that stays
            // damaged is not copied again at every start. Only a file of this user's
            // own there is read; a link, a pipe or another user's file is another's name.
            QFile existing;
            const int fd = S_ISREG(taken.st_mode) && taken.st_uid == ::geteuid() &&
                                   static_cast<qint64>(taken.st_size) == content.size()
                               ? platform::OpenRegularFile(name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC)
                               : -1;
            if (fd >= 0 && !existing.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
                ::close(fd);
            if (existing.isOpen() && existing.readAll() == content && existing.error() == QFileDevice::NoError)
                return true;
            continue;
        }
        // A new file that takes the backup name only while it is free, never wider
        // than the file it copies; a copy of another user's file is this user's, and so
        // never one that others may write.
        const mode_t copiedMode = status.st_mode & (status.st_uid == ::geteuid() ? 0777 : 0644);
        platform::WholeFileWriter writer(backup, static_cast<int>(copiedMode), 0600);
        if (writer.Write(std::string_view(content.constData(), static_cast<std::size_t>(content.size()))) &&
            writer.CommitAsNew())
            return true;
        // Another program took the name meanwhile: the next one is tried.
        if (errno == EEXIST)
            continue;
        error = path + L", which was not read in full, could not be copied to " + backup + L" (" +
                QString::fromLocal8Bit(std::strerror(errno)).toStdWString() + L").";
        return false;
    }
    backup.clear();
    error = L"no free backup name for " + path + L".";
    return false;
}

} // namespace Quaymark
