#include "audio_cache.h"
#include "audio_clip.h"
#include "audio_graph_support.h"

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
        persist = {};
        cache->Release();
    }
    if (version >= KQVERSION_1020) {
        EXPECT_EQ(helper.PutBool(FALSE), S_OK);
        EXPECT_EQ(helper.PutBool(FALSE), S_OK);
    }
    EXPECT_EQ(helper.ChunkWriteClose(), S_OK);
    std::vector<BYTE> bytes;
    platform::ReadWholeStream(stream.get(), bytes);
    return bytes;
}

struct ClipHolder {
    ClipHolder() : clip(new CAudioClip) {}
    ~ClipHolder() { clip->Release(); }
    IUnknown* unknown()
    {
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
    const Case cases[] = {
        {KQVERSION_1020, 6, CAudioChannelConfig(6), false},
        {KQVERSION_1020, 4, CAudioChannelConfig(5), true},
        {KQVERSION_1010, 8, CAudioChannelConfig(9), true},
        {KQVERSION_1010, 1, CAudioChannelConfig(1), false},
        {KQVERSION_1020, 3, CAudioChannelConfig(0, 0), false},
        {KQVERSION_1020, 5, CAudioChannelConfig(0, 0), false},
    };
    for (const Case& c : cases) {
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
    ASSERT_GE(saved.size(), 8u);
    EXPECT_EQ(saved[0], 'P');
    EXPECT_EQ(saved[3], 'A');
    EXPECT_EQ(saved[4], 0x33) << "version 0x30313033";
    ClipHolder loaded;
    ASSERT_EQ(sonvar_test::LoadState(loaded.unknown(), saved), S_OK);
    EXPECT_EQ(loaded.clip->StoredFormat(), surround) << "count and mask";
    EXPECT_EQ(sonvar_test::SaveState(loaded.unknown()), saved);

    // A cut chunk fails and keeps the format the clip had.
    for (std::size_t cut : {saved.size() - 4, std::size_t{14}}) {
        std::vector<BYTE> part(saved.begin(), saved.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_TRUE(FAILED(sonvar_test::LoadState(loaded.unknown(), part))) << cut;
        EXPECT_EQ(loaded.clip->StoredFormat(), surround) << cut;
    }
}
