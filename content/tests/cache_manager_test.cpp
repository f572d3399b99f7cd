// The media cache manager and its directory: channels and their users, the
// data lookup's answers, the used stretches written as "CacheInfo", plugs,
// broadcasts and the contents made per media quality.
#include "content_test_support.h"

#include "cache/cache_info.h"
#include "cache/cache_manager.h"

#include <corbel/content.h>
#include <corbel/stream_helper.h>
#include <dovrik/cache_manager.h>
#include <dovrik/content.h>
#include <platform/guid.h>
#include <platform/storage.h>

#include <cstring>
#include <vector>

using namespace dovrik_test;
using platform::ComPtr;

namespace {

const GUID kVideo = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};
const GUID kAudio = {0xAAAAAAAA, 0xBBBB, 0xCCCC, {0xDD, 0xDD, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}};

tagVUSKChannel Named(const GUID& id, LONG kind)
{
    tagVUSKChannel channel{};
    channel.lKind = kind;
    StringFromGUID2(id, channel.szText, 64);
    return channel;
}

// A user of channels that keeps the events it hears.
class Listener final : public StackUnknown<IVUSKChannelListener2, IID_IVUSKChannelListener2> {
public:
    STDMETHODIMP ChannelEvents(ULONG count, const tagVUSKChannelEvent* events) override
    {
        for (ULONG i = 0; i < count; ++i)
            heard.push_back(events[i].idContent);
        return S_OK;
    }
    std::vector<GUID> heard;
};

// A plug that reports one stretch of a channel when asked to commit.
class Plug final : public StackUnknown<IAliasManCallback, IID_IAliasManCallback> {
public:
    STDMETHODIMP CommitAliases() override
    {
        ++commits;
        const tagVUSKChannelRecord record{kVideo, 1};
        return manager ? manager->CommitAlias(&record, 20.0, 2.0) : S_OK;
    }
    IAliasManager* manager = nullptr;
    int commits = 0;
};

// A stream whose writes fail.
class FullStream final : public StackUnknown<IStream, IID_IStream> {
public:
    STDMETHODIMP Read(void*, ULONG, ULONG*) override { return E_FAIL; }
    STDMETHODIMP Write(const void*, ULONG, ULONG* written) override
    {
        if (written)
            *written = 0;
        return STG_E_MEDIUMFULL;
    }
    STDMETHODIMP Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER* position) override
    {
        if (position)
            position->QuadPart = 0;
        return S_OK;
    }
    STDMETHODIMP SetSize(ULARGE_INTEGER) override { return S_OK; }
    STDMETHODIMP CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
    STDMETHODIMP Commit(DWORD) override { return S_OK; }
    STDMETHODIMP Revert() override { return E_NOTIMPL; }
    STDMETHODIMP LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP Clone(IStream**) override { return E_NOTIMPL; }
};

std::vector<BYTE> BytesOf(IStream* stream)
{
    STATSTG stat{};
    stream->Stat(&stat, STATFLAG_NONAME);
    std::vector<BYTE> bytes(static_cast<std::size_t>(stat.cbSize.QuadPart));
    LARGE_INTEGER zero{};
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    ULONG read = 0;
    stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read);
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    return bytes;
}

ULONG Word(const std::vector<BYTE>& bytes, std::size_t at)
{
    return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (static_cast<ULONG>(bytes[at + 3]) << 24);
}

class CacheManager : public ContentModuleTest {
protected:
    void SetUp() override
    {
        ContentModuleTest::SetUp();
        ASSERT_EQ(KQQueryGenericObject(CLSID_KQCacheMgrDirectory, IID_IKQCacheMgrDirectoryFace,
                                       m_directory.put_void()),
                  S_OK);
        ASSERT_EQ(m_directory->CreateCacheManager(IID_IAliasManager, m_manager.put_void()), S_OK);
        ASSERT_EQ(m_manager->QueryInterface(dovrik::IID_IKQCacheManagerControl, m_control.put_void()), S_OK);
        ASSERT_EQ(m_manager->QueryInterface(IID_IPersistStream, m_persist.put_void()), S_OK);
    }
    void TearDown() override
    {
        if (m_control)
            m_control->Term();
        m_persist.reset();
        m_control.reset();
        m_manager.reset();
        m_directory.reset();
        ContentModuleTest::TearDown();
    }
    HRESULT Add(const GUID& id, LONG kind, IUnknown* user)
    {
        const tagVUSKChannel channel = Named(id, kind);
        return m_manager->AddChannel(0, &channel, user);
    }
    HRESULT Remove(const GUID& id, LONG kind, IUnknown* user)
    {
        const tagVUSKChannel channel = Named(id, kind);
        return m_manager->RemoveChannel(0, &channel, user);
    }
    HRESULT Commit(const GUID& id, LONG kind, double start, double duration)
    {
        const tagVUSKChannelRecord record{id, kind};
        return m_manager->CommitAlias(&record, start, duration);
    }
    HRESULT ReloadAudio(const GUID& id, LONG kind = 2, BOOL notify = FALSE)
    {
        const dovrik::CacheChannelKey key{id, kind};
        return m_control->ReloadAudioChannel(&key, notify);
    }
    std::vector<dovrik::CacheInfoEntry> SaveAndRead(std::vector<BYTE>* bytes = nullptr)
    {
        ComPtr<IStream> stream;
        EXPECT_EQ(platform::CreateMemoryStream(nullptr, 0, stream.put()), S_OK);
        EXPECT_EQ(m_persist->Save(stream.get(), TRUE), S_OK);
        if (bytes)
            *bytes = BytesOf(stream.get());
        LARGE_INTEGER zero{};
        stream->Seek(zero, STREAM_SEEK_SET, nullptr);
        std::vector<dovrik::CacheInfoEntry> entries;
        EXPECT_EQ(dovrik::ReadCacheInfo(stream.get(), entries), S_OK);
        return entries;
    }

    ComPtr<IKQCacheMgrDirectoryFace> m_directory;
    ComPtr<IAliasManager> m_manager;
    ComPtr<dovrik::IKQCacheManagerControl> m_control;
    ComPtr<IPersistStream> m_persist;
};

TEST_F(CacheManager, AUserRegisteredTwiceNeedsTwoRemovals)
{
    Listener user;
    ASSERT_EQ(Add(kAudio, 2, &user), S_OK);
    ASSERT_EQ(Add(kAudio, 2, &user), S_OK);
    EXPECT_EQ(Remove(kAudio, 2, &user), S_OK);
    EXPECT_EQ(ReloadAudio(kAudio), S_OK) << "the channel still has its user";
    EXPECT_EQ(Remove(kAudio, 2, &user), S_OK);
    EXPECT_EQ(ReloadAudio(kAudio), E_UNEXPECTED) << "the last removal ends the channel";
    EXPECT_EQ(user.Refs(), 1u) << "the channel let its user go";
}

TEST_F(CacheManager, ReloadingNeedsAKnownAudioChannelAndTellsItsUsers)
{
    Listener user;
    ASSERT_EQ(Add(kAudio, 2, &user), S_OK);
    ASSERT_EQ(Add(kVideo, 1, &user), S_OK);
    EXPECT_EQ(ReloadAudio(kVideo, 1), E_INVALIDARG);
    EXPECT_EQ(ReloadAudio(kVideo, 2), E_UNEXPECTED);
    EXPECT_EQ(ReloadAudio(kAudio, 2, TRUE), S_OK);
    ASSERT_EQ(user.heard.size(), 1u);
    EXPECT_EQ(user.heard[0], kAudio);

    // The directory passes a reload to every cache manager: S_FALSE when none knows the channel.
    struct {
        GUID id;
        LONG type;
    } known{kAudio, 2}, unknown{kVideo, 2};
    EXPECT_EQ(m_directory->ReloadAudioChannel(reinterpret_cast<const tagVUSKChannel*>(&known)), S_OK);
    EXPECT_EQ(m_directory->ReloadAudioChannel(reinterpret_cast<const tagVUSKChannel*>(&unknown)), S_FALSE);
    Remove(kAudio, 2, &user);
    Remove(kVideo, 1, &user);
}

TEST_F(CacheManager, NoCachedDataServesLateRequestsOrUnknownChannels)
{
    Listener user;
    ASSERT_EQ(Add(kVideo, 1, &user), S_OK);
    const struct {
        GUID channel;
        double time;
    } cases[] = {{kVideo, 172800.0}, {kVideo, 400000.0}, {kAudio, 1.0}};
    for (const auto& c : cases) {
        const tagVUSKChannelRecord record{c.channel, 1};
        pendra::CDataSourceInfo info;
        info.dRate = 25.0;
        double position = -1.0;
        double length = 0.0;
        GUID format{};
        EXPECT_EQ(m_manager->LookupData(&record, nullptr, c.time, &info, &position, &length, &format),
                  KQ_S_NOCACHEDDATA)
            << c.time;
        EXPECT_EQ(length, 259200.0);
        EXPECT_EQ(info.dRate, 0.0) << "the answer is cleared first";
        EXPECT_TRUE(info.files.empty());
    }
    Remove(kVideo, 1, &user);
}

TEST_F(CacheManager, ASaveWithNothingUsedWritesTheHeaderAndACountOfZero)
{
    std::vector<BYTE> bytes;
    EXPECT_TRUE(SaveAndRead(&bytes).empty());
    ASSERT_EQ(bytes.size(), 16u);
    EXPECT_EQ(std::memcmp(bytes.data(), "NAMA1020", 8), 0);
    EXPECT_EQ(Word(bytes, 8), 4u);
    EXPECT_EQ(Word(bytes, 12), 0u);
    EXPECT_EQ(m_persist->IsDirty(), S_FALSE);
    CLSID id{};
    EXPECT_EQ(m_persist->GetClassID(&id), S_OK);
    EXPECT_EQ(id, CLSID_KQCacheManager);
}

TEST_F(CacheManager, UsedStretchesAreWrittenOnceAndReadBack)
{
    Listener user;
    ASSERT_EQ(Add(kVideo, 1, &user), S_OK);
    ASSERT_EQ(Add(kAudio, 2, &user), S_OK);
    EXPECT_EQ(Commit(kVideo, 1, 1.0, 2.0), S_OK);
    EXPECT_EQ(Commit(kVideo, 1, 2.0, 3.0), S_OK);
    EXPECT_EQ(Commit(kVideo, 1, 10.0, 1.0), S_OK);
    EXPECT_EQ(Commit(kAudio, 2, 0.0, 2.0), S_OK);
    EXPECT_EQ(Commit(kAudio, 1, 0.0, 2.0), S_OK) << "a channel nobody registered changes nothing";

    // A save that cannot write keeps what was used for the next one.
    FullStream full;
    EXPECT_EQ(m_persist->Save(&full, TRUE), STG_E_MEDIUMFULL);

    std::vector<BYTE> bytes;
    const auto entries = SaveAndRead(&bytes);
    EXPECT_EQ(Word(bytes, 12), 2u) << "the count is that of the entries written";
    ASSERT_EQ(entries.size(), 2u);
    const dovrik::CacheInfoEntry* video = entries[0].kind == 1 ? &entries[0] : &entries[1];
    const dovrik::CacheInfoEntry* audio = entries[0].kind == 1 ? &entries[1] : &entries[0];
    EXPECT_EQ(video->kind, 1);
    EXPECT_EQ(video->channel, kVideo);
    ASSERT_EQ(video->spans.size(), 2u);
    EXPECT_DOUBLE_EQ(video->spans[0].start, 1.0);
    EXPECT_DOUBLE_EQ(video->spans[0].stop, 5.0);
    EXPECT_DOUBLE_EQ(video->spans[1].start, 10.0);
    EXPECT_DOUBLE_EQ(video->spans[1].stop, 11.0);
    EXPECT_EQ(audio->kind, 2);
    EXPECT_EQ(audio->channel, kAudio);
    ASSERT_EQ(audio->spans.size(), 1u);
    EXPECT_DOUBLE_EQ(audio->spans[0].stop, 2.0);
    // A channel entry: kind, 16-bit flag, GUID, span count, spans.
    EXPECT_EQ(bytes.size(), 16u + (4 + 2 + 16 + 4 + 2 * 16) + (4 + 2 + 16 + 4 + 16));

    EXPECT_TRUE(SaveAndRead().empty()) << "written stretches are not written again";
    Remove(kVideo, 1, &user);
    Remove(kAudio, 2, &user);
}

TEST_F(CacheManager, PlugsCommitTheirStretchesWhenTheProjectIsSaved)
{
    Listener user;
    ASSERT_EQ(Add(kVideo, 1, &user), S_OK);
    Plug plug;
    plug.manager = m_manager.get();
    ASSERT_EQ(m_manager->AttachCallback(&plug), S_OK);
    ASSERT_EQ(m_manager->AttachCallback(&plug), S_OK);
    const auto entries = SaveAndRead();
    EXPECT_EQ(plug.commits, 1) << "a plug is listed once";
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_DOUBLE_EQ(entries[0].spans[0].start, 20.0);
    EXPECT_DOUBLE_EQ(entries[0].spans[0].stop, 22.0);
    EXPECT_EQ(plug.Refs(), 1u) << "plugs are kept without a reference";

    ASSERT_EQ(m_manager->DetachCallback(&plug), S_OK);
    EXPECT_TRUE(SaveAndRead().empty());
    EXPECT_EQ(plug.commits, 1);
    Remove(kVideo, 1, &user);
}

TEST_F(CacheManager, TermTellsTheUsersAndLeavesTheDirectory)
{
    Listener user;
    ASSERT_EQ(Add(kVideo, 1, &user), S_OK);
    ASSERT_EQ(Add(kAudio, 2, &user), S_OK);
    const LONG alive = dovrik::CacheManagersAlive();
    EXPECT_EQ(m_control->Term(), S_OK);
    EXPECT_EQ(user.heard.size(), 2u) << "each channel's user hears its reset";
    EXPECT_EQ(user.Refs(), 1u);
    // Gone from the directory: its broadcasts no longer reach it.
    struct {
        GUID id;
        LONG type;
    } known{kAudio, 2};
    EXPECT_EQ(m_directory->ReloadAudioChannel(reinterpret_cast<const tagVUSKChannel*>(&known)), S_FALSE);
    m_control.reset();
    m_persist.reset();
    m_manager.reset();
    EXPECT_EQ(dovrik::CacheManagersAlive(), alive - 1);
}

TEST_F(CacheManager, TheDirectoryMakesOnlyWhatACacheManagerOffers)
{
    ComPtr<IUnknown> made;
    const IID unknown = {0x01020304, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}};
    const LONG alive = dovrik::CacheManagersAlive();
    EXPECT_EQ(m_directory->CreateCacheManager(unknown, made.put_void()), E_NOINTERFACE);
    EXPECT_EQ(dovrik::CacheManagersAlive(), alive);
    EXPECT_EQ(m_directory->CreateCacheManager(IID_IAliasManager, nullptr), E_POINTER);
    EXPECT_EQ(m_directory->RemoveCacheManager(nullptr), E_POINTER);
}

TEST_F(CacheManager, AContentMakesItsCacheManagerThroughTheDirectory)
{
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(DllGetClassObject(CLSID_KQContent, IID_IClassFactory, factory.put_void()), S_OK);
    ComPtr<IKQContent> content;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IKQContent, content.put_void()), S_OK);
    ComPtr<IAliasManager> manager;
    ASSERT_EQ(content->GetService(CLSID_KQCacheManager, IID_IAliasManager, manager.put_void()), S_OK);
    Listener user;
    const tagVUSKChannel channel = Named(kAudio, 2);
    ASSERT_EQ(manager->AddChannel(0, &channel, &user), S_OK);
    struct {
        GUID id;
        LONG type;
    } known{kAudio, 2};
    EXPECT_EQ(m_directory->ReloadAudioChannel(reinterpret_cast<const tagVUSKChannel*>(&known)), S_OK);
    EXPECT_EQ(user.heard.size(), 1u) << "the reload is told to the channel's users";
    // Closing the content ends its cache manager: the users hear it, the directory forgets it.
    manager.reset();
    EXPECT_EQ(content->DestroyContent(), S_OK);
    EXPECT_EQ(user.heard.size(), 2u);
    EXPECT_EQ(m_directory->ReloadAudioChannel(reinterpret_cast<const tagVUSKChannel*>(&known)), S_FALSE);
}

TEST_F(CacheManager, ACacheManagerReleasedWithoutItsTermLeavesTheDirectory)
{
    ComPtr<IAliasManager> other;
    ASSERT_EQ(m_directory->CreateCacheManager(IID_IAliasManager, other.put_void()), S_OK);
    other.reset();
    // A broadcast now reaches only the live manager (the sanitizer watches for the freed one).
    EXPECT_EQ(m_directory->HandsOffData(1, 0, 0), S_OK);
    struct {
        GUID id;
        LONG type;
    } known{kAudio, 2};
    Listener user;
    ASSERT_EQ(Add(kAudio, 2, &user), S_OK);
    EXPECT_EQ(m_directory->ReloadAudioChannel(reinterpret_cast<const tagVUSKChannel*>(&known)), S_OK);
    Remove(kAudio, 2, &user);
}

TEST_F(CacheManager, TheNullQualityIsTheCurrentContentItself)
{
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(DllGetClassObject(CLSID_KQContent, IID_IClassFactory, factory.put_void()), S_OK);
    ComPtr<IKQContent> content;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IKQContent, content.put_void()), S_OK);
    ASSERT_EQ(KQContentSetContent(content.get()), S_OK);
    ComPtr<IKQContent> answer;
    EXPECT_EQ(m_directory->GetQualityProperties(GUID_NULL, answer.put()), S_OK);
    EXPECT_EQ(answer.get(), content.get());
    EXPECT_EQ(m_directory->GetQualityProperties(GUID_NULL, nullptr), E_POINTER);
    answer.reset();
    KQContentSetContent(nullptr);
}

// ---- the stream's reader ---------------------------------------------------------

TEST(CacheInfoStream, DamagedStreamsAreRefusedBeforeAnythingIsKept)
{
    // A header, then a count of entries or spans the bytes cannot hold.
    const struct {
        const char* name;
        std::vector<BYTE> bytes;
    } cases[] = {
        {"empty", {}},
        {"other chunk", {'N', 'A', 'M', 'B', '1', '0', '2', '0', 4, 0, 0, 0, 0, 0, 0, 0}},
        {"chunk larger than the stream", {'N', 'A', 'M', 'A', '1', '0', '2', '0', 40, 0, 0, 0, 0, 0, 0, 0}},
        {"too many entries", {'N', 'A', 'M', 'A', '1', '0', '2', '0', 4, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F}},
        {"too many spans", {'N', 'A', 'M', 'A', '1', '0', '2', '0', 30, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0,
                            0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x0F}},
    };
    for (const auto& c : cases) {
        ComPtr<IStream> stream;
        ASSERT_EQ(platform::CreateMemoryStream(c.bytes.data(), c.bytes.size(), stream.put()), S_OK);
        std::vector<dovrik::CacheInfoEntry> entries(1);
        EXPECT_TRUE(FAILED(dovrik::ReadCacheInfo(stream.get(), entries))) << c.name;
        EXPECT_TRUE(entries.empty()) << c.name;
    }
}

} // namespace
