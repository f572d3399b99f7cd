/*
 * Checks the group collection model as a tree kept in step with a real project: groups at the top,
 * a file row and transcodes under each, source images under the file row. Each case finds its rows
 * by name with the fixture's helpers, changes them through the model, then compares row counts,
 * cell texts and what the library's own objects hold. Adding, pairing and sorting can move rows,
 * so the cases look rows up again afterwards or hold persistent indexes. One case goes through the
 * detail model, which shows the selection's current row as a column of values. Some steps change
 * the project behind the model's back to see how a refusal is handled.
 */
#include "collection/collection_detail_model.h"
#include "collection/group_selection_model.h"

#include "collection_fixture.h"

#include <QPersistentModelIndex>
#include <QSignalSpy>

#include <set>

using namespace gui_test;

namespace {

// Reads the names in row order, so one comparison checks both which top rows there are and how
// they are sorted.
QStringList TopNames(const GroupCollectionModel& model)
{
    QStringList names;
    for (int row = 0; row < model.rowCount(); ++row)
        names << model.index(row, model.GetColumnIndex(NAME)).data().toString();
    return names;
}

} // namespace

TEST_F(CollectionTest, TheProjectShowsAsGroupsWithTheirFilesAndTranscodes)
{
    ASSERT_EQ(TopNames(*m_model), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("w")}));
    const QModelIndex a = Row(QStringLiteral("a"));
    // The one child is the file row. It stays at row 0, so a group's first transcode lands at row
    // 1 and a group with n transcodes has n + 1 children.
    ASSERT_EQ(m_model->rowCount(a), 1);
    const QModelIndex files = m_model->index(0, 0, a);
    EXPECT_EQ(m_model->rowCount(files), 3);
    EXPECT_EQ(m_model->rowCount(m_model->index(0, 5, a)), 0); // only the first column has children
    // Asked from column 3, the parent still comes back in the first column, the only one that has
    // children.
    EXPECT_EQ(m_model->parent(m_model->index(2, 3, files)), files);
    // Vertical headers count from 1: section 2 reads 3.
    EXPECT_EQ(m_model->headerData(2, Qt::Vertical).toInt(), 3);

    // Labels count on per group row and are never given twice.
    EXPECT_EQ(Cell(AddTranscode(a), NAME).data().toString(), QStringLiteral("Transcode1"));
    // Deleting the second transcode before adding another tells a running counter from a row
    // count: with one transcode left, a count would give "Transcode2" again, where "Transcode3" is
    // expected.
    const QModelIndex second = AddTranscode(a);
    EXPECT_EQ(Cell(second, NAME).data().toString(), QStringLiteral("Transcode2"));
    ASSERT_TRUE(m_model->DeleteTranscode(second));
    EXPECT_EQ(Cell(AddTranscode(a), NAME).data().toString(), QStringLiteral("Transcode3"));
    EXPECT_EQ(Cell(AddTranscode(Row(QStringLiteral("b"))), NAME).data().toString(), QStringLiteral("Transcode1"));

    // A refill reads the transcodes the groups hold, numbered from 1 again.
    m_model->Clear();
    // Clearing empties the model but not the project: the groups still hold their transcodes,
    // which the refill below finds again.
    EXPECT_EQ(m_model->rowCount(), 0);
    Refill();
    // The index taken before the clear is no longer usable, so the row is looked up anew. It has
    // three children: the files and the two transcodes that were not deleted. The one labelled
    // "Transcode3" before is now the second and reads "Transcode2".
    const QModelIndex again = Row(QStringLiteral("a"));
    ASSERT_EQ(m_model->rowCount(again), 3);
    EXPECT_EQ(m_model->index(2, m_model->GetColumnIndex(NAME), again).data().toString(), QStringLiteral("Transcode2"));
}

TEST_F(CollectionTest, RefillReportsWhetherAnythingChanged)
{
    // The fixture has filled the model, so refilling it with nothing is a change; doing it again
    // on the empty model is none.
    EXPECT_TRUE(m_model->Refill({}, {}));
    EXPECT_EQ(m_model->rowCount(), 0);
    EXPECT_FALSE(m_model->Refill({}, {}));
}

TEST_F(CollectionTest, AddAndDeleteFollowTheLibrary)
{
    const QModelIndex a = Row(QStringLiteral("a"));
    const QModelIndex transcode = AddTranscode(a);
    std::list<QZTranscodePtr> held;
    m_model->ItemOf(a)->GetGroupPtr()->GetTranscodes(held);
    ASSERT_EQ(held.size(), 1u);
    // Copying a transcode adds the library's copy as one new row of its group.
    QSignalSpy inserted(m_model.get(), &QAbstractItemModel::rowsInserted);
    EXPECT_TRUE(m_model->AddTranscodes({transcode}));
    EXPECT_EQ(inserted.count(), 1);
    // Three rows are the files, the original and its copy.
    EXPECT_EQ(m_model->rowCount(a), 3);
    held.clear();
    m_model->ItemOf(a)->GetGroupPtr()->GetTranscodes(held);
    ASSERT_EQ(held.size(), 2u);
    held.pop_back(); // the copy stays; the original is taken away below

    // Files and source-image rows take no transcode.
    EXPECT_FALSE(m_model->AddTranscodes({m_model->index(0, 0, a), QModelIndex()}));

    // A transcode the group no longer holds keeps its row.
    const QPersistentModelIndex kept(transcode);
    // The transcode is taken from the library's group directly, so the model is not told. Its own
    // delete then fails, and the row must survive that failure.
    m_model->ItemOf(a)->GetGroupPtr()->RemoveTranscode(held.front());
    EXPECT_FALSE(m_model->DeleteTranscode(kept));
    EXPECT_TRUE(kept.isValid());
    // A group row is not a transcode, so it is refused.
    EXPECT_FALSE(m_model->DeleteTranscode(a));
}

TEST_F(CollectionTest, DeleteSelectedTranscodesAtEveryDepth)
{
    const QModelIndex a = Row(QStringLiteral("a"));
    const QModelIndex b = Row(QStringLiteral("b"));
    QModelIndex stereo;
    ASSERT_TRUE(m_model->CreateStereoGroup(a, b, stereo));
    const QModelIndex eye = m_model->index(0, 0, stereo);
    const QModelIndex eyeTranscode = AddTranscode(eye);
    // Looked up only now, since making the pair moves the top rows and an index taken earlier
    // could point at another one.
    const QModelIndex w = Row(QStringLiteral("w"));
    const QModelIndex topTranscode = AddTranscode(w);
    // This transcode stays unselected, so the counts below show that only the chosen one went: the
    // group keeps its files and this row, 2 in all, while the eye keeps its files alone.
    AddTranscode(w);
    GroupSelectionModel selection(m_model.get(), nullptr);
    selection.select(eyeTranscode, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    selection.select(topTranscode, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    EXPECT_TRUE(m_model->DeleteSelectedTranscodes(nullptr, &selection));
    EXPECT_EQ(m_model->rowCount(eye), 1);
    EXPECT_EQ(m_model->rowCount(w), 2);
    EXPECT_FALSE(selection.hasSelection());
    std::list<QZTranscodePtr> held;
    m_model->ItemOf(eye)->GetGroupPtr()->GetTranscodes(held);
    EXPECT_TRUE(held.empty());

    // A selection that also holds a group row deletes its transcodes and reports false.
    selection.select(w, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Row 0 is the files, so row 1 is the transcode left over from the first deletion.
    selection.select(m_model->index(1, 0, w), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // False here does not mean that nothing happened: the transcode is gone, as the count of 1
    // shows. A caller cannot take the result as "unchanged".
    EXPECT_FALSE(m_model->DeleteSelectedTranscodes(nullptr, &selection));
    EXPECT_EQ(m_model->rowCount(w), 1);
}

TEST_F(CollectionTest, StereoGroupsAreMadeAndBrokenUpWithTheLibrary)
{
    const QModelIndex a = Row(QStringLiteral("a"));
    const QModelIndex b = Row(QStringLiteral("b"));
    const QModelIndex w = Row(QStringLiteral("w"));
    EXPECT_TRUE(m_model->IsStereoPairPossible(a, b));
    EXPECT_FALSE(m_model->IsStereoPairPossible(a, w)); // another picture size
    EXPECT_FALSE(m_model->IsStereoPairPossible(a, m_model->index(0, 0, a)));

    // Both are taken before the pairing and must outlive the move of their group: one a level
    // below the group, the other two levels below.
    const QPersistentModelIndex files(m_model->index(0, 0, a));
    const QPersistentModelIndex image(m_model->index(2, 0, files));
    QModelIndex stereo;
    ASSERT_TRUE(m_model->CreateStereoGroup(a, b, stereo));
    std::list<StereoGroupPtr> pairs;
    m_project->GetStereoGroups(pairs);
    ASSERT_EQ(pairs.size(), 1u);
    ASSERT_EQ(m_model->rowCount(), 2);
    // Three top rows lose two and gain one. The group that was not paired moves up to row 0 and
    // the pair comes after it.
    EXPECT_EQ(stereo.row(), 1);
    EXPECT_TRUE(m_model->IsStereoGroup(stereo));
    EXPECT_EQ(m_model->rowCount(stereo), 2);
    EXPECT_EQ(Cell(stereo, STEREOSCOPIC_MODE).data().toString(), QStringLiteral("Side by Side"));
    EXPECT_EQ(Cell(stereo, NAME).data(Qt::DecorationRole).typeId(), QMetaType::QIcon);
    // The moved rows' persistent indexes follow them under the stereo row.
    ASSERT_TRUE(files.isValid());
    // The first parent is the eye's group row, the second the pair that now holds it.
    EXPECT_EQ(files.parent().parent(), QModelIndex(stereo));
    EXPECT_EQ(image.data().toString(), QStringLiteral("a_0003.dpx"));
    EXPECT_FALSE(m_model->IsStereoPairPossible(stereo, w));

    // The mode is set by number in the edit role and read back as text in the display role.
    ASSERT_TRUE(m_model->setData(Cell(stereo, STEREOSCOPIC_MODE), 3, Qt::EditRole));
    EXPECT_EQ(Cell(stereo, STEREOSCOPIC_MODE).data().toString(), QStringLiteral("Over/Under"));

    // A break-up the library refuses keeps the row.
    m_project->RemoveStereoGroup(pairs.front());
    // The project no longer has the pair, so the library refuses and the model must leave its row
    // as it is.
    EXPECT_FALSE(m_model->BreakStereoGroup(stereo));
    EXPECT_EQ(m_model->rowCount(), 2);
    EXPECT_TRUE(m_model->IsStereoGroup(m_model->index(1, 0)));

    Refill();
    // The refill reads the project, where the pair is already gone, so both eyes are top rows
    // again.
    ASSERT_EQ(m_model->rowCount(), 3);
    ASSERT_TRUE(m_model->CreateStereoGroup(Row(QStringLiteral("a")), Row(QStringLiteral("b")), stereo));
    ASSERT_TRUE(m_model->BreakStereoGroup(stereo));
    EXPECT_EQ(m_model->rowCount(), 3);
    // The list still holds the pair fetched earlier, so finding it empty also shows that the call
    // replaces the contents instead of adding to them.
    m_project->GetStereoGroups(pairs);
    EXPECT_TRUE(pairs.empty());
}

TEST_F(CollectionTest, SortingMovesTopRowsAndSourceImagesOnly)
{
    const QModelIndex a = Row(QStringLiteral("a"));
    // Two transcodes are needed so that the name sort at the end could be seen if it wrongly
    // reversed them.
    AddTranscode(a);
    AddTranscode(a);
    ASSERT_TRUE(m_model->setData(Cell(a, SCENE), QStringLiteral("beta"), Qt::EditRole));
    ASSERT_TRUE(m_model->setData(Cell(Row(QStringLiteral("b")), SCENE), QStringLiteral("Alpha"), Qt::EditRole));
    ASSERT_TRUE(m_model->setData(Cell(Row(QStringLiteral("w")), SCENE), QStringLiteral("alpha"), Qt::EditRole));
    const QPersistentModelIndex kept(Cell(a, TAPE_NAME));

    m_model->sort(m_model->GetColumnIndex(NB_OF_FRAMES), Qt::AscendingOrder);
    EXPECT_EQ(TopNames(*m_model), (QStringList{QStringLiteral("b"), QStringLiteral("w"), QStringLiteral("a")}));
    // The persistent cell follows its group from row 0 to row 2 and stays in its own column.
    EXPECT_EQ(kept.row(), 2);
    EXPECT_EQ(kept.data().toString(), QStringLiteral("reelA"));

    // Text ignores case and keeps equal rows in their order.
    m_model->sort(m_model->GetColumnIndex(SCENE), Qt::DescendingOrder);
    // The order before this sort is b, w, a. Descending puts "beta" first; "Alpha" and "alpha"
    // compare equal, so b stays ahead of w. Sorting ascending and then reversing would give a, w,
    // b instead.
    EXPECT_EQ(TopNames(*m_model), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("w")}));

    m_model->sort(m_model->GetColumnIndex(NAME), Qt::DescendingOrder);
    const QModelIndex sortedA = Row(QStringLiteral("a"));
    // Descending by name reverses the images, so the third file comes first, but the file row
    // stays at the top of its group and "Transcode1" stays ahead of "Transcode2".
    const QModelIndex files = m_model->index(0, m_model->GetColumnIndex(NAME), sortedA);
    EXPECT_EQ(files.data().toString(), QStringLiteral("Files"));
    EXPECT_EQ(m_model->index(0, m_model->GetColumnIndex(NAME), files).data().toString(), QStringLiteral("a_0003.dpx"));
    EXPECT_EQ(m_model->index(1, m_model->GetColumnIndex(NAME), sortedA).data().toString(),
              QStringLiteral("Transcode1"));
}

TEST_F(CollectionTest, ActionStatesOfASelection)
{
    const QModelIndex a = Row(QStringLiteral("a"));
    const QModelIndex b = Row(QStringLiteral("b"));
    const QModelIndex transcode = AddTranscode(a);
    // Each string holds one digit per flag, in the order of the arguments of GetActionStates.
    // "01111100" for two groups means add, LUT, extract, burn-in and pair are on, the other three
    // off. A group selected together with a transcode keeps just what both allow alone: add, LUT
    // and burn-in.
    const struct {
        const char* name;
        QModelIndexList selection;
        const char* states; // transcode, add, LUT, extract, burn-in, pair, have transcode, are transcodes
    } cases[] = {
        {"nothing", {}, "00000000"},
        {"two groups", {a, b}, "01111100"},
        {"a transcode", {transcode}, "11101011"},
        {"group and transcode", {a, transcode}, "01101000"},
        {"files", {m_model->index(0, 0, a)}, "00100000"},
    };
    for (const auto& c : cases) {
        // The flags start without a value, so GetActionStates has to set all eight even for an
        // empty selection.
        bool s[8];
        m_model->GetActionStates(c.selection, s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7]);
        QString states;
        for (bool state : s)
            states += state ? QLatin1Char('1') : QLatin1Char('0');
        EXPECT_EQ(states, QString::fromLatin1(c.states)) << c.name;
    }
}

TEST_F(CollectionTest, PreviewsStartOnlyWhereThereIsAFrame)
{
    const QModelIndex a = Row(QStringLiteral("a"));
    const QModelIndex files = m_model->index(0, 0, a);
    // Past the last file and without duplicates there is nothing to show.
    EXPECT_EQ(m_model->Preview(m_model->index(2, 0, files), 1, nullptr), nullptr);
    // Frames count from 0: the group has three, so 3 is one past the last.
    EXPECT_EQ(m_model->Preview(a, 3, nullptr), nullptr);
    EXPECT_EQ(m_model->Preview(QModelIndex(), 0, nullptr), nullptr);
    // With no current project even a row that has a frame gives no preview. The project is put
    // back at once, because the steps after this expect one.
    TovalineApp::SetCurrentProject(nullptr);
    EXPECT_EQ(m_model->Preview(files, 0, nullptr), nullptr);
    TovalineApp::SetCurrentProject(m_project.get());

    int count = 0;
    // The file row counts its whole sequence, a single image row just itself.
    ASSERT_TRUE(m_model->GetFrameCount(files, count));
    EXPECT_EQ(count, 3);
    ASSERT_TRUE(m_model->GetFrameCount(m_model->index(1, 0, files), count));
    EXPECT_EQ(count, 1);
    ASSERT_TRUE(m_model->SetCurrentFrame(a, 2));
    int frame = 0;
    ASSERT_TRUE(m_model->GetCurrentFrame(a, frame));
    EXPECT_EQ(frame, 2);
    EXPECT_EQ(m_model->ItemOf(AddTranscode(a))->m_nCurrentFrame, 2); // a new row starts at its parent's frame
}

TEST_F(CollectionTest, TheDetailModelShowsTheCurrentRowOnItsSide)
{
    GroupSelectionModel selection(m_model.get(), nullptr);
    CollectionDetailModel detail(m_model.get(), &selection);
    QAbstractItemModelTester detailTester(&detail, QAbstractItemModelTester::FailureReportingMode::Warning);
    // The detail model is the collection turned on its side: each collection column is a row here,
    // which is why GetColumnIndex serves as a row number below.
    ASSERT_EQ(detail.rowCount(), 30);
    EXPECT_EQ(detail.columnCount(), 1);
    // Nothing is current yet, so cells have no value and no flags, while the headers already
    // answer.
    EXPECT_FALSE(detail.index(0, 0).data().isValid());
    EXPECT_EQ(detail.flags(detail.index(0, 0)), Qt::NoItemFlags);
    EXPECT_EQ(detail.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Value"));
    EXPECT_EQ(detail.headerData(11, Qt::Vertical).toString(), QStringLiteral("Tape Name"));
    EXPECT_EQ(detail.headerData(11, Qt::Vertical, Qt::ToolTipRole).toString(), QStringLiteral("Tape or Device Name"));

    const QModelIndex a = Row(QStringLiteral("a"));
    QSignalSpy headers(&detail, &QAbstractItemModel::headerDataChanged);
    QSignalSpy changed(&detail, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&detail, &QAbstractItemModel::modelReset);
    selection.setCurrentIndex(a, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // A new current row is announced as one header change and one data change, not as a reset.
    EXPECT_EQ(headers.count(), 1);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(detail.index(m_model->GetColumnIndex(TAPE_NAME), 0).data().toString(), QStringLiteral("reelA"));
    // Read-only values are disabled and cannot be selected.
    EXPECT_EQ(detail.flags(detail.index(m_model->GetColumnIndex(NB_OF_FRAMES), 0)), Qt::NoItemFlags);
    EXPECT_TRUE(detail.flags(detail.index(m_model->GetColumnIndex(SCENE), 0)) & Qt::ItemIsEditable);

    // A change in the current row's number under another parent is announced too.
    const QModelIndex transcode = AddTranscode(Row(QStringLiteral("b")));
    // Group b and its transcode are both row 1 under their parents, while the current row is row
    // 0. Neither edit below may therefore reach the detail model's listeners.
    ASSERT_EQ(transcode.row(), 1);
    // The counts so far come from the selection and the added row; they are dropped so that the
    // next ones belong to the edits alone.
    headers.clear();
    changed.clear();
    ASSERT_TRUE(m_model->setData(Cell(Row(QStringLiteral("b")), SCENE), QStringLiteral("x"), Qt::EditRole));
    EXPECT_EQ(changed.count(), 0);
    ASSERT_TRUE(m_model->setData(Cell(transcode, SCENE), QStringLiteral("y"), Qt::EditRole));
    EXPECT_EQ(changed.count(), 0); // row 1 is not the current row 0
    ASSERT_TRUE(m_model->setData(Cell(Row(QStringLiteral("a")), SCENE), QStringLiteral("z"), Qt::EditRole));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(headers.count(), 0);

    selection.setCurrentIndex(QModelIndex(), QItemSelectionModel::Clear);
    // Losing the current row resets the model. The count of 1 also proves that none of the steps
    // before caused a reset.
    EXPECT_EQ(reset.count(), 1);

    // Every cell of a completed transcode cannot be selected.
    Quaymark::CAbstractTranscodeItem& item =
        dynamic_cast<Quaymark::CAbstractTranscodeItem&>(*m_model->ItemOf(transcode)->GetTranscodePtr());
    // A successful result makes the transcode a completed one, which turns off selection even for
    // cells that could be edited before.
    item.SetResult(S_OK);
    selection.setCurrentIndex(transcode, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    for (int row = 0; row < detail.rowCount(); ++row)
        EXPECT_FALSE(detail.flags(detail.index(row, 0)) & Qt::ItemIsSelectable) << row;
}

// A sequence cut where a frame is missing, beside a folder holding a sequence of
// the same name: every group row has a name of its own, and so has the output of
// the transcode each one is given.
TEST_F(CollectionTest, GroupsOfOneSequenceNameHaveTheirOwnNamesAndOutputs)
{
    WriteSequence("gaps/reel1/e_", 6, 1);
    // Removing frame 4 of six leaves 1-3 and 5-6, which the scan must take as two groups.
    std::filesystem::remove(m_dir / "gaps/reel1/e_0004.dpx");
    WriteSequence("gaps/reel2/e_", 2, 1);
    // The application lets go of the old project before the reset destroys it, so it does not keep
    // a pointer to a deleted object. The new one is made current only after it has been scanned.
    TovalineApp::SetCurrentProject(nullptr);
    m_project.reset(static_cast<Quaymark::CProject*>(Quaymark::QZProject::CreateInstance()));
    ScanInto(*m_project, m_dir / "gaps");
    TovalineApp::SetCurrentProject(m_project.get());
    Refill();
    // reel1 frames 1-3 and 5-6, reel2 frames 1-2, in the order of their folders.
    ASSERT_EQ(TopNames(*m_model), (QStringList{QStringLiteral("e"), QStringLiteral("e_2"), QStringLiteral("e_3")}));
    // The frame counts show which group got which name: the 3 and the first 2 are the two parts of
    // reel1, the last 2 is reel2.
    QStringList frames;
    for (int row = 0; row < m_model->rowCount(); ++row)
        frames << m_model->index(row, m_model->GetColumnIndex(NB_OF_FRAMES)).data().toString();
    EXPECT_EQ(frames, (QStringList{QStringLiteral("3"), QStringLiteral("2"), QStringLiteral("2")}));
    // A set drops equal paths, so a size of 3 at the end means that no two transcodes would write
    // to the same file.
    std::set<std::wstring> outputs;
    for (int row = 0; row < m_model->rowCount(); ++row) {
        const QModelIndex transcode = AddTranscode(m_model->index(row, m_model->GetColumnIndex(NAME)));
        std::wstring path;
        m_model->ItemOf(transcode)->GetTranscodePtr()->GetOutputPath(path);
        EXPECT_FALSE(path.empty());
        outputs.insert(path);
    }
    EXPECT_EQ(outputs.size(), 3u);
}
