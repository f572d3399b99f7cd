/*
 * Shows the current row's source and preview frames side by side, with player buttons, a frame
 * slider and a frame rate. A change of row, data or frame leads to LaunchTimesUp, at once or after
 * the launch timer, which asks the model for the frame. The answer returns through OnImageRead as
 * a posted event, and OnCompleteTask hands its images to the views. The refresh timer repaints
 * them once no request is pending, and only then may the advance timer move playback on.
 * m_PendingRequests ties these steps together: an answer whose handle is not in it is ignored.
 */
#include "preview/preview_wdgt.h"

#include "collection/group_collection_model.h"
#include "collection/group_selection_model.h"
#include "common/app_constants.h"
#include "common/app_settings.h"
#include "common/tovaline_app.h"
#include "preview/frame_view.h"

#include <kestral/image_ids.h>
#include <oskel/oskel.h>
#include <quaymark/library.h>

#include <QAction>
#include <QCoreApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QSpacerItem>
#include <QSplitter>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// LoadSettings and SaveSettings must use the same group and keys; renaming one leaves values
// already stored unread.
const QString kPreviewGroup = QStringLiteral("GroupPreview");
const QString kSplitterKey = QStringLiteral("playerHorizontalSplitterSizes");
const QString kAutoAdjustKey = QStringLiteral("AutoAdjust");

// The result of QueryInterface carries a reference of its own, which the caller has to release.
// Null comes back for a null image and for an object without that interface.
IKQImage* TakeImage(IUnknown* image)
{
    IKQImage* out = nullptr;
    if (image && FAILED(image->QueryInterface(IID_IKQImage, reinterpret_cast<void**>(&out))))
        out = nullptr;
    return out;
}

// Takes the pointer by reference and nulls it, so releasing the same member twice does no harm.
void ReleaseImage(IKQImage*& image)
{
    if (image)
        image->Release();
    image = nullptr;
}

// The tooltip literal is also the lookup key for its translation, in the context
// "PreviewWdgtClass"; changing the wording in SetupForm loses the translated text.
QPushButton* MakePlayerButton(const QString& name, const char* icon, const char* toolTip, QWidget* parent)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(name);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    button->setIcon(AppConstants::Icon(icon));
    button->setIconSize(QSize(24, 24));
    button->setToolTip(QCoreApplication::translate("PreviewWdgtClass", toolTip));
    return button;
}

} // namespace

// The event takes its own references to both images, so they stay alive while it waits in the
// queue, whatever the task does with its own.
CompleteTaskEvent::CompleteTaskEvent(void* task, HRESULT result, IUnknown* sourceImage, IUnknown* previewImage)
    : QEvent(kType), m_Task(task), m_Result(result), m_pSourceImage(TakeImage(sourceImage)),
      m_pPreviewImage(TakeImage(previewImage))
{
}

// Qt deletes a posted event after delivery, or undelivered when its receiver goes; both ways end
// here, so the images are released exactly once.
CompleteTaskEvent::~CompleteTaskEvent()
{
    ReleaseImage(m_pPreviewImage);
    ReleaseImage(m_pSourceImage);
}

PreviewWdgt::PreviewWdgt(GroupCollectionModel* model, GroupSelectionModel* selectionModel, QWidget* parent)
    : QWidget(parent), m_SourceView(new FrameView(this)), m_PreviewView(new FrameView(this)), m_pModel(model),
      m_pSelectionModel(selectionModel)
{
    // SetupForm has to come first: it creates the action, splitter, slider and buttons that the
    // rest of the constructor uses.
    SetupForm();
    m_pActionAutoAdjust->setCheckable(true);
    m_pActionAutoAdjust->setChecked(true);
    m_pSplitter->setBackgroundRole(QPalette::Mid);
    m_pSplitter->addWidget(m_SourceView);
    m_pSplitter->addWidget(m_PreviewView);

    struct TimerSetup {
        QTimer* timer;
        int interval;
        const char* name;
        void (PreviewWdgt::*slot)();
    };
    // In milliseconds. The launch timer debounces changes of row and data, the refresh timer polls
    // for finished requests, and the advance timer only offers a step, which AdvanceTimesUp may
    // decline.
    const TimerSetup timers[] = {
        {&m_AdvanceTimer, 20, "advanceTimer", &PreviewWdgt::AdvanceTimesUp},
        {&m_RefreshTimer, 50, "refreshTimer", &PreviewWdgt::RefreshTimesUp},
        {&m_LaunchTimer, 500, "launchTimer", &PreviewWdgt::LaunchTimesUp},
        {&m_ComputeFPSTimer, 3000, "computeFPSTimer", &PreviewWdgt::ComputeFPSTimesUp},
    };
    bool connected = true;
    for (const TimerSetup& setup : timers) {
        // Children by name, so they can be found; members, so they go before the widget.
        setup.timer->setParent(this);
        setup.timer->setObjectName(QString::fromLatin1(setup.name));
        setup.timer->setInterval(setup.interval);
        // The timers repeat until stopped; LaunchTimesUp stops its own timer and so makes a single
        // shot of it.
        setup.timer->setSingleShot(false);
        // The connect call stands before the &&, so one failed connection does not skip the ones
        // after it.
        connected = connect(setup.timer, &QTimer::timeout, this, setup.slot) && connected;
    }
    connected = connect(m_pSelectionModel, &GroupSelectionModel::ItemSelectionChanged, this,
                        &PreviewWdgt::onGroupSelectionModel_CurrentItemSelectionChanged) &&
                connected;
    connected = connect(m_pSelectionModel, &GroupSelectionModel::ItemDataChanged, this,
                        &PreviewWdgt::onGroupSelectionModel_DataChanged) &&
                connected;
    connected =
        connect(m_pModel, &GroupCollectionModel::resolutionChanged, this, &PreviewWdgt::onResolutionChanged) &&
        connected;
    // Without tracking, valueChanged waits for the end of a drag, so dragging over a long clip
    // does not request every frame passed on the way.
    m_pSlider->setTracking(false);
    connected = connect(m_pSlider, &QSlider::valueChanged, this, &PreviewWdgt::onSliderValueChange) && connected;
    connected = connect(m_pActionAutoAdjust, &QAction::changed, this, &PreviewWdgt::AutoAdjustHandle) && connected;
    connected = connect(m_pSplitter, &QSplitter::splitterMoved, this, &PreviewWdgt::onSplitterMove) && connected;
    m_pPlayerFrame->setContextMenuPolicy(Qt::CustomContextMenu);
    connected = connect(m_pPlayerFrame, &QWidget::customContextMenuRequested, this,
                        &PreviewWdgt::onPlayerFrameContextMenuRequested) &&
                connected;
    const std::pair<QPushButton*, void (PreviewWdgt::*)()> buttons[] = {
        {m_pFirstButton, &PreviewWdgt::on_playerFirstPushButton_clicked},
        {m_pPreviousButton, &PreviewWdgt::on_playerPreviousPushButton_clicked},
        {m_pPauseButton, &PreviewWdgt::on_playerPausePushButton_clicked},
        {m_pPlayButton, &PreviewWdgt::on_playerPlayPushButton_clicked},
        {m_pStopButton, &PreviewWdgt::on_playerStopPushButton_clicked},
        {m_pNextButton, &PreviewWdgt::on_playerNextPushButton_clicked},
        {m_pLastButton, &PreviewWdgt::on_playerLastPushButton_clicked},
    };
    for (const auto& [button, slot] : buttons)
        connected = connect(button, &QPushButton::clicked, this, slot) && connected;
    Q_ASSERT_X(connected, "PreviewWdgt", "l_bConnected");
    Q_UNUSED(connected);

    ClearLabels();
    UpdateButtons();
    // Loaded after both views are in the splitter, since the restored or default sizes apply to
    // the widgets it holds.
    LoadSettings();
}

PreviewWdgt::~PreviewWdgt()
{
    SaveSettings();
    // Done in the destructor's body, while all members still exist: a task that answers during the
    // wait can still post its event to this widget.
    CancelAndWaitForRequests();
    ReleaseImage(m_pSourceImage);
    ReleaseImage(m_pPreviewImage);
    // Answers already posted are deleted with their images when the widget goes.
}

// Gathers the handles of pending and dropped requests into one set, empties both tables, then
// cancels and waits for each task. Blocks until the last one has ended.
void PreviewWdgt::CancelAndWaitForRequests()
{
    // A task still running holds this widget as its callback: none may outlive it.
    QSet<void*> live = m_DroppedRequests;
    for (auto it = m_PendingRequests.cbegin(); it != m_PendingRequests.cend(); ++it)
        live.insert(it.key());
    m_PendingRequests.clear();
    m_DroppedRequests.clear();
    // Every task is cancelled before the first wait, so they can wind down together instead of one
    // after another.
    for (void* handle : live)
        Quaymark::CancelPreviewTask(handle);
    for (void* handle : live)
        Quaymark::WaitForPreviewTask(handle);
}

// Builds the widgets and their layout only: the constructor adds the two views to the splitter and
// connects the signals. The sample texts of both labels are cleared there too, by ClearLabels.
void PreviewWdgt::SetupForm()
{
    setObjectName(QStringLiteral("PreviewWdgtClass"));
    resize(667, 296);
    setWindowTitle(QCoreApplication::translate("PreviewWdgtClass", "PreviewWdgt"));

    m_pActionAutoAdjust = new QAction(this);
    m_pActionAutoAdjust->setObjectName(QStringLiteral("actionAuto_Adjust"));
    m_pActionAutoAdjust->setIcon(AppConstants::Icon("fit_height.png"));
    m_pActionAutoAdjust->setText(QCoreApplication::translate("PreviewWdgtClass", "Auto-Adjust"));
    m_pActionAutoAdjust->setStatusTip(QCoreApplication::translate("PreviewWdgtClass", "Adjust-adjust height"));
    m_pActionAutoAdjust->setWhatsThis(
        QCoreApplication::translate("PreviewWdgtClass", "Adjust source and preview frames to same height"));

    auto* gridLayout = new QGridLayout(this);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    gridLayout->setSpacing(5);
    gridLayout->setContentsMargins(4, 4, 4, 4);

    m_pPlayerFrame = new QFrame(this);
    m_pPlayerFrame->setObjectName(QStringLiteral("playerFrame"));
    m_pPlayerFrame->setFrameShape(QFrame::NoFrame);
    m_pPlayerFrame->setFrameShadow(QFrame::Raised);
    m_pPlayerFrame->setMidLineWidth(2);
    auto* vboxLayout = new QVBoxLayout(m_pPlayerFrame);
    vboxLayout->setObjectName(QStringLiteral("vboxLayout"));
    vboxLayout->setSpacing(0);
    vboxLayout->setContentsMargins(5, 5, 5, 5);
    m_pSplitter = new QSplitter(Qt::Horizontal, m_pPlayerFrame);
    m_pSplitter->setObjectName(QStringLiteral("playerHorizontalSplitter"));
    m_pSplitter->setFrameShape(QFrame::NoFrame);
    m_pSplitter->setFrameShadow(QFrame::Sunken);
    m_pSplitter->setMidLineWidth(2);
    vboxLayout->addWidget(m_pSplitter);
    gridLayout->addWidget(m_pPlayerFrame, 0, 0);

    auto* hboxLayout = new QHBoxLayout();
    hboxLayout->setObjectName(QStringLiteral("hboxLayout"));
    hboxLayout->setSpacing(5);
    hboxLayout->setContentsMargins(0, 0, 0, 0);
    hboxLayout->addItem(new QSpacerItem(64, 32, QSizePolicy::Maximum, QSizePolicy::Minimum));
    m_pFirstButton =
        MakePlayerButton(QStringLiteral("playerFirstPushButton"), "first_frame.png", "Go to first frame", this);
    m_pPreviousButton = MakePlayerButton(QStringLiteral("playerPreviousPushButton"), "player_previous_frame.png",
                                         "Go to previous frame", this);
    m_pPauseButton = MakePlayerButton(QStringLiteral("playerPausePushButton"), "player_pause.png", "Pause", this);
    m_pPlayButton = MakePlayerButton(QStringLiteral("playerPlayPushButton"), "player_play.png", "Play", this);
    m_pStopButton = MakePlayerButton(QStringLiteral("playerStopPushButton"), "player_stop.png", "Stop", this);
    m_pNextButton =
        MakePlayerButton(QStringLiteral("playerNextPushButton"), "player_next_frame.png", "Go to next frame", this);
    m_pLastButton =
        MakePlayerButton(QStringLiteral("playerLastPushButton"), "last_frame.png", "Go to last frame", this);
    for (QPushButton* button : {m_pFirstButton, m_pPreviousButton, m_pPauseButton, m_pPlayButton, m_pStopButton,
                                m_pNextButton, m_pLastButton})
        hboxLayout->addWidget(button);
    m_pCurrentFrameLabel = new QLabel(QStringLiteral("1/10"), this);
    m_pCurrentFrameLabel->setObjectName(QStringLiteral("currentFrameLabel"));
    m_pCurrentFrameLabel->setMinimumWidth(60);
    m_pCurrentFrameLabel->setAlignment(Qt::AlignCenter);
    m_pFPSLabel = new QLabel(QStringLiteral("0 FPS"), this);
    m_pFPSLabel->setObjectName(QStringLiteral("FPSLabel"));
    m_pFPSLabel->setMinimumWidth(130);
    m_pFPSLabel->setAlignment(Qt::AlignCenter);
    m_pSlider = new QSlider(Qt::Horizontal, this);
    m_pSlider->setObjectName(QStringLiteral("currentFrameHorizontalSlider"));
    m_pSlider->setMinimumWidth(150);
    // With minimum and maximum both 0, UpdateButtons disables every player button until a row
    // brings a longer range.
    m_pSlider->setMaximum(0);
    hboxLayout->addWidget(m_pCurrentFrameLabel);
    hboxLayout->addWidget(m_pFPSLabel);
    hboxLayout->addWidget(m_pSlider);
    hboxLayout->addItem(new QSpacerItem(64, 32, QSizePolicy::Maximum, QSizePolicy::Minimum));
    gridLayout->addLayout(hboxLayout, 1, 0);
}

// The callback for a finished task. It touches no widget state and only posts an event, which Qt
// allows from any thread; the images are then handled in the widget's own thread.
void PreviewWdgt::OnImageRead(void* task, HRESULT result, IUnknown* sourceImage, IUnknown* previewImage)
{
    QCoreApplication::postEvent(this, new CompleteTaskEvent(task, result, sourceImage, previewImage),
                                Qt::NormalEventPriority);
}

void PreviewWdgt::customEvent(QEvent* event)
{
    // The cast below relies on this check, as the type number is all that tells the event's class.
    if (event->type() != CompleteTaskEvent::kType)
        return;
    OnCompleteTask(static_cast<CompleteTaskEvent*>(event));
    event->accept();
}

// Takes over the images of a request still pending. The views get them without a repaint, which
// RefreshTimesUp does later for both together.
void PreviewWdgt::OnCompleteTask(CompleteTaskEvent* event)
{
    if (!event)
        return;
    const auto found = m_PendingRequests.find(event->m_Task);
    // The handle is missing when DropPendingRequests has given the request up, for a newer frame
    // or another row; its pictures would be out of date.
    if (found == m_PendingRequests.end())
        return;
    // Removed before the result is looked at, so a failed task ends the wait too; otherwise the
    // refresh timer would poll on and playback would stand still.
    m_PendingRequests.erase(found);
    if (event->m_Result != 0)
        return;
    if (IsTooSmall(size())) {
        ClearImages();
        return;
    }
    if (!event->m_pSourceImage || !event->m_pPreviewImage)
        return;
    ReleaseImage(m_pSourceImage);
    ReleaseImage(m_pPreviewImage);
    m_pSourceImage = event->m_pSourceImage;
    // The event releases its own references when it is deleted, so these members need one each;
    // SetImage adds another for the view.
    m_pSourceImage->AddRef();
    m_pPreviewImage = event->m_pPreviewImage;
    m_pPreviewImage->AddRef();
    m_SourceView->SetImage(m_pSourceImage);
    m_PreviewView->SetImage(m_pPreviewImage);
    int expected = 1;
    // The flag is armed by a new row or resolution and used up by the first pictures that follow,
    // so the splitter is not rearranged for each frame played.
    if (m_AutoAdjustPending.compare_exchange_strong(expected, 0))
        AutoAdjustHandle();
}

// Either side below 100 pixels is enough: 99x400 is too small, 100x100 is not.
bool PreviewWdgt::IsTooSmall(const QSize& size)
{
    return size.width() < 100 || size.height() < 100;
}

void PreviewWdgt::ClearLabels()
{
    m_pCurrentFrameLabel->clear();
    m_pFPSLabel->clear();
}

// The members and the views hold separate references, so both must let go. SetViewsBusy also
// schedules the repaint that takes the old pictures off the screen, which SetImage does not do.
void PreviewWdgt::ClearImages()
{
    ReleaseImage(m_pSourceImage);
    ReleaseImage(m_pPreviewImage);
    m_SourceView->SetImage(nullptr);
    m_PreviewView->SetImage(nullptr);
    SetViewsBusy(false);
}

void PreviewWdgt::SetViewsBusy(bool busy)
{
    m_SourceView->SetBusy(busy);
    m_PreviewView->SetBusy(busy);
}

// Derives every button from the slider and IsPlaying, so it has to be called after either changes.
// A row of one frame has the range 0 to 0, counts as empty here and gets no buttons.
void PreviewWdgt::UpdateButtons()
{
    const bool empty = m_pSlider->minimum() == m_pSlider->maximum();
    const bool playing = IsPlaying();
    const int value = m_pSlider->value();
    const bool stepBack = !empty && !playing && value != m_pSlider->minimum();
    const bool stepOn = !empty && !playing && value != m_pSlider->maximum();
    m_pFirstButton->setEnabled(stepBack);
    m_pPreviousButton->setEnabled(stepBack);
    m_pNextButton->setEnabled(stepOn);
    m_pLastButton->setEnabled(stepOn);
    m_pPlayButton->setEnabled(!empty && !playing);
    m_pPauseButton->setEnabled(!empty && playing);
    m_pStopButton->setEnabled(!empty && playing);
}

void PreviewWdgt::StartPlaying()
{
    // The counter and the clock start together, since ComputeFPSTimesUp divides one by the other.
    m_FramesShown = 0;
    m_AdvanceTimer.start();
    m_ComputeFPSTimer.start();
    m_FPSTime.start();
}

void PreviewWdgt::StopPlaying()
{
    m_FramesShown = 0;
    m_AdvanceTimer.stop();
    m_ComputeFPSTimer.stop();
    // While a request is still pending the gear stays, and RefreshTimesUp takes it away after the
    // picture has arrived.
    if (m_PendingRequests.isEmpty())
        SetViewsBusy(false);
    m_pFPSLabel->clear();
}

// Frames count from 0 in the slider and from 1 on screen: value 4 in the range 0 to 9 reads
// "5/10", or "*5/10*" while the frame is being rendered.
void PreviewWdgt::ShowFrameLabel(bool rendering)
{
    const QString value = QString::number(m_pSlider->value() + 1);
    const QString total = QString::number(m_pSlider->maximum() + 1);
    m_pCurrentFrameLabel->setText(rendering ? tr("*%1/%2*").arg(value, total)
                                            : QStringLiteral("%1/%2").arg(value, total));
}

// Gives up every pending request. Its task may go on for a while after being cancelled, so the
// handle moves to m_DroppedRequests, where the destructor finds it to wait for; a late answer no
// longer matches and is ignored.
void PreviewWdgt::DropPendingRequests()
{
    if (m_PendingRequests.isEmpty())
        return;
    const bool projectOpen = TovalineApp::GetCurrentProject() != nullptr;
    for (auto it = m_PendingRequests.cbegin(); it != m_PendingRequests.cend(); ++it) {
        if (projectOpen)
            Quaymark::CancelPreviewTask(it.key());
        m_DroppedRequests.insert(it.key());
    }
    m_PendingRequests.clear();
}

// Replaces whatever was pending with one request for this row and frame. Callers learn whether a
// task was started by looking at m_PendingRequests afterwards, as LaunchTimesUp does.
void PreviewWdgt::RequestPreview(const QModelIndex& index, unsigned frame)
{
    if (!index.isValid())
        return;
    DropPendingRequests();
    // Only requests whose tasks may still call back are kept for the destructor.
    for (auto it = m_DroppedRequests.begin(); it != m_DroppedRequests.end();)
        it = Quaymark::IsPreviewTaskPending(*it) ? std::next(it) : m_DroppedRequests.erase(it);
    void* handle = m_pModel->Preview(index, frame, this);
    // No task was started: there is no answer to wait for, and no picture of this
    // row (a sound clip has none) to show; the previous row's must not stay.
    if (!handle) {
        // The timer may still be running for the request just dropped; its slot would write a
        // frame number for a picture that is no longer there.
        m_RefreshTimer.stop();
        ClearImages();
        return;
    }
    // OnImageRead only posts an event, so a task that answers before this line is still matched
    // when the event loop delivers it.
    m_PendingRequests.insert(handle, PendingPreview{index, frame});
    m_RefreshTimer.start();
}

void PreviewWdgt::onResetSettings()
{
    m_pSplitter->setSizes(m_DefaultSplitterSizes);
    TovalineApp::GetSettings()->clear();
}

// Only arms the adjustment, because the pictures on view still have the old proportions;
// OnCompleteTask carries it out with the next ones. When it is armed already, nothing changes.
void PreviewWdgt::onResolutionChanged()
{
    int expected = 0;
    m_AutoAdjustPending.compare_exchange_strong(expected, 1);
}

void PreviewWdgt::onPreviewChanged()
{
    // Starting a running timer restarts its interval, so a burst of changes ends in one request,
    // half a second after the last.
    m_LaunchTimer.start();
}

// Shares the splitter's width in proportion to the aspect ratios of the pictures, which lets both
// fill their views at the same height.
void PreviewWdgt::AutoAdjustHandle()
{
    if (!m_pActionAutoAdjust->isChecked())
        return;
    QList<double> ratios;
    double sum = 0.0;
    for (IKQImage* image : {m_pSourceImage, m_pPreviewImage}) {
        int width = 0;
        int height = 0;
        if (image && GetImageSize(image, width, height) && height > 0) {
            const double ratio = static_cast<double>(width) / height;
            ratios << ratio;
            sum += ratio;
        }
    }
    int total = 0;
    for (const int size : m_pSplitter->sizes())
        total += size;
    // Nothing to share out: the splitter has next to no width yet, or no picture has given a
    // usable size.
    if (total < 10 || ratios.isEmpty() || sum <= 0.0)
        return;
    QList<int> sizes;
    // With 900 pixels, a source of 800x400 (2.0) and a preview of 400x400 (1.0), the sum is 3.0
    // and the views get 600 and 300 pixels; both pictures are then 300 high.
    for (const double ratio : ratios)
        sizes << static_cast<int>(total * ratio / sum);
    // setSizes does not emit splitterMoved, so the adjustment does not switch itself off through
    // onSplitterMove.
    m_pSplitter->setSizes(sizes);
}

void PreviewWdgt::onSplitterMove(int, int)
{
    // A splitter moved by hand has to stay where it was put. Unchecking also runs AutoAdjustHandle
    // through the changed signal, but that returns at once when the action is unchecked.
    m_pActionAutoAdjust->setChecked(false);
}

void PreviewWdgt::onPlayerFrameContextMenuRequested(QPoint point)
{
    if (!m_pSelectionModel->GetCurrentIndex().isValid())
        return;
    QMenu menu(this);
    menu.addAction(m_pActionAutoAdjust);
    menu.setWindowOpacity(0.85);
    // The point arrives in the frame's coordinates, while exec needs global ones. It returns when
    // the menu is closed, so the menu can live on the stack; the action belongs to this widget and
    // outlives it.
    menu.exec(m_pPlayerFrame->mapToGlobal(point));
}

// Dragging, the step buttons and playback all come through here. The model remembers the frame for
// the row, and the request goes out at once; LaunchTimesUp also stops a launch timer still
// running, so no second request follows.
void PreviewWdgt::onSliderValueChange(int value)
{
    const QModelIndex current = m_pSelectionModel->GetCurrentIndex();
    if (current.isValid())
        m_pModel->SetCurrentFrame(current, value);
    UpdateButtons();
    LaunchTimesUp();
}

// Moves the widget to another row, or to none. Old requests, playback and labels go first, then
// the slider takes the new row's range and frame, and only then is a picture asked for, since the
// request reads the frame from the slider.
void PreviewWdgt::onGroupSelectionModel_CurrentItemSelectionChanged(QModelIndex index)
{
    // Otherwise its slot could write a frame label from the new slider values before any picture
    // of the new row has been requested.
    m_RefreshTimer.stop();
    // An answer still to come for the row left would stand under this row (or under
    // none) until this row's own pictures arrive; another cell of the same row keeps it.
    const bool rowLeft =
        std::any_of(m_PendingRequests.cbegin(), m_PendingRequests.cend(), [&](const PendingPreview& pending) {
            return !index.isValid() || pending.index.row() != index.row() || pending.index.parent() != index.parent();
        });
    if (rowLeft)
        DropPendingRequests();
    // Has to be read before StopPlaying, to decide further down whether playback goes on with the
    // new row.
    const bool wasPlaying = IsPlaying();
    if (wasPlaying)
        StopPlaying();
    ClearLabels();
    int count = 0;
    int frame = 0;
    const bool valid = index.isValid() && index.model();
    if (!valid) {
        ClearImages();
    } else {
        m_pModel->GetFrameCount(index, count);
        m_pModel->GetCurrentFrame(index, frame);
    }
    {
        // Placing the slider for the new row is no frame change of its own: the
        // request follows below, debounced, and the row keeps its remembered frame.
        const QSignalBlocker blocker(m_pSlider);
        m_pSlider->setEnabled(count != 0);
        // The last frame is one below the count: 25 frames give 0 to 24. A count of 0 gives 0 to 0
        // with the slider disabled.
        m_pSlider->setRange(0, count > 0 ? count - 1 : 0);
        m_pSlider->setValue(frame);
    }
    if (valid) {
        if (wasPlaying)
            StartPlaying();
        else
            m_LaunchTimer.start();
    }
    UpdateButtons();
    int expected = 0;
    m_AutoAdjustPending.compare_exchange_strong(expected, 1);
}

void PreviewWdgt::onGroupSelectionModel_DataChanged(QModelIndex index)
{
    if (!index.isValid())
        return;
    // The request is delayed so that quick edits are collected into one, but the gear is shown at
    // once to mark the picture as out of date.
    m_LaunchTimer.start();
    SetViewsBusy(true);
}

void PreviewWdgt::on_playerPreviousPushButton_clicked()
{
    // The slider keeps the value within its range, so stepping past an end does nothing. A real
    // change runs onSliderValueChange before setValue returns.
    m_pSlider->setValue(m_pSlider->value() - 1);
    UpdateButtons();
}

void PreviewWdgt::on_playerLastPushButton_clicked()
{
    m_pSlider->setValue(m_pSlider->maximum());
    UpdateButtons();
}

void PreviewWdgt::on_playerFirstPushButton_clicked()
{
    m_pSlider->setValue(m_pSlider->minimum());
    UpdateButtons();
}

void PreviewWdgt::on_playerNextPushButton_clicked()
{
    m_pSlider->setValue(m_pSlider->value() + 1);
    UpdateButtons();
}

void PreviewWdgt::on_playerPausePushButton_clicked()
{
    StopPlaying();
    UpdateButtons();
}

void PreviewWdgt::on_playerStopPushButton_clicked()
{
    // Playback stops first, so that the slider's return to the first frame is handled as a single
    // change and not as a step of playback.
    StopPlaying();
    m_pSlider->setValue(m_pSlider->minimum());
    // Needed besides the call in onSliderValueChange: a slider already at its minimum emits no
    // signal, yet the buttons must show that playback has ended.
    UpdateButtons();
}

void PreviewWdgt::on_playerPlayPushButton_clicked()
{
    StartPlaying();
    UpdateButtons();
}

// Requests the picture for the current row and the slider's frame. Called by the launch timer, and
// directly when the slider moves or a resize crosses the size limit.
void PreviewWdgt::LaunchTimesUp()
{
    m_LaunchTimer.stop();
    const QModelIndex current = m_pSelectionModel->GetCurrentIndex();
    if (!current.isValid() || IsTooSmall(size())) {
        ClearImages();
        return;
    }
    ShowFrameLabel(true);
    RequestPreview(current, static_cast<unsigned>(m_pSlider->value()));
    // An entry here means that RequestPreview got a task started; the gear stays until
    // RefreshTimesUp has painted its result.
    if (!m_PendingRequests.isEmpty()) {
        SetViewsBusy(true);
        return;
    }
    // Nothing can be shown for this row and frame: no stale picture, no waiting mark.
    ClearImages();
    m_pCurrentFrameLabel->clear();
}

// Polls until the request has been answered, then stops itself and paints. It runs after a failed
// answer as well, so the label loses its asterisks and the old picture stays.
void PreviewWdgt::RefreshTimesUp()
{
    if (!m_PendingRequests.isEmpty())
        return;
    m_RefreshTimer.stop();
    // repaint draws immediately, unlike update, so the source and the preview change together.
    m_SourceView->repaint();
    m_PreviewView->repaint();
    ShowFrameLabel(false);
    // A change of the row waits for its own request: the picture shown until then
    // is the one from before the change, still marked as waiting.
    if (!IsPlaying() && !m_LaunchTimer.isActive())
        SetViewsBusy(false);
}

// Takes one step of playback, and only after the last picture has arrived and been painted: slow
// rendering lowers the frame rate instead of piling up requests. As each request keeps the refresh
// timer running for at least one interval of 50 ms, playback reaches about 20 frames a second at
// most.
void PreviewWdgt::AdvanceTimesUp()
{
    if (!m_PendingRequests.isEmpty() || m_RefreshTimer.isActive())
        return;
    ++m_FramesShown;
    if (m_pSlider->value() < m_pSlider->maximum())
        m_pSlider->setValue(m_pSlider->value() + 1);
    else
        m_pSlider->setValue(m_pSlider->minimum());
}

void PreviewWdgt::ComputeFPSTimesUp()
{
    // 45 frames shown in 3000 ms give "15.0 FPS". The time is measured rather than taken from the
    // timer's interval, as a busy event loop can deliver the timeout late.
    const qint64 elapsed = m_FPSTime.isValid() ? m_FPSTime.elapsed() : 0;
    const double fps = elapsed > 0 ? static_cast<double>(m_FramesShown) * 1000.0 / static_cast<double>(elapsed) : 0.0;
    m_pFPSLabel->setText(tr("%1 FPS").arg(fps, 0, 'f', 1));
    m_FramesShown = 0;
    m_FPSTime.restart();
}

void PreviewWdgt::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    AutoAdjustHandle();
    const bool tooSmall = IsTooSmall(size());
    // The widget's own setting, whatever its parents say.
    const bool enabled = !testAttribute(Qt::WA_ForceDisabled);
    // Goes on only when the size crosses the limit, so ordinary resizing makes no request. Below
    // the limit the widget is disabled and LaunchTimesUp clears the pictures; back above it, the
    // widget is enabled and the frame is requested again.
    if (enabled == !tooSmall)
        return;
    setEnabled(!tooSmall);
    LaunchTimesUp();
}

void PreviewWdgt::LoadSettings()
{
    const int half = static_cast<int>(m_pSplitter->width() * 0.5);
    // Kept as a member because onResetSettings returns to these sizes later.
    m_DefaultSplitterSizes = {half, half};
    const QVariant stored = AppSettings::Read(kPreviewGroup, kSplitterKey);
    // The stored value is the opaque state from QSplitter::saveState, not a list of sizes; when
    // there is none, both views get an equal share.
    if (stored.isValid() && !stored.toByteArray().isEmpty())
        m_pSplitter->restoreState(stored.toByteArray());
    else
        m_pSplitter->setSizes(m_DefaultSplitterSizes);
    m_pActionAutoAdjust->setChecked(AppSettings::Read(kPreviewGroup, kAutoAdjustKey).toBool());
}

// Called by the destructor before anything is torn down, as it reads the live splitter and action.
void PreviewWdgt::SaveSettings()
{
    AppSettings::Write(kPreviewGroup, kSplitterKey, m_pSplitter->saveState());
    AppSettings::Write(kPreviewGroup, kAutoAdjustKey, m_pActionAutoAdjust->isChecked());
}
