// The named-value logic shared by the combo box and the list box.
#include "item_values.h"

#include <platform/variant.h>

#include <cfenv>
#include <cwctype>

namespace {

bool ItemTextsMatch(const CString& a, const CString& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::towlower(a[i]) != std::towlower(b[i]))
            return false;
    return true;
}

// The value as a double, read from a copy; FALSE when it reads as no number.
BOOL ItemValueAsDouble(const VARIANT& value, double* out)
{
    VARIANT temp;
    VariantInit(&temp);
    std::feclearexcept(FE_ALL_EXCEPT);
    if (FAILED(VariantChangeType(&temp, &value, 0, VT_R8)))
        return FALSE;
    *out = temp.dblVal;
    return TRUE;
}

} // namespace

int KQFindItemIgnoringCase(const CKqItemList& list, const CString& text)
{
    const int count = list.ItemCount();
    for (int i = 0; i < count; ++i)
        if (ItemTextsMatch(list.ItemText(i), text))
            return i;
    return -1;
}

int KQFindItemExact(const CKqItemList& list, const CString& text)
{
    const int first = KQFindItemIgnoringCase(list, text);
    if (first < 0)
        return -1;
    const int count = list.ItemCount();
    for (int i = first; i < count; ++i)
        if (list.ItemText(i) == text)
            return i;
    return -1;
}

BOOL KQSetItemValue(CKqBase& control, CKqItemList& list, const VARIANT* value)
{
    if (!value)
        return FALSE;
    if (value->vt == VT_EMPTY) {
        control.CKqBase::SetValue(value);
        list.SelectItem(-1);
        return TRUE;
    }
    // The caller's value is never changed: the work is done on a copy, and a
    // true VT_BOOL counts as 1.
    VARIANT copy;
    VariantInit(&copy);
    if (FAILED(VariantCopy(&copy, value)))
        return FALSE;
    if (copy.vt == VT_BOOL && copy.boolVal != VARIANT_FALSE) {
        VariantClear(&copy);
        copy.vt = VT_I4;
        copy.lVal = 1;
    }
    if (copy.vt != VT_BSTR && !control.m_extraProperties.empty()) {
        double wanted = 0;
        if (ItemValueAsDouble(copy, &wanted))
            for (const auto& [name, named] : control.m_extraProperties) {
                double have = 0;
                if (ItemValueAsDouble(named, &have) && have == wanted) {
                    VariantClear(&copy);
                    copy.vt = VT_BSTR;
                    copy.bstrVal = SysAllocString(name.c_str());
                    break;
                }
            }
    }
    BOOL result = FALSE;
    if (copy.vt == VT_BSTR) {
        const int index = KQFindItemExact(list, CString(copy.bstrVal ? copy.bstrVal : L""));
        if (index >= 0 && index != list.CurrentItem()) {
            list.SelectItem(index);
            result = TRUE;
        }
    } else {
        VARIANT index;
        VariantInit(&index);
        std::feclearexcept(FE_ALL_EXCEPT);
        // An index past the items changes nothing.
        if (SUCCEEDED(VariantChangeType(&index, &copy, 0, VT_I4)) && index.lVal >= -1 &&
            index.lVal < list.ItemCount()) {
            control.CKqBase::SetValue(&index);
            list.SelectItem(index.lVal);
            result = TRUE;
        }
    }
    VariantClear(&copy);
    return result;
}

namespace {

// The control's value replaced by `value` in its own type.
void StoreOwnType(CKqBase& control, VARIANT& value)
{
    VariantClear(&control.m_value);
    control.m_value = value; // takes over what `value` owns
    control.m_bValueUndefined = FALSE;
    control.m_bFirstSet = FALSE;
}

} // namespace

BOOL KQGetItemValue(CKqBase& control, const CKqItemList& list, VARIANT* value)
{
    const int index = list.CurrentItem();
    const CString text = index >= 0 ? list.ItemText(index) : CString();
    auto named = index >= 0 ? control.m_extraProperties.find(text) : control.m_extraProperties.end();
    VARIANT stored;
    VariantInit(&stored);
    // A caller asking for a text gets the item's text, a name's value otherwise.
    if (value && value->vt == VT_BSTR) {
        stored.vt = VT_BSTR;
        stored.bstrVal = SysAllocString(text.c_str());
    } else if (named != control.m_extraProperties.end()) {
        VariantCopy(&stored, &named->second);
    } else {
        stored.vt = VT_I4;
        stored.lVal = index;
    }
    StoreOwnType(control, stored);
    return control.CKqBase::GetValue(value);
}
