#include "generic_objects_fixture.h"

#include <corbel/graph_puller_settings.h>

#include <tovaline_testing/content_stand_in.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using corbel_test::FakeGeneric;
using tovaline_test::StandInContent;

// A project of 1920 pixels per world unit and a 1.0 x 0.75 frame.
StandInContent* MakeProject()
{
    // The new object comes with one reference, which passes to the caller; each test gives it up
    // with Release at its end.
    auto* content = new StandInContent();
    content->Set(L"Project Working W2F Factor (X)", 1920.0);
    content->Set(L"Project Working W2F Factor (Y)", 1920.0);
    content->Set(L"Project Frame World Size (X)", 1.0);
    content->Set(L"Project Frame World Size (Y)", 0.75);
    content->SetLong(L"Project Frame Rate", KQTF_SMPTE_PAL_25);
    content->SetLong(L"Project Video Configuration", 3);
    content->SetLong(L"Project Compression Type", 1);
    content->Set(L"Project Compression Ratio", 2.0);
    content->SetGuid(L"Image Format (GUID)", MFIF_RGBA_RAW_32_VIDEO);
    content->SetGuid(L"Image Format With Alpha (GUID)", MFIF_RGBA_RAW_32);
    content->SetLong(L"Project Rendering Precision", 2);
    return content;
}

TEST(GraphPullerSettings, ParamsOfTheWholeFrame)
{
    StandInContent* content = MakeProject();
    CKQGraphPullerSettings settings(content);
    tagKQGRAPHIMAGEPARAM param{};
    ASSERT_EQ(settings.GetImageParams(param), S_OK);
    EXPECT_EQ(param.cbSize, 184u);
    EXPECT_EQ(param.idDataType, KQGRAPHDATATYPE_IMAGEPARAM);
    EXPECT_EQ(param.idRequest, KQGRAPHREQUEST_IMAGE);
    EXPECT_EQ(param.dwFlags, 3u);
    // The raster is world size times pixels per unit: 1.0 x 1920 = 1920 wide and 0.75 x 1920 =
    // 1440 high.
    EXPECT_EQ(param.lRasterWidth, 1920);
    EXPECT_EQ(param.lRasterHeight, 1440);
    EXPECT_EQ(param.fCompressionRatio, 1.0f); // uncompressed, whatever the ratio says
    EXPECT_EQ(param.dwImageFlags, 8u);
    EXPECT_EQ(param.idImageFormat, MFIF_RGBA_RAW_32_VIDEO);
    EXPECT_EQ(param.idImageFormatAlpha, MFIF_RGBA_RAW_32);
    EXPECT_EQ(param.lPrecision, 2);
    EXPECT_EQ(settings.GetFrameRate(), KQTF_SMPTE_PAL_25);
    EXPECT_TRUE(settings.CorrespondsTo(param));

    tagKQGRAPHIMAGEPARAM wider = param;
    // The next float above 1.0 still gives 1920 pixels, so a comparison of rasters alone would
    // miss the difference.
    wider.fWorldWidth = std::nextafter(1.0f, 2.0f); // the same raster, another region
    EXPECT_FALSE(settings.CorrespondsTo(wider));
    tagKQGRAPHIMAGEPARAM onePixelMore = param;
    onePixelMore.lRasterWidth += 1;
    EXPECT_FALSE(settings.CorrespondsTo(onePixelMore));

    content->SetLong(L"Project Compression Type", 4);
    // Without listening, a changed property is not noticed until Init reads the content again. The
    // new type then lets the ratio of 2.0 through and adds 1 to the image flags, from 8 to 9.
    ASSERT_EQ(settings.Init(content, FALSE), S_OK);
    settings.GetImageParams(param);
    EXPECT_EQ(param.fCompressionRatio, 2.0f);
    EXPECT_EQ(param.dwImageFlags, 9u);
    content->Release();
}

TEST(GraphPullerSettings, MissingOrMalformedPropertiesKeepTheirDefaults)
{
    auto* content = new StandInContent();
    content->Set(L"Project Frame World Size (X)", 2.0);
    content->SetText(L"Project Working W2F Factor (X)", L"lots");
    content->SetText(L"Image Format (GUID)", L"{not a guid}");
    CKQGraphPullerSettings settings;
    // S_FALSE tells the caller that some values are defaults, yet the readable ones are taken
    // over: the frame width is 2.0 while the unreadable factor stays at 1.0.
    EXPECT_EQ(settings.Init(content, FALSE), S_FALSE);
    EXPECT_EQ(settings.GetFrameWorldSizeX(), 2.0);
    EXPECT_EQ(settings.GetWorkingW2FFactorX(), 1.0);
    EXPECT_EQ(settings.GetImageFormat(), MFIF_RGBA_RAW_32);
    EXPECT_EQ(settings.GetCompressionType(), 1);

    // Only a content will do.
    EXPECT_EQ(settings.Init(reinterpret_cast<IUnknown*>(&settings), FALSE), E_POINTER);
    // A refused Init also drops the content bound before.
    EXPECT_EQ(settings.GetContent(), nullptr);
    content->Release();
}

class CountingNotifier final : public FakeGeneric<IKQNotifier, IID_IKQNotifier> {
public:
    STDMETHODIMP Register(IKqNotifySink* sink, const wchar_t* name, const tagKqDebugNotifySinkInfo*) override
    {
        // The sink is kept as a bare pointer and the name as a copy, so a sink has to unregister
        // before it is destroyed.
        sinks.push_back({sink, name});
        return S_OK;
    }
    STDMETHODIMP Unregister(IKqNotifySink* sink, const wchar_t* name) override
    {
        for (auto it = sinks.begin(); it != sinks.end(); ++it)
            if (it->first == sink && it->second == name) {
                // Erasing invalidates the iterator, so the search ends at once; one call removes
                // one registration, matched by both sink and name.
                sinks.erase(it);
                return S_OK;
            }
        return S_FALSE;
    }
    STDMETHODIMP QueryRegister(const wchar_t*) override { return S_FALSE; }
    STDMETHODIMP Notify(const wchar_t* name, ULONG count, const VARIANT* values,
                        const tagKqDebugNotifySourceInfo*) override
    {
        // The loop runs over a copy of the list, so a sink may register or unregister during its
        // notification without disturbing it.
        for (auto& [sink, registered] : std::vector(sinks))
            if (registered == name)
                sink->Notify(name, count, values);
        return S_OK;
    }
    std::vector<std::pair<IKqNotifySink*, std::wstring>> sinks;
};

class ListeningSettings : public corbel_test::GenericObjectsTest {};

TEST_F(ListeningSettings, ChangesAreReadAgainAndCopiesAreUnbound)
{
    auto* notifier = new CountingNotifier();
    ASSERT_EQ(KQSetGenericObject(CLSID_KqNotifier, FALSE, static_cast<IKQNotifier*>(notifier)), S_OK);
    StandInContent* content = MakeProject();
    {
        CKQGraphPullerSettings settings;
        ASSERT_EQ(settings.Init(content, TRUE), S_OK);
        ASSERT_EQ(notifier->sinks.size(), 1u);
        // The name is built from the content, so the settings listen for changes to this project
        // in particular.
        EXPECT_EQ(notifier->sinks[0].second,
                  std::wstring(KQMakeContentPropertyID(content, L"Content Properties Changed")));

        content->Set(L"Project Frame World Size (X)", 1.5);
        // The notification alone must bring in the new width of 1.5; there is no second Init here.
        CKQNotifierHelper().Notify(notifier->sinks[0].second.c_str(), nullptr);
        EXPECT_EQ(settings.GetFrameWorldSizeX(), 1.5);

        {
            // A copy takes the values but neither the content nor the registration. If it shared
            // the registration, its destructor could remove that of the original.
            CKQGraphPullerSettings copy(settings);
            EXPECT_EQ(copy.GetFrameWorldSizeX(), 1.5);
            EXPECT_EQ(copy.GetContent(), nullptr);
            EXPECT_FALSE(copy.IsListening());
            EXPECT_EQ(notifier->sinks.size(), 1u);
        }
        EXPECT_EQ(notifier->sinks.size(), 1u); // the copy's end leaves the first registered
        CKQGraphPullerSettings assigned(static_cast<IUnknown*>(nullptr));
        assigned = settings;
        EXPECT_EQ(assigned.GetContent(), nullptr);
        EXPECT_EQ(assigned.GetFrameRate(), KQTF_SMPTE_PAL_25);
    }
    // The inner scope has ended the settings while the notifier was still installed, so their
    // destructor could unregister.
    EXPECT_TRUE(notifier->sinks.empty());
    content->Release();
    // Terminated here and not left to TearDown, so that the table lets go of the notifier before
    // the test gives up its own reference.
    KQTermGenericObjects();
    notifier->Release();
}

} // namespace
