// Stand-ins for what a property page talks to: inspected containers, the
// properties and attribute undo handlers, control widgets of the control
// library and a page site.
#pragma once

#include <corbel/media_node.h>
#include <corbel/page_controls.h>
#include <corbel/property.h>
#include <corbel/property_page.h>
#include <corbel/time_window.h>
#include <corbel/undo.h>
#include <tovaline_testing/com_doubles.h>

#include <QThread>

#include <atomic>
#include <map>
#include <string>
#include <vector>

namespace page_test {

// A double with one face besides IUnknown; the last Release deletes it.
template <class Face, const GUID& FaceIid> class OneFace : public tovaline_test::OwnedDouble<Face> {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        // The null check has to come first, since the next step writes through `ppv`. Clearing the
        // result before the identifier test means a refused caller gets null with E_NOINTERFACE,
        // not a stale pointer.
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (riid != IID_IUnknown && riid != FaceIid)
            return E_NOINTERFACE;
        *ppv = static_cast<Face*>(this);
        // The pointer handed out carries its own reference, which the caller has to release.
        this->AddRef();
        return S_OK;
    }
};

// The references an object holds, read without changing them.
inline ULONG RefsOf(IUnknown* object)
{
    // Release returns the count left after it, so the temporary reference cancels out: with 2
    // held, AddRef makes 3 and Release returns 2. The caller must hold a live reference, or the
    // Release here would be the last one.
    object->AddRef();
    return object->Release();
}

// Orders GUIDs by their raw bytes so that they can be map keys. The order has no meaning beyond
// being strict and consistent; two identifiers are the same key exactly when all their bytes
// match.
struct GuidLess {
    bool operator()(const GUID& a, const GUID& b) const { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }
};

// A container with double properties, keyed by identifier and time; with a
// duration it has a span on the timeline.
class Container : public IKQProperties, public IKQEditBrace, public IKQAnimation, public IKQTimeSpan {
public:
    // Two of the faces depend on state: IKQAnimation is answered while `curves` has an entry,
    // IKQTimeSpan while `duration` is 0 or more. Set these fields before the page queries the
    // container. IUnknown goes through the IKQProperties base, because with four interface bases a
    // plain conversion would be ambiguous and COM identity needs one fixed pointer.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (riid == IID_IUnknown || riid == IID_IKQProperties)
            *ppv = static_cast<IKQProperties*>(this);
        else if (riid == IID_IKQEditBrace)
            *ppv = static_cast<IKQEditBrace*>(this);
        else if (riid == IID_IKQAnimation && !curves.empty())
            *ppv = static_cast<IKQAnimation*>(this);
        else if (riid == IID_IKQTimeSpan && duration >= 0.0)
            *ppv = static_cast<IKQTimeSpan*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override
    {
        // The count is kept in a local because `refs` is gone once the object has deleted itself.
        const ULONG left = --refs;
        if (left == 0)
            delete this;
        return left;
    }
    STDMETHODIMP GetShortName(wchar_t*, ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP GetLongName(wchar_t*, ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP GetThumbnail(HBITMAP*) override { return E_NOTIMPL; }
    STDMETHODIMP EnumProperties(IKQEnumProperties**, ULONG) override { return E_NOTIMPL; }
    // The same two names come back for any identifier, and the other members of `out` are left as
    // the caller set them.
    STDMETHODIMP GetPropertyInfo(REFGUID, ULONG, tagKqProperty* out) override
    {
        KQSafeWStringCopy(&out->pszShortName, L"Gain");
        KQSafeWStringCopy(&out->pszLongName, L"Output Gain");
        return S_OK;
    }
    STDMETHODIMP GetValue(REFGUID id, KQVARIANT* out, const KQPARAMS*) override
    {
        // Objects are looked up before doubles, so an identifier present in both maps reads as its
        // object. The parameters are ignored: a value reads the same at any time.
        if (auto held = interfaces.find(id); held != interfaces.end()) {
            KQVariantClear(out);
            out->vt = VT_UNKNOWN;
            out->punkVal = held->second;
            // The variant owns a reference of its own, so clearing it later leaves the one held by
            // `interfaces` intact.
            out->punkVal->AddRef();
            return S_OK;
        }
        auto found = values.find(id);
        // An identifier that was never set is reported as an unknown member, and `out` keeps its
        // previous content.
        if (found == values.end())
            return DISP_E_MEMBERNOTFOUND;
        KQVariantClear(out);
        out->vt = VT_R8;
        out->dblVal = found->second;
        return S_OK;
    }
    STDMETHODIMP SetValue(REFGUID id, const KQVARIANT* value, const KQPARAMS*, IKQPropertyNotifySink* sink) override
    {
        // The attempt and its sink are recorded before anything can fail, so `writes` also counts
        // refused writes. With `writeResult` set to E_FAIL, one call gives `writes` 1 and leaves
        // `values` unchanged.
        ++writes;
        lastSink = sink;
        if (writeResult != S_OK)
            return writeResult;
        KQVARIANT asDouble;
        KQVariantInit(&asDouble);
        if (FAILED(KQVariantChangeType(&asDouble, value, VT_R8)))
            return DISP_E_TYPEMISMATCH;
        // Stored as a double whatever type came in: an integer variant of 3 is later read back as
        // VT_R8 3.0.
        values[id] = asDouble.dblVal;
        return S_OK;
    }
    STDMETHODIMP Advise(IKQPropertyNotifySink* sink) override
    {
        // The sink is stored without a reference and is not called from this class; the list just
        // shows a test who is registered.
        sinks.push_back(sink);
        return S_OK;
    }
    STDMETHODIMP Unadvise(IKQPropertyNotifySink* sink) override
    {
        // Removes all entries equal to the sink, so one call undoes repeated registrations. An
        // unknown sink also gives S_OK.
        std::erase(sinks, sink);
        return S_OK;
    }
    STDMETHODIMP About(HWND) override { return E_NOTIMPL; }
    STDMETHODIMP EnumPropertiesOfType(IKQEnumProperties**, ULONG, REFGUID) override { return E_NOTIMPL; }
    STDMETHODIMP ChangeState(ULONG) override { return E_NOTIMPL; }

    // The node replaces the property's animation; null removes it.
    STDMETHODIMP SetSource(REFGUID id, const KQPARAMS*, IKQMediaNode* node) override
    {
        // Counts removals as well as replacements, since a null node passes through here too.
        ++sourceSets;
        if (auto found = curves.find(id); found != curves.end()) {
            // The map's reference to the old source is given back before its entry goes. Removing
            // the last entry also makes QueryInterface refuse IKQAnimation from then on.
            found->second->Release();
            curves.erase(found);
        }
        if (node) {
            node->AddRef();
            curves[id] = node;
        }
        return S_OK;
    }
    STDMETHODIMP GetSource(REFGUID id, const KQPARAMS*, REFIID riid, void** out) override
    {
        *out = nullptr;
        auto found = curves.find(id);
        // S_FALSE still passes SUCCEEDED, so a caller has to test the returned pointer to know
        // whether there is a source. When there is one, QueryInterface adds the caller's
        // reference.
        return found == curves.end() ? S_FALSE : found->second->QueryInterface(riid, out);
    }
    STDMETHODIMP IsAnimated(REFGUID) override { return S_FALSE; }

    STDMETHODIMP GetNumBraces(ULONG* count) override
    {
        *count = static_cast<ULONG>(braces);
        // The result code tells the state as well as the count: S_OK while a brace is open,
        // S_FALSE at zero.
        return braces ? S_OK : S_FALSE;
    }
    STDMETHODIMP_(ULONG) GetBraceModes() override { return 0; }

    STDMETHODIMP GetStart(double* start) override { return *start = 0.0, S_OK; }
    STDMETHODIMP SetStart(double) override { return E_NOTIMPL; }
    // The comma expression stores the length and then yields S_OK. A duration of 0.0 is still a
    // span, of no length.
    STDMETHODIMP GetDuration(double* length) override { return *length = duration, S_OK; }
    STDMETHODIMP SetDuration(double) override { return E_NOTIMPL; }
    STDMETHODIMP OpenBrace(ULONG) override
    {
        ++braces;
        return S_OK;
    }
    STDMETHODIMP CloseBrace() override
    {
        --braces;
        return S_OK;
    }

    virtual ~Container()
    {
        // Whoever puts a pointer into `interfaces` or `curves` directly hands over one reference,
        // which is released here; add one first to keep using the object.
        for (auto& [id, object] : interfaces)
            object->Release();
        for (auto& [id, curve] : curves)
            curve->Release();
    }

    // Starts at 1 for the creator, who ends the container's life with Release, not delete.
    std::atomic<ULONG> refs{1};
    std::map<GUID, double, GuidLess> values;
    // Properties whose value is an object (one reference each).
    std::map<GUID, IUnknown*, GuidLess> interfaces;
    // Animation sources of properties (one reference each); with any, the
    // container answers IKQAnimation.
    std::map<GUID, IUnknown*, GuidLess> curves;
    int writes = 0;
    int braces = 0;
    int sourceSets = 0;
    double duration = -1.0; // below 0: no span
    // Any value other than S_OK, success codes included, makes SetValue return it without storing.
    HRESULT writeResult = S_OK;
    IKQPropertyNotifySink* lastSink = nullptr;
    std::vector<IKQPropertyNotifySink*> sinks;
};

// An object that is no property container.
class Plain final : public OneFace<IUnknown, IID_IUnknown> {};

// The properties undo handler: an event captures the objects at its open and
// writes the closing value to them, as the content module's handler does.
class PropertiesUndo final : public OneFace<IKQPropertiesUndo, IID_IKQPropertiesUndo> {
public:
    // The record of one event. The address of `header` is the handle the caller gets, and the
    // record remains in `events` after closing or cancelling so that a test can inspect it;
    // `closed` tells the two outcomes apart.
    struct Event {
        tagKqUndoEvent header{};
        // Held without references, so the objects must outlive the open event.
        std::vector<IKQProperties*> objects;
        GUID property = GUID_NULL;
        std::wstring name;
        std::wstring altName;
        ULONG flags = 0;
        double value = 0.0;
        bool closed = false;
    };

    STDMETHODIMP OpenComplexEvent() override { return E_NOTIMPL; }
    STDMETHODIMP CloseComplexEvent() override { return E_NOTIMPL; }
    STDMETHODIMP BeginEvent(ULONG count, IKQProperties** containers, REFGUID property, const KQPARAMS*,
                            tagKqUndoEvent** out) override
    {
        // One event may be open at a time; a second begin fails until the first is closed or
        // cancelled.
        if (open)
            return E_UNEXPECTED;
        auto event = std::make_unique<Event>();
        event->objects.assign(containers, containers + count);
        event->property = property;
        *out = &event->header;
        // The raw pointer is taken before the move. It stays valid as `events` grows, because the
        // vector moves the owning pointers and not the events.
        open = event.get();
        events.push_back(std::move(event));
        return S_OK;
    }
    STDMETHODIMP SetEventAltName(tagKqUndoEvent* event, const wchar_t* name) override
    {
        if (!IsOpen(event))
            return E_INVALIDARG;
        // A null name is stored as an empty string, as a wstring cannot be assigned from null.
        open->altName = name ? name : L"";
        return S_OK;
    }
    STDMETHODIMP SetEventName(tagKqUndoEvent* event, const wchar_t* name) override
    {
        if (!IsOpen(event))
            return E_INVALIDARG;
        open->name = name ? name : L"";
        return S_OK;
    }
    STDMETHODIMP SetEventFlags(tagKqUndoEvent* event, ULONG flags) override
    {
        if (!IsOpen(event))
            return E_INVALIDARG;
        open->flags = flags;
        return S_OK;
    }
    STDMETHODIMP CloseEvent(tagKqUndoEvent* event, ULONG, const KQVARIANT* values) override
    {
        if (!IsOpen(event))
            return E_INVALIDARG;
        KQVARIANT asDouble;
        KQVariantInit(&asDouble);
        KQVariantChangeType(&asDouble, values, VT_R8);
        open->value = asDouble.dblVal;
        open->closed = true;
        // The objects get the caller's original variant, not the converted double, with no
        // parameters and no sink. Closing with 2.5 over two Containers records 2.5 once in the
        // event and adds one write to each, leaving their `lastSink` null.
        for (IKQProperties* object : open->objects)
            object->SetValue(open->property, values, nullptr, nullptr);
        open = nullptr;
        return S_OK;
    }
    STDMETHODIMP CancelEvent(tagKqUndoEvent* event) override
    {
        if (!IsOpen(event))
            return E_INVALIDARG;
        // Nothing has been written to the objects by now, since that happens on closing, so
        // cancelling needs no restore.
        ++cancelled;
        open = nullptr;
        return S_OK;
    }
    STDMETHODIMP FlushEvents() override { return S_OK; }

    // Compares addresses without reading through `event`, so null or the handle of a finished
    // event is simply refused.
    bool IsOpen(tagKqUndoEvent* event) const { return open && event == &open->header; }

    std::vector<std::unique_ptr<Event>> events;
    Event* open = nullptr;
    int cancelled = 0;
};

// The attribute undo handler, for complex events only.
class AttributeUndo final : public OneFace<IKQAttributeUndo, IID_IKQAttributeUndo> {
public:
    STDMETHODIMP OpenComplexEvent(const wchar_t*) override
    {
        // Compare with `closed` to check that complex events were balanced; nothing here enforces
        // the pairing.
        ++opened;
        return S_OK;
    }
    STDMETHODIMP CloseComplexEvent() override
    {
        ++closed;
        return S_OK;
    }
    STDMETHODIMP SetEventAltName(tagKqUndoEvent*, const wchar_t*) override { return E_NOTIMPL; }
    STDMETHODIMP SetEventName(tagKqUndoEvent*, const wchar_t*) override { return E_NOTIMPL; }
    STDMETHODIMP SetEventFlags(tagKqUndoEvent*, ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP CloseEvent(tagKqUndoEvent*, const KQVARIANT*) override { return E_NOTIMPL; }
    STDMETHODIMP CloseComponentEvent(tagKqUndoEvent*, ULONG, const KQVARIANT*) override { return E_NOTIMPL; }
    STDMETHODIMP CancelEvent(tagKqUndoEvent*) override { return E_NOTIMPL; }
    STDMETHODIMP FlushEvents() override { return S_OK; }
    STDMETHODIMP BeginEvent(ULONG, IKQComponentHierarchy**, const tagKQComponent&, REFGUID, tagKqUndoEvent**) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP CancelComplexEvent() override { return E_NOTIMPL; }

    int opened = 0;
    int closed = 0;
};

// The value face of a control: it shows a double, or nothing (ambiguous).
class ControlValue final : public OneFace<IKQControlValue, IID_IKQControlValue> {
public:
    STDMETHODIMP GetWindow(HWND*) override { return E_NOTIMPL; }
    STDMETHODIMP SetValue(VARIANT* value) override
    {
        // A control is only ever written on the thread that owns it.
        EXPECT_EQ(QThread::currentThread(), owner);
        // EXPECT_EQ records a failure without returning, so a write from the wrong thread is still
        // counted and carried out.
        ++sets;
        // An empty variant is how a page shows differing values; `shown` then keeps its last
        // number, so read it together with `ambiguous`.
        ambiguous = value->vt == VT_EMPTY;
        if (!ambiguous) {
            VARIANT asDouble;
            VariantInit(&asDouble);
            if (FAILED(VariantChangeType(&asDouble, value, 0, VT_R8)))
                return DISP_E_TYPEMISMATCH;
            shown = asDouble.dblVal;
        }
        return S_OK;
    }
    STDMETHODIMP GetValue(VARIANT* value) override
    {
        // The type on entry is the caller's request and must be read before VariantClear resets it
        // to VT_EMPTY. The caller therefore has to pass an initialised variant.
        const VARTYPE asked = value->vt;
        VariantClear(value);
        // An ambiguous control answers S_OK with an empty variant, whatever type was asked for.
        if (ambiguous)
            return S_OK;
        VARIANT mine;
        VariantInit(&mine);
        mine.vt = VT_R8;
        mine.dblVal = shown;
        // An empty request gets the native double; otherwise the value is converted, so 3.0 asked
        // for as VT_I4 comes back as the integer 3.
        return VariantChangeType(value, &mine, 0, asked == VT_EMPTY ? static_cast<VARTYPE>(VT_R8) : asked);
    }

    // Taken when the object is constructed, so create it on the thread that will own the control.
    QThread* owner = QThread::currentThread();
    double shown = 0.0;
    bool ambiguous = true;
    // Counts calls to SetValue; Control::Edit changes the fields directly, so simulated typing
    // does not show up here.
    int sets = 0;
};

// A control widget of the control library, with its value face.
class Control final : public CKQControlWidget {
public:
    Control(int id, QWidget* parent) : CKQControlWidget(id, parent), value(new ControlValue)
    {
        // Attaches the value face to the widget; `value` is already set by the initialiser list at
        // this point.
        KQSetControlIface(this, value);
    }
    ~Control() override { value->Release(); }
    // The user types a value and the control reports `code`.
    void Edit(double shown, int code)
    {
        // The new value is in place before the signal goes out, because a directly connected slot
        // may read it back during the emit.
        value->shown = shown;
        value->ambiguous = false;
        Q_EMIT controlNotify(code);
    }
    ControlValue* value;
};

// A page site that logs status changes: one entry per call, in order, repeats included.
class Site final : public OneFace<IPropertyPageSite, IID_IPropertyPageSite> {
public:
    STDMETHODIMP OnStatusChange(DWORD flags) override
    {
        statusChanges.push_back(flags);
        return S_OK;
    }
    STDMETHODIMP GetLocaleID(LCID*) override { return E_NOTIMPL; }
    STDMETHODIMP GetPageContainer(IUnknown**) override { return E_NOTIMPL; }
    STDMETHODIMP TranslateAcceleratorW(MSG*) override { return E_NOTIMPL; }

    std::vector<DWORD> statusChanges;
};

} // namespace page_test
