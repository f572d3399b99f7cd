/*
 * Writes and reads the two chunks that describe a project, and judges versions from them. Writer
 * and reader of a chunk must keep the same field order, since the fields carry no names. The
 * readers clear their output first, so a failure leaves no values from an earlier read.
 */
#include "project/project_info.h"

#include <corbel/stream_helper.h>

namespace dovrik {

namespace {

constexpr ULONG kMaxText = 260;
constexpr ULONG kMaxWorkgroup = 64;

} // namespace

HRESULT WriteProjectInfoChunk(IStream* stream, const GUID& projectId, const wchar_t* computer, const wchar_t* workgroup)
{
    if (!stream)
        return E_POINTER;
    CKQStreamHelper helper(stream);
    helper.ChunkWriteOpen(kProjectInfoChunk, kProjectInfoVersion);
    KQSaveGUID(helper, projectId);
    helper.PutUnicodeString(computer ? computer : L"");
    // These two empty strings and the zero hold places that ReadProjectInfoChunk steps over;
    // leaving one out would shift the workgroup that follows.
    helper.PutUnicodeString(L"");
    helper.PutUnicodeString(L"");
    helper.PutInt32(0);
    helper.PutTString(workgroup ? workgroup : L"");
    helper.ChunkWriteClose();
    return helper.GetStatus();
}

HRESULT ReadProjectInfoChunk(IStream* stream, BOOL check, ProjectInfo& info)
{
    info = ProjectInfo{};
    if (!stream)
        return E_POINTER;
    CKQStreamHelper helper(stream);
    HRESULT hr = helper.ChunkReadOpen(kProjectInfoChunk, &info.version);
    if (FAILED(hr))
        return hr;
    // The version is already in `info` when this returns E_ABORT. With `check`, "0160" is refused
    // and "0170" accepted; without it, only versions above "0175" are refused.
    if ((check && info.version < kProjectInfoOldest) || info.version > kProjectInfoVersion)
        return E_ABORT;
    wchar_t text[kMaxText];
    if (FAILED(hr = helper.GetGUID(&info.projectId)))
        return hr;
    if (FAILED(hr = helper.GetUnicodeString(text, kMaxText)))
        return hr;
    info.computer = text;
    helper.SkipUnicodeString();
    helper.SkipUnicodeString();
    LONG unused = 0;
    helper.GetInt32(&unused);
    // A "0170" chunk is taken to end before the workgroup, so the field stays empty; "0171" and
    // "0175" are read for it.
    if (info.version > kProjectInfoOldest) {
        wchar_t workgroup[kMaxWorkgroup];
        if (SUCCEEDED(helper.GetTString(workgroup, kMaxWorkgroup)))
            info.workgroup = workgroup;
    }
    if (FAILED(hr = helper.GetStatus()))
        return hr;
    return helper.ChunkReadClose();
}

HRESULT WriteApplicationVersionChunk(IStream* stream, const wchar_t* version)
{
    if (!stream || !version)
        return E_POINTER;
    CKQStreamHelper helper(stream);
    helper.ChunkWriteOpen(kApplicationVersionChunk, kApplicationVersionVersion);
    helper.PutTString(version);
    helper.ChunkWriteClose();
    return helper.GetStatus();
}

HRESULT ReadApplicationVersionChunk(IStream* stream, std::wstring& version)
{
    version.clear();
    if (!stream)
        return E_POINTER;
    CKQStreamHelper helper(stream);
    ULONG chunkVersion = 0;
    HRESULT hr = helper.ChunkReadOpen(kApplicationVersionChunk, &chunkVersion);
    if (FAILED(hr))
        return hr;
    // The version text shares the workgroup's limit of 64 characters.
    wchar_t text[kMaxWorkgroup];
    if (FAILED(hr = helper.GetTString(text, kMaxWorkgroup)))
        return hr;
    version = text;
    return helper.ChunkReadClose();
}

const wchar_t* DefaultApplicationVersion(ULONG projectInfoVersion)
{
    switch (projectInfoVersion) {
    case 0x30313735: return L"7.5.2004.0000";
    case 0x30313630: return L"6.0.0000.0000";
    case 0x30313730: return L"7.0.0000.0000";
    case 0x30313731: return L"7.1.0000.0000";
    default: return L"5.0.0000.0000";
    }
}

bool IsProjectVersionUsable(int project, int installed)
{
    if (project > 10 || installed > 10)
        return false;
    // Installed 9 or 10 takes projects 7 to 10, so 9 also takes a newer 10. Installed 8 takes 7
    // and 8, and installed 7 takes only 7.
    return project == installed || (installed > 8 && project > 6) || (installed == 8 && project == 7);
}

} // namespace dovrik
