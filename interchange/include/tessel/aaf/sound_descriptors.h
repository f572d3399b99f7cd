// The sound descriptors of the AAF layer: the sound descriptor that every
// coded sound shares and the PCM descriptor of uncompressed sound.
#pragma once

#include "tessel/aaf/file_descriptor.h"

namespace KA {

class SoundDescriptor : public virtual HJ::SoundDescriptorIF, public virtual FileDescriptor {
public:
    HRESULT QueryInterface(const GUID& iid, void** out) override;
    HRESULT InitializeDescriptor(IUnknown* aafObject, HJ::MobIF* owner, HJ::ContainerIF* container) override;

    // No recorded compression: the null AUID and S_FALSE; writing the null AUID writes nothing.
    HRESULT GetCompression(aafUID_t* out);
    HRESULT SetCompression(const aafUID_t& compression);
    HRESULT SetChannelCount(ULONG count);
    HRESULT SetAudioSamplingRate(const HJ::Rational& rate);
    HRESULT SetQuantizationBits(ULONG bits);

    // The interchange interface.
    HRESULT GetCodingID(GUID* out) override;
    HRESULT GetChannelCount(LONG* out) override;
    HRESULT GetSamplingRate(HJ::Rational* out) override;
    HRESULT GetChannelLayoutCode(LONG* out) override;
    HRESULT GetLevels(BYTE* first, BYTE* second) override;
    HRESULT GetQuantizationBits(LONG* out) override;
    HRESULT GetAverageBitRate(LONG* out) override;

protected:
    SoundDescriptor() = default;
    ~SoundDescriptor() override = default;

    platform::ComPtr<IAAFSoundDescriptor> m_sound;
};

class PCMDescriptor : public virtual HJ::PCMDescriptorIF, public virtual SoundDescriptor {
public:
    static HRESULT CreateInstance(const GUID& iid, void** out);
    HRESULT QueryInterface(const GUID& iid, void** out) override;
    HRESULT InitializeDescriptor(IUnknown* aafObject, HJ::MobIF* owner, HJ::ContainerIF* container) override;

    // The interchange interface.
    HRESULT SetSamplingRate(HJ::Rational rate) override;
    HRESULT SetQuantizationBits(LONG bits) override;
    HRESULT SetChannelCount(LONG count) override;
    HRESULT SetAverageBytesPerSecond(LONG value) override;
    HRESULT SetBlockAlign(LONG value) override;
    HRESULT SetChannelLayoutCode(LONG code) override;
    HRESULT SetPCMByte(BYTE value) override;
    HRESULT SetCodingID(const GUID& id) override;
    HRESULT SetLevels(BYTE first, BYTE second) override;
    HRESULT GetAverageBytesPerSecond(LONG* out) override;
    HRESULT GetBlockAlign(LONG* out) override;
    HRESULT GetPCMByte(BYTE* out) override;

protected:
    PCMDescriptor() = default;
    ~PCMDescriptor() override = default;

    platform::ComPtr<IAAFPCMDescriptor> m_pcm;
};

// Coded (MPEG-2) sound: its four values are optional properties of the
// vendor class "MPEG2SoundDescriptor".
class MPEG2SoundDescriptor : public virtual HJ::MPEG2SoundDescriptorIF, public virtual SoundDescriptor {
public:
    static HRESULT CreateInstance(const GUID& iid, void** out);
    HRESULT QueryInterface(const GUID& iid, void** out) override;

    HRESULT SetBitRate(LONG value) override;
    HRESULT GetBitRate(LONG* out) override;
    HRESULT SetFrameSize(LONG value) override;
    HRESULT GetFrameSize(LONG* out) override;
    HRESULT SetSamplesPerFrame(LONG value) override;
    HRESULT GetSamplesPerFrame(LONG* out) override;
    HRESULT SetDataOffset(LONG value) override;
    HRESULT GetDataOffset(LONG* out) override;

protected:
    MPEG2SoundDescriptor() = default;
    ~MPEG2SoundDescriptor() override = default;

private:
    HRESULT ReadValue(const aafUID_t& id, LONG* out);
};

// The class "MPEG2SoundDescriptor" with its four properties; S_OK at once when the file has it.
HRESULT RegisterMPEG2SoundDescriptorClass(IAAFDictionary* dictionary);
// True when the object is of that class itself (not of a subclass).
bool IsMPEG2SoundDescriptor(IUnknown* object);

} // namespace KA
