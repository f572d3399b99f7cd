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
