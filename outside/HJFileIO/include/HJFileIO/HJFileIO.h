// The file library the interchange layers ask about files.
#pragma once

namespace HJFileIO {

// True when the path names an existing regular file; false for a null or empty
// path, a folder, or a path the platform cannot map.
bool DoesFileExist(const wchar_t* path);

} // namespace HJFileIO
