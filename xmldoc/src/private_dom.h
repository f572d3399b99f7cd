// The implementation side of the DOM interfaces: handles over the Qt DOM and the
// conversions the shared operations need. Private to the library.
#pragma once

#include <tovalinelib/dom.h>

#include <QByteArray>
#include <QDomDocument>
#include <QDomElement>
#include <QDomNode>
#include <QDomNodeList>
#include <QDomText>
#include <QFile>
#include <QString>
#include <QXmlStreamReader>

#include <cstdint>
#include <string>
#include <string_view>

namespace Tovaline {

inline QString ToQString(const std::wstring& text)
{
    // Text of the basic plane before the surrogates copies straight across, as
    // the general conversion would give it; anything else takes that conversion.
    if (text.empty())
        return QString::fromStdWString(text);
    QString out(static_cast<qsizetype>(text.size()), Qt::Uninitialized);
    char16_t* to = reinterpret_cast<char16_t*>(out.data());
    for (const wchar_t c : text) {
        if (static_cast<std::uint32_t>(c) >= 0xD800)
            return QString::fromStdWString(text);
        *to++ = static_cast<char16_t>(c);
    }
    return out;
}
inline std::wstring FromQString(const QString& text)
{
    return text.toStdWString();
}

// New handles on Qt nodes. MakeNode picks the most specific wrapper (element, text,
// document or plain node), so a caller may cast a node handle to what it is.
boost::shared_ptr<QZDomNode> MakeNode(const QDomNode& node);
boost::shared_ptr<QZDomElement> MakeElement(const QDomElement& element);
boost::shared_ptr<QZDomText> MakeText(const QDomText& text);
boost::shared_ptr<QZDomDocument> MakeDocument(const QDomDocument& document);
boost::shared_ptr<QZDomNodeList> MakeNodeList(const QDomNodeList& list);

// The parser drops text made only of blanks, so such a value (a separator " ",
// say) is stored in a CDATA section, which reads back as the same text.
inline bool IsBlankValue(const std::wstring& value)
{
    return !value.empty() && value.find_first_not_of(L" \t\n\r") == std::wstring::npos;
}

// A value with characters XML 1.0 cannot hold (a control character, a byte of a
// name that is not UTF-8 text, U+FFFE, U+FFFF) is stored with each such
// character as U+FDD0 and two hex digits: U+00NN below 0x80, else the name byte
// NN (platform::FromNameBytes); a U+FDD0 of the value itself is stored twice.
// U+FDD0 is a noncharacter, which no name or text of the product holds, so every
// other value is stored as it is. StoredValue gives the stored form, and
// RestoreValue turns a stored form back into its value.
std::wstring StoredValue(const std::wstring& value);
void RestoreValue(std::wstring& text);

// Follows a text's stored form as it comes, in as many pieces as a reader gives
// it, for the one character no value holds: U+0000, stored as U+FDD0 "00", which
// every reader of a C string would cut the value at. A reader refuses such a text
// with NulText, naming its element.
class StoredNulWatch {
public:
    void Reset() { m_state = 0; }
    // Whether the stored form so far holds U+0000.
    bool Take(QStringView piece);
    bool Take(std::wstring_view piece);

private:
    bool TakeOne(char32_t c);
    // 0 outside a stored character; 1 past its mark; 2 past the mark and a "0";
    // 3 past the mark and another digit.
    int m_state = 0;
};
std::wstring NulText(const std::wstring& element);

// The text node that holds an element's value (its stored form) as the value
// readers read it back.
QDomText ValueText(QDomDocument& document, const std::wstring& value);

// The Qt node behind a handle made by this library; null for anything else.
const QDomNode* QtNodeOf(const QZDomNode* node);

// How deep the readers let elements nest: Qt's document parser takes time that
// grows with the square of the depth, and no file of the product nests anywhere
// near this deep. A deeper file is refused with the text below.
constexpr int kDeepestNesting = 256;
std::wstring TooDeepText();

// Opens `file` (its name set) for reading as the readers read it, line ends
// included; only a regular file is opened, since a pipe would hold the open up
// for good. A file that cannot be opened gets the reader's text naming
// `fileName` and the system's words for why.
bool OpenToRead(QFile& file, const std::wstring& fileName, std::wstring& errorText);

// Whether the reader stopped at a reference to an entity the file never
// declares; `entity`, when given, receives its name. The checking pass of a
// whole-document load names such a reference with its element.
bool IsUndeclaredEntityError(const QXmlStreamReader& reader, QString* entity);

// Whole-file reading and writing of a Qt document (document_file.cpp).
bool SaveDomDocument(QDomDocument& document, const std::wstring& fileName, int indentation, std::wstring& errorText);
// Puts a document's bytes under fileName, replaced only by a complete file of the
// save's own making: a link, pipe or socket there is replaced, never followed or
// opened; a folder or a device is refused.
bool WriteDocumentBytes(const std::wstring& fileName, const QByteArray& bytes, std::wstring& errorText);
// A file of more than mostBytes bytes, or with a value of more than longestValue
// bytes, is refused (QZDomDocument::LoadWithin).
bool LoadDomDocument(QDomDocument& document, const std::wstring& fileName, std::uint64_t mostBytes,
                     std::uint64_t longestValue, std::wstring& errorText, int& errorLine, int& errorColumn);

} // namespace Tovaline
