/*
 * Builds the input window in code and writes its line back to a string the caller owns, which must
 * outlive the dialog. The line's signal is bound by object name, so the names and the order of the
 * steps matter.
 */
#include "burnin/custom_input_dialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

CustomInputDlg::CustomInputDlg(QWidget* parent, const QString& title, const QString& label,
                               const QRegularExpression& pattern, QString& text)
    : QDialog(parent), m_Text(text)
{
    setObjectName(QStringLiteral("CustomInputDlgClass"));
    resize(231, 89);
    setWindowTitle(title);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(6);
    layout->setContentsMargins(9, 9, 9, 9);
    auto* caption = new QLabel(label, this);
    caption->setObjectName(QStringLiteral("label"));
    layout->addWidget(caption);
    auto* edit = new QLineEdit(this);
    edit->setObjectName(QStringLiteral("lineEdit"));
    edit->setValidator(new QRegularExpressionValidator(pattern, this));
    edit->setText(text);
    edit->selectAll();
    layout->addWidget(edit);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
    buttons->setObjectName(QStringLiteral("buttonBox"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Binds on_lineEdit_textChanged to the child named lineEdit; renaming either one breaks the
    // link. Coming after setText, it keeps the initial text from being written back.
    QMetaObject::connectSlotsByName(this);
}

// Cancel does not restore the earlier text, so a caller has to go by the dialog's result.
void CustomInputDlg::on_lineEdit_textChanged(const QString& text)
{
    m_Text = text;
}
