// The chain-file suite on a file-backed raw storage of the test's own, and a
// close whose writes the storage refuses.
#include "aaf_mob_fixture.h"
#include "file_raw_storage.h"

#include <tovaline_testing/aaf_chain_file.h>

namespace {

using namespace tovaline_test::chain_file;
using aaftest::FileRawStorage;

struct FileStorages {
    IAAFRandomRawStorage* Open(const std::string& path, bool create) { return FileRawStorage::Create(path, create); }
};

INSTANTIATE_TYPED_TEST_SUITE_P(FileRaw, AAFChainFile, FileStorages);

using FileChain = AAFChainFile<FileStorages>;

TEST_F(FileChain, AFailedWriteAtCloseIsReported)
{
    EXPECT_TRUE(
        FAILED(Write([](IAAFRandomRawStorage* storage) { static_cast<FileRawStorage*>(storage)->FailWrites(); })));
}

} // namespace
