/*
 * Checks how property pages read and write animated properties, host a nested frame, and start a
 * drag of an animation. Two in-memory containers carry curves, a page receives them through
 * SetObjects, and the tests then compare the return codes with what the curves and recording
 * doubles hold. SetObjects has to come first, since the page's later reads and writes go to the
 * objects it was given. The control maps are globals shared by the tests, while containers, curves
 * and pages are built anew for each test. Each test releases its page before the fixture or the
 * test itself releases the containers.
 */
#include "curve_double.h"
#include "page_doubles.h"

#include <corbel/page_classes.h>
#include <corbel/preset_files.h>

#include <QMimeData>

#include "pages/page_internal.h"

#include <tovaline_testing/offscreen_app.h>

#include <gtest/gtest.h>

namespace page_classes_test {

using corbel_test::TestCurve;
using page_test::Container;
using platform::ComPtr;

// {6C1A5B30-3E2D-4F4A-9B1C-0D2E3F405161}
DEFINE_GUID(PROP_Opacity, 0x6C1A5B30, 0x3E2D, 0x4F4A, 0x9B, 0x1C, 0x0D, 0x2E, 0x3F, 0x40, 0x51, 0x61);

// Takes its control map from the test, so one class serves both the animated and the plain rows.
class SdkPage final : public CKQSDKPropertyPage {
public:
    explicit SdkPage(CKQPPGControlMap* map) : CKQSDKPropertyPage(-1, -1), m_map(map) {}
    HINSTANCE GetResourceInstance() override { return nullptr; }
    // Initialize runs on each request, so it has to bear being repeated on the same global map.
    CKQPPGControlMap* GetControlMap() override
    {
        m_map->Initialize();
        return m_map;
    }
    // Borrowed: the maps are globals that outlive the page, so nothing is released here.
    CKQPPGControlMap* m_map;
};

// The default-constructed entry closes the table. The row differs from the one in g_plainRows in
// its trailing arguments, of which KQPPG_ANIMATED is what the tests depend on.
CKQPPGControlMapEntry g_animatedRows[] = {
    CKQPPGControlMapEntry(PROP_Opacity, VT_R8, -1, VT_R8, 2001, nullptr, 0, KQPPG_ANIMATED),
    CKQPPGControlMapEntry(),
};
CKQPPGControlMap g_animatedMap(nullptr, 0, &CKQBasePropertyPage::m_ControlMap, g_animatedRows);
CKQPPGControlMapEntry g_plainRows[] = {
    CKQPPGControlMapEntry(PROP_Opacity, VT_R8, -1, VT_R8, 2001),
    CKQPPGControlMapEntry(),
};
CKQPPGControlMap g_plainMap(nullptr, 0, &CKQBasePropertyPage::m_ControlMap, g_plainRows);

class SdkPages : public ::testing::Test {
protected:
    // Each map entry takes over the curve's first reference without an AddRef. A test that erases
    // an entry must therefore release the curve or hand that reference to another map of the
    // container.
    void SetUp() override
    {
        for (Container* object : {a, b}) {
            auto* curve = new TestCurve(0.5);
            object->interfaces[PROP_Opacity] = static_cast<IKQVarDoubleToDouble2*>(curve);
            // Borrowed pointers, in the order a, b. They stay good only as long as the container's
            // entry keeps the curve alive.
            curves.push_back(curve);
        }
    }
    void TearDown() override
    {
        a->Release();
        b->Release();
    }
    // Passes a at index 0 and b at index 1, matching the indexes of curves. The result is returned
    // rather than asserted here, so that a failure stops the calling test.
    HRESULT Inspect(CKQBasePropertyPage* page)
    {
        IUnknown* objects[] = {static_cast<IKQProperties*>(a), static_cast<IKQProperties*>(b)};
        return page->SetObjects(2, objects);
    }
    Container* a = new Container;
    Container* b = new Container;
    std::vector<TestCurve*> curves;
};

TEST_F(SdkPages, AnimatedRowsKeyEveryObjectsVariable)
{
    auto* page = new SdkPage(&g_animatedMap);
    ASSERT_EQ(Inspect(page), S_OK);
    VARIANT value;
    VariantInit(&value);
    // Both curves give 0.5, so the page can answer with one value for two objects.
    ASSERT_EQ(page->GetAnimatedProperty(PROP_Opacity, &value, nullptr, -1.0), S_OK);
    EXPECT_EQ(value.dblVal, 0.5);

    // One write must reach both curves: the next lines check the value on the second and the key
    // on the first. The tolerance of 0.0 asks for a key at exactly 2.0.
    ASSERT_EQ(page->SetAnimatedPropertyDouble(PROP_Opacity, 0.25, CKQBasePropertyPage::UNDO_SINGLE, 2.0), S_OK);
    double at = 0.0;
    EXPECT_EQ(curves[1]->GetValueAt(2.0, &at), S_OK);
    EXPECT_EQ(at, 0.25);
    EXPECT_EQ(curves[0]->IsKeyAt(2.0, 0.0), S_OK);

    // Variables that disagree make the read ambiguous.
    curves[0]->SetKey(4.0, 1.0, 0.0, nullptr);
    // The first curve now has a key of 1.0 at this time and the second has none there. S_FALSE is
    // a success code, so a caller that tests only SUCCEEDED would go on with an empty VARIANT.
    ASSERT_EQ(page->GetAnimatedProperty(PROP_Opacity, &value, nullptr, 4.0), S_FALSE);
    EXPECT_EQ(value.vt, VT_EMPTY);

    // Three refusals with three codes: a long for a VT_R8 row, an identifier without a row, and a
    // null value pointer.
    EXPECT_EQ(page->SetAnimatedPropertyLong(PROP_Opacity, 1, CKQBasePropertyPage::UNDO_SINGLE, 2.0), E_INVALIDARG);
    EXPECT_EQ(page->SetAnimatedPropertyDouble(KQPROPID_NoProperty, 1.0, CKQBasePropertyPage::UNDO_SINGLE, 2.0), E_FAIL);
    EXPECT_EQ(page->SetAnimatedProperty(PROP_Opacity, nullptr, nullptr, CKQBasePropertyPage::UNDO_SINGLE, 2.0),
              E_POINTER);
    // The page goes before the count is read, because it holds its objects until then. The one
    // reference left is the fixture's own, which TearDown gives back.
    page->Release();
    // The page let the variables go with the objects.
    EXPECT_EQ(a->refs, 1u);
}

// The row names the same property and the same variables, but lacks the animated flag. Inspection
// still succeeds, and the animated write is what fails.
TEST_F(SdkPages, APageWithoutAnimatedRowsBuildsNoTable)
{
    auto* page = new SdkPage(&g_plainMap);
    ASSERT_EQ(Inspect(page), S_OK);
    EXPECT_EQ(page->SetAnimatedPropertyDouble(PROP_Opacity, 0.25, CKQBasePropertyPage::UNDO_SINGLE, 2.0), E_FAIL);
    page->Release();
}

TEST_F(SdkPages, AValueThatIsNoVariableGivesTheTableUp)
{
    // The erased entry held the curve's only reference, so the release destroys the curve and
    // curves[1] must not be used after it.
    b->interfaces.erase(PROP_Opacity);
    curves[1]->Release();
    b->values[PROP_Opacity] = 0.5;
    auto* page = new SdkPage(&g_animatedMap);
    EXPECT_EQ(Inspect(page), S_OK);
    EXPECT_EQ(page->SetAnimatedPropertyDouble(PROP_Opacity, 0.25, CKQBasePropertyPage::UNDO_SINGLE, 2.0), E_FAIL);
    // One object without a variable stops the write for both: the first curve could have taken the
    // key but stays untouched, so no half-done edit is left.
    EXPECT_EQ(curves[0]->IsKeyAt(2.0, 0.0), S_FALSE);
    page->Release();
}

// The frame the nested page hosts: it records what it is asked.
class Frame final : public page_test::OneFace<IKqPropertyFrame, IID_IKqPropertyFrame> {
public:
    // Stores the fourth argument as it comes, whatever its parameter name says. Window and size
    // are ignored, since the test reads the extent from SetSize.
    STDMETHODIMP Activate(HWND, UINT, UINT, ULONG locale, BOOL) override
    {
        activateFlags = locale;
        return S_OK;
    }
    STDMETHODIMP Deactivate() override
    {
        ++deactivations;
        return S_OK;
    }
    STDMETHODIMP Show(UINT) override { return S_OK; }
    STDMETHODIMP Move(UINT x, UINT y) override
    {
        moved = {static_cast<LONG>(x), static_cast<LONG>(y)};
        return S_OK;
    }
    STDMETHODIMP IsDirty() override { return S_OK; }
    STDMETHODIMP Apply() override { return S_OK; }
    STDMETHODIMP SetCaption(const wchar_t*) override { return E_NOTIMPL; }
    // Notes only the count and keeps no pointer, so the frame adds no reference that would outlive
    // the test.
    STDMETHODIMP SetObjects(ULONG count, IUnknown**, ULONG, const GUID*, IKQPropPageNode**) override
    {
        objects = count;
        return S_OK;
    }
    STDMETHODIMP GetTabSelectionPath(wchar_t*, UINT) override { return S_OK; }
    STDMETHODIMP SetApplyButton(HWND) override { return E_NOTIMPL; }
    STDMETHODIMP SetRevertButton(HWND) override { return E_NOTIMPL; }
    STDMETHODIMP Revert() override { return E_NOTIMPL; }
    STDMETHODIMP SetPageMode(KQPROPERTYPAGEMODE) override { return E_NOTIMPL; }
    STDMETHODIMP GetHWnd(HWND*) override { return E_NOTIMPL; }
    STDMETHODIMP GetSize(SIZE*) override { return E_NOTIMPL; }
    STDMETHODIMP SetSize(SIZE* extent) override
    {
        size = {extent->cx, extent->cy};
        return S_OK;
    }
    STDMETHODIMP GetTabCtrlStyle(ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP SetTabCtrlStyle(ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP Help() override { return S_OK; }

    DWORD activateFlags = 0;
    int deactivations = 0;
    // Both pairs start at -1, which no test expects, so a Move or SetSize that never arrives shows
    // up as a mismatch.
    std::pair<LONG, LONG> moved{-1, -1};
    std::pair<LONG, LONG> size{-1, -1};
    ULONG objects = 0;
};

class NestedPage final : public CKQNestedPropertyPage {
public:
    NestedPage() : CKQNestedPropertyPage(800, -1) {}
    ~NestedPage() override { frame->Release(); }
    HINSTANCE GetResourceInstance() override { return nullptr; }
    // QueryInterface adds the caller's reference, and the page keeps its own until the destructor.
    // The tests can thus read the frame's records as long as the page lives.
    HRESULT CreateNestedFrame(IKqPropertyFrame** out) override
    {
        ++creations;
        return frame->QueryInterface(IID_IKqPropertyFrame, reinterpret_cast<void**>(out));
    }
    Frame* frame = new Frame;
    int creations = 0;
};

// These pages need a running Qt application, which the base fixture supplies without a visible
// screen.
class NestedPages : public tovaline_test::OffscreenApplicationTest {};

TEST_F(NestedPages, ANodeWithoutSubPagesCreatesNoFrame)
{
    auto* page = new NestedPage;
    auto* object = new Container;
    IUnknown* objects[] = {static_cast<IKQProperties*>(object)};
    ComPtr<IKQPropPageNode> node;
    ASSERT_EQ(CKQPropPageNode::CreateInstance(node.put()), S_OK);
    IKQPropPageNode* nodes[] = {node.get()};
    // The node has no children, so SetObjects succeeds without asking for a frame. The calls after
    // it find nothing to forward to and answer S_FALSE instead of failing.
    EXPECT_EQ(page->FrameFace()->SetObjects(1, objects, 0, nullptr, nodes), S_OK);
    EXPECT_EQ(page->creations, 0);
    wchar_t path[8];
    EXPECT_EQ(page->FrameFace()->GetTabSelectionPath(path, 8), S_FALSE);
    EXPECT_EQ(page->Help(nullptr), S_FALSE);
    EXPECT_EQ(page->ChildFace()->SetParent(nullptr), E_INVALIDARG);
    EXPECT_EQ(page->ChildFace()->SetParent(static_cast<IKQProperties*>(object)), S_FALSE);
    EXPECT_EQ(page->FrameFace()->SetCaption(L"x"), E_NOTIMPL);

    // The frame identifier is the frames' own, not the page's.
    void* out = nullptr;
    EXPECT_EQ(page->QueryInterface(IID_IKqPropertyFrame, &out), E_NOINTERFACE);
    // Going from the page to its frame face and back to IPropertyPage shows that both faces belong
    // to one COM object.
    ComPtr<IPropertyFrame> frame;
    EXPECT_EQ(page->QueryInterface(IID_IPropertyFrame, frame.put_void()), S_OK);
    EXPECT_EQ(frame.get(), page->FrameFace());
    ComPtr<IPropertyPage> pageFace;
    EXPECT_EQ(frame->QueryInterface(IID_IPropertyPage, pageFace.put_void()), S_OK);
    // Both pointers let go first, so that the test's own reference is the last one given back.
    frame.reset();
    pageFace.reset();
    page->Release();
    object->Release();
}

TEST_F(NestedPages, ANodeWithSubPagesIsShownInTheHostedFrame)
{
    auto* page = new NestedPage;
    auto* object = new Container;
    IUnknown* objects[] = {static_cast<IKQProperties*>(object)};
    ComPtr<IKQPropPageNode> node;
    ASSERT_EQ(CKQPropPageNode::CreateInstance(node.put()), S_OK);
    // A single child, even with a null identifier and no object, is enough to make the page create
    // its frame.
    node->AddChild(GUID_NULL, nullptr);
    IKQPropPageNode* nodes[] = {node.get()};
    ASSERT_EQ(page->FrameFace()->SetObjects(1, objects, 0, nullptr, nodes), S_OK);
    EXPECT_EQ(page->creations, 1);
    EXPECT_EQ(page->frame->objects, 1u);

    ASSERT_EQ(page->FrameFace()->Activate(nullptr, 120, 90, 0, FALSE), S_OK);
    // The page was activated with 0 in this position, so the value seen by the frame was added on
    // the way.
    EXPECT_EQ(page->frame->activateFlags, 0x800u);
    EXPECT_EQ(page->frame->size, (std::pair<LONG, LONG>{120, 90}));
    // The page turns edges into position and extent: 110 - 10 = 100 wide, 70 - 20 = 50 high, moved
    // to (10, 20).
    const RECT rect{10, 20, 110, 70};
    EXPECT_EQ(page->Move(&rect), S_OK);
    EXPECT_EQ(page->frame->size, (std::pair<LONG, LONG>{100, 50}));
    EXPECT_EQ(page->frame->moved, (std::pair<LONG, LONG>{10, 20}));
    // A clean page asks its frame.
    EXPECT_EQ(page->FrameFace()->IsDirty(), S_OK);
    EXPECT_EQ(page->Help(nullptr), S_OK);
    EXPECT_EQ(page->FrameFace()->Deactivate(), S_OK);
    EXPECT_EQ(page->frame->deactivations, 1);
    page->Release();
    object->Release();
}

// The animation undo handler: it notes what happens and, at each close, how
// many keys the curves then hold.
class AnimationUndo final : public page_test::OneFace<IKQAnimationUndo, IID_IKQAnimationUndo> {
public:
    // Hands out the address of one member, so this double stands for one open event at a time;
    // CloseEvent checks that the same token comes back.
    STDMETHODIMP OpenEvent(ULONG count, IKQAnimation**, REFGUID, const KQPARAMS*, tagKqUndoEvent** out) override
    {
        calls.push_back(L"open " + std::to_wstring(count));
        *out = &event;
        return S_OK;
    }
    STDMETHODIMP SetEventName(tagKqUndoEvent*, const wchar_t* name) override
    {
        calls.push_back(std::wstring(L"name ") + name);
        return S_OK;
    }
    STDMETHODIMP SetEventAltName(tagKqUndoEvent*, const wchar_t*) override { return S_OK; }
    STDMETHODIMP SetEventFlags(tagKqUndoEvent*, ULONG flags) override
    {
        calls.push_back(L"flags " + std::to_wstring(flags));
        return S_OK;
    }
    // Looks at the curves at the moment of closing, not after the edit. A page that closed the
    // event before setting its keys would record "unkeyed" here, even if the keys existed by the
    // end.
    STDMETHODIMP CloseEvent(tagKqUndoEvent* closing) override
    {
        EXPECT_EQ(closing, &event);
        std::wstring keyed = L"close";
        for (auto& [curve, time] : watched)
            keyed += curve->IsKeyAt(time, 0.0) == S_OK ? L" keyed" : L" unkeyed";
        calls.push_back(keyed);
        return S_OK;
    }
    STDMETHODIMP CancelEvent(tagKqUndoEvent*) override { return S_OK; }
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
    STDMETHODIMP FlushEvents() override { return S_OK; }

    tagKqUndoEvent event{};
    std::vector<std::wstring> calls;
    // Each curve with the local time at which its key is expected; the curves are borrowed.
    std::vector<std::pair<TestCurve*, double>> watched;
};

class AutoKeyPage final : public CKQPropertyPage {
public:
    AutoKeyPage() : CKQPropertyPage(-1, -1) {}
    ~AutoKeyPage() override { undo->Release(); }
    HINSTANCE GetResourceInstance() override { return nullptr; }
    CKQPPGControlMap* GetControlMap() override
    {
        g_animatedMap.Initialize();
        return &g_animatedMap;
    }
    BOOL IsAutokey() override { return autoKey; }
    HRESULT GetUndoHandler(REFIID riid, void** out) override
    {
        if (riid != IID_IKQAnimationUndo)
            return E_FAIL;
        return undo->QueryInterface(riid, out);
    }
    // Each object starts later on the timeline than the one before.
    HRESULT ConvertToLocalTime(double* time, IUnknown* object) override
    {
        *time -= object == firstObject ? 1.0 : 2.0;
        return S_OK;
    }
    // Keeps the data instead of running a drag, and takes ownership, so the test can inspect the
    // payload afterwards.
    HRESULT StartControlDrag(LONG, QMimeData* data) override
    {
        dragged.reset(data);
        return S_OK;
    }
    BOOL autoKey = TRUE;
    // Compared by address, so it has to come from the page's own list after SetObjects. While it
    // is null, each object gets the offset of 2.0.
    IUnknown* firstObject = nullptr;
    std::unique_ptr<QMimeData> dragged;
    AnimationUndo* undo = new AnimationUndo;
};

TEST_F(SdkPages, AutoKeyEditsKeyEachObjectAtItsLocalTimeInsideOneUndoEvent)
{
    // Turns the property into a plain value with an animation beside it. The erased entry's
    // reference passes to the curves map below, so no count changes.
    for (Container* object : {a, b}) {
        object->interfaces.erase(PROP_Opacity);
        object->values[PROP_Opacity] = 0.5;
    }
    for (int i = 0; i < 2; ++i) {
        (i == 0 ? a : b)->curves[PROP_Opacity] = static_cast<IKQVarDoubleToDouble2*>(curves[i]);
    }
    auto* page = new AutoKeyPage;
    ASSERT_EQ(Inspect(page), S_OK);
    page->firstObject = page->GetListOfInspectedObjects()[0];
    // Page time 5.0 is 5.0 - 1.0 = 4.0 for the first object and 5.0 - 2.0 = 3.0 for the second.
    page->undo->watched = {{curves[0], 4.0}, {curves[1], 3.0}};

    ASSERT_EQ(page->SetAnimatedPropertyDouble(PROP_Opacity, 0.75, CKQBasePropertyPage::UNDO_SINGLE, 5.0), S_OK);
    // The keys exist when the event closes, so the event takes them back on undo.
    EXPECT_EQ(page->undo->calls,
              (std::vector<std::wstring>{L"open 2", L"name Gain", L"flags 2", L"close keyed keyed"}));
    double at = 0.0;
    curves[1]->GetValueAt(3.0, &at);
    EXPECT_EQ(at, 0.75);
    // Keying leaves the plain value alone; only the curve changes.
    EXPECT_EQ(a->writes, 0);

    // Two objects have no one animation to drag.
    EXPECT_EQ(page->OnKQAnimDivotControlNotify(g_animatedRows, KQCTLN_ANIM_DRAG), S_FALSE);
    EXPECT_EQ(page->dragged, nullptr);

    // Outside auto-key mode the objects take a plain value at the time.
    page->autoKey = FALSE;
    ASSERT_EQ(page->SetAnimatedPropertyDouble(PROP_Opacity, 0.25, CKQBasePropertyPage::UNDO_NONE, 5.0), S_OK);
    EXPECT_EQ(a->values[PROP_Opacity], 0.25);
    page->Release();
}

TEST_F(SdkPages, TheAnimationOfOneObjectIsDraggedAsAReferenceOfThisProcess)
{
    // The curve moves from the property's value to its animation.
    a->interfaces.erase(PROP_Opacity);
    a->curves[PROP_Opacity] = static_cast<IKQVarDoubleToDouble2*>(curves[0]);
    auto* page = new AutoKeyPage;
    IUnknown* objects[] = {static_cast<IKQProperties*>(a)};
    ASSERT_EQ(page->SetObjects(1, objects), S_OK);
    ASSERT_EQ(page->OnKQAnimDivotControlNotify(g_animatedRows, KQCTLN_ANIM_DRAG), S_OK);
    ASSERT_NE(page->dragged, nullptr);
    ComPtr<IKQVarDoubleToDouble> dropped;
    // The payload leads back to the very same live curve, not to a copy of it.
    ASSERT_EQ(KQGetPresetObjectFromDataObject(page->dragged.get(), IID_IKQVarDoubleToDouble, dropped.put_void()), S_OK);
    EXPECT_EQ(dropped.get(), static_cast<IKQVarDoubleToDouble*>(curves[0]));

    // The same bytes from another process name nothing here.
    QByteArray bytes = page->dragged->data(QString::fromLatin1(kKQObjectReferenceMime));
    ASSERT_EQ(bytes.size(), 12);
    // XOR with a non-zero mask is sure to change the byte, whatever it was, so the altered payload
    // can never equal the real one.
    bytes[0] = static_cast<char>(bytes[0] ^ 0x5A);
    QMimeData foreign;
    foreign.setData(QString::fromLatin1(kKQObjectReferenceMime), bytes);
    EXPECT_FALSE(KQIsPresetDataAvailable(&foreign));
    dropped.reset();
    page->Release();
}

} // namespace page_classes_test
