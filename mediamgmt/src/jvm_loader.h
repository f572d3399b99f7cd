// The Java virtual machine of the asset-management client: loaded once per
// process from the folder layout beside this module, and the client's
// workgroup setup. Java and bridge exceptions are logged here and become
// result codes.
#pragma once

#include <platform/hresult.h>

#include <string>

namespace xmog {
class java_exception;
class xmog_exception;
} // namespace xmog

namespace vusk {

constexpr HRESULT VUSK_E_OTHER_WORKGROUP = static_cast<HRESULT>(0xC0040015u);

class CrossweftJunctionJVMLoader {
public:
    // S_OK; E_UNEXPECTED when a virtual machine is loaded already; E_FAIL when
    // an entry of the layout is missing (each logged) or loading fails.
    static HRESULT Init();
    // The folder the layout is looked for in: this module's own folder unless
    // a test gives another (empty: the module's again).
    static void SetLayoutFolder(const std::string& folder);
};

bool IsJavaRuntimeLoaded();
bool IsClientInstalled();
HRESULT GetInstalledWorkgroupName(std::wstring* name);
// S_FALSE unless the virtual machine is loaded and the client installed.
HRESULT GetInstalledWorkgroup(std::wstring* name);
HRESULT InstallInWorkgroup(const std::wstring& workgroup);

void LogJavaException(const xmog::java_exception* exception);
void LogBridgeException(const xmog::xmog_exception* exception);

} // namespace vusk
