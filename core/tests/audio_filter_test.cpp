// The audio effect bases: the setup a host hands over, the audio blocks they
// take and let go, output aliases, and the time-based variant.
#include "param_dict_double.h"

#include <audio_block.h>
#include <corbel/audio_filter.h>
#include <corbel/kq_audio.h>

#include <gtest/gtest.h>

using namespace corbel_test;

namespace audio_filter_test {

// {C0DE0117-0000-4000-8000-0000000000E1}
DEFINE_GUID(CLSID_TestAudioFilter, 0xC0DE0117, 0x0000, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xE1);
constexpr const GUID& kDsp = IID_IKQAudioDSP;

// Supplies the class identifier and makes the inherited members public, so that tests can read the
// state the base keeps.
class CFilter : public CKQAudioTBEffect {
public:
    STDMETHODIMP GetClassID(CLSID* out) override { return *out = CLSID_TestAudioFilter, S_OK; }
    using CKQAudioFilter::m_bBypass;
    using CKQAudioFilter::m_pInput;
    using CKQAudioFilter::m_pOutput;
    using CKQAudioFilter::m_ulChannelMask;
    using CKQAudioFilter::m_ulChannels;
    using CKQAudioFilter::m_ulSetupValue;
};

// An audio object with the block face and, when asked to, the signal-processing face.
class AudioData final : public IUnknown {
public:
    explicit AudioData(bool dsp = true) : m_dsp(dsp) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        *ppv = nullptr;
        // This face belongs to the inner block, which does its own counting, so refs does not show
        // references taken through IID_IKQAudio.
        if (riid == IID_IKQAudio)
            return block.QueryInterface(riid, ppv);
        // The signal-processing face is the object itself with nothing but IUnknown's methods
        // behind it. It can be held, queried and released, but no processing call may be made on
        // it.
        if (riid != IID_IUnknown && !(riid == kDsp && m_dsp))
            return E_NOINTERFACE;
        *ppv = this;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }

    harlen_test::AudioBlock block{WAVE_FORMAT_IEEE_FLOAT, 2};
    ULONG refs = 1;

private:
    bool m_dsp;
};

class AudioFilter : public ::testing::Test {
protected:
    void SetUp() override { filter = new CFilter; }
    // The filter is released before the members go, so the dictionary is there for its whole life.
    void TearDown() override { filter->Release(); }
    ScopedParamDict dict;
    CFilter* filter = nullptr;
};

TEST_F(AudioFilter, AnswersItsFacesOnOneObject)
{
    IUnknown* effect = nullptr;
    IUnknown* audio = nullptr;
    ASSERT_EQ(filter->QueryInterface(IID_IKQEffect, reinterpret_cast<void**>(&effect)), S_OK);
    ASSERT_EQ(filter->QueryInterface(IID_IKQAudioFilter, reinterpret_cast<void**>(&audio)), S_OK);
    // Both interfaces are reached at one address, so a host may compare the two pointers.
    EXPECT_EQ(effect, audio);
    effect->Release();
    audio->Release();
    for (const GUID* iid : {&IID_IKQAudioExecutionMode, &IID_IKQGraphDataAliases, &IID_IKQAudioTBEffect,
                            &IID_IKQTimeSpan, &IID_IKQPluginEffectIT}) {
        IUnknown* face = nullptr;
        EXPECT_EQ(filter->QueryInterface(*iid, reinterpret_cast<void**>(&face)), S_OK);
        if (face)
            face->Release();
    }
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(filter->QueryInterface(IID_IKQImageEffect, &none), E_NOINTERFACE);

    double a = -1, b = -1;
    EXPECT_EQ(filter->TransformToInputTimeSpan(0, 1, &a, &b), E_NOTIMPL);
    EXPECT_EQ(filter->TransformToOutputTimeSpan(0, 1, &a, &b), E_NOTIMPL);
    EXPECT_EQ(filter->TransformToInputTime(1, &a), E_NOTIMPL);
    EXPECT_EQ(filter->TransformToOutputTime(1, &b), E_NOTIMPL);
    // Both values started at -1, so a sum of -2 shows that the unimplemented transforms left their
    // outputs alone.
    EXPECT_EQ(a + b, -2.0);
    GUID mode{};
    EXPECT_EQ(filter->IsModeSupported(mode), E_NOTIMPL);
    EXPECT_EQ(filter->GetMode(&mode), E_NOTIMPL);
    EXPECT_EQ(filter->SetMode(mode), E_NOTIMPL);
    EXPECT_EQ(filter->GetInfo(nullptr), E_NOTIMPL);
}

TEST_F(AudioFilter, SetupKeepsAtMostEightChannelsAndTheMaskOfExtensibleFormats)
{
    WAVEFORMATEXTENSIBLE wide{};
    wide.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    wide.Format.nChannels = 12;
    // 22 is the number of extra bytes an extensible format adds to the plain record. A smaller
    // value means that the mask is not there to be read.
    wide.Format.cbSize = 22;
    wide.dwChannelMask = 0x63F;
    EXPECT_EQ(filter->Setup(&wide.Format, 7), S_OK);
    // The 12 channels are cut to 8, but the mask is kept as it was given and is not trimmed to
    // match.
    EXPECT_EQ(filter->m_ulChannels, 8u);
    EXPECT_EQ(filter->m_ulChannelMask, 0x63Fu);
    EXPECT_EQ(filter->m_ulSetupValue, 7u);

    WAVEFORMATEX plain{};
    plain.wFormatTag = WAVE_FORMAT_PCM;
    plain.nChannels = 2;
    EXPECT_EQ(filter->Setup(&plain, 1), S_OK);
    EXPECT_EQ(filter->m_ulChannels, 2u);
    // The mask of the previous setup must not survive a format that has none, so it goes from
    // 0x63F back to 0.
    EXPECT_EQ(filter->m_ulChannelMask, 0u);
    EXPECT_EQ(filter->Setup(nullptr, 1), E_POINTER);

    // An extensible tag on a record too short for its extension: no mask is read.
    wide.Format.cbSize = 0;
    EXPECT_EQ(filter->Setup(&wide.Format, 1), S_OK);
    EXPECT_EQ(filter->m_ulChannelMask, 0u);
    EXPECT_EQ(filter->SetBypass(1), S_OK);
    EXPECT_EQ(filter->m_bBypass, 1);
}

TEST_F(AudioFilter, BlocksAreTakenWhole)
{
    AudioData data;
    // Verify answers in stages: E_FAIL while there is no input, E_UNEXPECTED when the block holds
    // no samples, and S_OK once the count is 16.
    EXPECT_EQ(filter->Verify(), E_FAIL);
    EXPECT_EQ(filter->SetOutput(&data), S_OK);
    EXPECT_EQ(filter->Verify(), E_FAIL); // an output alone is not enough
    EXPECT_EQ(filter->SetInput(&data), S_OK);
    EXPECT_EQ(filter->Verify(), E_UNEXPECTED); // no samples yet
    data.block.SetCount(16);
    EXPECT_EQ(filter->Verify(), S_OK);
    // Null is the way to let the input go. S_FALSE, still a success, reports that none is set now.
    EXPECT_EQ(filter->SetInput(nullptr), S_FALSE);
    EXPECT_EQ(filter->m_pInput, nullptr);

    // An object without the signal-processing face leaves the pair empty.
    AudioData partial(false);
    // Both faces are needed or neither is kept. This object has the block face but lacks the
    // other, so nothing may stay behind from the half that worked.
    EXPECT_EQ(filter->SetInput(&partial), E_FAIL);
    EXPECT_EQ(filter->m_pInput, nullptr);
    EXPECT_EQ(partial.refs, 1u);

    // A copy shares the input only.
    filter->SetInput(&data);
    auto* copy = new CFilter(*filter);
    EXPECT_NE(copy->m_pInput, nullptr);
    EXPECT_EQ(copy->m_pOutput, nullptr);
    copy->Release();
    EXPECT_EQ(filter->Cleanup(), S_OK);
    EXPECT_EQ(filter->m_pOutput, nullptr);
    // After the copy is gone and Cleanup has run, the references of input, output and copy are all
    // returned, which leaves the object's own.
    EXPECT_EQ(data.refs, 1u);
}

TEST_F(AudioFilter, EverySampleRateDropsTheStateAliases)
{
    IKQEnumGraphDataAliases* aliases = nullptr;
    ASSERT_EQ(filter->GetOutputAliases(nullptr, 0.0, 2.0, &aliases), S_OK);
    tagKQGRAPHDATAALIAS one{};
    ULONG fetched = 0;
    EXPECT_EQ(aliases->Next(1, &one, &fetched), S_OK);
    // The alias ends where the requested span of 0.0 to 2.0 ends.
    EXPECT_EQ(one.dStop, 2.0);
    aliases->Release();
    EXPECT_EQ(filter->GetOutputAliases(nullptr, 0.0, 2.0, nullptr), E_POINTER);
    // The second round sets the same 48000 again after refilling the cache. A filter that ignored
    // an unchanged rate would keep its aliases and fail here.
    for (int i = 0; i < 2; ++i) {
        filter->GetOutputAliases(nullptr, 0.0, 2.0, &aliases);
        aliases->Release();
        // Asking for output aliases fills the state cache as a side effect, and releasing the
        // enumerator does not empty it.
        EXPECT_GT(filter->GetStateAliasCache().GetNumAliases(), 0u);
        EXPECT_EQ(filter->SetSampleRate(48000.0), S_OK);
        EXPECT_EQ(filter->GetStateAliasCache().GetNumAliases(), 0u);
    }
}

} // namespace audio_filter_test
