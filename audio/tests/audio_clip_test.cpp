/*
 * Checks what an audio clip reports after loads, saves, property notices and events. OlderClip
 * writes chunk bytes by hand, LoadState feeds them to a clip, and the stored format is then read
 * back from the object. ClipHolder owns the clip and hands out the IUnknown from which its
 * interfaces are queried. The remaining tests leave streams aside and drive the clip through its
 * notification, event and rebuild methods, whose effects show in its sample rate, start offset,
 * active state and render flags.
 */
#include "audio_cache.h"
#include "audio_clip.h"
#include "audio_graph_support.h"

#include <sonvar/audio_graph.h>

#include <corbel/stream_helper.h>
#include <platform/storage.h>

#include <gtest/gtest.h>

#include <vector>

using namespace sonvar;
using platform::ComPtr;

namespace {

// A clip chunk of an older version: the base clip state, the layout code,
// an embedded cache when asked, and from 0x30313032 on the warp and a second
// embedded-cache flag.
std::vector<BYTE> OlderClip(ULONG version, ULONG layoutCode, bool embeddedCache)
{
    ComPtr<IStream> stream;
    platform::CreateMemoryStream(nullptr, 0, stream.put());
    CKQStreamHelper helper(stream.get());
    EXPECT_EQ(helper.ChunkWriteOpen(KQCHUNK_ACLP, version), S_OK);
    // A plain CClipOper writes the base state first, so that the layout code lands where the
    // loader looks for it after that state.
    auto* base = new CClipOper;
    EXPECT_EQ(base->OnSave(stream.get(), TRUE), S_OK);
    base->Release();
    EXPECT_EQ(helper.PutUInt32(layoutCode), S_OK);
    EXPECT_EQ(helper.PutBool(embeddedCache ? TRUE : FALSE), S_OK);
    if (embeddedCache) {
        auto* cache = new CAudioCache(FALSE);
        ComPtr<IPersistStream> persist;
        EXPECT_EQ(cache->QueryInterface(IID_IPersistStream, persist.put_void()), S_OK);
        EXPECT_EQ(persist->Save(stream.get(), TRUE), S_OK);
        // persist holds a second reference to the cache; it is dropped here so that the Release
        // below gives up the last one.
        persist = {};
        cache->Release();
    }
    // Both flags are FALSE, so no warp and no second cache follow them. A chunk below
    // KQVERSION_1020 ends before this point.
    if (version >= KQVERSION_1020) {
        EXPECT_EQ(helper.PutBool(FALSE), S_OK);
        EXPECT_EQ(helper.PutBool(FALSE), S_OK);
    }
    EXPECT_EQ(helper.ChunkWriteClose(), S_OK);
    std::vector<BYTE> bytes;
    platform::ReadWholeStream(stream.get(), bytes);
    return bytes;
}

// Owns the reference that comes with new and gives it up once. It must not be copied, since both
// copies would release the same clip. Declared first in a test, it outlives the ComPtrs queried
// from it.
struct ClipHolder {
    ClipHolder() : clip(new CAudioClip) {}
    ~ClipHolder() { clip->Release(); }
    IUnknown* unknown()
    {
        // Going through IKQMediaNode picks one IUnknown; a class with several COM bases has no
        // unambiguous direct cast to it.
        return static_cast<IUnknown*>(static_cast<IKQMediaNode*>(clip));
    }
    CAudioClip* clip;
};

} // namespace

TEST(AudioClip, AClipWithoutCachesReportsStatusTwoAndAsksItsSourceForTheRest)
{
    ClipHolder held;
    ComPtr<IKQAudioCachePlug> plug;
    ASSERT_EQ(held.unknown()->QueryInterface(IID_IKQAudioCachePlug, plug.put_void()), S_OK);
    EXPECT_EQ(plug->GetStatus(), 2);
    EXPECT_EQ(plug->SetSpan(nullptr), E_NOTIMPL);
    ComPtr<IKQAudioSource> source;
    ASSERT_EQ(held.unknown()->QueryInterface(IID_IKQAudioSource, source.put_void()), S_OK);
    EXPECT_EQ(source->GetAliases(nullptr), E_NOTIMPL);
    EXPECT_EQ(source->IsAvailableAtRate(48000.0), E_NOINTERFACE) << "no source to ask";
    EXPECT_EQ(source->GetFormat(nullptr), E_POINTER);
    CAudioChannelConfig stereo(2, 3);
    EXPECT_EQ(source->SetFormat(&stereo), E_NOTIMPL);
    EXPECT_EQ(source->SetFormat(nullptr), S_OK);
    // Filled with 7, 7 beforehand, so a GetFormat that returned S_OK without writing would fail
    // the comparison below.
    CAudioChannelConfig format(7, 7);
    EXPECT_EQ(source->GetFormat(&format), S_OK);
    EXPECT_EQ(format, CAudioChannelConfig(0, 0));
    EXPECT_DOUBLE_EQ(held.clip->SampleRate(), 48000.0);
}

TEST(AudioClip, OlderLayoutCodesLoadAsTheirFormats)
{
    struct Case {
        ULONG version;
        ULONG code;
        CAudioChannelConfig expected;
        bool cache;
    };
    // The code is not a channel count: 4 loads as format 5 and 8 as format 9, while 6 and 1 keep
    // their numbers. Codes 3 and 5 still load with S_OK but leave the format at 0, 0. Rows with a
    // cache also prove that the loader gets past the embedded cache.
    const Case cases[] = {
        {KQVERSION_1020, 6, CAudioChannelConfig(6), false},
        {KQVERSION_1020, 4, CAudioChannelConfig(5), true},
        {KQVERSION_1010, 8, CAudioChannelConfig(9), true},
        {KQVERSION_1010, 1, CAudioChannelConfig(1), false},
        {KQVERSION_1020, 3, CAudioChannelConfig(0, 0), false},
        {KQVERSION_1020, 5, CAudioChannelConfig(0, 0), false},
    };
    for (const Case& c : cases) {
        // A new clip for each row keeps an earlier row's format from passing for this one's.
        ClipHolder held;
        ASSERT_EQ(sonvar_test::LoadState(held.unknown(), OlderClip(c.version, c.code, c.cache)), S_OK) << c.code;
        EXPECT_EQ(held.clip->StoredFormat(), c.expected) << c.code;
    }
}

TEST(AudioClip, AClipSavesItsSpeakerMaskAndReadsItBack)
{
    ClipHolder older;
    ASSERT_EQ(sonvar_test::LoadState(older.unknown(), OlderClip(KQVERSION_1020, 6, false)), S_OK);
    const CAudioChannelConfig surround = older.clip->StoredFormat();
    ASSERT_NE(surround.m_mask, 0u);
    const std::vector<BYTE> saved = sonvar_test::SaveState(older.unknown());
    // Guards the byte reads below. Tag and version are stored low byte first, so byte 4 is the
    // 0x33 that ends 0x30313033.
    ASSERT_GE(saved.size(), 8u);
    EXPECT_EQ(saved[0], 'P');
    EXPECT_EQ(saved[3], 'A');
    EXPECT_EQ(saved[4], 0x33) << "version 0x30313033";
    ClipHolder loaded;
    ASSERT_EQ(sonvar_test::LoadState(loaded.unknown(), saved), S_OK);
    EXPECT_EQ(loaded.clip->StoredFormat(), surround) << "count and mask";
    // Saving the loaded clip must give the same bytes, which also covers the fields that have no
    // getter here.
    EXPECT_EQ(sonvar_test::SaveState(loaded.unknown()), saved);

    // A cut chunk fails and keeps the format the clip had.
    for (std::size_t cut : {saved.size() - 4, std::size_t{14}}) {
        // The same clip takes both cut chunks, so the second round also shows that the first
        // failure left it intact.
        std::vector<BYTE> part(saved.begin(), saved.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_TRUE(FAILED(sonvar_test::LoadState(loaded.unknown(), part))) << cut;
        EXPECT_EQ(loaded.clip->StoredFormat(), surround) << cut;
    }
}

namespace {

// A VT_I4 variant owns no memory, so the callers need no VariantClear.
VARIANT LongValue(LONG value)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = value;
    return v;
}

} // namespace

TEST(AudioClip, TheProjectRateMovesTheStartToWholeSamplesOfTheNewRate)
{
    ClipHolder held;
    ASSERT_EQ(held.clip->OnSetStart(0.5), S_OK);
    // 0.5 s x 48000 = 24000 samples; after the change of rate below, 0.5 s x 44100 = 22050.
    EXPECT_EQ(held.clip->OffsetSamples(), 24000);
    const VARIANT rate = LongValue(44100);
    ComPtr<IKqNotifySink> sink;
    ASSERT_EQ(held.unknown()->QueryInterface(IID_IKqNotifySink, sink.put_void()), S_OK);
    ASSERT_EQ(sink->Notify(L"Project Audio Sample Rate", 1, &rate), S_OK);
    EXPECT_DOUBLE_EQ(held.clip->SampleRate(), 44100.0);
    EXPECT_EQ(held.clip->OffsetSamples(), 22050);
    ASSERT_EQ(sink->Notify(L"Some Other Property", 1, &rate), S_OK);
}

TEST(AudioClip, BeforeTheProjectHasLoadedAnInactiveApplicationBuildsNothing)
{
    ClipHolder held;
    const VARIANT inactive = LongValue(0);
    ASSERT_EQ(held.clip->OnPropertyNotify(L"KQAPP_STATE_CHANGE", 1, &inactive), S_OK);
    EXPECT_FALSE(held.clip->ApplicationActive());
    // The literal does not fit a signed 32-bit HRESULT, hence the cast. Its top bit is set, so it
    // reads as a failure.
    EXPECT_EQ(held.clip->OnRebuild(), static_cast<HRESULT>(0xD62E0C02));
    const VARIANT active = LongValue(0x100);
    ASSERT_EQ(held.clip->OnPropertyNotify(L"KQAPP_STATE_CHANGE", 1, &active), S_OK);
    EXPECT_TRUE(held.clip->ApplicationActive());
    // Just this one code is ruled out: the clip has no source, so the test makes no claim about
    // how the rebuild ends otherwise.
    EXPECT_NE(held.clip->OnRebuild(), static_cast<HRESULT>(0xD62E0C02));
}

TEST(AudioClip, PlaybackAndRenderEventsKeepTheRenderFlags)
{
    // {A9D3856A-AF5B-4091-BA0D-6B7742F19FB0}, {CE77CD1C-9A06-41C8-914B-E0C49803CC55}
    const GUID starts = {0xA9D3856A, 0xAF5B, 0x4091, {0xBA, 0x0D, 0x6B, 0x77, 0x42, 0xF1, 0x9F, 0xB0}};
    const GUID cleared = {0xCE77CD1C, 0x9A06, 0x41C8, {0x91, 0x4B, 0xE0, 0xC4, 0x98, 0x03, 0xCC, 0x55}};
    const GUID& pending = KQEVENT_AudioRenderPending;
    ClipHolder held;
    // The flags run 1, 1, 0, 3, 1: the start event adds 2 when flag 1 was clear before it, and the
    // pending event takes that 2 away again and leaves flag 1.
    EXPECT_EQ(held.clip->RenderFlags(), 1u);
    ASSERT_EQ(held.clip->OnHandleEvent(starts, nullptr), S_OK);
    EXPECT_EQ(held.clip->RenderFlags(), 1u) << "flag 1 stands";
    ASSERT_EQ(held.clip->OnHandleEvent(cleared, nullptr), S_OK);
    EXPECT_EQ(held.clip->RenderFlags(), 0u);
    ASSERT_EQ(held.clip->OnHandleEvent(starts, nullptr), S_OK);
    EXPECT_EQ(held.clip->RenderFlags(), 3u);
    ASSERT_EQ(held.clip->OnHandleEvent(pending, nullptr), S_OK);
    EXPECT_EQ(held.clip->RenderFlags(), 1u) << "the pending render is done";
}
