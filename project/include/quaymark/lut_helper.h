// The project's look-up tables: a counted reference to one LUT with its two
// flags, the kinds of LUT a user can create, and the helper that keeps a
// project's LUT list, makes, imports and exports LUTs and stores the list in
// the LUT file beside the project file.
#pragma once

#include <platform/com.h>
#include <platform/guid.h>
#include <platform/storage.h>

#include <boost/intrusive_ptr.hpp>

#include <cstdint>
#include <list>
#include <string>

struct ILUT;
struct IKQLUTManager;

// A LUT lives by its own reference count; these let boost::intrusive_ptr hold one.
void intrusive_ptr_add_ref(ILUT* lut);
void intrusive_ptr_release(ILUT* lut);

namespace Quaymark {

using LUTPtr = boost::intrusive_ptr<ILUT>;

class QZLUT {
public:
    QZLUT() = default;
    // Note the order: the default flag comes before the permanent flag.
    QZLUT(ILUT* lut, int isDefault, int permanent) : m_lut(lut), m_permanent(permanent), m_default(isDefault) {}
    QZLUT(const QZLUT&) = default;
    QZLUT& operator=(const QZLUT&) = default;
    virtual ~QZLUT() = default;

    ILUT* GetLUT() const { return m_lut.get(); }
    const LUTPtr& GetLUTPtr() const { return m_lut; }
    int IsPermanent() const { return m_permanent; }
    int IsDefault() const { return m_default; }

private:
    LUTPtr m_lut;
    std::int32_t m_permanent = 0;
    std::int32_t m_default = 0;
};

class QZLUTTemplate {
public:
    QZLUTTemplate() = default;
    QZLUTTemplate(const GUID& id, bool editable, const wchar_t* name)
        : m_name(name ? name : L""), m_id(id), m_editable(editable)
    {
    }
    QZLUTTemplate(const QZLUTTemplate&) = default;
    QZLUTTemplate& operator=(const QZLUTTemplate&) = default;

    std::wstring GetName() const { return m_name; }
    const GUID& GetID() const { return m_id; }
    bool IsEditable() const { return m_editable; }

private:
    std::wstring m_name;
    GUID m_id{};
    bool m_editable = false;
};

class QZLUTHelper {
public:
    QZLUTHelper() = default;
    QZLUTHelper(const QZLUTHelper&) {}
    QZLUTHelper& operator=(const QZLUTHelper&) { return *this; }

    // The project's LUTs, then the LUT manager's own (default and permanent).
    virtual bool GetLUTs(std::list<QZLUT>& luts) = 0;
    // The manager's LUTs are searched before the project's.
    virtual bool FindLUT(const std::wstring& name, QZLUT& lut) = 0;
    virtual bool GetTemplates(std::list<QZLUTTemplate>& templates) = 0;
    virtual bool CreateLUT(QZLUTTemplate lutTemplate, QZLUT* lut) = 0;
    virtual bool ImportLUT(const std::wstring& path, QZLUT& lut) = 0;
    virtual bool ReadLUTFile(const std::wstring& path, ILUT* lut) = 0;
    virtual bool ExportLUT(const std::wstring& path, ILUT* lut) = 0;
    virtual bool MakePermanent(QZLUT& lut) = 0;
    virtual ~QZLUTHelper() = default;
};

class CLUTHelper : public QZLUTHelper {
public:
    // Binds the process-wide LUT manager; without one the helper has no
    // templates and no LUTs, and every operation that needs it answers false.
    CLUTHelper();
    CLUTHelper(const CLUTHelper&) = delete;
    CLUTHelper& operator=(const CLUTHelper&) = delete;
    ~CLUTHelper() override;

    bool GetLUTs(std::list<QZLUT>& luts) override;
    bool FindLUT(const std::wstring& name, QZLUT& lut) override;
    bool GetTemplates(std::list<QZLUTTemplate>& templates) override;
    bool CreateLUT(QZLUTTemplate lutTemplate, QZLUT* lut) override;
    bool ImportLUT(const std::wstring& path, QZLUT& lut) override;
    bool ReadLUTFile(const std::wstring& path, ILUT* lut) override;
    bool ExportLUT(const std::wstring& path, ILUT* lut) override;
    bool MakePermanent(QZLUT& lut) override;

    // The project LUT list becomes the preset LUTs of every template.
    void ResetToDefaults();
    // True when the list holds a LUT of the user's; only then is a LUT file written.
    bool HasCustomLUTs() const;
    // Writes the user's LUTs into the stream "LUT_Stream" of an open storage.
    HRESULT SaveToStorage(IStorage* storage);
    // Resets to the defaults, then appends the LUTs of the storage's "LUT_Stream".
    // Records read before a failure stay in the list.
    HRESULT LoadFromStorage(IStorage* storage);

    const std::list<QZLUT>& GetProjectLUTs() const { return m_luts; }

private:
    platform::ComPtr<IKQLUTManager> m_manager;
    std::list<QZLUT> m_luts;
    std::list<QZLUTTemplate> m_templates;
};

} // namespace Quaymark
