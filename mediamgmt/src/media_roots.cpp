/*
 * Checks a media root and works out its local and network names, whether it can be reached and
 * whether it can be written to. Beside that it packs a rendering precision and matching mode into
 * four flag bits and back, and names storage file types for display. The two share functions only
 * report that they are not supported.
 */
#include <vusk/media_roots.h>

#include <corbel/file_operations.h>
#include <corbel/file_paths.h>

#include <platform/file.h>

#include <algorithm>
#include <cwchar>
#include <cwctype>
#include <string>
#include <unistd.h>

namespace {

// Cuts the text to fit and terminates it: size 4 and "abcdef" give "abc". The size must be at
// least 1, or size - 1 would wrap.
void VuskCopyText(wchar_t* out, ULONG size, const std::wstring& text)
{
    const std::size_t n = std::min<std::size_t>(text.size(), size - 1);
    std::wmemcpy(out, text.data(), n);
    out[n] = 0;
}

bool VuskIsThisMachine(const std::wstring& machine)
{
    // The buffer starts zeroed and its last byte is withheld from the call, so the name is
    // terminated even when it is cut.
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) != 0)
        return false;
    std::wstring name;
    for (const char* p = host; *p && *p != '.'; ++p)
        name += static_cast<wchar_t>(std::towlower(static_cast<unsigned char>(*p)));
    std::wstring lower;
    for (wchar_t c : machine)
        lower += static_cast<wchar_t>(std::towlower(c));
    // Both sides are compared in lower case and over 15 characters at most, as the caller cuts its
    // name the same way. The domain is ignored: "Media1.example" matches "media1".
    return !lower.empty() && lower == name.substr(0, 15);
}

} // namespace

HRESULT VUSKValidateRoot(KQMediaType type, const wchar_t* root, wchar_t* local, wchar_t* unc, ULONG size,
                         bool& accessible, bool& readOnly, bool create)
{
    // Set before the arguments are checked, so each failing return leaves the root marked
    // unreachable and read-only.
    accessible = false;
    readOnly = true;
    if (!root || !*root || !local || !unc || size < 2)
        return E_INVALIDARG;
    local[0] = 0;
    unc[0] = 0;
    std::wstring normal = corbel::NormalizePath(root, false);
    if (normal.size() >= size)
        return static_cast<HRESULT>(0x800700CEu);
    HRESULT hr = KQGetLocalPathName(normal.c_str(), local, size);
    if (FAILED(hr)) {
        local[0] = 0;
        if (normal.size() < 2 || !platform::IsPathSeparator(normal[0]) || !platform::IsPathSeparator(normal[1]))
            return STG_E_PATHNOTFOUND;
        VuskCopyText(unc, size, normal);
        // "//server/share/x" has its next separator at 8, so 6 characters from 2 give "server".
        // With no further separator the rest of the path is the machine.
        std::wstring machine = normal.substr(2, normal.find(platform::kPathSeparator, 2) - 2).substr(0, 15);
        if (VuskIsThisMachine(machine)) {
            unc[0] = 0;
            return VUSK_E_UNC_TO_THIS_MACHINE;
        }
        if (create) {
            VuskCopyText(local, size, normal);
            KQCreateDirectories(local, FALSE);
        }
    } else {
        if (create)
            KQCreateDirectories(local, FALSE);
        if (FAILED(KQGetUniversalName(local, unc, size))) {
            // A folder without a network name is reached by its local name.
            VuskCopyText(unc, size, local);
        }
    }
    std::size_t length = std::wcslen(unc);
    // The network name gets a trailing separator, but only when it and the terminator still fit.
    if (length > 0 && !platform::IsPathSeparator(unc[length - 1]) && length + 1 < size) {
        unc[length] = L'/';
        unc[length + 1] = 0;
    }
    std::wstring probe = local[0] ? std::wstring(local) + L'/' : std::wstring(unc);
    // The added dot names the folder itself. The second query runs only when the first failed.
    if (KQGetFileAttributes((probe + L'.').c_str()) == INVALID_FILE_ATTRIBUTES &&
        KQGetFileAttributes((probe + L'.').c_str()) == INVALID_FILE_ATTRIBUTES)
        return STG_E_PATHNOTFOUND;
    accessible = true;
    wchar_t temp[4096] = {};
    // Creating a temporary file is the write test, and the file is deleted again. A root that
    // refuses it is still valid, just read-only.
    if (GetTempFileNameW(probe.c_str(), L"kq$", 0, temp) != 0) {
        readOnly = false;
        DeleteFileW(temp);
    }
    return S_OK;
}

HRESULT VUSKAddShare(KQMediaType /*type*/, const wchar_t* /*path*/)
{
    return VUSK_E_NOT_SUPPORTED;
}

HRESULT VUSKMapShare(const wchar_t* /*path*/)
{
    return VUSK_E_NOT_SUPPORTED;
}

void VUSKGetRenderingPrecisionFromFlags(uint32_t flags, KQRenderingPrecision& precision, KQPrecisionMatchingMode& mode)
{
    precision = KQRP_8Bit;
    mode = KQ_PM_0;
    if ((flags & 0xFu) == 0xFu) {
        mode = KQ_PM_2;
        return;
    }
    // Bit 0x2 wins over 0x4 when both are set. Flags 0xA give KQRP_S2_14 with KQ_PM_1.
    precision = (flags & 0x2u) ? KQRP_S2_14 : (flags & 0x4u) ? KQRP_Float : KQRP_8Bit;
    if (flags & 0x8u)
        mode = KQ_PM_1;
}

void VUSKGetFlagsFromRenderingPrecision(KQRenderingPrecision precision, KQPrecisionMatchingMode mode, uint32_t& flags)
{
    // Only the low four bits are replaced: 0x130 with KQRP_Float and KQ_PM_1 becomes 0x13C.
    // KQ_PM_2 fills all four, so the precision is lost and reads back as KQRP_8Bit.
    flags &= ~0xFu;
    if (mode == KQ_PM_2) {
        flags |= 0xFu;
        return;
    }
    if (precision == KQRP_8Bit)
        flags |= 0x1u;
    else if (precision == KQRP_S2_14)
        flags |= 0x2u;
    else if (precision == KQRP_Float)
        flags |= 0x4u;
    if (mode == KQ_PM_1)
        flags |= 0x8u;
}

const wchar_t* GetStorageFileTypeLabel(uint32_t type)
{
    switch (type) {
    case KQ_SF_MXF_VIDEO: return L"MXF video files (.mxf)";
    case KQ_SF_OMF_VIDEO: return L"OMF video files (.omf)";
    case KQ_SF_GEN: return L"Vorn KQ native video files (.gen)";
    case KQ_SF_MXF_AUDIO: return L"MXF audio files (.mxf)";
    case KQ_SF_MXF: return L"MXF files (.mxf)";
    case KQ_SF_WAVE: return L"Vorn KQ native audio files (.wav)";
    case KQ_SF_NATIVE: return L"Vorn KQ native files (.gen/.wav)";
    case KQ_SF_OMF_AUDIO: return L"OMF audio files (.wav,.aif,.aiff,.aifc)";
    case KQ_SF_AIFC: return L"AIFC audio files (.aifc)";
    default: return L"None (this is a read-only storage)";
    }
}
