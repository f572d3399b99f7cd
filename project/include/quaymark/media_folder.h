// A folder of the project and the files a walk of it accepted. A walk takes every
// entry of the folder first, then walks the subfolders it found, in the order the
// file system gave them. The accepted files' headers are read by a few threads
// while the walk goes on; each folder keeps its files in the order of its listing.
#pragma once

#include <quaymark/library_interfaces.h>
#include <quaymark/source_file_info.h>

#include <boost/shared_ptr.hpp>

#include <platform/com.h>

#include <list>
#include <set>
#include <string>
#include <utility>
#include <vector>

struct IKQMediaFileParser;
struct IKQImageStreamParser;
struct ILUT;

namespace Quaymark {

class CMediaFolder;
class QZPropertySet;

// One accepted file of a walk: its name within its folder and its source record.
class CQZMediaFile {
public:
    CQZMediaFile(CMediaFolder* folder, const std::wstring& name, const CSourceFileInfo& info);
    // Without a description the file reads its own on first use.
    CQZMediaFile(CMediaFolder* folder, const wchar_t* name, const CSourceFileInfo* info);
    // Takes a description read already (a walk's header readers make it).
    CQZMediaFile(CMediaFolder* folder, std::wstring name, boost::shared_ptr<CSourceFileInfo> info);

    const std::wstring& GetName() const { return m_name; }
    // The folder that lists the file, or null.
    const CMediaFolder* GetFolder() const { return m_folder; }
    // The folder's path and the name joined by one separator; the folder must outlive it.
    std::wstring GetFullPath() const;
    // Made and read on first use; a file that cannot be read keeps the default values.
    const boost::shared_ptr<CSourceFileInfo>& GetSourceFileInfo() const;
    // The rate as a ratio (24000/1001 for 23.976 and its kin, else whole frames);
    // nothing happens before the file has a description.
    void SetFrameRate(double rate)
    {
        if (m_info)
            m_info->SetFrameRate(rate);
    }
    // Sets the key number's film type and rescales its frame offset (see the grouping).
    void SetEdgeCodeFilmType(EDGECODE_FILM_TYPE type, bool divisorIsOne, std::uint32_t divisor, bool threePerf);
    // Strictly later last-write time; false when either time cannot be read.
    bool IsNewerThan(const CQZMediaFile& other) const;

    // Opens a new parser of the file for reading with the clip's settings applied:
    // its LUT when one is given, the prefetch choice, the colour mode, and for an
    // R3D clip its look, side file, "Import Settings" and decode values. On success
    // the caller owns one reference to each interface; on failure nothing is handed out.
    HRESULT OpenSourceParser(IKQMediaFileParser** parser, IKQImageStreamParser** stream,
                             const QZPropertySet& properties, ILUT** lut, const bool* prefetch) const;
    // Opens the parser, reads the frame into the image and releases the parser.
    HRESULT ReadFrame(int frame, const QZPropertySet& properties, ILUT** lut, IUnknown* image,
                      const bool* prefetch) const;
    static HRESULT ReadImage(IKQImageStreamParser* stream, int frame, IUnknown* image);
    // Adds "Import Settings" and "Parser Settings File Extension" for a parser with
    // settings files, and the R3D decode values of an R3D clip. True only when the
    // decode values of an R3D clip could be read.
    bool FillParserProperties(QZPropertySet& properties) const;

private:
    CMediaFolder* m_folder;
    std::wstring m_name;
    // Filled on first use by the getter, which callers treat as a plain read.
    mutable boost::shared_ptr<CSourceFileInfo> m_info;
};

class CMediaFolder : public QZFolder {
public:
    CMediaFolder(const std::wstring& path, CMediaFolder* parent);
    ~CMediaFolder() override;

    const std::wstring& GetPath() const override { return m_path; }
    bool IsScanned() const override { return m_scanned; }
    HRESULT GetFolderOption(void* option) override;
    HRESULT SetFolderOption(void* option) override;

    void SetScanned(bool scanned) { m_scanned = scanned; }
    void GetFilePath(const std::wstring& name, std::wstring& out) const;
    CMediaFolder* GetParent() const { return m_parent; }

    // 0 when the walk completed, 1 when the folder was scanned already, E_ABORT when
    // the user cancelled, or the failure that stopped it. A folder that cannot be
    // listed fails with its own error and stays not scanned; beneath the folder
    // walked it is named through the progress and in the unreadable list, and the
    // walk goes on. A folder reached a second time through a link is not walked again.
    // At most `threads` threads read the headers (0: as many as help, 1: only the
    // walking thread); the files and their order do not depend on it.
    HRESULT Scan(bool recursive, CTaskProgress* progress, const std::list<std::wstring>& fileTypes,
                 unsigned threads = 0);

    // Folders beneath this one that the last walk could not list.
    const std::vector<std::wstring>& GetUnreadableFolders() const { return m_unreadable; }
    // Why the last walk could not list this folder, in the system's words ("Permission
    // denied", "Not a directory"); empty when it could.
    const std::wstring& GetListingError() const { return m_listingError; }
    // The line that names this folder as one the walk could not list, with why.
    std::wstring UnreadableText() const;
    // Files beneath this one, by full path, that the last walk left out because
    // their records could not be read, each with a line saying why ("Left out: ...").
    const std::vector<std::pair<std::wstring, std::wstring>>& GetLeftOutFiles() const { return m_leftOut; }
    // Adds a file beneath this one to those left out, with its line ("Left out: ...").
    void LeaveOut(std::wstring path, std::wstring why) { m_leftOut.emplace_back(std::move(path), std::move(why)); }
    // What the last walk passed over beneath this one, each a line saying which
    // entry and why: a file of a wanted type that is not a regular file, and for
    // each folder the files of kinds the scan does not read, counted by extension.
    const std::vector<std::wstring>& GetSkippedEntries() const { return m_skipped; }
    // Files beneath this one, by full path, that the last walk kept with a note, each
    // with a line saying what: a tape name taken from a header text without the
    // characters a batch or project file cannot hold, a drop-frame flag set aside,
    // a file read for the part of it that is there. Their clips keep them.
    const std::vector<std::pair<std::wstring, std::wstring>>& GetCleanedFiles() const { return m_cleaned; }
    // Files beneath this one, by full path, whose clips leave some of their sound
    // tracks out, each with the words that name them and why.
    const std::vector<std::pair<std::wstring, std::wstring>>& GetSoundLeftOutFiles() const { return m_soundLeftOut; }

    std::list<boost::shared_ptr<CMediaFolder>> m_subfolders;
    std::list<boost::shared_ptr<CQZMediaFile>> m_files;

private:
    using FolderIdentity = std::pair<unsigned long long, unsigned long long>;
    class HeaderReaders;
    struct WalkState {
        std::set<FolderIdentity> visited;
        std::vector<std::wstring>* unreadable;
        std::vector<std::wstring>* skipped;
        HeaderReaders* readers;
    };
    HRESULT Walk(bool recursive, CTaskProgress* progress, const std::list<std::wstring>& fileTypes, WalkState& state);
    void Clear();
    std::wstring JoinPath(const std::wstring& name) const;
    void Skip(const std::wstring& what, CTaskProgress* progress, WalkState& state);

    std::wstring m_path;
    bool m_scanned = false;
    CMediaFolder* m_parent;
    std::vector<std::wstring> m_unreadable;
    std::wstring m_listingError;
    std::vector<std::pair<std::wstring, std::wstring>> m_leftOut;
    std::vector<std::wstring> m_skipped;
    std::vector<std::pair<std::wstring, std::wstring>> m_cleaned;
    std::vector<std::pair<std::wstring, std::wstring>> m_soundLeftOut;
};

// A file type matches when it ends the name, letter case ignored.
bool FileNameHasType(const std::wstring& name, const std::wstring& fileType);

} // namespace Quaymark
