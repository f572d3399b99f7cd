// A named, identified set of burn-in groups drawn into every output frame,
// with one grey level for the text of all its groups.
#pragma once

#include <quaymark/burnin_group.h>
#include <quaymark/preview_info.h>

#include <platform/guid.h>

#include <boost/shared_ptr.hpp>

#include <list>
#include <map>
#include <string>

struct IKQImage;

namespace Quaymark {

class CBurnInTextThread;
class QZPropertySet;

class QZBurnInPreset {
public:
    virtual GUID GetGUID() const = 0;
    virtual const std::wstring& GetName() const = 0;
    virtual bool isDefaultPreset() const = 0;
    virtual int GetLuminance() const = 0;
    virtual bool CreateDefaultGroup(boost::shared_ptr<QZBurnInGroup>& group, int position) = 0;
    virtual bool CreateGroup(int percentX, int percentY, BI_JUSTIFY_H justifyH, BI_JUSTIFY_V justifyV,
                             const std::list<QZKeyword>& keywords, std::wstring fontName, int fontHeight,
                             std::wstring separator, boost::shared_ptr<QZBurnInGroup>& group, int position) = 0;
    virtual bool GetGroups(std::list<boost::shared_ptr<QZBurnInGroup>>& groups) const = 0;
    virtual bool DeleteGroup(boost::shared_ptr<QZBurnInGroup> group) = 0;
    virtual bool Load(boost::shared_ptr<Tovaline::QZDomNode> node, std::wstring& error) = 0;
    virtual bool Save(boost::shared_ptr<Tovaline::QZDomElement> parent, std::wstring& error) = 0;
    virtual void SetLuminance(int luminance) = 0;
    virtual boost::shared_ptr<QZBurnInPreset> Clone() const = 0;
    virtual void CopyInfo(const boost::shared_ptr<QZBurnInPreset>& other) = 0;

protected:
    ~QZBurnInPreset() = default;
};

class CBurnInPreset : public QZBurnInPreset {
public:
    static const std::wstring k_wsDefaultFont;
    static const std::wstring k_wsDefaultSeparator;
    static const int k_iDefaultHeight;
    static const int k_iDefaultLuminance;

    using KeywordValues = std::map<QZKeyword::QZKeywordID, std::wstring>;

    // "<EMPTY>", a fresh GUID and one default group.
    CBurnInPreset();
    CBurnInPreset(const GUID& guid, const std::wstring& name);
    // Same identity; the groups are duplicated.
    CBurnInPreset(const CBurnInPreset& other);
    // Name and luminance of the source, a fresh GUID, duplicated groups.
    explicit CBurnInPreset(const boost::shared_ptr<QZBurnInPreset>& other);
    // Shares the group objects.
    CBurnInPreset& operator=(const CBurnInPreset& other);
    virtual ~CBurnInPreset();

    GUID GetGUID() const override { return m_guid; }
    const std::wstring& GetName() const override { return m_name; }
    bool isDefaultPreset() const override { return m_isDefault; }
    int GetLuminance() const override { return m_luminance; }
    bool CreateDefaultGroup(boost::shared_ptr<QZBurnInGroup>& group, int position) override;
    bool CreateGroup(int percentX, int percentY, BI_JUSTIFY_H justifyH, BI_JUSTIFY_V justifyV,
                     const std::list<QZKeyword>& keywords, std::wstring fontName, int fontHeight,
                     std::wstring separator, boost::shared_ptr<QZBurnInGroup>& group, int position) override;
    bool GetGroups(std::list<boost::shared_ptr<QZBurnInGroup>>& groups) const override;
    bool DeleteGroup(boost::shared_ptr<QZBurnInGroup> group) override;
    bool Load(boost::shared_ptr<Tovaline::QZDomNode> node, std::wstring& error) override;
    bool Save(boost::shared_ptr<Tovaline::QZDomElement> parent, std::wstring& error) override;
    void SetLuminance(int luminance) override { m_luminance = luminance; }
    boost::shared_ptr<QZBurnInPreset> Clone() const override;
    void CopyInfo(const boost::shared_ptr<QZBurnInPreset>& other) override;

    void GenerateNewGUID();
    void SetGUID(const GUID& guid) { m_guid = guid; }
    void SetName(const std::wstring& name) { m_name = name; }
    void SetDefault(bool isDefault) { m_isDefault = isDefault; }
    void GetGroups(std::list<boost::shared_ptr<CBurnInGroup>>& groups) const { groups = m_groups; }
    bool SetGroups(const std::list<boost::shared_ptr<CBurnInGroup>>& groups);
    // Appends the schema element of "BurnInPreset" to the parent.
    static bool SaveXSD(boost::shared_ptr<Tovaline::QZDomElement>& parent,
                        boost::shared_ptr<Tovaline::QZDomElement>& element,
                        std::map<std::wstring, boost::shared_ptr<Tovaline::QZDomElement>>& map, std::wstring& error);

    // Draws every group with text onto the image in place; the frame offset
    // counts frames from the clip's first. False, with the reason in the debug
    // output, when there is no GUI application object for the fonts or the image
    // library failed; groups pasted before stay.
    // The text is made on `text`'s thread where one is given, else on the caller's.
    bool Draw(unsigned int frameOffset, IKQImage** image, const QZPropertySet& properties,
              const tagPreviewInfo& preview, CBurnInTextThread* text = nullptr);
    // Starts the thread a run draws its text on, loads there each group's face and
    // draws the first frame's text once, so that fontconfig and the fonts take what
    // they need before the run's buffers: E_OUTOFMEMORY, and nothing started, where
    // the address space has not the room for it; the thread's or the text's cause
    // where it fails.
    HRESULT PrepareText(CBurnInTextThread& text, const QZPropertySet& properties, const tagPreviewInfo& preview);

private:
    // The tests read the keyword values of single frames.
    friend struct CBurnInPresetKeywordsProbe;

    long FillKeywordMap(unsigned int frameOffset, const QZPropertySet& properties, const tagPreviewInfo& preview,
                        KeywordValues& values) const;
    // New group objects with the values of the given ones, appended in order.
    template <class Group> void DuplicateGroupsOf(const std::list<boost::shared_ptr<Group>>& groups);

    GUID m_guid{};
    std::wstring m_name;
    std::list<boost::shared_ptr<CBurnInGroup>> m_groups;
    bool m_isDefault = false;
    int m_luminance;
};

} // namespace Quaymark
