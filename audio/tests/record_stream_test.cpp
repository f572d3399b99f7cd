// The record stream: items and their routing, the checks of formats, rates
// and names, and the record thread's rounds moving captured blocks from an
// input into WAV files whose samples are the input's.
#include "audio_data.h"
#include "media_storages.h"
#include "record_stream.h"
#include "input_double.h"
#include "served_classes.h"

#include <corbel/file_paths.h>
#include <platform/com.h>

#include <tovaline_testing/com_doubles.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

using platform::ComPtr;
using sonvar::CKQAudioData;
using sonvar::tagKQHwRecordClipItem;
using sonvar_test::InputDouble;
using sonvar_test::Sample;

// Drives a record stream by hand, with doubles for its host, its input and its event sink. A test
// adds items, sets the notification, starts recording and calls Round itself in place of the
// record thread. The first Round starts the input, Capture then supplies blocks, and later rounds
// write them out and report to the sink. Files are closed before they are opened again through the
// clip table and compared with Sample, which gives the expected value for an input and a position.
// The sink here stores every event code but only the latest count and user value.
class SinkDouble final : public tovaline_test::FixtureObject<sonvar::ISonvarRecordSink> {
public:
    STDMETHODIMP QueryInterface(REFIID, void** out) override { return *out = nullptr, E_NOINTERFACE; }
    STDMETHODIMP OnEvent(DWORD code, DWORD low, DWORD high, DWORD user) override
    {
        codes.push_back(static_cast<HRESULT>(code));
        // The sample count arrives in two 32-bit words. The high word is widened before the shift,
        // because shifting a 32-bit value by 32 bits is undefined.
        recorded = static_cast<LONGLONG>(high) << 32 | low;
        userValue = static_cast<int>(user);
        return S_OK;
    }
    std::vector<HRESULT> codes;
    LONGLONG recorded = 0;
    int userValue = 0;
};

// Stands in for the transport. The fixed clock values make the expected numbers easy to derive: 25
// project units per second, a present time of 100 s and 1000 system ticks per second.
class HostDouble final : public sonvar::RecordHost {
public:
    // Recursive, so the thread that holds the transport lock can take it again.
    std::recursive_mutex& TransportLock() override { return lock; }
    ISonvarHwInput* Input() override { return input; }
    DWORD InputChannels() override { return 2; }
    double ProjectTicksPerSecond() override { return 25.0; }
    bool Recording() override { return recording; }
    void SetRecording(bool on) override { recording = on; }
    bool Monitoring() override { return false; }
    void SetIdle(bool value) override { idle = value; }
    double NowSeconds() override { return 100.0; }
    double SystemTicksPerSecond() override { return 1000.0; }
    void StreamGone() override { ++gone; }
    IUnknown* Owner() override { return nullptr; }
    std::recursive_mutex lock;
    ISonvarHwInput* input = nullptr;
    bool recording = false, idle = false;
    int gone = 0;
};

class RecordStream : public sonvar_test::ServedClasses {
protected:
    void SetUp() override
    {
        OpenRegistry("sonvar_record");
        StartObjects();
        Serve(sonvar::CLSID_SonvarWavParser, sonvar_test::BuiltModule("libharlen.so"));
        ASSERT_EQ(cache.Reset(48000), S_OK);
        folder = m_folder / "storage1";
        // The descriptor wants a writable pointer, so the path lives in a local string that stays
        // alive until AddStore has returned.
        std::wstring path = folder.wstring();
        tagKQHalStorageDesc desc{};
        desc.dwFieldMask = KQHW_STORE_MASK_REQUIRED;
        desc.dwMediaType = 2;
        desc.pszRootPath = path.data();
        desc.pszText2 = const_cast<wchar_t*>(L"Disk");
        ASSERT_EQ(stores.AddStore(&desc), S_OK);
        // The host must have its input before the stream is built on it.
        host.input = &input;
        stream = new sonvar::CAudioRecordStream(host, *stores.At(1), 24);
    }
    void TearDown() override
    {
        // The stream is still null when an assertion in SetUp failed before creating it.
        if (stream)
            stream->Release();
        ServedClasses::TearDown();
    }
    // One channel fed by input `from`.
    static tagKQHwRecordClipItem Item(DWORD id, const wchar_t* name, LONGLONG start, LONGLONG length, DWORD from = 1,
                                      DWORD rate = 48000, WORD bits = 24)
    {
        tagKQHwRecordClipItem item;
        item.id = id;
        item.name = const_cast<wchar_t*>(name);
        item.format = sonvar::DefaultChannelFormat(rate, bits);
        // masks[i] tells which channels of the item input i feeds. Bit 0 in exactly one of the two
        // masks connects that input to the item's single channel.
        item.format.maskCount = 2;
        item.format.masks[0] = from == 0 ? 1 : 0;
        item.format.masks[1] = from == 1 ? 1 : 0;
        item.start = start;
        // Order and start are the same here, so items sort by their start.
        item.order = start;
        item.length = length;
        return item;
    }

    // The table refers to the cache, and the stores refer to the lock and the table. Members are
    // destroyed in reverse order, so this order of declaration keeps each one alive for its users.
    sonvar::CReadAheadCache cache;
    sonvar::CAudioClipTable table{cache, nullptr};
    std::recursive_mutex lock;
    sonvar::CAudioMediaStores stores{nullptr, lock, table};
    std::filesystem::path folder;
    InputDouble input;
    SinkDouble sink;
    HostDouble host;
    sonvar::CAudioRecordStream* stream = nullptr;
};

TEST_F(RecordStream, TheFileHoldsTheInputsSamples)
{
    tagKQHwRecordClipItem item = Item(7, L"take1", 0, 4800);
    ASSERT_EQ(stream->AddItems(&item, 1), S_OK);
    // The first accepted item sets the rate of the input.
    EXPECT_EQ(input.rate, 48000u);
    ASSERT_EQ(stream->SetNotify(&sink, 960, 42), S_OK);
    ASSERT_EQ(stream->StartRecord(0), S_OK);
    EXPECT_TRUE(host.recording);
    EXPECT_EQ(input.mask, 0x2u); // only input 1 is used
    // 960 samples at 48000 per second last 20 ms, which is the wait the round asks for.
    EXPECT_EQ(stream->Round(), 20u); // begun: the first notification point is 960 samples away
    EXPECT_TRUE(input.started);
    EXPECT_EQ(input.position, 0);
    EXPECT_FALSE(host.idle);
    input.Capture(0, 2400);
    // Two blocks of 2400 samples fill the item's 4800, and a single round takes both.
    input.Capture(2400, 2400);
    stream->Round();
    EXPECT_FALSE(host.recording); // the span is complete
    ASSERT_FALSE(sink.codes.empty());
    EXPECT_EQ(sink.codes.back(), S_OK);
    EXPECT_EQ(sink.recorded, 4800);
    EXPECT_EQ(sink.userValue, 42);
    // With the recording finished there is nothing to wait for. This round also stops the input
    // and marks the host idle.
    EXPECT_EQ(stream->Round(), INFINITE);
    EXPECT_TRUE(host.idle);
    EXPECT_FALSE(input.started);
    tagKQHwRecordClipItem out;
    ASSERT_EQ(stream->GetItem(7, &out), S_OK);
    EXPECT_EQ(out.status, S_OK);
    EXPECT_EQ(out.written, 4800);
    EXPECT_EQ(std::wstring(out.name), L"take1");
    // GetItem returns its own copy of the name, which the caller has to free.
    CoTaskMemFree(out.name);
    // The file is closed before the reader below opens it.
    ASSERT_EQ(stream->CloseItem(7), S_OK);

    // What an independent reader of the file finds.
    ComPtr<IKQHwAudioClip> clip;
    const std::wstring base = corbel::NormalizePath((folder / "take1").wstring(), false);
    ASSERT_EQ(table.Open(base.c_str(), sonvar::CLSID_SonvarWavParser, sonvar::kClipOpenRead, nullptr, clip.put()), S_OK);
    // Read-ahead is switched off for the direct read that follows.
    cache.Enable(false);
    ComPtr<CKQAudioData> read;
    // The new object already holds one reference; attach takes it over without adding another.
    read.attach(new CKQAudioData());
    read->SetFormatTag(WAVE_FORMAT_IEEE_FLOAT);
    read->SetLayout(WAVE_FORMAT_IEEE_FLOAT, 1, 48000);
    read->SetCount(4800);
    read->SetStart(0);
    ASSERT_EQ(clip->ReadClipAudio(read.get()), S_OK);
    // The count can come back smaller than requested, so it is checked before the loop reads 4800
    // samples.
    ASSERT_EQ(read->GetCount(), 4800u);
    const auto* samples = static_cast<const float*>(read->GetChannelBuffer(0));
    // The item was fed by input 1 from position 0, so file sample i is input sample i.
    for (DWORD i = 0; i < 4800; ++i)
        ASSERT_FLOAT_EQ(samples[i], Sample(1, i)) << i;
}

TEST_F(RecordStream, ItemsAreSortedAndBadOnesRefused)
{
    LONGLONG latency = 0;
    EXPECT_EQ(stream->GetLatency(&latency), E_UNEXPECTED); // no rate yet
    tagKQHwRecordClipItem now = Item(1, L"now", -1, 0);
    // While the list is still empty, an item with a start of -1 and no length is refused.
    EXPECT_EQ(stream->AddItems(&now, 1), E_UNEXPECTED);
    tagKQHwRecordClipItem items[] = {Item(1, L"a", 10, 100), Item(2, L"b", 5, 100), Item(3, L"c", 10, 100)};
    ASSERT_EQ(stream->AddItems(items, 3), S_OK);
    std::vector<DWORD> order;
    for (const auto& item : stream->Items())
        order.push_back(item.id);
    // Item 2 starts at 5 and comes first. Items 1 and 3 both start at 10 and keep the order in
    // which they were added.
    EXPECT_EQ(order, (std::vector<DWORD>{2, 1, 3}));
    ASSERT_EQ(stream->GetLatency(&latency), S_OK);
    // An input without latency still gives one unit, as one is added to the converted value.
    EXPECT_EQ(latency, 1);
    input.latency = 4800;
    ASSERT_EQ(stream->GetLatency(&latency), S_OK);
    // 4800 samples are 0.1 s or 2.5 units; the fraction is dropped and one is added, which makes
    // 3.
    EXPECT_EQ(latency, 3); // 0.1 s of 25 units, and one
    tagKQHwRecordClipItem two = Item(4, L"two", 0, 100);
    // Input 1 would feed both channels of a two-channel item, which is refused as an argument
    // error and not as a format mismatch.
    two.format.masks[1] = 0x3;
    two.format.channels = 2;
    two.format.wave.nChannels = 2;
    EXPECT_EQ(stream->AddItems(&two, 1), E_INVALIDARG);
    tagKQHwRecordClipItem eight = Item(5, L"eight", 0, 100, 1, 48000, 8);
    EXPECT_EQ(stream->AddItems(&eight, 1), sonvar::kRecordFormatMismatch);
    // The reason is also written into the caller's item, not only returned.
    EXPECT_EQ(eight.status, sonvar::kRecordFormatMismatch);
    // The accepted items fixed the rate at 48000, so 44100 no longer fits.
    tagKQHwRecordClipItem other = Item(6, L"other", 0, 100, 1, 44100);
    EXPECT_EQ(stream->AddItems(&other, 1), sonvar::kRecordFormatMismatch);
    // An existing file blocks the name even though the item gives no extension, and its four bytes
    // must survive the refusal.
    std::ofstream(folder / "kept.mxf") << "keep";
    tagKQHwRecordClipItem kept = Item(7, L"kept", 0, 100);
    EXPECT_EQ(stream->AddItems(&kept, 1), STG_E_FILEALREADYEXISTS);
    EXPECT_EQ(std::filesystem::file_size(folder / "kept.mxf"), 4u);
    // A name with a path in it is refused, so an item cannot be placed outside the storage folder.
    tagKQHwRecordClipItem path = Item(8, L"..\\up", 0, 100);
    EXPECT_EQ(stream->AddItems(&path, 1), STG_E_INVALIDNAME);
    // None of the refused items entered the list.
    EXPECT_EQ(stream->Items().size(), 3u);
    EXPECT_EQ(stream->RemoveItem(1), S_OK);
    // Removing an id that is no longer there answers S_FALSE, which is not a failure code.
    EXPECT_EQ(stream->RemoveItem(1), S_FALSE);
    ASSERT_EQ(stream->RemoveAllItems(), S_OK);
    EXPECT_TRUE(stream->Items().empty());
    tagKQHwRecordClipItem none;
    EXPECT_EQ(stream->GetItem(3, &none), S_FALSE);
}

TEST_F(RecordStream, LostInputFailsTheRecording)
{
    // An open-ended item has no span to complete, so only a stop or an error ends it.
    tagKQHwRecordClipItem item = Item(1, L"gap", 0, sonvar::kRecordOpenEnded);
    ASSERT_EQ(stream->AddItems(&item, 1), S_OK);
    ASSERT_EQ(stream->SetNotify(&sink, 480, 0), S_OK);
    ASSERT_EQ(stream->StartRecord(0), S_OK);
    stream->Round();
    input.Capture(0, 960);
    stream->Round();
    // The 960 samples cover two intervals of 480, yet one round sends a single event.
    EXPECT_EQ(sink.codes, (std::vector<HRESULT>{sonvar::kRecordItemRecording}));
    EXPECT_EQ(stream->RemoveAllItems(), sonvar::kRecordBusy); // the thread writes into them
    input.lost = 3;
    // A wait of zero asks for the next round at once, and that round follows below.
    EXPECT_EQ(stream->Round(), 0u);
    ASSERT_EQ(sink.codes.size(), 2u);
    EXPECT_TRUE(FAILED(sink.codes.back()));
    EXPECT_EQ(sink.codes.back(), sonvar::kRecordInputLost);
    EXPECT_FALSE(host.recording);
    stream->Round();
    LONGLONG recorded = 0;
    ASSERT_EQ(stream->StopRecord(&recorded), S_OK);
    // The samples taken before the loss still count, and stopping after the failure succeeds.
    EXPECT_EQ(recorded, 960);
    // The same call was refused as busy during the recording and works again once it has stopped.
    EXPECT_EQ(stream->RemoveAllItems(), S_OK);
}

TEST_F(RecordStream, AScheduledStartWaitsInSystemTicks)
{
    tagKQHwRecordClipItem item = Item(1, L"later", 0, 480);
    ASSERT_EQ(stream->AddItems(&item, 1), S_OK);
    ASSERT_EQ(stream->StartRecord(48000 + 48), S_OK); // one second after a millisecond
    stream->Round();
    // 48048 samples are 1.001 s or 25.025 units. Only the 25 whole units count, so the start is at
    // 101000 ticks and not 101001.
    EXPECT_EQ(input.startTicks, 101000); // (now 100 s + 25 units of 1/25 s) x 1000 ticks
}

} // namespace

// The record clip list face that storages hand out: items added, recorded,
// listed and read back through it alone.
namespace {

class RecordStreamFace : public RecordStream {
protected:
    // Returns the samples as a copy, because the audio buffer is released on return. The vector is
    // empty if the file cannot be opened and shorter than count if the clip holds less. EXPECT is
    // used throughout, since the fatal assertions of gtest need a function that returns void.
    std::vector<float> ReadFile(const wchar_t* name, DWORD count)
    {
        ComPtr<IKQHwAudioClip> clip;
        const std::wstring base = corbel::NormalizePath((folder / name).wstring(), false);
        EXPECT_EQ(table.Open(base.c_str(), sonvar::CLSID_SonvarWavParser, sonvar::kClipOpenRead, nullptr, clip.put()),
                  S_OK);
        if (!clip)
            return {};
        cache.Enable(false);
        ComPtr<CKQAudioData> read;
        read.attach(new CKQAudioData());
        read->SetFormatTag(WAVE_FORMAT_IEEE_FLOAT);
        read->SetLayout(WAVE_FORMAT_IEEE_FLOAT, 1, 48000);
        read->SetCount(count);
        read->SetStart(0);
        EXPECT_EQ(clip->ReadClipAudio(read.get()), S_OK);
        const auto* samples = static_cast<const float*>(read->GetChannelBuffer(0));
        return std::vector<float>(samples, samples + read->GetCount());
    }
};

TEST_F(RecordStreamFace, ItemsRecordedThroughTheFaceAreListedAndHoldTheirInputs)
{
    ComPtr<sonvar::IKQHwAudioRecordClipList> list;
    ASSERT_EQ(stream->QueryInterface(IID_IKQHwRecordClipList, reinterpret_cast<void**>(list.put())), S_OK);
    ComPtr<IKQHwRecordClip> clipFace;
    ASSERT_EQ(stream->QueryInterface(IID_IKQHwRecordClip, reinterpret_cast<void**>(clipFace.put())), S_OK);
    // Both interface ids must lead to the same face, so the list converted to its base has to be
    // the identical pointer.
    EXPECT_EQ(static_cast<IKQHwRecordClip*>(list.get()), clipFace.get());

    // The two items overlap: the first takes input 0 from 0 to 2400, the second input 1 from 1200
    // to 3600.
    const tagKQHwRecordClipItem items[2] = {Item(1, L"left", 0, 2400, 0), Item(2, L"right", 1200, 2400, 1)};
    ASSERT_EQ(list->AddItems(items, 2), S_OK);
    int64_t latency = 0;
    ASSERT_EQ(list->GetRecordDelay(&latency), S_OK);
    EXPECT_EQ(latency, 1); // the input has no latency
    // An interval of 960 samples in its two words, and the cookie as the sink's user value.
    ASSERT_EQ(list->SetAdviseSink(&sink, 960, 0, 42), S_OK);
    ASSERT_EQ(list->Record(0, 0), S_OK);
    EXPECT_EQ(input.mask, 0x3u);
    EXPECT_EQ(stream->Round(), 20u);
    input.Capture(0, 2400);
    input.Capture(2400, 2400);
    stream->Round();
    ASSERT_FALSE(sink.codes.empty());
    EXPECT_EQ(sink.codes.back(), S_OK);
    // The recording ends with the last item, at 1200 + 2400, although 4800 samples were captured.
    EXPECT_EQ(sink.recorded, 3600);
    EXPECT_EQ(sink.userValue, 42);
    int64_t recorded = 0;
    ASSERT_EQ(list->Stop(&recorded), S_OK);
    EXPECT_EQ(recorded, 3600);

    // The enumerator lists both in order and shares its one position with its clones.
    ComPtr<sonvar::ISonvarEnumRecordItems> items_;
    ASSERT_EQ(list->EnumItems(items_.put()), S_OK);
    tagKQHwRecordClipItem out[3];
    ULONG fetched = 0;
    // Three were requested and two exist, so S_FALSE comes with both items.
    EXPECT_EQ(items_->Next(3, out, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    const wchar_t* names[2] = {L"left", L"right"};
    for (ULONG i = 0; i < fetched; ++i) {
        EXPECT_EQ(std::wstring(out[i].name), names[i]);
        EXPECT_EQ(out[i].id, i + 1);
        EXPECT_EQ(out[i].status, S_OK);
        EXPECT_EQ(out[i].written, 2400);
        CoTaskMemFree(out[i].name);
    }
    ComPtr<sonvar::ISonvarEnumRecordItems> clone;
    ASSERT_EQ(items_->Clone(clone.put()), S_OK);
    // Resetting the clone also rewinds the original. The original's Skip then moves the shared
    // position to 1, so the clone reads item 2 and leaves both at the end.
    ASSERT_EQ(clone->Reset(), S_OK);
    EXPECT_EQ(items_->Skip(1), S_OK);
    ASSERT_EQ(clone->Next(1, out, &fetched), S_OK);
    EXPECT_EQ(out[0].id, 2u);
    CoTaskMemFree(out[0].name);
    EXPECT_EQ(items_->Skip(1), S_FALSE);

    // The item's clip through the face: its data offset is the file's own, its
    // owner is none yet, its routing is taken, and a null owner is refused.
    int64_t offset = -1;
    // Kept for the end of the test, where it is compared with the answer of the reopened file.
    const HRESULT offsetAnswer = list->GetItemFileValue64(1, &offset);
    // Any non-null pointer will do here. It is not dereferenced and only shows that the call
    // overwrites it with null.
    IMobChainInfo* owner = reinterpret_cast<IMobChainInfo*>(&sink);
    EXPECT_EQ(list->GetItemFileObject(1, &owner), S_OK);
    EXPECT_EQ(owner, nullptr);
    EXPECT_EQ(list->Reserved18(2, 1, 0, 8, 0, 2, 0, 0, 0, 0, 0, 0, 0), S_OK);
    EXPECT_EQ(stream->SetItemRouting(1, tagStreamRouteDesc{{1, 0, 8, 0, 1}}), S_OK);
    EXPECT_EQ(list->SetItemFileValue(1, nullptr), E_FAIL);
    // Both items are closed before their files are read back.
    ASSERT_EQ(list->CloseItem(1), S_OK);
    ASSERT_EQ(list->CloseItem(2), S_OK);

    const std::vector<float> left = ReadFile(L"left", 2400);
    ASSERT_EQ(left.size(), 2400u);
    for (DWORD i = 0; i < left.size(); ++i)
        ASSERT_FLOAT_EQ(left[i], Sample(0, i)) << i;
    const std::vector<float> right = ReadFile(L"right", 2400);
    ASSERT_EQ(right.size(), 2400u);
    for (DWORD i = 0; i < right.size(); ++i)
        ASSERT_FLOAT_EQ(right[i], Sample(1, 1200 + i)) << i;

    // The data offset is the clip's own answer: a plain WAV file embeds no
    // stream, as an independent opener of it is told too.
    ComPtr<IKQHwAudioClip> reopened;
    const std::wstring base = corbel::NormalizePath((folder / "left").wstring(), false);
    ASSERT_EQ(table.Open(base.c_str(), sonvar::CLSID_SonvarWavParser, sonvar::kClipOpenRead, nullptr, reopened.put()),
              S_OK);
    LONGLONG own = -2;
    EXPECT_EQ(reopened->GetClipStreamOffset(&own), E_NOTIMPL);
    EXPECT_EQ(offsetAnswer, E_NOTIMPL);
}

TEST_F(RecordStreamFace, UnknownItemsAndNullTargetsAreRefused)
{
    ComPtr<sonvar::IKQHwAudioRecordClipList> list;
    ASSERT_EQ(stream->QueryInterface(IID_IKQHwRecordClipList, reinterpret_cast<void**>(list.put())), S_OK);
    const tagKQHwRecordClipItem item = Item(1, L"take1", 0, 2400);
    ASSERT_EQ(list->AddItems(&item, 1), S_OK);
    int64_t value = 0;
    IMobChainInfo* owner = nullptr;
    // Id 9 was not added. The calls on an item's file, owner and routing answer E_FAIL for it,
    // while reading, closing and setting the clip info answer S_FALSE.
    EXPECT_EQ(list->GetItemFileValue64(9, &value), E_FAIL);
    EXPECT_EQ(list->GetItemFileObject(9, &owner), E_FAIL);
    EXPECT_EQ(list->SetItemFileValue(9, nullptr), E_FAIL);
    EXPECT_EQ(list->Reserved18(9, 1, 0, 8, 0, 1, 0, 0, 0, 0, 0, 0, 0), E_FAIL);
    EXPECT_EQ(list->SetItemClipInfo(9, KQ_MT_AUDIO, nullptr, nullptr, nullptr, 0), S_FALSE);
    EXPECT_EQ(list->CloseItem(9), S_FALSE);
    tagKQHwRecordClipItem out;
    EXPECT_EQ(list->GetItem(9, &out), S_FALSE);
    // A null array is refused although the count says one item.
    EXPECT_EQ(list->AddItems(nullptr, 1), E_POINTER);
    EXPECT_EQ(list->EnumItems(nullptr), E_POINTER);
    EXPECT_EQ(list->RemoveItem(1), S_OK);
    // The first removal really took the item out, so the second one finds nothing.
    EXPECT_EQ(list->RemoveItem(1), S_FALSE);
}

} // namespace
