// Loads arbitrary bytes into an animatable variable: as a whole stream
// (first byte 0), or as the curve body of a well-formed "3010", "2010" or
// "0010" chunk (first byte 1, 2 or 3). Whatever loads must evaluate, report
// its aliases and save again.
#include <dovrik/anim_variable.h>

#include <corbel/alias_enumerator.h>
#include <corbel/stream_helper.h>
#include <platform/persist_stream.h>
#include <platform/storage.h>

#include <cstddef>
#include <cstdint>

// Each input gets its own variable, created through the class factory, and a stream that is either
// the raw bytes or a chunk built by Wrap. The variable loads that stream, is then evaluated and
// asked for its aliases, and is finally saved to a second stream. Results are not compared with
// anything, so a run finds trouble only when a call crashes, hangs or trips a checker.
STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv);

namespace {

// The chunk of `version` around a body whose length field says `size`.
platform::ComPtr<IStream> Wrap(ULONG version, const std::uint8_t* body, std::size_t size)
{
    platform::ComPtr<IStream> stream;
    if (platform::CreateMemoryStream(nullptr, 0, stream.put()) != S_OK)
        return {};
    CKQStreamHelper h(stream.get());
    h.ChunkWriteOpen(KQVAR_CHUNK_ID, version);
    h.PutUInt32(0);
    if (version < KQVAR_VERSION_2010)
        h.PutUInt32(0);
    h.PutDouble(0.0);
    h.PutDouble(1.0);
    h.PutUInt16(0);
    if (version == KQVAR_VERSION_0010) {
        h.PutDouble(0.0);
        h.PutDouble(0.0);
    }
    if (version == KQVAR_VERSION_2010)
        h.PutUInt32(0);
    if (version == KQVAR_VERSION_3010)
        h.PutGUID(GUID_NULL);
    h.PutUInt32(static_cast<ULONG>(size));
    h.PutUByteArray(body, static_cast<ULONG>(size));
    h.PutGUID(GUID_NULL);
    h.ChunkWriteClose();
    LARGE_INTEGER zero{};
    // Writing leaves the position at the end of the chunk; without going back to the start, Load
    // would find nothing to read.
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    return FAILED(h.GetStatus()) ? platform::ComPtr<IStream>{} : stream;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // One byte is needed as the selector. The limit of 1 MiB also keeps the size within the ULONG
    // that Wrap casts it to.
    if (size < 1 || size > (1u << 20))
        return 0;
    platform::ComPtr<IClassFactory> factory;
    if (DllGetClassObject(CLSID_KQVarDoubleToDouble, IID_IClassFactory, factory.put_void()) != S_OK)
        return 0;
    platform::ComPtr<IKQVarDoubleToDouble2> variable;
    if (factory->CreateInstance(nullptr, IID_IKQVarDoubleToDouble2, variable.put_void()) != S_OK)
        return 0;
    platform::ComPtr<IPersistStream> persist;
    if (variable->QueryInterface(IID_IPersistStream, persist.put_void()) != S_OK)
        return 0;

    platform::ComPtr<IStream> input;
    static const ULONG kVersions[] = {KQVAR_VERSION_3010, KQVAR_VERSION_2010, KQVAR_VERSION_0010};
    // Selectors above 3 count as raw too: 200 loads the remaining bytes unchanged, while 2 picks
    // kVersions[1], the 2010 layout. An input of one byte gives an empty stream or body.
    if (data[0] == 0 || data[0] > 3) {
        if (platform::CreateMemoryStream(data + 1, size - 1, input.put()) != S_OK)
            return 0;
    } else {
        input = Wrap(kVersions[data[0] - 1], data + 1, size - 1);
    }
    if (!input)
        return 0;
    // The result is deliberately left unchecked, so the calls below also run on a variable whose
    // load failed.
    persist->Load(input.get());

    double value = 0.0;
    LONG keys = 0;
    if (variable->GetNumKeys(&keys) == S_OK) {
        variable->GetValueAt(0.5, &value);
        platform::ComPtr<IKQGraphDataAliases2> aliases;
        platform::ComPtr<IKQEnumGraphDataAliases> list;
        if (variable->QueryInterface(IID_IKQGraphDataAliases2, aliases.put_void()) == S_OK)
            aliases->GetOutputAliasesAtRate(0, -10.0, 10.0, 25.0, list.put());
    }
    platform::ComPtr<IStream> output;
    if (platform::CreateMemoryStream(nullptr, 0, output.put()) == S_OK)
        persist->Save(output.get(), TRUE);
    return 0;
}
