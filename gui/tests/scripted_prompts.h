// A prompt service that answers the program's questions from a script and keeps
// what was asked, installed for the life of the object.
#pragma once

#include "common/prompt.h"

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
    QString ExistingDirectory(QWidget*, const QString& caption, const QString& folder, QFileDialog::Options) override
    {
        chooserCalls << caption + QStringLiteral("|") + folder;
        return NextPath();
    }

    // Dialogs run by Exec answer from their own script: each entry acts on the shown
    // dialog (fills it, clicks a button). An empty script closes the dialog with
    // Escape; a script that leaves the dialog open gets it rejected, so no test hangs.
    using DialogScript = std::function<void(QDialog&)>;
    int Exec(QDialog& dialog) override
    {
        auto* box = qobject_cast<QMessageBox*>(&dialog);
        shown << dialog.windowTitle() + QStringLiteral("|") + (box ? box->text() : QString());
        DialogScript script;
        if (!dialogs.empty()) {
            script = dialogs.front();
            dialogs.pop_front();
        }
        QMetaObject::invokeMethod(
            &dialog,
            [&dialog, script] {
                if (script)
                    script(dialog);
                else
                    QTest::keyClick(&dialog, Qt::Key_Escape);
                if (dialog.isVisible())
                    dialog.reject();
            },
            Qt::QueuedConnection);
        return dialog.exec();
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

    void Message(QWidget*, QMessageBox::Icon icon, const QString& title, const QString& text) override
    {
        messages << QStringLiteral("%1|%2|%3").arg(int(icon)).arg(title, text);
    }

    std::deque<QMessageBox::StandardButton> answers;
    QStringList asked;
    std::deque<QString> paths;
    QStringList chooserCalls;
    std::deque<DialogScript> dialogs;
    QStringList shown;
    QStringList messages;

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
