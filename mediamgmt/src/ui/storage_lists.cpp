#include "ui/storage_lists.h"

#include <platform/variant.h>

#include <QComboBox>

namespace vusk {

QString ToQString(const std::wstring& text)
{
    return QString::fromStdWString(text);
}

TableAnswer AskTable(IVUSKDebug* debug, ULONG command, std::initializer_list<ULONG> values)
{
    TableAnswer answer;
    if (!debug || values.size() > 2)
        return answer;
    VARIANT params[2];
    ULONG count = 0;
    for (ULONG value : values) {
        VariantInit(&params[count]);
        params[count].vt = VT_UI4;
        params[count].ulVal = value;
        ++count;
    }
    VARIANT result;
    VariantInit(&result);
    if (debug->DebugCommand(command, count, params, &result) == S_OK) {
        if (result.vt == VT_BSTR) {
            answer.ok = true;
            answer.isText = true;
            answer.text = result.bstrVal ? result.bstrVal : L"";
        } else if (result.vt == VT_UI4 || result.vt == VT_I4) {
            answer.ok = true;
            answer.value = result.ulVal;
        }
    }
    VariantClear(&result);
    return answer;
}

void AddListEntryOnce(QComboBox* list, const std::wstring& name, ULONG value)
{
    const QString text = QString::fromStdWString(name);
    if (list->findText(text) < 0)
        list->addItem(text, QVariant::fromValue<qulonglong>(value));
}

void SelectListValue(QComboBox* list, ULONG wanted, const wchar_t* placeholder)
{
    for (int i = 0; i < list->count(); ++i) {
        if (list->itemData(i).toULongLong() == wanted) {
            list->setCurrentIndex(i);
            return;
        }
    }
    const QString text = QString::fromWCharArray(placeholder);
    list->addItem(text, QVariant::fromValue<qulonglong>(0));
    list->setCurrentIndex(list->findText(text));
}

ULONG ListValue(const QComboBox* list)
{
    return list->currentIndex() < 0 ? 0 : static_cast<ULONG>(list->currentData().toULongLong());
}

} // namespace vusk
