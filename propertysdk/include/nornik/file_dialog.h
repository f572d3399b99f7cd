// The SDK's file dialog: it opens in the current project's folder for the
// kind of file being chosen and remembers, per kind, the folder last chosen
// in the process; with the functions behind it (a kind's folder name, the
// default project folder, the framework object).
#pragma once

#include <kestral/collections/position.h>

#include <platform/com.h>
#include <platform/cstring.h>

#include <QFileDialog>

struct IKqFramework;

// The kinds of file, 0 to 14; each names a subfolder of the project folder.
// 14 also stands for no kind.
enum tagE3DFILEKIND : int {
    E3DFILEKIND_SCENE = 0,
    E3DFILEKIND_PICTURE = 3,
    E3DFILEKIND_SCRIPT = 6,
    E3DFILEKIND_MI = 13,
    E3DFILEKIND_NONE = 14,
};

constexpr DWORD OFN_READONLY = 0x00000001;
constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
constexpr DWORD OFN_ALLOWMULTISELECT = 0x00000200;
constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;

// The kind's folder name (at most length - 1 characters and a terminator):
// E_POINTER for a null buffer, E_INVALIDARG for a kind above 14, E_FAIL when
// the name cannot be loaded.
HRESULT QBGetDirForType(wchar_t* buffer, UINT length, tagE3DFILEKIND kind);
// The current project's local folder, or without a current project the main
// projects folder. E_FAIL when the folder does not fit the buffer.
HRESULT QBGetDefProjectDir(wchar_t* buffer, UINT length);
// The framework object with a reference the caller releases; null when there is none.
IKqFramework* KQGetFrameworkInterface();

class CQBFileDialog : public QFileDialog {
public:
    // `filter` is a list of "description|patterns|" pairs ending in "|".
    CQBFileDialog(BOOL openFileDialog, const wchar_t* defaultExtension = nullptr, const wchar_t* fileName = nullptr,
                  DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, const wchar_t* filter = nullptr,
                  QWidget* parent = nullptr);
    CQBFileDialog(const CQBFileDialog&) = delete;
    CQBFileDialog& operator=(const CQBFileDialog&) = delete;

    void SetExtendedOptions(tagE3DFILEKIND kind, BOOL useBrowser);

    // IDOK or IDCANCEL. The dialog opens in the kind's folder; a file chosen
    // makes its folder the kind's folder for the next dialog of that kind.
    virtual INT_PTR DoModal();

    CString GetPathName() const;
    CString GetFileName() const;
    CString GetFileExt() const;
    CString GetFileTitle() const;
    KQPOSITION GetStartPosition() const;
    CString GetNextPathName(KQPOSITION& position) const;
    BOOL GetReadOnlyPref() const;

    // The folder of every kind in which its next dialog opens (empty until the
    // first dialog of that kind); tests start from a clean table.
    static const wchar_t* GetKindFolder(tagE3DFILEKIND kind);
    static void ResetKindFolders();

protected:
    // The kind's folder in the project: the project folder when the kind has no folder there.
    HRESULT GetDefProjectTypeDir(wchar_t* buffer, UINT length, tagE3DFILEKIND kind);
    // The modal browser of browser mode; it fills the two name buffers. The
    // base browser shows nothing and chooses nothing.
    virtual HRESULT QBDispModalBrowser(UINT titleId, BOOL open, const wchar_t* filter, const wchar_t* defaultExtension,
                                       DWORD flags, DWORD reserved, wchar_t* fileName, wchar_t* pathName);

private:
    static constexpr UINT kNameCapacity = 260;
    static wchar_t i_tPath[15][260];

    BOOL m_bOpenFileDialog;
    BOOL m_bUseBrowser = FALSE;
    tagE3DFILEKIND m_eKind = E3DFILEKIND_NONE;
    DWORD m_dwFlags;
    CString m_strDefaultExtension;
    CString m_strFilter;
    wchar_t m_szFileName[kNameCapacity] = {};
    wchar_t m_szPathName[kNameCapacity] = {};
};
