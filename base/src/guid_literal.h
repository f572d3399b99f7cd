// GUID constants written in their registry text form, so that every identifier
// in the tables reads exactly as it is registered; a malformed literal fails to
// compile.
#pragma once

#include <platform/guid.h>

#include <string_view>

namespace kestral::detail {

consteval GUID GuidLiteral(const char (&text)[platform::kGuidTextLength + 1])
{
    GUID g{};
    if (!platform::ParseGuidText(std::string_view(text, platform::kGuidTextLength), g))
        throw "not a GUID in registry form"; // reachable only at compile time: a compile error
    return g;
}

} // namespace kestral::detail
