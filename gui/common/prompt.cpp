/*
 * Gives the default behaviour behind each kind of prompt and holds the pointer to the service in
 * use. Callers reach it through Prompts(), whose virtual calls go to the built-in message-box
 * service until SetPrompts puts another in its place. A service that overrides only some methods
 * inherits the real dialogs for the rest. The choosers report a cancel as an empty string.
 */
#include "common/prompt.h"

#include "common/folder_chooser.h"
#include "common/notes_box.h"

#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>

QString PromptService::OpenFileName(QWidget* parent, const QString& caption, const QString& folder,
                                    const QString& filter, QFileDialog::Options options)
{
    return QFileDialog::getOpenFileName(parent, caption, folder, filter, nullptr, options);
}

// The options are accepted for the signature's sake and ignored, since FolderChooser takes none
// here.
QString PromptService::ExistingDirectory(QWidget* parent, const QString& caption, const QString& folder,
                                         QFileDialog::Options)
{
    // The program's own chooser: Qt's leaves out a folder whose name is not UTF-8 text.
    FolderChooser chooser(parent, caption, folder);
    if (chooser.exec() != QDialog::Accepted)
        return {};
    return chooser.ChosenFolder();
}

QMessageBox::StandardButton PromptService::Message(QMessageBox::Icon icon, QWidget* parent, const QString& title,
                                                   const QString& text, QMessageBox::StandardButtons buttons)
{
    QMessageBox box(icon, title, text, buttons, parent);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

void PromptService::Notes(QMessageBox::Icon icon, QWidget* parent, const QString& title, const QString& notes)
{
    ShowNotes(icon, parent, title, notes);
}

namespace {

// Qt's save dialog, but its question before replacing a file answers Yes by
// default when the file is the one the dialog proposed: saving again over the
// file one works on is the usual case, any other file is replaced only on a Yes.
class SaveDialog final : public QFileDialog {
public:
    // Splits the proposal into the folder to open and the name to fill in: "/data/a.txt" opens
    // "/data" with "a.txt" selected. An empty path or a folder proposes no file, so m_proposed
    // stays empty and the replace question defaults to No.
    SaveDialog(QWidget* parent, const QString& caption, const QString& file, const QString& filter)
        : QFileDialog(parent, caption, QString(), filter)
    {
        setAcceptMode(AcceptSave);
        setFileMode(AnyFile);
        // Qt's own overwrite question is switched off because accept() asks it; with both, the
        // user would be asked twice.
        setOptions(DontUseNativeDialog | DontConfirmOverwrite);
        const QFileInfo proposed(file);
        if (file.isEmpty() || proposed.isDir()) {
            setDirectory(file);
        } else {
            setDirectory(proposed.absolutePath());
            selectFile(proposed.fileName());
            m_proposed = proposed.absoluteFilePath();
        }
    }

    // Asks before an existing file is replaced, then lets Qt finish. A name that is no existing
    // file, a folder included, goes straight to the base class.
    void accept() override
    {
        const QFileInfo chosen(selectedFiles().value(0));
        if (chosen.isFile()) {
            // The paths are compared as absolute text without resolving links, so a link to the
            // proposed file counts as another file and defaults to No.
            const QMessageBox::StandardButton preferred =
                chosen.absoluteFilePath() == m_proposed ? QMessageBox::Yes : QMessageBox::No;
            const auto answer = QMessageBox::warning(
                this, windowTitle(),
                QFileDialog::tr("%1 already exists.\nDo you want to replace it?").arg(chosen.fileName()),
                QMessageBox::Yes | QMessageBox::No, preferred);
            // Returning without the base accept() keeps the dialog open, so the user can choose
            // another name.
            if (answer != QMessageBox::Yes)
                return;
        }
        QFileDialog::accept();
    }

private:
    // Absolute path of the proposed file, or empty when none was proposed.
    QString m_proposed;
};

} // namespace

QString PromptService::SaveFileName(QWidget* parent, const QString& caption, const QString& file,
                                    const QString& filter)
{
    SaveDialog dialog(parent, caption, file, filter);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles().value(0);
}

namespace {

// Supplies the one method PromptService leaves pure; everything else is inherited.
class BoxPrompts : public PromptService {
public:
    QMessageBox::StandardButton Question(QWidget* parent, const QString& title, const QString& text,
                                         QMessageBox::StandardButtons buttons,
                                         QMessageBox::StandardButton defaultButton) override
    {
        return QMessageBox::question(parent, title, text, buttons, defaultButton);
    }
};

BoxPrompts g_boxPrompts;
// Never null, as SetPrompts replaces null by the built-in service, so Prompts() can dereference it
// unchecked. It does not own what it points to.
PromptService* g_prompts = &g_boxPrompts;

} // namespace




// Dialogs built elsewhere, such as the one in SavePresetDialog::Run, are run through this call so
// that an installed service can fill them in and return a result without showing them.
int PromptService::Exec(QDialog* dialog)
{
    return dialog->exec();
}

PromptService& Prompts()
{
    return *g_prompts;
}

void SetPrompts(PromptService* service)
{
    g_prompts = service ? service : &g_boxPrompts;
}
