// Parser objects as the module's class factory makes them, and the commands
// the tests use to judge output with independent readers.
#pragma once

#include <corbel/parser_interfaces.h>

#include <platform/com.h>
#include <tovaline_testing/registry_values.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

// The module's exports, linked into the test program.
STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv);
STDAPI DllCanUnloadNow();

namespace harlen_test {

template <typename T> using Com = platform::ComPtr<T>;

// A new object of the class, through the module's own factory.
inline Com<IKQMediaFileParser> CreateParser(REFCLSID clsid)
{
    Com<IClassFactory> factory;
    Com<IKQMediaFileParser> parser;
    EXPECT_EQ(DllGetClassObject(clsid, IID_IClassFactory, factory.put_void()), S_OK);
    if (factory) {
        EXPECT_EQ(factory->CreateInstance(nullptr, IID_IKQMediaFileParser, parser.put_void()), S_OK);
    }
    return parser;
}

template <typename T> Com<T> Query(IUnknown* object, REFIID iid)
{
    Com<T> out;
    object->QueryInterface(iid, out.put_void());
    return out;
}

// The output of a command, or nothing when it cannot be run.
inline bool RunCommand(const std::string& command, std::string* output)
{
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe)
        return false;
    std::array<char, 256> chunk{};
    output->clear();
    while (fgets(chunk.data(), static_cast<int>(chunk.size()), pipe.get()))
        *output += chunk.data();
    return true;
}

// Registers (or unregisters) the built parser module into the registry database.
inline int RegisterParserModule(const std::string& database, const std::string& verb = "register")
{
    const std::string bin = TOVALINE_BIN_DIR;
    const std::string command = "'" + bin + "/tvregsvr' --registry '" + database + "' install '" + bin + "' " + verb +
                                " '" + bin + "/libharlen.so' >/dev/null 2>&1";
    return std::system(command.c_str());
}

// A new registry at `database` holding the installation and this module's
// classes: a copy of the one registered once per test program.
inline bool CopyParserModuleRegistry(const std::filesystem::path& database)
{
    const std::string bin = TOVALINE_BIN_DIR;
    return tovaline_test::CopyRegisteredDatabase("install '" + bin + "' register '" + bin + "/libharlen.so'", database);
}

inline bool HaveProgram(const std::string& name)
{
    std::string out;
    return RunCommand("command -v " + name + " 2>/dev/null", &out) && !out.empty();
}

} // namespace harlen_test
