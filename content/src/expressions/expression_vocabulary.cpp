/*
 * Holds the words of the expression language in constant tables and answers questions about them.
 * Each accessor wraps one array with its length, and the lookups scan such a table from the top,
 * handing back a pointer to the row itself. The builders turn rows into one string or an array of
 * names. The rows are constant and live as long as the program, so row pointers stay valid.
 */
#include "expressions/expression_vocabulary.h"

#include <cwchar>

namespace dovrik {

namespace {

// Rows cannot be indexed by identifier: TRUE stands first with 1, FALSE second with 0. An
// ampersand marks the menu's access key but is also part of the category string, so rows meant for
// one submenu need the identical spelling.
const KQExpressionVocabularyRow kConstants[] = {
    {L"&Constants", L"&TRUE", L"TRUE", L"TRUE", KQCONST_TRUE, 0},
    {L"&Constants", L"&FALSE", L"FALSE", L"FALSE", KQCONST_FALSE, 0},
    {L"&Constants", L"&PI", L"PI", L"PI", KQCONST_PI, 0},
    {L"&Constants", L"&E", L"E", L"E", KQCONST_E, 0},
    {L"&Time", L"&Current Frame", L"Fc", L"Fc", KQCONST_FC, 0},
    {L"&Time", L"Current Time (&Seconds)", L"T", L"T", KQCONST_T, 0},
    {L"&Time", L"Frame &Rate", L"Fr", L"Fr", KQCONST_FR, 0},
    {L"&Constants", L"Frame Size in &X", L"Fx", L"Fx", KQCONST_FX, 0},
    {L"&Constants", L"Frame Size in &Y", L"Fy", L"Fy", KQCONST_FY, 0},
};

// Minus and Negation share the name "-" and the token KQTOKEN_OPERATOR_MINUS. Minus must stay
// first, since a search for "-" stops there and yields KQOP_MINUS; the Negation row is reached by
// its identifier.
const KQExpressionVocabularyRow kOperators[] = {
    {L"&Arithmetic", L"&Plus", L"+", L"<expr1> + <expr2>", KQOP_PLUS, KQTOKEN_OPERATOR_PLUS},
    {L"&Arithmetic", L"&Minus", L"-", L"<expr1> - <expr2>", KQOP_MINUS, KQTOKEN_OPERATOR_MINUS},
    {L"&Arithmetic", L"Negation", L"-", L"-<expr>", KQOP_NEGATE, KQTOKEN_OPERATOR_MINUS},
    {L"&Arithmetic", L"M&ultiply", L"*", L"<expr1> * <expr2>", KQOP_MULT, KQTOKEN_OPERATOR_MULT},
    {L"&Arithmetic", L"&Divide", L"/", L"<expr1> / <expr2>", KQOP_DIV, KQTOKEN_OPERATOR_DIV},
    {L"C&omparison", L"&Equal to", L"==", L"<expr1> == <expr2>", KQOP_EQUALTO, KQTOKEN_OPERATOR_EQUALTO},
    {L"C&omparison", L"&Less than", L"<", L"<expr1> < <expr2>", KQOP_SMALLER, KQTOKEN_OPERATOR_SMALLER},
    {L"C&omparison", L"Le&ss than or Equal", L"<=", L"<expr1> <= <expr2>", KQOP_SMALLEROREQUAL,
     KQTOKEN_OPERATOR_SMALLEROREQUAL},
    {L"C&omparison", L"&Greater than", L">", L"<expr1> > <expr2>", KQOP_GREATER, KQTOKEN_OPERATOR_GREATER},
    {L"C&omparison", L"G&reater than or Equal", L">=", L"<expr1> >= <expr2>", KQOP_GREATEROREQUAL,
     KQTOKEN_OPERATOR_GREATEROREQUAL},
    {L"C&omparison", L"&Not Equal to", L"!=", L"<expr1> != <expr2>", KQOP_NOTEQUAL, KQTOKEN_OPERATOR_NOTEQUAL},
    {L"&Logical", L"Or", L"||", L"<expr1> || <expr2>", KQOP_OR, KQTOKEN_OPERATOR_OR},
    {L"&Logical", L"And", L"&&", L"<expr1> && <expr2>", KQOP_AND, KQTOKEN_OPERATOR_AND},
    {L"&Logical", L"Not", L"!", L"!<expr>", KQOP_NOT, KQTOKEN_OPERATOR_NOT},
    {L"A&ssignment", L"Assignment", L"=", L"<var> = <expr>", KQOP_ASSIGNMENT, KQTOKEN_OPERATOR_ASSIGNMENT},
};

const KQExpressionVocabularyRow kFunctions[] = {
    {L"Trigono&metry", L"&Sine", L"sin", L"sin( <expr> )", KQFUNC_SIN, 0},
    {L"Trigono&metry", L"&Cosine", L"cos", L"cos( <expr> )", KQFUNC_COS, 0},
    {L"Trigono&metry", L"&Tangent", L"tan", L"tan( <expr> )", KQFUNC_TAN, 0},
    {L"Trigono&metry", L"&ArcSine", L"asin", L"asin( <expr> )", KQFUNC_ASIN, 0},
    {L"Trigono&metry", L"ArcC&osine", L"acos", L"acos( <expr> )", KQFUNC_ACOS, 0},
    {L"Trigono&metry", L"ArcTa&ngent", L"atan", L"atan( <expr> )", KQFUNC_ATAN, 0},
    {L"&Exponent", L"&Logarithm", L"log", L"log( <expr> )", KQFUNC_LOG, 0},
    {L"&Exponent", L"&Exponential", L"exp", L"exp( <expr> )", KQFUNC_EXP, 0},
    {L"&Exponent", L"&Power", L"pow", L"pow( <expr1>, <expr2> )", KQFUNC_POW, 0},
    {L"&Exponent", L"&Square Root", L"sqrt", L"sqrt( <expr> )", KQFUNC_SQRT, 0},
    {L"&Value", L"&Absolute", L"abs", L"abs( <expr> )", KQFUNC_ABS, 0},
    {L"&Value", L"&Floor", L"floor", L"floor( <expr> )", KQFUNC_FLOOR, 0},
    {L"&Value", L"&Ceiling", L"ceil", L"ceil( <expr> )", KQFUNC_CEIL, 0},
    {L"&Value", L"&Round", L"round", L"round( <expr> )", KQFUNC_ROUND, 0},
    {L"&Value", L"&Minimum", L"MIN", L"MIN( <expr1>, <expr2> )", KQFUNC_MIN, 0},
    {L"&Value", L"Ma&ximum", L"MAX", L"MAX( <expr1>, <expr2> )", KQFUNC_MAX, 0},
    {L"&Value", L"M&odulo", L"fmod", L"fmod( <expr1>, <expr2> )", KQFUNC_FMOD, 0},
    {L"&Value", L"Rea&d Only", L"readonly", L"readonly( <expr> )", KQFUNC_READONLY, 0},
    {L"Con&ditions", L"&Condition", L"cond", L"cond( <condition>, <expr-if-true>, <expr-if-false> )", KQFUNC_COND, 0},
    {L"&Time", L"&Convert from seconds to frames", L"seconds_to_frames", L"seconds_to_frames( <expr> )",
     KQFUNC_SECONDS_TO_FRAMES, 0},
    {L"&Random", L"&Random: 0 or 1", L"randBool", L"randBool( <seed> )", KQFUNC_RANDBOOL, 0},
    {L"&Random", L"R&andom: 0.0 to 1.0", L"rand_0_1", L"rand_0_1( <seed> )", KQFUNC_RAND_0_1, 0},
    {L"&Random", L"Random &Custom", L"RAND", L"RAND( <seed> , <min> , <max> )", KQFUNC_RAND, 0},
    {L"&Random", L"&Noise", L"noise", L"noise( <x>, <y>, <z> )", KQFUNC_NOISE, 0},
};

const KQExpressionVocabularyRow kStringFunctions[] = {
    {L"&Time", L"Convert from &SMPTE to frames", L"smpte_to_frames", L"smpte_to_frames( \"HH:MM:SS:FF\" )",
     KQSTRFUNC_SMPTE_TO_FRAMES, 0},
};

// The category "&Time" also occurs among the constants, functions and string functions, and the
// insert menu gathers them all in one submenu.
const KQExpressionVocabularyRow kModifiers[] = {
    {L"&Time", L"Time modifier", L"at_frame", L"at_frame( <expr-to-evaluate>, <time-expr> )", KQMODIFIER_AT_FRAME, 0},
};

const KQExpressionVocabularyRow kDeclarations[] = {
    {L"&Declarations", L"&Variable", L"var", L"var <name> = <expr>;", KQDECL_VAR, 0},
    {L"&Declarations", L"&Sub-Expression", L"sub", L"sub <name> = <expr>;", KQDECL_SUB, 0},
};

// Taking the array by reference lets the compiler deduce N, so the count follows when a row is
// added; for kConstants it is 9. The result only points at the array, which must therefore have
// static lifetime.
template <std::size_t N> KQExpressionVocabularyTable tableOf(const KQExpressionVocabularyRow (&rows)[N])
{
    return {rows, static_cast<unsigned>(N)};
}

} // namespace

const KQExpressionVocabularyTable& KQExpressionConstants()
{
    // Built on the first call and then shared, so it can be used even while other globals are
    // being initialized. The accessors below work alike.
    static const KQExpressionVocabularyTable table = tableOf(kConstants);
    return table;
}

const KQExpressionVocabularyTable& KQExpressionOperators()
{
    static const KQExpressionVocabularyTable table = tableOf(kOperators);
    return table;
}

const KQExpressionVocabularyTable& KQExpressionFunctions()
{
    static const KQExpressionVocabularyTable table = tableOf(kFunctions);
    return table;
}

const KQExpressionVocabularyTable& KQExpressionStringFunctions()
{
    static const KQExpressionVocabularyTable table = tableOf(kStringFunctions);
    return table;
}

const KQExpressionVocabularyTable& KQExpressionModifiers()
{
    static const KQExpressionVocabularyTable table = tableOf(kModifiers);
    return table;
}

const KQExpressionVocabularyTable& KQExpressionDeclarations()
{
    static const KQExpressionVocabularyTable table = tableOf(kDeclarations);
    return table;
}

// The result is cleared before the name is checked, so after a failed search the caller holds null
// and not a stale row.
HRESULT KQExpressionLookupName(const KQExpressionVocabularyTable& table, const wchar_t* name,
                               const KQExpressionVocabularyRow** row)
{
    if (!row)
        return E_POINTER;
    *row = nullptr;
    if (!name)
        return E_INVALIDARG;
    for (unsigned i = 0; i < table.count; ++i) {
        if (std::wcscmp(table.rows[i].name, name) == 0) {
            *row = &table.rows[i];
            return S_OK;
        }
    }
    return E_INVALIDARG;
}

HRESULT KQExpressionLookupName(const KQExpressionVocabularyTable& table, const char* name,
                               const KQExpressionVocabularyRow** row)
{
    if (!row)
        return E_POINTER;
    *row = nullptr;
    if (!name)
        return E_INVALIDARG;
    std::mbstate_t state{};
    const char* source = name;
    // With a null destination this only counts, leaving out the terminator: "sin" gives 3. Bytes
    // that are invalid in the current locale give -1, which is reported like an unknown name.
    const std::size_t length = std::mbsrtowcs(nullptr, &source, 0, &state);
    if (length == static_cast<std::size_t>(-1))
        return E_INVALIDARG;
    std::wstring wide(length, L'\0');
    // The second pass has to begin at the start of the text and in the initial shift state, as the
    // first did, or its result might not fit the measured length.
    source = name;
    state = std::mbstate_t{};
    std::mbsrtowcs(wide.data(), &source, length, &state);
    return KQExpressionLookupName(table, wide.c_str(), row);
}

// Identifiers are unique only within a table: 0 is FALSE, Plus or Sine depending on the table
// passed. In kFunctions, 104 finds "pow" by scanning, although that row stands before 103.
HRESULT KQExpressionLookupIdentifier(const KQExpressionVocabularyTable& table, long identifier,
                                     const KQExpressionVocabularyRow** row)
{
    if (!row)
        return E_POINTER;
    *row = nullptr;
    for (unsigned i = 0; i < table.count; ++i) {
        if (table.rows[i].identifier == identifier) {
            *row = &table.rows[i];
            return S_OK;
        }
    }
    return E_INVALIDARG;
}

// Because of the blanks, a search for " sin " hits the whole word and not the end of " asin ". Old
// text is discarded, and a count of 0 leaves it empty.
HRESULT KQBuildKeywordList(const KQExpressionVocabularyRow* rows, unsigned count, std::wstring* text)
{
    if (!rows || !text)
        return E_POINTER;
    text->clear();
    for (unsigned i = 0; i < count; ++i) {
        text->push_back(L' ');
        text->append(rows[i].name);
        text->push_back(L' ');
    }
    return S_OK;
}

// Entry i belongs to rows[i]. Duplicates are kept for that reason: the operators give "-" at both
// 1 and 2.
HRESULT KQBuildNameArray(const KQExpressionVocabularyRow* rows, unsigned count, std::vector<std::wstring>* names)
{
    if (!rows || !names)
        return E_POINTER;
    names->clear();
    for (unsigned i = 0; i < count; ++i)
        names->emplace_back(rows[i].name);
    return S_OK;
}

// Covers exactly the characters found in the names of kOperators, so an operator with a new
// character needs a case here too.
bool KQIsOperatorChar(wchar_t c)
{
    switch (c) {
    case L'!':
    case L'&':
    case L'*':
    case L'+':
    case L'-':
    case L'/':
    case L'<':
    case L'=':
    case L'>':
    case L'|': return true;
    default: return false;
    }
}

} // namespace dovrik
