/*
 * Makes loading a preset into objects undoable. BeginLoad opens an event and records the before
 * side, with its state in a temporary preset file where the kind needs one; EndLoad finds that
 * event again, records the after side, then names and closes it. Undo and Redo both run Restore
 * with the two sides swapped. Restore loads a saved file into the objects in place or, where that
 * does not fit, puts the kept object or state back. Copies of an event share the files it already
 * has, which lie in one private folder per process.
 */
#include "presets/preset_undo.h"

#include "module.h"
#include "presets/preset.h"

#include <corbel/base_child.h>
#include <corbel/class_factory.h>
#include <corbel/content.h>
#include <corbel/selection_helpers.h>

#include <pendra/effect_host.h>
#include <pendra/expression_exposure.h>
#include <tamsk/preset_helper.h>

#include <platform/file.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <new>
#include <system_error>
#include <unistd.h>

namespace dovrik {

namespace {

using platform::ComPtr;

// StateOfHolder reads a holder's state through this dispatch member and Restore writes it back
// through the same one, so the two must stay in step.
constexpr DISPID kStateMember = 6003;
// Classes whose objects are never loaded in place: the expression and timeline
// wrappers and the group operator go through their parent instead.
constexpr const GUID& kReplacedWrapperA = CLSID_KQNestedComposition;
constexpr const GUID& kReplacedWrapperB = CLSID_KQNewPlugInOnly;
constexpr GUID kGroupOperator = CLSID_KQGroupOperator;

using Event = CKQPresetUndo::CPresetUndoEvent;

// The text is loaded on the first call and kept for the life of the process.
const std::wstring& LoadPresetTitle()
{
    static const std::wstring title = LoadModuleText(IDS_LOAD_PRESET);
    return title;
}

// The private folder goes with the process that made it (a forked child leaves its parent's).
pid_t g_presetFolderOwner = 0;
// Never destroyed: the removal at exit may run after the static objects are gone.
const std::string* g_presetFolder = nullptr;

void RemovePrivatePresetFolder()
{
    if (getpid() != g_presetFolderOwner || !g_presetFolder)
        return;
    std::error_code ignored;
    // The error_code overload reports a failed removal without throwing a filesystem error; an
    // exception leaving an exit handler would end in std::terminate.
    std::filesystem::remove_all(*g_presetFolder, ignored);
}

// The folder of this process's temporary presets, made once, readable only by its
// owner, and removed when the process ends.
const std::string& PrivatePresetFolder()
{
    // The static runs the lambda once, even with several threads calling. A failure is kept too:
    // the folder name stays empty and every later Reserve in this process returns E_ACCESSDENIED.
    static const std::string& folder = []() -> const std::string& {
        std::error_code error;
        std::string pattern = (std::filesystem::temp_directory_path(error) / "tovaline-presets.XXXXXX").string();
        // The error is tested before mkdtemp because a failed temp_directory_path gives an empty
        // path, and the pattern would then name a folder under the working directory. mkdtemp
        // writes the final name over the six X characters in place.
        if (error || !::mkdtemp(pattern.data()))
            pattern.clear();
        g_presetFolder = new std::string(pattern);
        if (!pattern.empty()) {
            g_presetFolderOwner = getpid();
            std::atexit(RemovePrivatePresetFolder);
        }
        return *g_presetFolder;
    }();
    return folder;
}

// Reads the holder's state property and asks the object in it for IPersistStream. When the
// property holds no object, the call still returns the success of Invoke and `state` stays empty,
// so the caller has to look at `state` and not only at the result.
HRESULT StateOfHolder(IUnknown* object, ComPtr<IPersistStream>& state)
{
    ComPtr<IDispatch> dispatch;
    HRESULT hr = object->QueryInterface(IID_IDispatch, dispatch.put_void());
    if (FAILED(hr) || !dispatch)
        return FAILED(hr) ? hr : E_NOINTERFACE;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    VARIANT value;
    VariantInit(&value);
    hr = dispatch->Invoke(kStateMember, IID_NULL, 0x800, DISPATCH_PROPERTYGET, &none, &value, nullptr, nullptr);
    if (SUCCEEDED(hr) && value.vt == VT_DISPATCH && value.pdispVal)
        hr = value.pdispVal->QueryInterface(IID_IPersistStream, state.put_void());
    // Releases the reference that came with the property value; `state` keeps its own from
    // QueryInterface.
    VariantClear(&value);
    return hr;
}

// The object that carries the state of `object`: its inner object when it wraps one, else itself.
ComPtr<IUnknown> StateCarrier(IUnknown* object)
{
    ComPtr<IKqManagePlugin> wrapper;
    ComPtr<IUnknown> inner;
    if (SUCCEEDED(object->QueryInterface(IID_IKqManagePlugin, wrapper.put_void())) && wrapper &&
        SUCCEEDED(wrapper->GetEffect(IID_IUnknown, inner.put_void())) && inner)
        return inner;
    return ComPtr<IUnknown>(object);
}

// GUID_NULL is the answer for a null object and for one without IPersistStream.
GUID ClassOf(IUnknown* object)
{
    GUID result = GUID_NULL;
    ComPtr<IPersistStream> persist;
    if (object && SUCCEEDED(object->QueryInterface(IID_IPersistStream, persist.put_void())) && persist)
        persist->GetClassID(&result);
    return result;
}

// Loads the preset into each object's state (its inner object or itself),
// telling the object first that a preset load is coming (member 1012).
HRESULT LoadObjectsFromPreset(IKQPreset* preset, const std::vector<ComPtr<IUnknown>>& objects)
{
    // The first null or failing object ends the loop with its error; the objects before it keep
    // the preset they were given.
    for (const ComPtr<IUnknown>& object : objects) {
        if (!object)
            return E_POINTER;
        ComPtr<IUnknown> carrier = StateCarrier(object.get());
        ComPtr<IPersistStream> state;
        HRESULT hr = carrier->QueryInterface(IID_IPersistStream, state.put_void());
        if (FAILED(hr) || !state)
            return FAILED(hr) ? hr : E_NOINTERFACE;
        if (FAILED(hr = preset->LoadObject(state.get())))
            return hr;
    }
    return S_OK;
}

} // namespace

// ---- Temporary preset files ----------------------------------------------------------------

HRESULT TemporaryPresetFile::Reserve(std::shared_ptr<TemporaryPresetFile>& out)
{
    out.reset();
    const std::string& folder = PrivatePresetFolder();
    if (folder.empty())
        return E_ACCESSDENIED;
    // mkstemp creates the file along with the name, so no later call gets the same name while that
    // file exists. The preset itself goes beside it: for "pst.temp.aB3xYz" it is
    // "pst.temp.aB3xYz.Preset".
    std::string pattern = folder + "/pst.temp.XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        return E_FAIL;
    ::close(fd);
    std::shared_ptr<TemporaryPresetFile> file(new (std::nothrow) TemporaryPresetFile());
    if (!file) {
        ::unlink(pattern.c_str());
        return E_OUTOFMEMORY;
    }
    // Stored before the path is converted, so that the destructor can delete the reservation if
    // one of the next steps throws.
    file->m_nativeReservation = pattern;
    const std::wstring system = platform::FromNativePath(pattern);
    const std::size_t slash = system.find_last_of(platform::kPathSeparator);
    file->m_folder = system.substr(0, slash);
    file->m_file = system.substr(slash + 1);
    out = std::move(file);
    return S_OK;
}

TemporaryPresetFile::~TemporaryPresetFile()
{
    ::unlink((m_nativeReservation + ".Preset").c_str());
    ::unlink(m_nativeReservation.c_str());
}

// ---- The client ------------------------------------------------------------------------------

CKQPresetUndo::CKQPresetUndo() : m_moduleLocked(CKqClassFactory<CKQPresetUndo, 0, 0>::LockModule())
{
    // The result is dropped; the call is there to fill the static title that EndLoad uses.
    LoadPresetTitle();
}

CKQPresetUndo::~CKQPresetUndo()
{
    // Pairs with LockModule in the constructor and runs only if that call reported success, which
    // keeps the lock count balanced.
    if (m_moduleLocked)
        CKqClassFactory<CKQPresetUndo, 0, 0>::UnlockModule();
}

STDMETHODIMP CKQPresetUndo::QueryInterface(REFIID riid, void** ppv)
{
    // IKQPresetUndo is a second base with its own pointer, so it is answered here with an explicit
    // cast. Everything else, a null `ppv` included, goes to the base class.
    if (ppv && riid == IID_IKQPresetUndo) {
        *ppv = static_cast<IKQPresetUndo*>(this);
        AddRef();
        return S_OK;
    }
    return CKQBaseUndo::QueryInterface(riid, ppv);
}

STDMETHODIMP CKQPresetUndo::BeginLoad(IUnknown** objects, const wchar_t* name, ULONG count, GUID family,
                                      tagKqUndoEvent** out)
{
    if (!objects || !out)
        return E_POINTER;
    *out = nullptr;
    std::lock_guard hold(m_lock);
    // One event can be open at a time; a second BeginLoad before the first event is closed or
    // cancelled gets E_UNEXPECTED.
    if (HasOpenEvent())
        return E_UNEXPECTED;
    auto* event = new (std::nothrow) CPresetUndoEvent();
    if (!event)
        return E_OUTOFMEMORY;
    // A before state that cannot be saved could never be brought back: the load is not made undoable.
    if (HRESULT hr = event->RecordBefore(objects, name, count, family); FAILED(hr)) {
        // The event is reference counted and its destructor is private, so it is let go with
        // Release and not with delete.
        event->Release();
        return hr;
    }
    return StoreOpenEvent(event, out);
}

// Completes the event that BeginLoad opened; a header that does not match an open event gives
// E_INVALIDARG. Note that `family` comes before `count` here, while BeginLoad and RecordAfter take
// them the other way round.
STDMETHODIMP CKQPresetUndo::EndLoad(tagKqUndoEvent* header, IUnknown** objects, const wchar_t* presetName, GUID family,
                                    ULONG count)
{
    CPresetUndoEvent* event = nullptr;
    {
        std::lock_guard hold(m_lock);
        event = static_cast<CPresetUndoEvent*>(OpenEventFor(header));
        if (!event)
            return E_INVALIDARG;
    }
    if (HRESULT hr = event->RecordAfter(objects, presetName, count, family); FAILED(hr))
        return hr;
    // A copy, because the name is appended to it and the static title must stay as loaded. For a
    // preset called "Warm" the title ends in " - Warm"; a null or empty name leaves it bare.
    std::wstring title = LoadPresetTitle();
    if (presetName && presetName[0])
        title += std::wstring(L" - ") + presetName;
    CKQBaseUndo::SetEventName(header, title.c_str());
    CKQBaseUndo::SetEventAltName(header, title.c_str());
    return CKQBaseUndo::CloseEvent(header);
}

// ---- The event -------------------------------------------------------------------------------

Event::CPresetUndoEvent() : CUndoEvent(sizeof(CPresetUndoEvent), KQUNDO_PresetEvent)
{
}

// Fills one side from the objects as they are now. The first object alone decides the kind and
// supplies the state, while all of them are kept by reference. An empty list or a null first
// object is recorded as kNone with success, and Restore later answers such a side with E_FAIL.
HRESULT Event::RecordSide(Side& side, IUnknown** objects, const wchar_t* name, ULONG count, REFGUID family)
{
    if (!objects && count)
        return E_POINTER;
    // Growing the vector or copying the name can throw; the exception is turned into a result here
    // so that it does not cross the COM methods that call this.
    try {
        side.objects.clear();
        for (ULONG i = 0; i < count; ++i)
            side.objects.emplace_back(objects[i]);
        side.name = name ? name : L"";
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    side.family = family;
    side.kind = kNone;
    // Cleared before the lookups below, whose results are not checked: an object that yields no
    // state leaves this empty, and that is what SaveState and Restore test for.
    side.state.reset();
    IUnknown* first = count ? objects[0] : nullptr;
    if (!first)
        return S_OK;
    if (family == KQFAMILY_StateHolders) {
        side.kind = kStateHolder;
        StateOfHolder(first, side.state);
        return S_OK;
    }
    ComPtr<IKqManagePlugin> wrapper;
    if (SUCCEEDED(first->QueryInterface(IID_IKqManagePlugin, wrapper.put_void())) && wrapper) {
        side.kind = kInner;
        wrapper->GetEffect(IID_IPersistStream, side.state.put_void());
        return S_OK;
    }
    side.kind = kItself;
    first->QueryInterface(IID_IPersistStream, side.state.put_void());
    return S_OK;
}

// Writes the side's state to a newly reserved preset file. Without a state it returns
// E_NOINTERFACE, which on the before side makes BeginLoad fail.
HRESULT Event::SaveState(Side& side)
{
    if (!side.state)
        return E_NOINTERFACE;
    std::shared_ptr<TemporaryPresetFile> file;
    HRESULT hr = TemporaryPresetFile::Reserve(file);
    if (FAILED(hr))
        return hr;
    hr = KQCreateNewPreset(side.state.get(), file->Folder().c_str(), file->File().c_str(), nullptr, nullptr,
                           side.family, nullptr);
    if (FAILED(hr))
        return hr;
    // The side takes the file only after the preset was written. On the failure path above, the
    // local pointer is the last holder and deletes the reservation.
    side.file = std::move(file);
    // Saving named the state after the temporary file; it gets its own name back.
    NameObject(side.state.get(), side.name.c_str());
    return S_OK;
}

HRESULT Event::RecordBefore(IUnknown** objects, const wchar_t* name, ULONG count, REFGUID family)
{
    HRESULT hr = RecordSide(m_before, objects, name, count, family);
    // A state holder needs no file because Restore hands its kept state object back directly, and
    // kNone has nothing to save.
    if (FAILED(hr) || m_before.kind == kStateHolder || m_before.kind == kNone)
        return hr;
    return SaveState(m_before);
}

// Writes no file. If undo is going to load over these objects, Restore saves this side just before
// it does so.
HRESULT Event::RecordAfter(IUnknown** objects, const wchar_t* name, ULONG count, REFGUID family)
{
    return RecordSide(m_after, objects, name, count, family);
}

// Loads the target's single file, which was saved from the target's first object, into every
// object of the current side. A target that has no file gives E_FAIL.
HRESULT Event::LoadFromFile(Side& current, const Side& target)
{
    if (!target.file)
        return E_FAIL;
    ComPtr<IPersistFile> file;
    HRESULT hr = KQCoCreateInstance(CLSID_KQPreset, IID_IPersistFile, file.put_void());
    if (FAILED(hr))
        return hr;
    if (FAILED(hr = file->Load(target.file->PresetPath().c_str(), STGM_SHARE_EXCLUSIVE)))
        return hr;
    ComPtr<IKQPreset> preset;
    if (FAILED(hr = file->QueryInterface(IID_IKQPreset, preset.put_void())))
        return hr;
    return LoadObjectsFromPreset(preset.get(), current.objects);
}

// Takes the objects from the `current` side to the `target` side: Undo passes after and before,
// Redo the reverse. The kinds and classes of the two first objects choose between writing the
// state property, loading a file in place, setting another inner object, and exchanging the object
// in its parent.
HRESULT Event::Restore(Side& current, Side& target, bool undoing)
{
    IUnknown* currentFirst = current.objects.empty() ? nullptr : current.objects[0].get();
    IUnknown* targetFirst = target.objects.empty() ? nullptr : target.objects[0].get();
    if (!currentFirst || !targetFirst)
        return E_FAIL;
    const GUID currentClass = ClassOf(currentFirst);
    const GUID targetClass = ClassOf(targetFirst);
    HRESULT hr = S_OK;

    // The save has to precede the load, since both sides may hold the very same objects and the
    // load overwrites their state. Redo needs no save, because the before side got its file in
    // BeginLoad.
    auto fromFile = [&]() -> HRESULT {
        // The state the objects show now is saved on the first undo, for the redo after it.
        if (undoing && !current.file && current.kind != kStateHolder)
            if (HRESULT saved = SaveState(current); FAILED(saved))
                return saved;
        return LoadFromFile(current, target);
    };

    if (current.kind == kStateHolder) {
        ComPtr<IKQStateExchangeSink> sink;
        if (current.state && SUCCEEDED(current.state->QueryInterface(IID_IKQStateExchangeSink, sink.put_void())) &&
            sink)
            sink->StateExchanging();
        ComPtr<IDispatch> holder;
        ComPtr<IDispatch> state;
        if (FAILED(currentFirst->QueryInterface(IID_IDispatch, holder.put_void())) || !holder || !target.state ||
            FAILED(target.state->QueryInterface(IID_IDispatch, state.put_void())) || !state)
            return E_FAIL;
        // The variant only borrows the pointer that the local `state` keeps alive, so it is not
        // cleared; VariantClear would release a reference it does not own.
        VARIANT value;
        VariantInit(&value);
        value.vt = VT_DISPATCH;
        value.pdispVal = state.get();
        // IDispatch expects the new value of a property put as an argument named
        // DISPID_PROPERTYPUT.
        DISPID named = DISPID_PROPERTYPUT;
        DISPPARAMS params{&value, &named, 1, 1};
        hr = holder->Invoke(kStateMember, IID_NULL, 0x800, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr);
        if (FAILED(hr))
            return hr;
    } else if (current.kind == kInner && target.kind == kInner) {
        if (!current.state || !target.state)
            return E_FAIL;
        const GUID currentState = ClassOf(current.state.get());
        // Equal classes can take the saved file in place. Two different classes, or two nested
        // compositions even though their classes match, go to the other branch, where the wrapper
        // is given the kept target object itself.
        if (currentState == ClassOf(target.state.get()) && currentState != kReplacedWrapperA &&
            currentState != kReplacedWrapperB) {
            if (FAILED(hr = fromFile()))
                return hr;
        } else {
            ComPtr<IKqManagePlugin> wrapper;
            if (FAILED(hr = currentFirst->QueryInterface(IID_IKqManagePlugin, wrapper.put_void())) || !wrapper)
                return FAILED(hr) ? hr : E_NOINTERFACE;
            if (FAILED(hr = wrapper->SetEffect(target.state.get())))
                return hr;
        }
    } else if (target.kind == kItself && currentClass == targetClass && currentClass != kGroupOperator) {
        if (FAILED(hr = fromFile()))
            return hr;
    } else {
        // The object cannot be loaded in place, as with two different classes or a group operator,
        // so its parent swaps it for the first object kept in the target side.
        ComPtr<IKQChild> child;
        ComPtr<IUnknown> parent;
        if (FAILED(currentFirst->QueryInterface(IID_IKQChild, child.put_void())) || !child ||
            FAILED(child->GetParent(IID_IKQChildExchange, parent.put())) || !parent)
            return E_FAIL;
        // The cast relies on GetParent having been asked for IID_IKQChildExchange: the pointer is
        // that interface, although it is held as IUnknown.
        auto* exchange = static_cast<IKQChildExchange*>(parent.get());
        if (FAILED(hr = exchange->ReplaceChild(currentFirst, targetFirst)))
            return hr;
    }
    // Each successful path ends here, and the name goes to the state carrier of the target's first
    // object only.
    NameObject(StateCarrier(targetFirst).get(), target.name.c_str());
    return S_OK;
}

// Copies both sides member by member, so objects and states are shared by reference as well. A
// file that SaveState adds afterwards belongs only to the event that saved it.
HRESULT Event::Clone(tagKqUndoEvent** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    CPresetUndoEvent* copy = nullptr;
    try {
        // The copy shares the temporary files; the last of the two to go deletes them.
        copy = new CPresetUndoEvent(*this);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    *out = copy->Header();
    return S_OK;
}

} // namespace dovrik
