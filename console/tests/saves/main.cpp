// Saves one of the files the GUI program saves, through the project library's own
// save functions, as the GUI program calls them, for the tests that lay other users'
// files under every name a save writes: `tovaline_saves <source> <what> <path>`, the
// source a clip's folder that the scan turns into the one clip the files are of, and
// what one of "project" (the project file, its schema and its LUT file, the project holding
// a LUT of its own), "ale" (the ALE export of
// the clip's transcode), "preset" (an output preset's export), "burnin" (a burn-in
// preset's export) or "csv" (a scan report's "Save To File"). Ends 0 when the file
// was saved, else 1 with the library's words and the file's name on standard error.
#include <quaymark/burnin_manager.h>
#include <quaymark/library.h>
#include <quaymark/lut_helper.h>
#include <quaymark/output_preset.h>
#include <quaymark/project.h>
#include <quaymark/property_set.h>
#include <quaymark/scan_options.h>
#include <quaymark/transcode_item.h>
#include <quaymark/variant.h>

#include <tovalinelib/dom.h>

#include <platform/file.h>
#include <platform/text.h>

#include <boost/shared_ptr.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <list>
#include <string>

namespace {

int Fail(const std::string& words)
{
    std::fprintf(stderr, "tovaline_saves: %s\n", words.c_str());
    return 1;
}

int Save(Quaymark::QZProject& project, const std::string& source, const std::string& what, const std::string& path)
{
    using namespace Quaymark;
    const std::wstring target = platform::FromUtf8(path);
    project.AddFolder(platform::FromUtf8(source));
    ScanOptions options;
    project.SetScanOptions(options);
    project.Scan(options, nullptr);
    std::list<QZFileGroupPtr> groups;
    project.GetGroups(groups);
    boost::shared_ptr<QZTranscode> transcode;
    if (groups.size() != 1 || !groups.front()->CreateTranscode(transcode) || !transcode)
        return Fail("the scan of " + source + " gave no clip to save");
    transcode->SetPropertyValue(QZPropertyDictionary::wsOutputPreset, QZVariant(GetDefaultOutputPreset()), false);
    if (!transcode->SetOutputPath(platform::FromUtf8(source + "/clip.mxf")))
        return Fail("no output path");
    std::wstring error;
    if (what == "project") {
        std::list<QZLUTTemplate> templates;
        QZLUT lut;
        if (!project.GetLUTHelper() || !project.GetLUTHelper()->GetTemplates(templates) || templates.empty() ||
            !project.GetLUTHelper()->CreateLUT(templates.front(), &lut))
            return Fail("no LUT of the project's own");
        return project.SaveFile(target, error) ? 0 : Fail(platform::ToUtf8(error));
    }
    if (what == "ale") {
        if (std::wstring why; !ExportALE(target, {transcode}, &why))
            return Fail("the ALE file " + path + " could not be written: " + platform::ToUtf8(why));
        return 0;
    }
    if (what == "preset") {
        std::wstring name;
        if (!GetDefaultOutputPreset()->GetName(name))
            return Fail("the default preset has no name");
        return GetOutputPresetMgr()->ExportPreset(name, target, &error)
                   ? 0
                   : Fail("the preset could not be exported: " + platform::ToUtf8(error));
    }
    if (what == "burnin") {
        boost::shared_ptr<QZBurnInMgr> manager;
        boost::shared_ptr<QZBurnInPreset> preset;
        if (!GetBurnInMgr(manager) || !manager || !manager->FindPreset(L"Default - TimeCode", preset) || !preset)
            return Fail("no burn-in preset");
        const auto document = Tovaline::QZDomDocument::CreateDocument();
        const auto root = document->CreateElement(L"BurnInExportedPreset");
        document->AppendChild(root);
        return manager->ExportPreset(root, preset, error) && document->Save(target, 3, error)
                   ? 0
                   : Fail(platform::ToUtf8(error));
    }
    if (what == "csv") {
        const std::string content = "\"" + source + "/clip.mov\",\"KN 1 - TC 01:00:00:00\"\r\n";
        if (platform::WriteWholeFile(target, content))
            return 0;
        // The GUI's words.
        const int failure = errno;
        const bool swapped = failure == EEXIST || (failure == ENOENT && GetLastError() == ERROR_FILE_NOT_FOUND);
        return Fail("Error saving file. " + path + ": " +
                    (swapped ? "the partial file the save made beside it was replaced or taken away under its name"
                             : std::string(std::strerror(failure))));
    }
    return Fail("no save named " + what);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4)
        return Fail("usage: tovaline_saves <source> <what> <path>");
    int status = 1;
    if (Quaymark::Initialize()) {
        Quaymark::QZProject* project = Quaymark::QZProject::CreateInstance();
        if (project) {
            status = Save(*project, argv[1], argv[2], argv[3]);
            project->Release();
            // The GUI's message stands beside the file its user chose; these words name it.
            if (status != 0)
                Fail(std::string(argv[3]) + " was not saved");
        }
    } else {
        status = Fail("the library did not start");
    }
    Quaymark::Terminate();
    return status;
}
