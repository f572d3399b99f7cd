// The text dump and category mask of the HAL's event trace: what the debug
// commands show of the events the trace keeps in its ring.
#pragma once

#include <platform/hresult.h>

#include <cstdint>
#include <string>

namespace fennix {

constexpr ULONG kTraceEntries = 32768;
constexpr ULONG kTraceBegin = 0x80000000u;
constexpr ULONG kTraceEnd = 0x40000000u;

struct FENNIXTraceEntry {
    int64_t time; // performance-counter ticks
    ULONG code;
    ULONG value;
    const void* data;
    ULONG thread;
};

struct FENNIXTraceEventInfo {
    ULONG id;
    const char* name;
    const wchar_t* valueFormat;
};

// The rows of the event table this module knows by name; a code whose row is
// not among them reads as row 0, the invalid event.
const FENNIXTraceEventInfo* TraceEventRow(ULONG code);
// Sends the initialisation complaint for every row whose id lost its place;
// the number of rows complained about.
ULONG CheckTraceEventTable(const FENNIXTraceEventInfo* rows, size_t count);
// The category mask that follows `mask`, with its name.
ULONG NextTraceMask(ULONG mask, std::wstring* name);
// The ticks formatted as seconds, milliseconds and microseconds.
std::string FormatTraceTicks(int64_t ticks, int64_t frequency);
// Writes "<base><counter as %04d>.txt" into the folder: the events recorded
// since the last dump (`index` of them, the newest kept when more than the
// ring holds), oldest first. The file appears whole or not at all.
HRESULT DumpTrace(const FENNIXTraceEntry* entries, ULONG index, int64_t frequency, const std::wstring& folder,
                  const std::wstring& base, ULONG counter, std::wstring* written = nullptr);

} // namespace fennix
