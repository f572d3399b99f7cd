// Saving and loading whole documents: the file format, and what a failure leaves.
#include "test_support.h"

#include <tovaline_testing/child_peak.h>

#include <tovalinelib/document_writer.h>
#include <tovalinelib/dom.h>
#include <tovalinelib/element_stream.h>
#include <tovalinelib/xml_keywords.h>

#include <platform/text.h>
#include <tovalinelib/xsd.h>

#include <QHashFunctions>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sys/resource.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Tovaline;
using tovaline_test::LoadText;
using tovaline_test::Narrow;
using tovaline_test::ReadBytes;
using tovaline_test::TempDir;
using tovaline_test::WriteBytes;
namespace fs = std::filesystem;

namespace {

const std::string kDeclaration = "<?xml version='1.0' encoding='UTF-8'?>\n";
const std::wstring kInstanceNamespace = L"http://www.w3.org/2001/XMLSchema-instance";
const GUID kSampleGuid = {0x6B29FC40, 0xCA47, 0x1067, {0xB3, 0x1D, 0x00, 0xDD, 0x01, 0x06, 0x62, 0xDA}};

// A project-like file with every kind of typed value, made as the product makes one.
boost::shared_ptr<QZDomDocument> BuildSampleDocument()
{
    auto document = QZDomDocument::CreateDocument();
    auto root = document->CreateElement(XMLKeywords::k_ProjectRootTag);
    document->AppendChild(root);
    root->SetAttribute(L"xmlns:xsi", kInstanceNamespace);
    root->SetAttribute(L"xsi:noNamespaceSchemaLocation", XMLKeywords::k_ProjectXSDFilename);
    root->AppendChildElement(XMLKeywords::k_VersionTag, std::wstring(L"1.0"));
    boost::shared_ptr<QZDomElement> group;
    root->AppendChildElement(L"Group", group);
    group->AppendChildElement(L"Name", std::wstring(L"A001 <\u00e9t\u00e9> & \"more\""));
    group->AppendChildElement(L"ID", kSampleGuid);
    group->AppendChildElement(L"PixelRatio", 1.5, 4);
    group->AppendChildElement(L"Frames", 240u);
    group->AppendChildElement(L"Offset", -12);
    group->AppendChildElement(L"DropFrame", true);
    boost::shared_ptr<QZDomElement> files;
    group->AppendChildElement(L"FileList", files);
    files->AppendChildElement(L"File", std::wstring(L"/media/A001.0001.dpx"));
    files->AppendChildElement(L"File", std::wstring(L"/media/A001.0002.dpx"));
    return document;
}

// The schema that goes with it, composed the way every product schema is.
boost::shared_ptr<QZDomDocument> BuildSampleSchema()
{
    auto document = QZDomDocument::CreateDocument();
    auto schema = document->CreateXSDSchema();
    schema->AppendXSDComment(L"Sample schema");
    auto root = schema->AppendXSDElement();
    root->SetName(XMLKeywords::k_ProjectRootTag);
    auto sequence = root->AppendXSDComplexType()->AppendXSDSequence();
    QZXSDElementMap map;
    std::wstring error;
    for (const auto& [name, type] : {std::pair{L"Version", L"xs:decimal"}, std::pair{L"Group", L"xs:string"}}) {
        auto reference = sequence->AppendXSDElement();
        reference->SetRef(name);
        auto definition = schema->CreateXSDElement();
        definition->SetName(name);
        definition->SetType(type);
        AddUnique(definition, map, error);
    }
    schema->AppendXSDComment(L"Global definitions follow.");
    for (const auto& [name, definition] : map)
        schema->AppendChild(definition);
    return document;
}

// Attribute order follows Qt's hash of the names; a fixed seed makes it repeatable.
class DeterministicHashes {
public:
    DeterministicHashes() { QHashSeed::setDeterministicGlobalSeed(); }
    ~DeterministicHashes() { QHashSeed::resetRandomGlobalSeed(); }
};

TEST(DocumentSave, OutputMatchesTheGoldenFiles)
{
    DeterministicHashes fixedOrder;
    TempDir dir;
    std::wstring error;
    ASSERT_TRUE(BuildSampleDocument()->Save(dir.File("project.xml"), 3, error)) << Narrow(error);
    ASSERT_TRUE(BuildSampleSchema()->Save(dir.File("schema.xsd"), 3, error)) << Narrow(error);
    EXPECT_EQ(ReadBytes(dir.Path() / "project.xml"), ReadBytes(fs::path(TOVALINE_TEST_DATA) / "golden_project.xml"));
    EXPECT_EQ(ReadBytes(dir.Path() / "schema.xsd"), ReadBytes(fs::path(TOVALINE_TEST_DATA) / "golden_schema.xsd"));
}

TEST(DocumentSave, FileIsUtf8WithTheDeclarationAndThreeSpaceIndentation)
{
    TempDir dir;
    std::wstring error;
    ASSERT_TRUE(BuildSampleDocument()->Save(dir.File("project.xml"), 3, error));
    const std::string bytes = ReadBytes(dir.Path() / "project.xml");
    ASSERT_EQ(bytes.rfind(kDeclaration, 0), 0u) << bytes;
    EXPECT_NE(bytes.find("\n   <Version>1.0</Version>\n"), std::string::npos);
    EXPECT_NE(bytes.find("\n      <Frames>240</Frames>\n"), std::string::npos);
    EXPECT_NE(bytes.find("\n         <File>/media/A001.0001.dpx</File>\n"), std::string::npos);
    EXPECT_NE(bytes.find("\xc3\xa9t\xc3\xa9"), std::string::npos) << "accented letters in UTF-8";
    EXPECT_NE(bytes.find("xsi:noNamespaceSchemaLocation=\"TovalineProject.xsd\""), std::string::npos);
    EXPECT_NE(bytes.find("xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""), std::string::npos);
}

TEST(DocumentSave, SchemaRootAloneDeclaresTheSchemaNamespace)
{
    TempDir dir;
    std::wstring error;
    ASSERT_TRUE(BuildSampleSchema()->Save(dir.File("schema.xsd"), 3, error));
    const std::string bytes = ReadBytes(dir.Path() / "schema.xsd");
    const std::string binding = "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"";
    const auto first = bytes.find(binding);
    ASSERT_NE(first, std::string::npos);
    EXPECT_LT(first, bytes.find("<xs:annotation>"));
    EXPECT_EQ(bytes.find(binding, first + 1), std::string::npos);
}

TEST(DocumentSave, SavedDocumentLoadsBackWithItsValues)
{
    TempDir dir;
    std::wstring error;
    ASSERT_TRUE(BuildSampleDocument()->Save(dir.File("project.xml"), 3, error));
    const auto loaded = LoadText(dir, ReadBytes(dir.Path() / "project.xml"));
    const auto root = loaded->DocumentElement();
    EXPECT_EQ(root->TagName(), XMLKeywords::k_ProjectRootTag);
    const auto group = root->FirstChildElement(L"Group", error);
    ASSERT_TRUE(group);
    std::wstring name;
    GUID id{};
    double ratio = 0;
    unsigned int frames = 0;
    int offset = 0;
    bool drop = false;
    EXPECT_TRUE(group->GetChildElementValue(L"Name", name, error));
    EXPECT_TRUE(group->GetChildElementValue(L"ID", id, error));
    EXPECT_TRUE(group->GetChildElementValue(L"PixelRatio", ratio, error));
    EXPECT_TRUE(group->GetChildElementValue(L"Frames", frames, error));
    EXPECT_TRUE(group->GetChildElementValue(L"Offset", offset, error));
    EXPECT_TRUE(group->GetChildElementValue(L"DropFrame", drop, error));
    EXPECT_EQ(name, L"A001 <\u00e9t\u00e9> & \"more\"");
    EXPECT_EQ(id, kSampleGuid);
    EXPECT_EQ(ratio, 1.5);
    EXPECT_EQ(frames, 240u);
    EXPECT_EQ(offset, -12);
    EXPECT_TRUE(drop);
    const auto files = group->FirstChildElement(L"FileList", error);
    ASSERT_TRUE(files);
    EXPECT_EQ(files->ChildCount(), 2u) << "indentation is not kept as text";
}

// Names hold what XML 1.0 cannot: control characters and bytes that are not
// UTF-8 text. Each value is stored in a form XML holds, so that the file is one
// any XML reader takes, and every reader of both loaders gives the value back,
// its UTF-8 the name's own bytes; a value that merely looks like a stored form
// stays as it is.
TEST(DocumentSave, ValuesXmlCannotHoldAreStoredSoThatEveryReaderGivesThemBack)
{
    std::vector<std::string> names;
    for (int c = 1; c < 0x20; ++c)
        if (c != '\t' && c != '\n' && c != '\r')
            names.push_back("x" + std::string(1, static_cast<char>(c)) + "y");
    for (const char* bytes : {"\x80", "a\xFF", "caf\xE9.0001.dpx", "\xED\xA0\x80", "\xEF\xBF\xBF", "\xEF\xBF\xBE",
                              "\xEF\xB7\x90", "\xEF\xB7\x90" "41", "\xEF\xB7\x90" "00", "\xEF\xB7\x90\xEF\xB7\x90z", "\xEF\xB7\x90" "1",
                              "/card/\x01\xE9\\t\x1F/A001.0001.dpx"})
        names.push_back(bytes);
    std::vector<std::wstring> values;
    for (const std::string& name : names)
        values.push_back(platform::FromNameBytes(name));
    TempDir dir;
    for (const bool inOrder : {false, true}) {
        SCOPED_TRACE(inOrder ? "written in order" : "written as a tree");
        const auto document = inOrder ? CreateWritingDocument(3) : QZDomDocument::CreateDocument();
        const auto root = document->CreateElement(L"Root");
        ASSERT_TRUE(root && document->AppendChild(root));
        for (const std::wstring& value : values) {
            boost::shared_ptr<QZDomElement> item;
            ASSERT_TRUE(root->AppendChildElement(L"Item", item));
            ASSERT_TRUE(item->AppendChildElement(L"File", value));
        }
        const std::wstring file = dir.File(inOrder ? "in-order.xml" : "tree.xml");
        std::wstring error;
        ASSERT_TRUE(document->Save(file, 3, error)) << Narrow(error);
        EXPECT_EQ(std::system(("xmllint --noout '" + Narrow(file) + "'").c_str()), 0);

        const auto loaded = QZDomDocument::CreateDocument();
        int line = 0;
        int column = 0;
        ASSERT_TRUE(loaded->Load(file, error, line, column)) << Narrow(error);
        std::vector<std::wstring> byValue;
        std::vector<std::wstring> byChild;
        std::vector<std::wstring> byText;
        for (auto item = loaded->DocumentElement()->FirstChildElement(L"Item", error); item;
             item = item->NextSiblingElement(L"Item")) {
            std::wstring value;
            EXPECT_TRUE(item->FirstChildElement(L"File", error)->Value(value));
            byValue.push_back(value);
            EXPECT_TRUE(item->GetChildElementValue(L"File", value, error));
            byChild.push_back(value);
            EXPECT_TRUE(item->ChildElementTextAllowEmpty(L"File", value));
            byText.push_back(value);
        }
        EXPECT_EQ(byValue, values);
        EXPECT_EQ(byChild, values);
        EXPECT_EQ(byText, values);

        QZDomElementStream stream;
        ASSERT_TRUE(stream.Open(file, error)) << Narrow(error);
        QZDomElementStream::Item kind = QZDomElementStream::Item::Node;
        while (kind == QZDomElementStream::Item::Node)
            ASSERT_TRUE(stream.Next(kind));
        ASSERT_TRUE(stream.Enter());
        std::vector<std::wstring> streamed;
        std::vector<std::string> bytes;
        while (stream.Next(kind) && kind != QZDomElementStream::Item::End) {
            if (kind != QZDomElementStream::Item::Element)
                continue;
            const auto item = stream.ReadElement();
            ASSERT_TRUE(item);
            std::wstring value;
            std::wstring text;
            EXPECT_TRUE(item->GetChildElementValue(L"File", value, error));
            EXPECT_TRUE(item->ChildElementTextAllowEmpty(L"File", text));
            EXPECT_EQ(text, value);
            streamed.push_back(value);
            bytes.push_back(platform::ToUtf8(value));
        }
        EXPECT_EQ(streamed, values);
        EXPECT_EQ(bytes, names);
    }
}

TEST(DocumentSave, SavingAgainKeepsOneDeclaration)
{
    TempDir dir;
    std::wstring error;
    auto document = BuildSampleDocument();
    ASSERT_TRUE(document->Save(dir.File("a.xml"), 3, error));
    ASSERT_TRUE(document->Save(dir.File("b.xml"), 3, error));
    EXPECT_EQ(ReadBytes(dir.Path() / "a.xml"), ReadBytes(dir.Path() / "b.xml"));

    auto loaded = LoadText(dir, ReadBytes(dir.Path() / "a.xml"), "c.xml");
    ASSERT_TRUE(loaded->Save(dir.File("d.xml"), 3, error));
    const std::string bytes = ReadBytes(dir.Path() / "d.xml");
    EXPECT_EQ(bytes.rfind(kDeclaration, 0), 0u);
    EXPECT_EQ(bytes.find("<?xml", 1), std::string::npos);
}

TEST(DocumentSave, AnEmptyDocumentWritesNoFile)
{
    TempDir dir;
    std::wstring error;
    EXPECT_FALSE(QZDomDocument::CreateDocument()->Save(dir.File("empty.xml"), 3, error));
    EXPECT_FALSE(fs::exists(dir.Path() / "empty.xml"));
    EXPECT_EQ(error, L"File " + dir.File("empty.xml") + L" not written: the document is empty.");
}

// What a failed save must leave: the previous file intact, no stray temporary file,
// and the document as it was (no declaration inserted).
class FailedSave : public ::testing::Test {
protected:
    void SetUp() override { WriteBytes(dir.Path() / "keep.xml", previous); }

    void ExpectNothingChanged()
    {
        EXPECT_EQ(ReadBytes(dir.Path() / "keep.xml"), previous);
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
        EXPECT_EQ(document->FirstChild()->NodeName(), XMLKeywords::k_ProjectRootTag);
    }

    TempDir dir;
    const std::string previous = kDeclaration + "<Previous/>\n";
    boost::shared_ptr<QZDomDocument> document = BuildSampleDocument();
    std::wstring error;
};

TEST_F(FailedSave, UnwritablePlaceIsReportedWithTheCauseAndNothingIsWritten)
{
    // Places that refuse a file even to root, each with the system's words.
    const struct {
        std::wstring target;
        std::wstring cause;
    } cases[] = {
        {dir.File("no-such-folder/project.xml"), L"No such file or directory"},
        {dir.File("keep.xml/project.xml"), L"Not a directory"},
        {dir.Path().wstring(), L"Is a directory"},
    };
    for (const auto& place : cases) {
        EXPECT_FALSE(document->Save(place.target, 3, error));
        EXPECT_EQ(error, L"File " + place.target + L" can not be opened for write: " + place.cause + L".");
        ExpectNothingChanged();
    }
}

TEST_F(FailedSave, FullDeviceIsReportedAndLeftAlone)
{
    EXPECT_FALSE(document->Save(L"/dev/full", 3, error));
    EXPECT_EQ(error.rfind(L"File /dev/full can not be written (", 0), 0u) << Narrow(error);
    struct stat info {};
    ASSERT_EQ(stat("/dev/full", &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
    ExpectNothingChanged();
}

TEST_F(FailedSave, RunningOutOfSpaceMidFileKeepsThePreviousFile)
{
    // A file-size limit makes every write past it fail as a full disk would.
    for (int i = 0; i < 2000; ++i)
        document->DocumentElement()->AppendChildElement(L"Padding", std::wstring(64, L'x'));
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    limited.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const bool saved_ok = document->Save(dir.File("keep.xml"), 3, error);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(saved_ok);
    EXPECT_EQ(error.rfind(L"File " + dir.File("keep.xml") + L" can not be written (", 0), 0u) << Narrow(error);
    ExpectNothingChanged();
}

TEST_F(FailedSave, TextThatXmlCannotHoldIsRefusedBeforeWriting)
{
    // Values have a stored form for what XML cannot hold; attributes have none.
    document->DocumentElement()->SetAttribute(L"note", L"bell \a here");
    EXPECT_FALSE(document->Save(dir.File("keep.xml"), 3, error));
    EXPECT_EQ(
        error.rfind(L"File " + dir.File("keep.xml") + L" not written: the document would not read back (line ", 0), 0u)
        << Narrow(error);
    ExpectNothingChanged();
}

TEST(DocumentSave, ReplacesAnExistingFileAndKeepsItsPermissions)
{
    TempDir dir;
    const fs::path target = dir.Path() / "project.xml";
    WriteBytes(target, "old");
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    std::wstring error;
    ASSERT_TRUE(BuildSampleDocument()->Save(target.wstring(), 3, error));
    EXPECT_EQ(ReadBytes(target).rfind(kDeclaration, 0), 0u);
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// What another user lays under the name a document is saved to (a link to a file of
// the saver's, a hard link to it, a link to a device, a pipe, a socket, a file of
// their own) is replaced by the saver's new file: nothing is written through it, the
// file it names keeps its bytes, mode and owner, and no save waits on a pipe. Each
// save runs in a child that must end within a minute.
TEST(DocumentSave, WhatIsLaidUnderTheNameIsReplacedAndNeverWrittenThrough)
{
    TempDir dir;
    const fs::path sentinel = dir.Path() / "sentinel";
    const fs::path target = dir.Path() / "A001.xml";
    WriteBytes(sentinel, "root's own bytes");
    ASSERT_EQ(::chmod(sentinel.c_str(), 0600), 0);
    const bool root = ::geteuid() == 0;
    const struct {
        const char* name;
        std::function<void()> lay;
    } cases[] = {
        {"a link to a file", [&] { fs::create_symlink(sentinel, target); }},
        {"a hard link to a file", [&] { fs::create_hard_link(sentinel, target); }},
        {"a link to a device", [&] { fs::create_symlink("/dev/null", target); }},
        {"a link to nothing", [&] { fs::create_symlink(dir.Path() / "made-by-the-save", target); }},
        {"a pipe", [&] { ASSERT_EQ(::mkfifo(target.c_str(), 0666), 0); }},
        {"a socket",
         [&] {
             const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             std::strncpy(address.sun_path, target.c_str(), sizeof address.sun_path - 1);
             ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
             ::close(fd);
         }},
        {"a file of another user",
         [&] {
             WriteBytes(target, "the other user's");
             ASSERT_EQ(::chmod(target.c_str(), 0666), 0);
             if (root) {
                 ASSERT_EQ(::chown(target.c_str(), 65534, 65534), 0);
             }
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(target);
        ASSERT_NO_FATAL_FAILURE(c.lay());
        struct stat before {};
        ASSERT_EQ(::stat(sentinel.c_str(), &before), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::wstring error;
            const bool saved = BuildSampleDocument()->Save(target.wstring(), 3, error);
            std::fputs(Narrow(error).c_str(), stderr);
            std::_Exit(saved && error.empty() ? 0 : 1);
        }
        const int ended = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
        ASSERT_GE(ended, 0);
        pollfd wait{ended, POLLIN, 0};
        const bool done = ::poll(&wait, 1, 60000) == 1;
        ::close(ended);
        if (!done)
            ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(done) << "the save waited on what was under the name";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        struct stat named {};
        ASSERT_EQ(::lstat(target.c_str(), &named), 0);
        EXPECT_TRUE(S_ISREG(named.st_mode));
        EXPECT_EQ(ReadBytes(target).rfind(kDeclaration, 0), 0u);
        EXPECT_EQ(ReadBytes(sentinel), "root's own bytes");
        struct stat after {};
        ASSERT_EQ(::stat(sentinel.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_nlink, 1u);
        struct stat device {};
        ASSERT_EQ(::stat("/dev/null", &device), 0);
        EXPECT_TRUE(S_ISCHR(device.st_mode));
        EXPECT_FALSE(fs::exists(dir.Path() / "made-by-the-save"));
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 2);
    }
}

// Loading: what the parser reports, and that a failed load changes nothing.
class DocumentLoad : public ::testing::Test {
protected:
    void SetUp() override { document = LoadText(dir, kDeclaration + "<Original><Child/></Original>\n", "good.xml"); }

    void ExpectOriginalKept()
    {
        EXPECT_EQ(document->DocumentElement()->TagName(), L"Original");
        EXPECT_EQ(document->DocumentElement()->ChildCount(), 1u);
    }

    TempDir dir;
    boost::shared_ptr<QZDomDocument> document;
    std::wstring error;
    int line = -7;
    int column = -7;
};

TEST_F(DocumentLoad, MalformedXmlGivesTheParsersMessageAndPosition)
{
    WriteBytes(dir.Path() / "bad.xml", "<a>\n <b></a>");
    EXPECT_FALSE(document->Load(dir.File("bad.xml"), error, line, column));
    EXPECT_EQ(error, L"Opening and ending tag mismatch.");
    EXPECT_EQ(line, 2);
    EXPECT_EQ(column, 8);
    ExpectOriginalKept();
}

TEST_F(DocumentLoad, EmptyAndTruncatedFilesFail)
{
    WriteBytes(dir.Path() / "empty.xml", "");
    EXPECT_FALSE(document->Load(dir.File("empty.xml"), error, line, column));
    EXPECT_FALSE(error.empty());
    WriteBytes(dir.Path() / "cut.xml", kDeclaration + "<Root><Item>12</Ite");
    EXPECT_FALSE(document->Load(dir.File("cut.xml"), error, line, column));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(line, 2);
    ExpectOriginalKept();
}

TEST_F(DocumentLoad, MissingFileLeavesLineAndColumnAlone)
{
    const std::wstring missing = dir.File("missing.xml");
    EXPECT_FALSE(document->Load(missing, error, line, column));
    EXPECT_EQ(error, L"File " + missing + L" can not be opened for read: No such file or directory.");
    EXPECT_EQ(line, -7);
    EXPECT_EQ(column, -7);
    ExpectOriginalKept();

    EXPECT_FALSE(document->Load(dir.Path().wstring(), error, line, column));
    EXPECT_EQ(error, L"File " + dir.Path().wstring() + L" can not be opened for read: Is a directory.");
    ExpectOriginalKept();
}

// An entity reference the parser cannot resolve would read as an empty text
// without a word: such a file is refused with the element it stands in. The
// entities XML defines, character references and the entities a file declares
// with their text read as ever.
TEST_F(DocumentLoad, EntityReferencesThatResolveToNothingAreRefused)
{
    const struct {
        const char* name;
        std::string text;
        std::wstring error; // empty: the file loads, and <T> reads as `value`
        int line;
        std::wstring value;
    } cases[] = {
        {"undeclared, with an outside document type", "<!DOCTYPE R SYSTEM \"r.dtd\">\n<R>\n<T>&e;</T></R>",
         L"the entity reference &e; in <T> does not resolve", 3, L""},
        {"undeclared, in a path", "<!DOCTYPE R SYSTEM \"r.dtd\">\n<R><File>/media/&e;.dpx</File></R>",
         L"the entity reference &e; in <File> does not resolve", 2, L""},
        {"declared as an outside file",
         "<!DOCTYPE R [<!ENTITY e SYSTEM \"/etc/hostname\">]>\n<R><T>x&e;</T></R>",
         L"the entity e is declared as an outside file, which is never read", 1, L""},
        {"declared as a public file", "<!DOCTYPE R [<!ENTITY e PUBLIC \"-//x//y\" \"y.ent\">]>\n<R><T>&e;</T></R>",
         L"the entity e is declared as an outside file, which is never read", 1, L""},
        {"declared with its text", "<!DOCTYPE R [<!ENTITY e \"inner\">]>\n<R><T>&e;</T></R>", L"", 0, L"inner"},
        {"defined by XML", "<R><T>a&amp;b&lt;&#x41;&#66;</T></R>", L"", 0, L"a&b<AB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(dir.Path() / "e.xml", kDeclaration + c.text);
        line = column = -7;
        const bool loaded = document->Load(dir.File("e.xml"), error, line, column);
        if (!c.error.empty()) {
            EXPECT_FALSE(loaded);
            EXPECT_EQ(error, c.error);
            EXPECT_EQ(line, c.line + 1) << "the declaration is the first line";
            ExpectOriginalKept();
            continue;
        }
        ASSERT_TRUE(loaded) << Narrow(error);
        std::wstring value;
        std::wstring ignored;
        EXPECT_TRUE(document->DocumentElement()->GetChildElementValue(L"T", value, ignored));
        EXPECT_EQ(value, c.value);
        document = LoadText(dir, kDeclaration + "<Original><Child/></Original>\n", "good.xml");
    }
}

// U+0000 is the one character no value holds: every reader that takes a value
// as a C string would cut it there (a source name, an output name, a tape name).
// A stored U+0000 is refused by the loader and by the stream's reader, which
// leaves it to the loader, with the element and its line; a stored mark of the
// value itself before "00", or a mark that stores another character, reads as ever.
TEST_F(DocumentLoad, AValueWhoseStoredFormHoldsUPlus0000IsRefusedWithItsElement)
{
    const std::string mark = "\xEF\xB7\x90";
    const struct {
        const char* name;
        std::string text;
        int line;       // 0: the file loads, and <T> reads as `value`
        std::wstring value;
    } cases[] = {
        {"after a name", "<R>\n<T>/media/a.png" + mark + "00b.png</T></R>", 2, L""},
        {"alone", "<R><T>" + mark + "00</T></R>", 1, L""},
        {"after a mark that stores nothing", "<R>\n\n<T>" + mark + "0" + mark + "00</T></R>", 3, L""},
        {"the mark itself before 00", "<R><T>a" + mark + mark + "00</T></R>", 0, L"a\xFDD0" L"00"},
        {"another character", "<R><T>a" + mark + "01</T></R>", 0, L"a\x01"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(dir.Path() / "n.xml", kDeclaration + c.text);
        line = column = -7;
        const bool loaded = document->Load(dir.File("n.xml"), error, line, column);
        QZDomElementStream stream;
        std::wstring streamError;
        ASSERT_TRUE(stream.Open(dir.File("n.xml"), streamError)) << Narrow(streamError);
        QZDomElementStream::Item kind = QZDomElementStream::Item::Node;
        while (kind == QZDomElementStream::Item::Node)
            ASSERT_TRUE(stream.Next(kind));
        const auto streamed = stream.ReadElement();
        if (c.line != 0) {
            EXPECT_FALSE(loaded);
            EXPECT_EQ(error, L"the value of <T> holds U+0000, which no name can hold");
            EXPECT_EQ(line, c.line + 1) << "the declaration is the first line";
            ExpectOriginalKept();
            EXPECT_FALSE(streamed);
            EXPECT_TRUE(stream.NeedsWholeDocument());
            continue;
        }
        ASSERT_TRUE(loaded) << Narrow(error);
        std::wstring value;
        std::wstring ignored;
        EXPECT_TRUE(document->DocumentElement()->GetChildElementValue(L"T", value, ignored));
        EXPECT_EQ(value, c.value);
        ASSERT_TRUE(streamed);
        EXPECT_TRUE(streamed->GetChildElementValue(L"T", value, ignored));
        EXPECT_EQ(value, c.value);
        document = LoadText(dir, kDeclaration + "<Original><Child/></Original>\n", "good.xml");
    }
}

// A limited load refuses a file larger than its limit from its size alone (a
// sparse file of 4 GB is never read), and a value longer than its limit while
// it is read: a text, however many pieces it comes in, a CDATA section, a
// comment or a tag with its attributes, also when it runs over many of the
// slices the bytes are checked in. Values at the limit load.
TEST_F(DocumentLoad, ALimitedLoadRefusesLargeFilesAndLongValues)
{
    const fs::path sparse = dir.Path() / "sparse.xml";
    WriteBytes(sparse, "<R/>");
    fs::resize_file(sparse, std::uintmax_t{4} << 30);
    EXPECT_FALSE(document->LoadWithin(sparse.wstring(), 64 << 20, 1000, error, line, column));
    EXPECT_EQ(error, L"File " + sparse.wstring() + L" is 4294967296 bytes, larger than the 64 MB any file of its "
                                                  L"kind holds.");
    ExpectOriginalKept();

    const std::string ok = kDeclaration + "<R><T>" + std::string(1000, 'x') + "</T></R>";
    WriteBytes(dir.Path() / "at.xml", ok);
    EXPECT_FALSE(document->LoadWithin(dir.File("at.xml"), ok.size() - 1, 1000, error, line, column));
    EXPECT_EQ(error, L"File " + dir.File("at.xml") + L" is " + std::to_wstring(ok.size()) + L" bytes, larger than the " +
                         std::to_wstring(ok.size() - 1) + L" bytes any file of its kind holds.");

    std::string pieces;
    for (int i = 0; i < 300; ++i)
        pieces += "ab&amp;d";
    const struct {
        const char* name;
        std::string body; // inside <R>, on the declaration's next line
        std::wstring where;
    } cases[] = {
        {"a text", "<T>" + std::string(1001, 'x') + "</T>", L"in <T>"},
        {"a text in pieces", "<T>" + pieces + "</T>", L"in <T>"},
        {"a text over many slices", "<T>" + std::string(300 * 1024, 'x') + "</T>", L"in <T>"},
        {"a CDATA section", "<T><![CDATA[" + std::string(1001, '<') + "]]></T>", L"in <T>"},
        {"a comment", "<T><!--" + std::string(1001, 'c') + "--></T>", L"in <T>"},
        {"an attribute", "<T a=\"" + std::string(1001, 'v') + "\"/>", L"in <R>"},
        {"an attribute over many slices", "<T a=\"" + std::string(300 * 1024, 'v') + "\"/>", L"in <R>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(dir.Path() / "long.xml", kDeclaration + "<R>\n" + c.body + "</R>");
        EXPECT_FALSE(document->LoadWithin(dir.File("long.xml"), 64 << 20, 1000, error, line, column));
        EXPECT_EQ(error, L"a value " + c.where + L" is longer than 1000 bytes, more than any value of this file holds");
        EXPECT_GE(line, 2);
        ExpectOriginalKept();
        // Without a limit the same file loads.
        ASSERT_TRUE(LoadText(dir, kDeclaration + "<R>\n" + c.body + "</R>", "unlimited.xml"));
    }

    ASSERT_TRUE(document->LoadWithin(dir.File("at.xml"), ok.size(), 1000, error, line, column)) << Narrow(error);
    std::wstring value;
    std::wstring ignored;
    EXPECT_TRUE(document->DocumentElement()->GetChildElementValue(L"T", value, ignored));
    EXPECT_EQ(value, std::wstring(1000, L'x'));
}

// A limited load holds the tree it builds to what a reader may take: files of
// many small parts under the byte limit, which Qt's tree would hold at 20 to 200
// times their size, are refused while they are checked, in far less memory than
// their trees would take; a file of the same kind and a reasonable count loads.
TEST_F(DocumentLoad, ALimitedLoadRefusesFilesWhoseTreeWouldTakeTooMuchMemory)
{
    constexpr std::uint64_t kLimit = 64ull << 20;
    const struct {
        const char* name;
        std::string part;
        std::size_t count;
        bool loads;
    } cases[] = {
        {"empty elements", "<a/>", 15'000'000, false},
        {"elements with texts", "<File>/m/s.0000100.dpx</File>", 2'300'000, false},
        {"elements with attributes", "<F a=\"1\" b=\"2\"/>", 1'000'000, false},
        {"a long file list", "<File>/m/s.0000100.dpx</File>", 200'000, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Doubled up rather than appended part by part: millions of appends are slow in a test build.
        std::string parts = c.part;
        while (parts.size() < c.part.size() * c.count)
            parts += parts;
        parts.resize(c.part.size() * c.count);
        std::string text = kDeclaration + "<R>" + parts + "</R>\n";
        parts = std::string();
        ASSERT_LE(text.size(), kLimit);
        WriteBytes(dir.Path() / "many.xml", text);
        const std::uint64_t fileBytes = text.size();
        text = std::string();
        std::wstring childError;
        const tovaline_test::ChildRun run = tovaline_test::RunInChild([&] {
            const boost::shared_ptr<QZDomDocument> loaded = QZDomDocument::CreateDocument();
            int childLine = 0;
            int childColumn = 0;
            return loaded->LoadWithin(dir.File("many.xml"), kLimit, 1000, childError, childLine, childColumn) ? 1L
                                                                                                               : 0L;
        });
        ASSERT_TRUE(run.exited);
        EXPECT_EQ(run.result, c.loads ? 1 : 0);
        // The bytes read and the checking pass (with the sanitizer's quarantine of
        // freed blocks), not the tree: well under 1 GB.
        EXPECT_LT(run.growthKB, 1'000'000) << fileBytes;
        // The words, from the case that is refused soonest.
        if (c.part.find('=') != std::string::npos) {
            EXPECT_FALSE(document->LoadWithin(dir.File("many.xml"), kLimit, 1000, error, line, column));
            EXPECT_EQ(error.rfind(L"the file holds more elements, attributes and texts than the 640 MB of memory its "
                                  L"reader may take hold (",
                                  0),
                      0u)
                << Narrow(error);
            ExpectOriginalKept();
            // The refusal names where the reader stopped.
            EXPECT_GT(line, 0);
        }
    }
}

TEST_F(DocumentLoad, SuccessReplacesTheContentAndClearsTheError)
{
    WriteBytes(dir.Path() / "next.xml", "<Next>\n   <X>1</X>\n</Next>\n");
    error = L"stale";
    EXPECT_TRUE(document->Load(dir.File("next.xml"), error, line, column));
    EXPECT_EQ(error, L"");
    EXPECT_EQ(document->DocumentElement()->TagName(), L"Next");
    std::wstring ignored;
    const auto x = document->DocumentElement()->FirstChildElement(L"X", ignored);
    ASSERT_TRUE(x);
    EXPECT_EQ(x->LineNumber(), 2);
}

} // namespace
