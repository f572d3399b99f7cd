// Operations whose work lies with code not yet in this library answer
// E_NOTIMPL: reading the attributes from the descriptors of a read container
// belongs with reading a container into a description.
#include "mobchain/mob_chain.h"

namespace HJ {

HRESULT MobChainVideoAttributes::InitializeFromDescriptor(DigitalImageDescriptorIF* descriptor)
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

} // namespace HJ
