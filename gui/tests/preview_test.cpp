#include "collection/group_selection_model.h"
#include "preview/frame_view.h"
#include "preview/preview_wdgt.h"

#include "collection_fixture.h"

#include <kestral/image_ids.h>
#include <kestral/pixel_format_ids.h>
#include <oskel/oskel.h>
#include <quaymark/task_manager.h>

#include <QAction>
#include <QColor>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSlider>
#include <QSplitter>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

using namespace gui_test;

// Where the frame view puts a picture: fitted, aspect kept, centred.
TEST(FrameViewLayout, FitsAndCentresThePicture)
{
    struct Case {
        QSize view;
        int width;
        int height;
        QRect expected;
    };
    const Case cases[] = {
        {{400, 400}, 1920, 1080, {0, 87, 400, 225}},
        {{400, 300}, 1000, 1000, {50, 0, 300, 300}},
        {{400, 400}, 400, 400, {0, 0, 400, 400}},
        {{2, 300}, 100, 100, {}},
        {{300, 2}, 100, 100, {}},
        {{300, 300}, 0, 100, {}},
        {{300, 300}, 100, 0, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FrameView::PictureRect(c.view, c.width, c.height), c.expected)
            << c.view.width() << "x" << c.view.height() << " " << c.width << "x" << c.height;
}

namespace {

// An 8-bit RGBA picture whose top half is of one colour and bottom half of another;
// the media core keeps the picture's bottom row first in the buffer.
platform::ComPtr<IKQImage> TwoHalvesPicture(LONG width, LONG height, const QColor& upper, const QColor& lower)
{
    platform::ComPtr<IKQImage> image;
    EXPECT_EQ(qbILCreateAndAllocImage(IID_IKQImage, width, height, MFIF_RGBA_RAW_32, 0, image.put_void()), S_OK);
    void* pixels = nullptr;
    image->GetPixels(&pixels);
    auto* p = static_cast<std::uint8_t*>(pixels);
    for (LONG row = 0; row < height; ++row)
        for (LONG x = 0; x < width; ++x) {
            std::uint8_t* px = p + (static_cast<std::size_t>(row) * width + x) * 4;
            const QColor& colour = row >= height / 2 ? upper : lower;
            px[0] = static_cast<std::uint8_t>(colour.red());
            px[1] = static_cast<std::uint8_t>(colour.green());
            px[2] = static_cast<std::uint8_t>(colour.blue());
            px[3] = 255;
        }
    return image;
}

platform::ComPtr<IKQImage> RedOverBlue(LONG width, LONG height)
{
    return TwoHalvesPicture(width, height, Qt::red, Qt::blue);
}

// The view made 200 x 100, on a green ground.
void FrameViewOnGreen(FrameView& view)
{
    view.resize(200, 100);
    view.setAutoFillBackground(true);
    QPalette palette;
    palette.setColor(QPalette::Window, Qt::green);
    view.setPalette(palette);
}

TEST(FrameViewPainting, DrawsThePictureUprightInItsPlaceAndTheGearWhenBusy)
{
    FrameView view;
    FrameViewOnGreen(view);
    const platform::ComPtr<IKQImage> image = RedOverBlue(40, 40);
    view.SetImage(image.get());
    EXPECT_EQ(view.GetImage(), image.get());
    QImage shot = view.grab().toImage();
    // A square picture in a 200 x 100 view: 100 x 100 at x 50.
    EXPECT_EQ(shot.pixelColor(100, 10), QColor(Qt::red));
    EXPECT_EQ(shot.pixelColor(100, 90), QColor(Qt::blue));
    EXPECT_EQ(shot.pixelColor(20, 50), QColor(Qt::green));
    EXPECT_EQ(shot.pixelColor(180, 50), QColor(Qt::green));

    // The gear stands on the picture's lower left corner.
    const QImage idle = shot;
    view.SetBusy(true);
    EXPECT_TRUE(view.IsBusy());
    shot = view.grab().toImage();
    EXPECT_EQ(shot.copy(0, 0, 50, 100), idle.copy(0, 0, 50, 100)) << "nothing left of the picture";
    EXPECT_NE(shot.copy(50, 60, 40, 40), idle.copy(50, 60, 40, 40));

    // Without a picture the gear stands in the view's lower left corner.
    view.SetImage(nullptr);
    shot = view.grab().toImage();
    EXPECT_NE(shot.pixelColor(100, 10), QColor(Qt::red));
    int gearPixels = 0;
    for (int y = 60; y < 100; ++y)
        for (int x = 0; x < 40; ++x)
            gearPixels += shot.pixelColor(x, y) != QColor(Qt::green);
    EXPECT_GT(gearPixels, 0);
    int width = 7;
    int height = 7;
    EXPECT_FALSE(GetImageSize(nullptr, width, height));
    EXPECT_EQ(width, 7);
}

// The view keeps the picture it drew for its size: a picture given after it, and a new
// size of the view, are drawn afresh, not the picture kept from before.
TEST(FrameViewPainting, DrawsANewPictureAndANewSizeAfresh)
{
    FrameView view;
    FrameViewOnGreen(view);
    const platform::ComPtr<IKQImage> square = RedOverBlue(40, 40);
    view.SetImage(square.get());
    QImage shot = view.grab().toImage();
    ASSERT_EQ(shot.pixelColor(20, 50), QColor(Qt::green));
    ASSERT_EQ(shot.pixelColor(100, 10), QColor(Qt::red));
    ASSERT_EQ(shot.pixelColor(100, 90), QColor(Qt::blue));

    // Another picture of the same size.
    const platform::ComPtr<IKQImage> turned = TwoHalvesPicture(40, 40, Qt::blue, Qt::red);
    view.SetImage(turned.get());
    shot = view.grab().toImage();
    EXPECT_EQ(shot.pixelColor(100, 10), QColor(Qt::blue)) << "the picture before is drawn";
    EXPECT_EQ(shot.pixelColor(100, 90), QColor(Qt::red));

    // A picture twice as wide as high fills the view from side to side.
    const platform::ComPtr<IKQImage> wide = RedOverBlue(80, 40);
    view.SetImage(wide.get());
    shot = view.grab().toImage();
    EXPECT_EQ(shot.pixelColor(20, 10), QColor(Qt::red));
    EXPECT_EQ(shot.pixelColor(180, 90), QColor(Qt::blue));

    // The square one again, drawn before at 100 x 100, in a view of 100 x 50: 50 x 50 at x 25.
    view.SetImage(square.get());
    shot = view.grab().toImage();
    EXPECT_EQ(shot.pixelColor(20, 50), QColor(Qt::green));
    view.resize(100, 50);
    shot = view.grab().toImage();
    EXPECT_EQ(shot.pixelColor(10, 25), QColor(Qt::green));
    EXPECT_EQ(shot.pixelColor(50, 10), QColor(Qt::red));
    EXPECT_EQ(shot.pixelColor(50, 40), QColor(Qt::blue)) << "the picture is drawn at its earlier size";
    EXPECT_EQ(shot.pixelColor(90, 25), QColor(Qt::green));
}

// The preview widget with a count of the answers the library gave, so a test can
// wait for them without watching the clock.
class CountingPreview : public PreviewWdgt {
public:
    using PreviewWdgt::PreviewWdgt;
    ~CountingPreview() override { CancelAndWaitForRequests(); }

    void OnImageRead(void* task, HRESULT result, IUnknown* source, IUnknown* preview) override
    {
        PreviewWdgt::OnImageRead(task, result, source, preview);
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_answers;
        m_answered.notify_all();
    }
    int Answers()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_answers;
    }
    // Waits until the library has given `count` answers in all; they stay posted.
    bool WaitForAnswers(int count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // A guard against a hang only; nothing here depends on how long it takes.
        return m_answered.wait_for(lock, std::chrono::minutes(2), [&] { return m_answers >= count; });
    }
    // Waits until the library has given `count` answers in all, then delivers them.
    bool Deliver(int count)
    {
        if (!WaitForAnswers(count))
            return false;
        QCoreApplication::sendPostedEvents(this, CompleteTaskEvent::kType);
        return true;
    }
    void Call(const char* slot) { ASSERT_TRUE(QMetaObject::invokeMethod(this, slot)); }
    void WaitForAll() { CancelAndWaitForRequests(); }

private:
    std::mutex m_mutex;
    std::condition_variable m_answered;
    int m_answers = 0;
};

class PreviewTest : public CollectionTest {
protected:
    void SetUp() override
    {
        CollectionTest::SetUp();
        TovalineApp::GetSettings()->clear();
        m_selection = std::make_unique<GroupSelectionModel>(m_model.get(), nullptr);
        m_preview = std::make_unique<CountingPreview>(m_model.get(), m_selection.get());
        m_preview->resize(600, 300);
        m_preview->show();
        m_frameLabel = m_preview->findChild<QLabel*>(QStringLiteral("currentFrameLabel"));
        m_fpsLabel = m_preview->findChild<QLabel*>(QStringLiteral("FPSLabel"));
        m_slider = m_preview->findChild<QSlider*>(QStringLiteral("currentFrameHorizontalSlider"));
        // Source on the left, preview on the right.
        auto* splitter = m_preview->findChild<QSplitter*>(QStringLiteral("playerHorizontalSplitter"));
        ASSERT_TRUE(splitter && splitter->count() == 2);
        m_source = qobject_cast<FrameView*>(splitter->widget(0));
        m_result = qobject_cast<FrameView*>(splitter->widget(1));
        ASSERT_TRUE(m_source && m_result);
    }
    void TearDown() override
    {
        m_preview.reset();
        m_selection.reset();
        CollectionTest::TearDown();
    }

    void MakeCurrent(const QModelIndex& index)
    {
        m_selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    QTimer* Timer(const char* name) const { return m_preview->findChild<QTimer*>(QString::fromLatin1(name)); }
    bool Enabled(const char* button) const
    {
        return m_preview->findChild<QPushButton*>(QString::fromLatin1(button))->isEnabled();
    }
    static QSize SizeOf(IKQImage* image)
    {
        int w = 0;
        int h = 0;
        return GetImageSize(image, w, h) ? QSize(w, h) : QSize();
    }

    std::unique_ptr<GroupSelectionModel> m_selection;
    std::unique_ptr<CountingPreview> m_preview;
    QLabel* m_frameLabel = nullptr;
    QLabel* m_fpsLabel = nullptr;
    QSlider* m_slider = nullptr;
    FrameView* m_source = nullptr;
    FrameView* m_result = nullptr;
};

TEST_F(PreviewTest, ChangesWithinTheWaitGiveOneRequestAndItsPicturesArrive)
{
    MakeCurrent(Row(QStringLiteral("b")));
    MakeCurrent(Row(QStringLiteral("a")));
    // Nothing is asked yet: the launch wait restarted with the second change.
    EXPECT_TRUE(Timer("launchTimer")->isActive());
    EXPECT_FALSE(Timer("refreshTimer")->isActive());
    EXPECT_TRUE(m_frameLabel->text().isEmpty());
    EXPECT_EQ(m_slider->maximum(), 2);

    m_preview->Call("LaunchTimesUp");
    EXPECT_FALSE(Timer("launchTimer")->isActive());
    EXPECT_EQ(m_frameLabel->text(), QStringLiteral("*1/3*"));
    EXPECT_TRUE(m_source->IsBusy() && m_result->IsBusy());
    ASSERT_TRUE(m_preview->Deliver(1));
    // The source frame at its own size, the preview in the output preset's raster.
    EXPECT_EQ(SizeOf(m_source->GetImage()), QSize(1, 1));
    EXPECT_EQ(SizeOf(m_result->GetImage()), QSize(1920, 1080));

    m_preview->Call("RefreshTimesUp");
    EXPECT_FALSE(Timer("refreshTimer")->isActive());
    EXPECT_EQ(m_frameLabel->text(), QStringLiteral("1/3"));
    EXPECT_FALSE(m_source->IsBusy() || m_result->IsBusy());

    // Once no task can answer any more, there was exactly one answer.
    m_preview->WaitForAll();
    EXPECT_EQ(m_preview->Answers(), 1);
}

TEST_F(PreviewTest, APictureAskedForBeforeTheRowChangedStaysMarkedAsWaiting)
{
    MakeCurrent(Row(QStringLiteral("a")));
    m_preview->Call("LaunchTimesUp");
    ASSERT_TRUE(m_preview->WaitForAnswers(1));
    // The row changes (its LUT, say) while the picture asked for before is on its way.
    Q_EMIT m_model->dataChanged(Row(QStringLiteral("a")), Row(QStringLiteral("a")));
    EXPECT_TRUE(Timer("launchTimer")->isActive());
    QCoreApplication::sendPostedEvents(m_preview.get(), CompleteTaskEvent::kType);
    m_preview->Call("RefreshTimesUp");
    EXPECT_TRUE(m_source->IsBusy() && m_result->IsBusy()) << "the picture from before the change is shown as current";

    // The request made after the change clears the mark once its picture is in.
    m_preview->Call("LaunchTimesUp");
    EXPECT_TRUE(m_source->IsBusy());
    ASSERT_TRUE(m_preview->Deliver(2));
    m_preview->Call("RefreshTimesUp");
    EXPECT_FALSE(m_source->IsBusy() || m_result->IsBusy());
}

TEST_F(PreviewTest, AnAnswerForTheRowLeftIsNeverShown)
{
    // The answer for "a" is posted but not yet delivered when "w" becomes current.
    MakeCurrent(Row(QStringLiteral("a")));
    m_preview->Call("LaunchTimesUp");
    ASSERT_TRUE(m_preview->WaitForAnswers(1));
    MakeCurrent(Row(QStringLiteral("w")));
    QCoreApplication::sendPostedEvents(m_preview.get(), CompleteTaskEvent::kType);
    EXPECT_FALSE(m_source->GetImage() || m_result->GetImage()) << "the pictures of the row left";

    // Nor does one come back once no row is current.
    m_preview->Call("LaunchTimesUp");
    ASSERT_TRUE(m_preview->WaitForAnswers(2));
    MakeCurrent(QModelIndex());
    QCoreApplication::sendPostedEvents(m_preview.get(), CompleteTaskEvent::kType);
    EXPECT_FALSE(m_source->GetImage() || m_result->GetImage()) << "pictures with no row current";
    EXPECT_FALSE(m_source->IsBusy());

    // The current row's own answer is shown, also after a move to another of its
    // cells: its source frames are 2 pixels wide.
    MakeCurrent(Row(QStringLiteral("w")));
    m_preview->Call("LaunchTimesUp");
    ASSERT_TRUE(m_preview->WaitForAnswers(3));
    MakeCurrent(Row(QStringLiteral("w"), TAPE_NAME));
    QCoreApplication::sendPostedEvents(m_preview.get(), CompleteTaskEvent::kType);
    EXPECT_EQ(SizeOf(m_source->GetImage()).width(), 2);
    EXPECT_EQ(SizeOf(m_result->GetImage()), QSize(1920, 1080));
}

TEST_F(PreviewTest, PlaybackLoopsWithOneRequestOutstanding)
{
    MakeCurrent(Row(QStringLiteral("a")));
    m_preview->findChild<QPushButton*>(QStringLiteral("playerLastPushButton"))->click();
    EXPECT_EQ(m_slider->value(), 2);
    EXPECT_FALSE(Enabled("playerNextPushButton"));
    EXPECT_TRUE(Enabled("playerPreviousPushButton"));
    int frame = 0;
    ASSERT_TRUE(m_model->GetCurrentFrame(Row(QStringLiteral("a")), frame));
    EXPECT_EQ(frame, 2) << "the row remembers its frame";
    ASSERT_TRUE(m_preview->Deliver(1));
    m_preview->Call("RefreshTimesUp");

    m_preview->findChild<QPushButton*>(QStringLiteral("playerPlayPushButton"))->click();
    EXPECT_TRUE(Enabled("playerPausePushButton") && Enabled("playerStopPushButton"));
    EXPECT_FALSE(Enabled("playerPlayPushButton") || Enabled("playerNextPushButton"));
    // Past the last frame playback goes on at the first, asking at once.
    m_preview->Call("AdvanceTimesUp");
    EXPECT_EQ(m_slider->value(), 0);
    EXPECT_EQ(m_frameLabel->text(), QStringLiteral("*1/3*"));
    // While that frame is outstanding, and until it is shown, nothing moves on.
    m_preview->Call("AdvanceTimesUp");
    EXPECT_EQ(m_slider->value(), 0);
    ASSERT_TRUE(m_preview->Deliver(2));
    m_preview->Call("AdvanceTimesUp");
    EXPECT_EQ(m_slider->value(), 0);
    m_preview->Call("RefreshTimesUp");
    EXPECT_TRUE(m_source->IsBusy()) << "views stay busy while playing";
    m_preview->Call("AdvanceTimesUp");
    EXPECT_EQ(m_slider->value(), 1);
    ASSERT_TRUE(m_preview->Deliver(3));

    m_preview->Call("ComputeFPSTimesUp");
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+\\.\\d FPS$")).match(m_fpsLabel->text()).hasMatch())
        << m_fpsLabel->text().toStdString();

    m_preview->findChild<QPushButton*>(QStringLiteral("playerStopPushButton"))->click();
    EXPECT_EQ(m_slider->value(), 0);
    EXPECT_TRUE(m_fpsLabel->text().isEmpty());
    EXPECT_TRUE(Enabled("playerPlayPushButton"));
    EXPECT_FALSE(Timer("advanceTimer")->isActive());
}

TEST_F(PreviewTest, UnderAHundredPixelsTheWidgetDisablesItselfAndClearsThePictures)
{
    MakeCurrent(Row(QStringLiteral("a")));
    m_preview->Call("LaunchTimesUp");
    ASSERT_TRUE(m_preview->Deliver(1));
    ASSERT_TRUE(m_source->GetImage());

    m_preview->resize(600, 80);
    EXPECT_FALSE(m_preview->isEnabled());
    EXPECT_FALSE(m_source->GetImage() || m_result->GetImage());

    m_preview->resize(600, 300);
    EXPECT_TRUE(m_preview->isEnabled());
    EXPECT_EQ(m_frameLabel->text(), QStringLiteral("*1/3*")) << "asks for the current frame again";
    ASSERT_TRUE(m_preview->Deliver(2));
    EXPECT_TRUE(m_source->GetImage());
}

TEST_F(PreviewTest, ARequestThatStartsNoTaskLeavesNothingPending)
{
    const QModelIndex files = m_model->index(0, 0, Row(QStringLiteral("a")));
    MakeCurrent(files);
    // Without a project the rows of source files have nothing to read from.
    TovalineApp::SetCurrentProject(nullptr);
    m_preview->Call("LaunchTimesUp");
    TovalineApp::SetCurrentProject(m_project.get());
    EXPECT_FALSE(Timer("refreshTimer")->isActive());
    EXPECT_FALSE(m_source->IsBusy());
    EXPECT_TRUE(m_frameLabel->text().isEmpty());
    // The next request is not held back by the one that never started.
    m_preview->Call("LaunchTimesUp");
    EXPECT_TRUE(Timer("refreshTimer")->isActive());
    ASSERT_TRUE(m_preview->Deliver(1));
    m_preview->Call("RefreshTimesUp");
    EXPECT_EQ(m_frameLabel->text(), QStringLiteral("1/3"));
}

TEST_F(PreviewTest, GoingAwayWithRequestsInFlightWaitsForThem)
{
    MakeCurrent(Row(QStringLiteral("a")));
    // Three requests, each superseding the one before.
    for (int frame = 0; frame < 3; ++frame)
        m_slider->setValue(frame);
    m_preview.reset();
    // No task may call back into the widget after this point; every answer that
    // came did so before the widget was gone.
    EXPECT_TRUE(Quaymark::CTaskMgr::GetInstance()->IsIdle());
}

TEST_F(PreviewTest, ResetSettingsEmptiesTheStoreAndDestructionWritesTheGroupAgain)
{
    QAction* autoAdjust = m_preview->findChild<QAction*>(QStringLiteral("actionAuto_Adjust"));
    ASSERT_TRUE(autoAdjust);
    EXPECT_TRUE(autoAdjust->isChecked());
    // Moving the splitter by hand stops the automatic sizing.
    QSplitter* splitter = m_preview->findChild<QSplitter*>(QStringLiteral("playerHorizontalSplitter"));
    ASSERT_TRUE(QMetaObject::invokeMethod(m_preview.get(), "onSplitterMove", Q_ARG(int, 10), Q_ARG(int, 1)));
    EXPECT_FALSE(autoAdjust->isChecked());
    splitter->setSizes({100, 400});

    TovalineApp::GetSettings()->setValue(QStringLiteral("Other/Key"), 1);
    m_preview->onResetSettings();
    EXPECT_TRUE(TovalineApp::GetSettings()->allKeys().isEmpty());
    m_preview.reset();
    QSettings* settings = TovalineApp::GetSettings();
    EXPECT_FALSE(settings->value(QStringLiteral("GroupPreview/AutoAdjust")).toBool());
    EXPECT_FALSE(settings->value(QStringLiteral("GroupPreview/playerHorizontalSplitterSizes")).toByteArray().isEmpty());
    settings->clear();
}

} // namespace
