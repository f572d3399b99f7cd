// Reading and writing whole documents. The product's files are kept for years, so
// a save never leaves a file that looks saved but is not: the text is built and
// checked in memory first, and the target is replaced only by a complete copy.
#include "private_dom.h"

#include <QByteArray>
#include <QDomProcessingInstruction>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringConverter>
#include <QTextStream>
#include <QXmlStreamReader>
#include <QtGlobal>

namespace Tovaline {
namespace {

const QString kDeclarationTarget = QStringLiteral("xml");
const QString kDeclarationData = QStringLiteral("version='1.0' encoding='UTF-8'");

struct ParseError {
    QString message;
    int line = 0;
    int column = 0;
};

// The one parser configuration of the library: no namespace processing, blank
// text between elements dropped.
bool Parse(QDomDocument& document, const QByteArray& bytes, ParseError& error)
{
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

std::wstring WriteFailure(const std::wstring& fileName, const QString& reason)
{
    return L"File " + fileName + L" can not be written (" + FromQString(reason) + L").";
}

std::wstring OpenForWriteFailure(const std::wstring& fileName)
{
    return L"File " + fileName + L" can not be opened for write.";
}

// Devices and pipes cannot be replaced by a renamed copy; they are written in place.
bool WriteInPlace(const QString& path, const QByteArray& bytes, const std::wstring& fileName, std::wstring& errorText)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        errorText = OpenForWriteFailure(fileName);
        return false;
    }
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        errorText = WriteFailure(fileName, file.errorString());
        return false;
    }
    file.close();
    if (file.error() != QFileDevice::NoError) {
        errorText = WriteFailure(fileName, file.errorString());
        return false;
    }
    return true;
}

// A regular file (or a new one) is written to a temporary file beside it that
// replaces the target only once it is complete and flushed to disk.
bool WriteReplacing(const QString& path, const QByteArray& bytes, const std::wstring& fileName, std::wstring& errorText)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        errorText = OpenForWriteFailure(fileName);
        return false;
    }
    if (file.write(bytes) != bytes.size()) {
        errorText = WriteFailure(fileName, file.errorString());
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        errorText = WriteFailure(fileName, file.errorString());
        return false;
    }
    return true;
}

} // namespace

bool SaveDomDocument(QDomDocument& document, const std::wstring& fileName, int indentation, std::wstring& errorText)
{
    if (document.isNull() || !document.hasChildNodes()) {
        errorText = L"File " + fileName + L" not written: the document is empty.";
        return false;
    }

    Declaration declaration(document);
    const QByteArray bytes = Serialise(document, indentation);

    // Texts the serialiser cannot express (control characters, for one) would give
    // a file that no longer loads; such a document is refused before any file is touched.
    ParseError parseError;
    if (!CheckWellFormed(bytes, parseError)) {
        declaration.Undo();
        errorText = L"File " + fileName + L" not written: the document would not read back (line " +
                    std::to_wstring(parseError.line) + L", column " + std::to_wstring(parseError.column) + L": " +
                    FromQString(parseError.message) + L").";
        return false;
    }

    const QString path = ToQString(fileName);
    const QFileInfo info(path);
    const bool written = info.exists() && !info.isFile() && !info.isDir()
                             ? WriteInPlace(path, bytes, fileName, errorText)
                             : WriteReplacing(path, bytes, fileName, errorText);
    if (!written)
        declaration.Undo();
    return written;
}

bool LoadDomDocument(QDomDocument& document, const std::wstring& fileName, std::wstring& errorText, int& errorLine,
                     int& errorColumn)
{
    QFile file(ToQString(fileName));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        errorText = L"File " + fileName + L" can not be opened for read.";
        return false;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        errorText = L"File " + fileName + L" can not be read (" + FromQString(file.errorString()) + L").";
        return false;
    }
    file.close();

    // Parsed aside first, so a file that fails leaves the document as it was.
    QDomDocument parsed;
    ParseError parseError;
    if (!Parse(parsed, bytes, parseError)) {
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
        if (!Parse(document, bytes, unused))
            document = parsed;
    }
    errorText.clear();
    return true;
}

} // namespace Tovaline
