// One-frame picture files written through the picture descriptors (colour
// difference, RGBA, and the vendor 16-bit RGBA class): independent readers
// take them as OP-Atom pictures of their size, rate and colour, and the AAF
// layer reopens them with the descriptor that was written.
#include "file_raw_storage.h"

#include "tessel/aaf/image_descriptors.h"

#include <tovaline_testing/aaf_chain_file.h>

#include <functional>

namespace {

using namespace tovaline_test::chain_file;
using aaftest::FileRawStorage;

struct PictureCase {
    const char* name;
    LONG width, height;
    HJ::Rational rate;
    LONG frameBytes;
    // Makes the descriptor; its geometry is then filled from the case.
    std::function<HRESULT(HJ::ContainerIF*, HJ::Rational, HJ::IFPtr<HJ::DigitalImageDescriptorIF>*)> make;
    // Sets what belongs to the descriptor's class.
    std::function<HRESULT(HJ::DigitalImageDescriptorIF*)> fill;
    std::vector<std::string> ffprobe;   // lines of `ffprobe -show_entries stream=...`
    std::vector<std::string> mediainfo; // fragments of `mediainfo --Full`
    // Checks the reopened descriptor.
    std::function<void(HJ::DigitalImageDescriptorIF*)> check;
};

template <typename I> HRESULT AsImage(HRESULT hr, I* made, HJ::IFPtr<HJ::DigitalImageDescriptorIF>* out)
{
    if (FAILED(hr))
        return hr;
    HJ::DigitalImageDescriptorIF* image = nullptr;
    hr = made->QueryInterface(HJ::IID_DigitalImageDescriptorIF, reinterpret_cast<void**>(&image));
    made->Release();
    if (SUCCEEDED(hr))
        *out = Take(image);
    return hr;
}

// A maker of the descriptors of one class, through the container's `create`.
template <typename I> auto MakerOf(HRESULT (HJ::ContainerIF::*create)(HJ::Rational, LONGLONG, I**))
{
    return [create](HJ::ContainerIF* c, HJ::Rational rate, HJ::IFPtr<HJ::DigitalImageDescriptorIF>* out) {
        I* made = nullptr;
        const HRESULT hr = (c->*create)(rate, 1, &made);
        return AsImage(hr, made, out);
    };
}

// The geometry every case shares: progressive full frames of the given raster.
HRESULT FillGeometry(HJ::DigitalImageDescriptorIF* d, LONG width, LONG height, LONG frameBytes)
{
    const LONG lines[2] = {42, 0};
    HRESULT hr = S_OK;
    if (FAILED(hr = d->SetStoredView(width, height)) || FAILED(hr = d->SetSampledView(0, 0, width, height)) ||
        FAILED(hr = d->SetDisplayView(0, 0, width, height)) || FAILED(hr = d->SetFrameLayout(0)) ||
        FAILED(hr = d->SetVideoLineMap(2, lines)) || FAILED(hr = d->SetAspectRatio(HJ::Rational{16, 9})) ||
        FAILED(hr = d->SetContainerFormatAAFKLV()))
        return hr;
    return dynamic_cast<KA::DigitalImageDescriptor*>(d)->SetFrameSampleSize(frameBytes);
}

template <typename I> HJ::IFPtr<I> Query(HJ::DigitalImageDescriptorIF* d, const GUID& iid)
{
    I* out = nullptr;
    EXPECT_EQ(d->QueryInterface(iid, reinterpret_cast<void**>(&out)), S_OK);
    return Take(out);
}

const std::vector<std::pair<char, LONG>> kRGBA8 = {{'R', 8}, {'G', 8}, {'B', 8}, {'A', 8}, {'\0', 0}};
const std::vector<std::pair<char, LONG>> kRGB16 = {{'R', 16}, {'G', 16}, {'B', 16}, {'\0', 0}};

// An RGBA descriptor set to `layout`, which closes with its zero pair.
std::function<HRESULT(HJ::DigitalImageDescriptorIF*)> LayoutFill(const std::vector<std::pair<char, LONG>>& layout)
{
    return [layout](HJ::DigitalImageDescriptorIF* d) {
        return dynamic_cast<KA::RGBADescriptor*>(d)->SetPixelLayout(layout);
    };
}

// The reopened RGBA descriptor lists `layout` without its closing pair.
std::function<void(HJ::DigitalImageDescriptorIF*)> LayoutCheck(const std::vector<std::pair<char, LONG>>& layout)
{
    return [layout](HJ::DigitalImageDescriptorIF* d) {
        auto rgba = Query<HJ::RGBADescriptorIF>(d, HJ::IID_RGBADescriptorIF);
        ASSERT_TRUE(rgba);
        std::vector<std::pair<char, LONG>> read;
        EXPECT_EQ(rgba->GetPixelLayout(&read), S_OK);
        EXPECT_EQ(read, (std::vector<std::pair<char, LONG>>(layout.begin(), layout.end() - 1)));
    };
}

std::vector<PictureCase> Cases()
{
    return {
        {"CDCI 8-bit 4:2:2 BT.709",
         1280,
         720,
         {25, 1},
         1280 * 720 * 2,
         MakerOf(&HJ::ContainerIF::CreateCDCIDescriptor),
         [](HJ::DigitalImageDescriptorIF* d) {
             auto* cdci = dynamic_cast<KA::CDCIDescriptor*>(d);
             HRESULT hr = S_OK;
             if (FAILED(hr = cdci->SetComponentWidth(8)) || FAILED(hr = cdci->SetHorizontalSubsampling(2)) ||
                 FAILED(hr = cdci->SetVerticalSubsampling(1)))
                 return hr;
             return cdci->SetColorModel(KA::kColorModelITU709);
         },
         {"codec_name=rawvideo", "width=1280", "height=720", "r_frame_rate=25/1", "nb_read_packets=1",
          "pix_fmt=uyvy422", "color_space=bt709"},
         {"OP-Atom", "Width                                    : 1280", "Height                                   : 720",
          "Frame rate                               : 25.000", "Color space                              : YUV",
          "Matrix coefficients                      : BT.709"},
         [](HJ::DigitalImageDescriptorIF* d) {
             auto cdci = Query<HJ::CDCIDescriptorIF>(d, HJ::IID_CDCIDescriptorIF);
             ASSERT_TRUE(cdci);
             LONG model = 0;
             EXPECT_EQ(dynamic_cast<KA::CDCIDescriptor*>(cdci.get())->GetColorModel(&model), S_OK);
             EXPECT_EQ(model, KA::kColorModelITU709);
         }},
        {"RGBA 8-bit",
         640,
         360,
         {24, 1},
         640 * 360 * 4,
         MakerOf(&HJ::ContainerIF::CreateRGBADescriptor),
         LayoutFill(kRGBA8),
         {"codec_name=rawvideo", "width=640", "height=360", "r_frame_rate=24/1", "nb_read_packets=1",
          "pix_fmt=rgba"},
         {"OP-Atom", "Width                                    : 640", "Height                                   : 360",
          "Frame rate                               : 24.000", "Color space                              : RGB"},
         LayoutCheck(kRGBA8)},
        {"vendor RGBA 16-bit",
         640,
         360,
         {30000, 1001},
         640 * 360 * 6,
         MakerOf(&HJ::ContainerIF::CreateS214RGBADescriptor),
         LayoutFill(kRGB16),
         {"codec_name=rawvideo", "width=640", "height=360", "r_frame_rate=30000/1001", "nb_read_packets=1",
          "pix_fmt=rgb48be"},
         {"OP-Atom", "Width                                    : 640", "Height                                   : 360",
          "Frame rate                               : 29.970", "Color space                              : RGB"},
         LayoutCheck(kRGB16)},
    };
}

class AAFPictureFiles : public ::testing::Test {
protected:
    void SetUp() override { folder = tovaline_test::MakeTempFolder("aaf-picture"); }
    void TearDown() override { std::filesystem::remove_all(folder); }

    // The descriptor's file mob, a master mob that refers to it and one frame of essence.
    HRESULT Write(const PictureCase& p, const std::string& path)
    {
        ComPtr<IAAFRandomRawStorage> storage;
        storage.attach(FileRawStorage::Create(path, true));
        if (!storage)
            return E_FAIL;
        auto c = NewContainerOn(storage.get(), 0);
        HJ::IFPtr<HJ::DigitalImageDescriptorIF> descriptor;
        HRESULT hr = p.make(c.get(), p.rate, &descriptor);
        if (FAILED(hr) || FAILED(hr = FillGeometry(descriptor.get(), p.width, p.height, p.frameBytes)) ||
            FAILED(hr = p.fill(descriptor.get())))
            return hr;
        auto file = Query<HJ::FileDescriptorIF>(descriptor.get(), HJ::IID_FileDescriptorIF);
        HJ::FileMobIF* rawFile = nullptr;
        if (FAILED(hr = c->CreateFileMob(file.get(), &rawFile)))
            return hr;
        auto fileMob = Take(rawFile);
        EXPECT_EQ(fileMob->SetMobID(kFileID), S_OK);
        AddClipSlot(c.get(), fileMob.get(), p.rate, 0, 1, 1, HJ::SourcePosition{});
        HJ::MasterMobIF* rawMaster = nullptr;
        if (FAILED(hr = c->CreateMasterMob(&rawMaster)))
            return hr;
        auto master = Take(rawMaster);
        EXPECT_EQ(master->SetName(L"picture"), S_OK);
        EXPECT_EQ(master->SetMobID(kMasterID), S_OK);
        AddClipSlot(c.get(), master.get(), p.rate, 0, 1, 1,
                    HJ::SourcePosition{kFileID, 1, HJ::TimeCode(p.rate, false, 0, 0, 0, 0)});
        if (FAILED(hr = c->SetMasterMob(master)) || FAILED(hr = c->SetEssenceFileMob(fileMob)))
            return hr;
        ULONG labels[8];
        WordsOf(kContainerLabel, labels);
        WordsOf(kElementKey, labels + 4);
        ULONGLONG offset = 0;
        if (FAILED(hr = c->SetEssenceLabels(labels)) || FAILED(hr = c->GetEssenceOffset(&offset)))
            return hr;
        std::vector<std::uint8_t> frame(static_cast<std::size_t>(p.frameBytes));
        for (std::size_t i = 0; i < frame.size(); ++i)
            frame[i] = static_cast<std::uint8_t>(i * 13 + 5);
        aafUInt32 written = 0;
        if (FAILED(hr = storage->WriteAt(offset, frame.data(), static_cast<aafUInt32>(frame.size()), &written)))
            return hr;
        BYTE record[32] = {};
        for (int k = 0; k < 8; ++k)
            record[k] = static_cast<BYTE>(offset >> (8 * k));
        for (int k = 0; k < 4; ++k)
            record[8 + k] = static_cast<BYTE>(static_cast<ULONG>(p.frameBytes) >> (8 * k));
        if (FAILED(hr = c->SetEssenceLength(p.frameBytes)) || FAILED(hr = c->WriteIndexTable(record, 1)))
            return hr;
        return c->Close();
    }

    std::filesystem::path folder;
};

TEST_F(AAFPictureFiles, IndependentReadersTakeOneFrameFilesOfEachDescriptor)
{
    for (const PictureCase& p : Cases()) {
        SCOPED_TRACE(p.name);
        const std::string path = (folder / (std::string(p.name) + ".mxf")).string();
        ASSERT_EQ(Write(p, path), S_OK);
        int status = 0;
        if (HaveTool("ffprobe")) {
            const std::string out = RunTool("ffprobe -v error -err_detect explode -count_packets -show_entries "
                                            "stream=codec_name,width,height,r_frame_rate,nb_read_packets,pix_fmt,"
                                            "color_space -of default=nw=1 '" +
                                                path + "' 2>&1",
                                            status);
            EXPECT_EQ(status, 0) << out;
            for (const std::string& line : p.ffprobe)
                EXPECT_NE(out.find(line + "\n"), std::string::npos) << line << " in\n" << out;
        }
        if (HaveTool("mediainfo")) {
            const std::string out = RunTool("mediainfo --Full '" + path + "' 2>&1", status);
            EXPECT_EQ(status, 0) << out;
            for (const std::string& fragment : p.mediainfo)
                EXPECT_NE(out.find(fragment), std::string::npos) << fragment << " in\n" << out;
        }

        ComPtr<IAAFRandomRawStorage> storage;
        storage.attach(FileRawStorage::Create(path, false));
        ASSERT_TRUE(storage);
        auto c = NewContainerOn(storage.get(), 1);
        ASSERT_TRUE(c);
        HJ::FileMobIF* rawFile = nullptr;
        ASSERT_EQ(c->GetEssenceFileMob(&rawFile), S_OK);
        auto fileMob = Take(rawFile);
        HJ::FileDescriptorIF* rawDescriptor = nullptr;
        ASSERT_EQ(fileMob->GetFileDescriptor(&rawDescriptor), S_OK);
        auto descriptor = Take(rawDescriptor);
        HJ::DigitalImageDescriptorIF* rawImage = nullptr;
        ASSERT_EQ(descriptor->QueryInterface(HJ::IID_DigitalImageDescriptorIF, reinterpret_cast<void**>(&rawImage)),
                  S_OK);
        auto image = Take(rawImage);
        LONG width = 0, height = 0;
        EXPECT_EQ(image->GetStoredView(&width, &height), S_OK);
        EXPECT_EQ(width, p.width);
        EXPECT_EQ(height, p.height);
        p.check(image.get());
    }
}

} // namespace
