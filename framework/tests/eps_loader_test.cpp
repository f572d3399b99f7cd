/*
 * Feeds small EPS programs to CKQEPSLoader and checks the shapes it hands back: points, closing,
 * colours, line width and result codes. LoadEpsBytes runs the loader on a byte string and copies
 * the listed shapes into an EpsLoaded, while LoadEpsBody first wraps a drawing body in a setup
 * part and a trailer. PathPoints flattens a path so that a test can compare it whole. A path holds
 * its start point plus three points per segment, two controls and an end, so two segments give 7
 * points. Two tests also call the entry point that reads from a file.
 */
#include <pendra/eps_loader.h>

#include <rask/path.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// hr starts as a failure, so a result that was never filled in cannot pass for S_OK.
struct EpsLoaded {
    HRESULT hr = E_FAIL;
    std::vector<CKQEPSShape> shapes;
};

// The loader leaves heap shapes in the list for its caller to delete. Each one is copied by value
// and then deleted, so the tests work on copies and need no cleanup, even when an ASSERT returns
// early.
EpsLoaded LoadEpsBytes(const std::string& bytes)
{
    CKQEPSLoader loader;
    CKQTypedPtrList<CKQEPSShape*> list;
    EpsLoaded out;
    out.hr = loader.GetRaskPath2fsFromBytes(bytes, list);
    // GetNext returns the element and moves pos on; pos turns null after the last one, and an
    // empty list skips the loop.
    for (KQPOSITION pos = list.GetHeadPosition(); pos;) {
        CKQEPSShape* shape = list.GetNext(pos);
        out.shapes.push_back(*shape);
        delete shape;
    }
    return out;
}

// A body after the setup part, with the given line end.
EpsLoaded LoadEpsBody(const std::string& body)
{
    // The setup part holds a procedure with an m in it and the trailer holds a complete stroked
    // path. Neither may add a shape, so the shapes a test counts come from its body alone.
    return LoadEpsBytes("%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n/proc { 1 2 m } def\n%%EndSetup\n" + body +
                        "\n%%Trailer\n0 0 m 9 9 L S\n");
}

// Returns anchors and control points in stored order. A straight segment has its controls on its
// own ends: a line from (0,0) to (10,0) adds (0,0), (10,0), (10,0) after the start point.
std::vector<std::pair<float, float>> PathPoints(const CKQEPSShape& shape)
{
    std::vector<std::pair<float, float>> out;
    for (std::size_t i = 0; i < shape.m_pPath->GetNumPoints(); ++i) {
        const RaskPoint2f p = shape.m_pPath->GetPoint(static_cast<int>(i));
        out.emplace_back(p.x, p.y);
    }
    return out;
}

using EpsPoints = std::vector<std::pair<float, float>>;

TEST(EpsLoader, OpenStrokeOfTwoSegments)
{
    const EpsLoaded plain = LoadEpsBody("0 0 m\n10 0 L\n10 10 L\nS");
    ASSERT_EQ(plain.hr, S_OK);
    ASSERT_EQ(plain.shapes.size(), 1u);
    const CKQEPSShape& shape = plain.shapes[0];
    EXPECT_FALSE(shape.m_pPath->IsClosed());
    // The start, then the triples (0,0) (10,0) (10,0) and (10,0) (10,10) (10,10). Index 3 is thus
    // the middle anchor, the one the lock checks ask about.
    EXPECT_EQ(PathPoints(shape), (EpsPoints{{0, 0}, {0, 0}, {10, 0}, {10, 0}, {10, 0}, {10, 10}, {10, 10}}));
    // No colour or width operator ran in this body, so even after S both flags are off and the
    // width is 0.
    EXPECT_FALSE(shape.m_ColorInfo.m_bStroke);
    EXPECT_FALSE(shape.m_ColorInfo.m_bFill);
    EXPECT_EQ(shape.m_ColorInfo.m_dLineWidth, 0.0);
    // Corner lines leave the anchors free.
    EXPECT_FALSE(shape.m_pPath->IsG1Locked(3));

    const EpsLoaded grey = LoadEpsBody("0.5 G 0.25 g 2.5 w\n0 0 m 10 0 l 10 10 l S");
    ASSERT_EQ(grey.shapes.size(), 1u);
    const CKQEPSShapeColorInfo& info = grey.shapes[0].m_ColorInfo;
    EXPECT_TRUE(info.m_bStroke);
    EXPECT_FALSE(info.m_bFill); // S strokes only, though a fill colour is set
    EXPECT_DOUBLE_EQ(info.m_StrokeColor.red, 0.5);
    EXPECT_DOUBLE_EQ(info.m_StrokeColor.blue, 0.5);
    EXPECT_DOUBLE_EQ(info.m_dLineWidth, 2.5);
    // Lower-case l makes a smooth point where L makes a corner, so the same anchor is locked here.
    EXPECT_TRUE(grey.shapes[0].m_pPath->IsG1Locked(3));
}

TEST(EpsLoader, ClosedPathsTakeTheirLastPointAsClosingElement)
{
    // The last line already ends on the start point: three segments, 1 + 3 * 3 = 10 points, with
    // no further closing segment.
    const EpsLoaded repeated = LoadEpsBody("0 0 m 10 0 L 10 10 L 0 0 L f");
    ASSERT_EQ(repeated.hr, S_OK);
    ASSERT_EQ(repeated.shapes.size(), 1u);
    EXPECT_TRUE(repeated.shapes[0].m_pPath->IsClosed());
    EXPECT_EQ(PathPoints(repeated.shapes[0]),
              (EpsPoints{{0, 0}, {0, 0}, {10, 0}, {10, 0}, {10, 0}, {10, 10}, {10, 10}, {10, 10}, {0, 0}, {0, 0}}));

    // The last line does not return to the start here, but it still serves as the closing element.
    // Its end (10,10) gives way to (0,0), which leaves two segments and 7 points.
    const EpsLoaded triangle = LoadEpsBody("0 0 m 10 0 L 10 10 L f");
    ASSERT_EQ(triangle.shapes.size(), 1u);
    EXPECT_EQ(PathPoints(triangle.shapes[0]), (EpsPoints{{0, 0}, {0, 0}, {10, 0}, {10, 0}, {10, 0}, {0, 0}, {0, 0}}));

    // A curve as closing element keeps its own end point; v takes the current point as first control.
    const EpsLoaded curves = LoadEpsBody("0 0 m 5 5 10 0 v 10 10 0 10 0 0 C b");
    ASSERT_EQ(curves.shapes.size(), 1u);
    // After the start, v gives the triple (0,0) (5,5) (10,0) and C gives (10,10) (0,10) (0,0).
    EXPECT_EQ(PathPoints(curves.shapes[0]), (EpsPoints{{0, 0}, {0, 0}, {5, 5}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}));
    EXPECT_FALSE(curves.shapes[0].m_pPath->IsG1Locked(0));

    // One point is not a shape.
    EXPECT_TRUE(LoadEpsBody("0 0 m S").shapes.empty());
}

TEST(EpsLoader, ColoursFromCmykRgbAndTints)
{
    // Upper-case colour operators set the stroke colour and lower-case ones the fill colour;
    // stroke says which of the two the row expects.
    struct Case {
        const char* body;
        bool stroke;
        CKQEPSShapeColorInfo::Rgb rgb;
    };
    // CMYK turns into (1 - ink) * (1 - black): 0.2 0.4 0.6 0.5 gives 0.8 * 0.5 = 0.4, then 0.3 and
    // 0.2. For named colours the number after the name lightens the result: black with 0.25
    // becomes 0.25 in each channel, and (0, 1, 1) with 0.5 becomes (0.5, 1, 1).
    const Case cases[] = {
        {"0.2 0.4 0.6 0.5 k", false, {0.4, 0.3, 0.2}},
        {"0 1 0 0 K", true, {1, 0, 1}},
        {"0.25 0.5 0.75 Xa", false, {0.25, 0.5, 0.75}},
        {"1 0 0 XA", true, {1, 0, 0}},
        {"0 0 0 1 (Pantone Warm Red CV) 0.25 0 Xk", false, {0.25, 0.25, 0.25}},
        {"1 0 0 0 (Spot) 0.5 1 XK", true, {0.5, 1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const EpsLoaded loaded = LoadEpsBody(std::string(c.body) + "\n0 0 m 1 0 L b");
        ASSERT_EQ(loaded.hr, S_OK);
        ASSERT_EQ(loaded.shapes.size(), 0u); // closed with two points: one effective point
        // B leaves the path open, so the same two points now make a shape. It paints both ways,
        // yet just the flag whose colour was set comes on.
        const EpsLoaded open = LoadEpsBody(std::string(c.body) + "\n0 0 m 1 0 L B");
        ASSERT_EQ(open.shapes.size(), 1u);
        const CKQEPSShapeColorInfo& info = open.shapes[0].m_ColorInfo;
        EXPECT_EQ(info.m_bStroke, c.stroke);
        EXPECT_EQ(info.m_bFill, !c.stroke);
        const auto& got = c.stroke ? info.m_StrokeColor : info.m_FillColor;
        EXPECT_NEAR(got.red, c.rgb.red, 1e-6);
        EXPECT_NEAR(got.green, c.rgb.green, 1e-6);
        EXPECT_NEAR(got.blue, c.rgb.blue, 1e-6);
    }
}

TEST(EpsLoader, PassesOverWhatIsNotAPath)
{
    // Names empty the stack, strings span tokens and lines, comments end lines,
    // a number's trailing letters are ignored, extra operands stay below.
    const EpsLoaded loaded = LoadEpsBody("/Name 1 2 m (text with m and\nS in it) 12abc 0 L % 99 99 L\n"
                                         "/proc { 7 7 lineto } def 5 5 L\n/img 3 4 5 L\n1 2 3 4 H 6 6 L S");
    ASSERT_EQ(loaded.hr, S_OK);
    ASSERT_EQ(loaded.shapes.size(), 1u);
    // Start (1,2) plus four segments, 1 + 3 * 4 = 13 points. 12abc reads as 12, and 3 4 5 L takes
    // the top two operands, hence (4,5). The 99 99 in the comment, the 7 7 in the procedure and
    // the operands of H add no points.
    EXPECT_EQ(PathPoints(loaded.shapes[0]), (EpsPoints{{1, 2},
                                                       {1, 2},
                                                       {12, 0},
                                                       {12, 0},
                                                       {12, 0},
                                                       {5, 5},
                                                       {5, 5},
                                                       {5, 5},
                                                       {4, 5},
                                                       {4, 5},
                                                       {4, 5},
                                                       {6, 6},
                                                       {6, 6}}));
    // A guide drops the path under construction.
    EXPECT_TRUE(LoadEpsBody("0 0 m 1 1 L 2 2 L * S").shapes.empty());
}

TEST(EpsLoader, SetupAndTrailerBoundTheBody)
{
    // Without an %%EndSetup line the body never begins, so even a complete path yields nothing.
    EXPECT_EQ(LoadEpsBytes("0 0 m 10 0 L 10 10 L S\n").shapes.size(), 0u);
    // The trailer ends the reading, so an %%EndSetup after it no longer opens a body. An empty
    // result still counts as success.
    const EpsLoaded early = LoadEpsBytes("%%Trailer\n%%EndSetup\n0 0 m 10 0 L S\n");
    EXPECT_EQ(early.hr, S_OK);
    EXPECT_TRUE(early.shapes.empty());
    // The trailer's path in LoadEpsBody is never read.
    EXPECT_EQ(LoadEpsBody("0 0 m 3 0 L S").shapes.size(), 1u);
}

TEST(EpsLoader, LineEndsDoNotChangeTheShapes)
{
    const std::string lf = "%%EndSetup\n0 0 m\n10 0 L\n10 10 L\nS\n";
    std::string cr = lf, crlf;
    for (char& c : cr)
        c = c == '\n' ? '\r' : c;
    for (char c : lf)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    const std::string noFinalBreak = lf.substr(0, lf.size() - 1);
    // at(0) throws if the reference load gives no shape, which fails the test instead of reading
    // from an empty vector.
    const EpsPoints expected = PathPoints(LoadEpsBytes(lf).shapes.at(0));
    for (const std::string& bytes : {cr, crlf, noFinalBreak}) {
        const EpsLoaded loaded = LoadEpsBytes(bytes);
        ASSERT_EQ(loaded.shapes.size(), 1u);
        EXPECT_EQ(PathPoints(loaded.shapes[0]), expected);
    }
    // A long line is one line, not pieces.
    std::string longLine = "%%EndSetup\n0 0 m";
    for (int i = 1; i <= 40; ++i)
        longLine += " " + std::to_string(i) + " 0 L";
    // Forty segments on one line make 1 + 3 * 40 = 121 points; cutting the line into pieces could
    // split a number or an operator.
    const EpsLoaded loaded = LoadEpsBytes(longLine + " S");
    ASSERT_EQ(loaded.shapes.size(), 1u);
    EXPECT_EQ(loaded.shapes[0].m_pPath->GetNumPoints(), 1u + 3u * 40u);
}

TEST(EpsLoader, BadInputFailsWithNoShapes)
{
    struct Case {
        const char* body;
        HRESULT hr;
    };
    // Every row completes a shape before the error, which shows that shapes already built are not
    // handed out either. 5 l has one operand of two and 1 k one of four. In the third row an m
    // arrives while the path with 1 1 L is still unpainted.
    const Case cases[] = {
        {"0 0 m 10 0 L S 0 0 m 5 l", KQ_E_EPS_TOO_FEW_OPERANDS},
        {"0 0 m 10 0 L S 1 k", KQ_E_EPS_TOO_FEW_OPERANDS},
        {"0 0 m 10 0 L S 0 0 m 1 1 L 5 5 m 6 6 L S", E_UNEXPECTED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const EpsLoaded loaded = LoadEpsBody(c.body);
        EXPECT_EQ(loaded.hr, c.hr);
        EXPECT_TRUE(loaded.shapes.empty());
    }

    CKQEPSLoader loader;
    CKQTypedPtrList<CKQEPSShape*> list;
    EXPECT_EQ(loader.GetRaskPath2fsFromFile(nullptr, list), E_POINTER);
    EXPECT_EQ(loader.GetRaskPath2fsFromFile(L"/nonexistent/logo.eps", list), KQ_E_EPS_UNREADABLE);
    // A directory exists but has no bytes to read, so it must report the same code as a missing
    // file.
    EXPECT_EQ(loader.GetRaskPath2fsFromFile(L"/tmp", list), KQ_E_EPS_UNREADABLE);
    EXPECT_EQ(list.GetCount(), 0);
}

TEST(EpsLoader, LoadsAFileAndAppendsToTheList)
{
    // mkstemp writes the unique name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char name[] = "/tmp/eps_loader_testXXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    const std::string bytes = "%%EndSetup\r\n0 0 m 10 0 L 10 10 L S\r\n";
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
    CKQEPSLoader loader;
    CKQTypedPtrList<CKQEPSShape*> list;
    list.AddTail(static_cast<CKQEPSShape*>(nullptr)); // the list is not emptied first
    // Widens the name character by character, which is enough for ASCII; the - 1 leaves out the
    // terminator.
    const std::wstring path(name, name + sizeof(name) - 1);
    EXPECT_EQ(loader.GetRaskPath2fsFromFile(path.c_str(), list), S_OK);
    EXPECT_EQ(loader.GetRaskPath2fsFromFile(path.c_str(), list), S_OK);
    unlink(name);
    ASSERT_EQ(list.GetCount(), 3);
    KQPOSITION pos = list.GetHeadPosition();
    EXPECT_EQ(list.GetNext(pos), nullptr);
    while (pos) {
        CKQEPSShape* shape = list.GetNext(pos);
        EXPECT_EQ(shape->m_pPath->GetNumPoints(), 7u);
        CKQEPSShape copy;
        copy = *shape; // copies own their paths
        // The original goes first, so a copy that shared its path would read freed memory in the
        // next check.
        delete shape;
        EXPECT_EQ(copy.m_pPath->GetNumPoints(), 7u);
    }
}

} // namespace
