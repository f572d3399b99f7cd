/*
 * Asks for a preset name in a dialog built anew for each run, with a validator limiting what can
 * be typed and OK enabled only while there is text. The constructor only stores its arguments; Run
 * shows the dialog through the prompt service and stores the text back, after which GetName gives
 * it.
 */
#include "common/save_preset_dialog.h"

#include "common/prompt.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

SavePresetDialog::SavePresetDialog(const QString& proposedName, QWidget* parent, Qt::WindowFlags flags)
    : m_Name(proposedName), m_pParent(parent), m_Flags(flags)
{
}

int SavePresetDialog::Run()
{
    QDialog dialog(m_pParent, m_Flags);
    dialog.setWindowTitle(QObject::tr("Save Preset"));
    dialog.setSizeGripEnabled(true);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(QObject::tr("Name:"), &dialog));
    auto* edit = new QLineEdit(&dialog);
    edit->setObjectName(QStringLiteral("nameLineEdit"));
    edit->setMinimumWidth(200);
    // The argument fills in the upper bound, giving {1,32}; the validator refuses keystrokes that
    // break the pattern.
    const QRegularExpression pattern(QStringLiteral("\\A[a-zA-Z0-9]{1,%1}\\z").arg(32));
    edit->setValidator(new QRegularExpressionValidator(pattern, edit));
    layout->addWidget(edit);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
    QObject::connect(edit, &QLineEdit::textChanged, ok, [ok](const QString& text) { ok->setEnabled(!text.isEmpty()); });
    // A proposal with other characters than ASCII letters and digits is not offered.
    static const QRegularExpression plain(QStringLiteral("\\A[a-zA-Z0-9]+\\z"));
    // "Film2" is filled in and selected, so typing replaces it; "My film" has a space and leaves
    // the field empty.
    if (plain.match(m_Name).hasMatch()) {
        edit->setText(m_Name);
        edit->selectAll();
    }
    // Needed besides the connection above: a field left empty sends no textChanged, and OK would
    // stay enabled.
    ok->setEnabled(!edit->text().isEmpty());
    const int result = Prompts().Exec(&dialog);
    // Stored after a cancel too, so the result of Run, not the name, tells whether the user
    // accepted.
    m_Name = edit->text();
    return result;
}
