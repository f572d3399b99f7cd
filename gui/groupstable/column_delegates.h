// The editors of the clip collection's columns: one delegate per editable column
// of the groups table, or per row of the detail view that turns the columns on
// their side. Each creates its editor, loads the cell into it and writes the
// edited value back with the role the collection expects for that column.
#pragma once

#include "cells/cell_delegates.h"

#include <QAbstractItemView>
#include <QRegularExpressionValidator>

class GroupCollectionModel;
class QKeyEvent;
class QComboBox;

// The combo-box columns: fill, load and write differ; the choice reaches the
// model as soon as the user makes it.
class ColumnComboDelegate : public CellEditorDelegate {
    Q_OBJECT

public:
    explicit ColumnComboDelegate(QObject* parent);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

protected:
    enum class Match { ItemData, DisplayText };
    enum class Write { ItemDataAsEdit, TextAsEdit, TextAsDisplay };

    virtual void Fill(QComboBox* box) const = 0;
    // Called while loading, before the cell's value is selected.
    virtual void Refill(QComboBox* box) const;
    virtual Match LoadBy() const = 0;
    virtual Write WriteAs() const = 0;

protected Q_SLOTS:
    virtual void ComboEditorActivated(const QString& in_Text);
};

class FilmTypeDelegate : public ColumnComboDelegate {
    Q_OBJECT

public:
    explicit FilmTypeDelegate(QObject* parent) : ColumnComboDelegate(parent) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

protected:
    void Fill(QComboBox* box) const override;
    Match LoadBy() const override { return Match::ItemData; }
    Write WriteAs() const override { return Write::ItemDataAsEdit; }
};

class IsoDelegate : public ColumnComboDelegate {
    Q_OBJECT

public:
    explicit IsoDelegate(QObject* parent) : ColumnComboDelegate(parent) {}

protected:
    void Fill(QComboBox* box) const override;
    Match LoadBy() const override { return Match::DisplayText; }
    Write WriteAs() const override { return Write::TextAsEdit; }
};

// The four RED decode settings offered by their names, written by name.
class RedNamesDelegate : public ColumnComboDelegate {
    Q_OBJECT

public:
    RedNamesDelegate(QObject* parent, bool (*names)(std::map<unsigned int, std::wstring>&));

protected:
    void Fill(QComboBox* box) const override;
    Match LoadBy() const override { return Match::DisplayText; }
    Write WriteAs() const override { return Write::TextAsDisplay; }

private:
    bool (*m_pNames)(std::map<unsigned int, std::wstring>&);
};

class RedResolutionDelegate : public RedNamesDelegate {
    Q_OBJECT
public:
    explicit RedResolutionDelegate(QObject* parent);
};
class ChromaDelegate : public RedNamesDelegate {
    Q_OBJECT
public:
    explicit ChromaDelegate(QObject* parent);
};
class DebayerDelegate : public RedNamesDelegate {
    Q_OBJECT
public:
    explicit DebayerDelegate(QObject* parent);
};
class OLPFDelegate : public RedNamesDelegate {
    Q_OBJECT
public:
    explicit OLPFDelegate(QObject* parent);
};

// The current project's LUTs, written by name.
class LUTDelegate : public ColumnComboDelegate {
    Q_OBJECT

public:
    explicit LUTDelegate(QObject* parent) : ColumnComboDelegate(parent) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

protected:
    void Fill(QComboBox* box) const override;
    void Refill(QComboBox* box) const override;
    Match LoadBy() const override { return Match::DisplayText; }
    Write WriteAs() const override { return Write::TextAsDisplay; }
};

// A combo whose choice also ends the edit.
class AbstractComboBoxDelegate : public ColumnComboDelegate {
    Q_OBJECT

public:
    explicit AbstractComboBoxDelegate(QObject* parent) : ColumnComboDelegate(parent) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    virtual bool FillComboBox(QComboBox* box) = 0;

protected:
    Match LoadBy() const override { return Match::ItemData; }
    Write WriteAs() const override { return Write::ItemDataAsEdit; }

protected Q_SLOTS:
    void ComboEditorActivated(const QString& in_Text) override;
};

class StereoDelegate : public AbstractComboBoxDelegate {
    Q_OBJECT

public:
    explicit StereoDelegate(QObject* parent) : AbstractComboBoxDelegate(parent) {}
    bool FillComboBox(QComboBox* box) override;

protected:
    void Fill(QComboBox* box) const override;
};

// A line edit whose text must match a pattern as a whole, loaded with the
// cell's display text and written with the edit role.
class ValidatedLineDelegate : public CellEditorDelegate {
    Q_OBJECT

public:
    ValidatedLineDelegate(QObject* parent, int maxLength, const QString& pattern);
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

private:
    int m_MaxLength;
    // Shared by every editor the delegate makes.
    QRegularExpressionValidator* m_pValidator;
};

// A start timecode: 8 to 11 digits and separators, the last one ':' or ';'.
class TimecodeDelegate : public ValidatedLineDelegate {
    Q_OBJECT

public:
    explicit TimecodeDelegate(QObject* parent);
    // A timecode the cell refuses (a field outside its domain) is told, and the
    // cell keeps its value.
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
};

// A tape, clip or project name: 1 to 260 characters, none of / \ : * ? " < > | .
class TapeNameDelegate : public ValidatedLineDelegate {
    Q_OBJECT

public:
    explicit TapeNameDelegate(QObject* parent);
    // Writes the trimmed text; a text of blanks only is not written.
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
};

// The parser settings file, chosen among the extensions the cell names.
class ParserFileSettingsDelegate : public CellEditorDelegate {
    Q_OBJECT

public:
    explicit ParserFileSettingsDelegate(QObject* parent) : CellEditorDelegate(parent) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
};

// Replaces the box's items with the current project's LUT names, each once, in
// the order of the project's LUT collection.
void FillLUTNameComboBox(QComboBox* box);

// Puts the delegate of each editable column on the view: per column for the
// groups table, per row for the detail view. The delegates are the parent's.
void InstallColumnDelegates(QAbstractItemView* view, const GroupCollectionModel* model, QObject* parent, bool byRow);

// The keys that start an edit in the collection's views, as in any Qt table:
// F2, a double click or typing; moving the current cell opens no editor.
constexpr int kCollectionEditTriggers =
    QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed;
// Return or Enter on a current cell that takes an edit opens its editor, as F2
// does; true when the key was used so.
bool EditCurrentOnEnter(QAbstractItemView* view, QKeyEvent* event);
// Writes what the open editors of the item views in the widget's window (its
// docks too, floating or not) hold into their cells and closes them, as leaving
// the cell does, and tells at once the values the cells refused. An editor whose
// text its validator refuses (a key number's empty foot or offset too) stays
// open with the focus, and the status bar says so. A command that reads the rows calls it first, so that it acts on what the
// user sees, and goes on only on true: nothing was refused or left open.
bool CommitOpenEditors(QWidget* widget);
