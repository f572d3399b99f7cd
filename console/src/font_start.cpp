#include "font_start.h"

#include "offscreen_platform.h"

#include <platform/address_space.h>
#include <platform/program_memory.h>

#include <QFontDatabase>

#include <fontconfig/fontconfig.h>

#include <cstdint>

namespace TovalineConsole {
namespace {

// The room the offscreen platform, fontconfig and Qt's font database are given to
// start in: they keep under half a megabyte more mapped, with the fonts' caches in
// place or made afresh for 28 faces, and the room leaves many times that for what
// they map and free on the way (a font file that fontconfig reads for its cache).
constexpr std::uint64_t kRoomToStartFonts = 64ull << 20;

// The user's own folder comes first among the cache folders: fontconfig reads a
// font folder's cache from whichever of them holds a valid one, and writes a
// missing or outdated one into the first it may write, which for the super-user
// would otherwise be the system's.
constexpr char kUsersCacheFirst[] = "<fontconfig><cachedir prefix=\"xdg\">fontconfig</cachedir></fontconfig>";

// Makes the configuration fontconfig would load, the user's cache folder first,
// current with its fonts; false where it cannot be read, so that fontconfig's own
// start with its built-in configuration follows.
bool StartConfigurationWithTheUsersCache()
{
    FcConfig* configuration = FcConfigCreate();
    if (!configuration)
        platform::EndProgramOutOfMemory();
    // The second parse reads the file the environment names or the system's.
    const bool read = FcConfigParseAndLoadFromMemory(
                          configuration, reinterpret_cast<const FcChar8*>(kUsersCacheFirst), FcFalse) &&
                      FcConfigParseAndLoad(configuration, nullptr, FcTrue);
    if (!read) {
        FcConfigDestroy(configuration);
        return false;
    }
    // The fonts are read once; a run does not look for new ones while it draws.
    FcConfigSetRescanInterval(configuration, 0);
    // Building the fonts and making the configuration current fail only for an
    // allocation; the current configuration holds its own reference.
    if (!FcConfigBuildFonts(configuration) || !FcConfigSetCurrent(configuration))
        platform::EndProgramOutOfMemory();
    FcConfigDestroy(configuration);
    return true;
}

} // namespace

std::unique_ptr<QGuiApplication> StartFonts(int& argc, char** argv)
{
    if (platform::AddressSpaceLeft() < kRoomToStartFonts)
        platform::EndProgramOutOfMemory();
    if (!StartConfigurationWithTheUsersCache() && !FcInit())
        platform::EndProgramOutOfMemory();
    std::unique_ptr<QGuiApplication> application;
    {
        const OffscreenPlatformStart platform;
        application = std::make_unique<QGuiApplication>(argc, argv);
    }
    // Qt's font database reads the fonts now rather than at the first text drawn,
    // in a worker thread and beside the transcode's buffers; from now on its end
    // (at the application object's) finds fontconfig started and starts nothing.
    QFontDatabase::families();
    return application;
}

} // namespace TovalineConsole
