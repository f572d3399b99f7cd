#include "corbel/preference_paths.h"

#include "corbel/file_operations.h"
#include "corbel/os_access_helper.h"

#include <platform/file.h>
#include <platform/text.h>

#include <QGuiApplication>
#include <QScreen>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cwctype>

namespace {

struct ItemInfo {
    const wchar_t* folder; // below the root, or null
    bool resolution;       // then the resolution folder
    const wchar_t* extension;
};

const ItemInfo kItems[] = {
    {nullptr, false, nullptr},
    {L"KeyMaps", false, L".KQKeymap"},
    {L"Toolbars", false, L".KQToolbar"},
    {L"Combo Views", false, L".KQComboView"},
    {L"Layouts", true, L".KQLayout"},
    {L"Layouts", false, L".KQLayoutOrder"},
    {L"Layouts", true, L".KQViewSettings"},
    {nullptr, false, nullptr},
};

constexpr const wchar_t* kCPMFile = L"cpm.cpm";
constexpr const wchar_t* kLayoutOrderFile = L"LayoutOrder.KQLayoutOrder";

// The display area used for layouts: the primary screen without the window
// frame, when the program shows a user interface.
bool DisplayArea(int& w, int& h)
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return false;
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return false;
    QRect r = screen->availableGeometry();
    w = r.width();
    h = r.height();
    return w > 0 && h > 0;
}

// The current project's frame size. The project's properties are the
// content module's; without it there is no project to ask.
bool ProjectFrameSize(int&, int&) { return false; }

bool IsFolder(const CString& path)
{
    DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool CanOpenForReading(const CString& path)
{
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(h);
    return true;
}

template <class Fn> void ForEachEntry(const CString& pattern, Fn fn)
{
    WIN32_FIND_DATAW data{};
    HANDLE find = FindFirstFileW(pattern.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do {
        fn(data);
    } while (FindNextFileW(find, &data));
    FindClose(find);
}

} // namespace

BOOL CPreferencePathHelper::GetPreferencePath(ePathType type, ePreferenceItem item, CString& out)
{
    out.Empty();
    COSAccessHelper* helper = nullptr;
    KQGetOSAccessHelper(&helper);
    if (!helper)
        return FALSE;
    std::wstring root;
    HRESULT hr = type == ePathCommon ? helper->GetCommonPreferencesPath(root)
                 : type == ePathUser || type == ePathUserCreate ? helper->GetUserPreferencesPath(root)
                                                                : E_INVALIDARG;
    if (FAILED(hr) || static_cast<unsigned>(item) > ePrefRootOther)
        return FALSE;
    out = root;
    const ItemInfo& info = kItems[item];
    if (info.folder) {
        out = platform::JoinPath(out, info.folder);
    }
    if (info.resolution) {
        int w = 0, h = 0;
        if (!DisplayArea(w, h))
            return FALSE;
        CString folder;
        folder.Format(L"%dx%d", w, h);
        int pw = 0, ph = 0;
        if (ProjectFrameSize(pw, ph)) {
            CString project;
            project.Format(L"_%dx%d", pw, ph);
            folder += project;
        }
        out = platform::JoinPath(out, folder);
    }
    if (type == ePathUserCreate) {
        KQCreateDirectories(out.c_str(), FALSE);
        return IsFolder(out) ? TRUE : FALSE;
    }
    return IsFolder(out) ? TRUE : FALSE;
}

BOOL CPreferencePathHelper::GetTypeExtension(ePreferenceItem item, CString& out)
{
    out.Empty();
    if (static_cast<unsigned>(item) > ePrefRootOther || !kItems[item].extension)
        return FALSE;
    out = kItems[item].extension;
    return TRUE;
}

BOOL CPreferencePathHelper::GetCPMFileName(CString& out)
{
    BOOL ok = GetPreferencePath(ePathUserCreate, ePrefRoot, out);
    out = platform::JoinPath(out, kCPMFile);
    return ok;
}

BOOL CPreferencePathHelper::GetDefaultCPMFileName(CString& out)
{
    BOOL ok = GetPreferencePath(ePathCommon, ePrefRoot, out);
    out = platform::JoinPath(out, kCPMFile);
    return ok;
}

void CPreferencePathHelper::GetResolutionString(const CString& path, CString& out)
{
    int slash = path.ReverseFind(platform::kPathSeparator);
    out = slash < 0 ? path : path.Mid(slash + 1);
    out.Replace(L'x', L' ');
    out.Replace(L'_', L' ');
}

namespace {

int ReadNumbers(const wchar_t* text, int* values, int count)
{
    int n = 0;
    const wchar_t* p = text;
    while (n < count && p && *p) {
        while (*p && !std::iswdigit(static_cast<wint_t>(*p)) && *p != L'-')
            ++p;
        if (!*p)
            break;
        wchar_t* end = nullptr;
        long v = std::wcstol(p, &end, 10);
        if (end == p)
            break;
        values[n++] = static_cast<int>(v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : v);
        p = end;
    }
    return n;
}

} // namespace

BOOL CPreferencePathHelper::GetScreenResolution(const wchar_t* text, int* w, int* h)
{
    int v[2];
    if (!text || !w || !h || ReadNumbers(text, v, 2) != 2)
        return FALSE;
    *w = v[0];
    *h = v[1];
    return TRUE;
}

BOOL CPreferencePathHelper::GetWorkingResolution(const wchar_t* text, int* w, int* h)
{
    int v[4];
    if (!text || !w || !h || ReadNumbers(text, v, 4) != 4)
        return FALSE;
    *w = v[2];
    *h = v[3];
    return TRUE;
}

BOOL CPreferencePathHelper::ValidateRes(CString name)
{
    if (name.Find(L'x') < 0 || name.Find(L'_') < 0)
        return FALSE;
    for (wchar_t c : name)
        if (c != L'x' && c != L'_' && !(c >= L'0' && c <= L'9'))
            return FALSE;
    return TRUE;
}

bool CPreferencePathHelper::IsCloser(int bestW, int bestH, int candW, int candH, int targetW, int targetH,
                                     bool screen)
{
    auto area = [](int a, int b) { return static_cast<long long>(a) * b; };
    if (screen) {
        auto distance = [&](int w, int h) {
            return static_cast<long long>(targetH) * std::llabs(static_cast<long long>(targetW) - w) +
                   static_cast<long long>(targetW) * std::llabs(static_cast<long long>(targetH) - h);
        };
        return distance(candW, candH) < distance(bestW, bestH);
    }
    bool bestCovers = bestW >= targetW && bestH >= targetH;
    if (bestCovers)
        return candW >= targetW && candH >= targetH && area(candW, candH) < area(bestW, bestH);
    return area(candW, candH) >= area(bestW, bestH);
}

BOOL CPreferencePathHelper::FindBestMatch(const wchar_t* pattern, const wchar_t* resolution, CString& out,
                                          bool screen)
{
    int targetW = 0, targetH = 0;
    if (!pattern || !resolution ||
        !(screen ? GetScreenResolution(resolution, &targetW, &targetH)
                 : GetWorkingResolution(resolution, &targetW, &targetH)))
        return FALSE;
    bool found = false;
    int bestW = 0, bestH = 0;
    ForEachEntry(pattern, [&](const WIN32_FIND_DATAW& data) {
        CString name = data.cFileName;
        if (!ValidateRes(name))
            return;
        CString text;
        GetResolutionString(name, text);
        int w = 0, h = 0;
        if (!(screen ? GetScreenResolution(text.c_str(), &w, &h) : GetWorkingResolution(text.c_str(), &w, &h)))
            return;
        if (!found || IsCloser(bestW, bestH, w, h, targetW, targetH, screen)) {
            bestW = w;
            bestH = h;
            found = true;
        }
    });
    if (!found || bestW == 0)
        return FALSE;
    out.Format(L"%dx%d", bestW, bestH);
    return TRUE;
}

BOOL CPreferencePathHelper::FindPath(CString& folder, ePreferenceItem item)
{
    if (item != ePrefLayouts && item != ePrefViewSettings)
        return FALSE;
    CString resolution;
    GetResolutionString(folder, resolution);
    int underscore = folder.ReverseFind(L'_');
    CString pattern = (underscore >= 0 ? folder.Left(underscore) : folder) + L"*";
    bool any = false;
    ForEachEntry(pattern, [&](const WIN32_FIND_DATAW&) { any = true; });
    if (!any) {
        int slash = folder.ReverseFind(platform::kPathSeparator);
        CString parent = folder.Left(slash + 1);
        CString screenMatch;
        if (!FindBestMatch((parent + L"*").c_str(), resolution.c_str(), screenMatch, true))
            return FALSE;
        pattern = parent + screenMatch + L"*";
    }
    CString working;
    if (!FindBestMatch(pattern.c_str(), resolution.c_str(), working, false))
        return FALSE;
    folder = pattern.Left(pattern.GetLength() - 1) + L"_" + working;
    return TRUE;
}

BOOL CPreferencePathHelper::EnumerateFiles(ePathType type, ePreferenceItem item, CStringArray& out, BOOL fullPaths)
{
    out.RemoveAll();
    CString folder;
    if (!GetPreferencePath(type, item, folder) && !FindPath(folder, item))
        return FALSE;
    CString extension;
    GetTypeExtension(item, extension);
    ForEachEntry(platform::JoinPath(folder, L"*" + extension), [&](const WIN32_FIND_DATAW& data) {
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || data.cFileName[0] == L'.')
            return;
        out.Add(fullPaths ? CString(platform::JoinPath(folder, data.cFileName)) : CString(data.cFileName));
    });
    return out.GetSize() > 0 ? TRUE : FALSE;
}

BOOL CPreferencePathHelper::GetAllFilesNoDuplicate(const wchar_t* userFolder, const wchar_t* commonFolder,
                                                   ePreferenceItem item, CStringArray& out, int* userCount)
{
    out.RemoveAll();
    CString extension;
    GetTypeExtension(item, extension);
    std::vector<CString> userNames;
    auto list = [&](const wchar_t* folder, bool user) {
        ForEachEntry(platform::JoinPath(folder, L"*" + extension), [&](const WIN32_FIND_DATAW& data) {
            if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || data.cFileName[0] == L'.')
                return;
            CString name = data.cFileName;
            if (user) {
                userNames.push_back(name);
            } else {
                for (const CString& taken : userNames)
                    if (platform::CompareNoCase(taken, name) == 0)
                        return;
            }
            out.Add(platform::JoinPath(folder, name));
        });
    };
    bool given = false;
    if (userFolder && *userFolder) {
        list(userFolder, true);
        given = true;
    }
    if (userCount)
        *userCount = out.GetSize();
    if (commonFolder && *commonFolder) {
        list(commonFolder, false);
        given = true;
    }
    return given ? TRUE : FALSE;
}

BOOL CPreferencePathHelper::GetAllLayoutFiles(CStringArray& out, int* userCount)
{
    CString user, common;
    if (!GetPreferencePath(ePathUser, ePrefLayouts, user))
        user.Empty();
    if (!GetPreferencePath(ePathCommon, ePrefLayouts, common) && !FindPath(common, ePrefLayouts))
        common.Empty();
    return GetAllFilesNoDuplicate(user.c_str(), common.c_str(), ePrefLayouts, out, userCount);
}

BOOL CPreferencePathHelper::GetAllFilesNoDupplicate(ePreferenceItem item, CStringArray& out, int* userCount)
{
    CString user, common;
    GetPreferencePath(ePathUser, item, user);
    GetPreferencePath(ePathCommon, item, common);
    return GetAllFilesNoDuplicate(user.c_str(), common.c_str(), item, out, userCount);
}

BOOL CPreferencePathHelper::GetLayoutOrderFileName(CString& out, BOOL find)
{
    if (!GetPreferencePath(ePathUserCreate, ePrefLayouts, out))
        return FALSE;
    if (!find) {
        out = platform::JoinPath(out, kLayoutOrderFile);
        return TRUE;
    }
    CString user = platform::JoinPath(out, kLayoutOrderFile);
    if (CanOpenForReading(user)) {
        out = user;
        return TRUE;
    }
    CString common;
    GetPreferencePath(ePathCommon, ePrefLayouts, common);
    CString commonFile = platform::JoinPath(common, kLayoutOrderFile);
    if (CanOpenForReading(commonFile)) {
        out = commonFile;
        return TRUE;
    }
    if (!FindPath(common, ePrefLayouts))
        return FALSE;
    out = platform::JoinPath(common, kLayoutOrderFile);
    return CanOpenForReading(out) ? TRUE : FALSE;
}

CString CPreferencePathHelper::GetFileName(const CString& path)
{
    int slash = path.ReverseFind(platform::kPathSeparator);
    return slash < 0 ? path : path.Mid(slash + 1);
}
