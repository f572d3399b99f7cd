// The scan progress: a plain thread acting as worker for the orders of events a
// scan can take (done before the wait, waiting long enough to be shown, cancelled),
// then real scans of DPX sequences through the project library.
#include "scan/group_detail_dlg.h"
#include "scan/scan_progress.h"
#include "scan_fixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <atomic>
#include <future>

namespace gui_test {
namespace {

// Runs a step each time the progress dialog is shown.
class ShowWatcher : public QObject {
public:
    ShowWatcher(QWidget* dialog, std::function<void()> onShow) : m_onShow(std::move(onShow))
    {
        dialog->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            ++shown;
            Queue(m_onShow);
        }
        return false;
    }
    int shown = 0;

private:
    std::function<void()> m_onShow;
};

class ScanProgressTest : public ::testing::Test {
protected:
    ScanProgressTest()
        : m_progress(&m_parent, QString()), m_dialog(m_parent.findChild<QProgressDialog*>()),
          m_cancel(m_dialog->findChild<QPushButton*>()), m_label(m_dialog->findChild<QLabel*>())
    {
        // Small windows: Qt converts large window images on its own pooled threads,
        // whose hand-offs ThreadSanitizer cannot see in the distribution's build.
        m_parent.resize(200, 100);
        m_parent.show();
    }
    // What the 500 ms timer does, at once.
    void Refresh() { QMetaObject::invokeMethod(&m_progress, "onTimesUpRefresh", Qt::DirectConnection); }

    QWidget m_parent;
    ScanProgress m_progress;
    QProgressDialog* m_dialog;
    QPushButton* m_cancel;
    QLabel* m_label;
};

TEST_F(ScanProgressTest, WorkDoneBeforeTheFirstRefreshShowsNoDialog)
{
    ShowWatcher watcher(m_dialog, [] {});
    // Finished before the wait began: the wait must not loop for ever.
    OnWorker([this] {
        m_progress.Begin(1, 0, 0);
        m_progress.SetText(L"a_0001.dpx");
        m_progress.Finish();
    });
    EXPECT_EQ(m_progress.Wait(L"Scanning", 2), 1);
    // Finished while waiting, before any refresh.
    m_progress.Begin(1, 0, 0);
    Queue([this] { OnWorker([this] { m_progress.Finish(); }); });
    EXPECT_EQ(m_progress.Wait(L"Scanning", 2), 1);
    EXPECT_EQ(watcher.shown, 0);
    EXPECT_FALSE(m_dialog->isVisible());
}

TEST_F(ScanProgressTest, ADialogShownAfterStartFollowsTheWorker)
{
    const std::wstring path = L"/media/" + std::wstring(400, L'x') + L"/reel_07/a_0001.dpx";
    struct Seen {
        bool visible = false;
        int minimum = -1, maximum = -1;
        QString label, title;
        bool cancelEnabled = false, cancelAfterGrouping = true;
    } seen;
    ShowWatcher watcher(m_dialog, [&] {
        Refresh(); // now that the dialog has its width
        seen = {m_dialog->isVisible(), m_dialog->minimum(), m_dialog->maximum(), m_label->text(),
                m_dialog->windowTitle(), m_cancel->isEnabled(), true};
        OnWorker([this] { m_progress.Begin(0, 0, 0); }); // grouping cannot be cancelled
        Refresh();
        seen.cancelAfterGrouping = m_cancel->isEnabled();
        OnWorker([this] { m_progress.Finish(); });
    });
    Queue([&] {
        OnWorker([&] {
            m_progress.Begin(1, 0, 0);
            m_progress.SetText(path);
        });
        Refresh();
    });
    EXPECT_EQ(m_progress.Wait(L"Scanning", 2), 1);
    EXPECT_EQ(watcher.shown, 1);
    EXPECT_TRUE(seen.visible);
    EXPECT_EQ(seen.minimum, 0);
    EXPECT_EQ(seen.maximum, 0);
    EXPECT_EQ(seen.title, QStringLiteral("Scanning"));
    ASSERT_TRUE(seen.label.startsWith(QStringLiteral("..."))) << seen.label.toStdString();
    EXPECT_GT(seen.label.size(), 5);
    EXPECT_TRUE(QString::fromStdWString(path).endsWith(seen.label.mid(3))) << seen.label.toStdString();
    EXPECT_LE(QFontMetrics(m_label->font()).horizontalAdvance(seen.label), m_label->width());
    EXPECT_TRUE(seen.cancelEnabled);
    EXPECT_FALSE(seen.cancelAfterGrouping);
    EXPECT_FALSE(m_dialog->isVisible());
}

// Cancel only records the request: the dialog stays as it was until the worker stops.
TEST_F(ScanProgressTest, CancelLeavesTheDialogAsItWas)
{
    m_progress.Begin(1, 0, 12);
    OnWorker([this] { m_progress.SetPosition(5); });
    Refresh();
    m_dialog->show();
    QTest::mouseClick(m_cancel, Qt::LeftButton);
    Q_EMIT m_dialog->canceled();
    EXPECT_TRUE(m_progress.IsCancelled());
    EXPECT_TRUE(m_dialog->isVisible());
    EXPECT_FALSE(m_dialog->wasCanceled());
    EXPECT_EQ(m_dialog->value(), 5);
    EXPECT_EQ(m_dialog->maximum(), 12);
    m_dialog->hide();
}

TEST_F(ScanProgressTest, CancelEndsTheWaitAndTheNextWaitStartsClean)
{
    ScanProgress transcode(&m_parent, QStringLiteral("(1 of 2)"));
    QProgressDialog* dialog = nullptr;
    for (QProgressDialog* candidate : m_parent.findChildren<QProgressDialog*>())
        if (candidate != m_dialog)
            dialog = candidate;
    ASSERT_NE(dialog, nullptr);
    QString title;
    ShowWatcher watcher(dialog, [&] {
        title = dialog->windowTitle();
        QTest::mouseClick(dialog->findChild<QPushButton*>(), Qt::LeftButton);
    });
    transcode.Begin(1, 0, 12);
    Queue([&] {
        OnWorker([&] {
            transcode.SetPosition(3);
            transcode.SetText(L"frame 3");
        });
        QMetaObject::invokeMethod(&transcode, "onTimesUpRefresh", Qt::DirectConnection);
    });
    EXPECT_EQ(transcode.Wait(L"Transcoding", 2), 2);
    EXPECT_EQ(title, QStringLiteral("Transcoding - (1 of 2)"));
    // The worker still sees its cancel after the wait ended.
    EXPECT_TRUE(transcode.IsCancelled());

    // Reset for another wait: hidden, busy range, no text, Cancel enabled.
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->minimum(), 0);
    EXPECT_EQ(dialog->maximum(), 0);
    EXPECT_TRUE(dialog->labelText().isEmpty());
    EXPECT_TRUE(dialog->windowTitle().isEmpty());
    EXPECT_TRUE(dialog->findChild<QPushButton*>()->isEnabled());
    transcode.Begin(1, 0, 12);
    EXPECT_FALSE(transcode.IsCancelled());
    Queue([&] { OnWorker([&] { transcode.Finish(); }); });
    EXPECT_EQ(transcode.Wait(L"Transcoding", 2), 1);
}

TEST_F(ScanProgressTest, OtherWindowsTakeNoInputForTheWholeWait)
{
    QWidget other;
    auto* layout = new QVBoxLayout(&other);
    auto* button = new QPushButton(QStringLiteral("New Project"), &other);
    auto* edit = new QLineEdit(&other);
    layout->addWidget(button);
    layout->addWidget(edit);
    other.resize(200, 100);
    other.show();
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });

    m_progress.Begin(1, 0, 0);
    Queue([&] {
        // Before the dialog shows ...
        QTest::mouseClick(button, Qt::LeftButton);
        QTest::keyClicks(edit, QStringLiteral("abc"));
        QTest::keyClick(&other, Qt::Key_Escape);
        Refresh();
    });
    ShowWatcher watcher(m_dialog, [&] {
        // ... and while it shows.
        QTest::mouseClick(button, Qt::LeftButton);
        OnWorker([this] { m_progress.Finish(); });
    });
    EXPECT_EQ(m_progress.Wait(L"Scanning", 2), 1);
    EXPECT_EQ(watcher.shown, 1);
    EXPECT_EQ(clicks, 0);
    EXPECT_TRUE(edit->text().isEmpty());
    EXPECT_TRUE(other.isVisible());
    // After the wait the window works again.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
}

// A box the work opens during the wait takes its answer, as the dialog does.
// Escape in the dialog cancels; its button takes the focus and has a mnemonic.
TEST_F(ScanProgressTest, ABoxOpenedDuringTheWaitTakesClicksAndEscapeCancels)
{
    m_progress.Begin(1, 0, 0);
    int answer = -1;
    Queue([&] {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("TC Start"), QStringLiteral("refused"), QMessageBox::Ok);
        QTimer::singleShot(0, &box, [&box] { QTest::mouseClick(box.button(QMessageBox::Ok), Qt::LeftButton); });
        // A box left without input would hold the wait for ever: the test gives up.
        QTimer::singleShot(5000, &box, [&box] { box.hide(); });
        answer = box.exec();
        Refresh();
    });
    ShowWatcher watcher(m_dialog, [this] { QTest::keyClick(m_cancel, Qt::Key_Escape); });
    // An Escape that cancels nothing would leave the wait for ever: the work ends it.
    QTimer::singleShot(10000, &m_progress, [this] { OnWorker([this] { m_progress.Finish(); }); });
    EXPECT_EQ(m_progress.Wait(L"Transcoding", 2), 2);
    EXPECT_EQ(answer, QMessageBox::Ok);
    EXPECT_TRUE(m_progress.IsCancelled());
    EXPECT_EQ(m_cancel->text(), "&Cancel");
    EXPECT_EQ(m_cancel->focusPolicy(), Qt::StrongFocus);
}

TEST_F(ScanProgressTest, AWorkerReportsWhileTheDialogRefreshes)
{
    // The GUI thread refreshes again and again while the worker reports, with no
    // other order between them than the progress object's own lock.
    QObject pacer; // drops a refresh still queued when the test ends
    int refreshes = 0;
    std::function<void()> refreshAgain = [&] {
        Refresh();
        ++refreshes;
        QMetaObject::invokeMethod(&pacer, refreshAgain, Qt::QueuedConnection);
    };
    std::thread worker;
    Queue([&] {
        worker = std::thread([this] {
            m_progress.Begin(1, 0, 200);
            for (int i = 1; i <= 200; ++i) {
                m_progress.SetText(L"a_" + std::to_wstring(i) + L".dpx");
                m_progress.SetPosition(i);
                if (m_progress.IsCancelled())
                    break;
            }
            m_progress.Finish();
        });
        refreshAgain();
    });
    EXPECT_EQ(m_progress.Wait(L"Scanning", 2), 1);
    worker.join();
    EXPECT_GT(refreshes, 0);
}

// A progress that notes the worker's last call, and may hold the worker at its
// first file until the GUI thread has acted.
class WatchedProgress : public ScanProgress {
public:
    explicit WatchedProgress(QWidget* parent) : ScanProgress(parent, QString()) {}
    void SetText(const std::wstring& text) override
    {
        ScanProgress::SetText(text);
        if (onFirstFile && text.ends_with(L".dpx") && !held.exchange(true)) {
            std::promise<void> acted;
            std::future<void> done = acted.get_future();
            // An event of our own, which Qt deletes on the GUI thread after it ran.
            QCoreApplication::postEvent(&m_runner, new GuiStep([this, &acted] {
                onFirstFile();
                acted.set_value();
            }));
            done.wait();
        }
    }
    void Finish() override
    {
        ScanProgress::Finish();
        finished = true;
    }
    std::function<void()> onFirstFile;
    std::atomic<bool> held{false};
    std::atomic<bool> finished{false};

private:
    class GuiStep : public QEvent {
    public:
        explicit GuiStep(std::function<void()> step) : QEvent(QEvent::User), run(std::move(step)) {}
        std::function<void()> run;
    };
    class Runner : public QObject {
        bool event(QEvent* event) override
        {
            if (event->type() != QEvent::User)
                return QObject::event(event);
            static_cast<GuiStep*>(event)->run();
            return true;
        }
    };
    Runner m_runner; // made, and so living, on the GUI thread
};

TEST_F(ScanTest, ARealScanReturnsWithItsWorkerEnded)
{
    WriteSequence("reelA/a_", 3, 1);
    WriteSequence("reelB/b_", 2, 1);
    NewProject({"reelA", "reelB"});
    QWidget parent;
    WatchedProgress progress(&parent);
    std::list<Quaymark::CFileInfo> report;
    m_project->Scan(m_options, &report, &progress);
    EXPECT_TRUE(progress.finished);
    EXPECT_EQ(m_project->GetScanResult(), S_OK);
    std::list<QZFileGroupPtr> groups;
    m_project->GetGroups(groups);
    EXPECT_EQ(groups.size(), 2u);

    // The report lists every scanned file by its POSIX path.
    GroupDetailDlg details(nullptr);
    details.SetScanReport(report);
    const auto* model = details.findChild<QTableView*>()->model();
    ASSERT_EQ(model->rowCount(), 5);
    QStringList files;
    for (int row = 0; row < model->rowCount(); ++row)
        files << model->index(row, 0).data().toString();
    files.sort();
    const QString root = QString::fromStdString(m_dir.string());
    EXPECT_EQ(files, (QStringList{root + "/reelA/a_0001.dpx", root + "/reelA/a_0002.dpx", root + "/reelA/a_0003.dpx",
                                  root + "/reelB/b_0001.dpx", root + "/reelB/b_0002.dpx"}));
}

TEST_F(ScanTest, ACancelledScanReturnsWithItsWorkerEndedAndGroupsNothing)
{
    WriteSequence("reelA/a_", 3, 1);
    NewProject({"reelA"});
    QWidget parent;
    WatchedProgress progress(&parent);
    // A refresh and the user's Cancel while the worker stands at the first file.
    progress.onFirstFile = [&] {
        QMetaObject::invokeMethod(&progress, "onTimesUpRefresh", Qt::DirectConnection);
        parent.findChild<QProgressDialog*>()->findChild<QPushButton*>()->click();
    };
    m_project->Scan(m_options, &progress);
    EXPECT_TRUE(progress.held);
    EXPECT_TRUE(progress.finished);
    EXPECT_EQ(m_project->GetScanResult(), E_ABORT);
    std::list<QZFileGroupPtr> groups;
    m_project->GetGroups(groups);
    EXPECT_TRUE(groups.empty());
}

TEST_F(ScanTest, AListedFolderThatIsGoneFailsTheScanAndKeepsTheOthersGroups)
{
    WriteSequence("reelA/a_", 3, 1);
    std::filesystem::create_directories(m_dir / "reelB");
    NewProject({"reelB", "reelA"});
    std::filesystem::remove_all(m_dir / "reelB");
    QWidget parent;
    ScanProgress progress(&parent, QString());
    m_project->Scan(m_options, &progress);
    EXPECT_LT(m_project->GetScanResult(), 0);
    EXPECT_NE(m_project->GetScanResult(), E_ABORT);
    std::list<QZFileGroupPtr> groups;
    m_project->GetGroups(groups);
    EXPECT_EQ(groups.size(), 1u);
}

} // namespace
} // namespace gui_test
