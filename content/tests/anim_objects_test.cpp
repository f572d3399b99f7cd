// Animation objects over the properties of a container, driven through the
// module's own animatable variable: state words, keys by set-key type,
// navigation, removal, undo registration, clipboard keys and whole
// animations, and the curves made for components.
#include "undo_test_support.h"

#include <corbel/anim_hierarchy.h>
#include <corbel/anim_object.h>
#include <corbel/animation_curves.h>
#include <corbel/content.h>
#include <corbel/expression_links.h>
#include <corbel/fcurve.h>
#include <corbel/meta_curve.h>
#include <corbel/multi_curve_clip_data.h>
#include <corbel/param_def.h>
#include <corbel/param_dict.h>
#include <corbel/property.h>
#include <corbel/property_container.h>
#include <rask/fcurve.h>

#include <corbel/mark_params.h>
#include <tovaline_testing/content_stand_in.h>
#include <tovaline_testing/selection_doubles.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

using platform::ComPtr;

namespace anim_objects_test {

HINSTANCE g_module = nullptr;

// {A11E0B00-0000-4000-8000-0000000000nn}
constexpr GUID Prop(BYTE n)
{
    // The number lands in the last byte, so Prop(1) prints as a GUID ending in 01. The identifier
    // tests compare against that text literally, so renumbering a property changes their expected
    // strings.
    return {0xA11E0B00, 0x0000, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, n}};
}
// The namespace-scope property numbers must stay distinct from each other; the container's own
// class id ends in FF and so cannot collide with 1 to 4.
const GUID kValue = Prop(1); // double, animatable
const GUID kOther = Prop(2); // double, animatable
const GUID kFlag = Prop(3);  // bool, animatable
const GUID kFixed = Prop(4); // double, not animatable
// {A11E0B00-0000-4000-8000-0000000000FF}
DEFINE_GUID(CLSID_Keyed, 0xA11E0B00, 0x0000, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF);

// Builds the definition behind one entry of the property map. The capabilities default to
// animatable, so a property has to opt out by passing its own set, as the fixed one does to get a
// quantity no curve can be attached to.
IKQParamDef* Def(REFGUID id, VARTYPE vt, const wchar_t* name, WORD caps = KQCAPS_ANIMATABLE | KQCAPS_PERSISTABLE)
{
    // Value initialisation zeroes the structure, so a definition field not assigned below reaches
    // the parameter as zero and not as stack garbage.
    QKQDefinition d{};
    d.guid = id;
    d.usCapabilities = caps;
    // The same pointer serves as parameter, short and long name, so undo names, identifiers and
    // mark texts that use any of them show the same word, such as Value.
    d.pszParamName = name;
    d.vt = vt;
    d.pszShortName = name;
    d.pszLongName = name;
    return new CKQParamDef(&d);
}

// The map below ties a property id to the offset of a member here, so reading or writing a
// property through the container works directly on these fields. A new property needs a member, an
// id and a map entry together.
class CKeyed : public CKQPropertyContainer {
    KQ_DECLARE_PROPERTIES_MAP()
public:
    // Comma form used in many of the doubles here: the assignment runs first and the method then
    // returns S_OK. The class id given out is what the effect and identifier queries are expected
    // to report.
    STDMETHODIMP GetClassID(CLSID* id) override { return *id = CLSID_Keyed, S_OK; }

    // The starting values are part of the expectations. The 0.5 equals the default used in the
    // set-key test, so the property begins unchanged; 0.25 is the start value of a curve made for
    // the second property; 2.0 must survive a refused key.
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
    // Counts opened steps and keeps the latest count, property and whole-animation flag,
    // overwriting the earlier ones. A test that wants figures for a single edit has to reset the
    // counters first.
    STDMETHODIMP OpenEvent(ULONG count, IKQAnimation**, REFGUID property, const KQPARAMS* params,
                           tagKqUndoEvent** out) override
    {
        ++opened;
        lastCount = count;
        lastProperty = property;
        CKQVariant whole;
        // The flag keeps three cases apart: 1 for a whole animation, 0 for a single key, and -1
        // when the parameter was not passed. Folding -1 into 0 would hide a missing parameter.
        wholeFlag = KQParamsGetParameter(params, KQPARAM_WholeAnimation, whole) == S_OK ? whole.Get().lVal : -1;
        *out = reinterpret_cast<tagKqUndoEvent*>(this);
        return S_OK;
    }
    STDMETHODIMP SetEventName(tagKqUndoEvent*, const wchar_t* name) override
    {
        // A null name is stored as an empty string, since building a std::wstring from a null
        // pointer is undefined.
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
    // Fills the variant once with a double. The getter hands out the address of this member, so
    // the pointer is good only while the object lives and the caller must not clear or free it.
    explicit CDefaulted(double value) { m_default.vt = VT_R8, m_default.dblVal = value; }
    VARIANT* GetDefaultValue() override { return &m_default; }

private:
    VARIANT m_default{};
};

// Curve-type part that is combined with the low state bits in the expectations below. It belongs
// to a quantity that has keys; a never animated one reports plain 0x21 without it.
constexpr ULONG kType3 = KQANIMSTATE_TYPE3;

class AnimObjects : public dovrik_test::UndoTest {
protected:
    // Creates the container last, once shell, content and dictionary are in place. A failed
    // assertion returns early and leaves the container pointer null, and the test framework still
    // runs TearDown then.
    void SetUp() override
    {
        UndoTest::SetUp();
        InstallShell();
        // Fixes the project rate at 25 fps. Rounded key times follow from it: 3.05 seconds is
        // frame 76.25, which becomes frame 76 or 3.04 seconds. Another rate would break the
        // neighbour-key, proxy and meta-curve expectations.
        tovaline_test::InstallHDContent()->SetLong(L"Project Frame Rate", KQTF_SMPTE_PAL_25);
        ComPtr<IKQParamDict> dictionary;
        ASSERT_EQ(KQCoCreateInstance(CLSID_KQParamDict, IID_IKQParamDict, dictionary.put_void()), S_OK);
        ASSERT_EQ(KQPushParamDict(dictionary.get()), S_OK);
        // The fixture owns the reference that comes with the new object and gives it back in
        // TearDown; tests that add references must balance them.
        keyed = new CKeyed;
    }
    void TearDown() override
    {
        // Guards against a SetUp that stopped before the container was made. The container goes
        // before the dictionary is popped and the content is cleared, the reverse of the order in
        // which they were set up.
        if (keyed)
            keyed->Release();
        KQPopParamDict();
        KQContentSetContent(nullptr);
        UndoTest::TearDown();
    }
    IKQProperties* Props() { return keyed; }
    // Fetches the curve attached to a property. The result of GetSource is left unchecked on
    // purpose of the callers: a null handle is how tests see that a property has no animation at
    // all.
    ComPtr<IKQVarDoubleToDouble2> Curve(REFGUID id = kValue)
    {
        ComPtr<IKQAnimation> animation;
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot be
        // used in a function that returns one.
        EXPECT_EQ(keyed->QueryInterface(IID_IKQAnimation, animation.put_void()), S_OK);
        ComPtr<IKQVarDoubleToDouble2> curve;
        animation->GetSource(id, nullptr, IID_IKQVarDoubleToDouble2, curve.put_void());
        return curve;
    }
    // Gives 0 both for a property without a curve and for a curve whose keys are gone. Tests that
    // need to tell these apart ask Curve() whether a curve exists.
    LONG Keys(REFGUID id = kValue)
    {
        auto curve = Curve(id);
        LONG n = 0;
        if (curve) {
            EXPECT_EQ(curve->GetNumKeys(&n), S_OK);
        }
        return n;
    }
    // Writes without a time. The assertion inside ends only this helper, not the calling test,
    // though it still marks the test as failed.
    void SetValue(REFGUID id, double v)
    {
        CKQVariant value(v);
        ASSERT_EQ(Props()->SetValue(id, value, nullptr, nullptr), S_OK);
    }
    // Reads the value the container gives at a time, so a curve's result is seen if one is
    // attached and the static value otherwise. The conversion to double lets callers compare
    // without caring which variant type came back.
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

// Checks the state word before, on, after and between keys, and the type bits laid over it. The
// order matters: the plain 0x21 can be seen only before the first key makes a curve.
TEST_F(AnimObjects, StateWordsFollowTheKeysAroundTheTime)
{
    CQBAnimObject object;
    ASSERT_EQ(object.Init(Props(), kValue, nullptr, nullptr), S_OK);
    EXPECT_EQ(object.GetAnimObjType(), KQANIMOBJ_QBPROPERTY);
    // Never animated.
    EXPECT_EQ(object.GetState(1.0), 0x21);
    EXPECT_EQ(object.GetStateEx(1.0), 0x21u);
    // Starts at a time no key has. With nothing to find, the searches answer 0, their sign for no
    // result, not an error code.
    double t = -1.0;
    EXPECT_EQ(object.GetFirstKey(&t), 0);
    EXPECT_EQ(object.GetNextKey(0.0, &t), 0);
    EXPECT_EQ(object.IsCutCopyEnabled(1.0), 0);

    // The first key makes the module's curve, of curve type 3.
    object.SetKeyEx(2.0, KQANIM_SETKEY_ALWAYS);
    auto curve = Curve();
    ASSERT_TRUE(curve);
    // Asks the new curve for its class id, which proves that the object created by the first key
    // is the module's own variable and not some other implementation of the curve interface.
    ComPtr<IPersist> persist;
    ASSERT_EQ(curve->QueryInterface(IID_IPersist, persist.put_void()), S_OK);
    CLSID clsid = GUID_NULL;
    persist->GetClassID(&clsid);
    EXPECT_EQ(clsid, CLSID_KQVarDoubleToDouble);
    struct Row {
        // One key at 2.0, seen from three places. The three words share 0x23 and differ in one
        // bit: 0x04 on the key, 0x10 at 1.0 with the key still ahead, 0x08 at 3.0 with the key
        // behind.
        double t;
        ULONG state;
    } one[] = {{2.0, 0x27}, {1.0, 0x33}, {3.0, 0x2B}};
    // The state word is compared in 16 bits. Going through USHORT stops a set top bit from being
    // sign-extended before the comparison with an unsigned value.
    for (const Row& r : one)
        EXPECT_EQ(static_cast<USHORT>(object.GetState(r.t)), r.state | kType3) << r.t;
    EXPECT_EQ(object.IsCutCopyEnabled(2.0), 1);
    // The answer depends on a key at the asked time and not on the property being animated: 2.5
    // lies half a second off the only key.
    EXPECT_EQ(object.IsCutCopyEnabled(2.5), 0);

    // Clears the single key so that the next table starts from exactly two keys, at 1.0 and 3.0,
    // around the time 2.0.
    object.RemoveKey(2.0);
    object.SetKeyEx(1.0, KQANIM_SETKEY_ALWAYS);
    object.SetKeyEx(3.0, KQANIM_SETKEY_ALWAYS);
    // With keys on both sides the bits add up: 0x23, 0x08 and 0x10 give 0x3B at 2.0. On the first
    // key only 0x04 and 0x10 are added, giving 0x37; on the last, 0x04 and 0x08, giving 0x2F.
    Row two[] = {{2.0, 0x3B}, {1.0, 0x37}, {3.0, 0x2F}};
    for (const Row& r : two)
        EXPECT_EQ(static_cast<USHORT>(object.GetState(r.t)), r.state | kType3) << r.t;
    EXPECT_EQ(object.SetCurveType(1), 1);
    // Changing the type replaces the type bits and leaves the position bits at 0x3B.
    EXPECT_EQ(static_cast<USHORT>(object.GetState(2.0)), 0x3Bu | KQANIMSTATE_TYPE1);
}

// Uses two keys that lie off the frame grid, so a rounded answer and an exact one differ. The
// first and last key come back as stored; the next and previous key come back on the frame.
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
    // The key at 1.01 is frame 25.25, rounded to frame 25, so the answer is 1.0 and not the stored
    // time.
    EXPECT_NEAR(t, 1.0, 1e-9);
    EXPECT_EQ(object.GetNextKey(3.5, &t), 0);
    // A key does exist before 2.0, so the 0 here comes from the null output pointer alone.
    EXPECT_EQ(object.GetPrevKey(2.0, nullptr), 0);
    EXPECT_EQ(object.GetFirstKey(nullptr), 0);
}

// Walks one property through the states that decide whether a key is set: at its default, off its
// default, animated, and animated with an unkeyed edit. Each step builds on the keys left by the
// one before, so the steps cannot be reordered.
TEST_F(AnimObjects, SetKeyTypesKeyOnlyWhereSomethingChanges)
{
    CDefaulted object(0.5);
    ASSERT_EQ(object.Init(Props(), kValue, nullptr, nullptr), S_OK);
    // At its default and not animated: types 1 and 2 set nothing.
    object.SetKeyEx(1.0, KQANIM_SETKEY_IFCHANGED);
    object.SetKeyEx(1.0, KQANIM_SETKEY_IFEDITED);
    // No curve at all, not merely a curve without keys: a refused key must not leave an empty
    // animation on the property.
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
    // Puts 0.9 at 3.0 as a temporary value, without a key. That is the unkeyed edit type 2 looks
    // for; the same call a moment earlier left the count at 2.
    ComPtr<IKQTemporaryValue> temp;
    ASSERT_EQ(Curve()->QueryInterface(IID_IKQTemporaryValue, temp.put_void()), S_OK);
    ASSERT_EQ(temp->SetTempValue(3.0, 0.9, -1.0, nullptr), S_OK);
    EXPECT_EQ(object.GetState(3.0) & KQANIMSTATE_TEMPVALUE, static_cast<short>(KQANIMSTATE_TEMPVALUE));
    object.SetKeyEx(3.0, KQANIM_SETKEY_IFEDITED);
    EXPECT_EQ(Keys(), 3);
    // Reading 0.9 back shows that the key took the temporary value and not what the curve gave at
    // 3.0 before the edit.
    EXPECT_DOUBLE_EQ(ValueAt(kValue, 3.0), 0.9);
}

// Builds a curve from 0 at time 0 to 4 at time 4, then removes it at 1.0. The value the curve had
// there has to become the property's static value.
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
    // Taken before the removal, since the curve is gone afterwards. The bounds check that it is
    // truly an in-between value, so keeping either key's value instead would be noticed.
    const double atOne = ValueAt(kValue, 1.0);
    EXPECT_GT(atOne, 0.0);
    EXPECT_LT(atOne, 4.0);
    // The key edits above opened steps as well; clearing both counters lets the checks below count
    // from the removal on.
    undo.opened = undo.closed = 0;
    object.RemoveAnimation(1.0);
    EXPECT_EQ(undo.opened, 1);
    EXPECT_EQ(undo.wholeFlag, 1);
    EXPECT_EQ(undo.flags, 2u);
    EXPECT_EQ(undo.name, L"Value");
    EXPECT_FALSE(Curve());
    EXPECT_EQ(object.GetState(1.0), 0x21);
    // Asked at 7.0, far from the removal time, to show that the kept value now holds at any time
    // and no longer comes from a curve.
    EXPECT_DOUBLE_EQ(ValueAt(kValue, 7.0), atOne);
    // Every key set registered one step, with the flag down.
    object.SetKeyEx(2.0, KQANIM_SETKEY_ALWAYS);
    // Two steps since the reset: the removal and this new key. The close count has to match, or a
    // step would be left open.
    EXPECT_EQ(undo.opened, 2);
    EXPECT_EQ(undo.closed, 2);
    EXPECT_EQ(undo.wholeFlag, 0);
    EXPECT_EQ(undo.lastProperty, kValue);
}

// Passes the reserved ids that stand for no single property and checks that a refused Init leaves
// no reference behind on the container.
TEST_F(AnimObjects, InitRefusesWhatCannotBeAnimatedAlone)
{
    // AddRef returns the raised count, so subtracting 1 gives the count before the call, and the
    // Release restores it. The same pair is used again in the loop.
    const ULONG before = keyed->AddRef() - 1;
    keyed->Release();
    for (const GUID& id : {GUID_NULL, KQPROPID_AllProperties, KQPROPID_NoProperty}) {
        CQBAnimObject object;
        EXPECT_EQ(object.Init(Props(), id, nullptr, nullptr), E_INVALIDARG);
        // Measured while the refused object is still in scope. After its destructor ran, a
        // reference wrongly kept by Init could already have been given back and would go unseen.
        const ULONG now = keyed->AddRef() - 1;
        keyed->Release();
        EXPECT_EQ(now, before);
    }
    // Left unbound by the failing Init, so the queries that follow have no container to ask and
    // must answer 0.
    CQBAnimObject object;
    EXPECT_EQ(object.Init(nullptr, kValue, nullptr, nullptr), E_POINTER);
    // Unbound objects answer nothing.
    EXPECT_EQ(object.GetStringIdentifier(nullptr, 400), 0);
    double t = 0;
    EXPECT_EQ(object.GetFirstKey(&t), 0);
}

// Uses the property that lacks the animatable capability. The internal call reports a failure,
// while the public one returns nothing, so its effect is checked through the missing curve, the
// untouched state and the value still being 2.0.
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

// The size check is on the stated length and not on the text: the result below has only 38
// characters, yet a stated room of 340 is refused.
TEST_F(AnimObjects, TheIdentifierNeedsRoomFor341Characters)
{
    CQBAnimObject object;
    ASSERT_EQ(object.Init(Props(), kValue, nullptr, nullptr), S_OK);
    wchar_t text[341];
    // The buffer really has 341 elements; only the stated size is one short, so the refusal is
    // tested without risking an overrun.
    EXPECT_EQ(object.GetStringIdentifier(text, 340), 0);
    ASSERT_EQ(object.GetStringIdentifier(text, 341), 1);
    EXPECT_STREQ(text, L"{A11E0B00-0000-4000-8000-000000000001}"); // directly under the root
    GUID effect = GUID_NULL;
    // The class id comes from the container that holds the property, not from the property or its
    // curve.
    EXPECT_EQ(object.GetEffectCLSID(&effect), 1);
    EXPECT_EQ(effect, CLSID_Keyed);
    EXPECT_EQ(object.GetEffectCLSID(nullptr), 0);
}

// Cuts a key from one property and pastes it at another time. The round trip goes writer, flat
// block, reader, the same way clipboard data travels.
TEST_F(AnimObjects, KeysTravelBetweenPropertiesThroughTheClipBlock)
{
    CQBAnimObject from, to;
    ASSERT_EQ(from.Init(Props(), kValue, nullptr, nullptr), S_OK);
    ASSERT_EQ(to.Init(Props(), kOther, nullptr, nullptr), S_OK);
    // A value unlike any starting value, so finding 0.625 after the paste proves it came out of
    // the block's data for this property.
    SetValue(kValue, 0.625);
    CWriteMultiCurveClipData empty;
    EXPECT_EQ(from.CutKeyToClipDataObject(1.0, &empty), 0); // no key there: nothing copied or removed
    from.SetKeyEx(1.0, KQANIM_SETKEY_ALWAYS);
    CWriteMultiCurveClipData writer;
    // A cut copies first and removes second, so the writer holds the key although the property has
    // none left.
    ASSERT_EQ(from.CutKeyToClipDataObject(1.0, &writer), 1);
    EXPECT_EQ(Keys(kValue), 0);
    // The writer hands out a block that the caller frees with CoTaskMemFree. It is freed as soon
    // as the reader has been built from it, before any paste.
    void* block = nullptr;
    unsigned long size = 0;
    ASSERT_TRUE(writer.GetFinalClipDataBuffer(&block, &size));
    CReadMultiCurveClipData reader(block, size);
    CoTaskMemFree(block);
    // The other property has another name: no value unless the name matches.
    EXPECT_EQ(to.PasteKeyFromClipDataObject(2.0, &reader, 1), 0);
    EXPECT_EQ(from.PasteKeyFromClipDataObject(2.0, &reader, 0), 1);
    EXPECT_EQ(Keys(kValue), 1);
    // The key was cut at 1.0 and lands at 2.0: the time comes from the paste call, only the value
    // from the block.
    EXPECT_DOUBLE_EQ(ValueAt(kValue, 2.0), 0.625);
    EXPECT_EQ(from.PasteKeyFromClipDataObject(2.0, nullptr, 0), 0);
    EXPECT_EQ(from.CopyKeyToClipDataObject(2.0, nullptr), 0);
}

// Makes curves directly from a property id, without attaching them to the container, and compares
// how they behave between two keys.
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
    // Both curves get the same keys, 0 at time 0 and 1 at time 1, so a difference at 0.5 can only
    // come from the kind of curve the parameter led to.
    for (IKQVarDoubleToDouble2* curve : {flag.get(), value.get()}) {
        ASSERT_EQ(curve->SetKey(0.0, 0.0, 0.0, nullptr), S_OK);
        ASSERT_EQ(curve->SetKey(1.0, 1.0, 0.0, nullptr), S_OK);
    }
    double v = -1.0;
    ASSERT_EQ(flag->GetValueAt(0.5, &v), S_OK);
    // A stepping curve holds one of its key values at the midpoint. Either is accepted, as the
    // test does not fix which side of the step 0.5 falls on.
    EXPECT_TRUE(v == 0.0 || v == 1.0) << v;
    ASSERT_EQ(value->GetValueAt(0.5, &v), S_OK);
    EXPECT_GT(v, 0.0);
    EXPECT_LT(v, 1.0);
    // The start value is the component's value at time 0.
    ComPtr<IKQVarDoubleToDouble2> other;
    ASSERT_EQ(KQCreateCurveFromGUID(components.get(), kOther, 0xFFFFFFFF, IID_IKQVarDoubleToDouble2, other.put_void()),
              S_OK);
    // This curve has no keys, so its start value shows at any time: 0.25, the second property's
    // value, even at 3.0.
    ASSERT_EQ(other->GetValueAt(3.0, &v), S_OK);
    EXPECT_DOUBLE_EQ(v, 0.25);
    EXPECT_EQ(KQCreateCurveFromGUID(nullptr, kValue, 0, IID_IKQVarDoubleToDouble2, other.put_void()), E_POINTER);
}

// ---------------------------------------------------------------- hierarchies

// Records the component undo steps.
class HierarchyUndo final : public dovrik_test::StackUnknown<IKQAnimHierarchyUndo, IID_IKQAnimHierarchyUndo> {
public:
    // Stores a copy of the component, not the pointer, so a test can compare it after the call has
    // ended. The recorder's own address serves as the event token, which the other methods accept
    // and ignore.
    STDMETHODIMP OpenEvent(ULONG, IKQComponentHierarchy**, const tagKQComponent* c, tagKqUndoEvent** out) override
    {
        components.push_back(*c);
        *out = reinterpret_cast<tagKqUndoEvent*>(this);
        return S_OK;
    }
    STDMETHODIMP SetEventName(tagKqUndoEvent*, const wchar_t* name) override
    {
        names.push_back(name);
        return S_OK;
    }
    STDMETHODIMP SetEventAltName(tagKqUndoEvent*, const wchar_t*) override { return S_OK; }
    STDMETHODIMP SetEventFlags(tagKqUndoEvent*, ULONG f) override { return flags = f, S_OK; }
    STDMETHODIMP CloseEvent(tagKqUndoEvent*) override { return ++closed, S_OK; }
    STDMETHODIMP OpenComplexEvent() override { return E_NOTIMPL; }
    STDMETHODIMP CloseComplexEvent() override { return E_NOTIMPL; }
    // Calls the tests do not rely on answer E_NOTIMPL, so code that started to depend on them
    // would meet a failure and not a silent success.
    STDMETHODIMP CancelEvent(tagKqUndoEvent*) override { return E_NOTIMPL; }
    STDMETHODIMP FlushEvents() override { return E_NOTIMPL; }

    std::vector<tagKQComponent> components;
    std::vector<std::wstring> names;
    ULONG flags = 0;
    int closed = 0;
};

// Adds to the base fixture the container's hierarchy face and the components of its two keyable
// doubles. Tests still use the base helpers to look at the curves behind those components.
class AnimHierarchies : public AnimObjects {
protected:
    void SetUp() override
    {
        AnimObjects::SetUp();
        ASSERT_EQ(keyed->QueryInterface(IID_IKQComponentHierarchy, hierarchy.put_void()), S_OK);
        ComPtr<IKQPropComponent> components;
        ASSERT_EQ(keyed->QueryInterface(IID_IKQPropComponent, components.put_void()), S_OK);
        // The index 0xFFFFFFFF is passed here as in the property map and the curve calls, so these
        // components stand for the properties declared there.
        ASSERT_EQ(components->GetComponent(kValue, 0xFFFFFFFF, &value), S_OK);
        ASSERT_EQ(components->GetComponent(kOther, 0xFFFFFFFF, &other), S_OK);
    }
    void TearDown() override
    {
        // The hierarchy is a reference on the container, so it is dropped before the base fixture
        // releases its own and takes down the dictionary.
        hierarchy.reset();
        AnimObjects::TearDown();
    }
    ComPtr<IKQComponentHierarchy> hierarchy;
    tagKQComponent value{}, other{};
};

// One object bound to two components acts as a single animation: keys are set where they apply,
// searches look over both, and states are combined.
TEST_F(AnimHierarchies, KeysAndStatesCombineOverTheComponents)
{
    HierarchyUndo undo;
    CKQAnimHierarchy both;
    ASSERT_EQ(both.Init(hierarchy.get(), value, &undo), S_OK);
    // Init is called once per component. Further calls add to the object as long as they name the
    // same hierarchy; a different one is refused at the end of this test.
    ASSERT_EQ(both.Init(hierarchy.get(), other, &undo), S_OK);
    EXPECT_EQ(both.GetAnimObjType(), KQANIMOBJ_HIERARCHY);
    // The hash key is the hierarchy's own address, so objects over the same hierarchy yield the
    // same key.
    EXPECT_EQ(both.GetHashKey(), static_cast<void*>(hierarchy.get()));
    // At their defaults (0) and un-animated: type 1 keys nothing, and both report 0x4000.
    SetValue(kValue, 0.0);
    // Both properties start off 0, at 0.5 and 0.25, so they are first brought to the default that
    // the state word and type 1 are measured against.
    SetValue(kOther, 0.0);
    EXPECT_EQ(static_cast<ULONG>(both.GetState(1.0)), 0x21u | KQANIMSTATE_ATDEFAULT);
    both.SetKeyEx(1.0, KQANIM_SETKEY_IFCHANGED);
    EXPECT_FALSE(Curve(kValue));
    EXPECT_FALSE(Curve(kOther));
    // Only the component off its default takes the key.
    SetValue(kValue, 0.75);
    both.SetKeyEx(1.0, KQANIM_SETKEY_IFCHANGED);
    EXPECT_EQ(Keys(kValue), 1);
    EXPECT_FALSE(Curve(kOther));
    // Although the object holds two components, one undo step is recorded, for the component that
    // really got a key.
    ASSERT_EQ(undo.components.size(), 1u);
    EXPECT_TRUE(KQIsEqualComponent(undo.components[0], value));
    EXPECT_EQ(undo.flags, 2u);
    EXPECT_EQ(undo.closed, 1);
    EXPECT_EQ(undo.names, (std::vector<std::wstring>{L"Value"}));

    // From here on the calls go through the base class pointer, which checks that the shared
    // behaviour is reachable without knowing the derived type.
    CKQBaseAnimHierarchy* base = &both;
    CKQLightAnimHierarchy second;
    ASSERT_EQ(second.Init(hierarchy.get(), other, nullptr), S_OK);
    // Keys only the second component, at 2.0, while the first has its only key at 1.0. The
    // earliest and latest key now lie on different curves, so a search that looked at one
    // component alone would give a wrong end.
    second.SetKeyEx(2.0, KQANIM_SETKEY_ALWAYS);
    double t = 0.0;
    ASSERT_EQ(base->GetFirstKey(&t), 1);
    EXPECT_DOUBLE_EQ(t, 1.0);
    ASSERT_EQ(base->GetLastKey(&t), 1);
    EXPECT_DOUBLE_EQ(t, 2.0);
    const ULONG at1 = static_cast<USHORT>(base->GetState(1.0));
    // At 1.0 the key bit can come only from the first component and the key-after bit only from
    // the second; both being set shows the words are merged.
    EXPECT_EQ(at1 & (KQANIMSTATE_KEY | KQANIMSTATE_KEYAFTER), KQANIMSTATE_KEY | KQANIMSTATE_KEYAFTER);
    ASSERT_EQ(base->GetNextKey(1.0, &t), 1);
    EXPECT_DOUBLE_EQ(t, 2.0);
    ASSERT_EQ(base->GetPrevKey(2.0, &t), 1);
    EXPECT_DOUBLE_EQ(t, 1.0);

    // A key removed on both, then the whole animation with the value kept.
    base->RemoveKey(1.0);
    // Only the first component has a key at 1.0; the second has none there, and its key at 2.0 is
    // still what the next call removes.
    EXPECT_EQ(Keys(kValue), 0);
    base->RemoveAnimation(2.0);
    EXPECT_FALSE(Curve(kOther));
    EXPECT_DOUBLE_EQ(ValueAt(kOther, 5.0), 0.0);
    // Another hierarchy cannot join.
    CKeyed* stranger = new CKeyed;
    ComPtr<IKQComponentHierarchy> foreign;
    ASSERT_EQ(stranger->QueryInterface(IID_IKQComponentHierarchy, foreign.put_void()), S_OK);
    EXPECT_EQ(both.Init(foreign.get(), value, nullptr), CO_E_ALREADYINITIALIZED);
    EXPECT_EQ(both.Init(nullptr, value, nullptr), E_POINTER);
    // The interface handle is a reference on the stranger too, so it is let go first and the
    // Release that follows gives back the one from its creation.
    foreign.reset();
    stranger->Release();
}

// Cuts both components in one go and pastes them at another time, where each value has to find its
// way back to its own component.
TEST_F(AnimHierarchies, KeysCopyBetweenComponentsByTheirIdentifiers)
{
    CKQAnimHierarchy both;
    ASSERT_EQ(both.Init(hierarchy.get(), value, nullptr), S_OK);
    ASSERT_EQ(both.Init(hierarchy.get(), other, nullptr), S_OK);
    both.SetKeyEx(1.0, KQANIM_SETKEY_ALWAYS);
    EXPECT_EQ(both.IsCutCopyEnabled(1.0), 1);
    EXPECT_EQ(both.IsCutCopyEnabled(2.0), 0);
    CWriteMultiCurveClipData writer;
    ASSERT_EQ(both.CutKeyToClipDataObject(1.0, &writer), 1);
    EXPECT_EQ(Keys(kValue), 0);
    EXPECT_EQ(Keys(kOther), 0);
    void* block = nullptr;
    unsigned long size = 0;
    ASSERT_TRUE(writer.GetFinalClipDataBuffer(&block, &size));
    CReadMultiCurveClipData reader(block, size);
    CoTaskMemFree(block);
    // Changes the property between cut and paste. A paste that keyed the current value would give
    // 0.0 at 3.0, and the check below wants the 0.5 from the block.
    SetValue(kValue, 0.0);
    ASSERT_EQ(both.PasteKeyFromClipDataObject(3.0, &reader, 0), 1);
    EXPECT_DOUBLE_EQ(ValueAt(kValue, 3.0), 0.5);
    EXPECT_DOUBLE_EQ(ValueAt(kOther, 3.0), 0.25);
    wchar_t text[341];
    EXPECT_EQ(both.GetStringIdentifier(text, 340), 0);
    EXPECT_EQ(both.GetStringIdentifier(text, 341), 1);
    // The curve of a Boolean parameter made for its component steps.
    ComPtr<IKQPropComponent> components;
    ASSERT_EQ(keyed->QueryInterface(IID_IKQPropComponent, components.put_void()), S_OK);
    tagKQComponent flag{};
    ASSERT_EQ(components->GetComponent(kFlag, 0xFFFFFFFF, &flag), S_OK);
    CKQAnimHierarchy flagged;
    ASSERT_EQ(flagged.Init(hierarchy.get(), flag, nullptr), S_OK);
    // Sets keys with explicit values 0 and 1, so the property's own flag, which is FALSE, plays no
    // part in what the curve holds.
    flagged.SetKeyWithValue(0.0, 0.0, KQANIMPROXY_SETKEY_DEFAULT);
    flagged.SetKeyWithValue(1.0, 1.0, KQANIMPROXY_SETKEY_DEFAULT);
    double v = -1.0;
    ASSERT_EQ(Curve(kFlag)->GetValueAt(0.5, &v), S_OK);
    EXPECT_TRUE(v == 0.0 || v == 1.0) << v;
}

// Records what a proxy hierarchy hands on.
class Proxy final : public dovrik_test::StackUnknown<IKQAnimationProxy, IID_IUnknown> {
public:
    // Notes whether a value was passed. A null value means the receiver has to take the current
    // one, which is how a plain set-key differs from a set-key with value.
    STDMETHODIMP SetKey(IKQComponentHierarchy*, const tagKQComponent&, double time, KQVARIANT* value, double,
                        tagKQAnimProxy_SetKeyType, int) override
    {
        keys.push_back(time);
        withValue.push_back(value != nullptr);
        return S_OK;
    }
    STDMETHODIMP RemoveKey(IKQComponentHierarchy*, const tagKQComponent&, double, double, int) override
    {
        return ++removed, S_OK;
    }
    STDMETHODIMP RemoveAnimation(IKQComponentHierarchy*, const tagKQComponent&, double, int) override { return S_OK; }
    // Answers selector 2 with a failure and anything else with 1.01. One double thus covers both a
    // search that finds a key and one that does not, and the time lies off the 25 fps grid to make
    // rounding visible.
    STDMETHODIMP FindKey(IKQComponentHierarchy*, const tagKQComponent&, double, int selector, double,
                         double* result) override
    {
        selectors.push_back(selector);
        if (selector == 2)
            return E_FAIL;
        *result = 1.01;
        return S_OK;
    }
    STDMETHODIMP SetCurveType(IKQComponentHierarchy*, const tagKQComponent&, unsigned, int) override { return E_FAIL; }
    STDMETHODIMP SetExpression(IKQComponentHierarchy*, const tagKQComponent&, const wchar_t*) override { return S_OK; }
    STDMETHODIMP LinkWith(IKQComponentHierarchy*, const tagKQComponent&) override { return S_OK; }
    STDMETHODIMP SetLinkedKey(IKQComponentHierarchy*, const tagKQComponent&) override { return S_OK; }
    STDMETHODIMP OpenExprEditor(IKQComponentHierarchy*, const tagKQComponent&) override { return S_OK; }
    STDMETHODIMP GetState(IKQComponentHierarchy*, const tagKQComponent&, double, ULONG* out) override
    {
        return *out = state, S_OK;
    }
    STDMETHODIMP ViewLinkedFcv(IKQComponentHierarchy*, const tagKQComponent&) override { return S_OK; }
    STDMETHODIMP CopyAnimation(IKQComponentHierarchy*, const tagKQComponent&) override { return S_OK; }
    STDMETHODIMP PasteAnimation(IKQComponentHierarchy*, const tagKQComponent&) override { return E_FAIL; }
    STDMETHODIMP InspectOverride(IKQComponentHierarchy*, const tagKQComponent&) override { return S_OK; }

    std::vector<double> keys;
    std::vector<bool> withValue;
    std::vector<int> selectors;
    int removed = 0;
    // The default has a bit above the low 16, so the wide and the narrow state query must differ:
    // 0x10021 against 0x21.
    ULONG state = 0x10021;
};

// Nothing is keyed in the container here: the object passes requests to the proxy, and the test
// reads from the recorder what arrived.
TEST_F(AnimHierarchies, AProxyHierarchyHandsEveryRequestOn)
{
    Proxy proxy;
    CKQAnimProxyHierarchy object;
    EXPECT_EQ(object.Init(hierarchy.get(), value, nullptr), E_INVALIDARG);
    ASSERT_EQ(object.Init(hierarchy.get(), value, &proxy), S_OK);
    // Unlike the plain hierarchy, which gives the hierarchy's address, a proxy object is its own
    // hash key, so two of them over the same component do not share one.
    EXPECT_EQ(object.GetHashKey(), static_cast<void*>(&object));
    EXPECT_EQ(object.GetStateEx(1.0), 0x10021u);
    EXPECT_EQ(object.GetState(1.0), 0x21);
    // Type 2 only over an unkeyed edit.
    object.SetKeyEx(1.0, KQANIM_SETKEY_IFEDITED);
    EXPECT_TRUE(proxy.keys.empty());
    // 0x823 is 0x23 with the temporary-value bit 0x800 added. The same call was withheld under
    // 0x10021, which lacks that bit, and now goes through.
    proxy.state = 0x823;
    object.SetKeyEx(1.0, KQANIM_SETKEY_IFEDITED);
    object.SetKeyWithValue(2.0, 0.5, KQANIMPROXY_SETKEY_DEFAULT);
    EXPECT_EQ(proxy.keys, (std::vector<double>{1.0, 2.0}));
    EXPECT_EQ(proxy.withValue, (std::vector<bool>{false, true}));
    double t = 0.0;
    ASSERT_EQ(object.GetFirstKey(&t), 1);
    EXPECT_NEAR(t, 1.0, 1e-9); // rounded to the 25 fps frame
    EXPECT_EQ(object.GetLastKey(&t), 0);
    EXPECT_EQ(object.GetNextKey(0.0, &t), 1);
    // The selectors show how searches are translated: first key 1, last key 2, next key 4. The
    // failed search for the last key is recorded as well, since the proxy notes the selector
    // before it answers.
    EXPECT_EQ(proxy.selectors, (std::vector<int>{1, 2, 4}));
    // The proxy fails this call, and the failure comes back as 0; the paste below behaves the same
    // way, while the successful copy gives 1.
    EXPECT_EQ(object.SetCurveType(2), 0);
    EXPECT_EQ(object.CopyAnimation(), 1);
    EXPECT_EQ(object.PasteAnimation(), 0);
    object.RemoveKey(1.0);
    EXPECT_EQ(proxy.removed, 1);
    // A copied object must hold its own reference on the proxy. The inner scope ends the copy's
    // life, and the count has to return to where it was; a copy sharing the reference would
    // release it twice.
    ULONG refs = proxy.Refs();
    {
        CKQAnimProxyHierarchy copy(object);
        EXPECT_EQ(proxy.Refs(), refs + 1);
    }
    EXPECT_EQ(proxy.Refs(), refs);
}

// ---------------------------------------------------------------- variables, proxies, meta-curves

TEST_F(AnimObjects, AVariableHandleReadsAndRemovesKeys)
{
    // Works on a curve that belongs to no container, so the test edits and reads the variable
    // directly and uses the object only as a handle on it.
    ComPtr<IKQVarDoubleToDouble> variable;
    ASSERT_EQ(KQCoCreateInstance(CLSID_KQVarDoubleToDouble, IID_IKQVarDoubleToDouble, variable.put_void()), S_OK);
    ASSERT_EQ(variable->CreateStdCurve(0.0, 3, L"Bezier"), S_OK);
    CKQAnimObject object;
    EXPECT_EQ(object.Init(nullptr), E_POINTER);
    ASSERT_EQ(object.Init(variable.get()), S_OK);
    // A standard curve exists at this point but has no keys, and the state is the same 0x21 as for
    // a property that was never animated, without type bits.
    EXPECT_EQ(object.GetState(2.0), 0x21);
    ASSERT_EQ(variable->SetKey(1.0, 10.0, 0.0, nullptr), S_OK);
    ASSERT_EQ(variable->SetKey(3.0, 30.0, 0.0, nullptr), S_OK);
    EXPECT_EQ(static_cast<USHORT>(object.GetState(2.0)), 0x3Bu | kType3);
    EXPECT_EQ(static_cast<USHORT>(object.GetState(1.0)), 0x37u | kType3);
    double t = 0.0;
    ASSERT_EQ(object.GetNextKey(1.5, &t), 1);
    EXPECT_DOUBLE_EQ(t, 3.0);
    EXPECT_EQ(object.GetNextKey(1.5, nullptr), 0);
    // It keys nothing itself and puts nothing on the clipboard.
    object.SetKeyEx(2.0, KQANIM_SETKEY_ALWAYS);
    CWriteMultiCurveClipData writer;
    EXPECT_EQ(object.CutKeyToClipDataObject(1.0, &writer), 0);
    LONG keys = 0;
    ComPtr<IKQVarDoubleToDouble2> curve;
    ASSERT_EQ(variable->QueryInterface(IID_IKQVarDoubleToDouble2, curve.put_void()), S_OK);
    ASSERT_EQ(curve->GetNumKeys(&keys), S_OK);
    // Still the two keys set on the variable: neither the set-key at 2.0 nor the refused cut at
    // 1.0 changed it.
    EXPECT_EQ(keys, 2);
    object.RemoveAnimation(2.0);
    EXPECT_EQ(object.GetState(2.0), 0x21);
    double v = 0.0;
    ASSERT_EQ(variable->GetValueAt(7.0, &v), S_OK);
    // Keys of 10 at 1.0 and 30 at 3.0 give 20 at the midpoint 2.0, the removal time. That value
    // then holds everywhere, here read at 7.0.
    EXPECT_DOUBLE_EQ(v, 20.0);
}

// An animation object behind its interface that records what reaches it.
class RemoteAnim final : public dovrik_test::StackUnknown<IKQAnimObject, IID_IUnknown> {
public:
    // The interface answers with HRESULTs while the handle classes answer 1 or 0. The mix of S_OK
    // and S_FALSE here lets the proxy test check that translation in both directions.
    STDMETHODIMP GetStateEx(double, ULONG* state) override { return *state = 0x27, S_OK; }
    STDMETHODIMP GetLastKey(double*) override { return S_FALSE; }
    STDMETHODIMP GetFirstKey(double* t) override { return *t = 1.0, S_OK; }
    STDMETHODIMP GetPrevKey(double, double*) override { return S_FALSE; }
    STDMETHODIMP GetNextKey(double, double*) override { return S_FALSE; }
    STDMETHODIMP RemoveAnimation(double) override { return S_OK; }
    STDMETHODIMP RemoveKey(double) override { return ++removed, S_OK; }
    STDMETHODIMP SetCurveType(unsigned) override { return S_OK; }
    STDMETHODIMP SetKeyEx(double, tagKQAnim_SetKeyType) override { return S_OK; }
    STDMETHODIMP ReplaceAnimation(double, IUnknown*) override { return S_OK; }
    STDMETHODIMP CopyKeyToClipDataObject(double, CWriteMultiCurveClipData*) override { return copies; }
    STDMETHODIMP PasteKeyFromClipDataObject(double, CReadMultiCurveClipData*, int) override { return pastes; }
    // Copies without looking at the length. The proxy object refuses too small a size before it
    // calls here, and 341 characters are ample for this text.
    STDMETHODIMP GetStringIdentifier(wchar_t* buffer, unsigned long) override
    {
        wcscpy(buffer, L"remote");
        return S_OK;
    }
    STDMETHODIMP GetEffectCLSID(GUID* clsid) override { return *clsid = CLSID_Keyed, S_OK; }
    STDMETHODIMP IsCutCopyEnabled(double, int* enabled) override { return *enabled = 1, S_OK; }

    // Set by the test to make a copy or paste succeed, find nothing or fail; the removal counter
    // then shows whether the cut went on.
    HRESULT copies = S_OK, pastes = S_OK;
    int removed = 0;
};

// Runs the proxy first with nothing behind it, then with a recorder whose results are changed
// between calls.
TEST_F(AnimObjects, AProxyCutsOnlyWhatItCopied)
{
    CKQProxyAnimObject lonely(nullptr);
    CWriteMultiCurveClipData writer;
    CReadMultiCurveClipData reader(nullptr, 0);
    // Without a target the state is 0, not the 0x21 of an existing but unanimated quantity.
    EXPECT_EQ(lonely.GetState(1.0), 0);
    EXPECT_EQ(lonely.CopyKeyToClipDataObject(1.0, &writer), 0);
    EXPECT_EQ(lonely.CutKeyToClipDataObject(1.0, &writer), 0);
    EXPECT_EQ(lonely.PasteKeyFromClipDataObject(1.0, &reader, 0), 0);
    double t = 0;
    EXPECT_EQ(lonely.GetFirstKey(&t), 0);

    RemoteAnim remote;
    CKQProxyAnimObject proxy(&remote);
    EXPECT_EQ(proxy.GetAnimObjType(), KQANIMOBJ_PROXY);
    EXPECT_EQ(proxy.GetState(1.0), 0x27);
    EXPECT_EQ(proxy.GetFirstKey(&t), 1);
    EXPECT_EQ(proxy.GetLastKey(&t), 0);
    EXPECT_EQ(proxy.IsCutCopyEnabled(1.0), 1);
    remote.copies = E_FAIL;
    EXPECT_EQ(proxy.CutKeyToClipDataObject(1.0, &writer), 0);
    // The order of a cut is what protects the key: had it been removed although the copy failed,
    // its data would be lost with nothing on the clipboard.
    EXPECT_EQ(remote.removed, 0);
    remote.copies = S_OK;
    EXPECT_EQ(proxy.CutKeyToClipDataObject(1.0, &writer), 1);
    EXPECT_EQ(remote.removed, 1);
    // S_FALSE is a success code, so a test with SUCCEEDED alone would take it for a paste. The
    // proxy has to report 0, as nothing was pasted.
    remote.pastes = S_FALSE;
    EXPECT_EQ(proxy.PasteKeyFromClipDataObject(1.0, &reader, 0), 0);
    wchar_t text[341];
    EXPECT_EQ(proxy.GetStringIdentifier(text, 340), 0);
    ASSERT_EQ(proxy.GetStringIdentifier(text, 341), 1);
    EXPECT_STREQ(text, L"remote");
}

// A meta-curve with fixed keys.
class FixedKeys final : public dovrik_test::StackUnknown<IKQMetaCurve, IID_IKQMetaCurve> {
public:
    STDMETHODIMP GetType(GUID* type) override { return *type = KQCLIPTYPE_PropertyCurve, S_OK; }
    STDMETHODIMP GetIdentifier(GUID* clsid, ULONG*, wchar_t* name, int cch) override
    {
        if (clsid)
            *clsid = CLSID_Keyed;
        // The text needs six characters with its terminator, so it is written only if there is
        // room for more than five; a shorter buffer is left as it is.
        if (name && cch > 5)
            wcscpy(name, L"fixed");
        return S_OK;
    }
    STDMETHODIMP GetNumKeys(ULONG* count) override { return *count = static_cast<ULONG>(keys.size()), S_OK; }
    STDMETHODIMP GetKeyParameter(UINT index, double* time) override
    {
        // Valid indices run from 0 to the count less one; with an empty list index 0 is refused
        // too, and the output is not written.
        if (index >= keys.size())
            return E_INVALIDARG;
        return *time = keys[index], S_OK;
    }
    STDMETHODIMP HasTempValue() override { return temp ? S_OK : S_FALSE; }
    // Appends without sorting. Searches by neighbour need ascending times, so tests fill the list
    // in that order themselves.
    STDMETHODIMP SetKey(double time, double, BOOL, IUnknown*) override { return keys.push_back(time), S_OK; }
    STDMETHODIMP RemoveKey(double, double, BOOL, IUnknown*) override { return S_OK; }
    STDMETHODIMP RemoveAllKeys(BOOL, IUnknown*) override { return keys.clear(), S_OK; }
    STDMETHODIMP MoveKeys(double*, UINT, double, double, BOOL, IUnknown*) override { return E_NOTIMPL; }
    STDMETHODIMP CopyKeys(double, double, int, BYTE**, ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP CutKeys(double, double, int, BYTE**, ULONG*, BOOL, IUnknown*) override { return E_NOTIMPL; }
    STDMETHODIMP PasteKeys(double, double, const BYTE*, ULONG, BOOL, IUnknown*) override { return E_NOTIMPL; }
    STDMETHODIMP Advise(IUnknown*) override { return S_OK; }
    STDMETHODIMP Unadvise(IUnknown*) override { return S_OK; }

    std::vector<double> keys;
    bool temp = false;
};

// Gives a handle over a meta-curve a list of keys and compares its state words with those of the
// property handle; the same position bits are expected.
TEST_F(AnimObjects, AMetaCurveHandleReadsKeysByFrame)
{
    FixedKeys curve;
    CQBUserAnimObject object;
    EXPECT_EQ(object.Init(nullptr), E_INVALIDARG);
    ASSERT_EQ(object.Init(&curve), S_OK);
    EXPECT_EQ(object.GetState(2.0), 0x21);
    double t = 0.0;
    EXPECT_EQ(object.GetLastKey(&t), 0);
    // Assigned behind the handle's back after it reported no keys, so the handle has to ask the
    // curve again on the next query.
    curve.keys = {1.0, 3.0};
    EXPECT_EQ(object.GetState(2.0), 0x3B);
    EXPECT_EQ(object.GetState(1.0), 0x37);
    EXPECT_EQ(object.GetState(1.01), 0x37); // inside the 25 fps frame of the key
    curve.temp = true;
    // The temporary-value bit 0x800 is added to the 0x3B of a time between two keys; it does not
    // replace the position bits.
    EXPECT_EQ(object.GetState(2.0), 0x83B);
    ASSERT_EQ(object.GetLastKey(&t), 1);
    EXPECT_EQ(t, 3.0);
    ASSERT_EQ(object.GetNextKey(1.0, &t), 1);
    EXPECT_EQ(t, 3.0);
    ASSERT_EQ(object.GetPrevKey(3.0, &t), 1);
    EXPECT_EQ(t, 1.0);
    // The key at the asked time itself does not count as the previous one, and there is none
    // before it.
    EXPECT_EQ(object.GetPrevKey(1.0, &t), 0);
    EXPECT_EQ(object.IsCutCopyEnabled(3.0), 1);
    // Stricter than the state word: 3.01 lies in the same frame as the key at 3.0, 75.25 against
    // 75, yet the cut is not offered there.
    EXPECT_EQ(object.IsCutCopyEnabled(3.01), 0);
    wchar_t text[341];
    ASSERT_EQ(object.GetStringIdentifier(text, 341), 1);
    EXPECT_STREQ(text, L"fixed");
    ComPtr<IKQMetaCurve> same;
    ASSERT_EQ(object.GetMetaCurve(same.put()), S_OK);
    EXPECT_EQ(same.get(), &curve);
}

// A component's animation face: per identifier a state word, a value and a source.
class ComponentAnim final : public dovrik_test::StackUnknown<dovrik_test::AnimStub, IID_IKqAnim> {
public:
    // Values are ten times the identifier, so 7 gives 70 and 9 gives 90. A value paired with the
    // wrong property shows at once.
    STDMETHODIMP Eval(double, const DISPID* ids, double* values, ULONG n) override
    {
        for (ULONG i = 0; i < n; ++i)
            values[i] = ids[i] * 10.0;
        return S_OK;
    }
    STDMETHODIMP NextKey(double, const DISPID*, ULONG, double* out, KQANIMMODE) override { return *out = 4.0, S_OK; }
    STDMETHODIMP PrevKey(double, const DISPID*, ULONG, double*, KQANIMMODE) override { return S_FALSE; }
    STDMETHODIMP FirstKey(const DISPID*, ULONG, double* out) override { return *out = 1.0, S_OK; }
    STDMETHODIMP LastKey(const DISPID*, ULONG, double* out) override { return *out = 4.0, S_OK; }
    // Merges into the word it is given and does not clear it, so the caller has to start from
    // zero. An identifier missing from the map is added with state 0 and contributes nothing.
    STDMETHODIMP GetState(double, const DISPID* ids, ULONG n, ULONG* state, KQANIMMODE) override
    {
        for (ULONG i = 0; i < n; ++i)
            *state |= states[ids[i]];
        return S_OK;
    }
    STDMETHODIMP SetCurveType(const DISPID*, ULONG, LONG) override { return S_OK; }
    // The output is nulled first, so a caller that gets S_FALSE for want of a source does not read
    // a stale pointer.
    STDMETHODIMP GetSource(DISPID, REFIID iid, void** out, BOOL) override
    {
        *out = nullptr;
        return source ? source->QueryInterface(iid, out) : S_FALSE;
    }

    std::map<long, ULONG> states;
    IUnknown* source = nullptr;
};

// Records the component key edits.
class ComponentUndo final : public dovrik_test::StackUnknown<IKqAnimUndo2, IID_IKqAnimUndo2> {
public:
    STDMETHODIMP Reserved3() override { return E_NOTIMPL; }
    STDMETHODIMP OpenComplexEvent() override { return E_NOTIMPL; }
    STDMETHODIMP CloseComplexEvent() override { return E_NOTIMPL; }
    // Copies the identifier and value arrays into pairs, so they can be inspected after the call;
    // several calls add up until a test clears the list.
    STDMETHODIMP SetKey(IUnknown*, double, LONG* ids, double* values, ULONG n, LONG undo) override
    {
        for (ULONG i = 0; i < n; ++i)
            keyed.emplace_back(ids[i], values[i]);
        registered = undo;
        return S_OK;
    }
    // Counts properties and not calls: one removal over two properties raises the total by 2.
    STDMETHODIMP RemoveKey(IUnknown*, double, LONG*, ULONG n, LONG) override { return removed += n, S_OK; }
    STDMETHODIMP RemoveAnimation(IUnknown*, double, LONG*, ULONG) override { return S_OK; }
    STDMETHODIMP AutoSetKey(IUnknown*, double, LONG*, double*, ULONG, LONG, LONG) override { return E_NOTIMPL; }
    STDMETHODIMP ReplaceAnimation(IUnknown*, double, LONG*, IUnknown*) override { return ++replaced, S_OK; }
    STDMETHODIMP RemoveAnimationClassic(IUnknown*, double, LONG*, ULONG) override { return E_NOTIMPL; }

    std::vector<std::pair<long, double>> keyed;
    int registered = 0;
    unsigned long removed = 0;
    int replaced = 0;
};

// Binds one handle to two properties of a component and checks which of them each operation
// touches. Edits are seen in the undo recorder, which receives them in place of the component.
TEST_F(AnimObjects, AComponentHandleKeysItsPropertiesThroughUndo)
{
    ComponentAnim anim, stranger;
    ComponentUndo undo;
    CKqAnimObject object(&undo);
    ASSERT_EQ(object.Init(7, &anim, L"Sub"), S_OK);
    wchar_t text[341];
    ASSERT_EQ(object.GetStringIdentifier(text, 341), 1);
    EXPECT_STREQ(text, L"7.Sub");
    ASSERT_EQ(object.Init(9, &anim, nullptr), S_OK);
    EXPECT_EQ(object.Init(11, &stranger, nullptr), CO_E_ALREADYINITIALIZED);
    EXPECT_EQ(object.GetAnimObjType(), KQANIMOBJ_OLE);
    // The double inherits its interface through a stub, and a conversion to void pointer takes the
    // address as it is. Casting step by step to the interface first yields the same subobject
    // address that the handle stores.
    EXPECT_EQ(object.GetHashKey(),
              static_cast<void*>(static_cast<IKqAnim*>(static_cast<dovrik_test::AnimStub*>(&anim))));
    // Two properties: no single identifier, but each has its own.
    EXPECT_EQ(object.GetStringIdentifier(text, 341), 0);
    // The second Init passed no name, yet the text is 9.Sub: the name given with the first
    // property applies to the later one too. Index 1 is the second property, and 2 is out of
    // range.
    ASSERT_EQ(object.GetPropertyStringIdentifier(1, text, 341), 1);
    EXPECT_STREQ(text, L"9.Sub");
    EXPECT_EQ(object.GetPropertyStringIdentifier(2, text, 341), 0);

    // Type 2 keys only the property with an unkeyed edit, and nothing without one.
    anim.states = {{7, 0x23}, {9, 0x23}};
    object.SetKeyEx(1.0, KQANIM_SETKEY_IFEDITED);
    EXPECT_TRUE(undo.keyed.empty());
    // Gives only property 9 an unkeyed edit. Its value at any time is 90, so the single pair
    // expected below names both the right property and its value.
    anim.states[9] |= KQANIMSTATE_TEMPVALUE;
    object.SetKeyEx(1.0, KQANIM_SETKEY_IFEDITED);
    EXPECT_EQ(undo.keyed, (std::vector<std::pair<long, double>>{{9, 90.0}}));
    EXPECT_EQ(undo.registered, 1);
    // The states 0x23 and 0x823 are combined over both properties, so an unkeyed edit on one of
    // them marks the whole handle.
    EXPECT_EQ(object.GetState(1.0), 0x823);

    // Keys on the clipboard by property; a cut removes them through undo.
    anim.states = {{7, 0x27}, {9, 0x23}};
    CWriteMultiCurveClipData writer;
    ASSERT_EQ(object.CutKeyToClipDataObject(1.0, &writer), 1);
    // The removal names both properties although just one has a key there. What reaches the
    // clipboard is narrower, as the paste below shows.
    EXPECT_EQ(undo.removed, 2u);
    void* block = nullptr;
    unsigned long size = 0;
    ASSERT_TRUE(writer.GetFinalClipDataBuffer(&block, &size));
    CReadMultiCurveClipData reader(block, size);
    CoTaskMemFree(block);
    undo.keyed.clear();
    ASSERT_EQ(object.PasteKeyFromClipDataObject(2.0, &reader, 0), 1);
    // Only 7 comes back, with its 70. Property 9 had no key when the cut was made and is left
    // alone.
    EXPECT_EQ(undo.keyed, (std::vector<std::pair<long, double>>{{7, 70.0}}));

    // Replacing with the source in place does nothing; another is handed on.
    FixedKeys current, other;
    anim.source = &current;
    CKqAnimObject one(&undo);
    ASSERT_EQ(one.Init(7, &anim, nullptr), S_OK);
    one.ReplaceAnimation(0.0, &current);
    // The handle compares the new source with the one in place and makes no undo call when they
    // are the same object.
    EXPECT_EQ(undo.replaced, 0);
    one.ReplaceAnimation(0.0, &other);
    EXPECT_EQ(undo.replaced, 1);
    object.ReplaceAnimation(0.0, &other); // two properties: not replaced
    EXPECT_EQ(undo.replaced, 1);
    double t = 0.0;
    ASSERT_EQ(object.GetNextKey(0.0, &t), 1);
    EXPECT_EQ(t, 4.0);
    EXPECT_EQ(object.GetPrevKey(5.0, &t), 0);
}

// ---------------------------------------------------------------- meta-curves

// A meta-curve over a variable of its own, made at the first key.
class OwnMetaCurve final : public CKQVarMetaCurve {
public:
    STDMETHODIMP GetType(GUID* type) override { return type ? (*type = KQMETACURVE_TYPE_Double, S_OK) : E_POINTER; }
    STDMETHODIMP GetIdentifier(GUID*, ULONG*, wchar_t*, int) override { return E_NOTIMPL; }
    // Runs when a key is set on a curve that has no source yet. The counter lets tests check that
    // reading, removing and refusing do not create one and that a second key does not create
    // another.
    HRESULT CreateSource() override
    {
        ++creations;
        ComPtr<IKQVarDoubleToDouble2> variable;
        HRESULT hr = KQCoCreateInstance(CLSID_KQVarDoubleToDouble, IID_IKQVarDoubleToDouble2, variable.put_void());
        if (FAILED(hr))
            return hr;
        variable->CreateStdCurve(0.5, 3, L"Bezier");
        // The local handle lets go of the variable on return, so it lives on only through
        // SetCurve, which installs it as the source.
        return SetCurve(variable.get());
    }
    IUnknown* GetOwner() override { return nullptr; }
    // Hands out a borrowed pointer without adding a reference; it is null until a source has been
    // made and must not be released by the caller.
    IKQVarDoubleToDouble2* Source() { return m_source; }
    int creations = 0;
};

using MetaSink = dovrik_test::MetaCurveListener;

// Answers the expression face: such a curve cannot be keyed.
class ExpressionCurve final : public dovrik_test::StackUnknown<IUnknown, IID_IKQPropertyExpression> {};

// Checks the empty answers of a curve without source. Queries for a count succeed with zero, edits
// report S_FALSE, and only a key asked for by index is an error.
TEST_F(AnimObjects, AMetaCurveWithoutSourceAnswersEmpty)
{
    auto* curve = new OwnMetaCurve;
    // Starts at 7 so that the zero read back must have been written by the call.
    ULONG n = 7;
    EXPECT_EQ(curve->GetNumKeys(&n), S_OK);
    EXPECT_EQ(n, 0u);
    double t = 0;
    EXPECT_EQ(curve->GetKeyParameter(0, &t), E_UNEXPECTED);
    EXPECT_EQ(curve->RemoveKey(1.0, -1.0, FALSE, nullptr), S_FALSE);
    EXPECT_EQ(curve->RemoveAllKeys(FALSE, nullptr), S_FALSE);
    double times[] = {1.0};
    EXPECT_EQ(curve->MoveKeys(nullptr, 1, 1.0, -1.0, FALSE, nullptr), E_POINTER);
    EXPECT_EQ(curve->MoveKeys(times, 1, 1.0, -1.0, FALSE, nullptr), S_FALSE);
    // An address that is neither null nor an allocated block. It has to come back unchanged, which
    // shows that S_FALSE leaves the output alone; freeing it would be wrong.
    BYTE* data = reinterpret_cast<BYTE*>(&n);
    ULONG size = 0;
    EXPECT_EQ(curve->CopyKeys(0.0, 10.0, 0, &data, &size), S_FALSE);
    EXPECT_EQ(data, reinterpret_cast<BYTE*>(&n));
    EXPECT_EQ(curve->CopyKeys(0.0, 10.0, 0, nullptr, &size), E_POINTER);
    // An expression-driven curve is refused and leaves no source.
    ExpressionCurve expression;
    EXPECT_EQ(curve->SetCurve(&expression), S_FALSE);
    // S_FALSE passes a SUCCEEDED test, so a caller cannot tell from success alone that the curve
    // was taken; the missing source is what proves the refusal.
    EXPECT_EQ(curve->Source(), nullptr);
    EXPECT_EQ(curve->creations, 0);
    curve->Release();
}

// Passes a listener as originator of an edit and checks that it is skipped while the other is
// told, so a client does not react to its own change.
TEST_F(AnimObjects, AMetaCurveEditTellsEveryListenerButItsOriginator)
{
    auto* curve = new OwnMetaCurve;
    MetaSink a, b;
    ASSERT_EQ(curve->Advise(&a), S_OK);
    ASSERT_EQ(curve->Advise(&a), S_OK); // listed once
    ASSERT_EQ(curve->Advise(&b), S_OK);
    EXPECT_EQ(curve->Unadvise(nullptr), E_POINTER);
    // The edit names the first listener as its origin, so only the second one's counter moves. It
    // is also the first key, which creates the source exactly once.
    ASSERT_EQ(curve->SetKey(1.0, -1.0, TRUE, &a), S_OK);
    EXPECT_EQ(curve->creations, 1);
    EXPECT_EQ(a.calls, 0);
    EXPECT_EQ(b.calls, 1);
    EXPECT_EQ(b.flags, 1u);
    ULONG n = 0;
    ASSERT_EQ(curve->GetNumKeys(&n), S_OK);
    EXPECT_EQ(n, 1u);
    double t = 0.0;
    ASSERT_EQ(curve->GetKeyParameter(0, &t), S_OK);
    EXPECT_DOUBLE_EQ(t, 1.0);
    EXPECT_EQ(curve->Unadvise(&b), S_OK);
    EXPECT_EQ(curve->Unadvise(&b), S_FALSE);
    ASSERT_EQ(curve->SetKey(2.0, -1.0, FALSE, nullptr), S_OK);
    // No originator this time, so the first listener is told. One call, although it was advised
    // twice, shows that it is listed once; the second one stays at 1 as it has been removed.
    EXPECT_EQ(a.calls, 1);
    EXPECT_EQ(b.calls, 1);
    curve->Unadvise(&a);
    curve->Release();
}

// Moves keys by one second into occupied places. Either the whole move happens or none of it does,
// and listeners hear of it only if something changed.
TEST_F(AnimObjects, MovingKeysOntoLockedKeysLosesNothing)
{
    auto* curve = new OwnMetaCurve;
    ASSERT_EQ(curve->SetKey(1.0, -1.0, FALSE, nullptr), S_OK);
    ASSERT_EQ(curve->SetKey(2.0, -1.0, FALSE, nullptr), S_OK);
    ASSERT_EQ(curve->SetKey(3.0, -1.0, FALSE, nullptr), S_OK);
    // Locks the time of the key at 3.0, so the key moving from 2.0 cannot take its place.
    ASSERT_EQ(curve->Source()->SetKeyConstraint(3.0, RaskBaseFCurve::ParameterLocked, 0.0, nullptr), S_OK);
    MetaSink sink;
    curve->Advise(&sink);
    // 1 and 2 move by one second: 2 onto the locked 3 is refused, so 1 stays too.
    double times[] = {1.0, 2.0};
    EXPECT_EQ(curve->MoveKeys(times, 2, 1.0, 0.0, TRUE, nullptr), S_FALSE);
    EXPECT_EQ(sink.calls, 0);
    ULONG n = 0;
    curve->GetNumKeys(&n);
    EXPECT_EQ(n, 3u);
    for (UINT i = 0; i < 3; ++i) {
        double t = 0.0;
        curve->GetKeyParameter(i, &t);
        // The keys must still be at 1, 2 and 3. Moving only the free one would have put 1 onto 2
        // and lost a key.
        EXPECT_DOUBLE_EQ(t, 1.0 + i);
    }
    // Onto a frame holding an unlisted, unlocked key: that key makes way.
    double one[] = {1.0};
    EXPECT_EQ(curve->MoveKeys(one, 1, 1.0, 0.0, FALSE, nullptr), S_OK);
    // One move is one announcement, even though it both shifts a key and displaces another.
    EXPECT_EQ(sink.calls, 1);
    curve->GetNumKeys(&n);
    EXPECT_EQ(n, 2u);
    // Key 1 took the place of key 2, so 2 and 3 remain and the first of them is at 2.0.
    double t = 0.0;
    curve->GetKeyParameter(0, &t);
    EXPECT_DOUBLE_EQ(t, 2.0);
    // A shift of zero, and no key is left at 1.0 either: nothing to do is S_FALSE, not an error.
    EXPECT_EQ(curve->MoveKeys(one, 1, 0.0, 0.0, FALSE, nullptr), S_FALSE);
    curve->Unadvise(&sink);
    curve->Release();
}

// Copies from one curve into another that has no source yet; the paste has to make one before it
// can set the key.
TEST_F(AnimObjects, CutCopyAndPasteSnapTimesToNearbyKeys)
{
    auto* from = new OwnMetaCurve;
    auto* to = new OwnMetaCurve;
    ASSERT_EQ(from->SetKey(1.0, -1.0, FALSE, nullptr), S_OK);
    ASSERT_EQ(from->SetKey(2.0, -1.0, FALSE, nullptr), S_OK);
    BYTE* data = nullptr;
    ULONG size = 0;
    // A range that starts a hair after the key still holds it.
    ASSERT_EQ(from->CopyKeys(1.0 + 5e-10, 1.0 + 5e-10, 0, &data, &size), S_OK);
    // S_FALSE would also be a success code for an empty range, so the block and its size are
    // checked besides the result.
    ASSERT_NE(data, nullptr);
    EXPECT_GT(size, 0u);
    ASSERT_EQ(to->PasteKeys(3.0, 3.0, data, size, FALSE, nullptr), S_OK);
    CoTaskMemFree(data);
    ULONG n = 0;
    to->GetNumKeys(&n);
    EXPECT_EQ(n, 1u);
    // Cleared before reuse, as the earlier block has been freed and its address must not be taken
    // for the result of the cut.
    data = nullptr;
    ASSERT_EQ(from->CutKeys(2.0, 2.0, 0, &data, &size, FALSE, nullptr), S_OK);
    CoTaskMemFree(data);
    from->GetNumKeys(&n);
    // The key at 2.0 is gone and the one at 1.0 stays: a range with equal ends takes just the key
    // at that time.
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(to->PasteKeys(0.0, 0.0, nullptr, 0, FALSE, nullptr), E_POINTER);
    from->Release();
    to->Release();
}

// Checks identifiers of two curves that no container names, first a summary with a private
// variable, then one wrapped around a variable the test keeps for itself.
TEST_F(AnimObjects, SummaryAndOwnerlessCurvesNameThemselvesWithinTheBuffer)
{
    CKQSummaryMetaCurve* summary = nullptr;
    ASSERT_EQ(CKQSummaryMetaCurve::CreateInstance(&summary), S_OK);
    ASSERT_EQ(summary->SetKey(1.0, -1.0, FALSE, nullptr), S_OK); // its private variable takes keys
    wchar_t text[400];
    // Filled beforehand so that an empty string afterwards can only come from the call writing the
    // terminator.
    wcscpy(text, L"junk");
    GUID clsid = GUID_NULL;
    ULONG cookie = 7;
    ASSERT_EQ(summary->GetIdentifier(&clsid, &cookie, text, 340), S_OK);
    EXPECT_STREQ(text, L""); // too small: no text, but terminated
    ASSERT_EQ(summary->GetIdentifier(&clsid, &cookie, text, 341), S_OK);
    EXPECT_STREQ(text, L"{5C3DAA69-A149-4046-90CD-9717ACB68C6D}");
    EXPECT_EQ(clsid, KQMETACURVE_TYPE_Summary);
    EXPECT_EQ(cookie, 0u);
    // With room for no characters not even the terminator fits, so the call is refused instead of
    // giving an empty text.
    EXPECT_EQ(summary->GetIdentifier(nullptr, nullptr, text, 0), E_INVALIDARG);
    summary->Release();

    ComPtr<IKQVarDoubleToDouble2> variable;
    ASSERT_EQ(KQCoCreateInstance(CLSID_KQVarDoubleToDouble, IID_IKQVarDoubleToDouble2, variable.put_void()), S_OK);
    ASSERT_EQ(variable->CreateStdCurve(0.0, 3, L"Bezier"), S_OK);
    ComPtr<IFCurve> face;
    ASSERT_EQ(variable->QueryInterface(IID_IFCurve, face.put_void()), S_OK);
    CKQOwnerlessMetaCurve* ownerless = nullptr;
    EXPECT_EQ(CKQOwnerlessMetaCurve::CreateInstance(12, nullptr, &ownerless), E_POINTER);
    ASSERT_EQ(CKQOwnerlessMetaCurve::CreateInstance(12, face.get(), &ownerless), S_OK);
    ASSERT_EQ(ownerless->GetIdentifier(&clsid, &cookie, text, 341), S_OK);
    EXPECT_STREQ(text, L"12");
    EXPECT_EQ(clsid, CLSID_KQOwnerlessMetaCurve);
    // The text 12 would fit into twelve characters, but less than 341 gives an empty string here
    // too: the stated size decides, not the length of the text.
    ASSERT_EQ(ownerless->GetIdentifier(nullptr, nullptr, text, 12), S_OK);
    EXPECT_STREQ(text, L"");
    // A change made on the variable by someone else reaches the listeners once.
    MetaSink sink;
    ownerless->Advise(&sink);
    ASSERT_EQ(variable->SetKey(2.0, 1.0, 0.0, nullptr), S_OK);
    // The test changes the variable directly, so the curve learns of it only as a listener on that
    // variable and passes it on.
    EXPECT_EQ(sink.calls, 1);
    // Its own edits are announced once, not echoed.
    ASSERT_EQ(ownerless->SetKey(3.0, -1.0, FALSE, nullptr), S_OK);
    // Its own edit also makes the variable notify it. Passing that echo on would bring the count
    // to 3 instead of 2.
    EXPECT_EQ(sink.calls, 2);
    ownerless->Unadvise(&sink);
    ownerless->Release();
}

// Follows one property from no animation to a first key, further edits and a removal made by
// someone else, with the meta-curve keeping pace through the container.
TEST_F(AnimObjects, APropertyCurveFollowsTheContainersAnimation)
{
    CKQPropMetaCurve* curve = nullptr;
    EXPECT_EQ(CKQPropMetaCurve::CreateInstance(kValue, 0xFFFFFFFF, nullptr, nullptr, &curve), E_POINTER);
    ASSERT_EQ(CKQPropMetaCurve::CreateInstance(kValue, 0xFFFFFFFF, Props(), nullptr, &curve), S_OK);
    wchar_t text[341];
    ULONG cookie = 0;
    GUID clsid = GUID_NULL;
    ASSERT_EQ(curve->GetIdentifier(&clsid, &cookie, text, 341), S_OK);
    EXPECT_STREQ(text, L"{A11E0B00-0000-4000-8000-000000000001}");
    EXPECT_EQ(clsid, CLSID_Keyed);
    MetaSink sink;
    curve->Advise(&sink);
    // The first key makes the property's curve and attaches it.
    ASSERT_EQ(curve->SetKey(1.0, -1.0, FALSE, nullptr), S_OK);
    ASSERT_TRUE(Curve(kValue));
    EXPECT_EQ(Keys(kValue), 1);
    // Each later edit is told once: the container's echo of it is not passed on.
    const int attached = sink.calls;
    ASSERT_EQ(curve->SetKey(2.0, -1.0, FALSE, nullptr), S_OK);
    EXPECT_EQ(sink.calls, attached + 1);
    ComPtr<IKQPropertyNotifySink> face;
    ASSERT_EQ(curve->QueryInterface(IID_IKQPropertyNotifySink, face.put_void()), S_OK);
    // Delivers a change of the other property by hand; it must be filtered out by id, so the count
    // stays.
    EXPECT_EQ(face->PropertyChanged(kOther, nullptr, nullptr, nullptr, 0), S_OK);
    EXPECT_EQ(sink.calls, attached + 1);
    // The container drops the animation: the curve follows.
    CQBAnimObject object;
    ASSERT_EQ(object.Init(Props(), kValue, nullptr, nullptr), S_OK);
    // Removes the animation through a different object. The notification sent next by hand makes
    // the curve look at the container again and find no source.
    object.RemoveAnimation(1.0);
    EXPECT_EQ(face->PropertyChanged(GUID_NULL, nullptr, nullptr, nullptr, 0), S_OK);
    ULONG n = 9;
    ASSERT_EQ(curve->GetNumKeys(&n), S_OK);
    EXPECT_EQ(n, 0u);
    // At least one call is asked for and not an exact number, since both the removal and the
    // notification may lead to one.
    EXPECT_GT(sink.calls, attached + 1);
    EXPECT_EQ(curve->HasTempValue(), S_FALSE);
    curve->Unadvise(&sink);
    // This handle is a reference on the curve, so it has to go before the Release for that to be
    // the last one the test holds.
    face.reset();
    curve->Release();
}

// ---------------------------------------------------------------- marked parameters

// A selection of the same hierarchy `count` times.
class Selected final : public dovrik_test::StackUnknown<tovaline_test::SelectionProviderDefaults, IID_IUnknown> {
public:
    // Follows the COM rule for returned arrays: the block comes from CoTaskMemAlloc and each entry
    // carries a reference, so the caller releases the entries and frees the block.
    STDMETHODIMP GetSelectedObjects(REFGUID, int, REFGUID, ULONG* n, void** objects) override
    {
        auto** array = static_cast<IKQComponentHierarchy**>(CoTaskMemAlloc(count * sizeof(IKQComponentHierarchy*)));
        for (ULONG i = 0; i < count; ++i) {
            array[i] = hierarchy;
            hierarchy->AddRef();
        }
        *n = count;
        *objects = array;
        return S_OK;
    }
    IKQComponentHierarchy* hierarchy = nullptr;
    ULONG count = 0;
};

// Puts a selection of three objects in place and builds the mark text for two components, so 2
// times 3 texts are expected.
TEST_F(AnimHierarchies, MarkTextsListEveryComponentForEverySelectedObject)
{
    Selected selection;
    selection.hierarchy = hierarchy.get();
    selection.count = 3;
    auto* manager = new tovaline_test::SelectionManagerDouble(&selection);
    ASSERT_EQ(KQSetGenericObject(CLSID_KQSelectionManager, FALSE, static_cast<IKQSelectionManager*>(manager)), S_OK);
    // Gives up the creation reference once the manager is registered; from here on it is reached
    // only through the registration.
    manager->Release();

    KQComponentHierarchyList components;
    ASSERT_EQ(KQAddHierarchyToComponentList(hierarchy.get(), value, components, FALSE), S_OK);
    ASSERT_EQ(KQAddHierarchyToComponentList(hierarchy.get(), other, components, FALSE), S_OK);
    wchar_t* list = nullptr;
    ASSERT_EQ(KQCreateMarkParameter(components, &list), S_OK);
    // The list of components has served its purpose once the text is made, and is freed before the
    // text is examined.
    KQFreeComponentList(components);
    ASSERT_NE(list, nullptr);
    // Component 1 for objects 1 to 3, then component 2: each text ends with a
    // zero and one more zero ends the list.
    std::vector<std::wstring> texts;
    // Walks a list of strings that each end in a zero. The step is the length plus one, so a text
    // of five characters moves the pointer by six, and an empty string ends the loop.
    const wchar_t* at = list;
    while (*at) {
        texts.emplace_back(at);
        at += texts.back().size() + 1;
    }
    CoTaskMemFree(list);
    ASSERT_EQ(texts.size(), 6u);
    // Indices 0 to 2 are the first component and 3 to 5 the second. The same object is selected
    // three times, so the texts within a group are equal.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(texts[i], texts[0]);
        EXPECT_EQ(texts[3 + i], texts[3]);
    }
    EXPECT_NE(texts[0], texts[3]);
    EXPECT_NE(texts[0].find(L"Value"), std::wstring::npos);
    EXPECT_NE(texts[3].find(L"Other"), std::wstring::npos);
    // Each text resolves back to its component.
    tagKQComponent found{};
    wchar_t* end = nullptr;
    ASSERT_EQ(KQGetComponentFromMarkParameter(hierarchy.get(), texts[3].c_str(), &found, &end), S_OK);
    EXPECT_TRUE(KQIsEqualComponent(found, other));
    EXPECT_EQ(KQGetComponentFromMarkParameter(hierarchy.get(), L"Nothing", &found, &end), DISP_E_MEMBERNOTFOUND);
    // Nothing selected: no list.
    selection.count = 0;
    // A pointer that is not null and never read. It must come back null, so a caller that frees
    // its list after S_FALSE does no harm.
    list = reinterpret_cast<wchar_t*>(0x1);
    EXPECT_EQ(KQCreateMarkParameter(hierarchy.get(), value, &list), S_FALSE);
    EXPECT_EQ(list, nullptr);
}

} // namespace anim_objects_test
