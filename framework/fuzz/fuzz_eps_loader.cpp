// EPS outlines come from other programs: any bytes must load or fail cleanly,
// and every delivered shape must hold a path of whole segments.
#include <pendra/eps_loader.h>

#include <rask/path.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CKQEPSLoader loader;
    CKQTypedPtrList<CKQEPSShape*> shapes;
    const HRESULT hr =
        loader.GetRaskPath2fsFromBytes(std::string_view(reinterpret_cast<const char*>(data), size), shapes);
    if (hr != S_OK && shapes.GetCount() != 0)
        std::abort();
    for (KQPOSITION pos = shapes.GetHeadPosition(); pos;) {
        CKQEPSShape* shape = shapes.GetNext(pos);
        if (!shape->m_pPath || shape->m_pPath->GetNumPoints() % 3 != 1)
            std::abort();
        delete shape;
    }
    return 0;
}
