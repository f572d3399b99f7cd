// Small services that tie a module to the desktop session it runs in: kernel
// events whose signals the desktop host turns into notifications, the
// desktop's menu-bar manager, the names of the device and sync port the
// transport controls drive, the saved layout state, the drop-receiver
// identifier carried in drag-and-drop data, and thumbnails made from images.
//
// No desktop host is registered in the programs of this system: the helpers
// that need one answer its lookup's failure and create nothing.
#pragma once

#include <corbel/cpm.h>
#include <corbel/desktop.h>
#include <corbel/notifier.h>

#include <oskel/oskel.h>

#include <platform/com.h>

class QMimeData;

// Reached and handed on; no operation of it is called here.
struct IKQMenuBarMgr : IUnknown {
protected:
    ~IKQMenuBarMgr() = default;
};

// Drag-and-drop format of the drop receiver: one GUID, its fields little-endian.
inline constexpr const char* kKQDropReceiverFormat = "KQClipboardFormatName_DropReceiver";

// An event whose signal the desktop host reports to a registered sink.
// Belongs to its owner's thread.
class CKQNTEventHelper {
public:
    CKQNTEventHelper() = default;
    CKQNTEventHelper(BOOL manualReset, BOOL initialState);
    CKQNTEventHelper(const CKQNTEventHelper&) = delete;
    CKQNTEventHelper& operator=(const CKQNTEventHelper&) = delete;
    // Unregisters the sink, then closes the event.
    virtual ~CKQNTEventHelper();

    // The event, created with these arguments on first use; a made event is
    // never replaced.
    HANDLE GetNTEvent(BOOL manualReset, BOOL initialState) const;
    // The event, made auto reset and not signalled when there is none yet;
    // null when it cannot be made (the next call tries again).
    HANDLE GetHandle() const { return GetNTEvent(FALSE, FALSE); }
    // 1 when the event was set (or reset), 0 without an event or on failure.
    BOOL SetEvent();
    BOOL ResetEvent();
    // 1 when a wait without timeout finds the event signalled; on an auto-reset
    // event the test takes the signal.
    BOOL IsSignaled() const;
    BOOL IsRegistered() const { return m_desktop != nullptr; }
    // A sink registers the event with the desktop host (created first, auto
    // reset and not signalled, when there is none); null unregisters it. S_OK
    // for null while nothing is registered; E_UNEXPECTED without a desktop
    // host; else the host's answer.
    HRESULT SetNotifySink(IUnknown* sink);

private:
    mutable HANDLE m_handle = nullptr;
    IKQDesktop* m_desktop = nullptr;
};

// A waitable timer whose signal the desktop host reports to a registered
// sink, or that its owner waits on. Belongs to its owner's thread.
class CKQNTTimerHelper {
public:
    CKQNTTimerHelper() = default;
    explicit CKQNTTimerHelper(BOOL manualReset);
    CKQNTTimerHelper(const CKQNTTimerHelper&) = delete;
    CKQNTTimerHelper& operator=(const CKQNTTimerHelper&) = delete;
    // Unregisters the sink, then closes the timer.
    ~CKQNTTimerHelper();

    // The timer, made auto reset when there is none yet; null when it cannot
    // be made (the next call tries again).
    HANDLE GetHandle() const { return GetNTTimer(FALSE); }
    // Arms the timer: `dueTime` in 100-ns units, negative relative to now;
    // `period` in milliseconds, 0 for once. 1 on success, else 0.
    BOOL SetTimer(LONG dueTime, LONG period);
    // Re-arms the timer so far ahead that it does not signal; it stays usable.
    BOOL CancelTimer();
    // 1 when the timer is signalled; on an auto-reset timer the test takes the signal.
    BOOL IsSignaled() const;
    BOOL IsRegistered() const { return m_desktop != nullptr; }
    // As the event helper's, with the timer.
    HRESULT SetNotifySink(IUnknown* sink);

private:
    // The timer, created with this setting on first use; never replaced.
    HANDLE GetNTTimer(BOOL manualReset) const;

    mutable HANDLE m_handle = nullptr;
    IKQDesktop* m_desktop = nullptr;
};

// E_FAIL for a null output; else the desktop host's answer for its menu-bar
// manager (*out null on failure).
HRESULT KQGetMenubarMgrInterface(IKQMenuBarMgr** out);

// The device and sync-port names of the current properties (null: the
// manager's). Lengths count characters with the terminator; a null buffer
// skips its value and needs a length of 0, a given one a length of at least 1
// (else E_INVALIDARG). S_FALSE when a name had to be cut, else S_OK; an
// absent value gives an empty text.
HRESULT KQGetTransportedDeviceNames(wchar_t* device, ULONG deviceLength, wchar_t* port, ULONG portLength,
                                    IKqCurrentProperties* properties = nullptr);
// Stores the names that are given and differ from the current ones as runtime
// values and, when one changed, sends "KQ Current Transported Device Changed"
// through the notifier (null: the process's). S_OK.
HRESULT KQSetTransportedDeviceNames(const wchar_t* device, const wchar_t* port,
                                    IKqCurrentProperties* properties = nullptr, IKQNotifier* notifier = nullptr);
// The ambient long "KQLAYOUT_STATE_PROPERTY": S_FALSE when absent,
// E_INVALIDARG when it holds another type, E_POINTER for a null output.
HRESULT KQGetLayoutState(ULONG* state);

// Offers the receiver's identifier in the data; E_POINTER for null data.
HRESULT KQAddDropReceiverClipboardData(QMimeData* data, const GUID& receiver);
// The receiver's identifier offered in the data: E_POINTER for null
// arguments, E_FAIL when none (or a block of the wrong size) is offered.
HRESULT KQGetDropReceiverClipboardData(const QMimeData* data, GUID* receiver);

// A new 8-bit RGBA image of width x height showing the image scaled; with
// crop4x3 only the 4:3 rectangle centred on the image, whose parts outside
// the image are empty (zero). E_POINTER for null arguments, E_INVALIDARG for
// sizes below 1.
HRESULT KQCreateThumbnailFromImage(IKQImage* image, IKQImage** thumbnail, int width, int height, BOOL crop4x3);
