// The audio timeline itself for the mixer's tests of its outputs: made and
// set up as the class factory does, on a 5.1 mix, with the classes it makes
// served by the built modules and the project's content standing in.
#pragma once

#include "mixer_test_support.h"

#include "audio_timeline.h"

#include <sonvar/audio_classes.h>
#include <sonvar/audio_graph.h>

#include <corbel/kq_audio.h>

#include <pendra/me_container.h>
#include <tovaline_testing/content_stand_in.h>

namespace sonvar_test {

class OutputsTest : public MixerTest {
protected:
    void SetUp() override
    {
        MixerTest::SetUp();
        ServeClass(CLSID_MEContainerDefault, "libpendra.so");
        for (const GUID* clsid : {&CLSID_TLAudioNucleusOper, &CLSID_AudioAnimUpdate, &CLSID_KQAudioData})
            ServeClass(*clsid, "libsonvar.so");
        tovaline_test::InstallHDContent()->SetLong(KQPROP_ProjectAudioSampleRate, 48000);
        timeline = new sonvar::CAudioTimeline();
        ASSERT_EQ(timeline->OnInitialize(nullptr), S_OK);
        ASSERT_EQ(timeline->SetMixerConfiguration(CAudioChannelConfig(6, 0x3F)), S_OK);
    }
    void TearDown() override
    {
        if (timeline)
            timeline->Release();
        KQContentSetContent(nullptr);
        MixerTest::TearDown();
    }
    static void ServeClass(const GUID& clsid, const char* module)
    {
        wchar_t text[40];
        StringFromGUID2(clsid, text, 40);
        tovaline_test::SetRegistryString(HKEY_CLASSES_ROOT, std::wstring(L"CLSID\\") + text + L"\\InprocServer32",
                                         nullptr, platform::FromUtf8(std::string(TOVALINE_BIN_DIR "/") + module));
    }

    sonvar::CAudioTimeline* timeline = nullptr;
};

} // namespace sonvar_test
