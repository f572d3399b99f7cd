#include "platform/version.h"
#include "platform/text.h"

#include <dlfcn.h>
#include <link.h>

namespace {

// The block of `module` itself: dlsym also searches the libraries a module
// depends on, so the symbol found must lie in the module's own image.
const VersionBlockString* ownBlock(HMODULE module)
{
    if (!module)
        return nullptr;
    void* sym = dlsym(module, TOVALINE_VERSION_BLOCK_SYMBOL);
    if (!sym)
        return nullptr;
    link_map* wanted = nullptr;
    if (dlinfo(module, RTLD_DI_LINKMAP, &wanted) != 0 || !wanted)
        return nullptr;
    Dl_info info{};
    link_map* found = nullptr;
    if (dladdr1(sym, &info, reinterpret_cast<void**>(&found), RTLD_DL_LINKMAP) == 0 || found != wanted)
        return nullptr;
    using BlockFunction = const VersionBlockString* (*)();
    return reinterpret_cast<BlockFunction>(sym)();
}

} // namespace

namespace platform {

bool HasVersionBlock(HMODULE module)
{
    return ownBlock(module) != nullptr;
}

bool VersionString(HMODULE module, std::wstring_view name, std::wstring& value)
{
    const VersionBlockString* block = ownBlock(module);
    if (!block)
        return false;
    for (; block->name; ++block) {
        if (CompareNoCase(block->name, name) == 0) {
            value = block->value ? block->value : L"";
            return true;
        }
    }
    return false;
}

} // namespace platform
