#include "corbel/preset_name_dialog.h"

#include "corbel/desktop.h"
#include "corbel/file_paths.h"
#include "corbel/generic_objects.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Tells the desktop host, when there is one, that a modal dialog runs.
class ModalDialogNotice {
public:
    ModalDialogNotice()
    {
        if (FAILED(KQQueryGenericObject(CLSID_KQDesktop, IID_IKQDesktop, reinterpret_cast<void**>(&m_desktop))))
            m_desktop = nullptr;
        if (m_desktop)
            m_desktop->SetModalDialogState(0);
    }
    ~ModalDialogNotice()
    {
        if (m_desktop) {
            m_desktop->SetModalDialogState(1);
            m_desktop->Release();
        }
    }
    ModalDialogNotice(const ModalDialogNotice&) = delete;
    ModalDialogNotice& operator=(const ModalDialogNotice&) = delete;

private:
    IKQDesktop* m_desktop = nullptr;
};

class CKQPresetNameDialog : public QDialog {
public:
    CKQPresetNameDialog(const QString& name, const QString& comments, QWidget* owner) : QDialog(owner)
    {
        setWindowTitle(QStringLiteral("Save Preset"));
        m_name = new QLineEdit(name, this);
        m_name->setObjectName(QStringLiteral("name"));
        m_comments = new QLineEdit(comments, this);
        m_comments->setObjectName(QStringLiteral("comments"));
        auto* thumbnail = new QCheckBox(QStringLiteral("Use region as thumbnail"), this);
        thumbnail->hide();
        m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        auto* form = new QFormLayout;
        form->addRow(QStringLiteral("File Name"), m_name);
        form->addRow(QStringLiteral("Comments"), m_comments);
        auto* layout = new QVBoxLayout(this);
        layout->addLayout(form);
        layout->addWidget(thumbnail);
        layout->addWidget(m_buttons);
        connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        connect(m_name, &QLineEdit::textChanged, this, [this] { updateOk(); });
        m_name->selectAll();
        m_name->setFocus();
        updateOk();
    }

    QString name() const
    {
        QString text = m_name->text();
        while (!text.isEmpty() && text.back().isSpace())
            text.chop(1);
        return text;
    }
    QString comments() const { return m_comments->text(); }

private:
    void updateOk()
    {
        const std::wstring text = m_name->text().toStdWString();
        m_buttons->button(QDialogButtonBox::Ok)->setEnabled(KQIsValidFileName(text.c_str()) != FALSE);
    }

    QLineEdit* m_name = nullptr;
    QLineEdit* m_comments = nullptr;
    QDialogButtonBox* m_buttons = nullptr;
};

BSTR toBSTR(const QString& text)
{
    return SysAllocString(text.toStdWString().c_str());
}

} // namespace

HRESULT KQDoModalPresetName(const wchar_t* initialName, const wchar_t* initialComments, BSTR* name, BSTR* comments,
                            const wchar_t*, QWidget* owner)
{
    if (!name || !comments)
        return E_POINTER;
    *name = nullptr;
    *comments = nullptr;
    if (!qApp)
        return E_UNEXPECTED; // no user interface in this process
    ModalDialogNotice notice;
    CKQPresetNameDialog dialog(QString::fromWCharArray(initialName ? initialName : L""),
                               QString::fromWCharArray(initialComments ? initialComments : L""), owner);
    if (dialog.exec() != QDialog::Accepted)
        return S_FALSE;
    *name = toBSTR(dialog.name());
    *comments = toBSTR(dialog.comments());
    if (!*name || !*comments) {
        SysFreeString(*name);
        SysFreeString(*comments);
        *name = *comments = nullptr;
        return E_OUTOFMEMORY;
    }
    return S_OK;
}
