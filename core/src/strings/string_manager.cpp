#include "corbel/string_manager.h"
#include "corbel/auto_lock.h"

#include <platform/module.h>
#include <platform/resource.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <new>

// A reference count followed by the text and its terminator.
struct CKQStringManager::Block {
    LONG count;
    wchar_t* Text() { return reinterpret_cast<wchar_t*>(this + 1); }
};
static_assert(sizeof(LONG) % alignof(wchar_t) == 0);

namespace {

constexpr UINT kBuckets = 71317;
constexpr int kAssocsPerBlock = 1024;
constexpr int kResourceRoom = 260;

// The handle under which this module's own string table is registered.
HINSTANCE CoreModuleInstance()
{
    static HINSTANCE instance = [] {
        HMODULE module = platform::ModuleFromAddress(&CKQStringManager::GetInstance());
        if (module)
            FreeLibrary(module); // a borrowed handle: the module stays loaded while its code runs
        return module;
    }();
    return instance;
}

} // namespace

// Built before, and destroyed after, every other static object of this module,
// which may hold shared texts.
__attribute__((init_priority(101))) CKQStringManager CKQStringManager::m_oStringManager;

UINT CKQStringManager::TextTraits::HashKey(const wchar_t* text)
{
    UINT h = 0;
    for (; *text; ++text) {
        auto c = static_cast<std::uint32_t>(*text);
        if (c > 0xFFFF && c <= 0x10FFFF) {
            c -= 0x10000;
            h = h * 131 + (0xD800 + (c >> 10));
            h = h * 131 + (0xDC00 + (c & 0x3FF));
        } else {
            h = h * 131 + c;
        }
    }
    return h;
}

bool CKQStringManager::TextTraits::Equal(const wchar_t* a, const wchar_t* b)
{
    return std::wcscmp(a, b) == 0;
}

CKQStringManager::CKQStringManager() : m_map(kAssocsPerBlock)
{
    InitializeCriticalSection(&m_cs);
    m_map.InitHashTable(kBuckets, true);
    // The empty text always exists; the manager's own reference keeps it.
    AllocString(L"");
}

CKQStringManager::~CKQStringManager()
{
    {
        CKQAutoLock lock(&m_cs);
        KQPOSITION position = m_map.GetStartPosition();
        while (position) {
            const wchar_t* key = nullptr;
            Block* block = nullptr;
            m_map.GetNextAssoc(position, key, block);
            std::free(block);
        }
        m_map.RemoveAll();
    }
    DeleteCriticalSection(&m_cs);
}

const wchar_t* CKQStringManager::AllocString(const wchar_t* text)
{
    if (!text)
        return nullptr;
    CKQAutoLock lock(&m_cs);
    Block* block = nullptr;
    if (m_map.Lookup(text, block)) {
        ++block->count;
        return block->Text();
    }
    std::size_t length = std::wcslen(text);
    void* memory = std::malloc(sizeof(Block) + (length + 1) * sizeof(wchar_t));
    if (!memory)
        return nullptr;
    block = ::new (memory) Block{1};
    std::wmemcpy(block->Text(), text, length + 1);
    try {
        // Keyed by the block's own copy, which lives as long as the entry.
        m_map[block->Text()] = block;
    } catch (const std::bad_alloc&) {
        std::free(block);
        return nullptr;
    }
    return block->Text();
}

void CKQStringManager::ReleaseString(const wchar_t* text)
{
    if (!text)
        return;
    CKQAutoLock lock(&m_cs);
    Block* block = nullptr;
    // Found by content, but only the block's own pointer may release it.
    if (!m_map.Lookup(text, block) || block->Text() != text)
        return;
    if (block->count == 1) {
        m_map.RemoveKey(text);
        std::free(block);
    } else {
        --block->count;
    }
}

const wchar_t* KQStringManagerAllocString(const wchar_t* text)
{
    return text ? CKQStringManager::GetInstance().AllocString(text) : nullptr;
}

const wchar_t* KQStringManagerAllocString(HINSTANCE instance, UINT id)
{
    wchar_t buffer[kResourceRoom];
    if (LoadStringW(instance ? instance : CoreModuleInstance(), id, buffer, kResourceRoom) <= 0)
        return nullptr;
    return CKQStringManager::GetInstance().AllocString(buffer);
}

void KQStringManagerReleaseString(const wchar_t* text)
{
    if (text)
        CKQStringManager::GetInstance().ReleaseString(text);
}
