/*
 * Exercises the small divot controls beside a page's rows: key, curve and expression commands on
 * the animated row, state and reset commands on the user-defined-value row, and drops that replace
 * an animation. Inspect hands the containers to the page and activates it, which creates the
 * controls; a control's signal or a direct call then sends a command through the page to the
 * objects. Recording doubles for undo, hierarchy and transport show what the page did and in which
 * order. The row table is a global that a page may change, so the fixture restores its flag before
 * each test. One further test sends Qt drag events to a registered widget without activating the
 * page.
 */
#include "curve_double.h"
#include "page_doubles.h"

#include <corbel/anim_object.h>
#include <corbel/base_child.h>
#include <corbel/component_hierarchy.h>
#include <corbel/content.h>
#include <corbel/expression_drop_site.h>
#include <corbel/node_queries.h>
#include <corbel/param_def.h>
#include <corbel/udv_hierarchy.h>

#include "pages/page_internal.h"

#include <tovaline_testing/com_doubles.h>
#include <tovaline_testing/hierarchy_double.h>
#include <tovaline_testing/offscreen_app.h>

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

namespace page_divots_test {

using corbel_test::TestCurve;
using page_test::Container;
using platform::ComPtr;

// {6C1A5B40-3E2D-4F4A-9B1C-0D2E3F405161}
DEFINE_GUID(PROP_Level, 0x6C1A5B40, 0x3E2D, 0x4F4A, 0x9B, 0x1C, 0x0D, 0x2E, 0x3F, 0x40, 0x51, 0x61);
// {6C1A5B41-3E2D-4F4A-9B1C-0D2E3F405161}
DEFINE_GUID(PROP_Mix, 0x6C1A5B41, 0x3E2D, 0x4F4A, 0x9B, 0x1C, 0x0D, 0x2E, 0x3F, 0x40, 0x51, 0x61);

// The identifiers tie a row of g_rows to its control: OnInitDialog creates the controls under them
// and the tests look them up by them.
constexpr LONG kLevelId = 3001;
constexpr LONG kMixId = 3002;
// The index the page passes for a row that names no particular element; Udv checks for it.
constexpr ULONG kAnyIndex = 0xFFFFFFFFu;
constexpr double kLargest = std::numeric_limits<double>::max();

// A curve that also finds previous keys, takes a segment kind and can lock its
// keys; as an expression it computes its value and takes no keys from a page.
class KeyCurve final : public TestCurve {
public:
    explicit KeyCurve(double value) : TestCurve(value) {}
    // The expression face is offered only while the flag is set. The pointer given out is really
    // the double-to-double face, so a caller may test for it and release it, but not call
    // expression methods on it.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        // The page only asks whether the face is there.
        if (riid == IID_IKQPropertyExpression && expression) {
            *ppv = static_cast<IKQVarDoubleToDouble2*>(this);
            AddRef();
            return S_OK;
        }
        return TestCurve::QueryInterface(riid, ppv);
    }
    // Counts by walking the keys: t is both the time to search from and the place for the next
    // one, and the walk ends at the first result other than S_OK.
    STDMETHODIMP GetNumKeys(LONG* count) override
    {
        double t = 0.0;
        *count = 0;
        for (HRESULT hr = GetFirstKey(&t); hr == S_OK; hr = GetNextKey(t, &t, 0.0))
            ++*count;
        return S_OK;
    }
    // Keeps overwriting the result until a key is no longer strictly before the given time. With
    // keys at 3, 4 and 7, asking at 5 gives 4, and asking at 4 gives 3. If there is none, the
    // output stays untouched and the result is S_FALSE.
    STDMETHODIMP GetPreviousKey(double at, double* previous, double) override
    {
        double t = 0.0;
        bool found = false;
        for (HRESULT hr = GetFirstKey(&t); hr == S_OK && t < at; hr = GetNextKey(t, &t, 0.0)) {
            *previous = t;
            found = true;
        }
        return found ? S_OK : S_FALSE;
    }
    STDMETHODIMP SetDefaultSegmentType(LONG kind, IUnknown*) override
    {
        segmentKind = kind;
        return S_OK;
    }
    // Answers for the whole curve and ignores the range asked about.
    STDMETHODIMP AreKeysLocked(double, double, BOOL, BOOL, double, BOOL* result) override
    {
        *result = locked;
        return S_OK;
    }

    LONG segmentKind = 0;
    BOOL locked = FALSE;
    bool expression = false;
};

// The faces of a divot control: its value and its properties.
class ControlFaces final : public tovaline_test::OwnedDouble<IKQControlValue, IKQControlProperties> {
public:
    // The output is cleared first, so a refused identifier leaves null behind. IUnknown resolves
    // to the same base each time, as COM identity requires of two faces on one object.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        *ppv = nullptr;
        if (riid == IID_IUnknown || riid == IID_IKQControlValue)
            *ppv = static_cast<IKQControlValue*>(this);
        else if (riid == IID_IKQControlProperties)
            *ppv = static_cast<IKQControlProperties*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP GetWindow(HWND*) override { return E_NOTIMPL; }
    STDMETHODIMP SetFont(HFONT) override { return E_NOTIMPL; }
    STDMETHODIMP GetFont(HFONT*) override { return E_NOTIMPL; }
    // An empty or unconvertible value leaves the shown number as it was, and the call still
    // succeeds.
    STDMETHODIMP SetValue(VARIANT* value) override
    {
        VARIANT asDouble;
        VariantInit(&asDouble);
        if (value->vt != VT_EMPTY && SUCCEEDED(VariantChangeType(&asDouble, value, 0, VT_R8)))
            shown = asDouble.dblVal;
        return S_OK;
    }
    // The type set in the incoming VARIANT chooses the type of the answer; VT_EMPTY means a
    // double. A caller that passes VT_I4 gets the number converted to a long.
    STDMETHODIMP GetValue(VARIANT* value) override
    {
        const VARTYPE asked = value->vt == VT_EMPTY ? static_cast<VARTYPE>(VT_R8) : value->vt;
        VARIANT mine;
        VariantInit(&mine);
        mine.vt = VT_R8;
        mine.dblVal = shown;
        return VariantChangeType(value, &mine, 0, asked);
    }
    // A new map entry is zeroed, which is VT_EMPTY, so clearing it is valid on the first call too.
    // Clearing before the copy frees what an earlier value held.
    STDMETHODIMP SetProperty(REFGUID id, VARIANT* value) override
    {
        VARIANT& held = properties[id];
        VariantClear(&held);
        return VariantCopy(&held, value);
    }
    STDMETHODIMP GetProperty(REFGUID id, VARIANT* value) override
    {
        auto found = properties.find(id);
        if (found == properties.end())
            return E_INVALIDARG;
        return VariantCopy(value, &found->second);
    }
    // The stored VARIANTs are deep copies that can own strings or references, and the map would
    // not free those by itself.
    ~ControlFaces() override
    {
        for (auto& [id, value] : properties)
            VariantClear(&value);
    }

    double shown = 0.0;
    std::map<GUID, VARIANT, page_test::GuidLess> properties;
};

class DivotControl final : public CKQControlWidget {
public:
    // The page reaches a control through the interface registered on the widget, so it is set in
    // the constructor, before a page can look for it.
    DivotControl(int id, QWidget* parent) : CKQControlWidget(id, parent), faces(new ControlFaces)
    {
        KQSetControlIface(this, static_cast<IKQControlValue*>(faces));
    }
    ~DivotControl() override { faces->Release(); }
    // Null means the page never set the property, which differs from setting it to false. The
    // pointer leads into a map entry, so it shows later updates and is good as long as the control
    // exists.
    const VARIANT* Property(REFGUID id) const
    {
        auto found = faces->properties.find(id);
        return found == faces->properties.end() ? nullptr : &found->second;
    }
    ControlFaces* faces;
};

// The animation undo handler: it notes complex events and each event's open.
class AnimationUndo final : public page_test::OneFace<IKQAnimationUndo, IID_IKQAnimationUndo> {
public:
    STDMETHODIMP OpenComplexEvent() override
    {
        calls.push_back(L"begin");
        return S_OK;
    }
    STDMETHODIMP CloseComplexEvent() override
    {
        calls.push_back(L"end");
        return S_OK;
    }
    STDMETHODIMP SetEventAltName(tagKqUndoEvent*, const wchar_t*) override { return S_OK; }
    STDMETHODIMP SetEventName(tagKqUndoEvent*, const wchar_t*) override { return S_OK; }
    STDMETHODIMP SetEventFlags(tagKqUndoEvent*, ULONG) override { return S_OK; }
    STDMETHODIMP CloseEvent(tagKqUndoEvent*) override { return S_OK; }
    STDMETHODIMP CancelEvent(tagKqUndoEvent*) override { return S_OK; }
    STDMETHODIMP FlushEvents() override { return S_OK; }
    // Notes how many animations the event covers, so the tests can tell one event per object from
    // one event for all of them.
    STDMETHODIMP OpenEvent(ULONG count, IKQAnimation**, REFGUID, const KQPARAMS*, tagKqUndoEvent** out) override
    {
        calls.push_back(L"event " + std::to_wstring(count));
        *out = &event;
        return S_OK;
    }

    // Matches the whole text, so "event 1" does not count "event 10".
    long Count(const std::wstring& call) const { return std::count(calls.begin(), calls.end(), call); }

    tagKqUndoEvent event{};
    std::vector<std::wstring> calls;
};

// A user-defined-value hierarchy that notes what the page asks of it.
class Udv final : public page_test::OneFace<IKQUIUDV, IID_IKQUIUDV> {
public:
    // Checks that the page asks for the divot row's property and without a particular index, then
    // answers with the state the test chose.
    STDMETHODIMP GetUDVState(REFGUID id, ULONG index, USHORT* out) override
    {
        EXPECT_EQ(id, PROP_Mix);
        EXPECT_EQ(index, kAnyIndex);
        *out = state;
        return S_OK;
    }
    // Adds " index" only when a real index was passed. An expected text such as "set 4 undo"
    // therefore also proves that the page named none.
    STDMETHODIMP SetUDVState(REFGUID, ULONG index, USHORT value, BOOL undo) override
    {
        calls.push_back(L"set " + std::to_wstring(value) + (undo ? L" undo" : L"") +
                        (index == kAnyIndex ? L"" : L" index"));
        return S_OK;
    }
    STDMETHODIMP InvalidateCachedUDVState(REFGUID, ULONG) override { return S_OK; }
    STDMETHODIMP ResetToDefault(REFGUID, ULONG, BOOL undo) override
    {
        calls.push_back(std::wstring(L"reset") + (undo ? L" undo" : L""));
        return S_OK;
    }
    // Cuts the time to whole seconds for the record, so tests should pick times whose local values
    // are whole.
    STDMETHODIMP ResetToDefaultAtTime(REFGUID, ULONG, double time, BOOL undo) override
    {
        calls.push_back(L"reset at " + std::to_wstring(static_cast<int>(time)) + (undo ? L" undo" : L""));
        return S_OK;
    }
    STDMETHODIMP Advise(IKqNotifySink*) override { return S_OK; }
    STDMETHODIMP Unadvise(IKqNotifySink*) override { return S_OK; }

    // Changed by the tests alone: SetUDVState records its call but does not store the new state.
    USHORT state = KQUDV_DEFAULT;
    std::vector<std::wstring> calls;
};

// The paint effect, whose children are the page's own objects.
class PaintEffect final : public page_test::OneFace<IPersist, IID_IPersist> {
public:
    // The comma operator stores the class identifier and then yields S_OK as the result.
    STDMETHODIMP GetClassID(CLSID* clsid) override { return *clsid = CLSID_KQPaintEffect, S_OK; }
};

// A container with a component hierarchy: its root holds the user-defined
// values when it has them, and its rows have default values when it says so.
// With a paint effect for parent it is one of the page's own objects.
class HierarchyContainer final : public Container,
                                 public tovaline_test::HierarchyStub,
                                 public IKQPropComponent,
                                 public IKQChild {
public:
    // IKQChild is offered only with a paint effect set, which is how a page can tell its own
    // objects from others. The references are counted in Container, whichever face is asked for.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IKQChild && paint)
            *ppv = static_cast<IKQChild*>(this);
        else if (riid == IID_IKQComponentHierarchy)
            *ppv = static_cast<IKQComponentHierarchy*>(this);
        else if (riid == IID_IKQPropComponent)
            *ppv = static_cast<IKQPropComponent*>(this);
        else
            return Container::QueryInterface(riid, ppv);
        Container::AddRef();
        return S_OK;
    }
    // Several bases declare these two methods; forwarding both gives the object one count for all
    // its faces.
    STDMETHODIMP_(ULONG) AddRef() override { return Container::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return Container::Release(); }

    STDMETHODIMP GetComponent(REFGUID, ULONG index, tagKQComponent* out) override
    {
        // Rows of these containers are found by index 0 only.
        if (index != 0)
            return E_INVALIDARG;
        *out = tagKQComponent{};
        out->kind = kRow;
        return S_OK;
    }
    STDMETHODIMP GetPropertyID(const tagKQComponent&, GUID*, ULONG*) override { return E_NOTIMPL; }

    STDMETHODIMP SetParent(IUnknown*) override { return E_NOTIMPL; }
    // Uses paint without a null check, because QueryInterface hands out this face only while paint
    // is set. The output is cleared first for identifiers other than IPersist.
    STDMETHODIMP GetParent(REFIID riid, IUnknown** parent) override
    {
        *parent = nullptr;
        return riid == IID_IPersist ? paint->QueryInterface(riid, reinterpret_cast<void**>(parent)) : E_NOINTERFACE;
    }

    STDMETHODIMP GetRootComponent(tagKQComponent* root) override
    {
        *root = tagKQComponent{};
        root->kind = kRoot;
        return S_OK;
    }
    // The VARIANT works both ways: it arrives holding the class identifier of the wanted hierarchy
    // and leaves holding the hierarchy. The identifier has to be compared before the value is
    // overwritten. The added reference belongs to the caller.
    STDMETHODIMP GetComponentAttribute(const tagKQComponent& component, REFGUID attribute, KQVARIANT* value) override
    {
        if (attribute == KQATTR_UDVHierarchy && component.kind == kRoot && udv && value->vt == VT_KQGUID &&
            value->guid == CLSID_KQUDVHierarchy) {
            value->vt = VT_UNKNOWN;
            value->punkVal = udv;
            udv->AddRef();
            return S_OK;
        }
        // The result code alone says whether the row has a default; the value is not filled in.
        if (attribute == KQATTR_DefaultValue && component.kind == kRow)
            return hasDefaults ? S_OK : S_FALSE;
        return E_FAIL;
    }
    using Container::Advise;
    using Container::Unadvise;

    ~HierarchyContainer() override
    {
        if (udv)
            udv->Release();
        if (paint)
            paint->Release();
    }

    Udv* udv = nullptr;           // one reference
    PaintEffect* paint = nullptr; // one reference
    bool hasDefaults = true;

private:
    // GetRootComponent and GetComponent stamp these kinds into a component, and
    // GetComponentAttribute reads them back to tell root from row.
    static constexpr BYTE kRoot = 1;
    static constexpr BYTE kRow = 2;
};

// The address of a static gives a non-null handle that no other object shares, without loading a
// module.
HINSTANCE PageModule()
{
    static int anchor;
    return reinterpret_cast<HINSTANCE>(&anchor);
}

// The tests address the rows by position: 0 is the animated one, 1 the one with the
// user-defined-value divot.
CKQPPGControlMapEntry g_rows[] = {
    CKQPPGControlMapEntry(PROP_Level, VT_R8, -1, VT_R8, kLevelId, nullptr, 0, KQPPG_ANIMATED),
    CKQPPGControlMapEntry(PROP_Mix, VT_R8, -1, VT_R8, kMixId, nullptr, 0, KQPPG_UDVDIVOT),
    CKQPPGControlMapEntry(),
};
CKQPPGControlMap g_map(nullptr, 0, &CKQBasePropertyPage::m_ControlMap, g_rows);

class DivotPage final : public CKQPropertyPage {
public:
    DivotPage() : CKQPropertyPage(500, 600) {}
    ~DivotPage() override
    {
        undo->Release();
        attributes->Release();
    }
    HINSTANCE GetResourceInstance() override { return PageModule(); }
    CKQPPGControlMap* GetControlMap() override
    {
        g_map.Initialize();
        return &g_map;
    }
    // The controls are created before the base class runs, so that it can find them by identifier.
    // The dialog is their Qt parent and deletes them; the map only borrows them.
    BOOL OnInitDialog() override
    {
        for (LONG id : {kLevelId, kMixId})
            controls[id] = new DivotControl(id, static_cast<QWidget*>(GetHDialog()));
        return CKQPropertyPage::OnInitDialog();
    }
    // Serves two separate handlers: animation commands are checked through undo,
    // user-defined-value commands through attributes.
    HRESULT GetUndoHandler(REFIID riid, void** out) override
    {
        if (riid == IID_IKQAnimationUndo)
            return undo->QueryInterface(riid, out);
        if (riid == IID_IKQAttributeUndo)
            return attributes->QueryInterface(riid, out);
        return E_FAIL;
    }
    // The first object starts 1 s into the timeline, the second 2 s.
    HRESULT ConvertToLocalTime(double* time, IUnknown* object) override
    {
        *time -= object == first ? 1.0 : 2.0;
        return S_OK;
    }
    // Records the target instead of moving a transport, so page time changes only through SetTime.
    HRESULT SeekTransport(double seconds) override
    {
        seeks.push_back(seconds);
        return S_OK;
    }
    BOOL IsAutokey() override { return autoKey; }
    // Feeds the time in through the page's transport sink, so the page learns of it by
    // notification. The time here is page time; local times come from ConvertToLocalTime.
    void SetTime(double seconds)
    {
        tagKQTIME time{seconds, 1.0, KQTF_SECONDS};
        TransportSinkFace()->TransportNotify(0, 0.0, &time);
    }
    // The control's notification, as the control library sends it.
    void Notify(LONG id, int code) { Q_EMIT controls.at(id)->controlNotify(code); }

    std::map<LONG, DivotControl*> controls;
    AnimationUndo* undo = new AnimationUndo;
    page_test::AttributeUndo* attributes = new page_test::AttributeUndo;
    // Compared by address in ConvertToLocalTime, so Inspect takes it from the page's list rather
    // than from a or b.
    IUnknown* first = nullptr;
    std::vector<double> seeks;
    BOOL autoKey = FALSE;
};

class PageDivots : public tovaline_test::OffscreenApplicationTest {
protected:
    void SetUp() override
    {
        OffscreenApplicationTest::SetUp();
        // The row table outlives each test, and a page can clear this flag in it. Without the
        // reset, a later test would find the second row without its divot.
        g_rows[1].m_dwFlags = KQPPG_UDVDIVOT;
        for (HierarchyContainer* object : {a, b}) {
            object->values[PROP_Mix] = 1.0;
            object->udv = new Udv;
        }
        a->values[PROP_Level] = 0.25;
        b->values[PROP_Level] = 0.75;
        // The containers take over the curves' first references, so the tests do not release ca
        // and cb. The plain values above equal the curves' starting values.
        a->curves[PROP_Level] = static_cast<IKQVarDoubleToDouble2*>(ca);
        b->curves[PROP_Level] = static_cast<IKQVarDoubleToDouble2*>(cb);
    }
    void TearDown() override
    {
        // Deactivated while the page still exists, then released, then the objects go. This also
        // runs after the drag-event test, which never activates the page.
        page->Deactivate();
        page->Release();
        a->Release();
        b->Release();
        OffscreenApplicationTest::TearDown();
    }
    // The order matters: SetObjects builds the list that first is read from, and first is in place
    // before Activate can ask for local times. Undo calls recorded during activation are dropped,
    // so tests see only their own commands. A failed ASSERT leaves this helper, not the calling
    // test.
    void Inspect(std::vector<HierarchyContainer*> objects)
    {
        std::vector<IUnknown*> list;
        for (HierarchyContainer* object : objects)
            list.push_back(static_cast<IKQProperties*>(object));
        ASSERT_EQ(page->SetObjects(static_cast<ULONG>(list.size()), list.data()), S_OK);
        page->first = page->GetListOfInspectedObjects()[0];
        const RECT rect{0, 0, 200, 100};
        ASSERT_EQ(page->Activate(nullptr, &rect, FALSE), S_OK);
        page->undo->calls.clear();
    }
    // Usable only after Inspect, because the controls come into being during activation; an
    // unknown identifier throws.
    DivotControl* Control(LONG id) { return page->controls.at(id); }

    HierarchyContainer* a = new HierarchyContainer;
    HierarchyContainer* b = new HierarchyContainer;
    KeyCurve* ca = new KeyCurve(0.25);
    KeyCurve* cb = new KeyCurve(0.75);
    DivotPage* page = new DivotPage;
};

TEST_F(PageDivots, KeyAndCurveCommandsActOnEveryObjectInsideOneComplexEvent)
{
    Inspect({a, b});
    page->SetTime(5.0);
    page->Notify(kLevelId, KQCTLN_ANIM_SETKEY);
    // Each object keys its own value; each key is an undo event inside the command's one.
    EXPECT_EQ(ca->IsKeyAt(5.0, 0.0), S_OK);
    // The key lands at page time 5.0 on both curves, without the per-object offset, and the second
    // curve keeps its own 0.75 rather than the first one's 0.25.
    EXPECT_EQ(cb->ValueAt(5.0), 0.75);
    EXPECT_EQ(page->undo->calls.front(), L"begin");
    EXPECT_EQ(page->undo->calls.back(), L"end");
    // One event per object, both between the "begin" and "end" of the command, so a single undo
    // can cover the pair.
    EXPECT_EQ(page->undo->Count(L"event 1"), 2);

    CKQPPGControlMapEntry* level = &g_rows[0];
    ASSERT_EQ(page->UpdateAnimDivotState(level), S_OK);
    const VARIANT* state = Control(kLevelId)->Property(KQCTLPROP_AnimDivotState);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->vt, VT_I4);
    // Tests one bit instead of the whole number, because other bits of the state may be set at the
    // same time.
    EXPECT_TRUE(state->lVal & KQANIMSTATE_KEY);

    page->Notify(kLevelId, KQCTLN_ANIM_CURVE2);
    EXPECT_EQ(ca->segmentKind, 2);
    EXPECT_EQ(cb->segmentKind, 2);

    // Cleared so that the first and last entries below belong to the remove command alone.
    page->undo->calls.clear();
    page->Notify(kLevelId, KQCTLN_ANIM_REMOVEKEY);
    EXPECT_EQ(ca->IsKeyAt(5.0, 0.0), S_FALSE);
    EXPECT_EQ(cb->IsKeyAt(5.0, 0.0), S_FALSE);
    EXPECT_EQ(page->undo->calls.front(), L"begin");
    EXPECT_EQ(page->undo->calls.back(), L"end");
    ASSERT_EQ(page->UpdateAnimDivotState(level), S_OK);
    EXPECT_FALSE(Control(kLevelId)->Property(KQCTLPROP_AnimDivotState)->lVal & KQANIMSTATE_KEY);

    // A row without animation objects has nothing to key.
    EXPECT_EQ(page->OnKQAnimDivotControlNotify(&g_rows[1], KQCTLN_ANIM_SETKEY), E_FAIL);
    EXPECT_EQ(page->UpdateAnimDivotState(&g_rows[1]), S_FALSE);
}

TEST_F(PageDivots, RemovingAnAnimationWithLockedKeysAsksFirst)
{
    Inspect({a, b});
    page->SetTime(2.0);
    for (KeyCurve* curve : {ca, cb}) {
        curve->SetKey(1.0, 0.1, 0.0, nullptr);
        curve->SetKey(3.0, 0.3, 0.0, nullptr);
    }
    // Only the second curve is locked; one locked curve is enough to raise the question for all
    // the objects.
    cb->locked = TRUE;
    std::wstring asked;
    // Armed before the command, because the message box is modal and the call does not return
    // until it has been answered.
    tovaline_test::WhenModalShown<QMessageBox>([&](QMessageBox& box) {
        asked = box.text().toStdWString();
        box.button(QMessageBox::Cancel)->click();
    });
    EXPECT_EQ(page->OnKQAnimDivotControlNotify(&g_rows[0], KQCTLN_ANIM_REMOVEANIMATION), S_OK);
    EXPECT_EQ(asked, L"Deleting this animation will also delete all locked keys.\nDo you want to continue?");
    // Cancelling counts as success and keeps both animations, including the one without locked
    // keys. The complex event is still opened and closed, with nothing inside.
    EXPECT_EQ(a->curves.count(PROP_Level), 1u);
    EXPECT_EQ(b->curves.count(PROP_Level), 1u);
    EXPECT_EQ(page->undo->calls, (std::vector<std::wstring>{L"begin", L"end"}));

    tovaline_test::WhenModalShown<QMessageBox>([](QMessageBox& box) { box.button(QMessageBox::Ok)->click(); });
    EXPECT_EQ(page->OnKQAnimDivotControlNotify(&g_rows[0], KQCTLN_ANIM_REMOVEANIMATION), S_OK);
    // Every object keeps the value it had at the page time as a constant.
    EXPECT_EQ(a->curves.count(PROP_Level), 0u);
    EXPECT_EQ(b->curves.count(PROP_Level), 0u);
    // Page time 2.0 lies halfway between the keys at 1.0 and 3.0, so each curve gives 0.1 + (0.3 -
    // 0.1) / 2 = 0.2, and that becomes the constant.
    EXPECT_DOUBLE_EQ(a->values[PROP_Level], 0.2);
    EXPECT_DOUBLE_EQ(b->values[PROP_Level], 0.2);
}

TEST_F(PageDivots, GoingToKeysSeeksWithinTheObjectsSpans)
{
    // With the start at 1 s on the page's timeline, a length of 10 s puts the end at 11 s.
    a->duration = 10.0;
    Inspect({a});
    page->SetTime(5.0);
    double frame = 0.0;
    // Queried instead of written as a number, so the expected last frame follows the content
    // settings.
    KQContentGetFrameDurationInSeconds(&frame);
    ASSERT_GT(frame, 0.0);

    // Without keys: the first key is the object's start on the page's
    // timeline (its offset, 1 s), the last one frame before its end.
    struct Case {
        LONG code;
        double expected;
    };
    for (const Case& c : {Case{KQCTLN_ANIM_FIRSTKEY, 1.0}, Case{KQCTLN_ANIM_PREVKEY, 1.0},
                          Case{KQCTLN_ANIM_LASTKEY, 11.0 - frame}, Case{KQCTLN_ANIM_NEXTKEY, 11.0 - frame}}) {
        page->seeks.clear();
        EXPECT_EQ(page->OnKQAnimDivotControlNotify(&g_rows[0], c.code), S_OK) << c.code;
        ASSERT_EQ(page->seeks.size(), 1u) << c.code;
        EXPECT_NEAR(page->seeks[0], c.expected, 1e-9) << c.code;
    }

    // From page time 5.0 the previous key is 4.0 and the next is 7.0. Next and last then coincide,
    // since 7.0 is the only key after the page time.
    ca->SetKey(3.0, 0.1, 0.0, nullptr);
    ca->SetKey(4.0, 0.2, 0.0, nullptr);
    ca->SetKey(7.0, 0.3, 0.0, nullptr);
    for (const Case& c : {Case{KQCTLN_ANIM_FIRSTKEY, 3.0}, Case{KQCTLN_ANIM_PREVKEY, 4.0},
                          Case{KQCTLN_ANIM_NEXTKEY, 7.0}, Case{KQCTLN_ANIM_LASTKEY, 7.0}}) {
        page->seeks.clear();
        EXPECT_EQ(page->OnKQAnimDivotControlNotify(&g_rows[0], c.code), S_OK) << c.code;
        ASSERT_EQ(page->seeks.size(), 1u) << c.code;
        EXPECT_NEAR(page->seeks[0], c.expected, 1e-9) << c.code;
    }
}

TEST_F(PageDivots, TheEarliestFirstKeyOfTwoObjectsWinsAndNoObjectIsSoughtBeforeItsStart)
{
    Inspect({a, b});
    page->SetTime(0.5);
    ca->SetKey(6.0, 0.1, 0.0, nullptr);
    cb->SetKey(4.0, 0.1, 0.0, nullptr);
    ASSERT_EQ(page->OnKQAnimDivotControlNotify(&g_rows[0], KQCTLN_ANIM_FIRSTKEY), S_OK);
    // The first keys are at 6.0 and 4.0. The smaller wins although it belongs to the second
    // object.
    EXPECT_EQ(page->seeks, std::vector<double>{4.0});

    // The objects start 1 s and 2 s into the timeline: a seek goes to the later start.
    page->seeks.clear();
    // A target of -3.0 is before both starts, 1.0 and 2.0. It is raised to 2.0, the later one,
    // where neither object is before its start.
    ASSERT_EQ(page->SeekWithinBounderyTime(&g_rows[0], -3.0), S_OK);
    EXPECT_EQ(page->seeks, std::vector<double>{2.0});
    // Objects without a span have no end to go to: the transport is not sent past its range.
    page->seeks.clear();
    // The call succeeds but sends no seek, so an unlimited end is not passed on as a time.
    ASSERT_EQ(page->SeekWithinBounderyTime(&g_rows[0], kLargest), S_OK);
    EXPECT_TRUE(page->seeks.empty());
    EXPECT_EQ(page->SeekWithinBounderyTime(&g_rows[1], 1.0), E_FAIL);
}

TEST_F(PageDivots, AnExpressionThatComputesTheValueTakesNoKeyFromThePage)
{
    // Set before Inspect, so the expression face is already there when the page first looks at the
    // curve.
    ca->expression = true;
    Inspect({a});
    page->autoKey = TRUE;
    // Auto-key is on, so an ordinary curve would be keyed here. The call reports success, yet
    // neither the curve nor the plain value changes and no undo event is opened.
    ASSERT_EQ(page->SetAnimatedPropertyDouble(PROP_Level, 0.9, CKQBasePropertyPage::UNDO_SINGLE, 3.0), S_OK);
    EXPECT_EQ(ca->keySets, 0);
    EXPECT_EQ(a->writes, 0);
    EXPECT_TRUE(page->undo->calls.empty());
}

TEST_F(PageDivots, AFailedNewExpressionStillClosesItsComplexEvent)
{
    Inspect({a});
    // No expression class is registered here.
    EXPECT_TRUE(FAILED(page->OnKQAnimDivotControlNotify(&g_rows[0], KQCTLN_ANIM_NEWEXPRESSION)));
    // The end must follow even on failure, or later edits would fall into an event left open.
    EXPECT_EQ(page->undo->calls, (std::vector<std::wstring>{L"begin", L"end"}));
    // The two casts lead to the same IUnknown base that SetUp stored; the old animation must still
    // be in place.
    EXPECT_EQ(a->curves.at(PROP_Level), static_cast<IUnknown*>(static_cast<IKQVarDoubleToDouble2*>(ca)));
}

TEST_F(PageDivots, ObjectsOfAnotherApplicationTakeNoDropsAndMarkTheDivot)
{
    Inspect({a, b});
    EXPECT_FALSE(Control(kLevelId)->acceptDrops());
    ASSERT_EQ(page->UpdateAnimDivotState(&g_rows[0]), S_OK);
    // Compares with the whole mask, because both bits have to be set; a plain non-zero test would
    // pass with one.
    EXPECT_EQ(Control(kLevelId)->Property(KQCTLPROP_AnimDivotState)->lVal & 0x18000000, 0x18000000);
}

TEST_F(PageDivots, AnimatedControlsTakeDropsThatReplaceTheirObjectsAnimation)
{
    // Set before Inspect, since the page asks for the parent when it decides about drops. Each
    // container takes over the reference.
    a->paint = new PaintEffect;
    b->paint = new PaintEffect;
    Inspect({a, b});
    EXPECT_TRUE(Control(kLevelId)->acceptDrops());
    // Belonging to the page is not enough: this row is not animated, so its control takes no
    // drops.
    EXPECT_FALSE(Control(kMixId)->acceptDrops());
    ASSERT_EQ(page->UpdateAnimDivotState(&g_rows[0]), S_OK);
    EXPECT_EQ(Control(kLevelId)->Property(KQCTLPROP_AnimDivotState)->lVal & 0x18000000, 0);

    ComPtr<IDropTarget> target;
    ASSERT_EQ(KQPageCreateDropSite(page, PROP_Level, target.put()), S_OK);
    ComPtr<IUnknown> unknown;
    // Goes through IUnknown to reach the concrete class, whose target methods are not part of
    // IDropTarget.
    ASSERT_EQ(target->QueryInterface(IID_IUnknown, unknown.put_void()), S_OK);
    auto* site = dynamic_cast<CKQExpressionDropSite*>(unknown.get());
    ASSERT_NE(site, nullptr);
    // One target per inspected object, in list order. Index 2 is therefore the first one out of
    // range, and index 1 is b.
    EXPECT_EQ(site->GetNumTargets(), 2u);
    ComPtr<IUnknown> none;
    EXPECT_EQ(site->GetTargetRoot(2, IID_IUnknown, none.put_void()), E_UNEXPECTED);
    ComPtr<IKQVarDoubleToDouble2> current;
    EXPECT_EQ(site->GetTargetSource(1, IID_IKQVarDoubleToDouble2, current.put_void()), S_OK);
    EXPECT_EQ(current.get(), static_cast<IKQVarDoubleToDouble2*>(cb));

    auto* dropped = new KeyCurve(0.5);
    // Replaces the animation of one target only: b takes the dropped curve while a keeps its own,
    // all inside one complex event.
    ASSERT_EQ(site->SetTargetSource(1, dropped->Node()), S_OK);
    EXPECT_EQ(b->curves.at(PROP_Level), static_cast<IUnknown*>(dropped->Node()));
    EXPECT_EQ(a->curves.at(PROP_Level), static_cast<IUnknown*>(static_cast<IKQVarDoubleToDouble2*>(ca)));
    EXPECT_EQ(page->undo->calls, (std::vector<std::wstring>{L"begin", L"event 1", L"end"}));
    dropped->Release();
}

// A drop target that notes the calls Qt's drag events become.
class NotingTarget final : public page_test::OneFace<IDropTarget, IID_IDropTarget> {
public:
    // Puts the text of the data into the record, so the test sees that Qt's payload arrives and
    // not just that a call was made.
    STDMETHODIMP DragEnter(const QMimeData* data, DWORD, POINTL, DWORD* effect) override
    {
        calls.push_back("enter " + data->text().toStdString());
        *effect = answer;
        return S_OK;
    }
    STDMETHODIMP DragOver(DWORD, POINTL, DWORD* effect) override
    {
        calls.push_back("over");
        *effect = answer;
        return S_OK;
    }
    STDMETHODIMP DragLeave() override
    {
        calls.push_back("leave");
        return S_OK;
    }
    STDMETHODIMP Drop(const QMimeData* data, DWORD, POINTL, DWORD* effect) override
    {
        calls.push_back("drop " + data->text().toStdString());
        *effect = answer;
        return S_OK;
    }
    // The effect reported for each drag call. The test changes it between events to see an
    // accepted and a refused one.
    DWORD answer = DROPEFFECT_LINK;
    std::vector<std::string> calls;
};

TEST_F(PageDivots, ARegisteredWidgetHandsItsDragEventsToItsDropTarget)
{
    QWidget widget;
    auto* target = new NotingTarget;
    const HWND window = &widget;
    // The first registration makes the widget accept drops. A second one on the same window and
    // one on a null window are refused with different codes.
    ASSERT_EQ(RegisterDragDrop(window, target), S_OK);
    EXPECT_EQ(RegisterDragDrop(window, target), DRAGDROP_E_ALREADYREGISTERED);
    EXPECT_EQ(RegisterDragDrop(nullptr, target), DRAGDROP_E_INVALIDHWND);
    EXPECT_TRUE(widget.acceptDrops());

    QMimeData data;
    data.setText(QStringLiteral("curve"));
    // The event offers copy and link while the target answers link, so link has to come back as
    // the drop action.
    QDragEnterEvent enter(QPoint(1, 1), Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_EQ(enter.dropAction(), Qt::LinkAction);
    // With no effect, the drop still reaches the target but must leave the event unaccepted, so
    // the source learns that nothing was taken.
    target->answer = DROPEFFECT_NONE;
    QDropEvent drop(QPointF(1, 1), Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &drop);
    EXPECT_FALSE(drop.isAccepted());
    EXPECT_EQ(target->calls, (std::vector<std::string>{"enter curve", "drop curve"}));

    // Revoked, the widget lets its target go and takes no drops.
    const ULONG held = page_test::RefsOf(target);
    // Comparing with the count taken just before shows that exactly one reference is given back,
    // whatever the registration holds.
    EXPECT_EQ(RevokeDragDrop(window), S_OK);
    EXPECT_EQ(page_test::RefsOf(target), held - 1);
    EXPECT_FALSE(widget.acceptDrops());
    EXPECT_EQ(RevokeDragDrop(window), DRAGDROP_E_NOTREGISTERED);
    target->Release();
}

TEST_F(PageDivots, TheUserDefinedValueDivotShowsTheObjectsStatesAndReachesEveryObject)
{
    a->udv->state = KQUDV_DEFAULT;
    b->udv->state = KQUDV_USE_DEFAULT;
    Inspect({a, b});
    const VARIANT* has = Control(kMixId)->Property(KQCTLPROP_HasUDVDivot);
    ASSERT_NE(has, nullptr);
    EXPECT_EQ(has->boolVal, VARIANT_TRUE);
    // One object at its default and one marked: the row shows the mark.
    EXPECT_EQ(page->GetUDVState(&g_rows[1]), KQUDV_USE_DEFAULT);
    // A changed object outranks one marked to use its default, so the row shows KQUDV_CHANGED
    // although the other state has not moved.
    a->udv->state = KQUDV_CHANGED;
    EXPECT_EQ(page->GetUDVState(&g_rows[1]), KQUDV_CHANGED);

    page->SetTime(5.0);
    // Four commands go through the control's signal and the fifth straight to the handler, five in
    // all, which the opened and closed counts below have to match.
    for (LONG code : {KQCTLN_UDV_USECHANGED, KQCTLN_UDV_USEDEFAULT, KQCTLN_UDV_RESET, KQCTLN_UDV_RESETATTIME})
        page->Notify(kMixId, code);
    EXPECT_EQ(page->OnDSUDVDivotControlNotify(&g_rows[1], KQCTLN_UDV_DROPMARKS), S_OK);
    // Each object at its own local time; two objects make one complex event per command.
    EXPECT_EQ(a->udv->calls, (std::vector<std::wstring>{L"set 4 undo", L"set 2 undo", L"reset undo", L"reset at 4 undo",
                                                        L"set 8 undo"}));
    // Page time 5.0 is 4.0 for the first object and 3.0 for the second, after offsets of 1 s and 2
    // s.
    EXPECT_EQ(b->udv->calls.at(3), L"reset at 3 undo");
    EXPECT_EQ(page->attributes->opened, 5);
    EXPECT_EQ(page->attributes->closed, 5);
    const VARIANT* state = Control(kMixId)->Property(KQCTLPROP_UDVDivotState);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->vt, VT_I2);
    // Still the changed state after all the commands, because the Udv double does not store what
    // SetUDVState is given.
    EXPECT_EQ(state->iVal, KQUDV_CHANGED);
}

TEST_F(PageDivots, ARowWhoseObjectsHaveNoDefaultsLosesItsDivotForLaterPages)
{
    // Set before Inspect, because the page looks for defaults while it sets up the row.
    a->hasDefaults = false;
    Inspect({a});
    EXPECT_EQ(Control(kMixId)->Property(KQCTLPROP_HasUDVDivot), nullptr);
    // The flag is cleared in the shared table, not in a copy held by the page, which is why it
    // also holds for later pages.
    EXPECT_EQ(g_rows[1].m_dwFlags & KQPPG_UDVDIVOT, 0u);
}

TEST_F(PageDivots, WithoutHierarchiesTheDivotIsEmptyAndTriedAgainLater)
{
    // The container owned this reference; the pointer is set to null so that its destructor does
    // not release it again.
    a->udv->Release();
    a->udv = nullptr;
    Inspect({a, b});
    EXPECT_EQ(page->GetUDVHierarchy(), nullptr);
    EXPECT_EQ(page->GetUDVState(&g_rows[1]), KQUDV_NONE);
    EXPECT_EQ(page->ResetPropertyToDefaultValue(&g_rows[1], nullptr), E_UNEXPECTED);
    // One object without a hierarchy stops the command for both, so b is not reset on its own.
    EXPECT_TRUE(b->udv->calls.empty());

    a->udv = new Udv;
    // The earlier miss is not remembered: the page asks again and finds the hierarchy without a
    // new SetObjects.
    ASSERT_NE(page->GetUDVHierarchy(), nullptr);
    EXPECT_EQ(page->ResetPropertyToDefaultValue(&g_rows[1], nullptr), S_OK);
    EXPECT_EQ(b->udv->calls, std::vector<std::wstring>{L"reset undo"});
}

TEST_F(PageDivots, SeveralObjectsHaveNoOneExpressionToInspect)
{
    Inspect({a, b});
    std::wstring text, caption;
    // The box is read and closed from the callback, as Notify does not return while it is open.
    // The strings are compared after that.
    tovaline_test::WhenModalShown<QMessageBox>([&](QMessageBox& box) {
        text = box.text().toStdWString();
        caption = box.windowTitle().toStdWString();
        box.close();
    });
    page->Notify(kLevelId, KQCTLN_ANIM_INSPECTEXPRESSION);
    EXPECT_EQ(text, L"Can't edit multiple expressions");
    EXPECT_EQ(caption, L"Inspecting Multiple Objects");
}

} // namespace page_divots_test
