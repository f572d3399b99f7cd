#include "platform/com.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <new>

void* CoTaskMemAlloc(SIZE_T cb) { return std::malloc(cb ? cb : 1); }
void* CoTaskMemRealloc(void* pv, SIZE_T cb) { return std::realloc(pv, cb ? cb : 1); }
void CoTaskMemFree(void* pv) { std::free(pv); }

namespace {

// A BSTR block: [32-bit byte length][characters][terminator]. The length is kept
// in the 4 bytes before the characters; the block starts earlier to keep the
// characters aligned for wchar_t.
constexpr std::size_t kHeader = sizeof(std::max_align_t) > 8 ? 16 : 8;

BSTR allocBytes(const void* src, std::size_t byteLength)
{
    if (byteLength > 0xFFFFFFF0u)
        return nullptr;
    std::size_t total = kHeader + byteLength + sizeof(OLECHAR) + 1;
    auto* block = static_cast<unsigned char*>(std::malloc(total));
    if (!block)
        return nullptr;
    std::uint32_t len32 = static_cast<std::uint32_t>(byteLength);
    std::memcpy(block + kHeader - sizeof len32, &len32, sizeof len32);
    unsigned char* chars = block + kHeader;
    if (src)
        std::memcpy(chars, src, byteLength);
    else
        std::memset(chars, 0, byteLength);
    std::memset(chars + byteLength, 0, sizeof(OLECHAR) + 1);
    return reinterpret_cast<BSTR>(chars);
}

unsigned char* blockOf(BSTR s) { return reinterpret_cast<unsigned char*>(s) - kHeader; }

} // namespace

BSTR SysAllocString(const OLECHAR* text)
{
    if (!text)
        return nullptr;
    return SysAllocStringLen(text, static_cast<UINT>(std::wcslen(text)));
}

BSTR SysAllocStringLen(const OLECHAR* text, UINT length)
{
    return allocBytes(text, static_cast<std::size_t>(length) * sizeof(OLECHAR));
}

BSTR SysAllocStringByteLen(const char* bytes, UINT length) { return allocBytes(bytes, length); }

int SysReAllocStringLen(BSTR* target, const OLECHAR* text, UINT length)
{
    if (!target)
        return FALSE;
    BSTR fresh = SysAllocStringLen(text, length);
    if (!fresh)
        return FALSE;
    SysFreeString(*target);
    *target = fresh;
    return TRUE;
}

int SysReAllocString(BSTR* target, const OLECHAR* text)
{
    return SysReAllocStringLen(target, text, text ? static_cast<UINT>(std::wcslen(text)) : 0);
}

void SysFreeString(BSTR text)
{
    if (text)
        std::free(blockOf(text));
}

UINT SysStringByteLen(BSTR text)
{
    if (!text)
        return 0;
    std::uint32_t len32;
    std::memcpy(&len32, blockOf(text) + kHeader - sizeof len32, sizeof len32);
    return len32;
}

UINT SysStringLen(BSTR text) { return SysStringByteLen(text) / sizeof(OLECHAR); }

HRESULT CoInitialize(void*) { return S_OK; }
HRESULT CoInitializeEx(void*, DWORD) { return S_OK; }
void CoUninitialize() {}
