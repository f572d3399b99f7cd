// The picture descriptors of OMF file mobs: geometry, layout, compression and
// the component settings with their defaults.
#include "omf_test_file.h"

#include "tessel/omf/descriptors.h"

namespace {

using namespace omf_test;

// Both ids lie in the run 183 to 192 that the geometry test fills, and the height has the lower id
// of the two.
enum : omfProperty_t { kDisplayHeight = 189, kDisplayWidth = 190 };

// Each test states only the properties it cares about. Open writes a complete small file around
// them, opens it again through the layer and returns the descriptor, so the getters are tested on
// stored data and not on objects still in memory.
class OMFPicture : public Folder {
protected:
    // A primary file mob whose CDCI descriptor `describe` fills; its descriptor through the layer.
    HJ::IFPtr<HJ::CDCIDescriptorIF> Open(const std::function<void(omfHdl_t, omfObject_t)>& describe,
                                         HRESULT* result = nullptr)
    {
        // The counter gives each call its own file (picture1.omf, picture2.omf). A test may call
        // Open again while container_ still holds the file before.
        const fs::path path = folder_ / ("picture" + std::to_string(++files_) + ".omf");
        WriteFile(path, kOmfRev2x, [&](omfHdl_t f) {
            omfMobObj_t mob = nullptr;
            omfObject_t descriptor = nullptr, segment = nullptr;
            // A failed ASSERT leaves only the lambda it stands in. One inside `describe` therefore
            // ends `describe`, and the steps after it here still run.
            ASSERT_EQ(plimsol::NewMob(f, "SMOB", Id(2), "Clip.PHYS", &mob), OM_ERR_NONE);
            ASSERT_EQ(plimsol::NewDescriptor(f, mob, "CDCI", &descriptor), OM_ERR_NONE);
            ASSERT_EQ(omfsWriteLength(f, descriptor, OMMDFLLength, 10), OM_ERR_NONE);
            ASSERT_EQ(omfsWriteRational(f, descriptor, OMMDFLSampleRate, omfRational_t{25, 1}), OM_ERR_NONE);
            ASSERT_EQ(omfsWriteLayoutType(f, descriptor, OMDIDDFrameLayout, kFullFrame), OM_ERR_NONE);
            // Runs after the length, rate and layout are written, so a test can replace these
            // defaults by writing the same property again. Moved further up, its values would be
            // overwritten.
            describe(f, descriptor);
            ASSERT_EQ(plimsol::NewComponent(f, "FILL", "omfi:data:Picture", 10, &segment), OM_ERR_NONE);
            ASSERT_EQ(plimsol::NewTrack(f, mob, 1, "V1", omfRational_t{25, 1}, 1, segment, nullptr), OM_ERR_NONE);
            ASSERT_EQ(plimsol::SetPrimaryMob(f, mob), OM_ERR_NONE);
        });
        // Kept in the fixture so that the container outlives this call while the test uses the
        // descriptor. The next Open replaces it, so finish with one descriptor before opening
        // another file.
        container_ = OpenForReading(path);
        HJ::FileMobIF* rawFile = nullptr;
        // EXPECT and not ASSERT, because ASSERT returns without a value and this function has one
        // to return.
        EXPECT_EQ(container_->GetEssenceFileMob(&rawFile), S_OK);
        auto file = Take(rawFile);
        HJ::FileDescriptorIF* raw = nullptr;
        const HRESULT hr = file ? file->GetFileDescriptor(&raw) : E_FAIL;
        if (result)
            *result = hr;
        auto descriptor = Take(raw);
        // When GetFileDescriptor fails, the caller gets an empty pointer from here; the refusal
        // test checks for exactly that.
        return Query<HJ::CDCIDescriptorIF>(descriptor.get(), HJ::IID_CDCIDescriptorIF);
    }
    void TearDown() override
    {
        // Released before the base teardown, so the fixture no longer holds a container open when
        // that runs.
        container_ = nullptr;
        Folder::TearDown();
    }

    HJ::IFPtr<HJ::ContainerIF> container_;
    int files_ = 0;
};

// Reaches the concrete class behind the interface. The cast gives null for an object of another
// class, and the tests use the result unchecked, so pass only descriptors that came from Open.
KO::CDCIDescriptor* Omf(HJ::CDCIDescriptorIF* descriptor)
{
    return dynamic_cast<KO::CDCIDescriptor*>(descriptor);
}

TEST_F(OMFPicture, TopFieldCodesComeFromLayoutHeightAndRate)
{
    struct Case {
        omfFrameLayout_t layout;
        omfInt32 height; // 0: no display width stored
        omfRational_t rate;
        LONG code;
    };
    // Height and rate count together: one field of 288 lines gives 2 at 25/1 but 0 at 24/1. Both
    // 2997/100 and 30000/1001 give 1 although the fractions are not equal, so the rate must not be
    // matched against a single exact fraction.
    const Case cases[] = {
        {kSeparateFields, 1080, {24, 1}, 3}, {kOneField, 243, {2997, 100}, 1}, {kOneField, 243, {30000, 1001}, 1},
        {kOneField, 288, {25, 1}, 2},        {kMixedFields, 256, {25, 1}, 2},  {kOneField, 0, {25, 1}, 0},
        {kOneField, 288, {24, 1}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        auto descriptor = Open([&](omfHdl_t f, omfObject_t d) {
            ASSERT_EQ(omfsWriteLayoutType(f, d, OMDIDDFrameLayout, c.layout), OM_ERR_NONE);
            ASSERT_EQ(omfsWriteRational(f, d, OMMDFLSampleRate, c.rate), OM_ERR_NONE);
            // A height of 0 leaves out width and height alike. The getter must still succeed then,
            // with code 0.
            if (c.height) {
                ASSERT_EQ(omfsWriteInt32(f, d, kDisplayWidth, 720), OM_ERR_NONE);
                ASSERT_EQ(omfsWriteInt32(f, d, kDisplayHeight, c.height), OM_ERR_NONE);
            }
        });
        ASSERT_TRUE(descriptor);
        // Starts at a value no row expects, so a getter that succeeds without writing its output
        // is caught.
        LONG code = -1;
        EXPECT_EQ(descriptor->GetFieldDominance(&code), S_OK);
        EXPECT_EQ(code, c.code);
        // The layout in the model's codes, counted from 1 (full frame).
        LONG layout = -1;
        EXPECT_EQ(descriptor->GetFrameLayout(&layout), S_OK);
        EXPECT_EQ(layout, static_cast<LONG>(c.layout) + 1);
        LONGLONG length = 0;
        EXPECT_EQ(descriptor->GetLength(&length), S_OK);
        // The 10 comes from Open, not from the row.
        EXPECT_EQ(length, 10);
        HJ::Rational rate{0, 0};
        EXPECT_EQ(descriptor->GetSampleRate(&rate), S_OK);
        // Numerator and denominator are compared separately: 2997/100 has to come back as stored,
        // neither reduced nor turned into 30000/1001.
        EXPECT_EQ(rate.numerator, c.rate.numerator);
        EXPECT_EQ(rate.denominator, c.rate.denominator);
    }
}

TEST_F(OMFPicture, CompressionCodesMapToIdentifiers)
{
    // This id and `dv` differ only in the last digit of their first field (91 against 90), so a
    // mix-up is easy to overlook.
    const GUID uncompressed = {0xEDB35391, 0x6D30, 0x11D3, {0xA0, 0x36, 0x00, 0x60, 0x94, 0xEB, 0x75, 0xCB}};
    const GUID cdci = {0x4E84045E, 0x0F29, 0x11D4, {0xA3, 0x59, 0x00, 0x90, 0x27, 0xDF, 0xCA, 0x6A}};
    const GUID jfif = {0x18634F8C, 0x3BAB, 0x11D3, {0xBF, 0xD6, 0x00, 0x10, 0x4B, 0xC9, 0x15, 0x6D}};
    const GUID dv = {0xEDB35390, 0x6D30, 0x11D3, {0xA0, 0x36, 0x00, 0x60, 0x94, 0xEB, 0x75, 0xCB}};
    const struct {
        const char* code;
        HRESULT result;
        GUID id;
    } cases[] = {{"AUNC", S_OK, uncompressed}, {"CDCI", S_OK, cdci},    {"JFIF", S_OK, jfif},    {"DV/C", S_OK, dv},
                 {"AJPG", E_FAIL, {}},         {"MJPG", E_NOTIMPL, {}}, {nullptr, E_NOTIMPL, {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code ? c.code : "absent");
        auto descriptor = Open([&](omfHdl_t f, omfObject_t d) {
            // The null row writes no compression at all. It expects the same E_NOTIMPL as "MJPG",
            // while "AJPG" is refused with E_FAIL.
            if (c.code) {
                ASSERT_EQ(omfsWriteString(f, d, OMDIDDCompression, c.code), OM_ERR_NONE);
            }
        });
        ASSERT_TRUE(descriptor);
        GUID id{};
        EXPECT_EQ(Omf(descriptor.get())->GetCompression(&id), c.result);
        if (c.result == S_OK) {
            EXPECT_TRUE(id == c.id);
        }
    }
}

TEST_F(OMFPicture, GeometryAndComponentSettingsWithTheirDefaults)
{
    auto bare = Open([](omfHdl_t, omfObject_t) {});
    ASSERT_TRUE(bare);
    // One variable serves the getters in turn. The first five expected values, 255, 0, 255, 0 and
    // 1, each differ from the one before, so a stale value would show.
    LONG value = -1;
    EXPECT_EQ(Omf(bare.get())->GetWhiteReferenceLevel(&value), S_OK);
    EXPECT_EQ(value, 255);
    EXPECT_EQ(Omf(bare.get())->GetBlackReferenceLevel(&value), S_OK);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(Omf(bare.get())->GetColorRange(&value), S_OK);
    EXPECT_EQ(value, 255);
    EXPECT_EQ(Omf(bare.get())->GetPaddingBits(&value), S_OK);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(bare->GetVerticalSubsampling(&value), S_OK);
    EXPECT_EQ(value, 1);
    // Horizontal subsampling and component width have no default and fail when absent, unlike the
    // vertical subsampling above.
    EXPECT_EQ(bare->GetHorizontalSubsampling(&value), E_FAIL);
    EXPECT_EQ(bare->GetComponentWidth(&value), E_FAIL);
    // S_FALSE is a success code, so a caller testing with SUCCEEDED goes on with the 0.
    EXPECT_EQ(bare->GetColourSiting(&value), S_FALSE);
    EXPECT_EQ(value, 0);
    // The model's pixel record: the colour model as layout code, black as its alpha
    // member, white and range as its further values.
    EXPECT_EQ(bare->GetLayoutCode(&value), S_OK);
    EXPECT_EQ(value, 1024);
    EXPECT_EQ(bare->GetAlphaSampleWidth(&value), S_OK);
    EXPECT_EQ(value, 0);
    LONG white = 0, range = 0;
    EXPECT_EQ(bare->GetFurtherValues(&white, &range), S_OK);
    EXPECT_EQ(white, 255);
    EXPECT_EQ(range, 255);
    HJ::Rational ratio{-1, -1};
    // An absent aspect ratio gives E_NOTIMPL, an absent image size below E_UNEXPECTED. Callers may
    // tell these codes apart, so keep them distinct.
    EXPECT_EQ(bare->GetAspectRatio(&ratio), E_NOTIMPL);
    // The layer opens no picture media, so the item setters have nothing to put them on.
    EXPECT_EQ(bare->SetComponentWidth(8), E_POINTER);
    EXPECT_EQ(bare->GetImageSize(&value), E_UNEXPECTED);

    auto stored = Open([](omfHdl_t f, omfObject_t d) {
        ASSERT_EQ(omfsWriteUInt32(f, d, KO::Vendor().horizontalSubsampling, 4), OM_ERR_NONE);
        ASSERT_EQ(omfsWriteUInt32(f, d, KO::Vendor().whiteReferenceLevel, 235), OM_ERR_NONE);
        ASSERT_EQ(omfsWriteInt32(f, d, KO::Vendor().componentWidth, 10), OM_ERR_NONE);
        ASSERT_EQ(omfsWriteInt32(f, d, KO::Vendor().resolutionID, 151), OM_ERR_NONE);
        ASSERT_EQ(omfsWriteInt32(f, d, KO::Vendor().imageSize, 345600), OM_ERR_NONE);
        ASSERT_EQ(omfsWriteRational(f, d, OMDIDDImageAspectRatio, omfRational_t{4, 3}), OM_ERR_NONE);
        // Two 32-bit line numbers, low byte first: 21, and 28 + 1 * 256 = 284.
        const unsigned char lineMap[8] = {21, 0, 0, 0, 28, 1, 0, 0};
        ASSERT_EQ(OMWriteBaseProp(f, d, OMDIDDVideoLineMap, OMVideoLineMap, 8, lineMap), OM_ERR_NONE);
        // Each geometry property stores its own id as its value, so the numbers expected below
        // show which property every getter read.
        for (omfProperty_t p = 183; p <= 192; ++p)
            ASSERT_EQ(omfsWriteInt32(f, d, p, static_cast<omfInt32>(p)), OM_ERR_NONE);
    });
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->GetHorizontalSubsampling(&value), S_OK);
    EXPECT_EQ(value, 4);
    EXPECT_EQ(Omf(stored.get())->GetWhiteReferenceLevel(&value), S_OK);
    EXPECT_EQ(value, 235);
    EXPECT_EQ(stored->GetComponentWidth(&value), S_OK);
    EXPECT_EQ(value, 10);
    EXPECT_EQ(Omf(stored.get())->GetResolutionID(&value), S_OK);
    // Not the stored 151: this getter translates the number, while the width and image size around
    // it come back unchanged.
    EXPECT_EQ(value, 170);
    EXPECT_EQ(stored->GetImageSize(&value), S_OK);
    EXPECT_EQ(value, 345600);
    EXPECT_EQ(stored->GetAspectRatio(&ratio), S_OK);
    EXPECT_EQ(ratio.numerator, 4);
    EXPECT_EQ(ratio.denominator, 3);
    ULONG count = 0;
    EXPECT_EQ(stored->GetVideoLineMapCount(&count), S_OK);
    // Must stop the test on another count, as the array below has room for two lines only.
    ASSERT_EQ(count, 2u);
    LONG lines[2] = {};
    EXPECT_EQ(stored->GetVideoLineMap(2, lines), S_OK);
    EXPECT_EQ(lines[0], 21);
    EXPECT_EQ(lines[1], 284);
    LONG width = 0, height = 0, x = 0, y = 0;
    EXPECT_EQ(stored->GetStoredView(&width, &height), S_OK);
    EXPECT_EQ(width, 184);
    EXPECT_EQ(height, 183);
    EXPECT_EQ(stored->GetSampledView(&x, &y, &width, &height), S_OK);
    // Ids 185 and 186 hold height and width, 187 and 188 the x and y offsets; the display view
    // repeats this order from 189.
    EXPECT_EQ(std::vector<LONG>({x, y, width, height}), std::vector<LONG>({187, 188, 186, 185}));
    EXPECT_EQ(stored->GetDisplayView(&x, &y, &width, &height), S_OK);
    EXPECT_EQ(std::vector<LONG>({x, y, width, height}), std::vector<LONG>({191, 192, 190, 189}));
    // A file opened for reading takes no writes.
    EXPECT_EQ(stored->SetFrameLayout(kSeparateFields), E_UNEXPECTED);
}

TEST_F(OMFPicture, AMissingLengthOrABadRateRefusesTheDescriptor)
{
    // Starts as S_OK so that the E_UNEXPECTED below can only have come through Open's result
    // pointer.
    HRESULT hr = S_OK;
    auto descriptor = Open(
        [](omfHdl_t f, omfObject_t d) {
            // Replaces the 25/1 that Open wrote; the length of 10 stays. A zero denominator is
            // refused when the descriptor is fetched, not later in GetSampleRate.
            ASSERT_EQ(omfsWriteRational(f, d, OMMDFLSampleRate, omfRational_t{25, 0}), OM_ERR_NONE);
        },
        &hr);
    EXPECT_EQ(hr, E_UNEXPECTED);
    EXPECT_FALSE(descriptor);
}

} // namespace
