// The preview of the groups table's current row: the source frame and the same
// frame as the transcode would produce it, side by side, with a small player
// below. Pictures are rendered by the project library on its workers; the
// callback only posts them to the widget as an event, and every request is
// matched by its handle, so answers to requests the widget no longer waits for
// (superseded, or of a row that is no longer current) are dropped. Playback asks for the next frame only after the previous one
// was shown.
#pragma once

#include <quaymark/group_interfaces.h>

#include <QElapsedTimer>
#include <QEvent>
#include <QMap>
#include <QModelIndex>
#include <QSet>
#include <QTimer>
#include <QWidget>

#include <atomic>

struct IKQImage;
class FrameView;
class GroupCollectionModel;
class GroupSelectionModel;
class QAction;
class QFrame;
class QLabel;
class QPushButton;
class QSlider;
class QSplitter;

// The answer to one preview request, posted from the library's worker. Holds a
// reference on each image until Qt deletes it after delivery.
class CompleteTaskEvent : public QEvent {
public:
    static constexpr QEvent::Type kType = static_cast<QEvent::Type>(1001);

    CompleteTaskEvent(void* task, HRESULT result, IUnknown* sourceImage, IUnknown* previewImage);
    ~CompleteTaskEvent() override;
    CompleteTaskEvent(const CompleteTaskEvent&) = delete;
    CompleteTaskEvent& operator=(const CompleteTaskEvent&) = delete;

    void* m_Task;
    HRESULT m_Result;
    IKQImage* m_pSourceImage = nullptr;
    IKQImage* m_pPreviewImage = nullptr;
};

class PreviewWdgt : public QWidget, public Quaymark::QZReadImageCallback {
    Q_OBJECT

public:
    PreviewWdgt(GroupCollectionModel* model, GroupSelectionModel* selectionModel, QWidget* parent = nullptr);
    // Cancels every request it may still be answered for and waits until none can
    // call back any more.
    ~PreviewWdgt() override;

    // On the library's worker: posts the answer to the widget, nothing else.
    void OnImageRead(void* task, HRESULT result, IUnknown* sourceImage, IUnknown* previewImage) override;

protected:
    void customEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    virtual void OnCompleteTask(CompleteTaskEvent* event);
    // Cancels every request whose task may still call back and waits until none
    // can; the destructor does it, and so must a subclass that overrides OnImageRead.
    void CancelAndWaitForRequests();

public Q_SLOTS:
    void onResetSettings();
    void onResolutionChanged();
    void onPreviewChanged();

private Q_SLOTS:
    void AutoAdjustHandle();
    void onSplitterMove(int, int);
    void onPlayerFrameContextMenuRequested(QPoint point);
    void onSliderValueChange(int value);
    void onGroupSelectionModel_CurrentItemSelectionChanged(QModelIndex index);
    void onGroupSelectionModel_DataChanged(QModelIndex index);
    void on_playerPreviousPushButton_clicked();
    void on_playerLastPushButton_clicked();
    void on_playerFirstPushButton_clicked();
    void on_playerNextPushButton_clicked();
    void on_playerPausePushButton_clicked();
    void on_playerStopPushButton_clicked();
    void on_playerPlayPushButton_clicked();
    void LaunchTimesUp();
    void RefreshTimesUp();
    void AdvanceTimesUp();
    void ComputeFPSTimesUp();

private:
    struct PendingPreview {
        QModelIndex index;
        unsigned frame = 0;
    };

    void SetupForm();
    static bool IsTooSmall(const QSize& size);
    void ClearLabels();
    void ClearImages();
    void UpdateButtons();
    void StartPlaying();
    void StopPlaying();
    bool IsPlaying() const { return m_AdvanceTimer.isActive(); }
    void RequestPreview(const QModelIndex& index, unsigned frame);
    // Forgets the pending requests, cancelling them in the library when a project is open.
    void DropPendingRequests();
    void SetViewsBusy(bool busy);
    void ShowFrameLabel(bool rendering);
    void LoadSettings();
    void SaveSettings();

    FrameView* m_SourceView;
    FrameView* m_PreviewView;
    GroupCollectionModel* m_pModel;
    GroupSelectionModel* m_pSelectionModel;
    QTimer m_LaunchTimer;
    QTimer m_RefreshTimer;
    QTimer m_AdvanceTimer;
    QTimer m_ComputeFPSTimer;
    QElapsedTimer m_FPSTime;
    QList<int> m_DefaultSplitterSizes;
    quint32 m_FramesShown = 0;
    std::atomic<int> m_AutoAdjustPending{0};
    QMap<void*, PendingPreview> m_PendingRequests;
    // Requests cancelled or superseded whose task may still run and call back;
    // the destructor waits for them.
    QSet<void*> m_DroppedRequests;
    IKQImage* m_pSourceImage = nullptr;
    IKQImage* m_pPreviewImage = nullptr;

    QAction* m_pActionAutoAdjust = nullptr;
    QFrame* m_pPlayerFrame = nullptr;
    QSplitter* m_pSplitter = nullptr;
    QPushButton* m_pFirstButton = nullptr;
    QPushButton* m_pPreviousButton = nullptr;
    QPushButton* m_pPauseButton = nullptr;
    QPushButton* m_pPlayButton = nullptr;
    QPushButton* m_pStopButton = nullptr;
    QPushButton* m_pNextButton = nullptr;
    QPushButton* m_pLastButton = nullptr;
    QLabel* m_pCurrentFrameLabel = nullptr;
    QLabel* m_pFPSLabel = nullptr;
    QSlider* m_pSlider = nullptr;
};
