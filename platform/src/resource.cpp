#include "platform/resource.h"

#include <cwchar>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace {

struct Tables {
    std::mutex lock;
    std::map<HINSTANCE, std::map<UINT, std::wstring>> byModule;
    std::map<HINSTANCE, std::map<UINT, std::vector<BYTE>>> dialogs;
};

Tables& tables()
{
    static Tables* t = new Tables; // never destroyed: modules may read their strings during static teardown
    return *t;
}

} // namespace

int LoadStringW(HINSTANCE module, UINT id, LPWSTR buffer, int bufferMax)
{
    if (!buffer || bufferMax <= 0)
        return 0;
    buffer[0] = L'\0';
    Tables& t = tables();
    std::lock_guard<std::mutex> hold(t.lock);
    auto m = t.byModule.find(module);
    if (m == t.byModule.end())
        return 0;
    auto s = m->second.find(id);
    if (s == m->second.end())
        return 0;
    std::size_t n = s->second.size();
    if (n > static_cast<std::size_t>(bufferMax - 1))
        n = static_cast<std::size_t>(bufferMax - 1);
    std::wmemcpy(buffer, s->second.data(), n);
    buffer[n] = L'\0';
    return static_cast<int>(n);
}

namespace platform {

void RegisterStringTable(HINSTANCE module, const StringResource* entries, std::size_t count)
{
    std::map<UINT, std::wstring> table;
    for (std::size_t i = 0; entries && i < count; ++i)
        if (entries[i].text)
            table[entries[i].id] = entries[i].text;
    Tables& t = tables();
    std::lock_guard<std::mutex> hold(t.lock);
    t.byModule[module] = std::move(table);
}

void UnregisterStringTable(HINSTANCE module)
{
    Tables& t = tables();
    std::lock_guard<std::mutex> hold(t.lock);
    t.byModule.erase(module);
}

} // namespace platform

namespace platform {

void RegisterDialogTemplate(HINSTANCE module, UINT id, const BYTE* data, std::size_t size)
{
    std::vector<BYTE> bytes(data, data ? data + size : data);
    Tables& t = tables();
    std::lock_guard<std::mutex> hold(t.lock);
    t.dialogs[module][id] = std::move(bytes);
}

void UnregisterDialogTemplates(HINSTANCE module)
{
    Tables& t = tables();
    std::lock_guard<std::mutex> hold(t.lock);
    t.dialogs.erase(module);
}

bool FindDialogTemplate(HINSTANCE module, UINT id, std::vector<BYTE>& out)
{
    Tables& t = tables();
    std::lock_guard<std::mutex> hold(t.lock);
    const auto m = t.dialogs.find(module);
    if (m == t.dialogs.end())
        return false;
    const auto d = m->second.find(id);
    if (d == m->second.end())
        return false;
    out = d->second;
    return true;
}

} // namespace platform

LONG GetDialogBaseUnits()
{
    constexpr LONG kWidth = 8;
    constexpr LONG kHeight = 16;
    return kWidth | (kHeight << 16);
}
