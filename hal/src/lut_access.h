// The process-wide LUT manager as the parsers reach it: by class identifier.
#pragma once

#include <corbel/lut_manager.h>

namespace zandor {

// Null when the content module's manager does not answer.
platform::ComPtr<IKQLUTManager> QueryLutManager();
// The same, only when it is ready.
platform::ComPtr<IKQLUTManager> ReadyLutManager();

} // namespace zandor
