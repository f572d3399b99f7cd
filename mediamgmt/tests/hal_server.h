// The HAL file parsers' server, loaded for one test: new dispatching parsers
// that read and write real ".gen" files.
#pragma once

#include <corbel/hw_file_parser.h>

#include <platform/module.h>
#include <platform/text.h>

#include <gtest/gtest.h>

#include <string>

namespace vusk_test {

// Owns the library handle, and with it the code behind the parsers that NewParser returns. Release
// those parsers before the HalServer goes out of scope, since unloading the library can take the
// code of their Release away.
class HalServer {
public:
    HalServer() : m_module(LoadLibraryW(platform::FromUtf8(std::string(TOVALINE_BIN_DIR) + "/libZandor.so").c_str()))
    {
        // A non-fatal failure, because gtest's ASSERT macros return from the function and do not
        // compile in a constructor.
        if (!m_module)
            ADD_FAILURE() << platform::LastLoadError();
    }
    ~HalServer()
    {
        if (m_module)
            FreeLibrary(m_module);
    }
    HalServer(const HalServer&) = delete;
    HalServer& operator=(const HalServer&) = delete;

    // Returns null if the library, its entry point or the class factory is not to be had. Nothing
    // is reported here, so a test must check the pointer before using it.
    platform::ComPtr<IKQHwFileParser> NewParser() const
    {
        using GetClassObject = HRESULT (*)(REFCLSID, REFIID, void**);
        platform::ComPtr<IKQHwFileParser> parser;
        const auto get = m_module ? platform::ProcAs<GetClassObject>(m_module, "DllGetClassObject") : nullptr;
        platform::ComPtr<IClassFactory> factory;
        if (get && SUCCEEDED(get(CLSID_FENNIXFileParserWrapper, IID_IClassFactory, factory.put_void())))
            factory->CreateInstance(nullptr, IID_IKQHwFileParser, parser.put_void());
        return parser;
    }

private:
    HMODULE m_module;
};

} // namespace vusk_test
