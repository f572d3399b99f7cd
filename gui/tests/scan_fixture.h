// Scans through the real project library: the collection suite's registry with the
// parser module, a scratch folder per test with small DPX sequences, and helpers
// that act on the GUI thread from inside a local event loop or as a plain worker.
#pragma once

#include "collection_fixture.h"
#include "common/tovaline_app.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>

#include <functional>
#include <thread>

namespace gui_test {

// Runs f on the GUI thread once control is back in an event loop.
inline void Queue(std::function<void()> f)
{
    QMetaObject::invokeMethod(qApp, std::move(f), Qt::QueuedConnection);
}

// Runs f on a thread of its own and waits for it, as a worker would report.
inline void OnWorker(const std::function<void()>& f)
{
    std::thread worker(f);
    worker.join();
}

inline QString Native(const std::filesystem::path& path)
{
    return QDir::toNativeSeparators(QString::fromStdString(path.string()));
}

class ScanTest : public CollectionTest {
protected:
    void SetUp() override
    {
        PrepareScratch();
        // Every dialog starts from a first run.
        TovalineApp::GetSettings()->clear();
    }

    // A new project over the given folders of the scratch folder.
    void NewProject(std::initializer_list<const char*> folders)
    {
        m_project.reset(static_cast<Quaymark::CProject*>(Quaymark::QZProject::CreateInstance()));
        for (const char* folder : folders)
            m_project->AddFolder(platform::FromUtf8((m_dir / folder).string()));
        m_options = *m_project->GetScanOptions();
        m_options.fileTypes = {L"DPX"};
    }

    Quaymark::ScanOptions m_options;
};

} // namespace gui_test
