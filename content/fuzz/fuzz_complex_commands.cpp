// Loads arbitrary bytes as the stream "KQCOMPLEXCMD" of an in-memory compound
// file, and as a single map's and command's own stream, then saves what the
// server holds, so that whatever a load accepted can be written again.
#include "services/complex_commands.h"

#include <platform/storage.h>

#include <cstddef>
#include <cstdint>

namespace {

// The interface pointer and the stream are released on return, so the object must not need the
// bytes afterwards; a refused load is ignored.
void LoadAsStream(IUnknown* object, const std::uint8_t* data, std::size_t size)
{
    platform::ComPtr<IPersistStream> persist;
    platform::ComPtr<IStream> input;
    if (object->QueryInterface(IID_IPersistStream, persist.put_void()) == S_OK &&
        platform::CreateMemoryStream(data, size, input.put()) == S_OK)
        persist->Load(input.get());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    constexpr DWORD kMode = STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_CREATE;
    platform::ComPtr<ILockBytes> bytes;
    platform::ComPtr<IStorage> storage;
    platform::ComPtr<IStream> stream;
    // Each step uses what the one before it made, so the chain stops at the first failure.
    if (platform::CreateMemoryLockBytes(nullptr, 0, bytes.put()) != S_OK ||
        StgCreateDocfileOnILockBytes(bytes.get(), kMode, 0, storage.put()) != S_OK ||
        storage->CreateStream(KQ_COMPLEX_CMD_STREAM, kMode, 0, 0, stream.put()) != S_OK ||
        stream->Write(data, static_cast<ULONG>(size), nullptr) != S_OK)
        return 0;
    // Created share-exclusive, the stream can't be opened a second time on this storage while this
    // pointer holds it, so it is let go before the load.
    stream.reset();

    platform::ComPtr<IKQComplexCmdServer> server;
    platform::ComPtr<IPersistStorage> persist;
    if (dovrik::CreateComplexCmdServer(server.put()) != S_OK ||
        server->QueryInterface(IID_IPersistStorage, persist.put_void()) != S_OK)
        return 0;
    if (SUCCEEDED(persist->Load(storage.get()))) {
        // Declared before the storage built on it, so that the storage is released first.
        platform::ComPtr<ILockBytes> outBytes;
        platform::ComPtr<IStorage> out;
        // A fresh storage is the target, not the one loaded from, hence FALSE for the same-as-load
        // argument.
        if (platform::CreateMemoryLockBytes(nullptr, 0, outBytes.put()) == S_OK &&
            StgCreateDocfileOnILockBytes(outBytes.get(), kMode, 0, out.put()) == S_OK)
            persist->Save(out.get(), FALSE);
    }

    // These two loads run even when the storage load failed, and each wraps the bytes in its own
    // stream.
    platform::ComPtr<IKQComplexCmdMap> map;
    if (dovrik::CreateComplexCmdMap(map.put()) == S_OK)
        LoadAsStream(map.get(), data, size);
    platform::ComPtr<IKQComplexCmd> command;
    if (dovrik::CreateComplexCmd(command.put()) == S_OK)
        LoadAsStream(command.get(), data, size);
    return 0;
}
