/*
 * Creates the two concrete buffer classes through the create-and-query helper and answers the
 * buffer interface, passing other ids to HJ::Object.
 */
#include "tessel/omf/container_buffer.h"

#include "aaf/aaf_query.h"

namespace KO {

namespace {

class BufferObject final : public ContainerBuffer {};
class BufferPlusObject final : public ContainerBufferPlus {};

} // namespace

HRESULT ContainerBuffer::CreateInstance(const GUID& iid, void** out)
{
    return KA::CreateAndQuery<BufferObject>(iid, out);
}

HRESULT ContainerBufferPlus::CreateInstance(const GUID& iid, void** out)
{
    return KA::CreateAndQuery<BufferPlusObject>(iid, out);
}

HRESULT ContainerBuffer::QueryInterface(const GUID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == HJ::IID_ContainerBufferIF) {
        *out = static_cast<HJ::ContainerBufferIF*>(this);
        // The pointer handed out carries its own reference, which the caller must release.
        AddRef();
        return S_OK;
    }
    return HJ::Object::QueryInterface(iid, out);
}

} // namespace KO
