// The dialog template reader: classic and extended templates, with and
// without a font record, their sizes in pixels, and templates cut short.
#include <corbel/dialog_template.h>

#include <platform/resource.h>

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QScreen>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace dialog_template_test {

// a * b / c for positive values, rounded half up as the system rounds it.
LONG Scaled(LONG a, LONG b, LONG c)
{
    return static_cast<LONG>((static_cast<long long>(a) * b + c / 2) / c);
}

void PutWord(std::vector<BYTE>& bytes, unsigned value)
{
    bytes.push_back(static_cast<BYTE>(value & 0xFF));
    bytes.push_back(static_cast<BYTE>((value >> 8) & 0xFF));
}

void PutText(std::vector<BYTE>& bytes, const std::wstring& text)
{
    for (wchar_t c : text)
        PutWord(bytes, static_cast<unsigned>(c));
    PutWord(bytes, 0);
}

// A template of cx x cy dialog units; with a face, the set-font style and a
// font record after an ordinal menu, a named class and a title.
std::vector<BYTE> Template(bool extended, int cx, int cy, const std::wstring* face, unsigned points)
{
    std::vector<BYTE> bytes;
    const DWORD style = face ? 0x40 : 0;
    if (extended) {
        PutWord(bytes, 1);
        PutWord(bytes, 0xFFFF);
        PutWord(bytes, 0); // help id
        PutWord(bytes, 0);
        PutWord(bytes, 0); // extended style
        PutWord(bytes, 0);
    }
    PutWord(bytes, style & 0xFFFF);
    PutWord(bytes, style >> 16);
    if (!extended) {
        PutWord(bytes, 0); // extended style
        PutWord(bytes, 0);
    }
    PutWord(bytes, 0); // items
    PutWord(bytes, 3); // x
    PutWord(bytes, 4); // y
    PutWord(bytes, static_cast<unsigned>(cx));
    PutWord(bytes, static_cast<unsigned>(cy));
    if (face) {
        PutWord(bytes, 0xFFFF);
        PutWord(bytes, 7);
        PutText(bytes, L"Klass");
        PutText(bytes, L"Title");
        PutWord(bytes, points);
        if (extended) {
            PutWord(bytes, 700); // weight
            bytes.push_back(1);  // italic
            bytes.push_back(0);  // character set
        }
        PutText(bytes, *face);
    }
    return bytes;
}

class DialogTemplate : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "corbel_tests";
        static char* argv[] = {name, nullptr};
        m_app = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { m_app.reset(); }

    std::unique_ptr<QApplication> m_app;
};

TEST_F(DialogTemplate, ClassicAndExtendedFormsGiveTheirSizeStyleAndFont)
{
    const std::wstring face = L"Arial";
    struct Case {
        bool extended;
        bool font;
    };
    for (const Case c : {Case{false, false}, Case{false, true}, Case{true, false}, Case{true, true}}) {
        const std::vector<BYTE> bytes = Template(c.extended, 279, 232, c.font ? &face : nullptr, 11);
        KQDIALOGTEMPLATEINFO info;
        ASSERT_TRUE(KQReadDialogTemplate(bytes.data(), bytes.size(), &info)) << c.extended << c.font;
        EXPECT_EQ(info.extended, c.extended);
        EXPECT_EQ(info.cx, 279);
        EXPECT_EQ(info.cy, 232);
        EXPECT_EQ(info.hasFont, c.font);
        EXPECT_EQ(info.pointSize, c.font ? 11 : 0);
        EXPECT_EQ(info.faceName, c.font ? face : L"");
    }
    // Negative sizes are signed 16-bit values.
    const std::vector<BYTE> negative = Template(false, -5, 10, nullptr, 0);
    KQDIALOGTEMPLATEINFO info;
    ASSERT_TRUE(KQReadDialogTemplate(negative.data(), negative.size(), &info));
    EXPECT_EQ(info.cx, -5);
}

TEST_F(DialogTemplate, PixelsComeFromTheFontsMetricsOrTheSystemsBaseUnits)
{
    const LONG units = GetDialogBaseUnits();
    const LONG systemX = units & 0xFFFF;
    const LONG systemY = (units >> 16) & 0xFFFF;
    const std::wstring missing = L"No Such Face Anywhere";
    for (bool extended : {false, true}) {
        for (const std::wstring* face : {static_cast<const std::wstring*>(nullptr), &missing}) {
            const std::vector<BYTE> bytes = Template(extended, 190, 160, face, 11);
            SIZE pixels{};
            ASSERT_TRUE(KQGetDialogTemplatePixelSize(bytes.data(), bytes.size(), &pixels));
            EXPECT_EQ(pixels.cx, Scaled(190, systemX, 4)) << extended;
            EXPECT_EQ(pixels.cy, Scaled(160, systemY, 8)) << extended;
        }
    }

    // A face the system has: base units from that font at the screen's resolution.
    const std::wstring present = L"DejaVu Sans";
    if (!QFontDatabase::hasFamily(QString::fromStdWString(present)))
        GTEST_SKIP() << "the font of this case is not installed";
    const QScreen* screen = QGuiApplication::primaryScreen();
    const int dpi = screen ? static_cast<int>(screen->logicalDotsPerInchY()) : 96;
    QFont font(QString::fromStdWString(present));
    font.setPixelSize(Scaled(11, dpi, 72));
    const QFontMetrics metrics(font);
    const LONG fontX =
        (metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) + 26) / 52;
    const LONG fontY = metrics.height() + (metrics.leading() > 0 ? metrics.leading() : 0);
    for (bool extended : {false, true}) {
        const std::vector<BYTE> bytes = Template(extended, 190, 160, &present, 11);
        SIZE pixels{};
        ASSERT_TRUE(KQGetDialogTemplatePixelSize(bytes.data(), bytes.size(), &pixels));
        EXPECT_EQ(pixels.cx, Scaled(190, fontX, 4)) << extended;
        EXPECT_EQ(pixels.cy, Scaled(160, fontY, 8)) << extended;
    }
}

TEST_F(DialogTemplate, ATemplateCutShortIsRefusedAtEveryLength)
{
    const std::wstring face = L"Arial";
    for (bool extended : {false, true}) {
        const std::vector<BYTE> whole = Template(extended, 40, 16, &face, 8);
        // The face name may end with the bytes; everything before it may not.
        const std::size_t faceAt = whole.size() - (face.size() + 1) * 2;
        for (std::size_t length = 0; length < faceAt; ++length) {
            KQDIALOGTEMPLATEINFO info;
            info.cx = 77;
            EXPECT_FALSE(KQReadDialogTemplate(whole.data(), length, &info)) << extended << " " << length;
            EXPECT_EQ(info.cx, 77); // nothing is written for a refused template
            SIZE pixels{1, 1};
            EXPECT_FALSE(KQGetDialogTemplatePixelSize(whole.data(), length, &pixels));
            EXPECT_EQ(pixels.cx, 0);
        }
    }
    KQDIALOGTEMPLATEINFO info;
    EXPECT_FALSE(KQReadDialogTemplate(nullptr, 40, &info));
}

} // namespace dialog_template_test
