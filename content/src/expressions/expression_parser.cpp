/*
 * Turns expression text into tokens and wraps the grammar's parse in one call that returns a tree
 * and readable messages. KQParseTextExpression folds line ends, gives the text to a state of its
 * own, runs the parser, rewords the messages and takes its own reference on the tree before the
 * state is reset. Lexer and error reporting share that state: the lexer moves position and column,
 * and a report prints the column where the latest token began. KQParseMessagePosition reads the
 * printed position back, so the two formats must change together.
 */
#include "expressions/expression_parser.h"

#include "expressions/expression_parser_state.h"

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <new>
#include <vector>

namespace dovrik {

namespace {

// Plain ranges keep the answer independent of the locale; an accented letter cannot start or
// continue a word.
bool isAsciiLetter(wchar_t c)
{
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
}

bool isDigit(wchar_t c)
{
    return c >= L'0' && c <= L'9';
}

bool isSymbolChar(wchar_t c)
{
    return isAsciiLetter(c) || isDigit(c) || c == L'_';
}

// Cuts the text at 63 characters and always terminates it, so index n stays inside the 64-element
// array. Two longer names that agree in their first 63 characters become the same name.
void copyName(KQExpressionTokenValue* value, const std::wstring& text)
{
    const std::size_t n = std::min(text.size(), KQEXPRESSION_MAX_NAME);
    text.copy(value->name, n);
    value->name[n] = L'\0';
}

// The grammar's names and the words that replace them in messages.
struct Description {
    const wchar_t* symbol;
    const wchar_t* text;
};

// The row order does not matter, because replaceSymbol accepts whole names only. Several symbols
// may share one text.
const Description kDescriptions[] = {
    {L"ENDOFINPUT", L"end of expression definition"},
    {L"NUMBER", L"numeric value"},
    {L"INPUT", L"input name"},
    {L"IDENTIFIER", L"identifier"},
    {L"STRING", L"text string"},
    {L"VAR", L"variable definition"},
    {L"FUNCTION", L"function keyword"},
    {L"STRINGFUNCTION", L"function keyword"},
    {L"CONSTANT", L"constant"},
    {L"PARAMMODIFIER", L"function keyword"},
    {L"OPERATOR_PLUS", L"addition operator (+)"},
    {L"OPERATOR_MINUS", L"substraction operator (-)"},
    {L"OPERATOR_MULT", L"multiplication operator (*)"},
    {L"OPERATOR_DIV", L"division operator (/)"},
    {L"OPERATOR_EQUALTO", L"equality operator (==)"},
    {L"OPERATOR_NOTEQUAL", L"'not-equal to' operator (!=)"},
    {L"OPERATOR_SMALLER", L"'smaller than' operator (<)"},
    {L"OPERATOR_SMALLEROREQUAL", L"'smaller or equal' operator (<=)"},
    {L"OPERATOR_GREATER", L"'greater than' operator (>)"},
    {L"OPERATOR_GREATEROREQUAL", L"'greater or equal' operator (>=)"},
    {L"OPERATOR_OR", L"'or' operator (||)"},
    {L"OPERATOR_AND", L"'and' operator (&&)"},
    {L"OPERATOR_NOT", L"'not' operator (!)"},
    {L"OPERATOR_ASSIGNMENT", L"assignment operator (=)"},
    {L"OPERATOR_UNARYMINUS", L"minus operator (-)"},
    {L"$undefined", L"undefined token"},
    {L"'\\n'", L"end of line"},
};

// Replaces `lead` + symbol by `lead` + description where the symbol stands
// whole (not the start of a longer name).
void replaceSymbol(std::wstring& text, const std::wstring& lead, const std::wstring& symbol,
                   const std::wstring& description)
{
    const std::wstring pattern = lead + symbol;
    // The whole-name test lets one symbol be the start of another: the row OPERATOR_SMALLER finds
    // a match in "unexpected OPERATOR_SMALLEROREQUAL", sees the O that follows and leaves it for
    // the longer row.
    for (std::size_t at = 0; (at = text.find(pattern, at)) != std::wstring::npos;) {
        const std::size_t end = at + pattern.size();
        if (end < text.size() && isSymbolChar(text[end])) {
            at = end;
            continue;
        }
        text.replace(at + lead.size(), symbol.size(), description);
        at += lead.size() + description.size();
    }
}

// Resumes behind the inserted text, so a replacement that contains the searched text is not
// replaced again. The searched text must not be empty, or the loop would never reach the end.
void replaceAll(std::wstring& text, const std::wstring& from, const std::wstring& to)
{
    for (std::size_t at = 0; (at = text.find(from, at)) != std::wstring::npos; at += to.size())
        text.replace(at, from.size(), to);
}

} // namespace

// ---- state ----------------------------------------------------------------

void KQExpressionParserState::Reset()
{
    if (tree) {
        tree->Release();
        tree = nullptr;
    }
    // The node list gives up only its own references. Nodes that are linked into a tree which
    // somebody else still holds stay alive through that tree.
    for (CKQExpressionTreeBaseNode* node : nodes)
        node->Release();
    nodes.clear();
    input.clear();
    position = 0;
    closed = false;
    line = 1;
    column = 1;
    tokenColumn = 1;
    errorSeen = false;
}

CKQExpressionTree* KQExpressionParserState::Tree()
{
    if (!tree)
        tree = new (std::nothrow) CKQExpressionTree();
    return tree;
}

void KQExpressionParserReset(KQExpressionParserState* state)
{
    state->Reset();
}

HRESULT KQExpressionSetInput(KQExpressionParserState* state, const std::wstring& text)
{
    // Checked before anything is stored, so a rejected text leaves the state as it was.
    if (text.size() > KQEXPRESSION_MAX_TEXT)
        return E_INVALIDARG;
    state->input = text;
    state->position = 0;
    state->closed = false;
    state->line = 1;
    state->column = 1;
    return S_OK;
}

void KQExpressionReportError(KQExpressionParserState* state, const std::wstring& message)
{
    // Puts each message on a line of its own, adding the break only where the previous message did
    // not end with one.
    if (!state->messages.empty() && state->messages.back() != L'\n')
        state->messages += L'\n';
    wchar_t position[64];
    // KQParseMessagePosition matches this text literally, including the blank before the comma.
    std::swprintf(position, 64, L"[Line %d , Column: %d] ", state->line, state->tokenColumn);
    state->messages += position;
    state->messages += message;
}

// ---- lexer ----------------------------------------------------------------

int KQExpressionLex(KQExpressionTokenValue* value, KQExpressionParserState* state)
{
    *value = KQExpressionTokenValue{};
    // The end is reported once as KQTOKEN_ENDOFINPUT; each later call returns 0.
    if (state->closed)
        return 0;
    const std::wstring& in = state->input;
    std::size_t& at = state->position;
    // Moves the shared state through the reference `at`. A tab counts as one column like any other
    // character, and the line counter is left alone.
    auto consume = [&]() {
        ++at;
        ++state->column;
    };
    while (at < in.size() && (in[at] == L' ' || in[at] == L'\t'))
        consume();
    // A comment is recognised only where a token would start.
    if (at + 1 < in.size() && in[at] == L'/' && in[at + 1] == L'/') {
        // Stops in front of the line end, so a commented line still yields its end-of-line token.
        while (at < in.size() && in[at] != L'\n')
            consume();
    }
    // Set after blanks and comments are skipped, so an error points at the token itself: in "
    // foo" on the first line the column is 3.
    state->tokenColumn = state->column;
    if (at >= in.size()) {
        state->closed = true;
        return KQTOKEN_ENDOFINPUT;
    }
    const wchar_t c = in[at];
    if (c == L'\n') {
        consume();
        return KQTOKEN_ENDOFLINE;
    }
    if (c == L'.' || isDigit(c)) {
        const std::size_t start = at;
        // Takes every dot and digit in one go: "1.2.3" is one token with the value 1.2. Exponents
        // are not part of it, so "1e5" gives the number 1 and then the word e5.
        while (at < in.size() && (in[at] == L'.' || isDigit(in[at])))
            consume();
        if (at - start > KQEXPRESSION_TOKEN_BUFFER)
            return 0;
        // What "%lf" reads from the run: its longest valid prefix.
        const std::wstring run = in.substr(start, at - start);
        wchar_t* end = nullptr;
        const double number = std::wcstod(run.c_str(), &end);
        // A run of dots alone has no valid prefix and counts as 0.
        value->number = end == run.c_str() ? 0.0 : number;
        return KQTOKEN_NUMBER;
    }
    if (isAsciiLetter(c)) {
        const std::size_t start = at;
        while (at < in.size() && isSymbolChar(in[at]))
            consume();
        if (at - start > KQEXPRESSION_TOKEN_BUFFER)
            return 0;
        const std::wstring word = in.substr(start, at - start);
        const KQExpressionVocabularyRow* row = nullptr;
        // The tables are asked in a fixed order and the first hit decides the token. Only a word
        // found in none of them can become an input name or an identifier.
        if (SUCCEEDED(KQExpressionLookupName(KQExpressionFunctions(), word.c_str(), &row))) {
            value->id = row->identifier;
            return KQTOKEN_FUNCTION;
        }
        if (SUCCEEDED(KQExpressionLookupName(KQExpressionModifiers(), word.c_str(), &row))) {
            value->id = row->identifier;
            return KQTOKEN_PARAMMODIFIER;
        }
        if (SUCCEEDED(KQExpressionLookupName(KQExpressionStringFunctions(), word.c_str(), &row))) {
            value->id = row->identifier;
            return KQTOKEN_STRINGFUNCTION;
        }
        if (SUCCEEDED(KQExpressionLookupName(KQExpressionConstants(), word.c_str(), &row))) {
            value->id = row->identifier;
            return KQTOKEN_CONSTANT;
        }
        if (SUCCEEDED(KQExpressionLookupName(KQExpressionDeclarations(), word.c_str(), &row))) {
            value->id = row->identifier;
            return KQTOKEN_VAR;
        }
        copyName(value, word);
        // Needs at least one digit after "Input" and nothing else: "Input12" is an input, while
        // "Input", "Input1a" and "input1" are identifiers.
        if (word.size() > 5 && word.compare(0, 5, L"Input") == 0 &&
            word.find_first_not_of(L"0123456789", 5) == std::wstring::npos)
            return KQTOKEN_INPUT;
        return KQTOKEN_IDENTIFIER;
    }
    if (KQIsOperatorChar(c)) {
        const std::size_t start = at;
        // The whole run is looked up as one operator and is never split into shorter ones, so two
        // neighbouring operators need a blank between them unless the table has the pair.
        while (at < in.size() && KQIsOperatorChar(in[at]))
            consume();
        if (at - start > KQEXPRESSION_TOKEN_BUFFER)
            return 0;
        const std::wstring run = in.substr(start, at - start);
        const KQExpressionVocabularyRow* row = nullptr;
        if (FAILED(KQExpressionLookupName(KQExpressionOperators(), run.c_str(), &row)))
            return 0;
        value->id = row->identifier;
        // Here the row supplies the token as well as the identifier, whereas the word tables each
        // have one token for all their rows.
        return row->token;
    }
    if (c == L'"') {
        consume();
        const std::size_t start = at;
        // There are no escapes: the next quote ends the string, and a line end or the end of the
        // text before it makes the token unreadable. Up to 1024 characters are read, of which
        // copyName keeps 63.
        while (at < in.size() && in[at] != L'"' && in[at] != L'\n') {
            if (at - start >= KQEXPRESSION_TOKEN_BUFFER - 1)
                return 0;
            consume();
        }
        if (at >= in.size() || in[at] != L'"')
            return 0;
        copyName(value, in.substr(start, at - start));
        consume();
        return KQTOKEN_STRING;
    }
    // A character that starts nothing else, such as a parenthesis or a comma, is its own token.
    // Consuming it guarantees that the next call moves on.
    consume();
    return static_cast<int>(c);
}

// ---- messages -------------------------------------------------------------

std::wstring KQFormatExpressionMessage(HRESULT code, const wchar_t* name)
{
    const wchar_t* format = nullptr;
    // The cast lets codes with the top bit set be written as plain hexadecimal labels.
    switch (static_cast<ULONG>(code)) {
    case 0xD62EA804: format = L"'%ls' is already defined."; break;
    case 0xD62EA805: format = L"Invalid number of arguments for function '%ls'."; break;
    case 0xD62EA806: format = L"Invalid usage of operator '%ls'."; break;
    case 0x562EA808:
        format = L"This expression modifies the time in a way that cannot be reversed, so caches will not be sliced.";
        break;
    case 0xD62EA809: format = L"Undeclared identifier '%ls'."; break;
    case 0x80070057: format = L"Invalid argument passed to '%ls'."; break;
    default: break;
    }
    std::wstring text;
    std::vector<wchar_t> buffer(2 * KQEXPRESSION_MAX_NAME + 256);
    const wchar_t* shown = name ? name : L"";
    // An unknown success code gives an empty text; an unknown failure shows its number and gets no
    // "Error: " in front.
    if (!format) {
        if (SUCCEEDED(code))
            return text;
        std::swprintf(buffer.data(), buffer.size(), L"Unexpected error with '%ls' (Error code: 0x%08X)", shown,
                      static_cast<unsigned>(code));
        return buffer.data();
    }
    // The time warning has no place for the name; the surplus argument is then ignored. The
    // severity bit of the code picks the prefix.
    std::swprintf(buffer.data(), buffer.size(), format, shown);
    text = FAILED(code) ? L"Error: " : L"Warning: ";
    return text + buffer.data();
}

void KQHumanizeParserMessage(std::wstring& text)
{
    // Symbols are replaced only behind these two lead words, so the same word elsewhere in a
    // message stays. "parse error, unexpected NUMBER, expecting INPUT" ends up as "Error:
    // Unexpected numeric value, expecting input name".
    for (const Description& d : kDescriptions) {
        replaceSymbol(text, L"unexpected ", d.symbol, d.text);
        replaceSymbol(text, L"expecting ", d.symbol, d.text);
    }
    replaceAll(text, L"parse error, ", L"Error: ");
    // Must follow the replacement above, which creates the "Error: " it searches for.
    replaceAll(text, L"Error: unexpected", L"Error: Unexpected");
}

// ---- entry points ---------------------------------------------------------

HRESULT KQParseTextExpression(const wchar_t* text, CKQExpressionTree** tree, BSTR* messages)
{
    if (messages)
        *messages = nullptr;
    if (!text || !tree)
        return E_POINTER;
    *tree = nullptr;
    // The added line end closes the last line for the grammar. It is added before the pairs are
    // folded, so a lone carriage return at the very end disappears too.
    std::wstring normal(text);
    normal += L'\n';
    replaceAll(normal, L"\r\n", L"\n");
    // One left-to-right pass: three line ends in a row leave two.
    std::wstring folded;
    folded.reserve(normal.size());
    for (std::size_t i = 0; i < normal.size(); ++i) {
        folded += normal[i];
        if (normal[i] == L'\n' && i + 1 < normal.size() && normal[i + 1] == L'\n')
            ++i;
    }
    KQExpressionParserState state;
    // The length limit applies to the folded text, not to the text as it was passed in.
    if (FAILED(KQExpressionSetInput(&state, folded)))
        return E_INVALIDARG;
    const int result = KQExpressionParse(&state);
    KQHumanizeParserMessage(state.messages);
    HRESULT hr = E_FAIL;
    // Both tests are needed: a parse can end without a syntax error and still have no tree.
    if (result == 0 && state.tree) {
        // The caller's own reference; the one held by the state goes in Reset below.
        state.tree->AddRef();
        *tree = state.tree;
        state.messages.insert(0, L"Expression is valid.\n");
        hr = S_OK;
    }
    if (messages) {
        *messages = SysAllocString(state.messages.c_str());
        // A caller that asked for messages gets either both results or none, so the tree is given
        // back here. An invalid expression keeps E_FAIL.
        if (!*messages && hr == S_OK) {
            (*tree)->Release();
            *tree = nullptr;
            hr = E_OUTOFMEMORY;
        }
    }
    state.Reset();
    return hr;
}

HRESULT KQParseMessagePosition(const wchar_t* line, LONG* lineNumber, LONG* column)
{
    if (!line || !lineNumber || !column)
        return E_POINTER;
    const std::wstring text(line);
    // Nine digits at most keep the value inside a LONG (999999999). A tenth digit stays unread, so
    // an overlong line number fails at the comparison that follows.
    auto readNumber = [&](std::size_t& at, LONG* out) {
        const std::size_t start = at;
        long long value = 0;
        while (at < text.size() && isDigit(text[at]) && at - start < 9)
            value = value * 10 + (text[at++] - L'0');
        if (at == start)
            return false;
        *out = static_cast<LONG>(value);
        return true;
    };
    static const std::wstring head = L"[Line ";
    static const std::wstring middle = L" , Column: ";
    if (text.compare(0, head.size(), head) != 0)
        return E_FAIL;
    std::size_t at = head.size();
    LONG l = 0;
    LONG c = 0;
    if (!readNumber(at, &l) || text.compare(at, middle.size(), middle) != 0)
        return E_FAIL;
    at += middle.size();
    if (!readNumber(at, &c))
        return E_FAIL;
    *lineNumber = l;
    *column = c;
    return S_OK;
}

} // namespace dovrik
