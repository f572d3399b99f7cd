#include <ovt/cache_model.h>
#include <ovt/channels.h>

#include <cwchar>
#include <cwctype>

int OvtIsCacheSourceModel(const wchar_t* name)
{
    if (!name)
        return 0;
    const size_t suffix = std::wcslen(OVT_CACHE_SOURCE_MODEL);
    const size_t length = std::wcslen(name);
    if (length < suffix)
        return 0;
    const wchar_t* tail = name + length - suffix;
    for (size_t i = 0; i < suffix; ++i)
        if (std::towlower(tail[i]) != std::towlower(OVT_CACHE_SOURCE_MODEL[i]))
            return 0;
    return 1;
}

void OvtSearch()
{
}
