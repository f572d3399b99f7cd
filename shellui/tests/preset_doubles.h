// Doubles for applying presets: a preset of the test's own, objects whose
// state is one 32-bit value (saved as four little-endian bytes) that may sit
// in a parent (a container, a filter wrapper or an effect tree) or host a
// plug-in, a notifier that records the announcements with the value of
// "Preset Load State" at each, an undo manager that keeps the events handed
// to it, and a selection manager that counts its consumers.
#pragma once

#include <tamsk/preset_helper.h>

#include <corbel/undo.h>

#include <corbel/base_child.h>
#include <corbel/content.h>
#include <corbel/cpm_helper.h>
#include <corbel/image_effect.h>
#include <corbel/node_queries.h>
#include <corbel/notifier.h>
#include <corbel/selection_helpers.h>
#include <pendra/component.h>
#include <pendra/effect_host.h>
#include <pendra/effects.h>
#include <platform/persist.h>
#include <platform/property_pages.h>
#include <platform/storage.h>
#include <platform/variant.h>

#include <tovaline_testing/com_doubles.h>

#include <atomic>
#include <string>
#include <utility>
#include <vector>

namespace tamsk_test {

// The result starts at -1, a value apart from the 7 the preset fixture sets and the 1 seen during
// a load, so a read that leaves it alone cannot pass for either.
inline long CurrentPresetLoadState()
{
    long state = -1;
    CKQCPMHelper().GetAmbientValue(tamsk::kPresetLoadState, state);
    return state;
}

// An object of one class with a 32-bit state.
class PresetTarget final : public IPersistStream,
                           public IDispatch,
                           public IKQChild,
                           public IKQEffectTree,
                           public IKQGenericEvent,
                           public IKqManagePlugin,
                           public IKQEffect,
                           public IKqUndoClient,
                           public ISpecifyPropertyPages {
public:
    explicit PresetTarget(const GUID& clsid) : clsid(clsid) {}
    // The address of an object is its identity here: the tests compare Unk() pointers, and
    // plug-ins, parents and recorded lists hold raw pointers to it. A copy would be a different
    // object with the same state, so copying is ruled out.
    PresetTarget(const PresetTarget&) = delete;
    PresetTarget& operator=(const PresetTarget&) = delete;

    // Each base carries its own IUnknown, so a plain conversion would be ambiguous. The
    // IPersistStream face is picked, the same one QueryInterface gives for IID_IUnknown; keep the
    // two in step, or pointers recorded by the doubles stop matching Unk() in the tests.
    IUnknown* Unk() { return static_cast<IPersistStream*>(this); }
    // Which faces the object shows depends on its fields at the time of the call: without a parent
    // it is no IKQChild, and the host, effect, undo client and effect tree faces follow their
    // flags. Set the fields before the object is handed to the code under test. A refused face
    // leaves *out null and the count unchanged.
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (iid == IID_IUnknown || iid == IID_IPersist || iid == IID_IPersistStream)
            *out = static_cast<IPersistStream*>(this);
        else if (iid == IID_IDispatch)
            *out = static_cast<IDispatch*>(this);
        else if (iid == IID_IKQChild && parent)
            *out = static_cast<IKQChild*>(this);
        else if (iid == IID_IKQEffectTree && collapsible)
            *out = static_cast<IKQEffectTree*>(this);
        else if (iid == IID_IKQGenericEvent)
            *out = static_cast<IKQGenericEvent*>(this);
        else if (iid == IID_IKqManagePlugin && isHost)
            *out = static_cast<IKqManagePlugin*>(this);
        else if (iid == IID_IKQEffect && isEffect)
            *out = static_cast<IKQEffect*>(this);
        else if (iid == IID_IKqUndoClient && undoClient)
            *out = static_cast<IKqUndoClient*>(this);
        else if (iid == IID_ISpecifyPropertyPages)
            *out = static_cast<ISpecifyPropertyPages*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    // The count is only kept, never acted on: reaching zero deletes nothing, because the test owns
    // the object. That lets a test read refs after a call and compare it with the count before.
    STDMETHODIMP_(ULONG) Release() override { return --refs; }

    STDMETHODIMP GetClassID(CLSID* out) override { return *out = clsid, S_OK; }
    STDMETHODIMP IsDirty() override { return S_FALSE; }
    // Reads what Save wrote. The state and the recorded load state change only after all four
    // bytes have arrived, so a failed load leaves the object as it was.
    STDMETHODIMP Load(IStream* stream) override
    {
        BYTE bytes[4];
        ULONG read = 0;
        HRESULT hr = stream->Read(bytes, 4, &read);
        // A read can succeed and still deliver fewer bytes, for example 2 at the end of a short
        // stream; that case has no failure code of its own and becomes E_FAIL.
        if (FAILED(hr) || read != 4)
            return FAILED(hr) ? hr : E_FAIL;
        // Lowest byte first: 2A 00 00 00 gives 42, and FF FF FF FF gives -1. The top byte is
        // widened to ULONG before its shift, since a byte of 0x80 or more shifted by 24 does not
        // fit an int.
        state = static_cast<LONG>(bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<ULONG>(bytes[3]) << 24);
        loadStates.push_back(CurrentPresetLoadState());
        return S_OK;
    }
    STDMETHODIMP Save(IStream* stream, BOOL) override
    {
        // Shifts are done on the unsigned value, so a negative state splits into the same bytes
        // that Load puts back together; 5 becomes 05 00 00 00.
        const auto u = static_cast<ULONG>(state);
        const BYTE bytes[4] = {static_cast<BYTE>(u), static_cast<BYTE>(u >> 8), static_cast<BYTE>(u >> 16),
                               static_cast<BYTE>(u >> 24)};
        return stream->Write(bytes, 4, nullptr);
    }
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER* size) override { return size->QuadPart = 4, S_OK; }

    STDMETHODIMP GetTypeInfoCount(UINT* count) override { return *count = 0, S_OK; }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    // 5303 the preset name, 11000 the object's text (read only), 1012 the loading notice (write only).
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                        UINT*) override
    {
        // An empty text counts as no text at all: reading 11000 then ends in
        // DISP_E_MEMBERNOTFOUND, as for an object that lacks the property. The name is answered
        // even when empty.
        if ((flags & DISPATCH_PROPERTYGET) && result && (id == 5303 || (id == 11000 && !text.empty()))) {
            result->vt = VT_BSTR;
            result->bstrVal = SysAllocString((id == 5303 ? name : text).c_str());
            return S_OK;
        }
        if (!(flags & DISPATCH_PROPERTYPUT) || !params || params->cArgs != 1)
            return DISP_E_MEMBERNOTFOUND;
        const VARIANT& value = params->rgvarg[0];
        // By convention a null BSTR is an empty string, so it is turned into one before
        // std::wstring reads it; assigning from a null pointer is undefined.
        if (id == 5303 && value.vt == VT_BSTR)
            return name = value.bstrVal ? value.bstrVal : L"", S_OK;
        if (id == 1012 && value.vt == VT_I4)
            return loadingNotices.push_back(value.lVal), S_OK;
        return DISP_E_MEMBERNOTFOUND;
    }

    // Kept without a reference, so the parent must outlive its use here. A non-null parent is also
    // what makes the object answer IKQChild.
    STDMETHODIMP SetParent(IUnknown* value) override { return parent = value, S_OK; }
    // Without a parent the result is S_FALSE, which passes SUCCEEDED, with a null pointer; a
    // caller has to look at the pointer as well. Otherwise the reference comes from the parent's
    // own QueryInterface, which may refuse iid.
    STDMETHODIMP GetParent(REFIID iid, IUnknown** out) override
    {
        *out = nullptr;
        return parent ? parent->QueryInterface(iid, reinterpret_cast<void**>(out)) : S_FALSE;
    }
    STDMETHODIMP Collapse() override { return ++collapses, S_OK; }
    STDMETHODIMP HandleEvent(REFGUID event, void*) override
    {
        if (event == KQEVENT_DEACTIVATE)
            events.push_back(L"deactivate");
        else if (event == KQEVENT_ACTIVATE)
            events.push_back(L"activate");
        return S_OK;
    }
    STDMETHODIMP GetEffect(REFIID iid, void** out) override
    {
        *out = nullptr;
        return plugIn ? plugIn->QueryInterface(iid, out) : E_FAIL;
    }
    // The new plug-in is referenced before the old one is released, so setting the same object
    // again never lets its count dip in between. Null empties the host, after which GetEffect
    // fails with E_FAIL.
    STDMETHODIMP SetEffect(IUnknown* value) override
    {
        if (value)
            value->AddRef();
        if (plugIn)
            plugIn->Release();
        plugIn = value;
        ++plugInsSet;
        return S_OK;
    }
    STDMETHODIMP GetInfo(tagKQFxInfo*) override { return E_NOTIMPL; }
    STDMETHODIMP SetSampleRate(double) override { return E_NOTIMPL; }
    STDMETHODIMP Undo(tagKqUndoEvent*) override { return E_NOTIMPL; }
    STDMETHODIMP Redo(tagKqUndoEvent*) override { return E_NOTIMPL; }
    STDMETHODIMP Repeat(tagKqUndoEvent*) override { return E_NOTIMPL; }
    STDMETHODIMP CloneEvent(tagKqUndoEvent**, tagKqUndoEvent*) override { return E_NOTIMPL; }
    STDMETHODIMP ReleaseEvent(tagKqUndoEvent*) override { return E_NOTIMPL; }
    STDMETHODIMP IsNecessary(tagKqUndoEvent*) override { return S_FALSE; }
    // One page, so that an inspector takes the object.
    STDMETHODIMP GetPages(CAUUID* out) override
    {
        static constexpr GUID kPage = {0x6B1E2A31, 0x0C4D, 0x4E5F, {0x8A, 0x9B, 0x1C, 0x2D, 0x3E, 0x4F, 0x50, 0x10}};
        out->cElems = 1;
        // COM's rule for this call: the array comes from the task allocator, and the caller frees
        // it with CoTaskMemFree.
        out->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
        out->pElems[0] = kPage;
        return S_OK;
    }

    GUID clsid;
    LONG state = 0;
    std::wstring name;
    std::wstring text;
    IUnknown* parent = nullptr;
    IUnknown* plugIn = nullptr;
    bool isHost = false;
    bool isEffect = false;
    bool undoClient = false;
    // An effect tree folds back when collapsed; the face is also that of a
    // compound effect, which a property frame would take the object for.
    bool collapsible = true;
    int collapses = 0;
    int plugInsSet = 0;
    std::vector<LONG> loadingNotices;
    std::vector<long> loadStates;
    std::vector<std::wstring> events;
    // Starts at 1 for the test's own hold, so an object that nobody else references reads 1.
    std::atomic<ULONG> refs{1};
};

// A container of objects: it exchanges children (or refuses to), may be a
// filter wrapper (its one child is its effect) or an effect tree with an
// automation mode (10325), and gives the content that activated nodes join.
class PresetParent final : public IPersistStream,
                           public IKQParent,
                           public IKQFilterWrapper,
                           public IKQEffectTree,
                           public IDispatch,
                           public IKQContentProvider {
public:
    IUnknown* Unk() { return static_cast<IPersistStream*>(this); }
    // wrapper adds the filter wrapper face, and a treeMode of 0 or more adds both the effect tree
    // and the automation face that reports the mode. A plain container therefore has no IDispatch
    // at all.
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (iid == IID_IUnknown || iid == IID_IPersist || iid == IID_IPersistStream)
            *out = static_cast<IPersistStream*>(this);
        else if (iid == IID_IKQParent)
            *out = static_cast<IKQParent*>(this);
        else if (iid == IID_IKQFilterWrapper && wrapper)
            *out = static_cast<IKQFilterWrapper*>(this);
        else if (iid == IID_IKQEffectTree && treeMode >= 0)
            *out = static_cast<IKQEffectTree*>(this);
        else if (iid == IID_IDispatch && treeMode >= 0)
            *out = static_cast<IDispatch*>(this);
        else if (iid == IID_IKQContentAccessor)
            *out = static_cast<IKQContentProvider*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP GetClassID(CLSID* out) override
    {
        *out = wrapper ? CLSID_KQFilterWrapper : GUID_NULL;
        return S_OK;
    }
    STDMETHODIMP IsDirty() override { return S_FALSE; }
    STDMETHODIMP Load(IStream*) override { return E_NOTIMPL; }
    STDMETHODIMP Save(IStream*, BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }
    // A refusal comes before anything is recorded, so replaced holds accepted exchanges only, in
    // order. The pairs are raw pointers without references.
    STDMETHODIMP ReplaceChild(IUnknown* oldChild, IUnknown* newChild) override
    {
        if (refuse)
            return E_FAIL;
        replaced.emplace_back(oldChild, newChild);
        // Pointers are compared as they are, so child has to be set from Unk() and the caller has
        // to pass that same face for the wrapper to follow the exchange. With another face of the
        // same object the pair is recorded but child stays.
        if (wrapper && oldChild == child)
            child = newChild;
        return S_OK;
    }
    STDMETHODIMP GetChildFamily(IUnknown*, GUID*) override { return E_NOTIMPL; }
    STDMETHODIMP GetEffect(REFIID iid, void** out) override
    {
        *out = nullptr;
        return child ? child->QueryInterface(iid, out) : E_FAIL;
    }
    STDMETHODIMP SetEffect(IUnknown*) override { return E_NOTIMPL; }
    STDMETHODIMP Collapse() override { return E_NOTIMPL; }
    STDMETHODIMP GetTypeInfoCount(UINT* count) override { return *count = 0, S_OK; }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    // Only reading 10325 is supported. Callers that come through QueryInterface get here only with
    // treeMode at 0 or more, so a negative mode is not given to them as an answer.
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS*, VARIANT* result, EXCEPINFO*, UINT*) override
    {
        if (id != 10325 || !(flags & DISPATCH_PROPERTYGET) || !result)
            return DISP_E_MEMBERNOTFOUND;
        result->vt = VT_I4;
        result->lVal = treeMode;
        return S_OK;
    }
    STDMETHODIMP GetContent(REFIID iid, void** out) override { return QueryInterface(iid, out); }

    bool refuse = false;
    bool wrapper = false;
    // Negative: not an effect tree.
    LONG treeMode = -1;
    // The wrapped effect; the test's objects outlive the parent's use of them.
    IUnknown* child = nullptr;
    std::vector<std::pair<IUnknown*, IUnknown*>> replaced;
    std::atomic<ULONG> refs{1};
};

// A preset of a family and class; it records the objects loaded from it and
// gives them its state.
class FakePreset final : public IKQPreset {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (iid != IID_IUnknown && iid != IID_IKQPreset)
            return E_NOINTERFACE;
        *out = static_cast<IKQPreset*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP Initialize(const wchar_t*, const wchar_t*, GUID) override { return E_NOTIMPL; }
    STDMETHODIMP SaveObject(IPersistStream*) override { return E_NOTIMPL; }
    // Notes the attempt first, then applies it: the object and the load state are recorded even
    // when loadResult makes the load fail, so loadedInto counts attempts. After that the state
    // travels through a real stream, and the object's own Load decides the result.
    STDMETHODIMP LoadObject(IPersistStream* object) override
    {
        if (!object)
            return E_POINTER;
        // The object is recorded by its IUnknown, so the entry equals Unk() whichever face the
        // caller passed. The reference is given back at once; the list holds plain pointers that
        // the test keeps alive.
        IUnknown* identity = nullptr;
        object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
        identity->Release();
        loadedInto.push_back(identity);
        loadStates.push_back(CurrentPresetLoadState());
        if (FAILED(loadResult))
            return loadResult;
        const auto u = static_cast<ULONG>(state);
        const BYTE bytes[4] = {static_cast<BYTE>(u), static_cast<BYTE>(u >> 8), static_cast<BYTE>(u >> 16),
                               static_cast<BYTE>(u >> 24)};
        IStream* stream = nullptr;
        if (FAILED(platform::CreateMemoryStream(bytes, 4, &stream)) || !stream)
            return E_OUTOFMEMORY;
        const HRESULT hr = object->Load(stream);
        stream->Release();
        return hr;
    }
    STDMETHODIMP SetDescription(const wchar_t*) override { return E_NOTIMPL; }
    STDMETHODIMP SetAVIPreview(const wchar_t*) override { return E_NOTIMPL; }
    STDMETHODIMP SetThumbnail(HBITMAP) override { return E_NOTIMPL; }
    STDMETHODIMP GetDescription(wchar_t*, ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP GetAVIPreview(wchar_t*, ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP GetThumbnail(HBITMAP*) override { return E_NOTIMPL; }
    STDMETHODIMP GetFormatTag(ULONG*) override { return E_NOTIMPL; }
    // The raw flag picks between two classes that a test may set apart; in presets_test.cpp exact
    // and creatable are set alike.
    STDMETHODIMP GetObjectCLSID(GUID* objectClass, BOOL raw) override
    {
        *objectClass = raw ? exact : creatable;
        return S_OK;
    }
    STDMETHODIMP GetObjectFamilies(GUID*, ULONG*) override { return E_NOTIMPL; }
    // S_FALSE is a success code, so a caller testing with SUCCEEDED would take a foreign family
    // for a match.
    STDMETHODIMP IsObjectOfFamily(const GUID* value) override { return *value == family ? S_OK : S_FALSE; }
    STDMETHODIMP GetTimeSpan(double*, double*) override { return E_NOTIMPL; }

    GUID family = GUID_NULL;
    GUID exact = GUID_NULL;
    GUID creatable = GUID_NULL;
    LONG state = 0;
    // A failure here is returned by LoadObject before the object's own Load runs, so its state
    // stays as it was.
    HRESULT loadResult = S_OK;
    std::vector<IUnknown*> loadedInto;
    std::vector<long> loadStates;
    std::atomic<ULONG> refs{1};
};

// One announcement: its name, its objects and the load state when it came.
struct Announcement {
    std::wstring name;
    // Unreferenced pointers, in the order sent, with null standing for a value that was not
    // VT_UNKNOWN.
    std::vector<IUnknown*> objects;
    long loadState;
};

class RecordingNotifier final : public tovaline_test::GenericObjectDouble<IKQNotifier, IID_IKQNotifier> {
public:
    STDMETHODIMP Register(IKqNotifySink*, const wchar_t*, const tagKqDebugNotifySinkInfo*) override { return S_OK; }
    STDMETHODIMP Unregister(IKqNotifySink*, const wchar_t*) override { return S_OK; }
    // Only the two preset announcements have listeners as far as a sender can tell; any other name
    // gets S_FALSE.
    STDMETHODIMP QueryRegister(const wchar_t* name) override
    {
        const std::wstring asked(name);
        return asked == L"PreLoadPreset" || asked == L"PostLoadPreset" ? S_OK : S_FALSE;
    }
    STDMETHODIMP Notify(const wchar_t* name, ULONG count, const VARIANT* values,
                        const tagKqDebugNotifySourceInfo*) override
    {
        // The load state is read while the announcement is being delivered, which shows whether
        // the sender set it before or after this call.
        Announcement seen{name, {}, CurrentPresetLoadState()};
        for (ULONG i = 0; i < count; ++i)
            seen.objects.push_back(values[i].vt == VT_UNKNOWN ? values[i].punkVal : nullptr);
        announced.push_back(std::move(seen));
        return S_OK;
    }
    std::vector<Announcement> announced;
};

// Keeps the events handed to it; the test may undo them through their client.
class RecordingUndoManager final : public tovaline_test::OwnedDouble<IKqUndoManager> {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (iid != IID_IUnknown && iid != IID_IKQGeneric && iid != IID_IKqUndoManager)
            return E_NOINTERFACE;
        *out = static_cast<IKqUndoManager*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP Init() override { return S_OK; }
    STDMETHODIMP Term() override { return S_OK; }
    ~RecordingUndoManager() override { Drop(); }
    // Gives the events back to their clients, which hold the manager in turn.
    void Drop()
    {
        // The event goes back first, while the reference taken in AddEvent still keeps its client
        // alive.
        for (auto& [client, event] : events) {
            client->ReleaseEvent(event);
            client->Release();
        }
        events.clear();
    }
    STDMETHODIMP Clear() override { return E_NOTIMPL; }
    // Takes over the event and references the client, so both stay usable until Drop. The test can
    // call Undo and Redo on a pair from events as long as Drop has not run.
    STDMETHODIMP AddEvent(IKqUndoClient* client, tagKqUndoEvent* event) override
    {
        client->AddRef();
        events.emplace_back(client, event);
        return S_OK;
    }
    STDMETHODIMP RemoveClientEvents(IKqUndoClient*) override { return E_NOTIMPL; }
    STDMETHODIMP RemoveEventsOfType(const GUID* type) override { return removedTypes.push_back(*type), S_OK; }
    STDMETHODIMP OpenComplexEvent(const wchar_t*, IKQUndoClientComplex*) override { return ++opened, S_OK; }
    STDMETHODIMP CloseComplexEvent() override { return ++closed, S_OK; }
    STDMETHODIMP_(BOOL) IsBusy() override { return busy; }
    STDMETHODIMP DiscardRedo() override { return E_NOTIMPL; }
    STDMETHODIMP CancelComplexEvent() override { return E_NOTIMPL; }

    std::vector<std::pair<IKqUndoClient*, tagKqUndoEvent*>> events;
    std::vector<GUID> removedTypes;
    int opened = 0;
    int closed = 0;
    BOOL busy = FALSE;
};

// Counts the consumers advised and unadvised.
class CountingSelectionManager final
    : public tovaline_test::GenericObjectDouble<IKQSelectionManager, IID_IKQSelectionManager> {
public:
    STDMETHODIMP RegisterProvider(IKQSelectionProvider*) override { return E_NOTIMPL; }
    STDMETHODIMP UnregisterProvider(IKQSelectionProvider*) override { return E_NOTIMPL; }
    STDMETHODIMP ActivateProvider(IKQSelectionProvider*) override { return S_OK; }
    STDMETHODIMP DeactivateProvider(IKQSelectionProvider*) override { return E_NOTIMPL; }
    // Succeeds with no provider, so a caller gets S_OK and must still check the pointer.
    STDMETHODIMP GetCurrentProvider(IKQSelectionProvider** provider) override
    {
        *provider = nullptr;
        return S_OK;
    }
    STDMETHODIMP Reserved8(void*) override { return E_NOTIMPL; }
    STDMETHODIMP GetProviders(ULONG, const GUID*, ULONG*, IKQSelectionProvider***) override { return E_NOTIMPL; }
    STDMETHODIMP AdviseConsumer(IKQSelectionConsumer*, ULONG, const GUID*) override
    {
        ++advised;
        // The latest call wins: following tells whether the last request was to advise, not how
        // many consumers are left.
        following = true;
        return S_OK;
    }
    STDMETHODIMP UnadviseConsumer(IKQSelectionConsumer*) override
    {
        ++unadvised;
        following = false;
        return S_OK;
    }
    int advised = 0;
    int unadvised = 0;
    bool following = false;
};

} // namespace tamsk_test
