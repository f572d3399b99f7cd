// Feeds arbitrary bytes to the document loader as a file, reads every loaded node
// through each typed reader, and checks that a document that saves loads again.
#include <tovalinelib/dom.h>
#include <tovalinelib/element_stream.h>
#include <tovalinelib/xsd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

using namespace Tovaline;

namespace {

const std::filesystem::path& ScratchFolder()
{
    static const std::filesystem::path folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "fuzz-document-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            std::abort();
        return std::filesystem::path(pattern);
    }();
    // Registered once the folder is made, so that it runs before the folder's name is destroyed.
    static const bool removedAtExit = std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(ScratchFolder(), ignored);
    }) == 0;
    (void)removedAtExit;
    return folder;
}

// Every typed reader on one child tag of node, and the same through its position.
void ReadTypedValues(const QZDomNode& node, unsigned int index, const std::wstring& tag)
{
    std::wstring error;
    GUID guid{};
    double number = 0;
    int integer = 0;
    unsigned int whole = 0;
    bool flag = false;
    std::wstring text;
    bool equal = false;
    node.GetChildElementValue(tag, guid, error);
    node.GetChildElementValue(tag, number, error);
    node.GetChildElementValue(tag, integer, error);
    node.GetChildElementValue(tag, whole, error);
    node.GetChildElementValue(tag, flag, error);
    node.GetChildElementValue(tag, text, error);
    node.CompareChildNodeValue(tag, 1.0, equal, error);
    node.CompareChildNodeValue(tag, std::wstring(L"x"), equal, error);
    node.ChildValueAt(index, tag, guid);
    node.ChildValueAt(index, tag, number);
    node.ChildValueAt(index, tag, whole);
    node.ChildValueAt(index, tag, integer);
    node.ChildValueAt(index, tag, flag);
    node.ChildValueAt(index, tag, text);
}

void Walk(const boost::shared_ptr<QZDomNode>& start)
{
    constexpr std::size_t kMaxDepth = 256;
    std::vector<std::pair<boost::shared_ptr<QZDomNode>, std::size_t>> pending{{start, 0}};
    QZXSDElementMap definitions;
    std::wstring notes;
    while (!pending.empty()) {
        auto [node, depth] = std::move(pending.back());
        pending.pop_back();
        node->NodeName();
        node->NodeValue();
        node->LineNumber();
        node->ColumnNumber();
        std::wstring text;
        node->Value(text);
        if (const auto element = boost::dynamic_pointer_cast<QZDomElement>(node)) {
            std::wstring value;
            element->GetAttribute(L"name", value, notes);
            AddUnique(element, definitions, notes);
        }
        const auto children = node->ChildNodes();
        for (unsigned int i = 0; i < children->Count(); ++i) {
            const auto child = children->At(static_cast<int>(i));
            ReadTypedValues(*node, i, child->NodeName());
            if (depth < kMaxDepth)
                pending.emplace_back(child, depth + 1);
        }
    }
}

// Reads the whole file through the stream, the root entered and its children kept.
bool Streams(QZDomElementStream& stream, const std::wstring& path, boost::shared_ptr<QZDomElement>& root)
{
    std::wstring error;
    if (!stream.Open(path, error))
        return false;
    bool entered = false;
    QZDomElementStream::Item item;
    while (stream.Next(item)) {
        if (item == QZDomElementStream::Item::End)
            return entered && stream.ReadToEnd();
        if (!entered && item == QZDomElementStream::Item::Element) {
            root = stream.Enter();
            entered = static_cast<bool>(root);
            if (!entered)
                return false;
        } else if (entered ? !stream.Keep() : !stream.ReadNode()) {
            return false;
        }
    }
    return false;
}

// The same nodes with the same names, texts and positions, to the given depth.
bool SameTree(const QZDomNode& streamed, const QZDomNode& loaded, std::size_t depth)
{
    if (streamed.NodeName() != loaded.NodeName() || streamed.NodeValue() != loaded.NodeValue() ||
        streamed.IsText() != loaded.IsText() || streamed.LineNumber() != loaded.LineNumber() ||
        streamed.ColumnNumber() != loaded.ColumnNumber() || streamed.ChildCount() != loaded.ChildCount())
        return false;
    const auto* streamedElement = dynamic_cast<const QZDomElement*>(&streamed);
    const auto* loadedElement = dynamic_cast<const QZDomElement*>(&loaded);
    if ((streamedElement == nullptr) != (loadedElement == nullptr))
        return false;
    if (streamedElement) {
        for (const wchar_t* name : {L"name", L"a", L"xmlns:xsi"}) {
            std::wstring streamedValue;
            std::wstring loadedValue;
            std::wstring error;
            if (streamedElement->GetAttribute(name, streamedValue, error) !=
                    loadedElement->GetAttribute(name, loadedValue, error) ||
                streamedValue != loadedValue)
                return false;
        }
    }
    if (depth == 0)
        return true;
    const auto streamedChildren = streamed.ChildNodes();
    const auto loadedChildren = loaded.ChildNodes();
    for (unsigned int i = 0; i < loadedChildren->Count(); ++i)
        if (!SameTree(*streamedChildren->At(static_cast<int>(i)), *loadedChildren->At(static_cast<int>(i)), depth - 1))
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::filesystem::path input = ScratchFolder() / "input.xml";
    const std::filesystem::path output = ScratchFolder() / "output.xml";
    {
        std::ofstream out(input, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }

    auto document = QZDomDocument::CreateDocument();
    std::wstring error;
    int line = 0;
    int column = 0;
    const bool loaded = document->Load(input.wstring(), error, line, column);
    // The element-by-element reader agrees with the whole-document reader on every
    // file it takes on.
    QZDomElementStream stream;
    boost::shared_ptr<QZDomElement> streamedRoot;
    const bool streamed = Streams(stream, input.wstring(), streamedRoot);
    if (!stream.NeedsWholeDocument() && streamed != loaded)
        std::abort();
    // And gives the nodes it gives.
    if (streamed && loaded && !SameTree(*streamedRoot, *document->DocumentElement(), 256))
        std::abort();
    // Limits only ever refuse more: a file that loads within them loads without
    // them, and one they refuse is refused in words.
    auto limited = QZDomDocument::CreateDocument();
    std::wstring limitedError;
    const bool within = limited->LoadWithin(input.wstring(), 4096, 64, limitedError, line, column);
    if ((within && !loaded) || (!within && limitedError.empty()))
        std::abort();
    if (!loaded) {
        if (error.empty())
            std::abort(); // a refused file must say why
        return 0;
    }
    Walk(document);

    // Whatever the library agrees to write must read back.
    if (document->Save(output.wstring(), 3, error)) {
        auto reloaded = QZDomDocument::CreateDocument();
        if (!reloaded->Load(output.wstring(), error, line, column))
            std::abort();
    }
    return 0;
}
