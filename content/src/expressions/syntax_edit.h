// A plain-text editor that colours its text as it is edited: comments,
// quoted strings, numbers and the words of keyword groups each in their own
// colour and underline; it can also mark one line (a parse error's) in grey.
// CKQExpressionEdit loads the groups of the text-expression language.
#pragma once

#include <platform/com.h>
#include <platform/gdi_text.h>

#include <QPlainTextEdit>

#include <map>
#include <string>

namespace dovrik {

// Colours are COLORREF values, 0x00BBGGRR.
struct KQSyntaxFormat {
    COLORREF color = 0;
    bool underline = false;
};

class CKQSyntaxEdit : public QPlainTextEdit {
public:
    explicit CKQSyntaxEdit(QWidget* parent = nullptr);

    // A second character of 0 makes the first alone start a comment.
    void SetCommentChars(wchar_t first, wchar_t second);
    void SetCommentKeyword(const std::wstring& keyword) { m_commentKeyword = keyword; }
    void SetQuoteChars(const std::wstring& quotes) { m_quotes = quotes; }
    void SetCaseSensitive(bool sensitive) { m_caseSensitive = sensitive; }
    void SetAutoCase(bool autoCase) { m_autoCase = autoCase; }
    void SetCommentFormat(COLORREF color, bool underline) { m_comment = {color, underline}; }
    void SetNumberFormat(COLORREF color, bool underline) { m_number = {color, underline}; }
    void SetStringFormat(COLORREF color, bool underline) { m_string = {color, underline}; }

    // Callers wrap each word in blanks (" sin ").
    void AddKeywords(LONG group, const std::wstring& text);
    void ClearKeywords(LONG group);
    void SetGroupFormat(LONG group, COLORREF color, bool underline);

    // Colours the characters [start, end).
    void ColorRange(int start, int end);
    void ColorAll();
    // Greys line `line` (from 1) and puts the caret at its column `column`;
    // E_INVALIDARG when the text has fewer lines.
    HRESULT MarkLine(int line, int column);
    void ClearLineMark();

    // True while the editor changes formats itself (its change signals then
    // carry no edit).
    bool IsBusy() const { return m_busy; }
    // Sets the text and colours all of it.
    void SetText(const QString& text);

private:
    struct Group {
        std::wstring list;
        std::wstring lower;
        KQSyntaxFormat format;
    };
    // The group and canonical spelling of a word, or null.
    const Group* Lookup(const std::wstring& word, std::wstring* canonical) const;
    void Apply(int start, int end, const KQSyntaxFormat& format);
    void OnContentsChange(int position, int removed, int added);
    void keyPressEvent(QKeyEvent* event) override;

    bool m_caseSensitive = false;
    bool m_autoCase = true;
    wchar_t m_commentFirst = L'/';
    wchar_t m_commentSecond = L'/';
    std::wstring m_commentKeyword;
    std::wstring m_quotes = L"\"";
    std::map<LONG, Group> m_groups;
    KQSyntaxFormat m_comment{0x008000, false};
    KQSyntaxFormat m_number{0xFF00FF, false};
    KQSyntaxFormat m_string{0xFF00FF, false};
    bool m_busy = false;
};

// The editor of text expressions: functions, declarations and the time
// modifier (group 0), connected inputs (1), unconnected inputs (2,
// underlined), operators (3) and constants (4).
class CKQExpressionEdit : public CKQSyntaxEdit {
public:
    explicit CKQExpressionEdit(QWidget* parent = nullptr);
};

} // namespace dovrik
