/*
 * Drives the collection model through its Qt interface and checks what each cell shows, which
 * cells open for editing, which values are taken or refused, and what reaches the transcode
 * library behind the rows. Most tests start from the fixture's clips "a" and "b", add transcodes
 * beneath them, write cells with setData and then compare the cell, the emitted signals and the
 * library object. FlagCodes, ExpectValues and Complete serve the tests that sweep whole rows or
 * need a finished run. A derived fixture saves transcodes to a project file and loads them back,
 * so that stored results are tested as well. The remembered output folder is shared between tests,
 * so a test that changes it resets and saves it at its end.
 */
#include "collection/collection_detail_model.h"
#include "collection/group_selection_model.h"

#include "collection_fixture.h"
#include "common/app_utils.h"
#include "scripted_prompts.h"
#include "store_read_again.h"

#include <QComboBox>
#include <QDir>

#include <fstream>
#include <iterator>

#include <quaymark/library_settings.h>
#include <quaymark/transcode_item.h>

#include <QColor>
#include <QGuiApplication>
#include <QPalette>
#include <QIcon>
#include <QSignalSpy>

using namespace gui_test;

namespace {

// Flags per view column: s selectable only, e selectable and enabled, E editable too.
QString FlagCodes(const QModelIndex& row)
{
    // The result holds one character per view position, so character 9 speaks for the tenth column
    // shown, not for the column whose id is 9. The row may be given as an index in any of its
    // columns, because the cells are reached through sibling.
    QString codes;
    for (int column = 0; column < kCollectionColumnCount; ++column) {
        const Qt::ItemFlags flags = row.sibling(row.row(), column).flags();
        // The strongest flag wins, since the tests run from editable down to selectable. An 'E'
        // therefore says nothing of whether the cell is also enabled, and '-' stands for a cell
        // with none of the three.
        codes += (flags & Qt::ItemIsEditable)     ? QLatin1Char('E')
                 : (flags & Qt::ItemIsEnabled)    ? QLatin1Char('e')
                 : (flags & Qt::ItemIsSelectable) ? QLatin1Char('s')
                                                  : QLatin1Char('-');
    }
    return codes;
}

// One expected value of a cell: the row kind (for the message), the row, the column id and role.
struct CellValue {
    const char* kind;
    QModelIndex row;
    // This is a column id, which ExpectValues turns into a view position. The two differ: position
    // 0 carries id 8, for instance.
    int column;
    int role;
    QVariant expected;
};

// Compares by text and then by validity, so the expected value need not have the exact type of the
// cell's: 3 and 3u both read "3".
void ExpectValues(const GroupCollectionModel& model, std::initializer_list<CellValue> cases)
{
    for (const CellValue& c : cases) {
        const QVariant value = c.row.sibling(c.row.row(), model.GetColumnIndex(c.column)).data(c.role);
        EXPECT_EQ(value.toString(), c.expected.toString()) << c.kind << " column " << c.column;
        // An invalid variant and an empty string both convert to empty text, so only this check
        // tells a cell without a value from a cell with a blank one.
        EXPECT_EQ(value.isValid(), c.expected.isValid()) << c.kind << " column " << c.column;
    }
}

// Gives a transcode the outcome of a run without running it. The index must belong to a transcode
// row of the collection model itself, because its internal pointer is cast unchecked to the
// model's item type; the cast to the library's item throws std::bad_cast if the transcode is of
// another kind.
void Complete(const QModelIndex& transcodeRow, HRESULT result)
{
    auto* item = static_cast<AbstractItem*>(transcodeRow.internalPointer());
    dynamic_cast<Quaymark::CAbstractTranscodeItem&>(*item->GetTranscodePtr()).SetResult(result);
}

// The positions, titles and ids are written out here rather than taken from the model, so that
// moving or renumbering a column fails the test. A new column needs an entry in both tables and
// new counts.
TEST(CollectionColumns, ThirtyColumnsInTheirPinnedPositions)
{
    GroupCollectionModel model;
    ASSERT_EQ(model.columnCount(), 30);
    const char* const titles[30] = {"Name",
                                    "Folder",
                                    "Clip Name",
                                    "Project",
                                    "Stereoscopic Mode",
                                    "Set Film Info",
                                    "Transcode Audio",
                                    "Wav file",
                                    "Film Type",
                                    "KN Start",
                                    "Set Tape Info",
                                    "Tape Name",
                                    "TC Start",
                                    "TC End",
                                    "Burn-In",
                                    "Output Preset",
                                    "LUT",
                                    "Nb of Frames",
                                    "Frame Info",
                                    "Nb of Duplicates",
                                    "Status",
                                    "Eye",
                                    "Scene",
                                    "Comment",
                                    "Chroma",
                                    "Debayer",
                                    "OLPF",
                                    "ISO",
                                    "Resolution",
                                    "Import Settings"};
    const int ids[30] = {8,  5, 0, 9, 20, 14, 27, 28, 4,  6,  15, 11, 13, 12, 21,
                         16, 7, 2, 3, 1,  10, 17, 18, 19, 22, 23, 24, 25, 26, 29};
    // The two lookups must be inverse to each other, which works because the ids are the numbers 0
    // to 29 with none repeated. Position 4, "Stereoscopic Mode", gives id 20, and id 20 gives
    // position 4 again.
    for (int position = 0; position < 30; ++position) {
        EXPECT_EQ(model.headerData(position, Qt::Horizontal).toString(), QString::fromLatin1(titles[position]));
        EXPECT_EQ(model.GetColumnId(position), ids[position]);
        EXPECT_EQ(model.GetColumnIndex(ids[position]), position);
        EXPECT_EQ(model.headerData(position, Qt::Vertical, Qt::TextAlignmentRole).toInt(), int(Qt::AlignLeft));
    }
    EXPECT_EQ(model.headerData(15, Qt::Horizontal, Qt::ToolTipRole).toString(), QStringLiteral("Output preset name"));
    EXPECT_EQ(model.headerData(24, Qt::Horizontal, Qt::ToolTipRole).toString(),
              QString::fromUtf8("Chroma Denoise/De-Moiré"));
    EXPECT_EQ(model.headerData(9, Qt::Horizontal, Qt::ToolTipRole).toString(), QStringLiteral("Key Number Start"));
    // An unknown id or position answers 0, which is also a real answer: position 0 is "Name" and
    // id 0 is "Clip Name". A caller can't recognise a bad argument by the result.
    EXPECT_EQ(model.GetColumnIndex(30), 0);
    EXPECT_EQ(model.GetColumnId(30), 0);
}

// Editable cells have to be recognisable by their colour, so the flag strings serve twice: once
// for the flags and once for the link colour, column by column.
TEST_F(CollectionTest, FlagsPerRowKindAndBlueEditableCells)
{
    const QModelIndex group = Row(QStringLiteral("a"));
    ASSERT_TRUE(group.isValid());
    // The first child of a clip's row is its "Files" row, whose children are the source images;
    // the transcodes follow behind it.
    const QModelIndex files = m_model->index(0, 0, group);
    const QModelIndex image = m_model->index(1, 0, files);
    const QModelIndex open = AddTranscode(group);
    const QModelIndex done = AddTranscode(group);
    // Only the second transcode is completed, so the two rows differ in nothing but the outcome,
    // and the difference between their flag strings is what success locks.
    Complete(done, S_OK);
    const struct {
        const char* kind;
        QModelIndex row;
        const char* flags;
    } cases[] = {
        {"group", group, "essssssssEsEEsEsEssssEEEeeeeee"},
        {"files", files, "esssssssssssssssssssssssssssss"},
        {"source image", image, "esssssssssssssssssssssssssssss"},
        {"transcode", open, "eEEEsEssEEsEEsEEEssssEEEeeeeee"},
        {"completed transcode", done, "esssssssssssssssssssseeeeeeeee"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(c.row.isValid()) << c.kind;
        EXPECT_EQ(FlagCodes(c.row), QString::fromLatin1(c.flags)) << c.kind;
        for (int column = 0; column < 30; ++column) {
            const QModelIndex cell = c.row.sibling(c.row.row(), column);
            // A cell without a foreground of its own yields an invalid colour, which differs from
            // the palette's link colour and so counts as not editable.
            const bool link =
                cell.data(Qt::ForegroundRole).value<QColor>() == QGuiApplication::palette().color(QPalette::Link);
            EXPECT_EQ(link, c.flags[column] == 'E') << c.kind << " column " << column;
            // Every cell tells its column's description.
            EXPECT_EQ(cell.data(Qt::ToolTipRole), m_model->headerData(column, Qt::Horizontal, Qt::ToolTipRole));
        }
    }
}

// Checks a sample of cells for each kind of row, among them cells that must have no value at all,
// such as the duplicates of a group or a single image. The transcode's end timecode is the label
// of its last frame, not of the one after: three frames from 00:00:00:00 end at 00:00:00:02. The
// check box columns give their state as an integer.
TEST_F(CollectionTest, ValuesPerRowKind)
{
    const QModelIndex group = Row(QStringLiteral("a"));
    const QModelIndex files = m_model->index(0, 0, group);
    const QModelIndex image = m_model->index(2, 0, files);
    const QModelIndex transcode = AddTranscode(group);
    ExpectValues(*m_model, {
        {"group", group, NAME, Qt::DisplayRole, QStringLiteral("a")},
        {"group", group, NB_OF_FRAMES, Qt::DisplayRole, 3u},
        {"group", group, NB_OF_DUPLICATES, Qt::DisplayRole, QVariant()},
        {"group", group, TAPE_NAME, Qt::DisplayRole, QStringLiteral("reelA")},
        {"group", group, KN_START, Qt::DisplayRole, QStringLiteral("AAAAAAAA-0000+00")},
        {"group", group, TC_START, Qt::DisplayRole, QStringLiteral("00:00:00:00")},
        {"group", group, STEREOSCOPIC_MODE, Qt::DisplayRole, QVariant()},
        {"group", group, OUTPUT_PRESET, Qt::DisplayRole, QStringLiteral("1080 24p (10 bits)")},
        {"files", files, NAME, Qt::DisplayRole, QStringLiteral("Files")},
        {"files", files, NB_OF_DUPLICATES, Qt::DisplayRole, QStringLiteral("0")},
        {"files", files, NB_OF_FRAMES, Qt::DisplayRole, 3},
        {"source image", image, NAME, Qt::DisplayRole, QStringLiteral("a_0003.dpx")},
        {"source image", image, NB_OF_DUPLICATES, Qt::DisplayRole, QVariant()},
        {"source image", image, FOLDER, Qt::DisplayRole, QString::fromStdString((m_dir / "media" / "reelA").string())},
        {"transcode", transcode, NAME, Qt::DisplayRole, QStringLiteral("Transcode1")},
        {"transcode", transcode, CLIP_NAME, Qt::DisplayRole, QStringLiteral("a")},
        {"transcode", transcode, PROJECT, Qt::DisplayRole, QStringLiteral("Project")},
        {"transcode", transcode, STATUS, Qt::DisplayRole, QStringLiteral("Not Started")},
        {"transcode", transcode, TC_END, Qt::DisplayRole, QStringLiteral("00:00:00:02")},
        {"transcode", transcode, SET_TAPE_INFO, Qt::DisplayRole, int(Qt::Checked)},
        {"transcode", transcode, SET_FILM_INFO, Qt::DisplayRole, int(Qt::Unchecked)},
        {"transcode", transcode, FOLDER, Qt::DisplayRole, QDir::homePath()},
    });
    // For the preset column the editor hint is the list of names to choose from, and the preset
    // now in the cell has to be among them.
    EXPECT_TRUE(Cell(transcode, OUTPUT_PRESET)
                    .data(EditorHintRole)
                    .toStringList()
                    .contains(QStringLiteral("1080 24p (10 bits)")));
    EXPECT_EQ(Cell(transcode, NAME).data(Qt::DecorationRole).typeId(), QMetaType::QIcon);
    EXPECT_FALSE(Cell(group, NAME).data(Qt::DecorationRole).isValid());
}

// The marker is an icon in the decoration role of the single cell that differs. Group and
// transcode first get the same tape name, which must show no icon; changing the transcode to REEL8
// then brings the icon to the tape cell, while its start timecode stays unmarked.
TEST_F(CollectionTest, TheGeneratedMarkerShowsWhereATranscodeDiffersFromItsGroup)
{
    const QModelIndex group = Row(QStringLiteral("a"));
    const QModelIndex transcode = AddTranscode(group);
    ASSERT_TRUE(m_model->setData(Cell(group, TAPE_NAME), QStringLiteral("REEL7"), Qt::EditRole));
    ASSERT_TRUE(m_model->setData(Cell(transcode, TAPE_NAME), QStringLiteral("REEL7"), Qt::EditRole));
    EXPECT_FALSE(Cell(transcode, TAPE_NAME).data(Qt::DecorationRole).isValid());
    ASSERT_TRUE(m_model->setData(Cell(transcode, TAPE_NAME), QStringLiteral("REEL8"), Qt::EditRole));
    EXPECT_EQ(Cell(transcode, TAPE_NAME).data(Qt::DecorationRole).typeId(), QMetaType::QIcon);
    EXPECT_FALSE(Cell(transcode, TC_START).data(Qt::DecorationRole).isValid());
}

// Any number outside the known statuses has to fall back to "Unknown", on either side of the
// range: 7 and -1 are tried besides the regular values 0 to 5.
TEST(TranscodeStatus, TextsOfEveryStatus)
{
    const char* const texts[] = {"Ok", "Cancelled", "Failed", "Not Started", "Write Access Error", "Unknown"};
    for (int status = 0; status <= 5; ++status)
        EXPECT_EQ(TranscodeItem::StatusText(status), QString::fromLatin1(texts[status]));
    EXPECT_EQ(TranscodeItem::StatusText(7), QStringLiteral("Unknown"));
    EXPECT_EQ(TranscodeItem::StatusText(-1), QStringLiteral("Unknown"));
}

// Success is the outcome that locks a row. The completed transcode is offered values in each
// column, while the cancelled one still takes a scene.
TEST_F(CollectionTest, RunsSetTheStatusAndACompletedTranscodeRefusesEveryEdit)
{
    const QModelIndex group = Row(QStringLiteral("a"));
    const struct {
        HRESULT result;
        const char* status;
    } runs[] = {{S_OK, "Ok"}, {E_ABORT, "Cancelled"}, {E_FAIL, "Failed"}};
    std::vector<QModelIndex> rows;
    for (const auto& run : runs) {
        rows.push_back(AddTranscode(group));
        Complete(rows.back(), run.result);
        EXPECT_EQ(Cell(rows.back(), STATUS).data().toString(), QString::fromLatin1(run.status));
    }
    const QModelIndex done = rows.front();
    // Text, a numeral as text, an integer and a boolean are tried in turn, so that a column which
    // expects one type can't pass merely because it was handed another. Both roles are tried too,
    // as either could be a way to write.
    const QVariant values[] = {QStringLiteral("Z"), QStringLiteral("1"), 2, true};
    for (int column = 0; column < 30; ++column) {
        for (const QVariant& value : values) {
            const QVariant before = Cell(done, column).data();
            for (int role : {int(Qt::DisplayRole), int(Qt::EditRole)})
                EXPECT_FALSE(m_model->setData(Cell(done, column), value, role)) << "column " << column;
            // A false return alone would not show that the cell was left alone, so its value is
            // compared with the one read before the attempt.
            EXPECT_EQ(Cell(done, column).data(), before) << "column " << column;
        }
    }
    EXPECT_TRUE(m_model->setData(Cell(rows[1], SCENE), QStringLiteral("12A"), Qt::EditRole));
}

// Each refusal has to leave no trace: setData returns false, the cell shows what it did before, no
// dataChanged goes out, and the transcode's output path is the same after all the cases.
TEST_F(CollectionTest, BadInputIsRefusedWithTheValueUnchanged)
{
    const QModelIndex group = Row(QStringLiteral("a"));
    const QModelIndex transcode = AddTranscode(group);
    const QString longName(300, QLatin1Char('n'));
    const struct {
        const char* row;
        QModelIndex index;
        int column;
        QVariant value;
    } cases[] = {
        {"group", group, KN_START, QStringLiteral("KJ123456-0012")},
        {"group", group, KN_START, QStringLiteral("-12+3")},
        {"group", group, KN_START, QStringLiteral("ABCDEFGHIJKLMNOPQRST-1+2")},
        {"group", group, KN_START, QStringLiteral("abc")},
        {"transcode", transcode, KN_START, QStringLiteral("KJ123456-0012")},
        {"transcode", transcode, KN_START, QStringLiteral("-12+3")},
        {"transcode", transcode, KN_START, QStringLiteral("ABCDEFGHIJKLMNOPQRST-1+2")},
        {"transcode", transcode, KN_START, QStringLiteral("abc")},
        {"group", group, TC_START, QStringLiteral("1:2:3:4:5:6")},
        {"transcode", transcode, TC_START, QStringLiteral("ab:cd:ef:gh")},
        {"group", group, LUT, QStringLiteral("No Such LUT")},
        {"transcode", transcode, LUT, QStringLiteral("No Such LUT")},
        {"transcode", transcode, OUTPUT_PRESET, QStringLiteral("No Such Preset")},
        {"transcode", transcode, TAPE_NAME, QString()},
        {"transcode", transcode, CLIP_NAME, QStringLiteral("a/b")},
        {"transcode", transcode, CLIP_NAME, QStringLiteral("..")},
        {"transcode", transcode, CLIP_NAME, longName},
        // A name the rule admits whose output path would pass the path limit.
        {"transcode", transcode, CLIP_NAME, QString(255, QLatin1Char('p'))},
        {"group", group, FILM_TYPE, 3},
        {"group", group, STEREOSCOPIC_MODE, 2},
    };
    // The clip name is part of the output path, so a refused name could still move the file
    // without the cell showing it. The path is therefore read from the library before the cases
    // and again after them.
    const std::wstring pathBefore = [&] {
        std::wstring path;
        m_model->ItemOf(transcode)->GetTranscodePtr()->GetOutputPath(path);
        return path;
    }();
    for (const auto& c : cases) {
        const QModelIndex cell = Cell(c.index, c.column);
        const QVariant before = cell.data(Qt::DisplayRole);
        // A fresh spy for each case starts at zero, so a signal is charged to the value that
        // caused it.
        QSignalSpy changed(m_model.get(), &QAbstractItemModel::dataChanged);
        const int role = c.column == FILM_TYPE || c.column == STEREOSCOPIC_MODE ? Qt::EditRole : Qt::DisplayRole;
        EXPECT_FALSE(m_model->setData(cell, c.value, role)) << c.row << " " << c.value.toString().toStdString();
        EXPECT_EQ(cell.data(Qt::DisplayRole), before) << c.row << " " << c.value.toString().toStdString();
        EXPECT_EQ(changed.count(), 0);
    }
    std::wstring pathAfter;
    m_model->ItemOf(transcode)->GetTranscodePtr()->GetOutputPath(pathAfter);
    EXPECT_EQ(pathAfter, pathBefore);
}

// A start timecode is held to its domain at the rate of the row's preset, at
// every rate from 23.976 to 60: the last label of a day and of a second is
// taken, the next one of each field refused with the cell unchanged, and the
// cell names the domain for the refusal.
constexpr const char* kNoDropFrame = ", without drop frame (;), which this rate does not count";

TEST_F(CollectionTest, StartTimecodesOutsideTheirDomainsAreRefused)
{
    const QModelIndex group = Row(QStringLiteral("a"));
    const QModelIndex transcode = AddTranscode(group);
    const struct {
        const char* preset;
        const char* lastFrame; // the last label of the day
        const char* pastFrames;
        const char* domain;
        // Entries without drop frame must use kNoDropFrame itself. The loop compares the pointers,
        // not the characters, to learn whether the rate counts drop frame, so a literal with the
        // same words could be taken for a rate that does.
        const char* dropFrame; // what the domain says of drop frame at the rate
    } rates[] = {
        {"720 23.976p (8 bits)", "23:59:59:23", "01:00:00:24", "frames 0-23", kNoDropFrame},
        {"720 24p (8 bits)", "23:59:59:23", "02:00:00:30", "frames 0-23", kNoDropFrame},
        {"720 25p (8 bits)", "23:59:59:24", "01:00:00:25", "frames 0-24", kNoDropFrame},
        {"720 29.97p (8 bits)", "23:59:59:29", "01:00:00:30", "frames 0-29",
         "; in drop frame (;) frames 0-1 of each minute but every tenth are skipped"},
        {"720 50p (8 bits)", "23:59:59:49", "01:00:00:50", "frames 0-49", kNoDropFrame},
        {"720 59.94p (8 bits)", "23:59:59:59", "01:00:00:60", "frames 0-59",
         "; in drop frame (;) frames 0-3 of each minute but every tenth are skipped"},
        {"720 60p (8 bits)", "23:59:59:59", "01:00:00:60", "frames 0-59", kNoDropFrame},
    };
    for (const auto& rate : rates) {
        for (const QModelIndex& row : {group, transcode}) {
            SCOPED_TRACE(std::string(rate.preset) + (row == group ? " group" : " transcode"));
            // The preset goes first, because the domain of the timecode depends on its rate. A
            // false return is accepted when the cell already shows that preset. The group's preset
            // cell is not editable in the view, yet setData still writes it.
            ASSERT_TRUE(m_model->setData(Cell(row, OUTPUT_PRESET), QString::fromLatin1(rate.preset), Qt::EditRole) ||
                        Cell(row, OUTPUT_PRESET).data().toString() == QString::fromLatin1(rate.preset));
            const QModelIndex cell = Cell(row, TC_START);
            EXPECT_EQ(cell.data(EditorHintRole).toString(), QStringLiteral("hours 0-23, minutes and seconds 0-59, ") +
                                                                 QString::fromLatin1(rate.domain) +
                                                                 QString::fromLatin1(rate.dropFrame));
            // A drop-frame label is kept as drop frame where the rate counts it, else refused.
            const bool counted = rate.dropFrame != kNoDropFrame;
            const QString before = cell.data().toString();
            // Frame 04 is chosen because it exists in minute 01 at both drop-frame rates: 29.97
            // skips frames 0-1 there and 59.94 skips 0-3, which makes ;04 the first label left.
            // The other rates refuse it for its semicolon, although 4 is within their frames.
            EXPECT_EQ(m_model->setData(cell, QStringLiteral("02:01:00;04"), Qt::EditRole), counted);
            EXPECT_EQ(cell.data().toString(), counted ? QStringLiteral("02:01:00;04") : before);
            ASSERT_TRUE(m_model->setData(cell, QString::fromLatin1(rate.lastFrame), Qt::EditRole) ||
                        cell.data().toString() == QString::fromLatin1(rate.lastFrame));
            // The label was written with a colon and must be shown with one, even at the rates
            // where the cell held a drop-frame label just before. The separator typed decides, not
            // the earlier value.
            EXPECT_EQ(cell.data().toString(), QString::fromLatin1(rate.lastFrame));
            // Midnight is the first label of the next day, not past its last.
            ASSERT_TRUE(m_model->setData(cell, QStringLiteral("00:00:00:00"), Qt::EditRole));
            // This is the value each refusal below must leave in place. It is also a valid label
            // at all the listed rates, so the next preset is set over a start timecode that fits
            // it.
            ASSERT_TRUE(m_model->setData(cell, QStringLiteral("01:00:00:00"), Qt::EditRole));
            for (const char* refused :
                 {rate.pastFrames, "25:61:00:00", "99:99:99:99", "24:00:00:00", "23:60:00:00", "23:59:60:00"}) {
                // The refused labels each overstep at least one field: at 25 frames, 01:00:00:25
                // is one past the last frame, while 24:00:00:00, 23:60:00:00 and 23:59:60:00 are
                // one past the last hour, minute and second.
                QSignalSpy changed(m_model.get(), &QAbstractItemModel::dataChanged);
                EXPECT_FALSE(m_model->setData(cell, QString::fromLatin1(refused), Qt::EditRole)) << refused;
                EXPECT_EQ(cell.data().toString(), QStringLiteral("01:00:00:00")) << refused;
                EXPECT_EQ(changed.count(), 0) << refused;
            }
        }
    }
}

// A key number's frames stay below a foot of its film type; more would be
// carried into the feet, another key number than the one typed.
TEST_F(CollectionTest, KeyNumberFramesPastAFootAreRefused)
{
    const QModelIndex group = Row(QStringLiteral("a"));
    const QModelIndex transcode = AddTranscode(group);
    for (const QModelIndex& row : {group, transcode}) {
        const QModelIndex cell = Cell(row, KN_START);
        // Reads the key number from the library rather than from the cell, because the count and
        // the offset are needed as numbers. Groups and transcodes are reached through different
        // pointers, hence the two branches.
        const auto keyNumber = [&] {
            tagEDGECODE edgeCode{};
            if (m_model->ItemOf(row)->GetType() == GROUP_ITEM)
                m_model->ItemOf(row)->GetGroupPtr()->GetPropertyValueAs(Quaymark::QZPropertyDictionary::wsKNStart,
                                                                        edgeCode);
            else
                m_model->ItemOf(row)->GetTranscodePtr()->GetPropertyValueAs(
                    Quaymark::QZPropertyDictionary::wsKNStart, edgeCode);
            return edgeCode;
        };
        // The frames of a foot, as the library counts them for this film type.
        tagEDGECODE probe = keyNumber();
        // The probe keeps the film type of the row but starts at foot zero, so that any carry from
        // the frames shows up as a count other than 0.
        probe.count = 0;
        tagEDGECODE carried{};
        unsigned perFoot = 1;
        // Raises the offset until the library first moves frames into the feet; that offset is the
        // length of a foot. If a foot had 16 frames, offset 15 would leave the count at 0 and
        // offset 16 would change it, so 15 is then accepted below and both 16 and 56 are refused.
        for (; perFoot < 200; ++perFoot) {
            probe.offset = perFoot;
            ASSERT_TRUE(Quaymark::ValidateFilmTime(probe, carried));
            if (carried.count != 0)
                break;
        }
        // The loop also ends when no carry was ever seen. Without this check the test would go on
        // with 200 as if it were a measured foot.
        ASSERT_LT(perFoot, 200u);
        const QString last = QStringLiteral("KJ123456-0012+%1").arg(perFoot - 1);
        ASSERT_TRUE(m_model->setData(cell, last, Qt::EditRole));
        // The offset is checked in the library because a carry would still give a valid key
        // number, only a different one.
        EXPECT_EQ(keyNumber().offset, perFoot - 1);
        const QString before = cell.data().toString();
        for (const QString& refused : {QStringLiteral("KJ123456-0012+%1").arg(perFoot),
                                       QStringLiteral("KJ123456-0012+%1").arg(perFoot + 40)}) {
            EXPECT_FALSE(m_model->setData(cell, refused, Qt::EditRole)) << refused.toStdString();
            EXPECT_EQ(cell.data().toString(), before) << refused.toStdString();
        }
        EXPECT_TRUE(cell.data(EditorHintRole).toString().startsWith(QStringLiteral("frames below one foot of")))
            << cell.data(EditorHintRole).toString().toStdString();
    }
}

// Blanks may stand inside the prefix and are dropped from it: "KJ 12 3456-0012+07" is stored as
// the prefix KJ123456, the count 12 and the offset 7, with the leading zeros gone. The longest
// prefix that fits is tried as well, A to S, one letter short of the one refused among the bad
// input.
TEST_F(CollectionTest, KeyNumbersParseWithBlanksAnywhere)
{
    const QModelIndex group = Row(QStringLiteral("a"));
    const QModelIndex transcode = AddTranscode(group);
    for (const QModelIndex& row : {group, transcode}) {
        ASSERT_TRUE(m_model->setData(Cell(row, KN_START), QStringLiteral("KJ 12 3456-0012+07"), Qt::EditRole));
        tagEDGECODE edgeCode{};
        ASSERT_TRUE(m_model->ItemOf(row)->GetType() == GROUP_ITEM
                        ? m_model->ItemOf(row)->GetGroupPtr()->GetPropertyValueAs(
                              Quaymark::QZPropertyDictionary::wsKNStart, edgeCode)
                        : m_model->ItemOf(row)->GetTranscodePtr()->GetPropertyValueAs(
                              Quaymark::QZPropertyDictionary::wsKNStart, edgeCode));
        EXPECT_EQ(std::wstring(edgeCode.text), L"KJ123456");
        EXPECT_EQ(edgeCode.count, 12);
        EXPECT_EQ(edgeCode.offset, 7u);
        // Nineteen characters still fit the prefix.
        EXPECT_TRUE(m_model->setData(Cell(row, KN_START), QStringLiteral("ABCDEFGHIJKLMNOPQRS-1+2"), Qt::EditRole));
    }
}

// Follows accepted edits from the cell to the library, and counts the signals so that each edit
// refreshes the cells it changes and no more.
TEST_F(CollectionTest, EditsReachTheLibraryAndRefreshTheirCells)
{
    const QModelIndex group = Row(QStringLiteral("a"));
    const QModelIndex transcode = AddTranscode(group);

    // Created after the transcode is added, so that signals from adding the row are not counted.
    QSignalSpy changed(m_model.get(), &QAbstractItemModel::dataChanged);
    ASSERT_TRUE(m_model->setData(Cell(group, TC_START), QStringLiteral("01:00:00:00"), Qt::EditRole));
    EXPECT_EQ(Cell(group, TC_START).data().toString(), QStringLiteral("01:00:00:00"));
    // The end timecode is derived from the start, so one edit has to refresh two cells. Without
    // the second signal a view would go on showing the old end.
    ASSERT_EQ(changed.count(), 2);
    EXPECT_EQ(changed[1][0].value<QModelIndex>(), Cell(group, TC_END));
    // The same value again writes nothing.
    EXPECT_FALSE(m_model->setData(Cell(group, TC_START), QStringLiteral("01:00:00:00"), Qt::DisplayRole));

    QSignalSpy resolution(m_model.get(), &GroupCollectionModel::resolutionChanged);
    ASSERT_TRUE(m_model->setData(Cell(transcode, OUTPUT_PRESET), QStringLiteral("720 25p (8 bits)"), Qt::EditRole));
    EXPECT_EQ(resolution.count(), 1);
    EXPECT_EQ(Cell(transcode, OUTPUT_PRESET).data().toString(), QStringLiteral("720 25p (8 bits)"));

    EXPECT_TRUE(m_model->setData(Cell(group, TAPE_NAME), QString(), Qt::EditRole)); // a group takes an empty name

    // A new clip name moves the output file beside the old one.
    ASSERT_TRUE(m_model->setData(Cell(transcode, CLIP_NAME), QStringLiteral("B002"), Qt::EditRole));
    std::wstring path;
    m_model->ItemOf(transcode)->GetTranscodePtr()->GetOutputPath(path);
    // The folder stays the home folder, where this new transcode started, and only the file name
    // follows the clip name.
    EXPECT_EQ(FromLibraryPath(path), QDir::homePath() + QStringLiteral("/B002.mxf"));
    // The name is the one already held, so nothing is written and setData returns false. False
    // therefore means "not changed", not necessarily "invalid".
    EXPECT_FALSE(m_model->setData(Cell(transcode, CLIP_NAME), QStringLiteral("B002"), Qt::EditRole));
}

// An edit in the detail model is copied to the selected rows. The selection holds two groups and a
// completed transcode, so that one row has to refuse while the others take the value.
TEST_F(CollectionTest, SelectionCopyWritesOnlyRowsThatAcceptAndWarnsOnce)
{
    const QModelIndex a = Row(QStringLiteral("a"));
    const QModelIndex b = Row(QStringLiteral("b"));
    const QModelIndex done = AddTranscode(a);
    Complete(done, S_OK);
    GroupSelectionModel selection(m_model.get(), nullptr);
    // The detail model uses the selection model and the collection model by pointer, so it is
    // declared after the selection and is destroyed before it.
    CollectionDetailModel detail(m_model.get(), &selection);
    QAbstractItemModelTester detailTester(&detail, QAbstractItemModelTester::FailureReportingMode::Warning);
    // Makes "a" the current row without selecting anything; the loop then adds the three rows to
    // the selection one by one.
    selection.setCurrentIndex(a, QItemSelectionModel::NoUpdate);
    for (const QModelIndex& row : {a, b, done})
        selection.select(row, QItemSelectionModel::Select | QItemSelectionModel::Rows);

    QSignalSpy status(m_model.get(), &GroupCollectionModel::UpdateStatusMessage);
    // The detail model is turned on its side: its rows are the columns of the collection, so the
    // view position of the start timecode serves as the row number.
    const QModelIndex tcStart = detail.index(m_model->GetColumnIndex(TC_START), 0);
    ASSERT_TRUE(detail.setData(tcStart, QStringLiteral("02:00:00:00"), Qt::EditRole));
    // The completed transcode refuses the timecode, which gives a single message for the whole
    // edit while "b" still gets the value.
    ASSERT_EQ(status.count(), 1);
    EXPECT_EQ(status[0][1].toInt(), 5000);
    EXPECT_EQ(Cell(b, TC_START).data().toString(), QStringLiteral("02:00:00:00"));
    EXPECT_EQ(Cell(done, TC_START).data().toString(), QStringLiteral("00:00:00:00"));

    // A scene goes to every row that takes it, without a warning.
    ASSERT_TRUE(detail.setData(detail.index(m_model->GetColumnIndex(SCENE), 0), QStringLiteral("7"), Qt::EditRole));
    // The count is still the one from the timecode edit. The completed row is skipped here as
    // well, but its scene cell is enabled and merely not editable, whereas its start timecode cell
    // is only selectable.
    EXPECT_EQ(status.count(), 1);
    EXPECT_EQ(Cell(b, SCENE).data().toString(), QStringLiteral("7"));
    EXPECT_TRUE(Cell(done, SCENE).data().toString().isEmpty());
}

// The same missing folder is set twice. Cancelling must leave both the cell and the disk as they
// were; agreeing creates the folder, moves the transcode and makes that folder the start for later
// transcodes, including those of another clip.
TEST_F(CollectionTest, MovingATranscodeAsksForAMissingFolderAndRemembersIt)
{
    const QModelIndex transcode = AddTranscode(Row(QStringLiteral("a")));
    const QString target = QString::fromStdString((m_dir / "out" / "day1").string());
    ScriptedPrompts prompts;
    // The answers are used up in order: Cancel for the first attempt, Ok for the second. The count
    // of questions further down shows that each attempt asked exactly once.
    prompts.answers = {QMessageBox::Cancel, QMessageBox::Ok};
    const QString before = Cell(transcode, FOLDER).data().toString();
    EXPECT_FALSE(m_model->setData(Cell(transcode, FOLDER), target, Qt::EditRole));
    EXPECT_EQ(Cell(transcode, FOLDER).data().toString(), before);
    EXPECT_FALSE(QDir(target).exists());
    ASSERT_TRUE(m_model->setData(Cell(transcode, FOLDER), target, Qt::EditRole));
    EXPECT_EQ(prompts.asked.size(), 2);
    EXPECT_TRUE(QDir(target).exists());
    EXPECT_EQ(Cell(transcode, FOLDER).data().toString(), target);
    EXPECT_EQ(TranscodeItem::GetLastPath(), target);
    // The next transcode starts in the remembered folder.
    const QModelIndex next = AddTranscode(Row(QStringLiteral("b")));
    EXPECT_EQ(Cell(next, FOLDER).data().toString(), target);
    // The reset clears the folder held in memory, and saving afterwards puts the cleared state in
    // the store. Without both steps a later test would start its transcodes in this test's folder.
    TranscodeItem::ResetLastPath();
    TranscodeItem::SaveLastPath();
}

// A folder whose name is not UTF-8 text, chosen for a row, is the folder the next
// new row writes into after a restart, not a new folder beside it named with
// U+FFFD.
TEST_F(CollectionTest, ARememberedFolderOfAnyBytesIsTheFolderAfterARestart)
{
    const std::string bytes = (m_dir / "out" / "bad\xFF\xFE").string();
    // The folder is made beforehand, so setting it has nothing to ask, and the empty list of
    // questions proves that it was recognised under its odd name.
    std::filesystem::create_directories(bytes);
    const QString folder = QString::fromStdWString(platform::FromNameBytes(bytes));
    const QModelIndex transcode = AddTranscode(Row(QStringLiteral("a")));
    ScriptedPrompts prompts;
    ASSERT_TRUE(m_model->setData(Cell(transcode, FOLDER), folder, Qt::EditRole));
    EXPECT_TRUE(prompts.asked.isEmpty());
    // The program ends and starts again: the store is written and read back, and
    // every new row reads the folder from it.
    ReadTheStoreAgainFromItsFile();
    // Clears the folder held in memory, so that the next transcode must take it from the store
    // just read. Nothing is saved at this point, since that would overwrite the very entry being
    // tested.
    TranscodeItem::ResetLastPath();
    const QModelIndex next = AddTranscode(Row(QStringLiteral("b")));
    std::wstring path;
    m_model->ItemOf(next)->GetTranscodePtr()->GetOutputPath(path);
    // Compares one character more than the folder name, so the separator must follow at once. A
    // longer folder name that merely begins with these bytes would not pass.
    EXPECT_EQ(platform::ToUtf8(path).substr(0, bytes.size() + 1), bytes + "/");
    EXPECT_TRUE(AppUtils::IsFolder(Cell(next, FOLDER).data().toString()));
    // Counts the entries in "out": a second folder with replacement characters in its name would
    // make it two.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir / "out"), std::filesystem::directory_iterator()),
              1);
    TranscodeItem::ResetLastPath();
    TranscodeItem::SaveLastPath();
}

// A folder that cannot hold the output is told as it is set, and the next new
// transcode does not start there: one under a file is refused with the reason,
// one that cannot be written is taken and named.
TEST_F(CollectionTest, AFolderThatCannotHoldTheOutputIsToldAndNotRemembered)
{
    const QModelIndex transcode = AddTranscode(Row(QStringLiteral("a")));
    const QString remembered = TranscodeItem::GetLastPath();
    const QString before = Cell(transcode, FOLDER).data().toString();
    // The temporary stream is closed at the end of the statement, so the file is on disk before a
    // folder beneath it is asked for.
    std::ofstream(m_dir / "day.xml") << "<project/>";
    const QString underAFile = QString::fromStdString((m_dir / "day.xml" / "sub").string());
    ScriptedPrompts prompts;
    prompts.answers = {QMessageBox::Ok};
    EXPECT_FALSE(m_model->setData(Cell(transcode, FOLDER), underAFile, Qt::EditRole));
    ASSERT_EQ(prompts.told.size(), 1);
    // Title and text of a message are recorded as one string with a bar between them. Both paths
    // go into a single arg call, which fills the places in one pass, so a percent sign in the
    // first path can't be taken for the second place.
    EXPECT_EQ(prompts.told[0], QStringLiteral("Create Folder|The folder %1 could not be created: %2 is a file.")
                                   .arg(underAFile, QString::fromStdString((m_dir / "day.xml").string())));
    EXPECT_EQ(Cell(transcode, FOLDER).data().toString(), before);

    // Not even the superuser makes files in /sys.
    prompts.told.clear();
    EXPECT_TRUE(m_model->setData(Cell(transcode, FOLDER), QStringLiteral("/sys"), Qt::EditRole));
    ASSERT_EQ(prompts.told.size(), 1);
    EXPECT_TRUE(prompts.told[0].startsWith(QStringLiteral("Write Permissions?|Can not write in the folder /sys:")))
        << prompts.told[0].toStdString();
    EXPECT_EQ(Cell(transcode, FOLDER).data().toString(), QStringLiteral("/sys"));
    // The row keeps /sys as its own folder, but the remembered one is unchanged. The two must be
    // kept apart, or one bad choice would be handed to every later transcode.
    EXPECT_EQ(TranscodeItem::GetLastPath(), remembered);
    const QModelIndex next = AddTranscode(Row(QStringLiteral("b")));
    EXPECT_EQ(Cell(next, FOLDER).data().toString(), remembered);
}

// A preset goes through the variant as a shared pointer, so the combo box, the model and the
// library must agree on one registered meta type. The cell then gives back the same preset object,
// not an equal copy, as comparing the pointers shows.
TEST_F(CollectionTest, BurnInPresetsTravelAsSharedPointers)
{
    QComboBox box;
    AppUtils::FillBurnInPresetCombo(&box);
    ASSERT_GE(box.count(), 1);
    const QVariant preset = box.itemData(0);
    ASSERT_EQ(preset.typeId(), AppUtils::BurnInPresetMetaType());
    // The type must also be found by its name in text form, and lead to the same id as the variant
    // in the combo box.
    EXPECT_EQ(QMetaType::fromName("Quaymark::QZBurnInPresetPtr").id(), preset.typeId());
    const QModelIndex group = Row(QStringLiteral("a"));
    const QModelIndex transcode = AddTranscode(group);
    for (const QModelIndex& row : {group, transcode}) {
        // Always written, also when the row holds that preset already.
        EXPECT_TRUE(m_model->setData(Cell(row, BURN_IN), preset, Qt::EditRole));
        EXPECT_TRUE(m_model->setData(Cell(row, BURN_IN), preset, Qt::EditRole));
        EXPECT_EQ(Cell(row, BURN_IN).data().toString(), box.itemText(0));
        EXPECT_EQ(Cell(row, BURN_IN).data(Qt::EditRole).value<Quaymark::QZBurnInPresetPtr>(),
                  preset.value<Quaymark::QZBurnInPresetPtr>());
    }
}

// Takes a pair of clips through its life: creation, display, edits on either level, a copied
// transcode and a refill from the library.
TEST_F(CollectionTest, StereoRowsShowAndEditThePairAndItsTranscodes)
{
    QModelIndex stereo;
    ASSERT_TRUE(m_model->CreateStereoGroup(Row(QStringLiteral("a")), Row(QStringLiteral("b")), stereo));
    const QModelIndex transcode = AddTranscode(stereo);
    ASSERT_TRUE(transcode.isValid());
    // The cast gives null if the row's group is not a stereo group, and the assertion stops the
    // test before the pointer is used.
    const auto pair = boost::dynamic_pointer_cast<Quaymark::QZStereoGroup>(m_model->ItemOf(stereo)->GetGroupPtr());
    ASSERT_TRUE(pair);
    std::list<QZTranscodePtr> held;
    pair->GetTranscodes(held);
    ASSERT_EQ(held.size(), 1u);
    // The row and the pair have to share one transcode object. With a copy, edits made through the
    // row would never reach what the pair holds.
    EXPECT_EQ(held.front(), m_model->ItemOf(transcode)->GetTranscodePtr());

    // The pair's "Eye" is fixed, so only the pair's own stereo mode opens beyond a clip's cells.
    EXPECT_EQ(FlagCodes(stereo), QStringLiteral("esssEssssEsEEsEsEsssseEEeeeeee"));
    EXPECT_EQ(FlagCodes(transcode), QStringLiteral("eEEEEEssEEsEEsEEEssssEEEeeeeee"));
    const int display = Qt::DisplayRole;
    // The pair counts 2 frames although "a" alone has 3, so its transcode ends at 00:00:00:01, one
    // frame earlier than a transcode of "a".
    ExpectValues(*m_model, {
        {"pair", stereo, NAME, display, QStringLiteral("a")},
        {"pair", stereo, NB_OF_FRAMES, display, 2u}, // the shorter eye
        {"pair", stereo, FOLDER, display, QVariant()},
        {"pair", stereo, NB_OF_DUPLICATES, display, QVariant()},
        {"pair", stereo, TAPE_NAME, display, QStringLiteral("reelA")},
        {"pair", stereo, TC_END, display, QVariant()}, // like its eyes, a sequence without a tape start
        {"pair", stereo, STEREOSCOPIC_MODE, display, QStringLiteral("Side by Side")},
        {"pair", stereo, EYE, display, QStringLiteral("<STEREO>")},
        {"transcode", transcode, CLIP_NAME, display, QStringLiteral("a")},
        {"transcode", transcode, STEREOSCOPIC_MODE, display, QStringLiteral("Side by Side")},
        {"transcode", transcode, TC_END, display, QStringLiteral("00:00:00:01")},
        {"transcode", transcode, STATUS, display, QStringLiteral("Not Started")},
    });

    // Edits reach the pair and its transcode; the transcode marks what it no longer shares.
    ASSERT_TRUE(m_model->setData(Cell(stereo, TAPE_NAME), QStringLiteral("PAIR1"), Qt::EditRole));
    std::wstring tape;
    ASSERT_TRUE(pair->GetPropertyValueAs(Quaymark::QZPropertyDictionary::wsTapeName, tape));
    EXPECT_EQ(tape, L"PAIR1");
    // The transcode keeps the tape name it was made with when the pair's is changed, and that
    // difference is what brings up its icon.
    EXPECT_EQ(Cell(transcode, TAPE_NAME).data(Qt::DecorationRole).typeId(), QMetaType::QIcon);
    ASSERT_TRUE(m_model->setData(Cell(transcode, STEREOSCOPIC_MODE), 4, Qt::EditRole));
    EXPECT_EQ(Cell(transcode, STEREOSCOPIC_MODE).data().toString(), QStringLiteral("Anaglyphic"));
    // Writing 4 to the transcode leaves the pair at mode 2, which was shown as "Side by Side"
    // above. Each holds a mode of its own, so the pair's later change to 3 is a separate edit.
    EXPECT_EQ(pair->GetStereoMode(), 2);
    ASSERT_TRUE(m_model->setData(Cell(stereo, STEREOSCOPIC_MODE), 3, Qt::EditRole));
    EXPECT_EQ(pair->GetStereoMode(), 3);

    // A copy of the pair's transcode joins the pair, and a refill reads both back.
    ASSERT_TRUE(m_model->AddTranscodes({transcode}));
    // The list is emptied first, so the size is right whether GetTranscodes appends to a list or
    // replaces it.
    held.clear();
    pair->GetTranscodes(held);
    EXPECT_EQ(held.size(), 2u);
    // In a pair two rows come before the transcodes, where a single clip has only its "Files" row,
    // so two transcodes make four rows.
    EXPECT_EQ(m_model->rowCount(stereo), 4);
    Refill();
    // The refill rebuilds the rows, so indexes taken before it must not be used any more. The pair
    // is looked up again as the last top-level row.
    const QModelIndex again = m_model->index(m_model->rowCount() - 1, m_model->GetColumnIndex(NAME));
    ASSERT_TRUE(m_model->IsStereoGroup(again));
    ASSERT_EQ(m_model->rowCount(again), 4);
    EXPECT_EQ(m_model->index(3, m_model->GetColumnIndex(NAME), again).data().toString(),
              QStringLiteral("Transcode2"));
    EXPECT_EQ(Cell(m_model->index(2, 0, again), STEREOSCOPIC_MODE).data().toString(),
              QStringLiteral("Anaglyphic"));
}

// A project file holding transcodes of the clip "a" in every status a project
// file keeps, read back into a new current project: planned, succeeded (output
// present), cancelled, failed, and succeeded whose output has since gone. (A run
// refused for write access leaves its item failed, so no item holds that status.)
class StoredTranscodesTest : public CollectionTest {
protected:
    // The order is shared by three places: these values, the table in SetUp and the rows beneath
    // the clip. Stored relies on it, so a new state must be added in the same position in each,
    // before kStoredCount.
    enum Stored { Planned, Succeeded, Cancelled, Failed, OutputGone, kStoredCount };

    void SetUp() override
    {
        CollectionTest::SetUp();
        // An ASSERT that fails in the base class only leaves the base class's SetUp. Without this
        // check the work would go on with a fixture that is half set up.
        if (HasFatalFailure())
            return;
        const QModelIndex group = Row(QStringLiteral("a"));
        std::filesystem::create_directories(m_dir / "out");
        const struct {
            const char* file;
            HRESULT result; // S_FALSE: never run
        } items[kStoredCount] = {
            {"planned.mxf", S_FALSE}, {"ok.mxf", S_OK}, {"cancel.mxf", E_ABORT}, {"fail.mxf", E_FAIL}, {"gone.mxf", S_OK}};
        for (const auto& item : items) {
            const QModelIndex row = AddTranscode(group);
            auto& transcode = dynamic_cast<Quaymark::CAbstractTranscodeItem&>(*m_model->ItemOf(row)->GetTranscodePtr());
            const std::filesystem::path output = m_dir / "out" / item.file;
            ASSERT_TRUE(transcode.SetOutputPath(platform::FromUtf8(output.string())));
            // Each item was made under a tape name of its own; the planned one keeps the clip's.
            if (item.result != S_FALSE) {
                ASSERT_TRUE(transcode.SetPropertyValue(Quaymark::QZPropertyDictionary::wsTapeName,
                                                       Quaymark::QZVariant(platform::FromUtf8(item.file)), false));
                // The result is set on the library item directly, as no run takes place. The
                // planned item skips this and so keeps the state of a new transcode.
                transcode.SetResult(item.result);
            }
            std::ofstream(output) << "output";
        }
        // Each item was given an output file above; these two are taken away before the project is
        // loaded. For "gone.mxf" the missing file turns a success into a vanished output, while
        // the planned item has no result that a missing file could contradict.
        std::filesystem::remove(m_dir / "out" / "gone.mxf");
        std::filesystem::remove(m_dir / "out" / "planned.mxf");

        const std::wstring file = platform::FromUtf8((m_dir / "day.xml").string());
        std::wstring error;
        ASSERT_TRUE(m_project->SaveFile(file, error)) << platform::ToUtf8(error);
        std::unique_ptr<Quaymark::CProject, ProjectRelease> loaded(
            static_cast<Quaymark::CProject*>(Quaymark::QZProject::CreateInstance()));
        ASSERT_TRUE(loaded->LoadFile(file, error)) << platform::ToUtf8(error);
        // The new project becomes current before m_project takes it over, because that assignment
        // releases the old one. In the other order the application would point for a moment to a
        // released project, and loaded.get() would be null after the move.
        TovalineApp::SetCurrentProject(loaded.get());
        m_project = std::move(loaded);
        // The rows still describe the items of the former project until this refill, so the clip's
        // row is looked up only afterwards.
        Refill();
        m_group = Row(QStringLiteral("a"));
        // One "Files" row and five transcodes make six. A failure here is fatal, so Google Test
        // skips the test body, which would otherwise read rows that are not there.
        ASSERT_EQ(m_model->rowCount(m_group), 1 + kStoredCount);
    }

    QModelIndex Stored(int which) const
    {
        // Skips the "Files" row at position 0: Failed has the value 3 and stands in row 4.
        return m_model->index(1 + which, m_model->GetColumnIndex(NAME), m_group);
    }

    // A plain index, valid only until the rows are rebuilt. A test that calls Refill again has to
    // look the clip up anew.
    QModelIndex m_group;
};

// Of the five stored states only the success whose output still exists is locked and counts as
// transcoded. A success whose file has vanished is open again and can be run once more, just like
// a cancelled or failed one. The tape marker is missing for the planned item alone, since it kept
// the clip's tape name.
TEST_F(StoredTranscodesTest, StatusesFlagsAndMarkersOfStoredTranscodes)
{
    const struct {
        int row;
        const char* status;
        const char* flags;
        bool tapeMarker;
    } cases[] = {
        {Planned, "Not Started", "eEEEsEssEEsEEsEEEssssEEEeeeeee", false},
        {Succeeded, "Ok", "esssssssssssssssssssseeeeeeeee", true},
        {Cancelled, "Cancelled", "eEEEsEssEEsEEsEEEssssEEEeeeeee", true},
        {Failed, "Failed", "eEEEsEssEEsEEsEEEssssEEEeeeeee", true},
        // The library reads a vanished output as a status of its own, which the row calls unknown.
        {OutputGone, "Unknown", "eEEEsEssEEsEEsEEEssssEEEeeeeee", true},
    };
    for (const auto& c : cases) {
        const QModelIndex row = Stored(c.row);
        EXPECT_EQ(Cell(row, STATUS).data().toString(), QString::fromLatin1(c.status)) << c.row;
        EXPECT_EQ(FlagCodes(row), QString::fromLatin1(c.flags)) << c.row;
        EXPECT_EQ(Cell(row, TAPE_NAME).data(Qt::DecorationRole).isValid(), c.tapeMarker) << c.row;
        EXPECT_FALSE(Cell(row, TC_START).data(Qt::DecorationRole).isValid()) << c.row;
        EXPECT_EQ(m_model->ItemOf(row)->IsTranscoded(), c.row == Succeeded) << c.row;
        EXPECT_EQ(m_model->ItemOf(row)->CanTranscode(), c.row != Succeeded) << c.row;
    }
    EXPECT_EQ(Cell(Stored(Succeeded), TAPE_NAME).data().toString(), QStringLiteral("ok.mxf"));
}

// The new values differ from all the names stored before, so a false return can only be a refusal
// and not an unchanged value. The same clip name goes to four rows that write into one folder, and
// each of them takes it.
TEST_F(StoredTranscodesTest, OnlyTranscodesThatDidNotSucceedTakeEdits)
{
    for (int which = 0; which < kStoredCount; ++which) {
        const QModelIndex row = Stored(which);
        const QVariant before = Cell(row, TAPE_NAME).data();
        const bool open = which != Succeeded;
        EXPECT_EQ(m_model->setData(Cell(row, TAPE_NAME), QStringLiteral("NEW"), Qt::EditRole), open) << which;
        EXPECT_EQ(Cell(row, TAPE_NAME).data(), open ? QVariant(QStringLiteral("NEW")) : before) << which;
        EXPECT_EQ(m_model->setData(Cell(row, CLIP_NAME), QStringLiteral("renamed"), Qt::EditRole), open) << which;
    }
}

// The pointer that Preview returns identifies the request, and the receiver waits for the answer
// to just that one. The completed item's output holds only a few letters of text, so its request
// is accepted and the failure arrives as the answer's result. A frame that doesn't exist gives
// null at once: the clip has frames 0 to 2, and 3 is asked for.
TEST_F(StoredTranscodesTest, PreviewsOfStoredTranscodesGoThroughTheLibrary)
{
    PreviewReceiver receiver;
    // A planned transcode shows its clip with its settings.
    void* planned = m_model->Preview(Stored(Planned), 0, &receiver);
    ASSERT_NE(planned, nullptr);
    const PreviewReceiver::Answer shown = receiver.Wait(planned);
    EXPECT_EQ(shown.result, S_OK);
    EXPECT_TRUE(shown.preview);
    // A completed one is read beside its output, here a file no reader takes.
    void* done = m_model->Preview(Stored(Succeeded), 0, &receiver);
    ASSERT_NE(done, nullptr);
    EXPECT_TRUE(FAILED(receiver.Wait(done).result));
    EXPECT_EQ(m_model->Preview(Stored(Succeeded), 3, &receiver), nullptr); // past the clip's end
}

} // namespace
