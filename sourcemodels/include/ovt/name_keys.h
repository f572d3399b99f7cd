// The keys of the server's hashed maps that are names: channels and source or
// file names. Names hash over their UTF-16 code units (a character beyond the
// 16-bit plane counts as its surrogate pair), as the stored names are written.
#pragma once

#include <ovt/channels.h>

#include <corbel/ro_string.h>

#include <cwchar>

// Folds the text's UTF-16 code units into `hash`: hash = hash * multiplier + unit,
// up to the terminator or `limit` characters.
inline UINT OvtHashUtf16(UINT hash, UINT multiplier, const wchar_t* text, size_t limit = static_cast<size_t>(-1))
{
    if (!text)
        return hash;
    for (size_t i = 0; i < limit && text[i]; ++i) {
        const auto c = static_cast<UINT>(text[i]);
        if (c > 0xFFFF && c <= 0x10FFFF) {
            hash = hash * multiplier + (0xD800 + ((c - 0x10000) >> 10));
            hash = hash * multiplier + (0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            hash = hash * multiplier + c;
        }
    }
    return hash;
}

// Channels: equal types and equal first 64 characters of their names.
struct COvtChannelKeyTraits {
    static UINT HashKey(const OVT_CHANNEL& key)
    {
        return OvtHashUtf16(static_cast<UINT>(key.type), 2, key.name, sizeof key.name / sizeof key.name[0]);
    }
    static bool Equal(const OVT_CHANNEL& a, const OVT_CHANNEL& b)
    {
        return a.type == b.type && std::wcsncmp(a.name, b.name, sizeof a.name / sizeof a.name[0]) == 0;
    }
};

// Names held as read-only strings: equal characters, case-sensitive.
struct COvtNameKeyTraits {
    static UINT HashKey(const wchar_t* key) { return OvtHashUtf16(0, 131, key); }
    static bool Equal(const CKQROString& stored, const wchar_t* key) { return stored == key; }
};
