// A prompt service that answers the program's questions from a script and keeps
// what was asked, installed for the life of the object.
#pragma once

#include "common/prompt.h"

#include <QDialog>
#include <QLineEdit>
#include <QStringList>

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
    QString SaveFileName(QWidget*, const QString& caption, const QString& file, const QString& filter) override
    {
        chooserCalls << caption + QStringLiteral("|") + file + QStringLiteral("|") + filter;
        proposedFiles << file;
        return NextPath();
    }
    QMessageBox::StandardButton Message(QMessageBox::Icon, QWidget*, const QString& title, const QString& text,
                                        QMessageBox::StandardButtons) override
    {
        told << title + QStringLiteral("|") + text;
        return QMessageBox::Ok;
    }
    // Each dialog the program runs is handed to the next script, which fills it in
    // and returns the result exec would have; none left cancels.
    int Exec(QDialog* dialog) override
    {
        if (dialogs.empty())
            return QDialog::Rejected;
        const auto script = dialogs.front();
        dialogs.pop_front();
        return script(dialog);
    }

    std::deque<QMessageBox::StandardButton> answers;
    QStringList asked;
    // File choosers answer from this script, in order; an empty script cancels.
    std::deque<QString> paths;
    QStringList chooserCalls;
    // The names the save choosers proposed.
    QStringList proposedFiles;
    // Information, warning and critical boxes shown, as "title|text".
    QStringList told;
    std::deque<std::function<int(QDialog*)>> dialogs;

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
