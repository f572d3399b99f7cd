// The collection fixture with transcodes that really run: the project tests'
// recording writer takes the ".gen" outputs (it writes one "frame" line per frame
// it is given), the source chain's servers and the LUT manager are registered
// and the chain's plug-ins load from a folder of the fixture's own.
#pragma once

#include "collection_fixture.h"
#include "scripted_prompts.h"

#include "collection/transcode_run.h"

#include <tovaline_testing/plugin_folder.h>
#include <tovaline_testing/recording_writer.h>

#include <quaymark/property_set.h>

#include <QItemSelectionModel>


namespace gui_test {

class TranscodeCollectionTest : public CollectionTest {
protected:
    static void SetUpTestSuite() { StartSuite(true); }

    // With the recording writer, or (false) with the build's registry of every
    // server, so that outputs go through the real writers.
    static void StartSuite(bool recordingWriter)
    {
        CollectionTest::SetUpTestSuite();
        const std::string bin = TOVALINE_BIN_DIR;
        setenv("BRAMELPATH", bin.c_str(), 1);
        if (recordingWriter) {
            const std::string command = "'" + bin + "/tvregsvr' --registry '" + (s_folder / "registry.db").string() +
                                        "' register '" + bin + "/libQuaymarkScanTestParser.so' '" + bin +
                                        "/libPirvel.so' '" + bin + "/libsonvar.so' '" + bin +
                                        "/libdovrik.so' >/dev/null 2>&1";
            s_writerRegistered = std::system(command.c_str()) == 0;
        } else {
            // The registry is SQLite in WAL mode: its three files travel together.
            const std::filesystem::path built = std::filesystem::path(bin).parent_path() / "registry.db";
            std::error_code failed;
            for (const char* part : {"", "-wal", "-shm"})
                if (std::filesystem::exists(built.string() + part))
                    std::filesystem::copy_file(built.string() + part, (s_folder / "all.db").string() + part,
                                               std::filesystem::copy_options::overwrite_existing, failed);
            s_writerRegistered = std::filesystem::exists(built) && !failed;
            platform::SetRegistryPath(platform::FromUtf8((s_folder / "all.db").string()));
        }
        // The LUT manager is among the generic objects, which read the registry as they start.
        KQTermGenericObjects();
        KQInitGenericObjects();
        if (recordingWriter)
            tovaline_test::UnregisterListedOnlyWriters(bin);
        s_host = std::make_unique<tovaline_test::PlugInFolderHost>(
            s_folder, std::initializer_list<const char*>{"Traskel.zmb", "FFmpeg.zmb", "VEMT.zmb", "Zephal.zmb"});
    }
    static void TearDownTestSuite()
    {
        // The LUT manager holds objects of the plug-ins: it goes before their host.
        CollectionTest::TearDownTestSuite();
        s_host.reset();
    }

    void SetUp() override
    {
        CollectionTest::SetUp();
        ASSERT_TRUE(s_writerRegistered);
        std::filesystem::create_directories(m_dir / "out");
        ASSERT_TRUE(Quaymark::GetOutputPresetMgr()->CreateNewPreset(m_preset));
        m_preset->SetVideoFormat(1);
        m_preset->SetVideoFileType(Quaymark::kVideoFileTypeGen);
        SetTranscodeProgressFactory([this](QWidget*, const QString& suffix) {
            suffixes << suffix;
            return std::make_unique<WaitingProgress>(suffixes.size() == cancelAt);
        });
        m_selection = std::make_unique<QItemSelectionModel>(m_model.get());
    }
    void TearDown() override
    {
        SetTranscodeProgressFactory(nullptr);
        m_selection.reset();
        CollectionTest::TearDown();
    }

    // A new transcode under the group row, writing to out/<file> (a path as given
    // when it holds a separator), selected.
    QModelIndex PlannedTranscode(const QString& group, const std::string& file, bool select = true)
    {
        const QModelIndex row = AddTranscode(Row(group));
        const QZTranscodePtr transcode = m_model->ItemOf(row)->GetTranscodePtr();
        EXPECT_TRUE(transcode->SetPropertyValue(Quaymark::QZPropertyDictionary::wsOutputPreset,
                                                Quaymark::QZVariant(m_preset), false));
        const std::filesystem::path path = file.find('/') == std::string::npos ? m_dir / "out" / file
                                                                               : std::filesystem::path(file);
        transcode->SetOutputPath(platform::FromUtf8(path.string()));
        if (select)
            m_selection->select(row, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        return row;
    }
    QZTranscodePtr TranscodeOf(const QModelIndex& row) const { return m_model->ItemOf(row)->GetTranscodePtr(); }
    std::filesystem::path Out(const std::string& file) const { return m_dir / "out" / file; }

    // The frames the recording writer was given, -1 when there is no such file.
    static int FramesWritten(const std::filesystem::path& file)
    {
        if (!std::filesystem::exists(file))
            return -1;
        std::ifstream in(file);
        int frames = 0;
        for (std::string line; std::getline(in, line);)
            frames += line.rfind("frame ", 0) == 0 ? 1 : 0;
        return frames;
    }

    // What the shell command prints on its standard output.
    static std::string OutputOfCommand(const std::string& command)
    {
        std::string answer;
        if (FILE* pipe = popen(command.c_str(), "r")) {
            char buffer[256];
            while (fgets(buffer, sizeof buffer, pipe))
                answer += buffer;
            pclose(pipe);
        }
        return answer;
    }

    inline static bool s_writerRegistered = false;
    inline static std::unique_ptr<tovaline_test::PlugInFolderHost> s_host;
    boost::shared_ptr<Quaymark::QZOutputPreset> m_preset;
    std::unique_ptr<QItemSelectionModel> m_selection;
    QStringList suffixes;
    int cancelAt = 0; // the progress object (counted from 1) that reports a cancel
};

} // namespace gui_test
