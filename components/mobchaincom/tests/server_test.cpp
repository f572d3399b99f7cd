// The server as a library: registration, class objects, lifetime, aggregation,
// the forwarding rules and what bad input gets.
#include "module.h"
#include "pirvel_test_support.h"

#include <kestral/com_registration.h>

#include <tessel/module_entry.h>
#include <tovaline_testing/vtable_slots.h>

#include <dlfcn.h>

#include <cstring>
#include <vector>

namespace {

using namespace pirvel_test;
using mobchain_test::Id;

// A braced GUID takes 38 characters and a terminator, so 40 elements are enough.
std::wstring Braced(REFGUID id)
{
    wchar_t text[40];
    StringFromGUID2(id, text, 40);
    return text;
}

// Any failure to open counts as absent, so a key that exists but cannot be read gives false as
// well.
bool KeyExists(HKEY root, const std::wstring& key)
{
    HKEY handle = nullptr;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS)
        return false;
    RegCloseKey(handle);
    return true;
}

// Reads a string value; a null name means the key's default value. The two marker texts keep a
// missing key and an unreadable value apart, so a failed EXPECT_EQ prints which of the two it met.
std::wstring StringValue(HKEY root, const std::wstring& key, const wchar_t* name)
{
    HKEY handle = nullptr;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS)
        return L"<no key>";
    wchar_t buffer[512] = {};
    // The size is in bytes, not characters. A value larger than the buffer fails the query and
    // comes back as "<no value>".
    DWORD size = sizeof buffer;
    DWORD type = 0;
    const LSTATUS status = RegQueryValueExW(handle, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(handle);
    return status == ERROR_SUCCESS ? buffer : L"<no value>";
}

// The test needs a registry without the server's classes, since it registers and unregisters them
// itself.
class Registration : public PirvelTest {
protected:
    bool Registered() const override { return false; }
};

TEST_F(Registration, RegisterThenUnregisterLeavesTheRegistryAsItWas)
{
    // The starting point is checked first; leftover keys would otherwise make the checks after
    // unregistering fail for the wrong reason.
    for (const pirvel::ClassRow& row : pirvel::kClassTable) {
        EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, L"CLSID\\" + Braced(*row.clsid)));
        EXPECT_EQ(KSEnumComServerLocation(*row.clsid), 0u);
    }
    ASSERT_EQ(DllRegisterServer(), S_OK);
    const std::wstring key = L"CLSID\\" + Braced(CLSID_MobChainInfo);
    EXPECT_EQ(StringValue(HKEY_CLASSES_ROOT, key, nullptr), L"MobChainInfo");
    EXPECT_EQ(StringValue(HKEY_CLASSES_ROOT, key + L"\\InprocServer32", L"ThreadingModel"), L"Both");
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, key + L"\\ProgID"));
    for (const pirvel::ClassRow& row : pirvel::kClassTable)
        EXPECT_EQ(StringValue(HKEY_CLASSES_ROOT, L"CLSID\\" + Braced(*row.clsid), nullptr), row.name);

    ASSERT_EQ(DllUnregisterServer(), S_OK);
    // Both checks from the start are repeated, so unregistering has to clear the class keys and
    // the server locations alike.
    for (const pirvel::ClassRow& row : pirvel::kClassTable) {
        EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, L"CLSID\\" + Braced(*row.clsid)));
        EXPECT_EQ(KSEnumComServerLocation(*row.clsid), 0u);
    }
}

// FailSixthRow has no context parameter, so it records the identifiers it is given through this
// global, in call order.
std::vector<GUID> g_registered;
// Stands in for the function that registers one class. The identifier is stored before the count
// is tested, so the sixth call, stored at index 5, is the one refused and the seventh succeeds
// again.
HRESULT FailSixthRow(const GUID& clsid, HINSTANCE, const wchar_t*)
{
    g_registered.push_back(clsid);
    return g_registered.size() == 6 ? E_ACCESSDENIED : S_OK;
}

TEST(RegistrationRows, AFailingRowStillRegistersTheOthersAndGivesItsCode)
{
    // Entries left from an earlier run in the same process would push the count past six, and no
    // call would fail.
    g_registered.clear();
    EXPECT_EQ(pirvel::RegisterClasses(&FailSixthRow, nullptr), E_ACCESSDENIED);
    // This has to be an ASSERT because the lines below index into the vector. A count equal to the
    // whole table shows that the refusal at the sixth row did not end the loop.
    ASSERT_EQ(g_registered.size(), pirvel::kClassCount);
    // Index 5 is the refused row itself and index 12 is one that comes after it.
    EXPECT_TRUE(g_registered[5] == CLSID_MobChainVideoAttributes);
    EXPECT_TRUE(g_registered[12] == CLSID_MobChainDISource);
}

class Server : public PirvelTest {};

TEST_F(Server, ClassObjectsAndUnloadRule)
{
    ComPtr<IClassFactory> first;
    ComPtr<IClassFactory> second;
    ASSERT_EQ(DllGetClassObject(CLSID_KLVStorage, IID_IClassFactory, first.put_void()), S_OK);
    ASSERT_EQ(DllGetClassObject(CLSID_KLVStorage, IID_IClassFactory, second.put_void()), S_OK);
    // Repeated requests for a class must give one and the same class object.
    EXPECT_EQ(first.get(), second.get());
    // A non-null start value lets the check below prove that the failing call cleared the pointer.
    void* out = reinterpret_cast<void*>(1);
    // The identifier of a framework component is no CLSID of this server, even when turned into a
    // GUID.
    EXPECT_EQ(DllGetClassObject(ZMBToGUID(TRASKEL::CID_ChainInfo), IID_IClassFactory, &out), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(DllGetClassObject(CLSID_MobChainInfo, IID_IClassFactory, nullptr), E_POINTER);
    {
        // The scope ends the storage object's life, so the unload answer can be compared with and
        // without it.
        ComPtr<IUnknown> storage;
        EXPECT_EQ(first->CreateInstance(nullptr, IID_IUnknown, storage.put_void()), S_OK);
        EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    }

    // Both class object pointers are still held here, so such references do not keep the server
    // loaded; created objects and locks do.
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
    EXPECT_EQ(first->LockServer(TRUE), S_OK);
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    EXPECT_EQ(first->LockServer(FALSE), S_OK);
    EXPECT_EQ(DllCanUnloadNow(), S_OK);

    // A live chain holds the server and, through its component, the plug-in.
    void* plugIn = dlopen((m_host->Folder() / "Traskel.zmb").c_str(), RTLD_NOW | RTLD_NOLOAD);
    // RTLD_NOLOAD returns a handle only when the library is already loaded, so a non-null result
    // shows that the plug-in was in the process before. The handle also counts as a reference that
    // keeps its code mapped for the call made after the host is gone.
    ASSERT_NE(plugIn, nullptr);
    auto canUnloadPlugIn = reinterpret_cast<PFN_ZMBCanUnloadNow>(dlsym(plugIn, "ZMBCanUnloadNow"));
    ASSERT_NE(canUnloadPlugIn, nullptr);
    {
        ComPtr<IMobChainInfo> chain = NewChain();
        EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
        EXPECT_EQ(canUnloadPlugIn(), ZMB_E_FAIL);
    }
    // The server is free as soon as the chain is released; the plug-in has to wait for the host
    // below.
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
    // The host keeps the plug-in's class factories until it shuts down.
    m_host.reset();
    EXPECT_EQ(canUnloadPlugIn(), ZMB_OK);
    // The handle is closed last because canUnloadPlugIn points into the library.
    dlclose(plugIn);
}

TEST_F(Server, Aggregation)
{
    // A bare outer object on the stack: it refuses every interface, and its Release only counts
    // and never deletes. refs starts at 1, so a changed count shows which calls the inner object
    // passes on. It is declared before inner and therefore outlives it.
    struct Outer final : IUnknown {
        STDMETHODIMP QueryInterface(REFIID, void** out) override
        {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
        STDMETHODIMP_(ULONG) Release() override { return --refs; }
        ULONG refs = 1;
    } outer;
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(DllGetClassObject(CLSID_MobChainInfo, IID_IClassFactory, factory.put_void()), S_OK);
    ComPtr<IUnknown> inner;
    // During aggregation the outer object may ask only for IUnknown, since it needs the inner
    // object's own unknown, the one that does not delegate.
    EXPECT_EQ(factory->CreateInstance(&outer, IID_IMobChainInfo, inner.put_void()), CLASS_E_NOAGGREGATION);
    ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, inner.put_void()), S_OK);
    IMobChainInfo* face = nullptr;
    ASSERT_EQ(inner->QueryInterface(IID_IMobChainInfo, reinterpret_cast<void**>(&face)), S_OK);
    // The interface obtained from the inner unknown passes its AddRef to the outer object, which
    // raises refs from 1 to 2.
    EXPECT_EQ(outer.refs, 2u);
    EXPECT_EQ(face->SetName(L"aggregated"), S_OK);
    // This Release reaches the outer object too and brings refs back to 1.
    face->Release();

    // Without an outer unknown, IUnknown is the first face.
    ComPtr<IMobChainAudioAttributes> audio;
    ASSERT_EQ(Create(CLSID_MobChainAudioAttributes, IID_IMobChainAudioAttributes, &audio), S_OK);
    ComPtr<IUnknown> identity;
    ComPtr<IMobChainMediaAttributes> media;
    ASSERT_EQ(audio->QueryInterface(IID_IUnknown, identity.put_void()), S_OK);
    ASSERT_EQ(audio->QueryInterface(IID_IMobChainMediaAttributes, media.put_void()), S_OK);
    // The casts to void* compare bare addresses although the pointer types differ. Equality shows
    // that the IUnknown handed out through the audio face is the media attributes face.
    EXPECT_EQ(static_cast<void*>(identity.get()), static_cast<void*>(media.get()));
}

using tovaline_test::SlotOf;

TEST(SlotNames, EveryOtherNameReachesItsSlot)
{
    using namespace pirvel_names;
    // Each pair is the slot a name resolves to and the slot expected. Slots 0 to 2 belong to the
    // unknown, so an interface's own methods start at 3. Numbers may repeat, as with
    // InitializeFromFile and LoadFromPath at 3.
    const std::pair<std::size_t, std::size_t> slots[] = {
        {SlotOf(InitializeFromFile), 3},
        {SlotOf(InitializeFromStorage), 4},
        {SlotOf(GetPictureFormatOfFile), 5},
        {SlotOf(GetPictureFormatOfStorage), 6},
        {SlotOf(GetSoundFormatOfStorage), 7},
        {SlotOf(CreatePlaylistFromFile), 8},
        {SlotOf(WriteToStorage), 11},
        {SlotOf(WriteToFile), 12},
        {SlotOf(WriteToStorageEx), 13},
        {SlotOf(WriteWithIndexEntries), 14},
        {SlotOf(GetFirstContainerValue), 15},
        {SlotOf(GetSecondContainerValue), 16},
        {SlotOf(LoadFromPath), 3},
        {SlotOf(LoadFromStorage), 4},
        {SlotOf(LoadFromFile), 5},
        {SlotOf(GetVideoDescription), 6},
        {SlotOf(IsLoaded), 10},
        {SlotOf(WriteHeader), 13},
        {SlotOf(FinishFile), 14},
        {SlotOf(GetEssenceOffset), 15},
        {SlotOf(SetEssenceLayout), 19},
        {SlotOf(GetStreamObjects), 20},
        {SlotOf(GetEditRateObject), 21},
        {SlotOf(SetCompanionMobChain), 79},
        // The HAL file parsers' names of the KLV storage: its first, third, fourth and fifth slots.
        {SlotOf(OpenForRead), 3},
        {SlotOf(CreateForWrite), 5},
        {SlotOf(CloseStorage), 6},
        {SlotOf(GetEssenceHandle), 7},
        {SlotOf(SetVideoFormat), 26},
        {SlotOf(SetAudioFormat), 27},
        {SlotOf(SetAudioChannelMap), 29},
        {SlotOf(GetAudioChannelInfo), 31},
        {SlotOf(SetClipName), 46},
        {SlotOf(SetClipID), 47},
        {SlotOf(SetTapeName), 49},
        {SlotOf(SetFieldType), 60},
        {SlotOf(SetSampleRate), 80},
        {SlotOf(SetTapeSource), 84},
        {SlotOf(SetFilmSource), 86},
        {SlotOf(AddSourceClip), 76},
        {SlotOf(LinkTapeToFilm), 87},
    };
    // The pairs carry no text, so the message gives the row's index, counted from 0.
    for (std::size_t i = 0; i < std::size(slots); ++i)
        EXPECT_EQ(slots[i].first, slots[i].second) << "name " << i;
    // The framework face and the COM face share their slot order.
    EXPECT_EQ(SlotOf(&IMobChainInfo::GetSource), SlotOf(&TRASKEL::IMobChainInfo::GetSource));
    // These numbers pin the layout: a method added or removed ahead of one of them would move it
    // and fail here.
    EXPECT_EQ(SlotOf(&IMobChainInfo::GetFirstSourceMobID), 91u);
    EXPECT_EQ(SlotOf(&IMobChainVideoAttributes::GetVideoValue64B), 41u);
    EXPECT_EQ(SlotOf(&IMobChainAudioAttributes::GetValueH), 20u);
}

TEST_F(Server, ForwardingRules)
{
    ComPtr<IMobChainInfo> chain = NewChain();
    // Slot 9 with null empties the object; every later call fails, nothing is called.
    ComPtr<IMobChainInfo> emptied = NewChain();
    EXPECT_EQ(emptied->SetComponent(nullptr), S_OK);
    EXPECT_EQ(emptied->SetName(L"x"), PIRVEL_E_NOCOMPONENT);
    HJ::MobChainInfoIF* model = nullptr;
    EXPECT_EQ(emptied->GetModelObject(&model), PIRVEL_E_NOCOMPONENT);

    // Parts created directly have no component until one is given.
    ComPtr<IMobChainChannelInfo> loose;
    ASSERT_EQ(Create(CLSID_MobChainChannelInfo, IID_IMobChainChannelInfo, &loose), S_OK);
    LONG count = 0;
    EXPECT_EQ(loose->GetStreamCount(&count), PIRVEL_E_NOCOMPONENT);
    // GetComponent succeeds where the forwarding calls fail, and reports the lack of a component
    // as null. The start value 1 shows that the null was really written.
    TRASKEL::IMobChainChannelInfo* component = reinterpret_cast<TRASKEL::IMobChainChannelInfo*>(1);
    EXPECT_EQ(loose->GetComponent(&component), S_OK);
    EXPECT_EQ(component, nullptr);

    // Slot 23 hands the channel's component, not the COM object, to the chain.
    const auto description = mobchain_test::Description(MFIF_CbYCrY_16, 720, 486, 29.97);
    // A second chain supplies the channel, so the channel that the first one reports below can
    // only have come from the hand-over.
    ComPtr<IMobChainInfo> source = NewChain();
    ASSERT_EQ(source->AddVideoChannelFromFormat(description.data(), 720, 486, 0, 1), S_OK);
    ComPtr<IMobChainChannelInfo> channel;
    ASSERT_EQ(source->GetVideoChannel(channel.put()), S_OK);
    EXPECT_EQ(chain->AddVideoChannel(channel.get()), S_OK);
    EXPECT_EQ(chain->AddVideoChannel(nullptr), E_POINTER);
    ComPtr<IMobChainChannelInfo> taken;
    ASSERT_EQ(chain->GetVideoChannel(taken.put()), S_OK);
    // The single stream counted here is the one that was added to the source chain.
    EXPECT_EQ(taken->GetStreamCount(&count), S_OK);
    EXPECT_EQ(count, 1);

    // Slot 20 with a null chunk fills only the stream; a chunk-less stream gives a null chunk.
    ASSERT_EQ(source->SelectVideoStream(1), S_OK);
    ComPtr<IMobChainStreamInfo> stream;
    EXPECT_EQ(source->GetSelectedVideoStream(stream.put(), nullptr), S_OK);
    EXPECT_NE(stream.get(), nullptr);
    // Preset to a non-null value, so the null checked below must come from the call.
    IMobChainChunk* chunk = reinterpret_cast<IMobChainChunk*>(1);
    EXPECT_EQ(source->GetSelectedVideoStream(stream.put(), &chunk), S_OK);
    EXPECT_EQ(chunk, nullptr);

    // Slot 32 without a selected chunk: S_FALSE and a null out.
    EXPECT_EQ(chain->GetSelectedAudioChunk(&chunk), S_FALSE);
    EXPECT_EQ(chunk, nullptr);

    // 32-bit Boolean flags reach the component as true whatever their bits:
    // with halving, a two-field picture's height comes back as given.
    ComPtr<IMobChainVideoAttributes> video;
    ASSERT_EQ(Create(CLSID_MobChainVideoAttributes, IID_IMobChainVideoAttributes, &video), S_OK);
    ASSERT_EQ(video->Create(), S_OK);
    ASSERT_EQ(video->SetFrameLayout(2), S_OK);
    // 0x100 is non-zero but its low byte is zero. A conversion that kept only eight bits would
    // pass false, and the height would come back as 972 instead of 486.
    ASSERT_EQ(video->SetDisplayRect(0, 0, 720, 486, 0x100), S_OK);
    LONG x = -1, y = -1, w = -1, h = -1;
    ASSERT_EQ(video->GetDisplayRect(&x, &y, &w, &h), S_OK);
    EXPECT_EQ(h, 486);
    // With a zero flag the same 486 comes back doubled, 2 x 486 = 972, which shows that the flag
    // matters and that 0x100 was not taken as false.
    ASSERT_EQ(video->SetDisplayRect(0, 0, 720, 486, 0), S_OK);
    ASSERT_EQ(video->GetDisplayRect(&x, &y, &w, &h), S_OK);
    EXPECT_EQ(h, 972);

    // Slot 79 takes over the other chain's picture.
    ComPtr<IMobChainInfo> copy = NewChain();
    EXPECT_EQ(copy->CopyVideoFrom(source.get()), S_OK);
    ComPtr<IMobChainChannelInfo> copied;
    // Nothing was added to this chain directly, so a channel found here stems from the source
    // chain.
    EXPECT_EQ(copy->GetVideoChannel(copied.put()), S_OK);
    EXPECT_EQ(copy->CopyVideoFrom(nullptr), E_POINTER);
}

TEST_F(Server, BadInputLeavesTheChainAlone)
{
    ComPtr<IMobChainInfo> chain = NewChain();
    const auto description = mobchain_test::Description(MFIF_CbYCrY709_10_6, 1920, 1080, 25.0);
    ASSERT_EQ(chain->AddVideoChannelFromFormat(description.data(), 1920, 1080, 0, 0), S_OK);
    ASSERT_EQ(chain->AddTapeSource(Id(1), L"TAPE", 25, 1, 0), S_OK);
    // The two references start at 10 and 30, with 20 and 40 on the source side; the record checks
    // further down read three of these numbers back.
    ASSERT_EQ(chain->AddSourceReference(Id(1), 1, 0, 10, 0, 0, 0, Id(2), 1, 0, 20, 0, 0, 0), S_OK);
    ASSERT_EQ(chain->AddSourceReference(Id(1), 1, 0, 30, 0, 0, 0, Id(3), 1, 0, 40, 0, 0, 0), S_OK);

    // Null outs.
    EXPECT_EQ(chain->GetVideoChannel(nullptr), E_POINTER);
    EXPECT_EQ(chain->GetSource(Id(1), nullptr), E_POINTER);
    EXPECT_EQ(chain->GetAudioStream(0, nullptr, nullptr), E_POINTER);
    EXPECT_EQ(chain->GetMobID(nullptr), E_POINTER);
    // GetEditRate answers null with E_INVALIDARG where its neighbours give E_POINTER, so callers
    // cannot count on one code for a null out.
    EXPECT_EQ(chain->GetEditRate(nullptr), E_INVALIDARG);
    EXPECT_EQ(chain->AddVideoChannelFromFormat(nullptr, 1, 1, 0, 0), E_POINTER);

    // Indexes out of range.
    ComPtr<IMobChainChannelInfo> channel;
    // No audio channel was added, so index 3 is past the end, and the out pointer stays null.
    EXPECT_EQ(chain->GetAudioChannel(3, channel.put()), E_FAIL);
    EXPECT_EQ(channel.get(), nullptr);
    ASSERT_EQ(chain->GetVideoChannel(channel.put()), S_OK);
    ComPtr<IMobChainStreamInfo> stream;
    // The channel has one stream, so 0 is its only index; -1 and 5 try both sides of it.
    EXPECT_EQ(channel->GetStream(-1, stream.put()), E_FAIL);
    EXPECT_EQ(channel->GetStream(5, stream.put()), E_FAIL);
    ASSERT_EQ(channel->GetStream(0, stream.put()), S_OK);
    ComPtr<IMobChainChunk> chunk;
    // A stream made from a format has no chunk yet, so even index 0 is out of range.
    EXPECT_EQ(stream->GetChunk(0, chunk.put()), E_FAIL);

    // A media kind outside 0 and 1 changes nothing.
    HJ::MobChainStreamInfoIF* streamModel = nullptr;
    TRASKEL::IMobChainStreamInfo* streamComponent = nullptr;
    // The kind is read from the model underneath the wrapper, before and after the call, so the
    // check does not depend on the wrapper's own account.
    ASSERT_EQ(stream->GetComponent(&streamComponent), S_OK);
    ASSERT_EQ(streamComponent->GetModelObject(&streamModel), S_OK);
    const LONG kind = streamModel->GetKind();
    EXPECT_EQ(stream->SetMediaKind(2), E_UNEXPECTED);
    EXPECT_EQ(streamModel->GetKind(), kind);

    // Playlist group 2.
    ComPtr<IPlaylist> playlist;
    ASSERT_EQ(Create(CLSID_Playlist, IID_IPlaylist, &playlist), S_OK);
    TRASKEL::PlaylistEntry entry;
    // Adding and reading refuse the same group with different codes.
    EXPECT_EQ(playlist->AddEntry(2, 0, &entry), E_FAIL);
    EXPECT_EQ(playlist->NextEntry(2, 0, &entry), E_UNEXPECTED);

    // Too small a record capacity: nothing written past it.
    TRASKEL::SourceReferenceRecord records[2]{};
    // The array holds two records but the call is told of one. The marker 77 in the second would
    // be lost if the call wrote beyond its capacity.
    records[1].flag = 77;
    EXPECT_EQ(chain->GetSourceReferences(records, 1), E_UNEXPECTED);
    // Although the call reports an error, the record that fits is filled in, with the first
    // reference's start of 10.
    EXPECT_EQ(records[0].start, 10);
    EXPECT_EQ(records[1].flag, 77);
    TRASKEL::SourceReferenceRecord both[2]{};
    EXPECT_EQ(chain->GetSourceReferences(both, 2), S_OK);
    EXPECT_EQ(both[1].start, 30);
    EXPECT_EQ(both[1].sourceStart, 40);

    // The chain still has its one picture stream.
    LONG count = 0;
    EXPECT_EQ(channel->GetStreamCount(&count), S_OK);
    EXPECT_EQ(count, 1);
}

TEST_F(Server, AnUnregisteredWrapperClassIsReported)
{
    ComPtr<IMobChainInfo> chain = NewChain();
    const auto description = mobchain_test::Description(MFIF_CbYCrY709_10_6, 1920, 1080, 25.0);
    ASSERT_EQ(chain->AddVideoChannelFromFormat(description.data(), 1920, 1080, 0, 0), S_OK);
    // Without its registration the wrapper can no longer be created, while the channel itself
    // stays in the chain.
    ASSERT_EQ(KSUnregisterCOMObject(CLSID_MobChainChannelInfo), S_OK);
    IMobChainChannelInfo* channel = reinterpret_cast<IMobChainChannelInfo*>(1);
    EXPECT_EQ(chain->GetVideoChannel(&channel), REGDB_E_CLASSNOTREG);
    // The class error reaches the caller and the preset pointer is cleared.
    EXPECT_EQ(channel, nullptr);
    BOOL has = 0;
    // This answer needs no channel wrapper, so it still works and confirms that the failed call
    // did not cost the chain its channel.
    EXPECT_EQ(chain->HasChannels(&has), S_OK);
    EXPECT_EQ(has, 1);
}

// Runs the objects without the component plug-in: creation has to work, and calls that need a
// component have to answer PIRVEL_E_NOCOMPONENT.
class WithoutTraskel : public PirvelTest {
protected:
    bool WithTraskel() const override { return false; }
};

TEST_F(WithoutTraskel, ObjectsExistAndAnswerTheAbsentComponentCode)
{
    ComPtr<IMobChainInfo> chain = NewChain();
    ASSERT_NE(chain.get(), nullptr);
    EXPECT_EQ(chain->SetName(L"clip"), PIRVEL_E_NOCOMPONENT);
    ComPtr<IMobChainChannelInfo> channel;
    EXPECT_EQ(chain->GetVideoChannel(channel.put()), PIRVEL_E_NOCOMPONENT);
    // The out pointer is null here, yet the absent component is what gets reported: that check
    // comes before the pointer check, which gives E_POINTER when a component is there.
    EXPECT_EQ(chain->GetSource(Id(1), nullptr), PIRVEL_E_NOCOMPONENT);

    ComPtr<IMobChainVideoAttributes> video;
    ASSERT_EQ(Create(CLSID_MobChainVideoAttributes, IID_IMobChainVideoAttributes, &video), S_OK);
    EXPECT_EQ(video->Create(), PIRVEL_E_NOCOMPONENT);
    ComPtr<IMobChainMediaAttributes> media;
    ASSERT_EQ(video->QueryInterface(IID_IMobChainMediaAttributes, media.put_void()), S_OK);
    TRASKEL::IMobChainMediaAttributes* face = reinterpret_cast<TRASKEL::IMobChainMediaAttributes*>(1);
    // Even without the plug-in GetComponent succeeds, and it writes null over the preset pointer.
    EXPECT_EQ(media->GetComponent(&face), S_OK);
    EXPECT_EQ(face, nullptr);
    LONGLONG value = 0;
    EXPECT_EQ(media->GetMediaValue64(&value), PIRVEL_E_NOCOMPONENT);
    ComPtr<IPlaylist> playlist;
    ASSERT_EQ(Create(CLSID_Playlist, IID_IPlaylist, &playlist), S_OK);
    EXPECT_EQ(playlist->Clear(), PIRVEL_E_NOCOMPONENT);
}

// Leaves the host out altogether; as with an absent plug-in, objects must still be created and
// answer PIRVEL_E_NOCOMPONENT.
class WithoutHost : public PirvelTest {
protected:
    bool WithHost() const override { return false; }
};

TEST_F(WithoutHost, ObjectsExistAndNoHostIsStarted)
{
    ComPtr<IMobChainInfo> chain = NewChain();
    ASSERT_NE(chain.get(), nullptr);
    EXPECT_EQ(chain->SetEditRate(25.0, 0), PIRVEL_E_NOCOMPONENT);
    // Asked last, after an object was created and called, so that a host started on demand by
    // either step would show.
    EXPECT_FALSE(CKSZMBConsoleHost::CanCleanupZMBComponent());
}

TEST_F(Server, ContainerBox)
{
    ComPtr<IHJContainerWrapper> box;
    ASSERT_EQ(Create(CLSID_HJContainerWrapper, IID_IHJContainerWrapper, &box), S_OK);
    HJ::UnknownIF* held = reinterpret_cast<HJ::UnknownIF*>(1);
    // An empty box is not an error: the call succeeds and writes null over the preset pointer.
    EXPECT_EQ(box->GetContainer(&held), S_OK);
    EXPECT_EQ(held, nullptr);
    EXPECT_EQ(box->GetContainer(nullptr), E_INVALIDARG);

    HJ::MobChainInfoIF* object = nullptr;
    ASSERT_EQ(HJ::CreateMobChainInfo(&object), S_OK);
    ASSERT_EQ(box->SetContainer(object), S_OK);
    object->Release(); // the box holds the only reference
    // Boxing the held object again keeps it alive.
    ASSERT_EQ(box->SetContainer(object), S_OK);
    ASSERT_EQ(box->GetContainer(&held), S_OK);
    // The cast brings both sides to the same base type, as the box deals in HJ::UnknownIF
    // pointers.
    EXPECT_EQ(held, static_cast<HJ::UnknownIF*>(object));
    // If the second SetContainer released the held object before taking its new reference, the
    // count would have reached zero and this call would meet a destroyed object.
    EXPECT_EQ(object->SetClipName(L"still alive"), S_OK);
    EXPECT_EQ(box->SetContainer(nullptr), S_OK);
}

} // namespace
