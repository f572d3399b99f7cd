// The module-wide list of the active audio HAL's usable protocols and the
// enumerator over it that the audio control hands to its clients.
#pragma once

#include <sonvar/hw_protocols.h>

#include <platform/record_enumerator.h>

#include <atomic>
#include <memory>
#include <new>
#include <vector>

namespace sonvar {

using ProtocolList = std::vector<tagSonvarHwProtocol>;

// Activation replaces the list, possibly while enumerators read it on other
// threads; each read works on the list as it stood when the read began.
void ReplaceAudioProtocols(ProtocolList protocols);
void ClearAudioProtocols();
std::shared_ptr<const ProtocolList> AudioProtocolsSnapshot();

class CQBEnumAudioProtocols final
    : public platform::RecordEnumerator<CQBEnumAudioProtocols, IQBHwEnumAudioProtocols, IID_IQBHwEnumAudioProtocols,
                                        tagSonvarHwProtocol> {
public:
    // The list as it stands, kept while the view lives.
    struct Snapshot {
        std::shared_ptr<const ProtocolList> list;
        std::size_t size() const { return list->size(); }
        const tagSonvarHwProtocol& operator[](std::size_t i) const { return (*list)[i]; }
    };
    Snapshot List() const { return {AudioProtocolsSnapshot()}; }
    CQBEnumAudioProtocols* Copy() const { return new (std::nothrow) CQBEnumAudioProtocols(); }
};

// A new enumerator at the start of the list; E_POINTER, E_OUTOFMEMORY.
HRESULT EnumAudioProtocols(IQBHwEnumAudioProtocols** out);

} // namespace sonvar
