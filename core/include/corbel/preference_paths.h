// Where user-interface preferences live: a common and a per-user preferences
// folder, with sub-folders per kind of preference; window layouts sit in
// folders named after the display area ("%dx%d") and the project's frame
// size ("_%dx%d"), and the closest existing folder stands in for a missing one.
#pragma once

#include <platform/cstring.h>
#include <platform/wintypes.h>

enum ePathType {
    ePathCommon = 0,     // the common preferences folder
    ePathUser = 1,       // the user's preferences folder
    ePathUserCreate = 2, // the user's, created with its missing parents
};

enum ePreferenceItem {
    ePrefRoot = 0,
    ePrefKeyMaps = 1,
    ePrefToolbars = 2,
    ePrefComboViews = 3,
    ePrefLayouts = 4,
    ePrefLayoutOrder = 5,
    ePrefViewSettings = 6,
    ePrefRootOther = 7,
};

class CPreferencePathHelper {
public:
    // The folder of an item; FALSE when it is missing (the path is left in
    // `out` all the same). Type 2 creates it.
    static BOOL GetPreferencePath(ePathType type, ePreferenceItem item, CString& out);
    static BOOL GetTypeExtension(ePreferenceItem item, CString& out);
    // The user's "cpm.cpm" (the folder created) and the common one.
    static BOOL GetCPMFileName(CString& out);
    static BOOL GetDefaultCPMFileName(CString& out);
    static BOOL GetLayoutOrderFileName(CString& out, BOOL find);
    static BOOL EnumerateFiles(ePathType type, ePreferenceItem item, CStringArray& out, BOOL fullPaths);
    // The user's files, then the common files whose names no user file has
    // (ignoring case); `userCount` receives the number of the user's.
    static BOOL GetAllFilesNoDuplicate(const wchar_t* userFolder, const wchar_t* commonFolder, ePreferenceItem item,
                                       CStringArray& out, int* userCount);
    static BOOL GetAllLayoutFiles(CStringArray& out, int* userCount);
    static BOOL GetAllFilesNoDupplicate(ePreferenceItem item, CStringArray& out, int* userCount);
    // Turns `folder` into the closest existing layout folder (items 4 and 6).
    static BOOL FindPath(CString& folder, ePreferenceItem item);
    static BOOL FindBestMatch(const wchar_t* pattern, const wchar_t* resolution, CString& out, bool screen);
    static bool IsCloser(int bestW, int bestH, int candW, int candH, int targetW, int targetH, bool screen);
    static BOOL ValidateRes(CString name);
    static void GetResolutionString(const CString& path, CString& out);
    static BOOL GetScreenResolution(const wchar_t* text, int* w, int* h);
    static BOOL GetWorkingResolution(const wchar_t* text, int* w, int* h);
    static void GetPrefixLayoutToolbarPath(CString& out) { out.Empty(); }
    static CString GetFileName(const CString& path);
};
