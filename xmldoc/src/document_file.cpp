// Reading and writing whole documents. The product's files are kept for years, so
// a save never leaves a file that looks saved but is not: the text is built and
// checked in memory first, and the target is replaced only by a complete copy.
#include "private_dom.h"
#include "xml_text.h"

#include <QByteArray>
#include <QDomAttr>
#include <QDomNamedNodeMap>
#include <QDomProcessingInstruction>
#include <QFile>
#include <QStringConverter>
#include <QTextStream>
#include <QXmlStreamReader>
#include <QtGlobal>

#include <platform/file.h>
#include <platform/held_copy.h>
#include <platform/text.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Tovaline {
namespace {

const QString kDeclarationTarget = QStringLiteral("xml");
const QString kDeclarationData = QStringLiteral("version='1.0' encoding='UTF-8'");

struct ParseError {
    QString message;
    int line = 0;
    int column = 0;
};

// What a reader lets a file hold: no limit unless the caller names one.
struct Limits {
    std::uint64_t mostBytes = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t longestValue = std::numeric_limits<std::uint64_t>::max();
    // What the document tree built from the file may take, as TreeBytes counts it.
    std::uint64_t mostTreeBytes = std::numeric_limits<std::uint64_t>::max();
};

// What Qt's document tree takes for the parts of a file, measured with Qt 6.4 on
// 64-bit Linux and rounded up: an element about 280 bytes, a text node about 300,
// an attribute (with its node map) about 1,400; texts and names are held again as
// UTF-16. A file of small parts costs many times its size, so a reader under a
// limit refuses it before the tree is built.
struct TreeCount {
    std::uint64_t elements = 0;
    std::uint64_t texts = 0;
    std::uint64_t attributes = 0;
};
constexpr std::uint64_t kElementBytes = 320;
constexpr std::uint64_t kTextBytes = 320;
constexpr std::uint64_t kAttributeBytes = 1500;

std::uint64_t TreeBytes(const TreeCount& count, std::uint64_t fileBytes)
{
    return count.elements * kElementBytes + count.texts * kTextBytes + count.attributes * kAttributeBytes +
           2 * fileBytes;
}

// What a reader under a byte limit lets the tree take: with the bytes read and the
// parse's own buffers, a load stays well under 1 GB.
constexpr std::uint64_t kMostTreeBytes = 640ull * 1024 * 1024;

// The bytes handed to the checking reader at a time: a value is found too long
// at most this far past its limit.
constexpr qsizetype kCheckedSlice = 64 * 1024;

} // namespace

bool IsUndeclaredEntityError(const QXmlStreamReader& reader, QString* entity)
{
    static const QString before = QStringLiteral("Entity '");
    static const QString after = QStringLiteral("' not declared.");
    const QString words = reader.errorString();
    if (reader.error() != QXmlStreamReader::NotWellFormedError || !words.startsWith(before) || !words.endsWith(after) ||
        words.size() <= before.size() + after.size())
        return false;
    if (entity)
        *entity = words.mid(before.size(), words.size() - before.size() - after.size());
    return true;
}

namespace {

std::wstring InElement(const std::vector<QString>& open)
{
    return open.empty() ? std::wstring(L"outside the elements") : L"in <" + FromQString(open.back()) + L">";
}

// A byte count as a reader reads it: whole mebibytes as "64 MB".
std::wstring SizeText(std::uint64_t bytes)
{
    constexpr std::uint64_t kMegabyte = 1024 * 1024;
    return bytes % kMegabyte == 0 ? std::to_wstring(bytes / kMegabyte) + L" MB" : std::to_wstring(bytes) + L" bytes";
}

// One pass of the stream reader over the bytes, which takes time in proportion
// to them, for what the document parser would take without a word or without
// bound: elements nested deeper than the product's files ever nest them, an
// entity reference that resolves to nothing (the parser leaves its text out),
// and, under a limit, a value longer than any the file may hold. The bytes are
// handed over a slice at a time, so a value is refused while the reader is
// still inside it rather than once it is held whole. Other faults are left to
// the document parser, which words them.
bool CheckStructure(const QByteArray& bytes, const Limits& limits, ParseError& error)
{
    QXmlStreamReader reader;
    reader.setNamespaceProcessing(false);
    std::vector<QString> open;
    std::uint64_t fed = 0;
    // The bytes fed when the last token was read: a token still unfinished holds all fed since.
    std::uint64_t fedAtToken = 0;
    // Where the last token ended, in characters: each token's length, markup included.
    qint64 offsetAtToken = 0;
    // The characters of the open element's text, however many tokens they came in.
    std::uint64_t run = 0;
    StoredNulWatch nul;
    TreeCount tree;
    const auto refuse = [&](const std::wstring& text) {
        error.message = QString::fromStdWString(text);
        error.line = static_cast<int>(reader.lineNumber());
        error.column = static_cast<int>(reader.columnNumber());
        return false;
    };
    const auto tooLong = [&] {
        return refuse(L"a value " + InElement(open) + L" is longer than " + std::to_wstring(limits.longestValue) +
                      L" bytes, more than any value of this file holds");
    };
    qsizetype at = 0;
    do {
        const qsizetype slice = std::min(kCheckedSlice, bytes.size() - at);
        reader.addData(bytes.mid(at, slice));
        at += slice;
        fed += static_cast<std::uint64_t>(slice);
        while (!reader.atEnd()) {
            const QXmlStreamReader::TokenType token = reader.readNext();
            if (reader.error() == QXmlStreamReader::PrematureEndOfDocumentError && at < bytes.size())
                break;
            if (reader.hasError()) {
                // A reference to an entity the file never declares is named with
                // the element it stands in, as one declared elsewhere is; the
                // parser's own words give only the position.
                QString entity;
                if (IsUndeclaredEntityError(reader, &entity))
                    return refuse(L"the entity reference &" + FromQString(entity) + L"; " + InElement(open) +
                                  L" does not resolve");
                return true;
            }
            fedAtToken = fed;
            // A text is measured by what it holds, below; markup by its characters.
            const qint64 offset = reader.characterOffset();
            if (token != QXmlStreamReader::Characters &&
                static_cast<std::uint64_t>(offset - offsetAtToken) > limits.longestValue)
                return tooLong();
            offsetAtToken = offset;
            switch (token) {
            case QXmlStreamReader::StartElement:
                if (open.size() >= static_cast<std::size_t>(kDeepestNesting))
                    return refuse(TooDeepText());
                open.push_back(reader.qualifiedName().toString());
                run = 0;
                nul.Reset();
                ++tree.elements;
                tree.attributes += static_cast<std::uint64_t>(reader.attributes().size());
                break;
            case QXmlStreamReader::EndElement:
                if (!open.empty())
                    open.pop_back();
                run = 0;
                nul.Reset();
                break;
            case QXmlStreamReader::Characters:
                run += static_cast<std::uint64_t>(reader.text().size());
                if (run > limits.longestValue)
                    return tooLong();
                if (nul.Take(reader.text()))
                    return refuse(NulText(open.empty() ? std::wstring() : FromQString(open.back())));
                // Blanks between elements are dropped by the parser.
                if (!reader.isWhitespace())
                    ++tree.texts;
                break;
            case QXmlStreamReader::EntityReference:
                return refuse(L"the entity reference &" + FromQString(reader.name().toString()) + L"; " +
                              InElement(open) + L" does not resolve");
            case QXmlStreamReader::DTD:
                // The parser reads no file an entity is declared as, and leaves
                // the references to it out without a word.
                for (const QXmlStreamEntityDeclaration& entity : reader.entityDeclarations())
                    if (!entity.systemId().isEmpty() || !entity.publicId().isEmpty())
                        return refuse(L"the entity " + FromQString(entity.name().toString()) +
                                      L" is declared as an outside file, which is never read");
                break;
            case QXmlStreamReader::Comment:
            case QXmlStreamReader::ProcessingInstruction: ++tree.texts; break;
            default: break;
            }
            if (TreeBytes(tree, static_cast<std::uint64_t>(bytes.size())) > limits.mostTreeBytes)
                return refuse(L"the file holds more elements, attributes and texts than the " +
                              SizeText(limits.mostTreeBytes) + L" of memory its reader may take hold (" +
                              std::to_wstring(tree.elements) + L" elements, " + std::to_wstring(tree.attributes) +
                              L" attributes and " + std::to_wstring(tree.texts) + L" texts so far)");
        }
        if (fed - fedAtToken > limits.longestValue)
            return tooLong();
    } while (at < bytes.size());
    return true;
}

// The one parser configuration of the library: no namespace processing, blank
// text between elements dropped.
bool Parse(QDomDocument& document, const QByteArray& bytes, const Limits& limits, ParseError& error)
{
    if (!CheckStructure(bytes, limits, error))
        return false;
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    const QDomDocument::ParseResult result = document.setContent(bytes, QDomDocument::ParseOption::Default);
    if (!result) {
        error.message = result.errorMessage;
        error.line = static_cast<int>(result.errorLine);
        error.column = static_cast<int>(result.errorColumn);
        return false;
    }
    return true;
#else
    return document.setContent(bytes, false, &error.message, &error.line, &error.column);
#endif
}

// The parser's own verdict on bytes without building a tree: the reader the
// document parser runs on, set up as it sets it up, so its message and position
// are the ones a load of the bytes would report.
bool CheckWellFormed(const QByteArray& bytes, ParseError& error)
{
    QXmlStreamReader reader(bytes);
    reader.setNamespaceProcessing(false);
    while (!reader.atEnd())
        reader.readNext();
    if (!reader.hasError())
        return true;
    error.message = reader.errorString();
    error.line = static_cast<int>(reader.lineNumber());
    error.column = static_cast<int>(reader.columnNumber());
    return false;
}

// Puts the standard declaration first and returns how to take it back: the
// document stays as it was when the save fails.
class Declaration {
public:
    explicit Declaration(QDomDocument& document) : m_document(document)
    {
        QDomNode first = document.firstChild();
        if (first.isProcessingInstruction() && first.nodeName() == kDeclarationTarget) {
            m_existing = first.toProcessingInstruction();
            m_previousData = m_existing.data();
            m_existing.setData(kDeclarationData);
        } else {
            m_inserted = document.createProcessingInstruction(kDeclarationTarget, kDeclarationData);
            document.insertBefore(m_inserted, first);
        }
    }

    void Undo()
    {
        if (!m_inserted.isNull())
            m_document.removeChild(m_inserted);
        else
            m_existing.setData(m_previousData);
    }

private:
    QDomDocument& m_document;
    QDomProcessingInstruction m_inserted;
    QDomProcessingInstruction m_existing;
    QString m_previousData;
};

QByteArray Serialise(const QDomDocument& document, int indentation)
{
    QByteArray bytes;
    QTextStream stream(&bytes, QIODevice::WriteOnly);
    stream.setEncoding(QStringConverter::Utf8);
    stream.setGenerateByteOrderMark(false);
    // The declaration at the head of the document names UTF-8, which the
    // serialiser takes as the stream's encoding and writes as it stands.
    document.save(stream, indentation, QDomNode::EncodingFromDocument);
    stream.flush();
    return bytes;
}

// The serialiser's own output written straight as UTF-8, for the documents whose
// every part it can spell with certainty: elements and attributes without
// namespaces and with plain names, text, CDATA, comments and instructions whose
// characters XML allows and whose delimiters cannot be confused. Such a
// document always reads back, so it needs no check. Anything else is left to
// the serialiser and its check (false).
class DirectWriter {
public:
    DirectWriter(std::string& out, int indentation) : m_out(out), m_indentation(indentation) {}

    bool Document(const QDomDocument& document)
    {
        int elements = 0;
        for (QDomNode n = document.firstChild(); !n.isNull(); n = n.nextSibling()) {
            if (n.isElement()) {
                if (++elements > 1)
                    return false;
            } else if (n.isProcessingInstruction()) {
                // Only the declaration may be named "xml", and only at the head.
                const bool declaration = n == document.firstChild();
                if (!declaration && n.nodeName().compare(QLatin1String("xml"), Qt::CaseInsensitive) == 0)
                    return false;
            } else if (!n.isComment()) {
                return false;
            }
            if (!Node(n, 0))
                return false;
        }
        return elements == 1;
    }

private:
    static bool IsPlainName(const QString& name)
    {
        return xml_text::IsPlainName(reinterpret_cast<const char16_t*>(name.constData()),
                                     static_cast<std::size_t>(name.size()));
    }

    void Indent(int depth)
    {
        if (m_indentation >= 1)
            m_out.append(static_cast<std::size_t>(depth) * static_cast<std::size_t>(m_indentation), ' ');
    }

    void Ascii(const char* text) { m_out.append(text); }

    // A name already checked to be plain ASCII.
    void Latin1(const QString& name)
    {
        for (const QChar c : name)
            m_out.push_back(static_cast<char>(c.unicode()));
    }

    bool Escaped(const QString& text, bool attribute)
    {
        return xml_text::AppendEscaped(m_out, reinterpret_cast<const char16_t*>(text.constData()),
                                       static_cast<std::size_t>(text.size()), attribute);
    }

    bool Verbatim(const QString& text)
    {
        return xml_text::AppendVerbatim(m_out, reinterpret_cast<const char16_t*>(text.constData()),
                                        static_cast<std::size_t>(text.size()));
    }

    static bool IsTextNode(const QDomNode& node) { return !node.isNull() && node.isText(); }

    bool Node(const QDomNode& node, int depth)
    {
        if (node.isElement())
            return Element(node.toElement(), depth);
        if (node.isCDATASection()) {
            const QString value = node.nodeValue();
            if (value.contains(QLatin1String("]]>")))
                return false;
            Ascii("<![CDATA[");
            if (!Verbatim(value))
                return false;
            Ascii("]]>");
            return true;
        }
        if (node.isText())
            return node.parentNode().isElement() && Escaped(node.nodeValue(), false);
        if (node.isComment()) {
            const QString value = node.nodeValue();
            if (value.contains(QLatin1String("--")) || value.endsWith(u'-'))
                return false;
            if (!IsTextNode(node.previousSibling()))
                Indent(depth);
            Ascii("<!--");
            if (!Verbatim(value))
                return false;
            Ascii("-->");
            if (!IsTextNode(node.nextSibling()))
                m_out.push_back('\n');
            return true;
        }
        if (node.isProcessingInstruction()) {
            const QDomProcessingInstruction instruction = node.toProcessingInstruction();
            const QString target = instruction.target();
            const QString data = instruction.data();
            if (!IsPlainName(target) || data.contains(QLatin1String("?>")))
                return false;
            if (depth > 0 && target.compare(QLatin1String("xml"), Qt::CaseInsensitive) == 0)
                return false;
            Ascii("<?");
            Latin1(target);
            m_out.push_back(' ');
            if (!Verbatim(data))
                return false;
            Ascii("?>\n");
            return true;
        }
        return false;
    }

    bool Element(const QDomElement& element, int depth)
    {
        if (!element.namespaceURI().isNull())
            return false;
        const QString name = element.nodeName();
        if (!IsPlainName(name))
            return false;
        const QByteArray tag = name.toLatin1();
        if (!IsTextNode(element.previousSibling()))
            Indent(depth);
        m_out.push_back('<');
        m_out.append(tag.constData(), static_cast<std::size_t>(tag.size()));
        // In the order the serialiser walks them.
        const QDomNamedNodeMap attributes = element.attributes();
        for (int i = 0; i < attributes.length(); ++i) {
            const QDomAttr attribute = attributes.item(i).toAttr();
            if (!attribute.namespaceURI().isNull() || !IsPlainName(attribute.name()))
                return false;
            m_out.push_back(' ');
            Latin1(attribute.name());
            Ascii("=\"");
            if (!Escaped(attribute.value(), true))
                return false;
            m_out.push_back('"');
        }
        const QDomNode first = element.firstChild();
        if (first.isNull()) {
            Ascii("/>");
        } else {
            m_out.push_back('>');
            if (!first.isText() && m_indentation != -1)
                m_out.push_back('\n');
            for (QDomNode n = first; !n.isNull(); n = n.nextSibling())
                if (!Node(n, depth + 1))
                    return false;
            if (!element.lastChild().isText())
                Indent(depth);
            Ascii("</");
            m_out.append(tag.constData(), static_cast<std::size_t>(tag.size()));
            m_out.push_back('>');
        }
        if (!IsTextNode(element.nextSibling()) && m_indentation != -1)
            m_out.push_back('\n');
        return true;
    }

    std::string& m_out;
    int m_indentation;
};

std::wstring WriteFailure(const std::wstring& fileName, const QString& reason)
{
    return L"File " + platform::EscapedName(fileName) + L" can not be written (" + FromQString(reason) + L").";
}

std::wstring OpenForWriteFailure(const std::wstring& fileName, const QString& reason)
{
    return L"File " + platform::EscapedName(fileName) + L" can not be opened for write: " + FromQString(reason) + L".";
}

QString SystemWords(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The document is written to a partial file the save makes beside the name, which
// replaces whatever the name holds only once it is complete and flushed to disk
// (platform::WholeFileWriter): a regular file there gives it its permissions; a link,
// a pipe or a socket is replaced as it stands, never followed or opened, so that a
// name another user laid there takes none of the document and no save waits on a
// pipe. A folder or a device under the name is refused.
bool WriteReplacing(const QString& path, const QByteArray& bytes, const std::wstring& fileName, std::wstring& errorText)
{
    if (platform::WriteWholeFile(FromQString(path),
                                 std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))))
        return true;
    const int failure = errno;
    if (platform::LastCommitLeftFileInPlace())
        errorText = L"File " + platform::EscapedName(fileName) +
                    L" is in place, but its folder could not be opened to flush it: " +
                    FromQString(SystemWords(failure)) + L"; it may not be on disk.";
    else if (platform::LastCommitLostItsFile())
        errorText = WriteFailure(fileName, QStringLiteral("it was taken away or replaced by a file this save did not make"));
    else if (failure == EEXIST)
        errorText = WriteFailure(fileName, QStringLiteral("its partial file was replaced by a file this save did not make"));
    else if (failure == ENXIO)
        errorText = WriteFailure(fileName, QStringLiteral("it is a device, which a saved file never replaces"));
    else if (failure == ENOENT || failure == ENOTDIR || failure == EISDIR || failure == EACCES || failure == EPERM ||
             failure == EROFS)
        errorText = OpenForWriteFailure(fileName, SystemWords(failure));
    else
        errorText = WriteFailure(fileName, SystemWords(failure));
    return false;
}

} // namespace

bool SaveDomDocument(QDomDocument& document, const std::wstring& fileName, int indentation, std::wstring& errorText)
{
    if (document.isNull() || !document.hasChildNodes()) {
        errorText = L"File " + platform::EscapedName(fileName) + L" not written: the document is empty.";
        return false;
    }

    Declaration declaration(document);
    QByteArray bytes;
    std::string directBytes;
    DirectWriter direct(directBytes, indentation);
    const bool written = direct.Document(document);
    if (written)
        bytes = QByteArray(directBytes.data(), static_cast<qsizetype>(directBytes.size()));
    else
        bytes = Serialise(document, indentation);
    directBytes = std::string();

    // Texts the serialiser cannot express (control characters, for one) would give
    // a file that no longer loads; such a document is refused before any file is touched.
    ParseError parseError;
    if (!written && !CheckWellFormed(bytes, parseError)) {
        declaration.Undo();
        errorText = L"File " + platform::EscapedName(fileName) +
                    L" not written: the document would not read back (line " + std::to_wstring(parseError.line) +
                    L", column " + std::to_wstring(parseError.column) + L": " + FromQString(parseError.message) + L").";
        return false;
    }

    const bool saved = WriteDocumentBytes(fileName, bytes, errorText);
    if (!saved)
        declaration.Undo();
    return saved;
}

bool OpenToRead(QFile& file, const std::wstring& fileName, std::wstring& errorText)
{
    const auto refused = [&](const QString& cause) {
        errorText =
            L"File " + platform::EscapedName(fileName) + L" can not be opened for read: " + FromQString(cause) + L".";
        return false;
    };
    const int fd = platform::OpenRegularFile(file.fileName().toStdString(), O_RDONLY | O_CLOEXEC);
    // The open refuses what is no regular file with ENXIO, whose own words
    // ("No such device or address") would not say why.
    if (fd < 0)
        return refused(errno == ENXIO ? QStringLiteral("it is a pipe, device or socket")
                                      : QString::fromLocal8Bit(std::strerror(errno)));
    if (file.open(fd, QIODevice::ReadOnly | QIODevice::Text, QFileDevice::AutoCloseHandle))
        return true;
    ::close(fd);
    return refused(file.errorString());
}

std::wstring TooDeepText()
{
    return L"elements are nested deeper than " + std::to_wstring(kDeepestNesting) + L" levels";
}

bool WriteDocumentBytes(const std::wstring& fileName, const QByteArray& bytes, std::wstring& errorText)
{
    return WriteReplacing(ToQString(fileName), bytes, fileName, errorText);
}

bool LoadDomDocument(QDomDocument& document, const std::wstring& fileName, std::uint64_t mostBytes,
                     std::uint64_t longestValue, std::wstring& errorText, int& errorLine, int& errorColumn)
{
    QFile file(ToQString(fileName));
    if (!OpenToRead(file, fileName, errorText))
        return false;
    const bool limited = mostBytes != std::numeric_limits<std::uint64_t>::max();
    const Limits limits{mostBytes, longestValue, limited ? kMostTreeBytes : std::numeric_limits<std::uint64_t>::max()};
    // Only a regular file is opened, so its size is what a read would give; a
    // file that grows meanwhile is read on, up to one byte more than the limit.
    const auto tooLarge = [&](std::uint64_t size) {
        errorText = L"File " + platform::EscapedName(fileName) + L" is " + std::to_wstring(size) +
                    L" bytes, larger than the " + SizeText(mostBytes) + L" any file of its kind holds.";
        return false;
    };
    const std::uint64_t size = static_cast<std::uint64_t>(file.size());
    if (size > mostBytes)
        return tooLarge(size);
    // A buffer as large as the file and one byte more, never the limit's: a read
    // asks for all it may return before it reads.
    QByteArray bytes = size < static_cast<std::uint64_t>(std::numeric_limits<qsizetype>::max())
                                 ? file.read(static_cast<qint64>(size) + 1)
                                 : file.readAll();
    if (static_cast<std::uint64_t>(bytes.size()) > size && size < mostBytes)
        bytes += file.read(static_cast<qint64>(mostBytes - size));
    if (file.error() != QFileDevice::NoError) {
        errorText = L"File " + platform::EscapedName(fileName) + L" can not be read (" +
                    FromQString(file.errorString()) + L").";
        return false;
    }
    file.close();
    if (static_cast<std::uint64_t>(bytes.size()) > mostBytes)
        return tooLarge(static_cast<std::uint64_t>(bytes.size()));

    // Parsed aside first, so a file that fails leaves the document as it was.
    QDomDocument parsed;
    ParseError parseError;
    if (!Parse(parsed, bytes, limits, parseError)) {
        errorText = FromQString(parseError.message);
        errorLine = parseError.line;
        errorColumn = parseError.column;
        return false;
    }
    // A document that holds nothing yet takes the parsed tree as it stands; one
    // that has content is parsed into in place, so that every handle sharing it
    // sees the new content.
    if (document.isNull()) {
        document = parsed;
    } else {
        ParseError unused;
        if (!Parse(document, bytes, limits, unused))
            document = parsed;
    }
    errorText.clear();
    return true;
}

} // namespace Tovaline
