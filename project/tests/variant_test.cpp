#include "output_preset_fixture.h"

#include <quaymark/variant.h>

#include <cmath>
#include <iterator>
#include <limits>

namespace quaymark_test {
namespace {

using namespace Quaymark;

tagEDGECODE EdgeCode(long long frames, EDGECODE_FILM_TYPE type = EC_FILM_35MM_4PERF)
{
    return HJ::EdgeCode(L"KJ234567", frames, type, EC_FORMAT_FEET).GetRecord();
}

tagKQTIME Time(double seconds, tagKQTIMEFORMAT format, double rate)
{
    tagKQTIME t{seconds, rate, format};
    return t;
}

TEST(Variant, DefaultIsIntZeroAndNeverEmpty)
{
    EXPECT_EQ(QZVariant(), QZVariant(0));
    EXPECT_NE(QZVariant(), QZVariant(false));
    EXPECT_NE(QZVariant(1), QZVariant(true));
    EXPECT_FALSE(QZVariant().Empty());
    EXPECT_EQ(QZVariant(L"text").Which(), QZVariant::IndexText);
}

TEST(Variant, Conversions)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        QZVariant value;
        int asInt;
        bool asBool;
        std::wstring asText;
    };
    const Case cases[] = {
        {"int", QZVariant(-42), -42, true, L"-42"},
        {"text number", QZVariant(L"12abc"), 12, true, L"12abc"},
        {"text blank", QZVariant(L" 7"), 7, true, L" 7"},
        {"text word", QZVariant(L"abc"), 0, false, L"abc"},
        {"text empty", QZVariant(L""), 0, false, L""},
        {"text huge", QZVariant(L"99999999999"), std::numeric_limits<int>::max(), true, L"99999999999"},
        {"text timecode", QZVariant(L"1:00:00:00"), 1, true, L"1:00:00:00"},
        {"bool", QZVariant(true), 1, true, L"1"},
        {"double", QZVariant(2.9), 2, true, L"2.9"},
        {"negative double", QZVariant(-2.9), -2, true, L"-2.9"},
        {"zero double", QZVariant(0.0), 0, false, L"0"},
        {"nan", QZVariant(nan), 0, true, L"nan"},
        {"huge double", QZVariant(1e300), std::numeric_limits<int>::max(), true, L"1e+300"},
        {"edge code zero", QZVariant(EdgeCode(0)), 0, false, QZVariant(EdgeCode(0)).toStdWString()},
        {"edge code", QZVariant(EdgeCode(33)), 33, true, QZVariant(EdgeCode(33)).toStdWString()},
        {"undefined time", QZVariant(static_cast<const tagKQTIME&>(CKQTime::Undefined)), 0, false,
         L"** TimeCode N/A **"},
        {"empty preset", QZVariant(boost::shared_ptr<QZOutputPreset>()), 0, false, L""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.value.toInt(), c.asInt) << c.what;
        EXPECT_EQ(c.value.toBool(), c.asBool) << c.what;
        EXPECT_EQ(c.value.toStdWString(), c.asText) << c.what;
    }
    // Texts are never read as times or edge codes.
    const QZVariant text(L"1:00:00:00");
    EXPECT_TRUE(CKQTime(text.toKQTIME()).IsUndefined());
    EXPECT_EQ(QZVariant(text.toEDGECODE()), QZVariant(HJ::EdgeCode().GetRecord()));
    EXPECT_NE(QZVariant(EdgeCode(33)).toStdWString().find(L"+"), std::wstring::npos);
}

TEST(Variant, TimesConvertInTheirOwnUnits)
{
    const QZVariant second(Time(1.0, KQTF_SMPTE_FILM_24, 24.0));
    EXPECT_EQ(second.toInt(), 24);
    EXPECT_TRUE(second.toBool());
    EXPECT_EQ(second.toStdWString(), L"00:00:01:00");
    EXPECT_EQ(QZVariant(Time(0.0, KQTF_SMPTE_FILM_24, 24.0)).toStdWString(), L"00:00:00:00");
    const tagKQTIME undefined = CKQTime::Undefined;
    const QZVariant a(undefined);
    EXPECT_NE(a, a);
    EXPECT_NE(a, QZVariant(undefined));
    EXPECT_EQ(second, QZVariant(Time(1.0, KQTF_SMPTE_FILM_24, 24.0)));
    EXPECT_NE(second, QZVariant(Time(1.0, KQTF_SMPTE_FILM_24, 25.0)));
}

TEST(Variant, EdgeCodesCompareByFieldsAndPrefix)
{
    tagEDGECODE a = EdgeCode(20);
    tagEDGECODE b = a;
    EXPECT_EQ(QZVariant(a), QZVariant(b));
    b.text[7] = L'9';
    EXPECT_NE(QZVariant(a), QZVariant(b));
    b = a;
    b.format = EC_FORMAT_FRAMES;
    EXPECT_NE(QZVariant(a), QZVariant(b));
    // Characters after the terminating zero take no part.
    b = a;
    std::wmemset(a.text + 8, L'x', 12);
    a.text[8] = 0;
    b.text[8] = 0;
    EXPECT_EQ(QZVariant(a), QZVariant(b));
}

TEST(Variant, CopiedIntoACallersBuffer)
{
    wchar_t buffer[4] = {L'q', L'q', L'q', L'q'};
    unsigned int size = 8;
    EXPECT_TRUE(QZVariant(L"abc").toTChar(buffer, &size));
    EXPECT_EQ(std::wstring(buffer), L"abc");
    EXPECT_EQ(size, 3u);

    wchar_t small[3] = {L'q', L'q', L'q'};
    size = 6;
    EXPECT_FALSE(QZVariant(L"abc").toTChar(small, &size));
    EXPECT_EQ(small[0], L'q');
    EXPECT_EQ(size, 3u);

    wchar_t percent[8] = {};
    size = 2 * std::size(percent);
    EXPECT_TRUE(QZVariant(L"50%s%d").toTChar(percent, &size));
    EXPECT_EQ(std::wstring(percent), L"50%s%d");

    size = 100;
    EXPECT_FALSE(QZVariant(L"abc").toTChar(nullptr, &size));
    EXPECT_EQ(size, 3u);
    EXPECT_FALSE(QZVariant(L"abc").toTChar(buffer, nullptr));
}

TEST_F(OutputPresetTest, VariantPresetsByNameAndIdentity)
{
    const boost::shared_ptr<QZOutputPreset> builtIn = Find(L"1080 24p (10 bits)");
    ASSERT_TRUE(builtIn);
    EXPECT_EQ(QZVariant(L"1080 24p (10 bits)").toQZOutputPresetPtr(), builtIn);
    EXPECT_FALSE(QZVariant(L"nothing").toQZOutputPresetPtr());
    EXPECT_FALSE(QZVariant(3).toQZOutputPresetPtr());
    const QZVariant preset(builtIn);
    EXPECT_EQ(preset.toStdWString(), L"1080 24p (10 bits)");
    EXPECT_EQ(preset.toInt(), 1);
    EXPECT_EQ(preset, QZVariant(builtIn));

    boost::shared_ptr<QZOutputPreset> same;
    manager->CreatePreset(L"Same", same);
    boost::shared_ptr<QZOutputPreset> twin;
    manager->CreatePreset(L"Twin", twin);
    ASSERT_TRUE(same->IsEqual(twin));
    EXPECT_NE(QZVariant(same), QZVariant(twin));
    EXPECT_EQ(QZVariant(boost::shared_ptr<QZOutputPreset>()), QZVariant(boost::shared_ptr<QZOutputPreset>()));
}

} // namespace
} // namespace quaymark_test
