// The progress object of a scan or of one transcode item: the project library's
// worker reports through it while the GUI thread waits in Wait, which runs a local
// event loop and shows a progress dialog with a Cancel button once
// the work has lasted one refresh interval. The worker only changes the shared
// state under the lock; the dialog is updated from it by a timer on the GUI thread.
#pragma once

#include "common/wait_cursor.h"

#include <quaymark/task.h>

#include <QObject>
#include <QPointer>
#include <QProgressDialog>
#include <QString>
#include <QTimer>

#include <mutex>

class QAbstractEventDispatcher;
class QLabel;
class QPushButton;

class ScanProgress : public QObject, public Quaymark::CTaskProgress {
    Q_OBJECT
public:
    ScanProgress(QWidget* parent, const QString& titleSuffix);
    ~ScanProgress() override;

    // 1 when the worker finished, 2 when the user cancelled (Cancel, its Alt+C,
    // Escape). For its whole length the program's other windows take no user
    // input; closing the main window is left to the window, which asks.
    int Wait(const std::wstring& title, int mode) override;
    // New work starts: kind 1 may be cancelled, 0 may not. It also clears the
    // end and the cancel of earlier work, so a worker may finish before Wait.
    void Begin(int kind, int minimum, int maximum) override;
    void SetText(const std::wstring& text) override;
    void SetPosition(int position) override;
    void Finish() override;
    bool IsCancelled() override;

    // The wait the GUI thread is in, or null.
    static ScanProgress* Running();
    // The title its dialog shows.
    QString Title() const;
    // Takes the text the work set since the last wait ended: the reason a
    // transcode refused before its wait began gives.
    QString TextSinceTheWait();
    // Asks the work to stop, as the Cancel button does; false when it may not be cancelled.
    bool Cancel();
    // One wait for the works of a whole run, one after another: the dialog shows
    // as each wait begins and stays up between them, titled with the suffix and
    // naming the work, until the object goes.
    void KeepShownBetweenWaits();
    void SetTitleSuffix(const QString& titleSuffix);
    // What the dialog says while the work has said nothing of its own.
    void SetWorkName(const QString& name);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private Q_SLOTS:
    void onProgressCanceled();
    void onTimesUpRefresh();

private:
    void UpdateLabel();
    // Centres the dialog over the window it waits for, inside the screen's
    // available area, however small the window or near the screen's edge.
    void PlaceOverItsWindow();
    // Ends the local loop's wait for events; any thread.
    void WakeWaiter();
    bool IsInsideDialog(QObject* object) const;
    // The dialog, and a modal window opened while the wait goes on (a question
    // or a message of the run), take the user's input.
    bool TakesInput(QObject* object) const;

    int m_Minimum = 0;
    int m_Maximum = 0;
    int m_Value = 0;
    int m_RefreshCount = 0;
    bool m_Cancellable = true;
    bool m_CancelRequested = false;
    bool m_Finished = false;
    bool m_Started = false;
    bool m_KeptShown = false;
    QString m_WorkName;
    QProgressDialog m_ProgressDialog;
    QPushButton* m_pCancelButton = nullptr;
    QLabel* m_pLabel = nullptr;
    QString m_Text;
    QString m_TitleSuffix;
    QTimer m_RefreshTimer;
    // The modal window open when the wait began: it stays without input.
    QPointer<QWidget> m_pModalBefore;
    ScanProgress* m_pOuterWait = nullptr;
    std::recursive_mutex m_CriticalSection;
    // The GUI thread's dispatcher, woken by the worker's Finish; it lives as long as that thread.
    QAbstractEventDispatcher* const m_pDispatcher;
    WaitCursor m_WaitCursor;
};
