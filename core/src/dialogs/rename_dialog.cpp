/*
 * Asks the user for a new name in a modal Qt dialog and hands the answer back as a BSTR. The
 * function at the end checks its arguments, runs the dialog and copies the text out after OK;
 * Cancel leaves the output null and returns E_FAIL. Edits reach the result through updateOk, which
 * copies the text and switches the OK button.
 */
#include "corbel/rename_dialog.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The "Rename Layout" dialog: one edit box above OK and Cancel.
class CKQRenameLayoutDlg : public QDialog {
public:
    CKQRenameLayoutDlg(const QString& caption, const QString& name)
    {
        setWindowTitle(QStringLiteral("Rename Layout"));
        m_edit = new QLineEdit(name, this);
        m_edit->setObjectName(QStringLiteral("name"));
        m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(m_edit);
        layout->addWidget(m_buttons);
        connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        connect(m_edit, &QLineEdit::textChanged, this, [this] { updateOk(); });
        m_edit->setFocus();
        // The initial text was set before the connection existed, so this call is needed to fill
        // m_name and set the OK button for it.
        updateOk();
        setWindowTitle(caption);
    }

    QString name() const { return m_name; }

private:
    void updateOk()
    {
        m_name = m_edit->text();
        if (QPushButton* ok = m_buttons->button(QDialogButtonBox::Ok))
            ok->setEnabled(!m_name.isEmpty());
    }

    QLineEdit* m_edit = nullptr;
    QDialogButtonBox* m_buttons = nullptr;
    QString m_name;
};

} // namespace

// On S_OK the caller owns the BSTR and frees it with SysFreeString.
HRESULT KQDisplayRenameDialog(const wchar_t* caption, const wchar_t* name, BSTR* newName)
{
    if (!caption || !name || !newName)
        return E_POINTER;
    *newName = nullptr;
    if (!qApp)
        return E_FAIL; // no user interface in this process
    CKQRenameLayoutDlg dialog(QString::fromWCharArray(caption), QString::fromWCharArray(name));
    if (dialog.exec() == QDialog::Accepted) {
        *newName = SysAllocString(dialog.name().toStdWString().c_str());
        return *newName ? S_OK : E_OUTOFMEMORY;
    }
    *newName = nullptr;
    return E_FAIL;
}
