// What the storage dialogs' tests share: a widgets application on the
// offscreen platform, a folder whose "shared" sub-folder is a volume of the
// shared storage system, and a table whose enumeration commands list a few
// controllers and storages.
#pragma once

#include <vusk/table_adapters.h>

#include <corbel/shared_storage.h>
#include <platform/mount_table.h>
#include <platform/text.h>

#include <tovaline_testing/com_doubles.h>
#include <tovaline_testing/temp_folder.h>

#include <QApplication>
#include <QComboBox>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace vusk_dialog_test {

// One line of an enumeration: the odd commands hand out the name and the even ones the value, both
// found by the same index.
struct Entry {
    ULONG value;
    const wchar_t* name;
};

// Commands 11 to 14 (and 16) over fixed lists: every controller offers the same storages.
class Enumerations final : public tovaline_test::FixtureObject<IVUSKDebug> {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (iid != IID_IUnknown && iid != IID_IVUSKDebug)
            return *out = nullptr, E_NOINTERFACE;
        *out = static_cast<IVUSKDebug*>(this);
        AddRef();
        return S_OK;
    }
    // The last parameter is the index, so a caller walks a list by asking for 0, 1, 2 and so on
    // until S_FALSE. It is read before the command is checked, so every command but 16 needs at
    // least one parameter.
    STDMETHODIMP DebugCommand(ULONG command, ULONG count, VARIANT* params, VARIANT* result) override
    {
        if (command == 16) {
            if (workgroup.empty())
                return S_FALSE;
            result->vt = VT_BSTR;
            result->bstrVal = SysAllocString(workgroup.c_str());
            return S_OK;
        }
        const std::vector<Entry>& list = command <= 12 ? controllers : storages;
        const ULONG index = params[count - 1].ulVal;
        if (command < 11 || command > 14 || index >= list.size())
            return S_FALSE;
        // For example, index 1 gives "Shared 1" for command 13 and 0x100 for command 14. The
        // caller owns the string it gets.
        if (command == 11 || command == 13) {
            result->vt = VT_BSTR;
            result->bstrVal = SysAllocString(list[index].name);
        } else {
            result->vt = VT_UI4;
            result->ulVal = list[index].value;
        }
        return S_OK;
    }
    std::vector<Entry> controllers = {{0x1, L"SCSI"}, {0x2, L"Shared A"}, {0x400, L"Shared B"}, {0x800, L"Net"}};
    std::vector<Entry> storages = {{0x1, L"Local disk"}, {0x100, L"Shared 1"}, {0x1000000, L"Net 1"}};
    // Command 16: the workgroup the asset-management bridge joined (none: S_FALSE).
    std::wstring workgroup;
};

// Gives the values in display order. An entry without a number as its data, such as a bare
// placeholder, counts as 0.
inline std::vector<ULONG> Values(const QComboBox* list)
{
    std::vector<ULONG> values;
    for (int i = 0; i < list->count(); ++i)
        values.push_back(static_cast<ULONG>(list->itemData(i).toULongLong()));
    return values;
}

inline void Choose(QComboBox* list, ULONG value)
{
    // A value that is not listed gives index -1, which clears the selection. With duplicates the
    // first match is chosen.
    list->setCurrentIndex(list->findData(QVariant::fromValue<qulonglong>(value)));
}

class DialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Qt reads the platform name when the application object is constructed, so this has to
        // come first.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // QApplication keeps references to argc and argv, so they must outlive this function.
        static int argc = 1;
        static char name[] = "vusk_tests";
        static char* argv[] = {name, nullptr};
        m_app = std::make_unique<QApplication>(argc, argv);
        m_folder = tovaline_test::MakeTempFolder("vusk_fs_dialog");
        std::filesystem::create_directories(m_folder / "shared" / "media");
        std::filesystem::create_directories(m_folder / "plain");
        // The "shared" folder is a volume of the shared storage system.
        const std::string mounts = (m_folder / "mounts").string();
        // The temporary stream closes at the end of this statement, so the table is complete on
        // disk before its path is handed over.
        std::ofstream(mounts) << "1 0 0:1 / / rw - ext4 /dev/root rw\n"
                              << "2 1 0:2 / " << (m_folder / "shared").string() << " rw - vornfs /dev/x rw\n";
        platform::SetMountTableFile(mounts);
        corbel::ResetSharedDriveCache();
    }
    void TearDown() override
    {
        platform::SetMountTableFile("");
        corbel::ResetSharedDriveCache();
        // Only one QApplication may exist at a time, so it has to go before the next test's SetUp
        // makes another.
        m_app.reset();
        std::filesystem::remove_all(m_folder);
    }
    std::wstring Folder(const char* name) const { return platform::FromUtf8((m_folder / name).string()); }

    std::unique_ptr<QApplication> m_app;
    std::filesystem::path m_folder;
    Enumerations m_table;
};

} // namespace vusk_dialog_test
