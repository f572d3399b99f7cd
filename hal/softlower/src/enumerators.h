// The software lower HAL's enumerators: its video formats, its connectors and
// the (empty) parameters of a connector's codec.
#pragma once

#include <corbel/lower_hal.h>
#include <platform/simple_object.h>

namespace druvel {

// The four connectors: "Serial Digital", "Composite", "Component", "S-Video".
constexpr ULONG kConnectorCount = 4;
const tagKQHwVideoConnector& Connector(ULONG index);

class CLHALEnumVideoFormats final
    : public platform::CountedObject<E_INVALIDARG, IKQHwEnumVideoFormats, IID_IKQHwEnumVideoFormats> {
public:
    // Holds a reference to the owner (the video input or output) while it lives.
    CLHALEnumVideoFormats(bool sampleHasAlpha, IUnknown* owner);
    STDMETHOD(Next)(ULONG count, tagKQHwVideoFormat* records, ULONG* fetched) override;
    STDMETHOD(Skip)(ULONG count) override;
    STDMETHOD(Reset)() override;
    STDMETHOD(Clone)(IKQHwEnumVideoFormats** out) override;

private:
    ~CLHALEnumVideoFormats();
    size_t m_position = 0;
    bool m_sampleHasAlpha;
    IUnknown* m_owner;
};

class CLHALEnumVideoIo final : public CKQHwConnectorEnumerator<E_INVALIDARG> {
public:
    CLHALEnumVideoIo() = default;
    STDMETHOD(Next)(ULONG count, tagKQHwVideoConnector* records, ULONG* fetched) override;
    STDMETHOD(Skip)(ULONG count) override;
    STDMETHOD(Reset)() override;
    STDMETHOD(Clone)(IKQHwEnumVideoInputs** out) override;
    STDMETHOD(Clone)(IKQHwEnumVideoOutputs** out) override;

private:
    ULONG m_position = 0;
};

class CLHALIOCodec final : public platform::CountedObject<E_INVALIDARG, IKQLHwIOCodec, IID_IKQLHwIOCodec> {
public:
    CLHALIOCodec(DWORD direction, DWORD connector);
    STDMETHOD(EnumParameters)(IKQLHwEnumIOCodecParameters** out) override;
    STDMETHOD(CheckParameter)(const tagKQHwIOCodecParameter* parameter) override;
    STDMETHOD(CheckParameter2)(DWORD, const tagKQHwIOCodecParameter* parameter) override;
    STDMETHOD(GetDirection)(DWORD* direction) override;
    STDMETHOD(Op5)() override { return S_FALSE; }
    STDMETHOD(Op6)(DWORD* out) override;

private:
    DWORD m_direction;
    DWORD m_connector;
};

// A connector's codec for the video input (direction 1) or output (0).
HRESULT MakeConnectorCodec(DWORD direction, const tagKQHwVideoConnector* connector, IKQLHwIOCodec** out);
HRESULT SelectConnector(const tagKQHwVideoConnector* requested, tagKQHwVideoConnector* current);

} // namespace druvel
