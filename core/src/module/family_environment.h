// The environment of the media-core family from the three texts of a
// coexistence record (the record's reading is KQSetUpFamilyEnvironment's).
#pragma once

#include <platform/hresult.h>

namespace corbel {

// S_FALSE without a variable name (nothing changes).
HRESULT SetUpFamilyEnvironment(const wchar_t* variable, const wchar_t* appPath, const wchar_t* familyPath);

} // namespace corbel
