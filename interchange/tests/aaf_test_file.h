// An in-memory AAF file for the AAF layer's tests, and a container that tells
// the wrappers who wrote it.
#pragma once

#include "fake_container.h"

#include "tessel/aaf/object.h"

#include <aafsdk/aaf_client.h>
#include <aafsdk/aaf_ids.h>
#include <gtest/gtest.h>

#include <string>

namespace aaftest {

using platform::ComPtr;

template <typename I, typename From> ComPtr<I> As(From* from)
{
    ComPtr<I> to;
    if (from)
        from->QueryInterface(AAFInterfaceID<I>::value, to.put_void());
    return to;
}

struct MemoryFile {
    ComPtr<IAAFRawStorage> storage;
    ComPtr<IAAFFile> file;
    ComPtr<IAAFHeader> header;
    ComPtr<IAAFDictionary> dictionary;

    HRESULT Open()
    {
        static aafProductVersion_t version{1, 1, 0, 0, kAAFVersionReleased};
        static aafProductIdentification_t identification{
            const_cast<aafCharacter*>(u"Tovaline"), const_cast<aafCharacter*>(u"Tests"), &version,
            const_cast<aafCharacter*>(u"1.1"), {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}}, nullptr};
        HRESULT hr = AAFCreateRawStorageMemory(kAAFFileAccess_modify, storage.put());
        if (FAILED(hr))
            return hr;
        if (FAILED(hr = AAFCreateAAFFileOnRawStorage(storage.get(), kAAFFileExistence_new, kAAFFileAccess_modify,
                                                     nullptr, 0, &identification, file.put())))
            return hr;
        if (FAILED(hr = file->Open()) || FAILED(hr = file->GetHeader(header.put())))
            return hr;
        return file->GetDictionary(dictionary.put());
    }
    ~MemoryFile()
    {
        header.reset();
        dictionary.reset();
        if (file)
            file->Close();
    }

    template <typename I> ComPtr<I> Create(const aafUID_t& classID)
    {
        ComPtr<I> out;
        EXPECT_EQ(dictionary->CreateInstance(classID, AAFInterfaceID<I>::value, reinterpret_cast<IUnknown**>(out.put())),
                  S_OK);
        return out;
    }
};

// A container of the AAF layer as the wrappers see it: its writer and its lifetime.
class IdentifiedContainer : public fake::Container, public KA::ContainerIdentity {
public:
    explicit IdentifiedContainer(const aafUID_t& writer = {}) : writer(writer) {}
    HRESULT GetWriterProductID(aafUID_t* out) override
    {
        *out = writer;
        return S_OK;
    }
    HRESULT GetProductName(std::wstring* out) override
    {
        *out = L"Writer";
        return S_OK;
    }
    HRESULT GetProductVersionMajor(WORD* out) override
    {
        *out = 3;
        return S_OK;
    }
    HRESULT GetProductVersionMinor(WORD* out) override
    {
        *out = 7;
        return S_OK;
    }
    aafUID_t writer;
};

// A plain wrapper over an AAF object, linked to a container.
inline HJ::IFPtr<HJ::ObjectIF> Wrap(IUnknown* aafObject, HJ::ContainerIF* container)
{
    HJ::ObjectIF* wrapper = nullptr;
    EXPECT_EQ(KA::Object::CreateInstance(HJ::IID_ObjectIF, reinterpret_cast<void**>(&wrapper)), S_OK);
    HJ::IFPtr<HJ::ObjectIF> held(wrapper);
    wrapper->Release();
    EXPECT_EQ(dynamic_cast<KA::Object*>(wrapper)->Initialize(aafObject, container), S_OK);
    return held;
}

inline KA::Object* AsKA(const HJ::IFPtr<HJ::ObjectIF>& wrapper)
{
    return dynamic_cast<KA::Object*>(wrapper.get());
}

} // namespace aaftest
