// Feeds arbitrary bytes to the readers of the project file and of the
// batch-transcode file, each into a project of its own, over a registry of the
// program's own.
#include <quaymark/project.h>
#include <quaymark/transcode_item.h>

#include "fuzz_input_file.h"
#include "fuzz_own_registry.h"

#include <tovalinelib/dom.h>

#include <platform/text.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace {

struct Releaser {
    void operator()(Quaymark::CProject* project) const { project->Release(); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!quaymark_fuzz::UseOwnRegistry())
        return 0;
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
