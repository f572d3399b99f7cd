// The meta-curve manager: its keys are its members' keys on the global
// timeline, kept in a summary curve that is rebuilt one message-loop turn after
// a change; its key edits go to every member under one complex undo event.
#pragma once

#include <corbel/undo.h>

#include <corbel/com_object.h>
#include <corbel/meta_curve_mgr.h>
#include <corbel/notifier.h>
#include <corbel/time_manager.h>
#include <corbel/xthread_notifier.h>

#include <platform/com.h>

#include <mutex>
#include <vector>

class CWriteMultiCurveClipData;

namespace dovrik {

// Several COM bases each bring their own IUnknown, so the class has one QueryInterface and one
// reference count for all of them. It is both a curve and a container: key calls on it are spread
// over the members, while OnMetaCurveChanged and the two Notify overloads bring changes back in.
// MarkOutOfDate, Rebuild and TellSinks then serve the summary and the listeners.
class CKQMetaCurveMgr final : public CKQCOMObject,
                              public IKQMetaCurveMgr,
                              public IKQMetaCurveNotifySink,
                              public IKqNotifySink,
                              public IKQXThreadNotifySink {
public:
    CKQMetaCurveMgr();
    ~CKQMetaCurveMgr() override;
    // Copying is barred because the object holds raw interface pointers whose references it must
    // give up exactly once.
    CKQMetaCurveMgr(const CKQMetaCurveMgr&) = delete;
    CKQMetaCurveMgr& operator=(const CKQMetaCurveMgr&) = delete;

    // Registers for the time notifications and makes the summary curve.
    HRESULT Construct() override;
    // The outer object is refused whatever its value, so the reference count is never delegated.
    HRESULT SetOuterUnknown(IUnknown*) { return CLASS_E_NOAGGREGATION; }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    // Overridden here because each interface base declares its own AddRef; all of them must reach
    // the single count in CKQCOMObject.
    STDMETHODIMP_(ULONG) AddRef() override { return CKQCOMObject::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return CKQCOMObject::Release(); }

    // IKQMetaCurve
    STDMETHODIMP GetType(GUID* type) override;
    STDMETHODIMP GetIdentifier(GUID* clsid, ULONG* cookie, wchar_t* name, int cch) override;
    STDMETHODIMP GetNumKeys(ULONG* count) override;
    STDMETHODIMP GetKeyParameter(UINT index, double* time) override;
    // S_FALSE is a success code, so a caller has to compare with S_OK; SUCCEEDED would read this
    // answer as yes.
    STDMETHODIMP HasTempValue() override { return S_FALSE; }
    STDMETHODIMP SetKey(double time, double tolerance, BOOL undo, IUnknown* sender) override;
    STDMETHODIMP RemoveKey(double time, double tolerance, BOOL undo, IUnknown* sender) override;
    STDMETHODIMP RemoveAllKeys(BOOL undo, IUnknown* sender) override;
    STDMETHODIMP MoveKeys(double* times, UINT count, double offset, double tolerance, BOOL undo,
                          IUnknown* sender) override;
    STDMETHODIMP CopyKeys(double start, double end, int several, BYTE** data, ULONG* size) override;
    STDMETHODIMP CutKeys(double start, double end, int several, BYTE** data, ULONG* size, BOOL undo,
                         IUnknown* sender) override;
    STDMETHODIMP PasteKeys(double start, double end, const BYTE* data, ULONG size, BOOL undo,
                           IUnknown* sender) override;
    STDMETHODIMP Advise(IUnknown* sink) override;
    STDMETHODIMP Unadvise(IUnknown* sink) override;

    // IKQMetaCurveMgr
    STDMETHODIMP AddCurve(IKQMetaCurve* curve, IUnknown* sender) override;
    STDMETHODIMP AddCurves(IKQMetaCurve** curves, ULONG count, BOOL checkDuplicates, IUnknown* sender) override;
    STDMETHODIMP RemoveCurve(IKQMetaCurve* curve, IUnknown* sender) override;
    STDMETHODIMP RemoveAllCurves(IUnknown* sender) override;
    STDMETHODIMP Reserved21(void*) override { return E_NOTIMPL; }
    STDMETHODIMP Reserved22(void*) override { return E_NOTIMPL; }
    STDMETHODIMP BeginMoveKeys(double* times, UINT count, double unused, void* required) override;
    STDMETHODIMP SetMoveOffset(void* unused, double offset, BOOL notify, IUnknown* sender) override;
    STDMETHODIMP EndMoveKeys(void* unused, IUnknown* sender) override;
    STDMETHODIMP CopyKeysToClipboard(double start, double end) override;
    STDMETHODIMP CutKeysToClipboard(double start, double end, LONG unused, IUnknown* sender) override;
    STDMETHODIMP PasteKeysAt(double start, double end, BOOL undo, IUnknown* sender) override;
    STDMETHODIMP CanPaste() override;

    // IKQMetaCurveNotifySink
    STDMETHODIMP OnMetaCurveChanged(IUnknown* curve, ULONG flags) override;
    // IKqNotifySink
    STDMETHODIMP Notify(const wchar_t* name, ULONG count, const VARIANT* values) override;
    // IKQXThreadNotifySink
    STDMETHODIMP Notify(ULONG code, void* userData) override;
    // Nothing is freed here, so whatever is passed as user data must not rely on this call for its
    // cleanup.
    STDMETHODIMP ReleaseUserData(void*) override { return S_OK; }

private:
    using Members = std::vector<platform::ComPtr<IKQMetaCurve>>;
    // Kept in m_move, beside the times in m_moving and the offset in m_moveOffset, as the state of
    // a key move between separate calls.
    enum class Move { kIdle, kBegun, kMoving, kCommitting };

    // Referenced copy of the member list, taken under the lock.
    Members Snapshot() const;
    bool HasMember(IKQMetaCurve* curve) const;
    void Append(IKQMetaCurve* curve);
    void MarkOutOfDate(IUnknown* sender);
    void Rebuild();
    void TellSinks(IUnknown* except);
    double TimelineOffset();
    HRESULT OpenComplex(BOOL undo);
    void CloseComplex(bool opened);
    // Takes the arguments of SetKey and RemoveKey, with `remove` telling the two edits apart.
    HRESULT EditEach(double time, double tolerance, BOOL undo, IUnknown* sender, bool remove);
    // The body of the four copy and cut operations; `data` null writes the clipboard.
    HRESULT CutCopy(double start, double end, BYTE** data, ULONG* size, BOOL undo, IUnknown* sender, bool cut);

    BOOL m_moduleLocked;
    // Recursive, so a thread that already holds it can enter another locking method of this object
    // without deadlock; mutable, so const methods such as Snapshot can take it.
    mutable std::recursive_mutex m_lock;
    // The pointers are raw, so the vector does no counting: whoever adds an entry must AddRef it,
    // and whoever erases one must Release it.
    std::vector<IKQMetaCurve*> m_members; // one reference each
    IKQMetaCurve* m_summary = nullptr;
    std::vector<double> m_moving;
    Move m_move = Move::kIdle;
    CKQTimeManagerHelper m_time;
    double m_moveOffset = 0.0;
    double m_timelineOffset = 0.0;
    IKQXThreadNotifier* m_xthread = nullptr;
    // Holding no reference means that the list does not keep a listener alive, so a sink has to be
    // unadvised before it is destroyed.
    std::vector<IUnknown*> m_sinks; // identities, no references
    IKQNotifier* m_notifier = nullptr;
    IKqUndoManager* m_undo = nullptr;
    bool m_pending = false;
    // The sender may be gone by the time the delayed rebuild runs, so this pointer is good for
    // comparison only and must not be called through.
    IUnknown* m_pendingSender = nullptr; // an identity, no reference
};

} // namespace dovrik
