// The media cache manager and its directory: channels and their users, the
// data lookup's answers, the used stretches written as "CacheInfo", plugs,
// broadcasts and the contents made per media quality.
#include "content_test_support.h"

#include "cache/cache_info.h"
#include "cache/cache_manager.h"

#include <corbel/base_child.h>
#include <corbel/content.h>
#include <corbel/cpm.h>
#include <corbel/generic_objects.h>
#include <corbel/notifier.h>
#include <corbel/stream_helper.h>
#include <dovrik/cache_manager.h>
#include <dovrik/content.h>
#include <ovt/channels.h>
#include <ovt/model_manager.h>
#include <ovt/model_paths.h>
#include <ovt/server.h>
#include <pendra/alias_manager.h>
#include <pendra/me_container.h>
#include <platform/guid.h>
#include <platform/storage.h>
#include <tovaline_testing/com_doubles.h>
#include <tovaline_testing/media_source_double.h>
#include <vusk/client_table.h>
#include <vusk/source_models.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

using namespace dovrik_test;
using platform::ComPtr;

namespace {

// These two ids name the video and audio channels, and later tests reuse them where just a
// distinct GUID is needed: kAudio as a tape's source id, kVideo as a quality factor's id.
const GUID kVideo = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};
const GUID kAudio = {0xAAAAAAAA, 0xBBBB, 0xCCCC, {0xDD, 0xDD, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}};

// A channel as operators and readers name it: its kind and the media GUID's text.
OVT_CHANNEL Named(const GUID& id, LONG kind)
{
    OVT_CHANNEL channel{};
    channel.type = kind;
    // The braced text of a GUID takes 38 characters and a terminator, so it fits the 64 given
    // here.
    StringFromGUID2(id, channel.name, 64);
    return channel;
}

// The same channel as media management names it, by binary GUID and type. Kind 1 is KQ_MT_IMAGE
// and kind 2 is KQ_MT_AUDIO, so Named and Channel with equal arguments mean one channel.
tagVUSKChannel Channel(const GUID& id, LONG kind)
{
    return {id, static_cast<KQMediaType>(kind)};
}

// A user of channels that keeps the events it hears.
class Listener final : public StackUnknown<IVUSKChannelListener2, IID_IVUSKChannelListener2> {
public:
    // Events of all calls are flattened into three parallel lists, so index i means the same event
    // in each of them; the number of calls is kept apart, to tell one call with two events from
    // two calls.
    STDMETHODIMP ChannelEvents(ULONG count, tagVUSKChannelEvent* events) override
    {
        for (ULONG i = 0; i < count; ++i) {
            heard.push_back(events[i].channel.id);
            types.push_back(events[i].type);
            sources.push_back(events[i].adsrc.count);
        }
        ++calls;
        return S_OK;
    }
    std::vector<GUID> heard;
    std::vector<tagVUSKChannelEventType> types;
    std::vector<uint32_t> sources;
    int calls = 0;
};

// A timeline of the top container; it counts the preparations for a save.
class Timeline final : public StackUnknown<IMEContainer, IID_IMEContainer> {
public:
    STDMETHODIMP GetNumLayers(ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP InsertLayer(ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP RemoveLayer(ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP GetNumNodes(ULONG, ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP GetNode(ULONG, ULONG, REFIID, IUnknown**) override { return E_NOTIMPL; }
    STDMETHODIMP GetNodeLoc(IUnknown*, ULONG*, ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP InsertNode(ULONG, ULONG, IUnknown*) override { return E_NOTIMPL; }
    STDMETHODIMP RemoveNode(IUnknown*) override { return E_NOTIMPL; }
    STDMETHODIMP GetNodeSpan(IUnknown*, tagKQTIMESPAN*) override { return E_NOTIMPL; }
    STDMETHODIMP SetNodeSpan(IUnknown*, tagKQTIMESPAN*) override { return E_NOTIMPL; }
    STDMETHODIMP GetNodeMask(IUnknown*, IEnumKQTimeSpans**) override { return E_NOTIMPL; }
    STDMETHODIMP SetNodeMask(IUnknown*, tagTIMEMASKMODE, ULONG, const double*) override { return E_NOTIMPL; }
    STDMETHODIMP SetNodeMask(IUnknown*, tagTIMEMASKMODE, tagKQTIMESPAN*) override { return E_NOTIMPL; }
    STDMETHODIMP GetFeeder(IUnknown*, tagMEFEEDERINFO*) override { return E_NOTIMPL; }
    STDMETHODIMP SetFeeder(IUnknown*, tagMEFEEDERINFO*) override { return E_NOTIMPL; }
    STDMETHODIMP InIsFedBy(IUnknown*, IUnknown*) override { return E_NOTIMPL; }
    STDMETHODIMP OutIsFedBy(IUnknown*, IUnknown*) override { return E_NOTIMPL; }
    STDMETHODIMP Rebuild() override { return E_NOTIMPL; }
    STDMETHODIMP Invalidate(ULONG, tagKQTIMESPAN*) override { return E_NOTIMPL; }
    // The count goes up even when the answer is a failure, so a test can see that a timeline was
    // asked whatever it replied.
    STDMETHODIMP Synchronize() override { return ++synchronized, synchronizeResult; }
    STDMETHODIMP_(ULONG) GetRebuildStamp() override { return 0; }
    STDMETHODIMP NeedSynchronization(ULONG) override { return S_FALSE; }
    STDMETHODIMP RemoveAllLayers() override { return E_NOTIMPL; }
    int synchronized = 0;
    HRESULT synchronizeResult = S_OK;
};

// The top container being saved, as its timeline shell.
class TopContainer final : public dovrik_test::TimelineShell {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        *ppv = nullptr;
        // Callers get the shell or the identity and nothing else; through the shell the save
        // reaches the timelines set on this object.
        if (riid != IID_IUnknown && riid != IID_IKQTLShell)
            return E_NOINTERFACE;
        *ppv = static_cast<IKQTLShell*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    // The count never deletes: the object is a member of the fixture and lives as long as the
    // fixture does.
    STDMETHODIMP_(ULONG) Release() override { return --m_refs; }

private:
    std::atomic<ULONG> m_refs{1};
};

// A plug that reports one stretch of a channel when asked to commit; it
// belongs to the graph of its owner.
class Plug final : public StackUnknown<IAliasManCallback, IID_IAliasManCallback>, public IKQChild {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        // The plug has to answer for two interfaces with one lifetime. IKQChild is the way from a
        // plug up to its timeline; the other requests are left to StackUnknown.
        if (riid == IID_IKQChild) {
            *ppv = static_cast<IKQChild*>(this);
            AddRef();
            return S_OK;
        }
        return StackUnknown::QueryInterface(riid, ppv);
    }
    // Both base interfaces declare AddRef and Release, so they are overridden here to share the
    // single count that Refs reports.
    STDMETHODIMP_(ULONG) AddRef() override { return StackUnknown::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return StackUnknown::Release(); }
    STDMETHODIMP SetParent(IUnknown*) override { return E_NOTIMPL; }
    STDMETHODIMP GetParent(REFIID riid, IUnknown** parent) override
    {
        *parent = nullptr;
        // A plug without an owner succeeds with S_FALSE and a null parent, which is how a plug of
        // no timeline looks to the manager.
        if (!owner)
            return S_FALSE;
        return owner->QueryInterface(riid, reinterpret_cast<void**>(parent));
    }
    // Two bases lead to IUnknown, so the cast has to pick one. Registration, removal and
    // comparison all go through this method and therefore use the same pointer value.
    IUnknown* Unknown() { return static_cast<IAliasManCallback*>(this); }
    IUnknown* owner = nullptr;
    STDMETHODIMP CommitAliases() override
    {
        // The save calls in here and the plug calls straight back into the manager, so
        // AddUsedRange has to work in the middle of a save. The stretch starts at 20 and lasts 2,
        // so it is read back as 20 to 22.
        ++commits;
        const tagVUSKChannel record{kVideo, KQ_MT_IMAGE};
        return manager ? manager->AddUsedRange(&record, 20.0, 2.0) : S_OK;
    }
    // Borrowed, not counted; with null the plug still counts its commits but reports nothing.
    IAliasManager* manager = nullptr;
    int commits = 0;
};

// A stream whose writes fail.
class FullStream final : public StackUnknown<IStream, IID_IStream> {
public:
    STDMETHODIMP Read(void*, ULONG, ULONG*) override { return E_FAIL; }
    STDMETHODIMP Write(const void*, ULONG, ULONG* written) override
    {
        // Reports zero bytes along with the error, so a caller that looks at the count alone also
        // sees that nothing was written.
        if (written)
            *written = 0;
        return STG_E_MEDIUMFULL;
    }
    // Seeking, sizing and committing succeed, so a save is stopped by its write and by nothing
    // before it.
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

// Returns the whole stream wherever its position was, and leaves it at the start. The size comes
// from Stat, so the stream has to support it.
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
    // Reads a little-endian 32-bit number; the caller makes sure that four bytes follow. The top
    // byte is widened to ULONG before its shift, because 0xFF shifted by 24 does not fit a signed
    // int.
    return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (static_cast<ULONG>(bytes[at + 3]) << 24);
}

class CacheManager : public ContentModuleTest {
protected:
    void SetUp() override
    {
        ContentModuleTest::SetUp();
        ASSERT_EQ(KQQueryGenericObject(CLSID_KQCacheMgrDirectory, IID_IKQCacheMgrDirectoryFace, m_directory.put_void()),
                  S_OK);
        ASSERT_EQ(m_directory->CreateCacheManager(IID_IAliasManager, m_manager.put_void()), S_OK);
        ASSERT_EQ(m_manager->QueryInterface(IID_IPersistStream, m_persist.put_void()), S_OK);
        // A save looks up its top container as a runtime value of the current properties, so that
        // object has to be registered before Saving is called and before a test saves.
        ComPtr<IClassFactory> cpmFactory;
        ASSERT_EQ(DllGetClassObject(CLSID_KQCurrentProperties, IID_IClassFactory, cpmFactory.put_void()), S_OK);
        ASSERT_EQ(cpmFactory->CreateInstance(nullptr, IID_IKqCurrentProperties, m_cpm.put_void()), S_OK);
        ASSERT_EQ(KQSetGenericObject(CLSID_KQCurrentProperties, FALSE, m_cpm.get()), S_OK);
        // The default state is a save that can succeed: one timeline in the top container, ready
        // when asked.
        m_top.timelines = {&m_timeline};
        Saving(&m_top);
    }
    // The top container a project save names while the cache information is written.
    void Saving(IUnknown* top)
    {
        // The variant borrows the pointer: no reference is added for it and it is not cleared. A
        // null top is allowed and means that no container is named.
        VARIANT value;
        VariantInit(&value);
        value.vt = VT_UNKNOWN;
        value.punkVal = top;
        ASSERT_TRUE(SUCCEEDED(m_cpm->SetRuntimeValue(L"Top Content Container Saving", &value)));
    }
    void TearDown() override
    {
        // Tests that drop the manager themselves leave this null. Others have already called Term,
        // so a second Term has to be harmless.
        if (m_manager)
            m_manager->Term();
        m_persist.reset();
        m_manager.reset();
        m_directory.reset();
        m_cpm.reset();
        ContentModuleTest::TearDown();
    }
    // Add and Remove give no source, so the channel is known by its GUID text and kind alone.
    // Tests that need a source call the manager directly.
    HRESULT Add(const GUID& id, LONG kind, IUnknown* user)
    {
        const OVT_CHANNEL channel = Named(id, kind);
        return m_manager->RegisterChannel(nullptr, &channel, user);
    }
    HRESULT Remove(const GUID& id, LONG kind, IUnknown* user)
    {
        const OVT_CHANNEL channel = Named(id, kind);
        return m_manager->UnregisterChannel(nullptr, &channel, user);
    }
    HRESULT Commit(const GUID& id, LONG kind, double start, double duration)
    {
        const tagVUSKChannel record = Channel(id, kind);
        return m_manager->AddUsedRange(&record, start, duration);
    }
    // With the default arguments this doubles as a probe for whether an audio channel is
    // registered: S_OK when it is, E_UNEXPECTED when it is not, with no event sent to the users.
    HRESULT ReloadAudio(const GUID& id, LONG kind = 2, BOOL notify = FALSE)
    {
        const tagVUSKChannel channel = Channel(id, kind);
        return m_manager->ReloadAudioChannel(&channel, notify);
    }
    std::vector<dovrik::CacheInfoEntry> SaveAndRead(std::vector<BYTE>* bytes = nullptr)
    {
        ComPtr<IStream> stream;
        EXPECT_EQ(platform::CreateMemoryStream(nullptr, 0, stream.put()), S_OK);
        // The second argument asks the manager to clear its dirty state, so a successful save also
        // empties the list of used stretches. Calling this twice does not give the same entries
        // twice.
        EXPECT_EQ(m_persist->Save(stream.get(), TRUE), S_OK);
        if (bytes)
            *bytes = BytesOf(stream.get());
        LARGE_INTEGER zero{};
        // After the save the position stands behind the written data, so without this the reader
        // would find nothing. BytesOf rewinds too, but it runs only when bytes were asked for.
        stream->Seek(zero, STREAM_SEEK_SET, nullptr);
        std::vector<dovrik::CacheInfoEntry> entries;
        EXPECT_EQ(dovrik::ReadCacheInfo(stream.get(), entries), S_OK);
        return entries;
    }

    ComPtr<IKQCacheMgrDirectoryFace> m_directory;
    ComPtr<IAliasManager> m_manager;
    ComPtr<IPersistStream> m_persist;
    ComPtr<IKqCurrentProperties> m_cpm;
    // The container and its timeline are plain members, reached by the manager through pointers.
    // TearDown ends the manager and drops the current properties while both still exist.
    Timeline m_timeline;
    TopContainer m_top;
};

TEST_F(CacheManager, AUserRegisteredTwiceNeedsTwoRemovals)
{
    Listener user;
    ASSERT_EQ(Add(kAudio, 2, &user), S_OK);
    ASSERT_EQ(Add(kAudio, 2, &user), S_OK);
    // Registrations are counted for each user, so the first removal takes away one of two and the
    // channel stays.
    EXPECT_EQ(Remove(kAudio, 2, &user), S_OK);
    EXPECT_EQ(ReloadAudio(kAudio), S_OK) << "the channel still has its user";
    EXPECT_EQ(Remove(kAudio, 2, &user), S_OK);
    EXPECT_EQ(ReloadAudio(kAudio), E_UNEXPECTED) << "the last removal ends the channel";
    // Just the listener's own initial reference is left, so each reference the channel took was
    // given back.
    EXPECT_EQ(user.Refs(), 1u) << "the channel let its user go";
}

TEST_F(CacheManager, ReloadingNeedsAKnownAudioChannelAndTellsItsUsers)
{
    Listener user;
    ASSERT_EQ(Add(kAudio, 2, &user), S_OK);
    ASSERT_EQ(Add(kVideo, 1, &user), S_OK);
    // The kind is judged before the channel is looked up: this video channel is registered and
    // still gets E_INVALIDARG.
    EXPECT_EQ(ReloadAudio(kVideo, 1), E_INVALIDARG);
    // A channel is its id and its kind together. The id is registered as kind 1, so asking for it
    // as kind 2 finds nothing.
    EXPECT_EQ(ReloadAudio(kVideo, 2), E_UNEXPECTED);
    EXPECT_EQ(ReloadAudio(kAudio, 2, TRUE), S_OK);
    // The two refused calls told the user nothing, and the video registration of the same user
    // does not double the event.
    ASSERT_EQ(user.heard.size(), 1u);
    EXPECT_EQ(user.heard[0], kAudio);

    // The directory passes a reload to every cache manager: S_FALSE when none knows the channel.
    const tagVUSKChannel known = Channel(kAudio, 2), unknown = Channel(kVideo, 2);
    EXPECT_EQ(m_directory->ReloadAudioChannel(&known), S_OK);
    EXPECT_EQ(m_directory->ReloadAudioChannel(&unknown), S_FALSE);
    Remove(kAudio, 2, &user);
    Remove(kVideo, 1, &user);
}

TEST_F(CacheManager, NoCachedDataServesLateRequestsOrUnknownChannels)
{
    Listener user;
    ASSERT_EQ(Add(kVideo, 1, &user), S_OK);
    const struct {
        GUID channel;
        // Times are in seconds. 172800 is two days, the first moment that counts as late, and
        // 400000 lies well beyond it; the last case has an early time but a channel nobody
        // registered.
        double time;
    } cases[] = {{kVideo, 172800.0}, {kVideo, 400000.0}, {kAudio, 1.0}};
    for (const auto& c : cases) {
        const tagVUSKChannel record{c.channel, KQ_MT_IMAGE};
        pendra::CDataSourceInfo info;
        // Set to a value other than zero beforehand, so that the check below can tell a cleared
        // answer from one left alone.
        info.dRate = 25.0;
        double position = -1.0;
        double length = 0.0;
        GUID format{};
        EXPECT_EQ(m_manager->MatchRequestToData(&record, nullptr, c.time, &info, &position, &length, &format),
                  KQ_S_NOCACHEDDATA)
            << c.time;
        // A request without data still gets a length, three days or 3 * 86400 seconds, so the
        // caller knows how far the answer reaches.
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
    // Eight bytes of tag, four of size and four of count make 16. The size field says 4 because it
    // covers only what follows it, here the count alone.
    ASSERT_EQ(bytes.size(), 16u);
    EXPECT_EQ(std::memcmp(bytes.data(), "NAMA1020", 8), 0);
    EXPECT_EQ(Word(bytes, 8), 4u);
    EXPECT_EQ(Word(bytes, 12), 0u);
    // S_FALSE means not dirty; the save was told to clear the state.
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
    // Stretches are given as start and duration but kept as start and stop. The first two are 1 to
    // 3 and 2 to 5, which overlap and become 1 to 5; 10 to 11 touches neither and stays apart.
    EXPECT_EQ(Commit(kVideo, 1, 1.0, 2.0), S_OK);
    EXPECT_EQ(Commit(kVideo, 1, 2.0, 3.0), S_OK);
    EXPECT_EQ(Commit(kVideo, 1, 10.0, 1.0), S_OK);
    EXPECT_EQ(Commit(kAudio, 2, 0.0, 2.0), S_OK);
    // The id is known as kind 2 only. The call succeeds all the same, and the entry count of 2
    // below shows that it left no trace.
    EXPECT_EQ(Commit(kAudio, 1, 0.0, 2.0), S_OK) << "a channel nobody registered changes nothing";

    // A save that cannot write keeps what was used for the next one.
    FullStream full;
    // This save also asks for the dirty state to be cleared, but the clearing may happen only
    // after a successful write; otherwise the entries below would be lost.
    EXPECT_EQ(m_persist->Save(&full, TRUE), STG_E_MEDIUMFULL);

    std::vector<BYTE> bytes;
    const auto entries = SaveAndRead(&bytes);
    EXPECT_EQ(Word(bytes, 12), 2u) << "the count is that of the entries written";
    ASSERT_EQ(entries.size(), 2u);
    // The order of the entries is not promised, so each is found by its kind. The size was
    // asserted just before, which makes both indexes valid.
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
    // The save compares a plug's parent with the timelines of the top container, so the plug has
    // to name the fixture's timeline to be asked at all.
    plug.owner = &m_timeline;
    ASSERT_EQ(m_manager->AddPlug(plug.Unknown()), S_OK);
    // Adding the same plug again succeeds without a second entry, so a single removal further down
    // is enough.
    ASSERT_EQ(m_manager->AddPlug(plug.Unknown()), S_OK);
    const auto entries = SaveAndRead();
    EXPECT_EQ(plug.commits, 1) << "a plug is listed once";
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_DOUBLE_EQ(entries[0].spans[0].start, 20.0);
    EXPECT_DOUBLE_EQ(entries[0].spans[0].stop, 22.0);
    EXPECT_EQ(plug.Refs(), 1u) << "plugs are kept without a reference";

    // The manager holds a bare pointer to an object on the stack, so the plug has to be removed
    // before it goes out of scope, or the save in a later step would call into dead memory.
    ASSERT_EQ(m_manager->RemovePlug(plug.Unknown()), S_OK);
    EXPECT_TRUE(SaveAndRead().empty());
    // Still 1: the second save did not ask the removed plug.
    EXPECT_EQ(plug.commits, 1);
    Remove(kVideo, 1, &user);
}

TEST_F(CacheManager, OnlyThePlugsOfTheTimelinesBeingSavedCommit)
{
    Listener user;
    ASSERT_EQ(Add(kVideo, 1, &user), S_OK);
    Timeline elsewhere;
    Plug outside, loose;
    // Both plugs could report a stretch, so an empty result means that they were not asked and not
    // that they had nothing to say.
    outside.manager = loose.manager = m_manager.get();
    // This timeline is not in the top container's list. The other plug gets no owner and answers
    // S_FALSE for its parent.
    outside.owner = &elsewhere;
    ASSERT_EQ(m_manager->AddPlug(outside.Unknown()), S_OK);
    ASSERT_EQ(m_manager->AddPlug(loose.Unknown()), S_OK);
    EXPECT_TRUE(SaveAndRead().empty());
    EXPECT_EQ(outside.commits, 0) << "a plug of another graph";
    EXPECT_EQ(loose.commits, 0) << "a plug of no timeline";
    // Making the timelines ready does not depend on finding a plug among them: the count is 1
    // though no plug belongs to this one.
    EXPECT_EQ(m_timeline.synchronized, 1) << "each timeline is made ready once per save";
    EXPECT_EQ(elsewhere.synchronized, 0);
    m_manager->RemovePlug(outside.Unknown());
    m_manager->RemovePlug(loose.Unknown());
    Remove(kVideo, 1, &user);
}

TEST_F(CacheManager, ASaveWithoutAReadyTopContainerFailsAndWritesNothing)
{
    Listener user;
    ASSERT_EQ(Add(kVideo, 1, &user), S_OK);
    ASSERT_EQ(Commit(kVideo, 1, 1.0, 1.0), S_OK);
    // Answers IUnknown but refuses the shell interface, so the manager gets a container it cannot
    // ask for timelines.
    StackUnknown<IUnknown, IID_IUnknown> notAShell;
    const struct {
        const char* name;
        IUnknown* top;
        HRESULT expected;
        // What the timeline answers when it is made ready. Its error has to come out of Save
        // unchanged, whereas the first two cases both end in E_UNEXPECTED.
        HRESULT synchronize;
    } cases[] = {
        {"no top container", nullptr, E_UNEXPECTED, S_OK},
        {"a top container without timelines' shell", &notAShell, E_UNEXPECTED, S_OK},
        {"a timeline that cannot be made ready", &m_top, E_ACCESSDENIED, E_ACCESSDENIED},
    };
    for (const auto& c : cases) {
        Saving(c.top);
        m_timeline.synchronizeResult = c.synchronize;
        ComPtr<IStream> stream;
        ASSERT_EQ(platform::CreateMemoryStream(nullptr, 0, stream.put()), S_OK);
        EXPECT_EQ(m_persist->Save(stream.get(), TRUE), c.expected) << c.name;
        // Not even the header may be there: the timelines are made ready before the first byte
        // goes out.
        EXPECT_TRUE(BytesOf(stream.get()).empty()) << c.name;
    }
    // What was used is still there for the next save.
    Saving(&m_top);
    m_timeline.synchronizeResult = S_OK;
    // Three failed saves later the stretch from 1 to 2 is still waiting and is written by the
    // first one that succeeds.
    ASSERT_EQ(SaveAndRead().size(), 1u);
    Remove(kVideo, 1, &user);
}

TEST_F(CacheManager, ThePlugsAreHandedOutOneAfterAnother)
{
    IUnknown* identity = nullptr;
    ComPtr<IAliasManager> own;
    // A manager of the test's own is made here because the enumerator is reached through the class
    // and not through IAliasManager; identity comes back as the object's plain IUnknown.
    ASSERT_EQ(dovrik::MakeCacheManager(IID_IAliasManager, own.put_void(), &identity), S_OK);
    // Both steps are static casts, so they are valid only because identity is known to belong to a
    // CCacheManager. The second step adjusts the pointer from the base to the class.
    auto* manager = static_cast<dovrik::CCacheManager*>(static_cast<CKQCOMObject*>(identity));
    Plug first, second;
    ASSERT_EQ(own->AddPlug(first.Unknown()), S_OK);
    ASSERT_EQ(own->AddPlug(second.Unknown()), S_OK);
    // Returned with a reference that belongs to the caller, given back by the Release near the
    // end.
    dovrik::IEnumPlugs* plugs = manager->EnumPlugs();
    IUnknown* got[3] = {};
    ULONG fetched = 0;
    EXPECT_EQ(plugs->Next(1, got, &fetched), S_OK);
    EXPECT_EQ(fetched, 1u);
    // Asks for three with one left: the call hands over what there is, says so in fetched and
    // returns S_FALSE. Writing from got + 1 keeps the first result.
    EXPECT_EQ(plugs->Next(3, got + 1, &fetched), S_FALSE) << "only one was left";
    EXPECT_EQ(fetched, 1u);
    EXPECT_EQ(got[0], first.Unknown());
    EXPECT_EQ(got[1], second.Unknown());
    EXPECT_EQ(first.Refs(), 2u) << "each plug handed out comes with a reference";
    // The references that come with the answers belong to the caller; the list itself holds none.
    got[0]->Release();
    got[1]->Release();
    // A null count pointer is accepted, both at the end of the list and when a plug is delivered.
    EXPECT_EQ(plugs->Next(1, got, nullptr), S_FALSE);
    EXPECT_EQ(plugs->Reset(), S_OK);
    EXPECT_EQ(plugs->Next(1, got, nullptr), S_OK);
    got[0]->Release();
    EXPECT_EQ(plugs->Skip(1), E_NOTIMPL);
    dovrik::IEnumPlugs* clone = nullptr;
    EXPECT_EQ(plugs->Clone(&clone), E_NOTIMPL);
    plugs->Release();
    // The plugs live on the stack and are held without a reference, so they leave the list before
    // the manager ends.
    own->RemovePlug(first.Unknown());
    own->RemovePlug(second.Unknown());
    own->Term();
}

TEST_F(CacheManager, TermTellsTheUsersAndLeavesTheDirectory)
{
    Listener user;
    ASSERT_EQ(Add(kVideo, 1, &user), S_OK);
    ASSERT_EQ(Add(kAudio, 2, &user), S_OK);
    const LONG alive = dovrik::CacheManagersAlive();
    // No channel was removed beforehand, so Term itself has to tell the users and release them.
    EXPECT_EQ(m_manager->Term(), S_OK);
    EXPECT_EQ(user.heard.size(), 2u) << "each channel's user hears its reset";
    EXPECT_EQ(user.Refs(), 1u);
    // Gone from the directory: its broadcasts no longer reach it.
    const tagVUSKChannel known = Channel(kAudio, 2);
    EXPECT_EQ(m_directory->ReloadAudioChannel(&known), S_FALSE);
    // Term alone does not destroy the object. Both held interfaces count as references, and the
    // number alive drops only after the last has gone; with m_manager null, TearDown skips its own
    // Term.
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
    // The object made for the refused request must not survive it, nor stay listed in the
    // directory.
    EXPECT_EQ(dovrik::CacheManagersAlive(), alive);
    // A null out pointer is refused even though the interface is one the manager offers.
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
    // The content makes the manager at the first request and registers it with the directory,
    // which is why the directory's reload below reaches it.
    ASSERT_EQ(content->GetService(CLSID_KQCacheManager, IID_IAliasManager, manager.put_void()), S_OK);
    Listener user;
    const OVT_CHANNEL channel = Named(kAudio, 2);
    ASSERT_EQ(manager->RegisterChannel(nullptr, &channel, &user), S_OK);
    const tagVUSKChannel known = Channel(kAudio, 2);
    EXPECT_EQ(m_directory->ReloadAudioChannel(&known), S_OK);
    EXPECT_EQ(user.heard.size(), 1u) << "the reload is told to the channel's users";
    // Closing the content ends its cache manager: the users hear it, the directory forgets it.
    manager.reset();
    EXPECT_EQ(content->DestroyContent(), S_OK);
    // One event came from the reload and one from the reset at the end; the user was never
    // unregistered.
    EXPECT_EQ(user.heard.size(), 2u);
    // The fixture's own manager is still in the directory but does not know the channel, so the
    // broadcast finds nobody.
    EXPECT_EQ(m_directory->ReloadAudioChannel(&known), S_FALSE);
}

TEST_F(CacheManager, ACacheManagerReleasedWithoutItsTermLeavesTheDirectory)
{
    ComPtr<IAliasManager> other;
    ASSERT_EQ(m_directory->CreateCacheManager(IID_IAliasManager, other.put_void()), S_OK);
    // The last reference goes without Term. The directory keeps no manager alive, so the
    // destructor has to take the entry out or the next broadcast would use a dangling pointer.
    other.reset();
    // A broadcast now reaches only the live manager (the sanitizer watches for the freed one).
    EXPECT_EQ(m_directory->HandsOffData(1, 0, 0), S_OK);
    const tagVUSKChannel known = Channel(kAudio, 2);
    Listener user;
    ASSERT_EQ(Add(kAudio, 2, &user), S_OK);
    EXPECT_EQ(m_directory->ReloadAudioChannel(&known), S_OK);
    Remove(kAudio, 2, &user);
}

TEST_F(CacheManager, TheNullQualityIsTheCurrentContentItself)
{
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(DllGetClassObject(CLSID_KQContent, IID_IClassFactory, factory.put_void()), S_OK);
    ComPtr<IKQContent> content;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IKQContent, content.put_void()), S_OK);
    // The null quality needs no quality manager: the directory answers with whatever content is
    // current at the time of the call.
    ASSERT_EQ(KQContentSetContent(content.get()), S_OK);
    ComPtr<IKQContent> answer;
    EXPECT_EQ(m_directory->GetQualityProperties(GUID_NULL, answer.put()), S_OK);
    EXPECT_EQ(answer.get(), content.get());
    EXPECT_EQ(m_directory->GetQualityProperties(GUID_NULL, nullptr), E_POINTER);
    answer.reset();
    // The current content is global state, so the test sets it back to none before its own
    // reference goes.
    KQContentSetContent(nullptr);
}

// ---- media management's side ------------------------------------------------------

// Media management's client table: it records who listens to which channel
// and whether storages are scanned.
class MediaTable final : public tovaline_test::FixtureObject<IVUSKTable, IKQGeneric>,
                         public IVUSKTableInspector,
                         public IVUSKDebug {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        // The object has several bases, so each face is cast explicitly to give every interface
        // its own correct pointer.
        return tovaline_test::AnswerFaces(iid, out,
                                          {{IID_IKQGeneric, static_cast<IKQGeneric*>(this)},
                                           {IID_IVUSKTable, static_cast<IVUSKTable*>(this)},
                                           {IID_IVUSKTableInspector, static_cast<IVUSKTableInspector*>(this)},
                                           {IID_IVUSKDebug, static_cast<IVUSKDebug*>(this)}});
    }
    // Four interface bases declare these two methods; forwarding them gives all faces one count.
    STDMETHODIMP_(ULONG) AddRef() override { return FixtureObject::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return FixtureObject::Release(); }
    STDMETHODIMP Init() override { return S_OK; }
    // Already started: the client table is not loaded from a project.
    STDMETHODIMP Init(ULONG) override { return S_FALSE; }
    STDMETHODIMP Term() override { return S_OK; }
    STDMETHODIMP AddDataSource(ULONG, tagVUSKChannel*, tagVUSKDataSource*, tagVUSKQualityDescriptor*) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP RemoveDataSource(ULONG, KQMediaType, BSTR, ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP GetChannelEnum(ULONG, IEnumVUSKChannel**) override { return E_NOTIMPL; }
    STDMETHODIMP GetStorageDescriptors(tagVUSKStorageDescriptorArray*) override { return E_NOTIMPL; }
    STDMETHODIMP StorageScanning(long enable) override
    {
        // Keeps the whole sequence, not the last value, so that a repeated call with the same
        // state would show up.
        scanning.push_back(enable);
        return S_OK;
    }
    STDMETHODIMP AddChannelListener(tagVUSKChannel* channel, long sendReset, LPWSTR id,
                                    IVUSKChannelListener* listener) override
    {
        // A refusal leaves no record, so added lists only the listeners that were accepted.
        if (FAILED(addResult))
            return addResult;
        // The channel and the id are copied, since both arrive as pointers that need not outlive
        // the call; a null id is kept as empty text.
        added.push_back({*channel, sendReset, id ? id : L""});
        // The latest listener is remembered without a reference and serves only for comparing
        // pointers.
        this->listener = listener;
        return S_OK;
    }
    STDMETHODIMP RemoveChannelListener(tagVUSKChannel* channel, LPWSTR id, IVUSKChannelListener* listener) override
    {
        removed.push_back({*channel, 0, id ? id : L""});
        // Listening has to be ended with the same interface pointer that started it.
        EXPECT_EQ(listener, this->listener);
        return S_OK;
    }
    // The channel caches read what the table holds of a channel; it holds nothing.
    STDMETHODIMP Lookup(tagVUSKChannel* channel, tagVUSKLookupCriteria* criteria, tagVUSKLookupResult* result) override
    {
        // Recorded before the answer is given, so a lookup told to fail is counted as well. The
        // tests use the number of lookups to tell how often a channel's cache was built or read
        // again.
        lookups.push_back({*channel, criteria->start, criteria->stop});
        *result = {};
        return lookupResult;
    }
    // A channel cache names the channel's peer through the debug face.
    STDMETHODIMP DebugCommand(ULONG command, ULONG count, VARIANT*, VARIANT*) override
    {
        debugCommands.push_back({command, count});
        return S_OK;
    }
    STDMETHODIMP GetQualityDescriptor(KQMediaType, GUID*, tagVUSKQualityDescriptor*) override { return E_NOTIMPL; }

    struct Listening {
        tagVUSKChannel channel;
        long sendReset;
        std::wstring id;
    };
    std::vector<Listening> added;
    std::vector<Listening> removed;
    std::vector<long> scanning;
    IVUSKChannelListener* listener = nullptr;
    HRESULT addResult = S_OK;
    struct Looked {
        tagVUSKChannel channel;
        double start, stop;
    };
    std::vector<Looked> lookups;
    HRESULT lookupResult = S_OK;
    std::vector<std::pair<ULONG, ULONG>> debugCommands;
};

class CacheManagerWithMediaTable : public CacheManager {
protected:
    void SetUp() override
    {
        CacheManager::SetUp();
        // Registered after the base fixture has already made the manager, so the manager has to
        // find the table when it needs it and not when it is created.
        ASSERT_EQ(KQSetGenericObject(CLSID_GlobalVUSKTable, FALSE, static_cast<IKQGeneric*>(&m_table)), S_OK);
    }
    MediaTable m_table;
};

TEST_F(CacheManagerWithMediaTable, MediaManagementIsListenedToFromTheFirstUserToTheLast)
{
    Listener first, second;
    ASSERT_EQ(Add(kVideo, 1, &first), S_OK);
    ASSERT_EQ(Add(kVideo, 1, &second), S_OK);
    ASSERT_EQ(m_table.added.size(), 1u) << "only the first user starts the listening";
    EXPECT_EQ(m_table.added[0].channel.id, kVideo);
    EXPECT_EQ(m_table.added[0].channel.type, KQ_MT_IMAGE);
    EXPECT_EQ(m_table.added[0].sendReset, 0);
    EXPECT_FALSE(m_table.added[0].id.empty()) << "the manager names itself to media management";
    ComPtr<IVUSKChannelListener> own;
    ASSERT_EQ(m_manager->QueryInterface(IID_IVUSKChannelListener, own.put_void()), S_OK);
    // The manager listens in person, with no helper object between: media management got the
    // manager's own listener interface.
    EXPECT_EQ(m_table.listener, own.get());
    own.reset();

    EXPECT_EQ(Remove(kVideo, 1, &first), S_OK);
    EXPECT_TRUE(m_table.removed.empty());
    EXPECT_EQ(Remove(kVideo, 1, &second), S_OK);
    ASSERT_EQ(m_table.removed.size(), 1u) << "the last user ends it";
    EXPECT_EQ(m_table.removed[0].channel.id, kVideo);
    // The id is what media management matches a removal by, so it has to be the text given when
    // the listening began.
    EXPECT_EQ(m_table.removed[0].id, m_table.added[0].id);
}

TEST_F(CacheManagerWithMediaTable, AChannelMediaManagementRefusesIsNotRegistered)
{
    m_table.addResult = E_OUTOFMEMORY;
    Listener user;
    EXPECT_EQ(Add(kAudio, 2, &user), E_OUTOFMEMORY);
    // Registration creates the channel before media management is asked, so a refusal has to undo
    // that step and give the user back its reference.
    EXPECT_EQ(ReloadAudio(kAudio), E_UNEXPECTED) << "the half-registered channel is gone";
    EXPECT_EQ(user.Refs(), 1u);
}

TEST_F(CacheManagerWithMediaTable, EveryListenerMethodRelaysItsEventToTheChannelsUsers)
{
    Listener video, audio;
    ASSERT_EQ(Add(kVideo, 1, &video), S_OK);
    ASSERT_EQ(Add(kAudio, 2, &audio), S_OK);
    ComPtr<IVUSKChannelListener> own;
    ASSERT_EQ(m_manager->QueryInterface(IID_IVUSKChannelListener, own.put_void()), S_OK);
    tagVUSKDataSource changed[2]{};
    const tagVUSKChannelEventType types[] = {VUSKChannelEventTypeAdded, VUSKChannelEventTypeRemoved,
                                             VUSKChannelEventTypeUpdated, VUSKChannelEventTypeReset};
    // The event's own type counts, whichever method carries it.
    for (const tagVUSKChannelEventType type : types) {
        // The events carry two changed sources here and one in the calls further down, so the
        // counts tell which call an entry came from.
        const tagVUSKChannelEvent event{type, Channel(kVideo, 1), {2, changed}, {}};
        EXPECT_EQ(own->DataSourceUpdated(event), S_OK);
    }
    const tagVUSKChannelEvent added{VUSKChannelEventTypeAdded, Channel(kVideo, 1), {1, changed}, {}};
    EXPECT_EQ(own->DataSourceAdded(added), S_OK);
    EXPECT_EQ(own->DataSourceRemoved(added), S_OK);
    EXPECT_EQ(own->ChannelReset(added), S_OK);
    // Four from the loop and one from each of the three calls after it.
    ASSERT_EQ(video.types.size(), 7u);
    EXPECT_EQ(video.types[0], VUSKChannelEventTypeAdded);
    EXPECT_EQ(video.types[3], VUSKChannelEventTypeReset);
    // Sent through ChannelReset but marked as added, and it arrives as added: the method does not
    // rewrite the type.
    EXPECT_EQ(video.types[6], VUSKChannelEventTypeAdded);
    EXPECT_EQ(video.sources[0], 2u) << "the changed data sources travel with the event";
    EXPECT_EQ(video.sources[4], 1u);
    EXPECT_TRUE(audio.heard.empty()) << "another channel's users hear nothing";

    // Several events in one call reach each user in one call; unknown channels are left out.
    ComPtr<IVUSKChannelListener2> many;
    ASSERT_EQ(m_manager->QueryInterface(IID_IVUSKChannelListener2, many.put_void()), S_OK);
    // The id in the middle event is registered as kind 2 but not as kind 1, so two of the three
    // events reach the audio user, in their order.
    tagVUSKChannelEvent events[] = {{VUSKChannelEventTypeUpdated, Channel(kAudio, 2), {}, {}},
                                    {VUSKChannelEventTypeUpdated, Channel(kAudio, 1), {}, {}},
                                    {VUSKChannelEventTypeRemoved, Channel(kAudio, 2), {}, {}}};
    EXPECT_EQ(many->ChannelEvents(3, events), S_OK);
    EXPECT_EQ(audio.calls, 1);
    ASSERT_EQ(audio.types.size(), 2u);
    EXPECT_EQ(audio.types[1], VUSKChannelEventTypeRemoved);
    // Unchanged from before: the video user is not called for a batch that holds nothing of its
    // channel.
    EXPECT_EQ(video.types.size(), 7u);
    Remove(kVideo, 1, &video);
    Remove(kAudio, 2, &audio);
}

TEST_F(CacheManagerWithMediaTable, StoragesAreNotScannedWhileTheApplicationIsBusy)
{
    StackUnknown<IUnknown, IID_IUnknown> content;
    // The manager starts to follow the application's state with Init, which is why the
    // notifications come after it.
    ASSERT_EQ(m_manager->Init(&content), S_OK);
    // Only the lowest bit means busy. 6 is binary 110, so it counts as idle even though it is not
    // zero.
    LONG busy = 1, idle = 0, otherBits = 6;
    CKQNotifierHelper notifier;
    notifier.PropertyChanged(L"Busy State Change", 1, &busy);
    notifier.PropertyChanged(L"Busy State Change", 1, &busy);
    notifier.PropertyChanged(L"Busy State Change", 1, &otherBits);
    notifier.PropertyChanged(L"Busy State Change", 1, &idle);
    // The first 1 stops the scanning and the second changes nothing; 6 ends the busy state and
    // starts it again, and the final 0 changes nothing.
    EXPECT_EQ(m_table.scanning, (std::vector<long>{0, 1})) << "only a change of the busy bit reaches media management";
    EXPECT_EQ(m_manager->Init(nullptr), E_POINTER);
    EXPECT_EQ(m_manager->Term(), S_OK);
    notifier.PropertyChanged(L"Busy State Change", 1, &busy);
    EXPECT_EQ(m_table.scanning.size(), 2u) << "an ended cache manager hears nothing";
    // Let go here and not in TearDown, because the content given to Init is a local and ends with
    // this function.
    m_persist.reset();
    m_manager.reset();
}

// ---- the channels' quality caches -------------------------------------------------

// The current project's cache source model: a media source that is also a source model.
class CacheModel final : public vusk_test::MediaSourceDouble, public IOvtTCSourceModel {
public:
    // By default the double is the project's cache model; a test that needs a tape or another
    // foreign source changes the id after construction.
    CacheModel() { id = OVT_CACHE_MODEL_ID; }
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        return tovaline_test::AnswerFaces(iid, out,
                                          {{IID_IOvtTCMediaSource, static_cast<IOvtTCMediaSource*>(this)},
                                           {IID_IOvtTCSourceModel, static_cast<IOvtTCSourceModel*>(this)}});
    }
    // Both bases carry a count interface, and the media source's count is the real one. The tests
    // make these objects with new and check that the last Release returns 0.
    STDMETHODIMP_(ULONG) AddRef() override { return MediaSourceDouble::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return MediaSourceDouble::Release(); }
    // Both interfaces declare this method and the next, so one override each answers for the two.
    STDMETHODIMP GetID(GUID* out) override { return MediaSourceDouble::GetID(out); }
    STDMETHODIMP EnumChannels(IOvtEnumChannels** out) override { return MediaSourceDouble::EnumChannels(out); }
    STDMETHODIMP GetLength(double*) override { return E_NOTIMPL; }
    STDMETHODIMP EditProperties(HWND, UINT, UINT, BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP GetName(wchar_t*, UINT) override { return E_NOTIMPL; }
    STDMETHODIMP GetPath(wchar_t*, UINT) override { return E_NOTIMPL; }
    STDMETHODIMP GetDescription(wchar_t*, UINT) override { return E_NOTIMPL; }
    STDMETHODIMP SetName(const wchar_t*) override { return E_NOTIMPL; }
    STDMETHODIMP SetDescription(const wchar_t*) override { return E_NOTIMPL; }
    STDMETHODIMP GetChannelCount(ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP HasChannel(const OVT_CHANNEL*, BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP AddChannel(OVT_CHANNEL*) override { return E_NOTIMPL; }
    STDMETHODIMP Advise(IKqNotifySink* sink, const wchar_t* event, const OVT_MEDIACHANGE* filter) override
    {
        // A refused request is not recorded, so advised lists only the watches that began.
        if (FAILED(adviseResult))
            return adviseResult;
        // The event name and the filter are copied, as the caller may build them on its stack; the
        // sink is kept as a bare pointer for the test to call.
        advised.push_back({sink, event, *filter});
        return S_OK;
    }
    STDMETHODIMP Unadvise(IKqNotifySink* sink, const wchar_t* event, ULONG) override
    {
        unadvised.push_back({sink, event, {}});
        return S_OK;
    }
    struct Advice {
        IKqNotifySink* sink;
        std::wstring event;
        OVT_MEDIACHANGE filter;
    };
    std::vector<Advice> advised, unadvised;
    HRESULT adviseResult = S_OK;
};

// A quality factor of a source model with its one storage property.
class StoredQuality final : public StackUnknown<IOvtQualityFactor, IID_IOvtQualityFactor>, public IDispatch {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        // The dispatch interface is added by hand, because StackUnknown answers for the quality
        // factor alone. The manager reads the storage property through it.
        if (iid != IID_IDispatch)
            return StackUnknown::QueryInterface(iid, out);
        *out = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return StackUnknown::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return StackUnknown::Release(); }
    STDMETHODIMP GetID(GUID* out) override
    {
        *out = kVideo;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* names, UINT, LCID, DISPID* id) override
    {
        // Every name gets the same dispatch id, so the name itself is kept for the test to check
        // which property was wanted.
        asked = names[0];
        *id = 1;
        return S_OK;
    }
    STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*, UINT*) override
    {
        VariantInit(result);
        result->vt = VT_I4;
        // Answered as a 32-bit integer, where anything but zero puts the media on hardware
        // storage.
        result->lVal = onHardware;
        return S_OK;
    }
    LONG onHardware = 0;
    std::wstring asked;
};

// The source-model manager of a current project that holds only its cache model.
class SourceModels final : public tovaline_test::FixtureGenericObject<IOvtSourceModelMgr, IID_IOvtSourceModelMgr> {
public:
    STDMETHODIMP GetSourceModelNames(const tagKQProjectLinkStruct*, DWORD, ULONG*, BSTR**) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP AddSourceModel(const tagKQProjectLinkStruct*, const wchar_t*) override { return E_NOTIMPL; }
    STDMETHODIMP DeleteSourceModel(const tagKQProjectLinkStruct*, GUID) override { return E_NOTIMPL; }
    STDMETHODIMP GetSourceModel(const tagKQProjectLinkStruct*, GUID id, IOvtTCSourceModel** out) override
    {
        *out = nullptr;
        // Asking by id goes through the search by name, so either way of fetching the cache model
        // leaves an entry in found.
        return id == OVT_CACHE_MODEL_ID ? FindSourceModel(nullptr, L"Cache", out) : S_FALSE;
    }
    STDMETHODIMP EnumSourceModels(const tagKQProjectLinkStruct*, IOvtEnumSourceModel**) override { return E_NOTIMPL; }
    STDMETHODIMP FindSourceModel(const tagKQProjectLinkStruct*, const wchar_t* path, IOvtTCSourceModel** out) override
    {
        *out = nullptr;
        // Noted before the model is checked, so an unsuccessful search is visible too.
        found.emplace_back(path ? path : L"");
        if (!model)
            return S_FALSE;
        // The model is handed out with its own reference, which the manager has to give back;
        // TearDown of the fixture checks that it did.
        return model->QueryInterface(IID_IOvtTCSourceModel, reinterpret_cast<void**>(out));
    }
    STDMETHODIMP CreateSourceModel(ULONG, const wchar_t*, DWORD, BOOL, IOvtTCSourceModel**) override
    {
        return E_ACCESSDENIED;
    }
    STDMETHODIMP RenameSourceModel(const tagKQProjectLinkStruct*, GUID, const wchar_t*) override { return E_NOTIMPL; }
    STDMETHODIMP RemoveSourceModel(const tagKQProjectLinkStruct*, const wchar_t*) override { return E_NOTIMPL; }

    // Borrowed from the fixture, which clears it before dropping the model.
    CacheModel* model = nullptr;
    std::vector<std::wstring> found;
};

class CacheManagerWithSourceModel : public CacheManagerWithMediaTable {
protected:
    void SetUp() override
    {
        CacheManagerWithMediaTable::SetUp();
        m_models.model = m_model;
        ASSERT_EQ(KQSetGenericObject(CLSID_OvtSourceModelMgr, FALSE, static_cast<IKQGeneric*>(&m_models)), S_OK);
        // Init is where the manager takes the project's cache model, so the source-model manager
        // has to be registered before this call.
        ASSERT_EQ(m_manager->Init(&m_content), S_OK);
    }
    void TearDown() override
    {
        // The base ends the manager first. Only then can the fixture's reference be the last one,
        // and a Release that does not return 0 points to a reference somebody kept.
        CacheManagerWithMediaTable::TearDown();
        m_models.model = nullptr;
        EXPECT_EQ(m_model->Release(), 0u) << "the manager gave back every reference to the cache model";
    }
    // Gives back the length of the answer through the last argument; the other results are
    // dropped. The caller sees the manager's own result code.
    HRESULT Match(const GUID& id, LONG kind, double time, double& second)
    {
        const tagVUSKChannel channel = Channel(id, kind);
        pendra::CDataSourceInfo info;
        double first = -1;
        GUID quality{};
        return m_manager->MatchRequestToData(&channel, nullptr, time, &info, &first, &second, &quality);
    }
    StackUnknown<IUnknown, IID_IUnknown> m_content;
    // Starts with one reference, the fixture's, which is released in TearDown.
    CacheModel* m_model = new CacheModel;
    SourceModels m_models;
};

TEST_F(CacheManagerWithSourceModel, AChannelWithoutASourceIsCachedFromTheCacheSourceModel)
{
    ASSERT_FALSE(m_models.found.empty()) << "the manager takes the project's cache model when it starts";
    EXPECT_EQ(m_models.found[0].rfind(L"Cache", 0), 0u);
    Listener video, audio;
    ASSERT_EQ(Add(kVideo, 1, &video), S_OK);
    ASSERT_EQ(Add(kAudio, 2, &audio), S_OK);
    // Each new channel's cache read the table for its first three days, once.
    ASSERT_EQ(m_table.lookups.size(), 2u);
    EXPECT_EQ(m_table.lookups[0].channel.id, kVideo);
    EXPECT_EQ(m_table.lookups[0].channel.type, KQ_MT_IMAGE);
    EXPECT_EQ(m_table.lookups[0].start, 0.0);
    EXPECT_EQ(m_table.lookups[0].stop, 259200.0);
    EXPECT_EQ(m_table.lookups[1].channel.type, KQ_MT_AUDIO);
    EXPECT_EQ(m_table.debugCommands.size(), 2u) << "each cache names its channel's peer to the table";
    // A second user joins an existing channel, so the cache is neither built again nor is the
    // table read.
    ASSERT_EQ(Add(kVideo, 1, &audio), S_OK);
    EXPECT_EQ(m_table.lookups.size(), 2u) << "a known channel keeps its cache";

    // The cache, which holds nothing of the channel, answers the request.
    double second = 0;
    // Three seconds is well inside the two days served, so the cache itself is asked; the table
    // returned an empty result, and the answer is that nothing is cached.
    EXPECT_EQ(Match(kVideo, 1, 3, second), KQ_S_NOCACHEDDATA);
    EXPECT_EQ(second, 259200.0);
    EXPECT_EQ(Match(kAudio, 2, 172800, second), KQ_S_NOCACHEDDATA);

    // The channel's media is the cache model's own: its entry says so.
    ASSERT_EQ(Commit(kVideo, 1, 0, 2), S_OK);
    const auto entries = SaveAndRead();
    ASSERT_EQ(entries.size(), 1u);
    // No source was given at registration, so the channel belongs to the cache model and the entry
    // is marked with 1.
    EXPECT_EQ(entries[0].ownModel, 1);
    Remove(kVideo, 1, &video);
    Remove(kVideo, 1, &audio);
    Remove(kAudio, 2, &audio);
}

TEST_F(CacheManagerWithSourceModel, ASourceOtherThanTheCacheModelIsNotTheCachesOwn)
{
    CacheModel* other = new CacheModel;
    other->id = kAudio; // a tape's model
    // This name is not a GUID's text, so the channel's id cannot be read from it and has to be
    // derived from the source and the name together.
    OVT_CHANNEL named{OVT_CHANNELTYPE_VIDEO, L"V1"};
    Listener user;
    ASSERT_EQ(m_manager->RegisterChannel(other, &named, &user), S_OK);
    tagVUSKChannel channel{};
    // The conversion has to give the same id the manager worked out, since stretches are reported
    // by that id and not by the tape's name for the channel.
    ASSERT_EQ(VUSKFromOVT(other, &named, &channel), S_OK);
    ASSERT_EQ(m_table.lookups.size(), 1u);
    EXPECT_EQ(m_table.lookups[0].channel.id, channel.id);
    ASSERT_EQ(m_manager->AddUsedRange(&channel, 1, 1), S_OK);
    const auto entries = SaveAndRead();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].ownModel, 0);

    // The cache model itself given as the source is the cache's own.
    OVT_CHANNEL cached = Named(kVideo, 1);
    // Naming the cache model outright has to count the same as naming no source, as the previous
    // test did.
    ASSERT_EQ(m_manager->RegisterChannel(m_model, &cached, &user), S_OK);
    ASSERT_EQ(Commit(kVideo, 1, 0, 1), S_OK);
    const auto again = SaveAndRead();
    // The other channel's stretch was written by the first save, so this one holds the new stretch
    // only.
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].ownModel, 1);
    EXPECT_EQ(m_manager->UnregisterChannel(other, &named, &user), S_OK);
    EXPECT_EQ(m_manager->UnregisterChannel(m_model, &cached, &user), S_OK);
    // Term comes before the Release below, because the watch on the source lasts until the manager
    // ends, not just until the last user leaves.
    EXPECT_EQ(m_manager->Term(), S_OK);
    EXPECT_EQ(other->Release(), 0u) << "the channel's cache and the watching gave the source back";
}

TEST_F(CacheManagerWithSourceModel, ATapesMediaChangesRebuildItsChannelAndTellItsUsers)
{
    CacheModel* tape = new CacheModel;
    tape->id = kAudio;
    StoredQuality quality;
    // The quality lives on the stack and is lent to the tape; the test takes the pointer out again
    // before it releases the tape.
    tape->quality = static_cast<IOvtQualityFactor*>(&quality);
    tape->qualityId = kVideo;
    OVT_CHANNEL named{OVT_CHANNELTYPE_VIDEO, L"V1"};
    Listener user;
    ASSERT_EQ(m_manager->RegisterChannel(tape, &named, &user), S_OK);
    OVT_CHANNEL second{OVT_CHANNELTYPE_AUDIO, L"A1"};
    // A second channel of the same tape, to show that watching is set up for each source and not
    // for each channel.
    ASSERT_EQ(m_manager->RegisterChannel(tape, &second, &user), S_OK);
    // The source is asked once for every change of any of its channels in the first two days.
    ASSERT_EQ(tape->advised.size(), 1u);
    const OVT_MEDIACHANGE& filter = tape->advised[0].filter;
    EXPECT_EQ(tape->advised[0].event, L"Media Changed");
    // The receiver judges a record by its size and version, as the refusals at the end of this
    // test show, so the filter carries the same pair.
    EXPECT_EQ(filter.size, 208u);
    EXPECT_EQ(filter.version, 1u);
    EXPECT_EQ(filter.mediaSourceId, GUID_NULL);
    EXPECT_EQ(filter.kind, 1u);
    // The type is what makes the filter cover every channel; the name is simply that of the
    // channel registered first.
    EXPECT_EQ(filter.channel.type, OVT_ANY_CHANNEL);
    EXPECT_STREQ(filter.channel.name, L"V1");
    EXPECT_EQ(filter.start, 0.0);
    // 172800 seconds are two days, the same limit from which requests are no longer served.
    EXPECT_EQ(filter.duration, 172800.0);
    EXPECT_TRUE(m_model->advised.empty()) << "the cache's own model is not watched";
    // Both registrations have read the table by now, so later reads are counted from here.
    const size_t read = m_table.lookups.size();

    OVT_MEDIACHANGE change{};
    change.size = 208;
    change.version = 1;
    // The record has to name the tape, its registered channel and the quality the tape can
    // resolve; each is needed for the change to be followed.
    change.mediaSourceId = kAudio;
    change.channel = named;
    change.qualityFactorId = kVideo;
    change.flag = 1;
    VARIANT value;
    VariantInit(&value);
    // The record travels as a bare pointer inside the variant, so it stays owned by the test and
    // is read during the call.
    value.vt = VT_PTR;
    value.byref = &change;
    IKqNotifySink* sink = tape->advised[0].sink;
    // Five kinds of change become four events: kinds 3 and 5 both reach the users as a removal.
    const struct {
        ULONG kind;
        tagVUSKChannelEventType heard;
    } kinds[] = {{2, VUSKChannelEventTypeAdded},
                 {3, VUSKChannelEventTypeRemoved},
                 {4, VUSKChannelEventTypeUpdated},
                 {5, VUSKChannelEventTypeRemoved},
                 {1, VUSKChannelEventTypeReset}};
    for (const auto& k : kinds) {
        change.kind = k.kind;
        ASSERT_EQ(sink->Notify(L"Media Changed", 1, &value), S_OK);
        // The event is already there when Notify returns, so the rebuild and the telling happen
        // within the call.
        ASSERT_FALSE(user.types.empty());
        EXPECT_EQ(user.types.back(), k.heard) << k.kind;
    }
    // Before it follows a change, the manager asks the quality whether its media lies on hardware
    // storage; the double answers no during the loop.
    EXPECT_EQ(quality.asked, L"On Video HAL Storage");
    EXPECT_EQ(user.types.size(), 5u);
    EXPECT_EQ(m_table.lookups.size(), read + 5) << "each change builds the channel's cache again";

    // Media on hardware storage, a change without the flag, or another source: nothing happens.
    quality.onHardware = 1;
    EXPECT_EQ(sink->Notify(L"Media Changed", 1, &value), S_OK);
    quality.onHardware = 0;
    change.flag = 0;
    EXPECT_EQ(sink->Notify(L"Media Changed", 1, &value), S_OK);
    change.flag = 1;
    change.mediaSourceId = kVideo;
    EXPECT_EQ(sink->Notify(L"Media Changed", 1, &value), S_OK);
    EXPECT_EQ(user.types.size(), 5u);
    // A record of another size or version, or no record, is refused.
    change.mediaSourceId = kAudio;
    change.size = 200;
    EXPECT_EQ(sink->Notify(L"Media Changed", 1, &value), E_INVALIDARG);
    // Put right again so that the next refusal is due to the version alone.
    change.size = 208;
    change.version = 2;
    EXPECT_EQ(sink->Notify(L"Media Changed", 1, &value), E_INVALIDARG);
    EXPECT_EQ(sink->Notify(L"Media Changed", 0, nullptr), E_INVALIDARG);
    EXPECT_EQ(user.types.size(), 5u);

    m_manager->UnregisterChannel(tape, &named, &user);
    m_manager->UnregisterChannel(tape, &second, &user);
    // Ending the cache stops the watching and gives the source back.
    EXPECT_EQ(m_manager->Term(), S_OK);
    // One request was made for both channels, so exactly one is taken back, with the same sink.
    ASSERT_EQ(tape->unadvised.size(), 1u);
    EXPECT_EQ(tape->unadvised[0].sink, sink);
    // The tape must not keep the address of the stack object when it is released; the last check
    // confirms that nobody else holds the quality either.
    tape->quality = nullptr;
    EXPECT_EQ(tape->Release(), 0u);
    EXPECT_EQ(quality.Refs(), 1u);
}

TEST_F(CacheManagerWithSourceModel, ASourceThatCannotReportChangesIsNotRegistered)
{
    CacheModel* tape = new CacheModel;
    tape->id = kAudio;
    tape->adviseResult = E_ACCESSDENIED;
    OVT_CHANNEL named{OVT_CHANNELTYPE_VIDEO, L"V1"};
    Listener user;
    // The source's own error is returned. A channel whose changes could not be followed would
    // serve outdated media, so it is not kept.
    EXPECT_EQ(m_manager->RegisterChannel(tape, &named, &user), E_ACCESSDENIED);
    EXPECT_EQ(user.Refs(), 1u);
    // The failed registration has to leave no reference on the source, so the test's is the last.
    EXPECT_EQ(tape->Release(), 0u);
}

TEST_F(CacheManagerWithSourceModel, AChannelWhoseCacheCannotBeBuiltIsNotRegistered)
{
    m_table.lookupResult = E_OUTOFMEMORY;
    Listener user;
    EXPECT_EQ(Add(kVideo, 1, &user), E_OUTOFMEMORY);
    // The listening starts before the cache is built, so a failed build has to end it again: one
    // entry added and one removed.
    ASSERT_EQ(m_table.added.size(), 1u);
    EXPECT_EQ(m_table.removed.size(), 1u) << "media management is no longer asked about the channel";
    EXPECT_EQ(user.Refs(), 1u);
    double second = 0;
    EXPECT_EQ(Match(kVideo, 1, 3, second), KQ_S_NOCACHEDDATA);
    m_table.lookupResult = S_OK;
    // The failure leaves nothing behind that stands in the way, so the same channel can be
    // registered as soon as the table answers.
    EXPECT_EQ(Add(kVideo, 1, &user), S_OK);
    Remove(kVideo, 1, &user);
}

TEST_F(CacheManagerWithSourceModel, TheCachesHearMediaManagementAndHandOffTheirData)
{
    Listener user;
    ASSERT_EQ(Add(kVideo, 1, &user), S_OK);
    ASSERT_EQ(m_table.lookups.size(), 1u);
    ComPtr<IVUSKChannelListener> own;
    ASSERT_EQ(m_manager->QueryInterface(IID_IVUSKChannelListener, own.put_void()), S_OK);
    // A removed data source makes the channel's cache read the table again before its users hear it.
    tagVUSKDataSource gone{};
    const tagVUSKChannelEvent removed{VUSKChannelEventTypeRemoved, Channel(kVideo, 1), {1, &gone}, {}};
    EXPECT_EQ(own->DataSourceRemoved(removed), S_OK);
    // One lookup from the registration and one from the event.
    EXPECT_EQ(m_table.lookups.size(), 2u);
    ASSERT_EQ(user.types.size(), 1u);
    EXPECT_EQ(user.types[0], VUSKChannelEventTypeRemoved);
    // This channel is not registered, so its event succeeds without a cache reading the table.
    const tagVUSKChannelEvent unknown{VUSKChannelEventTypeRemoved, Channel(kAudio, 1), {1, &gone}, {}};
    EXPECT_EQ(own->DataSourceRemoved(unknown), S_OK);
    EXPECT_EQ(m_table.lookups.size(), 2u);

    // Media being changed: the caches drop what they hold and read it again afterwards.
    EXPECT_EQ(m_manager->HandsOffData(TRUE, 0, 0), S_OK);
    EXPECT_EQ(m_table.lookups.size(), 2u);
    EXPECT_EQ(m_manager->HandsOffData(FALSE, 0, 0), S_OK);
    EXPECT_EQ(m_table.lookups.size(), 3u);
    // The project's settings changing reaches every channel's cache, by either name.
    CKQNotifierHelper notifier;
    LONG any = 0;
    notifier.PropertyChanged(L"Content Properties Changed", 1, &any);
    // The count staying at 3 tells a judgement over the data already held apart from a new read.
    EXPECT_EQ(m_table.lookups.size(), 3u) << "a changed setting is judged again, not read again";
    Remove(kVideo, 1, &user);
}

// ---- the stream's reader ---------------------------------------------------------

TEST(CacheInfoStream, DamagedStreamsAreRefusedBeforeAnythingIsKept)
{
    // A header, then a count of entries or spans the bytes cannot hold.
    const struct {
        // Printed when a case fails, since the loop runs all of them through the same two checks.
        const char* name;
        std::vector<BYTE> bytes;
    } cases[] = {
        {"empty", {}},
        {"other chunk", {'N', 'A', 'M', 'B', '1', '0', '2', '0', 4, 0, 0, 0, 0, 0, 0, 0}},
        {"chunk larger than the stream", {'N', 'A', 'M', 'A', '1', '0', '2', '0', 40, 0, 0, 0, 0, 0, 0, 0}},
        {"too many entries", {'N', 'A', 'M', 'A', '1', '0', '2', '0', 4, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F}},
        {"too many spans",
         {'N', 'A', 'M', 'A', '1', '0', '2', '0', 30, 0, 0, 0, 1, 0, 0, 0, 1, 0,    0,    0,    0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,  0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x0F}},
    };
    for (const auto& c : cases) {
        ComPtr<IStream> stream;
        ASSERT_EQ(platform::CreateMemoryStream(c.bytes.data(), c.bytes.size(), stream.put()), S_OK);
        // Starts with one entry in it, so the check below also proves that a refused stream clears
        // what the caller passed in.
        std::vector<dovrik::CacheInfoEntry> entries(1);
        // Any failure code will do: the reader promises to refuse the stream, and which error it
        // chooses is left open.
        EXPECT_TRUE(FAILED(dovrik::ReadCacheInfo(stream.get(), entries))) << c.name;
        EXPECT_TRUE(entries.empty()) << c.name;
    }
}

} // namespace
