#include "tessel/omf/descriptors.h"

#include "tessel/omf/mobs.h"

namespace KO {

HRESULT MakeDescriptorWrapper(FileMob*, omfObject_t, HJ::FileDescriptorIF** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    return E_NOTIMPL;
}

} // namespace KO
