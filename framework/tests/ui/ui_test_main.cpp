// One widget application on the offscreen platform for every case. With
// "--clipboard-copy" or "--clipboard-paste" the program is instead one side
// of the clipboard exchange between two processes (on a real display).
#include <pendra/shape_clipboard.h>

#include <rask/path.h>
#include <rask/rask.h>

#include <QApplication>
#include <QClipboard>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

RaskPath2f ClipboardTestShape()
{
    RaskPath2f path;
    path.Moveto({1.5f, 2.0f});
    path.Curveto({10.0f, -3.25f}, {4.0f, 8.0f}, {6.0f, 6.0f});
    path.Lineto({0.0f, 9.0f});
    path.Closeto();
    return path;
}

namespace {

void PrintBuffer(const RaskShape2f& shape)
{
    std::vector<std::uint8_t> bytes(shape.GetBufferSize());
    shape.WriteToBuffer(bytes.data());
    for (std::uint8_t b : bytes)
        std::printf("%02x", b);
    std::printf("\n");
    std::fflush(stdout);
}

// Puts the shape on the clipboard and serves it until another owner takes
// the clipboard or ten seconds pass.
int CopySide(QApplication& app)
{
    CKQShapeClipboard clipboard;
    const RaskPath2f shape = ClipboardTestShape();
    if (clipboard.Copy(&shape) != S_OK)
        return 2;
    QObject::connect(QApplication::clipboard(), &QClipboard::dataChanged, &app, [&app] { app.quit(); });
    QTimer::singleShot(10000, &app, [&app] { app.quit(); });
    PrintBuffer(shape);
    return app.exec();
}

int PasteSide()
{
    CKQShapeClipboard clipboard;
    std::unique_ptr<RaskShape2f> shape(clipboard.Paste());
    if (!shape)
        return 3;
    PrintBuffer(*shape);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const bool copy = argc > 1 && std::strcmp(argv[1], "--clipboard-copy") == 0;
    const bool paste = argc > 1 && std::strcmp(argv[1], "--clipboard-paste") == 0;
    if (!copy && !paste && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (copy)
        return CopySide(app);
    if (paste)
        return PasteSide();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
