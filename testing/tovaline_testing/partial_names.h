// The partial name a writer gives a file while it writes it, for a test that lays a
// file under that name or looks for one: the platform's own form, which the writers
// take, so that every test follows the one rule.
#pragma once

#include <platform/file.h>
#include <platform/text.h>

#include <string>

#include <unistd.h>

namespace tovaline_test {

// The partial name (no folder) of the file `name` as process `process` of the machine
// `host` (this one when empty) writes it beside its final name.
inline std::string PartialName(const std::string& name, unsigned long process = static_cast<unsigned long>(::getpid()),
                               const std::wstring& host = {})
{
    return platform::ToUtf8(platform::PartialPathOf(platform::FromNameBytes(name), process, host));
}

} // namespace tovaline_test
