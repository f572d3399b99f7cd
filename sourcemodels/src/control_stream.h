// The reader of a standard model's "ControlStream", shared by the model and
// its fuzz target.
#pragma once

#include <platform/storage.h>

#include <functional>

namespace ovt::detail {

// Reads the version, the length and each video or audio channel in order
// (`channel` gets its name and kind; its failure ends the reading). E_FAIL for
// a version below 0x200 or a short stream.
HRESULT ReadControlStream(IStream* stream, SHORT& version, double& length,
                          const std::function<HRESULT(const wchar_t*, ULONG)>& channel);

} // namespace ovt::detail
