// Helpers shared by the document tests: a scratch folder and whole-file access.
#pragma once

#include <tovalinelib/dom.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace tovaline_test {

namespace fs = std::filesystem;

// Gives a test a folder of its own and moves whole files in and out of it as raw bytes. LoadText
// ties the parts together: it writes through WriteBytes into a TempDir, then loads that same path
// into a new document. The folder goes with its TempDir, so the object must outlive the use of its
// paths.
class TempDir {
public:
    TempDir()
    {
        std::string pattern = (fs::temp_directory_path() / "tovalinelib-XXXXXX").string();
        // mkdtemp fills in the six X characters in place, so it needs the string's own writable
        // buffer.
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        m_path = pattern;
    }
    ~TempDir()
    {
        std::error_code ignored;
        // The error_code overload reports a failure instead of throwing, which in a destructor
        // would end the program.
        fs::remove_all(m_path, ignored);
    }
    // A copy's destructor would remove the folder while the other object still uses it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const fs::path& Path() const { return m_path; }
    std::wstring File(const std::string& name) const { return (m_path / name).wstring(); }

private:
    fs::path m_path;
};

inline std::string ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// Writes text to name in dir and loads it into a new document, failing the test
// when it does not load.
inline boost::shared_ptr<Tovaline::QZDomDocument> LoadText(const TempDir& dir, const std::string& text,
                                                           const std::string& name = "input.xml")
{
    WriteBytes(dir.Path() / name, text);
    auto document = Tovaline::QZDomDocument::CreateDocument();
    std::wstring error;
    int line = 0;
    int column = 0;
    EXPECT_TRUE(document->Load(dir.File(name), error, line, column)) << std::string(error.begin(), error.end());
    return document;
}

inline std::string Narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

} // namespace tovaline_test
