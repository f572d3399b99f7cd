/*
 * Checks that a shape put on the clipboard comes back unchanged, that damaged clipboard bytes give
 * a null shape, and that the exchange works between processes. Shapes are compared through their
 * serialised buffers. The single-process tests share the application's clipboard, so what one step
 * puts there stays until the next step replaces it. The last test starts this same program twice
 * on a private X display, first as the copier and then as the paster, and compares the hex text
 * they print.
 */
#include <pendra/shape_clipboard.h>

#include <rask/path.h>
#include <rask/rask.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

RaskPath2f ClipboardTestShape();

namespace {

// Serialises the shape so that two shapes can be compared byte by byte. The vector is sized from
// GetBufferSize before WriteToBuffer fills it, so the two must agree on the length.
std::vector<std::uint8_t> BufferOf(const RaskShape2f& shape)
{
    std::vector<std::uint8_t> bytes(shape.GetBufferSize());
    shape.WriteToBuffer(bytes.data());
    return bytes;
}

RaskPath2f Triangle()
{
    // A curve segment gives the path control points as well as nodes.
    return ClipboardTestShape();
}

// Two lower-case digits per byte, so 0x0A gives "0a". The buffer holds three characters because
// snprintf adds a terminating null.
std::string Hex(const std::vector<std::uint8_t>& bytes)
{
    std::string text;
    char two[3];
    for (std::uint8_t b : bytes) {
        std::snprintf(two, sizeof two, "%02x", b);
        text += two;
    }
    return text;
}

void PutOnClipboard(const std::vector<std::uint8_t>& bytes)
{
    // The clipboard takes ownership of the QMimeData in setMimeData, so it is not deleted here.
    auto* data = new QMimeData;
    data->setData(CKQShapeClipboard::s_MimeType,
                  QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())));
    QGuiApplication::clipboard()->setMimeData(data);
}

TEST(ShapeClipboard, ACopiedShapePastesBackEqual)
{
    CKQShapeClipboard clipboard;
    const RaskPath2f path = Triangle();
    ASSERT_EQ(clipboard.Copy(&path), S_OK);
    ASSERT_TRUE(clipboard.IsClipboardDataAvailable());
    // Paste returns a pointer that the caller must free, hence the unique_ptr.
    std::unique_ptr<RaskShape2f> back(clipboard.Paste());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetShapeKind(), RASK_SHAPE_PATH);
    EXPECT_EQ(BufferOf(*back), BufferOf(path));

    // The clipboard bytes: the little-endian length, then the shape's buffer.
    const QByteArray raw = QGuiApplication::clipboard()->mimeData()->data(CKQShapeClipboard::s_MimeType);
    const std::vector<std::uint8_t> expected = BufferOf(path);
    ASSERT_EQ(static_cast<size_t>(raw.size()), 4 + expected.size());
    // Only the low byte of the length is compared, and the next byte must be zero, so the test
    // shape has to serialise to fewer than 256 bytes.
    EXPECT_EQ(static_cast<std::uint8_t>(raw[0]), expected.size() & 0xFF);
    EXPECT_EQ(raw[1], 0);
    EXPECT_EQ(0, std::memcmp(raw.constData() + 4, expected.data(), expected.size()));

    EXPECT_EQ(clipboard.Copy(nullptr), E_FAIL);
}

TEST(ShapeClipboard, OtherDataOrBadBytesPasteNothing)
{
    CKQShapeClipboard clipboard;
    // Plain text replaces the shape, and the failed paste must leave that text in place.
    QGuiApplication::clipboard()->setText("not a shape");
    EXPECT_FALSE(clipboard.IsClipboardDataAvailable());
    EXPECT_EQ(clipboard.Paste(), nullptr);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "not a shape");

    const std::vector<std::uint8_t> good = CKQShapeClipboard::Encode(Triangle());
    // Returns a copy of the good bytes with n written over the length field, lowest byte first: n
    // = 0x0102 gives 02 01 00 00.
    auto withLength = [&](std::uint32_t n) {
        std::vector<std::uint8_t> b = good;
        for (int i = 0; i < 4; ++i)
            b[i] = static_cast<std::uint8_t>(n >> (8 * i));
        return b;
    };
    std::vector<std::uint8_t> bodyTooLong = good;
    bodyTooLong[4] = static_cast<std::uint8_t>(bodyTooLong[4] + 1);
    // The first length is one too many: a 104-byte encoding has 100 bytes after the length field,
    // and this claims 101.
    const std::vector<std::vector<std::uint8_t>> bad = {
        {},
        {1, 0},
        withLength(static_cast<std::uint32_t>(good.size() - 4 + 1)), // longer than the data
        withLength(0xFFFFFFFFu),                                     // over the cap
        withLength(2),                                               // shorter than the body field
        bodyTooLong,                                                 // body longer than the buffer
    };
    // Decode is tried directly and then through the clipboard, so both entry points must refuse
    // the same bytes.
    for (const auto& bytes : bad) {
        EXPECT_EQ(CKQShapeClipboard::Decode(bytes.data(), bytes.size()), nullptr) << bytes.size();
        PutOnClipboard(bytes);
        EXPECT_EQ(clipboard.Paste(), nullptr);
    }
    // The undamaged bytes take the same route and do paste, which shows that the nulls above came
    // from the damage and not from PutOnClipboard.
    PutOnClipboard(good);
    std::unique_ptr<RaskShape2f> back(clipboard.Paste());
    EXPECT_NE(back, nullptr);
}

// Two processes of this program on a display of their own: one copies and
// keeps serving the clipboard, the other pastes.
TEST(ShapeClipboard, AShapeCopiedInOneProcessPastesInAnother)
{
    const QString xvfb = QStandardPaths::findExecutable("Xvfb");
    ASSERT_FALSE(xvfb.isEmpty()) << "Xvfb (package xvfb) is needed";
    QProcess server;
    // With -displayfd 1 the server picks a free display and writes its number to standard output
    // once it is ready. A line "7" becomes the display name ":7".
    server.start(xvfb, {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "64x36x24"});
    ASSERT_TRUE(server.waitForReadyRead(10000));
    const QString display = ":" + QString::fromLatin1(server.readLine()).trimmed();

    // The display settings go to the child processes alone; this process keeps its own platform.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("DISPLAY", display);
    const QString self = QCoreApplication::applicationFilePath();
    QProcess copier;
    copier.setProcessEnvironment(env);
    copier.start(self, {"--clipboard-copy"});
    // The copier's line is awaited before the paster starts, so the paster cannot look at the
    // clipboard too early.
    ASSERT_TRUE(copier.waitForReadyRead(10000)) << copier.readAllStandardError().toStdString();
    const std::string copied = copier.readLine().trimmed().toStdString();
    EXPECT_EQ(copied, Hex(BufferOf(Triangle())));

    QProcess paster;
    paster.setProcessEnvironment(env);
    paster.start(self, {"--clipboard-paste"});
    ASSERT_TRUE(paster.waitForFinished(10000));
    EXPECT_EQ(paster.exitCode(), 0) << paster.readAllStandardError().toStdString();
    EXPECT_EQ(paster.readAllStandardOutput().trimmed().toStdString(), copied);

    // An X selection is served by the process that owns it, so the copier has to live until the
    // paster has finished. The display server goes last.
    copier.kill();
    copier.waitForFinished(5000);
    server.terminate();
    server.waitForFinished(5000);
}

} // namespace
