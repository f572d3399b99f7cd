// The KLV storage class: its faces, its creation without a host, full 64-bit
// positions, and the chain-file suite written through it onto a real file.
#include "pirvel_test_support.h"

#include <tessel/module_entry.h>

#include <tovaline_testing/aaf_chain_file.h>

#include <aafsdk/aaf_interfaces.h>

#include <fstream>

namespace {

using namespace pirvel_test;
using namespace tovaline_test::chain_file;

// Checks the KLV storage class through its COM faces and on real files. Two fixtures differ in one
// point: with a plug-in host the storage is made and read, without one its creation must fail.
// KLVStorages repeats the fixture's set-up as a plain class, so that the typed AAFChainFile suite
// can open storages by path through it.
class KLVStorageClass : public PirvelTest {};

TEST_F(KLVStorageClass, FacesBelongToOneObject)
{
    ComPtr<IUnknown> unknown;
    ASSERT_EQ(Create(CLSID_KLVStorage, IID_IUnknown, &unknown), S_OK);
    ComPtr<IKLVStorage> storage;
    ASSERT_EQ(unknown->QueryInterface(IID_IKLVStorage, storage.put_void()), S_OK);
    // Without an outer object IUnknown is answered with the class's first face, so the pointers
    // are equal only while IKLVStorage is that face.
    EXPECT_EQ(static_cast<void*>(unknown.get()), static_cast<void*>(storage.get()));
    ComPtr<IAAFRawStorage> raw;
    ASSERT_EQ(storage->QueryInterface(IID_IAAFRawStorage, raw.put_void()), S_OK);
    ComPtr<IAAFRandomRawStorage> random;
    ASSERT_EQ(raw->QueryInterface(IID_IAAFRandomRawStorage, random.put_void()), S_OK);
    ComPtr<IKLVStorage> back;
    ASSERT_EQ(random->QueryInterface(IID_IKLVStorage, back.put_void()), S_OK);
    EXPECT_EQ(back.get(), storage.get());
    // The raw face alone keeps the object, and the server, alive.
    unknown.reset();
    storage.reset();
    random.reset();
    back.reset();
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    aafBoolean_t readable = kAAFFalse;
    EXPECT_EQ(raw->IsReadable(&readable), S_OK);
    EXPECT_EQ(readable, kAAFTrue);
    raw.reset();
    // The last reference is gone, so the module lock must be back at 0; a reference leaked by any
    // query above would show here as S_FALSE.
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

TEST_F(KLVStorageClass, ReadsAtPositionsAbove4GiB)
{
    // A sparse file with 16 bytes just past 4 GiB.
    const auto path = m_folder / "big.mxf";
    // This is 4294967306. A position cut to 32 bits would become 10, which lies in the unwritten
    // part and reads as zero bytes instead of the digits.
    const std::uint64_t far = (1ULL << 32) + 10;
    {
        std::ofstream file(path, std::ios::binary);
        file.seekp(static_cast<std::streamoff>(far));
        file.write("0123456789ABCDEF", 16);
    }
    ComPtr<IKLVStorage> storage;
    ASSERT_EQ(Create(CLSID_KLVStorage, IID_IKLVStorage, &storage), S_OK);
    ASSERT_EQ(storage->SetFileForLazyOpen(path.wstring().c_str(), TRASKEL::kKLVReadFlags), S_OK);
    ComPtr<IAAFRandomRawStorage> random;
    ASSERT_EQ(storage->QueryInterface(IID_IAAFRandomRawStorage, random.put_void()), S_OK);
    char out[16] = {};
    aafUInt32 read = 0;
    ASSERT_EQ(random->ReadAt(far, reinterpret_cast<aafMemPtr_t>(out), 16, &read), S_OK);
    EXPECT_EQ(read, 16u);
    EXPECT_EQ(std::string(out, 16), "0123456789ABCDEF");
    aafUInt64 size = 0;
    EXPECT_EQ(random->GetSize(&size), S_OK);
    EXPECT_EQ(size, far + 16);
    EXPECT_EQ(storage->Close(), S_OK);
}

class KLVStorageWithoutHost : public PirvelTest {
protected:
    // SetUp asks this after registering the server, so the class stays known to the registry and
    // only the component host is absent.
    bool WithHost() const override { return false; }
};

TEST_F(KLVStorageWithoutHost, IsNotMade)
{
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(DllGetClassObject(CLSID_KLVStorage, IID_IClassFactory, factory.put_void()), S_OK);
    ComPtr<IKLVStorage> storage;
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IKLVStorage, storage.put_void()), PIRVEL_E_NOCOMPONENT);
    EXPECT_EQ(storage.get(), nullptr);
    // The factory is still held, so a class object alone must not block unloading; a lock count
    // left by the failed object would.
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

// KLV storages of the server on files: created new for writing, opened lazily
// for reading, as the transcode and the readers of MXF files use them. The
// server, its plug-in host and the interchange library stand around each test.
class KLVStorages {
public:
    KLVStorages() : m_folder(tovaline_test::MakeTempFolder("pirvel_chain_file"))
    {
        // EXPECT is used because the ASSERT macros return from the function, which a constructor
        // does not allow.
        EXPECT_EQ(UseOwnRegistry(m_folder, true), S_OK);
        m_host = std::make_unique<tovaline_test::PlugInFolderHost>(m_folder,
                                                                   std::initializer_list<const char*>{"Traskel.zmb"});
        HJ::StartLibrary();
    }
    KLVStorages(const KLVStorages&) = delete;
    KLVStorages& operator=(const KLVStorages&) = delete;
    ~KLVStorages()
    {
        // Tear-down reverses the constructor: the library stops while the host still stands, and
        // the folder goes last because the registry and the host were set up in it.
        HJ::StopLibrary();
        m_host.reset();
        std::filesystem::remove_all(m_folder);
    }

    IAAFRandomRawStorage* Open(const std::string& path, bool create)
    {
        ComPtr<IKLVStorage> storage;
        if (FAILED(Create(CLSID_KLVStorage, IID_IKLVStorage, &storage)))
            return nullptr;
        const std::wstring wide = std::filesystem::path(path).wstring();
        const HRESULT hr = create ? storage->CreateNew(wide.c_str(), 0, FALSE)
                                  : storage->SetFileForLazyOpen(wide.c_str(), TRASKEL::kKLVReadFlags);
        IAAFRandomRawStorage* random = nullptr;
        if (FAILED(hr) || FAILED(storage->QueryInterface(IID_IAAFRandomRawStorage, reinterpret_cast<void**>(&random))))
            return nullptr;
        // The caller owns this one reference and must release it. It keeps the object alive after
        // the local storage pointer lets go.
        return random;
    }

private:
    std::filesystem::path m_folder;
    std::unique_ptr<tovaline_test::PlugInFolderHost> m_host;
};

INSTANTIATE_TYPED_TEST_SUITE_P(KLVStorage, AAFChainFile, KLVStorages);

} // namespace
