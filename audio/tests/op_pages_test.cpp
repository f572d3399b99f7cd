// The EQ, gain and fade pages on the offscreen platform: their controls show
// the operators' properties, edits reach every selected operator as undoable
// changes, and the pages answer as property pages (info, dirty state, apply).
#include "audio_graph_support.h"
#include "eq_op.h"
#include "level_ops.h"
#include "pages/op_pages.h"
#include "served_classes.h"

#include <corbel/animation_curves.h>
#include <corbel/expression_links.h>
#include <corbel/undo.h>
#include <pendra/automation.h>
#include <wickel/faces.h>
#include <wickel/notify.h>
#include <wickel/values.h>
#include <wickel/windows.h>

#include <tovaline_testing/com_doubles.h>
#include <tovaline_testing/offscreen_app.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace sonvar;
using namespace sonvar_test;

namespace {

// A file of the application's help folder, as a page names it.
std::wstring HelpFile(const wchar_t* file)
{
    // A non-empty folder is joined to the name with a slash, so "kq.chm" becomes folder +
    // "/kq.chm". An empty folder leaves the bare name, and the page is then expected to report
    // exactly that.
    wchar_t folder[260] = {};
    EXPECT_EQ(KqGetHelpFilesPath(folder, 260), S_OK);
    return folder[0] ? std::wstring(folder) + L"/" + file : std::wstring(file);
}

// The operators' notifications reach the page on the UI thread, queued.
void DeliverNotifications()
{
    // The second pass picks up work that handlers run by the first one may have queued in their
    // turn. Tests that read a row after changing an operator directly must call this first.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

// A page shown over the given operators, released at the end.
template <class Page> struct Shown {
    // Takes over the reference that comes with new, which the destructor releases. The checks are
    // EXPECT because gtest's ASSERT macros return from the function and cannot be used in a
    // constructor.
    explicit Shown(std::initializer_list<IUnknown*> objects) : page(new Page)
    {
        // The elements of an initializer_list are const, while SetObjects takes a writable array,
        // so the pointers are copied. The operators themselves belong to the test and must be
        // declared before this object, so that they outlive the page.
        std::vector<IUnknown*> list(objects);
        EXPECT_EQ(page->SetObjects(static_cast<ULONG>(list.size()), list.data()), S_OK);
        const RECT rect{0, 0, 300, 200};
        EXPECT_EQ(page->Activate(nullptr, &rect, FALSE), S_OK);
    }
    ~Shown()
    {
        // The order matters: the page is taken down while its objects are still set, then lets go
        // of them, and only then loses this reference. Tests that check reference counts
        // afterwards put Shown in an inner scope so that these steps have run.
        page->Deactivate();
        page->SetObjects(0, nullptr);
        page->Release();
        // A refresh still queued holds the page until it runs.
        DeliverNotifications();
    }
    Shown(const Shown&) = delete;
    Shown& operator=(const Shown&) = delete;
    // Gives null when the page has no control with this id and also when the control is of another
    // widget type, so callers assert the result before using it.
    template <class W> W* control(int id) { return dynamic_cast<W*>(page->Control(id)); }
    HWND window(int id) { return page->GetDlgItem(id); }
    double number(int id)
    {
        // The seed is a value no test expects, so a row that leaves it unwritten cannot pass by
        // chance. A row over operators that differ answers S_FALSE, which fails the check below;
        // such rows are read with KQCtlGetValue directly.
        double value = -1e9;
        EXPECT_EQ(KQCtlGetValue(window(id), &value), S_OK) << id;
        return value;
    }
    // The user's edit of a number row: its value, then the row's change notification to its owner.
    void edit(int id, double value)
    {
        // An ASSERT here leaves this helper and not the calling test, which goes on and then fails
        // on the operator's unchanged value.
        HWND row = window(id);
        ASSERT_TRUE(row) << id;
        ASSERT_EQ(KQCtlSetValue(row, value), S_OK);
        // The value set above is the row's own state; this notification is what tells the page
        // about an edit. Both halves are needed to act as the user does, and the value must be in
        // place before the page reads it.
        KQCtlParentNotify(row, static_cast<UINT>(id), KQCTLN_CHANGED, TRUE);
    }
    Page* page;
};

// An undo handler that records each closed event and then writes its value, as the real one does.
class RecordingUndo final : public tovaline_test::FaceDouble<IKqDispatchUndo, IID_IKqDispatchUndo> {
public:
    // One closed event. The kind is 0 from RecordValue until CloseEvent fills it in, so an entry
    // in events holds the kind it was closed with.
    struct Event {
        DISPID dispid;
        ULONG objects;
        double value;
        ULONG kind;
    };
    // Keeps the targets and the value without writing anything; the operators change in
    // CloseEvent. A second record before the close replaces the first, so an event carries the
    // last value recorded.
    STDMETHODIMP RecordValue(ULONG count, IDispatch** objects, DISPID dispid, VARIANT* value, LONG) override
    {
        targets.assign(objects, objects + count);
        // A value that is not a double is noted as -1e9, which makes a comparison with the
        // expected number fail instead of reading the wrong member of the union.
        current = {dispid, count, value->vt == VT_R8 ? value->dblVal : -1e9, 0};
        VariantClear(&pending);
        // VariantCopy makes an independent copy, so the caller may clear its own VARIANT as soon
        // as this returns.
        return VariantCopy(&pending, value);
    }
    STDMETHODIMP SetEventAltName(const wchar_t*) override { return S_OK; }
    STDMETHODIMP SetEventName(const wchar_t*) override { return S_OK; }
    STDMETHODIMP HasCurrentEvent(LONG) override { return E_UNEXPECTED; }
    STDMETHODIMP SetEventText(const wchar_t*) override { return S_OK; }
    STDMETHODIMP SetEventFlags(ULONG) override { return S_OK; }
    STDMETHODIMP SetEventTime(double) override { return S_OK; }
    STDMETHODIMP SetEventIndex(LONG) override { return S_OK; }
    STDMETHODIMP CloseEvent(ULONG kind) override
    {
        // Writes the pending value to the recorded targets through IDispatch. A test that finds
        // the operators changed has therefore also shown that the page closed its event. The
        // targets must still be alive here, since no reference was taken on them.
        for (IDispatch* object : targets) {
            // A plain struct copy for the call's argument; pending still owns the contents, so
            // this copy is not cleared.
            VARIANT value = pending;
            // IDispatch requires the new value of a property put to be passed as the named
            // argument DISPID_PROPERTYPUT, hence one argument and one named argument below.
            DISPID put = DISPID_PROPERTYPUT;
            DISPPARAMS params{&value, &put, 1, 1};
            object->Invoke(current.dispid, IID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr);
        }
        current.kind = kind;
        events.push_back(current);
        return S_OK;
    }
    STDMETHODIMP FlushEvents() override { return S_OK; }
    STDMETHODIMP OpenGroup(LONG) override { return S_OK; }
    STDMETHODIMP CloseGroup() override { return S_OK; }
    ~RecordingUndo() { VariantClear(&pending); }

    std::vector<Event> events;
    // Plain pointers without references, overwritten by the next RecordValue.
    std::vector<IDispatch*> targets;
    Event current{};
    VARIANT pending{};
};

// A frame's site: the status changes the page reports.
class RecordingSite final : public tovaline_test::FaceDouble<IPropertyPageSite, IID_IPropertyPageSite> {
public:
    STDMETHODIMP OnStatusChange(DWORD flags) override
    {
        // Kept in order of arrival, so a test can compare the whole sequence and notice a repeated
        // or extra notification.
        statuses.push_back(flags);
        return S_OK;
    }
    STDMETHODIMP GetLocaleID(LCID* locale) override
    {
        *locale = 0;
        return S_OK;
    }
    STDMETHODIMP GetPageContainer(IUnknown**) override { return E_NOTIMPL; }
    STDMETHODIMP TranslateAcceleratorW(MSG*) override { return S_FALSE; }
    std::vector<DWORD> statuses;
};

// A fade seen through an animation face whose amount another component's
// source drives; everything else is the fade's own.
class DrivenFade final : public IKqAnim {
public:
    // Stores the fade without taking a reference; the test's Owned fade must be declared first and
    // outlive this object.
    explicit DrivenFade(IUnknown* fade) : m_fade(fade) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        // The identity and the animation face are answered here, so GetSource below is the one the
        // page meets. Other faces, such as the property ones, come straight from the fade, and
        // references on them are counted by the fade and not in refs.
        if (riid == IID_IKqAnim || riid == IID_IUnknown) {
            *ppv = static_cast<IKqAnim*>(this);
            AddRef();
            return S_OK;
        }
        return m_fade->QueryInterface(riid, ppv);
    }
    // Only counts and never deletes, because the object lives on the test's stack.
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP GetSource(DISPID dispid, REFIID iid, void** out, BOOL) override
    {
        const GUID& kForeign = IID_IKQPropertyExpression;
        *out = nullptr;
        // The amount is the one property that reports a driving source, and only when asked for
        // with the expression's interface id. Other requests fail with a null result, as for a
        // property nobody drives.
        if (dispid != KQDISPID_FADE_AMOUNT || iid != kForeign)
            return E_NOINTERFACE;
        // The reference handed out is counted on source, so the test can see from source.refs
        // whether the page gave it back.
        return source.QueryInterface(IID_IUnknown, out);
    }
    STDMETHODIMP SetKey(double t, const DISPID* d, const double* v, ULONG n, KQANIMMODE m) override
    {
        return Anim()->SetKey(t, d, v, n, m);
    }
    STDMETHODIMP RemoveKey(double t, const DISPID* d, ULONG n, KQANIMMODE m) override
    {
        return Anim()->RemoveKey(t, d, n, m);
    }
    STDMETHODIMP RemoveAnimation(const DISPID* d, ULONG n) override { return Anim()->RemoveAnimation(d, n); }
    STDMETHODIMP Eval(double t, const DISPID* d, double* v, ULONG n) override { return Anim()->Eval(t, d, v, n); }
    STDMETHODIMP NextKey(double t, const DISPID* d, ULONG n, double* x, KQANIMMODE m) override
    {
        return Anim()->NextKey(t, d, n, x, m);
    }
    STDMETHODIMP PrevKey(double t, const DISPID* d, ULONG n, double* x, KQANIMMODE m) override
    {
        return Anim()->PrevKey(t, d, n, x, m);
    }
    STDMETHODIMP FirstKey(const DISPID* d, ULONG n, double* x) override { return Anim()->FirstKey(d, n, x); }
    STDMETHODIMP LastKey(const DISPID* d, ULONG n, double* x) override { return Anim()->LastKey(d, n, x); }
    STDMETHODIMP GetState(double t, const DISPID* d, ULONG n, ULONG* s, KQANIMMODE m) override
    {
        return Anim()->GetState(t, d, n, s, m);
    }
    STDMETHODIMP SetKeyRecursive() override { return Anim()->SetKeyRecursive(); }
    STDMETHODIMP GetFCurve(const DISPID* d, IUnknown** c, ULONG n, BOOL create) override
    {
        return Anim()->GetFCurve(d, c, n, create);
    }
    STDMETHODIMP GetGlobalTimeSpan(double* start, double* duration) override
    {
        return Anim()->GetGlobalTimeSpan(start, duration);
    }
    STDMETHODIMP SetCurveType(const DISPID* d, ULONG n, LONG type) override { return Anim()->SetCurveType(d, n, type); }
    STDMETHODIMP IsAnimated(const DISPID* d, ULONG n) override { return Anim()->IsAnimated(d, n); }
    STDMETHODIMP SetSource(DISPID d, IKQMediaNode* node) override { return Anim()->SetSource(d, node); }

    tovaline_test::CountedUnknown source;
    ULONG refs = 1;

private:
    // The fade's own face; the fade outlives every call.
    IKqAnim* Anim()
    {
        // QueryInterface adds a reference, which is dropped at once so that the forwarding methods
        // need no cleanup. The returned pointer stays good because the test's own reference keeps
        // the fade alive.
        IKqAnim* anim = nullptr;
        m_fade->QueryInterface(IID_IKqAnim, reinterpret_cast<void**>(&anim));
        anim->Release();
        return anim;
    }
    IUnknown* m_fade;
};

} // namespace

class OperatorPages : public tovaline_test::OffscreenApplicationTest {
protected:
    void TearDown() override
    {
        // The factory is set for the whole process, and one test installs a lambda that refers to
        // a local undo double. Clearing it here keeps later tests from calling into an object that
        // no longer exists.
        KqSetPageObjectFactory({});
        OffscreenApplicationTest::TearDown();
    }
};

TEST_F(OperatorPages, TheEqPageShowsAndSetsItsProperties)
{
    Owned<CATEqOp> eq;
    Shown<CATEqOpPropPage> shown({eq.unknown()});
    auto* type = shown.control<QComboBox>(1038);
    ASSERT_TRUE(type);
    EXPECT_EQ(type->count(), 1);
    EXPECT_EQ(type->currentText(), QStringLiteral("Peaking"));
    // The frequency of a fresh EQ. Control ids belong to their page: 211 is the frequency here and
    // the level on the gain page.
    EXPECT_EQ(shown.number(211), 500.0);
    // S_FALSE means clean: filling the rows from the operator does not count as an edit.
    EXPECT_EQ(shown.page->IsPageDirty(), S_FALSE);
    shown.edit(211, 2000.0);
    EXPECT_EQ(eq->GetFrequency(), 2000.0);
    EXPECT_EQ(shown.page->IsPageDirty(), S_OK);
    shown.edit(212, 6.0);
    EXPECT_EQ(eq->GetPassBandGain(), 6.0);
    // A change made elsewhere reaches the page through the operator's notification.
    ASSERT_EQ(eq->SetQ(3.0), S_OK);
    ASSERT_EQ(eq->SetOutputGain(-6.0), S_OK);
    // Without this the rows would still show the old values, since the setters above only queue
    // the page's refresh.
    DeliverNotifications();
    EXPECT_EQ(shown.number(210), 3.0);
    EXPECT_EQ(shown.number(213), -6.0);

    PROPPAGEINFO info{};
    ASSERT_EQ(shown.page->GetPageInfo(&info), S_OK);
    EXPECT_EQ(std::wstring(info.pszTitle), L"General");
    ASSERT_TRUE(info.pszHelpFile);
    EXPECT_EQ(std::wstring(info.pszHelpFile), HelpFile(L"kq.chm"));
    EXPECT_EQ(info.dwHelpContext, 2001u);
    EXPECT_GT(info.size.cx, 0);
    // GetPageInfo hands out strings from the COM task allocator, and the caller frees them.
    CoTaskMemFree(info.pszTitle);
    CoTaskMemFree(info.pszHelpFile);
}

TEST_F(OperatorPages, TheGainPageEditsEveryOperatorAndPressesUnity)
{
    Owned<CATGainOp> first;
    Owned<CATGainOp> second;
    // Only the first operator is moved, which makes the two differ and leaves the level row
    // without a common value.
    ASSERT_EQ(first->SetGain(0.0, -12.0), S_OK);
    Shown<CATGainOpPropPage> shown({first.unknown(), second.unknown()});
    HWND level = shown.window(211);
    ASSERT_TRUE(level);
    double shownLevel = 1.0;
    EXPECT_EQ(KQCtlGetValue(level, &shownLevel), S_FALSE) << "operators that differ show no value";
    auto* invert = shown.control<QCheckBox>(1057);
    ASSERT_TRUE(invert);
    EXPECT_FALSE(invert->isChecked());
    // One click on the unchecked box writes TRUE to both operators, not just to the first one of
    // the selection.
    invert->click();
    EXPECT_TRUE(first->GetInvertPhase());
    EXPECT_TRUE(second->GetInvertPhase());
    // Editing a row that showed no value gives both operators the same level, so from here on the
    // row has a number to show.
    shown.edit(211, -3.0);
    EXPECT_EQ(first->GetGain(0.0), -3.0);
    EXPECT_EQ(second->GetGain(0.0), -3.0);
    auto* unity = shown.control<QPushButton>(215);
    ASSERT_TRUE(unity);
    EXPECT_EQ(unity->text(), QStringLiteral("Unity"));
    unity->click();
    // Unity is 0 dB, a factor of 10^(0/20) = 1.
    EXPECT_EQ(first->GetGain(0.0), 0.0);
    EXPECT_EQ(second->GetGain(0.0), 0.0);
    DeliverNotifications();
    EXPECT_EQ(shown.number(211), 0.0);
    EXPECT_EQ(shown.page->IsPageDirty(), S_OK);
}

TEST_F(OperatorPages, UnityIsOneUndoableChangeOverEverySelectedOperator)
{
    RecordingUndo undo;
    KqSetPageObjectFactory([&undo](REFCLSID clsid, REFIID, void** out) -> HRESULT {
        // The undo handler is the one class served; a request for anything else is refused, as for
        // a class that is not registered.
        if (clsid != CLSID_KqDispatchUndo)
            return REGDB_E_CLASSNOTREG;
        // This reference belongs to the page. The double's own count of 1 is what must remain at
        // the end of the test.
        undo.AddRef();
        *out = static_cast<IKqDispatchUndo*>(&undo);
        return S_OK;
    });
    Owned<CATGainOp> first;
    Owned<CATGainOp> second;
    ASSERT_EQ(first->SetGain(0.0, -12.0), S_OK);
    // Levels of -12 and +6 are both away from 0, so the final checks show a real write on each
    // operator.
    ASSERT_EQ(second->SetGain(0.0, 6.0), S_OK);
    {
        // The page lives in an inner scope so that it is gone before the handler's references are
        // counted.
        Shown<CATGainOpPropPage> shown({first.unknown(), second.unknown()});
        auto* unity = shown.control<QPushButton>(215);
        ASSERT_TRUE(unity);
        unity->click();
    }
    // One event carrying two objects, not one event per operator, so a single undo step covers the
    // whole selection.
    ASSERT_EQ(undo.events.size(), 1u);
    EXPECT_EQ(undo.events[0].dispid, KQDISPID_GAIN);
    EXPECT_EQ(undo.events[0].objects, 2u);
    EXPECT_EQ(undo.events[0].value, 0.0);
    EXPECT_EQ(undo.events[0].kind, KQUNDOEVENT_SINGLE);
    EXPECT_EQ(first->GetGain(0.0), 0.0);
    EXPECT_EQ(second->GetGain(0.0), 0.0);
    EXPECT_EQ(undo.References(), 1u) << "the page let go of its handler";
}

TEST_F(OperatorPages, ApplyKeepsTheWrittenValueAndCleansThePage)
{
    RecordingSite site;
    Owned<CATEqOp> eq;
    {
        Shown<CATEqOpPropPage> shown({eq.unknown()});
        ASSERT_EQ(shown.page->SetPageSite(&site), S_OK);
        shown.edit(213, -12.0);
        EXPECT_EQ(eq->GetOutputGain(), -12.0) << "an edit is written when it is made";
        EXPECT_EQ(shown.page->IsPageDirty(), S_OK);
        EXPECT_EQ(shown.page->Apply(), S_OK);
        EXPECT_EQ(shown.page->IsPageDirty(), S_FALSE);
        EXPECT_EQ(eq->GetOutputGain(), -12.0);
        // The site is taken away before the page is torn down, so the page drops its reference and
        // Deactivate has no site left to notify.
        ASSERT_EQ(shown.page->SetPageSite(nullptr), S_OK);
    }
    // The full sequence: one dirty from the edit and one clean from Apply, with nothing added by
    // activation or teardown.
    EXPECT_EQ(site.statuses, (std::vector<DWORD>{PROPPAGESTATUS_DIRTY, PROPPAGESTATUS_CLEAN}));
    EXPECT_EQ(site.References(), 1u);
}

TEST_F(OperatorPages, EachPageNamesItsTitleAndSizeBeforeItIsShownAndItsHelpOnceShown)
{
    Owned<CATEqOp> eq;
    Owned<CATFadeOp> fade;
    Owned<CATGainOp> gain;
    struct Case {
        IPropertyPage* page;
        IUnknown* object;
        DWORD context;
    };
    // These pages are not wrapped in Shown because they are first asked for their info with no
    // objects set and no window. Each starts with the reference from new, released at the end of
    // the loop body.
    const Case cases[] = {{new CATEqOpPropPage, eq.unknown(), 2001},
                          {new CATFadeOpPropPage, fade.unknown(), 2002},
                          {new CATGainOpPropPage, gain.unknown(), 2000}};
    for (const Case& c : cases) {
        PROPPAGEINFO info{};
        ASSERT_EQ(c.page->GetPageInfo(&info), S_OK);
        ASSERT_TRUE(info.pszTitle);
        EXPECT_EQ(std::wstring(info.pszTitle), L"General");
        EXPECT_GT(info.size.cx, 0) << c.context << ": the dialog template's size";
        EXPECT_GT(info.size.cy, 0) << c.context;
        CoTaskMemFree(info.pszTitle);
        // The help file is not checked before activation and may be null here, which CoTaskMemFree
        // accepts.
        CoTaskMemFree(info.pszHelpFile);

        IUnknown* object = c.object;
        ASSERT_EQ(c.page->SetObjects(1, &object), S_OK);
        const RECT rect{0, 0, 300, 200};
        ASSERT_EQ(c.page->Activate(nullptr, &rect, FALSE), S_OK);
        // The strings of the first answer have been freed, so the structure is emptied to keep
        // stale pointers from being read or freed again.
        info = PROPPAGEINFO{};
        ASSERT_EQ(c.page->GetPageInfo(&info), S_OK);
        ASSERT_TRUE(info.pszHelpFile);
        EXPECT_EQ(std::wstring(info.pszHelpFile), HelpFile(L"kq.chm"));
        EXPECT_EQ(info.dwHelpContext, c.context);
        CoTaskMemFree(info.pszTitle);
        CoTaskMemFree(info.pszHelpFile);
        c.page->Deactivate();
        c.page->SetObjects(0, nullptr);
        // A result of 0 shows that after Deactivate and the empty selection nothing else still
        // holds the page.
        EXPECT_EQ(c.page->Release(), 0u);
    }
}

TEST_F(OperatorPages, AnObjectWithoutPropertiesKeepsTheSelection)
{
    Owned<CATGainOp> gain;
    ASSERT_EQ(gain->SetGain(0.0, -6.0), S_OK);
    Shown<CATGainOpPropPage> shown({gain.unknown()});
    tovaline_test::CountedUnknown stranger;
    IUnknown* objects[] = {&stranger};
    // The new list is refused as a whole: the gain stays selected, its row still reads -6, and the
    // page keeps no reference to the refused object.
    EXPECT_EQ(shown.page->SetObjects(1, objects), E_NOINTERFACE);
    EXPECT_EQ(shown.page->GetObjectCount(), 1u);
    EXPECT_EQ(shown.number(211), -6.0);
    EXPECT_EQ(stranger.refs, 1u);
}

// Fade pages need two environments at once: the offscreen application for widgets and the class
// registry from which the fade's curve is made. One is the base class and the other is held as a
// member.
class FadePages : public ServedClasses {
protected:
    void SetUp() override
    {
        // The application comes up before the registry and the objects, and TearDown undoes this
        // in reverse, so objects never outlive the application they run in.
        m_app.SetUpApp();
        OpenRegistry("sonvar_fade_page");
        Serve(CLSID_KQVarDoubleToDouble, BuiltModule("libdovrik.so"));
        StartObjects();
    }
    void TearDown() override
    {
        ServedClasses::TearDown();
        m_app.TearDownApp();
    }
    struct App : tovaline_test::OffscreenApplicationTest {
        // gtest's Test class is abstract until TestBody is defined. This fixture is never run as a
        // test; it only lends its set-up and tear-down through the two public methods below.
        void TestBody() override {}
        void SetUpApp() { SetUp(); }
        void TearDownApp() { OffscreenApplicationTest::TearDown(); }
    } m_app;
};

TEST_F(FadePages, TheCurveEditorEditsTheFadesKeys)
{
    Owned<CATFadeOp> fade;
    // Gives the fade its default ramp from 0 to 1 over the first second, which is where the
    // editor's two points come from.
    ASSERT_EQ(fade->OnInitialize(nullptr), S_OK);
    Shown<CATFadeOpPropPage> shown({fade.unknown()});
    CATFadeCurveWidget* editor = shown.page->CurveEditor();
    ASSERT_TRUE(editor);
    ASSERT_TRUE(editor->IsAttached());
    EXPECT_TRUE(editor->isEnabled());
    ASSERT_EQ(editor->Points().size(), 2u);
    EXPECT_EQ(editor->Points()[1], (std::pair<double, double>{1.0, 1.0}));
    // Moving the end of the ramp earlier and lower reaches the operator.
    ASSERT_EQ(editor->SetPoint(1, 0.5, 0.8), S_OK);
    EXPECT_NEAR(fade->GetAmount(0.5), 0.8, 1e-9);
    // Halfway to the moved point a straight ramp gives 0.8 / 2 = 0.4; the tolerance leaves room
    // for a curve that is not quite straight.
    EXPECT_NEAR(fade->GetAmount(0.25), 0.4, 0.05);
    EXPECT_EQ(editor->Points()[1], (std::pair<double, double>{0.5, 0.8}));
    // The operator's notification of the edit keeps the editor on the same curve.
    DeliverNotifications();
    ASSERT_TRUE(editor->IsAttached());
    EXPECT_EQ(editor->Points()[1], (std::pair<double, double>{0.5, 0.8}));
    // The curve has points 0 and 1, so index 5 is refused as a bad argument. The read-only refusal
    // below uses a valid index and has its own error code.
    EXPECT_EQ(editor->SetPoint(5, 0.5, 0.8), E_INVALIDARG);
    editor->SetReadOnly(true);
    EXPECT_EQ(editor->SetPoint(1, 0.6, 0.8), E_ACCESSDENIED);
}

TEST_F(FadePages, TwoFadesLeaveTheEditorWithoutACurve)
{
    Owned<CATFadeOp> first;
    Owned<CATFadeOp> second;
    Shown<CATFadeOpPropPage> shown({first.unknown(), second.unknown()});
    CATFadeCurveWidget* editor = shown.page->CurveEditor();
    ASSERT_TRUE(editor);
    EXPECT_FALSE(editor->IsAttached());
    EXPECT_FALSE(editor->isEnabled());
    // Without a curve to edit, the amount row still works and writes a constant to both fades.
    shown.edit(231, 0.75);
    EXPECT_EQ(first->GetAmount(0.0), 0.75);
    EXPECT_EQ(second->GetAmount(0.0), 0.75);
}

TEST_F(FadePages, ANewSelectionMovesTheEditorToTheNewFade)
{
    Owned<CATFadeOp> first;
    Owned<CATFadeOp> second;
    ASSERT_EQ(first->OnInitialize(nullptr), S_OK);
    ASSERT_EQ(second->OnInitialize(nullptr), S_OK);
    Shown<CATFadeOpPropPage> shown({first.unknown()});
    CATFadeCurveWidget* editor = shown.page->CurveEditor();
    ASSERT_TRUE(editor);
    ASSERT_TRUE(editor->IsAttached());
    IUnknown* next[] = {second.unknown()};
    // The selection is replaced while the page is active. The same editor widget is attached to
    // the new fade, so the pointer taken earlier stays in use.
    ASSERT_EQ(shown.page->SetObjects(1, next), S_OK);
    ASSERT_TRUE(editor->IsAttached());
    ASSERT_EQ(editor->SetPoint(1, 0.5, 0.6), S_OK);
    EXPECT_NEAR(second->GetAmount(0.5), 0.6, 1e-9);
    // The first fade still gives 0.5 at half a second; an editor left on the old curve would have
    // raised it to 0.6.
    EXPECT_NEAR(first->GetAmount(0.5), 0.5, 0.05) << "the first fade's ramp is untouched";
}

TEST_F(FadePages, AFadeDrivenByAnotherComponentShowsADisabledReadOnlyEditor)
{
    Owned<CATFadeOp> fade;
    ASSERT_EQ(fade->OnInitialize(nullptr), S_OK);
    DrivenFade driven(fade.unknown());
    {
        Shown<CATFadeOpPropPage> shown({static_cast<IKqAnim*>(&driven)});
        CATFadeCurveWidget* editor = shown.page->CurveEditor();
        ASSERT_TRUE(editor);
        EXPECT_FALSE(editor->IsAttached());
        EXPECT_FALSE(editor->isEnabled());
        // Three separate effects are checked: no curve attached, the widget disabled, and edits
        // refused through the read-only state.
        EXPECT_TRUE(editor->IsReadOnly());
        // The amount row still shows the fade's value at the page's time.
        EXPECT_EQ(shown.number(231), fade->GetAmount(0.0));
    }
    // Back to the initial count, so the page returned the reference it got from GetSource.
    EXPECT_EQ(driven.source.refs, 1u);
}
