// What a quality cache answers for one channel time: one data source, where
// it sits on the channel, its rate and identity, and its media files with
// the translator objects that read them. The two plain records cross module
// boundaries; the classes own one each and hand out deep copies, which the
// receiver frees with the release functions.
#pragma once

#include <corbel/media_stores.h>
#include <vusk/quality.h>
#include <vusk/records.h>

#include <ovt/data_source.h>

#include <platform/com.h>

#include <vector>

// The parser class that stands for no parser.
// {7F24B2BA-7C42-11CE-BC0E-00AA006C289C}
DEFINE_GUID(CLSID_QfNoParser, 0x7F24B2BA, 0x7C42, 0x11CE, 0xBC, 0x0E, 0x00, 0xAA, 0x00, 0x6C, 0x28, 0x9C);
// Video on a hardware video storage.
inline constexpr const GUID& CLSID_QfHwVideoStorage = KQHW_FILE_FORMAT_GEN;
// Audio on a hardware audio storage.
inline constexpr const GUID& CLSID_QfHwAudioStorage = CLSID_KQHwAudioStorageFile;

// File flags.
constexpr ULONG QF_FILE_PRESENT = 0x800000;
constexpr ULONG QF_FILE_HW_CLIP = 0x3800;
constexpr ULONG QF_FILE_HW_ALPHA = 0x1;
constexpr ULONG QF_FILE_SINGLE_TRANSLATOR = QF_FILE_HW_CLIP | QF_FILE_HW_ALPHA;
constexpr ULONG QF_FILE_STILL = 0x200000;

// The span of a still picture: every channel time.
constexpr double QF_STILL_START = -1.7014117331926443e38;
constexpr double QF_STILL_LENGTH = 3.4028234663852886e38;

// One audio stream of a file: its sort key and parser (one reference).
struct QFAUDIOSTREAMENTRY {
    double key;
    IUnknown* parser;
};

struct QFDATASOURCEFILEINFO {
    ULONG storageType; // OVT_DATASTGTYPE 1 to 7
    void* payload;     // 2, 4: owned path; 3: IKQFileList; 5: IUnknown; 6, 7: carried pointer
    ULONG storageId;
    GUID parserClass;
    ULONG flags;
    IUnknown* streamTranslator;
    // With flags & QF_FILE_SINGLE_TRANSLATOR one IUnknown; otherwise an owned
    // array of audio stream entries ending with a null parser.
    void* translator;
    LONG loadResult; // 1: never loaded
    BOOL available;
    FILETIME fileTime;
};

struct QFDATASOURCEINFO {
    ULONG dataSourceId;
    ULONG fileCount;
    QFDATASOURCEFILEINFO* files;
    ULONG clientDataSize;
    BYTE* clientData;
    LONG spanValues[2];
    double rate;
    double mediaStart;
    double channelStart;
    double offset;
    double length;
    GUID contentId;
    ULONGLONG fileLength;
    GUID lutId;
    ULONG mediaStartValue;
    ULONG reserved;
};

// Frees what a handed-out record owns and clears it (available stays 1).
HRESULT QfReleaseDataSourceFileInfo(QFDATASOURCEFILEINFO* info);
HRESULT QfReleaseDataSourceInfo(QFDATASOURCEINFO* info);

class CDataSourceFileInfo {
public:
    CDataSourceFileInfo();
    CDataSourceFileInfo(const CDataSourceFileInfo& other);
    CDataSourceFileInfo& operator=(const CDataSourceFileInfo& other);
    virtual ~CDataSourceFileInfo();

    HRESULT Init(const OVT_TCDATASOURCE_FILEINFO* file);
    HRESULT Init(const tagVUSKDataSource& source, const tagVUSKQualityDescriptor& quality);
    HRESULT Get(QFDATASOURCEFILEINFO* out) const;
    HRESULT Attach(QFDATASOURCEFILEINFO* info);
    HRESULT Clear();
    BOOL IsInitialized() const { return m_initialized; }
    QFDATASOURCEFILEINFO& Record() { return m_info; }
    const QFDATASOURCEFILEINFO& Record() const { return m_info; }

private:
    QFDATASOURCEFILEINFO m_info;
    BOOL m_initialized = FALSE;
};

class CDataSourceInfo {
public:
    CDataSourceInfo();
    CDataSourceInfo(const CDataSourceInfo& other);
    CDataSourceInfo& operator=(const CDataSourceInfo& other);
    virtual ~CDataSourceInfo();

    HRESULT Init(const OVT_TCDATASOURCE& source);
    HRESULT Init(const tagVUSKDataSource& source, const tagVUSKQualityDescriptor& quality);
    HRESULT Get(QFDATASOURCEINFO* out) const;
    HRESULT Attach(QFDATASOURCEINFO* info);
    HRESULT Clear();
    BOOL IsInitialized() const { return m_initialized; }

    // The record; its file-array field stays null: the files are below.
    QFDATASOURCEINFO& Record() { return m_info; }
    const QFDATASOURCEINFO& Record() const { return m_info; }
    std::vector<CDataSourceFileInfo>& Files() { return m_files; }
    const std::vector<CDataSourceFileInfo>& Files() const { return m_files; }

private:
    QFDATASOURCEINFO m_info{};
    BOOL m_initialized = FALSE;
    std::vector<CDataSourceFileInfo> m_files;
};
