#include <quaymark/burnin_manager.h>

#include "text_compare.h"
#include "xml_support.h"
#include "xml_tags.h"

#include <quaymark/xsd_helpers.h>

#include <tovalinelib/dom.h>

#include <algorithm>

namespace Quaymark {

namespace {

constexpr GUID kKeyNumberPreset = {0xCD644597, 0xF2CF, 0x4A7B, {0xAC, 0x4A, 0xE7, 0xF9, 0x12, 0xB2, 0xFB, 0x53}};
constexpr GUID kTimeCodePreset = {0x6A68806E, 0xA669, 0x4869, {0xB5, 0x84, 0xC4, 0x08, 0x2F, 0xBE, 0xC1, 0xA7}};
constexpr GUID kBothPreset = {0x2FFB11B5, 0xD84C, 0x4247, {0x8E, 0xE9, 0x13, 0x80, 0x7D, 0x53, 0x53, 0x5D}};

boost::shared_ptr<CBurnInPreset> AsConcrete(const boost::shared_ptr<QZBurnInPreset>& preset)
{
    return boost::dynamic_pointer_cast<CBurnInPreset>(preset);
}

std::list<QZKeyword> OneKeyword(QZKeyword::QZKeywordID id)
{
    return {QZKeyword(id, QZKeyword::KT_SIMPLE)};
}

boost::shared_ptr<QZBurnInMgr>& ProcessManager()
{
    static boost::shared_ptr<QZBurnInMgr> manager;
    return manager;
}

} // namespace

CBurnInMgr::CBurnInMgr()
{
    New();
}

void CBurnInMgr::New()
{
    m_presets.clear();
    boost::shared_ptr<CBurnInPreset> preset;
    boost::shared_ptr<QZBurnInGroup> group;
    CreatePreset(L"<EMPTY>", preset);
    preset->SetGUID(GUID{});
    preset->SetDefault(true);
    preset->CreateDefaultGroup(group, -1);

    struct BuiltIn {
        const wchar_t* name;
        GUID guid;
        QZKeyword::QZKeywordID keyword;
    };
    for (const BuiltIn& b : {BuiltIn{L"Default - Key Number", kKeyNumberPreset, QZKeyword::KW_KEY_NUMBER},
                             BuiltIn{L"Default - TimeCode", kTimeCodePreset, QZKeyword::KW_TIMECODE},
                             BuiltIn{L"Default - Key Number & TimeCode", kBothPreset, QZKeyword::KW_KEY_NUMBER}}) {
        CreatePreset(b.name, preset);
        preset->SetGUID(b.guid);
        preset->CreateDefaultGroup(group, -1);
        preset->SetDefault(true);
        group->SetKeywordList(OneKeyword(b.keyword));
        if (b.guid == kBothPreset) {
            preset->CreateGroup(50, 0, BI_JUSTIFY_CENTER, BI_JUSTIFY_TOP, {}, CBurnInPreset::k_wsDefaultFont,
                                CBurnInPreset::k_iDefaultHeight, CBurnInPreset::k_wsDefaultSeparator, group, -1);
            group->SetKeywordList(OneKeyword(QZKeyword::KW_TIMECODE));
        }
    }
}

bool CBurnInMgr::FindPreset(const std::wstring& name, boost::shared_ptr<CBurnInPreset>& preset) const
{
    const auto it = std::find_if(m_presets.begin(), m_presets.end(),
                                 [&](const auto& p) { return EqualIgnoringCase(p->GetName(), name); });
    if (it == m_presets.end())
        return false;
    preset = *it;
    return true;
}

bool CBurnInMgr::FindPreset(const GUID& guid, boost::shared_ptr<CBurnInPreset>& preset) const
{
    const auto it =
        std::find_if(m_presets.begin(), m_presets.end(), [&](const auto& p) { return p->GetGUID() == guid; });
    if (it == m_presets.end())
        return false;
    preset = *it;
    return true;
}

bool CBurnInMgr::FindPreset(const std::wstring& name, boost::shared_ptr<QZBurnInPreset>& preset)
{
    boost::shared_ptr<CBurnInPreset> found;
    if (!FindPreset(name, found))
        return false;
    preset = found;
    return true;
}

bool CBurnInMgr::FindPreset(const GUID& guid, boost::shared_ptr<QZBurnInPreset>& preset)
{
    boost::shared_ptr<CBurnInPreset> found;
    if (!FindPreset(guid, found))
        return false;
    preset = found;
    return true;
}

bool CBurnInMgr::CreatePreset(const std::wstring& name, boost::shared_ptr<CBurnInPreset>& preset)
{
    boost::shared_ptr<CBurnInPreset> existing;
    if (FindPreset(name, existing))
        return false;
    GUID guid{};
    CoCreateGuid(&guid);
    preset.reset(new CBurnInPreset(guid, name));
    m_presets.push_back(preset);
    return true;
}

bool CBurnInMgr::CreatePreset(const std::wstring& name, boost::shared_ptr<QZBurnInPreset>& preset)
{
    boost::shared_ptr<CBurnInPreset> created;
    if (!CreatePreset(name, created))
        return false;
    preset = created;
    return true;
}

bool CBurnInMgr::CreatePreset(const boost::shared_ptr<QZBurnInPreset>& source,
                              boost::shared_ptr<QZBurnInPreset>& preset)
{
    if (!source)
        return false;
    auto copy = boost::shared_ptr<CBurnInPreset>(new CBurnInPreset(source));
    m_presets.push_back(copy);
    preset = copy;
    return true;
}

bool CBurnInMgr::InsertPreset(const boost::shared_ptr<QZBurnInPreset>& preset,
                              boost::shared_ptr<QZBurnInPreset>& existing)
{
    existing.reset();
    const auto concrete = AsConcrete(preset);
    if (!concrete)
        return false;
    if (FindPreset(concrete->GetName(), existing))
        return false;
    m_presets.push_back(concrete);
    return true;
}

bool CBurnInMgr::GetPresets(std::list<boost::shared_ptr<QZBurnInPreset>>& presets)
{
    presets.clear();
    for (const auto& p : m_presets)
        presets.push_back(p);
    return true;
}

bool CBurnInMgr::RenamePreset(const GUID& guid, const std::wstring& name)
{
    boost::shared_ptr<CBurnInPreset> found;
    if (FindPreset(name, found) || !FindPreset(guid, found))
        return false;
    found->SetName(name);
    return true;
}

bool CBurnInMgr::DeletePreset(const GUID& guid)
{
    boost::shared_ptr<CBurnInPreset> found;
    if (!FindPreset(guid, found))
        return false;
    m_presets.remove(found);
    return true;
}

bool CBurnInMgr::SetPresetGUID(const GUID& oldGuid, const GUID& newGuid)
{
    boost::shared_ptr<CBurnInPreset> found;
    boost::shared_ptr<CBurnInPreset> taken;
    if (!FindPreset(oldGuid, found) || FindPreset(newGuid, taken))
        return false;
    found->SetGUID(newGuid);
    return true;
}

bool CBurnInMgr::Save(boost::shared_ptr<Tovaline::QZDomElement> parent, std::wstring& error)
{
    if (std::all_of(m_presets.begin(), m_presets.end(), [](const auto& p) { return p->isDefaultPreset(); }))
        return true;
    if (!HasDocument(parent))
        return false;
    boost::shared_ptr<Tovaline::QZDomElement> list;
    if (!parent->AppendChildElement(tags::kBurnInList, list) || !list)
        return false;
    for (const auto& preset : m_presets)
        if (!preset->isDefaultPreset() && !preset->Save(list, error))
            return false;
    return true;
}

bool CBurnInMgr::Load(boost::shared_ptr<Tovaline::QZDomElement> parent, std::wstring& error)
{
    New();
    if (!parent)
        return false;
    std::wstring ignored;
    const boost::shared_ptr<Tovaline::QZDomElement> list = parent->FirstChildElement(tags::kBurnInList, ignored);
    if (!list)
        return true;
    const boost::shared_ptr<Tovaline::QZDomNodeList> children = list->ChildNodes();
    if (!children)
        return false;
    bool ok = true;
    for (unsigned int i = 0; i < children->Count(); ++i) {
        auto preset = boost::shared_ptr<CBurnInPreset>(new CBurnInPreset());
        if (!preset->Load(children->At(static_cast<int>(i)), error)) {
            ok = false;
            break;
        }
        // A second preset of one name would be unreachable by name, and its
        // groups lost with it: it is kept under the first free numbered name.
        boost::shared_ptr<CBurnInPreset> existing;
        const std::wstring base = preset->GetName();
        for (int n = 2; FindPreset(preset->GetName(), existing); ++n)
            preset->SetName(base + L" (" + std::to_wstring(n) + L")");
        m_presets.push_back(preset);
    }
    return ok;
}

bool CBurnInMgr::LoadBatchTranscode(boost::shared_ptr<Tovaline::QZDomElement> element, std::wstring& error)
{
    auto preset = boost::shared_ptr<CBurnInPreset>(new CBurnInPreset());
    if (!preset->Load(element, error))
        return false;
    m_presets.push_back(preset);
    return true;
}

bool CBurnInMgr::SaveBatchTranscode(boost::shared_ptr<Tovaline::QZDomElement> parent, GUID guid, std::wstring& error)
{
    boost::shared_ptr<CBurnInPreset> found;
    if (!FindPreset(guid, found)) {
        error = L"Burn-in preset not found";
        return false;
    }
    if (found->isDefaultPreset())
        return true;
    return found->Save(parent, error);
}

bool CBurnInMgr::ImportPreset(boost::shared_ptr<Tovaline::QZDomElement> element,
                              boost::shared_ptr<QZBurnInPreset>& preset, std::wstring& error)
{
    auto loaded = boost::shared_ptr<CBurnInPreset>(new CBurnInPreset());
    if (!loaded->Load(element, error))
        return false;
    preset = loaded;
    return true;
}

bool CBurnInMgr::ExportPreset(boost::shared_ptr<Tovaline::QZDomElement> parent,
                              const boost::shared_ptr<QZBurnInPreset>& preset, std::wstring& error)
{
    return preset && preset->Save(parent, error);
}

bool CBurnInMgr::SaveXSD(boost::shared_ptr<Tovaline::QZDomElement>& parent,
                         boost::shared_ptr<Tovaline::QZDomElement>& element, Tovaline::QZXSDElementMap& map,
                         std::wstring& error)
{
    if (!parent)
        return false;
    boost::shared_ptr<Tovaline::QZDomElement> presets = AppendListDeclaration(parent, tags::kBurnInList, element);
    boost::shared_ptr<Tovaline::QZDomElement> preset;
    if (!CBurnInPreset::SaveXSD(presets, preset, map, error))
        return false;
    preset->SetMinOccurs(L"1");
    preset->SetMaxOccurs(L"unbounded");
    return true;
}

bool GetBurnInMgrInstance(boost::shared_ptr<QZBurnInMgr>& manager)
{
    boost::shared_ptr<QZBurnInMgr>& held = ProcessManager();
    if (!held)
        held.reset(new CBurnInMgr());
    manager = held;
    return static_cast<bool>(manager);
}

bool FindProcessBurnInPreset(const GUID& guid, boost::shared_ptr<CBurnInPreset>& preset)
{
    boost::shared_ptr<QZBurnInMgr> manager;
    GetBurnInMgrInstance(manager);
    const auto* concrete = dynamic_cast<const CBurnInMgr*>(manager.get());
    return concrete && concrete->FindPreset(guid, preset);
}

void ReleaseBurnInMgr()
{
    ProcessManager().reset();
}

bool GetBurnInMgr(boost::shared_ptr<QZBurnInMgr>& manager)
{
    boost::shared_ptr<QZBurnInMgr> local;
    const bool ok = GetBurnInMgrInstance(local);
    manager = local;
    return ok;
}

} // namespace Quaymark
