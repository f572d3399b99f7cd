// The project information a project folder carries in
// "system\kqprojectinfo": the stream "kqprojectinfo" (the project's
// identifier, the computer that made it, its workgroup) and the stream
// "Application Version" (the version text of the program that wrote it).
#pragma once

#include <platform/guid.h>
#include <platform/storage.h>

#include <string>

namespace dovrik {

constexpr ULONG kProjectInfoChunk = 0x5C10E6F1;
constexpr ULONG kProjectInfoVersion = 0x30313735; // "0175", what this version writes
constexpr ULONG kProjectInfoOldest = 0x30313730;  // "0170", the oldest version opened
constexpr ULONG kApplicationVersionChunk = 0;
constexpr ULONG kApplicationVersionVersion = 0x37353030;

struct ProjectInfo {
    ULONG version = 0;
    GUID projectId{};
    std::wstring computer;
    std::wstring workgroup;
};

HRESULT WriteProjectInfoChunk(IStream* stream, const GUID& projectId, const wchar_t* computer,
                              const wchar_t* workgroup);
// The chunk's version is always given back. E_ABORT for a project of a newer
// version, and with `check` for one older than the oldest opened version;
// STG_E_INVALIDHEADER or STG_E_READFAULT for damaged bytes.
HRESULT ReadProjectInfoChunk(IStream* stream, BOOL check, ProjectInfo& info);

HRESULT WriteApplicationVersionChunk(IStream* stream, const wchar_t* version);
HRESULT ReadApplicationVersionChunk(IStream* stream, std::wstring& version);
// The version text of a project without the "Application Version" stream.
const wchar_t* DefaultApplicationVersion(ULONG projectInfoVersion);
// Whether a project written by major version `project` may be used by the
// installed major version `installed` (-1 when a version does not parse).
bool IsProjectVersionUsable(int project, int installed);

} // namespace dovrik
