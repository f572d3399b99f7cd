// The module-wide list of the active audio HAL's usable protocols and the
// enumerator over it that the audio control hands to its clients.
#pragma once

#include <sonvar/hw_protocols.h>

#include <platform/simple_object.h>

#include <atomic>
#include <memory>
#include <vector>

namespace sonvar {

using ProtocolList = std::vector<tagSonvarHwProtocol>;

// Activation replaces the list, possibly while enumerators read it on other
// threads; each read works on the list as it stood when the read began.
void ReplaceAudioProtocols(ProtocolList protocols);
void ClearAudioProtocols();
std::shared_ptr<const ProtocolList> AudioProtocolsSnapshot();

class CQBEnumAudioProtocols final
    : public platform::SimpleObject<IQBHwEnumAudioProtocols, IID_IQBHwEnumAudioProtocols> {
public:
    explicit CQBEnumAudioProtocols(ULONG position = 0) : m_position(position) {}

    STDMETHODIMP Next(ULONG count, tagSonvarHwProtocol* out, ULONG* fetched) override;
    STDMETHODIMP Skip(ULONG count) override;
    STDMETHODIMP Reset() override;
    STDMETHODIMP Clone(IQBHwEnumAudioProtocols** out) override;

private:
    ULONG m_position;
};

// A new enumerator at the start of the list; E_POINTER, E_OUTOFMEMORY.
HRESULT EnumAudioProtocols(IQBHwEnumAudioProtocols** out);

} // namespace sonvar
