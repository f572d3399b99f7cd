// The items of a record clip list as the list, its enumerators and the
// disk-sink node that writes them share them: the information a client
// gives for each clip and the list's own record of an item.
#pragma once

#include <corbel/hal_record_clips.h>
#include <corbel/hal_records.h>
#include <corbel/hw_file_parser.h>
#include <platform/com.h>

#include <cstdint>
#include <string>

namespace fennix {

// A start with every bit set: the item records until it is stopped.
constexpr int64_t kOpenEndedStart = -1;
// Path kind 1: the media path is made with the kind identifier, not the storage's.
constexpr DWORD kPathKindOwnIdentifier = 1;

// What a client describes of one clip of a record list.
struct tagKQHwRecordItemInfo {
    DWORD id = 0;
    wchar_t* name = nullptr; // CoTaskMemAlloc; the holder frees it
    void* clientParameters = nullptr;
    tagKQHwVideoFormat videoFormat{};
    tagKQHwVideoCompressionFormat compression{};
    int64_t start = 0;    // frames; kOpenEndedStart records until stopped
    int64_t duration = 0; // frames
    DWORD words[3] = {};  // rewritten by the enumerator's UpdateItem
    DWORD pathKind = 0;
};

// The list's record of one item.
struct tagFENNIXRecordItem {
    LONG inUse = 0;
    LONG openEnded = 0;
    LONG notLast = 0;
    LONG reserved = 0;
    int64_t relativeStart = 0; // frames from the first item's start
    std::wstring videoPath;
    std::wstring alphaPath;
    IKQHwFileParser* file = nullptr; // one reference
    LONG storeRow = 0;
    tagKQHwRecordItemInfo info;
};

// Drops the item's file reference and paths (the name stays the list's).
void ClearRecordItem(tagFENNIXRecordItem& item);

struct IKQHwEnumRecordClipListItemsEx : IUnknown {
    STDMETHOD(Next)(ULONG count, tagKQHwRecordItemInfo* infos, ULONG* fetched) PURE;
    STDMETHOD(Skip)(ULONG count) PURE;
    STDMETHOD(Reset)() PURE;
    STDMETHOD(Clone)(IKQHwEnumRecordClipListItemsEx** out) PURE;
    // The item at the cursor with its file counted once more; S_FALSE at the end.
    STDMETHOD(NextItem)(tagFENNIXRecordItem* item) PURE;
    STDMETHOD(UpdateItem)(const tagFENNIXRecordItem* item) PURE;
    STDMETHOD_(BOOL, IsAtEnd)() PURE;

protected:
    ~IKQHwEnumRecordClipListItemsEx() = default;
};

} // namespace fennix
