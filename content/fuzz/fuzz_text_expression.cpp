// Feeds arbitrary text (one byte a character) to the text-expression
// compiler; whatever compiles must regenerate its text, copy itself and
// evaluate without an owner.
#include "expressions/expression_parser.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::wstring text;
    text.reserve(size);
    for (std::size_t i = 0; i < size; ++i)
        text.push_back(static_cast<wchar_t>(data[i]));
    dovrik::CKQExpressionTree* tree = nullptr;
    BSTR messages = nullptr;
    if (dovrik::KQParseTextExpression(text.c_str(), &tree, &messages) == S_OK && tree) {
        std::wstring regenerated;
        tree->ToText(&regenerated);
        dovrik::CKQExpressionTree* copy = nullptr;
        if (tree->Clone(&copy) == S_OK) {
            double value = 0;
            copy->Evaluate(0, 1.0, &value);
            copy->Release();
        }
        bool depends = false;
        tree->IsTimeInvertible(&depends);
        tree->Release();
    }
    SysFreeString(messages);
    return 0;
}
