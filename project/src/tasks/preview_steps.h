// The last steps every preview task shares: scaling the frame into the output
// raster with its burn-in, and handing the images to the caller's callback.
#pragma once

#include <quaymark/frame_composition.h>
#include <quaymark/group_interfaces.h>
#include <quaymark/task.h>

#include <oskel/oskel.h>

namespace Quaymark {

// Scales the image into the output raster of the record and draws its burn-in;
// with `into`, scales it into that format as the transcode does (ScalesRgbIntoPairs).
inline HRESULT ComposePreview(unsigned int frame, const QZPropertySet& properties, const tagPreviewInfo& previewInfo,
                              IUnknown* source, platform::ComPtr<IKQImage>& preview, const GUID& into = GUID{})
{
    tagOutputRect rect{};
    ComputeOutputRect(previewInfo, rect);
    if (into != GUID{})
        return ScaleImageIntoFormat(previewInfo, rect, source, into, preview.put());
    return ScaleImageAndBurnIn(frame, properties, previewInfo, rect, source, preview.put());
}

inline void DeliverPreview(QZReadImageCallback* callback, CTask& task, HRESULT result, IUnknown* source,
                           IUnknown* preview)
{
    if (callback)
        callback->OnImageRead(task.GetHandle(), result, source, preview);
}

} // namespace Quaymark
