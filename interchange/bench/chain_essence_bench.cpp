// 1080p uncompressed frames written through the AAF container's essence data
// of a new OP-Atom file on memory storage, against a plain copy of the same bytes.
#include <tessel/aaf/container.h>
#include <tessel/aaf/image_descriptors.h>
#include <tessel/aaf/mobs.h>

#include <aafsdk/aaf_client.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

// Measures what the AAF route costs per byte. Each iteration of the first benchmark builds a fresh
// memory storage and container, gives it a descriptor and a file mob, then finds the essence data
// through the file's header and writes one frame into it ten times. Setup and Close lie inside the
// timed loop, so they count as well. The second benchmark moves the same bytes with memcpy, and
// both report bytes processed so that the two rates compare directly.
constexpr std::size_t kFrameBytes = 1920 * 1080 * 2;
constexpr int kFrames = 10;

void BM_FramesThroughContainer(benchmark::State& state)
{
    std::vector<std::uint8_t> frame(kFrameBytes, 0x80);
    for (auto _ : state) {
        platform::ComPtr<IAAFRawStorage> storage;
        AAFCreateRawStorageMemory(kAAFFileAccess_modify, storage.put());
        HJ::ContainerIF* container = nullptr;
        KA::Container::CreateInstance(HJ::IID_ContainerIF, reinterpret_cast<void**>(&container));
        // A null container also casts to null, so the one test below covers a failed creation as
        // well as an object of another class.
        auto* aaf = dynamic_cast<KA::Container*>(container);
        if (!aaf || FAILED(aaf->OpenRawStorage(storage.get(), 0))) {
            state.SkipWithError("no container");
            break;
        }
        HJ::CDCIDescriptorIF* cdci = nullptr;
        HJ::FileMobIF* file = nullptr;
        // Each call uses the result of the one before: the file mob is made from the descriptor,
        // and the container then takes that mob as its essence mob.
        container->CreateCDCIDescriptor(HJ::Rational{25, 1}, kFrames, &cdci);
        container->CreateFileMob(cdci, &file);
        container->SetEssenceFileMob(file);
        ULONGLONG offset = 0;
        container->GetEssenceOffset(&offset);
        platform::ComPtr<IUnknown> fileObject;
        aaf->GetAAFFile(fileObject.put());
        platform::ComPtr<IAAFFile> aafFile;
        fileObject->QueryInterface(IID_IAAFFile, aafFile.put_void());
        platform::ComPtr<IAAFHeader> header;
        aafFile->GetHeader(header.put());
        platform::ComPtr<IEnumAAFEssenceData> all;
        platform::ComPtr<IAAFEssenceData> essence;
        header->EnumEssenceData(all.put());
        all->NextOne(essence.put());
        // Write carries on from the current position, so from here frame i lands at i * 4,147,200.
        essence->SetPosition(0);
        for (int i = 0; i < kFrames; ++i) {
            aafUInt32 written = 0;
            essence->Write(static_cast<aafUInt32>(kFrameBytes), frame.data(), &written);
        }
        // The references into the file go first, innermost to outermost, and only then is the
        // container closed.
        essence.reset();
        all.reset();
        header.reset();
        aafFile.reset();
        fileObject.reset();
        file->Release();
        cdci->Release();
        container->Close();
        container->Release();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kFrames * kFrameBytes);
}
BENCHMARK(BM_FramesThroughContainer)->Unit(benchmark::kMillisecond);

void BM_PlainCopy(benchmark::State& state)
{
    std::vector<std::uint8_t> frame(kFrameBytes, 0x80);
    for (auto _ : state) {
        // Allocated and zero-filled in every iteration, so the baseline pays for fresh memory too.
        std::vector<std::uint8_t> target(kFrames * kFrameBytes);
        for (int i = 0; i < kFrames; ++i)
            std::memcpy(target.data() + i * kFrameBytes, frame.data(), kFrameBytes);
        benchmark::DoNotOptimize(target.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kFrames * kFrameBytes);
}
BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond);

} // namespace
