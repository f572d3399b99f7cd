#include <quaymark/name_helpers.h>

namespace Quaymark {

bool IsSameMajorVersion(const std::wstring& version, const std::wstring& otherVersion)
{
    const std::size_t dot = version.find(L'.');
    if (dot == std::wstring::npos || otherVersion.find(L'.') != dot)
        return false;
    return version.compare(0, dot, otherVersion, 0, dot) == 0;
}

} // namespace Quaymark
