#include "shell/save_preset_dialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include <memory>

SavePresetDialog::SavePresetDialog(const QString& in_qsPresetName, QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags)
    , m_qsPresetName(in_qsPresetName)
{
}

int SavePresetDialog::exec()
{
    setWindowTitle(tr("Save Preset"));
    setSizeGripEnabled(true);

    // The contents live for this call only; a second call builds them again.
    auto layout = std::make_unique<QVBoxLayout>(this);
    auto* label = new QLabel(tr("Name:"), this);
    auto* edit = new QLineEdit(this);
    edit->setMinimumWidth(200);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
    const std::unique_ptr<QObject> owned[] = {std::unique_ptr<QObject>(label), std::unique_ptr<QObject>(edit),
                                              std::unique_ptr<QObject>(buttons)};
    layout->addWidget(label);
    layout->addWidget(edit);
    layout->addWidget(buttons);

    const QString pattern = tr("[a-zA-Z0-9]{1,%1}").arg(kMaximumNameLength);
    auto* validator =
        new QRegularExpressionValidator(QRegularExpression(QRegularExpression::anchoredPattern(pattern)), edit);
    edit->setValidator(validator);

    // Only a name made of letters and digits is offered; its length is not checked here.
    static const QRegularExpression s_letterOrDigit(QStringLiteral("[a-zA-Z0-9]"));
    if (m_qsPresetName.count(s_letterOrDigit) != m_qsPresetName.size())
        m_qsPresetName.clear();
    edit->setText(m_qsPresetName);
    edit->selectAll();
    m_pOkButton = buttons->button(QDialogButtonBox::Ok);

    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept, Qt::UniqueConnection);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject, Qt::UniqueConnection);
    connect(edit, &QLineEdit::textChanged, this, &SavePresetDialog::onTextChanged, Qt::UniqueConnection);
    onTextChanged(m_qsPresetName);

    const int result = QDialog::exec();
    m_pOkButton = nullptr;
    return result;
}

void SavePresetDialog::onTextChanged(const QString& in_qsPresetName)
{
    if (m_pOkButton)
        m_pOkButton->setEnabled(!in_qsPresetName.isEmpty());
    m_qsPresetName = in_qsPresetName;
}
