// The image effect bases: the setup a host hands over, the geometry that
// PrepareData makes of it, parented properties, output aliases, and the
// multi-input and time-based variants.
#include "curve_double.h"
#include "param_dict_double.h"
#include "persist_module_fixture.h"
#include "property_container_fixture.h"

#include <corbel/anim_hierarchy.h>
#include <corbel/image_effect.h>
#include <corbel/media_node.h>
#include <tovaline_testing/com_doubles.h>
#include <tovaline_testing/content_stand_in.h>

#include <gtest/gtest.h>

#include <cfloat>
#include <vector>

using namespace corbel_test;

namespace image_effect_test {

HINSTANCE g_module = nullptr;
const GUID kRadius = PropId(501); // double, not animatable

// {C0DE0114-0000-4000-8000-0000000000E1}
DEFINE_GUID(CLSID_TestImageEffect, 0xC0DE0114, 0x0000, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xE1);

// An effect that shows what the base computed.
class CTestEffect : public CKQImageEffectEx {
    KQ_DECLARE_PROPERTIES_MAP()
public:
    STDMETHODIMP GetClassID(CLSID* out) override { return *out = CLSID_TestImageEffect, S_OK; }
    // The base runs first, so its checks of the record and the context it stores stay in effect,
    // and its failure wins. Only after it succeeds do the test's own flags and result replace its
    // answer, which lets a test choose S_FALSE as well as S_OK.
    STDMETHODIMP GetImageEffectInfo(tagKQImgFxInfo* info) override
    {
        const HRESULT hr = CKQImageEffectEx::GetImageEffectInfo(info);
        if (SUCCEEDED(hr))
            info->dwFlags = infoFlags;
        return SUCCEEDED(hr) ? infoResult : hr;
    }
    using CKQImageEffect::CompareImageBounds;
    using CKQImageEffect::m_bChannel;
    using CKQImageEffect::m_dwMaskType;
    using CKQImageEffect::m_guidInfoContext;
    using CKQImageEffect::m_nInputSkip;
    using CKQImageEffect::m_nOutputSkip;
    using CKQImageEffect::m_pInput2Start;
    using CKQImageEffect::m_pInputStart;
    using CKQImageEffect::m_pMaskStart;
    using CKQImageEffect::m_pOutputStart;
    using CKQImageEffect::m_ptInput2Raster;
    using CKQImageEffect::m_rcMaskWorld;
    using CKQImageEffect::m_rcProcess;
    using CKQImageEffect::m_transfo;
    using CKQImageEffect::SetAttributes;

    // The property map reaches this member through its offset, so a value set through the property
    // interface can be read here directly. The 2.0 is what a fresh effect reports for kRadius.
    double m_dRadius = 2.0;
    ULONG infoFlags = 0;
    HRESULT infoResult = S_OK;
};

// clang-format off
KQ_BEGIN_PROPERTIES_MAP(CTestEffect, CKQImageEffectEx, &g_module)
    KQ_PROPERTY_ENTRY(EffectDef(kRadius, VT_R8, 0x0004), KQ_MEMBER_OFFSET(CTestEffect, m_dRadius), 0xFFFFFFFF)
KQ_END_PROPERTIES_MAP()
// clang-format on

IKQImage* Image(LONG w, LONG h, const GUID& format = MFIF_RGBA_RAW_32, double x = 0.0, double y = 0.0)
{
    // The caller owns the reference returned here and either gives it to Keep or releases it.
    IKQImage* image = nullptr;
    EXPECT_EQ(qbILCreateAndAllocImage(IID_IKQImage, w, h, format, 0, reinterpret_cast<void**>(&image)), S_OK);
    image->SetPosition(x, y);
    return image;
}

// Gives the address of column 0 in row 0, the base for the address arithmetic in the geometry
// tests.
BYTE* Pixels(IKQImage* image)
{
    void* p = nullptr;
    image->GetPixels(&p);
    return static_cast<BYTE*>(p);
}

class ImageEffect : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The effect is used with the count it is created with, while the coordinate manager gets
        // an explicit AddRef. That reference belongs to the fixture, so the manager stays alive
        // whatever the effect does with its own.
        effect = new CTestEffect;
        coordinates = new CKQCoordMan;
        coordinates->AddRef();
        coordinates->Init(1.0, 1.0); // a world unit is a pixel
        effect->SetCoordMan(coordinates);
    }
    void TearDown() override
    {
        // The effect goes first, since it may still hold the manager and the images released after
        // it.
        effect->Release();
        coordinates->Release();
        for (IKQImage* image : images)
            image->Release();
    }
    // TearDown releases what is passed in here. A test that releases the last reference itself
    // must not hand the image over, or it would be released twice.
    IKQImage* Keep(IKQImage* image)
    {
        images.push_back(image);
        return image;
    }

    // As a member it is constructed before SetUp makes the effect and destroyed after TearDown, so
    // it is in place for the whole life of the effect.
    ScopedParamDict dict;
    CTestEffect* effect = nullptr;
    CKQCoordMan* coordinates = nullptr;
    std::vector<IKQImage*> images;
};

TEST_F(ImageEffect, AnswersTheFacesOfItsClass)
{
    IUnknown* effectFace = nullptr;
    IUnknown* imageFace = nullptr;
    ASSERT_EQ(effect->QueryInterface(IID_IKQEffect, reinterpret_cast<void**>(&effectFace)), S_OK);
    ASSERT_EQ(effect->QueryInterface(IID_IKQImageEffect, reinterpret_cast<void**>(&imageFace)), S_OK);
    // Equal pointers mean that both ids lead to the same interface of the object, not to two
    // separate ones.
    EXPECT_EQ(effectFace, imageFace);
    effectFace->Release();
    imageFace->Release();
    for (const GUID* iid : {&IID_IKQHWEffects, &IID_IKQChildPropertyOwner, &IID_IKQGraphDataAliases,
                            &IID_IKQTimeDependency, &IID_IKQTimeSpan, &IID_IKQProperties}) {
        IUnknown* face = nullptr;
        EXPECT_EQ(effect->QueryInterface(*iid, reinterpret_cast<void**>(&face)), S_OK);
        if (face)
            face->Release();
    }
    void* none = nullptr;
    // The time-based interface is answered only by the time-based variant, tested at the end.
    EXPECT_EQ(effect->QueryInterface(IID_IKQImageTBEffect, &none), E_NOINTERFACE);
    EXPECT_EQ(effect->QueryInterface(IID_IKQImageEffect, nullptr), E_POINTER);
}

TEST_F(ImageEffect, AnswersWhatEveryEffectShares)
{
    EXPECT_EQ(effect->IsFormatSupported(MFIF_RGBA_RAW_32), S_OK);
    // An unsupported format is answered with S_FALSE, which is a success code, so callers must
    // compare with S_OK.
    EXPECT_EQ(effect->IsFormatSupported(MFIF_RGBA_RAW_64), S_FALSE);
    EXPECT_EQ(effect->IsFormatSupported(VEMT::ACDataDescriptor{}), S_FALSE);
    EXPECT_EQ(effect->GetInfo(nullptr), E_POINTER);
    EXPECT_EQ(effect->Execute(0.0), E_NOTIMPL);
    EXPECT_EQ(effect->GetInputBbox(0, nullptr, nullptr, nullptr, nullptr), E_NOTIMPL);
    EXPECT_EQ(effect->SetQuality(1.0), E_NOTIMPL);
    EXPECT_EQ(effect->CloneAtTime(IID_IUnknown, 0, nullptr), E_NOTIMPL);
    EXPECT_EQ(effect->GetHWEffect(nullptr, *reinterpret_cast<HWEffectsInitInfo*>(effect)), nullptr);
    ULONG mode = 9;
    EXPECT_EQ(effect->SetProcessingMode(3), S_OK);
    EXPECT_EQ(effect->GetProcessingMode(&mode), S_OK);
    EXPECT_EQ(mode, 3u);
    EXPECT_EQ(effect->GetProcessingMode(nullptr), E_POINTER);
    tagVWTRANSFO4 t{};
    t.m[3] = 7.0;
    EXPECT_EQ(effect->SetTransfo4(&t), S_OK);
    EXPECT_EQ(effect->m_transfo.m[3], 7.0);
    double before = -1, after = -1;
    EXPECT_EQ(effect->GetTimeDependency(&before, &after), S_OK);
    EXPECT_EQ(before + after, 0.0);
    EXPECT_EQ(effect->GetTimeDependency(&before, nullptr), E_POINTER);

    // The channel flags come from bits 1, 4, 2 and 8 in that order.
    EXPECT_EQ(effect->SetChannelMask(0x2), S_OK);
    EXPECT_EQ(std::vector<BOOL>(effect->m_bChannel, effect->m_bChannel + 4), (std::vector<BOOL>{0, 0, 1, 0}));
    // 0x5 is 1 + 4, the bits behind the first two flags, hence {1, 1, 0, 0}. The 2 set before is
    // gone, so a new mask replaces the old one instead of adding to it.
    effect->SetChannelMask(0x5);
    EXPECT_EQ(std::vector<BOOL>(effect->m_bChannel, effect->m_bChannel + 4), (std::vector<BOOL>{1, 1, 0, 0}));

    // "Mix Param" is there with its default.
    CKQVariant mix;
    ASSERT_EQ(effect->GetValue(KQPROPID_MixParam, mix, nullptr), S_OK);
    EXPECT_EQ(mix.Get().dblVal, 100.0);
}

TEST_F(ImageEffect, TheInformationRecordAndTheOverscanItGives)
{
    tagKQImgFxInfo info{};
    // The caller states the size of its record before the call, and a size other than the expected
    // one is refused.
    info.cbSize = 72;
    EXPECT_EQ(effect->GetImageEffectInfo(&info), E_INVALIDARG);
    EXPECT_EQ(effect->GetImageEffectInfo(nullptr), E_POINTER);
    info.cbSize = KQIMGFXINFO_SIZE;
    info.guidContext = kRadius;
    EXPECT_EQ(effect->GetImageEffectInfo(&info), S_OK);
    // The context travels through the override into the base, which keeps it for later use by the
    // effect.
    EXPECT_EQ(effect->m_guidInfoContext, kRadius);

    struct Case {
        ULONG flags;
        HRESULT result;
        double side;
    };
    // The same flag 0x8 gives 32767 on each side with S_OK but 0 with S_FALSE, so the overscan
    // needs the exact S_OK and not just a success code. Flag 0x4 gives no overscan. The base asks
    // through the virtual GetImageEffectInfo, which is how these settings reach it.
    for (const Case& c : {Case{0x8, S_OK, 32767.0}, Case{0x8, S_FALSE, 0.0}, Case{0x4, S_OK, 0.0}}) {
        effect->infoFlags = c.flags;
        effect->infoResult = c.result;
        double l = -1, t = -1, r = -1, b = -1;
        EXPECT_EQ(effect->GetInputOverscan(0.0, &l, &t, &r, &b), S_OK);
        EXPECT_EQ(std::vector<double>({l, t, r, b}), std::vector<double>(4, c.side)) << c.flags << c.result;
    }
    double l = -1, t = -1, r = -1, b = -1;
    EXPECT_EQ(effect->GetOutputOverscan(0.0, &l, &t, &r, &b), S_OK);
    EXPECT_EQ(l + t + r + b, 0.0);
}

TEST_F(ImageEffect, ImagesAreTakenAndLetGo)
{
    IKQImage* input = Image(8, 8);
    EXPECT_EQ(effect->Verify(), E_POINTER);
    EXPECT_EQ(effect->SetInput(input), S_OK);
    EXPECT_EQ(effect->SetOutput(input), S_OK);
    EXPECT_EQ(effect->Verify(), S_OK);
    // AddRef serves as a probe of the count: one from creation, one for each of the two slots, and
    // one from this call make 4. The Release below takes the probe back.
    EXPECT_EQ(input->AddRef(), 4u);
    input->Release();
    EXPECT_EQ(effect->SetOutput(nullptr), S_OK);
    EXPECT_EQ(effect->SetInput(nullptr), S_OK);
    EXPECT_EQ(effect->Verify(), E_POINTER);
    // Both slots have let go, which leaves the creation reference and the probe.
    EXPECT_EQ(input->AddRef(), 2u);
    input->Release();

    // Something that is not an image leaves the slot empty.
    tovaline_test::CountedUnknown other;
    EXPECT_EQ(effect->SetInput(&other), E_NOINTERFACE);
    // The count is back at its start, so the failed request left no reference behind.
    EXPECT_EQ(other.refs, 1u);

    // A mask of a type outside 1, 2, 4, 8, 16 changes nothing; without a mask the type stays.
    EXPECT_EQ(effect->SetPixelMask(1, 2, 3, 4, input, 3), E_INVALIDARG);
    EXPECT_EQ(effect->m_rcMaskWorld.x, 0.0);
    EXPECT_EQ(effect->SetPixelMask(1, 2, 3, 4, input, 8), S_OK);
    EXPECT_EQ(effect->SetPixelMask(5, 6, 7, 8, nullptr, 4), S_OK);
    EXPECT_EQ(effect->m_dwMaskType, 8u);
    EXPECT_EQ(effect->m_rcMaskWorld.x, 5.0);
    // Replacing the mask with null released the earlier one, although its type is still
    // remembered.
    EXPECT_EQ(input->AddRef(), 2u);
    input->Release();

    // A copy shares the images it was given.
    effect->SetInput(input);
    auto* copy = new CTestEffect(*effect);
    // Creation, the input slot of the effect, the input slot of the copy and the probe make 4, so
    // the copy holds a reference of its own and can be released independently.
    EXPECT_EQ(input->AddRef(), 4u);
    input->Release();
    copy->Release();
    EXPECT_EQ(effect->Cleanup(), S_OK);
    // Cleanup dropped the reference held by the effect, so this one is the last and the image ends
    // here. That is why it was not given to Keep.
    EXPECT_EQ(input->Release(), 0u);
}

TEST_F(ImageEffect, WithoutARegionTheWholeInputIsProcessed)
{
    IKQImage* input = Keep(Image(100, 50));
    IKQImage* output = Keep(Image(100, 50));
    effect->SetInput(input);
    effect->SetOutput(output);
    EXPECT_EQ(effect->PrepareData(), S_OK);
    EXPECT_EQ(effect->m_rcProcess.x, 0);
    EXPECT_EQ(effect->m_rcProcess.w, 100);
    EXPECT_EQ(effect->m_rcProcess.h, 50);
    EXPECT_EQ(effect->m_pInputStart, Pixels(input));
    EXPECT_EQ(effect->m_pOutputStart, Pixels(output));
    // The skip is the number of bytes from the end of the processed part of a row to the start of
    // the next. Here the full width is processed, so nothing is left to skip.
    EXPECT_EQ(effect->m_nInputSkip, 0);
    EXPECT_EQ(effect->m_nOutputSkip, 0);
}

TEST_F(ImageEffect, ARegionOfInterestIsClippedToTheInput)
{
    IKQImage* input = Keep(Image(100, 50));
    IKQImage* output = Keep(Image(100, 50));
    effect->SetInput(input);
    effect->SetOutput(output);
    struct Case {
        double x, y, w, h;
        LONG px, py, pw, ph;
        HRESULT result;
    };
    // The second row asks for -5 to 15 across and -5 to 5 down, and cutting both at 0 leaves 15 by
    // 5. The last row asks for 90 to 110 and 45 to 55, of which the 100 by 50 input leaves 10 by
    // 5.
    const Case cases[] = {
        {10, 5, 20, 10, 10, 5, 20, 10, S_OK},   // inside
        {-5, -5, 20, 10, 0, 0, 15, 5, S_OK},    // clipped at 0
        {-50, 0, 20, 10, 0, 0, 0, 10, S_FALSE}, // wholly left of the input
        {90, 45, 20, 10, 90, 45, 10, 5, S_OK},  // clipped at the far edges
    };
    for (const Case& c : cases) {
        // The position is given twice, for the input and for the output, so the region lies at the
        // same place in both.
        effect->SetROI(c.x, c.y, c.w, c.h, c.x, c.y);
        EXPECT_EQ(effect->PrepareData(), c.result) << c.x;
        EXPECT_EQ(effect->m_rcProcess.x, c.px) << c.x;
        EXPECT_EQ(effect->m_rcProcess.y, c.py) << c.x;
        EXPECT_EQ(effect->m_rcProcess.w, c.pw) << c.x;
        // When no width is left, the height has no use and is not checked, so the 10 in the row
        // with S_FALSE is not compared.
        if (c.pw) {
            EXPECT_EQ(effect->m_rcProcess.h, c.ph) << c.x;
        }
    }
    // A region placed elsewhere in the output: its rows are 100 pixels of 4 bytes.
    effect->SetROI(10, 5, 20, 10, 30, 20);
    EXPECT_EQ(effect->PrepareData(), S_OK);
    // The input starts (500 + 10) * 4 = 2040 bytes in and the output (2000 + 30) * 4 = 8120 bytes
    // in, each from its own position.
    EXPECT_EQ(effect->m_pInputStart, Pixels(input) + (5 * 100 + 10) * 4);
    EXPECT_EQ(effect->m_pOutputStart, Pixels(output) + (20 * 100 + 30) * 4);
    // Of the 100 pixels in a row 20 are processed, so 80 remain to be stepped over.
    EXPECT_EQ(effect->m_nInputSkip, 80 * 4);
    EXPECT_EQ(effect->m_nOutputSkip, 80 * 4);
}

TEST_F(ImageEffect, ASecondInputNarrowsTheWork)
{
    IKQImage* input = Keep(Image(100, 20));
    IKQImage* second = Keep(Image(100, 20, MFIF_RGBA_RAW_32, 10.0, 0.0));
    IKQImage* output = Keep(Image(100, 20));
    effect->SetInput(input);
    effect->SetInput2(second);
    effect->SetOutput(output);
    EXPECT_EQ(effect->PrepareData(), S_OK);
    // The second input covers 10 to 110 and the first 0 to 100. What both share starts at 10 and
    // is 90 wide.
    EXPECT_EQ(effect->m_rcProcess.x, 10);
    EXPECT_EQ(effect->m_rcProcess.w, 90);
    EXPECT_EQ(effect->m_ptInput2Raster.x, 10);
    EXPECT_EQ(effect->m_pInput2Start, Pixels(second)); // its column 0

    // Without a second input its raster offset stays, and its address is cleared.
    effect->SetInput2(nullptr);
    EXPECT_EQ(effect->PrepareData(), S_OK);
    // The offset is left over from the earlier run, so it means nothing unless the address of the
    // second input is set.
    EXPECT_EQ(effect->m_ptInput2Raster.x, 10);
    EXPECT_EQ(effect->m_pInput2Start, nullptr);
    EXPECT_EQ(effect->m_rcProcess.w, 100);
}

TEST_F(ImageEffect, TheMaskTypePicksTheComponent)
{
    IKQImage* input = Keep(Image(16, 8));
    IKQImage* output = Keep(Image(16, 8));
    IKQImage* mask = Keep(Image(16, 8, MFIF_RGBA_RAW_64));
    effect->SetInput(input);
    effect->SetOutput(output);
    // A pixel of this mask format has four components of 2 bytes each. Type 8 therefore picks the
    // fourth at offset 6, type 2 the second at offset 2, and type 16 starts at the first.
    for (auto [type, offset] : {std::pair{8u, 6}, {2u, 2}, {16u, 0}}) {
        ASSERT_EQ(effect->SetPixelMask(2, 1, 16, 8, mask, type), S_OK);
        EXPECT_EQ(effect->PrepareData(), S_OK);
        EXPECT_EQ(effect->m_rcProcess.x, 2);
        // The mask covers 2 to 18 and the input ends at 16, which leaves 14. Processing starts at
        // the mask's own first pixel, so only the component offset is added to its address.
        EXPECT_EQ(effect->m_rcProcess.w, 14);
        EXPECT_EQ(effect->m_pMaskStart, Pixels(mask) + offset) << type;
    }
    // Without a mask the mask addresses are cleared.
    effect->SetPixelMask(0, 0, 16, 8, nullptr, 8);
    EXPECT_EQ(effect->PrepareData(), S_OK);
    EXPECT_EQ(effect->m_pMaskStart, nullptr);
}

TEST_F(ImageEffect, PrepareDataNeedsAnOutputAndACoordinateManager)
{
    // The first attempt has the manager from SetUp but no output; the second has an output but no
    // manager.
    EXPECT_EQ(effect->PrepareData(), E_UNEXPECTED);
    IKQImage* output = Keep(Image(4, 4));
    effect->SetOutput(output);
    effect->SetCoordMan(nullptr);
    EXPECT_EQ(effect->PrepareData(), E_UNEXPECTED);
    EXPECT_FALSE(effect->IsModeVEMT());
    EXPECT_EQ(effect->CompareImageBounds(nullptr, 0, 0, 0, 0), S_FALSE);
}

TEST_F(ImageEffect, TheLayoutOfASplitFieldPictureAlternatesFields)
{
    IKQImage* image = Keep(Image(8, 6, MFIF_YCC709_422_16_SF_ODD));
    platform::ComPtr<IKQImage2> walk;
    ASSERT_EQ(image->QueryInterface(IID_IKQImage2, walk.put_void()), S_OK);
    // The layout takes its geometry from the image once and then computes addresses itself. The
    // rows of both fields are compared with the image's own answer, so an error in the field order
    // shows up as a wrong address.
    const tagKQIMAGELAYOUT layout(walk.get());
    ASSERT_TRUE(layout.bSplitField);
    for (LONG y = 0; y < 6; ++y)
        EXPECT_EQ(layout.PixelAddress(0, y), walk->GetPixelAddress(0, y)) << y;
    // A layout made from no image is still usable: it answers a null address and GUID_NULL as the
    // format.
    const tagKQIMAGELAYOUT none(nullptr);
    EXPECT_EQ(none.PixelAddress(1, 1), nullptr);
    EXPECT_EQ(none.guidFormat, GUID_NULL);
}

TEST_F(ImageEffect, OutputAliasesFollowTheDynamicBit)
{
    IKQEnumGraphDataAliases* aliases = nullptr;
    EXPECT_EQ(effect->GetOutputAliases(nullptr, 0.0, 10.0, nullptr), E_POINTER);
    ASSERT_EQ(effect->GetOutputAliases(nullptr, 0.0, 10.0, &aliases), S_OK);
    tagKQGRAPHDATAALIAS one{};
    ULONG fetched = 0;
    EXPECT_EQ(aliases->Next(1, &one, &fetched), S_OK);
    EXPECT_EQ(one.dStart, 0.0);
    EXPECT_EQ(one.dStop, 10.0);
    // NaN marks the missing source time. It compares unequal even to itself, so it has to be
    // tested with isnan and not with ==.
    EXPECT_TRUE(std::isnan(one.dSource)); // a static effect has no source time
    aliases->Release();

    effect->SetAttributes(KQIMGFX_ATTR_DYNAMIC, true);
    EXPECT_TRUE(effect->IsEffectDynamic());
    // The list made while the effect was static is cached, so it is dropped before the same span
    // is asked for again.
    effect->ReleaseStateAliases();
    ASSERT_EQ(effect->GetOutputAliases(nullptr, 0.0, 10.0, &aliases), S_OK);
    aliases->Next(1, &one, &fetched);
    EXPECT_FALSE(std::isnan(one.dSource));
    aliases->Release();

    // A new sample rate drops the cached aliases, the same rate keeps them.
    EXPECT_GT(effect->GetStateAliasCache().GetNumAliases(), 0u);
    effect->SetSampleRate(48000.0);
    EXPECT_EQ(effect->GetStateAliasCache().GetNumAliases(), 0u);
}

// An owner of parented properties that records what it is told.
class Owner final : public tovaline_test::FixtureObject<IKQParentPropertyOwner> {
public:
    // No interface is given out, so the effect has to work with the owner pointer exactly as it
    // was handed over.
    STDMETHODIMP QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    STDMETHODIMP ChildCurveChanged(REFGUID, IUnknown*) override { return ++curves, S_OK; }
    STDMETHODIMP ChildValueChanged(REFGUID, const KQVARIANT* value) override
    {
        // A missing value is recorded as -1, which no step of the test sets, so it would stand out
        // in the list.
        values.push_back(value ? value->dblVal : -1.0);
        return S_OK;
    }
    int curves = 0;
    std::vector<double> values;
};

TEST_F(ImageEffect, ParentedPropertiesGoBackToTheirOwnerOnly)
{
    // The owner lives on the stack and is gone before TearDown releases the effect, so the
    // property has to be removed from the effect within the test.
    Owner owner;
    EXPECT_EQ(effect->AddParentedProperty(kRadius, nullptr), E_POINTER);
    // The id names no property of the effect, which is an error, while adding the same property
    // twice just gives S_FALSE.
    EXPECT_EQ(effect->AddParentedProperty(CLSID_TestImageEffect, &owner), E_INVALIDARG);
    EXPECT_EQ(effect->AddParentedProperty(kRadius, &owner), S_OK);
    EXPECT_EQ(effect->AddParentedProperty(kRadius, &owner), S_FALSE);

    // A change made on the effect reaches the owner; one the owner pushes does not.
    ASSERT_EQ(effect->SetValue(kRadius, CKQVariant(3.0), nullptr, nullptr), S_OK);
    EXPECT_EQ(owner.values, std::vector<double>{3.0});
    // A value pushed by the owner changes the member but is not reported back. Otherwise each push
    // would return to the object that sent it.
    EXPECT_EQ(effect->UpdateChildProperty(kRadius, CKQVariant(4.0).Get()), S_OK);
    EXPECT_EQ(effect->m_dRadius, 4.0);
    EXPECT_EQ(owner.values.size(), 1u);

    // A change without a value sends the value at time 0.
    effect->OnPropertyChanged(kRadius, nullptr, nullptr, nullptr, 0, 0);
    // The second entry is the 4.0 now held by the effect and not the -1 of a null value, so the
    // effect looked the value up before it told the owner.
    EXPECT_EQ(owner.values, (std::vector<double>{3.0, 4.0}));

    // The cast selects the overload that takes a curve.
    EXPECT_EQ(effect->UpdateChildProperty(kRadius, static_cast<IFCurve*>(nullptr), 1), E_UNEXPECTED);
    // Mix Param exists on the effect but has no owner here, and only parented properties can be
    // updated this way.
    EXPECT_EQ(effect->UpdateChildProperty(KQPROPID_MixParam, CKQVariant(1.0).Get()), E_INVALIDARG);
    EXPECT_EQ(effect->RemoveParentedProperty(kRadius), S_OK);
    EXPECT_EQ(effect->RemoveParentedProperty(kRadius), S_FALSE);
    effect->SetValue(kRadius, CKQVariant(5.0), nullptr, nullptr);
    // The value set after the removal no longer reaches the owner, so the list still has two
    // entries.
    EXPECT_EQ(owner.values.size(), 2u);
}

// A host that takes the source changes of the effect's properties.
class Host final : public tovaline_test::FixtureObject<IKQImageEffectHost>, public IKQEffectHostSourceSink {
public:
    // Only the sink interface is offered, so the effect has to ask the host for it before it can
    // report a source change.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        *ppv = nullptr;
        if (riid != IID_IKQEffectHostSourceSink)
            return E_NOINTERFACE;
        *ppv = static_cast<IKQEffectHostSourceSink*>(this);
        return S_OK;
    }
    // The host lives on the stack, so the counts are fixed numbers and a Release can never delete
    // it. One pair of overrides serves both base interfaces.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP SourceChanging(void* data, const KQPARAMS*, IKQMediaNode* node) override
    {
        calls.push_back({1, data, node});
        return S_OK;
    }
    STDMETHODIMP SourceChanged(void* data, const KQPARAMS*, IKQMediaNode* node) override
    {
        calls.push_back({2, data, node});
        return S_OK;
    }
    struct Call {
        int which;
        void* data;
        IKQMediaNode* node;
    };
    std::vector<Call> calls;
};

TEST_F(ImageEffect, SourceChangesGoToTheHost)
{
    Host host;
    effect->SetEffectHost(&host);
    KQVARIANT change{};
    change.vt = 96;
    auto* curve = new TestCurve;
    // The curve is passed as a plain IUnknown, while the host receives a media node, so the effect
    // has to get that interface from it.
    effect->OnPropertyChanged(KQPROPID_SourceChanging, &change, curve->Unknown(), nullptr, 0, 0);
    effect->OnPropertyChanged(KQPROPID_SourceChanged, &change, nullptr, nullptr, 0, 0);
    KQVARIANT other{};
    other.vt = VT_R8;
    effect->OnPropertyChanged(KQPROPID_SourceChanged, &other, nullptr, nullptr, 0, 0); // not the host's kind
    // Three changes were sent, but the one of type VT_R8 is not passed on.
    ASSERT_EQ(host.calls.size(), 2u);
    EXPECT_EQ(host.calls[0].which, 1);
    // The host gets the address of the field inside the caller's variant, not a copy, so the
    // pointer is good only as long as the variant lives.
    EXPECT_EQ(host.calls[0].data, static_cast<void*>(&change.ulVal));
    EXPECT_EQ(host.calls[0].node, curve->Node());
    EXPECT_EQ(host.calls[1].which, 2);
    // A change that comes without an object is still reported, with a null node.
    EXPECT_EQ(host.calls[1].node, nullptr);
    curve->Release();
}

TEST_F(ImageEffect, PropertiesAreReadAtProjectFrames)
{
    CKQVariant value;
    EXPECT_EQ(effect->QueryProperty(kRadius, 0.0, nullptr), E_POINTER);
    // Only a failure is expected here, without fixing which code it is.
    EXPECT_LT(effect->QueryProperty(kRadius, 0.0, value), 0); // no project, no frame rate
    // The content is global and not part of the fixture, so the last line of this test takes it
    // out again. Otherwise later tests would find a project.
    tovaline_test::InstallHDContent();
    EXPECT_EQ(effect->QueryProperty(kRadius, 12.0, value), S_OK);
    EXPECT_EQ(value.Get().dblVal, 2.0);

    // A coordinate manager of the effect's own, for an image's pixel factor.
    IKQImage* image = Keep(Image(40, 20));
    // The image has 40 by 20 pixels for an aspect of 20 by 10, so one world unit is 40 / 20 = 2
    // pixels across and 20 / 10 = 2 down, the factors expected below.
    image->SetAspect(20.0, 10.0);
    IKQCoordMan* made = nullptr;
    EXPECT_EQ(effect->GetCoordMan(image, nullptr), E_POINTER);
    ASSERT_EQ(effect->GetCoordMan(image, &made), S_OK);
    double fx = 0, fy = 0;
    made->W2FSize(1.0, 1.0, &fx, &fy);
    EXPECT_EQ(fx, 2.0);
    EXPECT_EQ(fy, 2.0);
    // The manager returned by GetCoordMan carries a reference for the caller.
    made->Release();
    KQContentSetContent(nullptr);
}

class CurveCreation : public PersistModuleTest {};

TEST_F(CurveCreation, ACurveForAPropertyStartsAtItsValue)
{
    ScopedParamDict dict;
    auto* effect = new CTestEffect;
    // The value is moved away from its default of 100, so a start of 42 shows that the curve took
    // the current value and not the default.
    effect->SetValue(KQPROPID_MixParam, CKQVariant(42.0), nullptr, nullptr);
    tagKQComponent component{};
    ASSERT_EQ(effect->GetComponent(KQPROPID_MixParam, 0, &component), S_OK);
    IKQVarDoubleToDouble2* made = nullptr;
    ASSERT_EQ(KQCreateCurveFromHierarchy(effect, component, IID_IKQVarDoubleToDouble2, reinterpret_cast<void**>(&made)),
              S_OK);
    // The cast holds only because the curve created under this fixture is a TestCurve, which
    // records how it was set up.
    auto* curve = static_cast<TestCurve*>(made);
    EXPECT_EQ(curve->initStart, 42.0);
    EXPECT_EQ(curve->initKind, 20);
    EXPECT_EQ(curve->initInterpolation, 2); // "Mix Param" asks for it
    EXPECT_EQ(curve->rangeSets, 1);
    // DBL_MAX leaves the curve in effect without an upper limit, and the range was set just once.
    EXPECT_EQ(curve->rangeMax, DBL_MAX);
    made->Release();
    EXPECT_EQ(KQCreateCurveFromHierarchy(effect, component, IID_IKQVarDoubleToDouble2, nullptr), E_POINTER);
    effect->Release();
}

// ---------------------------------------------------------------- the variants

const KQIMAGEEFFECTINPUT_ENTRY kInputs[] = {{1, 2, 10}, {3, 4, 20}, {0, 0, 0}};

// The table is a plain pointer, so a test can exchange it between calls. It starts as null, which
// stands for an effect that declares no inputs.
class CMultiInput : public CKQImageMIEffect {
public:
    STDMETHODIMP GetClassID(CLSID* out) override { return *out = CLSID_TestImageEffect, S_OK; }
    const KQIMAGEEFFECTINPUT_MAP* GetEffectInputMap() override { return map; }
    const KQIMAGEEFFECTINPUT_MAP* map = nullptr;
};

// Only the class id is added, so the answers tested below come from the base.
class CTimeBased : public CKQImageTBEffect {
public:
    STDMETHODIMP GetClassID(CLSID* out) override { return *out = CLSID_TestImageEffect, S_OK; }
};

TEST(ImageEffectVariants, MultipleInputsComeFromTheEffectsTable)
{
    ScopedParamDict dict;
    auto* effect = new CMultiInput;
    for (const GUID* iid : {&IID_IKQImageMIEffect, &IID_IKQGraphDataAliases, &IID_IKQImageEffect}) {
        IUnknown* face = nullptr;
        EXPECT_EQ(effect->QueryInterface(*iid, reinterpret_cast<void**>(&face)), S_OK);
        if (face)
            face->Release();
    }
    ULONG count = 9;
    IKQImageEffectEnumInputs* inputs = nullptr;
    EXPECT_EQ(effect->GetNumInputs(nullptr), E_INVALIDARG);
    // Without a table the count is a success with S_FALSE and 0, replacing the 9, but the
    // enumerator is refused with E_FAIL.
    EXPECT_EQ(effect->GetNumInputs(&count), S_FALSE);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(effect->EnumInputs(&inputs), E_FAIL);

    const HINSTANCE module = nullptr;
    // The count of 2 leaves out the closing entry of zeros, which only marks the end of the table.
    const KQIMAGEEFFECTINPUT_MAP good{&module, kInputs, 2};
    effect->map = &good;
    EXPECT_EQ(effect->GetNumInputs(&count), S_OK);
    EXPECT_EQ(count, 2u);
    ASSERT_EQ(effect->EnumInputs(&inputs), S_OK);
    tagKQImgFxInputInfo info[3]{};
    ULONG fetched = 0;
    // Three entries are asked for and two exist, so the call returns S_FALSE and fetched tells how
    // many elements of info are filled.
    EXPECT_EQ(inputs->Next(3, info, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 2u);
    EXPECT_EQ(info[1].lValue, 20);
    inputs->Release();

    // A count that disagrees with the end of the table is refused.
    const KQIMAGEEFFECTINPUT_MAP bad{&module, kInputs, 3};
    // A count of 3 would take the closing entry for an input. The table is checked against its end
    // on each request, and the count is set back to 0 on failure.
    effect->map = &bad;
    EXPECT_EQ(effect->GetNumInputs(&count), E_FAIL);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(effect->EnumInputs(&inputs), E_FAIL);
    effect->Release();
}

TEST(ImageEffectVariants, TimeBasedEffectsLeaveTheMappingToTheEffect)
{
    ScopedParamDict dict;
    auto* effect = new CTimeBased;
    for (const GUID* iid : {&IID_IKQImageTBEffect, &IID_IKQImageEffect, &IID_IKQTimeSpan}) {
        IUnknown* face = nullptr;
        EXPECT_EQ(effect->QueryInterface(*iid, reinterpret_cast<void**>(&face)), S_OK);
        if (face)
            face->Release();
    }
    // The plain image effect answers both of these interfaces, so the time-based variant
    // deliberately withholds something its relatives offer.
    for (const GUID* iid : {&IID_IKQGraphDataAliases, &IID_IKQTimeDependency}) {
        void* face = reinterpret_cast<void*>(1);
        EXPECT_EQ(effect->QueryInterface(*iid, &face), E_NOINTERFACE);
    }
    double a = -1, b = -1;
    EXPECT_EQ(effect->TransformToInputTimeSpan(0, 1, &a, &b), E_NOTIMPL);
    EXPECT_EQ(effect->TransformToOutputTimeSpan(0, 1, &a, &b), E_NOTIMPL);
    EXPECT_EQ(effect->TransformToInputTime(1, &a), E_NOTIMPL);
    EXPECT_EQ(effect->TransformToOutputTime(1, &b), E_NOTIMPL);
    // Both variables started at -1, so the sum of -2 shows that the refused calls left the outputs
    // alone. A derived effect has to supply all four mappings itself.
    EXPECT_EQ(a + b, -2.0);
    effect->Release();
}

} // namespace image_effect_test
