// The interactive tool base: events reach the handlers by their kind, the
// user setting switches tools off, the tool moves between viewers as the top
// layer, a drag captures the pen, and registered tool classes are made by
// class identifier.
#include "settings_double.h"

#include <glaver/interactive_tool.h>
#include <glaver/viewer.h>

#include <corbel/cpm_helper.h>
#include <corbel/generic_objects.h>
#include <kestral/threads.h>

#include <platform/com.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace tool_test {

// A tool that records which handler each event reached; a pen down starts a drag.
class RecordingTool : public CVWInteractiveTool {
public:
    // Handlers append here in the order they are reached, so a test can compare the whole sequence
    // and notice an extra or missing call.
    std::vector<std::string> seen;
    bool mayBeDisabled = true;
    int interactions = 0;
    using CVWInteractiveTool::GetAnchor;
    using CVWInteractiveTool::TerminateInteraction;

protected:
    // Handing the event on to OnBeginInteraction is what starts the drag; without it later pen
    // moves would be answered with S_FALSE.
    HRESULT OnPenDown(tagVWPENEVENT* event) override
    {
        seen.push_back("pen down");
        return OnBeginInteraction(event);
    }
    HRESULT OnPenUp(tagVWPENEVENT*) override { return seen.push_back("pen up"), S_OK; }
    HRESULT OnPenEnter(tagVWPENEVENT*) override { return seen.push_back("pen enter"), S_OK; }
    HRESULT OnPenLeave(tagVWPENEVENT*) override { return seen.push_back("pen leave"), S_OK; }
    HRESULT OnKeyDown(tagVWKEYEVENT*) override { return seen.push_back("key down"), S_OK; }
    HRESULT OnKeyUp(tagVWKEYEVENT*) override { return seen.push_back("key up"), S_OK; }
    HRESULT OnSetCursor(tagVWCURSOREVENT*) override { return seen.push_back("cursor"), S_OK; }
    HRESULT OnDragOver(tagVWDROPEVENT*) override { return seen.push_back("drag over"), S_OK; }
    HRESULT OnDrop(tagVWDROPEVENT*) override { return seen.push_back("drop"), S_OK; }
    HRESULT OnEndInteraction() override { return seen.push_back("end"), S_OK; }
    HRESULT OnSetFocus(BOOL focus) override { return seen.push_back(focus ? "focus" : "no focus"), S_OK; }
    // Moves are counted apart from the handler names, so a drag adds no entries to seen.
    HRESULT OnDoInteraction(tagVWPENEVENT*) override { return ++interactions, S_OK; }
    BOOL CanBeDisabled() override { return mayBeDisabled ? TRUE : FALSE; }
};

// The record is zeroed first, then given the size of its full type and its kind. Both have to be
// right before an event is sent.
template <class Event> Event Make(const GUID& kind)
{
    Event event{};
    event.size = sizeof(Event);
    event.kind = kind;
    return event;
}

// Focus events carry one value behind the common header. It is passed through the base type, so
// the size set by Make is what tells that more data follows.
struct FocusEvent : tagVWEVENT {
    DWORD value;
};

// {6A1C6A0E-1111-4C3B-9F10-2E8D3C0B5A01}: a tool class of the tests.
const GUID CLSID_RecordingTool = {0x6A1C6A0E, 0x1111, 0x4C3B, {0x9F, 0x10, 0x2E, 0x8D, 0x3C, 0x0B, 0x5A, 0x01}};

} // namespace tool_test

using platform::ComPtr;
using tool_test::RecordingTool;

// Each test gets one tool that is not linked yet and two viewers, so it can show the state before
// linking and the move between viewers.
class InteractiveTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        KQInitMainThreadId();
        // Ending before starting gives each test a fresh set of generic objects, whatever an
        // earlier test in the same process left behind.
        KQTermGenericObjects();
        KQInitGenericObjects();
        ASSERT_EQ(settings.Install(), S_OK);
        tool = new RecordingTool;
        viewer = new CKQViewer;
        other = new CKQViewer;
    }
    void TearDown() override
    {
        // The tool is unlinked first, since a linked viewer keeps it as a layer. The generic
        // objects are ended last, after the tool and viewers have been released.
        tool->SetViewer(nullptr);
        tool->Release();
        viewer->Release();
        other->Release();
        KQTermGenericObjects();
    }
    ULONG Layers(CKQViewer* v)
    {
        // Starts at zero, so a call that fails without writing the count reads as no layers.
        ULONG count = 0;
        v->GetLayerCount(&count);
        return count;
    }

    glaver_test::Settings settings;
    RecordingTool* tool = nullptr;
    CKQViewer* viewer = nullptr;
    CKQViewer* other = nullptr;
};

TEST_F(InteractiveTool, EventsReachTheirHandlersByKind)
{
    // A viewer has to be linked first: without one a pen event ends in E_UNEXPECTED and reaches no
    // handler.
    ASSERT_EQ(tool->SetViewer(static_cast<IViewer*>(viewer)), S_OK);
    auto up = tool_test::Make<tagVWPENEVENT>(VWEVENT_PENUP);
    auto enter = tool_test::Make<tagVWPENEVENT>(VWEVENT_MOUSEENTER);
    auto leave = tool_test::Make<tagVWPENEVENT>(VWEVENT_MOUSELEAVE);
    auto keyDown = tool_test::Make<tagVWKEYEVENT>(VWEVENT_KEYDOWN);
    auto keyUp = tool_test::Make<tagVWKEYEVENT>(VWEVENT_KEYUP);
    auto cursor = tool_test::Make<tagVWCURSOREVENT>(VWEVENT_CURSOR);
    auto over = tool_test::Make<tagVWDROPEVENT>(VWEVENT_DRAGOVER);
    auto drop = tool_test::Make<tagVWDROPEVENT>(VWEVENT_DROP);
    auto end = tool_test::Make<tagVWEVENT>(VWEVENT_ENDINTERACTION);
    auto focus = tool_test::Make<tool_test::FocusEvent>(VWEVENT_FOCUS);
    // The handler gets this as its BOOL, so 1 is recorded as "focus" and 0 would be "no focus".
    focus.value = 1;
    EXPECT_EQ(tool->PenEvent(&up), S_OK);
    EXPECT_EQ(tool->PenEvent(&enter), S_OK);
    EXPECT_EQ(tool->PenEvent(&leave), S_OK);
    EXPECT_EQ(tool->KeyEvent(&keyDown), S_OK);
    EXPECT_EQ(tool->KeyEvent(&keyUp), S_OK);
    EXPECT_EQ(tool->CursorEvent(&cursor), S_OK);
    EXPECT_EQ(tool->DropEvent(&over), S_OK);
    EXPECT_EQ(tool->DropEvent(&drop), S_OK);
    EXPECT_EQ(tool->GenericEvent(&end), S_OK);
    EXPECT_EQ(tool->GenericEvent(&focus), S_OK);
    EXPECT_EQ(tool->seen, (std::vector<std::string>{"pen up", "pen enter", "pen leave", "key down", "key up", "cursor",
                                                    "drag over", "drop", "end", "focus"}));
    // Other kinds are left to the layers below.
    auto unknown = tool_test::Make<tagVWPENEVENT>(VWEVENT_DRAGOVER);
    // A pen record with a drop kind: the method called decides which kinds are known, so this one
    // is not passed to OnDragOver.
    EXPECT_EQ(tool->PenEvent(&unknown), S_FALSE);
    EXPECT_EQ(tool->PenEvent(nullptr), E_POINTER);
    EXPECT_EQ(tool->GenericEvent(nullptr), E_POINTER);
}

TEST_F(InteractiveTool, TheUserSettingSwitchesToolsOff)
{
    ASSERT_EQ(tool->SetViewer(static_cast<IViewer*>(viewer)), S_OK);
    auto up = tool_test::Make<tagVWPENEVENT>(VWEVENT_PENUP);
    auto cursor = tool_test::Make<tagVWCURSOREVENT>(VWEVENT_CURSOR);
    auto drop = tool_test::Make<tagVWDROPEVENT>(VWEVENT_DROP);
    auto key = tool_test::Make<tagVWKEYEVENT>(VWEVENT_KEYDOWN);
    // The setting is changed after the tool is linked and takes effect at once, so it is looked up
    // when an event arrives and not kept from the start.
    settings.values[L"KQ Viewer-Interactive Tools Enabled"] = 0;
    EXPECT_TRUE(tool->IsDisabled());
    // S_FALSE leaves the event to other layers, whereas the cursor event below is answered with
    // S_OK.
    EXPECT_EQ(tool->PenEvent(&up), S_FALSE);
    EXPECT_EQ(tool->DropEvent(&drop), S_FALSE);
    EXPECT_EQ(tool->CursorEvent(&cursor), S_OK); // consumed, shown as refused
    EXPECT_EQ(tool->KeyEvent(&key), S_OK);       // keys still reach the tool
    // The cursor event was consumed without reaching OnSetCursor, so the key is the one entry.
    EXPECT_EQ(tool->seen, (std::vector<std::string>{"key down"}));
    // The tool's own answer outranks the setting: the value is still 0, yet the pen event gets
    // through.
    tool->mayBeDisabled = false;
    EXPECT_FALSE(tool->IsDisabled());
    EXPECT_EQ(tool->PenEvent(&up), S_OK);
    tool->mayBeDisabled = true;
    settings.values.erase(L"KQ Viewer-Interactive Tools Enabled");
    EXPECT_FALSE(tool->IsDisabled()); // an unset setting leaves tools on
}

TEST_F(InteractiveTool, TheToolIsTheTopLayerOfTheViewerItIsLinkedTo)
{
    // The count is compared with its earlier value, so the test shows that linking adds exactly
    // one layer.
    const ULONG before = Layers(viewer);
    ASSERT_EQ(tool->SetViewer(static_cast<IViewer*>(viewer)), S_OK);
    EXPECT_EQ(Layers(viewer), before + 1);
    ComPtr<IViewerLayer> top;
    // Layers are counted from the bottom, so the last index is the top one.
    ASSERT_EQ(viewer->GetLayer(Layers(viewer) - 1, IID_IViewerLayer, top.put_void()), S_OK);
    EXPECT_EQ(top.get(), static_cast<IViewerLayer*>(tool));
    // Gives back the reference to the tool before it is moved on.
    top = nullptr;
    EXPECT_EQ(tool->SetViewer(static_cast<IViewer*>(viewer)), S_OK); // the same viewer: nothing
    EXPECT_EQ(Layers(viewer), before + 1);
    // One call has to do both steps: remove the tool from the old viewer and add it to the new
    // one. Otherwise it would receive events from two viewers.
    ASSERT_EQ(tool->SetViewer(static_cast<IViewer*>(other)), S_OK);
    EXPECT_EQ(Layers(viewer), before);
    EXPECT_EQ(Layers(other), 1u);
    ASSERT_EQ(tool->SetViewer(nullptr), S_OK);
    EXPECT_EQ(Layers(other), 0u);
    // Inactive: an empty region.
    IEnumVWBOX2D* region = nullptr;
    ASSERT_EQ(tool->GetRegion(1, &region), S_OK);
    tagVWBOX2D box;
    ULONG fetched = 0;
    // One box is asked for and none is there, which an enumerator reports as S_FALSE. The region
    // is a raw pointer, so it is released by hand.
    EXPECT_EQ(region->Next(1, &box, &fetched), S_FALSE);
    region->Release();
}

TEST_F(InteractiveTool, ADragCapturesThePenUntilItEnds)
{
    auto move = tool_test::Make<tagVWPENEVENT>(VWEVENT_PENMOVE);
    // This has to run before SetViewer, since the missing viewer is reported ahead of the question
    // whether a drag is running.
    EXPECT_EQ(tool->PenEvent(&move), E_UNEXPECTED); // no viewer
    ASSERT_EQ(tool->SetViewer(static_cast<IViewer*>(viewer)), S_OK);
    EXPECT_EQ(tool->PenEvent(&move), S_FALSE); // no drag
    auto down = tool_test::Make<tagVWPENEVENT>(VWEVENT_PENDOWN);
    down.worldPoint = {12.5, 7.0};
    EXPECT_EQ(tool->PenEvent(&down), S_OK);
    // The start of the drag keeps the world point of the pen down as its anchor, here x = 12.5.
    EXPECT_EQ(tool->GetAnchor().x(), 12.5);
    // The same move record that was declined before the pen down now reaches OnDoInteraction, so
    // it is the tool's state that decides and not the event.
    EXPECT_EQ(tool->PenEvent(&move), S_OK);
    EXPECT_EQ(tool->interactions, 1);
    EXPECT_EQ(tool->TerminateInteraction(), S_OK);
    // After the end moves are declined again and the count stays at 1.
    EXPECT_EQ(tool->PenEvent(&move), S_FALSE);
    EXPECT_EQ(tool->interactions, 1);
}

TEST(ToolFactory, RegisteredToolsAreMadeByClassIdentifier)
{
    // Constructing the factory is what registers the class; the static lookup below then finds it
    // by identifier. The object has to stay alive during the lookups. The lambda casts by way of
    // IViewerLayer because the tool has more than one interface base, which makes a direct cast to
    // IUnknown ambiguous.
    CVWToolFactory factory(
        tool_test::CLSID_RecordingTool,
        [] { return static_cast<IUnknown*>(static_cast<IViewerLayer*>(new RecordingTool)); }, TRUE, L"KQ.Test Tool");
    ComPtr<IClassFactory> found;
    ASSERT_EQ(CVWToolFactory::GetClassObject(tool_test::CLSID_RecordingTool, IID_IClassFactory, found.put_void()),
              S_OK);
    ComPtr<IViewerEventSink> sink;
    // The product is queried for the interface asked for, here another one than the lambda
    // returned.
    ASSERT_EQ(found->CreateInstance(nullptr, IID_IViewerEventSink, sink.put_void()), S_OK);
    EXPECT_NE(sink.get(), nullptr);
    ComPtr<IUnknown> aggregated;
    // The first argument is an outer object. Any other than null asks for aggregation, which is
    // refused.
    EXPECT_EQ(found->CreateInstance(sink.get(), IID_IUnknown, aggregated.put_void()), CLASS_E_NOAGGREGATION);
    const GUID unknown = {0x1234};
    ComPtr<IClassFactory> none;
    EXPECT_EQ(CVWToolFactory::GetClassObject(unknown, IID_IClassFactory, none.put_void()), CLASS_E_CLASSNOTAVAILABLE);
}
