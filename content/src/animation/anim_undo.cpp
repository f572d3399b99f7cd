/*
 * Turns animation edits into undoable event objects. The client's edit methods build an event and
 * pass it to Record, which captures the old state, runs the edit and gives the event to the undo
 * manager; the manager later hands back the event's header, from which Undo, Redo and ReleaseEvent
 * find the object again. Key edits snapshot the curves, source edits keep the old media nodes, and
 * the two curve swap events trade a stored curve for the live one. An interactive auto key edit
 * waits in m_pending between its begin and its end call.
 */
#include "animation/anim_undo.h"

#include "class_table.h"
#include "undo/dispatch_invoke.h"

#include <corbel/animation_curves.h>
#include <corbel/component_hierarchy.h>
#include <corbel/fcurve.h>
#include <corbel/generic_objects.h>
#include <corbel/media_node.h>
#include <corbel/node_queries.h>
#include <corbel/node_time.h>

#include <rask/fcurve.h>

#include <cmath>
#include <cstddef>
#include <memory>
#include <new>
#include <vector>

using platform::ComPtr;

namespace dovrik {

namespace {

constexpr const wchar_t* kEventName = L"Animation";
// Events never offer Repeat.
constexpr ULONG kEventFlags = 2;

using Curve = std::unique_ptr<RaskBaseFCurve>;

// A copy of the curve without a temporary value: the permanent curve while one
// is applied, else the live one. Null and E_OUTOFMEMORY when it cannot be made.
HRESULT CopyPermanent(IFCurve* curve, Curve& copy)
{
    // The curve found here is borrowed: it is only cloned, and this function never frees it.
    RaskBaseFCurve* source = nullptr;
    ComPtr<IKQTemporaryValue> temporary;
    if (SUCCEEDED(curve->QueryInterface(IID_IKQTemporaryValue, temporary.put_void())) && temporary)
        temporary->GetFCurve(2, &source);
    if (!source)
        curve->GetCurve(&source);
    // Kept apart from E_OUTOFMEMORY because Capture tolerates this result but stops on the other.
    if (!source)
        return E_FAIL;
    copy.reset(source->Clone());
    return copy ? S_OK : E_OUTOFMEMORY;
}

// Writes the content first and reports the change after it, so that whoever reacts to the report
// finds the new curve. The caller keeps ownership of content.
void Assign(IFCurve* curve, RaskBaseFCurve* content)
{
    curve->AssignCurve(content);
    curve->CurveChanged(nullptr, TRUE);
}

} // namespace

// The object that owns a header, found from the header's address: the event
// pointer stands immediately before the header it is handed out as.
struct EventCell {
    // Set once to the enclosing event by its constructor; From reads it back by way of the
    // header's address.
    CKQBaseAnimUndoEvent* self;
    tagKqUndoEvent header;
};

// The defaults send both Redo and CaptureAndDo to Do, so an event whose redo is the same edit and
// which needs no capture has only Do to override. An Undo that is not overridden succeeds without
// doing anything.
class CKQBaseAnimUndoEvent {
public:
    CKQBaseAnimUndoEvent(ULONG size, const GUID& type, const wchar_t* secondName)
    {
        // The header handed out lives inside this object, so the event must stay at one address
        // until it is released.
        m_cell.self = this;
        m_cell.header = {size, type, kEventName, secondName, kEventFlags};
    }
    virtual ~CKQBaseAnimUndoEvent() = default;
    // A copy would carry a self pointer to the original, and From would then find the wrong
    // object.
    CKQBaseAnimUndoEvent(const CKQBaseAnimUndoEvent&) = delete;
    CKQBaseAnimUndoEvent& operator=(const CKQBaseAnimUndoEvent&) = delete;

    tagKqUndoEvent* Header() { return &m_cell.header; }
    static CKQBaseAnimUndoEvent* From(tagKqUndoEvent* header)
    {
        if (!header)
            return nullptr;
        // Steps back from the header to the start of its cell, then follows self. The header must
        // be one that came from Header(); any other tagKqUndoEvent has no cell in front of it.
        return reinterpret_cast<EventCell*>(reinterpret_cast<char*>(header) - offsetof(EventCell, header))->self;
    }

    virtual HRESULT Redo() { return Do(); }
    virtual HRESULT Undo() { return S_OK; }
    virtual HRESULT Do() { return S_OK; }
    virtual HRESULT CaptureAndDo() { return Do(); }

private:
    EventCell m_cell;
};

// ---- Key edits ---------------------------------------------------------------

class CKqAnimUndoEvent : public CKQBaseAnimUndoEvent {
public:
    // Copies the ids and values, so the caller's arrays need to last only for the call. With null
    // values each parameter keeps 0.0, which suits edits that take no values, such as removing
    // keys.
    CKqAnimUndoEvent(ULONG size, const wchar_t* secondName, view::IKqAnim* component, double time, const LONG* dispids,
                     const double* values, ULONG count, LONG flag)
        : CKQBaseAnimUndoEvent(size, KQUNDO_AnimKeyEvent, secondName), m_time(time), m_component(component),
          m_flag(flag)
    {
        m_params.resize(count);
        for (ULONG i = 0; i < count; ++i) {
            m_params[i].dispid = dispids[i];
            if (values)
                m_params[i].value = values[i];
        }
    }

    HRESULT CaptureAndDo() override
    {
        if (m_params.empty())
            return S_FALSE;
        // The snapshot must come before Do, since the edit overwrites what is copied. Capture may
        // also drop parameters that have no curve, which is why Do tests for an empty list again:
        // with two ids and no curve behind either, the list is empty by now and Do returns
        // S_FALSE.
        if (HRESULT hr = Capture(false); FAILED(hr))
            return hr;
        return Do();
    }
    HRESULT Undo() override { return m_params.empty() ? S_FALSE : Restore(false); }

protected:
    struct Param {
        LONG dispid = 0;
        double value = 0.0;
        // True when the source is not a curve itself and has to be searched for an inner one;
        // later calls of Resolve then take the same way for this parameter.
        bool indirect = false;
        Curve before;
        // Filled only by a capture made after the edit, and null otherwise.
        Curve after;
    };

    std::vector<LONG> Dispids() const
    {
        std::vector<LONG> ids;
        for (const auto& p : m_params)
            ids.push_back(p.dispid);
        return ids;
    }
    std::vector<double> Values() const
    {
        std::vector<double> values;
        for (const auto& p : m_params)
            values.push_back(p.value);
        return values;
    }
    // Picks the mode number from the caller's flag: Mode(3, 2) gives 3 for a nonzero flag and 2
    // for zero.
    LONG Mode(LONG set, LONG clear) const { return m_flag ? set : clear; }

    // One curve per parameter, in the parameters' order; the first time
    // drops the parameters that lead to no curve.
    HRESULT Resolve(std::vector<ComPtr<IFCurve>>& curves)
    {
        // On success curves[i] belongs to m_params[i]. Capture and Restore index both with the
        // same number, so the two must keep the same length and order.
        curves.clear();
        if (!m_component)
            return E_POINTER;
        // The curves are looked up on each call and not kept, so undo writes to the curve the
        // component has at that time. Only the first call erases parameters; later calls leave a
        // null entry for a missing curve, so that the snapshots stay beside their ids.
        if (!m_resolved) {
            for (auto p = m_params.begin(); p != m_params.end();) {
                ComPtr<IKQMediaNode> source;
                ComPtr<IFCurve> curve;
                if (SUCCEEDED(m_component->GetSource(p->dispid, IID_IKQMediaNode, source.put_void(), TRUE)) && source) {
                    const HRESULT hr = source->QueryInterface(IID_IFCurve, curve.put_void());
                    // This result alone says that there is a source but that it is not a curve.
                    // After any other failure the curve stays null and the parameter is dropped.
                    if (hr == E_NOINTERFACE) {
                        p->indirect = true;
                        if (FAILED(KQGetInnermostPropertyNodeIfReversible(source.get(), IID_IFCurve, curve.put_void())))
                            curve.reset();
                    }
                }
                if (!curve) {
                    // erase returns the element after the removed one, so p is not advanced on
                    // this path.
                    p = m_params.erase(p);
                    continue;
                }
                curves.push_back(std::move(curve));
                ++p;
            }
            m_resolved = true;
            return S_OK;
        }
        curves.resize(m_params.size());
        std::vector<LONG> direct;
        // Maps a place in the direct batch back to its parameter. With parameters 0 and 2 direct
        // and 1 indirect, direct holds two ids, at holds {0, 2}, and found[1] goes to curves[2].
        std::vector<size_t> at;
        for (size_t i = 0; i < m_params.size(); ++i) {
            if (m_params[i].indirect) {
                ComPtr<IKQMediaNode> source;
                if (SUCCEEDED(m_component->GetSource(m_params[i].dispid, IID_IKQMediaNode, source.put_void(), FALSE)) &&
                    source &&
                    FAILED(KQGetInnermostPropertyNodeIfReversible(source.get(), IID_IFCurve, curves[i].put_void())))
                    curves[i].reset();
            } else {
                direct.push_back(m_params[i].dispid);
                at.push_back(i);
            }
        }
        if (!direct.empty()) {
            // The slots come back holding each curve's IFCurve face.
            std::vector<IUnknown*> found(direct.size(), nullptr);
            // When the call fails, the direct entries stay null and the callers pass over them.
            if (SUCCEEDED(m_component->GetFCurve(direct.data(), found.data(), static_cast<ULONG>(direct.size()), TRUE)))
                for (size_t k = 0; k < found.size(); ++k)
                    curves[at[k]].attach(static_cast<IFCurve*>(found[k]));
        }
        return S_OK;
    }

    // Fills before or after for the curves that Resolve finds. It copies the permanent content, so
    // a temporary value on show is not saved as the state to return to.
    HRESULT Capture(bool after)
    {
        std::vector<ComPtr<IFCurve>> curves;
        if (HRESULT hr = Resolve(curves); FAILED(hr))
            return hr;
        for (size_t i = 0; i < curves.size(); ++i) {
            if (!curves[i])
                continue;
            Curve copy;
            const HRESULT hr = CopyPermanent(curves[i].get(), copy);
            if (hr == E_OUTOFMEMORY)
                return hr;
            (after ? m_params[i].after : m_params[i].before) = std::move(copy);
        }
        return S_OK;
    }

    // Puts the chosen snapshots back. They stay in m_params, so the same event can be undone and
    // redone repeatedly. A missing curve or snapshot is skipped and does not fail the call.
    HRESULT Restore(bool after)
    {
        std::vector<ComPtr<IFCurve>> curves;
        const HRESULT hr = Resolve(curves);
        if (FAILED(hr))
            return hr;
        for (size_t i = 0; i < curves.size(); ++i) {
            RaskBaseFCurve* snapshot = (after ? m_params[i].after : m_params[i].before).get();
            if (curves[i] && snapshot)
                Assign(curves[i].get(), snapshot);
        }
        return hr;
    }

    std::vector<Param> m_params;
    // Set by the first Resolve, which fixes the parameter list for the rest of the event's life.
    bool m_resolved = false;
    double m_time;
    ComPtr<view::IKqAnim> m_component;
    LONG m_flag;
};

// Redo is the base's and runs SetKey again with the stored ids and values. Undo writes back whole
// curves, which also restores a key that the edit replaced.
class CKqSetKeyAnimUndoEvent : public CKqAnimUndoEvent {
public:
    CKqSetKeyAnimUndoEvent(view::IKqAnim* component, double time, const LONG* dispids, const double* values,
                           ULONG count, LONG flag, ULONG size = 136, const wchar_t* secondName = L"Set Key")
        : CKqAnimUndoEvent(size, secondName, component, time, dispids, values, count, flag)
    {
    }
    HRESULT Do() override
    {
        if (m_params.empty())
            return S_FALSE;
        // Built from m_params on each run, because Resolve may have dropped some of the caller's
        // ids, and the two arrays must stay in step.
        auto ids = Dispids();
        auto values = Values();
        return m_component->SetKey(m_time, ids.data(), values.data(), static_cast<ULONG>(ids.size()), KeyMode());
    }

protected:
    virtual LONG KeyMode() const { return Mode(1, 0); }
};

// One auto key edit, either done at once or left open between a begin and an end call. Its key
// modes are 3 and 2 where the plain event has 1 and 0.
class CKqAutoSetKeyAnimUndoEvent final : public CKqSetKeyAnimUndoEvent {
public:
    CKqAutoSetKeyAnimUndoEvent(view::IKqAnim* component, double time, const LONG* dispids, const double* values,
                               ULONG count, LONG flag)
        : CKqSetKeyAnimUndoEvent(component, time, dispids, values, count, flag, 144, L"Auto Set Key")
    {
    }
    HRESULT Redo() override
    {
        if (m_hasAfter)
            return Restore(true);
        return Do();
    }
    // The final time and values of an interactive edit.
    HRESULT Update(double time, const double* values, ULONG count)
    {
        // One value is read per remaining parameter, so a shorter or null array is refused before
        // the stored values or the time change.
        if (m_params.size() > count || (!values && !m_params.empty()))
            return E_FAIL;
        for (size_t i = 0; i < m_params.size(); ++i)
            m_params[i].value = values[i];
        // Begun at 1.0 and ended at 2.0, the edit leaves keys at both times. Ended at 1.0 it has
        // one key, which Do can set again with the final values, so no after-state is needed.
        const bool moved = !(time == m_time);
        if (moved)
            m_time = time;
        // The before snapshots still date from the begin call, so a single undo takes back the
        // whole interactive edit.
        const HRESULT hr = Do();
        if (!moved || FAILED(hr))
            return hr;
        // The key set at the first time stays on the curve: redo puts back
        // the whole after-state.
        m_hasAfter = true;
        return Capture(true);
    }

protected:
    LONG KeyMode() const override { return Mode(3, 2); }

private:
    // False until Update has ended the edit at another time; until then Redo simply repeats Do.
    bool m_hasAfter = false;
};

class CKqRemoveKeyAnimUndoEvent final : public CKqAnimUndoEvent {
public:
    CKqRemoveKeyAnimUndoEvent(view::IKqAnim* component, double time, const LONG* dispids, ULONG count, LONG flag)
        : CKqAnimUndoEvent(136, L"Remove Key", component, time, dispids, nullptr, count, flag)
    {
    }
    HRESULT Do() override
    {
        if (m_params.empty())
            return S_FALSE;
        ComPtr<IUnknown> unknown;
        double offset = 0.0;
        // Unlocking comes before the removal and is optional: when the offset or the variable
        // cannot be had, it is skipped and RemoveKey still runs.
        if (m_component->QueryInterface(IID_IUnknown, unknown.put_void()) == S_OK &&
            KQGetNodeTimelineTimeOffset(unknown.get(), offset) == S_OK) {
            // UnlockKeys is given the time without the node's timeline offset: with m_time 5.0 and
            // an offset of 2.0, the range is 3.0 to 3.0. RemoveKey below takes m_time itself.
            const double local = m_time - offset;
            ComPtr<IKQVarDoubleToDouble2> variable;
            if (m_component->GetSource(m_params[0].dispid, IID_IKQVarDoubleToDouble2, variable.put_void(), FALSE) ==
                    S_OK &&
                variable)
                variable->UnlockKeys(local, local, 0, 0, -1.0, nullptr);
        }
        auto ids = Dispids();
        return m_component->RemoveKey(m_time, ids.data(), static_cast<ULONG>(ids.size()), Mode(1, 0));
    }
};

// The values that the parameters' animation has at the time.
std::vector<double> Evaluate(view::IKqAnim* component, double time, const LONG* dispids, ULONG count)
{
    // The event constructors call this so that the values are read while the animation is still in
    // place. The array starts at 0.0 and the result of Eval is not looked at, so an Eval that
    // writes nothing yields zeros.
    std::vector<double> values(count, 0.0);
    if (count)
        component->Eval(time, const_cast<LONG*>(dispids), values.data(), count);
    return values;
}

// Keeps the source nodes themselves and no curve copies. It therefore never calls Resolve, and
// parameters whose source leads to no curve stay in the list.
class CKqRemoveAnimationAnimUndoEvent final : public CKqAnimUndoEvent {
public:
    CKqRemoveAnimationAnimUndoEvent(view::IKqAnim* component, double time, const LONG* dispids, ULONG count)
        : CKqAnimUndoEvent(160, L"Remove Animation", component, time, dispids,
                           Evaluate(component, time, dispids, count).data(), count, 0)
    {
    }
    HRESULT CaptureAndDo() override
    {
        if (m_params.empty())
            return S_FALSE;
        // One slot per parameter, in the same order. A parameter without a source leaves its slot
        // null, and undo then sets null again.
        m_saved.assign(m_params.size(), nullptr);
        for (size_t i = 0; i < m_params.size(); ++i)
            m_component->GetSource(m_params[i].dispid, IID_IKQMediaNode, m_saved[i].put_void(), FALSE);
        return Do();
    }
    HRESULT Do() override
    {
        if (m_params.empty())
            return S_FALSE;
        ComPtr<IDispatch> dispatch;
        // Without IDispatch the sources are still removed; only the values are not written.
        m_component->QueryInterface(IID_IDispatch, dispatch.put_void());
        const CKQTime time(m_time);
        for (const auto& p : m_params) {
            // The source goes first, then the value it had at m_time is written as a plain
            // property value, so the property stays where it stood. If 0.25 was read when the
            // event was built, redo writes 0.25 again and evaluates nothing.
            m_component->SetSource(p.dispid, nullptr);
            if (dispatch) {
                VARIANT value;
                VariantInit(&value);
                // A VT_R8 value owns no memory, so the variant needs no VariantClear.
                value.vt = VT_R8;
                value.dblVal = p.value;
                IDispatch* objects[] = {dispatch.get()};
                KQInvokeSetValues(objects, 1, p.dispid, &value, time, TRUE);
            }
        }
        return S_OK;
    }
    HRESULT Undo() override
    {
        if (m_params.empty())
            return S_FALSE;
        m_saved.resize(m_params.size());
        for (size_t i = 0; i < m_params.size(); ++i)
            m_component->SetSource(m_params[i].dispid, m_saved[i].get());
        return S_OK;
    }

private:
    std::vector<ComPtr<IKQMediaNode>> m_saved;
};

// Empties the curves in place and leaves each at the value it had at the time.
class CKqRemoveAnimationAnimUndoEventClassic final : public CKqAnimUndoEvent {
public:
    CKqRemoveAnimationAnimUndoEventClassic(view::IKqAnim* component, double time, const LONG* dispids, ULONG count)
        : CKqAnimUndoEvent(136, L"Remove Animation", component, time, dispids,
                           Evaluate(component, time, dispids, count).data(), count, 0)
    {
    }
    // The curve objects stay on the component and only their content changes, which is why the
    // base's Undo, writing the copied content back, is enough here.
    HRESULT Do() override
    {
        if (m_params.empty())
            return S_FALSE;
        HRESULT result = S_OK;
        for (auto& p : m_params) {
            ComPtr<IFCurve> curve;
            IUnknown* face = nullptr;
            // One id is asked for at a time, so a parameter without a usable curve is passed over
            // and the others are still emptied.
            result = m_component->GetFCurve(&p.dispid, &face, 1, TRUE);
            curve.attach(static_cast<IFCurve*>(face));
            if (result != S_OK || !curve)
                continue;
            ComPtr<IKQVarDoubleToDouble2> variable;
            if (FAILED(curve->QueryInterface(IID_IKQVarDoubleToDouble2, variable.put_void())) || !variable)
                continue;
            BOOL animated = FALSE;
            double first = 0.0;
            double last = 0.0;
            // The whole key range is unlocked before RemoveAllKeys. With keys from 1.0 to 4.0 and
            // a value of 0.5 at m_time, the range 1.0 to 4.0 is unlocked, the keys go, and the
            // curve is left constant at 0.5.
            if (SUCCEEDED(variable->IsAnimated(&animated)) && animated && variable->GetFirstKey(&first) == S_OK &&
                variable->GetLastKey(&last) == S_OK)
                variable->UnlockKeys(first, last, 0, 0, 0.0, nullptr);
            variable->RemoveAllKeys(nullptr);
            variable->SetConstantValue(m_time, p.value, nullptr);
        }
        return result;
    }
};

// Exchanges the source of a single parameter. One id is read from dispids whatever its length, so
// the caller must pass at least one.
class CKqReplaceAnimationAnimUndoEvent final : public CKqAnimUndoEvent {
public:
    CKqReplaceAnimationAnimUndoEvent(view::IKqAnim* component, double time, const LONG* dispids, IKQMediaNode* source)
        : CKqAnimUndoEvent(144, L"Replace Animation", component, time, dispids,
                           Evaluate(component, time, dispids, 1).data(), 1, 0),
          m_new(source)
    {
    }
    HRESULT CaptureAndDo() override
    {
        if (m_params.size() != 1)
            return E_UNEXPECTED;
        // m_old stays null when the parameter had no source; undo then takes the new source off
        // without putting another in its place.
        m_component->GetSource(m_params[0].dispid, IID_IKQMediaNode, m_old.put_void(), FALSE);
        return Do();
    }
    HRESULT Do() override
    {
        if (m_params.size() != 1)
            return E_UNEXPECTED;
        m_component->SetSource(m_params[0].dispid, m_new.get());
        return S_OK;
    }
    HRESULT Undo() override
    {
        if (m_params.size() != 1)
            return E_UNEXPECTED;
        m_component->SetSource(m_params[0].dispid, m_old.get());
        return S_OK;
    }

private:
    ComPtr<IKQMediaNode> m_old;
    ComPtr<IKQMediaNode> m_new;
};

// ---- Curve swaps reported by the caller -----------------------------------------

// A new animation variable for a component that has none, to take a stored curve.
HRESULT CreateCurveForComponent(IFCurve** out)
{
    ComPtr<IKQVarDoubleToDouble2> variable;
    HRESULT hr = KQCoCreateInstance(CLSID_KQVarDoubleToDouble, IID_IKQVarDoubleToDouble2, variable.put_void());
    if (FAILED(hr))
        return hr;
    if (FAILED(hr = variable->CreateStdCurve(0.0, 2, L"CurveName")))
        return hr;
    // The caller receives its own reference through out; the local pointer gives up its reference
    // on return.
    return variable->QueryInterface(IID_IFCurve, reinterpret_cast<void**>(out));
}

// Records a curve change that the caller has already made, so it has no Do and goes to Add, not to
// Record. Undo and redo are the same exchange of live and stored content, and a null m_stored
// stands for a component without a curve.
class CKQCompHierAnimUndoEvent final : public CKQBaseAnimUndoEvent {
public:
    CKQCompHierAnimUndoEvent(IKQComponentHierarchy* hierarchy, const tagKQComponent& component, Curve stored)
        : CKQBaseAnimUndoEvent(68, KQUNDO_AnimCurveEvent, L"Animation Undo"), m_component(component),
          m_hierarchy(hierarchy), m_stored(std::move(stored))
    {
    }
    HRESULT Undo() override { return Swap(); }
    HRESULT Redo() override { return Swap(); }

private:
    // Take a component that had no curve before the edit: m_stored is null and curve A is live.
    // Undo copies A, removes the source and stores the copy. Redo finds no live curve, creates
    // one, assigns A to it, makes it the source and empties m_stored, so the next undo starts from
    // the first state again.
    HRESULT Swap()
    {
        ComPtr<IFCurve> live;
        HRESULT hr = m_hierarchy->GetComponentSource(m_component, IID_IFCurve, live.put_void());
        if (FAILED(hr))
            return hr;
        if (hr == S_FALSE || !live) {
            // With neither a live nor a stored curve there is nothing to exchange.
            if (!m_stored)
                return E_UNEXPECTED;
            ComPtr<IFCurve> created;
            if (FAILED(hr = CreateCurveForComponent(created.put())))
                return hr;
            if (FAILED(hr = created->AssignCurve(m_stored.get())))
                return hr;
            ComPtr<IKQMediaNode> node;
            if (FAILED(hr = created->QueryInterface(IID_IKQMediaNode, node.put_void())))
                return hr;
            hr = m_hierarchy->SetComponentSource(m_component, node.get());
            // The live side was empty, so the stored side must be empty now. On failure the curve
            // is kept, and the exchange can be tried again.
            if (SUCCEEDED(hr))
                m_stored.reset();
            return hr;
        }
        RaskBaseFCurve* content = nullptr;
        if (FAILED(hr = live->GetCurve(&content)))
            return hr;
        // Copied before the assignment or removal below, either of which puts an end to the old
        // content.
        Curve copy(content ? content->Clone() : nullptr);
        if (content && !copy)
            return E_OUTOFMEMORY;
        if (m_stored) {
            hr = live->AssignCurve(m_stored.get());
            live->CurveChanged(nullptr, TRUE);
        } else {
            hr = m_hierarchy->RemoveComponentSource(m_component, nullptr);
        }
        m_stored = std::move(copy);
        return hr;
    }

    tagKQComponent m_component;
    ComPtr<IKQComponentHierarchy> m_hierarchy;
    Curve m_stored;
};

// The same exchange for a bare curve object. The event holds the curve itself, so there is no
// source to create or remove, and a null m_stored goes to AssignCurve as it is.
class CKQCOleCompExAnimUndoEvent final : public CKQBaseAnimUndoEvent {
public:
    CKQCOleCompExAnimUndoEvent(IFCurve* curve, Curve stored)
        : CKQBaseAnimUndoEvent(44, KQUNDO_AnimCurveEvent, L"Animation Undo"), m_curve(curve),
          m_stored(std::move(stored))
    {
    }
    HRESULT Undo() override { return Swap(); }
    HRESULT Redo() override { return Swap(); }

private:
    HRESULT Swap()
    {
        RaskBaseFCurve* content = nullptr;
        HRESULT hr = m_curve->GetCurve(&content);
        if (FAILED(hr))
            return hr;
        Curve copy(content ? content->Clone() : nullptr);
        if (content && !copy)
            return E_OUTOFMEMORY;
        hr = m_curve->AssignCurve(m_stored.get());
        m_curve->CurveChanged(nullptr, TRUE);
        m_stored = std::move(copy);
        return hr;
    }

    ComPtr<IFCurve> m_curve;
    Curve m_stored;
};

// ---- The client --------------------------------------------------------------------

CKqAnimUndo::CKqAnimUndo() : m_moduleLocked(AnimUndoFactory::LockModule())
{
    // Without a manager the pointer stays null, and Add and the complex event calls answer
    // E_UNEXPECTED.
    if (FAILED(KQQueryGenericObject(CLSID_KqUndoManager, IID_IKqUndoManager, reinterpret_cast<void**>(&m_undoManager))))
        m_undoManager = nullptr;
}

CKqAnimUndo::~CKqAnimUndo()
{
    if (m_undoManager)
        m_undoManager->Release();
    // An interactive edit begun and never ended is not recorded.
    for (auto& [component, pending] : m_pending)
        delete pending.event;
    m_pending.clear();
    if (m_moduleLocked)
        AnimUndoFactory::UnlockModule();
}

STDMETHODIMP CKqAnimUndo::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    // IUnknown is answered through IKqAnimUndo2 alone, so each query for it gives the same
    // pointer, as COM identity requires.
    if (riid == IID_IUnknown || riid == IID_IKqAnimUndo || riid == IID_IKqAnimUndo2)
        *ppv = static_cast<IKqAnimUndo2*>(this);
    else if (riid == IID_IKqUndoClient)
        *ppv = static_cast<IKqUndoClient*>(this);
    else if (riid == IID_IKQGenericAnimUndo)
        *ppv = static_cast<IKQGenericAnimUndo*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

STDMETHODIMP CKqAnimUndo::OpenComplexEvent()
{
    return m_undoManager ? m_undoManager->OpenComplexEvent(nullptr, nullptr) : E_UNEXPECTED;
}

STDMETHODIMP CKqAnimUndo::CloseComplexEvent()
{
    return m_undoManager ? m_undoManager->CloseComplexEvent() : E_UNEXPECTED;
}

// Takes ownership of the event: without a manager it is deleted here, otherwise it lives until
// ReleaseEvent is called with its header.
HRESULT CKqAnimUndo::Add(CKQBaseAnimUndoEvent* event)
{
    if (!m_undoManager) {
        delete event;
        return E_UNEXPECTED;
    }
    return m_undoManager->AddEvent(static_cast<IKqUndoClient*>(this), event->Header());
}

HRESULT CKqAnimUndo::Record(CKQBaseAnimUndoEvent* event)
{
    // The callers pass the result of a nothrow new straight in, so a failed allocation is reported
    // here.
    if (!event)
        return E_OUTOFMEMORY;
    const HRESULT hr = event->CaptureAndDo();
    // S_FALSE, the answer of an event without parameters, is not a failure, so such an event is
    // still added.
    if (FAILED(hr)) {
        delete event;
        return hr;
    }
    return Add(event);
}

namespace {

// The component's animation face with a reference, or null.
ComPtr<view::IKqAnim> AnimOf(IUnknown* component)
{
    // Null covers both a null component and one that does not offer the interface; the callers
    // answer either with E_POINTER.
    ComPtr<view::IKqAnim> anim;
    if (component)
        component->QueryInterface(view::IID_IKqAnim, anim.put_void());
    return anim;
}

} // namespace

STDMETHODIMP CKqAnimUndo::SetKey(IUnknown* component, double time, LONG* dispids, double* values, ULONG count,
                                 LONG flag)
{
    auto anim = AnimOf(component);
    // A null dispids is accepted when count is 0, since nothing is read from it then.
    if (!anim || (count && !dispids))
        return E_POINTER;
    return Record(new (std::nothrow) CKqSetKeyAnimUndoEvent(anim.get(), time, dispids, values, count, flag));
}

STDMETHODIMP CKqAnimUndo::RemoveKey(IUnknown* component, double time, LONG* dispids, ULONG count, LONG flag)
{
    auto anim = AnimOf(component);
    if (!anim || (count && !dispids))
        return E_POINTER;
    return Record(new (std::nothrow) CKqRemoveKeyAnimUndoEvent(anim.get(), time, dispids, count, flag));
}

STDMETHODIMP CKqAnimUndo::RemoveAnimation(IUnknown* component, double time, LONG* dispids, ULONG count)
{
    auto anim = AnimOf(component);
    if (!anim || (count && !dispids))
        return E_POINTER;
    return Record(new (std::nothrow) CKqRemoveAnimationAnimUndoEvent(anim.get(), time, dispids, count));
}

STDMETHODIMP CKqAnimUndo::RemoveAnimationClassic(IUnknown* component, double time, LONG* dispids, ULONG count)
{
    auto anim = AnimOf(component);
    if (!anim || (count && !dispids))
        return E_POINTER;
    return Record(new (std::nothrow) CKqRemoveAnimationAnimUndoEventClassic(anim.get(), time, dispids, count));
}

STDMETHODIMP CKqAnimUndo::ReplaceAnimation(IUnknown* component, double time, LONG* dispids, IUnknown* source)
{
    auto anim = AnimOf(component);
    if (!anim || !dispids)
        return E_POINTER;
    ComPtr<IKQMediaNode> node;
    // A null source, or one that is not a media node, leaves node null, and the replacement then
    // clears the parameter's source.
    if (source)
        source->QueryInterface(IID_IKQMediaNode, node.put_void());
    return Record(new (std::nothrow) CKqReplaceAnimationAnimUndoEvent(anim.get(), time, dispids, node.get()));
}

STDMETHODIMP CKqAnimUndo::AutoSetKey(IUnknown* component, double time, LONG* dispids, double* values, ULONG count,
                                     LONG flag, LONG mode)
{
    auto anim = AnimOf(component);
    if (!anim)
        return E_POINTER;
    // Mode 0 sets the key and records nothing, 1 records a finished edit, 2 begins an interactive
    // edit and 3 ends it. Other modes succeed without doing anything.
    switch (mode) {
    case 0: return anim->SetKey(time, dispids, values, count, flag ? 3 : 2);
    case 1:
        if (count && !dispids)
            return E_POINTER;
        return Record(new (std::nothrow) CKqAutoSetKeyAnimUndoEvent(anim.get(), time, dispids, values, count, flag));
    case 2: {
        if (count && !dispids)
            return E_POINTER;
        auto* event = new (std::nothrow) CKqAutoSetKeyAnimUndoEvent(anim.get(), time, dispids, values, count, flag);
        if (!event)
            return E_OUTOFMEMORY;
        // The new edit runs before the open one is looked for: if it fails, the open edit stays
        // open. Its snapshot includes what the open edit applied, which fits undoing the newer
        // event first.
        const HRESULT hr = event->CaptureAndDo();
        if (FAILED(hr)) {
            delete event;
            return hr;
        }
        // A begin over an open edit of the same component finishes the open
        // one as it stands, so that what it applied can still be undone.
        if (auto open = m_pending.find(anim.get()); open != m_pending.end()) {
            CKqAutoSetKeyAnimUndoEvent* earlier = open->second.event;
            // The old entry must go before the emplace below, which would otherwise leave the map
            // unchanged and the new event without an owner.
            m_pending.erase(open);
            Add(earlier);
        }
        // The key is a raw pointer. The reference in Pending keeps the component alive, so no
        // other object can take that address while the edit is open.
        m_pending.emplace(anim.get(), Pending{anim, event});
        return hr;
    }
    case 3: {
        auto open = m_pending.find(anim.get());
        // An end without a begin is not an error.
        if (open == m_pending.end())
            return S_OK;
        CKqAutoSetKeyAnimUndoEvent* event = open->second.event;
        const HRESULT hr = event->Update(time, values, count);
        // The entry goes whatever Update returned, so a failed end closes the edit too.
        m_pending.erase(open);
        if (FAILED(hr)) {
            delete event;
            return hr;
        }
        return Add(event);
    }
    default: return S_OK;
    }
}

STDMETHODIMP CKqAnimUndo::Undo(tagKqUndoEvent* event)
{
    CKQBaseAnimUndoEvent* e = CKQBaseAnimUndoEvent::From(event);
    return e ? e->Undo() : E_POINTER;
}

STDMETHODIMP CKqAnimUndo::Redo(tagKqUndoEvent* event)
{
    CKQBaseAnimUndoEvent* e = CKQBaseAnimUndoEvent::From(event);
    return e ? e->Redo() : E_POINTER;
}

STDMETHODIMP CKqAnimUndo::ReleaseEvent(tagKqUndoEvent* event)
{
    // A null header gives a null pointer, which delete accepts. The virtual destructor frees the
    // snapshots and references of the derived event.
    delete CKQBaseAnimUndoEvent::From(event);
    return S_OK;
}

STDMETHODIMP CKqAnimUndo::RegisterComponentCurveUndo(IKQComponentHierarchy* hierarchy, const tagKQComponent& component,
                                                     RaskBaseFCurve* before)
{
    if (!hierarchy)
        return E_POINTER;
    // The event holds its own clone and the caller keeps before. A null before says that the
    // component had no curve, so undo removes the present one.
    Curve stored(before ? before->Clone() : nullptr);
    if (before && !stored)
        return E_OUTOFMEMORY;
    auto* event = new (std::nothrow) CKQCompHierAnimUndoEvent(hierarchy, component, std::move(stored));
    return event ? Add(event) : E_OUTOFMEMORY;
}

STDMETHODIMP CKqAnimUndo::RegisterCurveUndo(IFCurve* curve, RaskBaseFCurve* before)
{
    if (!curve)
        return E_POINTER;
    Curve stored(before ? before->Clone() : nullptr);
    if (before && !stored)
        return E_OUTOFMEMORY;
    auto* event = new (std::nothrow) CKQCOleCompExAnimUndoEvent(curve, std::move(stored));
    return event ? Add(event) : E_OUTOFMEMORY;
}

} // namespace dovrik
