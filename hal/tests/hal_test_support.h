// What the HAL parser tests share: wrappers made by class identifier, the
// 1080-line 10-bit format, page-aligned frame buffers and the two file
// systems the parsers meet (a tmpfs, buffered; a disk, unbuffered).
#pragma once

#include "hal_file.h"

#include <corbel/hw_file_parser.h>

#include <tovaline_testing/temp_folder.h>
#include <tovaline_testing/video_formats.h>

#include <kestral/pixel_format_ids.h>
#include <platform/com.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv);
STDAPI DllCanUnloadNow();

namespace hal_test {

inline platform::ComPtr<IKQHwFileParser> NewWrapper()
{
    platform::ComPtr<IClassFactory> factory;
    EXPECT_EQ(DllGetClassObject(CLSID_FENNIXFileParserWrapper, IID_IClassFactory, factory.put_void()), S_OK);
    platform::ComPtr<IKQHwFileParser> parser;
    if (factory) {
        EXPECT_EQ(factory->CreateInstance(nullptr, IID_IKQHwFileParser, parser.put_void()), S_OK);
    }
    return parser;
}

using tovaline_test::Format1080p10;

// Page-aligned bytes, as unbuffered transfers want them.
class AlignedBytes {
public:
    explicit AlignedBytes(size_t size)
        : m_size(size), m_bytes(static_cast<BYTE*>(std::aligned_alloc(4096, (size + 4095) / 4096 * 4096 + 4096)))
    {
        std::memset(m_bytes, 0, (size + 4095) / 4096 * 4096 + 4096);
    }
    ~AlignedBytes() { std::free(m_bytes); }
    AlignedBytes(const AlignedBytes&) = delete;
    AlignedBytes& operator=(const AlignedBytes&) = delete;
    BYTE* data() const { return m_bytes; }
    size_t size() const { return m_size; }

private:
    size_t m_size;
    BYTE* m_bytes;
};

// Bytes that differ from frame to frame and from place to place.
inline void FillFrame(BYTE* bytes, size_t size, unsigned frame)
{
    uint32_t x = 0x9E3779B9u * (frame + 1);
    for (size_t i = 0; i < size; ++i) {
        x = x * 1664525u + 1013904223u;
        bytes[i] = static_cast<BYTE>(x >> 24);
    }
}

inline std::wstring Wide(const std::filesystem::path& p)
{
    return p.wstring();
}

// The two file systems of the tests.
struct FileSystem {
    const char* name;
    const char* base;
};
inline const FileSystem kFileSystems[] = {{"tmpfs", "/dev/shm"}, {"disk", "/var/tmp"}};

inline std::string FileSystemName(const ::testing::TestParamInfo<FileSystem>& info)
{
    return info.param.name;
}

class FolderTest : public ::testing::TestWithParam<FileSystem> {
protected:
    void SetUp() override
    {
        m_folder = tovaline_test::MakeTempFolderIn(GetParam().base, "hal");
        if (m_folder.empty())
            GTEST_SKIP() << GetParam().base << " cannot be written here";
        bool buffered = false;
        zandor::VolumeSectorSize(m_folder.string(), &buffered);
        if (buffered != (std::string(GetParam().name) == "tmpfs"))
            GTEST_SKIP() << GetParam().base << " is not a " << GetParam().name << " here";
    }
    void TearDown() override
    {
        if (!m_folder.empty()) {
            std::error_code error;
            std::filesystem::remove_all(m_folder, error);
        }
    }
    std::wstring PathOf(const char* name) const { return Wide(m_folder / name); }
    std::filesystem::path m_folder;
};

// A file that hands every call to the real file it wraps; doubles change what they need.
class ForwardingFile : public zandor::CHalFile {
public:
    explicit ForwardingFile(std::unique_ptr<zandor::CHalFile> real) : m_real(std::move(real)) {}
    HRESULT Transfer(bool write, const zandor::IoPiece* pieces, int count, ULONGLONG offset, tagKQHwOverlapped* ov,
                     DWORD* done) override
    {
        return m_real->Transfer(write, pieces, count, offset, ov, done);
    }
    HRESULT Result(tagKQHwOverlapped* ov, DWORD* done) override { return m_real->Result(ov, done); }
    HRESULT Flush() override { return m_real->Flush(); }
    HRESULT SetLength(ULONGLONG length) override { return m_real->SetLength(length); }
    HRESULT Length(ULONGLONG* length) const override { return m_real->Length(length); }
    bool Direct() const override { return m_real->Direct(); }
    bool Writable() const override { return m_real->Writable(); }

protected:
    std::unique_ptr<zandor::CHalFile> m_real;
};

// A file whose overlapped transfers stay in flight until the test lets them go.
class PendingFile final : public ForwardingFile {
public:
    using ForwardingFile::ForwardingFile;
    HRESULT Transfer(bool write, const zandor::IoPiece* pieces, int count, ULONGLONG offset, tagKQHwOverlapped* ov,
                     DWORD* done) override
    {
        if (!ov)
            return m_real->Transfer(write, pieces, count, offset, ov, done);
        *done = 0;
        ov->Internal = zandor::kStatusPending;
        s_pending.push_back(Pending{this, write, std::vector<zandor::IoPiece>(pieces, pieces + count), offset, ov});
        return KQHW_IO_PENDING;
    }

    // Completes every transfer left in flight; returns how many there were.
    static size_t FinishAll()
    {
        size_t n = 0;
        while (!s_pending.empty()) {
            Pending p = s_pending.front();
            s_pending.pop_front();
            DWORD done = 0;
            p.file->m_real->Transfer(p.write, p.pieces.data(), static_cast<int>(p.pieces.size()), p.offset, p.ov,
                                     &done);
            ++n;
        }
        return n;
    }
    static size_t InFlight() { return s_pending.size(); }

private:
    struct Pending {
        PendingFile* file;
        bool write;
        std::vector<zandor::IoPiece> pieces;
        ULONGLONG offset;
        tagKQHwOverlapped* ov;
    };
    static inline std::deque<Pending> s_pending;
};

} // namespace hal_test
