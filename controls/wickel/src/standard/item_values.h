// The value of a list of named items (combo box, list box): the control's
// extra properties are the names and values, every name is also an item.
#pragma once

#include <wickel/control_base.h>

// What the value logic needs of the list that shows the items.
class CKqItemList {
public:
    virtual ~CKqItemList() = default;
    virtual int ItemCount() const = 0;
    virtual CString ItemText(int index) const = 0;
    virtual int CurrentItem() const = 0;
    virtual void SelectItem(int index) = 0;
};

// The first item whose text equals `text` ignoring case; -1 when none.
int KQFindItemIgnoringCase(const CKqItemList& list, const CString& text);
// The first item from the case-blind candidate on whose text is exactly `text`; -1 when none.
int KQFindItemExact(const CKqItemList& list, const CString& text);

// Selects by named value, item text or index. A text is always an item text;
// other values first look for an equal named value (compared as doubles, on
// copies) and else are an index. TRUE when the selection or value changed.
BOOL KQSetItemValue(CKqBase& control, CKqItemList& list, const VARIANT* value);
// Reads the selection back into the control's value: the item's text when
// `value` asks for a text, else a name's value, else the index; then the
// base's read.
BOOL KQGetItemValue(CKqBase& control, const CKqItemList& list, VARIANT* value);
