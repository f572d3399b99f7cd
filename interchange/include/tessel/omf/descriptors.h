// The media descriptors of OMF file mobs: the essence and file descriptor
// bases and the sound descriptor, which reads the format of the WAVE or AIFF
// file the container opened.
#pragma once

#include "tessel/omf/object.h"

namespace KO {

class FileMob;

class EssenceDescriptor : public virtual HJ::EssenceDescriptorIF, public virtual Object {
public:
    static HRESULT CreateInstance(const GUID& iid, void** out);
    HRESULT QueryInterface(const GUID& iid, void** out) override;

protected:
    EssenceDescriptor() = default;
    ~EssenceDescriptor() override = default;
};

class FileDescriptor : public virtual HJ::FileDescriptorIF, public virtual EssenceDescriptor {
public:
    static HRESULT CreateInstance(const GUID& iid, void** out);
    HRESULT QueryInterface(const GUID& iid, void** out) override;

    // Binds the descriptor (a COMFObject) to its file mob and container; E_POINTER without a file mob.
    virtual HRESULT InitializeForFileMob(IUnknown* descriptor, HJ::MobIF* fileMob, HJ::ContainerIF* container);

    HRESULT GetLength(LONGLONG* out) override;
    HRESULT SetLength(LONGLONG length) override;
    HRESULT GetSampleRate(HJ::Rational* out) override;
    HRESULT SetSampleRate(HJ::Rational rate);
    HRESULT SetContainerFormatAAFKLV() override { return S_OK; }

protected:
    FileDescriptor() = default;
    ~FileDescriptor() override;

    omfMobObj_t m_fileMob = nullptr;
    omfMediaHdl_t m_media = nullptr;
    std::uint64_t m_length = 0;
    HJ::Rational m_sampleRate{1, 1};
};

class WaveDescriptor : public virtual HJ::WaveDescriptorIF, public virtual FileDescriptor {
public:
    static HRESULT CreateInstance(const GUID& iid, void** out);
    HRESULT QueryInterface(const GUID& iid, void** out) override;
    // Opens the file mob's sound media and reads the format and length from
    // the header of the container's own file.
    HRESULT InitializeForFileMob(IUnknown* descriptor, HJ::MobIF* fileMob, HJ::ContainerIF* container) override;

    HRESULT GetWaveFormat(HJ::WaveFormatRecord* out) override;
    HRESULT GetBitsPerSample(LONG* out);
    HRESULT SetBitsPerSample(LONG bits);
    HRESULT GetFormatTag(LONG* out);
    HRESULT SetFormatTag(LONG tag);

protected:
    WaveDescriptor() = default;
    ~WaveDescriptor() override = default;

private:
    HJ::WaveFormatRecord m_format;
};

// The wrapper of a file mob's media descriptor by its class: "CDCI" (and its
// subclasses) a picture descriptor, "WAVD" and "AIFD" a sound descriptor;
// E_NOTIMPL for any other class.
HRESULT MakeDescriptorWrapper(FileMob* owner, omfObject_t descriptor, HJ::FileDescriptorIF** out);

} // namespace KO
