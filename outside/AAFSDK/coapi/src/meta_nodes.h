// The nodes behind the dictionary, the meta-definitions and property values.
#pragma once

#include "store.h"

namespace aafimpl {

// ---- nodes -------------------------------------------------------------------

class DictNode final : public Node {
public:
    explicit DictNode(std::shared_ptr<FileCtx> ctx) : ctx(std::move(ctx)) {}
    // Shared ownership: the context, and the dictionary held inside it, stays alive for as long as
    // this node does.
    std::shared_ptr<FileCtx> ctx;

protected:
    FacetBase* MakeFacet(REFIID iid) override;
};

class ClassDefNode final : public Node {
public:
    ClassDefNode(std::shared_ptr<FileCtx> ctx, ClassDef* cls, std::unique_ptr<ClassDef> owned)
        : ctx(std::move(ctx)), cls(cls), owned(std::move(owned))
    {
    }
    std::shared_ptr<FileCtx> ctx;
    // Plain pointer that frees nothing. The constructor does not check it against `owned`; for a
    // new class both should name the same object. Moving the unique_ptr elsewhere leaves the class
    // at its address, so `cls` stays valid after the hand-over.
    ClassDef* cls;
    std::unique_ptr<ClassDef> owned; // a new class until the dictionary takes it

protected:
    FacetBase* MakeFacet(REFIID iid) override;
};

class TypeDefNode final : public Node {
public:
    TypeDefNode(std::shared_ptr<FileCtx> ctx, const TypeDef* t, std::shared_ptr<TypeDef> owned)
        : ctx(std::move(ctx)), t(t), owned(std::move(owned))
    {
    }
    std::shared_ptr<FileCtx> ctx;
    const TypeDef* t;
    // Shared, so the node and a later holder can own the type side by side.
    std::shared_ptr<TypeDef> owned; // a new type until the dictionary takes it

protected:
    FacetBase* MakeFacet(REFIID iid) override;
};

class PropDefNode final : public Node {
public:
    PropDefNode(std::shared_ptr<FileCtx> ctx, const PropertyDef* def) : ctx(std::move(ctx)), def(def) {}
    std::shared_ptr<FileCtx> ctx;
    // Owns nothing: the definition has to outlive the node.
    const PropertyDef* def;

protected:
    FacetBase* MakeFacet(REFIID iid) override;
};

class ValueNode final : public Node {
public:
    ValueNode(std::shared_ptr<FileCtx> ctx, ValuePtr v) : ctx(std::move(ctx)), v(std::move(v)) {}
    std::shared_ptr<FileCtx> ctx;
    ValuePtr v;

protected:
    FacetBase* MakeFacet(REFIID iid) override;
};

class PropertyNode final : public Node {
public:
    PropertyNode(std::shared_ptr<FileCtx> ctx, const PropertyDef* def, ValuePtr v)
        : ctx(std::move(ctx)), def(def), v(std::move(v))
    {
    }
    std::shared_ptr<FileCtx> ctx;
    const PropertyDef* def;
    // Holds the value itself, not a copy. That identity matters: RoleOf in persist.cpp recognises
    // the essence and index streams by the address of their value.
    ValuePtr v;

protected:
    FacetBase* MakeFacet(REFIID iid) override;
};

FacetBase* MakeTypeMetaFacet(TypeDefNode* node);

} // namespace aafimpl
