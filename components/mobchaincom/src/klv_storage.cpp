// The KLV storage class: the plug-in's storage component and its two AAF
// faces, taken once at construction and forwarded to slot by slot.
#include "classes.h"

namespace pirvel {

CKLVStorage::~CKLVStorage()
{
    if (m_random)
        m_random->Release();
    if (m_raw)
        m_raw->Release();
    if (m_component)
        m_component->Release();
}

HRESULT CKLVStorage::FinalConstruct()
{
    // Without a component (no host, no plug-in, or a refusing host) there is no object.
    void* component = nullptr;
    if (FAILED(CreateComponent(TRASKEL::CID_KLVStorage, TRASKEL::IID_IKLVStorage, &component)) || !component)
        return PIRVEL_E_NOCOMPONENT;
    m_component = static_cast<TRASKEL::IKLVStorage*>(component);
    void* raw = nullptr;
    if (m_component->QueryInterface(ZMBFromGUID(IID_IAAFRawStorage), &raw) == ZMB_OK)
        m_raw = static_cast<IAAFRawStorage*>(raw);
    void* random = nullptr;
    if (m_component->QueryInterface(ZMBFromGUID(IID_IAAFRandomRawStorage), &random) == ZMB_OK)
        m_random = static_cast<IAAFRandomRawStorage*>(random);
    return S_OK;
}

HRESULT CKLVStorage::QueryFace(REFIID iid, void** out)
{
    if (iid == IID_IKLVStorage)
        return Give(static_cast<IKLVStorage*>(this), out);
    if (iid == IID_IAAFRandomRawStorage)
        return Give(static_cast<IAAFRandomRawStorage*>(this), out);
    if (iid == IID_IAAFRawStorage)
        return Give(static_cast<IAAFRawStorage*>(this), out);
    return E_NOINTERFACE;
}

} // namespace pirvel
