// Paths that the media-core modules store and show: absolute or relative to
// a root folder (usually the common input/output root), the preset folder of
// a family, file and folder choosers, the texture folders, and the user
// preference that lists extra file extensions.
//
// Paths are the system's wide paths: a drive letter and colon, a network path
// beginning with two backslashes, or a path from the file-system root, which
// the platform writes "\media\x" or "/media/x". Buffers
// are counted in characters and hold a NUL. A result that does not fit its
// buffer is refused (E_FAIL, or HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER)
// for a chosen path), never cut.
#pragma once

#include <platform/com.h>
#include <platform/guid.h>

// The system's modal file browser. {C32DA655-8EA7-4D5A-A1A8-9912299C2314}
DEFINE_GUID(CLSID_KQModalBrowser, 0xC32DA655, 0x8EA7, 0x4D5A, 0xA1, 0xA8, 0x99, 0x12, 0x29, 0x9C, 0x23, 0x14);
// {5024BCBB-2F64-11D1-8088-00A0C906818F}
DEFINE_GUID(IID_IKQModalBrowser, 0x5024BCBB, 0x2F64, 0x11D1, 0x80, 0x88, 0x00, 0xA0, 0xC9, 0x06, 0x81, 0x8F);

// File and folder go in and come back within the caller's lengths (in
// characters, the terminator counted); S_OK when the user chose, E_FAIL for a
// cancel. Entries are kept newest first.
struct IKQModalBrowser : IUnknown {
    STDMETHOD(BrowseOpen)(wchar_t* file, wchar_t* folder, ULONG fileLength, ULONG folderLength) PURE;
    STDMETHOD(BrowseSave)(wchar_t* file, wchar_t* folder, ULONG fileLength, ULONG folderLength) PURE;
    STDMETHOD(SetTitle)(const wchar_t* title) PURE;
    // An extension such as ".tif", or a filter of description|pattern pairs.
    STDMETHOD(SetFilter)(const wchar_t* filter) PURE;
    STDMETHOD(AddEntry)(ULONG reserved, LONG id, const wchar_t* text, LONG value) PURE;
    // E_FAIL when there is no entry.
    STDMETHOD(GetFirstEntryId)(ULONG reserved, LONG* id) PURE;

protected:
    ~IKQModalBrowser() = default;
};

// TRUE for D:\x, \\srv\x, \x and /x; FALSE for x\y, x and the empty path.
BOOL KQIsAbsolutePath(const wchar_t* path);

// `path` relative to `root` (either separator, letter case ignored): S_OK
// with the rest behind the root, S_FALSE with `path` itself when it does not
// lie below the root. E_FAIL for null arguments, size 0 or a path that does
// not fit `out`.
HRESULT KQMakeRelative(wchar_t* root, wchar_t* path, wchar_t* out, ULONG size);
HRESULT KQMakeRelativeToIOCommonRoot(wchar_t* path, wchar_t* out, ULONG size);
// `path` made absolute below `root` (an absolute path stays): S_OK when it
// names an existing file; otherwise, with `browse`, the user may pick the
// file (S_OK), else S_FALSE with the composed path in `out`. E_FAIL for null
// arguments, size 0 or a path that does not fit.
HRESULT KQMakeAbsolute(wchar_t* root, wchar_t* path, wchar_t* out, ULONG size, BOOL browse);
HRESULT KQMakeAbsoluteToIOCommonRoot(wchar_t* path, wchar_t* out, ULONG size, BOOL browse);

// The family's "Default preset path" ("Families\{family}" below the version
// key) as a new BSTR. E_INVALIDARG for the null family or out; E_FAIL when
// the key or value is missing.
HRESULT KQGetDefaultsPresetRelativePath(REFGUID family, BSTR* path);
// The common root, a separator and the family's preset folder into `out` of
// MAX_PATH characters; E_FAIL when it does not fit.
HRESULT KQGetPresetFamilyPath(REFGUID family, wchar_t* out);

// Asks the user for a file: the modal browser when it is registered, else the
// platform's open-file dialog. S_OK with the path; S_FALSE when cancelled or
// when no user interface can be shown. E_INVALIDARG for size 0, E_UNEXPECTED
// for a null out.
HRESULT KQGetPath(const wchar_t* title, const wchar_t* extension, const wchar_t* initialFolder,
                  const wchar_t* fileName, wchar_t* out, ULONG size);
// A ".tif" file of the folders "Brushes" and "Paper Grain" below the common root.
HRESULT KQGetBrushPath(wchar_t* out, ULONG size);
HRESULT KQGetPaperGrainPath(wchar_t* out, ULONG size);
// Asks the user for a folder: S_OK with it, E_ABORT when cancelled or when no
// user interface can be shown. E_INVALIDARG for a null out or size 0.
HRESULT KQSelectFolder(HWND parent, const wchar_t* initialFolder, const wchar_t* title, wchar_t* out, ULONG size);

// Adds or removes an extension (compared with its letter case) in the value
// "Default Value" of "KQ_SZ_EXPLORER_OPTION_3RD_PARTY_GROUP_EXTENSIONS" below
// the family's "User Preferences" key: REG_BINARY, UTF-16 text of the
// extensions joined by ";" and a NUL. E_INVALIDARG for a null or empty
// extension or one holding ";"; registry errors as HRESULT_FROM_WIN32.
HRESULT KQRegisterFileExt(const wchar_t* extension, BOOL add);
