#include <quaymark/burnin_group.h>
#include <quaymark/burnin_preset.h>

#include "text_compare.h"
#include "xml_support.h"
#include "xml_tags.h"

#include <quaymark/xsd_helpers.h>

#include <tovalinelib/dom.h>

#include <algorithm>

namespace Quaymark {

const std::wstring CBurnInGroup::s_wsHorizJustify[3] = {L"Left", L"Center", L"Right"};
const std::wstring CBurnInGroup::s_wsVertJustify[3] = {L"Top", L"Middle", L"Bottom"};
const BI_JUSTIFY_H CBurnInGroup::s_eHorizJustify[3] = {BI_JUSTIFY_LEFT, BI_JUSTIFY_CENTER, BI_JUSTIFY_RIGHT};
const BI_JUSTIFY_V CBurnInGroup::s_eVertJustify[3] = {BI_JUSTIFY_TOP, BI_JUSTIFY_MIDDLE, BI_JUSTIFY_BOTTOM};

CBurnInGroup::CBurnInGroup()
    : m_fontName(CBurnInPreset::k_wsDefaultFont), m_separator(CBurnInPreset::k_wsDefaultSeparator),
      m_fontHeight(CBurnInPreset::k_iDefaultHeight)
{
}

CBurnInGroup::CBurnInGroup(int percentX, int percentY, BI_JUSTIFY_H justifyH, BI_JUSTIFY_V justifyV,
                           std::list<QZKeyword> keywords, std::wstring& fontName, int& fontHeight,
                           std::wstring separator)
    : m_keywords(std::move(keywords)), m_fontName(fontName), m_separator(std::move(separator)), m_percentX(percentX),
      m_percentY(percentY), m_fontHeight(fontHeight), m_justifyH(justifyH), m_justifyV(justifyV)
{
}

CBurnInGroup::CBurnInGroup(const CBurnInGroup& other) = default;
CBurnInGroup& CBurnInGroup::operator=(const CBurnInGroup& other) = default;
CBurnInGroup::~CBurnInGroup() = default;

void CBurnInGroup::SetKeywordList(const std::list<QZKeyword>& keywords)
{
    if (&keywords != &m_keywords)
        m_keywords = keywords;
}

bool CBurnInGroup::FindKeyword(const QZKeyword::QZKeywordID& id) const
{
    return std::any_of(m_keywords.begin(), m_keywords.end(), [&](const QZKeyword& k) { return k.GetID() == id; });
}

const std::wstring& CBurnInGroup::GetStringHorizJustify(BI_JUSTIFY_H justify)
{
    return justify >= 0 && justify < 3 ? s_wsHorizJustify[justify] : s_wsHorizJustify[0];
}

const std::wstring& CBurnInGroup::GetStringVertJustify(BI_JUSTIFY_V justify)
{
    return justify >= 0 && justify < 3 ? s_wsVertJustify[justify] : s_wsVertJustify[0];
}

bool CBurnInGroup::ConvertStringToHorizJustify(const std::wstring& text, BI_JUSTIFY_H& justify)
{
    return FindByName(s_wsHorizJustify, s_eHorizJustify, text, justify);
}

bool CBurnInGroup::ConvertStringToVertJustify(const std::wstring& text, BI_JUSTIFY_V& justify)
{
    return FindByName(s_wsVertJustify, s_eVertJustify, text, justify);
}

// A group without keywords is written too: dropping it would lose the user's
// layout of a group whose keywords are still to be chosen.
bool CBurnInGroup::Save(boost::shared_ptr<Tovaline::QZDomElement> parent, std::wstring& error)
{
    if (!HasDocument(parent))
        return false;
    boost::shared_ptr<Tovaline::QZDomElement> group;
    boost::shared_ptr<Tovaline::QZDomElement> keywordList;
    if (!parent->AppendChildElement(tags::kBurnInGroup, group) || !group ||
        !group->AppendChildElement(tags::kPercentX, m_percentX) ||
        !group->AppendChildElement(tags::kPercentY, m_percentY) ||
        !group->AppendChildElement(tags::kHorizJustify, GetStringHorizJustify(m_justifyH)) ||
        !group->AppendChildElement(tags::kVertJustify, GetStringVertJustify(m_justifyV)) ||
        !group->AppendChildElement(tags::kFontName, m_fontName) ||
        !group->AppendChildElement(tags::kFontSize, m_fontHeight) ||
        !group->AppendChildElement(tags::kSeparator, m_separator) ||
        !group->AppendChildElement(tags::kKeywordList, keywordList))
        return false;
    for (const QZKeyword& keyword : m_keywords)
        if (!keyword.Save(keywordList, error))
            return false;
    return true;
}

bool CBurnInGroup::Load(boost::shared_ptr<Tovaline::QZDomNode> node, std::wstring& error)
{
    if (!node || node->NodeName() != tags::kBurnInGroup) {
        error = L"Invalid " + tags::kBurnInGroup + L" tag";
        return false;
    }
    if (!node->GetChildElementValue(tags::kPercentX, m_percentX, error) ||
        !node->GetChildElementValue(tags::kPercentY, m_percentY, error))
        return false;
    std::wstring text;
    if (!node->GetChildElementValue(tags::kHorizJustify, text, error))
        return false;
    if (!ConvertStringToHorizJustify(text, m_justifyH)) {
        error = L"Invalid " + tags::kHorizJustify + L" value";
        return false;
    }
    if (!node->GetChildElementValue(tags::kVertJustify, text, error))
        return false;
    if (!ConvertStringToVertJustify(text, m_justifyV)) {
        error = L"Invalid " + tags::kVertJustify + L" value";
        return false;
    }
    if (!ChildTextAllowEmpty(*node, tags::kFontName, m_fontName, error) ||
        !node->GetChildElementValue(tags::kFontSize, m_fontHeight, error) ||
        !ChildTextAllowEmpty(*node, tags::kSeparator, m_separator, error))
        return false;

    const boost::shared_ptr<Tovaline::QZDomElement> keywordList = node->FirstChildElement(tags::kKeywordList, error);
    if (!keywordList)
        return false;
    // An empty list is a group whose keywords are still to be chosen, as written.
    std::list<QZKeyword> keywords;
    const boost::shared_ptr<Tovaline::QZDomNodeList> children = keywordList->ChildNodes();
    for (unsigned int i = 0; children && i < children->Count(); ++i) {
        const boost::shared_ptr<Tovaline::QZDomNode> child = children->At(static_cast<int>(i));
        if (!child || child->IsNull())
            continue;
        QZKeyword keyword;
        if (!keyword.Load(child, error))
            return false;
        keywords.push_back(keyword);
    }
    m_keywords = std::move(keywords);
    return true;
}

bool CBurnInGroup::SaveXSD(boost::shared_ptr<Tovaline::QZDomElement>& parent,
                           boost::shared_ptr<Tovaline::QZDomElement>& element, Tovaline::QZXSDElementMap& map,
                           std::wstring& error)
{
    if (!parent)
        return false;
    const boost::shared_ptr<Tovaline::QZDomElement> sequence =
        AppendListDeclaration(parent, tags::kBurnInGroup, element);
    boost::shared_ptr<Tovaline::QZDomElement> reference;
    if (!AddXSDElement(tags::kPercentX, tags::kXsInt, sequence, reference, map, error) ||
        !AddXSDElement(tags::kPercentY, tags::kXsInt, sequence, reference, map, error) ||
        !AddXSDElement(tags::kHorizJustify, tags::kXsString, sequence, reference, map, error) ||
        !AddXSDElement(tags::kVertJustify, tags::kXsString, sequence, reference, map, error) ||
        !AddXSDElement(tags::kFontName, tags::kXsString, sequence, reference, map, error) ||
        !AddXSDElement(tags::kFontSize, tags::kXsInt, sequence, reference, map, error) ||
        !AddXSDElement(tags::kSeparator, tags::kXsString, sequence, reference, map, error))
        return false;
    boost::shared_ptr<Tovaline::QZDomElement> list;
    const boost::shared_ptr<Tovaline::QZDomElement> keywords =
        AppendListDeclaration(sequence, tags::kKeywordList, list);
    if (!QZKeyword::SaveXSD(keywords, reference, map, error))
        return false;
    reference->SetMinOccurs(L"0");
    reference->SetMaxOccurs(L"unbounded");
    return true;
}

} // namespace Quaymark
