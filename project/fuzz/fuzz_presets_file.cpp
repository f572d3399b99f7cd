// Feeds arbitrary bytes to the reader of the output presets file, and of a single
// exported preset, over the manager's tables and the codec plug-ins beside the program.
#include <quaymark/output_preset.h>

#include "fuzz_input_file.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool initialised = Quaymark::GetOutputPresetMgr()->Initialize();
    (void)initialised;
    quaymark_fuzz::InputFile file(data, size);
    if (!file.Ok())
        return 0;
    const boost::shared_ptr<Quaymark::QZOutputPresetMgr> manager = Quaymark::GetOutputPresetMgr();
    manager->Load(file.Path());
    boost::shared_ptr<Quaymark::QZOutputPreset> imported;
    manager->ImportPreset(file.Path(), imported);
    std::list<std::wstring> names;
    manager->GetPresetNames(names);
    // Drop what the input added, so that inputs do not pile up presets across runs.
    for (const std::wstring& name : names)
        manager->DeletePreset(name);
    return 0;
}
