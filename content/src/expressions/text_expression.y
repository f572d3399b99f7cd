/* The grammar of text expressions: optional blank lines, declaration lines
   ("var a = 1;"), then one expression line. Built with bison as a pure parser
   whose state travels in the call. */

%define api.pure full
%define api.prefix {KQExpr}
%define parse.error custom
%define api.value.type {dovrik::KQExpressionTokenValue}
%param {dovrik::KQExpressionParserState* state}

%code requires {
#include "expressions/expression_parser_state.h"
}

%code {
#include "expressions/expression_parser.h"

#include <cstring>
#include <new>
#include <string>

namespace {

using namespace dovrik;

int KQExprlex(KQEXPRSTYPE* value, KQExpressionParserState* state)
{
    return KQExpressionLex(value, state);
}

void KQExprerror(KQExpressionParserState* state, const char* message)
{
    // Bison's own message for a stack that cannot grow any more.
    if (std::strcmp(message, "memory exhausted") == 0)
        KQExpressionReportError(state, L"parser stack overflow");
    else
        KQExpressionReportError(state, std::wstring(message, message + std::strlen(message)));
}

void report(KQExpressionParserState* state, HRESULT code, const wchar_t* name)
{
    KQExpressionReportError(state, KQFormatExpressionMessage(code, name));
}

void nextLine(KQExpressionParserState* state)
{
    ++state->line;
    state->column = 1;
}

const wchar_t* functionName(long id)
{
    const KQExpressionVocabularyRow* row = nullptr;
    return SUCCEEDED(KQExpressionLookupIdentifier(KQExpressionFunctions(), id, &row)) ? row->name : L"";
}

CKQExpressionTreeBaseNode* makeOperator(KQExpressionParserState* state, long op, CKQExpressionTreeBaseNode* a,
                                        CKQExpressionTreeBaseNode* b)
{
    auto* node = state->Track(new (std::nothrow) CKQExpressionTreeOperator(op));
    if (!node)
        return nullptr;
    node->AddArgument(a);
    if (b)
        node->AddArgument(b);
    return node->HasValidArgs() ? node : nullptr;
}

CKQExpressionTreeBaseNode* makeFunction(KQExpressionParserState* state, long id, CKQExpressionTreeBaseNode* a,
                                        CKQExpressionTreeBaseNode* b, CKQExpressionTreeBaseNode* c)
{
    auto* node = state->Track(new (std::nothrow) CKQExpressionTreeFunctionNode(id));
    if (!node)
        return nullptr;
    for (CKQExpressionTreeBaseNode* arg : {a, b, c})
        if (arg)
            node->AddArgument(arg);
    if (!node->HasValidArgs()) {
        report(state, KQEXPR_E_ARGUMENT_COUNT, functionName(id));
        return nullptr;
    }
    return node;
}

// A time modifier; a warning is reported and kept, an error fails.
CKQExpressionTreeBaseNode* makeModifier(KQExpressionParserState* state, long id, bool named,
                                        CKQExpressionTreeBaseNode* expression, CKQExpressionTreeBaseNode* time)
{
    auto* node = state->Track(new (std::nothrow) CKQExpressionTreeParamModifierNode(id, named));
    if (!node || !expression || !time)
        return nullptr;
    const HRESULT hr = node->SetArguments(expression, time);
    if (hr != S_OK)
        report(state, hr, L"");
    return FAILED(hr) ? nullptr : node;
}

template <class Node, class... Args> CKQExpressionTreeBaseNode* make(KQExpressionParserState* state, Args... args)
{
    return state->Track(new (std::nothrow) Node(args...));
}

} // namespace
}

%token ENDOFINPUT 257
%token ENDOFLINE 258
%token NUMBER 259
%token INPUT 260
%token IDENTIFIER 261
%token STRING 262
%token VAR 263
%token FUNCTION 264
%token STRINGFUNCTION 265
%token CONSTANT 266
%token PARAMMODIFIER 267
%token OPERATOR_PLUS 268
%token OPERATOR_MINUS 269
%token OPERATOR_MULT 270
%token OPERATOR_DIV 271
%token OPERATOR_EQUALTO 272
%token OPERATOR_NOTEQUAL 273
%token OPERATOR_SMALLER 274
%token OPERATOR_SMALLEROREQUAL 275
%token OPERATOR_GREATER 276
%token OPERATOR_GREATEROREQUAL 277
%token OPERATOR_OR 278
%token OPERATOR_AND 279
%token OPERATOR_NOT 280
%token OPERATOR_ASSIGNMENT 281
%token OPERATOR_UNARYMINUS 282

%left OPERATOR_OR
%left OPERATOR_AND
%left OPERATOR_EQUALTO OPERATOR_NOTEQUAL
%left OPERATOR_SMALLER OPERATOR_SMALLEROREQUAL OPERATOR_GREATER OPERATOR_GREATEROREQUAL
%left OPERATOR_PLUS OPERATOR_MINUS
%left OPERATOR_MULT OPERATOR_DIV
%precedence OPERATOR_UNARYMINUS OPERATOR_NOT

%start tree

%%

tree: exprline ENDOFINPUT { if (state->errorSeen) YYABORT; YYACCEPT; }
    | newlines exprline ENDOFINPUT { if (state->errorSeen) YYABORT; YYACCEPT; }
    | varlines exprline ENDOFINPUT { if (state->errorSeen) YYABORT; YYACCEPT; }
    | newlines varlines exprline ENDOFINPUT { if (state->errorSeen) YYABORT; YYACCEPT; }
    ;

exprline: exp newlines {
            CKQExpressionTree* tree = state->Tree();
            if (!tree || !$1.node || FAILED(tree->SetRoot($1.node)))
                YYERROR;
            nextLine(state);
        }
    | error newlines { nextLine(state); state->errorSeen = true; yyerrok; }
    ;

newlines: ENDOFLINE
    | newlines ENDOFLINE { nextLine(state); }
    ;

varlines: varline
    | varlines varline
    ;

varline: variabledef newlines {
            CKQExpressionTree* tree = state->Tree();
            auto* variable = static_cast<CKQExpressionTreeVariableNode*>($1.node);
            if (tree && variable && tree->AddVariable(variable) == KQEXPR_E_ALREADY_DEFINED) {
                report(state, KQEXPR_E_ALREADY_DEFINED, variable->GetName().c_str());
                state->errorSeen = true;
            }
            nextLine(state);
        }
    | error ';' newlines { nextLine(state); state->errorSeen = true; yyerrok; }
    ;

exp: NUMBER { $$.node = make<CKQExpressionTreeNumericConstantNode>(state, $1.number); if (!$$.node) YYERROR; }
    | IDENTIFIER {
            CKQExpressionTreeVariableNode* variable = nullptr;
            CKQExpressionTree* tree = state->Tree();
            if (!tree || FAILED(tree->FindVariable($1.name, &variable))) {
                report(state, KQEXPR_E_UNDECLARED, $1.name);
                YYERROR;
            }
            $$.node = variable;
        }
    | INPUT '(' exp ')' {
            CKQExpressionTreeBaseNode* input = make<CKQExpressionTreeInputNode>(state, static_cast<const wchar_t*>($1.name));
            $$.node = makeModifier(state, KQMODIFIER_AT_FRAME, false, input, $3.node);
            if (!$$.node) YYERROR;
        }
    | INPUT { $$.node = make<CKQExpressionTreeInputNode>(state, static_cast<const wchar_t*>($1.name)); if (!$$.node) YYERROR; }
    | PARAMMODIFIER '(' exp ',' exp ')' {
            $$.node = makeModifier(state, $1.id, true, $3.node, $5.node);
            if (!$$.node) YYERROR;
        }
    | CONSTANT { $$.node = make<CKQExpressionTreePredefinedConstantNode>(state, $1.id); if (!$$.node) YYERROR; }
    | FUNCTION '(' exp ')' { $$.node = makeFunction(state, $1.id, $3.node, nullptr, nullptr); if (!$$.node) YYERROR; }
    | FUNCTION '(' exp ',' exp ')' { $$.node = makeFunction(state, $1.id, $3.node, $5.node, nullptr); if (!$$.node) YYERROR; }
    | FUNCTION '(' exp ',' exp ',' exp ')' { $$.node = makeFunction(state, $1.id, $3.node, $5.node, $7.node); if (!$$.node) YYERROR; }
    | STRINGFUNCTION '(' STRING ')' {
            double frames = 0;
            const HRESULT hr = KQExpressionSmpteToFrames($3.name, &frames);
            if (FAILED(hr)) {
                report(state, E_FAIL, L"smpte_to_frames");
                YYERROR;
            }
            $$.node = make<CKQExpressionTreeStringFunctionNode>(state, $1.id, static_cast<const wchar_t*>($3.name));
            if (!$$.node) YYERROR;
        }
    | exp OPERATOR_PLUS exp { $$.node = makeOperator(state, $2.id, $1.node, $3.node); if (!$$.node) YYERROR; }
    | exp OPERATOR_MINUS exp { $$.node = makeOperator(state, $2.id, $1.node, $3.node); if (!$$.node) YYERROR; }
    | exp OPERATOR_MULT exp { $$.node = makeOperator(state, $2.id, $1.node, $3.node); if (!$$.node) YYERROR; }
    | exp OPERATOR_DIV exp { $$.node = makeOperator(state, $2.id, $1.node, $3.node); if (!$$.node) YYERROR; }
    | exp OPERATOR_EQUALTO exp { $$.node = makeOperator(state, $2.id, $1.node, $3.node); if (!$$.node) YYERROR; }
    | exp OPERATOR_NOTEQUAL exp { $$.node = makeOperator(state, $2.id, $1.node, $3.node); if (!$$.node) YYERROR; }
    | exp OPERATOR_SMALLER exp { $$.node = makeOperator(state, $2.id, $1.node, $3.node); if (!$$.node) YYERROR; }
    | exp OPERATOR_SMALLEROREQUAL exp { $$.node = makeOperator(state, $2.id, $1.node, $3.node); if (!$$.node) YYERROR; }
    | exp OPERATOR_GREATER exp { $$.node = makeOperator(state, $2.id, $1.node, $3.node); if (!$$.node) YYERROR; }
    | exp OPERATOR_GREATEROREQUAL exp { $$.node = makeOperator(state, $2.id, $1.node, $3.node); if (!$$.node) YYERROR; }
    | exp OPERATOR_OR exp { $$.node = makeOperator(state, $2.id, $1.node, $3.node); if (!$$.node) YYERROR; }
    | exp OPERATOR_AND exp { $$.node = makeOperator(state, $2.id, $1.node, $3.node); if (!$$.node) YYERROR; }
    | OPERATOR_MINUS exp %prec OPERATOR_UNARYMINUS { $$.node = makeOperator(state, KQOP_NEGATE, $2.node, nullptr); if (!$$.node) YYERROR; }
    | OPERATOR_NOT exp { $$.node = makeOperator(state, KQOP_NOT, $2.node, nullptr); if (!$$.node) YYERROR; }
    | '(' exp ')' {
            auto* node = state->Track(new (std::nothrow) CKQExpressionTreeParenthesis());
            if (!node) YYERROR;
            node->AddArgument($2.node);
            $$.node = node;
        }
    ;

variabledef: VAR IDENTIFIER OPERATOR_ASSIGNMENT exp ';' {
            auto* variable = state->Track(new (std::nothrow) CKQExpressionTreeVariableNode($1.id));
            if (!variable || !$4.node) YYERROR;
            variable->Define($2.name, $4.node);
            $$.node = variable;
        }
    ;

%%

namespace {

// The grammar's own names of its symbols, as the messages use them.
std::wstring symbolName(yysymbol_kind_t kind)
{
    if (kind == YYSYMBOL_YYEOF)
        return L"$";
    if (kind == YYSYMBOL_YYUNDEF)
        return L"$undefined.";
    const char* name = yysymbol_name(kind);
    return std::wstring(name, name + std::strlen(name));
}

} // namespace

static int yyreport_syntax_error(const yypcontext_t* context, dovrik::KQExpressionParserState* state)
{
    yysymbol_kind_t expected[YYNTOKENS];
    const int count = yypcontext_expected_tokens(context, expected, YYNTOKENS);
    if (count < 0)
        return count;
    if (count == 0) {
        dovrik::KQExpressionReportError(state, L"parse error");
        return 0;
    }
    std::wstring message = L"parse error, unexpected " + symbolName(yypcontext_token(context));
    if (count < 5) {
        for (int i = 0; i < count; ++i)
            message += (i ? L" or " : L", expecting ") + symbolName(expected[i]);
    }
    dovrik::KQExpressionReportError(state, message);
    return 0;
}

int dovrik::KQExpressionParse(KQExpressionParserState* state)
{
    return KQExprparse(state);
}
