#include "offscreen_platform.h"

#include <QByteArray>

#include <QtGlobal>

#include <filesystem>
#include <system_error>

#include <stdlib.h>
#include <unistd.h>

namespace TovalineConsole {

OffscreenPlatformStart::OffscreenPlatformStart()
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        return;
    std::error_code error;
    const std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
    std::string pattern = (error ? std::filesystem::path("/tmp") : temporary) / "tovaline-runtime-XXXXXX";
    // The folder is the user's own with no access for others, as Qt asks of a runtime folder.
    if (!mkdtemp(pattern.data()))
        return;
    m_runtimeFolder = pattern;
    qputenv("XDG_RUNTIME_DIR", m_runtimeFolder.c_str());
}

OffscreenPlatformStart::~OffscreenPlatformStart()
{
    if (m_runtimeFolder.empty())
        return;
    qunsetenv("XDG_RUNTIME_DIR");
    rmdir(m_runtimeFolder.c_str());
}

} // namespace TovalineConsole
