// The server's class table and its registration, exposed for the tests.
#pragma once

#include "server.h"

#include <cstddef>

namespace pirvel {

struct ClassRow {
    const GUID* clsid;
    const wchar_t* name;
    HRESULT (*create)(IUnknown* outer, REFIID iid, void** out);
};

constexpr std::size_t kClassCount = 13;
extern const ClassRow kClassTable[kClassCount];

using RegisterStep = HRESULT (*)(const GUID& clsid, HINSTANCE module, const wchar_t* name);
using UnregisterStep = HRESULT (*)(const GUID& clsid);

// Every row is attempted; the result is 0, or the code of the last row that failed.
HRESULT RegisterClasses(RegisterStep step, HINSTANCE module);
HRESULT UnregisterClasses(UnregisterStep step);

} // namespace pirvel
