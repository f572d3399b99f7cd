/*
 * Checks that debug text reaches an installed handler, that null text adds nothing, and that
 * restoring the previous handler ends the capture.
 */
#include <platform/debug_output.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// Capture takes only the text, so what it receives gathers here.
std::string g_seen;
void Capture(const char* text)
{
    g_seen += text;
}

TEST(DebugOutput, GoesToTheInstalledHandlerUntilItIsRemoved)
{
    g_seen.clear();
    platform::DebugOutputHandler previous = platform::SetDebugOutputHandler(Capture);
    OutputDebugStringA("first ");
    OutputDebugStringA(nullptr);
    OutputDebugStringA("second");
    EXPECT_EQ(g_seen, "first second");
    EXPECT_EQ(platform::SetDebugOutputHandler(previous), &Capture);
    OutputDebugStringA("to standard error\n");
    EXPECT_EQ(g_seen, "first second");
}

} // namespace
