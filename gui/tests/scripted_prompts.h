// A prompt service that answers the program's questions from a script and keeps
// what was asked, installed for the life of the object.
#pragma once

#include "common/prompt.h"

#include <QStringList>

#include <deque>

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
        return NextPath();
    }
    QMessageBox::StandardButton Message(QMessageBox::Icon, QWidget*, const QString& title, const QString& text,
                                        QMessageBox::StandardButtons) override
    {
        told << title + QStringLiteral("|") + text;
        return QMessageBox::Ok;
    }

    std::deque<QMessageBox::StandardButton> answers;
    QStringList asked;
    std::deque<QString> paths;
    QStringList chooserCalls;
    // Information, warning and critical boxes shown, as "title|text".
    QStringList told;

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
