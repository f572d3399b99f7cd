// What the read benchmarks share: frames of a sequence read through a parser
// class, and the same files read by oiiotool, each counted in frames per second.
#pragma once

#include <corbel/parser_interfaces.h>

#include <kestral/image_ids.h>
#include <oskel/oskel.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv);

namespace harlen_bench {

// A new parser of the class; the program ends when there is none.
inline IKQMediaFileParser* NewParser(const GUID& clsid)
{
    IClassFactory* factory = nullptr;
    if (FAILED(DllGetClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory))))
        std::abort();
    IKQMediaFileParser* parser = nullptr;
    factory->CreateInstance(nullptr, IID_IKQMediaFileParser, reinterpret_cast<void**>(&parser));
    factory->Release();
    if (!parser)
        std::abort();
    return parser;
}

// Reads frames 0 to frames - 1 of the pattern into one image of `format`, in every iteration.
inline void ParserReadsFrames(benchmark::State& state, const GUID& clsid, const std::wstring& pattern, LONG frames,
                              const GUID& format)
{
    IKQMediaFileParser* parser = NewParser(clsid);
    parser->OpenFile(pattern.c_str(), 1);
    IKQImageStreamParser* stream = nullptr;
    parser->GetStreamParser(1, 0, IID_IKQImageStreamParser, reinterpret_cast<void**>(&stream));
    IKQImage* image = nullptr;
    qbILCreateImage(IID_IKQImage, reinterpret_cast<void**>(&image));
    image->SetFormat(format);
    std::int64_t read = 0;
    for (auto _ : state) {
        for (LONG f = 0; f < frames; ++f) {
            if (FAILED(stream->ReadImage(image, f)))
                state.SkipWithError("a frame could not be read");
            ++read;
        }
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(read), benchmark::Counter::kIsRate);
    image->Release();
    stream->Release();
    parser->Release();
}

// One oiiotool run that reads every file's pixels (its statistics need them), in every iteration.
inline void OiiotoolReadsFiles(benchmark::State& state, const std::vector<std::filesystem::path>& files)
{
    if (std::system("command -v oiiotool >/dev/null 2>&1") != 0) {
        state.SkipWithError("oiiotool is not installed");
        return;
    }
    std::string command = "oiiotool --info --stats";
    for (const auto& file : files)
        command += " '" + file.string() + "'";
    command += " >/dev/null 2>&1";
    std::int64_t read = 0;
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("oiiotool failed");
        read += static_cast<std::int64_t>(files.size());
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(read), benchmark::Counter::kIsRate);
}

} // namespace harlen_bench
