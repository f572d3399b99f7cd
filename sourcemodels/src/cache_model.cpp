#include <ovt/cache_model.h>
#include <ovt/channels.h>

#include <corbel/transport_helpers.h>
#include <corbel/variant.h>

#include <platform/com.h>

#include <cwchar>
#include <cwctype>

int OvtIsCacheSourceModel(const wchar_t* name)
{
    if (!name)
        return 0;
    const size_t suffix = std::wcslen(OVT_CACHE_SOURCE_MODEL);
    const size_t length = std::wcslen(name);
    if (length < suffix)
        return 0;
    const wchar_t* tail = name + length - suffix;
    for (size_t i = 0; i < suffix; ++i)
        if (std::towlower(tail[i]) != std::towlower(OVT_CACHE_SOURCE_MODEL[i]))
            return 0;
    return 1;
}

void OvtSearch()
{
}

namespace {

// The command that marks the current sequence as changed or not, in its group.
// {7BA6C800-572C-11D2-806F-00A0C96E63E1}
DEFINE_GUID(kSequenceNotDirtyCommand, 0x7BA6C800, 0x572C, 0x11D2, 0x80, 0x6F, 0x00, 0xA0, 0xC9, 0x6E, 0x63, 0xE1);
// {3CF34CC0-511A-11D4-840E-009027BC38A1}
DEFINE_GUID(kSequenceCommandGroup, 0x3CF34CC0, 0x511A, 0x11D4, 0x84, 0x0E, 0x00, 0x90, 0x27, 0xBC, 0x38, 0xA1);

} // namespace

HRESULT KQForceCurrentSequenceNotDirty(int notDirty)
{
    platform::ComPtr<corbel_host::IKQCmdMapServer2> server;
    HRESULT hr = KQGetIKQCmdMapServer2(server.put());
    if (FAILED(hr))
        return hr;
    if (!server)
        return E_FAIL;
    platform::ComPtr<corbel_host::IKQExecContext> context;
    hr = server->GetCommandArguments(kSequenceCommandGroup, kSequenceNotDirtyCommand, context.put());
    if (FAILED(hr))
        return hr;
    if (!context)
        return E_FAIL;
    CKQVariant value(static_cast<LONG>(notDirty != 0), VT_BOOL);
    hr = context->SetParam(0, value);
    if (FAILED(hr))
        return hr;
    return server->ExecCommand(kSequenceCommandGroup, kSequenceNotDirtyCommand, context.get());
}
