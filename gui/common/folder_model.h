// The folders of the file system as a tree, read by their names' bytes, so that
// a folder whose name is not UTF-8 text is listed (shown with each such byte as
// "\xNN") and handed on with its bytes. Qt's own folder models leave such names
// out. Folders only, hidden folders left out; a link to a folder is listed as a
// folder, one back to a folder above it with nothing under it. A folder's children
// are read when first asked for and sorted by name as Qt's file-system model sorts them.
// A read asked for while the model tells of a change (by a view, proxy or completer
// from its handlers of the change's signals) waits until that change is told: a
// change begun inside another breaks the views that follow the first.
#pragma once

#include <QAbstractItemModel>
#include <QCompleter>
#include <QString>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class FolderModel : public QAbstractItemModel {
    Q_OBJECT
public:
    explicit FolderModel(QObject* parent = nullptr);
    ~FolderModel() override;

    // The folder's index, its ancestors read on the way; invalid when a part of
    // the path is no folder of the tree. The top level holds "/" alone. Asked while
    // a change is told, it finds only the folders already listed.
    QModelIndex index(const QString& path) const;
    // The folder's path, its name's bytes kept (AppUtils::NameBytes gives them back).
    QString filePath(const QModelIndex& index) const;
    // Reads the folder's children again: folders made or removed since are listed so.
    void Refresh(const QModelIndex& index);

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    // Display: the name escaped; edit: the name; the decoration: a folder's icon.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    struct Node;
    class Changing;
    Node* NodeOf(const QModelIndex& index) const;
    QModelIndex IndexOf(const Node* node) const;
    std::vector<std::unique_ptr<Node>> ReadChildren(const Node& node) const;
    static bool Before(const Node& a, const Node& b);
    Node* AddChild(Node& node, std::string_view name);

    std::unique_ptr<Node> m_Top;
    int m_Changing = 0; // changes begun and not yet told to their end
};

// Completes a typed path in a FolderModel part by part, as Qt's completer does
// for its own file-system model.
class FolderCompleter : public QCompleter {
    Q_OBJECT
public:
    FolderCompleter(FolderModel* model, QObject* parent);
    QStringList splitPath(const QString& path) const override;
    QString pathFromIndex(const QModelIndex& index) const override;
};

// A line the user edits shows a path escaped (AppUtils::EscapedName); this gives
// the path back from the line's text: the kept path while the text is still its
// escaped form, else the text as typed.
QString PathOfText(const QString& text, const QString& kept);
