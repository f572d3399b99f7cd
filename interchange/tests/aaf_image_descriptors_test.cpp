// The picture descriptors: made by the container, filled, saved to MXF and read
// back; defaults of absent properties; the resolution-ID derivations; colour models.
#include "aaf_test_file.h"

#include "tessel/aaf/container.h"
#include "tessel/aaf/image_descriptors.h"
#include "tessel/aaf/image_rules.h"
#include "tessel/aaf/mxf_labels.h"
#include "tessel/aaf/wrap_factories.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include <gtest/gtest.h>

namespace {

using namespace aaftest;

constexpr aafUID_t kS214Class = KA::kS214RGBADescriptorClass;

// The factory methods are called on the implementation class, so the interface is cast down to it.
// The result is borrowed and lives only as long as the container the caller holds.
KA::Container* DescriptorsContainer(const HJ::IFPtr<HJ::ContainerIF>& container)
{
    return dynamic_cast<KA::Container*>(container.get());
}

// A container in mode 0 on memory storage, for descriptors that are not saved.
class AAFImageDescriptor : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(AAFCreateRawStorageMemory(kAAFFileAccess_modify, storage.put()), S_OK);
        container = OpenContainerOn(storage.get(), 0);
    }
    // Makes a descriptor of length 1 at the given rate and returns it as the implementation class,
    // whose setters the tests call. The smart pointer takes its own reference before the factory's
    // is released, which keeps the object alive. The rate is a parameter because the resolution-ID
    // test needs pictures that differ in rate alone.
    HJ::IFPtr<KA::CDCIDescriptor> CDCI(HJ::Rational rate = {25, 1})
    {
        HJ::CDCIDescriptorIF* made = nullptr;
        EXPECT_EQ(DescriptorsContainer(container)->CreateCDCIDescriptor(rate, 1, &made), S_OK);
        HJ::IFPtr<KA::CDCIDescriptor> held(dynamic_cast<KA::CDCIDescriptor*>(made));
        made->Release();
        return held;
    }
    HJ::IFPtr<KA::RGBADescriptor> RGBA()
    {
        HJ::RGBADescriptorIF* made = nullptr;
        EXPECT_EQ(DescriptorsContainer(container)->CreateRGBADescriptor({25, 1}, 1, &made), S_OK);
        HJ::IFPtr<KA::RGBADescriptor> held(dynamic_cast<KA::RGBADescriptor*>(made));
        made->Release();
        return held;
    }
    ComPtr<IAAFRawStorage> storage;
    HJ::IFPtr<HJ::ContainerIF> container;
};

// Comparing raw bytes is exact here because aafUID_t has no padding: its members of 4, 2, 2 and 8
// bytes fill all 16.
bool Same(const aafUID_t& a, const aafUID_t& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Builds a whole 16-byte SMPTE label from the fixed prefix 06 0E 2B 34 and the 12 bytes given,
// then lets the AAF library turn it into an AUID. The tail may not be longer than 12 bytes, as
// nothing checks it before the copy; a shorter one leaves zeros at the end.
aafUID_t AUIDOfLabelTail(const std::vector<std::uint8_t>& tail)
{
    std::uint8_t ul[16] = {0x06, 0x0E, 0x2B, 0x34};
    std::copy(tail.begin(), tail.end(), ul + 4);
    aafUID_t auid{};
    EXPECT_EQ(AafMxfULToAUID(ul, &auid), S_OK);
    return auid;
}

// One row per factory method. The make function hands its caller a reference to release, and the
// cdci flag picks which set of properties is compared after reading back.
struct FactoryCase {
    const char* name;
    std::function<HRESULT(KA::Container*, HJ::DigitalImageDescriptorIF**)> make;
    bool cdci;
    aafUID_t readClass; // a vendor class is stored as its labelled ancestor and read back as itself
    LONG colourModel;     // colour difference: a vendor model, or BT.709 through the coding equations
};

// Trades the factory's typed pointer for the common image interface. After a failed factory call
// the pointer is not touched, since it may still be null. Otherwise the typed reference is
// released whether or not the query succeeds, so the caller owns just the one in the output.
HRESULT AsImage(HRESULT hr, HJ::UnknownIF* made, HJ::DigitalImageDescriptorIF** out)
{
    if (FAILED(hr))
        return hr;
    hr = made->QueryInterface(HJ::IID_DigitalImageDescriptorIF, reinterpret_cast<void**>(out));
    made->Release();
    return hr;
}

// The two colour-difference rows use different kinds of colour model, 3 and BT.709, so both ways
// of recording one go through a saved file. The 0 in the RGB rows is a filler that the test does
// not read.
const FactoryCase kFactories[] = {
    {"CDCI",
     [](KA::Container* c, HJ::DigitalImageDescriptorIF** out) {
         HJ::CDCIDescriptorIF* made = nullptr;
         const HRESULT hr = c->CreateCDCIDescriptor({30000, 1001}, 1, &made);
         return AsImage(hr, made, out);
     },
     true, kAAFClassID_CDCIDescriptor, 3},
    {"VornYUV",
     [](KA::Container* c, HJ::DigitalImageDescriptorIF** out) {
         HJ::VornYUVDescriptorIF* made = nullptr;
         const HRESULT hr = c->CreateVornYUVDescriptor({30000, 1001}, 1, &made);
         return AsImage(hr, made, out);
     },
     true, kAAFClassID_CDCIDescriptor, KA::kColorModelITU709},
    {"RGBA",
     [](KA::Container* c, HJ::DigitalImageDescriptorIF** out) {
         HJ::RGBADescriptorIF* made = nullptr;
         const HRESULT hr = c->CreateRGBADescriptor({30000, 1001}, 1, &made);
         return AsImage(hr, made, out);
     },
     false, kAAFClassID_RGBADescriptor, 0},
    {"S214 RGBA",
     [](KA::Container* c, HJ::DigitalImageDescriptorIF** out) {
         HJ::S214RGBADescriptorIF* made = nullptr;
         const HRESULT hr = c->CreateS214RGBADescriptor({30000, 1001}, 1, &made);
         return AsImage(hr, made, out);
     },
     false, KA::kS214RGBADescriptorClass, 0},
};

// An RGB picture's LUT identifier as the picture attributes carry it: four words.
constexpr LONG kLUTWords[4] = {0x4E6A1B20, 0x11D7C3A1, 0x60001F8B, 0x7E3D9A42};

TEST(AAFImageDescriptorFiles, EachKindIsSavedToMXFAndReadBack)
{
    for (const FactoryCase& kind : kFactories) {
        SCOPED_TRACE(kind.name);
        // Fresh storage for each kind lets every round use mob number 7 again. It is declared
        // outside the inner block because the reader opens it after the writer has gone.
        ComPtr<IAAFRawStorage> storage;
        ASSERT_EQ(AAFCreateRawStorageMemory(kAAFFileAccess_modify, storage.put()), S_OK);
        {
            // The writer lives in a block of its own, so that its container, descriptor and AAF
            // pointers are all let go before the same storage is opened for reading.
            auto writer = OpenContainerOn(storage.get(), 0);
            KA::Container* c = DescriptorsContainer(writer);
            HJ::DigitalImageDescriptorIF* made = nullptr;
            ASSERT_EQ(kind.make(c, &made), S_OK);
            HJ::IFPtr<KA::DigitalImageDescriptor> image(dynamic_cast<KA::DigitalImageDescriptor*>(made));
            made->Release();
            ASSERT_EQ(image->SetStoredView(1920, 1080), S_OK);
            ASSERT_EQ(image->SetFrameLayout(2), S_OK);
            ASSERT_EQ(image->SetAspectRatio(HJ::Rational{16, 9}), S_OK);
            const LONG lines[] = {21, 584};
            ASSERT_EQ(image->SetVideoLineMap(2, lines), S_OK);
            // This identifier is not what the picture itself would give: an uncompressed 10-bit
            // 1920x1080 colour-difference picture with layout 2 derives 2000. Reading 1235 back
            // therefore shows that a recorded identifier wins over the derivation.
            ASSERT_EQ(image->SetResolutionID(1235), S_OK);
            // The figure is 1920 x 1080 x 2 bytes, which fits in the 32 bits that the descriptor
            // can record.
            ASSERT_EQ(image->SetImageSize64(4147200), S_OK);
            ASSERT_EQ(image->SetContainerFormatAAFKLV(), S_OK);
            // The branch follows the object's real class. A VornYUV descriptor passes this cast
            // too, because its class derives from the CDCI one, so both are filled by the same
            // code.
            if (auto* cdci = dynamic_cast<KA::CDCIDescriptor*>(image.get())) {
                ASSERT_EQ(cdci->SetComponentWidth(10), S_OK);
                ASSERT_EQ(cdci->SetHorizontalSubsampling(2), S_OK);
                ASSERT_EQ(cdci->SetColorModel(kind.colourModel), S_OK);
            } else {
                auto* rgba = dynamic_cast<KA::RGBADescriptor*>(image.get());
                ASSERT_EQ(rgba->SetPixelLayout({{'R', 10}, {'G', 10}, {'B', 10}}), S_OK);
                ASSERT_EQ(rgba->SetReferenceLevels(kLUTWords), S_OK);
                ASSERT_EQ(rgba->SetLastMember(2), S_OK);
            }
            ComPtr<IUnknown> aaf;
            // A descriptor made by a factory belongs to no mob yet, and an AAF file saves only
            // objects reachable from its header. Attaching it to a file mob is what gets it
            // written, and the mob number 7 is how the reader finds it again.
            ASSERT_EQ(image->GetInternalObject(aaf.put()), S_OK);
            AddFileMobWith(HeaderOf(c).get(), DictionaryOfContainer(c).get(),
                           As<IAAFEssenceDescriptor>(aaf.get()).get(), 7, {30000, 1001});
            // Closing has to succeed before the storage is opened again, since the reader sees
            // only what has been written to it.
            ASSERT_EQ(c->Close(), S_OK);
        }
        auto reader = OpenContainerOn(storage.get(), 1);
        KA::Container* c = DescriptorsContainer(reader);
        // Rebuilds the ID under which the mob was added: number 7 in Data1, the same length byte,
        // and zeros elsewhere. A difference in any byte would make LookupMob fail.
        aafMobID_t id{};
        id.length = 0x13;
        id.material.Data1 = 7;
        ComPtr<IAAFMob> mob;
        ASSERT_EQ(HeaderOf(c)->LookupMob(id, mob.put()), S_OK);
        ComPtr<IAAFEssenceDescriptor> stored;
        ASSERT_EQ(As<IAAFSourceMob>(mob.get())->GetEssenceDescriptor(stored.put()), S_OK);
        // The class is asked of the stored AAF object before any wrapper is made. The VornYUV row
        // expects the plain CDCI class here, while the S214 row expects its vendor class.
        ComPtr<IAAFClassDef> classDef;
        ASSERT_EQ(As<IAAFObject>(stored.get())->GetDefinition(classDef.put()), S_OK);
        aafUID_t classID{};
        ASSERT_EQ(As<IAAFMetaDefinition>(classDef.get())->GetAUID(&classID), S_OK);
        EXPECT_TRUE(Same(classID, kind.readClass));

        HJ::DigitalImageDescriptorIF* wrapped = nullptr;
        // The wrapper is chosen from the stored object alone; the test does not say which kind it
        // wants. The casts further down then check that the choice fits the row.
        ASSERT_EQ(KA::WrapImageDescriptor(c, stored.get(), nullptr, &wrapped), S_OK);
        HJ::IFPtr<KA::DigitalImageDescriptor> image(dynamic_cast<KA::DigitalImageDescriptor*>(wrapped));
        wrapped->Release();
        LONG width = 0, height = 0, layout = 0, id32 = 0;
        EXPECT_EQ(image->GetStoredView(&width, &height), S_OK);
        EXPECT_EQ(width, 1920);
        EXPECT_EQ(height, 1080);
        EXPECT_EQ(image->GetFrameLayout(&layout), S_OK);
        EXPECT_EQ(layout, 2);
        ULONG lineCount = 0;
        EXPECT_EQ(image->GetVideoLineMapCount(&lineCount), S_OK);
        EXPECT_EQ(lineCount, 2u);
        EXPECT_EQ(image->GetResolutionID(&id32), S_OK);
        EXPECT_EQ(id32, 1235);
        LONGLONG size = 0;
        EXPECT_EQ(image->GetImageSize64(&size), S_OK);
        EXPECT_EQ(size, 4147200);
        HJ::Rational rate;
        EXPECT_EQ(image->GetSampleRate(&rate), S_OK);
        EXPECT_EQ(rate.numerator, 30000);
        EXPECT_EQ(rate.denominator, 1001);
        HJ::Rational aspect;
        EXPECT_EQ(image->GetAspectRatio(&aspect), S_OK);
        EXPECT_EQ(aspect.numerator, 16);
        if (kind.cdci) {
            auto* cdci = dynamic_cast<KA::CDCIDescriptor*>(image.get());
            ASSERT_NE(cdci, nullptr);
            LONG depth = 0, model = 0;
            EXPECT_EQ(cdci->GetComponentWidth(&depth), S_OK);
            EXPECT_EQ(depth, 10);
            EXPECT_EQ(cdci->GetColorModel(&model), S_OK);
            EXPECT_EQ(model, kind.colourModel);
        } else {
            auto* rgba = dynamic_cast<KA::RGBADescriptor*>(image.get());
            ASSERT_NE(rgba, nullptr);
            std::vector<std::pair<char, LONG>> layoutRead;
            EXPECT_EQ(rgba->GetPixelLayout(&layoutRead), S_OK);
            EXPECT_EQ(layoutRead, (std::vector<std::pair<char, LONG>>{{'R', 10}, {'G', 10}, {'B', 10}}));
            LONG words[4] = {};
            EXPECT_EQ(rgba->GetReferenceLevels(words), S_OK);
            EXPECT_TRUE(std::equal(std::begin(words), std::end(words), std::begin(kLUTWords)));
            LONG last = 0;
            EXPECT_EQ(rgba->GetLastMember(&last), S_OK);
            EXPECT_EQ(last, 2);
        }
    }
}

TEST_F(AAFImageDescriptor, S214DescriptorsAreRGBADescriptorsOfTheVendorClass)
{
    HJ::S214RGBADescriptorIF* made = nullptr;
    ASSERT_EQ(DescriptorsContainer(container)->CreateS214RGBADescriptor({25, 1}, 3, &made), S_OK);
    HJ::IFPtr<KA::S214RGBADescriptor> s214(dynamic_cast<KA::S214RGBADescriptor*>(made));
    made->Release();
    // The void pointer may be cast only to the interface that was asked for. With several
    // interfaces on one object, another type would give a wrong address.
    void* rgba = nullptr;
    ASSERT_EQ(s214->QueryInterface(HJ::IID_RGBADescriptorIF, &rgba), S_OK);
    static_cast<HJ::RGBADescriptorIF*>(rgba)->Release();
    ComPtr<IUnknown> aaf;
    ASSERT_EQ(s214->GetInternalObject(aaf.put()), S_OK);
    ComPtr<IAAFClassDef> classDef;
    ASSERT_EQ(As<IAAFObject>(aaf.get())->GetDefinition(classDef.put()), S_OK);
    aafUID_t classID{};
    ASSERT_EQ(As<IAAFMetaDefinition>(classDef.get())->GetAUID(&classID), S_OK);
    EXPECT_TRUE(Same(classID, kS214Class));
    LONGLONG length = 0;
    EXPECT_EQ(s214->GetLength(&length), S_OK);
    // The third factory argument is the descriptor's length. Using 3 instead of the usual 1 shows
    // that it is passed on.
    EXPECT_EQ(length, 3);
}

TEST(AAFImageDescriptorFiles, VendorPictureClassesAreRegisteredOnceUnderTheirParents)
{
    ComPtr<IAAFRawStorage> storage;
    ASSERT_EQ(AAFCreateRawStorageMemory(kAAFFileAccess_modify, storage.put()), S_OK);
    auto container = OpenContainerOn(storage.get(), 0);
    auto dictionary = DictionaryOfContainer(DescriptorsContainer(container));
    EXPECT_EQ(KA::RegisterS214RGBADescriptorClass(dictionary.get()), S_OK);
    EXPECT_EQ(KA::RegisterVornYUVDescriptorClass(dictionary.get()), S_OK);
    EXPECT_EQ(KA::RegisterVornYUVDescriptorClass(nullptr), E_POINTER);
    const std::pair<aafUID_t, aafUID_t> classes[] = {{kS214Class, kAAFClassID_RGBADescriptor},
                                                     {KA::kVornYUVDescriptorClass, kAAFClassID_CDCIDescriptor}};
    // GetParent gives the immediate parent, so this checks that each vendor class hangs directly
    // under its standard class and not further down or up the tree.
    for (const auto& [id, parent] : classes) {
        ComPtr<IAAFClassDef> classDef, parentDef;
        ASSERT_EQ(dictionary->LookupClassDef(id, classDef.put()), S_OK);
        ASSERT_EQ(classDef->GetParent(parentDef.put()), S_OK);
        aafUID_t parentID{};
        ASSERT_EQ(As<IAAFMetaDefinition>(parentDef.get())->GetAUID(&parentID), S_OK);
        EXPECT_TRUE(Same(parentID, parent));
    }
}

// The getters tell a recorded value from a default by their result: S_OK for recorded, S_FALSE for
// a default. Outputs start at an impossible value such as -5, so a getter that returned the right
// code without writing the default would be caught.
TEST_F(AAFImageDescriptor, AbsentPropertiesGiveTheirDefaults)
{
    auto cdci = CDCI();
    ASSERT_EQ(cdci->SetStoredView(720, 486), S_OK);
    aafUID_t compression{};
    EXPECT_EQ(cdci->GetCompression(&compression), S_FALSE);
    EXPECT_TRUE(Same(compression, KA::UncompressedCodingAUID()));
    // Uncompressed is expressed by the property being absent. Setting it therefore answers S_FALSE
    // and records nothing, and the getter goes on reporting a default.
    EXPECT_EQ(cdci->SetCompression(KA::UncompressedCodingAUID()), S_FALSE);
    EXPECT_EQ(cdci->GetCompression(&compression), S_FALSE);
    LONG value = -5;
    EXPECT_EQ(cdci->GetImageAlignmentFactor(&value), S_FALSE);
    EXPECT_EQ(value, 1);
    LONGLONG size = -5;
    EXPECT_EQ(cdci->GetImageSize64(&size), S_FALSE);
    EXPECT_EQ(size, 0);
    value = -5;
    EXPECT_EQ(cdci->GetFieldStartOffset(&value), S_FALSE);
    EXPECT_EQ(value, 0);
    value = -5;
    EXPECT_EQ(cdci->GetFirstFrameOffset(&value), S_FALSE);
    EXPECT_EQ(value, 0);
    value = -5;
    EXPECT_EQ(cdci->GetColorSiting(&value), S_FALSE);
    EXPECT_EQ(value, 0);
    value = -5;
    // Alpha transparency differs from its neighbours: the absent value reads as 0 with S_OK, so
    // the result does not tell whether it was recorded.
    EXPECT_EQ(cdci->GetAlphaTransparency(&value), S_OK);
    EXPECT_EQ(value, 0);
    ULONG level = 7;
    EXPECT_EQ(cdci->GetBlackReferenceLevel(&level), S_FALSE);
    EXPECT_EQ(level, 0u);
    // The white level and colour range defaults depend on the component width, so it must be set
    // first. At 10 bits the 8-bit figures are scaled by 4: white is 235 x 4 = 940, and the range
    // is 224 x 4 + 1 = 897.
    ASSERT_EQ(cdci->SetComponentWidth(10), S_OK);
    EXPECT_EQ(cdci->GetWhiteReferenceLevel(&level), S_FALSE);
    EXPECT_EQ(level, 940u);
    EXPECT_EQ(cdci->GetColorRange(&level), S_FALSE);
    EXPECT_EQ(level, 897u);
    std::int16_t padding = -5;
    // A zero that was set explicitly counts as recorded, hence S_OK here where an absent value
    // elsewhere gives S_FALSE.
    EXPECT_EQ(cdci->SetPaddingBits(0), S_OK);
    EXPECT_EQ(cdci->GetPaddingBits(&padding), S_OK);
    EXPECT_EQ(padding, 0);
    // No display or sampled view: the stored raster with zero offsets, as a fallback.
    LONG x = 9, y = 9, width = 0, height = 0;
    EXPECT_EQ(cdci->GetDisplayView(&x, &y, &width, &height), S_FALSE);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(width, 720);
    EXPECT_EQ(height, 486);
    // With a sampled view present, the display view falls back to it before the stored raster: the
    // height goes from 486 to 480 and the vertical offset becomes 8. The result stays S_FALSE
    // because no display view has been recorded.
    ASSERT_EQ(cdci->SetSampledView(0, 8, 720, 480), S_OK);
    EXPECT_EQ(cdci->GetDisplayView(&x, &y, &width, &height), S_FALSE);
    EXPECT_EQ(y, 8);
    EXPECT_EQ(height, 480);

    auto rgba = RGBA();
    // The LUT variable starts out non-zero so that the nil identifier read below is known to have
    // been written by the getter.
    aafUID_t lut{1, 2, 3, {4}};
    EXPECT_EQ(rgba->SetLUT(aafUID_t{}), S_OK);
    EXPECT_EQ(rgba->GetLUT(&lut), S_OK);
    EXPECT_TRUE(Same(lut, aafUID_t{}));
    EXPECT_EQ(cdci->GetImageSize64(nullptr), E_POINTER);
}

TEST_F(AAFImageDescriptor, LineMapAndImageSizeLimits)
{
    auto cdci = CDCI();
    // A single entry is kept as one and not filled up to a pair, so the count must be 1.
    const LONG one[] = {21};
    ASSERT_EQ(cdci->SetVideoLineMap(1, one), S_OK);
    ULONG count = 0;
    EXPECT_EQ(cdci->GetVideoLineMapCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    // An image size of more than 32 bits cannot be recorded: refused, not cut.
    EXPECT_EQ(cdci->SetImageSize64((LONGLONG{1} << 32) + 5), E_INVALIDARG);
    // Cut to 32 bits, the refused size would have been 5. S_FALSE shows that neither 5 nor
    // anything else was recorded by the failed call.
    LONGLONG size = 0;
    EXPECT_EQ(cdci->GetImageSize64(&size), S_FALSE);
}

// The writer values carry the compression AUID that the identifier, kind and NTSC
// mark choose; writing them back records it (uncompressed stays absent).
TEST_F(AAFImageDescriptor, WriterValuesRecordTheCompressionOfTheIdentifier)
{
    // The written member is expected twice: from SetWriterValues, and from GetCompression
    // afterwards. S_FALSE in both places means that the property stayed absent.
    struct WriterCase {
        LONG kind;
        ULONG id;
        BOOL ntsc;
        aafUID_t expected;
        HRESULT written;
    };
    // Identifier 75 appears twice to show the NTSC mark at work: the labels differ only in their
    // last byte, 04 without it and 03 with it. For 2529 the uncompressed AUID comes out, so
    // nothing is recorded.
    const WriterCase cases[] = {
        {2, 75, FALSE, AUIDOfLabelTail({0x04, 0x01, 0x01, 0x01, 0x0E, 0x04, 0x02, 0x01, 0x02, 0x01, 0x01, 0x04}), S_OK},
        {2, 75, TRUE, AUIDOfLabelTail({0x04, 0x01, 0x01, 0x01, 0x0E, 0x04, 0x02, 0x01, 0x02, 0x01, 0x01, 0x03}), S_OK},
        {2, 2529, FALSE, KA::UncompressedCodingAUID(), S_FALSE},
        {0, 170, FALSE, KA::CompressionFromVideoCompressionID(0, 170, false), S_OK},
    };
    for (const WriterCase& c : cases) {
        // A new descriptor for each row keeps a compression recorded by one row from being read in
        // the next, which matters for the row that records none.
        auto cdci = CDCI();
        LONG values[4] = {};
        ASSERT_EQ(cdci->ComputeWriterValues(c.kind, c.id, c.ntsc, values), S_OK) << c.id;
        EXPECT_EQ(cdci->SetWriterValues(values), c.written) << c.id;
        aafUID_t recorded{};
        EXPECT_EQ(cdci->GetCompression(&recorded), c.written) << c.id;
        EXPECT_TRUE(Same(recorded, c.expected)) << c.id;
    }
    auto cdci = CDCI();
    EXPECT_EQ(cdci->ComputeWriterValues(2, 75, FALSE, nullptr), E_POINTER);
    EXPECT_EQ(cdci->SetWriterValues(nullptr), E_POINTER);
}

TEST_F(AAFImageDescriptor, CompressionIDIsTheResolutionID)
{
    auto cdci = CDCI();
    // Both names reach the same recorded number, so a value written through one setter can be read
    // through the other getter.
    ASSERT_EQ(cdci->SetCompressionID(2003), S_OK);
    LONG id = 0;
    EXPECT_EQ(cdci->GetResolutionID(&id), S_OK);
    EXPECT_EQ(id, 2003);
}

// A compressed picture reads back the identifier it was written with; an
// uncompressed one has none (the reader keeps its uncompressed default); a
// compressed one whose identifier cannot be told is a failure, never a picture
// taken for uncompressed.
TEST_F(AAFImageDescriptor, CompressionIDOfCompressedPicturesOnly)
{
    struct Case {
        const char* name;
        ULONG recorded;   // 0: no resolution ID written
        ULONG coding;     // the identifier whose compression label is written; 0: none
        HRESULT result;
        ULONG id;
    };
    // The row with 2003 recorded but no coding label shows which of the two decides: without a
    // compression label the picture is uncompressed, and the recorded number is not given out as a
    // compression ID.
    const Case cases[] = {
        {"HD 1080 10-bit", 1235, 1235, S_OK, 1235},
        {"HD 1080 8-bit", 1237, 1237, S_OK, 1237},
        {"HD 720 10-bit", 1250, 1250, S_OK, 1250},
        {"HD 720 8-bit", 1251, 1251, S_OK, 1251},
        {"uncompressed, identifier recorded", 2003, 0, KA::kPropertyNotPresent, 0},
        {"uncompressed", 0, 0, KA::kPropertyNotPresent, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto cdci = CDCI();
        // All rows share a 1280x720 raster, the 1080 ones too. They still return 1235 and 1237, so
        // a recorded identifier is not checked against or replaced by one for the raster.
        ASSERT_EQ(cdci->SetStoredView(1280, 720), S_OK);
        if (c.coding != 0) {
            LONG values[4] = {};
            ASSERT_EQ(cdci->ComputeWriterValues(2, c.coding, FALSE, values), S_OK);
            ASSERT_EQ(cdci->SetWriterValues(values), S_OK);
        }
        if (c.recorded != 0) {
            ASSERT_EQ(cdci->SetCompressionID(c.recorded), S_OK);
        }
        ULONG id = 0;
        EXPECT_EQ(cdci->GetCompressionID(&id), c.result);
        // The output is compared on failing rows as well: it must be 0 when the picture has no
        // compression ID.
        EXPECT_EQ(id, c.id);
    }
    // A coding label the resolution table does not know, with no identifier recorded.
    auto unknown = CDCI();
    ASSERT_EQ(unknown->SetStoredView(1920, 1080), S_OK);
    ASSERT_EQ(unknown->SetCompression(AUIDOfLabelTail(
                  {0x04, 0x01, 0x01, 0x01, 0x04, 0x01, 0x02, 0x02, 0x02, 0x7F, 0x06, 0x00})),
              S_OK);
    ULONG id = 0;
    EXPECT_TRUE(FAILED(unknown->GetCompressionID(&id)));
    // The reader takes kPropertyNotPresent to mean uncompressed, so this failure must carry some
    // other code. Otherwise compressed data would be handled as plain pixels.
    EXPECT_NE(unknown->GetCompressionID(&id), KA::kPropertyNotPresent);
    EXPECT_EQ(unknown->GetCompressionID(nullptr), E_POINTER);
}

// Field dominance keeps a dominant field only; frame padding is kept in whole bytes.
TEST_F(AAFImageDescriptor, FieldDominanceAndFramePadding)
{
    auto cdci = CDCI();
    LONG value = 7;
    EXPECT_EQ(cdci->GetFramePadding(&value), S_FALSE);
    EXPECT_EQ(value, 0);
    EXPECT_NE(cdci->GetFieldDominance(&value), S_OK) << "no dominance recorded yet";
    // Value 3 is accepted, yet the getter still finds nothing afterwards. Callers cannot conclude
    // from S_OK that a dominance was stored; 2 is stored, and 4 is refused.
    ASSERT_EQ(cdci->SetFieldDominance(3), S_OK) << "progressive pictures record none";
    EXPECT_NE(cdci->GetFieldDominance(&value), S_OK);
    ASSERT_EQ(cdci->SetFieldDominance(2), S_OK);
    EXPECT_EQ(cdci->GetFieldDominance(&value), S_OK);
    EXPECT_EQ(value, 2);
    EXPECT_EQ(cdci->SetFieldDominance(4), E_INVALIDARG);

    // Padding follows the picture: an end offset in bytes, and a start offset of 0.
    LONG lead = 7;
    EXPECT_EQ(cdci->GetFrameLead(&lead), S_OK);
    EXPECT_EQ(lead, 0) << "no padding recorded";
    // Padding is given in bits and stored in bytes: 64 / 8 = 8 in the end offset. That is why 12
    // is refused below, as it leaves 4 bits over, and -8 is refused for its sign although it is a
    // whole byte.
    ASSERT_EQ(cdci->SetFramePadding(64), S_OK);
    EXPECT_EQ(cdci->GetFramePadding(&value), S_OK);
    EXPECT_EQ(value, 64);
    std::uint32_t bytes = 0;
    EXPECT_EQ(cdci->GetUInt32Property(KA::kFieldEndOffsetProperty, &bytes), S_OK);
    EXPECT_EQ(bytes, 8u);
    // The start offset now reads as S_OK and no longer as a default, because setting the padding
    // records the 0 as well. This explicit 0 keeps the end offset from being taken for a lead.
    EXPECT_EQ(cdci->GetFieldStartOffset(&value), S_OK);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(cdci->GetFrameLead(&lead), S_OK);
    EXPECT_EQ(lead, 0);
    EXPECT_EQ(cdci->SetFramePadding(12), E_INVALIDARG) << "a part of a byte";
    EXPECT_EQ(cdci->SetFramePadding(-8), E_INVALIDARG);
    EXPECT_EQ(cdci->GetFramePadding(nullptr), E_POINTER);

    // Files of ours written before gave a lead only as an end offset, in eighths of its size.
    auto earlier = CDCI();
    // Only the end offset is written here, with no start offset beside it, which is the older
    // form. It reads as a lead of 448 x 8 = 3584.
    ASSERT_EQ(earlier->SetUInt32Property(KA::kFieldEndOffsetProperty, 448), S_OK);
    EXPECT_EQ(earlier->GetFrameLead(&lead), S_OK);
    EXPECT_EQ(lead, 3584);
}

// The interchange pixel record's colour-difference members land in the CDCI
// properties: layout code as colour model, black, white and colour range.
TEST_F(AAFImageDescriptor, ColourDifferenceMembersAreTheReferenceLevels)
{
    auto cdci = CDCI();
    ASSERT_EQ(cdci->SetComponentWidth(10), S_OK);
    ASSERT_EQ(cdci->SetLayoutCode(KA::kColorModelITU709), S_OK);
    ASSERT_EQ(cdci->SetAlphaSampleWidth(64), S_OK);
    // The order is white level, then colour range, both as in the 10-bit defaults. The getter
    // below returns them in the same order.
    ASSERT_EQ(cdci->SetFurtherValues(940, 897), S_OK);
    EXPECT_EQ(cdci->SetResetValues(0, 0), S_OK);
    // The CDCI descriptor has no place for the reset values, so only zeros are accepted; anything
    // else is refused and not silently dropped.
    EXPECT_EQ(cdci->SetResetValues(1, 0), E_INVALIDARG);
    EXPECT_EQ(cdci->SetCodingValues(9216000, 0), S_FALSE) << "the container keeps the essence size";
    LONG layout = 0, black = 0, white = 0, range = 0;
    EXPECT_EQ(cdci->GetLayoutCode(&layout), S_OK);
    EXPECT_EQ(layout, KA::kColorModelITU709);
    EXPECT_EQ(cdci->GetAlphaSampleWidth(&black), S_OK);
    EXPECT_EQ(black, 64);
    EXPECT_EQ(cdci->GetFurtherValues(&white, &range), S_OK);
    EXPECT_EQ(white, 940);
    EXPECT_EQ(range, 897);
    ULONG level = 0;
    // The level set as an alpha sample width is read once more under its other name, which proves
    // that the two share one property.
    EXPECT_EQ(cdci->GetBlackReferenceLevel(&level), S_OK);
    EXPECT_EQ(level, 64u);
}

// The picture and what its derivation should give. The id counts for S_OK and also for E_NOTIMPL,
// where a fallback identifier is still handed out.
struct CDCICase {
    const char* name;
    LONG width, height, depth, layout;
    std::vector<std::uint8_t> label; // bytes 4 to 15; empty: uncompressed
    HJ::Rational rate;
    HRESULT result;
    LONG id;
};

TEST_F(AAFImageDescriptor, CDCIResolutionIDsFromThePicture)
{
    // The rows change one input at a time. Layout 2 or 1 separates 2000 from 2003, a depth of 12
    // gives E_NOTIMPL with 170, and the same label gives 2401 at 30000/1001 but E_UNEXPECTED at
    // 24. An unknown label fails and does not fall back to an uncompressed identifier.
    const CDCICase cases[] = {
        {"1080 10-bit fields", 1920, 1080, 10, 2, {}, {25, 1}, S_OK, 2000},
        {"1080 10-bit progressive", 1920, 1080, 10, 1, {}, {25, 1}, S_OK, 2003},
        {"1080 12-bit", 1920, 1080, 12, 2, {}, {25, 1}, E_NOTIMPL, 170},
        {"720x486", 720, 486, 8, 2, {}, {30000, 1001}, S_OK, 170},
        {"...02.02.02.06.00 at 29.97",
         1920,
         1080,
         8,
         2,
         {0x04, 0x01, 0x01, 0x01, 0x04, 0x01, 0x02, 0x02, 0x02, 0x02, 0x06, 0x00},
         {30000, 1001},
         S_OK,
         2401},
        {"...02.02.02.06.00 at 24",
         1920,
         1080,
         8,
         2,
         {0x04, 0x01, 0x01, 0x01, 0x04, 0x01, 0x02, 0x02, 0x02, 0x02, 0x06, 0x00},
         {24, 1},
         E_UNEXPECTED,
         0},
        {"unknown label",
         1920,
         1080,
         8,
         2,
         {0x04, 0x01, 0x01, 0x01, 0x04, 0x01, 0x02, 0x02, 0x02, 0x7F, 0x06, 0x00},
         {25, 1},
         E_FAIL,
         0},
    };
    for (const CDCICase& c : cases) {
        SCOPED_TRACE(c.name);
        auto cdci = CDCI(c.rate);
        ASSERT_EQ(cdci->SetStoredView(c.width, c.height), S_OK);
        ASSERT_EQ(cdci->SetComponentWidth(c.depth), S_OK);
        ASSERT_EQ(cdci->SetFrameLayout(c.layout), S_OK);
        if (!c.label.empty()) {
            ASSERT_EQ(cdci->SetCompression(AUIDOfLabelTail(c.label)), S_OK);
        }
        LONG id = 0;
        EXPECT_EQ(cdci->GetResolutionID(&id), c.result);
        // For the other failures the output is not compared, so the 0 in those rows promises
        // nothing about what the getter leaves there.
        if (c.result == S_OK || c.result == E_NOTIMPL) {
            EXPECT_EQ(id, c.id);
        }
    }
}

TEST_F(AAFImageDescriptor, RecordedRGBAIdentifiersAndRasterCorrections)
{
    auto rgba = RGBA();
    ASSERT_EQ(rgba->SetStoredView(1920, 1080), S_OK);
    // On this 1920x1080 RGB picture the recorded 171 comes back as 173, so what a caller reads is
    // not always the number that was set.
    ASSERT_EQ(rgba->SetResolutionID(171), S_OK);
    LONG id = 0;
    EXPECT_EQ(rgba->GetResolutionID(&id), S_OK);
    EXPECT_EQ(id, 173);

    // With no identifier recorded, it is derived from raster, layout and pixel layout: 1920x1080,
    // layout 1 and three 10-bit components give 2503.
    auto uncompressed = RGBA();
    ASSERT_EQ(uncompressed->SetStoredView(1920, 1080), S_OK);
    ASSERT_EQ(uncompressed->SetFrameLayout(1), S_OK);
    ASSERT_EQ(uncompressed->SetPixelLayout({{'R', 10}, {'G', 10}, {'B', 10}}), S_OK);
    EXPECT_EQ(uncompressed->GetResolutionID(&id), S_OK);
    EXPECT_EQ(id, 2503);

    auto cdci = CDCI();
    ASSERT_EQ(cdci->SetStoredView(1920, 1080), S_OK);
    // The two widths are set differently on purpose. With 2401 recorded they come back exchanged:
    // the stored view reads 1280 and the sampled view 1920.
    ASSERT_EQ(cdci->SetSampledView(0, 0, 1280, 1080), S_OK);
    ASSERT_EQ(cdci->SetResolutionID(2401), S_OK);
    LONG width = 0, height = 0, x = 0, y = 0;
    EXPECT_EQ(cdci->GetStoredView(&width, &height), S_OK);
    EXPECT_EQ(width, 1280);
    EXPECT_EQ(cdci->GetSampledView(&x, &y, &width, &height), S_OK);
    EXPECT_EQ(width, 1920);
    // 2401 pictures are 10-bit although the descriptor records 8.
    ASSERT_EQ(cdci->SetComponentWidth(8), S_OK);
    ASSERT_EQ(
        cdci->SetCompression(AUIDOfLabelTail({0x04, 0x01, 0x01, 0x01, 0x04, 0x01, 0x02, 0x02, 0x02, 0x02, 0x05, 0x00})),
        S_OK);
    LONG depth = 0;
    EXPECT_EQ(cdci->GetComponentWidth(&depth), S_OK);
    EXPECT_EQ(depth, 10);
}

TEST_F(AAFImageDescriptor, ColourModels)
{
    auto vendor = CDCI();
    ASSERT_EQ(vendor->SetColorModel(3), S_OK);
    LONG model = 0;
    EXPECT_EQ(vendor->GetColorModel(&model), S_OK);
    EXPECT_EQ(model, 3);

    // Without a recorded model, a high-definition display raster means BT.709.
    auto hd = CDCI();
    ASSERT_EQ(hd->SetStoredView(1920, 1080), S_OK);
    // The display view is set as well as the stored one, because the fallback looks at the display
    // raster.
    ASSERT_EQ(hd->SetDisplayView(0, 0, 1920, 1080), S_OK);
    EXPECT_EQ(hd->GetColorModel(&model), S_OK);
    EXPECT_EQ(model, KA::kColorModelITU709);

    // BT.601 and BT.709 are the coding equations; no vendor model is written for them.
    for (const LONG code : {KA::kColorModelITU601, KA::kColorModelITU709}) {
        auto coded = CDCI();
        // The standard-definition raster matters for the BT.709 round: the high-definition
        // fallback cannot supply the answer, so it must come from the recorded coding equations.
        ASSERT_EQ(coded->SetStoredView(720, 576), S_OK);
        ASSERT_EQ(coded->SetColorModel(code), S_OK) << code;
        EXPECT_EQ(coded->GetColorModel(&model), S_OK);
        EXPECT_EQ(model, code);
        std::int32_t vendor = 0;
        // The vendor property must stay absent, as reading BT.601 or BT.709 back through
        // GetColorModel alone would not show where the value was kept.
        EXPECT_NE(coded->GetInt32Property(KA::kColorModelProperty, &vendor), S_OK) << code;
    }

    // Coding equations other than BT.601 and BT.709 read as BT.601.
    auto other = CDCI();
    ComPtr<IUnknown> aaf;
    // The value is set on the AAF object underneath the wrapper, to plant coding equations other
    // than the two that the colour-model codes stand for. Type and property definitions come from
    // the object's own dictionary and class, since AAF definitions belong to one file.
    ASSERT_EQ(other->GetInternalObject(aaf.put()), S_OK);
    auto object = As<IAAFObject>(aaf.get());
    ComPtr<IAAFDictionary> dictionary;
    ASSERT_EQ(object->GetDictionary(dictionary.put()), S_OK);
    ComPtr<IAAFTypeDef> type;
    ASSERT_EQ(dictionary->LookupTypeDef(KA::kCodingEquationsType, type.put()), S_OK);
    ComPtr<IAAFPropertyValue> value;
    ASSERT_EQ(As<IAAFTypeDefExtEnum>(type.get())->CreateValueFromName(u"CodingEquations_SMPTE240M", value.put()), S_OK);
    ComPtr<IAAFClassDef> classDef;
    ASSERT_EQ(object->GetDefinition(classDef.put()), S_OK);
    ComPtr<IAAFPropertyDef> property;
    ASSERT_EQ(classDef->LookupPropertyDef(KA::kCodingEquationsProperty, property.put()), S_OK);
    ASSERT_EQ(object->SetPropertyValue(property.get(), value.get()), S_OK);
    // The variable still holds a code from the loop above, so it is cleared before the fallback is
    // checked.
    model = 0;
    EXPECT_EQ(other->GetColorModel(&model), S_OK);
    EXPECT_EQ(model, KA::kColorModelITU601);
}

// An RGB picture's reference words are its LUT identifier and its last member is
// its scanning direction; the nil LUT and direction 0 record nothing, and
// absent values leave the caller's.
TEST_F(AAFImageDescriptor, RGBAReferenceLevelsAreTheLUTAndTheLastMemberTheScanningDirection)
{
    struct LevelCase {
        const char* name;
        LONG words[4];
        LONG lastMember;
        bool lutRecorded;
        LONG lastRead; // read into a caller value of 9
    };
    // The negative row checks that sign bits survive the trip through the identifier. The lowest
    // value is written as a subtraction because the literal 0x80000000 is unsigned and would not
    // be allowed in this braced list.
    const LevelCase cases[] = {
        {"a LUT, rows from the bottom", {kLUTWords[0], kLUTWords[1], kLUTWords[2], kLUTWords[3]}, 2, true, 2},
        {"negative words", {-1, -2, 0x7FFFFFFF, -0x7FFFFFFF - 1}, 4, true, 4},
        {"nothing recorded", {0, 0, 0, 0}, 0, false, 9},
    };
    for (const LevelCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto rgba = RGBA();
        ASSERT_EQ(rgba->SetReferenceLevels(c.words), S_OK);
        ASSERT_EQ(rgba->SetLastMember(c.lastMember), S_OK);
        // Reference words behave differently from the last member when nothing is recorded: they
        // are overwritten with zeros, so the 5s must be gone in every row.
        LONG words[4] = {5, 5, 5, 5};
        EXPECT_EQ(rgba->GetReferenceLevels(words), S_OK);
        EXPECT_TRUE(std::equal(std::begin(words), std::end(words), std::begin(c.words)));
        aafUID_t lut{};
        // Reading the property directly separates a LUT that was recorded from one that is absent,
        // which the S_OK and zero words from GetReferenceLevels cannot do.
        EXPECT_EQ(rgba->GetAUIDProperty(KA::kLUTProperty, &lut), c.lutRecorded ? S_OK : S_FALSE);
        LONG last = 9;
        // The result is S_OK even when no direction is recorded and the caller's 9 is left alone,
        // so callers have to give the variable a sensible value first.
        EXPECT_EQ(rgba->GetLastMember(&last), S_OK);
        EXPECT_EQ(last, c.lastRead);
    }
    auto rgba = RGBA();
    EXPECT_EQ(rgba->SetReferenceLevels(nullptr), E_POINTER);
    EXPECT_EQ(rgba->GetReferenceLevels(nullptr), E_POINTER);
    EXPECT_EQ(rgba->GetLastMember(nullptr), E_POINTER);
    EXPECT_TRUE(FAILED(rgba->SetLastMember(8))) << "no such scanning direction";
}

TEST_F(AAFImageDescriptor, WrongObjectsAreRefused)
{
    HJ::CDCIDescriptorIF* made = nullptr;
    // CreateInstance gives a wrapper with no AAF object behind it. Both calls to
    // InitializeDescriptor fail, first for a null object and then for an RGBA object that lacks
    // the CDCI interface.
    ASSERT_EQ(KA::CDCIDescriptor::CreateInstance(HJ::IID_CDCIDescriptorIF, reinterpret_cast<void**>(&made)), S_OK);
    HJ::IFPtr<KA::CDCIDescriptor> cdci(dynamic_cast<KA::CDCIDescriptor*>(made));
    made->Release();
    EXPECT_EQ(cdci->InitializeDescriptor(nullptr, nullptr, container.get()), E_POINTER);
    auto rgba = RGBA();
    ComPtr<IUnknown> aaf;
    ASSERT_EQ(rgba->GetInternalObject(aaf.put()), S_OK);
    EXPECT_EQ(cdci->InitializeDescriptor(aaf.get(), nullptr, container.get()), E_NOINTERFACE);
    // The bogus start value proves that the failing factory sets its output to null.
    HJ::CDCIDescriptorIF* none = reinterpret_cast<HJ::CDCIDescriptorIF*>(1);
    // A factory of a container that is not open makes nothing.
    HJ::ContainerIF* fresh = nullptr;
    ASSERT_EQ(KA::Container::CreateInstance(HJ::IID_ContainerIF, reinterpret_cast<void**>(&fresh)), S_OK);
    EXPECT_EQ(dynamic_cast<KA::Container*>(fresh)->CreateCDCIDescriptor({25, 1}, 1, &none), E_FAIL);
    EXPECT_EQ(none, nullptr);
    fresh->Release();
}

} // namespace
