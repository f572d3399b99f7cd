// Animation objects over the properties of a container, driven through the
// module's own animatable variable: state words, keys by set-key type,
// navigation, removal, undo registration, clipboard keys and whole
// animations, and the curves made for components.
#include "undo_test_support.h"

#include <corbel/anim_hierarchy.h>
#include <corbel/anim_object.h>
#include <corbel/animation_curves.h>
#include <corbel/content.h>
#include <corbel/multi_curve_clip_data.h>
#include <corbel/param_dict.h>
#include <corbel/property.h>
#include <corbel/property_container.h>

#include <tovaline_testing/content_stand_in.h>

#include <cstring>
#include <string>
#include <vector>

using platform::ComPtr;

namespace anim_objects_test {

HINSTANCE g_module = nullptr;

// {A11E0B00-0000-4000-8000-0000000000nn}
constexpr GUID Prop(BYTE n)
{
    return {0xA11E0B00, 0x0000, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, n}};
}
const GUID kValue = Prop(1); // double, animatable
const GUID kOther = Prop(2); // double, animatable
const GUID kFlag = Prop(3);  // bool, animatable
const GUID kFixed = Prop(4); // double, not animatable
// {A11E0B00-0000-4000-8000-0000000000FF}
DEFINE_GUID(CLSID_Keyed, 0xA11E0B00, 0x0000, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF);

IKQParamDef* Def(REFGUID id, VARTYPE vt, const wchar_t* name, WORD caps = KQCAPS_ANIMATABLE | KQCAPS_PERSISTABLE)
{
    QKQDefinition d{};
    d.guid = id;
    d.usCapabilities = caps;
    d.vt = vt;
    d.pszShortName = name;
    d.pszLongName = name;
    return new CKQParamDef(&d);
}

class CKeyed : public CKQPropertyContainer {
    KQ_DECLARE_PROPERTIES_MAP()
public:
    STDMETHODIMP GetClassID(CLSID* id) override { return *id = CLSID_Keyed, S_OK; }

    double m_value = 0.5;
    double m_other = 0.25;
    BOOL m_flag = FALSE;
    double m_fixed = 2.0;
};

// clang-format off
KQ_BEGIN_PROPERTIES_MAP(CKeyed, CKQPropertyContainer, &g_module)
    KQ_PROPERTY_ENTRY(Def(kValue, VT_R8, L"Value"), KQ_MEMBER_OFFSET(CKeyed, m_value), 0xFFFFFFFF)
    KQ_PROPERTY_ENTRY(Def(kOther, VT_R8, L"Other"), KQ_MEMBER_OFFSET(CKeyed, m_other), 0xFFFFFFFF)
    KQ_PROPERTY_ENTRY(Def(kFlag, VT_BOOL, L"Flag"), KQ_MEMBER_OFFSET(CKeyed, m_flag), 0xFFFFFFFF)
    KQ_PROPERTY_ENTRY(Def(kFixed, VT_R8, L"Fixed", KQCAPS_PERSISTABLE), KQ_MEMBER_OFFSET(CKeyed, m_fixed), 0xFFFFFFFF)
KQ_END_PROPERTIES_MAP()
// clang-format on

// Records what the animation objects hand the undo handler.
class UndoRecorder final : public dovrik_test::StackUnknown<IKQAnimationUndo, IID_IKQAnimationUndo> {
public:
    STDMETHODIMP OpenEvent(ULONG count, IKQAnimation**, REFGUID property, const KQPARAMS* params,
                           tagKqUndoEvent** out) override
    {
        ++opened;
        lastCount = count;
        lastProperty = property;
        CKQVariant whole;
        wholeFlag = KQParamsGetParameter(params, KQPARAM_WholeAnimation, whole) == S_OK ? whole.Get().lVal : -1;
        *out = reinterpret_cast<tagKqUndoEvent*>(this);
        return S_OK;
    }
    STDMETHODIMP SetEventName(tagKqUndoEvent*, const wchar_t* name) override
    {
        this->name = name ? name : L"";
        return S_OK;
    }
    STDMETHODIMP SetEventAltName(tagKqUndoEvent*, const wchar_t*) override { return S_OK; }
    STDMETHODIMP SetEventFlags(tagKqUndoEvent*, ULONG f) override { return flags = f, S_OK; }
    STDMETHODIMP CloseEvent(tagKqUndoEvent*) override { return ++closed, S_OK; }
    STDMETHODIMP CancelEvent(tagKqUndoEvent*) override { return S_OK; }
    STDMETHODIMP OpenComplexEvent() override { return S_OK; }
    STDMETHODIMP CloseComplexEvent() override { return S_OK; }
    STDMETHODIMP FlushEvents() override { return S_OK; }

    int opened = 0, closed = 0;
    ULONG lastCount = 0, flags = 0;
    LONG wholeFlag = -1;
    GUID lastProperty = GUID_NULL;
    std::wstring name;
};

// A property object whose quantity has a default value.
class CDefaulted : public CQBAnimObject {
public:
    explicit CDefaulted(double value) { m_default.vt = VT_R8, m_default.dblVal = value; }
    VARIANT* GetDefaultValue() override { return &m_default; }

private:
    VARIANT m_default{};
};

constexpr ULONG kType3 = KQANIMSTATE_TYPE3;

class AnimObjects : public dovrik_test::UndoTest {
protected:
    void SetUp() override
    {
        UndoTest::SetUp();
        InstallShell();
        tovaline_test::InstallHDContent()->SetLong(L"Project Frame Rate", KQTF_SMPTE_PAL_25);
        ComPtr<IKQParamDict> dictionary;
        ASSERT_EQ(KQCoCreateInstance(CLSID_KQParamDict, IID_IKQParamDict, dictionary.put_void()), S_OK);
        ASSERT_EQ(KQPushParamDict(dictionary.get()), S_OK);
        keyed = new CKeyed;
    }
    void TearDown() override
    {
        if (keyed)
            keyed->Release();
        KQPopParamDict();
        KQContentSetContent(nullptr);
        UndoTest::TearDown();
    }
    IKQProperties* Props() { return keyed; }
    ComPtr<IKQVarDoubleToDouble2> Curve(REFGUID id = kValue)
    {
        ComPtr<IKQAnimation> animation;
        EXPECT_EQ(keyed->QueryInterface(IID_IKQAnimation, animation.put_void()), S_OK);
        ComPtr<IKQVarDoubleToDouble2> curve;
        animation->GetSource(id, nullptr, IID_IKQVarDoubleToDouble2, curve.put_void());
        return curve;
    }
    LONG Keys(REFGUID id = kValue)
    {
        auto curve = Curve(id);
        LONG n = 0;
        if (curve)
            EXPECT_EQ(curve->GetNumKeys(&n), S_OK);
        return n;
    }
    void SetValue(REFGUID id, double v)
    {
        CKQVariant value(v);
        ASSERT_EQ(Props()->SetValue(id, value, nullptr, nullptr), S_OK);
    }
    double ValueAt(REFGUID id, double t)
    {
        CKQTimeParam when(t);
        CKQVariant out;
        EXPECT_EQ(Props()->GetValue(id, out, when), S_OK);
        CKQVariant d;
        KQVariantChangeType(d, out, VT_R8);
        return d.Get().dblVal;
    }

    CKeyed* keyed = nullptr;
};

TEST_F(AnimObjects, StateWordsFollowTheKeysAroundTheTime)
{
    CQBAnimObject object;
    ASSERT_EQ(object.Init(Props(), kValue, nullptr, nullptr), S_OK);
    EXPECT_EQ(object.GetAnimObjType(), KQANIMOBJ_QBPROPERTY);
    // Never animated.
    EXPECT_EQ(object.GetState(1.0), 0x21);
    EXPECT_EQ(object.GetStateEx(1.0), 0x21u);
    double t = -1.0;
    EXPECT_EQ(object.GetFirstKey(&t), 0);
    EXPECT_EQ(object.GetNextKey(0.0, &t), 0);
    EXPECT_EQ(object.IsCutCopyEnabled(1.0), 0);

    // The first key makes the module's curve, of curve type 3.
    object.SetKeyEx(2.0, KQANIM_SETKEY_ALWAYS);
    auto curve = Curve();
    ASSERT_TRUE(curve);
    ComPtr<IPersist> persist;
    ASSERT_EQ(curve->QueryInterface(IID_IPersist, persist.put_void()), S_OK);
    CLSID clsid = GUID_NULL;
    persist->GetClassID(&clsid);
    EXPECT_EQ(clsid, CLSID_KQVarDoubleToDouble);
    struct Row {
        double t;
        ULONG state;
    } one[] = {{2.0, 0x27}, {1.0, 0x33}, {3.0, 0x2B}};
    for (const Row& r : one)
        EXPECT_EQ(static_cast<USHORT>(object.GetState(r.t)), r.state | kType3) << r.t;
    EXPECT_EQ(object.IsCutCopyEnabled(2.0), 1);
    EXPECT_EQ(object.IsCutCopyEnabled(2.5), 0);

    object.RemoveKey(2.0);
    object.SetKeyEx(1.0, KQANIM_SETKEY_ALWAYS);
    object.SetKeyEx(3.0, KQANIM_SETKEY_ALWAYS);
    Row two[] = {{2.0, 0x3B}, {1.0, 0x37}, {3.0, 0x2F}};
    for (const Row& r : two)
        EXPECT_EQ(static_cast<USHORT>(object.GetState(r.t)), r.state | kType3) << r.t;
    EXPECT_EQ(object.SetCurveType(1), 1);
    EXPECT_EQ(static_cast<USHORT>(object.GetState(2.0)), 0x3Bu | KQANIMSTATE_TYPE1);
}

TEST_F(AnimObjects, NeighbourKeysLandOnFramesAndEndKeysAreExact)
{
    CQBAnimObject object;
    ASSERT_EQ(object.Init(Props(), kValue, nullptr, nullptr), S_OK);
    object.SetKeyEx(1.01, KQANIM_SETKEY_ALWAYS);
    object.SetKeyEx(3.05, KQANIM_SETKEY_ALWAYS);
    double t = 0.0;
    ASSERT_EQ(object.GetFirstKey(&t), 1);
    EXPECT_DOUBLE_EQ(t, 1.01);
    ASSERT_EQ(object.GetLastKey(&t), 1);
    EXPECT_DOUBLE_EQ(t, 3.05);
    ASSERT_EQ(object.GetNextKey(2.0, &t), 1);
    EXPECT_NEAR(t, 3.04, 1e-9); // 25 fps
    ASSERT_EQ(object.GetPrevKey(2.0, &t), 1);
    EXPECT_NEAR(t, 1.0, 1e-9);
    EXPECT_EQ(object.GetNextKey(3.5, &t), 0);
    EXPECT_EQ(object.GetPrevKey(2.0, nullptr), 0);
    EXPECT_EQ(object.GetFirstKey(nullptr), 0);
}

TEST_F(AnimObjects, SetKeyTypesKeyOnlyWhereSomethingChanges)
{
    CDefaulted object(0.5);
    ASSERT_EQ(object.Init(Props(), kValue, nullptr, nullptr), S_OK);
    // At its default and not animated: types 1 and 2 set nothing.
    object.SetKeyEx(1.0, KQANIM_SETKEY_IFCHANGED);
    object.SetKeyEx(1.0, KQANIM_SETKEY_IFEDITED);
    EXPECT_FALSE(Curve());
    // Off its default: both key (type 2 behaves as type 1 here).
    SetValue(kValue, 0.75);
    object.SetKeyEx(1.0, KQANIM_SETKEY_IFEDITED);
    EXPECT_EQ(Keys(), 1);
    EXPECT_DOUBLE_EQ(ValueAt(kValue, 1.0), 0.75);
    // Animated: type 1 keys whatever the value.
    object.SetKeyEx(2.0, KQANIM_SETKEY_IFCHANGED);
    EXPECT_EQ(Keys(), 2);
    // Animated: type 2 keys only over an unkeyed edit.
    object.SetKeyEx(3.0, KQANIM_SETKEY_IFEDITED);
    EXPECT_EQ(Keys(), 2);
    ComPtr<IKQTemporaryValue> temp;
    ASSERT_EQ(Curve()->QueryInterface(IID_IKQTemporaryValue, temp.put_void()), S_OK);
    ASSERT_EQ(temp->SetTempValue(3.0, 0.9, -1.0, nullptr), S_OK);
    EXPECT_EQ(object.GetState(3.0) & KQANIMSTATE_TEMPVALUE, static_cast<short>(KQANIMSTATE_TEMPVALUE));
    object.SetKeyEx(3.0, KQANIM_SETKEY_IFEDITED);
    EXPECT_EQ(Keys(), 3);
    EXPECT_DOUBLE_EQ(ValueAt(kValue, 3.0), 0.9);
}

TEST_F(AnimObjects, RemovingTheAnimationKeepsTheValueAtTheTime)
{
    UndoRecorder undo;
    CQBAnimObject object;
    ASSERT_EQ(object.Init(Props(), kValue, nullptr, &undo), S_OK);
    SetValue(kValue, 0.0);
    object.SetKeyEx(0.0, KQANIM_SETKEY_ALWAYS);
    SetValue(kValue, 1.0);
    CKQTimeParam at4(4.0);
    CKQVariant four(4.0);
    ASSERT_EQ(Props()->SetValue(kValue, four, at4, nullptr), S_OK); // keyed through the container
    object.SetKeyEx(4.0, KQANIM_SETKEY_ALWAYS);
    const double atOne = ValueAt(kValue, 1.0);
    EXPECT_GT(atOne, 0.0);
    EXPECT_LT(atOne, 4.0);
    undo.opened = undo.closed = 0;
    object.RemoveAnimation(1.0);
    EXPECT_EQ(undo.opened, 1);
    EXPECT_EQ(undo.wholeFlag, 1);
    EXPECT_EQ(undo.flags, 2u);
    EXPECT_EQ(undo.name, L"Value");
    EXPECT_FALSE(Curve());
    EXPECT_EQ(object.GetState(1.0), 0x21);
    EXPECT_DOUBLE_EQ(ValueAt(kValue, 7.0), atOne);
    // Every key set registered one step, with the flag down.
    object.SetKeyEx(2.0, KQANIM_SETKEY_ALWAYS);
    EXPECT_EQ(undo.opened, 2);
    EXPECT_EQ(undo.closed, 2);
    EXPECT_EQ(undo.wholeFlag, 0);
    EXPECT_EQ(undo.lastProperty, kValue);
}

TEST_F(AnimObjects, InitRefusesWhatCannotBeAnimatedAlone)
{
    const ULONG before = keyed->AddRef() - 1;
    keyed->Release();
    for (const GUID& id : {GUID_NULL, KQPROPID_AllProperties, KQPROPID_NoProperty}) {
        CQBAnimObject object;
        EXPECT_EQ(object.Init(Props(), id, nullptr, nullptr), E_INVALIDARG);
        const ULONG now = keyed->AddRef() - 1;
        keyed->Release();
        EXPECT_EQ(now, before);
    }
    CQBAnimObject object;
    EXPECT_EQ(object.Init(nullptr, kValue, nullptr, nullptr), E_POINTER);
    // Unbound objects answer nothing.
    EXPECT_EQ(object.GetStringIdentifier(nullptr, 400), 0);
    double t = 0;
    EXPECT_EQ(object.GetFirstKey(&t), 0);
}

TEST_F(AnimObjects, ACurveThatCannotBeAttachedTakesNoKey)
{
    CQBAnimObject object;
    ASSERT_EQ(object.Init(Props(), kFixed, nullptr, nullptr), S_OK);
    EXPECT_TRUE(FAILED(object.InternalSetKey(1.0, 3.0, 0)));
    object.SetKeyEx(1.0, KQANIM_SETKEY_ALWAYS);
    EXPECT_FALSE(Curve(kFixed));
    EXPECT_EQ(object.GetState(1.0), 0x21);
    EXPECT_DOUBLE_EQ(ValueAt(kFixed, 1.0), 2.0);
}

TEST_F(AnimObjects, TheIdentifierNeedsRoomFor341Characters)
{
    CQBAnimObject object;
    ASSERT_EQ(object.Init(Props(), kValue, nullptr, nullptr), S_OK);
    wchar_t text[341];
    EXPECT_EQ(object.GetStringIdentifier(text, 340), 0);
    ASSERT_EQ(object.GetStringIdentifier(text, 341), 1);
    EXPECT_STREQ(text, L"{A11E0B00-0000-4000-8000-000000000001}"); // directly under the root
    GUID effect = GUID_NULL;
    EXPECT_EQ(object.GetEffectCLSID(&effect), 1);
    EXPECT_EQ(effect, CLSID_Keyed);
    EXPECT_EQ(object.GetEffectCLSID(nullptr), 0);
}

TEST_F(AnimObjects, KeysTravelBetweenPropertiesThroughTheClipBlock)
{
    CQBAnimObject from, to;
    ASSERT_EQ(from.Init(Props(), kValue, nullptr, nullptr), S_OK);
    ASSERT_EQ(to.Init(Props(), kOther, nullptr, nullptr), S_OK);
    SetValue(kValue, 0.625);
    CWriteMultiCurveClipData empty;
    EXPECT_EQ(from.CutKeyToClipDataObject(1.0, &empty), 0); // no key there: nothing copied or removed
    from.SetKeyEx(1.0, KQANIM_SETKEY_ALWAYS);
    CWriteMultiCurveClipData writer;
    ASSERT_EQ(from.CutKeyToClipDataObject(1.0, &writer), 1);
    EXPECT_EQ(Keys(kValue), 0);
    void* block = nullptr;
    unsigned long size = 0;
    ASSERT_TRUE(writer.GetFinalClipDataBuffer(&block, &size));
    CReadMultiCurveClipData reader(block, size);
    CoTaskMemFree(block);
    // The other property has another name: no value unless the name matches.
    EXPECT_EQ(to.PasteKeyFromClipDataObject(2.0, &reader, 1), 0);
    EXPECT_EQ(from.PasteKeyFromClipDataObject(2.0, &reader, 0), 1);
    EXPECT_EQ(Keys(kValue), 1);
    EXPECT_DOUBLE_EQ(ValueAt(kValue, 2.0), 0.625);
    EXPECT_EQ(from.PasteKeyFromClipDataObject(2.0, nullptr, 0), 0);
    EXPECT_EQ(from.CopyKeyToClipDataObject(2.0, nullptr), 0);
}

TEST_F(AnimObjects, ComponentCurvesFollowTheParameterType)
{
    ComPtr<IKQPropComponent> components;
    ASSERT_EQ(keyed->QueryInterface(IID_IKQPropComponent, components.put_void()), S_OK);
    // A Boolean parameter without a curve-kind attribute steps; a double one interpolates.
    ComPtr<IKQVarDoubleToDouble2> flag, value;
    ASSERT_EQ(KQCreateCurveFromGUID(components.get(), kFlag, 0xFFFFFFFF, IID_IKQVarDoubleToDouble2, flag.put_void()),
              S_OK);
    ASSERT_EQ(KQCreateCurveFromGUID(components.get(), kValue, 0xFFFFFFFF, IID_IKQVarDoubleToDouble2, value.put_void()),
              S_OK);
    for (IKQVarDoubleToDouble2* curve : {flag.get(), value.get()}) {
        ASSERT_EQ(curve->SetKey(0.0, 0.0, 0.0, nullptr), S_OK);
        ASSERT_EQ(curve->SetKey(1.0, 1.0, 0.0, nullptr), S_OK);
    }
    double v = -1.0;
    ASSERT_EQ(flag->GetValueAt(0.5, &v), S_OK);
    EXPECT_TRUE(v == 0.0 || v == 1.0) << v;
    ASSERT_EQ(value->GetValueAt(0.5, &v), S_OK);
    EXPECT_GT(v, 0.0);
    EXPECT_LT(v, 1.0);
    // The start value is the component's value at time 0.
    ComPtr<IKQVarDoubleToDouble2> other;
    ASSERT_EQ(KQCreateCurveFromGUID(components.get(), kOther, 0xFFFFFFFF, IID_IKQVarDoubleToDouble2, other.put_void()),
              S_OK);
    ASSERT_EQ(other->GetValueAt(3.0, &v), S_OK);
    EXPECT_DOUBLE_EQ(v, 0.25);
    EXPECT_EQ(KQCreateCurveFromGUID(nullptr, kValue, 0, IID_IKQVarDoubleToDouble2, other.put_void()), E_POINTER);
}

} // namespace anim_objects_test
