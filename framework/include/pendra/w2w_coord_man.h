// Converts positions and sizes, and whole animations of them, from the frame
// world an effect's geometry was authored in (the old world) to the world of
// the current project content, by the scale and shift the world-to-world
// converter computes between the two.
#pragma once

#include <corbel/world_conversion.h>
#include <pendra/kq_var.h>
#include <pendra/motion_path_var.h>
#include <platform/com.h>

// {4E8EC85E-0497-11D2-8D64-00A0C949876D}
DEFINE_GUID(IID_IKQW2WCoordMan, 0x4E8EC85E, 0x0497, 0x11D2, 0x8D, 0x64, 0x00, 0xA0, 0xC9, 0x49, 0x87, 0x6D);

// Points become scale · v + shift per axis, sizes scale · v (x's scale).
// A null pointer gives E_POINTER.
struct IKQW2WCoordMan : IUnknown {
    STDMETHOD(SetMode)(KQW2WConversionMode mode) PURE;
    STDMETHOD(SetOldWorld)(double x, double y) PURE;
    STDMETHOD(EnableScaleAndShift)(BOOL scale, BOOL shift) PURE;
    // The world of this object's content (or the process's).
    STDMETHOD(SetCurrentWorld)(IUnknown* object) PURE;
    STDMETHOD(W2WPointX)(double* x) PURE;
    STDMETHOD(W2WPointY)(double* y) PURE;
    STDMETHOD(W2WPoint)(double x, double y, double* outX, double* outY) PURE;
    STDMETHOD(W2WSizeX)(double* w) PURE;
    STDMETHOD(W2WSizeY)(double* h) PURE;
    STDMETHOD(W2WRegion)(double* x, double* y, double* w, double* h) PURE;
    // A variable as an x position, a y position or a size: every value, keyed or static.
    STDMETHOD(W2WKqDoubleVarX)(CKqDoubleVar* variable) PURE;
    STDMETHOD(W2WKqDoubleVarY)(CKqDoubleVar* variable) PURE;
    // A 2-D transform: position, three shape values (scale x, scale y,
    // shear), the angle in degrees and the pivot. S_FALSE under the identity.
    STDMETHOD(W2WTransfo)
    (CKqDoubleVar* px, CKqDoubleVar* py, CKqDoubleVar* a, CKqDoubleVar* b, CKqDoubleVar* c, CKqDoubleVar* angle,
     CKqDoubleVar* qx, CKqDoubleVar* qy) PURE;
    STDMETHOD(W2WMotionPath)(CKq3DMotionPathVar* variable) PURE;
    STDMETHOD(W2WKqDoubleVarSize)(CKqDoubleVar* variable) PURE;

protected:
    ~IKQW2WCoordMan() = default;
};

// Born with no reference: the creator takes the first. The count is not
// interlocked: one thread uses a manager.
class CKQW2WCoordMan : public IKQW2WCoordMan {
public:
    CKQW2WCoordMan() = default;
    CKQW2WCoordMan(double oldWorldX, double oldWorldY, KQW2WConversionMode mode, IUnknown* content);
    // A copy converts alike and has its own (fresh) count.
    CKQW2WCoordMan(const CKQW2WCoordMan& other) : m_converter(other.m_converter) {}
    CKQW2WCoordMan& operator=(const CKQW2WCoordMan& other);
    virtual ~CKQW2WCoordMan() = default;

    STDMETHODIMP QueryInterface(REFIID riid, void** out) override;
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override;

    STDMETHODIMP SetMode(KQW2WConversionMode mode) override;
    STDMETHODIMP SetOldWorld(double x, double y) override;
    STDMETHODIMP EnableScaleAndShift(BOOL scale, BOOL shift) override;
    STDMETHODIMP SetCurrentWorld(IUnknown* object) override;
    STDMETHODIMP W2WPointX(double* x) override;
    STDMETHODIMP W2WPointY(double* y) override;
    STDMETHODIMP W2WPoint(double x, double y, double* outX, double* outY) override;
    STDMETHODIMP W2WSizeX(double* w) override;
    STDMETHODIMP W2WSizeY(double* h) override;
    STDMETHODIMP W2WRegion(double* x, double* y, double* w, double* h) override;
    STDMETHODIMP W2WKqDoubleVarX(CKqDoubleVar* variable) override;
    STDMETHODIMP W2WKqDoubleVarY(CKqDoubleVar* variable) override;
    STDMETHODIMP W2WTransfo(CKqDoubleVar* px, CKqDoubleVar* py, CKqDoubleVar* a, CKqDoubleVar* b, CKqDoubleVar* c,
                            CKqDoubleVar* angle, CKqDoubleVar* qx, CKqDoubleVar* qy) override;
    STDMETHODIMP W2WMotionPath(CKq3DMotionPathVar* variable) override;
    STDMETHODIMP W2WKqDoubleVarSize(CKqDoubleVar* variable) override;

    const CKQW2WConverter& GetConverter() const { return m_converter; }

private:
    bool IsIdentity() const;

    CKQW2WConverter m_converter;
    ULONG m_refs = 0;
};
