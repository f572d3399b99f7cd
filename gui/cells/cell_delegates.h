// Item delegates that give the program's views their cell editors: combo boxes
// for presets, justifications, font heights and model-supplied choices, spin
// boxes, a font chooser, a check box, and the key-number and folder editors.
// Delegates that commit on every change disconnect their editor while loading
// it, so that loading never commits.
#pragma once

#include <QItemDelegate>
#include <QString>

#include <functional>

class QComboBox;

// The base of the delegates that make their own editor: the editor covers the cell.
class CellEditorDelegate : public QItemDelegate {
    Q_OBJECT

public:
    explicit CellEditorDelegate(QObject* parent) : QItemDelegate(parent) {}
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

protected:
    // Delete, Backspace and Select All (Ctrl+A) pressed in an open editor are the
    // editor's, never the window's shortcuts (Delete Transcode, Select All Groups):
    // a list takes them as nothing. A text its cell cannot take, left by a click
    // elsewhere, is told as a refused value is.
    bool eventFilter(QObject* object, QEvent* event) override;
};

// Keeps the editing keys of an open editor (Delete, Backspace, Select All) from the
// window's shortcuts, and from the view beneath a list that has no use for them;
// true when the event is taken so.
bool KeepEditorKeys(QEvent* event);

class ComboBoxDelegate : public CellEditorDelegate {
    Q_OBJECT

public:
    explicit ComboBoxDelegate(QObject* parent);

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    // Writes the current item's data (Qt::UserRole) with the edit role.
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

protected Q_SLOTS:
    // Commits the sending combo box at once.
    virtual void ComboEditorActivated(const QString& in_Text);

};

class BurnInDelegate : public ComboBoxDelegate {
    Q_OBJECT

public:
    explicit BurnInDelegate(QObject* parent);
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
};

class JustifyHDelegate : public ComboBoxDelegate {
    Q_OBJECT

public:
    explicit JustifyHDelegate(QObject* parent);
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
};

class JustifyVDelegate : public ComboBoxDelegate {
    Q_OBJECT

public:
    explicit JustifyVDelegate(QObject* parent);
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
};

// Font heights: whole numbers from 1 to 999, offered from the standard sizes.
class FontHeightDelegate : public ComboBoxDelegate {
    Q_OBJECT

public:
    explicit FontHeightDelegate(QObject* parent);
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
};

// The choices the model lists for the cell in EditorHintRole, in that order.
class SpecializedComboBoxDelegate : public ComboBoxDelegate {
    Q_OBJECT

public:
    explicit SpecializedComboBoxDelegate(QObject* parent);
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    // Writes the current text with the edit role.
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

protected:
    bool eventFilter(QObject* object, QEvent* event) override;

private Q_SLOTS:
    // Commits an entry chosen from the open list; a step through the closed list
    // (the arrow keys, typing, the wheel) is committed when the editor closes.
    void ComboEditorActivated(const QString& in_Text) override;
};

class SpinBoxDelegate : public CellEditorDelegate {
    Q_OBJECT

public:
    explicit SpinBoxDelegate(QObject* parent);
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

private Q_SLOTS:
    void on_ValueChanged(int value);
};

class PercentDelegate : public SpinBoxDelegate {
    Q_OBJECT

public:
    explicit PercentDelegate(QObject* parent);
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
};

// "prefix-foot+offset" in a three-field editor.
class KeyNumberDelegate : public CellEditorDelegate {
    Q_OBJECT

public:
    explicit KeyNumberDelegate(QObject* parent);
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
};

// The name of the cell an editor of the delegate stands over, as its view's
// header gives it.
QString EditedCellTitle(const QAbstractItemDelegate* delegate, const QWidget* editor, const QModelIndex& index);
// Tells the user that the value typed into the cell's editor (made by delegate)
// was refused, with the domain the model gives for the cell in EditorHintRole and
// the value the cell keeps. The message waits until the editor has closed, or
// until TellRefusedValues.
void TellRefusedValue(const QAbstractItemDelegate* delegate, QWidget* editor, const QModelIndex& index,
                      const QString& typed);
// Tells it at once, while the editor still shows the text: for an editor the
// focus has left, which no longer commits.
void TellRefusedValueNow(const QAbstractItemDelegate* delegate, QWidget* editor, const QModelIndex& index,
                         const QString& typed);
// A refusal the user has already answered or been told of: told no more, it
// keeps the next command that commits the open editors from starting.
void NoteRefusedValue(QWidget* editor);
// Tells at once the refusals still waiting to be told; true when there were any.
// A command that commits the open editors calls it before it starts, so that no
// refusal opens its message under the command's own wait.
bool TellRefusedValues();

class FolderDelegate : public CellEditorDelegate {
    Q_OBJECT

public:
    explicit FolderDelegate(QObject* parent);
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
};

// A font chooser; a font this system cannot match exactly falls back to the
// system's fixed-pitch font.
class FontDelegate : public CellEditorDelegate {
    Q_OBJECT

public:
    explicit FontDelegate(QObject* parent);
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

    const QString& DefaultFontFamily() const { return m_DefaultFontFamily; }

private Q_SLOTS:
    void ComboEditorActivated(const QString& in_Text);
    void currentFontChanged(const QFont& font);

private:
    QString m_DefaultFontFamily;
};

// A check box that commits on every toggle and paints only the check mark.
class BooleanFlagDelegate : public CellEditorDelegate {
    Q_OBJECT

public:
    explicit BooleanFlagDelegate(QObject* parent);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

private Q_SLOTS:
    void OnCheckBoxStateChanged();
};

// Runs load with the box's textActivated disconnected from the receiver's slot
// ComboEditorActivated(QString), then connects it again, so that exactly one
// connection exists and loading commits nothing. False when reconnecting failed.
bool LoadComboWithoutCommit(QComboBox* box, const QObject* receiver, const std::function<void()>& load);
// The index of the item whose data (Qt::UserRole) equals the value, -1 when none.
int FindComboData(const QComboBox* box, const QVariant& value);

// The width of a sample text in a font and that font's height.
QSize SampleTextSize(const QFont& font, const QString& sample);
