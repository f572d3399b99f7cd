// The module globals: registered messages and formats, and the string table.
#include <ctrl/module.h>

#include <platform/resource.h>
#include <platform/window_messages.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// Checks the numbers and texts that the control library gives out. The test registers each name
// again and compares the results, which works because registering the same name twice in a process
// yields the same number. It also checks the range of the animation names and loads two strings by
// their ids.
TEST(CtrlGlobals, MessagesShareTheProcessNumbersOfTheirNames)
{
    const KqCtrlGlobals& globals = KqCtrlGetGlobals();
    struct Case {
        UINT number;
        const wchar_t* name;
    };
    // The animation names run through the digits 1 to 9 and then the letters, so index 8 ends in
    // 9, index 9 in A and index 22 in N.
    const Case cases[] = {
        {globals.msgCtlNotify, L"KQCTLNOTIFY"},
        {globals.msgCtlNotifyComp, L"KQCTLNOTIFYCOMP"},
        {globals.msgCtlScrub, L"KQCTLSCRUB"},
        {globals.msgCtlToolTip, L"KQCTLTOOLTIP"},
        {globals.msgComplexCommand, L"WM_KQCOMPLEXCOMMAND"},
        {globals.msgChildResized, L"WM_KQCHILDRESIZED"},
        {globals.msgToolbarCommandExecuted, L"KQ_SZ_WM_KQTOOLBAR_COMMAND_EXECUTED"},
        {globals.msgToolbarControlMouseEnter, L"KQ_SZ_WM_KQTOOLBAR_CONTROL_MOUSEENTER"},
        {globals.msgToolbarControlMouseLeave, L"KQ_SZ_WM_KQTOOLBAR_CONTROL_MOUSELEAVE"},
        {globals.msgAnim[0], L"KQANIM_1"},
        {globals.msgAnim[8], L"KQANIM_9"},
        {globals.msgAnim[9], L"KQANIM_A"},
        {globals.msgAnim[22], L"KQANIM_N"},
        {globals.cfToolbarButton, L"KQToolbarButtonClipboardFormat"},
        {globals.cfComplexCommand, L"KQComplexCommandClipboardFormat"},
        {globals.cfScriptCommand, L"KQScriptCommandClipboardFormat"},
        {globals.cfPerformedDropEffect, L"Performed DropEffect"},
        {globals.cfKqIUnknown, L"KQ_IUNKNOWN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::wstring(c.name).size());
        // Registered messages lie from 0xC000 to 0xFFFF, so the 0 of a failed registration is
        // caught here.
        EXPECT_GE(c.number, 0xC000u);
        // The clipboard formats are compared in the same way, since both kinds of name draw on one
        // table of numbers.
        EXPECT_EQ(c.number, RegisterWindowMessageW(c.name));
    }
}

TEST(CtrlGlobals, TheTwentyThreeAnimationMessagesAreDistinct)
{
    const KqCtrlGlobals& globals = KqCtrlGetGlobals();
    std::set<UINT> numbers(globals.msgAnim.begin(), globals.msgAnim.end());
    EXPECT_EQ(numbers.size(), 23u);
    EXPECT_STREQ(KqCtrlAnimMessageName(11), L"KQANIM_C");
    EXPECT_STREQ(KqCtrlAnimMessageName(15), L"KQANIM_G");
    EXPECT_EQ(KqCtrlAnimMessageName(23), nullptr);
    EXPECT_EQ(KqCtrlAnimMessageName(-1), nullptr);
}

TEST(CtrlGlobals, TheLibraryTextsLoadFromItsModule)
{
    wchar_t text[64];
    // LoadStringW returns 0 on failure; the assertion then ends the test before the unset buffer
    // is read.
    ASSERT_GT(LoadStringW(KqCtrlGetModuleInstance(), 14011, text, 64), 0);
    EXPECT_STREQ(text, L"Change on %s page of %s");
    ASSERT_GT(LoadStringW(KqCtrlGetModuleInstance(), 14010, text, 64), 0);
    EXPECT_STREQ(text, L"Property page change");
}

} // namespace
