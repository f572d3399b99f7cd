// The fonts of a run that burns text in: Qt's GUI side on the offscreen platform
// and the font configuration, started once, before the transcode takes its
// buffers, so that nothing starts them again while the run draws or at its end.
#pragma once

#include <QGuiApplication>

#include <memory>

namespace TovalineConsole {

// Qt's GUI application object with its font database filled. Fontconfig crashes
// where an allocation of its start fails, and may then write a font folder's
// cache with no font in it: where a limit on the address space (ulimit -v) leaves
// too little room for the start, the program ends with the words of memory that
// ran out before any of it begins. A cache fontconfig writes goes to the user's
// own cache folder, never to one the user may write only as the super-user.
std::unique_ptr<QGuiApplication> StartFonts(int& argc, char** argv);

} // namespace TovalineConsole
