#include "paths/file_chooser_ui.h"

#include <corbel/running_mode.h>

#include <QApplication>
#include <QFileDialog>
#include <QMetaObject>
#include <QThread>

#include <functional>

namespace corbel::detail {

namespace {

QString QtText(const std::wstring& text) { return QString::fromStdWString(text); }

// Runs `show` on the GUI thread; false when there is no user to answer.
bool OnGuiThread(const std::function<bool()>& show)
{
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app || !ProgramHasUserInterface())
        return false;
    if (QThread::currentThread() == app->thread())
        return show();
    bool answer = false;
    QMetaObject::invokeMethod(
        app, [&] { answer = show(); }, Qt::BlockingQueuedConnection);
    return answer;
}

} // namespace

bool ProgramHasUserInterface()
{
    return qobject_cast<QApplication*>(QCoreApplication::instance()) && !KQIsAppRunningWithoutUI();
}

bool UserCanAnswerHere()
{
    return ProgramHasUserInterface() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

bool ChooseFile(const FileChoice& choice, std::wstring& chosen)
{
    return OnGuiThread([&] {
        QFileDialog dialog(QApplication::activeWindow(), QtText(choice.title), QtText(choice.initialFolder),
                           QtText(choice.filter));
        dialog.setFileMode(choice.mustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
        dialog.setOption(QFileDialog::ReadOnly, false);
        if (!choice.initialName.empty())
            dialog.selectFile(QtText(choice.initialName));
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return false;
        chosen = dialog.selectedFiles().front().toStdWString();
        return true;
    });
}

bool ChooseFolder(const std::wstring& initialFolder, const std::wstring& title, std::wstring& chosen)
{
    return OnGuiThread([&] {
        const QString folder = QFileDialog::getExistingDirectory(
            QApplication::activeWindow(), QtText(title.empty() ? L"Browse for Folder" : title),
            QtText(initialFolder));
        if (folder.isEmpty())
            return false;
        chosen = folder.toStdWString();
        return true;
    });
}

} // namespace corbel::detail
