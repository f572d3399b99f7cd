// Container buffers, containers opened on them, and the layer's helper.
#include "aaf_test_file.h"

#include "tessel/aaf/helper.h"

#include <tovaline_testing/temp_folder.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <vector>

namespace {

using namespace aaftest;

// The returned holder keeps its own reference, so the one handed out by CreateHelper is given back
// before returning. Without that Release the helper's count would never reach zero.
HJ::IFPtr<KA::Helper> NewHelper()
{
    HJ::HelperIF* helper = nullptr;
    EXPECT_EQ(KA::CreateHelper(&helper), S_OK);
    HJ::IFPtr<KA::Helper> held(dynamic_cast<KA::Helper*>(helper));
    helper->Release();
    return held;
}

// Reaches the concrete class for members the interface lacks, such as GetExtent or SaveToFile. The
// result is borrowed: no reference is added, so the caller's holder must outlive it. An object of
// another implementation gives null.
KA::ContainerBuffer* AsBuffer(HJ::ContainerBufferIF* buffer)
{
    return dynamic_cast<KA::ContainerBuffer*>(buffer);
}

// Each byte follows from its index modulo 256: index 0 gives 3, index 36 gives 255 and index 37
// wraps to 6. Because 7 is odd, values repeat only every 256 bytes, so a shift by a few bytes
// shows up in a comparison.
std::vector<std::uint8_t> Pattern(std::size_t size)
{
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return bytes;
}

// Reads raw bytes with no whitespace skipping. A file that cannot be opened also gives an empty
// vector, so an empty result alone does not prove that the file exists.
std::vector<std::uint8_t> FileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The bytes of a one-clip MXF file made by the layer on a buffer.
std::vector<std::uint8_t> OwnMXFBytes()
{
    auto helper = NewHelper();
    HJ::ContainerBufferIF* buffer = nullptr;
    EXPECT_EQ(helper->CreateBuffer(0, &buffer), S_OK);
    HJ::IFPtr<HJ::ContainerBufferIF> heldBuffer(buffer);
    // heldBuffer now owns the buffer, and the raw pointer stays usable until this function
    // returns.
    buffer->Release();
    HJ::ContainerIF* container = nullptr;
    EXPECT_EQ(helper->OpenContainerOnBuffer(buffer, 0, &container), S_OK);
    // An EXPECT failure does not stop the function, and ASSERT cannot be used where a value is
    // returned, so a failed open ends here with an empty vector.
    if (!container)
        return {};
    AddClip(dynamic_cast<KA::Container*>(container));
    EXPECT_EQ(container->Close(), S_OK);
    container->Release();
    // The bytes are read only after the container was closed and released. They are copied out
    // because heldBuffer lets go of the buffer on return.
    const std::uint8_t* data = AsBuffer(buffer)->GetData();
    const std::uint64_t size = AsBuffer(buffer)->GetSize();
    return data ? std::vector<std::uint8_t>(data, data + size) : std::vector<std::uint8_t>{};
}

// Every test gets its own folder from SetUp. TearDown removes it even when an ASSERT ends the test
// early.
class AAFBuffers : public ::testing::Test {
protected:
    void SetUp() override { folder = tovaline_test::MakeTempFolder("aaf-buffers"); }
    void TearDown() override { std::filesystem::remove_all(folder); }
    // Creates a buffer through the interface identifier and hands it over with one owner, using
    // the same give-back of the first reference as NewHelper.
    HJ::IFPtr<HJ::ContainerBufferIF> Make()
    {
        HJ::ContainerBufferIF* buffer = nullptr;
        EXPECT_EQ(KA::ContainerBuffer::CreateInstance(HJ::IID_ContainerBufferIF, reinterpret_cast<void**>(&buffer)),
                  S_OK);
        HJ::IFPtr<HJ::ContainerBufferIF> held(buffer);
        buffer->Release();
        return held;
    }
    std::filesystem::path folder;
};

TEST_F(AAFBuffers, LoadCopyAndSaveByteForByte)
{
    // Larger than one copy chunk, so the chunked paths are taken.
    const auto bytes = Pattern(0x40000 + 1234);
    const auto source = folder / "source.bin";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before LoadFile opens it.
    std::ofstream(source, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    auto loaded = Make();
    ASSERT_EQ(AsBuffer(loaded)->LoadFile(source.wstring(), 0), S_OK);
    EXPECT_EQ(AsBuffer(loaded)->GetExtent(), bytes.size());
    auto copy = Make();
    ASSERT_EQ(AsBuffer(copy)->CopyFrom(loaded.get()), S_OK);
    const std::uint8_t* data = AsBuffer(copy)->GetData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::vector<std::uint8_t>(data, data + bytes.size()), bytes);
    const auto saved = folder / "saved.bin";
    // The second argument is an upper limit on the bytes written. The largest 32-bit value lies
    // above the 263378 bytes held, so everything is saved.
    ASSERT_EQ(AsBuffer(copy)->SaveToFile(saved.wstring(), std::numeric_limits<std::uint32_t>::max()), S_OK);
    EXPECT_EQ(FileBytes(saved), bytes);
    // A limit of 0 still succeeds and replaces the earlier content with an empty file.
    ASSERT_EQ(AsBuffer(copy)->SaveToFile(saved.wstring(), 0), S_OK);
    EXPECT_TRUE(FileBytes(saved).empty());
    auto fromMemory = Make();
    ASSERT_EQ(AsBuffer(fromMemory)->CreateFromMemory(bytes.data(), 100, 0), S_OK);
    bool inUse = true;
    // The limit of 1000 exceeds the 100 bytes held, so just those 100 are written. inUse starts as
    // true so that the false checked below must come from the call.
    ASSERT_EQ(AsBuffer(fromMemory)->SaveToFileShared(saved.wstring(), 1000, &inUse), S_OK);
    EXPECT_FALSE(inUse);
    EXPECT_EQ(FileBytes(saved), std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 100));
}

TEST_F(AAFBuffers, EdgesOfSizesAndSources)
{
    const auto empty = folder / "empty.bin";
    std::ofstream(empty, std::ios::binary).flush();
    auto buffer = Make();
    // A file of zero length is a valid source and gives an extent of 0, while a missing file is an
    // error with its own code.
    EXPECT_EQ(AsBuffer(buffer)->LoadFile(empty.wstring(), 0), S_OK);
    EXPECT_EQ(AsBuffer(buffer)->GetExtent(), 0u);
    EXPECT_EQ(AsBuffer(buffer)->LoadFile((folder / "missing.bin").wstring(), 0), KA::kCannotOpenFile);
    // Starts at 100 bytes with a grow step of 4096. Each Grow adds one step, so two of them give
    // 100 + 2 * 4096 = 8292.
    ASSERT_EQ(AsBuffer(buffer)->Create(100, 4096), S_OK);
    EXPECT_EQ(AsBuffer(buffer)->Grow(), S_OK);
    EXPECT_EQ(AsBuffer(buffer)->Grow(), S_OK);
    EXPECT_EQ(AsBuffer(buffer)->GetExtent(), 100u + 8192u);
    // Setting the extent the buffer already has succeeds, and the grow step stays as Create set
    // it.
    EXPECT_EQ(AsBuffer(buffer)->SetExtent(100u + 8192u), S_OK);
    EXPECT_EQ(AsBuffer(buffer)->GetGrowStep(), 4096u);
    // Sizes beyond 32 bits are refused whole, never cut.
    const std::uint8_t byte = 0;
    // Cut to 32 bits, this size would become 0 and pass for an empty request. The pointer covers a
    // single byte, so the refusal has to come before anything is copied.
    EXPECT_EQ(AsBuffer(buffer)->CreateFromMemory(&byte, std::uint64_t{1} << 32, 0), E_INVALIDARG);
    // A buffer of another layer is refused.
    class ForeignBuffer final : public HJ::ContainerBufferIF, public HJ::Unknown {
    public:
        // The class implements the buffer interface but is not a KA::ContainerBuffer, and it
        // reports another container type.
        LONG GetContainerType() override { return HJ::ContainerIF::kOMF; }
        HRESULT GetInternalObject(IUnknown**) override { return E_NOTIMPL; }
        HRESULT GetInternalObjectInterface(const GUID&, IUnknown**) override { return E_NOTIMPL; }
    };
    HJ::IFPtr<ForeignBuffer> foreign(new ForeignBuffer);
    EXPECT_EQ(AsBuffer(buffer)->CopyFrom(foreign.get()), KA::kForeignBuffer);
    auto helper = NewHelper();
    HJ::ContainerIF* container = reinterpret_cast<HJ::ContainerIF*>(0x1);
    EXPECT_EQ(helper->OpenContainerOnBuffer(foreign.get(), 1, &container), KA::kForeignBuffer);
}

TEST_F(AAFBuffers, SharedSaveReportsAFileInUse)
{
    const auto target = folder / "held.bin";
    const int holder = ::open(target.c_str(), O_WRONLY | O_CREAT, 0666);
    ASSERT_GE(holder, 0);
    // A flock lock belongs to the open file description, so a second open of the same file
    // conflicts with it even within this process.
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    auto buffer = Make();
    const auto bytes = Pattern(10);
    ASSERT_EQ(AsBuffer(buffer)->CreateFromMemory(bytes.data(), bytes.size(), 0), S_OK);
    bool inUse = false;
    // A busy target is not reported as an error: the result is S_OK and only inUse tells that
    // nothing was saved. Callers must look at both.
    EXPECT_EQ(AsBuffer(buffer)->SaveToFileShared(target.wstring(), 100, &inUse), S_OK);
    EXPECT_TRUE(inUse);
    ::close(holder);
    // The file was created empty by the open above, so finding it empty shows that the save wrote
    // none of its 10 bytes.
    EXPECT_TRUE(FileBytes(target).empty());
}

// A save to a path never writes through a link planted there: the whole copy takes the link's
// place, and the shared save, which writes a file in place, refuses a link. The file the link
// points to keeps its bytes either way.
TEST_F(AAFBuffers, ASaveNeverWritesThroughALinkAtItsPath)
{
    const auto theirs = folder / "theirs.bin";
    const auto target = folder / "saved.bin";
    const auto bytes = Pattern(5000);
    auto buffer = Make();
    ASSERT_EQ(AsBuffer(buffer)->CreateFromMemory(bytes.data(), bytes.size(), 0), S_OK);
    for (const bool shared : {false, true}) {
        SCOPED_TRACE(shared ? "shared" : "whole");
        // Clears what the previous pass left at the path. remove acts on a link itself, not on the
        // file it points to, and a path that does not exist is no error.
        std::filesystem::remove(target);
        std::ofstream(theirs, std::ios::binary) << "theirs";
        std::filesystem::create_symlink(theirs, target);
        if (shared) {
            bool inUse = true;
            EXPECT_EQ(AsBuffer(buffer)->SaveToFileShared(target.wstring(), 1000, &inUse), KA::kCannotOpenFile);
            // A refused link is a failure, not a busy file, so the flag must be reset from true.
            EXPECT_FALSE(inUse);
            EXPECT_TRUE(std::filesystem::is_symlink(target));
        } else {
            ASSERT_EQ(AsBuffer(buffer)->SaveToFile(target.wstring(), 1000), S_OK);
            EXPECT_FALSE(std::filesystem::is_symlink(target));
            // The limit cuts the 5000 bytes to the first 1000.
            EXPECT_EQ(FileBytes(target), std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 1000));
        }
        const auto kept = FileBytes(theirs);
        EXPECT_EQ(std::string(kept.begin(), kept.end()), "theirs");
    }
    // Nothing but the two names is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 2);
}

TEST(AAFHelper, TellsContainerDataFromOtherBytes)
{
    auto helper = NewHelper();
    const auto mxf = OwnMXFBytes();
    ASSERT_FALSE(mxf.empty());
    EXPECT_TRUE(helper->IsContainerData(mxf.data(), static_cast<std::uint32_t>(mxf.size())));
    // The block is 4096 bytes long, so it is turned down for its content and not for being short,
    // unlike the 27 characters of text below.
    const std::vector<std::uint8_t> zeros(4096, 0);
    EXPECT_FALSE(helper->IsContainerData(zeros.data(), static_cast<std::uint32_t>(zeros.size())));
    const std::string text = "plain text, not a container";
    EXPECT_FALSE(helper->IsContainerData(reinterpret_cast<const std::uint8_t*>(text.data()),
                                         static_cast<std::uint32_t>(text.size())));
    EXPECT_FALSE(helper->IsContainerData(nullptr, 0));
}

TEST(AAFHelper, OpensOnlyExistingContainersForReading)
{
    const auto folder = tovaline_test::MakeTempFolder("aaf-helper");
    auto helper = NewHelper();
    EXPECT_EQ(helper->GetType(), 0);
    const auto text = folder / "notes.txt";
    std::ofstream(text) << "plain text";
    // The marker 0x1 must never be dereferenced. Starting from it instead of null shows that the
    // failed open itself clears the pointer.
    HJ::ContainerIF* container = reinterpret_cast<HJ::ContainerIF*>(0x1);
    EXPECT_EQ(helper->OpenContainer(text.wstring().c_str(), 1, 0, 0, &container), E_FAIL);
    EXPECT_EQ(container, nullptr);
    container = reinterpret_cast<HJ::ContainerIF*>(0x1);
    EXPECT_EQ(helper->OpenContainer((folder / "missing.mxf").wstring().c_str(), 2, 0, 1, &container), E_FAIL);
    EXPECT_EQ(container, nullptr);
    // A new file by path, written when the container closes, then opened for reading.
    const auto made = folder / "made.mxf";
    ASSERT_EQ(helper->OpenContainer(made.wstring().c_str(), 0, 0, 0, &container), S_OK);
    AddClip(dynamic_cast<KA::Container*>(container));
    EXPECT_EQ(container->Close(), S_OK);
    container->Release();
    container = nullptr;
    ASSERT_EQ(helper->OpenContainer(made.wstring().c_str(), 1, 0, 0, &container), S_OK);
    container->Release();
    // The helper's own interface adds a reference to the same object.
    void* again = nullptr;
    // Starting from a count of 1, AddRef returns 2, QueryInterface makes it 3 and Release returns
    // 2, equal to before. Had QueryInterface added nothing, Release would return 1. The last
    // Release undoes the AddRef.
    const LONG before = helper->AddRef();
    ASSERT_EQ(helper->QueryInterface(HJ::IID_HelperIF, &again), S_OK);
    EXPECT_EQ(helper->Release(), before);
    helper->Release();
    std::filesystem::remove_all(folder);
}

TEST(AAFHelper, ExFormsOpenAsThePlainOnes)
{
    const auto folder = tovaline_test::MakeTempFolder("aaf-helper-ex");
    auto helper = NewHelper();
    const auto made = folder / "made.mxf";
    HJ::ContainerIF* container = nullptr;
    ASSERT_EQ(helper->OpenContainerEx(made.wstring(), 0, 0, 0, &container), S_OK);
    AddClip(dynamic_cast<KA::Container*>(container));
    EXPECT_EQ(container->Close(), S_OK);
    container->Release();
    const auto text = folder / "notes.txt";
    std::ofstream(text) << "plain text";
    // Both values of the extra argument must give the same results, for files and for buffers.
    for (LONG extra : {0, 1}) {
        SCOPED_TRACE(extra);
        container = nullptr;
        ASSERT_EQ(helper->OpenContainerEx(made.wstring(), 1, 0, extra, &container), S_OK);
        std::list<HJ::MobID> ids;
        EXPECT_EQ(container->GetFileMobIDs(&ids), S_OK);
        // The single identifier shows that the clip added before Close survived the reopening.
        EXPECT_EQ(ids.size(), 1u);
        container->Release();
        container = reinterpret_cast<HJ::ContainerIF*>(0x1);
        EXPECT_EQ(helper->OpenContainerEx(text.wstring(), 1, 0, extra, &container), E_FAIL);
        EXPECT_EQ(container, nullptr);

        const auto bytes = OwnMXFBytes();
        HJ::ContainerBufferIF* buffer = nullptr;
        ASSERT_EQ(helper->CreateBufferFromData(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &buffer), S_OK);
        container = nullptr;
        // EXPECT is used here so that the buffer is still released when the open fails.
        EXPECT_EQ(helper->OpenContainerOnBufferEx(buffer, 1, extra, &container), S_OK);
        if (container)
            container->Release();
        buffer->Release();
    }
    std::filesystem::remove_all(folder);
}

TEST(AAFHelper, ExtendedBuffersKeepTheirTagAndAnswerTheirSize)
{
    const auto folder = tovaline_test::MakeTempFolder("aaf-helper-plus");
    auto helper = NewHelper();
    const auto bytes = OwnMXFBytes();
    ASSERT_FALSE(bytes.empty());
    const auto size = static_cast<std::uint32_t>(bytes.size());
    // The tag given when a buffer is made is read back as its grow step.
    auto tagOf = [](HJ::ContainerBufferPlusIF* b) { return dynamic_cast<KA::ContainerBuffer*>(b)->GetGrowStep(); };

    HJ::ContainerBufferPlusIF* fromData = nullptr;
    ASSERT_EQ(helper->CreateBufferPlusFromData(bytes.data(), size, 4096, &fromData), S_OK);
    EXPECT_EQ(tagOf(fromData), 4096u);
    EXPECT_EQ(fromData->GetSize(), size);
    // The plain buffer identifier gives the buffer the rest of the library expects.
    void* plain = nullptr;
    // The query adds a reference, which is released two lines on. The untyped pointer must be cast
    // to exactly the interface asked for, since other bases of the object may lie at other
    // addresses.
    ASSERT_EQ(fromData->QueryInterface(HJ::IID_ContainerBufferIF, &plain), S_OK);
    EXPECT_EQ(static_cast<HJ::ContainerBufferIF*>(plain)->GetContainerType(), HJ::ContainerIF::kAAF);
    static_cast<HJ::ContainerBufferIF*>(plain)->Release();

    HJ::ContainerBufferPlusIF* copy = nullptr;
    ASSERT_EQ(helper->CopyBufferPlus(fromData, &copy), S_OK);
    EXPECT_EQ(tagOf(copy), 4096u);
    const std::uint8_t* copied = dynamic_cast<KA::ContainerBuffer*>(copy)->GetData();
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(std::vector<std::uint8_t>(copied, copied + size), bytes);
    HJ::ContainerIF* container = nullptr;
    EXPECT_EQ(helper->OpenContainerOnBuffer(copy, 1, &container), S_OK);
    if (container)
        container->Release();

    HJ::ContainerBufferPlusIF* empty = nullptr;
    ASSERT_EQ(helper->CreateBufferPlus(1000, 7, &empty), S_OK);
    EXPECT_EQ(tagOf(empty), 7u);
    EXPECT_EQ(dynamic_cast<KA::ContainerBuffer*>(empty)->GetExtent(), 1000u);

    const auto file = folder / "bytes.mxf";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    HJ::ContainerBufferPlusIF* loaded = nullptr;
    ASSERT_EQ(helper->LoadBufferPlus(file.wstring(), 12, &loaded), S_OK);
    EXPECT_EQ(tagOf(loaded), 12u);
    EXPECT_EQ(loaded->GetSize(), size);
    HJ::ContainerBufferPlusIF* missing = reinterpret_cast<HJ::ContainerBufferPlusIF*>(0x1);
    EXPECT_EQ(helper->LoadBufferPlus((folder / "missing").wstring(), 0, &missing), KA::kCannotOpenFile);
    // Unlike OpenContainer, a failed load leaves the out pointer untouched, so callers must go by
    // the result code and not by the pointer.
    EXPECT_EQ(missing, reinterpret_cast<HJ::ContainerBufferPlusIF*>(0x1));

    // missing is left out because it still holds the marker value and owns nothing.
    for (auto* b : {fromData, copy, empty, loaded})
        b->Release();
    std::filesystem::remove_all(folder);
}

} // namespace
