// The five-point curve editor, dragged with the mouse on the offscreen platform.
#include "ui/curve_editor.h"

#include "qt_test_app.h"

#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using harlen::CCurveEditor;

const float kDiagonal[10] = {0.0f, 0.0f, 0.25f, 0.25f, 0.5f, 0.5f, 0.75f, 0.75f, 1.0f, 1.0f};

class CurveEditor : public WithUser {
protected:
    void SetUp() override
    {
        WithUser::SetUp();
        editor = std::make_unique<CCurveEditor>();
        editor->resize(132, 132);
        editor->SetPoints(kDiagonal);
        editor->onPointMoved = [this](int point) { moved.push_back(point); };
    }
    void TearDown() override
    {
        editor.reset();
        WithUser::TearDown();
    }
    // The widget position of a unit-square point, from where the editor draws
    // its black (0, 0) and white (1, 1) points of the diagonal.
    QPoint At(double x, double y) const
    {
        const QPoint black = origin, white = corner;
        return {static_cast<int>(std::lround(black.x() + x * (white.x() - black.x()))),
                static_cast<int>(std::lround(black.y() + y * (white.y() - black.y())))};
    }
    void Drag(QPoint from, QPoint to)
    {
        QTest::mousePress(editor.get(), Qt::LeftButton, {}, from);
        QTest::mouseMove(editor.get(), (from + to) / 2);
        QTest::mouseMove(editor.get(), to);
        QTest::mouseRelease(editor.get(), Qt::LeftButton, {}, to);
    }

    std::unique_ptr<CCurveEditor> editor;
    QPoint origin, corner;
    std::vector<int> moved;

    void TakeCorners()
    {
        origin = editor->PointPosition(0);
        corner = editor->PointPosition(4);
    }
};

TEST_F(CurveEditor, ADraggedPointFollowsThePointerAndIsReported)
{
    TakeCorners();
    ASSERT_LT(origin.x(), corner.x());
    ASSERT_GT(origin.y(), corner.y()); // y grows upwards
    Drag(editor->PointPosition(3), At(0.8, 0.4));
    EXPECT_NEAR(editor->Point(3).x(), 0.8, 0.01);
    EXPECT_NEAR(editor->Point(3).y(), 0.4, 0.01);
    ASSERT_FALSE(moved.empty());
    for (int point : moved)
        EXPECT_EQ(point, 3);
    // The other points stayed where they were.
    EXPECT_EQ(editor->Point(2), QPointF(0.5, 0.5));
    EXPECT_EQ(editor->Point(4), QPointF(1.0, 1.0));
    EXPECT_EQ(editor->PointPosition(3), At(editor->Point(3).x(), editor->Point(3).y()));
}

TEST_F(CurveEditor, APointStaysInTheSquareAndBetweenItsNeighbours)
{
    TakeCorners();
    struct Case {
        int point;
        double toX, toY;         // where the pointer goes, in the square's units
        double wantX, wantY;     // where the point ends
    };
    const Case cases[] = {
        {2, 0.1, 0.5, 0.25, 0.5},  // mid cannot pass the toe
        {2, 0.9, 0.5, 0.75, 0.5},  // nor the knee
        {2, 0.6, 1.7, 0.6, 1.0},   // above the square
        {0, -0.5, -0.5, 0.0, 0.0}, // black below and left of it
        {4, 1.6, 0.5, 1.0, 0.5},   // white right of it
        {1, 0.3, -2.0, 0.3, 0.0},  // the toe after black, below the square
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "point " << c.point << " to " << c.toX << ", " << c.toY);
        editor->SetPoints(kDiagonal);
        Drag(editor->PointPosition(c.point), At(c.toX, c.toY));
        EXPECT_NEAR(editor->Point(c.point).x(), c.wantX, 0.01);
        EXPECT_NEAR(editor->Point(c.point).y(), c.wantY, 0.01);
    }
}

TEST_F(CurveEditor, APressAwayFromEveryPointMovesNothing)
{
    TakeCorners();
    Drag(At(0.5, 0.9), At(0.1, 0.1));
    EXPECT_TRUE(moved.empty());
    for (int i = 0; i < CCurveEditor::kPointCount; ++i)
        EXPECT_EQ(editor->Point(i), QPointF(kDiagonal[2 * i], kDiagonal[2 * i + 1]));
    // Values from outside the square are shown at its edge.
    const float outside[10] = {-1.0f, 0.0f, 0.25f, 0.25f, 0.5f, 2.0f, 0.75f, 0.75f, 1.0f, 1.0f};
    editor->SetPoints(outside);
    EXPECT_EQ(editor->Point(0), QPointF(0.0, 0.0));
    EXPECT_EQ(editor->Point(2), QPointF(0.5, 1.0));
}

} // namespace
