// Feeds arbitrary bytes to an operator's state load (the "BSOP" chunk with
// its port records and "PXMG" proxy graph) and to the light operator's load;
// what an operator loads is saved and loaded again into a new operator.
#include "../tests/operator_support.h"

#include <cstddef>
#include <cstdint>

namespace {

class CFuzzLight final : public CKQLightOperator {};

void LoadOperator(const uint8_t* data, size_t size)
{
    auto* oper = new CTestOper;
    oper->CreatePortIn(L"In", 1, nullptr);
    oper->CreatePortOut(L"Out", 1, nullptr, nullptr, KQPORT_OUTPUT | KQPORT_MANAGED);
    platform::ComPtr<IStream> stream;
    platform::CreateMemoryStream(data, size, stream.put());
    platform::ComPtr<IPersistStream> persist;
    oper->QueryInterface(IID_IPersistStream, persist.put_void());
    if (SUCCEEDED(persist->Load(stream.get()))) {
        platform::ComPtr<IStream> saved;
        platform::CreateMemoryStream(nullptr, 0, saved.put());
        if (SUCCEEDED(persist->Save(saved.get(), TRUE))) {
            LARGE_INTEGER zero{};
            saved->Seek(zero, STREAM_SEEK_SET, nullptr);
            auto* again = new CTestOper;
            platform::ComPtr<IPersistStream> reload;
            again->QueryInterface(IID_IPersistStream, reload.put_void());
            if (FAILED(reload->Load(saved.get())))
                __builtin_trap(); // what was saved must load
            reload = {};
            again->Release();
        }
    }
    persist = {};
    oper->Release();
}

void LoadLight(const uint8_t* data, size_t size)
{
    auto* light = new CFuzzLight;
    platform::ComPtr<IStream> stream;
    platform::CreateMemoryStream(data, size, stream.put());
    light->Load(stream.get());
    light->Release();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    LoadOperator(data, size);
    LoadLight(data, size);
    return 0;
}
