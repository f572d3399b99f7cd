#include "groupstable/column_delegates.h"

#include "cells/cell_delegates.h"
#include "cells/custom_editors.h"
#include "collection/group_collection_model.h"
#include "common/app_utils.h"
#include "common/tovaline_app.h"

#include <quaymark/library_settings.h>
#include <quaymark/project.h>
#include <quaymark/red_defaults.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QPainter>
#include <QStatusBar>

// ---------------------------------------------------------------- combo columns

ColumnComboDelegate::ColumnComboDelegate(QObject* parent) : CellEditorDelegate(parent) {}

QWidget* ColumnComboDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const
{
    auto* box = new QComboBox(parent);
    Fill(box);
    return box;
}

void ColumnComboDelegate::Refill(QComboBox*) const {}

void ColumnComboDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    auto* box = qobject_cast<QComboBox*>(editor);
    if (!box)
        return;
    [[maybe_unused]] const bool connected = LoadComboWithoutCommit(box, this, [&] {
        Refill(box);
        // A value that names no item leaves the box without a current item.
        box->setCurrentIndex(LoadBy() == Match::ItemData
                                 ? FindComboData(box, index.data(Qt::EditRole))
                                 : box->findText(index.data(Qt::DisplayRole).toString(), Qt::MatchExactly));
    });
    Q_ASSERT_X(connected, "ColumnComboDelegate::setEditorData", "l_Connected");
}

void ColumnComboDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    auto* box = qobject_cast<QComboBox*>(editor);
    if (!box)
        return;
    switch (WriteAs()) {
    case Write::ItemDataAsEdit: model->setData(index, box->currentData(Qt::UserRole), Qt::EditRole); break;
    case Write::TextAsEdit: model->setData(index, box->currentText(), Qt::EditRole); break;
    case Write::TextAsDisplay: model->setData(index, box->currentText(), Qt::DisplayRole); break;
    }
}


void ColumnComboDelegate::ComboEditorActivated(const QString&)
{
    if (auto* box = qobject_cast<QComboBox*>(sender()))
        Q_EMIT commitData(box);
}

void FilmTypeDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    painter->save();
    QItemDelegate::paint(painter, option, index);
    painter->restore();
}

void FilmTypeDelegate::Fill(QComboBox* box) const
{
    std::vector<Quaymark::tagDisplayFilmType> types;
    Quaymark::GetDisplayableFilmTypeList(types);
    for (const Quaymark::tagDisplayFilmType& type : types) {
        if (type.filmType != 0)
            box->addItem(QString::fromWCharArray(type.name), static_cast<int>(type.filmType));
    }
}

void IsoDelegate::Fill(QComboBox* box) const
{
    std::list<unsigned int> values;
    Quaymark::RedGetDefaultIsoList(values);
    for (unsigned int value : values)
        box->addItem(QString::number(value));
}

RedNamesDelegate::RedNamesDelegate(QObject* parent, bool (*names)(std::map<unsigned int, std::wstring>&))
    : ColumnComboDelegate(parent)
    , m_pNames(names)
{
}

void RedNamesDelegate::Fill(QComboBox* box) const
{
    std::map<unsigned int, std::wstring> names;
    m_pNames(names);
    for (const auto& entry : names)
        box->addItem(QString::fromStdWString(entry.second));
}

RedResolutionDelegate::RedResolutionDelegate(QObject* parent)
    : RedNamesDelegate(parent, &Quaymark::RedGetDefaultResolutionMap)
{
}
ChromaDelegate::ChromaDelegate(QObject* parent) : RedNamesDelegate(parent, &Quaymark::RedGetDefaultChromaMap) {}
DebayerDelegate::DebayerDelegate(QObject* parent) : RedNamesDelegate(parent, &Quaymark::RedGetDefaultDebayerMap) {}
OLPFDelegate::OLPFDelegate(QObject* parent) : RedNamesDelegate(parent, &Quaymark::RedGetDefaultOLPFMap) {}

void LUTDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    painter->save();
    QItemDelegate().paint(painter, option, index);
    painter->restore();
}

QSize LUTDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    return SampleTextSize(option.font, tr("-SOMELONGLUTNAME-"));
}

void LUTDelegate::Fill(QComboBox* box) const
{
    box->setInsertPolicy(QComboBox::InsertAlphabetically);
}

void LUTDelegate::Refill(QComboBox* box) const
{
    FillLUTNameComboBox(box);
}

void AbstractComboBoxDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const
{
    painter->save();
    QItemDelegate::paint(painter, option, index);
    painter->restore();
}

void AbstractComboBoxDelegate::ComboEditorActivated(const QString&)
{
    if (auto* box = qobject_cast<QComboBox*>(sender())) {
        Q_EMIT commitData(box);
        Q_EMIT closeEditor(box);
    }
}

bool StereoDelegate::FillComboBox(QComboBox* box)
{
    Fill(box);
    return true;
}

void StereoDelegate::Fill(QComboBox* box) const
{
    AppUtils::FillStereoModeCombo(box);
}

void FillLUTNameComboBox(QComboBox* box)
{
    Quaymark::QZProject* project = TovalineApp::GetCurrentProject();
    Q_ASSERT_X(project, "FillLUTNameComboBox", "l_Project");
    box->clear();
    if (!project)
        return;
    std::list<Quaymark::QZLUT> luts;
    project->GetLUTHelper()->GetLUTs(luts);
    for (const Quaymark::QZLUT& lut : luts) {
        QString name;
        if (AppUtils::GetLUTName(lut.GetLUT(), name) && box->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0)
            box->addItem(QIcon(), name);
    }
}

// ---------------------------------------------------------------- line edits

namespace {

// The whole text must match. Drop-frame timecodes put ';' before the frames.
const char* const kTimecodePattern = "([0-9:]{8,11})|([0-9:]{5,8};[0-9]{2})";

QRegularExpression WholeText(const QString& pattern)
{
    return QRegularExpression(QRegularExpression::anchoredPattern(pattern));
}

} // namespace

ValidatedLineDelegate::ValidatedLineDelegate(QObject* parent, int maxLength, const QString& pattern)
    : CellEditorDelegate(parent)
    , m_MaxLength(maxLength)
    , m_pValidator(new QRegularExpressionValidator(WholeText(pattern), this))
{
}

QWidget* ValidatedLineDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const
{
    auto* edit = new QLineEdit(parent);
    edit->setMaxLength(m_MaxLength);
    edit->setValidator(m_pValidator);
    return edit;
}

void ValidatedLineDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    if (auto* edit = qobject_cast<QLineEdit*>(editor))
        edit->setText(index.data(Qt::DisplayRole).toString());
}

void ValidatedLineDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    if (auto* edit = qobject_cast<QLineEdit*>(editor))
        model->setData(index, edit->text(), Qt::EditRole);
}

TimecodeDelegate::TimecodeDelegate(QObject* parent)
    : ValidatedLineDelegate(parent, 11, QString::fromLatin1(kTimecodePattern))
{
}

void TimecodeDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    auto* edit = qobject_cast<QLineEdit*>(editor);
    if (edit && !model->setData(index, edit->text(), Qt::EditRole))
        TellRefusedValue(this, editor, index, edit->text());
}

TapeNameDelegate::TapeNameDelegate(QObject* parent)
    : ValidatedLineDelegate(parent, 260, tr("^[^/\\\\:*?\"<>|.]{1,%1}$").arg(260, 0, 10, QLatin1Char(' ')))
{
}

void TapeNameDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    auto* edit = qobject_cast<QLineEdit*>(editor);
    if (!edit)
        return;
    const QString name = edit->text().trimmed();
    if (!name.isEmpty())
        model->setData(index, name, Qt::EditRole);
}

QSize ParserFileSettingsDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QString text = index.data(Qt::DisplayRole).toString();
    const bool empty = text.isEmpty() || text == tr("");
    return SampleTextSize(option.font, empty ? tr("123456789012345678901234") : text);
}

QWidget* ParserFileSettingsDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                                  const QModelIndex& index) const
{
    auto* editor =
        new CustomFileOrFolderEditor(parent, index.data(Qt::UserRole + 1).toString(), tr("Import Settings"));
    Q_ASSERT_X(editor, "ParserFileSettingsDelegate::createEditor", "l_Editor");
    return editor;
}

void ParserFileSettingsDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    auto* file = qobject_cast<CustomFileOrFolderEditor*>(editor);
    Q_ASSERT_X(file, "ParserFileSettingsDelegate::setEditorData", "l_Editor");
    if (file)
        file->SetValue(index.data(Qt::DisplayRole));
}

void ParserFileSettingsDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                              const QModelIndex& index) const
{
    if (auto* file = qobject_cast<CustomFileOrFolderEditor*>(editor))
        model->setData(index, file->GetValue(), Qt::EditRole);
}


// ---------------------------------------------------------------- assignment

void InstallColumnDelegates(QAbstractItemView* view, const GroupCollectionModel* model, QObject* parent, bool byRow)
{
    const std::pair<int, QAbstractItemDelegate*> delegates[] = {
        {CLIP_NAME, new TapeNameDelegate(parent)},
        {FILM_TYPE, new FilmTypeDelegate(parent)},
        {FOLDER, new FolderDelegate(parent)},
        {KN_START, new KeyNumberDelegate(parent)},
        {LUT, new LUTDelegate(parent)},
        {PROJECT, new TapeNameDelegate(parent)},
        {TAPE_NAME, new TapeNameDelegate(parent)},
        {TC_START, new TimecodeDelegate(parent)},
        {SET_FILM_INFO, new BooleanFlagDelegate(parent)},
        {SET_TAPE_INFO, new BooleanFlagDelegate(parent)},
        {OUTPUT_PRESET, new SpecializedComboBoxDelegate(parent)},
        {STEREOSCOPIC_MODE, new StereoDelegate(parent)},
        {BURN_IN, new BurnInDelegate(parent)},
        {CHROMA, new ChromaDelegate(parent)},
        {DEBAYER, new DebayerDelegate(parent)},
        {OLPF, new OLPFDelegate(parent)},
        {ISO, new IsoDelegate(parent)},
        {RED_RESOLUTION, new RedResolutionDelegate(parent)},
        {TRANSCODE_AUDIO, new BooleanFlagDelegate(parent)},
        {WAV_FILE, new BooleanFlagDelegate(parent)},
        {PARSER_FILE_SETTINGS, new ParserFileSettingsDelegate(parent)},
    };
    for (const auto& [column, delegate] : delegates) {
        if (byRow)
            view->setItemDelegateForRow(model->GetColumnIndex(column), delegate);
        else
            view->setItemDelegateForColumn(model->GetColumnIndex(column), delegate);
    }
}

bool EditCurrentOnEnter(QAbstractItemView* view, QKeyEvent* event)
{
    if ((event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) ||
        (event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    const QModelIndex current = view->currentIndex();
    if (!current.isValid() || !current.flags().testFlag(Qt::ItemIsEditable) || view->indexWidget(current))
        return false;
    view->edit(current);
    return true;
}

namespace {

// The key-number editor's field that cannot take its text (an empty foot or
// offset), or null; its prefix is completed with zeros when it is written.
QLineEdit* IncompleteKeyNumberField(QWidget* editor)
{
    auto* keyNumber = qobject_cast<CustomKeyNumberEditor*>(editor);
    if (!keyNumber)
        return nullptr;
    for (QLineEdit* field : {keyNumber->FootLineEdit(), keyNumber->OffsetLineEdit()})
        if (!field->hasAcceptableInput())
            return field;
    return nullptr;
}

// The value an editor holds as its cell shows one.
QString HeldEditorText(QWidget* editor)
{
    if (auto* keyNumber = qobject_cast<CustomKeyNumberEditor*>(editor))
        return QStringLiteral("%1-%2+%3")
            .arg(keyNumber->PrefixLineEdit()->text(), keyNumber->FootLineEdit()->text(),
                 keyNumber->OffsetLineEdit()->text());
    auto* line = qobject_cast<QLineEdit*>(editor);
    return line ? line->text() : QString();
}

} // namespace

bool CommitOpenEditors(QWidget* widget)
{
    QWidget* top = widget;
    while (top && top->parentWidget())
        top = top->parentWidget();
    if (!top)
        return true;
    QLineEdit* held = nullptr;
    QString heldCell;
    QString heldText;
    for (QAbstractItemView* view : top->findChildren<QAbstractItemView*>()) {
        // The editors are the viewport's own children, each over its cell.
        for (QWidget* editor : view->viewport()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            const QModelIndex index = editor->isVisible() ? view->indexAt(editor->geometry().center()) : QModelIndex();
            QAbstractItemDelegate* delegate = index.isValid() ? view->itemDelegateForIndex(index) : nullptr;
            if (!delegate || view->indexWidget(index) != editor)
                continue;
            auto* line = qobject_cast<QLineEdit*>(editor);
            if (line && !line->hasAcceptableInput() && line->validator()) {
                QString text = line->text();
                line->validator()->fixup(text);
                line->setText(text);
            }
            // A text the editor cannot take keeps it open, as Return does: the
            // command waits rather than drop what was typed.
            QLineEdit* incomplete = line && !line->hasAcceptableInput() ? line : IncompleteKeyNumberField(editor);
            if (incomplete) {
                if (!held) {
                    held = incomplete;
                    heldCell = EditedCellTitle(delegate, editor, index);
                    heldText = HeldEditorText(editor);
                }
                continue;
            }
            Q_EMIT delegate->commitData(editor);
            Q_EMIT delegate->closeEditor(editor, QAbstractItemDelegate::NoHint);
        }
    }
    // A value a cell refused is told and answered before the command starts.
    const bool refused = TellRefusedValues();
    if (held) {
        held->window()->activateWindow();
        held->setFocus(Qt::OtherFocusReason);
        if (auto* window = qobject_cast<QMainWindow*>(top))
            window->statusBar()->showMessage(
                QObject::tr("%1 cannot take \"%2\": the command waits until the edit is finished, or left with Escape.")
                    .arg(heldCell, heldText));
        return false;
    }
    return !refused;
}
