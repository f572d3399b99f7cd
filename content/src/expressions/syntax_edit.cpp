/*
 * A plain text editor that colours its text as it changes. Each change to the document reaches
 * OnContentsChange, which widens it to whole lines for ColorRange; that splits the text into
 * tokens, finds words through Lookup and writes formats through Apply. Formatting and case
 * correction are document changes too, so m_busy is raised around them to keep the handler from
 * running on its own work. CKQExpressionEdit fills the keyword groups from the expression
 * vocabulary.
 */
#include "expressions/syntax_edit.h"

#include "expressions/expression_vocabulary.h"

#include <QFontDatabase>
#include <QKeyEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <cwchar>
#include <cwctype>

namespace dovrik {

namespace {

// A COLORREF holds red in its lowest byte: 0xFF0000 is pure blue and 0xC8 a dark red.
QColor colorOf(COLORREF c)
{
    return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF));
}

// Converts character by character, so the length stays the same; Lookup relies on this to use one
// offset in both lists.
std::wstring lowered(std::wstring text)
{
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

bool isWordStart(wchar_t c)
{
    return std::iswalpha(c) || c == L'_';
}

bool isWordChar(wchar_t c)
{
    return std::iswalnum(c) || c == L'_';
}

// 0x2029 is Unicode's paragraph separator, which Qt uses between text blocks.
bool isLineEnd(wchar_t c)
{
    return c == L'\n' || c == L'\r' || c == 0x2029;
}

} // namespace

CKQSyntaxEdit::CKQSyntaxEdit(QWidget* parent) : QPlainTextEdit(parent)
{
    m_groups[0].format = {0xFF0000, false};
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(10);
    setFont(font);
    // Tab stops every fifth of an inch.
    setTabStopDistance(fontMetrics().horizontalAdvance(QLatin1Char(' ')) * 4);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    connect(document(), &QTextDocument::contentsChange, this,
            [this](int position, int removed, int added) { OnContentsChange(position, removed, added); });
}

void CKQSyntaxEdit::SetCommentChars(wchar_t first, wchar_t second)
{
    m_commentFirst = first;
    m_commentSecond = second;
}

// The text is appended as it stands, and Lookup wants a space on both sides of a word. " sin cos "
// therefore works, while "sin" alone would never match. Text already shown keeps its colours until
// it is next coloured.
void CKQSyntaxEdit::AddKeywords(LONG group, const std::wstring& text)
{
    Group& g = m_groups[group];
    g.list += text;
    g.lower = lowered(g.list);
}

// The group's format is kept for words added later, and an unknown group is not created.
void CKQSyntaxEdit::ClearKeywords(LONG group)
{
    auto it = m_groups.find(group);
    if (it != m_groups.end()) {
        it->second.list.clear();
        it->second.lower.clear();
    }
}

void CKQSyntaxEdit::SetGroupFormat(LONG group, COLORREF color, bool underline)
{
    m_groups[group].format = {color, underline};
}

const CKQSyntaxEdit::Group* CKQSyntaxEdit::Lookup(const std::wstring& word, std::wstring* canonical) const
{
    // The surrounding spaces make it a whole-word search: " sin " is not found in " asin sinh ".
    // The first group that holds the word wins.
    const std::wstring key = L" " + (m_caseSensitive ? word : lowered(word)) + L" ";
    for (const auto& [number, group] : m_groups) {
        const std::wstring& list = m_caseSensitive ? group.list : group.lower;
        const std::size_t at = list.find(key);
        // Skips the leading space and takes the listed spelling. In " Sin Cos " the word "cos"
        // matches at 4, and the 3 characters from 5 give "Cos".
        if (at != std::wstring::npos) {
            *canonical = group.list.substr(at + 1, word.size());
            return &group;
        }
    }
    return nullptr;
}

void CKQSyntaxEdit::Apply(int start, int end, const KQSyntaxFormat& format)
{
    if (start >= end)
        return;
    QTextCursor cursor(document());
    cursor.setPosition(start);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    const QColor color = colorOf(format.color);
    // Nothing is written when the range already looks so.
    bool same = true;
    // A cursor reports the format of the character before it, so character p is read from position
    // p + 1.
    for (int p = start; p < end && same; ++p) {
        QTextCursor probe(document());
        probe.setPosition(p + 1);
        const QTextCharFormat current = probe.charFormat();
        same = current.foreground().color() == color &&
               (current.underlineStyle() == QTextCharFormat::WaveUnderline) == format.underline;
    }
    if (same)
        return;
    // Merging sets the text colour and underline alone, so the background put there by MarkLine
    // survives.
    QTextCharFormat change;
    change.setForeground(color);
    change.setUnderlineStyle(format.underline ? QTextCharFormat::WaveUnderline : QTextCharFormat::NoUnderline);
    cursor.mergeCharFormat(change);
}

// Tokens are read without regard to what precedes the range, so start should be the beginning of a
// line. Comments and strings stop at a line end, which is why colouring whole lines is enough.
// Out-of-range bounds are clamped, and an empty range does nothing.
void CKQSyntaxEdit::ColorRange(int start, int end)
{
    const std::wstring all = toPlainText().toStdWString();
    end = std::min<int>(end, static_cast<int>(all.size()));
    if (start < 0)
        start = 0;
    if (start >= end)
        return;
    const bool wasBusy = m_busy;
    m_busy = true;
    const KQSyntaxFormat plain{0, false};
    int last = start;
    int at = start;
    // Everything between the previous token and this one is made plain first. With last at 0 and a
    // number at 4 to 6, characters 0 to 3 turn plain, 4 and 5 take the number format, and last
    // becomes 6.
    auto token = [&](int from, int to, const KQSyntaxFormat& format) {
        Apply(last, from, plain);
        Apply(from, to, format);
        last = to;
    };
    while (at < end) {
        const wchar_t c = all[at];
        // Tested before operators, so a comment mark made of operator characters is not taken for
        // one. A second character of 0 means the first alone opens a comment.
        const bool comment =
            c == m_commentFirst && (m_commentSecond == 0 || (at + 1 < end && all[at + 1] == m_commentSecond));
        if (comment) {
            int stop = at;
            while (stop < end && !isLineEnd(all[stop]))
                ++stop;
            token(at, stop, m_comment);
            at = stop;
        } else if (m_quotes.find(c) != std::wstring::npos) {
            // An unclosed string ends with its line; a closing quote belongs to the string.
            int stop = at + 1;
            while (stop < end && all[stop] != c && !isLineEnd(all[stop]))
                ++stop;
            if (stop < end && all[stop] == c)
                ++stop;
            token(at, stop, m_string);
            at = stop;
        } else if (c >= L'0' && c <= L'9') {
            const std::wstring rest = all.substr(at, end - at);
            wchar_t* stopped = nullptr;
            // Lets the C library find the number's end: in "1.5e3+2" five characters are taken,
            // given a point as the locale's decimal sign. The minimum of 1 keeps the scan moving.
            std::wcstod(rest.c_str(), &stopped);
            const int length = std::max(1, static_cast<int>(stopped - rest.c_str()));
            token(at, at + length, m_number);
            at += length;
        } else if (isWordStart(c) || KQIsOperatorChar(c)) {
            // Adjacent operator characters form one word and are looked up together, without being
            // split into shorter operators.
            const bool identifier = isWordStart(c);
            int stop = at + 1;
            while (stop < end && (identifier ? isWordChar(all[stop]) : KQIsOperatorChar(all[stop])))
                ++stop;
            const std::wstring word = all.substr(at, stop - at);
            std::wstring canonical;
            const Group* group = Lookup(word, &canonical);
            // last stays behind, so the unknown word is made plain with the gap before the next
            // token or at the end.
            if (!group) {
                at = stop;
                continue;
            }
            // The replacement differs only in case and has the same length, so the offsets into
            // the copy of the text remain valid.
            if (!m_caseSensitive && m_autoCase && canonical != word) {
                QTextCursor cursor(document());
                cursor.setPosition(at);
                cursor.setPosition(stop, QTextCursor::KeepAnchor);
                cursor.insertText(QString::fromStdWString(canonical));
            }
            // Reached only by words found in a group, so the comment keyword must also stand in a
            // keyword list.
            if (!m_commentKeyword.empty() && lowered(word) == lowered(m_commentKeyword)) {
                // The keyword starts a comment: the rest of its line.
                int lineEnd = at;
                while (lineEnd < end && !isLineEnd(all[lineEnd]))
                    ++lineEnd;
                token(at, lineEnd, m_comment);
                at = lineEnd;
                continue;
            }
            token(at, stop, group->format);
            at = stop;
        } else {
            ++at;
        }
    }
    Apply(last, end, plain);
    m_busy = wasBusy;
}

void CKQSyntaxEdit::ColorAll()
{
    ColorRange(0, static_cast<int>(toPlainText().size()));
}

void CKQSyntaxEdit::SetText(const QString& text)
{
    setPlainText(text);
    ColorAll();
}

// Called for format changes as well as typing, hence the m_busy test. After a pure deletion added
// is 0 and the line holding the change is coloured.
void CKQSyntaxEdit::OnContentsChange(int position, int, int added)
{
    if (m_busy)
        return;
    // Whole lines from the change's start to its end are coloured anew.
    QTextBlock first = document()->findBlock(position);
    QTextBlock last = document()->findBlock(position + added);
    if (!first.isValid())
        return;
    if (!last.isValid())
        last = document()->lastBlock();
    // A block's length includes its separator, which is left out here.
    ColorRange(first.position(), last.position() + last.length() - 1);
}

// Lines count from 1 and columns from 0. The column is clamped to the line: 99 on a line of 5
// characters puts the caret at 5, its end. A bad line number returns before the earlier mark is
// cleared.
HRESULT CKQSyntaxEdit::MarkLine(int line, int column)
{
    if (line < 1 || line > document()->blockCount())
        return E_INVALIDARG;
    ClearLineMark();
    const bool wasBusy = m_busy;
    m_busy = true;
    const QTextBlock block = document()->findBlockByNumber(line - 1);
    QTextCursor cursor(block);
    cursor.setPosition(block.position() + block.length() - 1, QTextCursor::KeepAnchor);
    QTextCharFormat grey;
    grey.setBackground(colorOf(0xC8C8C8));
    cursor.mergeCharFormat(grey);
    m_busy = wasBusy;
    QTextCursor caret(block);
    caret.setPosition(block.position() + std::min(std::max(column, 0), block.length() - 1));
    setTextCursor(caret);
    ensureCursorVisible();
    return S_OK;
}

// The marked line is not remembered, so the whole document's background is set to white.
void CKQSyntaxEdit::ClearLineMark()
{
    const bool wasBusy = m_busy;
    m_busy = true;
    QTextCursor all(document());
    all.select(QTextCursor::Document);
    QTextCharFormat white;
    white.setBackground(Qt::white);
    all.mergeCharFormat(white);
    m_busy = wasBusy;
}

void CKQSyntaxEdit::keyPressEvent(QKeyEvent* event)
{
    // Tab is typed as a character, replacing a selection if there is one; with Control held it
    // goes to the base class.
    if (event->key() == Qt::Key_Tab && !(event->modifiers() & Qt::ControlModifier)) {
        textCursor().insertText(QStringLiteral("\t"));
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

// The group numbers are what later calls use to add words or change a format. Functions, string
// functions, modifiers and declarations share group 0, while operators and constants have groups 3
// and 4.
CKQExpressionEdit::CKQExpressionEdit(QWidget* parent) : CKQSyntaxEdit(parent)
{
    std::wstring words;
    KQBuildKeywordList(KQExpressionFunctions().rows, KQExpressionFunctions().count, &words);
    std::wstring more;
    KQBuildKeywordList(KQExpressionStringFunctions().rows, KQExpressionStringFunctions().count, &more);
    words += more;
    KQBuildKeywordList(KQExpressionModifiers().rows, KQExpressionModifiers().count, &more);
    words += more;
    KQBuildKeywordList(KQExpressionDeclarations().rows, KQExpressionDeclarations().count, &more);
    words += more;
    AddKeywords(0, words);
    SetGroupFormat(0, 0xFF0000, false);
    // Groups 1 and 2 get a purple format but no words here, so they colour nothing until
    // AddKeywords fills them; group 2 adds a wavy underline.
    SetGroupFormat(1, 0x800080, false);
    SetGroupFormat(2, 0x800080, true);
    KQBuildKeywordList(KQExpressionOperators().rows, KQExpressionOperators().count, &words);
    AddKeywords(3, words);
    SetGroupFormat(3, 0xFF0000, false);
    KQBuildKeywordList(KQExpressionConstants().rows, KQExpressionConstants().count, &words);
    AddKeywords(4, words);
    SetGroupFormat(4, 0xC8, false);
    SetStringFormat(0x404080, false);
    SetNumberFormat(0xC8, false);
}

} // namespace dovrik
