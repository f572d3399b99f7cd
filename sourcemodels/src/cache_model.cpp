/*
 * Recognises names that end in the cache source model's name, and sets the current sequence's
 * changed mark by running a command on the host's command-map server. The two tasks share no
 * state. The command needs its argument context fetched from the server and filled in before it is
 * executed.
 */
#include <ovt/cache_model.h>
#include <ovt/channels.h>

#include <corbel/command_maps.h>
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
    // Just the tail is compared, ignoring case, so a name with other text in front of the model's
    // name still matches.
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

// The command that marks the current sequence as changed or not, in its group: it carries
// the identifier of the preset command map.
constexpr const GUID& kSequenceNotDirtyCommand = KQCMDMAP_ApplyPreset;
// {3CF34CC0-511A-11D4-840E-009027BC38A1}
DEFINE_GUID(kSequenceCommandGroup, 0x3CF34CC0, 0x511A, 0x11D4, 0x84, 0x0E, 0x00, 0x90, 0x27, 0xBC, 0x38, 0xA1);

} // namespace

HRESULT KQForceCurrentSequenceNotDirty(int notDirty)
{
    platform::ComPtr<corbel_host::IKQCmdMapServer2> server;
    HRESULT hr = KQGetIKQCmdMapServer2(server.put());
    if (FAILED(hr))
        return hr;
    // A success code with no pointer is treated as a failure, as it is for the context below.
    if (!server)
        return E_FAIL;
    platform::ComPtr<corbel_host::IKQExecContext> context;
    hr = server->GetCommandArguments(kSequenceCommandGroup, kSequenceNotDirtyCommand, context.put());
    if (FAILED(hr))
        return hr;
    if (!context)
        return E_FAIL;
    // Any non-zero argument becomes 1, so 5 and 1 send the same value.
    CKQVariant value(static_cast<LONG>(notDirty != 0), VT_BOOL);
    hr = context->SetParam(0, value);
    if (FAILED(hr))
        return hr;
    return server->ExecCommand(kSequenceCommandGroup, kSequenceNotDirtyCommand, context.get());
}
