#include "common/folder_model.h"

#include "common/app_utils.h"

#include <platform/text.h>

#include <QCollator>
#include <QDir>
#include <QFileIconProvider>
#include <QIcon>
#include <QPersistentModelIndex>
#include <QTimer>

#include <algorithm>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

struct FolderModel::Node {
    std::string bytes; // the path, as the system names it
    QString name;      // the last part, its bytes kept
    QString shown;     // the last part, escaped
    Node* parent = nullptr;
    std::vector<std::unique_ptr<Node>> children;
    bool read = false;
    bool readAsked = false; // a read waits for the change being told

    int Row() const
    {
        if (!parent)
            return 0;
        const auto& siblings = parent->children;
        for (std::size_t i = 0; i < siblings.size(); ++i)
            if (siblings[i].get() == this)
                return static_cast<int>(i);
        return -1;
    }
};

namespace {

enum class EntryKind { Other, Folder, LinkToFolder };

// What an entry of the open folder is: a folder, a link that leads to one (its
// target's identity given back), or something else (a file, a dangling link).
EntryKind KindOfEntry(int folder, const dirent& entry, struct stat& target)
{
    if (entry.d_type == DT_DIR)
        return EntryKind::Folder;
    if (entry.d_type != DT_UNKNOWN && entry.d_type != DT_LNK)
        return EntryKind::Other;
    if (entry.d_type == DT_UNKNOWN) {
        if (fstatat(folder, entry.d_name, &target, AT_SYMLINK_NOFOLLOW) != 0)
            return EntryKind::Other;
        if (S_ISDIR(target.st_mode))
            return EntryKind::Folder;
        if (!S_ISLNK(target.st_mode))
            return EntryKind::Other;
    }
    // A link is followed for this entry alone; a dangling one, or one in a loop, is no folder.
    return fstatat(folder, entry.d_name, &target, 0) == 0 && S_ISDIR(target.st_mode) ? EntryKind::LinkToFolder
                                                                                     : EntryKind::Other;
}

} // namespace

// Held from a change's begin until its end has been told, so that what the handlers
// of its signals ask for starts no change inside it.
class FolderModel::Changing {
public:
    explicit Changing(FolderModel& model) : m_model(model) { ++m_model.m_Changing; }
    ~Changing() { --m_model.m_Changing; }
    Changing(const Changing&) = delete;
    Changing& operator=(const Changing&) = delete;

private:
    FolderModel& m_model;
};

FolderModel::FolderModel(QObject* parent) : QAbstractItemModel(parent), m_Top(std::make_unique<Node>())
{
    auto root = std::make_unique<Node>();
    root->bytes = "/";
    root->name = root->shown = QStringLiteral("/");
    root->parent = m_Top.get();
    m_Top->children.push_back(std::move(root));
    m_Top->read = true;
}

FolderModel::~FolderModel() = default;

FolderModel::Node* FolderModel::NodeOf(const QModelIndex& index) const
{
    return index.isValid() ? static_cast<Node*>(index.internalPointer()) : m_Top.get();
}

QModelIndex FolderModel::IndexOf(const Node* node) const
{
    if (!node || node == m_Top.get())
        return QModelIndex();
    return createIndex(node->Row(), 0, const_cast<Node*>(node));
}

std::vector<std::unique_ptr<FolderModel::Node>> FolderModel::ReadChildren(const Node& node) const
{
    std::vector<std::unique_ptr<Node>> children;
    DIR* folder = opendir(node.bytes.c_str());
    if (!folder)
        return children; // a folder that cannot be read lists nothing, as in a file browser
    const std::string prefix = node.bytes == "/" ? node.bytes : node.bytes + '/';
    // The folders this one lies in, as the tree reached them, read when a link is met.
    std::vector<std::pair<dev_t, ino_t>> ancestors;
    bool ancestorsRead = false;
    while (const dirent* entry = readdir(folder)) {
        const std::string_view name(entry->d_name);
        // Hidden folders (and "." and "..") are left out, as a file browser does.
        if (name.empty() || name.front() == '.')
            continue;
        struct stat target {};
        const EntryKind kind = KindOfEntry(dirfd(folder), *entry, target);
        if (kind == EntryKind::Other)
            continue;
        auto child = std::make_unique<Node>();
        child->bytes = prefix + std::string(name);
        child->name = QString::fromStdWString(platform::FromNameBytes(name));
        child->shown = AppUtils::EscapedName(child->name);
        child->parent = const_cast<Node*>(&node);
        if (kind == EntryKind::LinkToFolder) {
            if (!ancestorsRead) {
                ancestorsRead = true;
                for (const Node* up = &node; up && up != m_Top.get(); up = up->parent) {
                    struct stat info {};
                    if (stat(up->bytes.c_str(), &info) == 0)
                        ancestors.emplace_back(info.st_dev, info.st_ino);
                }
            }
            // A link back to a folder the tree came through is listed with nothing under
            // it: opened, it would list the same folders again without end.
            child->read = std::find(ancestors.begin(), ancestors.end(), std::make_pair(target.st_dev, target.st_ino)) !=
                          ancestors.end();
        }
        children.push_back(std::move(child));
    }
    closedir(folder);
    std::sort(children.begin(), children.end(), [](const auto& a, const auto& b) { return Before(*a, *b); });
    return children;
}

bool FolderModel::Before(const Node& a, const Node& b)
{
    // Qt's file-system model's order: its collator, numbers by value and letters
    // without case where the collator can.
    static const QCollator order = [] {
        QCollator collator;
        collator.setNumericMode(true);
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        return collator;
    }();
    const int compared = order.compare(a.name, b.name);
    return compared != 0 ? compared < 0 : a.bytes < b.bytes;
}

FolderModel::Node* FolderModel::AddChild(Node& node, std::string_view name)
{
    if (m_Changing > 0)
        return nullptr; // the handlers of a change being told are given no row inside it
    auto child = std::make_unique<Node>();
    child->bytes = (node.bytes == "/" ? node.bytes : node.bytes + '/') + std::string(name);
    struct stat info {};
    if (stat(child->bytes.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return nullptr;
    child->name = QString::fromStdWString(platform::FromNameBytes(name));
    child->shown = AppUtils::EscapedName(child->name);
    child->parent = &node;
    const auto place = std::upper_bound(node.children.begin(), node.children.end(), child,
                                        [](const auto& a, const auto& b) { return Before(*a, *b); });
    const int row = static_cast<int>(place - node.children.begin());
    const Changing changing(*this);
    beginInsertRows(IndexOf(&node), row, row);
    Node* added = child.get();
    node.children.insert(place, std::move(child));
    endInsertRows();
    return added;
}

QModelIndex FolderModel::index(const QString& path) const
{
    const std::string bytes = AppUtils::NameBytes(QDir::cleanPath(QDir::fromNativeSeparators(path)));
    if (bytes.empty() || bytes.front() != '/')
        return QModelIndex();
    auto* self = const_cast<FolderModel*>(this);
    Node* node = m_Top->children.front().get();
    std::size_t at = 1;
    while (at < bytes.size()) {
        const std::size_t end = std::min(bytes.find('/', at), bytes.size());
        const std::string_view part(bytes.data() + at, end - at);
        at = end + 1;
        if (part.empty())
            continue;
        if (!node->read)
            self->fetchMore(IndexOf(node));
        const auto found = std::find_if(node->children.begin(), node->children.end(), [part, node](const auto& child) {
            return std::string_view(child->bytes).substr(node->bytes == "/" ? 1 : node->bytes.size() + 1) == part;
        });
        // A folder asked for by its path is listed even where the listing leaves it out
        // (a hidden folder, a link to a folder, one made since).
        node = found != node->children.end() ? found->get() : self->AddChild(*node, part);
        if (!node)
            return QModelIndex();
    }
    return IndexOf(node);
}

QString FolderModel::filePath(const QModelIndex& index) const
{
    if (!index.isValid())
        return QString();
    return QString::fromStdWString(platform::FromNameBytes(NodeOf(index)->bytes));
}

void FolderModel::Refresh(const QModelIndex& index)
{
    Node* node = NodeOf(index);
    if (node == m_Top.get() || !node->read)
        return;
    if (m_Changing > 0) {
        // Asked from within a change's signals: read again once that change is told.
        QTimer::singleShot(0, this, [this, folder = QPersistentModelIndex(index)] {
            if (folder.isValid())
                Refresh(folder);
        });
        return;
    }
    auto fresh = ReadChildren(*node);
    // Folders gone leave; those still there keep their nodes (and the views' indexes).
    for (int row = static_cast<int>(node->children.size()) - 1; row >= 0; --row) {
        const std::string& bytes = node->children[static_cast<std::size_t>(row)]->bytes;
        if (std::none_of(fresh.begin(), fresh.end(), [&bytes](const auto& child) { return child->bytes == bytes; })) {
            const Changing changing(*this);
            beginRemoveRows(index, row, row);
            node->children.erase(node->children.begin() + row);
            endRemoveRows();
        }
    }
    // New folders come in at their place in the order.
    for (std::size_t place = 0; place < fresh.size(); ++place) {
        const bool there = place < node->children.size() && node->children[place]->bytes == fresh[place]->bytes;
        if (there)
            continue;
        const int row = static_cast<int>(place);
        const Changing changing(*this);
        beginInsertRows(index, row, row);
        node->children.insert(node->children.begin() + row, std::move(fresh[place]));
        endInsertRows();
    }
}

QModelIndex FolderModel::index(int row, int column, const QModelIndex& parent) const
{
    const Node* node = NodeOf(parent);
    if (column != 0 || row < 0 || row >= static_cast<int>(node->children.size()))
        return QModelIndex();
    return createIndex(row, 0, node->children[static_cast<std::size_t>(row)].get());
}

QModelIndex FolderModel::parent(const QModelIndex& index) const
{
    if (!index.isValid())
        return QModelIndex();
    return IndexOf(NodeOf(index)->parent);
}

int FolderModel::rowCount(const QModelIndex& parent) const
{
    if (parent.column() > 0)
        return 0;
    return static_cast<int>(NodeOf(parent)->children.size());
}

int FolderModel::columnCount(const QModelIndex&) const
{
    return 1;
}

bool FolderModel::hasChildren(const QModelIndex& parent) const
{
    const Node* node = NodeOf(parent);
    return !node->read || !node->children.empty();
}

bool FolderModel::canFetchMore(const QModelIndex& parent) const
{
    return !NodeOf(parent)->read;
}

void FolderModel::fetchMore(const QModelIndex& parent)
{
    Node* node = NodeOf(parent);
    if (node->read)
        return;
    if (m_Changing > 0) {
        // Asked from within a change's signals (a view or proxy fetching from its
        // handlers): the folder is read once that change is told, in a change of its own.
        if (!std::exchange(node->readAsked, true))
            QTimer::singleShot(0, this, [this, folder = QPersistentModelIndex(parent)] {
                if (folder.isValid()) {
                    NodeOf(folder)->readAsked = false;
                    fetchMore(folder);
                }
            });
        return;
    }
    node->read = true;
    auto children = ReadChildren(*node);
    if (children.empty())
        return;
    const Changing changing(*this);
    beginInsertRows(parent, 0, static_cast<int>(children.size()) - 1);
    node->children = std::move(children);
    endInsertRows();
}

QVariant FolderModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.model() != this)
        return QVariant();
    const Node* node = NodeOf(index);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return node->shown;
    case Qt::EditRole:
        return node->name;
    case Qt::DecorationRole: {
        static const QIcon folder = QFileIconProvider().icon(QFileIconProvider::Folder);
        return folder;
    }
    default:
        return QVariant();
    }
}

Qt::ItemFlags FolderModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}

FolderCompleter::FolderCompleter(FolderModel* model, QObject* parent) : QCompleter(model, parent)
{
    setCompletionRole(Qt::EditRole);
}

QStringList FolderCompleter::splitPath(const QString& path) const
{
    const QString typed = QDir::fromNativeSeparators(path);
    QStringList parts = typed.split(QLatin1Char('/'));
    if (typed.startsWith(QLatin1Char('/')))
        parts[0] = QStringLiteral("/");
    return parts;
}

QString FolderCompleter::pathFromIndex(const QModelIndex& index) const
{
    const auto* folders = qobject_cast<const FolderModel*>(index.model());
    return folders ? QDir::toNativeSeparators(folders->filePath(index)) : QCompleter::pathFromIndex(index);
}

QString PathOfText(const QString& text, const QString& kept)
{
    return !kept.isEmpty() && text == AppUtils::EscapedName(kept) ? kept : text;
}
