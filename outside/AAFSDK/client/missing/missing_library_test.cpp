// Run from a folder without the library: loading and every entry point fail with the loader's result.
#include "aafsdk/aaf_client.h"

#include <gtest/gtest.h>

// Checks the client when the library cannot be found: explicit load and unload, then calls that
// would load it on first use, return kLibraryNotLoaded and leave the out pointers null.
TEST(AAFClientWithoutLibrary, EveryEntryPointFailsClearly)
{
    EXPECT_EQ(aafsdk::AAFLoad(), aafres::kLibraryNotLoaded);
    EXPECT_FALSE(aafsdk::AAFIsLoaded());
    EXPECT_EQ(aafsdk::AAFUnload(), aafres::kLibraryNotLoaded);

    IAAFPluginManager* manager = nullptr;
    IAAFRawStorage* storage = nullptr;
    IAAFFile* file = nullptr;
    aafUID_t kind{};
    aafBool is = kAAFFalse;
    aafProductIdentification_t ident{};
    // The null storage passed below is harmless because loading fails before an argument is
    // forwarded. A failed load leaves no handle behind, so the next call tries again and reports
    // the same result.
    const HRESULT results[] = {
        AAFGetPluginManager(&manager),
        AAFFileIsAAFFile(u"x.mxf", &kind, &is),
        AAFFileIsAAFFileKind(u"x.mxf", kind, &is),
        AAFRawStorageIsAAFFileKind(storage, kind, &is),
        AAFFileOpenExistingRead(u"x.mxf", 0, &file),
        AAFFileOpenExistingModify(u"x.mxf", 0, &ident, &file),
        AAFFileOpenNewModify(u"x.mxf", 0, &ident, &file),
        AAFFileOpenNewModifyEx(u"x.mxf", &kind, 0, &ident, &file),
        AAFCreateRawStorageMemory(kAAFFileAccess_modify, &storage),
        AAFCreateAAFFileOnRawStorage(storage, kAAFFileExistence_new, kAAFFileAccess_modify, &kind, 0, &ident, &file),
    };
    for (HRESULT hr : results)
        EXPECT_EQ(hr, aafres::kLibraryNotLoaded);
    EXPECT_EQ(manager, nullptr);
    EXPECT_EQ(storage, nullptr);
    EXPECT_EQ(file, nullptr);
}
