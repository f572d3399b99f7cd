#include "HJFileIO/HJFileIO.h"

#include <platform/file.h>

#include <sys/stat.h>

namespace HJFileIO {

bool DoesFileExist(const wchar_t* path)
{
    if (!path || !*path)
        return false;
    std::string native;
    DWORD error = 0;
    if (!platform::ToNativePath(path, native, error))
        return false;
    struct stat info {};
    return ::stat(native.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace HJFileIO
