// The names a writer gives a file while it writes it, for a test that lays a file under
// such a name or looks for one: the partial name is the platform's own form, which the
// writers take, so that every test follows the one rule.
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

// The name of a project save's copy of the file `name` beside it, as process `process` of
// the machine `host` (this one when empty) makes it: "<name>.saving-<host>.<process>".
inline std::string SavingCopyName(const std::string& name,
                                  unsigned long process = static_cast<unsigned long>(::getpid()),
                                  const std::wstring& host = {})
{
    return name + ".saving-" + platform::ToUtf8(host.empty() ? platform::PartialNameHost() : host) + "." +
           std::to_string(process);
}

} // namespace tovaline_test
