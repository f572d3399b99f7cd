// The item models behind the data-extractor dialog: the keywords that can still
// be added to the preset being edited, and the working copy of that preset with a
// live preview of how it cuts one clip's name.
#pragma once

#include <quaymark/data_extractor.h>
#include <quaymark/keyword.h>

#include <QAbstractListModel>
#include <QAbstractTableModel>
#include <QItemDelegate>
#include <QItemSelectionModel>
#include <QMetaType>

#include <string>
#include <vector>

class QValidator;

Q_DECLARE_METATYPE(Quaymark::QZDataExtractor)

namespace ExtractorMeta {
// Registers "Quaymark::QZDataExtractor" once and gives its id.
int DataExtractorMetaType();
// The extractor a variant holds, a default one for any other value.
Quaymark::QZDataExtractor ExtractorOf(const QVariant& value);
} // namespace ExtractorMeta

class CriteriaEntry {
public:
    CriteriaEntry() = default;
    explicit CriteriaEntry(const Quaymark::QZKeyword& keyword) : keyword(keyword), shown(true) {}
    // Only Simple keywords can leave the list; "{ Skip }" stays whatever the preset holds.
    void SetShown(bool value);
    // "{ Skip }" sorts last; the others by display name.
    bool operator<(const CriteriaEntry& other) const;

    Quaymark::QZKeyword keyword;
    bool shown = false;
};

class CriteriaListModel : public QAbstractListModel {
    Q_OBJECT
public:
    CriteriaListModel();
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex index(int row, int column = 0, const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    void SetExtractor(const Quaymark::QZDataExtractor& extractor);
    void ShowKeyword(const Quaymark::QZKeyword& keyword);
    void HideKeywords(const QModelIndexList& indexes);
    // The entry behind an index of this model; null for an invalid one.
    const CriteriaEntry* EntryOf(const QModelIndex& index) const;

private:
    std::vector<CriteriaEntry> m_entries;
};

class ResultTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    ResultTableModel() = default;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    void SetExtractor(const Quaymark::QZDataExtractor& extractor);
    const Quaymark::QZDataExtractor& GetExtractor() const { return m_extractor; }
    void SetGroupName(const QString& name);
    void AddParameter(const Quaymark::QZKeyword& keyword, const QString& separator);
    void RemoveSelected(QItemSelectionModel* selection);
    void SwapParameters(int a, int b);
    bool GetKeyword(int row, CriteriaEntry& entry) const;
    void RefreshResults(int firstRow);
    // The dialog moves several rows as one layout change.
    void BeginLayoutChange() { Q_EMIT layoutAboutToBeChanged(); }
    void EndLayoutChange() { Q_EMIT layoutChanged(); }

private:
    Quaymark::QZDataExtractor m_extractor;
    std::vector<std::wstring> m_results;
    QString m_groupName;
};

class SeparatorDelegate : public QItemDelegate {
    Q_OBJECT
public:
    SeparatorDelegate(QObject* parent, QValidator* validator);
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

private:
    QValidator* m_pValidator;
};
