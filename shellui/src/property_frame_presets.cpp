// The property frame's presets: saving the first inspected object as a
// preset file of the frame's family, loading a preset into the inspected
// objects as one undoable step (in place, or replacing the effect inside its
// wrapper, after which the new effect is inspected), and the preset name that
// the objects carry.
#include <tamsk/control_ids.h>
#include <tamsk/modal_browsers.h>
#include <tamsk/preset_helper.h>
#include <tamsk/property_frame.h>
#include <tamsk/shell_functions.h>

#include "property_frame_internal.h"

#include <corbel/presets.h>
#include <corbel/undo.h>

#include <corbel/base_child.h>
#include <corbel/generic_objects.h>
#include <corbel/message_box.h>
#include <corbel/object_identity.h>
#include <corbel/property_container.h>
#include <corbel/selection_helpers.h>
#include <corbel/shell_transport.h>
#include <corbel/variant.h>
#include <pendra/component.h>
#include <pendra/effects.h>
#include <pendra/expression_exposure.h>
#include <platform/variant.h>
#include <platform/winuser.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using platform::ComPtr;

// The saved object's own text, kept in the preset beside the description.
constexpr DISPID kPresetObjectText = 11000;
// The preset name through automation.
constexpr DISPID kPresetNameDispid = 5303;
// The change code that tells the frame a preset was saved or loaded.
constexpr DISPID kPresetChangedCode = 5300;
// The property holding an object's preset name
constexpr GUID kPresetNameOfObject = KQPROPID_ObjectName;
// Objects whose loads are undoable only inside a wrapping parent
constexpr GUID kPresetGroupClass = CLSID_KQGroupOperator;
// {D96B640D-0336-11D3-A97E-00A0C9AC174C}: undo events dropped after a load without preset undo
constexpr GUID kPresetDroppedEvents = {0xD96B640D, 0x0336, 0x11D3, {0xA9, 0x7E, 0x00, 0xA0, 0xC9, 0xAC, 0x17, 0x4C}};

constexpr const wchar_t* kPresetSaveFailedText = L"The preset could not be saved.";

// The parent container of `object` (through its child face), or null.
ComPtr<IUnknown> PresetParentOf(IUnknown* object)
{
    // Any result but S_OK from GetParent drops whatever pointer came back, so a non-null parent
    // means a full success.
    ComPtr<IUnknown> parent;
    ComPtr<IKQChild> child;
    if (object && SUCCEEDED(object->QueryInterface(IID_IKQChild, child.put_void())) && child &&
        child->GetParent(IID_IKQParent, parent.put()) != S_OK)
        parent.reset();
    return parent;
}

// The object's string property, or false.
bool ReadPresetName(IKQProperties* properties, CString& name)
{
    // A null BSTR counts as an empty name and still returns true; false means that the value could
    // not be read or is not a string.
    CKQVariant value;
    if (FAILED(properties->GetValue(kPresetNameOfObject, value, nullptr)) || value.GetType() != VT_BSTR)
        return false;
    name = value.Get().bstrVal ? value.Get().bstrVal : L"";
    return true;
}

// First reading: the inner object's properties of the object's innermost
// operator. `read` tells whether the object has such an inner object.
bool ReadInnerPresetName(IUnknown* object, CString& name, bool& read)
{
    // The two results differ: read false means there is no inner object to ask, while read true
    // with a false return means there is one but its name could not be read. GetPresetName treats
    // these cases differently.
    read = false;
    ComPtr<IUnknown> op;
    ComPtr<IKQObjectWrapper> wrapper;
    ComPtr<IKQProperties> properties;
    if (FAILED(KqGetInnermostEffectOperator(object, IID_IUnknown, op.put_void())) || !op ||
        FAILED(op->QueryInterface(IID_IKQObjectWrapperV1, wrapper.put_void())) || !wrapper ||
        FAILED(wrapper->GetInnerObject(IID_IKQProperties, properties.put_void())) || !properties)
        return false;
    read = true;
    return ReadPresetName(properties.get(), name);
}

// Second reading: the innermost operator's own properties, else automation.
bool ReadDirectPresetName(IUnknown* object, CString& name)
{
    ComPtr<IUnknown> op;
    if (FAILED(KqGetInnermostEffectOperator(object, IID_IUnknown, op.put_void())) || !op)
        return false;
    ComPtr<IKQProperties> properties;
    // An operator that has properties is judged by them alone. Automation is asked only when that
    // interface is missing, not when the name cannot be read through it.
    if (SUCCEEDED(op->QueryInterface(IID_IKQProperties, properties.put_void())) && properties)
        return ReadPresetName(properties.get(), name);
    ComPtr<IDispatch> dispatch;
    if (FAILED(op->QueryInterface(IID_IDispatch, dispatch.put_void())) || !dispatch)
        return false;
    VARIANT value;
    VariantInit(&value);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    const HRESULT hr = dispatch->Invoke(kPresetNameDispid, IID_NULL, LOCALE_SYSTEM_DEFAULT, DISPATCH_PROPERTYGET,
                                        &none, &value, nullptr, nullptr);
    const bool found = SUCCEEDED(hr) && value.vt == VT_BSTR;
    // The text is copied before VariantClear frees the string.
    if (found)
        name = value.bstrVal ? value.bstrVal : L"";
    VariantClear(&value);
    return found;
}

void WritePresetName(IKQProperties* properties, const wchar_t* name)
{
    CKQVariant value(name, VT_BSTR);
    properties->SetValue(kPresetNameOfObject, value, nullptr, nullptr);
}

// Objects held for the length of a load, one reference each.
struct HeldPresetObjects {
    // Raw pointers, so that data() can be handed straight to calls that take an IUnknown array.
    std::vector<IUnknown*> items;
    HeldPresetObjects() = default;
    // A copy would release the same references a second time, so copying is ruled out.
    HeldPresetObjects(const HeldPresetObjects&) = delete;
    HeldPresetObjects& operator=(const HeldPresetObjects&) = delete;
    ~HeldPresetObjects()
    {
        for (IUnknown* object : items)
            object->Release();
    }
    // The object must not be null, as its reference is taken without a test.
    void Add(IUnknown* object)
    {
        items.push_back(object);
        object->AddRef();
    }
};

} // namespace

// ---- Buttons and browsers -------------------------------------------------------------------

HRESULT CKqPropertyFrame::IsObjectPresetable()
{
    // Returns S_FALSE when there is no class to ask about, otherwise the manager's own answer.
    // Callers must compare with S_OK, because S_FALSE also passes SUCCEEDED.
    const GUID clsid = GetCLSIDFromInspectableInnerObject();
    if (clsid == GUID_NULL)
        return S_FALSE;
    ComPtr<IKQFamiliesManager> manager;
    const HRESULT hr = KQGetFamiliesManager(manager.put());
    // A success code that came without a manager is turned into E_FAIL, so it cannot be read as
    // "presetable".
    if (FAILED(hr) || !manager)
        return FAILED(hr) ? hr : E_FAIL;
    return manager->IsPresetable(clsid);
}

void CKqPropertyFrame::EnablePresetButtons()
{
    // The member tests come first, so the families manager is asked only when the buttons could be
    // enabled at all.
    const bool enable =
        m_bControlsEnabled && !m_bBusy && m_guidFamily != GUID_NULL && IsObjectPresetable() == S_OK;
    for (int id : {tamsk::frame_ids::SavePreset, tamsk::frame_ids::LoadPreset})
        if (QWidget* button = Control(id))
            button->setEnabled(enable);
}

HRESULT CKqPropertyFrame::OnQueryPresetStorageInfo(CString& folder, CString& name, CString& description)
{
    std::wstring chosenFolder, chosenName, chosenDescription;
    const HRESULT hr = KQDoModalPresetBrowser(m_guidFamily, m_clsidInspected, 1, chosenFolder, chosenName,
                                              chosenDescription, nullptr);
    // The caller's strings are written only on S_OK; any other result leaves them untouched.
    if (hr == S_OK) {
        folder = chosenFolder.c_str();
        name = chosenName.c_str();
        description = chosenDescription.c_str();
    }
    return hr;
}

HRESULT CKqPropertyFrame::OnQueryAndLoadPreset(IKQPreset** preset)
{
    if (!preset)
        return E_POINTER;
    // The browser call needs these two, but only the preset is passed on. The caller releases it.
    std::wstring name, description;
    return KQDoModalPresetBrowser(m_guidFamily, m_clsidInspected, 0, name, description, preset);
}

void CKqPropertyFrame::OnSavePreset()
{
    if (m_nObjects == 0 || !m_pPersistStream)
        return;
    tamsk_frame::WaitCursor wait;
    CString folder, name, description;
    // Any result other than S_OK, S_FALSE included, ends the save without a message.
    if (OnQueryPresetStorageInfo(folder, name, description) != S_OK)
        return;
    // The object's text is optional: without automation, or without a string value, it stays empty
    // and the preset is still created.
    CString text;
    ComPtr<IDispatch> dispatch;
    if (SUCCEEDED(m_pPersistStream->QueryInterface(IID_IDispatch, dispatch.put_void())) && dispatch) {
        VARIANT value;
        VariantInit(&value);
        DISPPARAMS none{nullptr, nullptr, 0, 0};
        if (SUCCEEDED(dispatch->Invoke(kPresetObjectText, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &value, nullptr,
                                       nullptr)) &&
            value.vt == VT_BSTR && value.bstrVal)
            text = value.bstrVal;
        VariantClear(&value);
    }
    const HRESULT hr = KqCreateNewPreset(m_pPersistStream, folder.GetString(), name.GetString(),
                                         description.GetString(), text.GetString(), m_guidFamily, nullptr);
    // A preset that was not written is said so, and nothing is refreshed as if it had been.
    if (FAILED(hr)) {
        KQMessageBox(kPresetSaveFailedText, MB_OK | KQGetErrorMessageBoxIcon());
        return;
    }
    OnOnChanged(kPresetChangedCode);
}

void CKqPropertyFrame::OnLoadPreset()
{
    IKQPreset* preset = nullptr;
    // LoadThisPreset does not take over the reference. The release below is separate from the
    // success test, so a preset handed back along with a failure is released too.
    if (SUCCEEDED(OnQueryAndLoadPreset(&preset)) && preset)
        LoadThisPreset(preset);
    if (preset)
        preset->Release();
}

// ---- Loading ------------------------------------------------------------------------------------

HRESULT CKqPropertyFrame::LoadThisPreset(IKQPreset* preset)
{
    if (!preset)
        return E_POINTER;
    tamsk_frame::WaitCursor wait;
    // The selection is not followed while the objects change under the frame.
    const bool followed = m_bSelectionAdvised;
    if (followed)
        AdviseSelection(false);
    // Noted before Disconnect, so that the failure path reconnects only a frame that was
    // connected.
    const bool wasConnected = m_nConnected > 0;

    // These references keep the old objects alive while the load and the notifications change what
    // the frame and the wrapper hold. Null slots are left out, so count can be smaller than
    // m_nObjects.
    HeldPresetObjects before;
    for (ULONG i = 0; i < m_nObjects; ++i)
        if (m_ppObjects[i])
            before.Add(m_ppObjects[i]);
    const ULONG count = static_cast<ULONG>(before.items.size());
    IUnknown* first = count ? before.items[0] : nullptr;
    // Asked before the load, because a replaced object may afterwards no longer lead to its
    // wrapper. Only the first object's parent is considered.
    ComPtr<IUnknown> parent = PresetParentOf(first);

    // A local copy, because LoadPreset gets its address and m_clsidInspected must not change
    // through it.
    GUID objectClass = m_clsidInspected;
    // Every class but the group class starts as undoable; a group needs a parent that answers as a
    // filter wrapper.
    bool undoable = objectClass != kPresetGroupClass;
    if (!undoable && parent) {
        ComPtr<IUnknown> wrapper;
        undoable = SUCCEEDED(parent->QueryInterface(IID_IKQFilterWrapper, wrapper.put_void())) && wrapper;
    }

    ComPtr<IKQPresetUndo> undo;
    tagKqUndoEvent* event = nullptr;
    HRESULT recorded = S_OK;
    // The undo helper is created on first need and kept in the member for later loads. If it
    // cannot be had, the load goes ahead without preset undo.
    if (undoable && count) {
        if (!m_pPresetUndo && FAILED(KQCoCreateInstance(CLSID_KQPresetUndo, IID_IUnknown,
                                                        reinterpret_cast<void**>(&m_pPresetUndo))))
            m_pPresetUndo = nullptr;
        if (!m_pPresetUndo || FAILED(m_pPresetUndo->QueryInterface(IID_IKQPresetUndo, undo.put_void())) || !undo)
            undoable = false;
    }
    if (undo) {
        // BeginLoad must come before the load, while the objects and their preset name are still
        // the old ones. The complex event opened here encloses everything up to CloseComplexEvent.
        CString name;
        GetPresetName(name);
        undo->OpenComplexEvent();
        recorded = undo->BeginLoad(before.items.data(), name.GetString(), count, m_guidFamily, &event);
    }

    // The frame lets go of the objects before their contents are changed or replaced.
    Disconnect();
    HRESULT hr = CPresetHelper::LoadPreset(preset, m_guidFamily, count ? before.items.data() : nullptr, count,
                                           &objectClass, nullptr, undoable ? 1 : 0);
    OnOnChanged(kPresetChangedCode);

    // What the frame inspects next: the effect the preset put inside the
    // wrapper, alone, else the same objects.
    HeldPresetObjects chosen;
    // With an undo at hand, a failed BeginLoad counts against inspecting anew just as a failed
    // load does.
    const bool inspectAgain = SUCCEEDED(hr) && (!undo || SUCCEEDED(recorded));
    if (inspectAgain) {
        ComPtr<IUnknown> inner;
        // An innermost operator that is the parent itself is not a new effect, so it is turned
        // down and the earlier objects are kept. Otherwise the new effect is the single choice,
        // even if several objects were inspected before.
        if (parent && SUCCEEDED(KqGetInnermostEffectOperator(parent.get(), IID_IUnknown, inner.put_void())) && inner &&
            tamsk_frame::IdentityOf(inner.get()) != tamsk_frame::IdentityOf(parent.get()))
            chosen.Add(inner.get());
        else
            for (IUnknown* object : before.items)
                chosen.Add(object);
    }

    if (undo) {
        if (inspectAgain) {
            // Read up to the number inspected now, so the list carries nulls past the chosen objects.
            std::vector<IUnknown*> padded(chosen.items);
            // GetPresetName reads up to m_nObjects entries and stops at the first null. With three
            // objects inspected and one chosen, the list grows to max(1, 3) + 1 = 4 entries, the
            // last three null, so only the chosen one is read. The extra entry also keeps the list
            // from being empty when both numbers are 0.
            padded.resize(std::max<std::size_t>(padded.size(), m_nObjects) + 1, nullptr);
            CString name;
            GetPresetName(name, padded.data());
            // The name passed here was read after the load, so it is the new one; BeginLoad was
            // given the old one.
            undo->EndLoad(event, chosen.items.data(), name.GetString(), m_guidFamily,
                          static_cast<ULONG>(chosen.items.size()));
        } else if (event) {
            // A begun event that gets no EndLoad is cancelled. Both ways then reach
            // CloseComplexEvent, which pairs with the open above.
            undo->CancelEvent(event);
        }
        undo->CloseComplexEvent();
    } else if (first) {
        // Without a preset undo, events that would bring back the old object are dropped.
        ComPtr<IKQChild> child;
        ComPtr<IKqUndoClient> client;
        ComPtr<IKqUndoManager> manager;
        // Each step must succeed for the events to be removed: the object needs a child face that
        // is an undo client, and the manager must not be busy. Otherwise the undo list is left
        // alone.
        if (SUCCEEDED(first->QueryInterface(IID_IKQChild, child.put_void())) && child &&
            SUCCEEDED(child->QueryInterface(IID_IKqUndoClient, client.put_void())) && client &&
            SUCCEEDED(KQQueryGenericObject(CLSID_KqUndoManager, IID_IKqUndoManager, manager.put_void())) && manager &&
            !manager->IsBusy())
            manager->RemoveEventsOfType(&kPresetDroppedEvents);
    }

    // The chosen list still holds its references during this call and drops them only when the
    // method returns.
    if (inspectAgain)
        SetSelectedObjects(chosen.items.data(), static_cast<ULONG>(chosen.items.size()));
    else if (wasConnected) {
        // A load that failed leaves the frame with the objects it had, connected as before.
        m_pTransport->AdviseForTime(&m_xTransportNotifySink);
        Connect();
    }
    // Resumed only after the frame has its final objects, and only if the selection was followed
    // before.
    if (followed)
        AdviseSelection(true);
    // This is the load's own result; trouble with the undo record does not show in it.
    return hr;
}

// ---- Preset names --------------------------------------------------------------------------

HRESULT CKqPropertyFrame::GetPresetName(CString& name)
{
    return GetPresetName(name, m_ppObjects);
}

// Finds the one preset name that the objects share. The list must hold m_nObjects entries or end
// earlier with a null. S_OK means a name that is not empty; differing names and no name at all
// both give S_FALSE with an empty string.
HRESULT CKqPropertyFrame::GetPresetName(CString& name, IUnknown** objects)
{
    name.Empty();
    if (!objects || m_nObjects == 0 || !objects[0])
        return S_FALSE;
    ULONG count = 0;
    while (count < m_nObjects && objects[count])
        ++count;

    bool read = false;
    // The return value can be ignored: on failure the name stays empty, and the second reading
    // gets its turn.
    ReadInnerPresetName(objects[0], name, read);
    for (ULONG i = 1; i < count; ++i) {
        CString other;
        bool otherRead = false;
        const bool found = ReadInnerPresetName(objects[i], other, otherRead);
        // Objects without an inner object do not vote. "Soft", "Soft", "Hard" ends with no name,
        // while "Soft" beside an object that has no inner one stays "Soft".
        if (otherRead && (!found || other != name)) {
            name.Empty();
            return S_FALSE;
        }
    }
    // Reached with an empty name when the first reading found none. This one is stricter: a single
    // object whose name cannot be read empties the result.
    if (name.IsEmpty()) {
        CString common;
        for (ULONG i = 0; i < count; ++i) {
            CString other;
            // The first object has nothing to be compared with yet, hence the test on i; it sets
            // the common name below.
            if (!ReadDirectPresetName(objects[i], other) || (i > 0 && other != common)) {
                common.Empty();
                break;
            }
            if (i == 0)
                common = other;
        }
        name = common;
    }
    return name.IsEmpty() ? S_FALSE : S_OK;
}

HRESULT CKqPropertyFrame::SetPresetName(const wchar_t* name)
{
    return SetPresetName(name, m_ppObjects, m_nObjects);
}

// Writes the name in the order in which GetPresetName looks for it: inner object, the operator's
// own properties, automation. The results of the single writes are not reported; the only error
// returned is for a null list with a count above 0.
HRESULT CKqPropertyFrame::SetPresetName(const wchar_t* name, IUnknown** objects, ULONG count)
{
    if (!objects && count)
        return E_POINTER;
    // A null name is written as an empty string, which reads back as no preset name.
    const wchar_t* text = name ? name : L"";
    for (ULONG i = 0; i < count; ++i) {
        ComPtr<IUnknown> op;
        // The first null entry, or object without an operator, ends the loop; the objects after it
        // are not written.
        if (!objects[i] || FAILED(KqGetInnermostEffectOperator(objects[i], IID_IUnknown, op.put_void())) || !op)
            break;
        ComPtr<IKQObjectWrapper> wrapper;
        ComPtr<IKQProperties> properties;
        if (SUCCEEDED(op->QueryInterface(IID_IKQObjectWrapperV1, wrapper.put_void())) && wrapper) {
            if (SUCCEEDED(wrapper->GetInnerObject(IID_IKQProperties, properties.put_void())) && properties)
                WritePresetName(properties.get(), text);
            // Once the operator answers as a wrapper, its own properties and automation are not
            // tried, even if the inner object offers no properties.
            continue;
        }
        if (SUCCEEDED(op->QueryInterface(IID_IKQProperties, properties.put_void())) && properties) {
            WritePresetName(properties.get(), text);
            continue;
        }
        ComPtr<IDispatch> dispatch;
        if (SUCCEEDED(op->QueryInterface(IID_IDispatch, dispatch.put_void())) && dispatch) {
            VARIANT value;
            VariantInit(&value);
            value.vt = VT_BSTR;
            value.bstrVal = SysAllocString(text);
            // IDispatch expects the new value of a property put as one argument named
            // DISPID_PROPERTYPUT, hence the two counts of 1.
            DISPID named = DISPID_PROPERTYPUT;
            DISPPARAMS params{&value, &named, 1, 1};
            dispatch->Invoke(kPresetNameDispid, IID_NULL, LOCALE_SYSTEM_DEFAULT, DISPATCH_PROPERTYPUT, &params,
                             nullptr, nullptr, nullptr);
            // Frees the string allocated above, which stays ours after the call.
            VariantClear(&value);
        }
    }
    return S_OK;
}
