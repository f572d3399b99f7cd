// The project: the folders a user wants scanned, the clips a scan built from their
// files (kept per grouping key), the stereo pairs of clips, the scan options, the
// data extractors and the project's LUTs. The programs create one with
// QZProject::CreateInstance, drive it from one thread and release it when done; it
// persists itself as the project file and reads and writes batch-transcode files.
#pragma once

#include <quaymark/data_extractor.h>
#include <quaymark/library_interfaces.h>
#include <quaymark/media_folder.h>
#include <quaymark/media_group.h>
#include <quaymark/scan_options.h>
#include <quaymark/stereo_group.h>

#include <tovalinelib/dom.h>

#include <boost/shared_ptr.hpp>

#include <platform/wintypes.h>

#include <atomic>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace platform {
class HeldCopy;
}

namespace Quaymark {

class CClipIndex;
class CLUTHelper;
class CTaskMgr;
class QZLUTHelper;

using FileGroupPtr = boost::shared_ptr<CMediaGroup>;
using QZFileGroupPtr = boost::shared_ptr<QZFileGroup>;
using QZAbstractGroupPtr = boost::shared_ptr<QZAbstractGroup>;

// What failed in a save or a load of a project file, beside the error text.
struct ProjectFileFault {
    // The file a save could not write: the project file or its schema (empty
    // when the save failed before writing either, or at its LUT file).
    std::wstring file;
    // The save failed at the schema, in building it or in writing it.
    bool schema = false;
    // The file a load read is no XML document: the XML library's text and its
    // position (both 0 when the file could not be opened at all).
    bool notXml = false;
    std::wstring xmlText;
    int line = 0;
    int column = 0;
    // The file a load read is XML, but its root is not a project's.
    bool notAProject = false;
};

class QZProject {
public:
    QZProject() = default;
    QZProject(const QZProject&) = delete;
    QZProject& operator=(const QZProject&) = delete;

    virtual LONG AddRef() = 0;
    // 0 when this was the last reference and the project is gone.
    virtual LONG Release() = 0;
    virtual void New() = 0;
    virtual bool Load(const boost::shared_ptr<Tovaline::QZDomElement>& root, std::wstring& error) = 0;
    virtual bool Save(const boost::shared_ptr<Tovaline::QZDomElement>& root, const std::wstring& lutFilePath,
                      std::wstring& error) = 0;
    virtual bool SaveXSD(const boost::shared_ptr<Tovaline::QZDomElement>& schemaRoot, std::wstring& error) = 0;
    virtual bool IsModified() = 0;
    // A save in two steps, so that a project file that cannot be written leaves the
    // previous LUT file too: fills the tree like Save, naming the LUT file by the
    // path given, and keeps the LUT file in
    // a temporary file until CommitSavedLUTFile puts it in place or
    // DiscardSavedLUTFile removes it.
    virtual bool SaveStaged(const boost::shared_ptr<Tovaline::QZDomElement>& root, const std::wstring& lutFilePath,
                            std::wstring& error) = 0;
    virtual bool CommitSavedLUTFile(std::wstring& error) = 0;
    virtual void DiscardSavedLUTFile() = 0;
    // Load, with a LUT file named by a relative path looked up beside projectFilePath.
    virtual bool LoadBeside(const boost::shared_ptr<Tovaline::QZDomElement>& root,
                            const std::wstring& projectFilePath, std::wstring& error) = 0;
    // Clears the modified mark once the whole project is on disk.
    virtual void MarkSaved() = 0;
    // Writes the project file at path, its schema beside it (its first note
    // `schemaNote`, when given) and, when the project has LUTs of its own, its
    // LUT file (path with the extension ".BLUT"), which the project file names by
    // its file name. The files are replaced only when all of them were written.
    virtual bool SaveFile(const std::wstring& path, std::wstring& error, const std::wstring& schemaNote = {},
                          ProjectFileFault* fault = nullptr) = 0;
    // Reads the project file at path in place of this project's contents, which
    // a failed read leaves as they were; a LUT file named by a relative path is
    // looked up beside the project file.
    virtual bool LoadFile(const std::wstring& path, std::wstring& error, ProjectFileFault* fault = nullptr) = 0;
    virtual bool LoadBatchTranscode(const boost::shared_ptr<Tovaline::QZDomElement>& root,
                                    boost::shared_ptr<QZTranscode>& transcode, std::wstring& error) = 0;
    virtual bool SaveBatchTranscode(const boost::shared_ptr<Tovaline::QZDomElement>& root,
                                    const std::wstring& lutFilePath, const QZAbstractGroupPtr& group,
                                    const boost::shared_ptr<QZTranscode>& transcode, std::wstring& error) = 0;
    virtual bool SaveBatchXSD(const boost::shared_ptr<Tovaline::QZDomElement>& schemaRoot, std::wstring& error) = 0;
    virtual void GetFolders(std::list<boost::shared_ptr<QZFolder>>& folders) = 0;
    virtual bool AddFolder(const std::wstring& path) = 0;
    virtual bool RemoveFolder(const boost::shared_ptr<QZFolder>& folder) = 0;
    virtual void Clear() = 0;
    virtual void GetGroups(std::list<QZFileGroupPtr>& groups) = 0;
    virtual void GetStereoGroups(std::list<StereoGroupPtr>& groups) = 0;
    virtual void ClearGroups() = 0;
    virtual void GetDataExtractorList(std::list<QZDataExtractor>& extractors) = 0;
    virtual void SetDataExtractorList(const std::list<QZDataExtractor>& extractors) = 0;
    virtual QZDataExtractor* GetDataExtractor() = 0;
    virtual bool ExtractData(const QZDataExtractor& extractor, std::wstring& error) = 0;
    virtual ScanOptions* GetScanOptions() = 0;
    virtual ScanOptions* SetScanOptions(const ScanOptions& options) = 0;
    virtual void Scan(const ScanOptions& options, std::list<CFileInfo>* fileInfos, CTaskProgress* progress) = 0;
    virtual void Scan(const ScanOptions& options, CTaskProgress* progress) = 0;
    virtual bool CreateGroup(const tagVideoInfo& info, const std::list<std::wstring>& files,
                             QZFileGroupPtr& group) = 0;
    virtual int CreateStereoGroup(const tagVideoInfo& info, const std::list<std::wstring>& leftFiles,
                                  const std::list<std::wstring>& rightFiles, StereoGroupPtr& group) = 0;
    virtual int MakeStereoGroup(const QZAbstractGroupPtr& first, const QZAbstractGroupPtr& second,
                                StereoGroupPtr& group) = 0;
    virtual int RemoveStereoGroup(const StereoGroupPtr& group) = 0;
    virtual QZLUTHelper* GetLUTHelper() = 0;
    virtual bool IsDirOruverActive() = 0;

    // A new project holding one reference.
    static QZProject* CreateInstance();

protected:
    virtual ~QZProject() = default;
};

// Forwards a scan's progress to the caller's progress object, when there is one.
class CScanTaskProgress : public CTaskProgress {
public:
    explicit CScanTaskProgress(CTaskProgress* target) : m_target(target) {}

    int Wait(const std::wstring& title, int mode) override;
    void Begin(int kind, int minimum, int maximum) override;
    void SetText(const std::wstring& text) override;
    void SetPosition(int position) override;
    void Finish() override;
    bool IsCancelled() override;
    // One more step, named by text or shown as the position.
    void Step(const std::wstring& text);
    void StepValue();

private:
    CTaskProgress* m_target;
    std::int32_t m_count = 0;
    std::int32_t m_spare = 0;
};

class CProject : public QZProject {
public:
    // The key of clips grouped across the whole project and of clips made by hand.
    static const std::wstring k_ProjectRootKey;
    using GroupTable = std::map<std::wstring, std::list<FileGroupPtr>>;

    CProject();

    LONG AddRef() override;
    LONG Release() override;
    void New() override;
    // Parses into a new project and takes its contents only when every step
    // succeeded, so a failed load leaves this project as it was. Clips that no
    // association names and a LUT file that cannot be read are reported through
    // GetLoadWarnings (and error) without failing the load.
    bool Load(const boost::shared_ptr<Tovaline::QZDomElement>& root, std::wstring& error) override;
    // Fills the tree; the LUT file is written beside it through a temporary file
    // that replaces lutFilePath only when the whole tree was written.
    bool Save(const boost::shared_ptr<Tovaline::QZDomElement>& root, const std::wstring& lutFilePath,
              std::wstring& error) override;
    bool SaveXSD(const boost::shared_ptr<Tovaline::QZDomElement>& schemaRoot, std::wstring& error) override;
    bool IsModified() override { return m_modified; }
    bool SaveStaged(const boost::shared_ptr<Tovaline::QZDomElement>& root, const std::wstring& lutFilePath,
                    std::wstring& error) override;
    bool CommitSavedLUTFile(std::wstring& error) override;
    void DiscardSavedLUTFile() override { DiscardPendingLUTFile(false); }
    bool LoadBeside(const boost::shared_ptr<Tovaline::QZDomElement>& root, const std::wstring& projectFilePath,
                    std::wstring& error) override;
    void MarkSaved() override { m_modified = false; }
    // Rebuilds the clip of a batch-transcode file in the project and hands out its
    // transcode item. A burn-in preset that cannot be read, or processor counts out
    // of bounds, fail the load.
    bool LoadBatchTranscode(const boost::shared_ptr<Tovaline::QZDomElement>& root,
                            boost::shared_ptr<QZTranscode>& transcode, std::wstring& error) override;
    bool SaveBatchTranscode(const boost::shared_ptr<Tovaline::QZDomElement>& root, const std::wstring& lutFilePath,
                            const QZAbstractGroupPtr& group, const boost::shared_ptr<QZTranscode>& transcode,
                            std::wstring& error) override;
    bool SaveBatchXSD(const boost::shared_ptr<Tovaline::QZDomElement>& schemaRoot, std::wstring& error) override;
    void GetFolders(std::list<boost::shared_ptr<QZFolder>>& folders) override;
    bool AddFolder(const std::wstring& path) override;
    bool RemoveFolder(const boost::shared_ptr<QZFolder>& folder) override;
    void Clear() override;
    void GetGroups(std::list<QZFileGroupPtr>& groups) override;
    void GetStereoGroups(std::list<StereoGroupPtr>& groups) override;
    void ClearGroups() override;
    void GetDataExtractorList(std::list<QZDataExtractor>& extractors) override;
    void SetDataExtractorList(const std::list<QZDataExtractor>& extractors) override;
    QZDataExtractor* GetDataExtractor() override { return &m_dataExtractor; }
    bool ExtractData(const QZDataExtractor& extractor, std::wstring& error) override;
    ScanOptions* GetScanOptions() override { return &m_scanOptions; }
    ScanOptions* SetScanOptions(const ScanOptions& options) override;
    void Scan(const ScanOptions& options, std::list<CFileInfo>* fileInfos, CTaskProgress* progress) override;
    void Scan(const ScanOptions& options, CTaskProgress* progress) override;
    bool CreateGroup(const tagVideoInfo& info, const std::list<std::wstring>& files, QZFileGroupPtr& group) override;
    int CreateStereoGroup(const tagVideoInfo& info, const std::list<std::wstring>& leftFiles,
                          const std::list<std::wstring>& rightFiles, StereoGroupPtr& group) override;
    int MakeStereoGroup(const QZAbstractGroupPtr& first, const QZAbstractGroupPtr& second,
                        StereoGroupPtr& group) override;
    int RemoveStereoGroup(const StereoGroupPtr& group) override;
    QZLUTHelper* GetLUTHelper() override;
    bool IsDirOruverActive() override;

    bool SaveFile(const std::wstring& path, std::wstring& error, const std::wstring& schemaNote = {},
                  ProjectFileFault* fault = nullptr) override;
    bool LoadFile(const std::wstring& path, std::wstring& error, ProjectFileFault* fault = nullptr) override;
    // The threads on which a load reads its clips' first files.
    static unsigned LoadThreads();

    // The first clip, in key and list order, saved or loaded under that number
    // (while a file loads, also among its clips without association).
    FileGroupPtr FindGroupByID(std::int32_t id) const;
    const GroupTable& GetGroupTable() const { return m_groups; }
    const std::vector<std::wstring>& GetLoadWarnings() const { return m_loadWarnings; }
    // The outcome of the last scan: 0, E_ABORT after a cancel, the walk's failure, or why its
    // thread could not be started (the system's error).
    HRESULT GetScanResult() const { return m_scanResult; }
    // Cancels this project's own tasks and waits until none of them is queued or running.
    void CancelTasks();

private:
    class CScanTask;

    ~CProject() override;
    // Walks, populates and consolidates on the scan task's thread.
    HRESULT ScanBody(const ScanOptions& options, std::list<CFileInfo>* fileInfos, CScanTaskProgress& progress);
    // Offers the walked files to the clips of their grouping keys, folder by folder
    // in walk order; the keys are filled on up to `options.threads` threads, each
    // key's files in order on one of them, or with fewer keys than threads a key's
    // files in parts that no clip spans, each part in order, on several.
    void Populate(const ScanOptions& options);
    // Splits the gathered clips into clips and pairs the stereo ones; `threads` as
    // the scan options give it.
    void Consolidate(unsigned threads);
    // Steps 3 to 6 of pairing two clips of the group table.
    int PairClips(const FileGroupPtr& first, const FileGroupPtr& second, StereoGroupPtr* out);
    // The batch file's stereo pair, its clips kept at the project root.
    bool LoadBatchStereoGroup(const boost::shared_ptr<Tovaline::QZDomElement>& element,
                              boost::shared_ptr<QZTranscode>& transcode, std::wstring& error);
    bool IsInGroupTable(const CMediaGroup* group) const;
    // The eyes of stereo pairs that are not clips of the group table.
    std::vector<FileGroupPtr> PairOnlyEyes() const;
    // Steps 1 to 4 of making a clip by hand; a negative read result makes nothing.
    FileGroupPtr MakeGroupFromFiles(const tagVideoInfo& info, const std::list<std::wstring>& files);
    void AppendToRoot(const FileGroupPtr& group);
    // Reads a project tree into this (new, empty) project.
    bool LoadTree(const boost::shared_ptr<Tovaline::QZDomElement>& root, const std::wstring& projectFolder,
                  std::wstring& error);
    // The LUT file a project file names, as its head found it.
    struct NamedLUTFile {
        std::wstring path;
        bool missing = false;
    };
    // The three steps of LoadTree: the sections before the clips (which the clips
    // read by), one clip, and the sections that place the clips.
    bool LoadHead(const boost::shared_ptr<Tovaline::QZDomElement>& root, const std::wstring& projectFolder,
                  NamedLUTFile& lutFile, std::wstring& error);
    bool LoadGroup(const boost::shared_ptr<Tovaline::QZDomElement>& element, const NamedLUTFile& lutFile,
                   std::list<FileGroupPtr>& loaded, std::wstring& error);
    bool LoadTail(const Tovaline::QZDomElement& root, const std::list<FileGroupPtr>& loaded, std::wstring& error);
    // Reads the project file at path element by element into this (new, empty)
    // project; false when it fails or the file's layout needs the whole tree.
    bool LoadStreamed(const std::wstring& path, std::wstring& error);
    bool SaveTree(const boost::shared_ptr<Tovaline::QZDomElement>& root, const std::wstring& lutFilePath,
                  std::wstring& error);
    // Takes every content of other (a project loaded in its place).
    void TakeContentsOf(CProject& other);
    bool LoadAssociations(const Tovaline::QZDomElement& root, const std::list<FileGroupPtr>& loaded,
                          std::wstring& error);
    // Deletes the LUT file a failed save left and answers result.
    bool DiscardPendingLUTFile(bool result);
    // CommitSavedLUTFile; with `keepEarlier`, the file it replaces keeps the copy's name for a
    // failed save to give back (HeldCopy::PutBackEarlier).
    bool CommitPendingLUTFile(std::wstring& error, bool keepEarlier);
    bool LoadFileWithFolder(const boost::shared_ptr<Tovaline::QZDomElement>& root, const std::wstring& folder,
                            std::wstring& error);
    // Runs read on a project of its own and takes its contents when it succeeds.
    bool LoadInPlaceOf(const std::function<bool(CProject& loaded, std::wstring& error)>& read, std::wstring& error);

    ScanOptions m_scanOptions;
    std::list<boost::shared_ptr<CMediaFolder>> m_folders;
    GroupTable m_groups;
    std::list<CStereoGroupPtr> m_stereoGroups;
    boost::shared_ptr<CTaskMgr> m_taskManager;
    std::unique_ptr<CLUTHelper> m_lutHelper;
    std::list<QZDataExtractor> m_dataExtractors;
    QZDataExtractor m_dataExtractor;
    std::atomic<LONG> m_refCount{1};
    bool m_modified = false;
    std::vector<std::wstring> m_loadWarnings;
    // Clips of a file being loaded that no association placed in the table.
    std::list<FileGroupPtr> m_unplacedGroups;
    HRESULT m_scanResult = S_OK;
    // The LUT file written by the last Save, waiting to replace its target, held by the
    // descriptor it was written through.
    std::wstring m_pendingLUTFile;
    std::shared_ptr<platform::HeldCopy> m_pendingLUTCopy;
    std::wstring m_pendingLUTTarget; // the LUT file m_pendingLUTFile replaces
    // The LUT file this project last read or saved, by device and inode (known: the user's
    // own of one name then): the only earlier LUT file a failed save may put back.
    struct LUTFileRead {
        bool known = false;
        unsigned long long device = 0;
        unsigned long long inode = 0;
    };
    LUTFileRead m_lutFileRead;
};

} // namespace Quaymark
