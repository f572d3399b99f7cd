// The process's burn-in presets: four built-in ones that always exist and the
// user's, which travel inside project and batch files.
#pragma once

#include <quaymark/burnin_preset.h>

#include <boost/shared_ptr.hpp>

#include <list>
#include <string>

namespace Quaymark {

// Declares an abstract manager of burn-in presets and the class that implements it over a list of
// shared pointers. Callers obtain the process-wide manager as the interface and find presets by
// name or by GUID, receiving them through reference parameters beside a bool. The concrete class
// adds overloads that give CBurnInPreset instead of the interface type. Project and batch data
// pass through DOM elements supplied by the caller, with an error text beside the bool.
class QZBurnInMgr {
public:
    virtual bool CreatePreset(const std::wstring& name, boost::shared_ptr<QZBurnInPreset>& preset) = 0;
    virtual bool CreatePreset(const boost::shared_ptr<QZBurnInPreset>& source,
                              boost::shared_ptr<QZBurnInPreset>& preset) = 0;
    // Pass two different variables: if both named the same pointer, writing the result would also
    // change the preset being inserted.
    virtual bool InsertPreset(const boost::shared_ptr<QZBurnInPreset>& preset,
                              boost::shared_ptr<QZBurnInPreset>& existing) = 0;
    virtual bool GetPresets(std::list<boost::shared_ptr<QZBurnInPreset>>& presets) = 0;
    virtual bool FindPreset(const std::wstring& name, boost::shared_ptr<QZBurnInPreset>& preset) = 0;
    virtual bool FindPreset(const GUID& guid, boost::shared_ptr<QZBurnInPreset>& preset) = 0;
    // Unlike the DOM calls, this one and the two below have no error text, so the bool is the only
    // sign of failure.
    virtual bool RenamePreset(const GUID& guid, const std::wstring& name) = 0;
    virtual bool DeletePreset(const GUID& guid) = 0;
    virtual bool SetPresetGUID(const GUID& oldGuid, const GUID& newGuid) = 0;
    virtual bool Load(boost::shared_ptr<Tovaline::QZDomElement> parent, std::wstring& error) = 0;
    virtual bool Save(boost::shared_ptr<Tovaline::QZDomElement> parent, std::wstring& error) = 0;
    virtual bool LoadBatchTranscode(boost::shared_ptr<Tovaline::QZDomElement> element, std::wstring& error) = 0;
    // Takes one GUID, so the caller names a single preset here, where Save names none.
    virtual bool SaveBatchTranscode(boost::shared_ptr<Tovaline::QZDomElement> parent, GUID preset,
                                    std::wstring& error) = 0;
    virtual bool ImportPreset(boost::shared_ptr<Tovaline::QZDomElement> element,
                              boost::shared_ptr<QZBurnInPreset>& preset, std::wstring& error) = 0;
    virtual bool ExportPreset(boost::shared_ptr<Tovaline::QZDomElement> parent,
                              const boost::shared_ptr<QZBurnInPreset>& preset, std::wstring& error) = 0;

protected:
    // Protected and not virtual: deleting through a QZBurnInMgr pointer does not compile, so a
    // shared pointer must first be made from the concrete class, whose deleter it then keeps.
    ~QZBurnInMgr() = default;
};

// Overrides each pure virtual of the base; a new one there needs an override here, or this class
// can no longer be instantiated.
class CBurnInMgr : public QZBurnInMgr {
public:
    CBurnInMgr();
    // Copies the list but not the presets: both managers then point at the same preset objects,
    // while later additions and removals stay separate.
    CBurnInMgr(const CBurnInMgr& other) = default;
    CBurnInMgr& operator=(const CBurnInMgr& other) = default;
    virtual ~CBurnInMgr() = default;

    bool CreatePreset(const std::wstring& name, boost::shared_ptr<QZBurnInPreset>& preset) override;
    bool CreatePreset(const boost::shared_ptr<QZBurnInPreset>& source,
                      boost::shared_ptr<QZBurnInPreset>& preset) override;
    bool InsertPreset(const boost::shared_ptr<QZBurnInPreset>& preset,
                      boost::shared_ptr<QZBurnInPreset>& existing) override;
    // A list of CBurnInPreset pointers does not convert to a list of interface pointers, so the
    // elements have to be converted one by one.
    bool GetPresets(std::list<boost::shared_ptr<QZBurnInPreset>>& presets) override;
    bool FindPreset(const std::wstring& name, boost::shared_ptr<QZBurnInPreset>& preset) override;
    bool FindPreset(const GUID& guid, boost::shared_ptr<QZBurnInPreset>& preset) override;
    bool RenamePreset(const GUID& guid, const std::wstring& name) override;
    bool DeletePreset(const GUID& guid) override;
    bool SetPresetGUID(const GUID& oldGuid, const GUID& newGuid) override;
    // Keeps the presets read before a failure; a preset named like one already
    // held is kept under a numbered name, never dropped.
    bool Load(boost::shared_ptr<Tovaline::QZDomElement> parent, std::wstring& error) override;
    bool Save(boost::shared_ptr<Tovaline::QZDomElement> parent, std::wstring& error) override;
    bool LoadBatchTranscode(boost::shared_ptr<Tovaline::QZDomElement> element, std::wstring& error) override;
    bool SaveBatchTranscode(boost::shared_ptr<Tovaline::QZDomElement> parent, GUID preset,
                            std::wstring& error) override;
    bool ImportPreset(boost::shared_ptr<Tovaline::QZDomElement> element, boost::shared_ptr<QZBurnInPreset>& preset,
                      std::wstring& error) override;
    bool ExportPreset(boost::shared_ptr<Tovaline::QZDomElement> parent, const boost::shared_ptr<QZBurnInPreset>& preset,
                      std::wstring& error) override;

    // Back to the four built-in presets alone.
    void New();
    // The type of the caller's pointer variable picks between this and the interface's overload,
    // since a non-const reference binds to no converted pointer.
    bool FindPreset(const GUID& guid, boost::shared_ptr<CBurnInPreset>& preset) const;
    bool FindPreset(const std::wstring& name, boost::shared_ptr<CBurnInPreset>& preset) const;
    bool CreatePreset(const std::wstring& name, boost::shared_ptr<CBurnInPreset>& preset);
    // Appends the schema element of "BurnInList" to the parent.
    static bool SaveXSD(boost::shared_ptr<Tovaline::QZDomElement>& parent,
                        boost::shared_ptr<Tovaline::QZDomElement>& element,
                        std::map<std::wstring, boost::shared_ptr<Tovaline::QZDomElement>>& map, std::wstring& error);

private:
    // Shared ownership: a caller still holding one of these pointers keeps its preset alive after
    // it leaves the list.
    std::list<boost::shared_ptr<CBurnInPreset>> m_presets;
};

// The process-wide manager, made on first use.
bool GetBurnInMgrInstance(boost::shared_ptr<QZBurnInMgr>& manager);
// The process-wide manager's preset of that identity; false where it holds none.
bool FindProcessBurnInPreset(const GUID& guid, boost::shared_ptr<CBurnInPreset>& preset);
// Drops the process-wide reference (library shut-down).
void ReleaseBurnInMgr();

// A caller that keeps the pointer keeps the manager alive past ReleaseBurnInMgr, which drops only
// the process-wide reference.
bool GetBurnInMgr(boost::shared_ptr<QZBurnInMgr>& manager);

} // namespace Quaymark
