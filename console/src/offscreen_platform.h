// What the console program's application object needs before it is made: the
// GUI side of Qt, for the fonts its burn-ins are drawn with, on the offscreen
// platform, which needs no display and no X server.
#pragma once

#include <string>

namespace TovalineConsole {

// Names the offscreen platform. Qt looks into the user's runtime folder while it
// starts its GUI side and, where the environment names none, makes one in the
// temporary folder and says so on standard error; a run without one gets a
// private folder for the start instead, removed when this object goes, so that
// the run leaves nothing behind and says nothing it was not asked.
class OffscreenPlatformStart {
public:
    OffscreenPlatformStart();
    ~OffscreenPlatformStart();
    OffscreenPlatformStart(const OffscreenPlatformStart&) = delete;
    OffscreenPlatformStart& operator=(const OffscreenPlatformStart&) = delete;

private:
    std::string m_runtimeFolder;
};

} // namespace TovalineConsole
