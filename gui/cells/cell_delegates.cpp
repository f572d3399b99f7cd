/*
 * Supplies the editors for table cells and carries values between an editor widget and the model.
 * The view has a delegate create an editor, load it with setEditorData and store it with
 * setModelData, which a commitData signal also triggers while the editor stays open. Editors that
 * commit on a change have that signal cut during loading and connected again afterwards. Texts
 * that a cell refuses go into one queue shared by the delegates, told to the user once the event
 * loop runs again or when TellRefusedValues is called directly.
 */
#include "cells/cell_delegates.h"

#include "cells/custom_editors.h"
#include "collection/collection_columns.h"
#include "common/app_utils.h"
#include "common/prompt.h"

#include <quaymark/burnin_group.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFontComboBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpression>
#include <QSpinBox>
#include <QPointer>
#include <QTimer>

#include <vector>


QSize SampleTextSize(const QFont& font, const QString& sample)
{
    const QFontMetrics metrics(font);
    return QSize(metrics.horizontalAdvance(sample), metrics.height());
}

// Runs the load with the box's commit signal cut, then connects it. A view loads an editor again
// whenever its cell changes, so the disconnect also keeps connections from piling up: with two,
// one choice would commit twice. On the first load there is nothing to disconnect, which does no
// harm. The slot is found by name in the receiver's own class, so the receiver needs a slot
// ComboEditorActivated(QString) but no common base class; FontDelegate relies on this. Returns
// whether the new connection was made.
bool LoadComboWithoutCommit(QComboBox* box, const QObject* receiver, const std::function<void()>& load)
{
    QObject::disconnect(box, SIGNAL(textActivated(QString)), receiver, SLOT(ComboEditorActivated(QString)));
    load();
    return static_cast<bool>(
        QObject::connect(box, SIGNAL(textActivated(QString)), receiver, SLOT(ComboEditorActivated(QString))));
}

// Gives the first entry whose user data equals the value, or -1, which setCurrentIndex takes as no
// selection.
int FindComboData(const QComboBox* box, const QVariant& value)
{
    for (int i = 0; i < box->count(); ++i) {
        if (box->itemData(i, Qt::UserRole) == value)
            return i;
    }
    return -1;
}

namespace {

// The width of the sample in the application font (a default view-item
// option's), the height of the cell's font.
QSize DefaultOptionSampleSize(const QStyleOptionViewItem& option, const QString& sample)
{
    const QStyleOptionViewItem defaults;
    return QSize(QFontMetrics(defaults.font).horizontalAdvance(sample), QFontMetrics(option.font).height());
}

QComboBox* AlphabeticalCombo(QWidget* parent)
{
    auto* box = new QComboBox(parent);
    box->setInsertPolicy(QComboBox::InsertAlphabetically);
    return box;
}

} // namespace

// The editor covers the whole cell, where QItemDelegate would fit it to the area of the cell's
// text.
void CellEditorDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                              const QModelIndex&) const
{
    editor->setGeometry(option.rect);
}

// Keeps plain Delete, Backspace and Select All with the open editor. Qt first sends a key as
// ShortcutOverride; accepting that makes it arrive as an ordinary key press instead of firing a
// window shortcut. The keypad flag is masked out, so Delete on the keypad counts too, while
// Shift+Delete does not. A true result means the event is consumed and must go no further.
bool KeepEditorKeys(QEvent* event)
{
    if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress)
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool editKey = ((key->key() == Qt::Key_Delete || key->key() == Qt::Key_Backspace) &&
                          (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) ||
                         key->matches(QKeySequence::SelectAll);
    if (editKey && event->type() == QEvent::ShortcutOverride) {
        event->accept();
        return true;
    }
    // A list has no text to delete or select: it keeps the key from its view,
    // which would hand it on to the window or select the view's rows.
    const auto* box = qobject_cast<QComboBox*>(QApplication::focusWidget());
    return editKey && box && !box->isEditable();
}

// Handles the keys first, then a focus loss that would drop a text the validator refuses. Whatever
// concerns neither goes to QItemDelegate unchanged, including a line without a validator or with
// acceptable text.
bool CellEditorDelegate::eventFilter(QObject* object, QEvent* event)
{
    if (KeepEditorKeys(event))
        return true;
    // A line whose text its validator cannot take is closed by the view, unwritten,
    // when the focus leaves it for another cell or view: the user is told so.
    auto* line = event->type() == QEvent::FocusOut ? qobject_cast<QLineEdit*>(object) : nullptr;
    if (!line || !line->validator() || line->hasAcceptableInput())
        return QItemDelegate::eventFilter(object, event);
    // A message runs its own event loop, in which the view may delete the editor or the model may
    // change its rows. The guarded pointer and the persistent index below survive both, and the
    // text is copied while the line surely exists.
    const QPointer<QLineEdit> editor = line;
    const QString typed = line->text();
    // An editor's parent is the view's viewport, and the viewport's parent is the view itself.
    auto* view = line->parentWidget() ? qobject_cast<QAbstractItemView*>(line->parentWidget()->parentWidget())
                                      : nullptr;
    const QPersistentModelIndex index =
        view && line->isVisible() ? view->indexAt(line->geometry().center()) : QModelIndex();
    // Left for another widget of its window (a click on another row or view), the
    // editor still shows the text while the user is told; the view closes it after.
    const QWidget* focus = QApplication::focusWidget();
    // An emptied line passes without a message here and below, as there is no text to report.
    if (focus && focus != line && focus->window() == line->window() && index.isValid() && !typed.isEmpty()) {
        TellRefusedValueNow(this, line, index, typed);
        // If the editor went away during the message, the event has no object left to be handled
        // for and stops here.
        return editor ? QItemDelegate::eventFilter(object, event) : true;
    }
    // Here the base class acts first, since only afterwards is it known whether the editor was
    // closed. If it stays open, nothing is told: the user can still correct the text.
    const bool taken = QItemDelegate::eventFilter(object, event);
    const bool closed = !editor || !editor->isVisible() || (view && view->indexWidget(index) != editor);
    if (closed && editor && index.isValid() && !typed.isEmpty())
        TellRefusedValue(this, editor, index, typed);
    return taken;
}

// ---------------------------------------------------------------- combo boxes

ComboBoxDelegate::ComboBoxDelegate(QObject* parent) : CellEditorDelegate(parent) {}

// The hint comes from a fixed sample and not from the cell's value, so a column keeps its width
// whatever its rows hold.
QSize ComboBoxDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    return DefaultOptionSampleSize(option, QStringLiteral("12345678901234"));
}

QWidget* ComboBoxDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const
{
    return new QComboBox(parent);
}

// Stores the entry's user data, not its label, so subclasses that use this must fill the box with
// data. With no entry selected the model receives an invalid variant.
void ComboBoxDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    auto* box = qobject_cast<QComboBox*>(editor);
    if (box)
        model->setData(index, box->currentData(Qt::UserRole), Qt::EditRole);
}


// Applies a choice at once, without waiting for the editor to close. sender() names the box only
// while its signal is being handled, so this has to run as a directly connected slot or be called
// from one.
void ComboBoxDelegate::ComboEditorActivated(const QString&)
{
    if (auto* box = qobject_cast<QComboBox*>(sender()))
        Q_EMIT commitData(box);
}

BurnInDelegate::BurnInDelegate(QObject* parent) : ComboBoxDelegate(parent) {}

QWidget* BurnInDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const
{
    QComboBox* box = AlphabeticalCombo(parent);
    Q_ASSERT_X(box, "BurnInDelegate::createEditor", "l_Editor");
    return box;
}

// The preset list is filled on each load rather than in createEditor, and the cell's preset is
// then selected by its name. A cell that holds no preset, or a null one, leaves the selection as
// the filling left it.
void BurnInDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    auto* box = qobject_cast<QComboBox*>(editor);
    if (!box)
        return;
    // The connection is made outside the assertion, because Q_ASSERT_X drops its condition in
    // builds without assertions. The variable is then unused, hence the attribute.
    [[maybe_unused]] const bool connected = LoadComboWithoutCommit(box, this, [&] {
        AppUtils::FillBurnInPresetCombo(box);
        const QVariant value = index.data(Qt::EditRole);
        if (value.userType() != AppUtils::BurnInPresetMetaType())
            return;
        const auto preset = value.value<Quaymark::QZBurnInPresetPtr>();
        if (preset)
            box->setCurrentIndex(box->findText(QString::fromStdWString(preset->GetName()), Qt::MatchExactly));
    });
    Q_ASSERT_X(connected, "BurnInDelegate::setEditorData", "l_Connected");
}

namespace {

// One entry per justification, in ascending value order, the value as item data.
template <class Justify> QComboBox* JustifyCombo(QWidget* parent, const QMap<int, QString>& names)
{
    auto* box = new QComboBox(parent);
    for (auto it = names.cbegin(); it != names.cend(); ++it)
        box->addItem(it.value(), QVariant::fromValue(static_cast<Justify>(it.key())));
    return box;
}

// Selects the entry named after the cell's edit-role justification.
template <class Justify>
void SelectJustifyName(QComboBox* box, const QModelIndex& index, const QMap<int, QString>& names)
{
    const int value = index.data(Qt::EditRole).value<Justify>();
    box->setCurrentIndex(box->findText(names.value(value), Qt::MatchExactly));
}

} // namespace

JustifyHDelegate::JustifyHDelegate(QObject* parent) : ComboBoxDelegate(parent)
{
    qRegisterMetaType<Quaymark::BI_JUSTIFY_H>("Quaymark::BI_JUSTIFY_H");
}

QWidget* JustifyHDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const
{
    return JustifyCombo<Quaymark::BI_JUSTIFY_H>(parent, AppUtils::GetHorizontalJustifyNames());
}

void JustifyHDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    auto* box = qobject_cast<QComboBox*>(editor);
    if (!box)
        return;
    [[maybe_unused]] const bool connected = LoadComboWithoutCommit(box, this, [&] {
        SelectJustifyName<Quaymark::BI_JUSTIFY_H>(box, index, AppUtils::GetHorizontalJustifyNames());
        // The display text decides when it names an entry.
        const int byText = box->findText(index.data(Qt::DisplayRole).toString(), Qt::MatchExactly);
        // Without such an entry, the choice made by value above stands.
        if (byText >= 0)
            box->setCurrentIndex(byText);
    });
    Q_ASSERT_X(connected, "JustifyHDelegate::setEditorData", "l_Connected");
}

JustifyVDelegate::JustifyVDelegate(QObject* parent) : ComboBoxDelegate(parent)
{
    qRegisterMetaType<Quaymark::BI_JUSTIFY_V>("Quaymark::BI_JUSTIFY_V");
}

QWidget* JustifyVDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const
{
    return JustifyCombo<Quaymark::BI_JUSTIFY_V>(parent, AppUtils::GetVerticalJustifyNames());
}

void JustifyVDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    auto* box = qobject_cast<QComboBox*>(editor);
    if (!box)
        return;
    [[maybe_unused]] const bool connected = LoadComboWithoutCommit(
        box, this, [&] { SelectJustifyName<Quaymark::BI_JUSTIFY_V>(box, index, AppUtils::GetVerticalJustifyNames()); });
    Q_ASSERT_X(connected, "JustifyVDelegate::setEditorData", "l_Connected");
}

FontHeightDelegate::FontHeightDelegate(QObject* parent) : ComboBoxDelegate(parent) {}

QSize FontHeightDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    return DefaultOptionSampleSize(option, QStringLiteral("1234567"));
}

QWidget* FontHeightDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const
{
    auto* box = new QComboBox(parent);
    box->setEditable(true);
    for (int size : QFontDatabase::standardSizes())
        box->addItem(QString::number(size), size);
    // A height is a whole number of points; fractions, signs and exponents are kept out.
    box->lineEdit()->setValidator(new QIntValidator(1, 999, box));
    // Without this the box would complete a typed 1 to the first listed size that begins with it,
    // and a height of 1 would be hard to enter.
    box->setCompleter(nullptr);
    box->lineEdit()->selectAll();
    return box;
}

void FontHeightDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    auto* box = qobject_cast<QComboBox*>(editor);
    if (!box)
        return;
    [[maybe_unused]] const bool connected = LoadComboWithoutCommit(box, this, [&] {
        const QString text = index.data(Qt::EditRole).toString();
        // A height outside the list gives -1, which also clears the line. The text is therefore
        // set after the index: a cell with 13 selects no entry but still shows 13.
        box->setCurrentIndex(box->findText(text, Qt::MatchExactly));
        box->lineEdit()->setText(text);
        box->lineEdit()->selectAll();
    });
    Q_ASSERT_X(connected, "FontHeightDelegate::setEditorData", "l_Connected");
}

// Takes the text of the line and not the entry's data, since a typed height need not be in the
// list. An empty line or 0 fails the validator's range of 1 to 999 and leaves the cell as it was.
// The line exists only because createEditor makes the box editable.
void FontHeightDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    auto* box = qobject_cast<QComboBox*>(editor);
    if (box && box->lineEdit()->hasAcceptableInput())
        model->setData(index, box->lineEdit()->text(), Qt::EditRole);
}

SpecializedComboBoxDelegate::SpecializedComboBoxDelegate(QObject* parent) : ComboBoxDelegate(parent) {}

// The cell itself supplies the choices, as a string list under Qt::UserRole + 1. They are read
// once, when the editor is made; a later load only moves the selection.
QWidget* SpecializedComboBoxDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                                   const QModelIndex& index) const
{
    QComboBox* box = AlphabeticalCombo(parent);
    Q_ASSERT_X(box, "SpecializedComboBoxDelegate::createEditor", "l_Editor");
    // Added by code, so the alphabetical policy keeps the model's order.
    box->addItems(index.data(Qt::UserRole + 1).toStringList());
    return box;
}

void SpecializedComboBoxDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    auto* box = qobject_cast<QComboBox*>(editor);
    if (!box)
        return;
    [[maybe_unused]] const bool connected = LoadComboWithoutCommit(box, this, [&] {
        box->setCurrentIndex(box->findText(index.data(Qt::DisplayRole).toString(), Qt::MatchExactly));
    });
    Q_ASSERT_X(connected, "SpecializedComboBoxDelegate::setEditorData", "l_Connected");
}

// Stores the text because the entries were added without user data; the inherited method would
// hand the model an invalid variant.
void SpecializedComboBoxDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                               const QModelIndex& index) const
{
    if (auto* box = qobject_cast<QComboBox*>(editor))
        model->setData(index, box->currentText(), Qt::EditRole);
}

namespace {

// Set on a box while it handles a key or a turn of the wheel.
const char* const kSteppingProperty = "tovalineStepping";

} // namespace

// Runs before the box sees the event, so the mark is already set when the box reports the entry it
// has stepped to. ComboEditorActivated then skips the commit, and the entry the box rests on is
// stored when the view next commits the editor.
bool SpecializedComboBoxDelegate::eventFilter(QObject* object, QEvent* event)
{
    // Each entry a step passes would otherwise be applied in turn (a preset's
    // change re-reads the row's start at its rate): only the one the user stops
    // at is. The mark lasts while the box handles the event.
    auto* box = qobject_cast<QComboBox*>(object);
    if (box && (event->type() == QEvent::KeyPress || event->type() == QEvent::Wheel) &&
        !box->property(kSteppingProperty).toBool()) {
        box->setProperty(kSteppingProperty, true);
        // The zero delay clears the mark once control is back in the event loop. The box is the
        // timer's context, so a box deleted earlier is not touched. The test for the mark above
        // keeps further events from queueing a timer each.
        QTimer::singleShot(0, box, [box] { box->setProperty(kSteppingProperty, false); });
    }
    return ComboBoxDelegate::eventFilter(object, event);
}

// A choice made without a marked key or wheel event still commits at once through the base slot.
void SpecializedComboBoxDelegate::ComboEditorActivated(const QString& in_Text)
{
    auto* box = qobject_cast<QComboBox*>(sender());
    if (box && box->property(kSteppingProperty).toBool())
        return;
    ComboBoxDelegate::ComboEditorActivated(in_Text);
}

// ---------------------------------------------------------------- spin boxes

SpinBoxDelegate::SpinBoxDelegate(QObject* parent) : CellEditorDelegate(parent) {}

QSize SpinBoxDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    return DefaultOptionSampleSize(option, QStringLiteral("12345678"));
}

QWidget* SpinBoxDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const
{
    auto* box = new QSpinBox(parent);
    box->setRange(0, 99);
    return box;
}

void SpinBoxDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    auto* box = qobject_cast<QSpinBox*>(editor);
    if (!box)
        return;
    // setValue emits valueChanged even when called from code, so with the slot connected a mere
    // load would commit the value back to the model.
    QObject::disconnect(box, &QSpinBox::valueChanged, this, &SpinBoxDelegate::on_ValueChanged);
    // A new spin box holds 0, so its first load selects the number and typing replaces it. Later
    // loads must not select again: typing 25 commits 2 first, and if the reload selected that 2,
    // the 5 would replace it instead of following it.
    const bool fresh = box->value() == 0;
    box->setValue(index.data(Qt::EditRole).toInt());
    if (fresh)
        box->selectAll();
    [[maybe_unused]] const bool connected =
        static_cast<bool>(connect(box, &QSpinBox::valueChanged, this, &SpinBoxDelegate::on_ValueChanged));
    Q_ASSERT_X(connected, "SpinBoxDelegate::setEditorData", "l_Connected");
}

void SpinBoxDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    if (auto* box = qobject_cast<QSpinBox*>(editor)) {
        // Takes in text that is typed but not yet turned into a value; otherwise value() could
        // still give the previous number.
        box->interpretText();
        model->setData(index, box->value(), Qt::EditRole);
    }
}


// Commits each change while the editor stays open, so typing 25 over a selected number stores 2
// and then 25.
void SpinBoxDelegate::on_ValueChanged(int)
{
    if (auto* box = qobject_cast<QSpinBox*>(sender()))
        Q_EMIT commitData(box);
}

PercentDelegate::PercentDelegate(QObject* parent) : SpinBoxDelegate(parent) {}

// The cast is sound because the base method called by name creates a QSpinBox. Raising the maximum
// makes the range 0 to 100, and the suffix is display only: value() gives the plain number to the
// model.
QWidget* PercentDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                       const QModelIndex& index) const
{
    auto* box = static_cast<QSpinBox*>(SpinBoxDelegate::createEditor(parent, option, index));
    box->setMaximum(100);
    box->setSuffix(QStringLiteral(" %"));
    return box;
}

// ---------------------------------------------------------------- key number, folder

KeyNumberDelegate::KeyNumberDelegate(QObject* parent) : CellEditorDelegate(parent) {}

QSize KeyNumberDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    const QStyleOptionViewItem defaults;
    return SampleTextSize(defaults.font, tr("___12345678___ABCD___12__"));
}

QWidget* KeyNumberDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const
{
    auto* editor = new CustomKeyNumberEditor(parent);
    Q_ASSERT_X(editor, "KeyNumberDelegate::createEditor", "l_Editor");
    return editor;
}

// Splits the shown text at each run of characters that are not word characters, so
// ABCD1234-5678+09 loads as ABCD1234, 5678 and 09. An underscore counts as a word character and
// does not split. Empty parts are dropped, so leading or doubled separators shift no field.
void KeyNumberDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    static const QRegularExpression s_separators(QStringLiteral("\\W+"), QRegularExpression::UseUnicodePropertiesOption);
    if (auto* keyNumber = qobject_cast<CustomKeyNumberEditor*>(editor))
        keyNumber->SetValue(index.data(Qt::DisplayRole).toString().split(s_separators, Qt::SkipEmptyParts));
}

// Joins the first three parts in the form that setEditorData splits: ABCD1234, 5678 and 09 become
// ABCD1234-5678+09. A missing part becomes an empty text. All three go into one arg call, so a
// percent sign in one part is not taken as a place for the next. If the model returns false, the
// joined text is reported as refused.
void KeyNumberDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    auto* keyNumber = qobject_cast<CustomKeyNumberEditor*>(editor);
    if (!keyNumber)
        return;
    const QStringList parts = keyNumber->GetValue().toStringList();
    const QString text = tr("%1-%2+%3").arg(parts.value(0), parts.value(1), parts.value(2));
    if (!model->setData(index, text, Qt::EditRole))
        TellRefusedValue(this, editor, index, text);
}

namespace {

// The fields of a value as typed or shown: blanks dropped, split at every other
// character that is no letter or digit, each field without its leading zeros.
QStringList ValueFields(QString text)
{
    static const QRegularExpression s_blanks(QStringLiteral("\\s+"));
    static const QRegularExpression s_separators(QStringLiteral("[^0-9A-Za-z]+"));
    text.remove(s_blanks);
    QStringList fields = text.split(s_separators, Qt::SkipEmptyParts);
    for (QString& field : fields) {
        // The size test keeps the last digit, so 00 becomes 0 and not an empty field. Thus 01:00
        // and 1:0 both give the fields 1 and 0 and count as the same value.
        while (field.size() > 1 && field.front() == QLatin1Char('0'))
            field.remove(0, 1);
    }
    return fields;
}

} // namespace

namespace {

// One refused edit waiting to be told. An empty text marks a refusal that shows no message but
// still counts in the result of TellRefusedValues. The widget is held by a guarded pointer, as its
// view may be gone before the message appears.
struct PendingRefusal {
    QPointer<QWidget> near;
    QString title;
    QString text;
};

// One list serves all delegates, created on first use. It has no lock, so it belongs to the GUI
// thread.
std::vector<PendingRefusal>& PendingRefusals()
{
    static std::vector<PendingRefusal> refusals;
    return refusals;
}

} // namespace

QString EditedCellTitle(const QAbstractItemDelegate* delegate, const QWidget* editor, const QModelIndex& index)
{
    // A view that shows a row for each value (the detail pane) names it in its
    // vertical header; a table in its column's.
    const auto* view = editor->parentWidget() ? qobject_cast<QAbstractItemView*>(editor->parentWidget()->parentWidget())
                                              : nullptr;
    const bool byRow = view && view->itemDelegateForRow(index.row()) == delegate;
    return index.model()
        ->headerData(byRow ? index.row() : index.column(), byRow ? Qt::Vertical : Qt::Horizontal)
        .toString();
}

namespace {

// What the user is told of a refused text; empty where the cell refuses its own
// value again as no change, which is nothing to tell.
QString RefusalText(const QModelIndex& index, const QString& typed)
{
    const QString kept = index.data(Qt::DisplayRole).toString();
    // If the cell keeps 01:00 and the user typed 1:0, the fields agree and no message is due.
    if (ValueFields(typed) == ValueFields(kept))
        return QString();
    const QString domain = index.data(EditorHintRole).toString();
    // Both values go into one arg call, so a %2 within the typed text stays as typed.
    QString text = domain.isEmpty() ? QObject::tr("%1 is refused.").arg(typed)
                                    : QObject::tr("%1 is refused: %2.").arg(typed, domain);
    return text + QLatin1Char(' ') +
           (kept.isEmpty() ? QObject::tr("The cell stays empty.") : QObject::tr("The cell keeps %1.").arg(kept));
}

} // namespace

// Shows the message before returning, while the editor is still open. Events run meanwhile and may
// delete the editor, so a caller must check it before using it again.
void TellRefusedValueNow(const QAbstractItemDelegate* delegate, QWidget* editor, const QModelIndex& index,
                         const QString& typed)
{
    const QString text = RefusalText(index, typed);
    if (!text.isEmpty())
        Prompts().Message(QMessageBox::Warning, editor->parentWidget(), EditedCellTitle(delegate, editor, index), text,
                          QMessageBox::Ok);
}

void TellRefusedValue(const QAbstractItemDelegate* delegate, QWidget* editor, const QModelIndex& index,
                      const QString& typed)
{
    // Title and text are made now, since the editor, its view and the index may no longer be
    // usable when the message is shown.
    const QString title = EditedCellTitle(delegate, editor, index);
    const QString text = RefusalText(index, typed);
    if (text.isEmpty())
        return;
    // Told once the editor has closed: a message shown while the editor commits
    // would take its focus and have it commit a second time.
    // One telling takes every refusal waiting, so one is asked for the first.
    const bool first = PendingRefusals().empty();
    PendingRefusals().push_back({editor->parentWidget(), title, text});
    if (first)
        QTimer::singleShot(0, qApp, [] { TellRefusedValues(); });
}

// Records a refusal the user already knows of. It gets an empty text, so no message follows, yet a
// TellRefusedValues call made before the timer fires still returns true.
void NoteRefusedValue(QWidget* editor)
{
    // Kept only for a command that commits now: a commit of its own leaves none behind.
    const bool first = PendingRefusals().empty();
    PendingRefusals().push_back({editor->parentWidget(), QString(), QString()});
    if (first)
        QTimer::singleShot(0, qApp, [] { TellRefusedValues(); });
}

// Shows the waiting messages and returns whether anything was refused, silent entries included. A
// caller that has just committed an editor can call it directly to learn the outcome; the timer
// then finds an empty list and does nothing.
bool TellRefusedValues()
{
    std::vector<PendingRefusal> refusals;
    // The list is emptied before the first message, because each message runs an event loop in
    // which new refusals may arrive. Those enter an empty list and so start a timer of their own,
    // and the loop below never walks a vector that is growing.
    refusals.swap(PendingRefusals());
    for (const PendingRefusal& refusal : refusals)
        if (!refusal.text.isEmpty())
            Prompts().Message(QMessageBox::Warning, refusal.near, refusal.title, refusal.text, QMessageBox::Ok);
    return !refusals.empty();
}


FolderDelegate::FolderDelegate(QObject* parent) : CellEditorDelegate(parent) {}

QSize FolderDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    return SampleTextSize(option.font, tr("123456789012345678901234"));
}

QWidget* FolderDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const
{
    return new CustomFileOrFolderEditor(parent, QString(), QString());
}

void FolderDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    auto* folder = qobject_cast<CustomFileOrFolderEditor*>(editor);
    Q_ASSERT_X(folder && folder->IsFolderEditor(), "FolderDelegate::setEditorData", "l_FolderEditor");
    // The value is loaded from the display role, so the editor starts with the folder as the cell
    // shows it.
    if (folder)
        folder->SetValue(index.data(Qt::DisplayRole));
}

void FolderDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    // A folder the cell does not take (its making declined or failed, which the
    // user has answered or been told) keeps a command waiting on the edit from starting.
    auto* folder = qobject_cast<CustomFileOrFolderEditor*>(editor);
    if (folder && !model->setData(index, folder->GetValue(), Qt::EditRole))
        NoteRefusedValue(editor);
}


// ---------------------------------------------------------------- font

FontDelegate::FontDelegate(QObject* parent)
    : CellEditorDelegate(parent)
    , m_DefaultFontFamily(QFontInfo(QFontDatabase::systemFont(QFontDatabase::FixedFont)).family())
{
}

QSize FontDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    return DefaultOptionSampleSize(option, QStringLiteral("12345678901234567890"));
}

QWidget* FontDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const
{
    auto* box = new QFontComboBox(parent);
    // Fonts available only as bitmaps at fixed sizes are not offered.
    box->setFontFilters(QFontComboBox::ScalableFonts);
    box->setWritingSystem(QFontDatabase::Any);
    return box;
}

void FontDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    auto* box = qobject_cast<QFontComboBox*>(editor);
    if (!box)
        return;
    // setCurrentFont emits currentFontChanged when called from code. With the slot connected,
    // loading a cell whose font is not installed would at once replace it with the default family.
    // The signal is connected again only after the load.
    QObject::disconnect(box, &QFontComboBox::currentFontChanged, this, &FontDelegate::currentFontChanged);
    [[maybe_unused]] const bool connected = LoadComboWithoutCommit(box, this, [&] {
        box->setCurrentFont(index.data(Qt::EditRole).value<QFont>());
        if (box->lineEdit())
            box->lineEdit()->selectAll();
    });
    Q_ASSERT_X(connected, "FontDelegate::setEditorData", "l_Connected");
    [[maybe_unused]] const bool fontConnected =
        static_cast<bool>(connect(box, &QFontComboBox::currentFontChanged, this, &FontDelegate::currentFontChanged));
    Q_ASSERT_X(fontConnected, "FontDelegate::setEditorData", "l_Connected");
}

void FontDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    // The font is stored whole, as a QFont and not as a family name, matching what setEditorData
    // reads.
    if (auto* box = qobject_cast<QFontComboBox*>(editor))
        model->setData(index, box->currentFont(), Qt::EditRole);
}


void FontDelegate::ComboEditorActivated(const QString&)
{
    if (auto* box = qobject_cast<QFontComboBox*>(sender()))
        Q_EMIT commitData(box);
}

// Corrects a choice that the installed fonts cannot match exactly, such as a family name typed by
// hand, by falling back to the system's fixed-width family. It only changes the box; the cell is
// written by a commit.
void FontDelegate::currentFontChanged(const QFont& font)
{
    auto* box = qobject_cast<QFontComboBox*>(sender());
    if (!box || font.exactMatch())
        return;
    box->setCurrentFont(QFont(m_DefaultFontFamily));
}

// ---------------------------------------------------------------- check box

BooleanFlagDelegate::BooleanFlagDelegate(QObject* parent) : CellEditorDelegate(parent) {}

// Draws the check box from the display role, where QItemDelegate would look at the check state
// role. Since the base paint method is not called, the selection background has to be filled here
// as well. Saving and restoring the painter keeps its changes from reaching the next cell.
void BooleanFlagDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    painter->save();
    if (option.state & QStyle::State_Selected) {
        const QPalette::ColorGroup group =
            option.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
        painter->fillRect(option.rect, option.palette.brush(group, QPalette::Highlight));
    }
    const QStyleOptionViewItem prepared = setOptions(index, option);
    const QVariant value = index.data(Qt::DisplayRole);
    Qt::CheckState state = Qt::Unchecked;
    QRect rect;
    // An invalid value leaves the rectangle empty, and drawCheck draws nothing in that, so such a
    // cell shows no box at all rather than an unchecked one.
    if (value.isValid()) {
        state = static_cast<Qt::CheckState>(value.toInt());
        rect = doCheck(prepared, prepared.rect, value);
    }
    drawCheck(painter, prepared, rect, state);
    painter->restore();
}

QWidget* BooleanFlagDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const
{
    auto* box = new QCheckBox(parent);
    box->setTristate(false);
    // Without its own background the editor would let the check mark painted in the cell show
    // through.
    box->setAutoFillBackground(true);
    return box;
}

void BooleanFlagDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    auto* box = qobject_cast<QCheckBox*>(editor);
    Q_ASSERT_X(box, "BooleanFlagDelegate::setEditorData", "l_pCheckBox");
    if (!box)
        return;
    // setChecked emits stateChanged when the state differs, so the slot is cut during the load;
    // otherwise opening an editor on a checked cell would commit it back.
    QObject::disconnect(box, &QCheckBox::stateChanged, this, &BooleanFlagDelegate::OnCheckBoxStateChanged);
    box->setChecked(index.data(Qt::DisplayRole).toBool());
    [[maybe_unused]] const bool connected = static_cast<bool>(
        connect(box, &QCheckBox::stateChanged, this, &BooleanFlagDelegate::OnCheckBoxStateChanged));
    Q_ASSERT_X(connected, "BooleanFlagDelegate::setEditorData", "l_Connected");
}

void BooleanFlagDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    // The model receives a bool, not a Qt::CheckState.
    if (auto* box = qobject_cast<QCheckBox*>(editor))
        model->setData(index, box->checkState() != Qt::Unchecked, Qt::EditRole);
}


// A click is stored at once, without waiting for the focus to leave the cell.
void BooleanFlagDelegate::OnCheckBoxStateChanged()
{
    if (auto* box = qobject_cast<QCheckBox*>(sender()))
        Q_EMIT commitData(box);
}
