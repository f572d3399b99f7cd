// While one time slice of an operator graph is processed outside interactive
// playback, which operator was entered from which and how often: the output
// cache keeps only the results of operators whose output the slice needs more
// than once. Operators report their entry and exit around their processing;
// whoever drives the slice flushes the tree when it is done.
//
// Each building thread keeps its own stack of entered operators, so slices
// processed on two threads at once do not take each other's operators as
// parents; the nodes and their parents are shared.
#pragma once

#include <platform/com.h>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

class CSingleSliceProcessingTree {
public:
    class CNode {
    public:
        CNode(IUnknown* oper, ULONG flags, ULONG entries) : m_pOperator(oper), m_flags(flags), m_entries(entries) {}
        CNode(const CNode&) = default;
        CNode& operator=(const CNode&) = default;

        IUnknown* GetOperator() const { return m_pOperator; }
        ULONG GetFlags() const { return m_flags; }
        bool IsRootNode() const { return m_pOperator == nullptr; }
        // Each parent operator is kept once, however often it entered.
        void AddParent(CNode* parent);
        void Enter() { ++m_entries; }
        ULONG GetEntries() const { return m_entries; }
        // Shared by two parents, used repeatedly by its one parent, or entered
        // by a parent whose flags ask for its inputs to be cached.
        bool ShouldCache() const;

    protected:
        CNode* GetSingleParent() const;

    private:
        IUnknown* m_pOperator; // no reference
        ULONG m_flags;
        ULONG m_entries;
        std::map<IUnknown*, CNode*> m_parents;
    };

    CSingleSliceProcessingTree() = default;
    CSingleSliceProcessingTree(const CSingleSliceProcessingTree&) = delete;
    CSingleSliceProcessingTree& operator=(const CSingleSliceProcessingTree&) = delete;
    ~CSingleSliceProcessingTree();

    // Flags of the first entry of an operator stay; bit 0 asks that what it
    // enters be cached.
    void StartNode(IUnknown* oper, ULONG flags);
    // Leaves the innermost operator the calling thread entered; the root
    // stays, so an extra EndNode does nothing.
    void EndNode(IUnknown* oper);
    bool ShouldCache(IUnknown* oper) const;
    void FlushAll();

    // The identity of an object (its IUnknown), without a reference; null for null.
    static IUnknown* GetUniqueIUnknown(IUnknown* object);

protected:
    void PrepareBuilding();
    void PrepareQuerying() const;
    bool EnteredBuilding() const { return m_buildingThread != 0; }
    bool EnteredQuerying() const { return m_queryingThread != 0; }
    void DestroyAllNodes();

private:
    mutable std::recursive_mutex m_lock;
    DWORD m_buildingThread = 0;
    mutable DWORD m_queryingThread = 0;
    std::map<DWORD, std::vector<CNode*>> m_stacks; // per building thread, innermost last
    std::map<IUnknown*, std::unique_ptr<CNode>> m_nodes; // the root under null
};
