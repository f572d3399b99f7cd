// Interactive tools of image operators: installed tools are pushed as
// contexts to the viewer that shows the operator, and taken back from that
// same viewer.
#include "image_oper_support.h"
#include "test_server.h"

#include <corbel/node_queries.h>

#include <tovaline_testing/com_doubles.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace tool_tests {

using namespace image_oper_tests;

// {2D6A1F40-5C3B-4E7A-9B18-7E0C4D2A9F51}
DEFINE_GUID(CLSID_TestTool, 0x2D6A1F40, 0x5C3B, 0x4E7A, 0x9B, 0x18, 0x7E, 0x0C, 0x4D, 0x2A, 0x9F, 0x51);
// {2D6A1F41-5C3B-4E7A-9B18-7E0C4D2A9F51}: registered with no server behind it
DEFINE_GUID(CLSID_OtherTool, 0x2D6A1F41, 0x5C3B, 0x4E7A, 0x9B, 0x18, 0x7E, 0x0C, 0x4D, 0x2A, 0x9F, 0x51);

// The calls the tools made, in order ("viewer 0", "operator 0").
std::vector<std::string> g_switchOffs;

// Tool that logs its SetOperator and SetViewer calls in one shared list, so their order can be
// checked. A null argument adds " 0" to the entry. The fake viewer below calls neither method, so
// the entries come from the operator's side.
class CTestTool final : public tovaline_test::OwnedDouble<IViewerEventSink> {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        *ppv = nullptr;
        if (riid != IID_IUnknown && riid != IID_IViewerEventSink)
            return E_NOINTERFACE;
        *ppv = static_cast<IViewerEventSink*>(this);
        // The pointer handed out carries its own reference, which the caller must release.
        AddRef();
        return S_OK;
    }
    STDMETHODIMP SetOperator(IUnknown* oper) override
    {
        g_switchOffs.push_back(oper ? "operator" : "operator 0");
        return S_OK;
    }
    STDMETHODIMP SetViewer(IUnknown* viewer) override
    {
        g_switchOffs.push_back(viewer ? "viewer" : "viewer 0");
        return S_OK;
    }
};

// Creation function given to the class server. It is asked for both served classes but makes only
// CLSID_TestTool, so CLSID_OtherTool is a class that is known and yet cannot be created.
HRESULT CreateTool(REFCLSID clsid, REFIID riid, void** out)
{
    if (clsid != CLSID_TestTool)
        return REGDB_E_CLASSNOTREG;
    auto* tool = new CTestTool;
    const HRESULT hr = tool->QueryInterface(riid, out);
    // Drops the reference from new. After a successful query the caller's reference keeps the tool
    // alive; after a refused one nothing does.
    tool->Release();
    return hr;
}

// One viewer: its context stack numbers contexts 1, 2, … in its own low bits.
class CFakeViewer final : public tovaline_test::FixtureObject<IViewerController> {
public:
    explicit CFakeViewer(LONG number) : number(number) {}
    // Both faces belong to one object: IUnknown gives the same pointer whichever face is asked,
    // because the handler face forwards its queries here, and both share one reference count.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        *ppv = nullptr;
        if (riid == IID_IUnknown || riid == IID_IViewerController)
            *ppv = static_cast<IViewerController*>(this);
        else if (riid == IID_IViewerHandler)
            *ppv = &m_handler;
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP GetView(tagVWCONTROLLER* view) override { return *view = {}, S_OK; }
    STDMETHODIMP SetContext(const tagVWCONTROLLER*, ULONG*) override { return E_NOTIMPL; }
    // A refused push returns the preset error and records nothing, so the lists show successful
    // pushes only. Otherwise the ids run 1, 2, 3 and are not reused after a removal.
    STDMETHODIMP PushContext(const tagVWCONTROLLER* context, ULONG* id) override
    {
        if (pushResult != S_OK)
            return pushResult;
        pushed.push_back(*context);
        *id = ++lastId;
        live.push_back(*id);
        return S_OK;
    }
    STDMETHODIMP ChangeContext(ULONG, const tagVWCONTROLLER*) override { return E_NOTIMPL; }
    // Logs the id and takes it out of the live list before it returns the preset result. With
    // removeResult set to an error the context is therefore gone from the list although the call
    // fails.
    STDMETHODIMP RemoveContext(ULONG id) override
    {
        removed.push_back(id);
        std::erase(live, id);
        return removeResult;
    }

    LONG number;
    HRESULT pushResult = S_OK;
    HRESULT removeResult = S_OK;
    ULONG lastId = 0;
    // Grows with each successful push and is not shortened by removals; live holds the ids that
    // are still in place.
    std::vector<tagVWCONTROLLER> pushed;
    std::vector<ULONG> removed;
    std::vector<ULONG> live;

private:
    // Only the viewer number is asked of the handler face.
    class CHandler final : public IViewerHandler {
    public:
        // Finds the viewer by subtracting the member's offset from its own address, so the handler
        // needs no back pointer. This holds only while a CHandler exists solely as the m_handler
        // member of a CFakeViewer.
        CFakeViewer* Owner() { return reinterpret_cast<CFakeViewer*>(reinterpret_cast<char*>(this) - Offset()); }
        static std::size_t Offset()
        {
            // GCC warns about offsetof on a class with virtual functions, so the warning is
            // switched off around this one use.
            _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Winvalid-offsetof\"") return offsetof(
                CFakeViewer, m_handler);
            _Pragma("GCC diagnostic pop")
        }
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return Owner()->QueryInterface(riid, ppv); }
        STDMETHODIMP_(ULONG) AddRef() override { return Owner()->AddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return Owner()->Release(); }
        STDMETHODIMP GetWindowObject(IUnknown** window) override { return *window = nullptr, E_NOTIMPL; }
        STDMETHODIMP SetSyncPortName(const wchar_t*) override { return E_NOTIMPL; }
        STDMETHODIMP_(double) GetTimeOffset() override { return 0.0; }
        STDMETHODIMP Invalidate(DWORD, double, double, double, double) override { return E_NOTIMPL; }
        STDMETHODIMP ShowPullingState(BOOL) override { return E_NOTIMPL; }
        STDMETHODIMP_(LONG) IsPlainView() override { return 0; }
        STDMETHODIMP SetPlayback(BOOL) override { return E_NOTIMPL; }
        STDMETHODIMP SetPreferredDisplay(const GUID*) override { return E_NOTIMPL; }
        STDMETHODIMP GetPreferredDisplay(GUID*) override { return E_NOTIMPL; }
        STDMETHODIMP EnableContexts(BOOL) override { return E_NOTIMPL; }
        STDMETHODIMP_(BOOL) AreContextsEnabled() override { return TRUE; }
        // The operator learns through this call which viewer shows it, and later uses the number
        // to find that viewer again.
        STDMETHODIMP GetViewerNumber(LONG* number) override { return *number = Owner()->number, S_OK; }
        STDMETHODIMP SetMaterialInfo(DWORD, BOOL, DWORD, DWORD, DWORD) override { return E_NOTIMPL; }
        STDMETHODIMP_(DWORD) GetMaterialInfoState() override { return 0; }
        STDMETHODIMP GetImageSource(REFIID, void** out, LONG) override { return *out = nullptr, E_NOTIMPL; }
        STDMETHODIMP GetSyncPortName(wchar_t*, ULONG) override { return E_NOTIMPL; }
    } m_handler;
};

// The viewer controller: the main viewer (-1) is the second viewer, numbered
// 0x200000; any other identifier is answered only when it is exactly that.
class CFakeController final : public tovaline_test::GenericObjectDouble<IViewerController2, IID_IViewerController2> {
public:
    // Keeps a plain pointer without a reference, so the viewer must outlive the controller. In the
    // fixture it does, as a member that is destroyed after TearDown.
    explicit CFakeController(CFakeViewer* viewer) : m_viewer(viewer) {}
    STDMETHODIMP SetActiveHandler(IUnknown*) override { return E_NOTIMPL; }
    STDMETHODIMP QueryActiveHandler(REFIID, void** out) override { return *out = nullptr, E_NOTIMPL; }
    STDMETHODIMP RearmMonitorRefresh(IUnknown*, LONG, double, double, double, double) override { return E_NOTIMPL; }
    STDMETHODIMP ApplyHwDisplay() override { return E_NOTIMPL; }
    STDMETHODIMP AddHandler(IUnknown*, ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP RemoveHandler(IUnknown*, ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP GetViewer(LONG index, REFIID riid, void** out) override
    {
        *out = nullptr;
        // Logged before the check, so lookups that fail are recorded too. The main viewer's -1
        // appears as the largest ULONG.
        asked.push_back(static_cast<ULONG>(index));
        if (index != -1 && index != m_viewer->number)
            return E_FAIL;
        return m_viewer->QueryInterface(riid, out);
    }
    STDMETHODIMP BringHandlerToFront(IUnknown*, ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP SetPreferredHwDisplay(REFGUID) override { return E_NOTIMPL; }
    STDMETHODIMP GetViewerAtPoint(const tagKQSCREENPOINT*, REFIID, void** out) override
    {
        return *out = nullptr, E_NOTIMPL;
    }

    std::vector<ULONG> asked;

private:
    CFakeViewer* m_viewer;
};

// An image operator whose own tool is `toolClass`; it counts the tool-list notices.
class CToolOper final : public CKQBaseImageOper {
public:
    HRESULT GetClassID(CLSID* clsid) override { return *clsid = CLSID_TestImageOper, S_OK; }
    // A toolClass of GUID_NULL makes an operator that has no tool of its own.
    HRESULT GetToolGUID(GUID* clsid) override { return clsid ? (*clsid = toolClass, S_OK) : E_POINTER; }
    HRESULT OnPropertyChange(DISPID dispid, ULONG flags) override
    {
        // Counts only this pair of property and flags; other notices pass uncounted. The base
        // class gets the call either way, so counting does not change behaviour.
        if (dispid == KQDISPID_Tools && flags == 14)
            ++toolNotices;
        return CKQBaseImageOper::OnPropertyChange(dispid, flags);
    }
    GUID toolClass = CLSID_TestTool;
    int toolNotices = 0;
};

constexpr ULONG kViewer = 0x200000;

// Puts an operator with one tool into a content shown by one fake viewer. InstallTool creates the
// tool through the served classes, asks the registered controller for the viewer and pushes a
// context there. The tests then read the viewer's lists, the controller's lookups, the tool's log
// and the notice count.
class ImageOperTools : public pendra_test::ServedClasses {
protected:
    void SetUp() override
    {
        g_switchOffs.clear();
        Serve("pendra_image_tools", CreateTool, {CLSID_TestTool, CLSID_OtherTool});
        m_controller = new CFakeController(&m_viewer);
        // The operator reaches viewers only through this registered object, so it must be in place
        // before a tool is installed.
        ASSERT_EQ(KQSetGenericObject(CLSID_KQViewerController, FALSE, static_cast<IKQGeneric*>(m_controller)), S_OK);
        // Without an attached content InstallTool answers S_FALSE, as a row of the failure table
        // below shows.
        m_oper->OnHandleEvent(KQEVENT_ContentAttach, static_cast<IKQContent*>(&m_content));
    }
    void TearDown() override
    {
        // The operator is detached and released first, while the served classes and the controller
        // still exist. The fixture's own controller reference goes last.
        m_oper->OnHandleEvent(KQEVENT_ContentDetach, nullptr);
        m_oper->Release();
        pendra_test::ServedClasses::TearDown();
        m_controller->Release();
    }

    CFakeViewer m_viewer{static_cast<LONG>(kViewer)};
    CFakeController* m_controller = nullptr;
    CFakeContent m_content;
    CToolOper* m_oper = new CToolOper;
};

TEST_F(ImageOperTools, InstallingPushesOneToolContextToTheOperatorsViewer)
{
    EXPECT_TRUE(m_oper->IsToolSupported());
    // GUID_NULL asks for the operator's own tool, which GetToolGUID names.
    ASSERT_EQ(m_oper->InstallTool(GUID_NULL), S_OK);
    ASSERT_EQ(m_viewer.pushed.size(), 1u);
    const tagVWCONTROLLER& pushed = m_viewer.pushed[0];
    EXPECT_EQ(pushed.flags, KQTOOLCONTEXT_KIND);
    // Compares object identity instead of pointer values, since one object may be reached through
    // different interface pointers.
    EXPECT_EQ(KQIsSameObject(pushed.content, m_oper->GetControllingUnknown()), S_OK);
    EXPECT_NE(pushed.tool, nullptr);
    EXPECT_EQ(pushed.focus, nullptr);
    EXPECT_EQ(pushed.port, nullptr);
    EXPECT_EQ(pushed.timeOffset, 0.0);
    // The context went to the viewer the operator is shown in, found by its number.
    EXPECT_EQ(m_controller->asked.back(), kViewer);
    EXPECT_EQ(m_oper->toolNotices, 1);

    // A second install of the same tool leaves one entry with one context.
    EXPECT_EQ(m_oper->InstallTool(CLSID_TestTool), S_OK);
    EXPECT_EQ(m_viewer.pushed.size(), 1u);

    // Starts as FALSE, so that the TRUE seen below must come from GetTool.
    BOOL active = FALSE;
    IViewerEventSink* sink = nullptr;
    ASSERT_EQ(m_oper->GetTool(CLSID_TestTool, IID_IViewerEventSink, reinterpret_cast<void**>(&sink), &active), S_OK);
    EXPECT_TRUE(active);
    // The viewer was given the very object that the operator keeps and hands out. The sink is an
    // extra reference, released next.
    EXPECT_EQ(static_cast<IUnknown*>(sink), pushed.tool);
    sink->Release();
}

TEST_F(ImageOperTools, UninstallRemovesTheContextFromTheViewerThatHoldsIt)
{
    ASSERT_EQ(m_oper->InstallTool(GUID_NULL), S_OK);
    ASSERT_EQ(m_viewer.live.size(), 1u);
    const ULONG cookie = m_viewer.live[0];
    // Forgets the lookups made by the install, so that only those of the removal are compared.
    m_controller->asked.clear();
    EXPECT_EQ(m_oper->UnInstallAllTools(), S_OK);
    // The viewer is asked by its own identifier, not by the cookie: the context is gone.
    EXPECT_EQ(m_controller->asked, std::vector<ULONG>{kViewer});
    // The cookie is 1 and the viewer number 0x200000, so swapping the two would show in both this
    // list and the controller's.
    EXPECT_EQ(m_viewer.removed, std::vector<ULONG>{cookie});
    EXPECT_TRUE(m_viewer.live.empty());
    // The active tool was switched off, its viewer first.
    EXPECT_EQ(g_switchOffs, (std::vector<std::string>{"viewer 0", "operator 0"}));
    // One notice for the install and one for the removal. The second, empty removal below adds
    // none.
    EXPECT_EQ(m_oper->toolNotices, 2);
    void* out = nullptr;
    EXPECT_EQ(m_oper->GetActiveTool(IID_IUnknown, &out), E_FAIL);
    EXPECT_EQ(m_oper->UnInstallAllTools(), S_OK); // nothing left
    EXPECT_EQ(m_oper->toolNotices, 2);
}

TEST_F(ImageOperTools, ReinstallingAnInactiveToolReplacesItsContext)
{
    ASSERT_EQ(m_oper->InstallTool(GUID_NULL), S_OK);
    ASSERT_EQ(m_oper->SetToolState(CLSID_TestTool, FALSE), S_OK);
    EXPECT_EQ(m_oper->SetToolState(CLSID_TestTool, FALSE), S_OK); // no change, no notice
    EXPECT_EQ(m_oper->toolNotices, 2);
    // An inactive entry is not simply switched on again: context 1 is removed and a new one is
    // pushed as 2.
    ASSERT_EQ(m_oper->InstallTool(CLSID_TestTool), S_OK);
    EXPECT_EQ(m_viewer.removed, std::vector<ULONG>{1u});
    EXPECT_EQ(m_viewer.live, std::vector<ULONG>{2u});

    // A failing removal frees the entry and is returned.
    m_oper->SetToolState(CLSID_TestTool, FALSE);
    m_viewer.removeResult = E_ACCESSDENIED;
    EXPECT_EQ(m_oper->InstallTool(CLSID_TestTool), E_ACCESSDENIED);
    BOOL active = TRUE;
    void* out = nullptr;
    // The entry is gone after the failure; it does not stay behind as an inactive tool.
    EXPECT_EQ(m_oper->GetTool(CLSID_TestTool, IID_IUnknown, &out, &active), E_FAIL);
}

TEST_F(ImageOperTools, InstallFailuresLeaveNoEntry)
{
    struct Case {
        const char* what;
        GUID clsid;
        // What the fake viewer answers to the push in this row.
        HRESULT push;
        // False detaches the operator from its content before the install.
        bool content;
        HRESULT expected;
    };
    const Case cases[] = {
        {"no server for the class", CLSID_OtherTool, S_OK, true, REGDB_E_CLASSNOTREG},
        {"the viewer refuses the context", CLSID_TestTool, E_OUTOFMEMORY, true, E_OUTOFMEMORY},
        {"outside a content", CLSID_TestTool, S_OK, false, S_FALSE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_viewer.pushResult = c.push;
        if (!c.content)
            m_oper->OnHandleEvent(KQEVENT_ContentDetach, nullptr);
        const HRESULT hr = m_oper->InstallTool(c.clsid);
        // For the class that cannot be created any failure will do; the other rows need their
        // exact code.
        if (c.expected == REGDB_E_CLASSNOTREG)
            EXPECT_TRUE(FAILED(hr));
        else
            EXPECT_EQ(hr, c.expected);
        BOOL active = FALSE;
        void* out = nullptr;
        EXPECT_EQ(m_oper->GetTool(c.clsid, IID_IUnknown, &out, &active), E_FAIL);
        EXPECT_TRUE(m_viewer.live.empty());
        // The count is not reset between rows, so a notice from an earlier row would show here as
        // well.
        EXPECT_EQ(m_oper->toolNotices, 0);
        // Undoes the detaching of the last row; in the other rows it attaches the same content
        // once more.
        m_oper->OnHandleEvent(KQEVENT_ContentAttach, static_cast<IKQContent*>(&m_content));
    }

    // An operator without a tool of its own installs nothing.
    m_viewer.pushResult = S_OK;
    m_oper->toolClass = GUID_NULL;
    EXPECT_FALSE(m_oper->IsToolSupported());
    EXPECT_EQ(m_oper->InstallTool(GUID_NULL), S_OK);
    // This covers the rows above too: none of them got a context into the viewer.
    EXPECT_TRUE(m_viewer.pushed.empty());
}

TEST_F(ImageOperTools, WithoutAViewerControllerContextsAreRefused)
{
    // Ending and restarting the registry drops the controller that SetUp registered, so the lookup
    // finds nothing.
    KQTermGenericObjects();
    ASSERT_TRUE(SUCCEEDED(KQInitGenericObjects()));
    ULONG cookie = 0;
    ULONG viewer = 0;
    EXPECT_EQ(CKQBaseImageOper::PushContext(KQTOOLCONTEXT_KIND, nullptr, nullptr, nullptr, nullptr, 0.0, &cookie,
                                            &viewer),
              E_POINTER);
    // A missing controller is an error at removal, while a missing viewer is not, as the next test
    // shows.
    EXPECT_EQ(CKQBaseImageOper::RemoveContext(kViewer, 1), E_POINTER);
    EXPECT_EQ(m_oper->InstallTool(GUID_NULL), E_POINTER);
}

TEST_F(ImageOperTools, AViewerThatIsGoneIsNoFailureAtRemoval)
{
    // The controller knows only -1 and 0x200000, so it fails the lookup of this number.
    // RemoveContext takes that as nothing left to remove.
    EXPECT_EQ(CKQBaseImageOper::RemoveContext(0x500000, 1), S_OK);
    EXPECT_TRUE(m_viewer.removed.empty());
}

TEST_F(ImageOperTools, ToolsSetFromOutsideAreHeldAndLookedUp)
{
    // Lives on the stack and ends before TearDown releases the operator, so the operator must let
    // go of it within the test. The count of 1 at the end proves that it did.
    tovaline_test::CountedUnknown tool;
    // For a class with no entry, TRUE needs a tool to hold and is refused without one, and FALSE
    // finds nothing to remove.
    EXPECT_EQ(m_oper->SetActiveTool(CLSID_OtherTool, nullptr, TRUE), E_INVALIDARG);
    EXPECT_EQ(m_oper->SetActiveTool(CLSID_OtherTool, nullptr, FALSE), E_FAIL);
    ASSERT_EQ(m_oper->SetActiveTool(CLSID_OtherTool, &tool, TRUE), S_OK);
    EXPECT_EQ(m_oper->SetActiveTool(CLSID_OtherTool, nullptr, TRUE), S_OK); // already there: no notice
    EXPECT_EQ(m_oper->toolNotices, 1);
    // CLSID_TestTool was not installed in this test, so there is no entry whose state could be
    // set.
    EXPECT_EQ(m_oper->SetToolState(CLSID_TestTool, TRUE), E_FAIL);

    IUnknown* active = nullptr;
    ASSERT_EQ(m_oper->GetActiveTool(IID_IUnknown, reinterpret_cast<void**>(&active)), S_OK);
    EXPECT_EQ(active, &tool);
    active->Release();
    EXPECT_EQ(m_oper->GetActiveTool(IID_IUnknown, nullptr), E_POINTER);
    BOOL state = TRUE;
    EXPECT_EQ(m_oper->GetTool(CLSID_OtherTool, IID_IUnknown, nullptr, &state), E_POINTER);

    // The same calls through the operator's tool face.
    IKQManageInteractiveTool* face = nullptr;
    ASSERT_EQ(m_oper->QueryInterface(IID_IKQManageInteractiveTool, reinterpret_cast<void**>(&face)), S_OK);
    EXPECT_EQ(face->SetToolState(CLSID_OtherTool, FALSE), S_OK);
    // A switched-off tool no longer counts as the active one, yet GetTool still finds it and
    // reports its state as FALSE.
    EXPECT_EQ(face->GetActiveTool(IID_IUnknown, reinterpret_cast<void**>(&active)), E_FAIL);
    ASSERT_EQ(face->GetTool(CLSID_OtherTool, IID_IUnknown, reinterpret_cast<void**>(&active), &state), S_OK);
    EXPECT_FALSE(state);
    active->Release();
    EXPECT_EQ(face->SetActiveTool(CLSID_OtherTool, nullptr, FALSE), S_OK);
    face->Release();
    // One notice each for setting the tool, switching it off and removing it.
    EXPECT_EQ(m_oper->toolNotices, 3);
    EXPECT_EQ(tool.refs.load(), 1u);
}

} // namespace tool_tests
