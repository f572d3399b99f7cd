// Loads arbitrary bytes into a text-expression operator as its saved chunk;
// whatever loads must evaluate, save again and announce what it saves.
#include "expressions/text_expression.h"

#include <platform/storage.h>

#include <cstddef>
#include <cstdint>

// Makes the operator through the module's class factory, loads it and, if that succeeds, checks
// that the size it announces is the size it writes. A mismatch traps, which the fuzzer reports as
// a crash; refused input just ends the run.
STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv);

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    platform::ComPtr<IClassFactory> factory;
    if (DllGetClassObject(CLSID_KQTextExpression, IID_IClassFactory, factory.put_void()) != S_OK)
        return 0;
    platform::ComPtr<IPersistStream> persist;
    if (factory->CreateInstance(nullptr, IID_IPersistStream, persist.put_void()) != S_OK)
        return 0;
    platform::ComPtr<IStream> stream;
    if (platform::CreateMemoryStream(data, size, stream.put()) != S_OK)
        return 0;
    if (SUCCEEDED(persist->Load(stream.get()))) {
        platform::ComPtr<IKQVarDoubleToDouble> value;
        double v = 0;
        if (SUCCEEDED(persist->QueryInterface(IID_IKQVarDoubleToDouble, value.put_void())))
            value->GetValueAt(1.0, &v);
        platform::ComPtr<IStream> saved;
        ULARGE_INTEGER announced{};
        if (platform::CreateMemoryStream(nullptr, 0, saved.put()) == S_OK &&
            SUCCEEDED(persist->GetSizeMax(&announced)) && SUCCEEDED(persist->Save(saved.get(), TRUE))) {
            // The stream began empty, so its end position is the number of bytes Save wrote.
            ULARGE_INTEGER end{};
            saved->Seek(LARGE_INTEGER{}, STREAM_SEEK_END, &end);
            // COM lets GetSizeMax be an upper bound, but here it must be exact: 40 announced and
            // 36 written traps.
            if (end.QuadPart != announced.QuadPart)
                __builtin_trap();
        }
    }
    // The downcast holds only because the factory above made this very class, unaggregated.
    static_cast<dovrik::CKQTextExpression*>(static_cast<IKQPresetPersistStream*>(persist.get()))->Shutdown();
    return 0;
}
