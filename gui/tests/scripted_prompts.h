// A prompt service that answers the program's questions from a script and keeps
// what was asked, installed for the life of the object.
#pragma once

#include "common/prompt.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QAbstractButton>
#include <QMetaObject>
#include <QStringList>
#include <QTest>

#include <deque>
#include <functional>

class ScriptedPrompts : public PromptService {
public:
    ScriptedPrompts() { SetPrompts(this); }
    ~ScriptedPrompts() override { SetPrompts(nullptr); }

    QMessageBox::StandardButton Question(QWidget*, const QString& title, const QString& text,
                                         QMessageBox::StandardButtons, QMessageBox::StandardButton) override
    {
        asked << title + QStringLiteral("|") + text;
        if (answers.empty())
            return QMessageBox::Cancel;
        const QMessageBox::StandardButton answer = answers.front();
        answers.pop_front();
        return answer;
    }

    // File choosers answer from their own script; an empty script cancels.
    QString OpenFileName(QWidget*, const QString& caption, const QString& folder, const QString& filter,
                         QFileDialog::Options) override
    {
        chooserCalls << caption + QStringLiteral("|") + folder + QStringLiteral("|") + filter;
        return NextPath();
    }
    QString ExistingDirectory(QWidget* parent, const QString& caption, const QString& folder,
                              QFileDialog::Options options) override
    {
        chooserCalls << caption + QStringLiteral("|") + folder;
        if (onChooser.empty())
            return NextPath();
        // The program's own chooser, driven by the script once shown; left open, it is cancelled.
        const DialogScript script = onChooser.front();
        onChooser.pop_front();
        QMetaObject::invokeMethod(
            qApp,
            [script] {
                auto* chooser = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                if (!chooser)
                    return;
                script(*chooser);
                if (chooser->isVisible())
                    chooser->reject();
            },
            Qt::QueuedConnection);
        return PromptService::ExistingDirectory(parent, caption, folder, options);
    }
    QString SaveFileName(QWidget*, const QString& caption, const QString& file, const QString& filter) override
    {
        chooserCalls << caption + QStringLiteral("|") + file + QStringLiteral("|") + filter;
        proposedFiles << file;
        return NextPath();
    }
    QMessageBox::StandardButton Message(QMessageBox::Icon icon, QWidget*, const QString& title, const QString& text,
                                        QMessageBox::StandardButtons) override
    {
        told << title + QStringLiteral("|") + text;
        messages << QStringLiteral("%1|%2|%3").arg(int(icon)).arg(title, text);
        if (onTold)
            onTold();
        return QMessageBox::Ok;
    }

    // The notes are kept as a message is.
    void Notes(QMessageBox::Icon icon, QWidget* parent, const QString& title, const QString& notes) override
    {
        Message(icon, parent, title, notes, QMessageBox::Ok);
    }

    // A dialog the program runs goes to the next entry of `dialogs`, which fills it
    // in and returns the result exec would have. Without one, the dialog really
    // runs and the next entry of `onShown` acts on it once shown (fills it, clicks
    // a button); with neither it is closed with Escape. A script that leaves the
    // dialog open gets it rejected, so no test hangs.
    using DialogScript = std::function<void(QDialog&)>;
    int Exec(QDialog* dialog) override
    {
        auto* box = qobject_cast<QMessageBox*>(dialog);
        shown << dialog->windowTitle() + QStringLiteral("|") + (box ? box->text() : QString());
        if (!dialogs.empty()) {
            const auto script = dialogs.front();
            dialogs.pop_front();
            return script(dialog);
        }
        DialogScript script;
        if (!onShown.empty()) {
            script = onShown.front();
            onShown.pop_front();
        }
        QMetaObject::invokeMethod(
            dialog,
            [dialog, script] {
                if (script)
                    script(*dialog);
                else
                    QTest::keyClick(dialog, Qt::Key_Escape);
                if (dialog->isVisible())
                    dialog->reject();
            },
            Qt::QueuedConnection);
        return dialog->exec();
    }
    // Clicks the message box's button with that text.
    static DialogScript Click(const QString& text)
    {
        return [text](QDialog& dialog) {
            for (QAbstractButton* button : dialog.findChildren<QAbstractButton*>())
                if (button->text() == text && button->isVisible()) {
                    button->click();
                    return;
                }
        };
    }

    std::deque<QMessageBox::StandardButton> answers;
    QStringList asked;
    std::deque<QString> paths;
    QStringList chooserCalls;
    QStringList proposedFiles;
    QStringList told;
    // Called as each message box is shown, while it would be on the screen.
    std::function<void()> onTold;
    QStringList messages;
    std::deque<std::function<int(QDialog*)>> dialogs;
    std::deque<DialogScript> onShown;
    // Folder choosers shown as the program shows them, each driven by its script.
    std::deque<DialogScript> onChooser;
    QStringList shown;

private:
    QString NextPath()
    {
        if (paths.empty())
            return QString();
        const QString path = paths.front();
        paths.pop_front();
        return path;
    }
};

// A dialog script that types text into the dialog's first line edit and accepts
// (or rejects) it.
inline std::function<int(QDialog*)> TypeInto(const QString& text, bool accept = true)
{
    return [text, accept](QDialog* dialog) {
        if (auto* edit = dialog->findChild<QLineEdit*>())
            edit->setText(text);
        return accept ? QDialog::Accepted : QDialog::Rejected;
    };
}
