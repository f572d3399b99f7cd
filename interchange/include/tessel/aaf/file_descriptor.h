// The two bases of every descriptor of the AAF layer: the essence descriptor,
// and the file descriptor with its length, sample rate and container format.
#pragma once

#include "tessel/aaf/object.h"

namespace KA {

class EssenceDescriptor : public virtual HJ::EssenceDescriptorIF, public virtual Object {
public:
    static HRESULT CreateInstance(const GUID& iid, void** out);
    HRESULT QueryInterface(const GUID& iid, void** out) override;
    // Needs an IAAFEssenceDescriptor; then the wrapper base's initialisation.
    HRESULT Initialize(IUnknown* aafObject, HJ::ContainerIF* container) override;

protected:
    EssenceDescriptor() = default;
    ~EssenceDescriptor() override = default;

    platform::ComPtr<IAAFEssenceDescriptor> m_essenceDescriptor;
};

class FileDescriptor : public virtual HJ::FileDescriptorIF, public virtual EssenceDescriptor {
public:
    static HRESULT CreateInstance(const GUID& iid, void** out);
    HRESULT QueryInterface(const GUID& iid, void** out) override;
    // Needs an IAAFFileDescriptor; keeps the owning mob (not counted) and goes on down the chain.
    virtual HRESULT InitializeDescriptor(IUnknown* aafObject, HJ::MobIF* owner, HJ::ContainerIF* container);

    HRESULT GetLength(LONGLONG* out) override;
    HRESULT SetLength(LONGLONG length) override;
    HRESULT GetSampleRate(HJ::Rational* out) override;
    HRESULT SetSampleRate(const HJ::Rational& rate);
    // The container format becomes the AAF-KLV (MXF) container of the file's dictionary.
    HRESULT SetContainerFormatAAFKLV() override;

    HJ::MobIF* Owner() const { return m_owner; }

protected:
    FileDescriptor() = default;
    ~FileDescriptor() override = default;

    platform::ComPtr<IAAFFileDescriptor> m_fileDescriptor;
    HJ::MobIF* m_owner = nullptr;
};

} // namespace KA
