// The preset helper: loads a preset into objects in place, replaces them by
// new objects of the preset's class, or loads or swaps the plug-ins of effect
// hosts, between the pre- and post-load announcements.
#include <tamsk/preset_helper.h>

#include "property_frame_internal.h"

#include <corbel/base_child.h>
#include <corbel/cpm_helper.h>
#include <corbel/generic_objects.h>
#include <corbel/image_effect.h>
#include <corbel/message_box.h>
#include <corbel/node_queries.h>
#include <corbel/notifier.h>
#include <corbel/selection_helpers.h>
#include <pendra/component.h>
#include <pendra/effect_host.h>
#include <pendra/effects.h>
#include <pendra/expression_exposure.h>
#include <pendra/ole_exception.h>
#include <platform/persist.h>
#include <platform/variant.h>
#include <platform/winuser.h>

#include <vector>

namespace {

using platform::ComPtr;

// In an effect tree set to kHelperExclusiveMode, objects of this class take only presets of the
// same class; ProhibitSpecificCase applies the rule.
constexpr const GUID& kHelperExclusiveClass = CLSID_KQPresetExclusiveClass;
// The group operator
constexpr GUID kHelperGroupOperator = CLSID_KQGroupOperator;
// LoadPreset swaps in a new plug-in for this class even where the hosted one has the same class.
constexpr const GUID& kHelperNeverLoadedPlugIn = CLSID_KQNewPlugInOnly;

// The automation property told before an in-place load, and its value.
constexpr DISPID kHelperLoadingMember = 1012;
constexpr LONG kHelperLoadingValue = 3;
// The effect tree's mode and the mode that keeps the exclusive class apart.
constexpr DISPID kHelperTreeMode = 10325;
constexpr LONG kHelperExclusiveMode = 2;

constexpr const wchar_t* kHelperCannotReplaceText = L"The preset you are attempting to load cannot replace the one you "
                                              L"are currently editing.\nPlease select another preset."; // 532

// A property put through IDispatch must name its single argument DISPID_PROPERTYPUT. The VT_I4
// value owns nothing, so it needs no clearing.
HRESULT PutPresetLoading(IDispatch* dispatch)
{
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_I4;
    value.lVal = kHelperLoadingValue;
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params{&value, &named, 1, 1};
    return dispatch->Invoke(kHelperLoadingMember, IID_NULL, LOCALE_SYSTEM_DEFAULT, DISPATCH_PROPERTYPUT, &params, nullptr,
                            nullptr, nullptr);
}

// The class under which the plug-in's presets are stored.
HRESULT HostedPlugInClass(IKqManagePlugin* host, GUID& clsid)
{
    clsid = GUID_NULL;
    ComPtr<IKQClassIdentity> identity;
    // The identity interface has priority. Once it is found its answer is final, even a failure;
    // the persistence class is asked for only when the plug-in does not offer the interface.
    if (SUCCEEDED(host->GetEffect(IID_IKQClassIdentity, identity.put_void())) && identity)
        return identity->GetClassIdentity(&clsid);
    ComPtr<IPersistStream> persist;
    HRESULT hr = host->GetEffect(IID_IPersistStream, persist.put_void());
    // A call that succeeds but yields no pointer is turned into E_NOINTERFACE, so callers need to
    // test the result alone.
    if (FAILED(hr) || !persist)
        return FAILED(hr) ? hr : E_NOINTERFACE;
    return persist->GetClassID(&clsid);
}

// The plug-in for object `index`: the given new object first, then new instances of the preset's class.
HRESULT PlugInForObject(ULONG index, IUnknown* newObject, IKQPreset* preset, ComPtr<IPersistStream>& plugIn)
{
    plugIn.reset();
    // LoadPreset has already created one object, and it serves the first target. For three
    // targets, this function therefore creates two more.
    if (index == 0) {
        const HRESULT hr = newObject->QueryInterface(IID_IPersistStream, plugIn.put_void());
        // The condition groups as (failed or plugIn present): hr is passed on in both cases, and
        // only success with an empty pointer becomes E_NOINTERFACE.
        return FAILED(hr) || plugIn ? hr : E_NOINTERFACE;
    }
    GUID creatable = GUID_NULL;
    HRESULT hr = preset->GetObjectCLSID(&creatable, FALSE);
    if (FAILED(hr))
        return hr;
    hr = KQCoCreateInstance(creatable, IID_IPersistStream, plugIn.put_void());
    return FAILED(hr) || plugIn ? hr : E_FAIL;
}

// The parent of `object` exchanges it for `replacement`; message 532 and E_NOTIMPL when it cannot.
HRESULT ReplaceInPresetParent(IUnknown* object, IUnknown* replacement)
{
    ComPtr<IKQChild> child;
    ComPtr<IUnknown> parentUnknown;
    ComPtr<IKQParent> parent;
    // Stays E_FAIL if a link of the chain is missing: no child interface, no parent, or a parent
    // that cannot replace children. These cases end in the same message as a refused ReplaceChild.
    HRESULT hr = E_FAIL;
    if (SUCCEEDED(object->QueryInterface(IID_IKQChild, child.put_void())) && child &&
        child->GetParent(IID_IKQParent, parentUnknown.put()) == S_OK && parentUnknown &&
        SUCCEEDED(parentUnknown->QueryInterface(IID_IKQParent, parent.put_void())) && parent)
        hr = parent->ReplaceChild(object, replacement);
    if (SUCCEEDED(hr))
        return S_OK;
    // The replace methods stop at the first failure, so the user sees this message at most once
    // per load.
    KQMessageBox(kHelperCannotReplaceText, MB_OK);
    return E_NOTIMPL;
}

bool AnyNullObject(IUnknown** objects, ULONG count)
{
    for (ULONG i = 0; i < count; ++i)
        if (!objects[i])
            return true;
    return false;
}

} // namespace

// Runs one load from checks to final announcement. The classes decide the route: a preset of the
// objects' own class loads in place, another class replaces the objects, and an effect preset goes
// into the plug-in hosts or into newly made ones. objectClass is read as the objects' class and,
// when the first object is a host, overwritten with the class of its plug-in.
HRESULT CPresetHelper::LoadPreset(IKQPreset* preset, GUID family, IUnknown** objects, ULONG count, GUID* objectClass,
                                  const wchar_t*, int forceReplace)
{
    if (!objects || count == 0 || !preset || AnyNullObject(objects, count))
        return E_INVALIDARG;
    tamsk_frame::WaitCursor wait;
    // held keeps the original objects referenced to the end. A parent may let go of them during a
    // replacement, yet they are still collapsed and possibly announced afterwards. copies is the
    // plain pointer array that the other methods take.
    std::vector<ComPtr<IUnknown>> held;
    std::vector<IUnknown*> copies;
    held.reserve(count);
    copies.reserve(count);
    for (ULONG i = 0; i < count; ++i) {
        held.emplace_back(objects[i]);
        copies.push_back(objects[i]);
    }

    // Nothing is announced, changed or collapsed for a preset that does not fit.
    if (preset->IsObjectOfFamily(&family) != S_OK)
        return E_FAIL;
    // Two classes of one preset: creatable is what gets instantiated, exact is what gets compared
    // with the objects and plug-ins.
    GUID creatable = GUID_NULL;
    GUID exact = GUID_NULL;
    HRESULT hr = preset->GetObjectCLSID(&creatable, FALSE);
    if (SUCCEEDED(hr))
        hr = preset->GetObjectCLSID(&exact, TRUE);
    if (FAILED(hr))
        return hr;

    // From here on the closing steps must run too. The returns below leave only the lambda, so a
    // failing load still restores the state and sends the later announcement.
    FSendPreLoadPresetNotification(copies.data(), count);
    CKQCPMHelper properties;
    long previousState = 0;
    // Kept so that nested loads put back the value they found; 0 stands if there is none to read.
    properties.GetAmbientValue(tamsk::kPresetLoadState, previousState);
    properties.SetRuntimeValue(tamsk::kPresetLoadState, 1L);

    CKQTypedPtrArray<IUnknown*> newObjects;
    bool replacing = false;
    // Without a given class this is GUID_NULL, which a preset with a real class never equals, so
    // the load goes on to replacement.
    const GUID given = objectClass ? *objectClass : GUID_NULL;
    hr = KQCatchFrameworkFailures([&]() -> HRESULT {
        // Refused before anything is created or loaded; the objects stay as they are.
        if (ProhibitSpecificCase(copies.data(), count, exact))
            return E_NOTIMPL;
        // forceReplace matters only for the group operator. A preset of another class that matches
        // the objects loads in place even when replacement is forced.
        if (exact == given && !(forceReplace && exact == kHelperGroupOperator))
            return LoadObjectsWithPreset(preset, copies.data(), count);
        // Set before the creation, so that a failure in creating the new object still leads to the
        // collapse step below.
        replacing = true;
        ComPtr<IUnknown> created;
        HRESULT step = KQCoCreateInstance(creatable, IID_IUnknown, created.put_void());
        if (FAILED(step))
            return step;
        if (!created)
            return E_FAIL;
        // The created object, not the target, tells whether this is an effect preset. Objects that
        // are not effects are exchanged directly at their parent.
        ComPtr<IUnknown> effect;
        if (FAILED(created->QueryInterface(IID_IKQEffect, effect.put_void())) || !effect)
            return ReplaceObjectsWithPreset(created.get(), preset, copies.data(), count, newObjects);
        ComPtr<IKqManagePlugin> host;
        // The first object alone decides between existing hosts and new ones for the whole list.
        // If a later object turns out not to be a host, the plug-in methods return a failure when
        // they reach it.
        if (FAILED(copies[0]->QueryInterface(IID_IKqManagePlugin, host.put_void())) || !host)
            return ReplaceObjectsWithNewHost(created.get(), preset, family, copies.data(), count, newObjects);
        GUID plugIn = GUID_NULL;
        if (FAILED(step = HostedPlugInClass(host.get(), plugIn)))
            return step;
        // Written before the load, so the caller gets the class that the first host held until
        // now, not the preset's.
        if (objectClass)
            *objectClass = plugIn;
        if (exact == plugIn && exact != kHelperNeverLoadedPlugIn)
            return LoadObjectsWithPlugIn(preset, copies.data(), count);
        return ReplaceObjectsWithPlugIn(created.get(), preset, copies.data(), count);
    });

    properties.SetRuntimeValue(tamsk::kPresetLoadState, previousState);
    // Only objects that a replacement was tried on may have been expanded for it.
    if (replacing)
        for (IUnknown* object : copies)
            KQCollapseFilterOperator(object);
    // After a replacement the new objects are announced in place of the old ones. Swapping
    // plug-ins inside hosts adds nothing to newObjects, so there the original objects are named.
    if (newObjects.GetSize() > 0)
        FSendPostLoadPresetNotification(newObjects);
    else
        FSendPostLoadPresetNotification(copies.data(), count);
    // Gives up the references that the replace methods took with AddRef; the array itself holds
    // plain pointers.
    for (int i = 0; i < newObjects.GetSize(); ++i)
        newObjects[i]->Release();
    return hr;
}

// Works through the objects in order and stops at the first failure; objects before that one keep
// the loaded preset.
HRESULT CPresetHelper::LoadObjectsWithPreset(IKQPreset* preset, IUnknown** objects, ULONG count)
{
    if (!preset || (!objects && count) || (objects && AnyNullObject(objects, count)))
        return E_POINTER;
    for (ULONG i = 0; i < count; ++i) {
        // Telling the object about the load is optional: one without IDispatch is skipped, and the
        // result of the put is ignored. IPersistStream below is required.
        ComPtr<IDispatch> dispatch;
        if (SUCCEEDED(objects[i]->QueryInterface(IID_IDispatch, dispatch.put_void())) && dispatch)
            PutPresetLoading(dispatch.get());
        ComPtr<IPersistStream> persist;
        HRESULT hr = objects[i]->QueryInterface(IID_IPersistStream, persist.put_void());
        if (FAILED(hr) || !persist)
            return FAILED(hr) ? hr : E_NOINTERFACE;
        if (FAILED(hr = preset->LoadObject(persist.get())))
            return hr;
    }
    return S_OK;
}

HRESULT CPresetHelper::ReplaceObjectsWithPreset(IUnknown* newObject, IKQPreset* preset, IUnknown** objects,
                                                ULONG count, CKQTypedPtrArray<IUnknown*>& newObjects)
{
    if (!newObject || !preset || (!objects && count) || (objects && AnyNullObject(objects, count)))
        return E_UNEXPECTED;
    for (ULONG i = 0; i < count; ++i) {
        ComPtr<IPersistStream> replacement;
        // The preset goes into the replacement before the parent sees it, so a failed load leaves
        // this target in place.
        HRESULT hr = PlugInForObject(i, newObject, preset, replacement);
        if (FAILED(hr) || FAILED(hr = preset->LoadObject(replacement.get())))
            return hr;
        ComPtr<IUnknown> identity;
        replacement->QueryInterface(IID_IUnknown, identity.put_void());
        if (FAILED(hr = ReplaceInPresetParent(objects[i], identity.get())))
            return hr;
        // The reference is taken only after Add succeeded; taken earlier, it would leak when the
        // array cannot grow.
        if (!newObjects.Add(identity.get()))
            return E_OUTOFMEMORY;
        identity->AddRef();
    }
    return S_OK;
}

HRESULT CPresetHelper::ReplaceObjectsWithNewHost(IUnknown* newObject, IKQPreset* preset, GUID family,
                                                 IUnknown** objects, ULONG count,
                                                 CKQTypedPtrArray<IUnknown*>& newObjects)
{
    if (!newObject || !preset || (!objects && count) || (objects && AnyNullObject(objects, count)))
        return E_UNEXPECTED;
    GUID hostClass = GUID_NULL;
    // The family, not the preset, determines which host class wraps the plug-in. It is looked up
    // once and a fresh host is made for each object.
    HRESULT hr = GetHostFromFamilyID(family, &hostClass);
    if (FAILED(hr))
        return hr;
    for (ULONG i = 0; i < count; ++i) {
        ComPtr<IKqManagePlugin> host;
        if (FAILED(hr = KQCoCreateInstance(hostClass, IID_IKqManagePlugin, host.put_void())))
            return hr;
        if (!host)
            return E_FAIL;
        // Order matters in the condition below: the plug-in is put into its host first and
        // receives the preset there, and a failure in one step keeps the next from running.
        ComPtr<IPersistStream> plugIn;
        if (FAILED(hr = PlugInForObject(i, newObject, preset, plugIn)) || FAILED(hr = host->SetEffect(plugIn.get())) ||
            FAILED(hr = preset->LoadObject(plugIn.get())))
            return hr;
        // The parent receives the host, and the host is also what newObjects reports; the plug-in
        // is reached only through it.
        ComPtr<IUnknown> identity;
        host->QueryInterface(IID_IUnknown, identity.put_void());
        if (FAILED(hr = ReplaceInPresetParent(objects[i], identity.get())))
            return hr;
        if (!newObjects.Add(identity.get()))
            return E_OUTOFMEMORY;
        identity->AddRef();
    }
    return S_OK;
}

HRESULT CPresetHelper::LoadObjectsWithPlugIn(IKQPreset* preset, IUnknown** objects, ULONG count)
{
    if (!preset || (!objects && count) || (objects && AnyNullObject(objects, count)))
        return E_UNEXPECTED;
    for (ULONG i = 0; i < count; ++i) {
        ComPtr<IKqManagePlugin> host;
        ComPtr<IPersistStream> plugIn;
        // If the host is missing although the query succeeded, hr remains a success and plugIn
        // empty, which the next test turns into E_NOINTERFACE.
        HRESULT hr = objects[i]->QueryInterface(IID_IKqManagePlugin, host.put_void());
        if (SUCCEEDED(hr) && host)
            hr = host->GetEffect(IID_IPersistStream, plugIn.put_void());
        if (FAILED(hr) || !plugIn)
            return FAILED(hr) ? hr : E_NOINTERFACE;
        if (FAILED(hr = preset->LoadObject(plugIn.get())))
            return hr;
        // A plug-in or host without a time window has no span to align.
        hr = KQSyncPlugInTimeSpanWithHost(plugIn.get(), objects[i]);
        if (FAILED(hr) && hr != E_NOINTERFACE)
            return hr;
    }
    return S_OK;
}

// Exchanges only the content of the hosts. The hosts keep their place at their parents, so there
// is no parent to ask and no list of new objects to fill.
HRESULT CPresetHelper::ReplaceObjectsWithPlugIn(IUnknown* newObject, IKQPreset* preset, IUnknown** objects,
                                                ULONG count)
{
    if (!newObject || !preset || (!objects && count) || (objects && AnyNullObject(objects, count)))
        return E_UNEXPECTED;
    for (ULONG i = 0; i < count; ++i) {
        ComPtr<IPersistStream> plugIn;
        ComPtr<IKqManagePlugin> host;
        HRESULT hr = PlugInForObject(i, newObject, preset, plugIn);
        if (FAILED(hr))
            return hr;
        hr = objects[i]->QueryInterface(IID_IKqManagePlugin, host.put_void());
        if (FAILED(hr) || !host)
            return FAILED(hr) ? hr : E_NOINTERFACE;
        if (FAILED(hr = host->SetEffect(plugIn.get())) || FAILED(hr = preset->LoadObject(plugIn.get())))
            return hr;
    }
    return S_OK;
}

// Returns TRUE when the load must be refused. Only the first object is examined, and when the
// tree, its mode or the object's class cannot be found out, the load is allowed.
BOOL CPresetHelper::ProhibitSpecificCase(IUnknown** objects, ULONG count, const GUID& presetClass)
{
    if (!objects || count == 0 || !objects[0])
        return FALSE;
    ComPtr<IDispatch> tree;
    if (KqGetParentEffectTree(objects[0], IID_IDispatch, tree.put_void()) != S_OK || !tree)
        return FALSE;
    VARIANT mode;
    VariantInit(&mode);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    HRESULT hr = tree->Invoke(kHelperTreeMode, IID_NULL, LOCALE_SYSTEM_DEFAULT, DISPATCH_PROPERTYGET, &none, &mode, nullptr,
                              nullptr);
    // Stays 0 when the mode cannot be converted to a long, which differs from kHelperExclusiveMode
    // and so allows the load.
    LONG value = 0;
    if (SUCCEEDED(hr)) {
        VARIANT converted;
        VariantInit(&converted);
        if (SUCCEEDED(VariantChangeType(&converted, &mode, 0, VT_I4)))
            value = converted.lVal;
        VariantClear(&converted);
    }
    // Cleared on success and failure alike, since the property may have come back as a type that
    // owns memory.
    VariantClear(&mode);
    if (FAILED(hr) || value != kHelperExclusiveMode)
        return FALSE;

    // For a host the class of its plug-in counts, for another object its own, matching the
    // comparison LoadPreset makes.
    GUID objectClass = GUID_NULL;
    ComPtr<IKqManagePlugin> host;
    if (SUCCEEDED(objects[0]->QueryInterface(IID_IKqManagePlugin, host.put_void())) && host) {
        if (FAILED(HostedPlugInClass(host.get(), objectClass)))
            return FALSE;
    } else {
        ComPtr<IPersistStream> persist;
        if (FAILED(objects[0]->QueryInterface(IID_IPersistStream, persist.put_void())) || !persist ||
            FAILED(persist->GetClassID(&objectClass)))
            return FALSE;
    }
    // An exclusive object refuses presets of other classes. Any other object refuses the exclusive
    // class and also the group operator.
    if (objectClass == kHelperExclusiveClass)
        return presetClass != kHelperExclusiveClass;
    return presetClass == kHelperExclusiveClass || presetClass == kHelperGroupOperator;
}

void CPresetHelper::FSendPrePostLoadPresetNotification(int pre, IUnknown** objects, ULONG count)
{
    const wchar_t* name = pre ? L"PreLoadPreset" : L"PostLoadPreset";
    CKQNotifierHelper notifier;
    // Listeners are told only if the name can be registered; the activation below happens either
    // way.
    if (notifier.QueryRegister(name) == S_OK)
        notifier.PropertyChanged(name, count, objects);
    if (!objects)
        return;
    // Nodes are deactivated before the load (pre is 1, so the flag is false) and activated again
    // after it. Null entries are skipped.
    for (ULONG i = 0; i < count; ++i)
        if (objects[i])
            KQNodeActivate(objects[i], pre == 0);
}

void CPresetHelper::FSendPreLoadPresetNotification(IUnknown** objects, ULONG count)
{
    FSendPrePostLoadPresetNotification(1, objects, count);
}

void CPresetHelper::FSendPostLoadPresetNotification(IUnknown** objects, ULONG count)
{
    FSendPrePostLoadPresetNotification(0, objects, count);
}

void CPresetHelper::FSendPostLoadPresetNotification(CKQTypedPtrArray<IUnknown*>& newObjects)
{
    FSendPrePostLoadPresetNotification(0, newObjects.GetData(), static_cast<ULONG>(newObjects.GetSize()));
}
