// The event-log manager of the content module: the process-wide front of the
// event log "Vorn Event Log". The server log and the media-management modules
// report their events through it.
#pragma once

#include <platform/com.h>

// {2E141765-3017-4B9A-BC16-99DAED36982B}
DEFINE_GUID(CLSID_KQEventLogMgr, 0x2E141765, 0x3017, 0x4B9A, 0xBC, 0x16, 0x99, 0xDA, 0xED, 0x36, 0x98, 0x2B);
// {5038D1C9-F68F-431F-88DF-97B11FD790F4}
DEFINE_GUID(IID_IKQEventLogMgr, 0x5038D1C9, 0xF68F, 0x431F, 0x88, 0xDF, 0x97, 0xB1, 0x1F, 0xD7, 0x90, 0xF4);

struct IKQEventLogMgr : IUnknown {
    // Registers the event source that events without a server name are written under.
    STDMETHOD(OpenSource)(BSTR sourceName) PURE;
    // The calling thread's context trail, attached to its events as raw data.
    STDMETHOD(PushContext)(BSTR text) PURE;
    STDMETHOD(PopContext)() PURE;
    // The type comes from the top two bits of the identifier (0 success,
    // 1 information, 2 warning, 3 error).
    STDMETHOD(ReportEvent)
    (WORD category, DWORD eventId, const wchar_t** strings, WORD stringCount, BOOL withoutContext,
     const wchar_t* server) PURE;
    STDMETHOD(ReportEventTyped)
    (WORD category, DWORD eventId, WORD type, const wchar_t** strings, WORD stringCount, BOOL withoutContext,
     const wchar_t* server) PURE;
    STDMETHOD(FormatEventMessage)(DWORD eventId, const DWORD_PTR* values, WORD count, wchar_t* text, long length) PURE;
    STDMETHOD(GetHelpInfo)(DWORD eventId, long* helpContext, wchar_t* helpFile, WORD helpFileLength) PURE;
    STDMETHOD(ClearLog)(DWORD reserved) PURE;

protected:
    ~IKQEventLogMgr() = default;
};
