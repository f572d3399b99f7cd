// The controller and storage lists of the storage dialogs, filled from the
// enumeration commands of a media table's debug face.
#pragma once

#include <vusk/table_adapters.h>

#include <initializer_list>
#include <string>

class QComboBox;
class QString;

namespace vusk {

// One answer of the table's enumeration commands: a text or a value.
struct TableAnswer {
    bool ok = false;
    bool isText = false;
    std::wstring text;
    ULONG value = 0;
};

// A text of the system as the widgets show it.
QString ToQString(const std::wstring& text);

// Asks command `command` with the values as VT_UI4 parameters; a null face answers nothing.
TableAnswer AskTable(IVUSKDebug* debug, ULONG command, std::initializer_list<ULONG> values);
// Adds `name` once, with `value` as its item data.
void AddListEntryOnce(QComboBox* list, const std::wstring& name, ULONG value);
// Selects the entry whose value is `wanted`, else adds the placeholder with value 0 and selects it.
void SelectListValue(QComboBox* list, ULONG wanted, const wchar_t* placeholder);
// The selected entry's value; 0 without a selection.
ULONG ListValue(const QComboBox* list);

inline constexpr wchar_t kSelectAdapterType[] = L"[Select an adapter type]";
inline constexpr wchar_t kSelectStorageType[] = L"[Select a storage type]";

} // namespace vusk
