// The time field: values, range and commits, typed arithmetic, steps, scrubs
// and the display format it follows.
#include <ctrl/time_edit.h>

#include <corbel/time_manager.h>
#include <tovaline_testing/offscreen_app.h>

#include <platform/variant.h>

#include <QKeyEvent>
#include <QApplication>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace time_edit_test {

// One frame of the default 30/1.001 display format; time codes count frames of it.
constexpr double kFrame = 1001.0 / 30000.0;
// Thirty frames last 1.001 seconds, so the time code 00:00:01:00 does not stand for exactly one
// second.
constexpr double kTcSecond = 30 * kFrame;

// Tests the field by itself, without a surrounding control: a callback collects the codes it would
// send to its parent. The display format is shared by the process, so SetUp fixes it before
// creating the field, which takes its own format from there.
class TimeEditTest : public tovaline_test::OffscreenApplicationTest {
protected:
    void SetUp() override
    {
        OffscreenApplicationTest::SetUp();
        CKQTimeManagerHelper helper;
        helper.SetDisplayFormat(0);
        helper.SetTimeFormat(KQTIMEFORMATTYPE_DISPLAY, KQTF_SMPTE_NTSC_NDF, 1.0);
        edit = std::make_unique<CTimeEdit>();
        edit->SetParentNotify([this](UINT code) { codes.push_back(code); });
    }
    void TearDown() override
    {
        // The field goes first, because its callback writes to codes in this fixture.
        edit.reset();
        OffscreenApplicationTest::TearDown();
    }
    // Sends a key press straight to the field, without a release. The text stays empty unless
    // given, so a key can also be tested by its code alone.
    void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = QString())
    {
        QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
        QApplication::sendEvent(edit.get(), &press);
    }
    // Turns each character into one key press. Qt's letter key codes equal the upper-case
    // characters, while the text keeps the character as written.
    void Type(const char* keys)
    {
        for (const char* k = keys; *k; ++k)
            Key(QChar(*k).toUpper().unicode(), Qt::NoModifier, QString(QChar(*k)));
    }
    // Typing and committing on loss of focus need a field that really has the focus. Activation
    // arrives as an event, hence the call to processEvents.
    void Focus()
    {
        edit->show();
        edit->activateWindow();
        edit->setFocus();
        QApplication::processEvents();
    }
    // Describes one movement in the middle of a scrub: begin and end stay zero, and a negative
    // step moves backwards.
    KQCTLSCRUBINFO Step(LONG step, BOOL shift = FALSE, BOOL ctrl = FALSE)
    {
        KQCTLSCRUBINFO info{};
        info.cbSize = sizeof info;
        info.step = step;
        info.shift = shift;
        info.ctrl = ctrl;
        return info;
    }

    std::unique_ptr<CTimeEdit> edit;
    std::vector<UINT> codes;
};

TEST_F(TimeEditTest, StartsEmptyInTheDisplayFormatWithTheTextLimit)
{
    EXPECT_TRUE(edit->IsEmpty());
    EXPECT_TRUE(edit->text().isEmpty());
    EXPECT_EQ(edit->GetFormat(), KQTF_SMPTE_NTSC_NDF);
    EXPECT_EQ(edit->maxLength(), 24);
    EXPECT_TRUE(edit->GetMinimum() < -1e9);
    EXPECT_TRUE(edit->GetMaximum() > 1e9);
}

TEST_F(TimeEditTest, SetTimeShowsTheValueWithoutNotifying)
{
    edit->SetTime(1.0);
    EXPECT_FALSE(edit->IsEmpty());
    // One second is 29.97 frames, which is shown as the nearest whole frame, 30, and so as one
    // second of time code.
    EXPECT_EQ(edit->text().toStdString(), "00:00:01:00");
    edit->setText("changed");
    // Setting the value the field already has does not rewrite the text, so the foreign text stays
    // in place.
    edit->SetTime(1.0);
    EXPECT_EQ(edit->text().toStdString(), "changed");
    EXPECT_TRUE(codes.empty());
    // A value set by the program counts as already known, so there is no change left to report.
    EXPECT_FALSE(edit->NotifyIfChanged());
}

TEST_F(TimeEditTest, SetEmptyClearsTheTextAndValue)
{
    edit->SetTime(2.0);
    edit->SetEmpty(TRUE);
    EXPECT_TRUE(edit->text().isEmpty());
    // An empty field still answers with a number, 0, so callers have to ask IsEmpty to tell it
    // from a real zero. Ending the emptiness then shows that zero.
    EXPECT_DOUBLE_EQ(edit->GetTime(), 0.0);
    edit->SetEmpty(FALSE);
    EXPECT_EQ(edit->text().toStdString(), "00:00:00:00");
}

TEST_F(TimeEditTest, ValuesAreClampedToTheRange)
{
    edit->SetRange(1.0, 3.0);
    edit->SetTime(10.0);
    EXPECT_DOUBLE_EQ(edit->GetTime(), 3.0);
    edit->SetRangeText(L"00:00:02:00", nullptr);
    // Limits given as text are read as time codes: two seconds of time code are 60 frames, or
    // 2.002 seconds.
    EXPECT_NEAR(edit->GetMinimum(), 2 * kTcSecond, 1e-9);
    edit->SetTime(0.5);
    EXPECT_NEAR(edit->GetTime(), 2 * kTcSecond, 1e-9);
}

TEST_F(TimeEditTest, UnparsableRangeTextLeavesTheLimitUndefined)
{
    edit->SetRangeText(L"not a time", L"also not");
    edit->SetTime(5.0);
    // A limit that could not be read does not clamp; 5 passes through unchanged.
    EXPECT_DOUBLE_EQ(edit->GetTime(), 5.0);
}

TEST_F(TimeEditTest, TypedValueBelowTheMinimumCommitsToTheMinimumOnce)
{
    edit->SetRange(2.0, 100.0);
    edit->SetTime(5.0);
    Focus();
    // The typed time code is 1.001 seconds, below the minimum of 2, so Return stores 2. Going from
    // 5 to 2 is one change and brings one code, with no second one for the clamping.
    Type("00:00:01:00");
    Key(Qt::Key_Return);
    EXPECT_DOUBLE_EQ(edit->GetTime(), 2.0);
    EXPECT_EQ(codes, std::vector<UINT>{KQCTLN_CHANGED});
}

TEST_F(TimeEditTest, AlwaysNotifyNotifiesEveryCommit)
{
    edit->SetTime(1.0);
    EXPECT_FALSE(edit->NotifyIfChanged());
    edit->SetAlwaysNotify(TRUE);
    // The value has not changed since the last call, but with this setting each commit is
    // reported.
    EXPECT_TRUE(edit->NotifyIfChanged());
    EXPECT_TRUE(edit->NotifyIfChanged());
    EXPECT_EQ(codes.size(), 2u);
}

TEST_F(TimeEditTest, TrailingOperatorIsReportedThroughTheEditInput)
{
    struct Case {
        const char* typed;
        DWORD operation;
    };
    // The low digit is 1 for both typed inputs, and the high digit tells the operators apart: 1
    // for plus and 2 for minus.
    for (const Case& c : {Case{"00:00:01:00+", 0x11}, Case{"00:00:01:00-", 0x21}}) {
        edit->SetTime(10.0);
        Focus();
        Type(c.typed);
        // Leaving the field commits the typed text, which makes it the last input.
        edit->clearFocus();
        VARIANT value;
        VariantInit(&value);
        BSTR text = nullptr;
        DWORD operation = 0;
        ASSERT_EQ(edit->GetLastInput(&value, &text, &operation), S_OK);
        EXPECT_EQ(operation, c.operation) << c.typed;
        EXPECT_EQ(value.vt, VT_R8);
        // The input is reported as typed: the value is the operand of 1.001 seconds, not 10 plus
        // or minus it, and the text comes without the operator.
        EXPECT_NEAR(value.dblVal, kTcSecond, 1e-9);
        EXPECT_STREQ(text, L"00:00:01:00");
        // The field hands out a string that the caller has to free.
        SysFreeString(text);
    }
}

TEST_F(TimeEditTest, EditInputConvertsToTheRequestedType)
{
    edit->SetTime(4.0);
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_I4;
    value.lVal = 0;
    DWORD operation = 0;
    // The text pointer may be null when the caller does not want it. The value was set by the
    // program, not typed, and the operation reads 2.
    ASSERT_EQ(edit->GetLastInput(&value, nullptr, &operation), S_OK);
    EXPECT_EQ(value.vt, VT_I4);
    EXPECT_EQ(operation, 2u);
    void* face = nullptr;
    EXPECT_EQ(edit->QueryInterface(IID_IKQEditInput, &face), S_OK);
    EXPECT_EQ(face, static_cast<IKQEditInput*>(edit.get()));
}

TEST_F(TimeEditTest, StepCharactersCommitAtOnce)
{
    edit->SetTime(30 * kFrame);
    Focus();
    Key(Qt::Key_BracketRight, Qt::NoModifier, "]");
    EXPECT_NEAR(edit->GetTime(), 31 * kFrame, 1e-9);
    EXPECT_EQ(codes, std::vector<UINT>{KQCTLN_CHANGED});
    // With Ctrl the bracket steps ten frames, from 31 back to 21. It is sent without text here, so
    // the field must recognise it by its key code.
    Key(Qt::Key_BracketLeft, Qt::ControlModifier);
    EXPECT_NEAR(edit->GetTime(), 21 * kFrame, 1e-9);
    EXPECT_EQ(codes.size(), 2u);
}

TEST_F(TimeEditTest, EscapeRevertsTheTyping)
{
    edit->SetTime(3 * kTcSecond);
    Focus();
    Type("00:00:01:00");
    Key(Qt::Key_Escape);
    EXPECT_NEAR(edit->GetTime(), 3 * kTcSecond, 1e-9);
    // Escape drops the typed text before any commit, so the old value stays and nothing is
    // reported.
    EXPECT_TRUE(codes.empty());
}

TEST_F(TimeEditTest, ScrubStepsByOneUnitAndReportsBeginAndEnd)
{
    edit->SetTime(60 * kFrame);
    KQCTLSCRUBINFO begin{};
    begin.begin = TRUE;
    EXPECT_EQ(edit->OnScrub(begin), 1);
    EXPECT_TRUE(edit->IsScrubbing());
    EXPECT_EQ(edit->OnScrub(Step(1)), 1);
    EXPECT_NEAR(edit->GetTime(), 61 * kFrame, 1e-9);
    // With Ctrl a step is one second, rounded to a whole frame.
    edit->OnScrub(Step(-1, FALSE, TRUE));
    // Frame 61 lies at about 2.035 seconds. One second less is 1.035 seconds, or 31.03 frames,
    // which rounds to frame 31.
    EXPECT_NEAR(edit->GetTime(), CKQTime(KQTF_SMPTE_NTSC_NDF, CKQTime(61 * kFrame - 1.0)).Round().GetSeconds(), 1e-9);
    KQCTLSCRUBINFO end{};
    end.end = TRUE;
    edit->OnScrub(end);
    EXPECT_FALSE(edit->IsScrubbing());
    // Each step reports its own change at once, so the end of the scrub adds no further one.
    EXPECT_EQ(codes, (std::vector<UINT>{KQCTLN_BEGINSCRUB, KQCTLN_CHANGED, KQCTLN_CHANGED, KQCTLN_ENDSCRUB}));
}

TEST_F(TimeEditTest, ShiftScrubAppliesOneStepInSix)
{
    edit->SetTime(0.0);
    KQCTLSCRUBINFO begin{};
    begin.begin = TRUE;
    edit->OnScrub(begin);
    for (int i = 0; i < 5; ++i)
        edit->OnScrub(Step(1, TRUE));
    // Five steps with Shift are only counted. The sixth completes the group and moves the value by
    // a single frame.
    EXPECT_DOUBLE_EQ(edit->GetTime(), 0.0);
    edit->OnScrub(Step(1, TRUE));
    EXPECT_NEAR(edit->GetTime(), kFrame, 1e-9);
}

TEST_F(TimeEditTest, CtrlScrubInDropFrameKeepsTheFrameDigitsShownWhenCtrlWasPressed)
{
    ASSERT_TRUE(edit->SetTimeFormat(KQTF_SMPTE_NTSC_DF, 1.0));
    CKQTime start;
    // In drop-frame counting the numbers 00 and 01 are skipped at the start of each minute, except
    // each tenth one. One second after 00:00:59:01 the label 00:01:00:01 therefore does not exist.
    ASSERT_EQ(start.ParseSMPTE(L"00:00:59:01", KQTF_SMPTE_NTSC_DF, 1.0), S_OK);
    edit->SetTime(start.GetSeconds());
    const std::wstring before = edit->text().toStdWString();
    ASSERT_EQ(before.substr(before.size() - 2), L"01");
    // The next second has no frame 01, so the first step shows other digits ...
    edit->OnScrub(Step(1, FALSE, TRUE));
    const std::wstring first = edit->text().toStdWString();
    EXPECT_NE(first.substr(first.size() - 2), L"01") << first;
    // ... and the one after puts them back where they exist.
    edit->OnScrub(Step(1, FALSE, TRUE));
    const std::wstring second = edit->text().toStdWString();
    EXPECT_EQ(second.substr(second.size() - 2), L"01") << second;
    // The field must remember the 01 across the step that could not show it; working only from the
    // digits shown after the first step would lose it.
    EXPECT_EQ(second.substr(0, 8), L"00:01:01") << second;
}

TEST_F(TimeEditTest, ScrubStaysInTheRange)
{
    edit->SetRange(0.0, 1.0);
    edit->SetTime(1.0);
    // The value already stands at the maximum, so a step forward leaves it there.
    edit->OnScrub(Step(1));
    EXPECT_DOUBLE_EQ(edit->GetTime(), 1.0);
}

TEST_F(TimeEditTest, NonMediaFormatFallsBackToTheProjectFormat)
{
    // Seconds is no media format: the call answers FALSE and the field uses the NTSC format set in
    // SetUp.
    EXPECT_FALSE(edit->SetTimeFormat(KQTF_SECONDS, 1.0));
    EXPECT_EQ(edit->GetFormat(), KQTF_SMPTE_NTSC_NDF);
    EXPECT_TRUE(edit->SetTimeFormat(KQTF_SMPTE_PAL_25, 1.0));
    EXPECT_EQ(edit->GetFormat(), KQTF_SMPTE_PAL_25);
    // The rate comes from the format itself, not from the 1.0 that was passed along.
    EXPECT_DOUBLE_EQ(edit->GetUserRate(), 25.0);
    edit->SetExplicitRateFormat(TRUE);
    edit->SetTimeFormat(KQTF_SMPTE_FILM_24, 1.0);
    // With the explicit rate setting a format with a built-in rate is kept as plain video frames.
    EXPECT_EQ(edit->GetFormat(), KQTF_VIDEO_FRAMES);
}

TEST_F(TimeEditTest, FollowsTheDisplayFormatUnlessStyleBitZero)
{
    CKQTimeManagerHelper helper;
    helper.SetTimeFormat(KQTIMEFORMATTYPE_DISPLAY, KQTF_SMPTE_PAL_25, 25.0);
    // The field reads the new format only when told of the change by name, so the test calls
    // Notify itself.
    EXPECT_EQ(edit->Notify(L"KQTIMEFORMAT_CHANGE", 0, nullptr), S_OK);
    EXPECT_EQ(edit->GetFormat(), KQTF_SMPTE_PAL_25);
    // Bit 0 detaches the field from the display format, so the switch to 24 frames below passes it
    // by.
    edit->SetStyle(1, 1);
    helper.SetTimeFormat(KQTIMEFORMATTYPE_DISPLAY, KQTF_SMPTE_FILM_24, 24.0);
    edit->Notify(L"KQTIMEFORMAT_CHANGE", 0, nullptr);
    EXPECT_EQ(edit->GetFormat(), KQTF_SMPTE_PAL_25);
    edit->SetStyle(1, 0);
    // Bit 0 is clear again here, so only the name can hold the field back: it has to match
    // completely, not just at its beginning.
    edit->Notify(L"KQTIMEFORMAT_CHANGEX", 0, nullptr);
    EXPECT_EQ(edit->GetFormat(), KQTF_SMPTE_PAL_25);
    // The right name makes the field catch up with the format that was set while it was detached.
    edit->Notify(L"KQTIMEFORMAT_CHANGE", 0, nullptr);
    EXPECT_EQ(edit->GetFormat(), KQTF_SMPTE_FILM_24);
}

} // namespace time_edit_test
