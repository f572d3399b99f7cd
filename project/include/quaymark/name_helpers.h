// Small pure functions of the project library that work on names and version texts.
#pragma once

#include <string>

namespace Quaymark {

// True when both texts have their first "." at the same index and the same text
// before it: "1.0" and "1.7" are one major version, "1.0" and "10.0" or "1" are not.
bool IsSameMajorVersion(const std::wstring& version, const std::wstring& otherVersion);

} // namespace Quaymark
