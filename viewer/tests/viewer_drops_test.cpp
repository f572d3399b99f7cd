// Drops onto a viewer window: a file drag reaches the topmost layer that
// takes it, the leave reaches every layer, and a viewer without layers takes nothing.
#include "layer_double.h"

#include <glaver/viewer.h>
#include <glaver/viewer_drops.h>
#include <glaver/viewer_wnd.h>

#include <kestral/threads.h>

#include <tovaline_testing/offscreen_app.h>

#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>

#include <vector>

// Records each event it is asked about and replies with one fixed answer, so a test can read from
// kinds which layers were reached and in what order.
class DropLayer final : public StackLayer {
public:
    explicit DropLayer(HRESULT answer) : m_answer(answer) {}
    STDMETHODIMP DropEvent(tagVWDROPEVENT* event) override
    {
        kinds.push_back(event->kind);
        // An event without data, or with data but no URLs, leaves file as it was; first() may not
        // be called on an empty list.
        if (event->mimeData && event->mimeData->hasUrls())
            file = event->mimeData->urls().first().toLocalFile().toStdString();
        // The incoming effect has to be saved before the next line overwrites it. The other way
        // round, dropEffect would be VWDROPEFFECT_COPY whatever the caller passed in.
        dropEffect = event->effect;
        event->effect = VWDROPEFFECT_COPY;
        return m_answer;
    }

    std::vector<GUID> kinds;
    std::string file;
    DWORD dropEffect = 0;

private:
    HRESULT m_answer;
};

class ViewerDrops : public tovaline_test::OffscreenApplicationTest {
protected:
    // The base class goes first because a widget needs a running QApplication. The layer inserted
    // at index 1 lies above the one at index 0, and the tests count on that order.
    void SetUp() override
    {
        OffscreenApplicationTest::SetUp();
        KQInitMainThreadId();
        viewer = new CKQViewer();
        viewer->SetFrameSize({64, 36}, {64, 36});
        window = std::make_unique<CViewerWnd>();
        window->resize(64, 36);
        window->SetViewer(viewer);
        viewer->Resize({64, 36});
        viewer->InsertLayer(0, &bottom);
        viewer->InsertLayer(1, &top);
        data.setUrls({QUrl::fromLocalFile(QStringLiteral("/media/shot.tiff"))});
    }
    // The layers are plain members of the fixture, so they leave the viewer before it is released.
    // The window was given the viewer and therefore goes before it too.
    void TearDown() override
    {
        viewer->RemoveLayer(&top);
        viewer->RemoveLayer(&bottom);
        window.reset();
        viewer->Release();
        OffscreenApplicationTest::TearDown();
    }

    CKQViewer* viewer = nullptr;
    std::unique_ptr<CViewerWnd> window;
    DropLayer bottom{S_OK};
    DropLayer top{S_OK};
    QMimeData data;
};

TEST_F(ViewerDrops, AFileDragReachesTheTopmostLayerThatTakesIt)
{
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
    QDragMoveEvent move(QPoint(12, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &move);
    EXPECT_TRUE(move.isAccepted());
    QDropEvent drop(QPointF(12, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    // The top layer answers S_OK, which ends the search each time, so the bottom layer sees none
    // of the three events.
    EXPECT_EQ(top.kinds, (std::vector<GUID>{VWEVENT_DRAGENTER, VWEVENT_DRAGOVER, VWEVENT_DROP}));
    EXPECT_EQ(top.file, "/media/shot.tiff");
    EXPECT_EQ(top.dropEffect, VWDROPEFFECT_COPY); // the drop carries its effect in
    EXPECT_TRUE(bottom.kinds.empty());
    // A leave goes to every layer.
    EXPECT_EQ(VWViewerDragLeave(*viewer), S_OK);
    EXPECT_EQ(top.kinds.back(), VWEVENT_DRAGLEAVE);
    ASSERT_EQ(bottom.kinds.size(), 1u);
    EXPECT_EQ(bottom.kinds.back(), VWEVENT_DRAGLEAVE);
}

TEST_F(ViewerDrops, ALayerThatDeclinesPassesTheDragOn)
{
    viewer->RemoveLayer(&top);
    DropLayer declining{S_FALSE};
    viewer->InsertLayer(1, &declining);
    // The declining layer writes VWDROPEFFECT_COPY as well, so the returned effect alone does not
    // tell who took the drag. The two counts below do: both layers were asked once.
    EXPECT_EQ(VWViewerDragOver(*viewer, &data, 0, POINT{5, 5}), VWDROPEFFECT_COPY);
    EXPECT_EQ(declining.kinds.size(), 1u);
    EXPECT_EQ(bottom.kinds.size(), 1u);
    viewer->RemoveLayer(&declining);
    viewer->RemoveLayer(&bottom);
    // Without layers nothing takes a drag or a drop.
    EXPECT_EQ(VWViewerDragEnter(*viewer, &data, 0, POINT{5, 5}), VWDROPEFFECT_NONE);
    EXPECT_EQ(VWViewerDrop(*viewer, &data, VWDROPEFFECT_COPY, POINT{5, 5}), FALSE);
    EXPECT_EQ(VWViewerDragLeave(*viewer), 0);
    EXPECT_EQ(VWViewerDragScroll(*viewer, 0, POINT{5, 5}), 0u);
    // TearDown removes both layers, so the stack is put back as SetUp built it.
    viewer->InsertLayer(0, &bottom);
    viewer->InsertLayer(1, &top);
}
