// A new in-memory file for each test, and small helpers over the interfaces.
#pragma once

#include "aafsdk/aaf_entry_points.h"
#include "aafsdk/aaf_ids.h"

#include <gtest/gtest.h>
#include <platform/com.h>

#include <string>

// The table calls this macro for each entry point; args is unused because a declaration needs just
// the name and the parameters.
#define AAF_TEST_DECLARE(name, params, args) extern "C" HRESULT name params;
AAF_ENTRY_POINT_TABLE(AAF_TEST_DECLARE)
#undef AAF_TEST_DECLARE

using platform::ComPtr;

// Gives an empty pointer when from is empty. The QueryInterface result is dropped, so a test must
// check the returned pointer before using it.
template <typename I, typename From>
ComPtr<I> As(const ComPtr<From>& from)
{
    ComPtr<I> to;
    if (from)
        from->QueryInterface(AAFInterfaceID<I>::value, to.put_void());
    return to;
}

// Open must succeed before the other helpers are used, since they go through dict. Members are
// destroyed in reverse order, so the storage goes last, after the file built on it.
struct TestFile {
    ComPtr<IAAFRawStorage> storage;
    ComPtr<IAAFFile> file;
    ComPtr<IAAFHeader> header;
    ComPtr<IAAFDictionary> dict;

    HRESULT Open()
    {
        // Static because ident holds a pointer to version, and both then stay valid after Open
        // returns.
        static aafProductVersion_t version{1, 2, 3, 4, kAAFVersionBeta};
        static aafProductIdentification_t ident{const_cast<aafCharacter*>(u"Tovaline"), const_cast<aafCharacter*>(u"Tests"),
                                                &version, const_cast<aafCharacter*>(u"1.2"),
                                                {0x3D4903B2, 0x9150, 0x11D3, {0xA0, 0x4D, 0x00, 0x60, 0x94, 0xEB, 0x75, 0xCB}},
                                                nullptr};
        // The order is fixed: each call needs the pointer filled by the one before, and the first
        // failure is returned at once.
        HRESULT hr = AAFCreateRawStorageMemory(kAAFFileAccess_modify, storage.put());
        if (FAILED(hr))
            return hr;
        hr = AAFCreateAAFFileOnRawStorage(storage.get(), kAAFFileExistence_new, kAAFFileAccess_modify, nullptr, 0, &ident,
                                          file.put());
        if (FAILED(hr))
            return hr;
        if (FAILED(hr = file->Open()))
            return hr;
        if (FAILED(hr = file->GetHeader(header.put())))
            return hr;
        return file->GetDictionary(dict.put());
    }

    template <typename I>
    ComPtr<I> Create(const aafUID_t& cls)
    {
        ComPtr<I> out;
        // EXPECT_EQ records a failure without stopping the test, so an empty pointer can be
        // returned.
        EXPECT_EQ(dict->CreateInstance(cls, AAFInterfaceID<I>::value, reinterpret_cast<IUnknown**>(out.put())), S_OK);
        return out;
    }
    ComPtr<IAAFDataDef> DataDef(const aafUID_t& id)
    {
        ComPtr<IAAFDataDef> d;
        EXPECT_EQ(dict->LookupDataDef(id, d.put()), S_OK);
        return d;
    }
    ComPtr<IAAFTypeDef> Type(const aafUID_t& id)
    {
        ComPtr<IAAFTypeDef> t;
        EXPECT_EQ(dict->LookupTypeDef(id, t.put()), S_OK);
        return t;
    }
    // The value of a property of an object, through the generic interfaces.
    HRESULT Value(IUnknown* obj, const aafUID_t& pid, ComPtr<IAAFPropertyValue>& out)
    {
        // The path is object, class definition, property definition, value. obj must support
        // IAAFObject, because o is used without a check.
        ComPtr<IAAFObject> o;
        obj->QueryInterface(IID_IAAFObject, o.put_void());
        ComPtr<IAAFClassDef> cls;
        ComPtr<IAAFPropertyDef> pd;
        if (HRESULT hr = o->GetDefinition(cls.put()); FAILED(hr))
            return hr;
        if (HRESULT hr = cls->LookupPropertyDef(pid, pd.put()); FAILED(hr))
            return hr;
        return o->GetPropertyValue(pd.get(), out.put());
    }
};

// The same n gives the same id, and different values differ in two places: n = 5 yields 0x11110005
// in the first field and 5 in the last byte.
inline aafMobID_t TestMobID(std::uint8_t n)
{
    aafMobID_t id{};
    const std::uint8_t label[12] = {0x06, 0x0A, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x0F, 0x00};
    std::copy(std::begin(label), std::end(label), id.SMPTELabel);
    id.length = 0x13;
    id.material = {0x11110000u + n, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, n}};
    return id;
}
