// A depth-first walk over the properties of an IKQProperties object, with
// hooks a derived class overrides. A property whose value is an object that
// answers IKQProperties is walked in turn, down to the depth asked for.
//
// A hook's result steers the walk: 0 go on; 1 do not descend into this
// property's value; 2 stop this level; 3 stop this level and every one above.
#pragma once

#include <corbel/property_container.h>

class CKQPropertyTraversal {
public:
    CKQPropertyTraversal() = default;
    CKQPropertyTraversal(const CKQPropertyTraversal&) = delete;
    CKQPropertyTraversal& operator=(const CKQPropertyTraversal&) = delete;

    virtual ~CKQPropertyTraversal();
    // The walk's failure (a failing enumerator, a null child), else S_OK. The
    // walk stops at a depth of kMaxDepth and never enters an object that is
    // already on the path, so a cycle of objects ends.
    virtual HRESULT Traverse(int depth);
    virtual HRESULT BeforeProperty(tagKqProperty* record, int* result);
    virtual HRESULT OnProperty(tagKqProperty* record, int* result);
    virtual HRESULT AfterProperty(tagKqProperty* record, int* result);
    virtual HRESULT GetNextProperty(IKQEnumProperties* enumerator, tagKqProperty* record, ULONG* fetched);
    virtual HRESULT EnterChild(int depth);
    virtual HRESULT LeaveChild(int depth);

    // The record is not owned; an object value becomes the container.
    HRESULT SetStartProperty(tagKqProperty* record);
    HRESULT SetContainer(IKQProperties* container);
    HRESULT SetFilter(int flags);
    int GetDepth() const { return m_iDepth < 0 ? -m_iDepth : m_iDepth; }

    static constexpr int kMaxDepth = 64;

protected:
    HRESULT Walk(IKQProperties* object, int depth, int* stop, int level);

    tagKqProperty* m_pStartProperty = nullptr;
    IKQProperties* m_pContainer = nullptr;
    int m_iFilter = -1;
    int m_iDepth = 0;

private:
    IUnknown* m_aPath[kMaxDepth + 1] = {};
};
