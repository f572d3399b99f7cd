// The property-editing tool base: event records of the wrong size, the
// operator's properties and curve, automatic keys.
#include "settings_double.h"

#include <glaver/kq_interactive_tool.h>
#include <glaver/viewer.h>

#include <corbel/anim_object.h>
#include <corbel/animation_curves.h>
#include <corbel/cpm_helper.h>
#include <corbel/generic_objects.h>
#include <corbel/media_node.h>
#include <corbel/property.h>
#include <corbel/undo.h>
#include <corbel/variant.h>
#include <kestral/threads.h>
#include <platform/com.h>
#include <tovaline_testing/com_doubles.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using platform::ComPtr;

namespace kq_tool_test {

// A property's animation curve: the keys set on it.
class Curve final : public IKQVarDoubleToDouble {
public:
    // Clears the result first, so a refused query leaves null. The class has a single interface
    // base, so its own address serves for both identifiers.
    STDMETHODIMP QueryInterface(REFIID riid, void** out) override
    {
        *out = nullptr;
        if (riid != IID_IUnknown && riid != IID_IKQVarDoubleToDouble)
            return E_NOINTERFACE;
        *out = this;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    // Does not delete: the curve is a member of the operator and ends with it.
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP GetCurveType(unsigned* type) override { return *type = 2, S_OK; }
    STDMETHODIMP Clone(REFIID, void**) override { return E_NOTIMPL; }
    STDMETHODIMP CreateStdCurve(double, int, const wchar_t*) override { return S_OK; }
    STDMETHODIMP SetValueRange(double, double) override { return S_OK; }
    // Each call adds an entry, even for a time that already has a key, so the size of the list is
    // the number of calls made.
    STDMETHODIMP SetKey(double time, double value, double, IUnknown*) override
    {
        keys.emplace_back(time, value);
        return S_OK;
    }
    STDMETHODIMP SetConstantValue(double, double, IUnknown*) override { return S_FALSE; }
    STDMETHODIMP GetValueAt(double, double* value) override { return *value = 0, S_OK; }
    STDMETHODIMP GetConstantValue(double* value) override { return *value = 0, S_OK; }
    STDMETHODIMP IsKeyAt(double, double) override { return S_FALSE; }
    // The curve counts as animated from its first key on.
    STDMETHODIMP IsAnimated(BOOL* animated) override { return *animated = !keys.empty(), S_OK; }
    STDMETHODIMP RemoveKey(double, double, IUnknown*) override { return S_FALSE; }
    STDMETHODIMP RemoveAllKeys(IUnknown*) override { return S_OK; }
    STDMETHODIMP GetFirstKey(double*) override { return S_FALSE; }
    STDMETHODIMP GetLastKey(double*) override { return S_FALSE; }
    STDMETHODIMP GetPreviousKey(double, double*, double) override { return S_FALSE; }
    STDMETHODIMP GetNextKey(double, double*, double) override { return S_FALSE; }
    STDMETHODIMP ScaleTime(double, IUnknown*) override { return S_OK; }
    STDMETHODIMP ShiftTime(double, IUnknown*) override { return S_OK; }
    std::atomic<ULONG> refs{1};
    // Pairs of time and value, in the order they were set.
    std::vector<std::pair<double, double>> keys;
};

// An operator with one animated property: values set directly are recorded.
class Operator final : public IKQProperties, public IKQAnimation {
public:
    // With two interface bases the casts matter, as each gives a different address. IUnknown is
    // answered through IKQProperties, so the object's identity is the same pointer at each query.
    STDMETHODIMP QueryInterface(REFIID riid, void** out) override
    {
        *out = nullptr;
        if (riid == IID_IUnknown || riid == IID_IKQProperties)
            *out = static_cast<IKQProperties*>(this);
        else if (riid == IID_IKQAnimation)
            *out = static_cast<IKQAnimation*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    // Does not delete, since the operator is a member of the fixture. A test can compare the count
    // with its starting value of one to see that references were returned.
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP GetShortName(wchar_t*, ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP GetLongName(wchar_t*, ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP GetThumbnail(HBITMAP*) override { return E_NOTIMPL; }
    STDMETHODIMP EnumProperties(IKQEnumProperties**, ULONG) override { return E_NOTIMPL; }
    // Fills in only the names that the caller's flags ask for. These two texts turn up again in
    // the undo logs as "short Opacity" and "long Layer Opacity".
    STDMETHODIMP GetPropertyInfo(REFGUID, ULONG, tagKqProperty* out) override
    {
        if (out->dwFlags & KQPROPERTY_SHORTNAME)
            KQSafeWStringCopy(&out->pszShortName, L"Opacity");
        if (out->dwFlags & KQPROPERTY_LONGNAME)
            KQSafeWStringCopy(&out->pszLongName, L"Layer Opacity");
        return S_OK;
    }
    STDMETHODIMP GetValue(REFGUID, KQVARIANT* out, const KQPARAMS*) override
    {
        out->vt = VT_R8;
        out->dblVal = stored;
        return S_OK;
    }
    // Counts each call but changes the stored number for a double only. A text leaves its trace in
    // lastType, so a test can tell what arrived.
    STDMETHODIMP SetValue(REFGUID, const KQVARIANT* value, const KQPARAMS*, IKQPropertyNotifySink*) override
    {
        ++directSets;
        lastType = value->vt;
        if (value->vt == VT_R8)
            stored = value->dblVal;
        return S_OK;
    }
    // Keeps the bare pointer and takes no reference, so the sink has to withdraw itself before it
    // ends.
    STDMETHODIMP Advise(IKQPropertyNotifySink* sink) override { return sinks.push_back(sink), S_OK; }
    // Removes the latest entry without looking at the argument, which fits a single listener at a
    // time and needs an earlier Advise.
    STDMETHODIMP Unadvise(IKQPropertyNotifySink*) override { return sinks.pop_back(), S_OK; }
    STDMETHODIMP About(HWND) override { return E_NOTIMPL; }
    STDMETHODIMP EnumPropertiesOfType(IKQEnumProperties**, ULONG, REFGUID) override { return E_NOTIMPL; }
    STDMETHODIMP ChangeState(ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP SetSource(REFGUID, const KQPARAMS*, IKQMediaNode*) override { return E_NOTIMPL; }
    // Answers for each property with the one curve, which is how a key set by the tool ends up
    // where the test can read it.
    STDMETHODIMP GetSource(REFGUID, const KQPARAMS*, REFIID riid, void** out) override
    {
        return curve.QueryInterface(riid, out);
    }
    STDMETHODIMP IsAnimated(REFGUID) override { return S_OK; }
    std::atomic<ULONG> refs{1};
    std::vector<IKQPropertyNotifySink*> sinks;
    int directSets = 0;
    VARTYPE lastType = VT_EMPTY;
    double stored = 0;
    // Held by value, so it is valid as long as the operator is.
    Curve curve;
};

// The time link: what it was attached to and told, and the time it gives.
class TimeLink final : public tovaline_test::FixtureObject<IKQSyncHelper> {
public:
    STDMETHODIMP QueryInterface(REFIID, void** out) override { return *out = nullptr, E_NOINTERFACE; }
    STDMETHODIMP Init() override { return S_OK; }
    STDMETHODIMP Term() override { return log.push_back("term"), S_OK; }
    STDMETHODIMP GetTime(double* seconds) override { return *seconds = time, S_OK; }
    // The cast is made without a query, so the pointer passed in has to be the IUnknown of the
    // IKQTimeNotifySink interface itself. The test uses the stored pointer to send time changes as
    // a real link would.
    STDMETHODIMP Start(IUnknown* sink) override
    {
        callback = static_cast<IKQTimeNotifySink*>(sink);
        return log.push_back("start"), S_OK;
    }
    STDMETHODIMP Stop() override { return log.push_back("stop"), S_OK; }
    STDMETHODIMP Attach(IUnknown* node) override { return attached = node, log.push_back("attach"), S_OK; }
    STDMETHODIMP CreateAggregated(IUnknown*) override { return E_NOTIMPL; }
    // The time given before any change is announced. It differs from zero, so a tool that never
    // asked for it would be noticed.
    double time = 4.0;
    IUnknown* attached = nullptr;
    IKQTimeNotifySink* callback = nullptr;
    std::vector<std::string> log;
};

// Cuts each character down to a byte, which is enough for the plain ASCII names used here. Null
// gives an empty string.
std::string Narrow(const wchar_t* text)
{
    std::string out;
    for (; text && *text; ++text)
        out += static_cast<char>(*text);
    return out;
}

// The two undo recorders: the calls of one entry, in order.
class PropertyUndo final : public tovaline_test::FixtureObject<IKQPropertiesUndo> {
public:
    STDMETHODIMP QueryInterface(REFIID, void** out) override { return *out = nullptr, E_NOINTERFACE; }
    STDMETHODIMP OpenComplexEvent() override { return E_NOTIMPL; }
    STDMETHODIMP CloseComplexEvent() override { return E_NOTIMPL; }
    // The event handed out is the recorder's own address under another type. It serves only as a
    // non-null handle: the methods here ignore it, and nothing may read through it.
    STDMETHODIMP BeginEvent(ULONG count, IKQProperties**, REFGUID, const KQPARAMS*, tagKqUndoEvent** out) override
    {
        *out = reinterpret_cast<tagKqUndoEvent*>(this);
        return log.push_back("begin " + std::to_string(count)), S_OK;
    }
    STDMETHODIMP SetEventAltName(tagKqUndoEvent*, const wchar_t* name) override
    {
        return log.push_back("long " + Narrow(name)), S_OK;
    }
    STDMETHODIMP SetEventName(tagKqUndoEvent*, const wchar_t* name) override
    {
        return log.push_back("short " + Narrow(name)), S_OK;
    }
    STDMETHODIMP SetEventFlags(tagKqUndoEvent*, ULONG flags) override
    {
        return log.push_back("kind " + std::to_string(flags)), S_OK;
    }
    // Reads the first value as a double, so at least one must be passed and it must be a number.
    // The text has six decimals: 0.25 becomes "close 1 0.250000". The value is logged but not set
    // on the operator.
    STDMETHODIMP CloseEvent(tagKqUndoEvent*, ULONG count, const KQVARIANT* values) override
    {
        return log.push_back("close " + std::to_string(count) + " " + std::to_string(values[0].dblVal)), S_OK;
    }
    STDMETHODIMP CancelEvent(tagKqUndoEvent*) override { return E_NOTIMPL; }
    STDMETHODIMP FlushEvents() override { return E_NOTIMPL; }
    std::vector<std::string> log;
};

class AnimationUndo final : public tovaline_test::FixtureObject<IKQAnimationUndo> {
public:
    STDMETHODIMP QueryInterface(REFIID, void** out) override { return *out = nullptr, E_NOINTERFACE; }
    STDMETHODIMP OpenComplexEvent() override { return E_NOTIMPL; }
    STDMETHODIMP CloseComplexEvent() override { return E_NOTIMPL; }
    STDMETHODIMP SetEventAltName(tagKqUndoEvent*, const wchar_t* name) override
    {
        return log.push_back("long " + Narrow(name)), S_OK;
    }
    STDMETHODIMP SetEventName(tagKqUndoEvent*, const wchar_t* name) override
    {
        return log.push_back("short " + Narrow(name)), S_OK;
    }
    STDMETHODIMP SetEventFlags(tagKqUndoEvent*, ULONG flags) override
    {
        return log.push_back("kind " + std::to_string(flags)), S_OK;
    }
    // Unlike the property recorder's CloseEvent this one takes no values, as the change itself is
    // made on the curve.
    STDMETHODIMP CloseEvent(tagKqUndoEvent*) override { return log.push_back("close"), S_OK; }
    STDMETHODIMP CancelEvent(tagKqUndoEvent*) override { return E_NOTIMPL; }
    STDMETHODIMP FlushEvents() override { return E_NOTIMPL; }
    // The counterpart of BeginEvent for curves, logged with another word, so the expected lists
    // show which recorder was used.
    STDMETHODIMP OpenEvent(ULONG count, IKQAnimation**, REFGUID, const KQPARAMS*, tagKqUndoEvent** out) override
    {
        *out = reinterpret_cast<tagKqUndoEvent*>(this);
        return log.push_back("open " + std::to_string(count)), S_OK;
    }
    std::vector<std::string> log;
};

class Tool : public CKQInteractiveTool {
public:
    int downs = 0;
    int commands = 0;
    // One command of the tool's own.
    static const KQCMDENTRY2 m_CmdEntries[];
    const KQCMDENTRY2* GetCmdEntries() override { return m_CmdEntries; }
    // The collection is set up here and not left to the base constructor. While a base constructor
    // runs, a virtual call does not reach this class, so GetCmdEntries would not yet give this
    // table.
    Tool() { InitializeCmdCollection(); }
    HRESULT OnCommand(REFGUID, REFGUID, IKQExecContext*) { return ++commands, S_OK; }

protected:
    // Only an event that passed the checks gets here, so the counter shows which records were
    // accepted.
    HRESULT OnPenDown(tagVWPENEVENT*) override { return ++downs, S_OK; }
};

// The three identifiers differ in their first field and are zero elsewhere; they only have to be
// distinct from each other.
const GUID kProperty = {0x5A5A};
const GUID kToolCommands = {0x7001};
const GUID kToolCommand = {0x7002};
// A row joins a command group, a command and its handler, and the row of nulls ends the table. The
// cast turns a pointer to a member of Tool into the handler type that the table stores.
const KQCMDENTRY2 Tool::m_CmdEntries[] = {{&kToolCommands, &kToolCommand, static_cast<KQCMDHANDLER2>(&Tool::OnCommand)},
                                          {nullptr, nullptr, nullptr}};

} // namespace kq_tool_test

class PropertyTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        KQInitMainThreadId();
        KQTermGenericObjects();
        KQInitGenericObjects();
        ASSERT_EQ(settings.Install(), S_OK);
        tool = new kq_tool_test::Tool;
        viewer = new CKQViewer;
    }
    void TearDown() override
    {
        tool->Release();
        viewer->Release();
        KQTermGenericObjects();
    }
    // The settings and the doubles are held by value. They are destroyed after TearDown, so they
    // are still there when the tool is released and may stop its link.
    glaver_test::Settings settings;
    kq_tool_test::TimeLink link;
    kq_tool_test::PropertyUndo propertyUndo;
    kq_tool_test::AnimationUndo animationUndo;
    kq_tool_test::Operator oper;
    kq_tool_test::Tool* tool = nullptr;
    CKQViewer* viewer = nullptr;
};

TEST_F(PropertyTool, EventRecordsAreCheckedBeforeTheyAreRead)
{
    tagVWPENEVENT pen{};
    pen.size = sizeof(pen);
    pen.kind = VWEVENT_PENDOWN;
    // The record is correct here, so the error comes from the missing viewer.
    EXPECT_EQ(tool->PenEvent(&pen), E_UNEXPECTED); // no viewer yet
    ASSERT_EQ(tool->SetViewer(static_cast<IViewer*>(viewer)), S_OK);
    // One byte below the accepted 320. The refusal has to come before the fields are used, since a
    // shorter record may not contain them.
    pen.size = 319;
    EXPECT_EQ(tool->PenEvent(&pen), E_INVALIDARG);
    EXPECT_EQ(tool->PenEvent(nullptr), E_POINTER);
    pen.size = 320;
    EXPECT_EQ(tool->PenEvent(&pen), S_OK);
    // One handler call for several attempts: the refused records did not reach OnPenDown.
    EXPECT_EQ(tool->downs, 1);
    tagVWCURSOREVENT cursor{};
    cursor.size = 303;
    // The kind is left zero, so the answer E_INVALIDARG rather than S_FALSE shows that the size is
    // looked at before the kind.
    EXPECT_EQ(tool->CursorEvent(&cursor), E_INVALIDARG);
    tagVWDROPEVENT drop{};
    drop.size = 311;
    EXPECT_EQ(tool->DropEvent(&drop), E_INVALIDARG);
    tool->SetViewer(nullptr);
}

TEST_F(PropertyTool, TheOperatorsPropertiesAreListenedToWhileLinked)
{
    ASSERT_EQ(tool->SetOperator(static_cast<IKQProperties*>(&oper)), S_OK);
    ASSERT_EQ(oper.sinks.size(), 1u);
    // Setting the same operator again must not add a second listener, or each change would be
    // reported twice.
    EXPECT_EQ(tool->SetOperator(static_cast<IKQProperties*>(&oper)), S_OK); // the same one: nothing
    EXPECT_EQ(oper.sinks.size(), 1u);
    ASSERT_EQ(tool->SetOperator(nullptr), S_OK);
    EXPECT_TRUE(oper.sinks.empty());
    // The count is back at one, so the tool has returned every reference it took on the operator.
    EXPECT_EQ(oper.refs.load(), 1u);
}

TEST_F(PropertyTool, AutomaticKeysGoOnTheCurveAndOtherValuesAreSetDirectly)
{
    ASSERT_EQ(tool->SetOperator(static_cast<IKQProperties*>(&oper)), S_OK);
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_R8;
    value.dblVal = 0.75;
    // Sets the tool's current time. The calls below pass -1 as their time, and the key then lands
    // at this 2.0.
    tool->OnTimeChange(2.0);
    // Without automatic keys the number is set directly.
    ASSERT_EQ(tool->SetAnimatedProperty(kq_tool_test::kProperty, &value, nullptr, -1, FALSE), S_OK);
    EXPECT_EQ(oper.directSets, 1);
    EXPECT_EQ(oper.stored, 0.75);
    VARIANT read;
    VariantInit(&read);
    // The value comes back as a double through the operator's GetValue, as no key has been set
    // yet.
    ASSERT_EQ(tool->GetAnimatedProperty(kq_tool_test::kProperty, &read, nullptr, -1), S_OK);
    EXPECT_EQ(read.vt, VT_R8);
    EXPECT_EQ(read.dblVal, 0.75);
    // In automatic key mode a key at the current time.
    settings.values[L"Set Automatic Key Mode"] = 1;
    value.dblVal = 0.5;
    ASSERT_EQ(tool->SetAnimatedProperty(kq_tool_test::kProperty, &value, nullptr, -1, TRUE), S_OK);
    // One key at time 2.0 with value 0.5. The count of direct sets stays at 1, so the key takes
    // the place of the direct set and is not made in addition to it.
    ASSERT_EQ(oper.curve.keys.size(), 1u);
    EXPECT_EQ(oper.curve.keys[0].first, 2.0);
    EXPECT_EQ(oper.curve.keys[0].second, 0.5);
    EXPECT_EQ(oper.directSets, 1);
    // A text is set directly even then.
    VARIANT text;
    VariantInit(&text);
    // The curve maps a double to a double, so a text cannot become a key and has to take the
    // direct way.
    text.vt = VT_BSTR;
    text.bstrVal = SysAllocString(L"label");
    ASSERT_EQ(tool->SetAnimatedProperty(kq_tool_test::kProperty, &text, nullptr, -1, TRUE), S_OK);
    EXPECT_EQ(oper.directSets, 2);
    EXPECT_EQ(oper.lastType, VT_BSTR);
    // Frees the string allocated above; the numeric variants own nothing that needs this.
    VariantClear(&text);
    tool->SetOperator(nullptr);
    // With no operator linked there is nothing to set the value on, and the call fails whatever
    // the mode.
    EXPECT_EQ(tool->SetAnimatedProperty(kq_tool_test::kProperty, &value, nullptr, -1, TRUE), E_POINTER);
}

TEST_F(PropertyTool, TheTimeLinkFollowsTheOperatorsTime)
{
    // The link has to be given before the operator, because SetOperator is the call that attaches
    // and starts it.
    tool->UseTimeLink(&link);
    ASSERT_EQ(tool->SetOperator(static_cast<IKQProperties*>(&oper)), S_OK);
    EXPECT_EQ(link.attached, static_cast<IKQProperties*>(&oper));
    // No change has been announced so far, so 4.0 can only come from asking the link for its time.
    EXPECT_EQ(tool->GetTickCount(), 4.0); // read when linked
    ASSERT_NE(link.callback, nullptr);
    // From here on the time follows the announcements: the link itself would still answer 4.0.
    link.callback->OnTimeChange(6.5);
    EXPECT_EQ(tool->GetTickCount(), 6.5);
    ASSERT_EQ(tool->SetOperator(nullptr), S_OK);
    EXPECT_EQ(link.log, (std::vector<std::string>{"attach", "start", "stop"}));
    // The tool's end detaches and ends its link.
    tool->Release();
    tool = nullptr;
    // The end of the tool stops the link again although unlinking had already done so. A link
    // therefore has to accept a second stop, followed by "term".
    EXPECT_EQ(link.log, (std::vector<std::string>{"attach", "start", "stop", "stop", "term"}));
    // TearDown releases the tool, so it needs a new one in place of the one ended above.
    tool = new kq_tool_test::Tool;
}

TEST_F(PropertyTool, AnUndoableSetIsOneNamedUndoEntry)
{
    // The recorders are handed in before the first set, so the entries go to these doubles and can
    // be read from their logs.
    tool->UseUndo(&propertyUndo, &animationUndo);
    ASSERT_EQ(tool->SetOperator(static_cast<IKQProperties*>(&oper)), S_OK);
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_R8;
    value.dblVal = 0.25;
    // Outside automatic keys the entry itself sets the value.
    ASSERT_EQ(tool->SetAnimatedProperty(kq_tool_test::kProperty, &value, nullptr, -1, TRUE), S_OK);
    // The entry is opened for one property, named and given its kind, and closed last with the new
    // value. The names come from GetPropertyInfo of the operator.
    EXPECT_EQ(propertyUndo.log, (std::vector<std::string>{"begin 1", "short Opacity", "long Layer Opacity", "kind 2",
                                                          "close 1 0.250000"}));
    // Zero because the recorder's CloseEvent only logs. Had the tool set the value as well, it
    // would be applied twice.
    EXPECT_EQ(oper.directSets, 0);
    ASSERT_EQ(tool->SetAnimatedProperty(kq_tool_test::kProperty, &value, nullptr, -1, FALSE), S_OK);
    EXPECT_EQ(oper.directSets, 1); // not undoable: set directly, no entry
    // Still the five lines of the first entry.
    EXPECT_EQ(propertyUndo.log.size(), 5u);
    // With automatic keys the curve is recorded before the key goes on it.
    settings.values[L"Set Automatic Key Mode"] = 1;
    // An explicit time is used as it is, so the key lands at 1.0 and the tool's current time plays
    // no part.
    ASSERT_EQ(tool->SetAnimatedProperty(kq_tool_test::kProperty, &value, nullptr, 1.0, TRUE), S_OK);
    EXPECT_EQ(animationUndo.log,
              (std::vector<std::string>{"open 1", "short Opacity", "long Layer Opacity", "kind 2", "close"}));
    ASSERT_EQ(oper.curve.keys.size(), 1u);
    EXPECT_EQ(oper.curve.keys[0].first, 1.0);
    tool->SetOperator(nullptr);
}

TEST_F(PropertyTool, ItsCommandsReachTheHandlersOfItsTable)
{
    IKQCmdMapClient2* client = nullptr;
    ASSERT_EQ(tool->QueryInterface(IID_IKQCmdMapClient2, reinterpret_cast<void**>(&client)), S_OK);
    // The group and command are looked up in the tool's own table, and the handler's result comes
    // back to the caller.
    EXPECT_EQ(client->ExecuteCmd(kq_tool_test::kToolCommands, kq_tool_test::kToolCommand, nullptr), S_OK);
    EXPECT_EQ(tool->commands, 1);
    // The group is known but the command is not in the table, which gives E_FAIL and leaves the
    // handler uncalled.
    EXPECT_EQ(client->ExecuteCmd(kq_tool_test::kToolCommands, kq_tool_test::kProperty, nullptr), E_FAIL);
    client->Release();
    // The layer still answers for the object.
    IUnknown* identity = nullptr;
    ASSERT_EQ(tool->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
    // The command interface comes with a further base, yet a query for IUnknown must still give
    // this one pointer. COM compares objects by it, so a second answer would make one tool look
    // like two.
    EXPECT_EQ(identity, static_cast<IViewerLayer*>(tool));
    identity->Release();
}
