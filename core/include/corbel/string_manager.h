// One reference-counted copy of each distinct text in the process, shared by
// every module through the exported functions below.
#pragma once

#include <kestral/collections/map.h>
#include <platform/sync.h>

// The shared pointer of `text`, or null for null text or when no memory is
// left. Every pointer handed out is released once with
// KQStringManagerReleaseString.
const wchar_t* KQStringManagerAllocString(const wchar_t* text);
// String resource `id` of `instance` (null: this module), at most 259
// characters; null when the resource is missing or empty.
const wchar_t* KQStringManagerAllocString(HINSTANCE instance, UINT id);
void KQStringManagerReleaseString(const wchar_t* text);

class CKQStringManager {
public:
    static CKQStringManager& GetInstance() { return m_oStringManager; }

    const wchar_t* AllocString(const wchar_t* text);
    // Releases a pointer that AllocString handed out. Text that is not the
    // manager's own copy (an equal text elsewhere) is ignored.
    void ReleaseString(const wchar_t* text);

    ~CKQStringManager();
    CKQStringManager(const CKQStringManager&) = delete;
    CKQStringManager& operator=(const CKQStringManager&) = delete;

    // Texts hash as h = h * 131 + unit over their UTF-16 code units and
    // compare exactly.
    struct TextTraits {
        static UINT HashKey(const wchar_t* text);
        static bool Equal(const wchar_t* a, const wchar_t* b);
    };

private:
    CKQStringManager();

    struct Block;
    CKQMap<const wchar_t*, const wchar_t*, Block*, Block*, TextTraits> m_map;
    CRITICAL_SECTION m_cs;

    static CKQStringManager m_oStringManager;
};
