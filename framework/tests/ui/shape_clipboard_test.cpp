#include <pendra/shape_clipboard.h>

#include <rask/path.h>
#include <rask/rask.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

std::vector<std::uint8_t> BufferOf(const RaskShape2f& shape)
{
    std::vector<std::uint8_t> bytes(shape.GetBufferSize());
    shape.WriteToBuffer(bytes.data());
    return bytes;
}

RaskPath2f Triangle()
{
    // A curve segment gives the path control points as well as nodes.
    RaskPath2f path;
    path.Moveto({1.5f, 2.0f});
    path.Curveto({10.0f, -3.25f}, {4.0f, 8.0f}, {6.0f, 6.0f});
    path.Lineto({0.0f, 9.0f});
    path.Closeto();
    return path;
}

void PutOnClipboard(const std::vector<std::uint8_t>& bytes)
{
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
    std::unique_ptr<RaskShape2f> back(clipboard.Paste());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetShapeKind(), RASK_SHAPE_PATH);
    EXPECT_EQ(BufferOf(*back), BufferOf(path));

    // The clipboard bytes: the little-endian length, then the shape's buffer.
    const QByteArray raw = QGuiApplication::clipboard()->mimeData()->data(CKQShapeClipboard::s_MimeType);
    const std::vector<std::uint8_t> expected = BufferOf(path);
    ASSERT_EQ(static_cast<size_t>(raw.size()), 4 + expected.size());
    EXPECT_EQ(static_cast<std::uint8_t>(raw[0]), expected.size() & 0xFF);
    EXPECT_EQ(raw[1], 0);
    EXPECT_EQ(0, std::memcmp(raw.constData() + 4, expected.data(), expected.size()));

    EXPECT_EQ(clipboard.Copy(nullptr), E_FAIL);
}

TEST(ShapeClipboard, OtherDataOrBadBytesPasteNothing)
{
    CKQShapeClipboard clipboard;
    QGuiApplication::clipboard()->setText("not a shape");
    EXPECT_FALSE(clipboard.IsClipboardDataAvailable());
    EXPECT_EQ(clipboard.Paste(), nullptr);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "not a shape");

    const std::vector<std::uint8_t> good = CKQShapeClipboard::Encode(Triangle());
    auto withLength = [&](std::uint32_t n) {
        std::vector<std::uint8_t> b = good;
        for (int i = 0; i < 4; ++i)
            b[i] = static_cast<std::uint8_t>(n >> (8 * i));
        return b;
    };
    std::vector<std::uint8_t> bodyTooLong = good;
    bodyTooLong[4] = static_cast<std::uint8_t>(bodyTooLong[4] + 1);
    const std::vector<std::vector<std::uint8_t>> bad = {
        {},
        {1, 0},
        withLength(static_cast<std::uint32_t>(good.size() - 4 + 1)), // longer than the data
        withLength(0xFFFFFFFFu),                                     // over the cap
        withLength(2),                                               // shorter than the body field
        bodyTooLong,                                                 // body longer than the buffer
    };
    for (const auto& bytes : bad) {
        EXPECT_EQ(CKQShapeClipboard::Decode(bytes.data(), bytes.size()), nullptr) << bytes.size();
        PutOnClipboard(bytes);
        EXPECT_EQ(clipboard.Paste(), nullptr);
    }
    PutOnClipboard(good);
    std::unique_ptr<RaskShape2f> back(clipboard.Paste());
    EXPECT_NE(back, nullptr);
}

} // namespace
