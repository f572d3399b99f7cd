// The LUT file readers (1D and 3D text forms) and writers.
#include "lut_base.h"

#include <platform/file.h>
#include <platform/numeric_locale.h>
#include <platform/text.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>

namespace zephal {

namespace {

// Upper bound for data lines in a 1D text and for its declared size; it is also the length of the
// tables that hold a reverse LUT while it is read.
constexpr std::uint32_t kMaxValues = 65536;
constexpr std::size_t kMaxCubePoints = 16777216; // 256 points per axis

using platform::CNumericLocale;

// strncmp stops at the terminator of `line`, so a line shorter than the prefix simply does not
// match.
bool StartsWith(const char* line, const char* prefix)
{
    return std::strncmp(line, prefix, std::strlen(prefix)) == 0;
}

// An empty string counts as blank too.
bool OnlyBlank(const char* line)
{
    for (; *line; ++line)
        if (*line != ' ' && *line != '\t' && *line != '\n' && *line != '\r')
            return false;
    return true;
}

// The base of the four parsers: the path and the open file.
class CLUTParser : public ILUTParser, public VEMTUnknown {
public:
    explicit CLUTParser(IZMBUnknown* outer) : VEMTUnknown(outer) {}
    // The qualified call names this class's own Close, since a derived override can no longer be
    // reached while the base is being destroyed. A second close does nothing, because Close clears
    // m_file.
    ~CLUTParser() override { CLUTParser::Close(); }
    ZEPHAL_DELEGATE_UNKNOWN

    zmbResult InitializeComponent(IZMBUnknown* host) override { return host ? ZMB_OK : ZMB_E_INVALIDARG; }
    zmbResult InternalQueryInterface(const _zmbUID& iid, void** out) override
    {
        if (!out)
            return ZMB_E_INVALIDARG;
        if (iid == IID_ILUTParser)
            return Give(static_cast<ILUTParser*>(this), out);
        return VEMTUnknown::InternalQueryInterface(iid, out);
    }
    zmbResult Open(const wchar_t* path) override
    {
        // One parser can be opened repeatedly: the earlier file is closed before the path changes.
        // m_path stays set after Close and is what the readers pass on with the tables.
        Close();
        if (!path)
            return ZMB_E_INVALIDARG;
        m_path = path;
        m_file = std::fopen(platform::ToUtf8(m_path).c_str(), "r");
        return m_file ? ZMB_OK : ZMB_E_FAIL;
    }
    zmbResult ParserReserved(std::uint32_t) override { return ZMB_OK; }
    // Returns the fclose result, or 0 when nothing is open, so Transfer, Open and the destructor
    // can each call it without checking.
    virtual int Close()
    {
        if (!m_file)
            return 0;
        int r = std::fclose(m_file);
        m_file = nullptr;
        return r;
    }

protected:
    // Reads the next line into `line`; false at the end of the file.
    bool NextLine(char (&line)[1024]) { return std::fgets(line, sizeof line, m_file) != nullptr; }

    // Checks the LUT's kind and takes its kind interface; ZMB_OK to go on.
    template <class Face> zmbResult TakeLut(ILUT* lut, const _zmbUID& kind, const _zmbUID& iid, Face** face)
    {
        *face = nullptr;
        if (!lut)
            return ZMB_E_POINTER;
        // The kind is compared before the interface is requested, so a LUT of the other kind is
        // refused with no reference taken.
        _zmbUID id{};
        if (lut->GetComponentID(&id) != ZMB_OK || !(id == kind))
            return ZMB_E_INVALIDARG;
        zmbResult r = lut->QueryInterface(iid, reinterpret_cast<void**>(face));
        if (ZMBFailed(r))
            return r;
        // By now QueryInterface has handed out a reference, so this failure must give it back. On
        // ZMB_OK the caller owns that reference and releases it after reading.
        if (!m_file) {
            (*face)->Release();
            *face = nullptr;
            return ZMB_E_FAIL;
        }
        return ZMB_OK;
    }

    std::wstring m_path;
    std::FILE* m_file = nullptr;
};

// ---- 1D reader

class C1DLUTParser final : public CLUTParser {
public:
    using CLUTParser::CLUTParser;

    // A nonzero direction asks for the forward table, zero for the reverse one. The file is closed
    // after one read whatever the outcome, so another Transfer needs a new Open.
    zmbResult Transfer(const std::int32_t* direction, ILUT* lut) override
    {
        if (!direction)
            return ZMB_E_INVALIDARG;
        I1DCustomLUT* face = nullptr;
        zmbResult r = TakeLut(lut, CID_1DCustomLut, IID_I1DCustomLUT, &face);
        if (r != ZMB_OK)
            return r;
        // Constructed before Read and kept until the return, so it is in place for every number
        // parsed from the text.
        CNumericLocale numbers;
        r = Read(*direction != 0, face);
        Close();
        face->Release();
        return r;
    }

private:
    // The layout of the text, settled once by the first line that is neither blank nor a comment.
    // None after the loop means that no such line was found.
    enum class Form { None, SingleColumn, Export, ThreeColumns };

    // Collects the rows into three channel tables, then either normalises them as a forward LUT or
    // resamples them as a reverse one. The face is touched only after the whole text has been
    // accepted, so every failure return leaves it as it was.
    zmbResult Read(bool forward, I1DCustomLUT* face)
    {
        std::uint32_t size = forward ? kLutForwardSamples : kMaxValues;
        std::array<std::vector<float>, 3> t;
        for (auto& v : t)
            v.assign(size, 0.0f);
        std::uint32_t count = 0, perChannel = 0;
        // The peak over all three channels; it later selects the one divisor for integer tables.
        double largest = 0.0;
        bool floatData = false;
        // Defaults for an Export text whose header carries no numbers. Other layouts replace them
        // with 0 and 1 before a reverse table is set.
        std::array<double, 4> minimum{-1.0, -1.0, -1.0, -1.0};
        double range = 16.0;
        zmbResult result = ZMB_OK;
        Form form = Form::None;
        float previous[3] = {0, 0, 0};
        char line[1024];
        while (NextLine(line)) {
            // Keeps `count` a valid index into tables of kMaxValues entries before anything is
            // stored.
            if (count >= kMaxValues)
                return ZMB_E_FAIL;
            // Skipped lines do not advance `count`, so comments and blank lines may stand between
            // rows without shifting the table.
            if (std::strlen(line) < 2 || line[0] == '#' || OnlyBlank(line))
                continue;
            if (form == Form::None) {
                if (StartsWith(line, "LUT:")) {
                    int channels = 0, n = 0;
                    // "LUT: 3 1024" gives perChannel 1024. A forward table must declare exactly
                    // 1024, while a reverse one may have any size from 1 to kMaxValues.
                    if (std::sscanf(line, "LUT: %d %d", &channels, &n) != 2 || channels != 3 || n <= 0 ||
                        (forward && n != 1024) || static_cast<std::uint32_t>(n) > kMaxValues)
                        return ZMB_E_FAIL;
                    perChannel = static_cast<std::uint32_t>(n);
                    form = Form::SingleColumn;
                    continue;
                }
                if (StartsWith(line, "VORN KQ LUT")) {
                    form = Form::Export;
                    int entries = 0;
                    double r = 0, g = 0, b = 0, width = 0;
                    bool matched = false;
                    // The header with three start values is tried first, then the one with a
                    // single value for all channels. A bare "VORN KQ LUT" matches neither, which
                    // leaves the requested direction and the defaults in force.
                    if (std::sscanf(line,
                                    "VORN KQ LUT - Export Float LUT - Index 0, Red value : %lg Green value : %lg "
                                    "Blue value : %lg Range: %lg Entries: %d\n",
                                    &r, &g, &b, &width, &entries) == 5) {
                        minimum = {r, g, b, minimum[3]};
                        range = width;
                        matched = true;
                    } else if (std::sscanf(line,
                                           "VORN KQ LUT - Export Float LUT - Index 0 value : %lg Range: %lg "
                                           "Entries: %d\n",
                                           &r, &width, &entries) == 3) {
                        minimum = {r, r, r, r};
                        range = width;
                        matched = true;
                    }
                    // A header with start values marks a reverse table, so it overrides a request
                    // for the forward one. The tables were sized for forward samples and must grow
                    // before the first row is stored; `count` is still 0 here, so no data is lost.
                    if (matched && forward) {
                        forward = false;
                        for (auto& v : t)
                            v.assign(kMaxValues, 0.0f);
                    }
                    continue;
                }
                // The cube reader consumes the rest of the stream itself and sets the forward
                // tables, so none of the state gathered here is used.
                if (StartsWith(line, "NUCODA_3D_CUBE 2"))
                    return ReadCube1D(face);
                // This layout has no header: the line in hand is already the first row and goes on
                // into the switch. A decimal point in this row alone decides whether all rows are
                // parsed as floats or as integers.
                form = Form::ThreeColumns;
                floatData = std::strchr(line, '.') != nullptr;
            }
            switch (form) {
            case Form::SingleColumn: {
                int v = 0;
                // The channels follow one another in a single column. With perChannel 1024, value
                // number 1500 lands in channel 1 at index 476. The bound on `count` keeps the
                // channel index below 3.
                if (std::sscanf(line, "%d", &v) != 1 || count >= 3 * perChannel)
                    return ZMB_E_FAIL;
                t[count / perChannel][count % perChannel] = static_cast<float>(v);
                largest = std::max(largest, static_cast<double>(v));
                break;
            }
            case Form::Export: {
                // Forward rows are floats stored as they are; reverse rows are integer codes
                // scaled by 1023, so 1023 becomes 1.0. A row with one number applies it to all
                // three channels.
                if (forward) {
                    float r = 0, g = 0, b = 0;
                    if (count >= kLutForwardSamples)
                        return ZMB_E_FAIL;
                    int n = std::sscanf(line, "%f %f %f", &r, &g, &b);
                    if (n == 1)
                        g = b = r;
                    else if (n != 3)
                        return ZMB_E_FAIL;
                    t[0][count] = r, t[1][count] = g, t[2][count] = b;
                } else {
                    int r = 0, g = 0, b = 0;
                    int n = std::sscanf(line, "%d %d %d", &r, &g, &b);
                    if (n == 1)
                        g = b = r;
                    else if (n != 3)
                        return ZMB_E_FAIL;
                    t[0][count] = r / 1023.0f, t[1][count] = g / 1023.0f, t[2][count] = b / 1023.0f;
                }
                break;
            }
            default: {
                if (forward && count >= kLutForwardSamples)
                    return ZMB_E_FAIL;
                // Starting from the previous row gives every element a defined value even when the
                // line yields fewer than three numbers.
                float v[3] = {previous[0], previous[1], previous[2]};
                int n;
                if (floatData) {
                    n = std::sscanf(line, "%f %f %f", &v[0], &v[1], &v[2]);
                } else {
                    int iv[3] = {0, 0, 0};
                    n = std::sscanf(line, "%d %d %d", &iv[0], &iv[1], &iv[2]);
                    // sscanf returns a negative value when the input ends before any conversion,
                    // hence the clamp to 0.
                    for (int c = 0; c < std::max(n, 0); ++c)
                        v[c] = static_cast<float>(iv[c]);
                }
                // The loop reads on after a bad row, but nothing sets `result` back, so the check
                // after the loop still refuses the file.
                if (n != 3)
                    result = ZMB_E_FAIL;
                for (int c = 0; c < 3; ++c) {
                    t[c][count] = v[c];
                    previous[c] = v[c];
                    largest = std::max(largest, static_cast<double>(v[c]));
                }
                break;
            }
            }
            ++count;
        }
        // A file with an unreadable line is refused as a whole: the LUT keeps its tables.
        if (form == Form::None || ZMBFailed(result))
            return ZMB_E_FAIL;
        if (forward) {
            // A forward table is never resampled here, so the number of rows must match exactly; a
            // single column holds three channels and needs three times as many.
            if (count != (form == Form::SingleColumn ? 3 * kLutForwardSamples : kLutForwardSamples))
                return ZMB_E_FAIL;
            if (form == Form::SingleColumn || (form == Form::ThreeColumns && !floatData)) {
                // The divisor is the smallest listed full scale that covers the peak: a largest
                // value of 4000 selects 4095, and a sample of 2048 becomes about 0.5001. Sharing
                // one divisor keeps the channels in proportion. Float rows and Export rows skip
                // this step.
                long m = static_cast<long>(largest);
                float divisor = m <= 255     ? 255.0f
                                : m <= 1023  ? 1023.0f
                                : m <= 4095  ? 4095.0f
                                : m <= 16383 ? 16383.0f
                                             : 65535.0f;
                for (auto& v : t)
                    for (float& x : v)
                        x /= divisor;
            }
            for (std::uint32_t c = 0; c < 3; ++c)
                face->SetChannelTable(true, &c, t[c].data(), m_path.c_str(), nullptr, 16.0);
            return ZMB_OK;
        }
        const std::uint32_t entries = form == Form::SingleColumn ? count / 3 : count;
        // Reached when a header was recognised but no data row followed it.
        if (entries == 0)
            return ZMB_E_FAIL;
        if (form != Form::Export) {
            minimum = {0.0, 0.0, 0.0, 0.0};
            range = 1.0;
        }
        // Reverse tables may have any length, so each channel is brought to kLutReverseSamples.
        // The buffer is shared by the channels and cleared before each one.
        std::vector<float> resampled(kLutReverseSamples);
        for (std::uint32_t c = 0; c < 3; ++c) {
            std::fill(resampled.begin(), resampled.end(), 0.0f);
            ResampleFloat(t[c].data(), entries, resampled.data(), kLutReverseSamples);
            face->SetChannelTable(false, &c, resampled.data(), m_path.c_str(), minimum.data(), range);
        }
        return ZMB_OK;
    }

    // Reads the sections in a fixed order: title, size, then rows. Each search only moves forward,
    // so a size line placed before the title is not found.
    zmbResult ReadCube1D(I1DCustomLUT* face)
    {
        char line[1024];
        bool found = false;
        while (!found && NextLine(line))
            found = StartsWith(line, "TITLE ");
        // Room for the 32 characters that the format admits plus the terminator. The title must be
        // present but its text is not used further.
        char title[33];
        if (!found || std::sscanf(line, "TITLE \"%32s\"", title) != 1)
            return ZMB_E_UNEXPECTED;
        // The line in hand is tested before another is read. At the end of the file fgets leaves
        // the buffer unchanged, so the size parse below fails on the last line seen and the file
        // is refused.
        while (!StartsWith(line, "LUT_1D") && NextLine(line)) {
        }
        int n = 0;
        if (std::sscanf(line, "LUT_1D_SIZE %d", &n) != 1 || n < 1 || static_cast<std::uint32_t>(n) > kMaxValues)
            return ZMB_E_UNEXPECTED;
        float v[3];
        found = false;
        // Lines that do not begin with three numbers, such as further keywords, are passed over
        // until the first row. That row is then already in `v`, which is why the next loop stores
        // before it reads.
        while (!found && NextLine(line))
            found = std::sscanf(line, "%f %f %f", &v[0], &v[1], &v[2]) == 3;
        if (!found)
            return ZMB_E_UNEXPECTED;
        std::array<std::vector<float>, 3> t;
        // The reservation is capped so that a large declared size alone does not claim memory; the
        // vectors grow as rows really arrive.
        for (auto& c : t)
            c.reserve(std::min<std::uint32_t>(static_cast<std::uint32_t>(n), 4096));
        do {
            for (int c = 0; c < 3; ++c)
                t[c].push_back(v[c]);
        } while (t[0].size() < static_cast<std::size_t>(n) && NextLine(line) &&
                 std::sscanf(line, "%f %f %f", &v[0], &v[1], &v[2]) == 3);
        if (t[0].size() < static_cast<std::size_t>(n))
            return ZMB_E_UNEXPECTED;
        std::vector<float> resampled(kLutForwardSamples);
        for (std::uint32_t c = 0; c < 3; ++c) {
            std::fill(resampled.begin(), resampled.end(), 0.0f);
            // The cube's first and last rows stand at 0 and 1, as the forward table's do.
            ResampleSpan(t[c].data(), static_cast<std::uint32_t>(n), resampled.data(), kLutForwardSamples);
            face->SetChannelTable(true, &c, resampled.data(), m_path.c_str(), nullptr, 16.0);
        }
        return ZMB_OK;
    }
};

// ---- 3D reader

// The grid size whose cube is `points`, or 0.
std::uint32_t CubeRoot(std::size_t points)
{
    // Integer search instead of a floating cube root, so the match is exact: 35937 gives 33, while
    // 35936 and 0 give 0.
    for (std::uint32_t n = 1; n <= 256; ++n)
        if (static_cast<std::size_t>(n) * n * n == points)
            return n;
    return 0;
}

// Scans for the first marker line that it knows and lets the matching method read the rest of the
// stream. The direction argument is ignored, and a text with no marker returns ZEPHAL_E_NOMARKER.
class C3DLUTParser final : public CLUTParser {
public:
    using CLUTParser::CLUTParser;

    zmbResult Transfer(const std::int32_t*, ILUT* lut) override
    {
        if (!lut)
            return ZMB_E_INVALIDARG;
        I3DCustomLUT* face = nullptr;
        zmbResult r = TakeLut(lut, CID_3DCustomLut, IID_I3DCustomLUT, &face);
        if (r != ZMB_OK)
            return r;
        CNumericLocale numbers;
        r = ZEPHAL_E_NOMARKER;
        char line[1024];
        while (NextLine(line)) {
            if (StartsWith(line, "#channels: c3")) {
                r = ReadChannelsC3(face);
                break;
            }
            if (StartsWith(line, "LUT_3D_SIZE")) {
                int n = 0;
                // An unreadable size becomes 0, which ReadCube3D refuses by its range check.
                if (std::sscanf(line, "LUT_3D_SIZE %d", &n) != 1)
                    n = 0;
                r = ReadCube3D(face, n);
                break;
            }
            if (StartsWith(line, "# IDENTIFICATION: 3DMODEL-3DLUT")) {
                r = Read3DModel(face);
                break;
            }
        }
        Close();
        face->Release();
        return r;
    }

private:
    // The common last step of the three layouts, reached only with a complete table of n*n*n
    // entries of three floats. Both pointers refer to storage that ends with the calling reader.
    zmbResult Hand(I3DCustomLUT* face, const std::vector<float>& table, std::uint32_t n)
    {
        face->SetTable(table.data(), &n, m_path.c_str());
        return ZMB_OK;
    }

    // The count must stand on the line directly after the marker. Rows are stored in file order,
    // with no reordering as in ReadCube3D.
    zmbResult ReadChannelsC3(I3DCustomLUT* face)
    {
        char line[1024];
        if (!NextLine(line))
            return ZMB_E_UNEXPECTED;
        // This value, 256 cubed, remains when the count line is recognised by its prefix but no
        // number can be parsed from it.
        int count = 16777216;
        bool countLine = false;
        if (StartsWith(line, "#elements =")) {
            countLine = true;
            std::sscanf(line, "#elements = %d", &count);
        } else if (StartsWith(line, "#entries ")) {
            countLine = true;
            std::sscanf(line, "#entries = %d", &count);
        }
        if (!countLine)
            return ZMB_E_UNEXPECTED;
        // A negative count is clamped to 0, for which CubeRoot returns 0. Only the listed grid
        // sizes pass: 35937 gives 33 and is accepted, 4096 gives 16 and is refused.
        const std::uint32_t n = CubeRoot(static_cast<std::size_t>(std::max(count, 0)));
        if (n != 9 && n != 17 && n != 33 && n != 65 && n != 129 && n != 256)
            return ZMB_E_UNEXPECTED;
        std::vector<float> table;
        // Signed, as the writer prints values below 0.
        int rgb[3];
        while (table.size() < static_cast<std::size_t>(count) * 3 && NextLine(line) &&
               std::sscanf(line, "%d %d %d", &rgb[0], &rgb[1], &rgb[2]) == 3)
            for (int v : rgb)
                table.push_back(static_cast<float>(v / 1023.0));
        if (table.size() < static_cast<std::size_t>(count) * 3)
            return ZMB_E_UNEXPECTED;
        return Hand(face, table, n);
    }

    zmbResult ReadCube3D(I3DCustomLUT* face, int size)
    {
        // The upper limit also bounds the table allocated below to 256 cubed entries.
        if (size < 1 || size > 256)
            return ZMB_E_INVALIDARG;
        const std::size_t n = static_cast<std::size_t>(size), points = n * n * n;
        char line[1024];
        float v[3];
        bool found = false;
        while (!found && NextLine(line))
            found = std::sscanf(line, "%f %f %f", &v[0], &v[1], &v[2]) == 3;
        if (!found)
            return ZMB_E_UNEXPECTED;
        // Rows are kept in file order while they arrive and placed at the end,
        // so that a short file never costs the whole table.
        std::vector<float> rows;
        do {
            rows.insert(rows.end(), v, v + 3);
        } while (rows.size() < points * 3 && NextLine(line) && std::sscanf(line, "%f %f %f", &v[0], &v[1], &v[2]) == 3);
        if (rows.size() < points * 3)
            return ZMB_E_UNEXPECTED;
        // File row i*N*N + j*N + k (red fastest) becomes table entry k*N*N + j*N + i.
        std::vector<float> table(points * 3);
        // The mapping swaps the fastest and slowest axes. With n = 3, row 5 splits into i = 0, j =
        // 1, k = 2 and goes to entry 2*9 + 1*3 + 0 = 21. The 3D writer uses the same swap, so a
        // written cube reads back in the same order.
        for (std::size_t row = 0; row < points; ++row) {
            std::size_t i = row / (n * n), j = (row / n) % n, k = row % n;
            std::copy_n(&rows[row * 3], 3, &table[(k * n * n + j * n + i) * 3]);
        }
        return Hand(face, table, static_cast<std::uint32_t>(n));
    }

    // The row count, the output range, the grid line and the rows must come in this order, since
    // the stream is never rewound.
    zmbResult Read3DModel(I3DCustomLUT* face)
    {
        char line[1024];
        bool found = false;
        while (!found && NextLine(line))
            found = StartsWith(line, "# NUMBER OF ROWS: ");
        int rowCount = 0;
        if (!found || std::sscanf(line, "# NUMBER OF ROWS: %d", &rowCount) != 1)
            return ZMB_E_UNEXPECTED;
        found = StartsWith(line, "# OUTPUT RANGE: (");
        while (!found && NextLine(line))
            found = StartsWith(line, "# OUTPUT RANGE: (");
        int low = 0, high = 0;
        if (!found || std::sscanf(line, "# OUTPUT RANGE: (%d -> %d)", &low, &high) != 2)
            return ZMB_E_UNEXPECTED;
        // The first line without '#' lists the grid positions. Only how many there are matters;
        // their values are not read.
        found = false;
        while (!found && NextLine(line))
            found = line[0] != '#';
        if (!found)
            return ZMB_E_UNEXPECTED;
        std::size_t tokens = 0;
        // The line ending separates like a space, so a trailing blank adds no token.
        auto separator = [](char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r'; };
        // Counts runs of characters between separators: "0 64 128" followed by a blank and a
        // newline gives 3.
        for (const char* p = line; *p;) {
            while (separator(*p))
                ++p;
            if (!*p)
                break;
            ++tokens;
            while (*p && !separator(*p))
                ++p;
        }
        // More than 256 tokens becomes 0 and is refused below. The declared row count must agree
        // with the grid line as well: 17 tokens require 4913 rows.
        const std::uint32_t n = tokens <= 256 ? static_cast<std::uint32_t>(tokens) : 0;
        const std::size_t points = static_cast<std::size_t>(n) * n * n;
        if (n == 0 || rowCount < 0 || points != static_cast<std::size_t>(rowCount))
            return ZMB_E_UNEXPECTED;
        std::vector<float> table;
        int rgb[3];
        std::size_t rows = 0;
        // Comment lines may stand among the rows, and the first other line that lacks three
        // integers ends the table. A surplus row fails at once, a shortage after the loop.
        while (NextLine(line)) {
            if (line[0] == '#')
                continue;
            if (std::sscanf(line, "%d %d %d", &rgb[0], &rgb[1], &rgb[2]) != 3)
                break;
            if (++rows > points)
                return ZMB_E_UNEXPECTED;
            // The upper end of the declared range maps to 1.0: with 4095 as that end, a value of
            // 4095 becomes 1.0.
            for (int v : rgb)
                table.push_back(static_cast<float>(static_cast<double>(v) / high));
        }
        if (rows != points)
            return ZMB_E_UNEXPECTED;
        return Hand(face, table, n);
    }
};

// ---- writers

// A writer's output goes to a partial file of its own making beside the target
// (platform::WholeFileWriter) and takes the target's name only when everything was
// written, so a failed export leaves no partial file, and a file another user put
// under either name is never written or given the target's name.
class CLUTWriter : public CLUTParser {
public:
    using CLUTParser::CLUTParser;
    ~CLUTWriter() override { CLUTWriter::Close(); }

    zmbResult Open(const wchar_t* path) override
    {
        Close();
        if (!path)
            return ZMB_E_INVALIDARG;
        m_path = path;
        // Runs before the output is created, so a refused name leaves nothing on disk.
        zmbResult r = ChooseForm();
        if (r != ZMB_OK)
            return r;
        m_out.emplace(m_path);
        // The stream is kept in the base's m_file, so the base's Close and the Transfer methods
        // work on it as on a reader's file.
        m_file = m_out->OpenStream();
        if (!m_file) {
            m_out.reset();
            return ZMB_E_FAIL;
        }
        return ZMB_OK;
    }
    // Closing without a finished export discards what was written.
    int Close() override
    {
        // The stream is closed first and only then is its writer object destroyed.
        int r = CLUTParser::Close();
        m_out.reset();
        return r;
    }

protected:
    virtual zmbResult ChooseForm() { return ZMB_OK; }
    // Closes the file and moves it into place; ZMB_E_FAIL when any write failed.
    zmbResult Commit()
    {
        // The error flag must be read while the stream still exists. fclose flushes the buffered
        // rest and can fail itself, and it stands left of && so that it runs even after an earlier
        // write error.
        bool good = std::ferror(m_file) == 0;
        good = std::fclose(m_file) == 0 && good;
        // Cleared so that a later Close or the destructor does not close the stream a second time.
        m_file = nullptr;
        good = good && m_out && m_out->Commit();
        m_out.reset();
        return good ? ZMB_OK : ZMB_E_FAIL;
    }

private:
    std::optional<platform::WholeFileWriter> m_out;
};

class CKQExport1DLUTParser final : public CLUTWriter {
public:
    using CLUTWriter::CLUTWriter;

    zmbResult Transfer(const std::int32_t* direction, ILUT* lut) override
    {
        if (!m_file || !lut)
            return ZMB_E_FAIL;
        if (!direction)
            return ZMB_E_INVALIDARG;
        I1DLUT* face = nullptr;
        if (ZMBFailed(lut->QueryInterface(IID_I1DLUT, reinterpret_cast<void**>(&face))))
            return ZMB_E_POINTER;
        float *r = nullptr, *g = nullptr, *b = nullptr, *a = nullptr;
        face->GetForwardArrays(&r, &g, &b, &a);
        if (!r || !g || !b) {
            face->Release();
            return ZMB_E_INVALIDARG;
        }
        CNumericLocale numbers;
        // The bare header without start values is what makes the 1D reader keep the forward
        // direction and parse the rows as floats.
        if (*direction != 0) {
            std::fputs("VORN KQ LUT\n", m_file);
            for (std::uint32_t i = 0; i < kLutForwardSamples; ++i)
                std::fprintf(m_file, "%f %f %f \n", r[i], g[i], b[i]);
        } else {
            // The first forward values go into the reverse header, so they are copied before the
            // same pointers are reused for the reverse arrays.
            const double r0 = r[0], g0 = g[0], b0 = b[0];
            r = g = b = nullptr;
            face->GetReverseArrays(&r, &g, &b, &a);
            if (!r || !g || !b) {
                face->Release();
                return ZMB_E_INVALIDARG;
            }
            // The wording must stay in step with the sscanf pattern in the 1D reader, which takes
            // the start values and the range from this line and recognises a reverse table by it.
            std::fprintf(m_file,
                         "VORN KQ LUT - Export Float LUT - Index 0, Red value : %lg Green value : %lg Blue value : %lg "
                         "Range: %lg Entries: %d\n",
                         r0, g0, b0, 16.0, static_cast<int>(kLutReverseSamples));
            for (std::uint32_t i = 0; i < kLutReverseSamples; ++i)
                std::fprintf(m_file, "%d %d %d \n", static_cast<int>(r[i] * 1023.0f), static_cast<int>(g[i] * 1023.0f),
                             static_cast<int>(b[i] * 1023.0f));
        }
        face->Release();
        return Commit();
    }
};

class CKQExport3DLUTParser final : public CLUTWriter {
public:
    using CLUTWriter::CLUTWriter;

    zmbResult Transfer(const std::int32_t*, ILUT* lut) override
    {
        if (!m_file || !lut)
            return ZMB_E_FAIL;
        I3DLUT* face = nullptr;
        if (ZMBFailed(lut->QueryInterface(IID_I3DLUT, reinterpret_cast<void**>(&face))))
            return ZMB_E_POINTER;
        float* t = nullptr;
        std::uint32_t n = 0;
        face->GetTable(&t, &n);
        face->Release();
        if (!t)
            return ZMB_E_INVALIDARG;
        CNumericLocale numbers;
        const std::size_t points = static_cast<std::size_t>(n) * n * n;
        if (m_outputForm == 0) {
            // These two lines are the marker and count that ReadChannelsC3 expects, one directly
            // after the other.
            std::fprintf(m_file, "#channels: c3\n#entries = %d\n", static_cast<int>(points));
            // Nearest code value, below 0 as above it.
            auto code = [](float v) { return static_cast<int>(std::lround(v * 1023.0f)); };
            for (std::size_t p = 0; p < points; ++p)
                std::fprintf(m_file, "%d %d %d \n", code(t[p * 3]), code(t[p * 3 + 1]), code(t[p * 3 + 2]));
        } else {
            std::fprintf(m_file, "LUT_3D_SIZE %d\n\n", static_cast<int>(n));
            const std::size_t nn = static_cast<std::size_t>(n) * n;
            for (std::size_t row = 0; row < points; ++row) {
                // Splits the row number into its three axes and swaps the outer two, so that the
                // table's slowest axis becomes the fastest in the text, as ReadCube3D expects.
                std::size_t i = row / nn, j = (row - i * nn) / n, k = row - i * nn - j * n;
                const float* v = &t[(k * nn + j * n + i) * 3];
                std::fprintf(m_file, "%f %f %f \n", v[0], v[1], v[2]);
            }
        }
        return Commit();
    }

private:
    // The extension selects the layout: "txt" gives the integer list and "itx" the float cube,
    // compared case-sensitively. Any other extension, or none, leaves the form unchanged, which is
    // 0 at first. An extension under three characters, as in "out.it", or a path whose last dot is
    // its first character is refused.
    zmbResult ChooseForm() override
    {
        std::size_t dot = m_path.rfind(L'.');
        if (dot != std::wstring::npos) {
            if (dot == 0 || m_path.size() - dot - 1 < 3)
                return ZEPHAL_E_BADPATH;
            std::wstring extension = m_path.substr(dot + 1);
            if (extension == L"txt")
                m_outputForm = 0;
            else if (extension == L"itx")
                m_outputForm = 1;
        }
        return ZMB_OK;
    }
    std::int32_t m_outputForm = 0;
};

} // namespace

// The four factories are the way into this code from outside, since the classes themselves sit in
// an unnamed namespace.
zmbResult Create1DReader(IZMBUnknown* h, IZMBUnknown* o, const _zmbUID& i, void** p)
{
    return CreateObject<C1DLUTParser>(h, o, i, p);
}
zmbResult Create3DReader(IZMBUnknown* h, IZMBUnknown* o, const _zmbUID& i, void** p)
{
    return CreateObject<C3DLUTParser>(h, o, i, p);
}
zmbResult Create1DWriter(IZMBUnknown* h, IZMBUnknown* o, const _zmbUID& i, void** p)
{
    return CreateObject<CKQExport1DLUTParser>(h, o, i, p);
}
zmbResult Create3DWriter(IZMBUnknown* h, IZMBUnknown* o, const _zmbUID& i, void** p)
{
    return CreateObject<CKQExport3DLUTParser>(h, o, i, p);
}

} // namespace zephal
