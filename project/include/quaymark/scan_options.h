// What a folder scan needs to know: the accepted file types, whether to descend
// into subfolders, which folders share clips, and the criteria by which scanned
// files are grouped into clips.
#pragma once

#include <quaymark/source_kind.h>

#include <tovalinelib/xsd.h>

#include <list>
#include <string>

namespace Quaymark {

// The three start kinds in priority order, each with a flag saying whether it takes
// part in grouping. The file kind cannot be switched off.
class GroupCriteria {
public:
    static constexpr unsigned int kPositions = 3;

    GroupCriteria();
    GroupCriteria(const GroupCriteria& other);
    GroupCriteria& operator=(const GroupCriteria& other);

    // The three kinds together are timecode, key number and file, and the file kind is used.
    bool IsValid() const;
    // The kind of the first used position; the file kind when none is used. Always true.
    bool GetFirstValidCriteria(E_SOURCE_TYPE& kind) const;
    // The kind of the next used position after the one holding kind; next 0 and false
    // when kind is not held or no used position follows.
    bool GetNextCriteria(E_SOURCE_TYPE kind, E_SOURCE_TYPE& next) const;
    bool GetCriteria(unsigned int position, E_SOURCE_TYPE& kind, bool& used) const;
    // Refused for a position above 2, and for the file kind marked as not used.
    bool SetCriteria(unsigned int position, E_SOURCE_TYPE kind, bool used);

private:
    E_SOURCE_TYPE m_order[kPositions];
    bool m_used[kPositions];
};

class ScanOptions {
public:
    enum MergeRule : std::int32_t {
        MERGE_NONE = 0,   // each folder by itself
        MERGE_ACROSS = 1, // all folders beneath one project folder
        MERGE_ALL = 2,    // every folder of the project
    };

    static const std::wstring k_wsScanOptionsTag;
    static const std::wstring k_wsScanFileTypeList;
    static const std::wstring k_wsScanFileType;
    static const std::wstring k_wsScanRecursiveTag;
    static const std::wstring k_wsScanMergeTag;
    static const std::wstring k_wsScanMergeOptions[3];
    static const std::wstring k_wsScanGroupingCriteriaTag;
    static const std::wstring k_wsScanGCKNTag;
    static const std::wstring k_wsScanGCTCTag;
    static const std::wstring k_wsScanGCFileTag;
    static const std::wstring k_wsScanOrder;
    static const std::wstring k_wsScanUsed;
    static const std::wstring k_wsScanTrue;
    static const std::wstring k_wsScanFalse;

    // Recursive, merging every folder, the default criteria and every extension
    // that the registered image parsers read.
    ScanOptions();
    ScanOptions(const ScanOptions& other);
    ScanOptions& operator=(const ScanOptions& other);
    ~ScanOptions();

    bool IsValid() const { return criteria.IsValid(); }

    // Appends an "Options" element to parent.
    bool Save(const boost::shared_ptr<Tovaline::QZDomElement>& parent, std::wstring& error) const;
    // Reads the "Options" child of element. On failure the options are unchanged and
    // error says what is wrong; on success error is cleared.
    bool Load(const boost::shared_ptr<Tovaline::QZDomElement>& element, std::wstring& error);
    // Declares the "Options" element under parent (handed out through element).
    static bool SaveXSD(const boost::shared_ptr<Tovaline::QZDomElement>& parent,
                        boost::shared_ptr<Tovaline::QZDomElement>& element, Tovaline::QZXSDElementMap& map,
                        std::wstring& error);
    // Declares "File_Type_List" in sequence.
    static bool SaveFileTypesXSD(const boost::shared_ptr<Tovaline::QZDomElement>& sequence,
                                 Tovaline::QZXSDElementMap& map, std::wstring& error);

    bool recurse;
    std::int32_t mergeRule;
    GroupCriteria criteria;
    // Accepted file-name endings: upper case, without their dot (DPX, R3D ...).
    std::list<std::wstring> fileTypes;
    // The most threads that read headers and make clips: 0 lets the scan choose
    // from the processors, 1 does everything on the scan's own thread. The clips
    // are the same and in the same order either way; project files do not keep it.
    unsigned threads = 0;
};

} // namespace Quaymark
