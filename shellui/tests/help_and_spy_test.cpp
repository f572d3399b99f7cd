// The help topics of inspected components and the message spy.
#include <tamsk/help_context.h>
#include <tamsk/message_spy.h>
#include <tamsk/module.h>

#include <tovaline_testing/offscreen_app.h>

#include <QMouseEvent>
#include <QPushButton>
#include <QTest>

#include <memory>
#include <set>
#include <vector>

namespace {

// Covers both outcomes of the lookup: a listed class gives S_OK and its topic, while an unlisted
// one gives S_FALSE and still writes -1 to the output. A null output pointer is refused with
// E_POINTER even for a listed class.
TEST(HelpContexts, LookupStopsAtTheFirstMatchOrTheTerminator)
{
    LONG topic = 0;
    const GUID textExpression = {0x9BCD1DAA, 0x4EB7, 0x418D, {0xB4, 0x73, 0x59, 0xE5, 0xFF, 0xEA, 0x1F, 0x82}};
    EXPECT_EQ(KQGetHelpContext(textExpression, &topic), S_OK);
    EXPECT_EQ(topic, 1051);
    const GUID first = {0x33E1A990, 0x128C, 0x11D0, {0xBA, 0x57, 0x00, 0xA0, 0x24, 0x18, 0x9A, 0x72}};
    EXPECT_EQ(KQGetHelpContext(first, &topic), S_OK);
    EXPECT_EQ(topic, 1000);

    // Cleared first, so that the -1 below must have been written by the call and cannot be the
    // 1000 left from the lookup above.
    topic = 0;
    EXPECT_EQ(KQGetHelpContext(GUID_NULL, &topic), S_FALSE);
    EXPECT_EQ(topic, -1);
    const GUID unknown = {0x12345678, 0x1, 0x2, {3, 4, 5, 6, 7, 8, 9, 10}};
    EXPECT_EQ(KQGetHelpContext(unknown, &topic), S_FALSE);
    EXPECT_EQ(topic, -1);
    EXPECT_EQ(KQGetHelpContext(first, nullptr), E_POINTER);
}

TEST(HelpContexts, TableHasUniqueClassesAndTopicsInRangeAndEndsWithTheTerminator)
{
    // Keys are the raw bytes of each GUID, which gives the set an ordering; insert() reports false
    // in .second when a class is repeated.
    std::set<std::vector<unsigned char>> seen;
    // Declared outside the loop because the row it stops on, the one with GUID_NULL, is checked
    // afterwards. The walk has no other bound, so the table must end with that row.
    const tagKQHelpContextRow* row = HelpContextTable;
    for (; row->clsid != GUID_NULL; ++row) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(&row->clsid);
        EXPECT_TRUE(seen.insert(std::vector<unsigned char>(bytes, bytes + sizeof(GUID))).second);
        EXPECT_GE(row->context, 1000);
        EXPECT_LE(row->context, 9001);
    }
    EXPECT_EQ(row->context, -1);
}

// Collects the spy messages it receives.
class Receiver final : public QObject {
public:
    std::vector<std::pair<UINT, tagKQSpiedMessage>> received;

protected:
    // Stores a copy of the message number and record, since Qt deletes a posted event once it is
    // delivered. Other events go on to QObject.
    bool event(QEvent* event) override
    {
        if (event->type() != CKQSpyMessageEvent::EventType())
            return QObject::event(event);
        const auto* spy = static_cast<CKQSpyMessageEvent*>(event);
        received.emplace_back(spy->Message(), spy->Spied());
        return true;
    }
};

class MessageSpy : public tovaline_test::OffscreenApplicationTest {};

TEST_F(MessageSpy, PostedClickReachesTheTargetAsTheNamedMessageAndTheWidgetStillSeesIt)
{
    auto button = std::make_unique<QPushButton>(QStringLiteral("thumbnail"));
    button->resize(40, 20);
    button->show();
    int clicks = 0;
    QObject::connect(button.get(), &QPushButton::clicked, [&clicks] { ++clicks; });
    Receiver target;
    const UINT forwarded = TamskAnimMessage(0);
    ASSERT_EQ(KQInstallMessageSpy(button.get(), QEvent::MouseButtonPress, &target, forwarded, TRUE), S_OK);

    // The click is a press and a release, but only the press is spied on, so one record is
    // expected. The point (7, 9) lies inside the 40 by 20 button and must come back unchanged.
    QTest::mouseClick(button.get(), Qt::LeftButton, {}, QPoint(7, 9));
    EXPECT_TRUE(target.received.empty()); // posted: not there before the queue runs
    EXPECT_EQ(clicks, 1);
    button.reset(); // the record handed over is a copy: it outlives the widget
    QCoreApplication::processEvents();
    ASSERT_EQ(target.received.size(), 1u);
    EXPECT_EQ(target.received[0].first, forwarded);
    EXPECT_EQ(target.received[0].second.message, static_cast<UINT>(QEvent::MouseButtonPress));
    EXPECT_EQ(target.received[0].second.point, QPoint(7, 9));
    // The button was destroyed before the queue ran, so the record's window reads as null while
    // its message and point remain.
    EXPECT_TRUE(target.received[0].second.window.isNull());
}

TEST_F(MessageSpy, SecondSpyOnOneWidgetReplacesTheFirstAndSendsAtOnce)
{
    QPushButton button(QStringLiteral("thumbnail"));
    button.resize(40, 20);
    button.show();
    Receiver first;
    Receiver second;
    ASSERT_EQ(KQInstallMessageSpy(&button, QEvent::MouseButtonPress, &first, 0x7E8, TRUE), S_OK);
    ASSERT_EQ(KQInstallMessageSpy(&button, QEvent::MouseButtonRelease, &second, 0x7E9, FALSE), S_OK);
    // The spy is a child object of the widget, found by its name; a count of 1 shows that the
    // second install left no first spy behind.
    EXPECT_EQ(button.findChildren<QObject*>(QStringLiteral("MessageSpy")).size(), 1);

    QTest::mouseClick(&button, Qt::LeftButton);
    ASSERT_EQ(second.received.size(), 1u); // sent: there at once
    EXPECT_EQ(second.received[0].first, 0x7E9u);
    EXPECT_EQ(second.received[0].second.window, &button);
    // Runs the queue so that a press posted to the first receiver would show up, as would a second
    // copy of the release.
    QCoreApplication::processEvents();
    EXPECT_TRUE(first.received.empty());
    EXPECT_EQ(second.received.size(), 1u);
}

TEST_F(MessageSpy, NullWidgetOrTargetIsRefused)
{
    QWidget widget;
    Receiver target;
    EXPECT_EQ(KQInstallMessageSpy(nullptr, QEvent::MouseButtonPress, &target, 1, TRUE), E_POINTER);
    EXPECT_EQ(KQInstallMessageSpy(&widget, QEvent::MouseButtonPress, nullptr, 1, TRUE), E_POINTER);
    // The call with a null target had a valid widget, so this checks that the refusal left no spy
    // on it.
    EXPECT_TRUE(widget.findChildren<QObject*>(QStringLiteral("MessageSpy")).isEmpty());
}

} // namespace
