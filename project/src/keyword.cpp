/*
 * Turns keyword ids and keyword types into fixed texts and back through pairs of tables matched by
 * position, and keeps a keyword in XML as a single element holding its name. Save finds the name
 * by using the id as an index, and Load searches the names for the id. The type is not written:
 * Load works it out again from the id, so a type given to the constructor does not survive a save
 * and load.
 */
#include <quaymark/keyword.h>
#include <quaymark/xsd_helpers.h>

#include "text_compare.h"
#include "xml_tags.h"

namespace Quaymark {
namespace {

// The lookups return references, so the answer for an id out of range has to be an object that
// outlives the call.
const std::wstring kNoName;

} // namespace

// Entry i here belongs to entry i of the names, and the names are also indexed by the id itself,
// so each id must equal its position: KW_SKIP stands at index 7, as does "{Skip}".
const QZKeyword::QZKeywordID QZKeyword::s_pKeyID[kKeywordCount] = {
    KW_EYE,       KW_KEY_NUMBER, KW_TIMECODE, KW_PROJECT, KW_SCENE, KW_TAPE_NAME,  KW_COMMENT,  KW_SKIP,
    KW_NEW_GROUP, KW_CHROMA,     KW_DEBAYER,  KW_OLPF,    KW_ISO,   KW_RESOLUTION, KW_RLX_FILE,
};

const std::wstring QZKeyword::s_wsKeywordName[kKeywordCount] = {
    L"Eye",         L"Key Number", L"Timecode", L"Project", L"Scene", L"Tape Name",  L"Comment", L"{Skip}",
    L"{New Group}", L"Chroma",     L"Debayer",  L"OLPF",    L"ISO",   L"Resolution", L"RLXFile",
};

const QZKeyword::QZKeywordType QZKeyword::s_eKeywordType[kKeywordTypeCount] = {KT_INVALID, KT_SIMPLE, KT_SPECIAL};

const std::wstring QZKeyword::s_wsKeywordType[kKeywordTypeCount] = {L"INVALID", L"Simple", L"Special"};

QZKeyword::QZKeyword() : m_id(KW_NONE), m_type(KT_INVALID)
{
}
QZKeyword::QZKeyword(QZKeywordID id, QZKeywordType type) : m_id(id), m_type(type)
{
}
QZKeyword::QZKeyword(const QZKeyword& other) = default;
QZKeyword& QZKeyword::operator=(const QZKeyword& other) = default;
QZKeyword::~QZKeyword() = default;

const std::wstring& QZKeyword::GetStringKeyword(QZKeywordID id)
{
    return id >= 0 && id < kKeywordCount ? s_wsKeywordName[id] : kNoName;
}

const std::wstring& QZKeyword::GetStringKeywordType(QZKeywordType type)
{
    return type >= 0 && type < kKeywordTypeCount ? s_wsKeywordType[type] : kNoName;
}

bool QZKeyword::ConvertStringToKeyword(const std::wstring& text, QZKeywordID& out)
{
    return FindByName(s_wsKeywordName, s_pKeyID, text, out);
}

bool QZKeyword::ConvertStringToKeywordType(const std::wstring& text, QZKeywordType& out)
{
    return FindByName(s_wsKeywordType, s_eKeywordType, text, out);
}

int QZKeyword::GetDefinedKeywords(std::vector<QZKeyword>& out)
{
    // Entries are added to what the vector already holds, and the result is its whole size: a
    // vector that came with 3 entries returns 11, not 8.
    for (QZKeywordID id : {KW_EYE, KW_KEY_NUMBER, KW_TIMECODE, KW_PROJECT, KW_SCENE, KW_TAPE_NAME, KW_COMMENT})
        out.emplace_back(id, KT_SIMPLE);
    out.emplace_back(KW_SKIP, KT_SPECIAL);
    return static_cast<int>(out.size());
}

bool QZKeyword::Save(const boost::shared_ptr<Tovaline::QZDomElement>& parent, std::wstring& error) const
{
    const std::wstring& name = GetStringKeyword(m_id);
    if (name.empty()) {
        // A keyword outside the table would be written as a name no reader accepts.
        error = L"Invalid " + tags::kKeywordName + L" (" + std::to_wstring(m_id) + L")";
        return false;
    }
    return parent && parent->AppendChildElement(tags::kKeyword, name);
}

bool QZKeyword::Load(const boost::shared_ptr<Tovaline::QZDomNode>& node, std::wstring& error)
{
    if (!node || node->NodeName() != tags::kKeyword) {
        error = L"Missing " + tags::kKeyword + L" tag";
        return false;
    }
    std::wstring text;
    QZKeywordID id = KW_NONE;
    // An element without text names no keyword either; saying so beats a silent failure.
    if (!node->Value(text) || !ConvertStringToKeyword(text, id)) {
        error = L"Invalid " + tags::kKeywordName + L" (" + text + L")";
        return false;
    }
    // Both members change only after the text has been recognised, so a failed load leaves the
    // keyword as it was.
    m_id = id;
    m_type = id == KW_SKIP || id == KW_NEW_GROUP ? KT_SPECIAL : KT_SIMPLE;
    return true;
}

bool QZKeyword::SaveXSD(const boost::shared_ptr<Tovaline::QZDomElement>& parent,
                        boost::shared_ptr<Tovaline::QZDomElement>& reference, Tovaline::QZXSDElementMap& map,
                        std::wstring& error)
{
    return AddXSDElement(tags::kKeyword, tags::kXsString, parent, reference, map, error);
}

} // namespace Quaymark
