// The WAVE descriptor's summary: loaded from the file, derived from the file's
// sample rate, written back as 18 little-endian bytes.
#include "aaf_test_file.h"

#include "tessel/aaf/wave_descriptor.h"
#include "tessel/aaf/wrap_factories.h"

#include <gtest/gtest.h>

namespace {

using namespace aaftest;

// GoogleTest builds the fixture anew for each test, so a summary or sample rate set in one test
// can't reach the next.
class AAFWaveDescriptor : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(file.Open(), S_OK);
        aafWave = file.Create<IAAFWAVEDescriptor>(kAAFClassID_WAVEDescriptor);
        ASSERT_EQ(aafWave->Initialize(), S_OK);
    }
    // Returns the wrapper even when initialisation gives the expected failure. CreateInstance
    // hands out a counted reference and the smart pointer adds its own, so the first is released
    // here.
    HJ::IFPtr<KA::WaveDescriptor> Bind(IUnknown* object, HRESULT expected = S_OK)
    {
        HJ::WaveDescriptorIF* made = nullptr;
        EXPECT_EQ(KA::WaveDescriptor::CreateInstance(HJ::IID_WaveDescriptorIF, reinterpret_cast<void**>(&made)), S_OK);
        HJ::IFPtr<KA::WaveDescriptor> held(dynamic_cast<KA::WaveDescriptor*>(made));
        made->Release();
        EXPECT_EQ(held->InitializeDescriptor(object, nullptr, container.get()), expected);
        return held;
    }
    // Reads through the AAF interface and not through the wrapper, so the record shows what the
    // wrapper's setters really stored in the descriptor.
    HJ::WaveFormatRecord Stored()
    {
        aafUInt32 size = 0;
        EXPECT_EQ(aafWave->GetSummaryBufferSize(&size), S_OK);
        std::vector<std::uint8_t> bytes(size);
        EXPECT_EQ(aafWave->GetSummary(size, bytes.data()), S_OK);
        EXPECT_EQ(size, 18u);
        HJ::WaveFormatRecord format;
        EXPECT_TRUE(KA::DecodeWaveSummary(bytes.data(), bytes.size(), &format));
        // EXPECT lets the test run on after a wrong size, so the size is tested again before bytes
        // 16 and 17 are indexed.
        if (size == 18) {
            EXPECT_EQ(bytes[16] | bytes[17] << 8, 0) << "extra size";
        }
        return format;
    }
    MemoryFile file;
    ComPtr<IAAFWAVEDescriptor> aafWave;
    HJ::IFPtr<IdentifiedContainer> container{new IdentifiedContainer};
};

TEST_F(AAFWaveDescriptor, StereoSummaryLoadedAndCompleted)
{
    HJ::WaveFormatRecord stereo;
    stereo.formatTag = 1;
    stereo.channels = 2;
    stereo.samplesPerSecond = 48000;
    stereo.bitsPerSample = 16;
    // Block alignment and byte rate are left unset in the record, so the values checked at the end
    // have to be computed by the wrapper.
    auto bytes = KA::EncodeWaveSummary(stereo, 0);
    ASSERT_EQ(aafWave->SetSummary(static_cast<aafUInt32>(bytes.size()), bytes.data()), S_OK);
    ASSERT_EQ(As<IAAFFileDescriptor>(aafWave.get())->SetSampleRate(aafRational_t{48000, 1}), S_OK);
    auto wave = Bind(aafWave.get());
    HJ::WaveFormatRecord format;
    ASSERT_EQ(wave->GetWaveFormat(&format), S_OK);
    EXPECT_EQ(format.channels, 2);
    // A new sample width must carry the dependent fields along: 2 channels of 24 bits make a block
    // of 6 bytes, and 6 * 48000 gives 288000 bytes per second.
    ASSERT_EQ(wave->SetBitsPerSample(24), S_OK);
    const HJ::WaveFormatRecord stored = Stored();
    EXPECT_EQ(stored.formatTag, 1);
    EXPECT_EQ(stored.channels, 2);
    EXPECT_EQ(stored.samplesPerSecond, 48000u);
    EXPECT_EQ(stored.blockAlign, 6);
    EXPECT_EQ(stored.averageBytesPerSecond, 288000u);
    EXPECT_EQ(stored.bitsPerSample, 24);
}

TEST_F(AAFWaveDescriptor, RatesFromTheFileDescriptor)
{
    struct Case {
        aafRational_t rate;
        HRESULT result;
        DWORD samplesPerSecond;
        DWORD bytesPerSecond;
    };
    // 30000/1001 is about 29.97. The sample rate is cut to 29, but the byte rate comes from the
    // ratio before it is cut: 29.97 * 2 = 59.94, rounded to 60, where 29 * 2 would give 58.
    const Case cases[] = {
        {{48000, 1}, S_OK, 48000, 96000},
        {{30000, 1001}, S_OK, 29, 60},
        {{48000, 0}, E_INVALIDARG, 0, 0},
    };
    for (const Case& c : cases) {
        // The cases share one descriptor, so the second binds over the summary the first one
        // stored, and the file's sample rate has to win over the 48000 held there.
        ASSERT_EQ(As<IAAFFileDescriptor>(aafWave.get())->SetSampleRate(c.rate), S_OK);
        auto wave = Bind(aafWave.get());
        ULONG tag = 0;
        EXPECT_EQ(wave->GetFormatTag(&tag), S_OK);
        EXPECT_EQ(tag, 1u);
        // A zero denominator doesn't stop the binding; the setter is what reports it.
        EXPECT_EQ(wave->SetBitsPerSample(16), c.result) << c.rate.numerator << "/" << c.rate.denominator;
        if (c.result == S_OK) {
            const HJ::WaveFormatRecord stored = Stored();
            EXPECT_EQ(stored.samplesPerSecond, c.samplesPerSecond);
            EXPECT_EQ(stored.averageBytesPerSecond, c.bytesPerSecond);
            EXPECT_EQ(stored.blockAlign, 2);
        }
    }
}

TEST_F(AAFWaveDescriptor, OnlyWaveAndAIFCDescriptorsBind)
{
    auto sound = file.Create<IAAFObject>(kAAFClassID_SoundDescriptor);
    Bind(sound.get(), E_FAIL);
    auto aifc = file.Create<IAAFAIFCDescriptor>(kAAFClassID_AIFCDescriptor);
    ASSERT_EQ(aifc->Initialize(), S_OK);
    ASSERT_EQ(As<IAAFFileDescriptor>(aifc.get())->SetSampleRate(aafRational_t{44100, 1}), S_OK);
    auto wave = Bind(aifc.get());
    ASSERT_EQ(wave->SetFormatTag(1), S_OK);
    aafUInt32 size = 0;
    EXPECT_EQ(aifc->GetSummaryBufferSize(&size), S_OK);
    EXPECT_EQ(size, 18u);
    void* out = nullptr;
    // The wrapper answers for the file descriptor interface but not for the sound descriptor one.
    EXPECT_EQ(wave->QueryInterface(HJ::IID_SoundDescriptorIF, &out), E_NOINTERFACE);
    ASSERT_EQ(wave->QueryInterface(HJ::IID_FileDescriptorIF, &out), S_OK);
    static_cast<HJ::FileDescriptorIF*>(out)->Release();
}

TEST_F(AAFWaveDescriptor, FactoriesWrapWithTheParentsContainer)
{
    // The parent wraps no object and serves only to pass its container on to what the factories
    // make.
    auto parent = Wrap(nullptr, container.get());
    HJ::WaveDescriptorIF* wave = nullptr;
    ASSERT_EQ(KA::WrapWaveDescriptor(AsKA(parent), aafWave.get(), nullptr, &wave), S_OK);
    ASSERT_NE(wave, nullptr);
    EXPECT_EQ(dynamic_cast<KA::Object*>(wave)->Container(), container.get());
    wave->Release();
    // A descriptor of another kind: the wrapper is handed out with the failure, for the caller to release.
    auto sound = file.Create<IAAFObject>(kAAFClassID_SoundDescriptor);
    ASSERT_EQ(KA::WrapWaveDescriptor(AsKA(parent), sound.get(), nullptr, &wave), E_FAIL);
    ASSERT_NE(wave, nullptr);
    wave->Release();
    auto mob = file.Create<IAAFObject>(kAAFClassID_MasterMob);
    // Starts as a junk address, so the calls below work only if the factory overwrites it.
    HJ::MobIF* wrapped = reinterpret_cast<HJ::MobIF*>(0x1);
    ASSERT_EQ(KA::WrapMob(AsKA(parent), mob.get(), nullptr, &wrapped), S_OK);
    ASSERT_NE(wrapped, nullptr);
    LONG kind = 0;
    EXPECT_EQ(wrapped->GetMobKind(&kind), S_OK);
    EXPECT_EQ(kind, 3);
    wrapped->Release();
    // A parent without a container can't supply one, and the factory reports that as E_POINTER.
    auto orphan = Wrap(nullptr, nullptr);
    EXPECT_EQ(KA::WrapMob(AsKA(orphan), mob.get(), nullptr, &wrapped), E_POINTER);
}

} // namespace
