// The converter over an older project: its source models' HAL files get their
// clip infos (in HAL clip doubles, read back as any reader would) and the
// client table its data sources; the log, the backups and the refusals.
#include "hal_doubles.h"
#include "media_table.h"
#include "media_table_doubles.h"
#include "quality_manager_double.h"

#include <vusk/client_table.h>
#include <vusk/clip_info.h>
#include <vusk/converter.h>

#include <ovt/cfx.h>
#include <ovt/custom_properties.h>
#include <ovt/data_source.h>
#include <ovt/media_source.h>
#include <ovt/model_manager.h>
#include <ovt/quality_factor.h>
#include <ovt/server.h>

#include <platform/env.h>
#include <platform/guid.h>
#include <platform/text.h>

#include <tovaline_testing/com_doubles.h>
#include <tovaline_testing/partial_names.h>
#include <tovaline_testing/project_manager_double.h>
#include <tovaline_testing/video_formats.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include <unistd.h>

namespace vusk_converter_test {

using vusk_test::ClipDouble;
using vusk_test::StoreDouble;

// Every link and record of the project double carries this id, and Backup() builds its folder name
// from it.
constexpr GUID kProjectId = {0x12345678, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};

wchar_t* TaskText(const std::wstring& text)
{
    return vusk_test::TaskText(text);
}

// One project that can be refused or kept from locking.
class Projects final : public tovaline_test::CurrentProjectDouble<> {
public:
    // The call succeeds whatever the status is; the verdict travels in action alone. With status 1
    // a conversion goes ahead, with 5 it ends as invalid.
    STDMETHODIMP CheckProjectPath(const wchar_t*, DWORD, int* kind, int* action) override
    {
        *kind = 2;
        *action = status;
        return S_OK;
    }
    STDMETHODIMP GetProjectLinkFromPath(const wchar_t* path, tagKQProjectLinkStruct** link, int* linkStatus) override
    {
        *link = PathLink(kProjectId, path);
        *linkStatus = 1;
        return S_OK;
    }
    STDMETHODIMP LockProjectShared(const wchar_t*, DWORD, DWORD* cookie) override
    {
        // This is the HRESULT form of a timeout. It returns before the count changes, so a refused
        // lock needs no unlock.
        if (!lockable)
            return static_cast<HRESULT>(0x800705B4u);
        *cookie = 7;
        // Counts the locks now held, not the calls made, so a balanced run ends at 0.
        ++locks;
        return S_OK;
    }
    STDMETHODIMP UnlockProjectShared(DWORD) override
    {
        --locks;
        return S_OK;
    }
    // The array and its records come from task memory and the folder names are BSTRs, all made
    // anew for each call and handed to the caller. The spare slot keeps the allocation from being
    // zero bytes when there are no folders.
    STDMETHODIMP EnumerateProjects(int* count, tagKQProjectRegistration*** records) override
    {
        *count = static_cast<int>(folders.size());
        *records = static_cast<tagKQProjectRegistration**>(CoTaskMemAlloc(sizeof(void*) * (folders.size() + 1)));
        for (size_t i = 0; i < folders.size(); ++i) {
            auto* record = static_cast<tagKQProjectRegistration*>(CoTaskMemAlloc(sizeof(tagKQProjectRegistration)));
            *record = {kProjectId, nullptr, SysAllocString(folders[i].c_str()), nullptr};
            (*records)[i] = record;
        }
        return S_OK;
    }
    // The tests set these fields before Convert to steer the answers; locks is the one they read
    // afterwards.
    int status = 1;
    bool lockable = true;
    int locks = 0;
    std::vector<std::wstring> folders;
};

// The project's model names, and which releases were asked.
class Models final : public tovaline_test::GenericObjectDouble<IOvtSourceModelMgr, IID_IOvtSourceModelMgr> {
public:
    STDMETHODIMP Init() override { return S_OK; }
    STDMETHODIMP Term() override { return S_OK; }
    STDMETHODIMP GetSourceModelNames(const tagKQProjectLinkStruct*, DWORD flags, ULONG* count, BSTR** out) override
    {
        // Kept only for the test to inspect; the names returned do not depend on the flags.
        askedFlags = flags;
        *count = static_cast<ULONG>(names.size());
        *out = static_cast<BSTR*>(CoTaskMemAlloc(sizeof(BSTR) * (names.size() + 1)));
        for (size_t i = 0; i < names.size(); ++i)
            (*out)[i] = SysAllocString(names[i].c_str());
        return S_OK;
    }
    STDMETHODIMP RemoveSourceModel(const tagKQProjectLinkStruct*, const wchar_t* path) override
    {
        // A null path is recorded as <all>, so a release of the whole project can be told from
        // that of one model, and the order of both is kept.
        released.push_back(path ? path : L"<all>");
        return S_OK;
    }
    STDMETHODIMP AddSourceModel(const tagKQProjectLinkStruct*, const wchar_t*) override { return E_NOTIMPL; }
    STDMETHODIMP DeleteSourceModel(const tagKQProjectLinkStruct*, GUID) override { return E_NOTIMPL; }
    STDMETHODIMP GetSourceModel(const tagKQProjectLinkStruct*, GUID, IOvtTCSourceModel**) override { return E_NOTIMPL; }
    STDMETHODIMP EnumSourceModels(const tagKQProjectLinkStruct*, IOvtEnumSourceModel**) override { return E_NOTIMPL; }
    STDMETHODIMP FindSourceModel(const tagKQProjectLinkStruct*, const wchar_t*, IOvtTCSourceModel**) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP CreateSourceModel(ULONG, const wchar_t*, DWORD, BOOL, IOvtTCSourceModel**) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP RenameSourceModel(const tagKQProjectLinkStruct*, GUID, const wchar_t*) override { return E_NOTIMPL; }
    std::vector<std::wstring> names;
    std::vector<std::wstring> released;
    DWORD askedFlags = 0;
};

// The converter with its source models in memory and their saves recorded.
class Converter final : public CVUSKConverter {
public:
    using CVUSKConverter::CVUSKConverter;
    // Keyed by the model name exactly as the model manager lists it. A name left out here makes
    // that model fail to open, which is how the tests cause a failure halfway.
    std::map<std::wstring, platform::ComPtr<IOvtTCMediaSource>> sources;
    std::vector<std::wstring> saved;

protected:
    HRESULT OpenSourceModel(tagKQProjectLinkStruct*, const wchar_t* name, IUnknown** document,
                            IOvtTCMediaSource** source) override
    {
        // The lookup never touches the disk: the model files the tests write serve the backup and
        // delete checks, while the data sources come from this map.
        const auto found = sources.find(name);
        if (found == sources.end())
            return STG_E_FILENOTFOUND;
        *source = found->second.get();
        (*source)->AddRef();
        // The caller gets two references to one object, one as the source from AddRef and one as
        // the document from QueryInterface, and has to release both.
        return (*source)->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(document));
    }
    HRESULT SaveSourceModel(IUnknown* document) override
    {
        // The document is a bare IUnknown, so it is matched by COM identity: asking one object for
        // IUnknown gives the same pointer each time. Names are recorded once per save, so a model
        // saved twice would show up twice.
        for (const auto& [name, source] : sources) {
            platform::ComPtr<IUnknown> identity;
            source->QueryInterface(IID_IUnknown, identity.put_void());
            if (identity.get() == document)
                saved.push_back(name);
        }
        return S_OK;
    }
};

// Sets up the whole surroundings of a conversion in memory: HAL stores, quality manager, project
// manager, model manager and client table. Only the project folder, its model files and the log
// are real, and they lie below m_folder.
class ConverterTest : public vusk_test::QualityManagerTest {
protected:
    void SetUp() override
    {
        // The base goes first because the steps below already build paths on m_folder.
        QualityManagerTest::SetUp();
        // The log goes below the test's own home.
        m_home = platform::GetEnv(L"HOME");
        setenv("HOME", (m_folder / "home").string().c_str(), 1);
        std::filesystem::create_directories(m_folder / "home");
        // The HAL double keeps plain pointers to members of the fixture, so stores and clips live
        // as long as the test does. Two video stores and one audio store are offered.
        for (StoreDouble& s : m_stores)
            m_hal.video.stores.push_back(&s);
        m_hal.audio.stores.push_back(&m_audioStore);
        for (ClipDouble& clip : m_clips) {
            // This format is 1920 wide, while the quality factor in MediaSource says 64, so a test
            // can tell which of the two ended up in the clip's descriptor.
            clip.format.video.format = tovaline_test::Format1080p10();
            clip.format.video.vcid = 1;
        }
        // Descriptors keep their rate, so the table can place the data sources in time.
        ASSERT_EQ(VUSKRegisterQualityManager(KQ_MT_IMAGE, vusk_table_test::kQualityClass, L"test", L"1"), S_OK);
        // The doubles are created with new and the fixture keeps its own reference to each, which
        // TearDown gives back. Registering them under their class ids puts them where the code
        // under test looks them up.
        m_qualities = new vusk_table_test::Qualities;
        ASSERT_EQ(KQSetGenericObject(vusk_table_test::kQualityClass, FALSE, static_cast<IKQGeneric*>(m_qualities)),
                  S_OK);
        m_projects = new Projects;
        ASSERT_EQ(KQSetGenericObject(CLSID_KQProjectManager, FALSE, static_cast<IKQGeneric*>(m_projects)), S_OK);
        m_models = new Models;
        ASSERT_EQ(KQSetGenericObject(CLSID_OvtSourceModelMgr, FALSE, static_cast<IKQGeneric*>(m_models)), S_OK);
        ASSERT_EQ(vusk::VUSKTable::Create(nullptr, IID_IVUSKTable3, m_table.put_void()), S_OK);
        // The table is initialised before it is registered as the global one, so nobody can find
        // it half ready.
        ASSERT_EQ(m_table->Init(0), S_OK);
        platform::ComPtr<IKQGeneric> generic;
        ASSERT_EQ(m_table->QueryInterface(IID_IKQGeneric, generic.put_void()), S_OK);
        ASSERT_EQ(KQSetGenericObject(CLSID_GlobalVUSKTable, FALSE, generic.get()), S_OK);
        m_project = m_folder / "project";
        // The argument also assigns m_models_folder, and create_directories makes the project
        // folder and system on the way.
        std::filesystem::create_directories(m_models_folder = m_project / "system" / "sourcemodels");
    }
    void TearDown() override
    {
        // The table is shut down while the quality manager it works with is still registered. Then
        // the registrations are dropped, and only after that the fixture's own references to the
        // doubles.
        m_table->Term();
        m_table.reset();
        KQTermGenericObjects();
        m_projects->Release();
        m_models->Release();
        m_qualities->Release();
        if (m_home)
            setenv("HOME", platform::ToUtf8(*m_home).c_str(), 1);
        QualityManagerTest::TearDown();
    }

    std::wstring Project() const { return platform::FromUtf8(m_project.string()); }

    // A standard model's media source whose data sources lie in HAL clips of storage 1.
    platform::ComPtr<IOvtTCMediaSource> MediaSource(const std::vector<std::pair<std::wstring, ULONG>>& clips)
    {
        // Builds one source with one quality factor and one data source per clip. All the data
        // sources share channel V1 and the span from 2.0 to 6.0, so only their names and flags
        // differ.
        platform::ComPtr<IOvtTCMediaSource> source;
        EXPECT_EQ(CfxCreateInstance(CLSID_OvtTCMediaSource, nullptr, IID_IOvtTCMediaSource, source.put_void()), S_OK);
        const GUID id = {0xC0FFEE01, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
        source->SetID(&id);
        platform::ComPtr<IOvtQualityFactor> factor;
        EXPECT_EQ(CfxCreateInstance(CLSID_OvtQualityFactor, nullptr, IID_IOvtQualityFactor, factor.put_void()), S_OK);
        platform::ComPtr<IDispatch> p;
        factor->QueryInterface(IID_IDispatch, p.put_void());
        // Has to agree with dataStorageInfo below and with the storage the tests pass to
        // VUSKGetClipInfo; all three are 1.
        OvtAddPropertyInt(p.get(), L"On Video HAL Storage", 1);
        OvtAddPropertyDouble(p.get(), L"SizeX", 1.0);
        OvtAddPropertyDouble(p.get(), L"SizeY", 1.0);
        OvtAddPropertyInt(p.get(), L"Width", 64);
        OvtAddPropertyInt(p.get(), L"Height", 36);
        OvtAddPropertyInt(p.get(), L"Compression Type", 5);
        OvtAddPropertyDouble(p.get(), L"Compression Ratio", 2.0);
        // Together with the span's editRate this turns seconds into frames: a start of 2.0 gives
        // 2.0 * 25 = 50 and a duration of 4.0 gives 100.
        OvtAddPropertyDouble(p.get(), L"Samples Per Second", 25);
        OvtAddPropertyInt(p.get(), L"Field Dominance", 0);
        GUID quality{};
        // Every span names its quality factor by this id, so it is fetched before the data sources
        // are built.
        factor->GetID(&quality);
        EXPECT_EQ(source->AddQualityFactor(factor.get()), S_OK);
        for (const auto& [name, flags] : clips) {
            OVT_TCDATASOURCE record{};
            record.fileInfoCount = 1;
            record.fileInfos =
                static_cast<OVT_TCDATASOURCE_FILEINFO*>(CoTaskMemAlloc(sizeof(OVT_TCDATASOURCE_FILEINFO)));
            // Task memory comes uninitialised, so the record is cleared before single fields are
            // set; otherwise the fields not named here would hold garbage. The span below is
            // treated the same way.
            record.fileInfos[0] = OVT_TCDATASOURCE_FILEINFO{};
            record.fileInfos[0].storageType = OVT_DATASTG_HARDWAREFILE;
            record.fileInfos[0].payload = TaskText(name);
            record.fileInfos[0].dataStorageInfo = 1;
            // The flags go in unchanged, and the tests look for them again as plane bits of the
            // converted clip.
            record.fileInfos[0].filePlaneBits = flags;
            record.spanCount = 1;
            record.spans = static_cast<OVT_TCCHANNELSPAN*>(CoTaskMemAlloc(sizeof(OVT_TCCHANNELSPAN)));
            record.spans[0] = OVT_TCCHANNELSPAN{};
            record.spans[0].start = 2.0;
            record.spans[0].duration = 4.0;
            record.spans[0].suppliedLength = 4.0;
            record.spans[0].editRate = 25;
            record.spans[0].channel.type = 1;
            std::wcscpy(record.spans[0].channel.name, L"V1");
            record.spans[0].qualityFactorId = quality;
            EXPECT_EQ(source->AddDataSource(&record), S_OK);
            // Frees what this pass allocated; the next pass starts with a new, empty record.
            OvtReleaseDataSource(&record);
        }
        return source;
    }
    // Counts by walking the enumerator one record at a time, with no filter set. Each record is
    // released before the next one overwrites it, and a missing enumerator counts as 0.
    ULONG DataSourceCount(IOvtTCMediaSource* source)
    {
        platform::ComPtr<IOvtEnumTCDataSources> all;
        source->EnumDataSources(nullptr, 0, 0, GUID_NULL, all.put());
        ULONG count = 0;
        OVT_TCDATASOURCE record{};
        ULONG fetched = 0;
        while (all && all->Next(1, &record, &fetched) == S_OK && fetched == 1) {
            ++count;
            OvtReleaseDataSource(&record);
        }
        return count;
    }
    void WriteModel(const char* name, const std::string& bytes)
    {
        // The temporary stream closes at the end of the statement, so the bytes are on disk before
        // a converter looks at them.
        std::ofstream(m_models_folder / name, std::ios::binary) << bytes;
    }
    // A file that is missing reads as an empty string, so comparing with a non-empty text also
    // proves that the file exists.
    std::string Read(const std::filesystem::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // A missing log gives no lines rather than an error. Callers therefore check the size before
    // they index.
    std::vector<std::string> LogLines(const char* name)
    {
        std::ifstream in(m_folder / "home" / "KQLog" / name);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    static std::string MessageOf(const std::string& line)
    {
        // Cuts at the first dash with blanks around it, which the hyphens inside the stamp do not
        // have. In "12:00:00.000 - Done." the dash is found at 12 and the message starts at 15. A
        // line without one is returned whole.
        const size_t dash = line.find(" - ");
        return dash == std::string::npos ? line : line.substr(dash + 3);
    }
    std::filesystem::path Backup() const
    {
        // The backups lie below the models folder itself, under the project's id.
        return m_models_folder / platform::ToUtf8(platform::GuidToString(kProjectId)) / "backup";
    }

    vusk_test::HalDoubles m_hal;
    StoreDouble m_stores[2];
    StoreDouble m_audioStore;
    ClipDouble m_clips[3];
    // Plain pointers that each own one reference, taken in SetUp and released in TearDown.
    vusk_table_test::Qualities* m_qualities = nullptr;
    Projects* m_projects = nullptr;
    Models* m_models = nullptr;
    platform::ComPtr<IVUSKTable3> m_table;
    std::filesystem::path m_project;
    std::filesystem::path m_models_folder;
    // Empty when HOME was not set, which an empty string could not tell apart from a HOME set to
    // nothing.
    std::optional<std::wstring> m_home;
};

// Runs one full conversion and follows its results through each place they reach: the HAL clips,
// the client table, the model, the backup and the log. A second run then shows that repeating it
// is harmless.
TEST_F(ConverterTest, AnOlderProjectsHalFilesGetTheirClipInfosAndTheTableItsDataSources)
{
    // Only these two clips exist in the store. Take.mxf has no double, and its data source is the
    // one expected to remain in the model.
    m_stores[0].clips[L"Proj/Clip1"] = &m_clips[0];
    m_stores[0].clips[L"Proj/Clip2"] = &m_clips[1];
    // A picture with alpha, a still and a drop-frame clip: their bits survive the conversion.
    auto source = MediaSource({{L"Proj/Clip1", 0x800 | 0x1}, {L"Proj/Clip2", 0x800 | 0x200000 | 0x400000},
                               {L"Proj/Take.mxf", 0x800}});
    WriteModel("Tape1.StdSrcMdl", "model one");
    // The name is relative to the project folder, and the same string has to serve as key in the
    // converter's sources.
    m_models->names = {L"system/sourcemodels/Tape1.StdSrcMdl"};
    Converter converter(Project(), 1, L"convert.log");
    converter.sources[m_models->names[0]] = source;
    ASSERT_EQ(converter.Convert(), S_OK);
    EXPECT_EQ(m_models->askedFlags, 0x7001u);

    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        ULONG planes = 0;
        tagVUSKQualityDescriptor quality{};
        tagVUSKClipInfo* infos = nullptr;
        ULONG count = 0;
        GUID lut{};
        const std::wstring name = i == 0 ? L"Proj/Clip1" : L"Proj/Clip2";
        ASSERT_EQ(VUSKGetClipInfo(KQ_MT_IMAGE, 1, name.c_str(), &planes, &quality, &infos, &count, &lut, GUID_NULL),
                  S_OK);
        ASSERT_EQ(count, 1u);
        EXPECT_STREQ(infos[0].channelname, L"V1");
        // The span's seconds in frames: 2.0 * 25 = 50, and 4.0 * 25 = 100 on the next line.
        EXPECT_EQ(infos[0].start, 50);
        EXPECT_EQ(infos[0].duration, 100);
        EXPECT_EQ(quality.u.video.capturedwidth, 1920u) << "the clip's own format";
        EXPECT_TRUE(planes & VUSK_PLANES_PICTURE);
        if (i == 0) {
            EXPECT_TRUE(planes & VUSK_PLANES_ALPHA);
            // The static bit must come from the clip's own flags; Clip1 was given none of the
            // higher bits that Clip2 has.
            EXPECT_FALSE(planes & VUSK_PLANES_STATIC);
        } else {
            // Clip2 was given both 0x200000 and 0x400000, so neither of these two bits may be lost
            // or replace the other.
            EXPECT_TRUE(planes & VUSK_PLANES_STATIC);
            EXPECT_TRUE(planes & VUSK_PLANES_DROPFRAME);
        }
        // VUSKGetClipInfo hands over a new array in each pass, so it is released inside the loop.
        VUSKReleaseClipInfos(infos, count);
    }
    // The client table knows both clips' channel.
    platform::ComPtr<IEnumVUSKChannel> channels;
    ASSERT_EQ(m_table->GetChannelEnum(KQ_MT_IMAGE, channels.put()), S_OK);
    tagVUSKChannel channel{};
    ULONG fetched = 0;
    // The first channel is enough, since both clips were placed on V1; it then serves as the key
    // of the lookup.
    ASSERT_EQ(channels->Next(1, &channel, &fetched), S_OK);
    platform::ComPtr<IVUSKTableInspector2> inspector;
    ASSERT_EQ(m_table->QueryInterface(IID_IVUSKTableInspector2, inspector.put_void()), S_OK);
    // The range is far wider than the clips' span of 2.0 to 6.0, so both are found wherever
    // exactly they were placed.
    tagVUSKLookupCriteria criteria{-1e6, 1e6, 0, 0, {}};
    tagVUSKLookupResult result{};
    ASSERT_TRUE(SUCCEEDED(inspector->Lookup2(&criteria, 1, &channel, &result)));
    EXPECT_EQ(result.adsrc.count, 2u);
    VUSKReleaseLookupResult(result);

    // Converted data sources left the model, the MXF one stayed; the model was saved once.
    EXPECT_EQ(DataSourceCount(source.get()), 1u);
    EXPECT_EQ(converter.saved, (std::vector<std::wstring>{m_models->names[0]}));
    // The converter double saves nothing to disk, so this text can only be a copy of the file
    // written at the start.
    EXPECT_EQ(Read(Backup() / "Tape1.StdSrcMdl"), "model one");
    // Every lock taken has been given back by the time Convert returns.
    EXPECT_EQ(m_projects->locks, 0);
    // One entry means a single release for the whole project and none for the model by name.
    EXPECT_EQ(m_models->released, (std::vector<std::wstring>{L"<all>"}));

    const auto lines = LogLines("convert.log");
    ASSERT_EQ(lines.size(), 3u);
    // Date, time and milliseconds have fixed widths, followed by the dash that MessageOf cuts at.
    const std::regex stamp(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} - .*)");
    for (const auto& line : lines)
        EXPECT_TRUE(std::regex_match(line, stamp)) << line;
    EXPECT_EQ(MessageOf(lines[0]), "Converting project " + m_project.string() + ".");
    EXPECT_EQ(MessageOf(lines[1]), "Converting source model system/sourcemodels/Tape1.StdSrcMdl.");
    EXPECT_EQ(MessageOf(lines[2]), "Conversion of the project completed successfully.");

    // A second run finds the clip infos there and writes nothing again.
    const int writes = m_clips[0].writes;
    Converter again(Project(), 0, L"");
    // A fresh source is needed, because the first run took the converted data sources out of the
    // old one. The clip double still holds its infos.
    again.sources[m_models->names[0]] = MediaSource({{L"Proj/Clip1", 0x800}});
    ASSERT_EQ(again.Convert(), S_OK);
    EXPECT_EQ(m_clips[0].writes, writes);
}

// Covers the two refusals that come before any work: no lock, and a project the manager calls
// invalid. Both answer E_ABORT and end the log after its second line.
TEST_F(ConverterTest, AProjectThatCannotBeLockedOrIsInvalidStopsWithNothingChanged)
{
    WriteModel("Tape1.StdSrcMdl", "model one");
    m_models->names = {L"system/sourcemodels/Tape1.StdSrcMdl"};
    // The model, its source and its file are all in place, so the lock is what stops this run.
    m_projects->lockable = false;
    Converter converter(Project(), 1, L"locked.log");
    converter.sources[m_models->names[0]] = MediaSource({{L"Proj/Clip1", 0x800}});
    EXPECT_EQ(converter.Convert(), E_ABORT);
    auto lines = LogLines("locked.log");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(MessageOf(lines[1]), "Aborting conversion because the project could not be locked.");
    EXPECT_TRUE(converter.saved.empty());
    EXPECT_EQ(Read(m_models_folder / "Tape1.StdSrcMdl"), "model one");
    // Not even the backup folder may appear before the project is locked.
    EXPECT_FALSE(std::filesystem::exists(Backup()));

    m_projects->lockable = true;
    // This converter is given no sources, so reaching the model would answer STG_E_FILENOTFOUND;
    // E_ABORT shows that it stopped earlier.
    m_projects->status = 5;
    Converter invalid(Project(), 1, L"invalid.log");
    EXPECT_EQ(invalid.Convert(), E_ABORT);
    lines = LogLines("invalid.log");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(MessageOf(lines[1]), "Aborting conversion because the project is invalid.");
}

// Two models are listed but only the first can be opened. The test checks what is left behind
// then, and that files already in the backup folder are respected. Its second half shows the
// milder case, where one clip fails and the run still succeeds.
TEST_F(ConverterTest, AFailureHalfwayKeepsTheModelsAndTheirBackups)
{
    // An earlier run's backup of another model is never deleted.
    std::filesystem::create_directories(Backup());
    std::ofstream(Backup() / "Older.StdSrcMdl") << "older";
    // A link another user put under a backup's partial name is never written through.
    std::ofstream(m_folder / "theirs.txt") << "their own";
    // The link sits at the very name PartialName gives for Tape1's backup, so a copy that simply
    // opened that name would overwrite theirs.txt.
    std::filesystem::create_symlink(m_folder / "theirs.txt",
                                    Backup() / tovaline_test::PartialName("Tape1.StdSrcMdl"));
    WriteModel("Tape1.StdSrcMdl", "model one");
    WriteModel("Tape2.StdSrcMdl", "model two");
    m_models->names = {L"system/sourcemodels/Tape1.StdSrcMdl", L"system/sourcemodels/Tape2.StdSrcMdl"};
    Converter converter(Project(), 1, L"failed.log");
    // Gives the first model a clip it can convert, so it is finished and saved before the second
    // one fails.
    m_stores[0].clips[L"Proj/Clip1"] = &m_clips[0];
    converter.sources[m_models->names[0]] = MediaSource({{L"Proj/Clip1", 0x800}});
    // The second model cannot be opened.
    EXPECT_EQ(converter.Convert(), STG_E_FILENOTFOUND);
    // The first model's save stands; the failure of the second does not undo it.
    EXPECT_EQ(converter.saved, (std::vector<std::wstring>{m_models->names[0]}));
    EXPECT_EQ(Read(Backup() / "Older.StdSrcMdl"), "older");
    EXPECT_EQ(Read(Backup() / "Tape1.StdSrcMdl"), "model one");
    // Tape2 has its backup even though it could not be opened.
    EXPECT_EQ(Read(Backup() / "Tape2.StdSrcMdl"), "model two");
    EXPECT_EQ(Read(m_models_folder / "Tape2.StdSrcMdl"), "model two");
    EXPECT_EQ(Read(m_folder / "theirs.txt"), "their own");
    // symlink_status does not follow links. Had the planted link itself been moved into place, it
    // would be reported as a link here, although reading through it could still look right.
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(Backup() / "Tape1.StdSrcMdl")));
    const auto lines = LogLines("failed.log");
    // The two messages are taken from the end, so the test does not depend on how many lines came
    // before them.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(MessageOf(lines[lines.size() - 2]), "Error occured while converting source model.");
    EXPECT_EQ(MessageOf(lines.back()), "Error occured while converting project.");

    // A clip that cannot take its clip infos is logged, and its data source stays in the model.
    m_models->names = {L"system/sourcemodels/Tape1.StdSrcMdl"};
    Converter partly(Project(), 1, L"partly.log");
    // No store has a clip of this name, so its clip infos have nowhere to go.
    auto source = MediaSource({{L"Proj/Missing", 0x800}});
    partly.sources[m_models->names[0]] = source;
    // A clip that fails does not fail the run, unlike a model that cannot be opened.
    EXPECT_EQ(partly.Convert(), S_OK);
    EXPECT_EQ(DataSourceCount(source.get()), 1u);
    // Searches the whole log, because only the presence of the message matters and not its
    // position.
    bool logged = false;
    for (const auto& line : LogLines("partly.log"))
        logged = logged || MessageOf(line) == "Could not convert Proj/Missing.";
    EXPECT_TRUE(logged);
}

// The converter gets no source for this model, so trying to open it would fail with
// STG_E_FILENOTFOUND. S_OK shows that it is handled as a file alone: backed up, released and
// removed.
TEST_F(ConverterTest, ACacheModelIsReleasedAndDeletedAfterItsBackup)
{
    WriteModel("Cache.StdSrcMdl", "cache");
    m_models->names = {L"system/sourcemodels/Cache.StdSrcMdl"};
    Converter converter(Project(), 0, L"");
    ASSERT_EQ(converter.Convert(), S_OK);
    EXPECT_FALSE(std::filesystem::exists(m_models_folder / "Cache.StdSrcMdl"));
    EXPECT_EQ(Read(Backup() / "Cache.StdSrcMdl"), "cache");
    // The model is released by name first, and the whole project at the end.
    EXPECT_EQ(m_models->released, (std::vector<std::wstring>{m_models->names[0], L"<all>"}));
    EXPECT_TRUE(converter.saved.empty());
}

// Uses projects without models, so that the log is the only result to look at: none at all, one
// for a list of projects, and one with an awkward path.
TEST_F(ConverterTest, TheLogKeepsOneLinePerMessageAndNoLogNameWritesNothing)
{
    m_models->names = {};
    Converter quiet(Project(), 0, L"");
    EXPECT_EQ(quiet.Convert(), S_FALSE);
    // Without a log name not even the log folder is created.
    EXPECT_FALSE(std::filesystem::exists(m_folder / "home" / "KQLog"));

    // A project without models logs 306 and 307 and answers S_FALSE; every local project is listed.
    m_projects->folders = {Project(), platform::FromUtf8((m_folder / "gone").string())};
    // With an empty project path the converter asks the project manager for its list. The folder
    // "gone" was never created, and the three lines below name only the project that exists.
    Converter all(L"", 0, L"all.log");
    EXPECT_EQ(all.Convert(), S_FALSE);
    const auto lines = LogLines("all.log");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(MessageOf(lines[0]), "Building the list of projects to convert.");
    EXPECT_EQ(MessageOf(lines[1]), "Converting project " + m_project.string() + ".");
    EXPECT_EQ(MessageOf(lines[2]), "Conversion completed (no source models to convert).");

    // A line break in a message becomes a blank.
    const std::filesystem::path odd = m_folder / "odd\nname";
    // The folder with the line break is not created either, but a project named directly still
    // gets its line in the log.
    Converter broken(platform::FromUtf8(odd.string()), 0, L"odd.log");
    EXPECT_EQ(broken.Convert(), S_FALSE);
    const auto oddLines = LogLines("odd.log");
    // Two lines in all: had the break been written as it is, the first message would have taken up
    // two lines and made it three.
    ASSERT_EQ(oddLines.size(), 2u);
    EXPECT_EQ(MessageOf(oddLines[0]), "Converting project " + (m_folder / "odd name").string() + ".");
    // The path is built from HOME, which SetUp has pointed at the test's own folder.
    EXPECT_EQ(CVUSKConverter::LogPathOf(L"x.log"), platform::FromUtf8((m_folder / "home").string()) + L"/KQLog/x.log");
}

} // namespace vusk_converter_test
