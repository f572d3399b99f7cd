#include <corbel/smpte_input.h>

#include <tovaline_testing/content_stand_in.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

constexpr wchar_t BS = CKQSmpteInput::KeyBackspace;

// An input at 25 frames per second holding `seconds`, with an edit begun.
struct Pal {
    explicit Pal(double seconds)
    {
        input.SetFormat(KQTF_SMPTE_PAL_25, 1.0);
        input.SetTimeInSeconds(seconds);
        input.BeginEdit();
    }
    void Type(const std::wstring& keys)
    {
        for (wchar_t k : keys)
            input.ProcessInput(k, 0);
    }
    CKQSmpteInput input;
};

TEST(SmpteInput, KeystrokesEndedIntoTimes)
{
    struct Case {
        double start;
        const wchar_t* keys;
        const wchar_t* text; // after EndEdit
    };
    const Case cases[] = {
        {3600.0, L"1215", L"00:00:12:15"},   {3600.0, L"1234", L"00:00:13:09"}, // 34 frames carry into the seconds
        {10.0, L"5+", L"00:00:10:05"},                                          // an offset
        {0.0, L"5-", L"00:00:00:00"},                                           // no negative times
        {3610.2, L"/12", L"01:00:10:12"},                                       // the last digits replaced
        {0.0, L"2.30", L"00:00:03:05"},                                         // seconds and a frame count
        {0.0, L"59.60", L"00:01:01:10"},                                        // carrying into the minutes
        {0.0, L"12:", L"00:00:12:00"},                                          // a separator with no digits before it
        {0.0, L"1 2", L"00:00:01:02"},                                          // a space counts as ":"
        {0.0, L"12;24", L"00:00:12:24"},                                        // ";" between frames and seconds
        {0.0, L"}}>", L"00:00:00:21"},                                          // nudges in units
        {0.0, L"<", L"00:00:00:00"},                                            // never below zero
        {48 * 3600.0, L">", L"48:00:00:00"},                                    // never past 48 hours
    };
    for (const Case& c : cases) {
        Pal pal(c.start);
        pal.Type(c.keys);
        pal.input.EndEdit(FALSE);
        EXPECT_STREQ(pal.input.GetText(), c.text) << c.keys;
        EXPECT_EQ(pal.input.GetState(), CKQSmpteInput::StateIdle);
    }
}

TEST(SmpteInput, RefusedKeystrokesLeaveTheText)
{
    struct Case {
        const wchar_t* keys;
        const wchar_t* typed; // the text while typing
    };
    const Case cases[] = {
        {L"123456789", L"12345678"}, // a ninth digit
        {L"12;34:", L"12;34"},       // ";" between seconds and minutes
        {L"1-", L"1-"},              // an offset sign is accepted
        {L"1-2", L"1-"},             // but nothing after it
        {L"12+3", L"12+"},
        {L"1.2.", L"1.2"}, // a second point
        {L"1.2:", L"1.2"},
        {L"-5", L"5"},    // "-" starts no entry without negative times
        {L"ab12", L"12"}, // other characters are ignored
    };
    for (const Case& c : cases) {
        Pal pal(3600.0);
        pal.Type(c.keys);
        EXPECT_STREQ(pal.input.GetText(), c.typed) << c.keys;
    }
}

TEST(SmpteInput, BackspaceToNothingGivesAnUndefinedTime)
{
    Pal pal(3600.0);
    EXPECT_TRUE(pal.input.IsSelected()); // the edit selects everything
    pal.input.ProcessInput(BS, 0);
    EXPECT_STREQ(pal.input.GetText(), L"");
    pal.input.EndEdit(FALSE);
    EXPECT_TRUE(pal.input.IsUndefined());
    EXPECT_STREQ(pal.input.GetText(), L"--:--:--:--");
}

TEST(SmpteInput, RevertRestoresTheTimeAndText)
{
    CKQSmpteInput frames;
    frames.SetFormat(KQTF_VIDEO_FRAMES, 25.0);
    frames.SetTimeInUnits(250);
    const std::wstring before = frames.GetText();
    EXPECT_EQ(before, L"250");
    frames.BeginEdit();
    frames.ProcessInput(L'7', 0);
    EXPECT_DOUBLE_EQ(frames.GetTimeInUnits(), 7.0); // committed while typing
    frames.RevertEdit();
    EXPECT_EQ(frames.GetText(), before);
    EXPECT_EQ(frames.GetTimeInSeconds(), 10.0);
    EXPECT_TRUE(frames.IsDirty());
    EXPECT_FALSE(frames.IsDirty());

    // A slash entry on an undefined time cannot be read: the time comes back.
    Pal pal(5.0);
    pal.input.SetTimeInSeconds(std::nan(""));
    pal.input.BeginEdit();
    pal.Type(L"/1");
    pal.input.EndEdit(FALSE);
    EXPECT_TRUE(pal.input.IsUndefined());
}

TEST(SmpteInput, NegativeTimesWhenAllowed)
{
    Pal pal(0.0);
    pal.input.m_bAllowNegative = TRUE;
    pal.Type(L"-100");
    pal.input.EndEdit(FALSE);
    EXPECT_STREQ(pal.input.GetText(), L"-00:00:01:00");
    EXPECT_DOUBLE_EQ(pal.input.GetTimeInSeconds(), -1.0);
    pal.input.BeginEdit();
    pal.Type(L"<");
    EXPECT_DOUBLE_EQ(pal.input.GetTimeInSeconds(), -1.04);
}

TEST(SmpteInput, ACopyCarriesTheEditInProgressAndTheNegativeSwitch)
{
    Pal pal(0.0);
    pal.input.SupportNegative(TRUE);
    pal.Type(L"-1");
    unsigned anchor = 0, moving = 0;
    pal.input.GetSelectionEdges(anchor, moving);

    CKQSmpteInput copy(pal.input);
    CKQSmpteInput assigned;
    assigned = pal.input;
    for (CKQSmpteInput* other : {&copy, &assigned}) {
        EXPECT_EQ(other->GetState(), pal.input.GetState());
        EXPECT_STREQ(other->GetText(), pal.input.GetText());
        unsigned otherAnchor = 9, otherMoving = 9;
        other->GetSelectionEdges(otherAnchor, otherMoving);
        EXPECT_EQ(otherAnchor, anchor);
        EXPECT_EQ(otherMoving, moving);
        // The copy finishes the same edit to the same negative time.
        other->ProcessInput(L'0', 0);
        other->ProcessInput(L'0', 0);
        other->EndEdit(FALSE);
        EXPECT_DOUBLE_EQ(other->GetTimeInSeconds(), -1.0);
    }
    pal.input.SupportNegative(FALSE);
    EXPECT_FALSE(pal.input.m_bAllowNegative);
    EXPECT_TRUE(copy.m_bAllowNegative);
}

TEST(SmpteInput, SelectionRules)
{
    Pal pal(3600.0 + 12.6);
    EXPECT_STREQ(pal.input.GetText(), L"01:00:12:15");
    unsigned start = 0, end = 0;
    pal.input.GetSelection(start, end);
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, 11u);
    // A selection across a separator grows to whole digit groups.
    pal.input.SetSelectionEdges(4, 7);
    pal.input.GetSelection(start, end);
    EXPECT_EQ(start, 3u);
    EXPECT_EQ(end, 8u);
    // Inside one group it stays as set.
    pal.input.SetSelectionEdges(9, 10);
    pal.input.GetSelection(start, end);
    EXPECT_EQ(start, 9u);
    EXPECT_EQ(end, 10u);
    // Arrows: without Shift the caret goes to the selection's end, then moves.
    pal.input.ProcessInput(CKQSmpteInput::KeyRight, 0);
    pal.input.GetSelection(start, end);
    EXPECT_EQ(start, 10u);
    EXPECT_EQ(end, 10u);
    pal.input.ProcessInput(CKQSmpteInput::KeyLeft, CKQSmpteInput::ModifierShift);
    pal.input.GetSelection(start, end);
    EXPECT_EQ(start, 9u);
    EXPECT_EQ(end, 10u);
    // The slash entry never selects its slash.
    Pal slash(0.0);
    slash.Type(L"/12");
    slash.input.SetSelectionEdges(0, 2);
    slash.input.GetSelection(start, end);
    EXPECT_EQ(start, 1u);
    EXPECT_EQ(end, 2u);
}

TEST(SmpteInput, TextIsBoundedAndFormatsKeepTheSeconds)
{
    CKQSmpteInput input;
    input.SetText(L"0123456789012345678901234567890");
    EXPECT_EQ(std::wstring(input.GetText()).size(), 23u);
    EXPECT_EQ(input.GetState(), CKQSmpteInput::StateAbsolute);
    input.SetText(nullptr);
    EXPECT_STREQ(input.GetText(), L"");

    CKQSmpteInput ntsc(KQTF_SMPTE_NTSC_DF);
    ntsc.SetTimeInSeconds(60.0);
    EXPECT_STREQ(ntsc.GetText(), L"00:00:59;28");
    ntsc.SetFormat(KQTF_SMPTE_PAL_25, 1.0);
    EXPECT_STREQ(ntsc.GetText(), L"00:01:00:00");
    EXPECT_EQ(ntsc.GetUserRate(), 25.0);
}

TEST(SmpteInput, FrameCountEntryNeedsAWholeFrameRate)
{
    CKQSmpteInput slow;
    slow.SetFormat(KQTF_USER_UNITS, 0.3);
    slow.SetTimeInSeconds(10.0);
    slow.BeginEdit();
    slow.ProcessInput(L'2', 0);
    slow.ProcessInput(L'.', 0); // refused: no whole frame per second to count in
    EXPECT_STREQ(slow.GetText(), L"2");
}

TEST(ParsedTimecode, RatesAndTheProjectFrameRate)
{
    CKQTime time(5.0);
    ASSERT_EQ(KQGetParsedTimecode(1, 0, 0, 0, 25.0, false, time), S_OK);
    EXPECT_DOUBLE_EQ(time.GetSeconds(), 3600.0);
    EXPECT_EQ(KQGetParsedTimecode(0, 0, 1, 0, 0.3, false, time), E_INVALIDARG);
    EXPECT_EQ(time.GetSeconds(), 0.0);
    EXPECT_EQ(KQGetParsedTimecode(0, 0, 1, 0, std::nan(""), false, time), E_INVALIDARG);

    KQContentSetContent(nullptr);
    EXPECT_EQ(KQGetParsedTimecode(0, 0, 1, 0, -1.0, false, time), E_INVALIDARG); // no project
    auto* content = new tovaline_test::StandInContent();
    KQContentSetContent(content);
    content->SetLong(L"Project Frame Rate", KQTF_SMPTE_PAL_25);
    ASSERT_EQ(KQGetParsedTimecode(0, 0, 2, 5, -1.0, false, time), S_OK);
    EXPECT_DOUBLE_EQ(time.GetSeconds(), 2.2);
    KQContentSetContent(nullptr);
    content->Release();
}

} // namespace
