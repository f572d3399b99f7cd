// Files for the parser tests: a scratch folder per test, whole-file reads and
// writes, and a builder of big- or little-endian byte images.
#pragma once

#include <tovaline_testing/temp_folder.h>

#include <platform/file.h>
#include <platform/text.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace harlen_test {

using Bytes = std::vector<std::uint8_t>;

class ScratchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Parameterised tests name themselves with "/", which a folder name cannot hold.
        std::string name = std::string("harlen_") + info->test_suite_name() + "_" + info->name();
        std::replace(name.begin(), name.end(), '/', '_');
        m_folder = tovaline_test::MakeTempFolder(name);
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    std::filesystem::path Path(const std::string& name) const { return m_folder / name; }
    static std::wstring Wide(const std::filesystem::path& path) { return platform::FromUtf8(path.string()); }

    std::filesystem::path m_folder;
};

inline Bytes ReadAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The bytes of the file this process meets by the name: a new file a handle of its own is still
// writing holds no name in its folder until its close, but this process's opens meet it.
inline Bytes ReadAllAsThisProcess(const std::filesystem::path& path)
{
    Bytes bytes;
    const HANDLE file = CreateFileW(platform::FromUtf8(path.string()).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return bytes;
    std::uint8_t piece[4096];
    DWORD read = 0;
    while (ReadFile(file, piece, sizeof piece, &read, nullptr) && read > 0)
        bytes.insert(bytes.end(), piece, piece + read);
    CloseHandle(file);
    return bytes;
}

inline void WriteAll(const std::filesystem::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Appends values in a fixed byte order.
class ByteImage {
public:
    explicit ByteImage(bool bigEndian) : m_big(bigEndian) {}
    ByteImage& Text(const char* text)
    {
        while (*text)
            m_bytes.push_back(static_cast<std::uint8_t>(*text++));
        return *this;
    }
    ByteImage& U8(std::uint32_t v)
    {
        m_bytes.push_back(static_cast<std::uint8_t>(v));
        return *this;
    }
    ByteImage& U16(std::uint32_t v) { return Put(v, 2); }
    ByteImage& U24(std::uint32_t v) { return Put(v, 3); }
    ByteImage& U32(std::uint32_t v) { return Put(v, 4); }
    ByteImage& F64(double v)
    {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &v, 8);
        return Put(bits, 8);
    }
    ByteImage& Raw(const Bytes& bytes)
    {
        m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
        return *this;
    }
    // Overwrites a 32-bit value at an offset already written.
    void Patch32(std::size_t at, std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            m_bytes[at + i] = static_cast<std::uint8_t>(v >> (8 * (m_big ? 3 - i : i)));
    }
    std::size_t size() const { return m_bytes.size(); }
    const Bytes& bytes() const { return m_bytes; }

private:
    ByteImage& Put(std::uint64_t v, int n)
    {
        for (int i = 0; i < n; ++i)
            m_bytes.push_back(static_cast<std::uint8_t>(v >> (8 * (m_big ? n - 1 - i : i))));
        return *this;
    }
    bool m_big;
    Bytes m_bytes;
};

} // namespace harlen_test
