/*
 * Writes events to the event log manager, either as formatted text under one fixed event id or as
 * a list of strings under an id the caller names. The variadic functions start the argument list
 * and pass it to their va_list counterparts, and each route ends in one helper that fetches the
 * manager anew. Nothing is returned, so a caller cannot learn that an event was dropped.
 */
#include <vusk/event_log.h>

#include <corbel/event_log_manager.h>
#include <corbel/generic_objects.h>

#include <platform/com.h>

#include <cstdio>
#include <cwchar>
#include <vector>

namespace {

constexpr DWORD kVuskTextEventId = 0x40002;
constexpr std::size_t kVuskTextUnits = 256;

void VuskReport(DWORD category, DWORD eventId, const wchar_t** strings, WORD count)
{
    // Without a manager the event is silently dropped.
    platform::ComPtr<IKQEventLogMgr> manager;
    if (FAILED(KQQueryGenericObject(CLSID_KQEventLogMgr, IID_IKQEventLogMgr, manager.put_void())) || !manager)
        return;
    manager->ReportEvent(static_cast<WORD>(category), eventId, strings, count, FALSE, nullptr);
}

} // namespace

void VUSKLogEventV(DWORD category, const wchar_t* format, va_list arguments)
{
    if (!format)
        return;
    wchar_t text[kVuskTextUnits] = {};
    std::vswprintf(text, kVuskTextUnits, format, arguments);
    // A text that does not fit leaves what was formatted; make sure it ends.
    text[kVuskTextUnits - 1] = 0;
    const wchar_t* strings[] = {text};
    VuskReport(category, kVuskTextEventId, strings, 1);
}

void VUSKLogEvent(DWORD category, const wchar_t* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    VUSKLogEventV(category, format, arguments);
    va_end(arguments);
}

void VUSKLogEventIdV(DWORD category, DWORD eventId, const wchar_t* first, va_list more)
{
    std::vector<const wchar_t*> strings;
    // The strings end at the first null pointer, so callers must pass one last. The limit keeps
    // the size within the WORD that carries the count.
    for (const wchar_t* s = first; s && strings.size() < 0xFFFF; s = va_arg(more, const wchar_t*))
        strings.push_back(s);
    VuskReport(category, eventId, strings.empty() ? nullptr : strings.data(), static_cast<WORD>(strings.size()));
}

void VUSKLogEvent(DWORD category, DWORD eventId, const wchar_t* first, ...)
{
    va_list more;
    va_start(more, first);
    VUSKLogEventIdV(category, eventId, first, more);
    va_end(more);
}

void VUSKLogEventStrings(DWORD category, DWORD eventId, WORD count, const wchar_t** strings)
{
    VuskReport(category, eventId, strings, count);
}
