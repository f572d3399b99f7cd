#include <pendra/html_reader.h>

#include <gtest/gtest.h>

namespace {

TEST(HtmlEntities, ResolvesNamesAndDecimalReferences)
{
    struct Case {
        const char16_t* text;
        std::u16string value; // empty: not recognised
    };
    const Case cases[] = {
        {u"&amp;", u"&"},
        {u"&lt;", u"<"},
        {u"&Ccedil;", u"\u00C7"},
        {u"&Auml;", u"\u00C4"},
        {u"&otilde;", u"\u00F5"},
        {u"&etilde;", u""}, // e has no tilde form
        {u"&AMP;", u""},    // names are case-sensitive
        {u"&nbsp;", u" "},
        {u"&#160;", u" "},
        {u"&reg;", u"\u00AE"},
        {u"&copy;", u"\u00A9"},
        {u"&#65;", u"A"},
        {u"&#+65;", u"A"},
        {u"&#x41;", u""},
        {u"&#0;", u""},
        {u"&#;", u""},
        {u"&#-5;", u""},
        {u"&;", u""},
        {u"&copy ", u""},
        {u"&co py;", u""},
        // The codes 128 to 159 are read as Windows-1252.
        {u"&#147;", u"\u201C"},
        {u"&#148;", u"\u201D"},
        {u"&#146;", u"\u2019"},
        {u"&#155;", u"\u203A"},
        {u"&#156;", u"\u0153"},
        {u"&#128;", u"\u20AC"},
        {u"&#129;", u"\u0081"},
        {u"&#233;", u"\u00E9"},
        {u"&#8364;", u"\u20AC"},
        {u"&#70000;", u"\U00011170"},
        {u"&#128512;", u"\U0001F600"},
        {u"&#1114111;", u"\U0010FFFF"},
        {u"&#1114112;", u"\uFFFD"},
        {u"&#55296;", u"\uFFFD"}, // a lone surrogate
        {u"&#99999999999999999999;", u"\uFFFD"},
    };
    for (const auto& c : cases) {
        const std::u16string text(c.text);
        SCOPED_TRACE(std::string(text.begin(), text.end()));
        const CTHTMLReader::CSpecialCharacter reference(text);
        EXPECT_EQ(reference.IsRecognized(), !c.value.empty());
        std::u16string result;
        reference.GetResult(result);
        EXPECT_EQ(result, c.value.empty() ? text : c.value);
        EXPECT_EQ(reference.GetText(), text);
    }
}

TEST(HtmlEntities, TableHoldsTheAccentedLetters)
{
    const auto& table = CTHTMLReader::CSpecialCharacter::s_oHardCoded;
    int found = 0;
    for (const char16_t* letter : {u"a", u"A", u"e", u"E", u"i", u"I", u"o", u"O", u"u", u"U"})
        for (const char16_t* suffix : {u"grave", u"acute", u"uml", u"circ", u"tilde"})
            found += table.Get(std::u16string(letter) + suffix).size() == 1 ? 1 : 0;
    EXPECT_EQ(found, 44);
    EXPECT_TRUE(table.Get(u"missing").empty());
}

} // namespace
