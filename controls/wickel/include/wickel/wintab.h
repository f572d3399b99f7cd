// The tablet binding: the twelve entry points of the tablet interface,
// bound at run time so that controls take pen input when a tablet driver
// is installed and work with the mouse alone when it is not. This system
// ships no tablet driver binding: the shipped loader finds none, so every
// user takes its mouse-only path. Tests bind entry points of their own.
#pragma once

#include <wickel/windows.h>

struct HCTX__;
using HCTX = HCTX__*;

// The context description the tablet opens from (the fields the controls use).
struct LOGCONTEXTW {
    wchar_t lcName[40];
    UINT lcOptions;
    DWORD lcPktData;
    DWORD lcPktMode;
    DWORD lcMoveMask;
    DWORD lcBtnDnMask;
    DWORD lcBtnUpMask;
    // The height of the context's output, whose y grows upwards.
    LONG lcOutExtY;
};

// One pen packet: what changed, the buttons and the position on the screen.
struct KQTABLETPACKET {
    DWORD pkChanged;
    DWORD pkButtons;
    LONG pkX;
    LONG pkY;
};

constexpr UINT WTI_DEFSYSCTX = 4;
constexpr UINT CXO_MESSAGES = 0x0004;
constexpr DWORD PK_CHANGED = 0x0008;
constexpr DWORD PK_BUTTONS = 0x0040;
constexpr DWORD PK_X = 0x0080;
constexpr DWORD PK_Y = 0x0100;
constexpr LPARAM CXS_OBSCURED = 0x0002;
// The tablet's messages to a context's window.
constexpr UINT WT_PACKET = 0x7FF0;
constexpr UINT WT_CTXOVERLAP = 0x7FF4;
constexpr UINT WT_PROXIMITY = 0x7FF5;

// The entry points, in the interface's order.
struct KQWINTABENTRIES {
    UINT (*WTInfoW)(UINT category, UINT index, void* out);
    HCTX (*WTOpenW)(HWND window, LOGCONTEXTW* context, BOOL enable);
    BOOL (*WTQueueSizeSet)(HCTX context, int size);
    BOOL (*WTEnable)(HCTX context, BOOL enable);
    BOOL (*WTOverlap)(HCTX context, BOOL top);
    BOOL (*WTClose)(HCTX context);
    BOOL (*WTQueuePacketsEx)(HCTX context, UINT* oldest, UINT* newest);
    int (*WTDataGet)(HCTX context, UINT begin, UINT end, int max, void* packets, int* count);
    int (*WTDataPeek)(HCTX context, UINT begin, UINT end, int max, void* packets, int* count);
    int (*WTPacketsGet)(HCTX context, int max, void* packets);
    BOOL (*WTPacket)(HCTX context, UINT serial, void* packet);
    BOOL (*WTSetW)(HCTX context, LOGCONTEXTW* context2);
};

// Finds the tablet library's entry points; null when there is none.
using KQWintabLoader = const KQWINTABENTRIES* (*)();

// The loader this system ships: no tablet library is read, so null.
const KQWINTABENTRIES* KQCtlShippedWintabLoader();

class CKqWintab {
public:
    explicit CKqWintab(KQWintabLoader loader = &KQCtlShippedWintabLoader);
    CKqWintab(const CKqWintab&) = delete;
    CKqWintab& operator=(const CKqWintab&) = delete;

    // Binds again from `loader` (the shipped one when null).
    void Load(KQWintabLoader loader);
    // TRUE without the library or with any entry point missing: call none then.
    BOOL IsUnavailable() const { return m_bUnavailable; }
    // The entry points; meaningful only while available.
    const KQWINTABENTRIES& Entries() const { return m_entries; }
    // Opens a control's context on `window` under `name` (messages, buttons and
    // positions, on top); null without a tablet or when the driver refuses.
    HCTX OpenControlContext(HWND window, const wchar_t* name) const;
    // The packet `serial` a message from context `from` announces, when that is the control's
    // own context `own`: FALSE without a tablet or a context, for another one, or when the
    // driver has no such packet.
    BOOL ReadPacket(HCTX own, HCTX from, UINT serial, KQTABLETPACKET* packet) const;

private:
    KQWINTABENTRIES m_entries{};
    BOOL m_bUnavailable = TRUE;
};
