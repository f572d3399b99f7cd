// Feeds arbitrary bytes to the reader of a standard source model's control
// stream and to the consumer search as a sequence's "CacheInfo" stream.
#include "control_stream.h"
#include <ovt/consumer_search.h>

#include <platform/storage.h>

#include <cstddef>
#include <cstdint>

using platform::ComPtr;

namespace {

constexpr DWORD kCreate = STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_CREATE;

// A compound file in memory holding `data` as the stream "CacheInfo".
ComPtr<IStorage> SequenceWith(const uint8_t* data, size_t size)
{
    ComPtr<ILockBytes> bytes;
    ComPtr<IStorage> root;
    ComPtr<IStream> stream;
    if (FAILED(platform::CreateMemoryLockBytes(nullptr, 0, bytes.put())) ||
        FAILED(StgCreateDocfileOnILockBytes(bytes.get(), kCreate, 0, root.put())) ||
        FAILED(root->CreateStream(L"CacheInfo", kCreate, 0, 0, stream.put())) ||
        FAILED(stream->Write(data, static_cast<ULONG>(size), nullptr)))
        return {};
    return root;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ComPtr<IStream> control;
    if (SUCCEEDED(platform::CreateMemoryStream(data, size, control.put()))) {
        SHORT version = 0;
        double length = 0.0;
        ovt::detail::ReadControlStream(control.get(), version, length, [](const wchar_t* name, ULONG kind) {
            return name[63] == L'\0' && (kind == 1 || kind == 2) ? S_OK : E_UNEXPECTED;
        });
    }
    if (ComPtr<IStorage> sequence = SequenceWith(data, size)) {
        CMapSourceToConsumerRgns regions;
        COvtConsumerSearch search;
        search.MatchEveryConsumer();
        search.SetChannelRegions(&regions);
        search.SetProjectIdText(L"{00000001-0000-0000-0000-000000000000}");
        search.ReadCacheInfo(sequence.get(), L"Fuzz.Segment");
    }
    return 0;
}
