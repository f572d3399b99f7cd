// The log engine: a tree of entries per operation, its real-time HTML file
// and the tree log written at the end.
#include "logs/log_engine.h"

#include "class_table.h"
#include "path_checks.h"

#include <corbel/file_operations.h>
#include <corbel/message_box.h>
#include <corbel/registry_keys.h>

#include <platform/file.h>
#include <platform/sync.h>
#include <platform/text.h>
#include <platform/thread.h>
#include <platform/winuser.h>

#include <QApplication>
#include <QHeaderView>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

namespace dovrik {

namespace {

// Each logged entry becomes a node in a tree owned by m_root and, at the same time, a line in a
// real-time file that is forced to disk. BeginLog creates both, AddLogEntry fills them, and EndLog
// moves the real-time file to the target folder and writes the whole tree as a second file.
// m_current maps each thread to its open group, and an empty map means that no log is running.
// m_lock guards this state, while the optional window receives copies of the data by node id.
constexpr std::size_t kFieldCharacters = 259;
constexpr UINT kMessage4013Icon = MB_ICONERROR;
constexpr DWORD kSeverityFlags = KQLOG_INFORMATION | KQLOG_SUCCESS | KQLOG_WARNING | KQLOG_ERROR;
constexpr DWORD kInsertFlags = KQLOG_UNDER_CURRENT | KQLOG_OPEN_GROUP | KQLOG_RETURN_ITEM;

// An empty folder stays empty rather than turning into the root. EndLog relies on the trailing
// separator when it cuts one character off m_target.
std::wstring WithSlash(const std::wstring& folder)
{
    return folder.empty() || platform::IsPathSeparator(folder.back()) ? folder : folder + platform::kPathSeparator;
}

std::wstring Format(const wchar_t* format, ...)
{
    wchar_t text[2048];
    va_list arguments;
    va_start(arguments, format);
    const int n = std::vswprintf(text, std::size(text), format, arguments);
    va_end(arguments);
    return n < 0 ? std::wstring(text) : std::wstring(text, static_cast<std::size_t>(n));
}

struct LocalTime {
    WORD hour, minute, second, milliseconds;
};

LocalTime Now()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    // The remainder of the division by 1000 is the part below a second, matching the broken-down
    // time taken from the same instant.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    return {WORD(local.tm_hour), WORD(local.tm_min), WORD(local.tm_sec), WORD(ms)};
}

void Put(std::FILE* file, const std::wstring& text)
{
    std::fputs(platform::ToUtf8(text).c_str(), file);
}

// The recovery log must survive a crash of the process: every entry goes to disk.
void Commit(std::FILE* file)
{
    // fsync covers only what has reached the descriptor, so the stream's own buffer is flushed
    // first.
    std::fflush(file);
    fsync(fileno(file));
}

LogNode* NodeOf(KQLOGITEM item)
{
    // A KQLOGITEM is the node's address, unchecked. It is valid as long as the tree that owns the
    // node, which means until BeginLog replaces m_root or the engine is destroyed.
    return reinterpret_cast<LogNode*>(item);
}
KQLOGITEM ItemOf(LogNode* node)
{
    return reinterpret_cast<KQLOGITEM>(node);
}

} // namespace

// The index selects the window icon and is the number written in the tree log: 0 information, 1
// success, 2 warning, 3 error. A code outranks the severity flags, so S_OK gives 1 and E_FAIL
// gives 3, or 2 with the warning flag. Of several severity flags without a code, the first one
// tested wins; with none the result is 0.
int LogSeverityIndex(DWORD flags, HRESULT code)
{
    if (flags & KQLOG_WITH_CODE)
        return SUCCEEDED(code) ? 1 : (flags & KQLOG_WARNING) ? 2 : 3;
    if (flags & KQLOG_INFORMATION)
        return 0;
    if (flags & KQLOG_SUCCESS)
        return 1;
    if (flags & KQLOG_WARNING)
        return 2;
    if (flags & KQLOG_ERROR)
        return 3;
    return 0;
}

// Works through the text once, so the ampersands it adds are not escaped again: "a<b & c" becomes
// "a&lt;b &amp; c".
std::wstring HtmlEscaped(const std::wstring& text)
{
    std::wstring out;
    out.reserve(text.size());
    for (wchar_t c : text) {
        switch (c) {
        case L'&': out += L"&amp;"; break;
        case L'<': out += L"&lt;"; break;
        case L'>': out += L"&gt;"; break;
        case L'"': out += L"&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// ---- the window ----------------------------------------------------------------

CKQLogEngineDlg::CKQLogEngineDlg(QWidget* parent) : QDialog(parent), m_tree(new QTreeWidget(this))
{
    setWindowTitle(QStringLiteral("Log"));
    // 393 x 230 dialog units at the base units of 8 x 16 pixels per 4 x 8 units.
    resize(786, 460);
    m_tree->setHeaderHidden(true);
    m_tree->setRootIsDecorated(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tree);
}

void CKQLogEngineDlg::Clear()
{
    m_tree->clear();
    // Clearing the tree deletes its items, so the pointers kept by id have to go with them.
    m_items.clear();
}

namespace {

QIcon SeverityIcon(int image)
{
    static const QStyle::StandardPixmap kIcons[4] = {QStyle::SP_MessageBoxInformation, QStyle::SP_DialogApplyButton,
                                                     QStyle::SP_MessageBoxWarning, QStyle::SP_MessageBoxCritical};
    // The mask keeps the index within the four icons.
    return QApplication::style()->standardIcon(kIcons[image & 3]);
}

} // namespace

// Ids link the window to the engine's tree, so no node pointer has to cross threads. A parent id
// that is not in m_items, such as the 0 sent for the root, puts the entry at the top level.
void CKQLogEngineDlg::Add(ULONG id, ULONG parent, const QString& text, int image)
{
    auto found = m_items.find(parent);
    auto* item = found == m_items.end() ? new QTreeWidgetItem(m_tree) : new QTreeWidgetItem(found->second);
    item->setText(0, text);
    item->setIcon(0, SeverityIcon(image));
    // Keeps the index readable from the item, since an icon cannot be turned back into one.
    item->setData(0, Qt::UserRole, image);
    if (found != m_items.end())
        found->second->setExpanded(true);
    m_items[id] = item;
}

// An unknown id is ignored. A null string means "keep the text", which is how AddLogEntry passes
// on an update without a message.
void CKQLogEngineDlg::Update(ULONG id, const QString& text, int image)
{
    auto found = m_items.find(id);
    if (found == m_items.end())
        return;
    if (!text.isNull())
        found->second->setText(0, text);
    found->second->setIcon(0, SeverityIcon(image));
    found->second->setData(0, Qt::UserRole, image);
}

// ---- the engine ------------------------------------------------------------------

KQ_BEGIN_INTERFACE_MAP(CKQLogEngine, CKQCOMObject)
KQ_INTERFACE_PART(CKQLogEngine, IID_IKQLogEngine, m_xEngine)
KQ_INTERFACE_PART(CKQLogEngine, IID_IKQGeneric, m_xGeneric)
KQ_END_INTERFACE_MAP()

CKQLogEngine::CKQLogEngine() : m_xEngine(this), m_xGeneric(this)
{
}

CKQLogEngine::~CKQLogEngine()
{
    // Reached with an open file when a log was begun but not ended; that file then stays in the
    // local folder without its closing tags.
    if (m_realTime)
        std::fclose(m_realTime);
    delete m_window.data();
}

STDMETHODIMP_(ULONG) CKQLogEngine::Release()
{
    return LogEngineFactory::ReleaseSingle(this, m_lRefCount);
}

void CKQLogEngine::ShowMessage(const std::wstring& text, UINT style)
{
    KQMessageBox(text.c_str(), style);
}

// The window lives on the user-interface thread; other threads queue their changes.
template <class Action> void CKQLogEngine::InWindow(Action action)
{
    // On the window's own thread the action runs at once, elsewhere it is queued and runs after
    // the caller has moved on. Actions must therefore hold copies of their data, never references
    // to locals or nodes.
    if (CKQLogEngineDlg* window = m_window.data())
        QMetaObject::invokeMethod(window, [window, action] { action(*window); });
}

void CKQLogEngine::WriteHeader(std::FILE* file, const wchar_t* title, const std::wstring& path)
{
    wchar_t name[256] = {};
    wchar_t version[256] = {};
    wchar_t family[256] = {};
    KQRegGetAppVersionInfo(name, version, family, 256);
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[128] = {};
    std::strftime(stamp, sizeof stamp, "%A, %B %d, %Y at %H:%M:%S", &local);
    // The path and version come from outside and are escaped; the titles are fixed texts of the
    // callers.
    Put(file, Format(L"<HTML><HEAD><TITLE>%ls</TITLE></HEAD><BODY><P>PATH:%ls<P>VERSION:%ls<P>DATETIME:%ls<P>", title,
                     HtmlEscaped(path).c_str(), HtmlEscaped(version).c_str(), platform::FromUtf8(stamp).c_str()));
}

void CKQLogEngine::Append(const std::wstring& text)
{
    if (m_realTime)
        Put(m_realTime, text);
}

// Writes a node and then its children as a nested list, depth first and in the order they were
// added. An entry looks like "(3)message    [09:05:07]<B>[0x80004005]</B>{source}"; without a code
// the hex field is zero.
void CKQLogEngine::WriteItem(std::FILE* file, const LogNode& node, bool& warned)
{
    Put(file, Format(L"<LI>(%i)%ls    [%02u:%02u:%02u]<B>[0x%.8x]</B>{%ls}\n", node.image,
                     HtmlEscaped(node.message).c_str(), node.hour, node.minute, node.second,
                     (node.flags & KQLOG_WITH_CODE) ? static_cast<unsigned>(node.code) : 0u,
                     HtmlEscaped(node.source).c_str()));
    // Set but never reset, so one warning or error anywhere below reaches EndLog.
    if (node.image >= 2)
        warned = true;
    if (node.children.empty())
        return;
    Put(file, L"<UL>\n");
    for (const auto& child : node.children)
        if (child->hasRecord)
            WriteItem(file, *child, warned);
    Put(file, L"</UL>\n");
}

// Works in a fixed order: check the arguments, write the real-time line, change the tree and the
// window, close a group, commit to disk and, after the lock is released, show the box. The line is
// written before the change is tried, so a call that finds no parent or no record still leaves its
// trace in the file.
STDMETHODIMP CKQLogEngine::XEngine::AddLogEntry(const wchar_t* source, const wchar_t* message, DWORD flags,
                                                KQLOGITEM* item, HRESULT code)
{
    CKQLogEngine* self = m_owner;
    std::wstring box;
    UINT boxStyle = 0;
    HRESULT result = S_OK;
    {
        std::lock_guard hold(self->m_lock);
        // No log is running, which callers see as S_FALSE rather than as an error.
        if (self->m_current.empty())
            return S_FALSE;

        const DWORD severity = flags & kSeverityFlags;
        const DWORD insert = flags & kInsertFlags;
        const bool update = flags & KQLOG_UPDATE;
        const bool close = flags & KQLOG_CLOSE_GROUP;
        const bool withCode = flags & KQLOG_WITH_CODE;
        // Refuses what could not be recorded sensibly: a missing source except for updates and
        // closes, no content at all, an insert without a message, or an update without a code or
        // severity. The three insert flags exclude one another, as do inserts and updates, or a
        // code and a severity. Returning an item and updating both need the item pointer. Nothing
        // has been written yet, so a refused call leaves no trace.
        if ((!source && !update && !close) || severity == kSeverityFlags || insert == kInsertFlags ||
            (update && !withCode && !severity) || (!message && !withCode && !severity && !close) ||
            ((flags & (KQLOG_RETURN_ITEM | KQLOG_UPDATE)) && !item) || (insert && (!message || update)) ||
            ((flags & KQLOG_RETURN_ITEM) && (flags & (KQLOG_UNDER_CURRENT | KQLOG_OPEN_GROUP))) ||
            ((flags & KQLOG_OPEN_GROUP) && (flags & KQLOG_UNDER_CURRENT)) || (severity && withCode))
            return E_INVALIDARG;

        const LocalTime now = Now();
        const DWORD thread = GetCurrentThreadId();
        // Looks before indexing, because indexing an absent thread would add an empty entry.
        // Threads other than the one that called BeginLog start without a current group.
        LogNode* current = self->m_current.count(thread) ? self->m_current[thread] : nullptr;
        // The pointer is read on entry even for inserts, so *item must hold null or a live item
        // before the call.
        LogNode* given = item ? NodeOf(*item) : nullptr;
        const int image = LogSeverityIndex(flags, code);

        self->Append(Format(L"\n<LI>{M:<B>%ls</B>}{F:%.8x}{V:<B>%ls</B>}{B:%.8x}{E:%ls}{I:%.8x}{T:%.8x}"
                            L"{Z:%02u:%02u:%02u:%03u}",
                            HtmlEscaped(message ? message : L"").c_str(), flags,
                            withCode ? Format(L"%.8x", static_cast<unsigned>(code)).c_str() : L"",
                            given ? given->id : 0u, HtmlEscaped(source ? source : L"").c_str(),
                            current ? current->id : 0u, thread, now.hour, now.minute, now.second, now.milliseconds));

        if ((flags & KQLOG_BOX_IF_HIDDEN && !(self->m_window && self->m_window->isVisible())) || flags & KQLOG_BOX) {
            // Without a code the index is -1, since a message with no severity also has image 0
            // and would otherwise get the information icon. Such a message gets style 0, a box
            // without an icon.
            const int index = withCode ? image : -1;
            boxStyle = (flags & KQLOG_INFORMATION) || index == 0 || index == 1 ? MB_ICONINFORMATION
                       : (flags & KQLOG_WARNING) || index == 2                 ? MB_ICONWARNING
                       : (flags & KQLOG_ERROR) || index == 3                   ? MB_ICONERROR
                                                                               : 0;
            box = message ? message : L"";
        }

        if (update) {
            // The root has no record, so its item cannot be updated.
            if (!given || !given->hasRecord) {
                result = E_FAIL;
            } else {
                if (message)
                    given->message = std::wstring(message).substr(0, kFieldCharacters);
                if (withCode) {
                    given->code = code;
                    given->flags |= KQLOG_WITH_CODE;
                    given->image = image;
                }
                self->Append(Format(L"{U:%.8x}", given->id));
                const QString text = message ? QString::fromStdWString(given->message) : QString();
                // Copied out of the node because the window may run the action after a later
                // BeginLog has deleted it.
                const ULONG id = given->id;
                const int shown = given->image;
                self->InWindow([id, text, shown](CKQLogEngineDlg& w) { w.Update(id, text, shown); });
            }
        } else if (insert) {
            LogNode* parent = (flags & KQLOG_UNDER_CURRENT) ? current : nullptr;
            // An item passed in outranks the thread's current group as parent. Opening a group or
            // asking for an item back does not fall back to the current group, so with a null item
            // these inserts add nothing and return S_FALSE.
            if (given)
                parent = given;
            if (!parent) {
                result = S_FALSE;
            } else {
                auto node = std::make_unique<LogNode>();
                node->source = std::wstring(source ? source : L"").substr(0, kFieldCharacters);
                node->message = std::wstring(message).substr(0, kFieldCharacters);
                node->flags = flags;
                node->code = code;
                node->hour = now.hour;
                node->minute = now.minute;
                node->second = now.second;
                node->milliseconds = now.milliseconds;
                node->image = image;
                node->hasRecord = true;
                node->id = self->m_nextId++;
                node->parent = parent;
                // Taken before the move below empties the unique_ptr; the node itself stays at
                // this address.
                LogNode* added = node.get();
                parent->children.push_back(std::move(node));
                self->Append(Format(L"{A:%.8x}", added->id));
                const ULONG id = added->id;
                // Entry ids start at 1, so 0 is free to mean the top level of the window.
                const ULONG parentId = parent == self->m_root.get() ? 0 : parent->id;
                const QString text = QString::fromStdWString(added->message);
                self->InWindow([id, parentId, text, image](CKQLogEngineDlg& w) { w.Add(id, parentId, text, image); });
                if (flags & KQLOG_OPEN_GROUP) {
                    // Later entries of this thread go below the new group until it is closed;
                    // other threads keep their own.
                    self->m_current[thread] = added;
                    if (item)
                        *item = ItemOf(added);
                } else if ((flags & KQLOG_RETURN_ITEM) && item) {
                    *item = ItemOf(added);
                }
            }
        }

        if (close) {
            // Closing makes the group's parent current. Naming an outer group also leaves the
            // groups still open inside it. With no group at all, or one without a parent, the root
            // becomes current, which also gives a thread its first current node.
            LogNode* from = given ? given : self->m_current.count(thread) ? self->m_current[thread] : nullptr;
            self->m_current[thread] = from && from->parent ? from->parent : self->m_root.get();
        }
        if (self->m_realTime)
            Commit(self->m_realTime);
    }
    // Shown after the lock is released, so other threads can go on logging while the box waits for
    // an answer. A box without text still appears if it has an icon.
    if (!box.empty() || boxStyle)
        self->ShowMessage(box, boxStyle);
    return result;
}

STDMETHODIMP CKQLogEngine::XEngine::BeginLog(const wchar_t* targetFolder, const wchar_t* localFolder,
                                             const wchar_t* prefix, DWORD startFlags, KQLOGITEM* root)
{
    if (!targetFolder || !*targetFolder || !localFolder || !*localFolder)
        return E_INVALIDARG;
    CKQLogEngine* self = m_owner;
    std::lock_guard hold(self->m_lock);
    self->m_target = WithSlash(targetFolder);
    self->m_prefix = prefix ? prefix : L"";
    const std::wstring local = WithSlash(localFolder);
    // The number must be free in both folders, because EndLog moves the file to the target under
    // the same name. If number 0 exists in either folder, 1 is tried next.
    for (int n = 0;; ++n) {
        const std::wstring name = Format(L"%ls %ls%d%ls", self->m_prefix.c_str(), L"RTLog", n, L".html");
        if (!PathExists(local + name) && !PathExists(self->m_target + name)) {
            self->m_realTimePath = local + name;
            break;
        }
    }
    // A log that was begun but never ended is dropped here: its file is closed as it stands and
    // stays in its local folder.
    if (self->m_realTime)
        std::fclose(self->m_realTime);
    // A real-time file that cannot be opened only disables the file.
    // A name that is taken meanwhile, by a link or another's file, is not written through.
    const int made = platform::OpenRegularFile(NativePath(self->m_realTimePath).string(),
                                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    self->m_realTime = made >= 0 ? ::fdopen(made, "w") : nullptr;
    // A successful fdopen takes the descriptor over and fclose releases it later; after a failed
    // one it still has to be closed by hand.
    if (!self->m_realTime && made >= 0)
        ::close(made);
    if (self->m_realTime) {
        self->WriteHeader(self->m_realTime, L"recovery Log", self->m_realTimePath);
        Commit(self->m_realTime);
    }
    // Frees the previous tree, so items returned during an earlier log must no longer be used. The
    // per-thread pointers into that tree are dropped with it, all under one lock.
    self->m_root = std::make_unique<LogNode>();
    self->m_current.clear();
    self->m_nextId = 1;
    self->InWindow([](CKQLogEngineDlg& w) { w.Clear(); });
    if (startFlags & KQLOG_SHOW_WINDOW) {
        self->InWindow([](CKQLogEngineDlg& w) {
            w.setGeometry(0, 600, 600, 400);
            w.show();
            w.update();
        });
    }
    self->m_startFlags = startFlags;
    // From here on m_current is not empty, which is what lets AddLogEntry accept entries.
    self->m_current[GetCurrentThreadId()] = self->m_root.get();
    if (root)
        *root = ItemOf(self->m_root.get());
    return S_OK;
}

STDMETHODIMP CKQLogEngine::XEngine::EndLog()
{
    CKQLogEngine* self = m_owner;
    // Collected under the lock and shown after it, because a box waits for the user.
    std::vector<std::pair<std::wstring, UINT>> messages;
    {
        std::lock_guard hold(self->m_lock);
        // Stays true when there was no real-time file, so the tree log is still written then. Only
        // a failed move suppresses it.
        bool moved = true;
        if (self->m_realTime) {
            Put(self->m_realTime, L"</BODY>\n</HTML>\n");
            // Closed before the move, so that the complete content is in the file.
            std::fclose(self->m_realTime);
            self->m_realTime = nullptr;
            HRESULT code = S_OK;
            // Cuts off the separator that BeginLog made sure of: "logs/" is checked and created as
            // "logs".
            const std::wstring folder = self->m_target.substr(0, self->m_target.size() - 1);
            // Three cases follow: a missing folder is created, something other than a folder is an
            // error, and a folder takes the file. One that was just created passes the second test
            // too, as attributes still holds the earlier "not found" answer.
            const DWORD attributes = GetFileAttributesW(folder.c_str());
            if (!PathExists(self->m_realTimePath))
                code = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
            else if (attributes == INVALID_FILE_ATTRIBUTES && FAILED(KQCreateDirectories(folder.c_str(), FALSE)))
                code = HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
            else if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY))
                code = static_cast<HRESULT>(0x800700A1);
            else {
                const wchar_t* paths[] = {self->m_realTimePath.c_str()};
                if (KQSHFileOperation(FO_MOVE, paths, folder.c_str(), 1, 0x41C) != 0)
                    code = E_FAIL;
            }
            if (FAILED(code)) {
                moved = false;
                messages.emplace_back(Format(L"The last operation failed in the real-time log file, from <%ls> to "
                                             L"<%ls>. \nFor details, check the  Log window or HTML file.  (error: "
                                             L"0x%08x).",
                                             self->m_realTimePath.c_str(), self->m_target.c_str(),
                                             static_cast<unsigned>(code)),
                                      kMessage4013Icon);
            }
        }
        if (moved && self->m_root) {
            std::wstring path;
            // Counts on its own, so the tree log may carry a different number from the real-time
            // file.
            for (int n = 0;; ++n) {
                path = self->m_target + Format(L"%ls %ls%d%ls", self->m_prefix.c_str(), L"TreeLog", n, L".html");
                if (!PathExists(path))
                    break;
            }
            // Written beside its final name and renamed once whole.
            std::optional<platform::WholeFileWriter> out;
            if (!NativePath(path).empty())
                out.emplace(path);
            std::FILE* file = out ? out->OpenStream() : nullptr;
            bool warned = false;
            bool written = false;
            if (file) {
                self->WriteHeader(file, L"Tree log", path);
                Put(file, L"<UL>\n");
                // The root is only a container, so the list begins with its children.
                for (const auto& child : self->m_root->children)
                    if (child->hasRecord)
                        self->WriteItem(file, *child, warned);
                Put(file, L"</UL>\n</BODY>\n</HTML>\n");
                written = std::fflush(file) == 0 && !std::ferror(file);
                // The close is on the left so that it runs even after a write error. Commit comes
                // last and only if writing and closing both succeeded, so an incomplete file does
                // not take the final name.
                written = std::fclose(file) == 0 && written;
                written = written && out->Commit();
            }
            if (!written) {
                messages.emplace_back(Format(L"The last operation failed in the real-time log file, from <%ls> to "
                                             L"<%ls>. \nFor details, check the  Log window or HTML file.  (error: "
                                             L"0x%08x).",
                                             self->m_realTimePath.c_str(), self->m_target.c_str(),
                                             static_cast<unsigned>(E_FAIL)),
                                      kMessage4013Icon);
            } else if ((self->m_startFlags & KQLOG_WARN_AT_END) && warned) {
                messages.emplace_back(Format(L"There were one or more possible errors/warnings found during the last "
                                             L"operation. \nFor details, check the Log window or HTML file.  <%ls>",
                                             self->m_realTimePath.c_str()),
                                      MB_ICONWARNING);
            }
        }
        // Ends the log for all threads. The nodes remain until the next BeginLog, so items already
        // handed out still point to live memory.
        self->m_current.clear();
    }
    for (const auto& [text, style] : messages)
        self->ShowMessage(text, style);
    return S_OK;
}

// Null for a thread without a current group and when no log is running. The result can serve as
// the item of AddLogEntry, for example to add entries below this thread's group from another
// thread.
STDMETHODIMP_(KQLOGITEM) CKQLogEngine::XEngine::GetCurrentLogItem()
{
    CKQLogEngine* self = m_owner;
    std::lock_guard hold(self->m_lock);
    auto found = self->m_current.find(GetCurrentThreadId());
    return found == self->m_current.end() ? nullptr : ItemOf(found->second);
}

// Has to run on the user-interface thread when there is one, as Qt widgets must be created there.
// A repeated call keeps the existing window.
STDMETHODIMP CKQLogEngine::XGeneric::Init()
{
    CKQLogEngine* self = m_owner;
    std::lock_guard hold(self->m_lock);
    // A program without a widgets application has no window; the files are still written.
    if (!self->m_window && qobject_cast<QApplication*>(QCoreApplication::instance()))
        self->m_window = new CKQLogEngineDlg();
    return S_OK;
}

STDMETHODIMP CKQLogEngine::XGeneric::Term()
{
    CKQLogEngine* self = m_owner;
    std::lock_guard hold(self->m_lock);
    // Only the window goes; the tree, the current groups and an open real-time file are left as
    // they are.
    delete self->m_window.data();
    return S_OK;
}

} // namespace dovrik
