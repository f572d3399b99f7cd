// Transcode items of a small clip, made through the load of a "Transcode" section
// as the project and batch readers make them, over the process-wide presets.
#pragma once

#include "output_preset_fixture.h"
#include "xml_file.h"

#include <quaymark/media_group.h>
#include <quaymark/transcode_item.h>

#include <regex>

namespace quaymark_test {

// The "Transcode" section of a clip of 24 frames starting at 01:00:00:00.
inline std::string TranscodeSection(const std::string& file, const std::string& extra = std::string())
{
    return "<Root><Transcode>"
           "<Version>1.0</Version>"
           "<ClipID>{0A0B0C0D-0001-0002-0304-050607080910}</ClipID>"
           "<TapeID>{1A0B0C0D-0001-0002-0304-050607080910}</TapeID>"
           "<FilmID>{2A0B0C0D-0001-0002-0304-050607080910}</FilmID>"
           "<File>" +
           file +
           "</File>"
           "<ClipName>A001C003</ClipName>"
           "<ProjectName>Feature</ProjectName>"
           "<TapeName>TAPE01</TapeName>"
           "<TC_Start>01:00:00:00</TC_Start>"
           "<DropFrame>false</DropFrame>"
           "<EdgeTC>02:00:00:00</EdgeTC>"
           "<FilmType>35.4</FilmType>"
           "<KN_Start>KJ234567-0100+05</KN_Start>"
           "<Frames>24</Frames>"
           "<Width>1920</Width>"
           "<Height>1080</Height>"
           "<PixelRatio>1.0000</PixelRatio>"
           "<UseFilmInfo>true</UseFilmInfo>"
           "<UseTapeInfo>true</UseTapeInfo>"
           "<AudioChannelCount>2</AudioChannelCount>"
           "<UseMXFAudio>true</UseMXFAudio>"
           "<UseWAVAudio>false</UseWAVAudio>"
           "<SrcBitsPerChannel>10</SrcBitsPerChannel>"
           "<OutputPreset>1080 24p (10 bits)</OutputPreset>"
           "<Eye></Eye><Scene>12</Scene><Comment>first take</Comment>" +
           extra + "</Transcode></Root>";
}

// Replaces the text of the first element named tag (or drops the element when
// text is null).
inline std::string WithElement(const std::string& xml, const std::string& tag, const char* text)
{
    const std::regex element("<" + tag + ">[^<]*</" + tag + ">");
    return std::regex_replace(xml, element, text ? "<" + tag + ">" + text + "</" + tag + ">" : std::string(),
                              std::regex_constants::format_first_only);
}

class TranscodeItemTest : public OutputPresetTest {
protected:
    void SetUp() override
    {
        OutputPresetTest::SetUp();
        Quaymark::CSourceFileInfo info;
        info.m_wsName = L"A001C003";
        info.m_nFrameCount = 24;
        info.m_nAudioChannels = 2;
        group.reset(new Quaymark::CMediaGroup(nullptr, L"/media/A001C003.qfk", info, Quaymark::GroupCriteria()));
        // A stream source counts the frames of its record.
        group->SetPropertyPermission(Quaymark::QZPropertyDictionary::wsIsSrcStream,
                                     Quaymark::QZProperty::PermissionReadWrite);
        ASSERT_TRUE(
            group->SetPropertyValue(Quaymark::QZPropertyDictionary::wsIsSrcStream, Quaymark::QZVariant(true), false));
    }

    // Loads an item of the clip from the text of a document.
    template <typename Item = Quaymark::CTranscodeItem>
    bool LoadItem(const std::string& xml, bool batch, boost::shared_ptr<Item>& item, std::wstring& error)
    {
        boost::shared_ptr<QZDomDocument> document;
        const boost::shared_ptr<QZDomElement> root = RootOf(xml, document);
        if (!root)
            return false;
        std::wstring ignored;
        item.reset(new Item(nullptr));
        if constexpr (std::is_same_v<Item, Quaymark::CTranscodeItem>)
            item.reset(new Item(group.get()));
        return item->Load(batch ? root : root->FirstChildElement(L"Transcode", ignored), batch, error);
    }

    boost::shared_ptr<Quaymark::CTranscodeItem> Loaded(const std::string& xml, bool batch = false)
    {
        boost::shared_ptr<Quaymark::CTranscodeItem> item;
        std::wstring error;
        EXPECT_TRUE(LoadItem(xml, batch, item, error)) << Narrow(error);
        return item;
    }

    // The item's section as the project file holds it.
    std::string Saved(Quaymark::CAbstractTranscodeItem& item, bool batch = false)
    {
        boost::shared_ptr<QZDomDocument> document;
        const boost::shared_ptr<QZDomElement> root = NewRoot(document);
        std::wstring error;
        EXPECT_TRUE(batch ? item.SaveToBatch(root, L"", error) : item.SaveToProject(root, error)) << Narrow(error);
        return SavedText(document);
    }

    boost::shared_ptr<Quaymark::CMediaGroup> group;
};

} // namespace quaymark_test
