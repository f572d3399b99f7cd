// What one parse of a text expression works on: the lexer's reader and
// counters, the messages, and the tree and nodes made so far. Each parse has
// its own, so compilations on several threads cannot disturb one another.
#pragma once

#include "expressions/expression_tree.h"

#include <string>
#include <vector>

namespace dovrik {

// The most characters of a word, operator run, number or string the lexer reads.
constexpr std::size_t KQEXPRESSION_TOKEN_BUFFER = 1025;
// Names (inputs, identifiers, strings) keep at most 63 characters.
constexpr std::size_t KQEXPRESSION_MAX_NAME = 63;

struct KQExpressionTokenValue {
    double number;
    long id;
    wchar_t name[KQEXPRESSION_MAX_NAME + 1];
    CKQExpressionTreeBaseNode* node;
};

struct KQExpressionParserState {
    KQExpressionParserState() = default;
    KQExpressionParserState(const KQExpressionParserState&) = delete;
    KQExpressionParserState& operator=(const KQExpressionParserState&) = delete;
    ~KQExpressionParserState() { Reset(); }

    // Releases the tree and every node made, and starts again.
    void Reset();
    // The tree under construction, made on first need (null without memory).
    CKQExpressionTree* Tree();
    // The node list takes over the creation reference.
    template <class Node> Node* Track(Node* node)
    {
        if (node)
            nodes.push_back(node);
        return node;
    }

    std::wstring input;
    std::size_t position = 0;
    bool closed = false;
    int line = 1;
    int column = 1;
    int tokenColumn = 1;
    std::wstring messages;
    bool errorSeen = false;
    CKQExpressionTree* tree = nullptr;
    std::vector<CKQExpressionTreeBaseNode*> nodes;
};

// The lexer: the next token, its value set.
int KQExpressionLex(KQExpressionTokenValue* value, KQExpressionParserState* state);
// The table-driven parser: 0 valid, 1 invalid, 2 stack overflow.
int KQExpressionParse(KQExpressionParserState* state);
void KQExpressionParserReset(KQExpressionParserState* state);
// E_INVALIDARG for a text longer than the parser takes.
HRESULT KQExpressionSetInput(KQExpressionParserState* state, const std::wstring& text);
// Appends one message with the current line and the token's column.
void KQExpressionReportError(KQExpressionParserState* state, const std::wstring& message);

} // namespace dovrik
