// The plug-in effect base: its faces, the saved world size and what a
// project of another world size makes of it, presets and braces through the
// parent, and the conversion of values and keys.
#include "curve_double.h"
#include "param_dict_double.h"
#include "property_container_fixture.h"
#include "stream_test_support.h"

#include <corbel/alias_enumerator.h>
#include <corbel/plugin_effect.h>
#include <corbel/stream_helper.h>
#include <tovaline_testing/com_doubles.h>
#include <tovaline_testing/content_stand_in.h>

#include <gtest/gtest.h>

#include <vector>

using namespace corbel_test;

namespace plugin_effect_test {

// The property map takes the address of this handle; nothing here assigns it, so it stays null for
// the whole run.
HINSTANCE g_effectModule = nullptr;

// The two animatable properties are mapped below with flag word 0x0005, the other two with 0x0004.
// The conversion tests rely on that split: a VT_R4 or a fixed property takes another path than an
// animated one.
const GUID kPosX = PropId(401);   // double, animatable
const GUID kOffset = PropId(402); // long, animatable
const GUID kLabel = PropId(403);  // float
const GUID kSize = PropId(404);   // double, not animatable

// {C0DE0116-0000-4000-8000-0000000000E1}
DEFINE_GUID(CLSID_TestPlugIn, 0xC0DE0116, 0x0000, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xE1);

// A small concrete effect whose four properties live in public members reached by offset, so a
// test can run a conversion and read the result straight from the member. The using declaration
// makes AnimationConversion callable from the tests.
class CPlugIn : public CKQPlugInEffect {
    KQ_DECLARE_PROPERTIES_MAP()
public:
    // The comma operator assigns first and then yields S_OK. The first field of this class ID,
    // 0xC0DE0116, turns up again in saved presets as the bytes 16 01 DE C0.
    STDMETHODIMP GetClassID(CLSID* out) override { return *out = CLSID_TestPlugIn, S_OK; }
    using CKQPlugInEffect::AnimationConversion;
    double m_dPosX = 100.0;
    // Negative on purpose: scaling by 1.25 gives -2.5, the case where rounding away from zero (-3)
    // differs from adding a half and taking the floor (-2).
    LONG m_lOffset = -2;
    float m_fLabel = 1.0f;
    double m_dSize = 10.0;
};

// clang-format off
KQ_BEGIN_PROPERTIES_MAP(CPlugIn, CKQPlugInEffect, &g_effectModule)
    KQ_PROPERTY_ENTRY(EffectDef(kPosX, VT_R8, 0x0005), KQ_MEMBER_OFFSET(CPlugIn, m_dPosX), 0xFFFFFFFF)
    KQ_PROPERTY_ENTRY(EffectDef(kOffset, VT_I4, 0x0005), KQ_MEMBER_OFFSET(CPlugIn, m_lOffset), 0xFFFFFFFF)
    KQ_PROPERTY_ENTRY(EffectDef(kLabel, VT_R4, 0x0004), KQ_MEMBER_OFFSET(CPlugIn, m_fLabel), 0xFFFFFFFF)
    KQ_PROPERTY_ENTRY(EffectDef(kSize, VT_R8, 0x0004), KQ_MEMBER_OFFSET(CPlugIn, m_dSize), 0xFFFFFFFF)
KQ_END_PROPERTIES_MAP()
// clang-format on

// The host object that wraps an effect: it keeps preset data of its own and
// counts the braces it is given.
class Host final : public tovaline_test::OwnedDouble<IKQPresetPersistStream, IKQEditBrace> {
public:
    // With braces false the object answers no IKQEditBrace, which is how a test gets a parent that
    // cannot take braces.
    explicit Host(bool braces = true) : m_braces(braces) {}
    // The class derives from two COM interfaces, so IUnknown has to come from one fixed base. It
    // is the preset face here, and the tests cast to the same one for SetParent.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        *ppv = nullptr;
        if (riid == IID_IUnknown || riid == IID_IKQPresetPersistStream)
            *ppv = static_cast<IKQPresetPersistStream*>(this);
        else if (riid == IID_IKQEditBrace && m_braces)
            *ppv = static_cast<IKQEditBrace*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP GetClassID(CLSID*) override { return E_NOTIMPL; }
    STDMETHODIMP IsDirty() override { return S_FALSE; }
    STDMETHODIMP Load(IStream*) override { return E_NOTIMPL; }
    STDMETHODIMP Save(IStream*, BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }
    STDMETHODIMP IsPresetDirty() override { return S_FALSE; }
    // The call is counted before the read, so a load that finds no data still shows up in loads.
    STDMETHODIMP LoadPreset(IStream* stream, ULONG) override
    {
        ++loads;
        CKQStreamHelper h(stream);
        return h.GetUInt32(&value);
    }
    // Writes four bytes, or nothing at all when saveResult has been set to something other than
    // S_OK; that result then goes back to the caller.
    STDMETHODIMP SavePreset(IStream* stream, BOOL, ULONG) override
    {
        CKQStreamHelper h(stream);
        return saveResult == S_OK ? h.PutUInt32(value) : saveResult;
    }
    STDMETHODIMP GetPresetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }
    STDMETHODIMP GetNumBraces(ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP_(ULONG) GetBraceModes() override { return 0; }
    // Records the modes and answers S_FALSE, a success code that a test can tell apart from the
    // effect's own S_OK.
    STDMETHODIMP OpenBrace(ULONG modes) override
    {
        opened.push_back(modes);
        return S_FALSE;
    }
    STDMETHODIMP CloseBrace() override
    {
        ++closed;
        return S_FALSE;
    }

    ULONG value = 0;
    int loads = 0;
    HRESULT saveResult = S_OK;
    std::vector<ULONG> opened;
    int closed = 0;

private:
    bool m_braces;
};

class PlugInEffect : public tovaline_test::ContentFixture {
protected:
    void SetUp() override
    {
        ContentFixture::SetUp();
        effect = new CPlugIn;
    }
    // Reverse of SetUp: the effect goes while the content of the base fixture is still in place.
    void TearDown() override
    {
        effect->Release();
        ContentFixture::TearDown();
    }
    // Returns what Save wrote. The check is an EXPECT because a fatal gtest assertion can be used
    // in functions returning void only.
    Bytes Saved(CPlugIn* from)
    {
        StreamHolder s;
        EXPECT_EQ(from->Save(s.stream, TRUE), S_OK);
        return StreamBytes(s.stream);
    }
    // Sets the project's world in the shared content. Effects pick it up when they save or load,
    // so whether a test calls this before or after Saved decides which world ends up in the data.
    void World(double x, double y)
    {
        content->Set(L"Project Frame World Size (X)", x);
        content->Set(L"Project Frame World Size (Y)", y);
    }

    ScopedParamDict dict;
    CPlugIn* effect = nullptr;
};

// Rebuilds a little-endian double whatever the host's byte order: the loop starts at the highest
// byte and shifts the lower ones in behind it. For 1.0 the stored bytes are 00 00 00 00 00 00 F0
// 3F, and the loop yields 0x3FF0000000000000. A position past the end makes at() throw.
double ReadDouble(const Bytes& b, size_t at)
{
    ULONGLONG bits = 0;
    for (int i = 7; i >= 0; --i)
        bits = bits << 8 | b.at(at + i);
    double d = 0;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

TEST_F(PlugInEffect, AnswersItsFacesAndPassesTheRestOn)
{
    for (const GUID* iid : {&IID_IKQGeneric, &IID_IKQTimeSpan, &IID_IKQTimeWindow, &IID_IKQPluginEffectIT,
                            &IID_IKQVarNotifySink, &IID_IKQProperties, &IID_ICompareAliases, &IID_IKQChild,
                            &IID_ISpecifyPropertyPages, &IID_IKQSpecifyPropertyPages}) {
        // Starts null for each interface, so a query that succeeds without setting the pointer is
        // caught before Release is called through it.
        IUnknown* face = nullptr;
        EXPECT_EQ(effect->QueryInterface(*iid, reinterpret_cast<void**>(&face)), S_OK);
        ASSERT_NE(face, nullptr);
        face->Release();
    }
    // The pages count on the effect: a page list of its own lives as long as it.
    ISpecifyPropertyPages* pages = nullptr;
    ASSERT_EQ(effect->QueryInterface(IID_ISpecifyPropertyPages, reinterpret_cast<void**>(&pages)), S_OK);
    // Shows that both pointers share one count. With no other holders the effect has 1, the page
    // face makes it 2 and this AddRef returns 3; the Release below goes back to 2, and releasing
    // the pages must then return 1, which is held - 2.
    const ULONG held = effect->AddRef();
    effect->Release();
    EXPECT_EQ(pages->Release(), held - 2);
    // Seeded with a non-null value, so the null seen afterwards must have been written by the
    // failing query.
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(effect->QueryInterface(IID_IKQEnumGraphDataAliases, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(effect->QueryInterface(IID_IKQGeneric, nullptr), E_POINTER);

    // The sink reports changes to the effect, which has no variables of its own.
    IKQVarNotifySink* sink = nullptr;
    effect->QueryInterface(IID_IKQVarNotifySink, reinterpret_cast<void**>(&sink));
    EXPECT_EQ(sink->VarChanged(kPosX, nullptr), E_NOTIMPL);
    sink->Release();

    // Starts as a real GUID for the same reason: GUID_NULL below proves that the call wrote its
    // result.
    GUID tool = kPosX;
    EXPECT_EQ(effect->GetToolCLSID(&tool), S_OK);
    EXPECT_EQ(tool, GUID_NULL);
    EXPECT_EQ(effect->GetToolCLSID(nullptr), E_POINTER);
    // The opposite expectation: S_FALSE comes with the output left untouched. The marker pointer
    // is compared but not dereferenced.
    IUnknown* op = reinterpret_cast<IUnknown*>(2);
    EXPECT_EQ(effect->GetOperatorAssociatedWithTool(CLSID_TestPlugIn, &op), S_FALSE);
    EXPECT_EQ(op, reinterpret_cast<IUnknown*>(2));
    EXPECT_EQ(effect->Roll(1.0), E_NOTIMPL);
    EXPECT_EQ(effect->CutAtTime(1.0, FALSE), E_NOTIMPL);
}

// Cutting 2 off an effect that starts at 5 and lasts 10 leaves a duration of 8, and the start
// becomes 0 rather than 7.
TEST_F(PlugInEffect, TrimStartLeavesTheEffectStartingAtZero)
{
    ASSERT_EQ(effect->SetStart(5.0), S_OK);
    ASSERT_EQ(effect->SetDuration(10.0), S_OK);
    EXPECT_EQ(effect->TrimStart(2.0), S_OK);
    double start = -1, duration = -1;
    effect->GetStart(&start);
    effect->GetDuration(&duration);
    EXPECT_EQ(start, 0.0);
    EXPECT_EQ(duration, 8.0);
}

TEST_F(PlugInEffect, SavesTheProjectWorldAheadOfItsProperties)
{
    World(1920, 1080);
    Bytes saved = Saved(effect);
    // The world chunk takes 28 bytes: a 12-byte header, whose last four bytes give the length 16
    // in little-endian order, then the two doubles at offsets 12 and 20. Other tests cut the data
    // at these same offsets.
    ASSERT_GE(saved.size(), 28u);
    EXPECT_EQ(Bytes(saved.begin(), saved.begin() + 12), Hex("47554C50 31303130 10000000"));
    EXPECT_EQ(ReadDouble(saved, 12), 1920.0);
    EXPECT_EQ(ReadDouble(saved, 20), 1080.0);

    // A project without a world size saves the default one.
    KQContentSetContent(nullptr);
    // The same effect now writes another size, so the world is looked up when saving and not
    // remembered from construction or from the save before.
    saved = Saved(effect);
    EXPECT_EQ(ReadDouble(saved, 12), 720.0);
    EXPECT_EQ(ReadDouble(saved, 20), 540.0);
}

TEST_F(PlugInEffect, LoadingIntoAnotherWorldConvertsFromTheSavedOne)
{
    // Must run before World() is called, as the data has to carry the default size for the load to
    // have something to convert from.
    const Bytes saved = Saved(effect); // 720 x 540
    World(1920, 1080);
    content->SetLong(L"World to World Conversion Mode", 1); // stretch
    auto* loaded = new CPlugIn;
    StreamHolder s(saved);
    ASSERT_EQ(loaded->Load(s.stream), S_OK);
    // Stretch scales the axes independently: 1920 / 720 is about 2.67 across, 1080 / 540 is 2
    // down. The Y point 10 therefore becomes 20.
    EXPECT_DOUBLE_EQ(loaded->GetW2WConverter().GetScaleX(), 1920.0 / 720);
    EXPECT_DOUBLE_EQ(loaded->GetW2WConverter().GetScaleY(), 2.0);
    double x = 0;
    EXPECT_EQ(loaded->W2WNonAnimationConversion(W2W_POINT_Y, 10.0, &x), S_OK);
    EXPECT_DOUBLE_EQ(x, 20.0);

    // Data without the world-size chunk loads as if saved in the current world.
    const Bytes bare(saved.begin() + 28, saved.end());
    // Dropping the first 28 bytes removes exactly the world chunk. The object is reused after a
    // load that left it scaled, so a scale of 1 shows that this load replaced the earlier
    // conversion.
    StreamHolder b(bare);
    ASSERT_EQ(loaded->Load(b.stream), S_OK);
    EXPECT_EQ(loaded->GetW2WConverter().GetScaleX(), 1.0);
    EXPECT_EQ(loaded->GetW2WConverter().GetShiftY(), 0.0);
    loaded->Release();
}

TEST_F(PlugInEffect, DamagedDataIsRefusedAndTheWorldKept)
{
    const Bytes saved = Saved(effect);
    World(1920, 1080);
    content->SetLong(L"World to World Conversion Mode", 1);
    auto* loaded = new CPlugIn;
    StreamHolder good(saved);
    // A good load comes first, so the object has a converter that differs from the default and any
    // change made by a failed load would be visible.
    ASSERT_EQ(loaded->Load(good.stream), S_OK);
    const double scale = loaded->GetW2WConverter().GetScaleX();

    const Bytes cases[] = {
        Bytes(saved.begin(), saved.begin() + 20),                                 // world cut short
        Bytes(saved.begin(), saved.begin() + 28),                                 // properties missing
        Bytes(saved.begin(), saved.begin() + 6),                                  // header cut short
        Hex("47554C50 31303130 10000000 0000000000008640 0000000000E08040 0000"), // then garbage
    };
    for (const Bytes& bad : cases) {
        StreamHolder s(bad);
        // Failure codes are negative, so this also rejects S_FALSE. In the case cut at 28 bytes
        // the world chunk itself is complete, and the old converter must survive even then: a
        // world read ahead of properties that fail does not stick.
        EXPECT_LT(loaded->Load(s.stream), 0) << bad.size();
        EXPECT_EQ(loaded->GetW2WConverter().GetScaleX(), scale);
        EXPECT_EQ(loaded->GetW2WConverter().GetOldWorldX(), 720.0);
    }
    loaded->Release();
}

TEST_F(PlugInEffect, AWriteThatFailsIsReported)
{
    // Measured against the saved layout, the budgets end at the very start, after the 12-byte
    // header, between the two doubles and beyond the 28-byte world chunk, so a lost error at any
    // of these stages is noticed.
    for (ULONG budget : {0u, 12u, 20u, 40u}) {
        auto* stream = new FailingStream(budget);
        EXPECT_EQ(effect->Save(stream, TRUE), STG_E_MEDIUMFULL) << budget;
        stream->Release();
    }
}

TEST_F(PlugInEffect, PresetsCarryTheParentsData)
{
    auto* host = new Host;
    host->value = 0xC0FFEE;
    // The cast picks one of the host's two interface bases; a plain Host pointer would be
    // ambiguous as an IUnknown.
    effect->SetParent(static_cast<IKQPresetPersistStream*>(host));
    StreamHolder s;
    ASSERT_EQ(effect->SavePreset(s.stream, TRUE, 0), S_OK);
    const Bytes preset = StreamBytes(s.stream);
    // The host's chunk closes the preset: the class's first 32 bits, "0101", 4 bytes.
    ASSERT_GE(preset.size(), 16u);
    // The value 0xC0FFEE is stored low byte first as EE FF C0 00, behind a header of the same
    // 12-byte shape as the world chunk.
    EXPECT_EQ(Bytes(preset.end() - 16, preset.end()), Hex("1601DEC0 31303130 04000000 EEFFC000"));

    auto* other = new CPlugIn;
    auto* otherHost = new Host;
    other->SetParent(static_cast<IKQPresetPersistStream*>(otherHost));
    StreamHolder in(preset);
    EXPECT_EQ(other->LoadPreset(in.stream, 0), S_OK);
    EXPECT_EQ(otherHost->value, 0xC0FFEEu);
    // The load has to consume the host's chunk to its last byte, or whatever follows the preset in
    // a longer stream would be read from the wrong place.
    EXPECT_EQ(StreamPosition(in.stream), preset.size());

    // Without the host's chunk the parent is not handed what follows.
    Bytes foreign = Saved(effect);
    // Save writes no host chunk, so these eight bytes stand where one would begin, and their first
    // four do not match the class's 16 01 DE C0.
    const Bytes tail = Hex("01020304 05060708");
    foreign.insert(foreign.end(), tail.begin(), tail.end());
    StreamHolder f(foreign);
    // The successful load above already raised the counter to 1.
    otherHost->loads = 0;
    EXPECT_EQ(other->LoadPreset(f.stream, 0), S_OK);
    EXPECT_EQ(otherHost->loads, 0);

    // A parent that cannot save makes the preset fail.
    host->saveResult = E_FAIL;
    StreamHolder t;
    EXPECT_EQ(effect->SavePreset(t.stream, TRUE, 0), E_FAIL);

    // The fixture releases its effect in TearDown, after the hosts are gone, so both effects let
    // go of their parents here first.
    effect->SetParent(nullptr);
    other->SetParent(nullptr);
    other->Release();
    host->Release();
    otherHost->Release();
}

TEST_F(PlugInEffect, BracesGoOnToAParentThatTakesThem)
{
    auto* host = new Host;
    effect->SetParent(static_cast<IKQPresetPersistStream*>(host));
    EXPECT_EQ(effect->OpenBrace(7), S_FALSE); // the parent's answer
    EXPECT_EQ(effect->CloseBrace(), S_FALSE);
    EXPECT_EQ(host->opened, std::vector<ULONG>{7});
    EXPECT_EQ(host->closed, 1);
    // Starts at 1, so the 0 below has to come from the call: a matched open and close leaves
    // nothing open even when the parent took both.
    ULONG open = 1;
    effect->GetNumBraces(&open);
    EXPECT_EQ(open, 0u);

    auto* plain = new Host(false);
    effect->SetParent(static_cast<IKQPresetPersistStream*>(plain));
    // This parent has no brace interface, so the effect's own S_OK comes back instead of the
    // host's S_FALSE.
    EXPECT_EQ(effect->OpenBrace(7), S_OK);
    EXPECT_EQ(effect->CloseBrace(), S_OK); // the container's: its last brace closed
    effect->SetParent(nullptr);
    host->Release();
    plain->Release();
}

TEST_F(PlugInEffect, ConversionOfValuesRoundsIntegersAwayFromZero)
{
    EXPECT_EQ(effect->AnimationConversion(kOffset, 1.25, 0.0), S_OK);
    EXPECT_EQ(effect->m_lOffset, -3);
    // The mirrored case: 2 * 1.25 is 2.5 and goes to 3, where rounding to even would give 2.
    effect->m_lOffset = 2;
    EXPECT_EQ(effect->AnimationConversion(kOffset, 1.25, 0.0), S_OK);
    EXPECT_EQ(effect->m_lOffset, 3);
    // The second argument scales and the third is added afterwards: 100 * 2 + 5 = 205. Adding
    // first would give 210.
    EXPECT_EQ(effect->AnimationConversion(kPosX, 2.0, 5.0), S_OK);
    EXPECT_EQ(effect->m_dPosX, 205.0);
    EXPECT_EQ(effect->AnimationConversion(kLabel, 2.0, 0.0), E_NOTIMPL);

    // A property that cannot be animated converts its value while others are animated.
    auto* curve = new TestCurve(1.0);
    // Gives the effect an animated property, so the next conversion runs with a source present
    // although kSize has none of its own.
    ASSERT_EQ(effect->SetSource(kPosX, nullptr, curve->Node()), S_OK);
    EXPECT_EQ(effect->AnimationConversion(kSize, 3.0, 0.0), S_OK);
    EXPECT_EQ(effect->m_dSize, 30.0);
    // Detach the curve before the test drops its reference to it.
    effect->SetSource(kPosX, nullptr, nullptr);
    curve->Release();

    double out = 0;
    // A value outside the known modes is refused even with a valid output; the next line pairs a
    // valid mode with a null output, so the two checks are told apart.
    EXPECT_EQ(effect->W2WNonAnimationConversion(static_cast<W2W_CONVERSION_MODE>(7), 1.0, &out), E_INVALIDARG);
    EXPECT_EQ(effect->W2WNonAnimationConversion(W2W_SCALE_X, 1.0, nullptr), E_POINTER);
}

TEST_F(PlugInEffect, ConversionOfAnAnimatedPropertyRewritesEachKey)
{
    auto* curve = new TestCurve;
    // Keys lie at times 0, 1 and 3 with values 1, 2 and 4; the uneven gap means that a walk by
    // fixed steps would not be enough.
    curve->SetKey(0, 1, 0, nullptr);
    curve->SetKey(1, 2, 0, nullptr);
    curve->SetKey(3, 4, 0, nullptr);
    // Building the curve went through SetKey too, so the counter is cleared to count just the
    // writes made by the conversion.
    curve->keySets = 0;
    ASSERT_EQ(effect->SetSource(kPosX, nullptr, curve->Node()), S_OK);
    EXPECT_EQ(effect->AnimationConversion(kPosX, 10.0, 1.0), S_FALSE); // the walk ends past the last key
    EXPECT_EQ(curve->keySets, 3);
    // Each key becomes value * 10 + 1 at its old time: 1, 2 and 4 turn into 11, 21 and 41.
    for (auto [t, v] : {std::pair{0.0, 11.0}, {1.0, 21.0}, {3.0, 41.0}}) {
        double got = 0;
        curve->GetValueAt(t, &got);
        EXPECT_EQ(got, v);
    }

    // A curve without keys has its constant converted.
    auto* flat = new TestCurve(3.0);
    // The property is a long, but it is the curve's constant that gets converted here: 3 * 2 + 0 =
    // 6.
    ASSERT_EQ(effect->SetSource(kOffset, nullptr, flat->Node()), S_OK);
    EXPECT_EQ(effect->AnimationConversion(kOffset, 2.0, 0.0), S_OK);
    double constant = 0;
    flat->GetConstantValue(&constant);
    EXPECT_EQ(constant, 6.0);
    effect->SetSource(kPosX, nullptr, nullptr);
    effect->SetSource(kOffset, nullptr, nullptr);
    curve->Release();
    flat->Release();
}

TEST_F(PlugInEffect, TermDropsTheAnimationAndCopiesStartAfresh)
{
    auto* curve = new TestCurve(1.0);
    ASSERT_EQ(effect->SetSource(kPosX, nullptr, curve->Node()), S_OK);
    EXPECT_EQ(effect->Term(), S_OK);
    // Term has to drop the whole map, not just empty it. The curve itself stays valid through the
    // test's own reference, released next.
    EXPECT_EQ(effect->GetAnimationMap(), nullptr);
    curve->Release();

    auto* host = new Host;
    effect->SetParent(static_cast<IKQPresetPersistStream*>(host));
    effect->m_dPosX = 42.0;
    // Copying takes the property values but not the parent: a copy belongs to nobody until
    // SetParent is called on it.
    auto* copy = new CPlugIn(*effect);
    IUnknown* parent = reinterpret_cast<IUnknown*>(1);
    EXPECT_EQ(copy->GetParent(IID_IUnknown, &parent), S_FALSE);
    EXPECT_EQ(parent, nullptr);
    EXPECT_EQ(copy->m_dPosX, 42.0);
    copy->Release();
    effect->SetParent(nullptr);
    host->Release();
}

} // namespace plugin_effect_test
