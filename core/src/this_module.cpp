#include "this_module.h"

#include <platform/module.h>

namespace corbel {

namespace {
void anchor()
{
}
} // namespace

HMODULE ThisModule()
{
    // The extra reference keeps the handle valid for the life of the process.
    static HMODULE self = platform::ModuleFromAddress(reinterpret_cast<const void*>(&anchor));
    return self;
}

std::wstring ThisModulePath()
{
    return platform::ModulePathFromAddress(reinterpret_cast<const void*>(&anchor));
}

} // namespace corbel
