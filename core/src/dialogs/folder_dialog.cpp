#include "corbel/folder_dialog.h"

#include "text_format.h"

#include <corbel/message_box.h>

#include <platform/file.h>
#include <platform/winuser.h>

#include <QAbstractItemView>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

constexpr UINT kProductName = 544;

QString nativeFolder(const std::wstring& folder)
{
    std::string native;
    DWORD error = 0;
    return platform::ToNativePath(folder, native, error) ? QString::fromStdString(native) : QString();
}

std::wstring currentFolder()
{
    return QDir::currentPath().toStdWString();
}

void setCurrentFolder(const std::wstring& folder)
{
    const QString native = nativeFolder(folder);
    if (!native.isEmpty())
        QDir::setCurrent(native);
}

} // namespace

// The open-file dialog turned into a folder picker.
class CFolderDialog::Picker : public QFileDialog {
public:
    Picker(QWidget* parent, std::wstring& chosen) : QFileDialog(parent), m_chosen(chosen)
    {
        setOption(QFileDialog::DontUseNativeDialog, true);
        setOption(QFileDialog::ShowDirsOnly, true);
        setFileMode(QFileDialog::Directory);
        setAcceptMode(QFileDialog::AcceptOpen);
        setLabelText(QFileDialog::FileName, QStringLiteral("Folder name:"));
        setLabelText(QFileDialog::Accept, QStringLiteral("Select"));
        // No file types: only folders are listed.
        if (auto* types = findChild<QWidget*>(QStringLiteral("fileTypeCombo")))
            types->hide();
        if (auto* typesLabel = findChild<QWidget*>(QStringLiteral("fileTypeLabel")))
            typesLabel->hide();
    }

    void accept() override
    {
        auto* nameBox = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        const QString typed = nameBox ? nameBox->text().trimmed() : QString();
        if (!typed.isEmpty()) {
            // A typed folder is opened; anything else is refused and the dialog stays.
            QFileInfo target(QDir(directory()).filePath(typed));
            if (target.isDir()) {
                setDirectory(target.absoluteFilePath());
                nameBox->clear();
            } else {
                KQMessageBox(L"Invalid directory", corbel::detail::CorbelString(kProductName).c_str(),
                             MB_OK | MB_ICONERROR);
                // The refused name is not kept selected, so that the next name stands alone.
                for (auto* view : findChildren<QAbstractItemView*>())
                    if (view->selectionModel())
                        view->selectionModel()->clearSelection();
            }
            return;
        }
        const QString selected = selectedFolderInView();
        if (!selected.isEmpty()) {
            setDirectory(selected);
            return;
        }
        const QFileInfo current(directory().absolutePath());
        if (current.isDir()) {
            m_chosen = platform::FromNativePath(current.absoluteFilePath().toStdString());
            done(QDialog::Accepted);
        }
    }

private:
    // The folder selected in the view, if any (the name box is empty).
    QString selectedFolderInView() const
    {
        for (auto* view : findChildren<QAbstractItemView*>()) {
            if (!view->isVisible() || !view->selectionModel())
                continue;
            for (const QModelIndex& index : view->selectionModel()->selectedRows()) {
                const QFileInfo info(QDir(directory()).filePath(index.data().toString()));
                if (info.isDir())
                    return info.absoluteFilePath();
            }
        }
        return {};
    }

    std::wstring& m_chosen;
};

CFolderDialog::CFolderDialog(const wchar_t* initialFolder, const wchar_t* title, QWidget* parent)
    : m_previousFolder(currentFolder())
{
    m_dialog = std::make_unique<Picker>(parent, m_chosen);
    if (initialFolder && *initialFolder) {
        m_dialog->setDirectory(nativeFolder(initialFolder));
        setCurrentFolder(initialFolder);
    }
    m_dialog->setWindowTitle(QString::fromWCharArray(title && *title ? title : kDefaultTitle));
}

CFolderDialog::~CFolderDialog() = default;

QFileDialog* CFolderDialog::Dialog() const
{
    return m_dialog.get();
}

INT_PTR CFolderDialog::DoModal()
{
    m_chosen.clear();
    const int result = m_dialog->exec();
    setCurrentFolder(m_previousFolder);
    return result == QDialog::Accepted ? IDOK : IDCANCEL;
}
