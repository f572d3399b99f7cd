// The HAL module's one lock and its count of live store and clip objects.
#include "stores/store_owner.h"

#include <fennix/hw_control.h>

#include <corbel/generic_objects.h>

namespace fennix {

namespace {

std::atomic<LONG> g_liveObjects{0};

} // namespace

std::recursive_mutex& HalModuleLock()
{
    static std::recursive_mutex lock;
    return lock;
}

void CountLiveObject()
{
    ++g_liveObjects;
    LockModule();
}

void UncountLiveObject()
{
    --g_liveObjects;
    UnlockModule();
}

LONG LiveObjectCount()
{
    return g_liveObjects.load();
}

HRESULT FENNIXCreateFileParser(IKQHwFileParser** parser)
{
    if (!parser)
        return E_POINTER;
    *parser = nullptr;
    return KQCoCreateInstance(CLSID_FENNIXFileParserWrapper, IID_IKQHwFileParser, reinterpret_cast<void**>(parser));
}

} // namespace fennix
