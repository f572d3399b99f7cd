// The LUT manager of the content module for the tests of modules that reach it
// only by class identifier: a registry database in the test's folder, the
// installation record of the build's program folder and the content module
// registered by the registration program, and the component-framework host
// over the build's LUT plug-in.
#pragma once

#include <corbel/generic_objects.h>
#include <corbel/lut_manager.h>
#include <kestral/zmb_console_host.h>
#include <platform/registry.h>
#include <platform/text.h>
#include <tovaline_testing/registry_values.h>
#include <tovaline_testing/unprivileged.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace tovaline_test {

class LutManagerOfBuild {
public:
    // True when the manager is up and ready; `folder` holds the registry.
    // Without `withManager` only the installation is recorded: the generic
    // objects start and no LUT manager answers. With `withCodecs` the codec
    // plug-ins load beside the LUT plug-in. `alsoRegister` names a further
    // module of the build to register in the same registry.
    bool Start(const std::filesystem::path& folder, bool withManager = true, bool withCodecs = false,
               const std::string& alsoRegister = "")
    {
        // The build's programs, or the copy a case run as nobody runs from.
        const std::string bin = ProgramFolder().string();
        const std::filesystem::path db = folder / "registry.db";
        platform::SetRegistryPath(platform::FromUtf8(db.string()));
        KQTermGenericObjects();
        setenv("BRAMELPATH", bin.c_str(), 1);
        std::string arguments = "install '" + bin + "'";
        if (withManager)
            arguments += " register '" + bin + "/libdovrik.so'";
        if (!alsoRegister.empty())
            arguments += " register '" + bin + "/" + alsoRegister + "'";
        // A new registry is a copy of the one registered once per test program;
        // one that already holds rows gets the registration on top of them.
        std::error_code error;
        const std::string command =
            "'" + bin + "/tvregsvr' --registry '" + db.string() + "' " + arguments + " >/dev/null 2>&1";
        const bool registered = std::filesystem::exists(db, error) ? std::system(command.c_str()) == 0
                                                                   : CopyRegisteredDatabase(arguments, db);
        if (!registered || FAILED(KQInitGenericObjects()))
            return false;
        if (!withManager)
            return true;
        std::string plugins = bin + "/QVT2_Plug-Ins";
        char* folders[] = {plugins.data(), nullptr};
        // Only the LUT plug-in: the codec plug-ins would load FFmpeg's whole
        // library tree, whose start-up allocations then read as leaks.
        char ffmpeg[] = "FFmpeg.zmb";
        char* others[] = {withCodecs ? nullptr : ffmpeg, nullptr};
        if (CKSZMBConsoleHost::CreateInstance(folders, others) != ZMB_OK)
            return false;
        m_host = true;
        return SUCCEEDED(KQQueryGenericObject(CLSID_KQLUTManager, IID_IKQLUTManager, m_manager.put_void())) &&
               m_manager && m_manager->IsReady();
    }
    void Stop()
    {
        m_manager.reset();
        KQTermGenericObjects();
        if (m_host)
            CKSZMBConsoleHost::DeleteInstance();
        m_host = false;
    }
    ~LutManagerOfBuild() { Stop(); }

    IKQLUTManager* Manager() const { return m_manager.get(); }

private:
    platform::ComPtr<IKQLUTManager> m_manager;
    bool m_host = false;
};

} // namespace tovaline_test
