// The attribute classes of the server and the interchange container box.
#include "classes.h"

namespace pirvel {

HRESULT CMobChainAudioAttributes::QueryFace(REFIID iid, void** out)
{
    if (iid == IID_IMobChainMediaAttributes)
        return Give(static_cast<IMobChainMediaAttributes*>(this), out);
    if (iid == IID_IMobChainAudioAttributes)
        return Give(static_cast<IMobChainAudioAttributes*>(this), out);
    return E_NOINTERFACE;
}

STDMETHODIMP CMobChainAudioAttributes::Create(AudioCreateValue value)
{
    TRASKEL::IMobChainAudioAttributes* created = nullptr;
    CreateComponent(TRASKEL::CID_AudioAttributes, TRASKEL::IID_IMobChainAudioAttributes,
                    reinterpret_cast<void**>(&created));
    m_component.attach(created);
    if (!m_component)
        return PIRVEL_E_NOCOMPONENT;
    attachMedia(m_component.get());
    return m_component->Create(static_cast<USHORT>(value));
}

STDMETHODIMP CMobChainAudioAttributes::SetComponent(TRASKEL::IMobChainAudioAttributes* component)
{
    m_component.reset(component);
    if (!m_component)
        return PIRVEL_E_NOCOMPONENT;
    attachMedia(m_component.get());
    return S_OK;
}

HRESULT CMobChainVideoAttributes::QueryFace(REFIID iid, void** out)
{
    if (iid == IID_IMobChainMediaAttributes)
        return Give(static_cast<IMobChainMediaAttributes*>(this), out);
    if (iid == IID_IMobChainVideoAttributes)
        return Give(static_cast<IMobChainVideoAttributes*>(this), out);
    return E_NOINTERFACE;
}

STDMETHODIMP CMobChainVideoAttributes::Create()
{
    TRASKEL::IMobChainVideoAttributes* created = nullptr;
    CreateComponent(TRASKEL::CID_VideoAttributes, TRASKEL::IID_IMobChainVideoAttributes,
                    reinterpret_cast<void**>(&created));
    m_component.attach(created);
    if (!m_component)
        return PIRVEL_E_NOCOMPONENT;
    attachMedia(m_component.get());
    return m_component->Create();
}

STDMETHODIMP CMobChainVideoAttributes::SetComponent(TRASKEL::IMobChainVideoAttributes* component)
{
    m_component.reset(component);
    if (!m_component)
        return PIRVEL_E_NOCOMPONENT;
    attachMedia(m_component.get());
    return S_OK;
}

CHJContainerWrapper::~CHJContainerWrapper()
{
    if (m_container)
        m_container->Release();
}

HRESULT CHJContainerWrapper::QueryFace(REFIID iid, void** out)
{
    return iid == IID_IHJContainerWrapper ? Give(static_cast<IHJContainerWrapper*>(this), out) : E_NOINTERFACE;
}

STDMETHODIMP CHJContainerWrapper::SetContainer(HJ::UnknownIF* container)
{
    // The new reference comes first, so that boxing the held object again keeps it alive.
    if (container)
        container->AddRef();
    if (m_container)
        m_container->Release();
    m_container = container;
    return S_OK;
}

STDMETHODIMP CHJContainerWrapper::GetContainer(HJ::UnknownIF** out)
{
    if (!out)
        return E_INVALIDARG;
    *out = m_container;
    return S_OK;
}

} // namespace pirvel
