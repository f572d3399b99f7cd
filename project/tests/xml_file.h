// Test helper: XML sections written through a real file, as the product keeps them,
// and documents read from literal texts.
#pragma once

#include <tovalinelib/dom.h>
#include <tovalinelib/xml_keywords.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace quaymark_test {

using Tovaline::QZDomDocument;
using Tovaline::QZDomElement;

inline std::string Narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

// A file name of its own in the temporary folder, removed when the object goes.
class ScratchFile {
public:
    ScratchFile()
    {
        static int counter = 0;
        m_path = std::filesystem::temp_directory_path() /
                 ("quaymark-" + std::to_string(getpid()) + "-" + std::to_string(++counter) + ".xml");
    }
    ~ScratchFile()
    {
        std::error_code ignored;
        std::filesystem::remove(m_path, ignored);
    }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    std::wstring Name() const { return m_path.wstring(); }
    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// A new document with a root element named "Root".
inline boost::shared_ptr<QZDomElement> NewRoot(boost::shared_ptr<QZDomDocument>& document)
{
    document = QZDomDocument::CreateDocument();
    boost::shared_ptr<QZDomElement> root;
    document->AppendChildElement(L"Root", root);
    return root;
}

// Loads text as a document and returns its root element.
inline boost::shared_ptr<QZDomElement> RootOf(const std::string& text, boost::shared_ptr<QZDomDocument>& document)
{
    ScratchFile file;
    std::ofstream(file.Path(), std::ios::binary) << text;
    document = QZDomDocument::CreateDocument();
    std::wstring error;
    int line = 0;
    int column = 0;
    EXPECT_TRUE(document->Load(file.Name(), error, line, column)) << Narrow(error);
    return document->DocumentElement();
}

// Lets write fill a fresh root, saves the document to a file, loads it back and
// returns the loaded root.
inline boost::shared_ptr<QZDomElement>
ThroughFile(const std::function<void(const boost::shared_ptr<QZDomElement>&)>& write,
            boost::shared_ptr<QZDomDocument>& loaded)
{
    boost::shared_ptr<QZDomDocument> document;
    write(NewRoot(document));
    ScratchFile file;
    std::wstring error;
    EXPECT_TRUE(document->Save(file.Name(), 3, error)) << Narrow(error);
    loaded = QZDomDocument::CreateDocument();
    int line = 0;
    int column = 0;
    EXPECT_TRUE(loaded->Load(file.Name(), error, line, column)) << Narrow(error);
    return loaded->DocumentElement();
}

// The saved text of a document, for checks on what the file holds.
inline std::string SavedText(const boost::shared_ptr<QZDomDocument>& document)
{
    ScratchFile file;
    std::wstring error;
    EXPECT_TRUE(document->Save(file.Name(), 3, error)) << Narrow(error);
    std::ifstream in(file.Path(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A new batch-transcode document whose root names the schema written beside it.
inline boost::shared_ptr<QZDomElement> NewBatchRoot(boost::shared_ptr<QZDomDocument>& document)
{
    document = QZDomDocument::CreateDocument();
    boost::shared_ptr<QZDomElement> root;
    document->AppendChildElement(Tovaline::XMLKeywords::k_BatchRootTag, root);
    root->SetAttribute(L"xmlns:xsi", L"http://www.w3.org/2001/XMLSchema-instance");
    root->SetAttribute(L"xsi:noNamespaceSchemaLocation", Tovaline::XMLKeywords::k_BatchXSDFilename);
    return root;
}

inline bool HaveXmllint()
{
    return std::system("command -v xmllint >/dev/null 2>&1") == 0;
}

// True when xmllint finds the file valid against the schema.
inline bool Validates(const std::filesystem::path& file, const std::filesystem::path& schema)
{
    const std::string command =
        "xmllint --noout --schema '" + schema.string() + "' '" + file.string() + "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

} // namespace quaymark_test
