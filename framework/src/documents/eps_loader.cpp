// Reads EPS page descriptions as a stream of numbers and path, paint and
// colour operators; everything else of PostScript is passed over.
#include <pendra/eps_loader.h>

#include <platform/text.h>
#include <rask/path.h>

#include <charconv>
#include <fstream>
#include <new>
#include <stdexcept>
#include <sys/stat.h>

namespace {

using LoadInfo = CKQEPSLoader::CKQEPSLoadInfo;
using Environment = LoadInfo::CPostScriptEnvironment;
using Operator = LoadInfo::IPostScriptOperator;
using Point = LoadInfo::CEPSPoint;

// Drawing programs write files of a few megabytes; anything far larger is not an outline.
constexpr std::uint64_t kMaxFileBytes = 256u << 20;
// Operators take at most six operands; numbers buried deeper are never read.
constexpr std::size_t kMaxOperands = 4096;

// This has the value of S_FALSE, so SUCCEEDED would accept it. The reader therefore compares with
// S_OK, and GetRaskPath2fsFromBytes turns this code into a real error before it reaches the
// caller.
constexpr HRESULT kEpsNeedsMore = 1;

// Adds one point to the current path. Type 0 starts a path, 1 and 2 are lines, 3 and 4 are curves;
// BuildEpsShape leaves the tangent free at odd types and locks it at even ones.
class PathOperator : public Operator {
public:
    // Operand layout: 2 (x y), 4 with the current point first (v, V), 4 with
    // the end point as second control (y, Y), or 6.
    enum class Form { Point, CurrentFirst, EndSecond, Curve };
    PathOperator(int type, Form form) : m_type(type), m_form(form) {}

    HRESULT Execute(Environment& env) override
    {
        float v[6] = {};
        const std::size_t count = m_form == Form::Point ? 2 : m_form == Form::Curve ? 6 : 4;
        // Pop fills the array in the order the numbers were written, so "10 20 m" gives v[0] = 10
        // and v[1] = 20.
        if (!env.Pop(count, v))
            return kEpsNeedsMore;
        Point point;
        switch (m_form) {
        case Form::Point: point = Point(m_type, v[0], v[1]); break;
        case Form::Curve: point = Point(m_type, v[0], v[1], v[2], v[3], v[4], v[5]); break;
        case Form::CurrentFirst:
            point = Point(m_type, env.m_CurrentPoint[0], env.m_CurrentPoint[1], v[0], v[1], v[2], v[3]);
            break;
        case Form::EndSecond: point = Point(m_type, v[0], v[1], v[2], v[3], v[2], v[3]); break;
        }
        // A path may have a single start. In "0 0 m 5 5 m" the second m finds a point already
        // there and yields E_UNEXPECTED, which ends the reading and fails the load.
        const HRESULT hr = m_type == 0 && env.m_pCurrentShape && env.m_pCurrentShape->EffectivePointCount() > 0
                               ? E_UNEXPECTED
                               : env.AddPoint(point);
        if (hr == S_OK) {
            // The end point of a curve is its third pair, that of a line or a start its first. The
            // current point moves only when the point was really added, since v and V take it as
            // their first control point.
            const bool curve = m_type >= 3;
            env.m_CurrentPoint[0] = curve ? point.m_x3 : point.m_x1;
            env.m_CurrentPoint[1] = curve ? point.m_y3 : point.m_y1;
        }
        return hr;
    }

private:
    int m_type;
    Form m_form;
};

class PaintOperator : public Operator {
public:
    PaintOperator(bool closed, bool stroke, bool fill) : m_closed(closed), m_stroke(stroke), m_fill(fill) {}
    HRESULT Execute(Environment& env) override { return env.Paint(m_closed, m_stroke, m_fill); }

private:
    bool m_closed, m_stroke, m_fill;
};

class NothingOperator : public Operator {
public:
    // H has to be a known operator even though it does nothing, because ReadSplineData clears the
    // operand stack at an unknown name.
    HRESULT Execute(Environment&) override { return S_OK; }
};

class ColourOperator : public Operator {
public:
    enum class Form { Cmyk, Grey, Rgb, CmykTint };
    ColourOperator(Form form, bool stroke) : m_form(form), m_stroke(stroke) {}

    HRESULT Execute(Environment& env) override
    {
        // The table is indexed by Form, so its entries must keep the order of the enum: Cmyk 4,
        // Grey 1, Rgb 3, CmykTint 6.
        static constexpr std::size_t kCounts[] = {4, 1, 3, 6};
        float v[6] = {};
        if (!env.Pop(kCounts[static_cast<int>(m_form)], v))
            return kEpsNeedsMore;
        qbILColor& colour = m_stroke ? env.m_StrokeColor : env.m_FillColor;
        const double one = 1.0;
        switch (m_form) {
        case Form::Grey: colour.SetRGBA(v[0], v[0], v[0], 1.0); break;
        case Form::Rgb: colour.SetRGBA(v[0], v[1], v[2], 1.0); break;
        case Form::Cmyk:
        case Form::CmykTint: {
            // The fifth operand thins the four inks. With 0.25, keep is 0.75 and a cyan of 0.8
            // becomes 0.6. The sixth operand is popped so it does not stay on the stack, but its
            // value is not used.
            const double keep = m_form == Form::CmykTint ? 1.0 - v[4] : 1.0;
            const double c = v[0] * keep, m = v[1] * keep, y = v[2] * keep, k = v[3] * keep;
            colour.SetColorAsCMYKA(&c, &m, &y, &k, &one);
            break;
        }
        }
        (m_stroke ? env.m_bStrokeSet : env.m_bFillSet) = true;
        return S_OK;
    }

private:
    Form m_form;
    bool m_stroke;
};

class WidthOperator : public Operator {
public:
    HRESULT Execute(Environment& env) override
    {
        float width = 0;
        if (!env.Pop(1, &width))
            return kEpsNeedsMore;
        // The width is only remembered here; Paint copies it into a shape, so it applies to paths
        // painted later until another w changes it.
        env.m_dLineWidth = width;
        return S_OK;
    }
};

// A guide is drawn for the artist only: its path is dropped.
class GuideOperator : public Operator {
public:
    HRESULT Execute(Environment& env) override
    {
        if (!env.m_pCurrentShape)
            return E_UNEXPECTED;
        // Replacing the shape at once keeps a current shape in place for the next path operator,
        // since AddPoint fails without one.
        env.m_pCurrentShape.reset();
        return env.StartNewShape();
    }
};

// The length of the decimal number at the start of the token (sign, digits,
// point, exponent), 0 when it does not begin with one.
std::size_t EpsNumberLength(std::string_view token)
{
    std::size_t i = 0;
    if (i < token.size() && (token[i] == '+' || token[i] == '-'))
        ++i;
    // Digits on both sides of the point are counted together, so "5." and ".5" are numbers while
    // "-" and "." give 0 and are treated as operator names.
    std::size_t digits = 0;
    while (i < token.size() && token[i] >= '0' && token[i] <= '9')
        ++i, ++digits;
    if (i < token.size() && token[i] == '.') {
        ++i;
        while (i < token.size() && token[i] >= '0' && token[i] <= '9')
            ++i, ++digits;
    }
    if (digits == 0)
        return 0;
    if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < token.size() && (token[j] == '+' || token[j] == '-'))
            ++j;
        // The exponent belongs to the number only if at least one digit follows. "2e3" has length
        // 3, but "2e+" has length 1, and the caller drops the rest of the token.
        const std::size_t first = j;
        while (j < token.size() && token[j] >= '0' && token[j] <= '9')
            ++j;
        if (j > first)
            i = j;
    }
    return i;
}

float ParseEpsNumber(std::string_view text)
{
    // std::from_chars takes a leading minus but no plus, so the plus is removed first. The text
    // must not be empty, which holds because the caller passes at least one digit. A number
    // outside the range of float leaves value at 0.
    if (text.front() == '+')
        text.remove_prefix(1);
    float value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// The lines are views into bytes and are valid only as long as that buffer. CR, LF and CR LF each
// end one line, and a last line without an ending is kept as well.
void SplitEpsLines(std::string_view bytes, std::vector<std::string_view>& lines)
{
    std::size_t start = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\r' && bytes[i] != '\n')
            continue;
        lines.push_back(bytes.substr(start, i - start));
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < bytes.size())
        lines.push_back(bytes.substr(start));
}

// The vector is cleared but its storage is reused from line to line. Runs of spaces yield no empty
// tokens, so callers may look at front() of any token.
void SplitEpsTokens(std::string_view line, std::vector<std::string_view>& tokens)
{
    tokens.clear();
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ')
            ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ')
            ++i;
        if (i > start)
            tokens.push_back(line.substr(start, i - start));
    }
}

std::wstring WidenToken(std::string_view token)
{
    // Going through unsigned char keeps bytes above 0x7F from being sign-extended: 0xE9 becomes
    // 0x00E9 and not a huge or negative wchar_t.
    std::wstring out;
    out.reserve(token.size());
    for (char c : token)
        out.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    return out;
}

// Builds the geometry kit's path of one painted shape.
HRESULT BuildEpsShape(const LoadInfo::CInternalShape& painted, std::unique_ptr<CKQEPSShape>& out)
{
    auto shape = std::make_unique<CKQEPSShape>();
    auto path = std::make_unique<RaskPath2f>(1);
    shape->m_ColorInfo = painted.m_ColorInfo;
    const auto& points = painted.m_Points;
    // Convert passes only paths with at least two effective points, so points[0] exists and at
    // least one segment is built.
    const int effective = painted.EffectivePointCount();
    auto at = [](float x, float y) { return RaskPoint2f{x, y}; };
    path->Moveto(at(points[0]->m_x1, points[0]->m_y1));
    for (int i = 1; i < effective; ++i) {
        const Point& p = *points[static_cast<std::size_t>(i)];
        // A line is stored as a curve whose control points lie on its ends. The path grows by
        // three points per segment, so anchor i has index 3 * i and the previous one 3 * i - 3:
        // for i = 2 the line starts at point 3 and ends at point 6.
        if (p.m_nType == 1 || p.m_nType == 2)
            path->Curveto(path->GetPoint(3 * i - 3), at(p.m_x1, p.m_y1), at(p.m_x1, p.m_y1));
        else if (p.m_nType == 3 || p.m_nType == 4)
            path->Curveto(at(p.m_x1, p.m_y1), at(p.m_x2, p.m_y2), at(p.m_x3, p.m_y3));
        if (p.m_nType == 1 || p.m_nType == 3)
            path->UnlockG1(3 * i);
        else
            path->LockG1(3 * i);
    }
    // In a closed path the last point only describes the segment back to the start. Start A, lines
    // to B, C and A give four points, three of them effective: the loop builds A-B and B-C, and
    // this block adds C-A.
    if (painted.m_bClosed) {
        const Point& closing = *points.back();
        const int last = static_cast<int>(path->GetNumPoints()) - 1;
        // A closing line runs to point 0 itself, not to the coordinates in the file, so it meets
        // the start exactly. A closing curve keeps its own end point.
        if (closing.m_nType == 1 || closing.m_nType == 2)
            path->Curveto(path->GetPoint(last), path->GetPoint(0), path->GetPoint(0));
        else if (closing.m_nType == 3 || closing.m_nType == 4)
            path->Curveto(at(closing.m_x1, closing.m_y1), at(closing.m_x2, closing.m_y2),
                          at(closing.m_x3, closing.m_y3));
        path->Closeto();
        // The closing point stands for the same corner as the first anchor, so its type decides
        // the tangent lock at index 0, which the loop never sets.
        if (closing.m_nType == 1 || closing.m_nType == 3)
            path->UnlockG1(0);
        else
            path->LockG1(0);
    }
    // From here the shape owns the path through a raw pointer and deletes it in its destructor.
    shape->m_pPath = path.release();
    out = std::move(shape);
    return S_OK;
}

} // namespace

// Leaves out the closing point of a closed path. The count guard makes an empty closed path give 0
// instead of -1. While a path is still being drawn, Paint has not yet set its closed flag.
int LoadInfo::CInternalShape::EffectivePointCount() const
{
    const int count = static_cast<int>(m_Points.size());
    return m_bClosed && count > 0 ? count - 1 : count;
}

Environment::CPostScriptEnvironment(CKQEPSLoadInfo* loadInfo) : m_pLoadInfo(loadInfo)
{
    using F = PathOperator::Form;
    // The map takes ownership of the operator passed in. Names are case-sensitive, so "c" and "C"
    // are separate entries.
    auto add = [this](const wchar_t* name, Operator* op) { m_Operators.emplace(name, std::unique_ptr<Operator>(op)); };
    // For lines and curves the lower-case name gives the even type with a locked tangent, and the
    // upper-case name the odd type with a free one.
    add(L"m", new PathOperator(0, F::Point));
    add(L"l", new PathOperator(2, F::Point));
    add(L"L", new PathOperator(1, F::Point));
    add(L"c", new PathOperator(4, F::Curve));
    add(L"C", new PathOperator(3, F::Curve));
    add(L"v", new PathOperator(4, F::CurrentFirst));
    add(L"V", new PathOperator(3, F::CurrentFirst));
    add(L"y", new PathOperator(4, F::EndSecond));
    add(L"Y", new PathOperator(3, F::EndSecond));
    // The arguments are closed, stroke and fill, in that order. Lower-case names close the path;
    // upper-case ones leave it open.
    add(L"f", new PaintOperator(true, false, true));
    add(L"F", new PaintOperator(false, false, true));
    add(L"s", new PaintOperator(true, true, false));
    add(L"S", new PaintOperator(false, true, false));
    add(L"b", new PaintOperator(true, true, true));
    add(L"B", new PaintOperator(false, true, true));
    add(L"h", new PaintOperator(true, false, false));
    add(L"n", new PaintOperator(true, false, false));
    add(L"N", new PaintOperator(false, false, false));
    add(L"H", new NothingOperator);
    using C = ColourOperator::Form;
    add(L"k", new ColourOperator(C::Cmyk, false));
    add(L"K", new ColourOperator(C::Cmyk, true));
    add(L"g", new ColourOperator(C::Grey, false));
    add(L"G", new ColourOperator(C::Grey, true));
    add(L"Xa", new ColourOperator(C::Rgb, false));
    add(L"XA", new ColourOperator(C::Rgb, true));
    add(L"Xk", new ColourOperator(C::CmykTint, false));
    add(L"XK", new ColourOperator(C::CmykTint, true));
    add(L"w", new WidthOperator);
    add(L"*", new GuideOperator);
    m_pCurrentShape = std::make_unique<CInternalShape>();
}

Environment::~CPostScriptEnvironment() = default;

void Environment::Push(float value)
{
    // A full stack drops its oldest number, so the most recent ones, which operators pop, are
    // always kept.
    if (m_Operands.size() >= kMaxOperands)
        m_Operands.pop_front();
    m_Operands.push_back(value);
}

bool Environment::Pop(std::size_t count, float* values)
{
    // With too few numbers nothing is popped and the output is left untouched.
    if (m_Operands.size() < count)
        return false;
    for (std::size_t i = count; i-- > 0;) {
        values[i] = m_Operands.back();
        m_Operands.pop_back();
    }
    return true;
}

HRESULT Environment::AddPoint(const CEPSPoint& point)
{
    if (!m_pCurrentShape)
        return E_UNEXPECTED;
    m_pCurrentShape->m_Points.push_back(std::make_unique<CEPSPoint>(point));
    return S_OK;
}

HRESULT Environment::StartNewShape()
{
    m_pCurrentShape = std::make_unique<CInternalShape>();
    return S_OK;
}

// Ends the current path: it takes the colours and width in force now, goes to the load info in
// painting order, and an empty shape takes its place. Later colour changes do not reach it.
HRESULT Environment::Paint(bool closed, bool stroke, bool fill)
{
    if (m_pCurrentShape) {
        CInternalShape& shape = *m_pCurrentShape;
        shape.m_ColorInfo.m_dLineWidth = m_dLineWidth;
        shape.m_bClosed = closed;
        // Stroke applies only once a stroke colour has been set in the file, so a path painted
        // before that does not get the stroke flag. Fill follows the same rule below.
        if (stroke && m_bStrokeSet) {
            shape.m_ColorInfo.m_StrokeColor = {m_StrokeColor.GetRed(), m_StrokeColor.GetGreen(),
                                               m_StrokeColor.GetBlue()};
            shape.m_ColorInfo.m_bStroke = true;
        }
        if (fill && m_bFillSet) {
            shape.m_ColorInfo.m_FillColor = {m_FillColor.GetRed(), m_FillColor.GetGreen(), m_FillColor.GetBlue()};
            shape.m_ColorInfo.m_bFill = true;
        }
        m_pLoadInfo->m_Shapes.push_back(std::move(m_pCurrentShape));
    }
    return StartNewShape();
}

bool Environment::Run(const std::wstring& name, HRESULT& result)
{
    // An unknown name leaves result as it was, so the caller's S_OK survives and reading goes on.
    const auto found = m_Operators.find(name);
    if (found == m_Operators.end())
        return false;
    result = found->second->Execute(*this);
    return true;
}

CKQEPSShape::CKQEPSShape(const CKQEPSShape& other)
    : m_pPath(other.m_pPath ? new RaskPath2f(*other.m_pPath) : nullptr), m_ColorInfo(other.m_ColorInfo)
{
}

CKQEPSShape& CKQEPSShape::operator=(const CKQEPSShape& other)
{
    if (this != &other) {
        // The copy is made before the old path is deleted, so if the allocation throws, this shape
        // keeps its path.
        RaskPath2f* copy = other.m_pPath ? new RaskPath2f(*other.m_pPath) : nullptr;
        delete m_pPath;
        m_pPath = copy;
        m_ColorInfo = other.m_ColorInfo;
    }
    return *this;
}

CKQEPSShape::~CKQEPSShape()
{
    delete m_pPath;
}

CKQEPSLoader::~CKQEPSLoader() = default;

HRESULT CKQEPSLoader::GetRaskPath2fsFromFile(const wchar_t* path, CKQTypedPtrList<CKQEPSShape*>& shapes)
{
    if (!path)
        return E_POINTER;
    const std::string name = platform::ToUtf8(path);
    struct stat info {};
    if (::stat(name.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return KQ_E_EPS_UNREADABLE;
    // The size is checked before memory is reserved, so an oversized file is refused without being
    // read.
    if (static_cast<std::uint64_t>(info.st_size) > kMaxFileBytes)
        return KQ_E_EPS_TOO_LARGE;
    std::ifstream file(name, std::ios::binary);
    if (!file)
        return KQ_E_EPS_UNREADABLE;
    std::string bytes;
    try {
        bytes.resize(static_cast<std::size_t>(info.st_size));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Fewer bytes than stat reported, for instance because the file shrank in between, counts as
    // unreadable instead of being parsed with zeros at the end. An empty file passes and yields no
    // shapes.
    if (file.gcount() != static_cast<std::streamsize>(bytes.size()))
        return KQ_E_EPS_UNREADABLE;
    return GetRaskPath2fsFromBytes(bytes, shapes);
}

HRESULT CKQEPSLoader::GetRaskPath2fsFromBytes(std::string_view bytes, CKQTypedPtrList<CKQEPSShape*>& shapes)
{
    HRESULT hr = S_OK;
    try {
        // The load info lives for one load: ReadSplineData fills it, Convert reads it, and it is
        // dropped below whether or not they succeed. Shapes are converted only after a complete
        // read, so an operator error adds nothing to the caller's list.
        m_pLoadInfo = std::make_unique<CKQEPSLoadInfo>();
        hr = ReadSplineData(bytes);
        if (hr == kEpsNeedsMore)
            hr = KQ_E_EPS_TOO_FEW_OPERANDS;
        if (hr == S_OK)
            hr = Convert(shapes);
    } catch (const std::bad_alloc&) {
        hr = E_OUTOFMEMORY;
    }
    m_pLoadInfo.reset();
    return hr;
}

HRESULT CKQEPSLoader::ReadSplineData(std::string_view bytes)
{
    if (!m_pLoadInfo)
        return E_POINTER;
    Environment env(m_pLoadInfo.get());
    std::vector<std::string_view> lines;
    SplitEpsLines(bytes, lines);
    std::vector<std::string_view> tokens;
    bool inBody = false, inString = false;
    HRESULT hr = S_OK;
    for (std::string_view line : lines) {
        SplitEpsTokens(line, tokens);
        if (!tokens.empty() && tokens.front() == "%%Trailer")
            break;
        if (hr != S_OK)
            break;
        if (!inBody) {
            // Everything up to and including the %%EndSetup line is skipped, so operators defined
            // or used in the prolog do not draw.
            inBody = !tokens.empty() && tokens.front() == "%%EndSetup";
            continue;
        }
        for (std::string_view token : tokens) {
            if (token.front() == '%' || hr != S_OK)
                break;
            if (token.front() == '(')
                inString = true;
            // The flag outlives both token and line, so a string with spaces or line breaks is
            // skipped until a closing bracket. What follows the bracket in the same token is still
            // read: "(abc)12" leaves 12.
            if (inString) {
                const std::size_t close = token.find(')');
                if (close == std::string_view::npos)
                    continue;
                inString = false;
                token.remove_prefix(close + 1);
            }
            if (token.empty())
                continue;
            if (const std::size_t length = EpsNumberLength(token)) {
                env.Push(ParseEpsNumber(token.substr(0, length)));
                continue;
            }
            // Numbers left before an unknown operator were meant for it, so they are cleared and
            // cannot serve as operands of the next known one.
            if (!env.Run(WidenToken(token), hr))
                env.ClearOperands();
        }
    }
    return hr;
}

HRESULT CKQEPSLoader::Convert(CKQTypedPtrList<CKQEPSShape*>& shapes)
{
    if (!m_pLoadInfo)
        return E_POINTER;
    // Shapes are collected here first, so a failure while building them leaves the caller's list
    // unchanged; the handler deletes those already built and passes the exception on. After
    // AddTail the list holds raw pointers that are no longer freed here.
    std::vector<CKQEPSShape*> built;
    try {
        for (const auto& painted : m_pLoadInfo->m_Shapes) {
            // A lone point draws nothing. For a closed path the closing point does not count, so
            // one with just two points is left out too.
            if (painted->EffectivePointCount() <= 1)
                continue;
            std::unique_ptr<CKQEPSShape> shape;
            if (BuildEpsShape(*painted, shape) == S_OK)
                built.push_back(shape.release());
        }
    } catch (...) {
        for (CKQEPSShape* shape : built)
            delete shape;
        throw;
    }
    for (CKQEPSShape* shape : built)
        shapes.AddTail(shape);
    return S_OK;
}
