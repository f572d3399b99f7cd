/*
 * Holds the choices for a scan and carries them to and from an XML element, with a schema to
 * match. Save, Load and SaveXSD share the tag constants and the kCriterionTags table, so each
 * grouping kind is written, read and described by the same row. Grouping is a list of positions,
 * each with a kind and a used flag, which callers walk with GetFirstValidCriteria and then
 * GetNextCriteria. Load works on a copy and assigns it at the end, while Save appends straight to
 * the parent.
 */
#include <quaymark/scan_options.h>
#include <quaymark/library.h>
#include <quaymark/xsd_helpers.h>

#include "xml_support.h"
#include "xml_tags.h"

#include <utility>

namespace Quaymark {
namespace {

using Tovaline::QZDomElement;
using Tovaline::QZDomNode;
using Tovaline::QZDomNodeList;

constexpr int kMergeRuleCount = 3;

// The grouping kinds in the order the file lists them, with their tags.
struct CriterionTag {
    E_SOURCE_TYPE kind;
    const std::wstring& tag;
};
// The tags are references because the strings are defined further down and are built after this
// table; copies would be taken from strings not yet constructed. The row order also fixes the
// order of the elements in Save and SaveXSD.
const CriterionTag kCriterionTags[] = {
    {FILM_SRC, ScanOptions::k_wsScanGCKNTag},
    {TAPE_SRC, ScanOptions::k_wsScanGCTCTag},
    {FILE_SRC, ScanOptions::k_wsScanGCFileTag},
};

// Shifts a to z by their distance from the start of the alphabet, so "mov" becomes "MOV". Other
// characters, accented letters among them, stay as they are whatever the locale.
void RaiseAsciiLetters(std::wstring& text)
{
    for (wchar_t& c : text)
        if (c >= L'a' && c <= L'z')
            c = static_cast<wchar_t>(c - L'a' + L'A');
}

boost::shared_ptr<QZDomElement> AppendNamedElement(const boost::shared_ptr<QZDomElement>& parent,
                                                   const std::wstring& name)
{
    boost::shared_ptr<QZDomElement> element = parent->AppendXSDElement();
    element->SetName(name);
    return element;
}

// <xs:element name="name"><xs:complexType><xs:sequence/>, returning the sequence.
boost::shared_ptr<QZDomElement> AppendSequenceElement(const boost::shared_ptr<QZDomElement>& parent,
                                                      const std::wstring& name,
                                                      boost::shared_ptr<QZDomElement>& element)
{
    element = AppendNamedElement(parent, name);
    return element->AppendXSDComplexType()->AppendXSDSequence();
}

} // namespace

// These names are the file format: Save writes them and Load finds elements by them, so a changed
// spelling no longer matches files already written.
const std::wstring ScanOptions::k_wsScanOptionsTag = L"Options";
const std::wstring ScanOptions::k_wsScanFileTypeList = L"File_Type_List";
const std::wstring ScanOptions::k_wsScanFileType = L"File_Type";
const std::wstring ScanOptions::k_wsScanRecursiveTag = L"Recursive";
const std::wstring ScanOptions::k_wsScanMergeTag = L"Merge_Option";
// The index is the merge rule itself: rule 1 is saved as "Across", and that text loads as 1.
// Moving a name changes the rule that existing files load, and the length must equal
// kMergeRuleCount.
const std::wstring ScanOptions::k_wsScanMergeOptions[3] = {L"No Merge", L"Across", L"All"};
const std::wstring ScanOptions::k_wsScanGroupingCriteriaTag = L"Grouping_Criteria";
const std::wstring ScanOptions::k_wsScanGCKNTag = L"KN";
const std::wstring ScanOptions::k_wsScanGCTCTag = L"TC";
const std::wstring ScanOptions::k_wsScanGCFileTag = L"File";
const std::wstring ScanOptions::k_wsScanOrder = L"Order";
const std::wstring ScanOptions::k_wsScanUsed = L"Used";
const std::wstring ScanOptions::k_wsScanTrue = L"true";
const std::wstring ScanOptions::k_wsScanFalse = L"false";

// Grouping criteria.

GroupCriteria::GroupCriteria() : m_order{FILM_SRC, TAPE_SRC, FILE_SRC}, m_used{false, false, true}
{
}
GroupCriteria::GroupCriteria(const GroupCriteria& other) = default;
GroupCriteria& GroupCriteria::operator=(const GroupCriteria& other) = default;

// Combines the kinds with a bitwise or, so it relies on each being a separate bit; a missing kind
// leaves a gap in the result. The file kind must also be switched on. The starting state, with
// film and tape off and file on, passes.
bool GroupCriteria::IsValid() const
{
    int kinds = 0;
    bool fileUsed = false;
    for (unsigned int p = 0; p < kPositions; ++p) {
        kinds |= m_order[p];
        if (m_order[p] == FILE_SRC && m_used[p])
            fileUsed = true;
    }
    return kinds == (TAPE_SRC | FILM_SRC | FILE_SRC) && fileUsed;
}

// Falls back to the file kind when no position is used, so kind is set and the result is true
// either way.
bool GroupCriteria::GetFirstValidCriteria(E_SOURCE_TYPE& kind) const
{
    for (unsigned int p = 0; p < kPositions; ++p) {
        if (m_used[p]) {
            kind = m_order[p];
            return true;
        }
    }
    kind = FILE_SRC;
    return true;
}

// Finds the position of kind, then the next used one after it. From the starting state, FILM_SRC
// gives FILE_SRC, since the tape position between them is off. At the end of the list, or for a
// kind that no position holds, next becomes UNKNOWN_SRC and the result is false.
bool GroupCriteria::GetNextCriteria(E_SOURCE_TYPE kind, E_SOURCE_TYPE& next) const
{
    unsigned int p = 0;
    while (p < kPositions && m_order[p] != kind)
        ++p;
    for (unsigned int q = p + 1; q < kPositions; ++q) {
        if (m_used[q]) {
            next = m_order[q];
            return true;
        }
    }
    next = UNKNOWN_SRC;
    return false;
}

bool GroupCriteria::GetCriteria(unsigned int position, E_SOURCE_TYPE& kind, bool& used) const
{
    if (position >= kPositions)
        return false;
    kind = m_order[position];
    used = m_used[position];
    return true;
}

// Refuses to switch the file kind off, since IsValid requires it on. Positions are not compared
// with each other, so a kind can be held twice partway through a reordering; IsValid tells when
// all three are present again.
bool GroupCriteria::SetCriteria(unsigned int position, E_SOURCE_TYPE kind, bool used)
{
    if (position >= kPositions || (kind == FILE_SRC && !used))
        return false;
    m_order[position] = kind;
    m_used[position] = used;
    return true;
}

// Scan options.

ScanOptions::ScanOptions() : recurse(true), mergeRule(MERGE_ALL)
{
    // The result is not needed: a failed query of the parsers leaves the list untouched, which
    // here means empty.
    GetFileExtensions(fileTypes);
}
ScanOptions::ScanOptions(const ScanOptions& other) = default;
ScanOptions& ScanOptions::operator=(const ScanOptions& other) = default;
ScanOptions::~ScanOptions() = default;

bool ScanOptions::Save(const boost::shared_ptr<QZDomElement>& parent, std::wstring& error) const
{
    if (!HasDocument(parent))
        return false;
    // The merge rule is written by name; a value outside the names has none.
    if (mergeRule < 0 || mergeRule >= kMergeRuleCount) {
        error = L"Invalid merge option";
        return false;
    }

    boost::shared_ptr<QZDomElement> options;
    boost::shared_ptr<QZDomElement> typeList;
    if (!parent->AppendChildElement(k_wsScanOptionsTag, options) ||
        !options->AppendChildElement(k_wsScanFileTypeList, typeList))
        return false;
    for (const std::wstring& type : fileTypes)
        if (!typeList->AppendChildElement(k_wsScanFileType, type))
            return false;
    boost::shared_ptr<QZDomElement> grouping;
    if (!options->AppendChildElement(k_wsScanRecursiveTag, recurse) ||
        !options->AppendChildElement(k_wsScanMergeTag, k_wsScanMergeOptions[mergeRule]) ||
        !options->AppendChildElement(k_wsScanGroupingCriteriaTag, grouping))
        return false;

    for (const CriterionTag& criterion : kCriterionTags) {
        // A kind that no position holds is written at position -1, which a load refuses
        // to store, so the position keeps its value.
        int order = -1;
        bool used = false;
        // The first position that holds the kind wins. With the starting criteria KN is written as
        // order 0 and not used, TC as 1 and not used, File as 2 and used.
        for (unsigned int p = 0; p < GroupCriteria::kPositions; ++p) {
            E_SOURCE_TYPE kind = UNKNOWN_SRC;
            bool positionUsed = false;
            criteria.GetCriteria(p, kind, positionUsed);
            if (kind == criterion.kind) {
                order = static_cast<int>(p);
                used = positionUsed;
                break;
            }
        }
        boost::shared_ptr<QZDomElement> element;
        if (!grouping->AppendChildElement(criterion.tag, element) ||
            !element->AppendChildElement(k_wsScanOrder, order) || !element->AppendChildElement(k_wsScanUsed, used))
            return false;
    }
    return true;
}

bool ScanOptions::Load(const boost::shared_ptr<QZDomElement>& element, std::wstring& error)
{
    if (!element) {
        error = L"Missing <" + k_wsScanOptionsTag + L"> tag";
        return false;
    }
    const boost::shared_ptr<QZDomElement> options = element->FirstChildElement(k_wsScanOptionsTag, error);
    if (!options)
        return false;

    // Read into a copy, so that a failure leaves these options as they were.
    ScanOptions loaded(*this);
    // A missing list is allowed and keeps the current file types, so any message about it goes
    // here and not to the caller. A list that is present replaces them, even when it has no
    // entries.
    std::wstring absent;
    if (const boost::shared_ptr<QZDomElement> typeList = options->FirstChildElement(k_wsScanFileTypeList, absent)) {
        const boost::shared_ptr<QZDomNodeList> children = typeList->ChildNodes();
        const unsigned int count = children ? children->Count() : 0;
        loaded.fileTypes.clear();
        for (unsigned int j = 0; j < count; ++j) {
            const boost::shared_ptr<QZDomNode> child = children->At(static_cast<int>(j));
            std::wstring type;
            if (!child || child->NodeName() != k_wsScanFileType || !NodeTextAllowEmpty(*child, type)) {
                error = L"Invalid " + k_wsScanFileType + L" (child " + std::to_wstring(j) + L" of " +
                        k_wsScanFileTypeList + L")";
                return false;
            }
            RaiseAsciiLetters(type);
            // An empty entry is accepted but dropped, so no blank type reaches the list.
            if (!type.empty())
                loaded.fileTypes.push_back(type);
        }
    }

    std::wstring text;
    if (!options->GetChildElementValue(k_wsScanRecursiveTag, text, error))
        return false;
    // Compared by exact text: "true" turns recursion on, and other text counts as off without
    // failing the load.
    loaded.recurse = text == k_wsScanTrue;

    if (!options->GetChildElementValue(k_wsScanMergeTag, text, error))
        return false;
    int merge = 0;
    // The search stops on the matching name, so "All" ends at 2. Case matters, and a text with no
    // match runs on to kMergeRuleCount, which is refused.
    while (merge < kMergeRuleCount && k_wsScanMergeOptions[merge] != text)
        ++merge;
    if (merge == kMergeRuleCount) {
        error = L"Invalid merge option";
        return false;
    }
    loaded.mergeRule = merge;

    const boost::shared_ptr<QZDomElement> grouping = options->FirstChildElement(k_wsScanGroupingCriteriaTag, error);
    if (!grouping)
        return false;
    // Indexed in step with kCriterionTags: orders 2, 0 and 1 for KN, TC and File, with File used,
    // give the positions tape, file, film. An order of -1 becomes the largest unsigned value in
    // the cast below, which is how it fails the range check.
    int orders[std::size(kCriterionTags)] = {};
    bool used[std::size(kCriterionTags)] = {};
    for (std::size_t c = 0; c < std::size(kCriterionTags); ++c) {
        const boost::shared_ptr<QZDomElement> criterion = grouping->FirstChildElement(kCriterionTags[c].tag, error);
        if (!criterion || !criterion->GetChildElementValue(k_wsScanOrder, orders[c], error) ||
            !criterion->GetChildElementValue(k_wsScanUsed, used[c], error))
            return false;
    }
    // A position out of range, or the file kind switched off, is refused and leaves
    // that position as it was.
    for (std::size_t c = 0; c < std::size(kCriterionTags); ++c)
        loaded.criteria.SetCriteria(static_cast<unsigned int>(orders[c]), kCriterionTags[c].kind, used[c]);

    *this = std::move(loaded);
    // The helpers were handed this text along the way, so success clears whatever it held.
    error.clear();
    return true;
}

bool ScanOptions::SaveFileTypesXSD(const boost::shared_ptr<QZDomElement>& sequence, Tovaline::QZXSDElementMap& map,
                                   std::wstring& error)
{
    if (!sequence || sequence->IsNull())
        return false;
    boost::shared_ptr<QZDomElement> list;
    const boost::shared_ptr<QZDomElement> types = AppendSequenceElement(sequence, k_wsScanFileTypeList, list);
    const boost::shared_ptr<QZDomElement> type = AppendNamedElement(types, k_wsScanFileType);
    type->SetMinOccurs(L"1");
    type->SetMaxOccurs(L"unbounded");
    return true;
}

bool ScanOptions::SaveXSD(const boost::shared_ptr<QZDomElement>& parent, boost::shared_ptr<QZDomElement>& element,
                          Tovaline::QZXSDElementMap& map, std::wstring& error)
{
    if (!parent || parent->IsNull())
        return false;
    // An xs:sequence fixes the order of its children, so the parts are added as Save writes them:
    // file types, recursion, merge rule, grouping. Adding or moving one means changing both
    // methods.
    const boost::shared_ptr<QZDomElement> sequence = AppendSequenceElement(parent, k_wsScanOptionsTag, element);
    if (!SaveFileTypesXSD(sequence, map, error))
        return false;
    AppendNamedElement(sequence, k_wsScanRecursiveTag)->SetType(tags::kXsBoolean);
    AppendNamedElement(sequence, k_wsScanMergeTag)->SetType(tags::kXsString);

    boost::shared_ptr<QZDomElement> grouping;
    const boost::shared_ptr<QZDomElement> criteria =
        AppendSequenceElement(sequence, k_wsScanGroupingCriteriaTag, grouping);
    for (const CriterionTag& criterion : kCriterionTags) {
        boost::shared_ptr<QZDomElement> kindElement;
        const boost::shared_ptr<QZDomElement> kindSequence =
            AppendSequenceElement(criteria, criterion.tag, kindElement);
        boost::shared_ptr<QZDomElement> reference;
        if (!AddXSDElement(k_wsScanOrder, tags::kXsInt, kindSequence, reference, map, error) ||
            !AddXSDElement(k_wsScanUsed, tags::kXsBoolean, kindSequence, reference, map, error))
            return false;
    }
    return true;
}

} // namespace Quaymark
