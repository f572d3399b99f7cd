/*
 * Runs a small name dialog and keeps the stored name equal to the text in its edit line. Typed and
 * preset texts alike end in onTextChanged, which stores the name and enables OK only when it is
 * not empty. The constructor therefore creates the line and finds the OK button before it connects
 * that slot and calls Reset.
 */
#include "shell/save_preset_dialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

SavePresetDialog::SavePresetDialog(const QString& in_qsPresetName, QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags)
    , m_qsPresetName(in_qsPresetName)
{
    setWindowTitle(tr("Save Preset"));
    setSizeGripEnabled(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Name:"), this));
    m_pEdit = new QLineEdit(this);
    m_pEdit->setMinimumWidth(200);
    layout->addWidget(m_pEdit);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
    layout->addWidget(buttons);
    const QString pattern = QStringLiteral("[a-zA-Z0-9]{1,%1}").arg(kMaximumNameLength);
    // The line refuses keystrokes that the validator finds invalid, so a space or a 33rd character
    // cannot be typed. Text set by the program does not pass through it.
    m_pEdit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QRegularExpression::anchoredPattern(pattern)), m_pEdit));
    m_pOkButton = buttons->button(QDialogButtonBox::Ok);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_pEdit, &QLineEdit::textChanged, this, &SavePresetDialog::onTextChanged);
    Reset();
}

void SavePresetDialog::Reset()
{
    // Only a name made of letters and digits is offered; its length is not checked here.
    static const QRegularExpression s_letterOrDigit(QStringLiteral("[a-zA-Z0-9]"));
    // The two numbers agree only if each character matches: "Web 2" has 4 matches in 5 characters
    // and is replaced by an empty name.
    if (m_qsPresetName.count(s_letterOrDigit) != m_qsPresetName.size())
        m_qsPresetName.clear();
    const QString proposed = m_qsPresetName;
    m_pEdit->setText(proposed);
    m_pEdit->selectAll();
    // setText() signals only when the text differs, so an empty name put into an empty line would
    // leave OK enabled. The direct call settles the button in that case too.
    onTextChanged(proposed);
}

int SavePresetDialog::exec()
{
    // Every run starts again from the name last kept.
    Reset();
    return QDialog::exec();
}

void SavePresetDialog::onTextChanged(const QString& in_qsPresetName)
{
    m_pOkButton->setEnabled(!in_qsPresetName.isEmpty());
    m_qsPresetName = in_qsPresetName;
}
