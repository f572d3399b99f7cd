// Telling a loadable library from any other file before handing it to the loader.
#pragma once

#include <string>

namespace platform {

// True when the file (UTF-8 path) is a whole shared library for this machine's
// loader: ELF, of the shared-object type (which programs built
// position-independent share; the loader refuses those).
bool IsSharedLibraryFile(const std::string& path);
// What keeps the file (UTF-8 path) from being loaded as a whole shared library,
// in words that follow its name ("is empty", "is a folder", "is a link to
// nothing", "cannot be read: <the system's words>", "is not a shared library",
// "is cut: ..." when its program headers or loadable segments reach past its
// end, which the loader would map and the process fault on); empty when it is one.
std::string SharedLibraryFault(const std::string& path);

} // namespace platform
