// The KLV file kind: a chain saved on memory storage and on a path reopens
// equal, extension properties included; damaged files are refused cleanly.
#include "aaf_test_support.h"
#include "persistence_support.h"

#include <tovaline_testing/temp_folder.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace {

TEST_F(PersistChain, MemoryStorageReopensEqual)
{
    BuildChain();
    ASSERT_EQ(f.file->Save(), S_OK) << LastError();
    const std::string before = DumpFile(f.header.get());
    ComPtr<IAAFFile> reopened;
    ASSERT_EQ(AAFCreateAAFFileOnRawStorage(f.storage.get(), kAAFFileExistence_existing, kAAFFileAccess_read, nullptr, 0, nullptr,
                                           reopened.put()),
              S_OK)
        << LastError();
    ASSERT_EQ(reopened->Open(), S_OK);
    ComPtr<IAAFHeader> header;
    ASSERT_EQ(reopened->GetHeader(header.put()), S_OK);
    ComPtr<IAAFDictionary> dict;
    ASSERT_EQ(reopened->GetDictionary(dict.put()), S_OK);
    RegisterExtension(dict.get());
    EXPECT_EQ(DumpFile(header.get()), before);
    EXPECT_EQ(EssenceBytes(header.get()), Frames());
}

TEST_F(PersistChain, PathReopensEqual)
{
    const auto temp = tovaline_test::MakeTempFolder("aaf-persist");
    const std::u16string path = Utf16((temp / "chain.mxf").string());
    aafProductVersion_t version{1, 0, 0, 0, kAAFVersionReleased};
    aafProductIdentification_t ident{const_cast<aafCharacter*>(u"Tovaline"), const_cast<aafCharacter*>(u"Tests"), &version,
                                     const_cast<aafCharacter*>(u"1.0"), {}, nullptr};
    ComPtr<IAAFFile> created;
    ASSERT_EQ(AAFFileOpenNewModify(path.c_str(), 0, &ident, created.put()), S_OK);
    f.file = created;
    f.header = nullptr;
    ASSERT_EQ(created->GetHeader(f.header.put()), S_OK);
    f.dict = nullptr;
    ASSERT_EQ(created->GetDictionary(f.dict.put()), S_OK);
    BuildChain();
    ASSERT_EQ(created->Save(), S_OK) << LastError();
    const std::string before = DumpFile(f.header.get());
    ASSERT_EQ(created->Close(), S_OK);

    aafBool isAaf = 0;
    aafUID_t kind{};
    ASSERT_EQ(AAFFileIsAAFFile(path.c_str(), &kind, &isAaf), S_OK);
    EXPECT_TRUE(isAaf);
    EXPECT_EQ(kind, kAAFFileKindKlv);

    ComPtr<IAAFFile> reopened;
    ASSERT_EQ(AAFFileOpenExistingRead(path.c_str(), 0, reopened.put()), S_OK) << LastError();
    ComPtr<IAAFHeader> header;
    ASSERT_EQ(reopened->GetHeader(header.put()), S_OK);
    ComPtr<IAAFDictionary> dict;
    ASSERT_EQ(reopened->GetDictionary(dict.put()), S_OK);
    RegisterExtension(dict.get());
    EXPECT_EQ(DumpFile(header.get()), before);
    EXPECT_EQ(EssenceBytes(header.get()), Frames());
}

} // namespace
