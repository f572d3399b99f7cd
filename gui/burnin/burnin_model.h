// The tree behind the burn-in editor: one preset's text groups as top-level rows
// and each group's keywords as their children. Cell edits go straight into the
// library's group objects; the model keeps no copy of the burn-in data.
#pragma once

#include "common/app_utils.h"

#include <quaymark/burnin_group.h>
#include <quaymark/keyword.h>

#include <QAbstractItemModel>
#include <QItemSelectionModel>
#include <QList>
#include <QMap>

#include <vector>

namespace Quaymark {
using QZBurnInGroupPtr = boost::shared_ptr<QZBurnInGroup>;
}
// These stand at global scope, as Q_DECLARE_METATYPE requires, and must come before any code that
// puts the types into a QVariant or takes them out. The alias above gives the macro one name for
// the shared pointer.
Q_DECLARE_METATYPE(Quaymark::QZBurnInGroupPtr)
Q_DECLARE_METATYPE(Quaymark::BI_JUSTIFY_H)
Q_DECLARE_METATYPE(Quaymark::BI_JUSTIFY_V)
Q_DECLARE_METATYPE(Quaymark::QZKeyword::QZKeywordID)

namespace BurnInMeta {
// Registers the burn-in value types by their library names once.
void RegisterTypes();
// The keyword a variant holds; 0 for a variant of any other type.
Quaymark::QZKeyword::QZKeywordID KeywordOf(const QVariant& value);
Quaymark::BI_JUSTIFY_H JustifyHOf(const QVariant& value);
Quaymark::BI_JUSTIFY_V JustifyVOf(const QVariant& value);
} // namespace BurnInMeta

// Views and selection models keep indexes into this tree between calls, so a change to a node's
// child list has to sit between the matching begin and end calls of QAbstractItemModel. Otherwise
// they go on using rows that have moved or gone.
class BurnInModel : public QAbstractItemModel {
    Q_OBJECT
public:
    // Rows of different kinds answer through the same virtual calls. For a node that overrides
    // nothing, GetGroupPtr gives an empty pointer, which must be tested before use, and
    // GetKeywordID gives KW_EYE, so the identifier alone does not show that a node is a keyword.
    class AbstractItem {
    public:
        // Sets the upward link only. The parent's child list is left alone, so the parent does not
        // count the new node until it is added there too.
        explicit AbstractItem(AbstractItem* parent) : m_pParent(parent) {}
        virtual ~AbstractItem();
        // A copy would list the same children while their parent pointers still named the first
        // node.
        AbstractItem(const AbstractItem&) = delete;
        AbstractItem& operator=(const AbstractItem&) = delete;
        virtual int GetType() const = 0;
        virtual bool AppendChild(AbstractItem* item);
        virtual bool InsertChild(int position, AbstractItem* item);
        virtual bool RemoveChild(AbstractItem* item);
        virtual AbstractItem* GetChild(int row) const;
        virtual bool HasChildren() const { return !m_Children.empty(); }
        virtual int GetChildCount() const { return static_cast<int>(m_Children.size()); }
        virtual int GetRow() const;
        virtual AbstractItem* GetParent() const { return m_pParent; }
        // Changes the upward link alone; neither the old nor the new parent's child list is
        // touched.
        virtual void SetParent(AbstractItem* item) { m_pParent = item; }
        virtual Quaymark::QZBurnInGroupPtr GetGroupPtr() const { return {}; }
        virtual Quaymark::QZKeyword::QZKeywordID GetKeywordID() const { return Quaymark::QZKeyword::KW_EYE; }
        virtual Qt::ItemFlags GetFlags(int type) const = 0;
        virtual QVariant GetData(int type, int role) const = 0;
        virtual bool SetData(const QVariant& value, int type, int role) = 0;
        virtual bool ClearChildren();

    private:
        // Plain pointers: clearing or destroying the vector deletes no node by itself.
        std::vector<AbstractItem*> m_Children;
        AbstractItem* m_pParent;
    };
    // Only declared here, so code that includes this header handles such nodes through
    // AbstractItem.
    class GroupItem;
    class KeywordItem;
    class PresetItem;

    explicit BurnInModel(QObject* parent = nullptr);
    ~BurnInModel() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    bool SetPreset(const Quaymark::QZBurnInPresetPtr& preset);
    QModelIndex InsertGroup(const Quaymark::QZBurnInPresetPtr& preset, const QModelIndex& current);
    QModelIndex AddKeywords(const QList<Quaymark::QZKeyword>& keywords, QItemSelectionModel* selection);
    QList<Quaymark::QZKeyword> GetKeywords(const QModelIndex& index) const;
    bool MoveSelectedKeywords(QItemSelectionModel* selection, int step);
    bool RemoveSelected(QItemSelectionModel* selection, const Quaymark::QZBurnInPresetPtr& preset);
    static Quaymark::QZBurnInPresetPtr CreatePreset(const Quaymark::QZBurnInPresetPtr& source);
    // Static and given no model, so it has no tree of its own to update. The pointer comes by
    // non-const reference, so the caller's own copy can change.
    static bool DeletePreset(Quaymark::QZBurnInPresetPtr& preset);

private:
    AbstractItem* ItemOf(const QModelIndex& index) const;
    int ColumnType(int column) const;
    bool Clear();
    void WriteKeywords(AbstractItem* groupItem);

    AbstractItem* m_pRoot = nullptr;
    QMap<int, QString> m_ColumnTypeToHeader;
    QMap<int, QString> m_ColumnTypeToToolTip;
    QMap<int, int> m_ColumnTypeToPosition;
};
