// Writing 1080p uncompressed frames as an OP-Atom file through the AAF
// container (source chain, essence written into the storage, index table,
// save at close), against a plain copy of the same bytes.
#include <tessel/aaf/container.h>

#include <aafsdk/aaf_client.h>
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <vector>

namespace {

// Times the writing of a complete OP-Atom clip, from empty storage to closed file. WriteClip
// builds the chain from the source end: a tape mob, a file mob whose clip refers to the tape, and
// a master mob whose clip refers to the file mob. It then asks the container where the essence
// starts, writes the frames straight into the storage from there, and hands back the length and an
// index before closing. ThroughTheContainer times that function and PlainCopy gives the memcpy
// baseline, both for 10 and 50 frames of the same test picture.
constexpr LONG kWidth = 1920;
constexpr LONG kHeight = 1080;
// 8-bit 4:2:2: two bytes a pixel.
constexpr std::size_t kFrameBytes = static_cast<std::size_t>(kWidth) * kHeight * 2;
constexpr HJ::Rational kRate{25, 1};

constexpr std::array<std::uint8_t, 16> kContainerLabel = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01,
                                                          0x0D, 0x01, 0x03, 0x01, 0x02, 0x05, 0x7F, 0x02};
constexpr std::array<std::uint8_t, 16> kElementKey = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01,
                                                      0x0D, 0x01, 0x03, 0x01, 0x15, 0x01, 0x03, 0x01};

// Turns the reference a create call returned into a held one. It relies on IFPtr adding its own
// reference on construction, so the creator's can be released at once; a null pointer gives an
// empty holder.
template <typename T> HJ::IFPtr<T> Take(T* raw)
{
    HJ::IFPtr<T> held(raw);
    if (raw)
        static_cast<HJ::UnknownIF*>(raw)->Release();
    return held;
}

// Packs each group of four bytes with the first byte lowest: 01 02 03 04 becomes 0x04030201. The
// caller must provide room for four words.
void WordsOf(const std::array<std::uint8_t, 16>& label, ULONG* words)
{
    for (int w = 0; w < 4; ++w)
        words[w] = static_cast<ULONG>(label[w * 4]) | static_cast<ULONG>(label[w * 4 + 1]) << 8 |
                   static_cast<ULONG>(label[w * 4 + 2]) << 16 | static_cast<ULONG>(label[w * 4 + 3]) << 24;
}

// Even bytes stay at 128. Odd bytes start at 16 and rise by one every 7680 bytes, which is two
// rows of 3840, and wrap after 200 steps: rows 0 and 1 hold 16, rows 398 and 399 hold 215, row 400
// holds 16 again.
std::vector<std::uint8_t> TestFrame()
{
    std::vector<std::uint8_t> frame(kFrameBytes);
    for (std::size_t b = 0; b < frame.size(); b += 2) {
        frame[b] = 128;
        frame[b + 1] = static_cast<std::uint8_t>(16 + (b / 7680) % 200);
    }
    return frame;
}

// A slot of one clip pointing at `reference`, appended to `mob`.
bool AddClipSlot(HJ::ContainerIF* c, HJ::MobIF* mob, LONGLONG length, const HJ::SourcePosition& reference)
{
    HJ::TimelineSlotIF* rawSlot = nullptr;
    HJ::SourceClipIF* rawClip = nullptr;
    if (FAILED(c->CreateTimelineSlot(kRate, 0, &rawSlot)))
        return false;
    auto slot = Take(rawSlot);
    if (FAILED(slot->SetPhysicalNumberAndName(1, 0)) || FAILED(c->CreateSourceClip(0, length, reference, &rawClip)))
        return false;
    // The clip goes into the slot before the slot goes into the mob, and a failed first append
    // skips the second. The temporary holder keeps the clip alive until the whole expression is
    // done.
    return SUCCEEDED(slot->AppendComponent(Take(rawClip).get())) && SUCCEEDED(mob->AppendSlot(slot.get()));
}

// One clip of `frames` frames into a new memory storage; false when a step fails.
bool WriteClip(const std::vector<std::uint8_t>& frame, ULONG frames)
{
    platform::ComPtr<IAAFRawStorage> storage;
    if (FAILED(AAFCreateRawStorageMemory(kAAFFileAccess_modify, storage.put())))
        return false;
    HJ::ContainerIF* made = nullptr;
    if (FAILED(KA::Container::CreateInstance(HJ::IID_ContainerIF, reinterpret_cast<void**>(&made))))
        return false;
    // Owns the container for the rest of the function, while c is only a borrowed view of the
    // concrete class. Being declared after storage, it is released before storage on every return.
    auto container = Take(made);
    auto* c = dynamic_cast<KA::Container*>(made);
    if (FAILED(c->OpenRawStorage(storage.get(), 0)))
        return false;
    // These identifiers tie the chain together: the file mob's clip names tapeID and the master
    // mob's clip names fileID, so each mob must be given the same value that its referrer uses.
    const HJ::MobID tapeID(ULONG{3});
    const HJ::MobID fileID(ULONG{2});
    HJ::TapeMobIF* rawTape = nullptr;
    HJ::CDCIDescriptorIF* rawCdci = nullptr;
    HJ::FileMobIF* rawFile = nullptr;
    HJ::MasterMobIF* rawMaster = nullptr;
    // 90000 frames at 25 a second is one hour of tape, ample for the benchmark's clips of 10 and
    // 50 frames.
    if (FAILED(c->CreateTapeMob(L"A001", L"Bench", kRate, HJ::TimeCode(25, false, 10, 0, 0, 0), 90000, &rawTape)))
        return false;
    auto tape = Take(rawTape);
    if (FAILED(tape->SetMobID(tapeID)) || !AddClipSlot(c, tape.get(), 90000, HJ::SourcePosition{}) ||
        FAILED(c->CreateCDCIDescriptor(kRate, frames, &rawCdci)))
        return false;
    auto cdci = Take(rawCdci);
    // The picture format has to agree with kFrameBytes: 8-bit samples with colour halved
    // horizontally give four bytes for two pixels.
    if (FAILED(cdci->SetStoredView(kWidth, kHeight)) || FAILED(cdci->SetComponentWidth(8)) ||
        FAILED(cdci->SetHorizontalSubsampling(2)) || FAILED(cdci->SetContainerFormatAAFKLV()) ||
        FAILED(c->CreateFileMob(cdci.get(), &rawFile)))
        return false;
    auto file = Take(rawFile);
    if (FAILED(file->SetMobID(fileID)) ||
        !AddClipSlot(c, file.get(), frames, HJ::SourcePosition{tapeID, 2, HJ::TimeCode(25, false, 0, 0, 4, 0)}) ||
        FAILED(c->CreateMasterMob(&rawMaster)))
        return false;
    auto master = Take(rawMaster);
    if (!AddClipSlot(c, master.get(), frames, HJ::SourcePosition{fileID, 1, HJ::TimeCode(25, false, 0, 0, 0, 0)}) ||
        FAILED(c->SetEssenceFileMob(file.get())) || FAILED(c->SetMasterMob(master.get())))
        return false;
    // Words 0 to 3 carry the container label and words 4 to 7 the element key.
    ULONG labels[8];
    WordsOf(kContainerLabel, labels);
    WordsOf(kElementKey, labels + 4);
    ULONGLONG offset = 0;
    if (FAILED(c->SetEssenceLabels(labels)) || FAILED(c->GetEssenceOffset(&offset)))
        return false;
    // Frames bypass the container and go to the storage by absolute position, which is why the
    // container must be told the essence length afterwards.
    auto random = platform::ComPtr<IAAFRandomRawStorage>();
    if (FAILED(storage->QueryInterface(IID_IAAFRandomRawStorage, random.put_void())))
        return false;
    // One 32-byte record a frame, zeroed so that bytes 12 to 31 stay zero.
    std::vector<BYTE> records(static_cast<std::size_t>(frames) * 32, 0);
    for (ULONG i = 0; i < frames; ++i) {
        // Position in the whole storage, not within the essence: frame 2 starts at offset +
        // 8,294,400.
        const ULONGLONG at = offset + static_cast<ULONGLONG>(i) * kFrameBytes;
        aafUInt32 written = 0;
        if (FAILED(random->WriteAt(at, const_cast<std::uint8_t*>(frame.data()), kFrameBytes, &written)))
            return false;
        // Bytes 0 to 7 hold that position, lowest byte first.
        for (int k = 0; k < 8; ++k)
            records[i * 32 + k] = static_cast<BYTE>(at >> (8 * k));
        // Bytes 8 to 11 hold the frame size, also lowest first: 4,147,200 is 0x3F4800, stored as
        // 00 48 3F 00.
        for (int k = 0; k < 4; ++k)
            records[i * 32 + 8 + k] = static_cast<BYTE>(static_cast<ULONG>(kFrameBytes) >> (8 * k));
    }
    // Length, then index, then Close; the first failure stops the rest and makes the result false.
    return SUCCEEDED(c->SetEssenceLength(static_cast<LONGLONG>(frames) * kFrameBytes)) &&
           SUCCEEDED(c->WriteIndexTable(records.data(), frames)) && SUCCEEDED(c->Close());
}

void ThroughTheContainer(benchmark::State& state)
{
    const auto frame = TestFrame();
    const auto frames = static_cast<ULONG>(state.range(0));
    for (auto _ : state) {
        if (!WriteClip(frame, frames)) {
            state.SkipWithError("the container failed to write the clip");
            break;
        }
    }
    // Counts picture bytes only, so the time spent on metadata and index shows up as a lower rate.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * frames * kFrameBytes);
}
BENCHMARK(ThroughTheContainer)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond);

void PlainCopy(benchmark::State& state)
{
    // Built before the loop, so generating the picture is not timed.
    const auto frame = TestFrame();
    const auto frames = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        std::vector<std::uint8_t> out(frames * kFrameBytes);
        for (std::size_t i = 0; i < frames; ++i)
            std::memcpy(out.data() + i * kFrameBytes, frame.data(), kFrameBytes);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frames * kFrameBytes));
}
BENCHMARK(PlainCopy)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond);

} // namespace
