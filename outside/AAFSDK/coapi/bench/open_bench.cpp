// Opening a long OP-Atom file: its header metadata and the index of 100,000
// frames are read; the essence stays in the file.
#include "aafsdk/aaf_entry_points.h"
#include "aafsdk/aaf_ids.h"

#include <benchmark/benchmark.h>
#include <platform/com.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

// Measures opening a saved file and asking for the size of its sample index. The file is built
// once, before timing: essence goes in by blocks, then an index made by hand as big-endian KLV
// segments, then save and close. Each timed round opens that file by path, reaches its first
// essence data and closes it again. The entry points are declared here as plain C functions, so
// calls do not pass through the client's run-time loader.
#define AAF_BENCH_DECLARE(name, params, args) extern "C" HRESULT name params;
AAF_ENTRY_POINT_TABLE(AAF_BENCH_DECLARE)
#undef AAF_BENCH_DECLARE

namespace {

using platform::ComPtr;

constexpr std::uint32_t kFrames = 100000;
constexpr std::uint32_t kFrameBytes = 64;
constexpr std::uint32_t kEntriesPerSegment = 5957; // the most one 16-bit item length holds

// Appends the low size bytes of v, highest first: 0x3F0C with size 2 gives 3F 0C. Higher bits are
// dropped, so the value must fit the size.
void PutBE(std::vector<std::uint8_t>& out, std::uint64_t v, int size)
{
    for (int i = size - 1; i >= 0; --i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// VBR index segments of at most 5,957 entries each.
std::vector<std::uint8_t> IndexSegments()
{
    std::vector<std::uint8_t> out;
    for (std::uint32_t first = 0; first < kFrames; first += kEntriesPerSegment) {
        // The last segment takes what is left: 16 full ones cover 95,312 frames and the 17th holds
        // 4,688.
        const std::uint32_t n = std::min(kEntriesPerSegment, kFrames - first);
        std::vector<std::uint8_t> v;
        PutBE(v, 0x3F0C, 2), PutBE(v, 8, 2), PutBE(v, first, 8);
        PutBE(v, 0x3F0D, 2), PutBE(v, 8, 2), PutBE(v, n, 8);
        // The item is two 4-byte numbers, the count and the entry size, then 11 bytes per entry.
        // With 5,957 entries that is 8 + 65,527 = 65,535, exactly the 16-bit limit.
        PutBE(v, 0x3F0A, 2), PutBE(v, 8 + 11 * n, 2), PutBE(v, n, 4), PutBE(v, 11, 4);
        for (std::uint32_t i = 0; i < n; ++i) {
            // An entry is 2 + 1 + 8 bytes and must match the 11 written above. Frame 2 has offset
            // 128.
            PutBE(v, 0, 2);
            v.push_back(0x80);
            PutBE(v, static_cast<std::uint64_t>(first + i) * kFrameBytes, 8);
        }
        std::vector<std::uint8_t> klv = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0D,
                                         0x01, 0x02, 0x01, 0x01, 0x10, 0x01, 0x00, 0x83};
        // A full segment's body is 65,563 bytes, too long for a 2-byte length, so three bytes are
        // used.
        PutBE(klv, v.size(), 3);
        out.insert(out.end(), klv.begin(), klv.end());
        out.insert(out.end(), v.begin(), v.end());
    }
    return out;
}

template <typename I> ComPtr<I> Create(IAAFDictionary* dict, const aafUID_t& cls)
{
    ComPtr<I> out;
    // The interface id comes from I, which is what makes the cast of the out pointer valid. The
    // result is not checked, so callers rely on the class supporting I.
    dict->CreateInstance(cls, AAFInterfaceID<I>::value, reinterpret_cast<IUnknown**>(out.put()));
    return out;
}

template <typename I, typename From> ComPtr<I> As(const ComPtr<From>& from)
{
    ComPtr<I> to;
    from->QueryInterface(AAFInterfaceID<I>::value, to.put_void());
    return to;
}

// A file mob with 100,000 frames of essence and their index, saved by path.
bool WriteLongFile(const std::u16string& path)
{
    aafProductVersion_t version{1, 0, 0, 0, kAAFVersionReleased};
    aafProductIdentification_t ident{const_cast<aafCharacter*>(u"Tovaline"),
                                     const_cast<aafCharacter*>(u"Bench"),
                                     &version,
                                     const_cast<aafCharacter*>(u"1.0"),
                                     {},
                                     nullptr};
    ComPtr<IAAFFile> file;
    if (FAILED(AAFFileOpenNewModify(path.c_str(), 0, &ident, file.put())))
        return false;
    ComPtr<IAAFHeader> header;
    ComPtr<IAAFDictionary> dict;
    file->GetHeader(header.put());
    file->GetDictionary(dict.put());
    auto mob = Create<IAAFSourceMob>(dict.get(), kAAFClassID_SourceMob);
    mob->Initialize();
    auto desc = Create<IAAFEssenceDescriptor>(dict.get(), kAAFClassID_TapeDescriptor);
    mob->SetEssenceDescriptor(desc.get());
    aafMobID_t id{};
    id.length = 0x13;
    id.material.Data1 = 7;
    As<IAAFMob>(mob)->SetMobID(id);
    header->AddMob(As<IAAFMob>(mob).get());
    auto essence = Create<IAAFEssenceData>(dict.get(), kAAFClassID_EssenceData);
    essence->Initialize(mob.get());
    header->AddEssenceData(essence.get());
    // One block is 1,000 frames, 64,000 bytes, and is written 100 times. The frame count must stay
    // a multiple of 1,000 to agree with the index.
    std::vector<std::uint8_t> chunk(kFrameBytes * 1000, 0x5A);
    for (std::uint32_t f = 0; f < kFrames; f += 1000) {
        aafUInt32 written = 0;
        if (FAILED(essence->Write(static_cast<aafUInt32>(chunk.size()), chunk.data(), &written)))
            return false;
    }
    auto index = IndexSegments();
    aafUInt32 written = 0;
    As<IAAFEssenceDataEx>(essence)->WriteSampleIndex(static_cast<aafUInt32>(index.size()), index.data(), &written);
    return SUCCEEDED(file->Save()) && SUCCEEDED(file->Close());
}

void OpenHeaderAndIndex(benchmark::State& state)
{
    const std::string folder = (std::filesystem::temp_directory_path() / "aaf-open-bench-XXXXXX").string();
    std::string pattern = folder;
    // mkdtemp replaces the X characters in place, so it needs a writable string, and pattern then
    // holds the real folder name.
    if (!mkdtemp(pattern.data())) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string name = pattern + "/long.mxf";
    const std::u16string path(name.begin(), name.end());
    if (!WriteLongFile(path)) {
        state.SkipWithError("the long file could not be written");
        return;
    }
    for (auto _ : state) {
        ComPtr<IAAFFile> file;
        if (FAILED(AAFFileOpenExistingRead(path.c_str(), 0, file.put()))) {
            state.SkipWithError("open failed");
            break;
        }
        ComPtr<IAAFHeader> header;
        file->GetHeader(header.put());
        ComPtr<IEnumAAFEssenceData> e;
        header->EnumEssenceData(e.put());
        ComPtr<IAAFEssenceData> data;
        e->NextOne(data.put());
        aafLength_t indexBytes = 0;
        As<IAAFEssenceDataEx>(data)->GetSampleIndexSize(&indexBytes);
        // Keeps the compiler from discarding a value that nothing else uses.
        benchmark::DoNotOptimize(indexBytes);
        // Closing is part of the timed round, and the next round starts from a new file object.
        file->Close();
    }
    std::filesystem::remove_all(pattern);
}
BENCHMARK(OpenHeaderAndIndex)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
