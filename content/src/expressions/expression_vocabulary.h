// The vocabulary of the text-expression language: constants, operators,
// functions, the string function, the time modifier and the declaration
// keywords, each row with its insert-menu category and label, its name, the
// template the insert menu puts into the editor and its identifier.
#pragma once

#include <platform/com.h>

#include <string>
#include <vector>

namespace dovrik {

// Result codes of the expression language.
constexpr HRESULT KQEXPR_E_ALREADY_CONNECTED = static_cast<HRESULT>(0xD62EA802);
constexpr HRESULT KQEXPR_E_INPUT_NOT_CONNECTED = static_cast<HRESULT>(0xD62EA803);
constexpr HRESULT KQEXPR_E_ALREADY_DEFINED = static_cast<HRESULT>(0xD62EA804);
constexpr HRESULT KQEXPR_E_ARGUMENT_COUNT = static_cast<HRESULT>(0xD62EA805);
constexpr HRESULT KQEXPR_E_OPERATOR_USAGE = static_cast<HRESULT>(0xD62EA806);
constexpr HRESULT KQEXPR_S_TIME_NOT_INVERTIBLE = static_cast<HRESULT>(0x562EA808);
constexpr HRESULT KQEXPR_E_UNDECLARED = static_cast<HRESULT>(0xD62EA809);

// The largest double, the language's answer to a division by zero.
constexpr double KQEXPR_DBL_MAX = 1.7976931348623157e308;
// The language's own E (not the full constant): saved projects depend on it.
constexpr double KQEXPR_E = 2.718281828;
constexpr double KQEXPR_PI = 3.141592653589793;

// Operator tokens as the lexer hands them to the grammar.
enum KQExpressionToken : int {
    KQTOKEN_ENDOFINPUT = 257,
    KQTOKEN_ENDOFLINE = 258,
    KQTOKEN_NUMBER = 259,
    KQTOKEN_INPUT = 260,
    KQTOKEN_IDENTIFIER = 261,
    KQTOKEN_STRING = 262,
    KQTOKEN_VAR = 263,
    KQTOKEN_FUNCTION = 264,
    KQTOKEN_STRINGFUNCTION = 265,
    KQTOKEN_CONSTANT = 266,
    KQTOKEN_PARAMMODIFIER = 267,
    KQTOKEN_OPERATOR_PLUS = 268,
    KQTOKEN_OPERATOR_MINUS = 269,
    KQTOKEN_OPERATOR_MULT = 270,
    KQTOKEN_OPERATOR_DIV = 271,
    KQTOKEN_OPERATOR_EQUALTO = 272,
    KQTOKEN_OPERATOR_NOTEQUAL = 273,
    KQTOKEN_OPERATOR_SMALLER = 274,
    KQTOKEN_OPERATOR_SMALLEROREQUAL = 275,
    KQTOKEN_OPERATOR_GREATER = 276,
    KQTOKEN_OPERATOR_GREATEROREQUAL = 277,
    KQTOKEN_OPERATOR_OR = 278,
    KQTOKEN_OPERATOR_AND = 279,
    KQTOKEN_OPERATOR_NOT = 280,
    KQTOKEN_OPERATOR_ASSIGNMENT = 281,
};

enum KQExpressionConstant : long {
    KQCONST_FALSE = 0,
    KQCONST_TRUE = 1,
    KQCONST_PI = 2,
    KQCONST_E = 3,
    KQCONST_FC = 4,
    KQCONST_T = 5,
    KQCONST_FR = 6,
    KQCONST_FX = 7,
    KQCONST_FY = 8,
};

enum KQExpressionOperator : long {
    KQOP_PLUS = 0,
    KQOP_MINUS = 1,
    KQOP_NEGATE = 2,
    KQOP_MULT = 3,
    KQOP_DIV = 4,
    KQOP_EQUALTO = 100,
    KQOP_NOTEQUAL = 101,
    KQOP_SMALLER = 102,
    KQOP_SMALLEROREQUAL = 103,
    KQOP_GREATER = 104,
    KQOP_GREATEROREQUAL = 105,
    KQOP_OR = 200,
    KQOP_AND = 201,
    KQOP_NOT = 202,
    KQOP_ASSIGNMENT = 300,
};

enum KQExpressionFunction : long {
    KQFUNC_SIN = 0,
    KQFUNC_COS = 1,
    KQFUNC_TAN = 2,
    KQFUNC_ASIN = 3,
    KQFUNC_ACOS = 4,
    KQFUNC_ATAN = 5,
    KQFUNC_LOG = 101,
    KQFUNC_EXP = 102,
    KQFUNC_SQRT = 103,
    KQFUNC_POW = 104,
    KQFUNC_ABS = 200,
    KQFUNC_FLOOR = 201,
    KQFUNC_CEIL = 202,
    KQFUNC_ROUND = 203,
    KQFUNC_FMOD = 204,
    KQFUNC_READONLY = 205,
    KQFUNC_MIN = 206,
    KQFUNC_MAX = 207,
    KQFUNC_COND = 300,
    KQFUNC_SECONDS_TO_FRAMES = 400,
    KQFUNC_RANDBOOL = 500,
    KQFUNC_RAND_0_1 = 501,
    KQFUNC_RAND = 502,
    KQFUNC_NOISE = 503,
};

constexpr long KQSTRFUNC_SMPTE_TO_FRAMES = 0;
constexpr long KQMODIFIER_AT_FRAME = 0;
constexpr long KQDECL_VAR = 0;
constexpr long KQDECL_SUB = 1;

struct KQExpressionVocabularyRow {
    const wchar_t* category;
    const wchar_t* label;
    const wchar_t* name;
    const wchar_t* templateText;
    long identifier;
    int token; // operators only
};

struct KQExpressionVocabularyTable {
    const KQExpressionVocabularyRow* rows;
    unsigned count;
};

// The six tables, in the order the insert menu walks them.
const KQExpressionVocabularyTable& KQExpressionConstants();
const KQExpressionVocabularyTable& KQExpressionOperators();
const KQExpressionVocabularyTable& KQExpressionFunctions();
const KQExpressionVocabularyTable& KQExpressionStringFunctions();
const KQExpressionVocabularyTable& KQExpressionModifiers();
const KQExpressionVocabularyTable& KQExpressionDeclarations();

// Name to row (the first row of that name) and identifier to row; names compare
// exactly. E_INVALIDARG when absent.
HRESULT KQExpressionLookupName(const KQExpressionVocabularyTable& table, const wchar_t* name,
                               const KQExpressionVocabularyRow** row);
// The narrow form converts from the current code page first.
HRESULT KQExpressionLookupName(const KQExpressionVocabularyTable& table, const char* name,
                               const KQExpressionVocabularyRow** row);
HRESULT KQExpressionLookupIdentifier(const KQExpressionVocabularyTable& table, long identifier,
                                     const KQExpressionVocabularyRow** row);

// Every name of the table with a blank before and after it (" sin  cos ").
HRESULT KQBuildKeywordList(const KQExpressionVocabularyRow* rows, unsigned count, std::wstring* text);
HRESULT KQBuildNameArray(const KQExpressionVocabularyRow* rows, unsigned count, std::vector<std::wstring>* names);

// True for the characters that make up operators: ! & * + - / < = > |
bool KQIsOperatorChar(wchar_t c);

} // namespace dovrik
