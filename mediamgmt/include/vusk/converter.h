// The converter of projects made before media management: for every HAL
// media file that a project's standard source models describe it writes the
// clip infos into the HAL clip, so the media is indexed from the clip itself.
#pragma once

#include <corbel/cpm.h>

#include <cstdio>
#include <string>
#include <vector>

struct IKQHwMediaStores;
struct IOvtSourceModelMgr;
struct IOvtTCMediaSource;

class CVUSKConverter {
public:
    // An empty project path converts every local project; an empty log file name keeps no log.
    CVUSKConverter(const std::wstring& projectPath, int removeConverted, const std::wstring& logFileName);
    virtual ~CVUSKConverter();
    CVUSKConverter(const CVUSKConverter&) = delete;
    CVUSKConverter& operator=(const CVUSKConverter&) = delete;

    HRESULT Convert();

    // Where the log of a name goes: "<home>/KQLog/<name>", the folder made when missing.
    static std::wstring LogPathOf(const std::wstring& name);

protected:
    // S_OK, STG_E_MEDIUMFULL or E_FAIL.
    HRESULT AddLogInfo(const std::wstring& message);
    HRESULT BuildProjectList(IKQProjectManager* manager, std::vector<std::wstring>& list);
    HRESULT ConvertProject(IKQProjectManager* manager, IOvtSourceModelMgr* sourceModels, const std::wstring& path);
    HRESULT ConvertSrcModel(tagKQProjectLinkStruct* link, const wchar_t* name);
    HRESULT ConvertStdSrcModel(IOvtTCMediaSource* source);
    HRESULT CreateHalStores(const wchar_t* path);

    // The source model of a project's file as its document and media source (through its moniker).
    virtual HRESULT OpenSourceModel(tagKQProjectLinkStruct* link, const wchar_t* name, IUnknown** document,
                                    IOvtTCMediaSource** source);
    // Writes a converted source model back to its file.
    virtual HRESULT SaveSourceModel(IUnknown* document);

private:
    // The backup folder of a project's source models.
    static std::wstring BackupFolderOf(const std::wstring& project, const tagKQProjectLinkStruct* link);
    // Copies a model file into the backup folder, written aside and renamed.
    static HRESULT BackUp(const std::wstring& file, const std::wstring& folder);

    std::wstring m_projectPath;
    int m_removeConverted;
    std::wstring m_logFileName;
    IKQHwMediaStores* m_videoStores = nullptr;
    IKQHwMediaStores* m_audioStores = nullptr;
    std::FILE* m_log = nullptr;
    std::wstring m_currentProject;
};
