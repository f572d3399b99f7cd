#include "platform/window_messages.h"

#include "platform/text.h"

#include <map>
#include <mutex>
#include <string>

namespace {

constexpr UINT kFirst = 0xC000;
constexpr UINT kLast = 0xFFFF;

struct AtomTable {
    std::mutex lock;
    std::map<std::wstring, UINT> numbers; // by the case-folded name
};

AtomTable& Table()
{
    static AtomTable* table = new AtomTable; // outlives every module's static teardown
    return *table;
}

UINT Register(LPCWSTR name)
{
    if (!name || !*name)
        return 0;
    AtomTable& t = Table();
    std::lock_guard guard(t.lock);
    std::wstring key = platform::ToUpper(name);
    auto it = t.numbers.find(key);
    if (it != t.numbers.end())
        return it->second;
    UINT next = kFirst + static_cast<UINT>(t.numbers.size());
    if (next > kLast)
        return 0;
    t.numbers.emplace(std::move(key), next);
    return next;
}

} // namespace

UINT RegisterWindowMessageW(LPCWSTR name) { return Register(name); }
UINT RegisterClipboardFormatW(LPCWSTR name) { return Register(name); }
