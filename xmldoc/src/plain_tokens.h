// A reader of the plain XML the product writes (UTF-8, elements with plain names,
// attributes, text with the predefined entities and character references, CDATA
// and comments) that gives the tokens Qt's streaming reader gives for it, with the
// same texts and positions, far faster. It takes nothing it is not sure of: at the
// first construct outside that subset (a document type, an instruction, a name or
// character it does not check, a fault) it stops, and the caller continues with
// Qt's reader from there, which decides. Private to the library.
#pragma once

#include <QXmlStreamReader>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace Tovaline {

class PlainTokens {
public:
    using Type = QXmlStreamReader::TokenType;

    PlainTokens(const char* data, std::size_t size) : m_data(data), m_size(size) {}

    // The next token; false, with nothing consumed, when it is one this reader
    // leaves to Qt's.
    bool Read(Type& type);

    // What the token last read holds.
    std::wstring& Name() { return m_name; }
    std::wstring& Text()
    {
        if (m_textPending)
            SpellText();
        return m_text;
    }
    std::vector<std::pair<std::wstring, std::wstring>>& Attributes() { return m_attributes; }
    bool IsCData() const { return m_cdata; }
    // Whether the characters hold anything but space (as QString::trimmed sees it).
    bool HasNonSpace() const { return m_nonSpace; }
    int Line() const { return m_tokenLine; }
    int Column() const { return m_tokenColumn; }
    bool AtEnd() const { return m_ended; }
    // How many tokens have been read, as Qt's reader counts them.
    long Count() const { return m_count; }

private:
    bool Prolog(Type& type);
    bool Misc(Type& type);
    bool Content(Type& type);
    bool StartTag(std::size_t at, Type& type);
    bool EndTag(std::size_t at, Type& type);
    bool Comment(std::size_t at, Type& type);
    bool CData(std::size_t at, Type& type);
    bool CharData(std::size_t at, Type& type);
    // A name from at: its end, or npos when it is not a plain name.
    std::size_t NameEnd(std::size_t at) const;
    // Appends the character (or the reference) at i to out and moves i past it;
    // false at anything not checked here.
    bool Character(std::size_t& i, std::wstring& out);
    bool Reference(std::size_t& i, std::wstring& out);
    std::size_t SkipSpace(std::size_t at) const;
    // Moves the position to end, counting lines and UTF-16 columns as Qt does.
    void Advance(std::size_t end);
    void Emit(Type type, int extraColumns = 0);
    void SpellText();

    const char* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
    int m_line = 1;
    long m_units = 0;     // UTF-16 code units read
    long m_lineStart = 0; // units at the start of the current line
    bool m_started = false;
    bool m_rootSeen = false;
    bool m_ended = false;
    bool m_pendingEnd = false; // an empty element's end comes next
    std::vector<std::pair<std::size_t, std::size_t>> m_open; // names of the open elements
    long m_count = 0;

    std::wstring m_name;
    std::wstring m_text;
    // A text of plain ASCII is only marked where it lies, and spelt when asked
    // for: most texts between elements are blanks that nobody keeps.
    bool m_textPending = false;
    std::size_t m_textFrom = 0;
    std::size_t m_textTo = 0;
    std::vector<std::pair<std::wstring, std::wstring>> m_attributes;
    bool m_cdata = false;
    bool m_nonSpace = false;
    int m_tokenLine = 0;
    int m_tokenColumn = 0;
};

} // namespace Tovaline
