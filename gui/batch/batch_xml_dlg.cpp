/*
 * Lets the user name an XML batch file, pick its folder and tick an XSD option, and accepts only
 * after the resulting path has passed a chain of checks. The constructor builds the form, wires
 * signals, validators and folder completion, and last fills in the remembered folder. OK leads to
 * on_BatchXMLButtonBox_accepted, which runs the checks in order and stops at the first one that
 * fails. OutputFilePath joins the two fields both for those checks and for GetOutputFile. The
 * folder text goes back to the settings when the dialog is destroyed.
 */
#include "batch/batch_xml_dlg.h"

#include "common/app_settings.h"
#include "common/app_utils.h"
#include "common/prompt.h"
#include "common/wait_cursor.h"

#include <quaymark/library_settings.h>

#include <QCheckBox>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QSpacerItem>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Limits one edit on its own. It is larger than k_MaxPathLength, so the joined path still has to
// be measured in CheckFilePath.
constexpr int k_MaxFieldLength = 259;

// The row has no parent yet: the caller must hand it to addLayout, which takes ownership.
QHBoxLayout* InnerRow()
{
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    row->setContentsMargins(0, 0, 0, 0);
    return row;
}

} // namespace

// m_DirModel takes m_Completer as its parent, which works because m_Completer is declared, and so
// initialised, first. The name pattern bars separators and the colon; the folder pattern lets them
// through, since a folder such as C:\jobs needs them.
BatchXMLDlg::BatchXMLDlg(QWidget* parent)
    : QDialog(parent), m_Completer(new QCompleter(this)), m_DirModel(new QFileSystemModel(m_Completer)),
      m_NameValidator(new QRegularExpressionValidator(
          QRegularExpression(QStringLiteral("^[^\\\\/:*?\"<>|]+$")), this)),
      m_FolderValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("^[^*?\"<>|]+$")), this))
{
    setObjectName(QStringLiteral("BatchXMLDlgClass"));
    setWindowTitle(tr("Create XML Batch"));
    resize(400, 153);

    auto* nameLabel = new QLabel(tr("Script Name:"), this);
    nameLabel->setObjectName(QStringLiteral("scriptNameLabel"));
    nameLabel->setMinimumWidth(101);
    scriptNameLineEdit = new QLineEdit(this);
    scriptNameLineEdit->setObjectName(QStringLiteral("scriptNameLineEdit"));
    auto* folderLabel = new QLabel(tr("Script Output Folder:"), this);
    folderLabel->setObjectName(QStringLiteral("scriptOutputFolderLabel"));
    folderLabel->setMinimumWidth(101);
    scriptOutputFolderLineEdit = new QLineEdit(this);
    scriptOutputFolderLineEdit->setObjectName(QStringLiteral("scriptOutputFolderLineEdit"));
    scriptOutputFolderToolButton = new QToolButton(this);
    scriptOutputFolderToolButton->setObjectName(QStringLiteral("scriptOutputFolderToolButton"));
    scriptOutputFolderToolButton->setText(QStringLiteral("..."));
    XSDCheckBox = new QCheckBox(tr("XML Schema (*.xsd)"), this);
    XSDCheckBox->setObjectName(QStringLiteral("XSDCheckBox"));
    BatchXMLButtonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
    BatchXMLButtonBox->setObjectName(QStringLiteral("BatchXMLButtonBox"));

    batchRowLabel = new QLabel(this);
    batchRowLabel->setObjectName(QStringLiteral("batchRowLabel"));
    // Plain text keeps a row name that holds < or & from being read as markup.
    batchRowLabel->setTextFormat(Qt::PlainText);
    batchRowLabel->setWordWrap(true);
    batchRowLabel->hide();

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(6);
    layout->setContentsMargins(9, 9, 9, 9);
    layout->addWidget(batchRowLabel);
    QHBoxLayout* nameRow = InnerRow();
    nameRow->addWidget(nameLabel);
    nameRow->addWidget(scriptNameLineEdit);
    layout->addLayout(nameRow);
    QHBoxLayout* folderRow = InnerRow();
    folderRow->addWidget(folderLabel);
    QHBoxLayout* folderEditRow = InnerRow();
    folderEditRow->addWidget(scriptOutputFolderLineEdit);
    folderEditRow->addWidget(scriptOutputFolderToolButton);
    folderRow->addLayout(folderEditRow);
    layout->addLayout(folderRow);
    QHBoxLayout* checkRow = InnerRow();
    checkRow->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    checkRow->addWidget(XSDCheckBox);
    checkRow->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    layout->addLayout(checkRow);
    layout->addWidget(BatchXMLButtonBox);

    // Only Cancel is wired straight to the dialog. OK reaches on_BatchXMLButtonBox_accepted
    // through connectSlotsByName, so it cannot close the dialog before the checks. That call
    // matches slots to object names and must follow the creation of the widgets.
    connect(BatchXMLButtonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    QMetaObject::connectSlotsByName(this);

    scriptNameLineEdit->setValidator(m_NameValidator);
    scriptNameLineEdit->setMaxLength(k_MaxFieldLength);
    scriptOutputFolderLineEdit->setValidator(m_FolderValidator);
    scriptOutputFolderLineEdit->setMaxLength(k_MaxFieldLength);

    m_DirModel->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    // An empty root lets the model cover the whole file system instead of one folder, so an
    // absolute path can be completed from its start.
    m_DirModel->setRootPath(QString());
    m_Completer->setCaseSensitivity(Qt::CaseInsensitive);
    m_Completer->setCompletionMode(QCompleter::InlineCompletion);
    m_Completer->setObjectName(tr("scriptOutputFolderCompleter"));
    m_Completer->setModel(m_DirModel);
    scriptOutputFolderLineEdit->setCompleter(m_Completer);

    RestoreSettings();
    // setText does not consult the validator; RestoreSettings has already replaced a folder that
    // cannot be used.
    scriptOutputFolderLineEdit->setText(m_LastOutputPath);
}

// Runs however the dialog was closed, so the folder is remembered after Cancel too. The edit still
// exists here, because child widgets are deleted later, by the base class destructor.
BatchXMLDlg::~BatchXMLDlg()
{
    SaveSettings();
}

// Joins the fields as they stand, without trimming or checking: folder /out and name job give
// /out/job.xml, with the separators of the platform. The extension is added even if the name
// already ends in it.
QString BatchXMLDlg::OutputFilePath() const
{
    return QDir::toNativeSeparators(
        QDir(scriptOutputFolderLineEdit->text()).filePath(scriptNameLineEdit->text() + QStringLiteral(".xml")));
}

bool BatchXMLDlg::GetOutputFile(QFileInfo& file) const
{
    // The same path the checks were made on, so the file written is the file checked.
    file.setFile(OutputFilePath());
    return true;
}

// An empty text hides the label, so the form shows no blank line above the fields.
void BatchXMLDlg::SetRowText(const QString& text)
{
    batchRowLabel->setText(text);
    batchRowLabel->setVisible(!text.isEmpty());
}

bool BatchXMLDlg::IsXSDChecked() const
{
    return XSDCheckBox->isChecked();
}

void BatchXMLDlg::on_scriptOutputFolderToolButton_clicked()
{
    const QFileInfo current(scriptOutputFolderLineEdit->text());
    // The browser opens at the typed folder only if that is an existing absolute one; an empty or
    // half-typed path falls back to the home folder.
    const QString start =
        current.isDir() && current.isAbsolute() ? current.absoluteFilePath() : QDir::homePath();
    const QString chosen = Prompts().ExistingDirectory(this, tr("Choose Script Output Destination"), start,
                                                       QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    // Cancelling returns an empty string, which leaves the typed folder as it was.
    if (!chosen.isEmpty() && QFileInfo(chosen).isDir())
        scriptOutputFolderLineEdit->setText(QDir::toNativeSeparators(chosen));
}

void BatchXMLDlg::on_BatchXMLButtonBox_accepted()
{
    const QString nameField = tr("script name");
    const QString folderField = tr("script output folder");
    // The order matters: CheckNotEmpty trims both edits in place, so the absolute-path check and
    // OutputFilePath below work on the trimmed text. The || chain stops at the first failure, so
    // the user sees one message at a time.
    if (!CheckNotEmpty(scriptNameLineEdit, nameField) || !CheckNotEmpty(scriptOutputFolderLineEdit, folderField) ||
        !CheckAbsolutePath(scriptOutputFolderLineEdit, folderField))
        return;
    const QFileInfo file(OutputFilePath());
    if (!CheckFilePath(file, scriptNameLineEdit, nameField, folderField, k_MaxPathLength))
        return;
    if (!AppUtils::CheckFolderEdit(this, scriptOutputFolderLineEdit, folderField))
        return;
    const QString path = QDir::toNativeSeparators(file.absoluteFilePath());
    bool canWrite = true;
    // Two results count here: the call itself must succeed and it must also report the file as
    // writable through canWrite.
    if (!Quaymark::CanWriteToFile(AppUtils::ToLibraryText(path), canWrite) || !canWrite) {
        Prompts().Message(QMessageBox::Warning, this, tr("Permissions Error"),
                          tr("Please verify permissions for creating file ") + path);
        scriptOutputFolderLineEdit->setFocus(Qt::PopupFocusReason);
        return;
    }
    WaitCursor wait;
    accept();
}

// Writes the trimmed text back into the edit, so a field of blanks counts as empty and later
// readers get no outer spaces.
bool BatchXMLDlg::CheckNotEmpty(QLineEdit* edit, const QString& fieldName)
{
    edit->setText(edit->text().trimmed());
    if (!edit->text().isEmpty())
        return true;
    Prompts().Message(QMessageBox::Critical, this, fieldName, tr("Please specify a ") + fieldName);
    edit->setFocus(Qt::PopupFocusReason);
    return false;
}

bool BatchXMLDlg::CheckAbsolutePath(QLineEdit* edit, const QString& fieldName)
{
    if (!QDir(edit->text()).isRelative())
        return true;
    Prompts().Message(QMessageBox::Critical, this, fieldName, tr("Please specify absolute path for ") + fieldName);
    edit->setFocus(Qt::PopupFocusReason);
    return false;
}

// Checks the length first and asks about overwriting second, so the user is not asked about a path
// that would be refused anyway. With a maximum of 254, a folder of 240 characters, a separator, a
// name of 9 and ".xml" make 254 and pass; a name of 10 makes 255 and fails.
bool BatchXMLDlg::CheckFilePath(const QFileInfo& file, QWidget* focus, const QString& nameField,
                                const QString& folderField, int maximum)
{
    const QString path = QDir::toNativeSeparators(file.absoluteFilePath());
    if (path.size() > maximum) {
        Prompts().Message(QMessageBox::Critical, this, tr("%1 and %2").arg(folderField, nameField),
                          tr("Combination of %1 with %2 to get <b>\"%3\"</b> is too long, please specify a %4 and "
                             "%5<br> for a maximum of <b>%6</b> characters combined.")
                              .arg(folderField, nameField, path, folderField, nameField)
                              .arg(maximum));
        focus->setFocus(Qt::PopupFocusReason);
        return false;
    }
    if (!file.exists())
        return true;
    const QMessageBox::StandardButton answer =
        Prompts().Question(this, tr("Overwrite existing file?"),
                           tr("Are you sure you want to overwrite <b>\"%1\"</b> ?").arg(path),
                           QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::NoButton);
    // Closing the question without pressing OK counts as a refusal, and the dialog stays open for
    // another name.
    if (answer == QMessageBox::Ok)
        return true;
    focus->setFocus(Qt::PopupFocusReason);
    return false;
}

void BatchXMLDlg::RestoreSettings()
{
    m_LastOutputPath = AppSettings::Read(QStringLiteral("BatchXMLDlg"), QStringLiteral("LastOutputPath")).toString();
    // By the folder's bytes: one whose name is not UTF-8 text is a folder too.
    if (m_LastOutputPath.isEmpty() || QDir::isRelativePath(m_LastOutputPath) || !AppUtils::IsFolder(m_LastOutputPath))
        m_LastOutputPath = QDir::toNativeSeparators(QDir::homePath());
}

// Stores the text unchecked, since a cancelled dialog may hold anything; RestoreSettings does the
// checking when the value is read.
void BatchXMLDlg::SaveSettings()
{
    AppSettings::Write(QStringLiteral("BatchXMLDlg"), QStringLiteral("LastOutputPath"),
                       scriptOutputFolderLineEdit->text());
}
