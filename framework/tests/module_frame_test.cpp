#include <pendra/module.h>

#include <platform/window_messages.h>

#include <gtest/gtest.h>

TEST(ModuleFrame, SharedMessagesHaveOneNumberInEveryModule)
{
    // Another module registering the same name gets the framework's number.
    EXPECT_EQ(RegisterWindowMessageW(L"KQCTLNOTIFY"), PendraCtlNotifyMessage());
    EXPECT_EQ(RegisterWindowMessageW(L"KQCTLTOOLTIP"), PendraCtlTooltipMessage());
    EXPECT_NE(PendraCtlNotifyMessage(), PendraCtlNotifyCompMessage());
    EXPECT_NE(PendraCtlScrubMessage(), PendraCtlTooltipMessage());
    EXPECT_NE(PendraCtlNotifyMessage(), 0u);
}

TEST(ModuleFrame, InstanceAndStartUp)
{
    EXPECT_NE(PendraGetInstance(), nullptr);
    LONG first = PendraInitModule();
    EXPECT_EQ(PendraInitModule(), first + 1);
}

TEST(ModuleFrame, TheObjectCountDecidesWhetherTheModuleMayGo)
{
    // Any component still alive from another test holds the module too.
    const BOOL before = AfxOleCanExitApp();
    AfxOleLockApp();
    AfxOleLockApp();
    EXPECT_FALSE(AfxOleCanExitApp());
    AfxOleUnlockApp();
    EXPECT_FALSE(AfxOleCanExitApp());
    AfxOleUnlockApp();
    EXPECT_EQ(AfxOleCanExitApp(), before);
    if (before) {
        // An unlock without a lock leaves the count at zero.
        AfxOleUnlockApp();
        AfxOleLockApp();
        EXPECT_FALSE(AfxOleCanExitApp());
        AfxOleUnlockApp();
        EXPECT_TRUE(AfxOleCanExitApp());
    }
}
