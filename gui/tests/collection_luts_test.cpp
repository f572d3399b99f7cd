// LUT cells of every row kind over the project's real LUTs: the build's LUT
// plug-in under the content module's LUT manager.
#include "collection/group_selection_model.h"

#include "collection_fixture.h"

#include <zephal/lut.h>

namespace gui_test {
namespace {

// The name of the LUT a group holds; empty when it holds none.
QString LutOf(const QZAbstractGroupPtr& group)
{
    Quaymark::LUTPtr lut;
    QString name;
    if (group && group->GetLUT(lut) && lut)
        AppUtils::GetLUTName(lut.get(), name);
    return name;
}

TEST_F(LutCollectionTest, LutEditsReachEveryRowKindByName)
{
    NewLut(L"Linear", L"Warm");
    NewLut(L"Linear", L"Cool");
    const QModelIndex a = Row(QStringLiteral("a"));
    const QModelIndex b = Row(QStringLiteral("b"));
    QModelIndex stereo;
    ASSERT_TRUE(m_model->CreateStereoGroup(a, b, stereo));
    const QModelIndex w = Row(QStringLiteral("w"));
    const QModelIndex eye = m_model->index(0, 0, stereo);
    const QModelIndex pairTranscode = AddTranscode(stereo);
    const QModelIndex transcode = AddTranscode(w);

    // A LUT is chosen by its name in the display role only.
    EXPECT_FALSE(m_model->setData(Cell(w, LUT), QStringLiteral("Warm"), Qt::EditRole));
    ASSERT_TRUE(m_model->setData(Cell(w, LUT), QStringLiteral("Warm"), Qt::DisplayRole));
    EXPECT_EQ(Cell(w, LUT).data().toString(), QStringLiteral("Warm"));
    EXPECT_EQ(LutOf(m_model->ItemOf(w)->GetGroupPtr()), QStringLiteral("Warm"));

    // The pair's LUT is its eyes' LUT.
    ASSERT_TRUE(m_model->setData(Cell(stereo, LUT), QStringLiteral("Cool"), Qt::DisplayRole));
    EXPECT_EQ(Cell(stereo, LUT).data().toString(), QStringLiteral("Cool"));
    EXPECT_EQ(Cell(eye, LUT).data().toString(), QStringLiteral("Cool"));
    EXPECT_EQ(Cell(m_model->index(1, 0, stereo), LUT).data().toString(), QStringLiteral("Cool"));

    // A transcode keeps a LUT of its own, the pair's transcode too.
    for (const QModelIndex& row : {transcode, pairTranscode}) {
        ASSERT_TRUE(m_model->setData(Cell(row, LUT), QStringLiteral("Cool"), Qt::DisplayRole));
        EXPECT_EQ(Cell(row, LUT).data().toString(), QStringLiteral("Cool"));
        std::wstring name;
        ASSERT_EQ(m_model->ItemOf(row)->GetTranscodePtr()->GetLUTName(name), 2);
        EXPECT_EQ(name, L"Cool");
    }
    EXPECT_EQ(Cell(w, LUT).data().toString(), QStringLiteral("Warm"));

    // A completed transcode keeps the LUT it was made with.
    dynamic_cast<Quaymark::CAbstractTranscodeItem&>(*m_model->ItemOf(transcode)->GetTranscodePtr()).SetResult(S_OK);
    EXPECT_FALSE(m_model->setData(Cell(transcode, LUT), QStringLiteral("Warm"), Qt::DisplayRole));
    EXPECT_EQ(Cell(transcode, LUT).data().toString(), QStringLiteral("Cool"));
}

TEST_F(LutCollectionTest, ALutCopiedToTheSelectionReachesEveryRowThatTakesIt)
{
    NewLut(L"Linear", L"Warm");
    const QModelIndex a = Row(QStringLiteral("a"));
    const QModelIndex b = Row(QStringLiteral("b"));
    const QModelIndex done = AddTranscode(b);
    dynamic_cast<Quaymark::CAbstractTranscodeItem&>(*m_model->ItemOf(done)->GetTranscodePtr()).SetResult(S_OK);
    ASSERT_TRUE(m_model->setData(Cell(a, LUT), QStringLiteral("Warm"), Qt::DisplayRole));
    // The result is the last row's answer; the completed transcode refuses silently.
    const QModelIndexList rows = {a, done, b, Row(QStringLiteral("w"))};
    EXPECT_TRUE(m_model->SetDataOnSelection(rows, Cell(a, LUT)));
    EXPECT_EQ(Cell(b, LUT).data().toString(), QStringLiteral("Warm"));
    EXPECT_EQ(Cell(Row(QStringLiteral("w")), LUT).data().toString(), QStringLiteral("Warm"));
    EXPECT_TRUE(Cell(done, LUT).data().isNull());
}

TEST_F(LutCollectionTest, PreviewingTheFilesKeepsTheGroupsLut)
{
    NewLut(L"Linear", L"Warm");
    const QModelIndex a = Row(QStringLiteral("a"));
    ASSERT_TRUE(m_model->setData(Cell(a, LUT), QStringLiteral("Warm"), Qt::DisplayRole));
    PreviewReceiver receiver;
    const QModelIndex files = m_model->index(0, 0, a);
    for (const QModelIndex& row : {files, m_model->index(1, 0, files)}) {
        void* request = m_model->Preview(row, 0, &receiver);
        ASSERT_NE(request, nullptr);
        EXPECT_EQ(receiver.Wait(request).result, S_OK);
        EXPECT_EQ(LutOf(m_model->ItemOf(a)->GetGroupPtr()), QStringLiteral("Warm"));
    }
}

} // namespace
} // namespace gui_test
