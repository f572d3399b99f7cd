// Keyed-path buffers and shape-keys clipboard buffers come from stored
// documents and the clipboard: any bytes must be refused with the wrapper
// unchanged, or read into a state that writes back to what was read.
#include <corbel/mip_wrapper.h>
#include <corbel/shape_meta_curve.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

std::vector<BYTE> Written(CKQMipWrapper* wrapper)
{
    ULONG size = 0;
    if (wrapper->GetBufferSize(&size) != S_OK)
        __builtin_trap();
    std::vector<BYTE> buffer(size);
    ULONG written = 0;
    if (wrapper->WriteToBuffer(buffer.data(), size, &written) != S_OK || written != size)
        __builtin_trap();
    return buffer;
}

void KeyedPath(const std::vector<BYTE>& bytes)
{
    CKQMipWrapper* wrapper = nullptr;
    if (CKQMipWrapper::CreateInstance(&wrapper, L"fuzz") != S_OK)
        return;
    const std::vector<BYTE> before = Written(wrapper);
    ULONG read = 0;
    const HRESULT hr = wrapper->ReadFromBuffer(bytes.data(), static_cast<ULONG>(bytes.size()), &read);
    if (FAILED(hr)) {
        if (Written(wrapper) != before)
            __builtin_trap();
    } else {
        if (read > bytes.size())
            __builtin_trap();
        // A read with keys writes back the bytes it read.
        const std::vector<BYTE> after = Written(wrapper);
        if (wrapper->IsAnimated() == S_OK && (after.size() != read || std::memcmp(after.data(), bytes.data(), read)))
            __builtin_trap();
        RaskPath2fProp1d path;
        double first = 0, last = 0;
        if (wrapper->GetSmallestKeyParameter(&first) == S_OK && wrapper->GetLargestKeyParameter(&last) == S_OK) {
            wrapper->Eval((first + last) / 2, 0.5, 0.5, &path);
            wrapper->RemoveKeys(first, last, 0, 1);
        }
        wrapper->Eval(0, 0.5, 0.5, &path);
    }
    wrapper->Release();
}

void ShapeKeys(const std::vector<BYTE>& bytes)
{
    double span = 0;
    std::vector<KQShapeKey> keys;
    if (FAILED(KQReadShapeKeys(bytes.data(), static_cast<ULONG>(bytes.size()), &span, &keys)))
        return;
    BYTE* data = nullptr;
    ULONG size = 0;
    if (KQWriteShapeKeys(keys, span, &data, &size) != S_OK || size > bytes.size() ||
        std::memcmp(data, bytes.data(), size) != 0)
        __builtin_trap();
    CoTaskMemFree(data);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 1u << 20)
        return 0;
    // An exact copy, so that a read past the end is a read past the allocation.
    const std::vector<BYTE> bytes(data, data + size);
    KeyedPath(bytes);
    ShapeKeys(bytes);
    return 0;
}
