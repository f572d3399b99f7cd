#include "shell/animated_message.h"
#include "shell/options_dialog.h"

#include <tovaline_testing/temp_folder.h>

#include <quaymark/library_settings.h>

#include <QAbstractAnimation>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QVariantAnimation>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>

namespace {

// Puts the library's process-wide values back as the tests found them.
class OptionsDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Quaymark::GetLocalAndRemoteProcessors(m_local, m_remote);
        m_style = Quaymark::GetREDTapenameStyle();
        m_force = Quaymark::GetREDForceMinimumColorVersion();
    }
    void TearDown() override
    {
        Quaymark::SetLocalAndRemoteProcessors(m_local, m_remote);
        Quaymark::SetREDTapenameStyle(m_style);
        Quaymark::SetREDForceMinimumColorVersion(m_force);
    }

    template <typename T>
    static T* Child(const Options& dialog, const char* name)
    {
        T* child = dialog.findChild<T*>(QString::fromLatin1(name));
        EXPECT_TRUE(child) << name;
        return child;
    }
    static void Press(Options& dialog, QDialogButtonBox::StandardButton which)
    {
        Child<QDialogButtonBox>(dialog, "buttonBox")->button(which)->click();
    }

    int m_local = 0;
    int m_remote = 0;
    Quaymark::RED_TAPENAME_STYLE m_style = Quaymark::RED_TAPENAME_FILENAME;
    bool m_force = false;
};

TEST_F(OptionsDialogTest, ShowsTheLibraryValuesAndItsBounds)
{
    Quaymark::SetLocalAndRemoteProcessors(3, 6);
    Quaymark::SetREDTapenameStyle(Quaymark::RED_TAPENAME_REEL);
    Quaymark::SetREDForceMinimumColorVersion(true);
    Options dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Options"));
    // The remote default is the machine's processors plus one, at most eight
    // (on four processors: Default (5)).
    const long processors = sysconf(_SC_NPROCESSORS_ONLN);
    const int remoteDefault = static_cast<int>(std::min(processors + 1, 8L));
    EXPECT_EQ(Child<QLabel>(dialog, "DefaultLocal")->text(), QStringLiteral("Default (2)"));
    EXPECT_EQ(Child<QLabel>(dialog, "DefaultRemote")->text(), QStringLiteral("Default (%1)").arg(remoteDefault));
    EXPECT_EQ(Child<QLabel>(dialog, "LocalMinMax")->text(), QStringLiteral("Min (2) - Max (8)"));
    EXPECT_EQ(Child<QLabel>(dialog, "RemoteMinMax")->text(), QStringLiteral("Min (2) - Max (8)"));
    for (const char* name : {"InputLocal", "InputRemote"}) {
        EXPECT_EQ(Child<QSpinBox>(dialog, name)->minimum(), 2);
        EXPECT_EQ(Child<QSpinBox>(dialog, name)->maximum(), 8);
    }
    EXPECT_EQ(Child<QSpinBox>(dialog, "InputLocal")->value(), 3);
    EXPECT_EQ(Child<QSpinBox>(dialog, "InputRemote")->value(), 6);
    EXPECT_TRUE(Child<QRadioButton>(dialog, "reelRadioButton")->isChecked());
    EXPECT_EQ(Child<QRadioButton>(dialog, "filenameRadioButton")->text(), QStringLiteral("FILENAME (default)"));
    EXPECT_TRUE(Child<QCheckBox>(dialog, "redForceMinColorVersionCheckButton")->isChecked());
}

TEST_F(OptionsDialogTest, CancelChangesNothingAndOkHandsEveryValueToTheLibrary)
{
    Quaymark::SetLocalAndRemoteProcessors(2, 4);
    Quaymark::SetREDTapenameStyle(Quaymark::RED_TAPENAME_FILENAME);
    Quaymark::SetREDForceMinimumColorVersion(false);
    for (const bool accept : {false, true}) {
        SCOPED_TRACE(accept ? "OK" : "Cancel");
        Options dialog;
        Child<QSpinBox>(dialog, "InputLocal")->setValue(7);
        Child<QSpinBox>(dialog, "InputRemote")->setValue(5);
        Child<QRadioButton>(dialog, "reelCameraDateRadioButton")->setChecked(true);
        Child<QCheckBox>(dialog, "redForceMinColorVersionCheckButton")->setChecked(true);
        Press(dialog, accept ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel);
        EXPECT_EQ(dialog.result(), accept ? QDialog::Accepted : QDialog::Rejected);
        int local = 0;
        int remote = 0;
        Quaymark::GetLocalAndRemoteProcessors(local, remote);
        EXPECT_EQ(local, accept ? 7 : 2);
        EXPECT_EQ(remote, accept ? 5 : 4);
        EXPECT_EQ(Quaymark::GetREDTapenameStyle(),
                  accept ? Quaymark::RED_TAPENAME_REEL_CAMERA_DATE : Quaymark::RED_TAPENAME_FILENAME);
        EXPECT_EQ(Quaymark::GetREDForceMinimumColorVersion(), accept);
    }
}

TEST_F(OptionsDialogTest, AStyleWithoutAButtonShowsAndKeepsTheDefault)
{
    Quaymark::SetREDTapenameStyle(static_cast<Quaymark::RED_TAPENAME_STYLE>(7));
    Options dialog;
    EXPECT_TRUE(Child<QRadioButton>(dialog, "filenameRadioButton")->isChecked());
    Press(dialog, QDialogButtonBox::Ok);
    EXPECT_EQ(Quaymark::GetREDTapenameStyle(), Quaymark::RED_TAPENAME_FILENAME);
}

QGraphicsScene* SceneOf(const CustomMessage& message)
{
    return message.findChild<QGraphicsView*>(QStringLiteral("graphicsView"))->scene();
}

int TextItemCount(const CustomMessage& message)
{
    int count = 0;
    for (QGraphicsItem* item : SceneOf(message)->items())
        count += dynamic_cast<GreenTextItem*>(item) != nullptr;
    return count;
}

// Presses the shortcuts named by the letters (b, i, u) in order.
void PressShortcuts(CustomMessage& message, const char* keys)
{
    for (const char* key = keys; *key; ++key) {
        const Qt::Key code = *key == 'b' ? Qt::Key_B : *key == 'i' ? Qt::Key_I : Qt::Key_U;
        QTest::keyClick(&message, code, Qt::ControlModifier);
    }
}

// The press counters live as long as the program: every test leaves them balanced.
TEST(AnimatedMessage, BalancedBoldItalicUnderlineToggleTheRoll)
{
    CustomMessage message;
    message.SetLines({QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")});
    PressShortcuts(message, "ub");
    EXPECT_FALSE(message.IsRolling());
    PressShortcuts(message, "i");
    EXPECT_TRUE(message.IsRolling());
    EXPECT_EQ(TextItemCount(message), 3);
    PressShortcuts(message, "iub");
    EXPECT_FALSE(message.IsRolling());
    EXPECT_EQ(TextItemCount(message), 0);

    // Two bolds need a second italic and underline before anything happens.
    PressShortcuts(message, "bbiu");
    EXPECT_FALSE(message.IsRolling());
    PressShortcuts(message, "i");
    EXPECT_FALSE(message.IsRolling());
    PressShortcuts(message, "u");
    EXPECT_TRUE(message.IsRolling());
    PressShortcuts(message, "biu");
    EXPECT_FALSE(message.IsRolling());
}

TEST(AnimatedMessage, TheCountersOutliveTheDialog)
{
    {
        CustomMessage first;
        first.SetLines({QStringLiteral("a")});
        PressShortcuts(first, "bbiu");
        EXPECT_FALSE(first.IsRolling());
    }
    CustomMessage second;
    second.SetLines({QStringLiteral("a")});
    PressShortcuts(second, "iu");
    EXPECT_TRUE(second.IsRolling());
    PressShortcuts(second, "biu");
    EXPECT_FALSE(second.IsRolling());
}

TEST(AnimatedMessage, LinesRiseFromTheBottomEdgeInALoopOfOneSecondEach)
{
    const std::filesystem::path folder = tovaline_test::MakeTempFolder("about");
    const QString picture = QString::fromStdString((folder / "picture.png").string());
    QImage image(100, 50, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    ASSERT_TRUE(image.save(picture));
    CustomMessage message;
    message.SetPixmap(picture);
    EXPECT_EQ(SceneOf(message)->sceneRect(), QRectF(-100, -50, 200, 100));
    EXPECT_EQ(message.findChild<QGraphicsView*>(QStringLiteral("graphicsView"))->minimumSize(), QSize(200, 100));
    message.SetText(QStringLiteral("<b>About</b>"));
    EXPECT_EQ(message.findChild<QLabel*>(QStringLiteral("textLabel"))->text(), QStringLiteral("<b>About</b>"));

    message.SetLines({QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")});
    PressShortcuts(message, "biu");
    auto* roll = message.findChild<QVariantAnimation*>();
    ASSERT_TRUE(roll);
    EXPECT_EQ(roll->duration(), 3000);
    EXPECT_EQ(roll->loopCount(), -1);
    EXPECT_EQ(roll->state(), QAbstractAnimation::Running);
    QList<GreenTextItem*> lines;
    for (QGraphicsItem* item : SceneOf(message)->items(Qt::AscendingOrder))
        if (auto* line = dynamic_cast<GreenTextItem*>(item))
            lines << line;
    ASSERT_EQ(lines.size(), 3);
    roll->setCurrentTime(0);
    const qreal h = lines[0]->boundingRect().height();
    for (int i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(lines[i]->pos().x(), 0.0);
        EXPECT_DOUBLE_EQ(lines[i]->pos().y(), 50 + i * h) << "line " << i << " waits below the bottom edge";
        EXPECT_EQ(lines[i]->zValue(), i + 1);
        const QColor colour = lines[i]->Colour();
        EXPECT_TRUE(colour.red() >= 128 && colour.red() < 160 && colour.alpha() == 255);
    }
    roll->setCurrentTime(2999);
    EXPECT_LT(lines[2]->pos().y(), -50.0) << "the last line has left at the top";
    PressShortcuts(message, "biu");
    EXPECT_EQ(TextItemCount(message), 0);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

TEST(AnimatedMessage, EscapeDoesNotCloseTheDialogButCloseDoes)
{
    CustomMessage message;
    message.show();
    QTest::keyClick(&message, Qt::Key_Escape);
    EXPECT_TRUE(message.isVisible());
    message.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Close)->click();
    EXPECT_FALSE(message.isVisible());
    EXPECT_EQ(message.result(), QDialog::Rejected);
}

} // namespace
