#include <quaymark/name_helpers.h>
#include <quaymark/name_tables.h>
#include <quaymark/project.h>
#include <quaymark/stereo_group.h>
#include <quaymark/xsd_helpers.h>

#include "xml_support.h"
#include "xml_tags.h"

namespace Quaymark {
namespace {

using Tovaline::QZDomElement;
using ElementPtr = boost::shared_ptr<QZDomElement>;

const std::wstring kStereoEye = L"<STEREO>";

} // namespace

CStereoGroup::CStereoGroup()
{
    _AddPropertyFromDefinition(QZPropertyDictionary::wsComment);
    _AddPropertyFromDefinition(QZPropertyDictionary::wsScene);
    AddStereoEye();
    for (const std::wstring* name : {&QZPropertyDictionary::wsProject, &QZPropertyDictionary::wsTapeName,
                                     &QZPropertyDictionary::wsKNStart, &QZPropertyDictionary::wsTCStart,
                                     &QZPropertyDictionary::wsEdgeTC, &QZPropertyDictionary::wsOutputPreset,
                                     &QZPropertyDictionary::wsIsSrcStream})
        _AddPropertyFromDefinition(*name);
}

CStereoGroup::CStereoGroup(const MediaGroupPtr& left, const MediaGroupPtr& right)
    : m_pLeftEye(left), m_pRightEye(right)
{
    if (m_pLeftEye)
        TakeValuesFrom(*m_pLeftEye);
    AddStereoEye();
    _AddPropertyFromDefinition(QZPropertyDictionary::wsEdgeTC);
    std::wstring edge;
    if (m_pLeftEye && m_pLeftEye->GetPropertyValueAs(QZPropertyDictionary::wsEdgeTC, edge))
        SetPropertyValue(QZPropertyDictionary::wsEdgeTC, edge, false);
    for (const std::wstring* name : {&QZPropertyDictionary::wsTCStart, &QZPropertyDictionary::wsKNStart}) {
        QZProperty::Permission permission = QZProperty::PermissionReadOnly;
        if (m_pLeftEye)
            m_pLeftEye->GetPropertyPermission(*name, permission);
        SetPropertyPermission(*name, permission);
    }
}

CStereoGroup::~CStereoGroup() = default;

void CStereoGroup::AddStereoEye()
{
    _AddPropertyFromDefinition(QZPropertyDictionary::wsEye);
    SetPropertyPermission(QZPropertyDictionary::wsEye, QZProperty::PermissionReadWrite);
    SetPropertyValue(QZPropertyDictionary::wsEye, kStereoEye, false);
    SetPropertyPermission(QZPropertyDictionary::wsEye, QZProperty::PermissionNone);
}

const std::wstring& CStereoGroup::GetName() const
{
    static const std::wstring empty;
    return m_pLeftEye ? m_pLeftEye->GetName() : empty;
}

unsigned int CStereoGroup::GetFrameCount() const
{
    if (!m_pLeftEye || !m_pRightEye)
        return 0;
    return std::min(m_pLeftEye->GetFrameCount(), m_pRightEye->GetFrameCount());
}

bool CStereoGroup::GetEyes(MediaGroupPtr& left, MediaGroupPtr& right) const
{
    if (!m_pLeftEye || !m_pRightEye)
        return false;
    left = m_pLeftEye;
    right = m_pRightEye;
    return true;
}

void CStereoGroup::ReleaseEyes()
{
    for (MediaGroupPtr* eye : {&m_pLeftEye, &m_pRightEye}) {
        if (*eye)
            (*eye)->InStereo() = false;
        eye->reset();
    }
}

int CheckStereoPair(const CMediaGroup& first, const CMediaGroup& second)
{
    if (first.GetFrameCount() == 0 && second.GetFrameCount() == 0)
        return 5;
    tagVideoInfo a{};
    tagVideoInfo b{};
    first.GetVideoInfo(a);
    second.GetVideoInfo(b);
    const bool agree = a.rateNumerator == b.rateNumerator && a.rateDenominator == b.rateDenominator &&
                       a.width == b.width && a.height == b.height && a.frameCount > 0 && b.frameCount > 0;
    return agree ? 2 : 5;
}

bool CStereoGroup::SaveToProjectXML(const ElementPtr& parent, std::wstring& error) const
{
    if (!HasDocument(parent) || !m_pLeftEye || !m_pRightEye) {
        error = L"Invalid Stereo Group";
        return false;
    }
    ElementPtr element = parent->CreateElement(tags::kStereoGroup);
    if (!element || !parent->AppendChild(element))
        return false;
    QZDomElement& e = *element;
    bool ok = e.AppendChildElement(tags::kVersion, tags::kStereoGroupVersionText);
    ok = ok && e.AppendChildElement(tags::kGroupID, static_cast<int>(m_pLeftEye->GetGroupID()));
    ok = ok && e.AppendChildElement(tags::kGroupID, static_cast<int>(m_pRightEye->GetGroupID()));
    ok = ok && e.AppendChildElement(tags::kStereoMode, StereoModeToString(m_nStereoMode));
    for (const auto& [tag, property] : {std::pair{&tags::kScene, &QZPropertyDictionary::wsScene},
                                        std::pair{&tags::kComment, &QZPropertyDictionary::wsComment}}) {
        std::wstring text;
        if (ok && GetPropertyValueAs(*property, text) && !text.empty())
            ok = e.AppendChildElement(*tag, text);
    }
    return ok;
}

bool CStereoGroup::LoadFromProjectXML(const ElementPtr& element, CProject& project, std::wstring& error)
{
    if (!element || element->IsNull() || element->NodeName() != tags::kStereoGroup) {
        error = L"Missing <" + tags::kStereoGroup + L"> section";
        return false;
    }
    const QZDomElement& e = *element;
    std::wstring version;
    if (!e.GetChildElementValue(tags::kVersion, version, error))
        return false;
    if (!IsSameMajorVersion(tags::kStereoGroupVersionText, version)) {
        error = InvalidVersionError();
        return false;
    }
    int ids[2] = {0, 0};
    if (!e.ChildValueAt(1, tags::kGroupID, ids[0]) || !e.ChildValueAt(2, tags::kGroupID, ids[1]) || ids[0] == ids[1]) {
        error = L"Problem with " + tags::kGroupID + L" in the " + tags::kStereoGroup;
        return false;
    }
    MediaGroupPtr eyes[2];
    for (int i = 0; i < 2; ++i) {
        eyes[i] = project.FindGroupByID(ids[i]);
        if (!eyes[i]) {
            error = tags::kGroupID + L" " + std::to_wstring(ids[i]) + L" is not found";
            return false;
        }
    }
    std::wstring mode;
    if (!e.GetChildElementValue(tags::kStereoMode, mode, error))
        return false;
    // The eyes are taken only once nothing can fail, so a failed load marks no clip.
    m_pLeftEye = eyes[0];
    m_pRightEye = eyes[1];
    m_pLeftEye->InStereo() = true;
    m_pRightEye->InStereo() = true;
    TakeValuesFrom(*m_pLeftEye);
    m_nStereoMode = StereoModeFromString(mode);
    for (const auto& [tag, property] : {std::pair{&tags::kScene, &QZPropertyDictionary::wsScene},
                                        std::pair{&tags::kComment, &QZPropertyDictionary::wsComment}}) {
        std::wstring text;
        std::wstring ignored;
        ChildTextAllowEmpty(e, *tag, text, ignored);
        SetPropertyValue(*property, text, false);
    }
    error.clear();
    return true;
}

bool CStereoGroup::SaveProjectXSD(const ElementPtr& sequence, QZXSDElementMap& map, std::wstring& error)
{
    ElementPtr element;
    ElementPtr inner = AppendListDeclaration(sequence, tags::kStereoGroup, element);
    if (!inner)
        return false;
    element->SetMinOccurs(L"0");
    element->SetMaxOccurs(L"unbounded");
    ElementPtr reference;
    if (!AddXSDVersionElement(inner, reference, map, error))
        return false;
    const std::pair<const std::wstring*, bool> children[] = {
        {&tags::kGroupID, false}, {&tags::kStereoMode, false}, {&tags::kScene, true}, {&tags::kComment, true}};
    for (const auto& [tag, optional] : children) {
        ElementPtr local = inner->AppendXSDElement();
        local->SetName(*tag);
        local->SetType(*tag == tags::kGroupID ? tags::kXsInt : tags::kXsString);
        if (*tag == tags::kGroupID) {
            local->SetMinOccurs(L"2");
            local->SetMaxOccurs(L"2");
        } else if (optional) {
            local->SetMinOccurs(L"0");
        }
    }
    return true;
}

} // namespace Quaymark
