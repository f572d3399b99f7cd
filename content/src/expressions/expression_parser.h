// The text-expression parser: turns a text into an expression tree and a
// message text in which every problem carries its line and column.
#pragma once

#include "expressions/expression_tree.h"

#include <platform/com.h>

#include <string>

namespace dovrik {

// The longest text (after line ends are normalised) the parser takes.
constexpr std::size_t KQEXPRESSION_MAX_TEXT = 10240;

// S_OK with a referenced tree when the text is a valid expression; E_FAIL
// (tree null) when it is not; E_POINTER for a missing text or tree pointer;
// E_INVALIDARG (no messages) for a text that is too long. `messages`, when
// given, receives a new string with one message a line.
HRESULT KQParseTextExpression(const wchar_t* text, CKQExpressionTree** tree, BSTR* messages);

// Reads "[Line n , Column: m]" from the start of one message line.
HRESULT KQParseMessagePosition(const wchar_t* line, LONG* lineNumber, LONG* column);

// The text of a result code as the parser reports it ("Error: ..." or
// "Warning: ..." for the known codes).
std::wstring KQFormatExpressionMessage(HRESULT code, const wchar_t* name);

// Rewrites the grammar's symbol names of a message text into words.
void KQHumanizeParserMessage(std::wstring& text);

} // namespace dovrik
