#include <quaymark/burnin_preset.h>
#include <quaymark/burnin_text_thread.h>
#include <quaymark/failure_report.h>

#include <quaymark/name_helpers.h>
#include <quaymark/property_set.h>

#include "properties/property_text.h"
#include "xml_support.h"
#include "xml_tags.h"

#include <quaymark/xsd_helpers.h>

#include <kestral/pixel_format_ids.h>
#include <oskel/operations.h>
#include <pendra/image_dc.h>
#include <platform/address_space.h>
#include <platform/debug_output.h>
#include <platform/text.h>
#include <tolm/tolm.h>
#include <tovalinelib/dom.h>

#include <QGuiApplication>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace Quaymark {

namespace {

// What a run's text thread is given beside its measuring surface before the
// faces load: its stack, the font files, fontconfig's patterns and Qt's engines
// and glyphs, which take a few megabytes.
constexpr std::uint64_t kRoomToLoadFaces = 24ull << 20;

const std::wstring kEmptyPresetName = L"<EMPTY>";

struct Placeholder {
    QZKeyword::QZKeywordID id;
    const wchar_t* text;
};

const Placeholder kPlaceholders[] = {
    {QZKeyword::KW_EYE, L"**EyeN/A**"},
    {QZKeyword::KW_KEY_NUMBER, L"**KeyNumberN/A**"},
    {QZKeyword::KW_TIMECODE, L"**TimeCodeN/A**"},
    {QZKeyword::KW_PROJECT, L"**ProjectNameN/A**"},
    {QZKeyword::KW_SCENE, L"**SceneN/A**"},
    {QZKeyword::KW_TAPE_NAME, L"**TapeNameN/A**"},
    {QZKeyword::KW_COMMENT, L"**CommentN/A**"},
    {QZKeyword::KW_CHROMA, L"**ChromaN/A**"},
    {QZKeyword::KW_DEBAYER, L"**DebayerN/A**"},
    {QZKeyword::KW_OLPF, L"**OLPFCompensationN/A**"},
    {QZKeyword::KW_ISO, L"**ISON/A**"},
    {QZKeyword::KW_RESOLUTION, L"**ResolutionN/A**"},
    {QZKeyword::KW_RLX_FILE, L"**ParserSettingsFileN/A**"},
};

void StoreProperty(const QZPropertySet& properties, const std::wstring& name, QZKeyword::QZKeywordID id,
                   CBurnInPreset::KeywordValues& values)
{
    std::wstring text;
    if (properties.GetPropertyValueAs(name, text) && !text.empty())
        values[id] = text;
}

// The text of a fixed buffer, which may lack its terminator.
std::wstring BufferText(const wchar_t (&buffer)[260])
{
    return std::wstring(buffer, std::find(buffer, buffer + 260, L'\0'));
}

// A frame that goes out without its burn-in would pass for a good one; the
// report names the preset, the frame and the step that stopped the drawing.
bool DrawFailed(const std::wstring& preset, unsigned int frameOffset, const char* why, HRESULT hr)
{
    // The system's words for the cause, where it has them: memory that ran out is named as such.
    const std::string words = FailureWords(hr);
    ReportFailure("Burning in \"" + platform::ToUtf8(preset) + "\" on frame " + std::to_string(frameOffset) +
                  " failed: " + why + (words.empty() ? "" : ": " + words) + " (" + FailureCode(hr) + ").");
    return false;
}

// A group's text of a frame and the rectangle of the frame it covers.
struct GroupText {
    platform::ComPtr<IKQImage> image;
    RECT rect{};
};

// The texts of the groups with keywords, in their order; at the first that
// cannot be made, its code with the words of the step in `failure`, the texts
// before it kept. A group whose values give no text has nothing to show; the
// groups after it still carry their information.
HRESULT MakeGroupTexts(const std::list<boost::shared_ptr<CBurnInGroup>>& groups, unsigned int frameOffset,
                       CKQImageDC& measuring, CBurnInPreset::KeywordValues& values, int luminance,
                       std::vector<GroupText>& texts, const char*& failure)
{
    for (const auto& group : groups) {
        if (group->GetKeywordList().empty())
            continue;
        GroupText made;
        const long hr = group->CreateTextImg(frameOffset, measuring, values, luminance, made.image.put(), made.rect);
        if (hr == E_FAIL && !made.image)
            continue;
        if (FAILED(hr) || !made.image) {
            failure = "the text image of a group could not be made";
            return FAILED(hr) ? hr : E_FAIL;
        }
        texts.push_back(std::move(made));
    }
    return S_OK;
}

GUID FreshGuid()
{
    GUID guid{};
    CoCreateGuid(&guid);
    return guid;
}

} // namespace

template <class Group> void CBurnInPreset::DuplicateGroupsOf(const std::list<boost::shared_ptr<Group>>& groups)
{
    for (const auto& g : groups) {
        boost::shared_ptr<QZBurnInGroup> added;
        CreateGroup(g->GetPercentX(), g->GetPercentY(), g->GetJustifyH(), g->GetJustifyV(), g->GetKeywordList(),
                    g->GetFontName(), g->GetFontHeight(), g->GetSeparator(), added, -1);
    }
}

const std::wstring CBurnInPreset::k_wsDefaultFont = L"Courier New";
const std::wstring CBurnInPreset::k_wsDefaultSeparator = L"-";
const int CBurnInPreset::k_iDefaultHeight = 58;
const int CBurnInPreset::k_iDefaultLuminance = 100;

CBurnInPreset::CBurnInPreset() : m_guid(FreshGuid()), m_name(kEmptyPresetName), m_luminance(k_iDefaultLuminance)
{
    boost::shared_ptr<QZBurnInGroup> group;
    CreateDefaultGroup(group, -1);
}

CBurnInPreset::CBurnInPreset(const GUID& guid, const std::wstring& name)
    : m_guid(guid), m_name(name), m_luminance(k_iDefaultLuminance)
{
}

CBurnInPreset::CBurnInPreset(const CBurnInPreset& other)
    : m_guid(other.m_guid), m_name(other.m_name), m_isDefault(other.m_isDefault), m_luminance(other.m_luminance)
{
    DuplicateGroupsOf(other.m_groups);
}

CBurnInPreset::CBurnInPreset(const boost::shared_ptr<QZBurnInPreset>& other)
    : m_guid(FreshGuid()), m_luminance(k_iDefaultLuminance)
{
    if (!other)
        return;
    m_name = other->GetName();
    m_luminance = other->GetLuminance();
    std::list<boost::shared_ptr<QZBurnInGroup>> groups;
    other->GetGroups(groups);
    DuplicateGroupsOf(groups);
}

CBurnInPreset& CBurnInPreset::operator=(const CBurnInPreset& other) = default;
CBurnInPreset::~CBurnInPreset() = default;

bool CBurnInPreset::CreateDefaultGroup(boost::shared_ptr<QZBurnInGroup>& group, int position)
{
    return CreateGroup(50, 100, BI_JUSTIFY_CENTER, BI_JUSTIFY_BOTTOM, {}, k_wsDefaultFont, k_iDefaultHeight,
                       k_wsDefaultSeparator, group, position);
}

bool CBurnInPreset::CreateGroup(int percentX, int percentY, BI_JUSTIFY_H justifyH, BI_JUSTIFY_V justifyV,
                                const std::list<QZKeyword>& keywords, std::wstring fontName, int fontHeight,
                                std::wstring separator, boost::shared_ptr<QZBurnInGroup>& group, int position)
{
    const std::size_t before = m_groups.size();
    auto created = boost::shared_ptr<CBurnInGroup>(
        new CBurnInGroup(percentX, percentY, justifyH, justifyV, keywords, fontName, fontHeight, separator));
    if (position >= 0 && static_cast<std::size_t>(position) < m_groups.size())
        m_groups.insert(std::next(m_groups.begin(), position), created);
    else
        m_groups.push_back(created);
    group = created;
    return m_groups.size() > before;
}

bool CBurnInPreset::GetGroups(std::list<boost::shared_ptr<QZBurnInGroup>>& groups) const
{
    groups.clear();
    for (const auto& g : m_groups)
        groups.push_back(g);
    return true;
}

bool CBurnInPreset::DeleteGroup(boost::shared_ptr<QZBurnInGroup> group)
{
    const auto same = [&](const boost::shared_ptr<CBurnInGroup>& g) {
        return static_cast<QZBurnInGroup*>(g.get()) == group.get();
    };
    if (!group || std::none_of(m_groups.begin(), m_groups.end(), same))
        return false;
    m_groups.remove_if(same);
    return true;
}

boost::shared_ptr<QZBurnInPreset> CBurnInPreset::Clone() const
{
    return boost::shared_ptr<QZBurnInPreset>(new CBurnInPreset(*this));
}

void CBurnInPreset::CopyInfo(const boost::shared_ptr<QZBurnInPreset>& other)
{
    auto* concrete = dynamic_cast<CBurnInPreset*>(other.get());
    if (!concrete || concrete == this)
        return;
    m_groups = concrete->m_groups;
}

void CBurnInPreset::GenerateNewGUID()
{
    m_guid = FreshGuid();
}

bool CBurnInPreset::SetGroups(const std::list<boost::shared_ptr<CBurnInGroup>>& groups)
{
    m_groups = groups;
    return true;
}

long CBurnInPreset::FillKeywordMap(unsigned int frameOffset, const QZPropertySet& properties,
                                   const tagPreviewInfo& preview, KeywordValues& values) const
{
    for (const Placeholder& p : kPlaceholders)
        values[p.id] = p.text;
    StoreProperty(properties, QZPropertyDictionary::wsEye, QZKeyword::KW_EYE, values);
    StoreProperty(properties, QZPropertyDictionary::wsProject, QZKeyword::KW_PROJECT, values);
    StoreProperty(properties, QZPropertyDictionary::wsScene, QZKeyword::KW_SCENE, values);
    const std::wstring tape = BufferText(preview.tapeName);
    if (!tape.empty())
        values[QZKeyword::KW_TAPE_NAME] = tape;
    StoreProperty(properties, QZPropertyDictionary::wsComment, QZKeyword::KW_COMMENT, values);
    values[QZKeyword::KW_SKIP] = L"\r\n";

    // The start as the row shows it, at its preset's rate, as the output counts it.
    tagKQTIME start{};
    if (properties.GetPropertyValueAs(QZPropertyDictionary::wsTCStart, start)) {
        CKQTime time(StartAtPresetRate(properties));
        if (!time.IsUndefined()) {
            const double rate = time.GetTicksPerSecond();
            if (rate > 0)
                time.SetSeconds(time.GetSeconds() + frameOffset / rate);
            wchar_t buffer[260] = {};
            time.GetString(buffer, 260, time.GetFormat(), rate);
            values[QZKeyword::KW_TIMECODE] = buffer;
        }
    }

    if (preview.hasKeyNumber) {
        HJ::EdgeCode code(preview.knStart);
        code += static_cast<LONGLONG>(frameOffset);
        wchar_t buffer[40] = {};
        const HRESULT hr = code.GetString(40, buffer, true, true);
        if (FAILED(hr))
            return hr;
        values[QZKeyword::KW_KEY_NUMBER] = buffer;
    }

    StoreProperty(properties, QZPropertyDictionary::wsChroma, QZKeyword::KW_CHROMA, values);
    StoreProperty(properties, QZPropertyDictionary::wsDebayer, QZKeyword::KW_DEBAYER, values);
    StoreProperty(properties, QZPropertyDictionary::wsOLPF, QZKeyword::KW_OLPF, values);
    StoreProperty(properties, QZPropertyDictionary::wsISO, QZKeyword::KW_ISO, values);
    StoreProperty(properties, QZPropertyDictionary::wsRedResolution, QZKeyword::KW_RESOLUTION, values);
    StoreProperty(properties, QZPropertyDictionary::wsParserSettingsFile, QZKeyword::KW_RLX_FILE, values);
    return 0;
}

bool CBurnInPreset::Draw(unsigned int frameOffset, IKQImage** image, const QZPropertySet& properties,
                         const tagPreviewInfo& preview, CBurnInTextThread* text)
{
    if (m_groups.empty())
        return true;
    if (!image || !*image)
        return DrawFailed(m_name, frameOffset, "there is no frame to draw on", E_POINTER);
    // Text is drawn with the GUI library's fonts, which exist only beside a GUI
    // application object; without one the drawing fails instead of aborting
    // inside the font code.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return DrawFailed(m_name, frameOffset, "text cannot be drawn without a GUI application object", E_FAIL);
    IKQImage* output = *image;
    GUID format{};
    if (const HRESULT hr = output->GetFormat(&format); FAILED(hr))
        return DrawFailed(m_name, frameOffset, "the frame has no pixel format", hr);
    LONG width = 0;
    LONG height = 0;
    if (const HRESULT hr = output->GetSize(&width, &height); FAILED(hr) || width <= 0 || height <= 0)
        return DrawFailed(m_name, frameOffset, "the frame has no pixels", FAILED(hr) ? hr : E_INVALIDARG);

    KeywordValues values;
    FillKeywordMap(frameOffset, properties, preview, values);

    // The groups' texts are made first, on the text's thread, then pasted here in
    // their order: a text that could not be made leaves those before it pasted.
    std::vector<GroupText> texts;
    const char* failure = nullptr;
    CBurnInTextThread here;
    CBurnInTextThread& on = text ? *text : here;
    HRESULT failureCode = on.Run([&]() -> HRESULT {
        // A context of the frame's size measures the text; one of a size that
        // was had that has no surface is memory that ran out, and text measured
        // without one would be none, leaving the frame without its burn-in.
        CKQImageDC* measuring = on.Measuring(SIZE{width, height});
        if (!measuring) {
            failure = "the frame could not be measured for drawing";
            return E_OUTOFMEMORY;
        }
        return MakeGroupTexts(m_groups, frameOffset, *measuring, values, m_luminance, texts, failure);
    });
    // Memory that ran out inside the font code.
    if (FAILED(failureCode) && !failure)
        failure = "the text could not be made";

    for (const GroupText& made : texts) {
        platform::ComPtr<IKQImage> converted;
        if (const HRESULT hr =
                qbILConvertImageMT(made.image.get(), IID_IKQImage, converted.put_void(), format, qbILGetAllFlags(), 15);
            FAILED(hr) || !converted) {
            failure = "the text image could not be converted to the frame's pixel format";
            failureCode = FAILED(hr) ? hr : E_FAIL;
            break;
        }
        qbILCopyOverImg paste;
        paste.SetInputA(output);
        paste.SetInputB(converted.get());
        paste.SetOutput(output);
        paste.SetDominantInput(output);
        paste.SetProcessingMode(15);
        paste.SetInputBOffset(qbILVector2l{made.rect.left, height - made.rect.bottom});
        if (paste.Execute() != 1) {
            failure = "the text image could not be pasted onto the frame";
            failureCode = E_FAIL;
            break;
        }
    }
    if (failure)
        return DrawFailed(m_name, frameOffset, failure, failureCode);
    return true;
}

HRESULT CBurnInPreset::PrepareText(CBurnInTextThread& text, const QZPropertySet& properties,
                                   const tagPreviewInfo& preview)
{
    // Without a GUI application object each frame's drawing fails in its words.
    if (m_groups.empty() || !qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return S_OK;
    const LONG width = preview.outputWidth;
    const LONG height = preview.outputHeight;
    if (width <= 0 || height <= 0)
        return E_INVALIDARG;
    // The thread's stack and its measuring surface, and the room fontconfig, the
    // font files and Qt's glyphs take while the faces load, which is well under it.
    const std::uint64_t room =
        kRoomToLoadFaces + static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 4;
    if (platform::AddressSpaceLeft() < room)
        return E_OUTOFMEMORY;
    if (const HRESULT started = text.Start(); FAILED(started))
        return started;
    KeywordValues values;
    FillKeywordMap(0, properties, preview, values);
    return text.Run([&]() -> HRESULT {
        CKQImageDC* measuring = text.Measuring(SIZE{width, height});
        if (!measuring)
            return E_OUTOFMEMORY;
        // A face that measures nothing is no text of a frame either.
        for (const auto& group : m_groups)
            if (!group->GetKeywordList().empty() && group->LoadFace(*measuring) == E_OUTOFMEMORY)
                return E_OUTOFMEMORY;
        // The first frame's text loads the faces its characters fall back to; a
        // text that cannot be made fails that frame's drawing, in its words.
        std::vector<GroupText> first;
        const char* failure = nullptr;
        MakeGroupTexts(m_groups, 0, *measuring, values, m_luminance, first, failure);
        return S_OK;
    });
}

// A preset without groups is written too, so that a preset the user is still
// building survives a save.
bool CBurnInPreset::Save(boost::shared_ptr<Tovaline::QZDomElement> parent, std::wstring& error)
{
    if (!HasDocument(parent))
        return false;
    boost::shared_ptr<Tovaline::QZDomElement> preset;
    boost::shared_ptr<Tovaline::QZDomElement> list;
    if (!parent->AppendChildElement(tags::kBurnInPreset, preset) || !preset ||
        !preset->AppendChildElement(tags::kVersion, tags::kBurnInVersionText) ||
        !preset->AppendChildElement(tags::kBurnIn, m_name) ||
        !preset->AppendChildElement(tags::kBurnInLuminance, m_luminance) ||
        !preset->AppendChildElement(tags::kBurnInGroupList, list))
        return false;
    for (const auto& group : m_groups)
        if (!group->Save(list, error))
            return false;
    return true;
}

bool CBurnInPreset::Load(boost::shared_ptr<Tovaline::QZDomNode> node, std::wstring& error)
{
    if (!node)
        return false;
    boost::shared_ptr<Tovaline::QZDomNode> preset = node;
    if (node->NodeName() != tags::kBurnInPreset) {
        preset = node->FirstChildElement(tags::kBurnInPreset, error);
        if (!preset)
            return false;
    }
    std::wstring version;
    if (!preset->GetChildElementValue(tags::kVersion, version, error))
        return false;
    if (!IsSameMajorVersion(tags::kBurnInVersionText, version)) {
        error = L"Invalid " + tags::kVersion + L" found";
        return false;
    }
    if (!ChildTextAllowEmpty(*preset, tags::kBurnIn, m_name, error) ||
        !preset->GetChildElementValue(tags::kBurnInLuminance, m_luminance, error))
        return false;
    const boost::shared_ptr<Tovaline::QZDomElement> list = preset->FirstChildElement(tags::kBurnInGroupList, error);
    if (!list)
        return false;
    std::list<boost::shared_ptr<CBurnInGroup>> groups;
    const boost::shared_ptr<Tovaline::QZDomNodeList> children = list->ChildNodes();
    for (unsigned int i = 0; children && i < children->Count(); ++i) {
        auto group = boost::shared_ptr<CBurnInGroup>(new CBurnInGroup());
        if (!group->Load(children->At(static_cast<int>(i)), error))
            return false;
        groups.push_back(group);
    }
    m_groups = std::move(groups);
    return true;
}

bool CBurnInPreset::SaveXSD(boost::shared_ptr<Tovaline::QZDomElement>& parent,
                            boost::shared_ptr<Tovaline::QZDomElement>& element, Tovaline::QZXSDElementMap& map,
                            std::wstring& error)
{
    if (!parent)
        return false;
    const boost::shared_ptr<Tovaline::QZDomElement> sequence =
        AppendListDeclaration(parent, tags::kBurnInPreset, element);
    boost::shared_ptr<Tovaline::QZDomElement> reference;
    if (!AddXSDVersionElement(sequence, reference, map, error) ||
        !AddXSDElement(tags::kBurnIn, tags::kXsString, sequence, reference, map, error) ||
        !AddXSDElement(tags::kBurnInLuminance, tags::kXsInt, sequence, reference, map, error))
        return false;
    boost::shared_ptr<Tovaline::QZDomElement> list;
    boost::shared_ptr<Tovaline::QZDomElement> groups = AppendListDeclaration(sequence, tags::kBurnInGroupList, list);
    boost::shared_ptr<Tovaline::QZDomElement> group;
    if (!CBurnInGroup::SaveXSD(groups, group, map, error))
        return false;
    // Presets whose groups are still to be made are written with an empty list.
    group->SetMinOccurs(L"0");
    group->SetMaxOccurs(L"unbounded");
    return true;
}

} // namespace Quaymark
