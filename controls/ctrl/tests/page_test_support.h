// Doubles of the property-page tests: edited objects with IDispatch and a
// property-notify connection point, a recording dispatch-undo handler, a
// cross-thread notifier that keeps the latest post per identifier, and a
// test page over two number controls.
#pragma once

#include <ctrl/property_page.h>

#include <tovaline_testing/com_doubles.h>
#include <tovaline_testing/offscreen_app.h>

#include <corbel/anim_undo.h>
#include <corbel/kq_anim.h>
#include <corbel/media_node.h>
#include <corbel/property_page.h>
#include <corbel/undo.h>
#include <platform/resource.h>
#include <wickel/module.h>
#include <wickel/windows.h>

#include <QApplication>
#include <QMimeData>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <cwchar>
#include <cstddef>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <mutex>
#include <string>
#include <vector>

namespace page_test {

// An edited object: properties by DISPID, with gets and puts at a time when asked.
class FakeObject final : public IDispatch,
                         public IConnectionPointContainer,
                         public IConnectionPoint,
                         public IKqPropertyTree,
                         public IKqAnim {
public:
    FakeObject() = default;
    // A VARIANT does not free what it holds when it is destroyed, so strings and references in the
    // map are cleared by hand.
    ~FakeObject()
    {
        for (auto& [id, value] : values)
            VariantClear(&value);
    }
    // The fields decide what the object offers: connection points need hasConnectionPoints, the
    // property tree a nonempty name, and animation the animatable flag. A test can thus build an
    // object that lacks one of them, provided it sets the field before the page asks.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        // Each of the five bases has its own IUnknown. COM wants one identity per object, so
        // IUnknown is always answered through the IDispatch base.
        if (riid == IID_IUnknown || riid == IID_IDispatch)
            *ppv = static_cast<IDispatch*>(this);
        else if (riid == IID_IConnectionPointContainer && hasConnectionPoints)
            *ppv = static_cast<IConnectionPointContainer*>(this);
        else if (riid == IID_IKqPropertyTree && !name.empty())
            *ppv = static_cast<IKqPropertyTree*>(this);
        else if (riid == IID_IKqAnim && animatable)
            *ppv = static_cast<IKqAnim*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    // Does not delete at zero, because the test owns the object. The count starts at 1, so a
    // return to 1 shows that every reference taken was given back.
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    // Stops at the first unknown name, so ids after it stay unwritten. The locale is kept for the
    // test to check.
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) override
    {
        lastLocale = locale;
        for (UINT i = 0; i < count; ++i) {
            auto found = dispidsByName.find(names[i]);
            if (found == dispidsByName.end())
                return DISP_E_UNKNOWNNAME;
            ids[i] = found->second;
        }
        return S_OK;
    }
    STDMETHODIMP Invoke(DISPID member, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                        UINT*) override
    {
        // Held for the whole call, so a get on one thread and a put on another do not meet in the
        // map.
        std::lock_guard hold(lock);
        // A property exists only once it has an entry in the map, for example through SetDouble or
        // SetLong.
        if (!values.count(member))
            return DISP_E_MEMBERNOTFOUND;
        if (flags & DISPATCH_PROPERTYGET) {
            // A single double as argument is a get at that time. Anything else counts as a plain
            // get and is noted as -1.
            lastGetTime = params && params->cArgs == 1 && params->rgvarg[0].vt == VT_R8 ? params->rgvarg[0].dblVal : -1.0;
            return VariantCopy(result, &values[member]);
        }
        // A refused put returns before the counter and the time are touched, so puts counts only
        // those that reached the value.
        if (refusePut == member)
            return E_ACCESSDENIED;
        ++puts;
        // Dispatch arguments are stored last first: a put of a time and a value has the value at
        // index 0 and the time at index 1. With one argument there is no time, noted as -1.
        lastPutTime = params->cArgs == 2 ? params->rgvarg[1].dblVal : -1.0;
        return VariantCopy(&values[member], &params->rgvarg[0]);
    }
    STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
    // The object is its own connection point, so the caller gets another face of it and one more
    // reference. With refuseFind set, the container is offered but the point is not found.
    STDMETHODIMP FindConnectionPoint(REFIID iid, IConnectionPoint** point) override
    {
        if (iid != IID_IPropertyNotifySink || refuseFind)
            return CONNECT_E_NOCONNECTION;
        *point = static_cast<IConnectionPoint*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP GetConnectionInterface(IID*) override { return E_NOTIMPL; }
    STDMETHODIMP GetConnectionPointContainer(IConnectionPointContainer**) override { return E_NOTIMPL; }
    // The reference that QueryInterface adds stays in sink until Unadvise releases it. Cookies
    // count from 1, so 0 is not handed out at first, and a refusal leaves no cookie.
    STDMETHODIMP Advise(IUnknown* sink, DWORD* cookie) override
    {
        if (refuseAdvise)
            return E_FAIL;
        // The parameter hides the member of the same name, hence the explicit this.
        sink->QueryInterface(IID_IPropertyNotifySink, reinterpret_cast<void**>(&this->sink));
        *cookie = ++nextCookie;
        cookies.push_back(*cookie);
        return S_OK;
    }
    // Notes the cookie without comparing it to those handed out, so a test can compare the two
    // lists. A repeated call finds no sink and only adds its cookie.
    STDMETHODIMP Unadvise(DWORD cookie) override
    {
        unadvised.push_back(cookie);
        if (sink) {
            sink->Release();
            sink = nullptr;
        }
        return S_OK;
    }
    STDMETHODIMP EnumConnections(IEnumConnections**) override { return E_NOTIMPL; }
    STDMETHODIMP GetUserName(wchar_t* buffer, ULONG size) override
    {
        std::wcsncpy(buffer, name.c_str(), size);
        return S_OK;
    }
    STDMETHODIMP GetTreeData(tagKQPropTreeNode**, ULONG) override { return E_NOTIMPL; }
    // Animation: keys by DISPID; the state has bit 0x1 on a key and 0x2 when animated.
    STDMETHODIMP SetKey(double time, const DISPID* ids, const double*, ULONG count, KQANIMMODE mode) override
    {
        // The keys of a property are a set of times, so a second key at the same time adds
        // nothing. The values passed in are not kept.
        for (ULONG i = 0; i < count; ++i)
            keys[ids[i]].insert(time);
        lastKeyMode = mode;
        // Counts calls, not keys, and includes those that arrive through RecordingAnimUndo.
        ++directKeys;
        return S_OK;
    }
    // Removing the last key leaves an empty set behind, which GetState and IsAnimated take as not
    // animated.
    STDMETHODIMP RemoveKey(double time, const DISPID* ids, ULONG count, KQANIMMODE) override
    {
        for (ULONG i = 0; i < count; ++i)
            keys[ids[i]].erase(time);
        return S_OK;
    }
    STDMETHODIMP RemoveAnimation(const DISPID* ids, ULONG count) override
    {
        for (ULONG i = 0; i < count; ++i)
            keys.erase(ids[i]);
        return S_OK;
    }
    // Yields 0.5 for each property at any time, whatever the keys or stored values are. The
    // parameter values hides the member here.
    STDMETHODIMP Eval(double, const DISPID*, double* values, ULONG count) override
    {
        for (ULONG i = 0; i < count; ++i)
            values[i] = 0.5;
        return S_OK;
    }
    // Looks for a strictly later key of the first property only. With keys at 1 and 2, time 1
    // gives 2, while time 2 gives S_FALSE and leaves next unwritten.
    STDMETHODIMP NextKey(double time, const DISPID* ids, ULONG, double* next, KQANIMMODE) override
    {
        auto& k = keys[ids[0]];
        auto it = k.upper_bound(time);
        if (it == k.end())
            return S_FALSE;
        *next = *it;
        return S_OK;
    }
    // The counterpart looks strictly earlier: with keys at 1 and 2, lower_bound for 2 finds the
    // key at 2 and the one before it is 1. From 1 there is nothing before, so the result is
    // S_FALSE.
    STDMETHODIMP PrevKey(double time, const DISPID* ids, ULONG, double* prev, KQANIMMODE) override
    {
        auto& k = keys[ids[0]];
        auto it = k.lower_bound(time);
        if (it == k.begin())
            return S_FALSE;
        *prev = *std::prev(it);
        return S_OK;
    }
    STDMETHODIMP FirstKey(const DISPID* ids, ULONG, double* first) override
    {
        // Looking up a property without keys adds an empty set, which reads the same as having
        // none.
        auto& k = keys[ids[0]];
        if (k.empty())
            return S_FALSE;
        *first = *k.begin();
        return S_OK;
    }
    STDMETHODIMP LastKey(const DISPID* ids, ULONG, double* last) override
    {
        auto& k = keys[ids[0]];
        if (k.empty())
            return S_FALSE;
        *last = *k.rbegin();
        return S_OK;
    }
    // With a single key at 2, time 2 gives 3, time 1 gives 2, and a property without keys gives 0.
    // Times must match exactly as doubles.
    STDMETHODIMP GetState(double time, const DISPID* ids, ULONG, ULONG* state, KQANIMMODE) override
    {
        auto& k = keys[ids[0]];
        *state = (k.empty() ? 0u : 0x2u) | (k.count(time) ? 0x1u : 0u);
        return S_OK;
    }
    STDMETHODIMP SetKeyRecursive() override { return E_NOTIMPL; }
    STDMETHODIMP GetFCurve(const DISPID*, IUnknown**, ULONG, BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP GetGlobalTimeSpan(double* start, double* duration) override
    {
        *start = spanStart;
        *duration = spanDuration;
        return S_OK;
    }
    STDMETHODIMP SetCurveType(const DISPID*, ULONG, LONG type) override
    {
        curveType = type;
        return S_OK;
    }
    // S_FALSE is a success code too, so a caller has to compare with S_OK; SUCCEEDED would be true
    // in both cases.
    STDMETHODIMP IsAnimated(const DISPID* ids, ULONG) override { return keys[ids[0]].empty() ? S_FALSE : S_OK; }
    // Every property shares the one source. Its own QueryInterface adds the caller's reference,
    // and without a source the call fails with a null result.
    STDMETHODIMP GetSource(DISPID, REFIID iid, void** out, BOOL) override
    {
        *out = nullptr;
        return source ? source->QueryInterface(iid, out) : E_NOTIMPL;
    }
    STDMETHODIMP SetSource(DISPID, IKQMediaNode*) override { return E_NOTIMPL; }

    // The old value is cleared first because it may own memory; a new entry starts empty, so
    // clearing it does nothing. The sink is not told, so a test that wants a notification has to
    // send it itself.
    void SetDouble(DISPID id, double value)
    {
        VariantClear(&values[id]);
        values[id].vt = VT_R8;
        values[id].dblVal = value;
    }
    void SetLong(DISPID id, LONG value)
    {
        VariantClear(&values[id]);
        values[id].vt = VT_I4;
        values[id].lVal = value;
    }
    // Reads the double without looking at the type, so it suits properties whose value is a VT_R8.
    double Double(DISPID id) { return values[id].dblVal; }

    std::atomic<ULONG> refs{1};
    std::mutex lock;
    std::map<DISPID, VARIANT> values;
    std::wstring name;
    bool animatable = true;
    std::map<DISPID, std::set<double>> keys;
    double spanStart = 0;
    double spanDuration = 10;
    LONG curveType = 0;
    KQANIMMODE lastKeyMode = 0;
    int directKeys = 0;
    std::map<std::wstring, DISPID> dispidsByName;
    LCID lastLocale = 0;
    DISPID refusePut = 0;
    bool hasConnectionPoints = true;
    bool refuseFind = false;
    bool refuseAdvise = false;
    int puts = 0;
    double lastGetTime = 0;
    double lastPutTime = 0;
    IPropertyNotifySink* sink = nullptr;
    IUnknown* source = nullptr; // the animation source of every property (not held)
    DWORD nextCookie = 0;
    std::vector<DWORD> cookies;
    std::vector<DWORD> unadvised;
};

// A completed or open undo event of the recording handler.
struct UndoEvent {
    DISPID dispid;
    ULONG count;
    // Copying the struct copies the VARIANT bit by bit, so just one of the copies may clear it.
    VARIANT value;
    std::wstring name;
    std::map<std::wstring, DISPID> dispidsByName;
    LCID lastLocale = 0;
    std::wstring altName;
    // A time or index of -1 means that the handler was not told one.
    double time = -1;
    LONG index = -1;
};

// Records and applies like the content module's handler: kind 4 holds the
// event open, 1 and 5 apply the newest value to every object and complete it.
class RecordingUndo final : public IKqDispatchUndo {
public:
    STDMETHODIMP QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    // Unlike FakeObject, this double deletes itself when the last reference goes, so it has to be
    // created with new.
    STDMETHODIMP_(ULONG) Release() override
    {
        const ULONG left = --refs;
        if (!left)
            delete this;
        return left;
    }
    // The first call opens an event and fixes its property and objects. While it is open, later
    // calls only replace the value, so recording 1, 2 and 3 ends as one event with 3.
    STDMETHODIMP RecordValue(ULONG count, IDispatch** objects, DISPID dispid, VARIANT* value, LONG) override
    {
        calls.push_back(L"record");
        if (!open) {
            current = UndoEvent{dispid, count, {}, {}, {}};
            VariantInit(&current.value);
            // The objects are kept without a reference and must live until the event closes.
            targets.assign(objects, objects + count);
            open = true;
        }
        return VariantCopy(&current.value, value);
    }
    STDMETHODIMP SetEventAltName(const wchar_t* name) override
    {
        current.altName = name;
        return S_OK;
    }
    STDMETHODIMP SetEventName(const wchar_t* name) override
    {
        current.name = name;
        return S_OK;
    }
    // An open event answers S_FALSE and none answers E_UNEXPECTED, so the caller tells them apart
    // by success or failure, not by comparing with S_OK.
    STDMETHODIMP HasCurrentEvent(LONG) override { return open ? S_FALSE : E_UNEXPECTED; }
    STDMETHODIMP SetEventText(const wchar_t*) override { return S_OK; }
    STDMETHODIMP SetEventFlags(ULONG) override { return S_OK; }
    STDMETHODIMP SetEventTime(double seconds) override
    {
        current.time = seconds;
        return S_OK;
    }
    STDMETHODIMP SetEventIndex(LONG index) override
    {
        current.index = index;
        return S_OK;
    }
    STDMETHODIMP CloseEvent(ULONG kind) override
    {
        // Noted before the check, so calls also shows a close that found no open event.
        calls.push_back(L"close " + std::to_wstring(kind));
        if (!open)
            return E_UNEXPECTED;
        // The event stays open for further values, and nothing is applied yet. Any other kind goes
        // on to apply and complete it.
        if (kind == KQDISPUNDO_HOLD_OPEN)
            return S_OK;
        for (IDispatch* object : targets) {
            // One argument means a put without a time, so FakeObject notes -1 as its put time even
            // if SetEventTime was called.
            DISPPARAMS params{&current.value, nullptr, 1, 0};
            object->Invoke(current.dispid, IID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr);
        }
        // The copy in events takes over the value. Since open becomes false, neither the
        // destructor nor the next RecordValue clears it a second time through current.
        events.push_back(current);
        open = false;
        return S_OK;
    }
    STDMETHODIMP FlushEvents() override
    {
        ++flushes;
        return S_OK;
    }
    STDMETHODIMP OpenGroup(LONG) override { return S_OK; }
    STDMETHODIMP CloseGroup() override { return S_OK; }

    ~RecordingUndo()
    {
        for (UndoEvent& event : events)
            VariantClear(&event.value);
        // The value in current is its own only while the event is open; after a close it belongs
        // to the copy in events.
        if (open)
            VariantClear(&current.value);
    }

    std::atomic<ULONG> refs{1};
    bool open = false;
    UndoEvent current{};
    std::vector<IDispatch*> targets;
    std::vector<UndoEvent> events;
    std::vector<std::wstring> calls;
    int flushes = 0;
};

// Keeps the latest post per sink and identifier until the test flushes on the UI thread.
class RecordingNotifier final : public IKQXThreadNotifier {
public:
    STDMETHODIMP QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override
    {
        const ULONG left = --refs;
        if (!left)
            delete this;
        return left;
    }
    STDMETHODIMP Init() override { return S_OK; }
    STDMETHODIMP Term() override { return S_OK; }
    // The sink and code together are the key, so a second post replaces the data of the first
    // while posts counts both. Nothing is delivered until a flush.
    STDMETHODIMP PostNotification(IKQXThreadNotifySink* sink, ULONG code, void* data, ULONG flags) override
    {
        std::lock_guard hold(lock);
        ++posts;
        lastFlags = flags;
        pending[{sink, code}] = data;
        return S_OK;
    }
    STDMETHODIMP CancelNotification(IKQXThreadNotifySink* sink, ULONG code) override
    {
        std::lock_guard hold(lock);
        pending.erase({sink, code});
        return S_OK;
    }
    // Drops the posts of one sink under every code. Erasing returns the following entry, so the
    // loop never steps on from an erased one.
    STDMETHODIMP CancelSinkNotifications(IKQXThreadNotifySink* sink) override
    {
        std::lock_guard hold(lock);
        for (auto it = pending.begin(); it != pending.end();)
            it = it->first.first == sink ? pending.erase(it) : std::next(it);
        ++cancels;
        return S_OK;
    }
    // Takes all pending posts under the lock but delivers them without it. A sink may therefore
    // post or cancel from Notify, which would otherwise block on the same mutex; what it posts
    // then waits for the next flush.
    STDMETHODIMP FlushNotifications() override
    {
        std::map<std::pair<IKQXThreadNotifySink*, ULONG>, void*> delivering;
        {
            std::lock_guard hold(lock);
            delivering.swap(pending);
        }
        for (auto& [key, data] : delivering) {
            key.first->Notify(key.second, data);
            // The data goes back to its sink only after Notify has used it.
            key.first->ReleaseUserData(data);
        }
        return S_OK;
    }

    std::atomic<ULONG> refs{1};
    std::mutex lock;
    std::map<std::pair<IKQXThreadNotifySink*, ULONG>, void*> pending;
    int posts = 0;
    int cancels = 0;
    ULONG lastFlags = 0;
};

// Keys through the components, with the complex events counted.
class RecordingAnimUndo final : public IKqAnimUndo2 {
public:
    // Answers for its own interface alone, so a request for any other, IUnknown included, fails.
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        *out = nullptr;
        if (iid != IID_IKqAnimUndo2)
            return E_NOINTERFACE;
        *out = static_cast<IKqAnimUndo2*>(this);
        AddRef();
        return S_OK;
    }
    // Only notes the component and its new source, without holding references; the component
    // itself is left as it was.
    STDMETHODIMP ReplaceAnimation(IUnknown* component, double, LONG*, IUnknown* source) override
    {
        calls.push_back(L"replace");
        replaced.push_back({component, source});
        return S_OK;
    }
    STDMETHODIMP RemoveAnimationClassic(IUnknown*, double, LONG*, ULONG) override { return E_NOTIMPL; }
    std::vector<std::pair<IUnknown*, IUnknown*>> replaced;
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override
    {
        const ULONG left = --refs;
        if (!left)
            delete this;
        return left;
    }
    STDMETHODIMP Reserved3() override { return E_NOTIMPL; }
    // Opening and closing are just noted in calls, where their place among the key entries shows
    // what a complex event enclosed.
    STDMETHODIMP OpenComplexEvent() override
    {
        calls.push_back(L"open");
        return S_OK;
    }
    STDMETHODIMP CloseComplexEvent() override
    {
        calls.push_back(L"close");
        return S_OK;
    }
    // Notes the call and then sets the key on the component, so a test can check both the route
    // taken and the key that results. The mode passed on is 1 whatever the caller gave.
    STDMETHODIMP SetKey(IUnknown* component, double time, LONG* ids, double* values, ULONG count, LONG) override
    {
        calls.push_back(L"key");
        return Anim(component)->SetKey(time, ids, values, count, 1);
    }
    STDMETHODIMP RemoveKey(IUnknown* component, double time, LONG* ids, ULONG count, LONG) override
    {
        calls.push_back(L"unkey");
        return Anim(component)->RemoveKey(time, ids, count, 1);
    }
    STDMETHODIMP RemoveAnimation(IUnknown* component, double, LONG* ids, ULONG count) override
    {
        calls.push_back(L"unanimate");
        return Anim(component)->RemoveAnimation(ids, count);
    }
    // The mode goes into the note, as in "auto 2" for mode 2, but the component gets an ordinary
    // key.
    STDMETHODIMP AutoSetKey(IUnknown* component, double time, LONG* ids, double* values, ULONG count, LONG,
                            LONG mode) override
    {
        calls.push_back(L"auto " + std::to_wstring(mode));
        return Anim(component)->SetKey(time, ids, values, count, 1);
    }
    // A plain cast without QueryInterface, so the pointer has to come from the IKqAnim base. The
    // IUnknown that FakeObject hands out belongs to its IDispatch base and would not do here.
    static IKqAnim* Anim(IUnknown* component) { return static_cast<IKqAnim*>(component); }

    std::atomic<ULONG> refs{1};
    std::vector<std::wstring> calls;
};

// An expression node that is only passed around.
class FakeNode final : public IKQMediaNode {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        *out = nullptr;
        if (iid != IID_IUnknown && iid != IID_IKQMediaNode)
            return E_NOINTERFACE;
        *out = static_cast<IKQMediaNode*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    // Never deletes, so the node belongs to the test, which can read from refs whether the
    // references balance.
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP GetInfo(tagKQMEDIANODEINFO*) override { return E_NOTIMPL; }
    STDMETHODIMP FindMediaPort(const wchar_t*, REFIID, void**) override { return E_NOTIMPL; }
    STDMETHODIMP EnumMediaPorts(ULONG, REFIID, IEnumUnknown**) override { return E_NOTIMPL; }
    STDMETHODIMP CreateMediaPort(const wchar_t*, ULONG, ULONG, void**) override { return E_NOTIMPL; }
    STDMETHODIMP DeleteMediaPort(const wchar_t*) override { return E_NOTIMPL; }
    STDMETHODIMP OnConnectMediaPort(IUnknown*) override { return E_NOTIMPL; }
    STDMETHODIMP OnDisconnectMediaPort(IUnknown*) override { return E_NOTIMPL; }
    STDMETHODIMP Validate() override { return E_NOTIMPL; }
    STDMETHODIMP SetDefaults() override { return E_NOTIMPL; }
    std::atomic<ULONG> refs{1};
};

constexpr DISPID kOpacity = 10;
constexpr DISPID kCount = 11;
constexpr DISPID kAngle = 12;
constexpr int kOpacityCtl = 101;
constexpr int kCountCtl = 102;
constexpr int kAngleCtl = 103;
constexpr DISPID kPosition = 13;
constexpr int kPositionCtl = 104;

// The address of the static serves as a handle that is the same on every call and that no other
// object in the process shares.
inline HINSTANCE TestModule()
{
    static int token = 0;
    return &token;
}

class TestPage : public CKqOlePropertyPage {
public:
    TestPage() : CKqOlePropertyPage(200, 500) {}
    CKqControlMap* GetKqControlMap() override { return &s_map; }
    static CKqControlMap* GetBaseKqControlMap() { return &CKqOlePropertyPage::m_KqControlMap; }
    HINSTANCE GetResourceHandle() override { return TestModule(); }
    // Creates one number control per id under the dialog; a further test property needs its
    // control id added to this list.
    void CreateControls(QWidget* dialog) override
    {
        for (int id : {kOpacityCtl, kCountCtl, kAngleCtl, kPositionCtl})
            KQCtlCreateWindow(L"kqnewnumberctrl", L"", KQ_WS_CHILD, id, dialog);
    }
    HRESULT OnOnChanged(long dispid) override
    {
        // No widget is touched off the UI thread.
        EXPECT_EQ(QThread::currentThread(), qApp->thread());
        // A dispid of -1 names no single property in a change notification, so it is left out of
        // the counts. The base runs in either case, so the refresh itself still happens.
        if (dispid != -1)
            ++refreshes[dispid];
        return CKqOlePropertyPage::OnOnChanged(dispid);
    }
    void OnOpacityChanged() { ++handlerCalls; }
    // Only notes the time, so tests can check where a key step would have moved the transport
    // without there being one.
    HRESULT SeekTransport(double seconds) override
    {
        seeks.push_back(seconds);
        return S_OK;
    }
    // A fixed frame of 0.04 seconds, 25 to the second, gives frame steps a known size.
    double OneFrameSeconds() override { return 0.04; }
    // A drag is kept, not run: Qt's drag loop waits for the user.
    HRESULT StartControlDrag(int controlId, QMimeData* data) override
    {
        dragControl = controlId;
        // The page owns the data from here on; a further drag deletes the data of the one before.
        dragged.reset(data);
        return S_OK;
    }
    std::vector<double> seeks;
    int dragControl = 0;
    std::unique_ptr<QMimeData> dragged;

    // Starts at -1, as the count does, so a test whose object holds another value can tell that it
    // was read.
    double m_dOpacity = -1;
    LONG m_lCount = -1;
    int handlerCalls = 0;
    std::map<long, int> refreshes;

    // Static members that are not inline, so a program that uses them needs exactly one definition
    // of each outside the class.
    static const CKqControlMapEntry s_entries[];
    static CKqControlMap s_map;
};

} // namespace page_test
