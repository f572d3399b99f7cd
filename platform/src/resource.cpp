#include "platform/resource.h"
#include "platform/module.h"
#include "platform/text.h"

#include <climits>
#include <cstdlib>
#include <algorithm>
#include <cwchar>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Tables {
    std::mutex lock;
    // Keyed by the module's full path, which both its handle and its addresses lead to.
    std::map<std::wstring, std::vector<std::pair<const platform::StringResource*, std::size_t>>> byModule;
};

Tables& tables()
{
    static Tables* t = new Tables; // modules may load texts during static teardown
    return *t;
}

// The module's path with links resolved, so that a handle and an address of
// the same module always lead to the same key.
std::wstring canonical(const std::wstring& path)
{
    char resolved[PATH_MAX];
    if (path.empty() || !realpath(platform::ToUtf8(path).c_str(), resolved))
        return path;
    return platform::FromUtf8(resolved);
}

std::wstring pathOfModule(HINSTANCE module)
{
    std::vector<wchar_t> path(4096);
    const DWORD n = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
    return n == 0 || n >= path.size() ? std::wstring() : canonical(std::wstring(path.data(), n));
}

} // namespace

int LoadStringW(HINSTANCE module, UINT id, LPWSTR buffer, int size)
{
    if (!buffer || size <= 0)
        return 0;
    *buffer = 0;
    const std::wstring path = pathOfModule(module);
    if (path.empty())
        return 0;
    auto& t = tables();
    std::lock_guard<std::mutex> hold(t.lock);
    auto it = t.byModule.find(path);
    if (it == t.byModule.end())
        return 0;
    for (const auto& [table, count] : it->second)
        for (std::size_t i = 0; i < count; ++i) {
            if (table[i].id != id)
                continue;
            const std::size_t n = std::min<std::size_t>(std::wcslen(table[i].text), static_cast<std::size_t>(size - 1));
            std::wmemcpy(buffer, table[i].text, n);
            buffer[n] = 0;
            return static_cast<int>(n);
        }
    return 0;
}

namespace platform {

void RegisterStringTable(const void* addressInModule, const StringResource* table, std::size_t count)
{
    if (!table || count == 0)
        return;
    const std::wstring path = canonical(ModulePathFromAddress(addressInModule));
    if (path.empty())
        return;
    auto& t = tables();
    std::lock_guard<std::mutex> hold(t.lock);
    t.byModule[path].emplace_back(table, count);
}

} // namespace platform
