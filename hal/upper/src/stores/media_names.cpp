// The names of a media name's colour and alpha files in each file format, and
// the existence test every store operation makes of one file.
#include "stores/stores.h"

#include <fennix/video_clip.h>

#include <corbel/file_list.h>
#include <corbel/file_paths.h>
#include <corbel/file_sequence.h>
#include <platform/file.h>
#include <platform/text.h>

#include <cwchar>
#include <filesystem>
#include <system_error>

namespace fennix {

// GUID_NULL closes the list; it is not a format StoreNames can build names for.
const GUID* const kFileFormatSearchOrder[] = {&KQHW_FILE_FORMAT_GEN,      &KQHW_FILE_FORMAT_OMF,
                                              &KQHW_FILE_FORMAT_MXF_PAIR, &KQHW_FILE_FORMAT_MXF_NAMED,
                                              &KQHW_FILE_FORMAT_DPX,      &GUID_NULL};

namespace {

bool EndsWithNoCase(const std::wstring& text, const wchar_t* suffix)
{
    // The length test comes first, since the subtraction would wrap for a text shorter than the
    // suffix.
    const size_t n = std::wcslen(suffix);
    return text.size() >= n && platform::CompareNoCase(std::wstring_view(text).substr(text.size() - n), suffix) == 0;
}

// Cut must not exceed the text's length; callers pass the length of an ending they have already
// matched.
std::wstring Replaced(const std::wstring& text, size_t cut, const wchar_t* with)
{
    return text.substr(0, text.size() - cut) + with;
}

// The names keep their case: the file systems here tell "Clip" from "clip".
HRESULT Normalised(const std::wstring& name, wchar_t* out, DWORD chars)
{
    // An empty name is valid: it is how a format without an alpha file is reported.
    if (name.empty()) {
        if (chars > 0)
            out[0] = 0;
        return S_OK;
    }
    wchar_t normal[kMediaNameChars];
    HRESULT hr = KQFilePathNormalizeEx(name.c_str(), normal, kMediaNameChars, FALSE);
    if (FAILED(hr))
        return hr;
    // A name cut by the normaliser, or one the caller's buffer cannot hold, is refused whole.
    const size_t length = std::wcslen(normal);
    // A result that fills the buffer may fit exactly or have been cut. Normalising again without a
    // limit and comparing lengths tells the two apart.
    if (length + 1 >= kMediaNameChars && corbel::NormalizePath(name, false).size() != length)
        return STG_E_INVALIDNAME;
    if (length + 1 > chars)
        return STG_E_INVALIDNAME;
    std::wmemcpy(out, normal, length + 1);
    return S_OK;
}

// Used when no folder is given: the name is then a file name with its extension, and either file
// of a pair may be passed in to find the other.
HRESULT DefaultStoreNames(const std::wstring& name, std::wstring* colour, std::wstring* alpha)
{
    const size_t slash = name.find_last_of(platform::kPathSeparator);
    const size_t dot = name.find_last_of(L'.');
    // A dot before the last separator belongs to a folder: in "v1.2/clip" the file has no
    // extension and is refused.
    if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash))
        return E_INVALIDARG;
    const std::wstring extension = name.substr(dot);
    if (platform::CompareNoCase(extension, L".gen") == 0) {
        *colour = EndsWithNoCase(name, L"a.gen") ? Replaced(name, 5, L"cmp.gen") : name;
        // "shota.gen" and "shotcmp.gen" both give colour "shotcmp.gen" and alpha "shota.gen". A
        // plain "shot.gen" stays the colour file and gets "shota.gen" as alpha.
        if (EndsWithNoCase(name, L"a.gen"))
            *alpha = name;
        else if (EndsWithNoCase(name, L"cmp.gen"))
            *alpha = Replaced(name, 7, L"a.gen");
        else
            *alpha = Replaced(name, 4, L"a.gen");
    } else if (platform::CompareNoCase(extension, L".mxf") == 0) {
        *colour = EndsWithNoCase(name, L"y.mxf") ? Replaced(name, 5, L"cmp.mxf") : name;
        // The same scheme with y in place of a: "shotcmp.mxf" pairs with "shoty.mxf".
        if (EndsWithNoCase(name, L"y.mxf"))
            *alpha = name;
        else if (EndsWithNoCase(name, L"cmp.mxf"))
            *alpha = Replaced(name, 7, L"y.mxf");
        else
            *alpha = Replaced(name, 4, L"y.mxf");
    } else if (platform::CompareNoCase(extension, L".omf") == 0 || platform::CompareNoCase(extension, L".dpx") == 0) {
        *colour = name;
        alpha->clear();
    } else {
        return E_INVALIDARG;
    }
    return S_OK;
}

// Here the name is bare and the format picks the endings. The folder must end with its separator,
// because the parts are simply joined. Alpha is cleared first, so formats without an alpha file
// leave it empty.
HRESULT StoreNames(const std::wstring& folder, const GUID& format, const std::wstring& name, std::wstring* colour,
                   std::wstring* alpha)
{
    alpha->clear();
    if (format == KQHW_FILE_FORMAT_GEN) {
        *colour = folder + name + L"cmp.gen";
        *alpha = folder + name + L"a.gen";
    } else if (format == KQHW_FILE_FORMAT_OMF) {
        *colour = folder + name + L".omf";
    } else if (format == KQHW_FILE_FORMAT_MXF_PAIR) {
        *colour = folder + name + L"cmp.mxf";
        *alpha = folder + name + L"y.mxf";
    } else if (format == KQHW_FILE_FORMAT_MXF_NAMED) {
        // The name can hold both file names: "A1;B2;x" gives A1.mxf and B2.mxf, and the rest is
        // ignored. Without a semicolon the whole name is the colour file.
        const size_t split = name.find(L';');
        *colour = folder + name.substr(0, split) + L".mxf";
        if (split != std::wstring::npos) {
            // With no second semicolon the computed count is huge, and substr stops at the end of
            // the text. "A1;" yields an empty part and so no alpha.
            const std::wstring second = name.substr(split + 1, name.find(L';', split + 1) - split - 1);
            if (!second.empty())
                *alpha = folder + second + L".mxf";
        }
    } else if (format == KQHW_FILE_FORMAT_DPX) {
        *colour = folder + name + L".dpx";
    } else {
        return STG_E_INVALIDNAME;
    }
    return S_OK;
}

} // namespace

// Chars is the size of each output buffer, terminator included. Failures before the normalising
// step leave both buffers as they were, so the result must be checked before they are read.
HRESULT BuildMediaFileNames(const std::wstring& folder, const GUID& fileFormat, const wchar_t* name, wchar_t* colour,
                            wchar_t* alpha, DWORD chars)
{
    if (!name || !colour || !alpha)
        return E_POINTER;
    const std::wstring text = name;
    std::wstring c;
    std::wstring a;
    HRESULT hr;
    if (folder.empty()) {
        // Covers the given name only. Turning "a.gen" into "cmp.gen" adds two characters, which
        // Normalised checks against chars later.
        if (chars < text.size() + 1)
            return STG_E_INVALIDNAME;
        hr = DefaultStoreNames(text, &c, &a);
    } else {
        // The longest ending added has 7 characters, so 12 leaves room for it and the terminator.
        if (chars < text.size() + folder.size() + 12)
            return STG_E_INVALIDNAME;
        hr = StoreNames(folder, fileFormat, text, &c, &a);
    }
    if (FAILED(hr))
        return hr;
    hr = Normalised(c, colour, chars);
    if (SUCCEEDED(hr))
        hr = Normalised(a, alpha, chars);
    // If either name fails, both are emptied, so the caller never gets half a pair.
    if (FAILED(hr)) {
        colour[0] = 0;
        alpha[0] = 0;
    }
    return hr;
}

// Returns 0 or a Windows error code; on failure the size stays 0.
DWORD MediaFileSize(const wchar_t* path, ULONGLONG* bytes)
{
    *bytes = 0;
    std::string native;
    DWORD error = 0;
    if (!path || !*path || !platform::ToNativePath(path, native, error))
        return ERROR_FILE_NOT_FOUND;
    std::error_code code;
    const auto status = std::filesystem::status(native, code);
    if (code || !std::filesystem::exists(status))
        return ERROR_FILE_NOT_FOUND;
    // A folder or device at that path exists but cannot be media, so it is reported differently
    // from a missing file.
    if (!std::filesystem::is_regular_file(status))
        return ERROR_ACCESS_DENIED;
    const auto size = std::filesystem::file_size(native, code);
    if (code)
        return ERROR_ACCESS_DENIED;
    // An empty file counts as missing.
    if (size == 0)
        return ERROR_FILE_NOT_FOUND;
    *bytes = size;
    return 0;
}

DWORD MediaFileState(IKQHwVideoClipCtrl* clips, const wchar_t* path)
{
    if (!path || !*path)
        return ERROR_FILE_NOT_FOUND;
    // Only an exact S_OK settles it; any other answer, or no clips object, leads to the tests on
    // disk.
    if (clips && clips->FindMediaFile(path, nullptr, TRUE, 0) == S_OK)
        return 0;
    // For a file sequence only the folder is tested, so 0 does not promise that any frame exists.
    // The list serves just to recognise the pattern and is released at once.
    if (IKQFileList* list = KQGetFileListFromPattern(path)) {
        list->Release();
        const std::wstring text = path;
        const size_t slash = text.find_last_of(platform::kPathSeparator);
        std::string native;
        DWORD error = 0;
        // The separator is kept, so a sequence directly under the root still has a folder to test.
        // A pattern without a folder counts as not found.
        if (slash == std::wstring::npos || !platform::ToNativePath(text.substr(0, slash + 1), native, error))
            return ERROR_FILE_NOT_FOUND;
        std::error_code code;
        return std::filesystem::is_directory(native, code) ? 0 : ERROR_FILE_NOT_FOUND;
    }
    ULONGLONG bytes = 0;
    return MediaFileSize(path, &bytes);
}

} // namespace fennix
