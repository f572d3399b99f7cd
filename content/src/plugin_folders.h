// The registry values that name the effect plug-in folders.
#pragma once

#include <platform/hresult.h>

namespace dovrik {

inline constexpr const wchar_t* kPlugInFoldersKey = L"SOFTWARE\\Vorn Technology\\QVT Plug-Ins";

// "QVT2Directory" and "QVT2SystemDirectory" as expandable texts, each written
// only when it is missing or of another type ("QVT2Directory" also stays
// when it is a plain text). S_OK or E_FAIL.
HRESULT RegisterQVTPlugInFolders();

} // namespace dovrik
