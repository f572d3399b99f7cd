// The event log manager of the scripting and logging module, as corbel calls
// it: the server log reports every message it writes there too.
#pragma once

#include <platform/com.h>

// {2E141765-3017-4B9A-BC16-99DAED36982B}
DEFINE_GUID(CLSID_KQEventLogMgr, 0x2E141765, 0x3017, 0x4B9A, 0xBC, 0x16, 0x99, 0xDA, 0xED, 0x36, 0x98, 0x2B);
// {5038D1C9-F68F-431F-88DF-97B11FD790F4}
DEFINE_GUID(IID_IKQEventLogMgr, 0x5038D1C9, 0xF68F, 0x431F, 0x88, 0xDF, 0x97, 0xB1, 0x1F, 0xD7, 0x90, 0xF4);

struct IKQEventLogMgr : IUnknown {
    // Writes an event under the manager's event source; its type comes from
    // the top two bits of the identifier (0 success, 1 information, 2 warning, 3 error).
    STDMETHOD(ReportEvent)(WORD category, DWORD eventId, const wchar_t** strings, WORD stringCount,
                           const void* data, DWORD dataSize) PURE;

protected:
    ~IKQEventLogMgr() = default;
};
