// The property inspector on the offscreen platform over fake objects and
// pages: which tabs it shows, how it hands the objects to its pages, the
// remembered tab path of nested inspectors, its window operations, and the
// refusal of bad input.
#include "inspector_test_support.h"

#include <corbel/generic_objects.h>
#include <corbel/property_frame.h>
#include <corbel/running_mode.h>

#include <tovaline_testing/offscreen_app.h>

#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>

#include <cwchar>

namespace {

using namespace inspector_test;

const GUID kA = PageClass(1);
const GUID kB = PageClass(2);
const GUID kC = PageClass(3);
// Never given to AddPageClass in these tests, so making its page fails.
const GUID kBroken = PageClass(9);

class PropertyInspector : public InspectorTest {
protected:
    void SetUp() override
    {
        InspectorTest::SetUp();
        AddPageClass(kA, L"A");
        AddPageClass(kB, L"B");
        AddPageClass(kC, L"C");
    }
};

TEST_F(PropertyInspector, CommonPagesShowAsTabsInTheFirstObjectsOrder)
{
    // The shared pages are found by intersection and listed as the first object has them: {A, B,
    // C} with {C, A} gives A, C and not C, A. B drops out before a page is ever made for it.
    FakeObject* first = Object({kA, kB, kC});
    FakeObject* second = Object({kC, kA});
    ASSERT_EQ(Activate(), S_OK);
    ASSERT_EQ(Inspect({first, second}), S_OK);
    EXPECT_EQ(Tabs(), (std::vector<std::wstring>{L"A", L"C"}));
    EXPECT_EQ(m_inspector->PageNames(), (std::vector<std::wstring>{L"A", L"C"}));
    EXPECT_TRUE(Makers().made[kB].empty());

    FakePage* a = LastPage(kA);
    FakePage* c = LastPage(kC);
    ASSERT_TRUE(a && c);
    EXPECT_EQ(a->objects, (std::vector<IUnknown*>{U(first), U(second)}));
    EXPECT_EQ(a->activations, 1);
    EXPECT_TRUE(a->shown);
    EXPECT_EQ(a->window, m_inspector->PagesArea()->PageParent());
    EXPECT_EQ(a->site, m_inspector->SiteFace());
    // The other page gets the objects only when its tab is chosen.
    EXPECT_EQ(c->setObjectsCalls, 0);
    EXPECT_EQ(c->activations, 0);

    // Changing the tab runs the whole switch before setCurrentIndex returns: the page being left
    // is applied, although nothing marked it dirty, and hidden, while the new one gets the
    // objects, is activated and shown.
    m_inspector->TabCtrl()->setCurrentIndex(1);
    EXPECT_EQ(m_inspector->CurrentPageIndex(), 1u);
    EXPECT_EQ(c->objects.size(), 2u);
    EXPECT_EQ(c->activations, 1);
    EXPECT_TRUE(c->shown);
    EXPECT_FALSE(a->shown);
    EXPECT_EQ(a->applies, 1);
}

TEST_F(PropertyInspector, ObjectsWithoutACommonPageShowNoTabsAndAreNotKept)
{
    ASSERT_EQ(Activate(), S_OK);
    // One object offers A and the other B, so the intersection is empty. That counts as success,
    // yet the objects are let go: the count is 0 and not 2.
    ASSERT_EQ(Inspect({Object({kA}), Object({kB})}), S_OK);
    EXPECT_TRUE(Tabs().empty());
    EXPECT_EQ(m_inspector->ObjectCount(), 0u);
    EXPECT_FALSE(m_inspector->PagesArea() && m_inspector->PagesArea()->isVisible());
}

TEST_F(PropertyInspector, TheSameObjectsAgainChangeNothing)
{
    FakeObject* first = Object({kA, kB});
    FakeObject* second = Object({kA});
    ASSERT_EQ(Activate(), S_OK);
    // The first call also hands over an explicit class list; the repeat leaves it out and is still
    // recognised, so it is the object list that decides.
    IUnknown* list[] = {U(first), U(second)};
    const GUID given[] = {kA};
    ASSERT_EQ(m_inspector->SetObjects(2, list, 1, given, nullptr), S_OK);
    FakePage* a = LastPage(kA);
    ASSERT_NE(a, nullptr);
    const int calls = a->setObjectsCalls;
    EXPECT_EQ(m_inspector->SetObjects(2, list, 0, nullptr, nullptr), S_OK);
    EXPECT_EQ(a->setObjectsCalls, calls);
    EXPECT_EQ(Makers().made[kA].size(), 1u);

    // Other objects with the same pages keep the pages, which get them anew.
    FakeObject* third = Object({kA});
    IUnknown* other[] = {U(third)};
    ASSERT_EQ(m_inspector->SetObjects(1, other, 0, nullptr, nullptr), S_OK);
    EXPECT_EQ(Makers().made[kA].size(), 1u);
    EXPECT_EQ(a->objects, (std::vector<IUnknown*>{U(third)}));
}

TEST_F(PropertyInspector, TheCaptionLosesItsFirstTwoBars)
{
    // Only the first two bars go and the text around them is joined, so a|b|c|d keeps its third
    // bar as abc|d, and a caption of two bars alone becomes empty.
    const struct {
        const wchar_t* given;
        const wchar_t* shown;
    } cases[] = {{L"x|y|z", L"xyz"}, {L"a|b|c|d", L"abc|d"}, {L"plain", L"plain"}, {L"||", L""}};
    for (const auto& c : cases) {
        // These calls come before activation, so the inspector has to store the caption itself;
        // once a dialog exists, as below, the window title follows too.
        EXPECT_EQ(m_inspector->FrameFace()->SetCaption(c.given), S_OK);
        EXPECT_EQ(m_inspector->ShownCaption(), c.shown);
    }
    EXPECT_EQ(m_inspector->FrameFace()->SetCaption(nullptr), E_POINTER);
    ASSERT_EQ(Activate(), S_OK);
    ASSERT_EQ(m_inspector->FrameFace()->SetCaption(L"Blur|Node|1"), S_OK);
    EXPECT_EQ(m_inspector->Dialog()->windowTitle(), QStringLiteral("BlurNode1"));
}

TEST_F(PropertyInspector, WindowOperationsFollowTheActiveState)
{
    IKqFilterPropertyFrame* frame = m_inspector->FrameFace();
    // Until activation there is no window: the size reads -1 by -1 with S_OK, while Show, Move and
    // IsDirty answer E_UNEXPECTED, Apply E_FAIL and Deactivate S_FALSE.
    SIZE size{0, 0};
    EXPECT_EQ(frame->GetSize(&size), S_OK);
    EXPECT_EQ(size.cx, -1);
    EXPECT_EQ(size.cy, -1);
    // TRUE as the last argument is refused, and the refusal leaves no dialog behind.
    EXPECT_EQ(frame->Activate(static_cast<HWND>(m_parent.get()), 0, 0, 0, TRUE), E_INVALIDARG);
    EXPECT_EQ(m_inspector->Dialog(), nullptr);
    EXPECT_EQ(frame->Show(SW_SHOW), E_UNEXPECTED);
    EXPECT_EQ(frame->Move(1, 2), E_UNEXPECTED);
    EXPECT_EQ(frame->IsDirty(), E_UNEXPECTED);
    EXPECT_EQ(frame->Apply(), E_FAIL);
    EXPECT_EQ(frame->Deactivate(), S_FALSE);
    EXPECT_EQ(frame->Revert(), E_NOTIMPL);
    ULONG style = 0;
    EXPECT_EQ(frame->SetTabCtrlStyle(0), S_OK);
    EXPECT_EQ(frame->GetTabCtrlStyle(&style), S_OK);
    EXPECT_EQ(style, 0x50000000u);
    EXPECT_EQ(frame->GetSize(nullptr), E_POINTER);
    EXPECT_EQ(frame->SetSize(nullptr), E_POINTER);

    ASSERT_EQ(frame->Activate(static_cast<HWND>(m_parent.get()), 10, 20, 0x409, FALSE), S_OK);
    // A second activation fails but leaves the first dialog in place, which the next checks use.
    EXPECT_EQ(frame->Activate(static_cast<HWND>(m_parent.get()), 10, 20, 0x409, FALSE), E_FAIL);
    ASSERT_NE(m_inspector->Dialog(), nullptr);
    EXPECT_EQ(m_inspector->Dialog()->parentWidget(), m_parent.get());
    EXPECT_EQ(m_inspector->Dialog()->pos(), QPoint(10, 20));
    EXPECT_EQ(frame->GetSize(&size), S_OK);
    EXPECT_GT(size.cx, 0);
    EXPECT_EQ(m_inspector->Dialog()->size(), QSize(size.cx, size.cy));
    HWND window = nullptr;
    EXPECT_EQ(frame->GetHWnd(&window), S_OK);
    EXPECT_EQ(window, m_inspector->Dialog());
    SIZE bigger{400, 300};
    EXPECT_EQ(frame->SetSize(&bigger), S_OK);
    EXPECT_EQ(m_inspector->TabCtrl()->size(), QSize(400, 300));
    EXPECT_EQ(frame->Move(5, 6), S_OK);
    EXPECT_EQ(m_inspector->Dialog()->pos(), QPoint(5, 6));
    LCID locale = 0;
    EXPECT_EQ(m_inspector->SiteFace()->GetLocaleID(&locale), S_OK);
    EXPECT_EQ(locale, 0x409u);
    EXPECT_EQ(m_inspector->SiteFace()->GetLocaleID(nullptr), E_INVALIDARG);
    EXPECT_EQ(frame->Deactivate(), S_OK);
    EXPECT_EQ(m_inspector->Dialog(), nullptr);
}

TEST_F(PropertyInspector, ApplyReachesEveryDirtyPageAndReportsTheFirstFailure)
{
    FakeObject* object = Object({kA, kB, kC});
    ASSERT_EQ(Activate(), S_OK);
    QWidget apply;
    ASSERT_EQ(m_inspector->FrameFace()->SetApplyButton(static_cast<HWND>(&apply)), S_OK);
    ASSERT_EQ(Inspect({object}), S_OK);
    // Pages get their objects only when their tab is chosen, so both other tabs are visited first;
    // otherwise B and C would have nothing to apply.
    m_inspector->TabCtrl()->setCurrentIndex(1);
    m_inspector->TabCtrl()->setCurrentIndex(2);
    FakePage* a = LastPage(kA);
    FakePage* b = LastPage(kB);
    FakePage* c = LastPage(kC);
    // Setting the fakes' flags tells the inspector nothing; the OnStatusChange call below is what
    // makes it look at its pages and enable the button.
    a->dirty = b->dirty = c->dirty = true;
    // The middle page fails on purpose: C comes after it and must still be applied, while the
    // returned code is B's.
    b->applyResult = E_ACCESSDENIED;
    ASSERT_EQ(m_inspector->SiteFace()->OnStatusChange(PROPPAGESTATUS_DIRTY), S_OK);
    EXPECT_TRUE(apply.isEnabled());
    // Leaving tab A has applied that page already, so the check counts from here and not from
    // zero.
    const int appliesOfA = a->applies;
    EXPECT_EQ(m_inspector->FrameFace()->Apply(), E_ACCESSDENIED);
    EXPECT_EQ(a->applies, appliesOfA + 1);
    EXPECT_FALSE(a->dirty);
    EXPECT_FALSE(c->dirty);
    EXPECT_TRUE(b->dirty);
    EXPECT_EQ(m_inspector->FrameFace()->IsDirty(), S_OK);
    b->dirty = false;
    EXPECT_EQ(m_inspector->SiteFace()->OnStatusChange(0), S_OK);
    EXPECT_FALSE(apply.isEnabled());
}

TEST_F(PropertyInspector, APageThatCannotBeMadeIsLeftOut)
{
    // The class that fails lies between two good ones, so tab 1 has to lead to C and not to the
    // gap.
    FakeObject* object = Object({kA, kBroken, kC});
    ASSERT_EQ(Activate(), S_OK);
    EXPECT_EQ(Inspect({object}), S_OK);
    EXPECT_EQ(Tabs(), (std::vector<std::wstring>{L"A", L"C"}));
    m_inspector->TabCtrl()->setCurrentIndex(1);
    EXPECT_EQ(LastPage(kC)->objects.size(), 1u);

    // With no page at all, the failure is reported and nothing is kept.
    Replace(new TestInspector);
    ASSERT_EQ(Activate(), S_OK);
    // The failure of one page among several is hidden from the caller, but when no page is left
    // the creation error itself comes back.
    EXPECT_EQ(Inspect({Object({kBroken})}), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(m_inspector->ObjectCount(), 0u);
    EXPECT_TRUE(Tabs().empty());
}

TEST_F(PropertyInspector, BadArgumentsChangeNothing)
{
    FakeObject* object = Object({kA});
    ASSERT_EQ(Activate(), S_OK);
    ASSERT_EQ(Inspect({object}), S_OK);
    // A count of 2 reaches the null entry and a count of 1 stops before it, so the third call
    // below fails on the missing class list alone.
    IUnknown* withNull[] = {U(object), nullptr};
    const GUID classes[] = {kA};
    EXPECT_EQ(m_inspector->SetObjects(2, nullptr, 0, nullptr, nullptr), E_POINTER);
    EXPECT_EQ(m_inspector->SetObjects(2, withNull, 0, nullptr, nullptr), E_POINTER);
    EXPECT_EQ(m_inspector->SetObjects(1, withNull, 1, nullptr, nullptr), E_POINTER);
    // The earlier object survives the three refused calls, so arguments have to be checked before
    // the kept state is replaced.
    EXPECT_EQ(m_inspector->ObjectCount(), 1u);
    EXPECT_EQ(LastPage(kA)->objects, (std::vector<IUnknown*>{U(object)}));
    EXPECT_EQ(m_inspector->SetObjects(1, withNull, 1, classes, nullptr), S_OK); // the same object again

    wchar_t path[4] = L"";
    EXPECT_EQ(m_inspector->GetTabSelectionPath(nullptr, 4), E_INVALIDARG);
    EXPECT_EQ(m_inspector->GetTabSelectionPath(path, 4), S_OK);
    EXPECT_STREQ(path, L"A");
    IUnknown* none = nullptr;
    EXPECT_EQ(m_inspector->GetParent(IID_IUnknown, nullptr), E_POINTER);
    // Having no parent is an ordinary answer, S_FALSE with a null pointer, as against E_POINTER
    // for a missing out parameter.
    EXPECT_EQ(m_inspector->GetParent(IID_IUnknown, &none), S_FALSE);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(m_inspector->ChildFace()->SetParent(nullptr), E_INVALIDARG);
}

TEST_F(PropertyInspector, ObjectsTheCallerDropsAreDetachedFromThePagesFirst)
{
    // Made with new so that the test itself holds the references it releases below; the
    // inspector's may then be the last.
    auto* first = new FakeObject({kA, kB});
    auto* second = new FakeObject({kA, kB});
    IUnknown* list[] = {U(first), U(second)};
    ASSERT_EQ(Activate(), S_OK);
    ASSERT_EQ(m_inspector->SetObjects(2, list, 0, nullptr, nullptr), S_OK);
    // Visiting the second tab makes page B take the objects too, so both pages hold them when the
    // list is cleared.
    m_inspector->TabCtrl()->setCurrentIndex(1);
    // The caller's references go; the inspector's keep the objects.
    first->Release();
    second->Release();
    // A count of zero with a null list is a valid way to clear, unlike a count of two with null.
    // The pages must let go before the inspector drops its references, or the objects would die
    // while a page still points at them.
    ASSERT_EQ(m_inspector->SetObjects(0, nullptr, 0, nullptr, nullptr), S_OK);
    EXPECT_EQ(Pages().objectsDestroyedWhileHeld, 0);
    EXPECT_TRUE(LastPage(kA)->objects.empty());
    EXPECT_TRUE(LastPage(kB)->objects.empty());
    EXPECT_TRUE(Tabs().empty());
}

TEST_F(PropertyInspector, PageInfoAndContainerFacesAnswerForTheCurrentPage)
{
    ComPtr<IKQPropertyPageInfo> info;
    ASSERT_EQ(m_inspector->Identity()->QueryInterface(IID_IKQPropertyPageInfo, info.put_void()), S_OK);
    IUnknown* page = nullptr;
    EXPECT_EQ(info->GetCurrentPage(&page), E_FAIL);
    EXPECT_EQ(info->GetCurrentPage(nullptr), E_POINTER);
    ASSERT_EQ(Activate(), S_OK);
    ASSERT_EQ(Inspect({Object({kB, kC})}), S_OK);
    ASSERT_EQ(info->GetCurrentPage(&page), S_OK);
    EXPECT_EQ(page, static_cast<IPropertyPage*>(LastPage(kB)));
    page->Release();
    ComPtr<IUnknown> container;
    EXPECT_EQ(m_inspector->SiteFace()->GetPageContainer(container.put()), S_OK);
    EXPECT_EQ(container.get(), m_inspector->SiteFace());
    MSG message{};
    EXPECT_EQ(m_inspector->SiteFace()->TranslateAcceleratorW(&message), E_NOTIMPL);
}

TEST_F(PropertyInspector, PageModeReachesThePages)
{
    FakeObject* object = Object({kA, kB});
    // The mode is set while there are neither pages nor a window, so the inspector has to remember
    // it and pass it to pages made later.
    ASSERT_EQ(m_inspector->FrameFace()->SetPageMode(KQPROPERTYPAGEMODE_TRANSACTED), S_OK);
    ASSERT_EQ(Activate(), S_OK);
    ASSERT_EQ(Inspect({object}), S_OK);
    EXPECT_EQ(LastPage(kA)->mode, KQPROPERTYPAGEMODE_TRANSACTED);
    // Without a user interface the boxes answer their default and the loop goes on.
    const KQRunningMode mode = KQGetRunningMode();
    KQSetRunningMode(KQRUNMODE_SERVER);
    // Page A now refuses the mode and its error comes back to the caller, but page B still gets
    // the new one.
    LastPage(kA)->withMode = false;
    EXPECT_EQ(m_inspector->FrameFace()->SetPageMode(KQPROPERTYPAGEMODE_IMMEDIATE), E_NOINTERFACE);
    EXPECT_EQ(LastPage(kB)->mode, KQPROPERTYPAGEMODE_IMMEDIATE);
    KQSetRunningMode(mode);
}

TEST_F(PropertyInspector, HelpComesFromTheCurrentPage)
{
    EXPECT_EQ(m_inspector->FrameFace()->Help(), E_FAIL);
    ASSERT_EQ(Activate(), S_OK);
    ASSERT_EQ(Inspect({Object({kA})}), S_OK);
    FakePage* page = LastPage(kA);
    // S_OK from the page settles the request. With E_NOTIMPL the inspector turns to the help file
    // the page names, which gives E_UNEXPECTED for the .hlp name and S_FALSE for none.
    page->helpResult = S_OK;
    EXPECT_EQ(m_inspector->FrameFace()->Help(), S_OK);
    // A page that shows no help of its own names a file; only compiled help has a viewer here.
    page->helpResult = E_NOTIMPL;
    page->helpFile = L"/nowhere/topics.hlp";
    EXPECT_EQ(m_inspector->FrameFace()->Help(), E_UNEXPECTED);
    page->helpFile.clear();
    EXPECT_EQ(m_inspector->FrameFace()->Help(), S_FALSE);
}

TEST_F(PropertyInspector, TheFactoryMakesInspectorsAndRefusesAggregation)
{
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(DllGetClassObject(CLSID_KqPropertyInspector, IID_IClassFactory, factory.put_void()), S_OK);
    tovaline_test::CountedUnknown outer;
    // Starts non-null so that the check after the call proves the factory cleared it on refusal.
    void* out = &outer;
    EXPECT_EQ(factory->CreateInstance(&outer, IID_IUnknown, &out), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(out, nullptr);

    ComPtr<IKqFilterPropertyFrame> frame;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IKqFilterPropertyFrame, frame.put_void()), S_OK);
    ComPtr<IUnknown> identity;
    ComPtr<IPropertyFrame> plain;
    ComPtr<IKQChild> child;
    ComPtr<IKqNotifySink> sink;
    ComPtr<IKQXThreadNotifySink> xthread;
    EXPECT_EQ(frame->QueryInterface(IID_IUnknown, identity.put_void()), S_OK);
    EXPECT_EQ(frame->QueryInterface(IID_IPropertyFrame, plain.put_void()), S_OK);
    // COM takes the IUnknown address as an object's identity. Here the IPropertyFrame face
    // supplies it, so a plain cast gives the same pointer as the query.
    EXPECT_EQ(static_cast<IUnknown*>(plain.get()), identity.get());
    EXPECT_EQ(frame->QueryInterface(IID_IKQChild, child.put_void()), S_OK);
    EXPECT_EQ(frame->QueryInterface(IID_IKqNotifySink, sink.put_void()), S_OK);
    EXPECT_EQ(frame->QueryInterface(IID_IKQXThreadNotifySink, xthread.put_void()), S_OK);
    EXPECT_EQ(xthread->ReleaseUserData(nullptr), S_OK);
    EXPECT_EQ(frame->QueryInterface(IID_IDispatch, &out), E_NOINTERFACE);
}

// Outer pages P1 (a frame whose nodes hold P2a and P2b) and P3.
// The modal property frame hosts the inspector: made by its class from the
// registry, or handed in.
TEST_F(PropertyInspector, TheModalFrameHostsAnInspectorMadeByItsClass)
{
    KQSetRunningMode(KQRUNMODE_INTERACTIVE);
    FakeObject* object = Object({});
    IUnknown* objects[] = {U(object)};
    bool shown = false;
    // Has to be set up first: OleCreatePropertyFrame blocks in the modal dialog until something
    // closes it, and the Cancel click in here does that. Cancelling still returns S_OK.
    tovaline_test::WhenModalShown<QDialog>([&](QDialog& dialog) {
        shown = true;
        auto* tabs = dialog.findChild<QTabWidget*>();
        ASSERT_NE(tabs, nullptr);
        EXPECT_EQ(tabs->count(), 0);
        dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
    });
    EXPECT_EQ(OleCreatePropertyFrame(nullptr, 0, 0, L"Clip", 1, objects, 0, nullptr, 0x409, 0, nullptr), S_OK);
    // Without this flag the test would pass even if no dialog had come up, as the checks inside
    // the handler would never run.
    EXPECT_TRUE(shown);
    // The registered inspector makes its pages by class, and these are not registered.
    EXPECT_EQ(OleCreatePropertyFrame(nullptr, 0, 0, L"Clip", 1, objects, 1, &kA, 0x409, 0, nullptr),
              REGDB_E_CLASSNOTREG);
}

TEST_F(PropertyInspector, TheModalFrameAppliesTheInspectorsDirtyPagesOnOk)
{
    KQSetRunningMode(KQRUNMODE_INTERACTIVE);
    // The modal frame gets its inner frame from this function, so the test can supply an inspector
    // that knows the fake page classes. The new object's first reference passes to the caller,
    // hence no Release here.
    KQSetPropertyFrameCreator([](IKqPropertyFrame** frame) {
        auto* inspector = new TestInspector;
        *frame = inspector->FrameFace();
        return S_OK;
    });
    FakeObject* object = Object({kA, kB});
    IUnknown* objects[] = {U(object)};
    const GUID pages[] = {kA, kB};
    tovaline_test::WhenModalShown<QDialog>([&](QDialog& dialog) {
        auto* tabs = dialog.findChild<QTabWidget*>();
        ASSERT_NE(tabs, nullptr);
        ASSERT_EQ(tabs->count(), 2);
        EXPECT_EQ(tabs->tabText(0), QStringLiteral("A"));
        QPushButton* apply = dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Apply);
        EXPECT_FALSE(apply->isEnabled());
        FakePage* a = LastPage(kA);
        ASSERT_NE(a, nullptr);
        a->dirty = true;
        a->site->OnStatusChange(PROPPAGESTATUS_DIRTY);
        EXPECT_TRUE(apply->isEnabled());
        dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
    EXPECT_EQ(OleCreatePropertyFrame(nullptr, 0, 0, L"Clip", 1, objects, 2, pages, 0x409, 0, nullptr), S_OK);
    // The creator outlives the test unless it is cleared, and later modal frames would then get
    // this inspector.
    KQSetPropertyFrameCreator({});
    FakePage* a = LastPage(kA);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->applies, 1);
    EXPECT_FALSE(a->dirty);
    // The frame's pages went with its window.
    EXPECT_EQ(a->deactivations, 1);
}

// P1's page holds an inspector of its own, so its pages form a second tab level. The selection is
// stored as one string of tab names joined by ~, outermost first, under a key for the objects'
// family.
class NestedInspectors : public InspectorTest {
protected:
    const GUID kP1 = PageClass(11);
    const GUID kP2a = PageClass(12);
    const GUID kP2b = PageClass(13);
    const GUID kP3 = PageClass(14);

    void SetUp() override
    {
        InspectorTest::SetUp();
        AddPageClass<FramePage>(kP1, L"P1");
        AddPageClass(kP2a, L"P2a");
        AddPageClass(kP2b, L"P2b");
        AddPageClass(kP3, L"P3");
        m_key = platform::GuidToString(inspector_test::kFamily) + L"KQ Current Inspector Page Name";
    }
    // One page tree per object.
    ComPtr<IKQPropPageNode> Tree()
    {
        // The root itself gives no tab; P1 and P3 become the outer tabs, and P2a and P2b, below
        // P1, those of the inner inspector.
        ComPtr<IKQPropPageNode> root;
        EXPECT_EQ(CKQPropPageNode::CreateInstance(root.put()), S_OK);
        ComPtr<IKQPropPageNode> p1;
        ComPtr<IKQPropPageNode> leaf;
        EXPECT_EQ(root->AddChild(kP1, p1.put()), S_OK);
        EXPECT_EQ(p1->AddChild(kP2a, leaf.put()), S_OK);
        EXPECT_EQ(p1->AddChild(kP2b, leaf.put()), S_OK);
        EXPECT_EQ(root->AddChild(kP3, leaf.put()), S_OK);
        return root;
    }
    HRESULT InspectWithTrees(FakeObject* object)
    {
        // The objects inspected this way offer no pages themselves, so the tabs come from the
        // trees, of which SetObjects takes one per object.
        ComPtr<IKQPropPageNode> tree = Tree();
        IUnknown* list[] = {U(object)};
        IKQPropPageNode* nodes[] = {tree.get()};
        return m_inspector->SetObjects(1, list, 0, nullptr, nodes);
    }
    void Remember(const wchar_t* path)
    {
        VARIANT value;
        VariantInit(&value);
        value.vt = VT_BSTR;
        value.bstrVal = SysAllocString(path);
        ASSERT_TRUE(SUCCEEDED(m_cpm->SetValue(m_key.c_str(), &value)));
        VariantClear(&value);
    }
    // Works only after P1's page was made; before that there is no page to read the member from.
    TestInspector* Inner() { return static_cast<FramePage*>(LastPage(kP1))->inner; }

    std::wstring m_key;
};

TEST_F(NestedInspectors, APathSelectsOnePageAtEachLevel)
{
    Remember(L"P1~P2b");
    ASSERT_EQ(Activate(), S_OK);
    ASSERT_EQ(InspectWithTrees(Object({})), S_OK);
    EXPECT_EQ(m_inspector->AmbientKey(), m_key);
    EXPECT_EQ(Tabs(), (std::vector<std::wstring>{L"P1", L"P3"}));
    EXPECT_EQ(m_inspector->CurrentPageIndex(), 0u);
    ASSERT_TRUE(Inner()->IsActive());
    EXPECT_EQ(Inner()->PageNames(), (std::vector<std::wstring>{L"P2a", L"P2b"}));
    // The stored P1~P2b is taken apart level by level: P1 picks outer tab 0, and the remainder P2b
    // picks inner tab 1.
    EXPECT_EQ(Inner()->CurrentPageIndex(), 1u);
    EXPECT_EQ(LastPage(kP2b)->objects.size(), 1u);
    wchar_t path[32] = L"";
    EXPECT_EQ(m_inspector->GetTabSelectionPath(path, 32), S_OK);
    EXPECT_STREQ(path, L"P1~P2b");
    // A buffer too short for the path keeps what fits.
    wchar_t shortPath[5] = L"";
    // Five characters leave room for four and the terminator, so the six characters of P1~P2b are
    // cut to P1~P.
    m_inspector->GetTabSelectionPath(shortPath, 5);
    EXPECT_STREQ(shortPath, L"P1~P");
}

TEST_F(NestedInspectors, AnUnknownNameSelectsTheFirstPage)
{
    // The four paths miss in different ways: P9 fails at the outer level, the empty path names
    // nothing, P1~nothing fails at the inner level only, and P3~P2b matches outside but P3 has no
    // inner tabs for the rest.
    for (const wchar_t* path : {L"P9", L"P3~P2b", L"", L"P1~nothing"}) {
        Remember(path);
        // A fresh inspector for each path, so that the tab left open by the previous one cannot
        // decide the result.
        Replace(new TestInspector);
        ASSERT_EQ(Activate(), S_OK);
        ASSERT_EQ(InspectWithTrees(Object({})), S_OK);
        const bool outerKnown = std::wstring(path).rfind(L"P3", 0) == 0;
        EXPECT_EQ(m_inspector->CurrentPageIndex(), outerKnown ? 1u : 0u) << path;
        if (!outerKnown) {
            EXPECT_EQ(Inner()->CurrentPageIndex(), 0u) << path;
        }
    }
}

TEST_F(NestedInspectors, TheChosenPathIsRememberedForTheFamily)
{
    ASSERT_EQ(Activate(), S_OK);
    ASSERT_EQ(InspectWithTrees(Object({})), S_OK);
    Inner()->TabCtrl()->setCurrentIndex(1);
    EXPECT_EQ(Remembered(m_key), L"P1~P2b");
    m_inspector->TabCtrl()->setCurrentIndex(1);
    EXPECT_EQ(Remembered(m_key), L"P3");
    m_inspector->TabCtrl()->setCurrentIndex(0);
    // Going back to P1 stores P1~P2b and not P1 alone, because the inner inspector kept its second
    // tab.
    EXPECT_EQ(Remembered(m_key), L"P1~P2b");

    // The next objects of the family open where the user left.
    Replace(new TestInspector);
    ASSERT_EQ(Activate(), S_OK);
    ASSERT_EQ(InspectWithTrees(Object({})), S_OK);
    EXPECT_EQ(m_inspector->CurrentPageIndex(), 0u);
    EXPECT_EQ(Inner()->CurrentPageIndex(), 1u);

    // Objects without a family remember nothing.
    FakeObject* orphan = Object({});
    orphan->withFamily = false;
    ASSERT_EQ(InspectWithTrees(orphan), S_OK);
    EXPECT_TRUE(m_inspector->AmbientKey().empty());
}

} // namespace
