/*
 * Builds two in-cell editors, one for a file or folder path and one for a three-part key number,
 * and a small dialog that asks for one line of text matching a pattern. Both editors take their
 * content through SetValue and hand it back through GetValue as a QVariant, and end with
 * closeEditor, given true when the edit is to be kept and false when a browse was cancelled. Some
 * slots are connected by object name, so the child widgets must be created and named before
 * connectSlotsByName runs.
 */
#include "cells/custom_editors.h"

#include "common/app_utils.h"
#include "common/prompt.h"

#include <QCompleter>
#include <QDialogButtonBox>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStyleOptionViewItem>
#include <QToolButton>
#include <QVBoxLayout>

// ---------------------------------------------------------------- file or folder

QVariant CustomFileOrFolderEditor::DirModel::data(const QModelIndex& index, int role) const
{
    // Only the display text of the first column changes: it becomes the whole native path instead
    // of the bare entry name. Other roles and columns keep the base model's answers.
    if (role != Qt::DisplayRole || index.column() != 0)
        return QFileSystemModel::data(index, role);
    QString path = QDir::toNativeSeparators(filePath(index));
    // A root keeps its separator: "/" alone is still a path, while "/media/" shows as "/media".
    if (path.size() > 1 && path.endsWith(QDir::separator()))
        path.chop(1);
    return path;
}

CustomFileOrFolderEditor::CustomFileOrFolderEditor(QWidget* parent, const QString& extensions,
                                                   const QString& description)
    : AbstractCustomEditor(parent)
    , m_Extensions(extensions)
    , m_Description(description)
    , m_pCompleter(new QCompleter(this))
    , m_pDirModel(new DirModel(this))
{
    setObjectName(QStringLiteral("CustomFolderEditorClass"));
    resize(236, 20);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setWindowTitle(tr("CustomFolderEditor"));
    m_pGridLayout = new QGridLayout(this);
    m_pGridLayout->setObjectName(QStringLiteral("gridLayout"));
    m_pGridLayout->setSpacing(1);
    m_pGridLayout->setContentsMargins(0, 0, 0, 0);
    m_pPathLineEdit = new QLineEdit(this);
    m_pPathLineEdit->setObjectName(QStringLiteral("PathLineEdit"));
    m_pGridLayout->addWidget(m_pPathLineEdit, 0, 0);
    m_pBrowseButton = new QToolButton(this);
    // Part of the connection: connectSlotsByName finds on_BrowsePathToolButton_clicked by this
    // name, so renaming one without the other leaves the button dead.
    m_pBrowseButton->setObjectName(QStringLiteral("BrowsePathToolButton"));
    m_pBrowseButton->setText(QStringLiteral("..."));
    m_pBrowseButton->setFocusPolicy(Qt::StrongFocus);
    m_pGridLayout->addWidget(m_pBrowseButton, 0, 1);
    setTabOrder(m_pPathLineEdit, m_pBrowseButton);
    QMetaObject::connectSlotsByName(this);
    // The editor lies over a cell, so it fills its own background to keep the cell's painted
    // content from showing between the children.
    setAutoFillBackground(true);

    // Folders and drives are offered in either mode, because a file's path is typed through them;
    // plain files join only when a file is wanted.
    QDir::Filters filter = QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives;
    if (!IsFolderEditor())
        filter |= QDir::Files;
    m_pDirModel->setFilter(filter);
    m_pDirModel->sort(0, Qt::AscendingOrder);
    // The model loads folders on a thread of its own as the completer asks for them.
    m_pDirModel->setRootPath(QString());
    m_pCompleter->setObjectName(QStringLiteral("FolderEditCompleter"));
    // After the model: a file-system model sets the platform's case rule.
    m_pCompleter->setModel(m_pDirModel);
    m_pCompleter->setCaseSensitivity(Qt::CaseInsensitive);
    m_pCompleter->setCompletionMode(QCompleter::InlineCompletion);
    m_pPathLineEdit->setCompleter(m_pCompleter);
    // Focus given to the editor as a whole lands in the text field, so typing can start at once.
    setFocusProxy(m_pPathLineEdit);
}

CustomFileOrFolderEditor::~CustomFileOrFolderEditor() = default;

QVariant CustomFileOrFolderEditor::GetValue() const
{
    return m_pPathLineEdit->text();
}

// A folder is shown with a closing separator, so "/media/disk" becomes "/media/disk/" and typing
// can go on with a subfolder; GetValue then returns it with that separator. Empty text stays
// empty, since adding a separator would turn it into the root path.
void CustomFileOrFolderEditor::SetValue(const QVariant& value)
{
    QString text = QDir::toNativeSeparators(value.toString());
    if (IsFolderEditor() && !text.isEmpty() && !text.endsWith(QDir::separator()))
        text += QDir::separator();
    m_pPathLineEdit->setText(text);
    m_pPathLineEdit->selectAll();
}

// Builds the file dialog's filter: extensions "tif; dpx" with the description "Images" give
// "Images (*.tif *.dpx)". The list must be separated by a semicolon and one space. The last entry
// brings the closing parenthesis, and split returns at least one entry, so the parenthesis is
// always written.
QString CustomFileOrFolderEditor::FileFilter() const
{
    const QStringList extensions = m_Extensions.split(QStringLiteral("; "));
    QString filter = QStringLiteral("%1 (").arg(m_Description);
    for (int i = 0; i < extensions.size(); ++i)
        filter += (i + 1 < extensions.size() ? QStringLiteral("*.%1 ") : QStringLiteral("*.%1)")).arg(extensions[i]);
    return filter;
}

// The chosen path goes into the text field before closeEditor(true), so that GetValue already
// returns it when the editor closes.
void CustomFileOrFolderEditor::on_BrowsePathToolButton_clicked()
{
    if (!IsFolderEditor()) {
        const QString kept = m_pPathLineEdit->text();
        const QString chosen =
            Prompts().OpenFileName(this, tr("Choose File"), kept, FileFilter(), QFileDialog::DontUseNativeDialog);
        if (chosen.isEmpty()) {
            m_pPathLineEdit->setText(kept);
            closeEditor(false);
            return;
        }
        m_pPathLineEdit->setText(QDir::toNativeSeparators(chosen));
        closeEditor(true);
        return;
    }
    // By the path's bytes: a folder whose name is not UTF-8 text is still a folder.
    const QString typed = QDir::fromNativeSeparators(m_pPathLineEdit->text());
    // Browsing starts at the typed folder only if it is absolute and exists: "/media/disk/" starts
    // at "/media/disk", while a relative "disk" starts at the home folder.
    const QString start = QDir::isAbsolutePath(typed) && AppUtils::IsFolder(typed) ? QDir::cleanPath(typed) : QDir::homePath();
    const QString chosen = Prompts().ExistingDirectory(this, tr("Choose Directory"), start,
                                                       QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    if (chosen.isEmpty()) {
        closeEditor(false);
        return;
    }
    if (!AppUtils::IsFolder(chosen))
        return; // the editor stays open for another choice
    m_pPathLineEdit->setText(QDir::toNativeSeparators(chosen));
    closeEditor(true);
}

// ---------------------------------------------------------------- key number

namespace {

// The length serves both as the character limit and as the stretch factor, so lengths 8, 4 and 2
// share the spare width of the row in that proportion.
QLineEdit* MakeKeyNumberField(QWidget* parent, const char* name, int length)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setMaxLength(length);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    policy.setHorizontalStretch(length);
    edit->setSizePolicy(policy);
    edit->setSizeIncrement(length, 0);
    return edit;
}

} // namespace

CustomKeyNumberEditor::CustomKeyNumberEditor(QWidget* parent)
    : AbstractCustomEditor(parent)
    , m_pPrefixValidator(new QRegularExpressionValidator(
          QRegularExpression(QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9]{8,8}"))), this))
    , m_pFootValidator(new QIntValidator(0, 9999, this))
    , m_pOffsetValidator(new QIntValidator(0, 99, this))
{
    setObjectName(QStringLiteral("CustomKeyNumberEditorClass"));
    resize(225, 22);
    setWindowTitle(tr("CustomKeyNumberEditor"));
    setAutoFillBackground(true);
    auto* grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->setSpacing(2);
    grid->setContentsMargins(0, 0, 0, 0);
    auto* row = new QHBoxLayout();
    row->setObjectName(QStringLiteral("hboxLayout"));
    row->setSpacing(6);
    row->setContentsMargins(0, 0, 0, 0);
    m_pPrefixLineEdit = MakeKeyNumberField(this, "PrefixLineEdit", 8);
    m_pFootLineEdit = MakeKeyNumberField(this, "FootLineEdit", 4);
    m_pOffsetLineEdit = MakeKeyNumberField(this, "OffsetLineEdit", 2);
    auto* dash = new QLabel(QStringLiteral("-"), this);
    dash->setObjectName(QStringLiteral("label"));
    auto* plus = new QLabel(QStringLiteral("+"), this);
    plus->setObjectName(QStringLiteral("label_2"));
    row->addWidget(m_pPrefixLineEdit);
    row->addWidget(dash);
    row->addWidget(m_pFootLineEdit);
    row->addWidget(plus);
    row->addWidget(m_pOffsetLineEdit);
    grid->addLayout(row, 0, 0);

    // Validators restrict typing but let an unfinished entry stand, and setText is not held to
    // them. A prefix of fewer than eight characters can therefore still be in the field when
    // GetValue runs.
    m_pPrefixLineEdit->setValidator(m_pPrefixValidator);
    m_pFootLineEdit->setValidator(m_pFootValidator);
    m_pOffsetLineEdit->setValidator(m_pOffsetValidator);
    // Tab and Backtab reach eventFilter only through these filters; a further field would need one
    // too.
    for (QLineEdit* edit : {m_pPrefixLineEdit, m_pFootLineEdit, m_pOffsetLineEdit})
        edit->installEventFilter(this);
    setFocusProxy(m_pPrefixLineEdit);
}

CustomKeyNumberEditor::~CustomKeyNumberEditor() = default;

// Although const, this changes the visible prefix: a short one is filled on the right with zeros,
// "AB12" becoming "AB120000" and an empty one eight zeros. Foot and offset are returned as they
// stand, possibly empty. The order of prefix, foot, offset must match SetValue.
QVariant CustomKeyNumberEditor::GetValue() const
{
    const QString prefix = m_pPrefixLineEdit->text();
    if (prefix.size() < 8)
        m_pPrefixLineEdit->setText(prefix.leftJustified(8, QLatin1Char('0')));
    return QStringList{m_pPrefixLineEdit->text(), m_pFootLineEdit->text(), m_pOffsetLineEdit->text()};
}

// Expects the list in GetValue's order; a missing part reads as an empty string and clears its
// field.
void CustomKeyNumberEditor::SetValue(const QVariant& value)
{
    const QStringList parts = value.toStringList();
    m_pPrefixLineEdit->setText(parts.value(0));
    m_pFootLineEdit->setText(parts.value(1));
    m_pOffsetLineEdit->setText(parts.value(2));
    m_pPrefixLineEdit->selectAll();
}

QSize CustomKeyNumberEditor::sizeHint() const
{
    // The width comes from a sample with room for the three parts and their gaps, measured in the
    // font of a default option rather than the view's.
    const QStyleOptionViewItem option;
    const QFontMetrics metrics(option.font);
    return QSize(metrics.horizontalAdvance(tr("__12345678___ABCD___12__")), metrics.height());
}

// The proxy must go first, or setFocus would send the focus back to the prefix field instead of
// taking it out of the fields to the editor itself.
void CustomKeyNumberEditor::EndEdit()
{
    setFocusProxy(nullptr);
    setFocus(Qt::TabFocusReason);
    closeEditor(true);
}

// Tab walks prefix, foot, offset and Backtab the reverse; stepping past either end finishes the
// edit through EndEdit.
bool CustomKeyNumberEditor::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return AbstractCustomEditor::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Tab) {
        if (watched == m_pPrefixLineEdit || watched == m_pFootLineEdit) {
            (watched == m_pPrefixLineEdit ? m_pFootLineEdit : m_pOffsetLineEdit)->setFocus(Qt::TabFocusReason);
            // Taking the key here stops the normal Tab handling from moving the focus a second
            // time.
            return true;
        }
        if (watched == m_pOffsetLineEdit)
            EndEdit();
    } else if (key == Qt::Key_Backtab) {
        if (watched == m_pOffsetLineEdit || watched == m_pFootLineEdit) {
            (watched == m_pOffsetLineEdit ? m_pFootLineEdit : m_pPrefixLineEdit)->setFocus(Qt::BacktabFocusReason);
            return true;
        }
        if (watched == m_pPrefixLineEdit)
            EndEdit();
    }
    return AbstractCustomEditor::eventFilter(watched, event);
}

// ---------------------------------------------------------------- input dialog

CustomInputDlg::CustomInputDlg(QWidget* parent, const QString& title, const QString& labelText,
                               const QString& pattern, QString& value)
    : QDialog(parent)
    , m_Value(value)
    , m_pValidator(new QRegularExpressionValidator(QRegularExpression(QRegularExpression::anchoredPattern(pattern)),
                                                   this))
{
    setObjectName(QStringLiteral("CustomInputDlgClass"));
    resize(231, 89);
    setWindowTitle(title);
    auto* layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("vboxLayout"));
    layout->setSpacing(6);
    layout->setContentsMargins(9, 9, 9, 9);
    auto* label = new QLabel(labelText, this);
    label->setObjectName(QStringLiteral("label"));
    layout->addWidget(label);
    m_pLineEdit = new QLineEdit(this);
    m_pLineEdit->setObjectName(QStringLiteral("lineEdit"));
    // The pattern is anchored, so it must match the whole text: with "[A-Z]{3}", "AB" may be typed
    // as a beginning but is not yet acceptable.
    m_pLineEdit->setValidator(m_pValidator);
    layout->addWidget(m_pLineEdit);
    m_pButtonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
    m_pButtonBox->setObjectName(QStringLiteral("buttonBox"));
    layout->addWidget(m_pButtonBox);
    connect(m_pButtonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_pButtonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Connects on_lineEdit_textChanged through the name "lineEdit". The slot uses the button box,
    // so the box must exist before setText below can trigger it.
    QMetaObject::connectSlotsByName(this);
    m_pLineEdit->setText(value);
    m_pLineEdit->selectAll();
    // Called directly because setText emits no textChanged when the text stays the same, as with
    // an empty initial value; OK would then keep its enabled state without being checked.
    on_lineEdit_textChanged(value);
}

void CustomInputDlg::on_lineEdit_textChanged(const QString& text)
{
    // Follows each change, acceptable or not; the pattern governs only the OK button.
    m_Value = text;
    // Only a complete name may be confirmed; an empty or partial one keeps OK off.
    m_pButtonBox->button(QDialogButtonBox::Ok)->setEnabled(m_pLineEdit->hasAcceptableInput());
}
