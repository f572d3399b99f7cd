/*
 * Splits a file name into pieces, one for each keyword, where a piece ends at the separator stored
 * under the same index. The keywords and separators are two parallel vectors, so the editing
 * methods change both together or refuse the call. Save and Load carry the name and both lists
 * through XML, and SaveXSD declares the matching schema. Extract indexes the separators by keyword
 * position without a check of its own, which makes equal lengths the rule the whole class rests
 * on.
 */
#include <quaymark/data_extractor.h>
#include <quaymark/name_helpers.h>
#include <quaymark/xsd_helpers.h>

#include "xml_support.h"
#include "xml_tags.h"

#include <utility>

namespace Quaymark {
namespace {

using Tovaline::QZDomElement;
using Tovaline::QZDomNode;
using Tovaline::QZDomNodeList;

// The getters return references, so the answer for an index out of range has to be an object that
// outlives the call.
const QZKeyword kNoKeyword;
const std::wstring kNoSeparator;

std::wstring SomethingWrongWith(const std::wstring& tag)
{
    return L"Something wrong with " + tag;
}

} // namespace

QZDataExtractor::QZDataExtractor() = default;
QZDataExtractor::QZDataExtractor(const QZDataExtractor& other) = default;
QZDataExtractor& QZDataExtractor::operator=(const QZDataExtractor& other) = default;
QZDataExtractor::~QZDataExtractor() = default;

// Refuses a keyword whose ID is already held by a KT_SIMPLE entry; held entries of other types do
// not block a repeat. The linear search also keeps the order of insertion, which is the order
// Extract assigns pieces in.
bool QZDataExtractor::AddParameter(const QZKeyword& keyword, const std::wstring& separator)
{
    for (const QZKeyword& held : m_keywords)
        if (held.GetType() == QZKeyword::KT_SIMPLE && held.GetID() == keyword.GetID())
            return false;
    m_keywords.push_back(keyword);
    m_separators.push_back(separator);
    return true;
}

bool QZDataExtractor::RemoveParameter(unsigned int index)
{
    if (index >= m_keywords.size())
        return false;
    m_keywords.erase(m_keywords.begin() + index);
    m_separators.erase(m_separators.begin() + index);
    return true;
}

// Moves each separator along with its keyword. Equal or out-of-range indexes change nothing and
// give false.
bool QZDataExtractor::Swap(unsigned int i, unsigned int j)
{
    if (i == j || i >= m_keywords.size() || j >= m_keywords.size())
        return false;
    std::swap(m_keywords[i], m_keywords[j]);
    std::swap(m_separators[i], m_separators[j]);
    return true;
}

const QZKeyword& QZDataExtractor::GetKeyword(unsigned int index) const
{
    return index < m_keywords.size() ? m_keywords[index] : kNoKeyword;
}

const std::wstring& QZDataExtractor::GetSeparator(unsigned int index) const
{
    return index < m_separators.size() ? m_separators[index] : kNoSeparator;
}

bool QZDataExtractor::SetSeparator(unsigned int index, const std::wstring& separator)
{
    if (index >= m_separators.size())
        return false;
    m_separators[index] = separator;
    return true;
}

int QZDataExtractor::GetParameters(std::vector<QZKeyword>& keywords, std::vector<std::wstring>& separators) const
{
    keywords = m_keywords;
    separators = m_separators;
    return GetCount();
}

// Lists of different lengths are refused before either member is touched. Repeated keywords are
// not looked for here, unlike in AddParameter.
bool QZDataExtractor::SetParameters(const std::vector<QZKeyword>& keywords, const std::vector<std::wstring>& separators)
{
    if (keywords.size() != separators.size())
        return false;
    m_keywords = keywords;
    m_separators = separators;
    return true;
}

// Order counts: the same pairs in another sequence split a name differently and compare unequal.
bool QZDataExtractor::operator==(const QZDataExtractor& other) const
{
    return m_name == other.m_name && m_keywords == other.m_keywords && m_separators == other.m_separators;
}

// Returns -1 without keywords, the index of the last piece filled when the name runs out, or the
// keyword count when text remains after the last separator. With three keywords and separators
// "_", "_" and ".", "A_B_C.dpx" gives A, B, C and returns 3, leaving "dpx" unassigned. "A_B" gives
// A, B and an empty third value and returns 1. The values always match the keywords in number, so
// a caller can index them even after a short name.
int QZDataExtractor::Extract(const std::wstring& fileName, std::vector<std::wstring>& values) const
{
    values.clear();
    const std::size_t count = m_keywords.size();
    if (count == 0)
        return -1;
    values.assign(count, std::wstring());
    std::wstring rest = fileName;
    for (std::size_t i = 0;; ++i) {
        const std::size_t found = rest.find(m_separators[i]);
        if (found == std::wstring::npos) {
            values[i] = rest;
            return static_cast<int>(i);
        }
        values[i] = rest.substr(0, found);
        // A separator that ends the name leaves nothing for the next keyword: "A_" fills the first
        // piece and returns 0, not 1. Two separators in a row, as in "A__B", do go on and give an
        // empty piece between them.
        if (found + 1 >= rest.size())
            return static_cast<int>(i);
        // Only the separator's first character is passed over; separators are single
        // characters in practice.
        rest.erase(0, found + 1);
        if (i + 1 == count)
            return static_cast<int>(count);
    }
}

bool QZDataExtractor::Save(const boost::shared_ptr<QZDomElement>& parent, std::wstring& error) const
{
    if (!HasDocument(parent))
        return false;
    // Without keywords the element could not be read back, and a project file
    // holding it could not be opened again.
    if (m_keywords.empty()) {
        error = L"DataExtractor " + m_name + L" has no keywords and can not be saved.";
        return false;
    }

    boost::shared_ptr<QZDomElement> extractor;
    boost::shared_ptr<QZDomElement> keywordList;
    boost::shared_ptr<QZDomElement> separatorList;
    if (!parent->AppendChildElement(tags::kDataExtractor, extractor) ||
        !extractor->AppendChildElement(tags::kVersion, tags::kVersionText) ||
        !extractor->AppendChildElement(tags::kName, m_name) ||
        !extractor->AppendChildElement(tags::kKeywordList, keywordList))
        return false;
    for (const QZKeyword& keyword : m_keywords)
        if (!keyword.Save(keywordList, error))
            return false;
    if (!extractor->AppendChildElement(tags::kSeparatorList, separatorList))
        return false;
    for (const std::wstring& separator : m_separators)
        if (!separatorList->AppendChildElement(tags::kSeparator, separator))
            return false;
    return true;
}

// Fails with a message when the tag, version or a list is not as expected. Both lists must be
// present and hold at least one entry, matching Save, which refuses an extractor without keywords.
bool QZDataExtractor::Load(const boost::shared_ptr<QZDomNode>& node, std::wstring& error)
{
    if (!node || node->NodeName() != tags::kDataExtractor) {
        error = L"Missing " + tags::kDataExtractor + L" tag";
        return false;
    }
    std::wstring version;
    if (!node->GetChildElementValue(tags::kVersion, version, error))
        return false;
    if (!IsSameMajorVersion(tags::kVersionText, version)) {
        error = L"Invalid " + tags::kVersion + L" found";
        return false;
    }

    // Read into a copy, so that a failure leaves this extractor as it was.
    QZDataExtractor loaded(*this);
    // A new extractor has an empty name, which is saved as an element without text.
    if (!ChildTextAllowEmpty(*node, tags::kName, loaded.m_name, error))
        return false;

    const boost::shared_ptr<QZDomElement> keywordList = node->FirstChildElement(tags::kKeywordList, error);
    if (!keywordList)
        return false;
    const boost::shared_ptr<QZDomNodeList> keywordNodes = keywordList->ChildNodes();
    if (!keywordNodes || keywordNodes->IsEmpty()) {
        error = SomethingWrongWith(tags::kKeywordList);
        return false;
    }
    // Counted apart from the child nodes, because null children are skipped and must not be
    // matched against separators.
    std::size_t keywordsRead = 0;
    for (unsigned int i = 0; i < keywordNodes->Count(); ++i) {
        const boost::shared_ptr<QZDomNode> child = keywordNodes->At(static_cast<int>(i));
        if (!child || child->IsNull())
            continue;
        QZKeyword keyword;
        if (!keyword.Load(child, error))
            return false;
        loaded.m_keywords.push_back(keyword);
        ++keywordsRead;
    }

    const boost::shared_ptr<QZDomElement> separatorList = node->FirstChildElement(tags::kSeparatorList, error);
    if (!separatorList)
        return false;
    const unsigned int separatorCount = separatorList->ChildCount();
    if (separatorCount == 0) {
        error = SomethingWrongWith(tags::kSeparatorList);
        return false;
    }
    for (unsigned int j = 0; j < separatorCount; ++j) {
        std::wstring separator;
        if (!separatorList->ChildValueAt(j, tags::kSeparator, separator)) {
            error = SomethingWrongWith(tags::kSeparatorList);
            return false;
        }
        loaded.m_separators.push_back(separator);
    }
    // Every keyword needs the separator that ends its piece.
    if (separatorCount != keywordsRead) {
        // Two separators read beside three keywords end the message with "2 separator(s) for 3
        // keyword(s)".
        error = SomethingWrongWith(tags::kSeparatorList) + L": " + std::to_wstring(separatorCount) +
                L" separator(s) for " + std::to_wstring(keywordsRead) + L" keyword(s)";
        return false;
    }

    *this = std::move(loaded);
    return true;
}

// Declares version, name, keyword list and separator list in the order Save writes them.
bool QZDataExtractor::SaveXSD(const boost::shared_ptr<QZDomElement>& parent, boost::shared_ptr<QZDomElement>& element,
                              Tovaline::QZXSDElementMap& map, std::wstring& error)
{
    if (!parent || parent->IsNull())
        return false;
    const boost::shared_ptr<QZDomElement> sequence = AppendListDeclaration(parent, tags::kDataExtractor, element);

    boost::shared_ptr<QZDomElement> reference;
    if (!AddXSDVersionElement(sequence, reference, map, error) || !AddXSDNameElement(sequence, reference, map, error))
        return false;

    boost::shared_ptr<QZDomElement> list;
    const boost::shared_ptr<QZDomElement> keywords = AppendListDeclaration(sequence, tags::kKeywordList, list);
    if (!QZKeyword::SaveXSD(keywords, reference, map, error))
        return false;
    // The limits go on the keyword declaration that reference holds now; the separator declaration
    // below reuses the variable. Zero makes the schema looser than Load, which rejects an empty
    // list.
    reference->SetMinOccurs(L"0");
    reference->SetMaxOccurs(L"unbounded");

    const boost::shared_ptr<QZDomElement> separators = AppendListDeclaration(sequence, tags::kSeparatorList, list);
    if (!AddXSDElement(tags::kSeparator, tags::kXsString, separators, reference, map, error))
        return false;
    reference->SetMinOccurs(L"0");
    reference->SetMaxOccurs(L"unbounded");
    return true;
}

} // namespace Quaymark
