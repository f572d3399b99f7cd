// The owning media-engine operator of a node or port, the video-graph
// result's decision to pull again, the hardware-overlay switch, and a new
// viewer's bad arguments.
#include "settings_double.h"

#include <glaver/viewer_controller.h>
#include <glaver/viewer_launch.h>

#include <corbel/alias_enumerator.h>
#include <corbel/base_child.h>
#include <corbel/graph_connections.h>
#include <corbel/media_node.h>
#include <corbel/node_queries.h>
#include <corbel/node_time.h>
#include <kestral/pixel_format_ids.h>
#include <platform/env.h>
#include <tovaline_testing/timeline_shell_double.h>
#include <tovaline_testing/com_doubles.h>

#include <gtest/gtest.h>

#include <cwchar>

using platform::ComPtr;

namespace launch_test {

// A node of a graph with an owner, that may be an operator and gives aliases
// for its output: content A until `change`, content B after.
class Node final : public IKQGraphDataAliases, public IKQChild {
public:
    // Claims to be a timeline container only while isOperator is set, and then returns the
    // IKQGraphDataAliases pointer. The answer serves as a yes or as an IUnknown, but container
    // methods must not be called on it. IUnknown goes through the same base each time, so
    // comparing identities works.
    STDMETHODIMP QueryInterface(REFIID riid, void** out) override
    {
        *out = nullptr;
        if (riid == IID_IUnknown || riid == IID_IKQGraphDataAliases || (isOperator && riid == IID_IKQTimelineContainer))
            *out = static_cast<IKQGraphDataAliases*>(this);
        else if (riid == IID_IKQChild)
            *out = static_cast<IKQChild*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    // Keeps the owner without a reference, so the owner has to outlive the link or the link has to
    // be undone.
    STDMETHODIMP SetParent(IUnknown* owner) override { return parent = owner, S_OK; }
    // A node without an owner gives S_FALSE and a null pointer, which is where a walk up the
    // owners ends.
    STDMETHODIMP GetParent(REFIID riid, IUnknown** out) override
    {
        *out = nullptr;
        if (!parent)
            return S_FALSE;
        return parent->QueryInterface(riid, reinterpret_cast<void**>(out));
    }
    IUnknown* parent = nullptr;
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    // The content depends on the start time alone. With change at 100, a request at 1.0 gives kA;
    // with change at 0.5, the same request gives kB. Each call is counted in asked, so a test can
    // see whether the graph was queried again.
    STDMETHODIMP GetOutputAliases(IUnknown*, double start, double stop, IKQEnumGraphDataAliases** out) override
    {
        ++asked;
        const GUID content = start < change ? kA : kB;
        auto* aliases = new CKQEnumDataAliases;
        const CKQGraphDataAlias alias(start, stop, 0, content);
        // The cast uses the alias object's own conversion to a pointer to the plain structure,
        // which AddAlias then takes by reference.
        aliases->AddAlias(*static_cast<const tagKQGRAPHDATAALIAS*>(alias));
        *out = aliases;
        return S_OK;
    }
    STDMETHODIMP SetInputAliases(IUnknown*, double, double, IKQEnumGraphDataAliases*) override { return E_NOTIMPL; }

    // Only the difference between the two matters.
    static constexpr GUID kA = {0xA};
    static constexpr GUID kB = {0xB};
    std::atomic<ULONG> refs{1};
    bool isOperator = false;
    double change = 100;
    int asked = 0;
};

// An output port of a node.
class MediaPort final : public IKQMediaPort {
public:
    explicit MediaPort(Node* node) : node(node) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** out) override
    {
        *out = nullptr;
        if (riid != IID_IUnknown && riid != IID_IKQMediaPort)
            return E_NOINTERFACE;
        *out = static_cast<IKQMediaPort*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP GetInfo(tagKQMEDIAPORTINFO*) override { return E_NOTIMPL; }
    // Forwards the question to the node, so the reference it adds counts on the node and not on
    // the port.
    STDMETHODIMP GetNode(REFIID riid, void** out) override { return node->QueryInterface(riid, out); }
    STDMETHODIMP Connect(IUnknown*, ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP Disconnect(IUnknown*) override { return E_NOTIMPL; }
    STDMETHODIMP EnumConnections(IEnumUnknown**) override { return E_NOTIMPL; }
    STDMETHODIMP SetUserName(const wchar_t*) override { return E_NOTIMPL; }
    STDMETHODIMP SetPortFlags(ULONG) override { return E_NOTIMPL; }
    std::atomic<ULONG> refs{1};
    // Not owned: the node has to outlive the port, which is why the tests declare the node first.
    Node* node;
};

} // namespace launch_test

using namespace launch_test;

TEST(ViewerOwners, ANodeThatIsAnOperatorIsItsOwnOperator)
{
    Node oper;
    oper.isOperator = true;
    Node child;
    // Node inherits IUnknown twice, through the aliases and through IKQChild, so a direct
    // conversion would be ambiguous. The casts pick the aliases base, the same one that
    // QueryInterface returns for IUnknown.
    ASSERT_EQ(KQNodeSetOwner(static_cast<IKQGraphDataAliases*>(&child), static_cast<IKQGraphDataAliases*>(&oper)),
              S_OK);
    ComPtr<IUnknown> found;
    EXPECT_EQ(VWGetOwningMEOperClosestToNode(static_cast<IKQGraphDataAliases*>(&oper), found.put()), S_OK);
    EXPECT_EQ(found.get(), static_cast<IUnknown*>(static_cast<IKQGraphDataAliases*>(&oper)));
    found = nullptr;
    // The child is no operator itself, so the search goes on to its owner and returns that.
    EXPECT_EQ(VWGetOwningMEOperClosestToNode(static_cast<IKQGraphDataAliases*>(&child), found.put()), S_OK);
    EXPECT_EQ(found.get(), static_cast<IUnknown*>(static_cast<IKQGraphDataAliases*>(&oper)));
    found = nullptr;
    Node alone;
    // Finding no operator is a success with a null result, so callers must check the pointer as
    // well as the HRESULT.
    EXPECT_EQ(VWGetOwningMEOperClosestToNode(static_cast<IKQGraphDataAliases*>(&alone), found.put()), S_OK);
    EXPECT_EQ(found.get(), nullptr);
    EXPECT_EQ(VWGetOwningMEOperClosestToNode(nullptr, found.put()), E_POINTER);
    EXPECT_EQ(VWGetOwningMEOperClosestToPort(nullptr, found.put()), E_POINTER);
    // The child holds a bare pointer to its owner, so the link is undone before both leave the
    // scope.
    KQNodeSetOwner(static_cast<IKQGraphDataAliases*>(&child), nullptr);
}

TEST(ViewerGraphResult, WithoutAPortTheHeldImageStaysRightOnceSet)
{
    CVWVideoGraphResult result;
    EXPECT_EQ(result.MustPullNewImage(1.0, false), S_FALSE); // nothing held, nothing to pull for
    ComPtr<IKQImage> image;
    ASSERT_EQ(qbILCreateAndAllocImage(IID_IKQImage, 64, 36, MFIF_RGBA_RAW_32, 0, image.put_void()), S_OK);
    result.SetResultingImage(image.get());
    EXPECT_EQ(result.GetResultingImage(), image.get());
    EXPECT_EQ(result.MustPullNewImage(1.0, false), S_FALSE);
    result.SetResultingImage(nullptr);
    EXPECT_EQ(result.GetResultingImage(), nullptr);
    EXPECT_EQ(result.SetOutputPort(nullptr), S_OK);
}

TEST(ViewerGraphResult, ANewContentAtTheTimeAsksForANewImage)
{
    Node node;
    MediaPort port(&node);
    (void)static_cast<IKQChild*>(&node);
    CVWVideoGraphResult result;
    EXPECT_EQ(result.SetOutputPort(&port), S_OK);
    EXPECT_EQ(result.MustPullNewImage(1.0, false), S_OK); // a content not held yet
    ComPtr<IKQImage> image;
    ASSERT_EQ(qbILCreateAndAllocImage(IID_IKQImage, 64, 36, MFIF_RGBA_RAW_32, 0, image.put_void()), S_OK);
    // From here the content found by the call before, kA, counts as held, and asking again at 1.0
    // gives the same one.
    result.SetResultingImage(image.get());
    EXPECT_EQ(result.MustPullNewImage(1.0, false), S_FALSE); // the same content: the image is right
    // Moves the switch of content below the time asked for: 1.0 is no longer less than 0.5, so the
    // node now answers kB although port, time and image are the same.
    node.change = 0.5;
    EXPECT_EQ(result.MustPullNewImage(1.0, false), S_OK); // the graph gives another content now
    // Both counts are taken just before the same port is set again, to show that this neither adds
    // a reference nor queries the node.
    const int asked = node.asked;
    const ULONG held = port.refs.load();
    EXPECT_EQ(result.SetOutputPort(&port), S_OK); // the same port changes nothing
    EXPECT_EQ(port.refs.load(), held);
    EXPECT_EQ(node.asked, asked);
    EXPECT_EQ(result.SetOutputPort(nullptr), S_OK);
    EXPECT_EQ(port.refs.load(), 1u);
    // No port: the emptied result counts as right until an image of another content comes.
    EXPECT_EQ(result.MustPullNewImage(1.0, false), S_FALSE);
}

TEST(ViewerOverlaySwitch, OnlyExactlyOneForcesSoftwareOverlays)
{
    struct Row {
        const wchar_t* value;
        // Named after what the function returns and not after the function: KQForceSwOverlays
        // gives true while hardware overlays are allowed and false when software is forced.
        bool hardwareAllowed;
    };
    // "yes" and "11" show that the whole value is compared: neither a word of consent nor a
    // leading 1 is enough.
    for (const Row& row : {Row{L"1", false}, Row{L"0", true}, Row{L"yes", true}, Row{L"", true}, Row{L"11", true}}) {
        SetEnvironmentVariableW(L"VORN.KQ.FORCE_SW_OVERLAYS", row.value);
        // The answer is kept after the first read, so without this each row would see the result
        // of the one before.
        glaver::detail::ForgetOverlaySwitch();
        EXPECT_EQ(KQForceSwOverlays(), row.hardwareAllowed) << std::string(row.value, row.value + wcslen(row.value));
    }
    // Read once: a later change of the environment is not seen.
    SetEnvironmentVariableW(L"VORN.KQ.FORCE_SW_OVERLAYS", L"1");
    // The last row, "11", left true in place. The variable now says "1", which a fresh read would
    // turn into false, so true here comes from the kept answer.
    EXPECT_TRUE(KQForceSwOverlays());
    // A null value removes the variable, and after the forget an unset variable reads as allowed.
    // This also leaves the environment clean for other tests.
    SetEnvironmentVariableW(L"VORN.KQ.FORCE_SW_OVERLAYS", nullptr);
    glaver::detail::ForgetOverlaySwitch();
    EXPECT_TRUE(KQForceSwOverlays());
}

TEST(ViewerLaunch, BadArgumentsOpenNothing)
{
    Node node;
    IUnknown* asNode = static_cast<IKQGraphDataAliases*>(&node);
    // An address that is not null and must never be used. It makes the check for nullptr below
    // mean something, since the function itself has to clear it.
    IUnknown* view = reinterpret_cast<IUnknown*>(1);
    EXPECT_EQ(VWLaunchNewViewer(nullptr, asNode, L"Viewer", &view), E_POINTER);
    EXPECT_EQ(view, nullptr);
    EXPECT_EQ(VWLaunchNewViewer(L"clock", nullptr, nullptr, &view), E_POINTER);
    // A node without outputs: the graph's failure, and no view.
    EXPECT_TRUE(FAILED(VWLaunchNewViewer(L"clock", asNode, nullptr, &view)));
    EXPECT_EQ(view, nullptr);
}

// The main timeline view's shell: the name of the clock its timelines follow.
class TimelineShell final : public tovaline_test::FixtureObject<tovaline_test::TimelineShellSlots> {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** out) override
    {
        *out = nullptr;
        if (riid != IID_IUnknown && riid != IID_IKQTLShell)
            return E_NOINTERFACE;
        *out = static_cast<IKQTLShell*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP GetTimelineCount(LONG* count) override { return *count = 0, S_OK; }
    STDMETHODIMP GetTimeline(LONG, IUnknown**) override { return E_INVALIDARG; }
    // Notes the buffer length for the test. wcsncpy writes a terminator only if length is greater
    // than the ten characters of "Main clock", which a path-sized buffer satisfies.
    STDMETHODIMP GetSyncPortName(wchar_t* buffer, ULONG length) override
    {
        asked = length;
        wcsncpy(buffer, L"Main clock", length);
        return S_OK;
    }
    ULONG asked = 0;
};

TEST(ViewerLaunch, TheShortFormFollowsTheMainTimelinesClock)
{
    // Ends whatever an earlier test left of the generic objects and begins anew, so that the first
    // lookup below finds no timeline view.
    KQTermGenericObjects();
    KQInitGenericObjects();
    Node node;
    IUnknown* asNode = static_cast<IKQGraphDataAliases*>(&node);
    IUnknown* view = reinterpret_cast<IUnknown*>(1);
    EXPECT_EQ(VWLaunchNewViewer(nullptr, L"Viewer", &view), E_POINTER);
    EXPECT_EQ(view, nullptr);
    // No main timeline view: nothing to follow.
    EXPECT_EQ(VWLaunchNewViewer(asNode, nullptr, &view), REGDB_E_CLASSNOTREG);
    glaver_test::Settings settings;
    TimelineShell shell;
    // The name is the key under which the launch looks for the main timeline view; the entry is in
    // place before Install is called.
    settings.objects[L"KQ Timeline Main"] = static_cast<IKQTLShell*>(&shell);
    ASSERT_EQ(settings.Install(), S_OK);
    // The clock's name is asked into a path-sized buffer and the long form goes
    // on with it (to the node, which has no outputs).
    const HRESULT hr = VWLaunchNewViewer(asNode, nullptr, &view);
    EXPECT_EQ(shell.asked, static_cast<ULONG>(MAX_PATH));
    EXPECT_TRUE(FAILED(hr));
    // Tells this failure from the earlier one: the shell was found this time, and the launch got
    // as far as the node.
    EXPECT_NE(hr, REGDB_E_CLASSNOTREG);
    EXPECT_EQ(view, nullptr);
    // Runs while the settings and the shell, both locals of this test, still exist.
    KQTermGenericObjects();
}
