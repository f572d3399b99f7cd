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

    QMessageBox::StandardButton Warning(QWidget*, const QString& title, const QString& text,
                                        QMessageBox::StandardButtons, QMessageBox::StandardButton) override
    {
        warned << title + QStringLiteral("|") + text;
        return QMessageBox::Close;
    }

    // Answers with the next scripted file, or a cancel when none is left.
    QString SaveFileName(QWidget*, const QString& caption, const QString& file, const QString& filter) override
    {
        asked << caption + QStringLiteral("|") + file + QStringLiteral("|") + filter;
        if (files.empty())
            return QString();
        const QString answer = files.front();
        files.pop_front();
        return answer;
    }

    std::deque<QMessageBox::StandardButton> answers;
    std::deque<QString> files;
    QStringList asked;
    QStringList warned;
};
