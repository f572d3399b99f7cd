// Preset bytes loaded into the viewer property control: whatever the chunk
// holds, a load either succeeds or fails with the viewer's grid as it was.
#include <glaver/prop_ctrl.h>
#include <glaver/shapes.h>
#include <glaver/viewer.h>

#include <kestral/threads.h>
#include <platform/storage.h>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    KQInitMainThreadId();
    auto* viewer = new CKQViewer();
    viewer->SetFrameSize({64, 36}, {64, 36});
    viewer->Resize({64, 36});
    if (viewer->OnCreate() == S_OK) {
        if (CKQVWObject* root = viewer->GetRootObject()) {
            auto* grid = new CVWGrid();
            root->AppendChild(grid);
            grid->Release();
            root->Release();
        }
    }
    viewer->SetGridStepX(7);
    auto* control = new CVWPropCtrl(viewer, nullptr);
    IStream* stream = nullptr;
    if (platform::CreateMemoryStream(data, size, &stream) == S_OK && stream) {
        const HRESULT hr = control->Load(stream);
        if (FAILED(hr) && viewer->GetGridStepX() != 7)
            __builtin_trap(); // a refused preset changed the viewer
        stream->Release();
    }
    control->Release();
    viewer->Detach(); // a created viewer lets its onion skin and grab buffer go first
    viewer->Release();
    return 0;
}
