// The property-editing tool base: event records of the wrong size, the
// operator's properties and curve, automatic keys.
#include "settings_double.h"

#include <glaver/kq_interactive_tool.h>
#include <glaver/viewer.h>

#include <corbel/animation_curves.h>
#include <corbel/cpm_helper.h>
#include <corbel/generic_objects.h>
#include <corbel/media_node.h>
#include <corbel/variant.h>
#include <kestral/threads.h>
#include <platform/com.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using platform::ComPtr;

namespace kq_tool_test {

// A property's animation curve: the keys set on it.
class Curve final : public IKQVarDoubleToDouble {
public:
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
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP GetCurveType(unsigned* type) override { return *type = 2, S_OK; }
    STDMETHODIMP Clone(REFIID, void**) override { return E_NOTIMPL; }
    STDMETHODIMP CreateStdCurve(double, int, const wchar_t*) override { return S_OK; }
    STDMETHODIMP SetValueRange(double, double) override { return S_OK; }
    STDMETHODIMP SetKey(double time, double value, double, IUnknown*) override
    {
        keys.emplace_back(time, value);
        return S_OK;
    }
    STDMETHODIMP SetConstantValue(double, double, IUnknown*) override { return S_FALSE; }
    STDMETHODIMP GetValueAt(double, double* value) override { return *value = 0, S_OK; }
    STDMETHODIMP GetConstantValue(double* value) override { return *value = 0, S_OK; }
    STDMETHODIMP IsKeyAt(double, double) override { return S_FALSE; }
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
    std::vector<std::pair<double, double>> keys;
};

// An operator with one animated property: values set directly are recorded.
class Operator final : public IKQProperties, public IKQAnimation {
public:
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
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP GetShortName(wchar_t*, ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP GetLongName(wchar_t*, ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP GetThumbnail(HBITMAP*) override { return E_NOTIMPL; }
    STDMETHODIMP EnumProperties(IKQEnumProperties**, ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP GetPropertyInfo(REFGUID, ULONG, tagKqProperty*) override { return E_NOTIMPL; }
    STDMETHODIMP GetValue(REFGUID, KQVARIANT* out, const KQPARAMS*) override
    {
        out->vt = VT_R8;
        out->dblVal = stored;
        return S_OK;
    }
    STDMETHODIMP SetValue(REFGUID, const KQVARIANT* value, const KQPARAMS*, IKQPropertyNotifySink*) override
    {
        ++directSets;
        lastType = value->vt;
        if (value->vt == VT_R8)
            stored = value->dblVal;
        return S_OK;
    }
    STDMETHODIMP Advise(IKQPropertyNotifySink* sink) override { return sinks.push_back(sink), S_OK; }
    STDMETHODIMP Unadvise(IKQPropertyNotifySink*) override { return sinks.pop_back(), S_OK; }
    STDMETHODIMP About(HWND) override { return E_NOTIMPL; }
    STDMETHODIMP EnumPropertiesOfType(IKQEnumProperties**, ULONG, REFGUID) override { return E_NOTIMPL; }
    STDMETHODIMP ChangeState(ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP SetSource(REFGUID, const KQPARAMS*, IKQMediaNode*) override { return E_NOTIMPL; }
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
    Curve curve;
};

class Tool : public CKQInteractiveTool {
public:
    int downs = 0;

protected:
    HRESULT OnPenDown(tagVWPENEVENT*) override { return ++downs, S_OK; }
};

const GUID kProperty = {0x5A5A};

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
    glaver_test::Settings settings;
    kq_tool_test::Operator oper;
    kq_tool_test::Tool* tool = nullptr;
    CKQViewer* viewer = nullptr;
};

TEST_F(PropertyTool, EventRecordsAreCheckedBeforeTheyAreRead)
{
    tagVWPENEVENT pen{};
    pen.size = sizeof(pen);
    pen.kind = VWEVENT_PENDOWN;
    EXPECT_EQ(tool->PenEvent(&pen), E_UNEXPECTED); // no viewer yet
    ASSERT_EQ(tool->SetViewer(static_cast<IViewer*>(viewer)), S_OK);
    pen.size = 319;
    EXPECT_EQ(tool->PenEvent(&pen), E_INVALIDARG);
    EXPECT_EQ(tool->PenEvent(nullptr), E_POINTER);
    pen.size = 320;
    EXPECT_EQ(tool->PenEvent(&pen), S_OK);
    EXPECT_EQ(tool->downs, 1);
    tagVWCURSOREVENT cursor{};
    cursor.size = 303;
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
    EXPECT_EQ(tool->SetOperator(static_cast<IKQProperties*>(&oper)), S_OK); // the same one: nothing
    EXPECT_EQ(oper.sinks.size(), 1u);
    ASSERT_EQ(tool->SetOperator(nullptr), S_OK);
    EXPECT_TRUE(oper.sinks.empty());
    EXPECT_EQ(oper.refs.load(), 1u);
}

TEST_F(PropertyTool, AutomaticKeysGoOnTheCurveAndOtherValuesAreSetDirectly)
{
    ASSERT_EQ(tool->SetOperator(static_cast<IKQProperties*>(&oper)), S_OK);
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_R8;
    value.dblVal = 0.75;
    tool->OnTimeChange(2.0);
    // Without automatic keys the number is set directly.
    ASSERT_EQ(tool->SetAnimatedProperty(kq_tool_test::kProperty, &value, nullptr, -1, FALSE), S_OK);
    EXPECT_EQ(oper.directSets, 1);
    EXPECT_EQ(oper.stored, 0.75);
    VARIANT read;
    VariantInit(&read);
    ASSERT_EQ(tool->GetAnimatedProperty(kq_tool_test::kProperty, &read, nullptr, -1), S_OK);
    EXPECT_EQ(read.vt, VT_R8);
    EXPECT_EQ(read.dblVal, 0.75);
    // In automatic key mode a key at the current time.
    settings.values[L"Set Automatic Key Mode"] = 1;
    value.dblVal = 0.5;
    ASSERT_EQ(tool->SetAnimatedProperty(kq_tool_test::kProperty, &value, nullptr, -1, TRUE), S_OK);
    ASSERT_EQ(oper.curve.keys.size(), 1u);
    EXPECT_EQ(oper.curve.keys[0].first, 2.0);
    EXPECT_EQ(oper.curve.keys[0].second, 0.5);
    EXPECT_EQ(oper.directSets, 1);
    // A text is set directly even then.
    VARIANT text;
    VariantInit(&text);
    text.vt = VT_BSTR;
    text.bstrVal = SysAllocString(L"label");
    ASSERT_EQ(tool->SetAnimatedProperty(kq_tool_test::kProperty, &text, nullptr, -1, TRUE), S_OK);
    EXPECT_EQ(oper.directSets, 2);
    EXPECT_EQ(oper.lastType, VT_BSTR);
    VariantClear(&text);
    tool->SetOperator(nullptr);
    EXPECT_EQ(tool->SetAnimatedProperty(kq_tool_test::kProperty, &value, nullptr, -1, TRUE), E_POINTER);
}
