// The undo client of animation edits. Each edit becomes an event that holds
// what the edit destroys (copies of the curves, or the animation sources) and
// the edit itself, so that undo puts back the one and redo does the other.
#pragma once

#include "undo/object_views.h"

#include <dovrik/anim_undo.h>

#include <platform/com.h>
#include <platform/simple_object.h>

#include <atomic>
#include <unordered_map>

namespace dovrik {

class CKQBaseAnimUndoEvent;
class CKqAutoSetKeyAnimUndoEvent;

class CKqAnimUndo final : public platform::RefCounted<IKqAnimUndo2, IKqUndoClient, IKQGenericAnimUndo> {
public:
    CKqAnimUndo();
    ~CKqAnimUndo() override;
    CKqAnimUndo(const CKqAnimUndo&) = delete;
    CKqAnimUndo& operator=(const CKqAnimUndo&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    HRESULT SetOuterUnknown(IUnknown*) { return CLASS_E_NOAGGREGATION; }

    STDMETHODIMP Reserved3() override { return S_OK; }
    STDMETHODIMP OpenComplexEvent() override;
    STDMETHODIMP CloseComplexEvent() override;
    STDMETHODIMP SetKey(IUnknown* component, double time, LONG* dispids, double* values, ULONG count,
                        LONG flag) override;
    STDMETHODIMP RemoveKey(IUnknown* component, double time, LONG* dispids, ULONG count, LONG flag) override;
    STDMETHODIMP RemoveAnimation(IUnknown* component, double time, LONG* dispids, ULONG count) override;
    STDMETHODIMP AutoSetKey(IUnknown* component, double time, LONG* dispids, double* values, ULONG count, LONG flag,
                            LONG mode) override;
    STDMETHODIMP ReplaceAnimation(IUnknown* component, double time, LONG* dispids, IUnknown* source) override;
    STDMETHODIMP RemoveAnimationClassic(IUnknown* component, double time, LONG* dispids, ULONG count) override;

    STDMETHODIMP Undo(tagKqUndoEvent* event) override;
    STDMETHODIMP Redo(tagKqUndoEvent* event) override;
    STDMETHODIMP Repeat(tagKqUndoEvent*) override { return E_NOTIMPL; }
    STDMETHODIMP CloneEvent(tagKqUndoEvent**, tagKqUndoEvent*) override { return E_NOTIMPL; }
    STDMETHODIMP ReleaseEvent(tagKqUndoEvent* event) override;
    STDMETHODIMP IsNecessary(tagKqUndoEvent*) override { return S_OK; }

    STDMETHODIMP RegisterComponentCurveUndo(IKQComponentHierarchy* hierarchy, const tagKQComponent& component,
                                            RaskBaseFCurve* before) override;
    STDMETHODIMP RegisterCurveUndo(IFCurve* curve, RaskBaseFCurve* before) override;

private:
    // Captures, does and hands the event to the undo manager; the event is
    // deleted when it fails.
    HRESULT Record(CKQBaseAnimUndoEvent* event);
    HRESULT Add(CKQBaseAnimUndoEvent* event);

    struct Pending {
        platform::ComPtr<view::IKqAnim> component; // held while the edit is open
        CKqAutoSetKeyAnimUndoEvent* event;
    };

    BOOL m_moduleLocked;
    IKqUndoManager* m_undoManager = nullptr;
    std::unordered_map<view::IKqAnim*, Pending> m_pending;
};

} // namespace dovrik
