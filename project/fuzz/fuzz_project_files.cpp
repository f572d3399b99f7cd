// Feeds arbitrary bytes to the readers of the project file and of the
// batch-transcode file, each into a project of its own, over a registry of the
// program's own.
#include <quaymark/project.h>
#include <quaymark/transcode_item.h>

#include "fuzz_input_file.h"

#include <tovalinelib/dom.h>

#include <platform/registry.h>
#include <platform/text.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

namespace {

// The fuzzer's own registry folder, removed when the process ends.
char g_folder[] = "/tmp/quaymark-project-registry-XXXXXX";

void RemoveOwnRegistry()
{
    std::error_code ignored;
    std::filesystem::remove_all(g_folder, ignored);
}

bool UseOwnRegistry()
{
    if (!mkdtemp(g_folder))
        return false;
    platform::SetRegistryPath(platform::FromUtf8(std::string(g_folder) + "/registry.db"));
    std::atexit(&RemoveOwnRegistry);
    return true;
}

struct Releaser {
    void operator()(Quaymark::CProject* project) const { project->Release(); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool registry = UseOwnRegistry();
    (void)registry;
    quaymark_fuzz::InputFile file(data, size);
    if (!file.Ok())
        return 0;
    std::wstring error;
    {
        // Read element by element, or by the whole tree where that read gives up.
        std::unique_ptr<Quaymark::CProject, Releaser> project(
            static_cast<Quaymark::CProject*>(Quaymark::QZProject::CreateInstance()));
        project->LoadFile(file.Path(), error);
    }
    boost::shared_ptr<Tovaline::QZDomDocument> document = Tovaline::QZDomDocument::CreateDocument();
    int line = 0;
    int column = 0;
    if (!document->Load(file.Path(), error, line, column))
        return 0;
    const boost::shared_ptr<Tovaline::QZDomElement> root = document->DocumentElement();
    {
        std::unique_ptr<Quaymark::CProject, Releaser> project(
            static_cast<Quaymark::CProject*>(Quaymark::QZProject::CreateInstance()));
        project->Load(root, error);
    }
    {
        std::unique_ptr<Quaymark::CProject, Releaser> project(
            static_cast<Quaymark::CProject*>(Quaymark::QZProject::CreateInstance()));
        boost::shared_ptr<Quaymark::QZTranscode> transcode;
        // A loaded item fills its fixed-field records from its texts.
        if (project->LoadBatchTranscode(root, transcode, error) && transcode) {
            if (auto* item = dynamic_cast<Quaymark::CAbstractTranscodeItem*>(transcode.get())) {
                item->GetTranscodeInfo();
                Quaymark::tagPreviewInfo preview;
                item->FillPreviewInfo(preview);
            }
        }
    }
    return 0;
}
