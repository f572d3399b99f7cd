// The modal file and preset browsers: each call opens one browser window,
// lets the user pick a file, a set of files or a preset file, and hands the
// choice back. The caller's strings and the remembered folder and type are
// changed only once the choice succeeded. Without a user who can answer
// (KQUserCanAnswerDialogs) nothing is shown and the calls answer as
// cancelled.
#pragma once

#include <platform/com.h>

#include <string>
#include <vector>

struct IKQPreset;
class QWidget;

// One element of the preset browser's optional check list; only the first is
// used, for its "Use region as thumbnail" box.
struct tagQKQCheckList {
    BOOL checked = FALSE;
    std::wstring label; // replaces the box's caption when not empty
    BOOL enabled = TRUE; // a disabled element is shown greyed and not read back
};

// Flags of KQDoModalFileOpenSaveBrowserEx.
inline constexpr ULONG KQBROWSE_SAVE = 0x01;
inline constexpr ULONG KQBROWSE_MULTIPLE = 0x02;        // load only; names through `fileNames`
inline constexpr ULONG KQBROWSE_REMEMBER_FOLDER = 0x04; // under "KQBROWSERID_PATH:" + identifier
inline constexpr ULONG KQBROWSE_REMEMBER_TYPE = 0x08;   // under "KQBROWSERID_TYPE:" + identifier
inline constexpr ULONG KQBROWSE_CONFIRM_OVERWRITE = 0x10;

HRESULT KQDoModalFileOpenSaveBrowser(int save, const wchar_t* title, const wchar_t* filter, wchar_t* fileName,
                                     wchar_t* folder, ULONG fileNameLength, ULONG folderLength, int confirmOverwrite);
// `fileName` and `folder` give the proposed name and the starting folder and
// receive the choice (lengths in characters with the terminator). With
// KQBROWSE_MULTIPLE the names come back in `fileNames` as one BSTR: each name
// followed by a null character, then one more. E_FAIL for a cancel or an
// empty name; HRESULT_FROM_WIN32(ERROR_MORE_DATA) when a buffer is too short.
HRESULT KQDoModalFileOpenSaveBrowserEx(const wchar_t* title, const wchar_t* filter, wchar_t* fileName,
                                       wchar_t* folder, ULONG fileNameLength, ULONG folderLength,
                                       const wchar_t* browserId, BSTR* fileNames, ULONG flags);

// A preset file of the family (or of the object class when it is not
// GUID_NULL); the name comes back without ".Preset". With `preset` the chosen
// preset is created (save) or loaded (load) into it.
HRESULT KQDoModalPresetBrowser(REFGUID family, REFGUID objectClass, const wchar_t* filter, int save,
                               std::wstring& folder, std::wstring& name, std::wstring& description,
                               IKQPreset** preset, std::vector<tagQKQCheckList>* checkList);
HRESULT KQDoModalPresetBrowser(REFGUID family, REFGUID objectClass, int save, std::wstring& folder,
                               std::wstring& name, std::wstring& description, IKQPreset** preset);
HRESULT KQDoModalPresetBrowser(REFGUID family, REFGUID objectClass, int save, std::wstring& name,
                               std::wstring& description, IKQPreset** preset);

// The preset-name dialog: 0 confirmed; 1 cancelled, with both strings
// emptied; a failure of the dialog otherwise. `text` and `parent` are not used.
HRESULT KQDoModalPresetName(std::wstring& name, std::wstring& description, const wchar_t* text, QWidget* parent);
