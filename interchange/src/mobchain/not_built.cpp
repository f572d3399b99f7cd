// Operations whose work lies with code not yet in this library answer
// E_NOTIMPL: reading a container into a description and the format queries
// over a read container, building a playlist from a file, and the descriptor
// transfers of the attributes, which need the descriptor operations of the
// container layer.
#include "mobchain/mob_chain.h"

namespace HJ {

HRESULT MobChainVideoAttributes::InitializeFromDescriptor(DigitalImageDescriptorIF* descriptor)
{
    return descriptor ? E_NOTIMPL : E_POINTER;
}

HRESULT MobChainVideoAttributes::WriteToDescriptor(DigitalImageDescriptorIF* descriptor)
{
    return descriptor ? E_NOTIMPL : E_POINTER;
}

HRESULT MobChainAudioAttributes::InitializeFromCodedSoundDescriptor(SoundDescriptorIF* descriptor)
{
    return descriptor ? E_NOTIMPL : E_POINTER;
}

HRESULT MobChainAudioAttributes::InitializeFromPCMDescriptor(PCMDescriptorIF* descriptor)
{
    return descriptor ? E_NOTIMPL : E_POINTER;
}

HRESULT MobChainAudioAttributes::InitializeFromWaveFormat(WaveDescriptorIF* source)
{
    return source ? E_NOTIMPL : E_POINTER;
}

HRESULT MobChainAudioAttributes::WriteToDescriptor(PCMDescriptorIF* descriptor)
{
    return descriptor ? E_NOTIMPL : E_POINTER;
}

} // namespace HJ
