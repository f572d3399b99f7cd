// The LUT manager as the LUT helpers reach it, and conversions between the
// framework's identifiers and COM's.
#pragma once

#include <corbel/generic_objects.h>
#include <corbel/lut_helpers.h>

#include <corbel/lut_manager.h>
#include <platform/com.h>

#include <new>

namespace corbel_lut {

// Runs a helper's body so that no exception (an allocation failing deep in a
// container) leaves the exported function: it becomes a result code.
template <class Body> HRESULT Guarded(Body body) noexcept
{
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

// The manager when the generic object answers (`query` gets the query's
// result) and, with `needReady`, reports itself ready; else null.
inline platform::ComPtr<IKQLUTManager> QueryLutManager(bool needReady, HRESULT* query = nullptr)
{
    platform::ComPtr<IKQLUTManager> manager;
    HRESULT hr = KQQueryGenericObject(CLSID_KQLUTManager, IID_IKQLUTManager, manager.put_void());
    if (query)
        *query = FAILED(hr) ? hr : (manager ? S_OK : E_FAIL);
    if (FAILED(hr) || !manager || (needReady && !manager->IsReady()))
        return {};
    return manager;
}

inline GUID KindOf(ILUT* lut)
{
    _zmbUID id{};
    if (lut)
        lut->GetComponentID(&id);
    return ZMBToGUID(id);
}

inline GUID IdentityOf(ILUT* lut)
{
    _zmbUID id{};
    if (lut)
        lut->GetUID(&id);
    return ZMBToGUID(id);
}

inline bool IsNullGuid(const GUID& id)
{
    return IsEqualGUID(id, GUID{});
}

} // namespace corbel_lut
