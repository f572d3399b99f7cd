// Objects that hold a viewer while they live: the viewer's own helpers
// (answering their one face) and faces of the viewer made when asked for
// (answering their face and passing every other question to the viewer).
#pragma once

#include <glaver/viewer.h>

#include <platform/simple_object.h>

template <class Face, const IID& FaceIid> class CVWViewerHolder : public platform::SimpleObject<Face, FaceIid> {
public:
    explicit CVWViewerHolder(CKQViewer* viewer) : m_viewer(viewer) { m_viewer->AddRef(); }
    CVWViewerHolder(const CVWViewerHolder&) = delete;
    CVWViewerHolder& operator=(const CVWViewerHolder&) = delete;

protected:
    ~CVWViewerHolder() override { m_viewer->Release(); }

    CKQViewer* m_viewer;
};

template <class Face, const IID& FaceIid> class CVWViewerFace : public CVWViewerHolder<Face, FaceIid> {
public:
    explicit CVWViewerFace(CKQViewer* viewer) : CVWViewerHolder<Face, FaceIid>(viewer) {}

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        if (iid == FaceIid) {
            *out = static_cast<Face*>(this);
            this->AddRef();
            return S_OK;
        }
        return this->m_viewer->QueryInterface(iid, out);
    }
};
