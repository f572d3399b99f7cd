// The process-wide output-preset manager, initialised afresh for each test over the
// codec plug-ins beside the test program, and a scratch folder for preset files.
#pragma once

#include "presets/output_preset_impl.h"
#include "presets/output_preset_manager.h"
#include "presets/wide_field.h"

#include <kestral/pixel_format_ids.h>
#include <tovaline_testing/temp_folder.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace quaymark_test {

class OutputPresetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager = Quaymark::GetOutputPresetManager();
        // The manager outlives each test, so whatever an earlier one left in it is dropped before
        // initialising again.
        manager->Uninitialize();
        // A failure here skips the test body, but TearDown still runs.
        ASSERT_TRUE(manager->Initialize());
        folder = tovaline_test::MakeTempFolder("output-presets");
    }

    void TearDown() override
    {
        manager->Uninitialize();
        // With an error code remove_all does not throw for a file system error, so a leftover
        // folder does not fail the test.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    std::wstring PathOf(const std::string& name) const { return (folder / name).wstring(); }

    void WriteFile(const std::string& name, const std::string& text) const
    {
        // Binary mode keeps the bytes as given for later comparison. The temporary stream closes
        // at the end of the statement, so the file is complete on return.
        std::ofstream(folder / name, std::ios::binary) << text;
    }

    // A file that cannot be opened reads as an empty string, so this does not tell a missing file
    // from an empty one.
    std::string ReadFile(const std::string& name) const
    {
        std::ifstream in(folder / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    boost::shared_ptr<Quaymark::QZOutputPreset> Find(const std::wstring& name)
    {
        // Starts null and the call's result is dropped, so callers test the pointer to learn
        // whether the preset exists.
        boost::shared_ptr<Quaymark::QZOutputPreset> preset;
        manager->FindPreset(name, preset);
        return preset;
    }

    // Counts the built-in presets along with the user's, so expected totals must include them.
    std::size_t PresetCount()
    {
        std::list<std::wstring> names;
        manager->GetPresetNames(names);
        return names.size();
    }

    Quaymark::COutputPresetManager* manager = nullptr;
    std::filesystem::path folder;
};

inline Quaymark::COutputPreset* Concrete(const boost::shared_ptr<Quaymark::QZOutputPreset>& preset)
{
    // The cast is unchecked: the preset must really be a COutputPreset. The raw pointer shares no
    // ownership, so the caller keeps the shared one alive.
    return static_cast<Quaymark::COutputPreset*>(preset.get());
}

// One stored preset in the file layout of the current version.
inline std::string PresetXml(const std::string& name, const std::string& colorModel = "YCC 709",
                             const std::string& bitDepth = "8", const std::string& format = "1080 24p",
                             const std::string& compression = "Uncompressed",
                             const std::string& conversion = "Anamorphic", const std::string& fileType = ".mxf",
                             const std::string& isDefault = "false", const std::string& version = "2.0")
{
    // Values go in unescaped, which lets a test store an invalid setting, but an ampersand or
    // angle bracket in a name would break the XML.
    return "<OutputPreset><Version>" + version + "</Version><Name>" + name + "</Name><ColorModel>" + colorModel +
           "</ColorModel><BitDepth>" + bitDepth + "</BitDepth><Format>" + format + "</Format><Compression>" +
           compression + "</Compression><Conversion>" + conversion + "</Conversion><VideoFileType>" + fileType +
           "</VideoFileType><IsDefault>" + isDefault + "</IsDefault></OutputPreset>";
}

// Takes any number of PresetXml results joined together. The version is the list's own, separate
// from the one inside each preset.
inline std::string PresetsFile(const std::string& presets, const std::string& version = "1.0")
{
    return "<?xml version='1.0' encoding='UTF-8'?>\n<OutputPresetSerialized><OutputPresetList><Version>" + version +
           "</Version>" + presets + "</OutputPresetList></OutputPresetSerialized>\n";
}

} // namespace quaymark_test
