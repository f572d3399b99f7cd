// Geometry across projects and coordinate conversion through an interface.
//
// CKQW2WConverter maps world coordinates saved under one project frame world
// size (the old world) onto the current project's world by a scale and a
// shift that a conversion mode chooses; it recomputes them only when its
// content, mode or old world is set. Mode 3 stands for the project's own
// "World to World Conversion Mode", read once at the first computation whose
// worlds differ. A missing content or unreadable size leaves the identity.
//
// CKQCoordMan carries a coordinate converter behind IKQCoordMan.
#pragma once

#include <corbel/content.h>
#include <corbel/coord_converter.h>
#include <platform/com.h>
#include <platform/simple_object.h>

enum KQW2WConversionMode : LONG {
    KQW2W_KEEP_SIZE = 0,    // centred, sizes kept
    KQW2W_STRETCH = 1,      // each axis scaled
    KQW2W_FIT_INSIDE = 2,   // aspect kept, fitted inside
    KQW2W_PROJECT_MODE = 3, // the project's own mode
    KQW2W_NONE = 4,
    KQW2W_FIT_WIDTH = 5,
    KQW2W_FIT_HEIGHT = 6,
};

class CKQW2WConverter {
public:
    explicit CKQW2WConverter(double oldWorldX = 1.0, double oldWorldY = 1.0,
                             KQW2WConversionMode mode = KQW2W_PROJECT_MODE, IUnknown* content = nullptr);
    CKQW2WConverter(const CKQW2WConverter& other) : CKQW2WConverter() { *this = other; }
    ~CKQW2WConverter();
    CKQW2WConverter& operator=(const CKQW2WConverter& other);

    // The object's content (itself, or through its content accessor), else the process's.
    void SetCurrentContent(IUnknown* object);
    void SetMode(KQW2WConversionMode mode);
    void SetOldWorld(double x, double y);
    // Recomputes; then a zero `scale` drops the scale and a zero `shift` the shift.
    void EnableScaleAndShift(int scale, int shift);

    double W2WPointX(double v) const { return m_dScaleX * v + m_dShiftX; }
    double W2WPointY(double v) const { return m_dScaleY * v + m_dShiftY; }
    void W2WPoint(double x, double y, double* outX, double* outY) const;
    double W2WScaleX(double v) const { return m_dScaleX * v; }
    double W2WScaleY(double v) const { return m_dScaleY * v; }
    double W2WSize(double v) const { return m_dScaleX * v; }

    double GetScaleX() const { return m_dScaleX; }
    double GetScaleY() const { return m_dScaleY; }
    double GetShiftX() const { return m_dShiftX; }
    double GetShiftY() const { return m_dShiftY; }
    double GetOldWorldX() const { return m_dOldWorldX; }
    double GetOldWorldY() const { return m_dOldWorldY; }
    KQW2WConversionMode GetMode() const { return m_eMode; }

private:
    void ComputeScaleAndShift();

    double m_dScaleX = 1.0;
    double m_dScaleY = 1.0;
    double m_dShiftX = 0.0;
    double m_dShiftY = 0.0;
    double m_dOldWorldX;
    double m_dOldWorldY;
    IKQContent* m_pContent = nullptr;
    KQW2WConversionMode m_eMode;
};

// {D34DBCD1-DAA0-11CF-BD7C-00A02485CF4C}
DEFINE_GUID(IID_IKQCoordMan, 0xD34DBCD1, 0xDAA0, 0x11CF, 0xBD, 0x7C, 0x00, 0xA0, 0x24, 0x85, 0xCF, 0x4C);

// Each operation is the coordinate converter's of the same name.
struct IKQCoordMan : IUnknown {
    STDMETHOD(W2FPoint)(double x, double y, double* outX, double* outY) PURE;
    STDMETHOD(F2WPoint)(double x, double y, double* outX, double* outY) PURE;
    STDMETHOD(W2FSize)(double x, double y, double* outX, double* outY) PURE;
    STDMETHOD(F2WSize)(double x, double y, double* outX, double* outY) PURE;
    STDMETHOD(W2FRegion)(double x, double y, double w, double h, double* ox, double* oy, double* ow, double* oh) PURE;
    STDMETHOD(F2WRegion)(double x, double y, double w, double h, double* ox, double* oy, double* ow, double* oh) PURE;
    STDMETHOD(W2RPoint)(double x, double y, LONG* outX, LONG* outY) PURE;
    STDMETHOD(R2WPoint)(LONG x, LONG y, double* outX, double* outY) PURE;
    STDMETHOD(W2RSize)(double x, double y, LONG* outX, LONG* outY) PURE;
    STDMETHOD(R2WSize)(LONG x, LONG y, double* outX, double* outY) PURE;
    STDMETHOD(W2RRegion)(double x, double y, double w, double h, LONG* ox, LONG* oy, LONG* ow, LONG* oh) PURE;
    STDMETHOD(W2RRegionSnapOut)(double x, double y, double w, double h, LONG* ox, LONG* oy, LONG* ow, LONG* oh) PURE;
    STDMETHOD(W2RRegionSnapIn)(double x, double y, double w, double h, LONG* ox, LONG* oy, LONG* ow, LONG* oh) PURE;
    STDMETHOD(R2WRegion)(LONG x, LONG y, LONG w, LONG h, double* ox, double* oy, double* ow, double* oh) PURE;
    STDMETHOD(R2WRegionSnapOut)(LONG x, LONG y, LONG w, LONG h, double* ox, double* oy, double* ow, double* oh) PURE;
    STDMETHOD(W2UPoint)(double x, double y, double* outX, double* outY) PURE;
    STDMETHOD(U2WPoint)(double x, double y, double* outX, double* outY) PURE;
    STDMETHOD(W2USize)(double x, double y, double* outX, double* outY) PURE;
    STDMETHOD(U2WSize)(double x, double y, double* outX, double* outY) PURE;
    STDMETHOD(W2URegion)(double x, double y, double w, double h, double* ox, double* oy, double* ow, double* oh) PURE;
    STDMETHOD(U2WRegion)(double x, double y, double w, double h, double* ox, double* oy, double* ow, double* oh) PURE;
    STDMETHOD(SnapPoint)(double x, double y, double* outX, double* outY, double stepsX, double stepsY) PURE;
    STDMETHOD(SnapSize)(double x, double y, double* outX, double* outY, double stepsX, double stepsY) PURE;

protected:
    ~IKQCoordMan() = default;
};

// Born with no reference: the creator takes the first.
class CKQCoordMan : public platform::RefCounted<IKQCoordMan> {
public:
    CKQCoordMan() : RefCounted(0) {}
    explicit CKQCoordMan(IKQContent* content) : RefCounted(0), m_converter(content) {}
    ~CKQCoordMan() override = default;

    HRESULT Init(const tagKQGRAPHIMAGEPARAM* param);
    HRESULT Init(double w2fX, double w2fY);

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;

    STDMETHODIMP W2FPoint(double x, double y, double* outX, double* outY) override;
    STDMETHODIMP F2WPoint(double x, double y, double* outX, double* outY) override;
    STDMETHODIMP W2FSize(double x, double y, double* outX, double* outY) override;
    STDMETHODIMP F2WSize(double x, double y, double* outX, double* outY) override;
    STDMETHODIMP W2FRegion(double x, double y, double w, double h, double* ox, double* oy, double* ow,
                           double* oh) override;
    STDMETHODIMP F2WRegion(double x, double y, double w, double h, double* ox, double* oy, double* ow,
                           double* oh) override;
    STDMETHODIMP W2RPoint(double x, double y, LONG* outX, LONG* outY) override;
    STDMETHODIMP R2WPoint(LONG x, LONG y, double* outX, double* outY) override;
    STDMETHODIMP W2RSize(double x, double y, LONG* outX, LONG* outY) override;
    STDMETHODIMP R2WSize(LONG x, LONG y, double* outX, double* outY) override;
    STDMETHODIMP W2RRegion(double x, double y, double w, double h, LONG* ox, LONG* oy, LONG* ow, LONG* oh) override;
    STDMETHODIMP W2RRegionSnapOut(double x, double y, double w, double h, LONG* ox, LONG* oy, LONG* ow,
                                  LONG* oh) override;
    STDMETHODIMP W2RRegionSnapIn(double x, double y, double w, double h, LONG* ox, LONG* oy, LONG* ow,
                                 LONG* oh) override;
    STDMETHODIMP R2WRegion(LONG x, LONG y, LONG w, LONG h, double* ox, double* oy, double* ow, double* oh) override;
    STDMETHODIMP R2WRegionSnapOut(LONG x, LONG y, LONG w, LONG h, double* ox, double* oy, double* ow,
                                  double* oh) override;
    STDMETHODIMP W2UPoint(double x, double y, double* outX, double* outY) override;
    STDMETHODIMP U2WPoint(double x, double y, double* outX, double* outY) override;
    STDMETHODIMP W2USize(double x, double y, double* outX, double* outY) override;
    STDMETHODIMP U2WSize(double x, double y, double* outX, double* outY) override;
    STDMETHODIMP W2URegion(double x, double y, double w, double h, double* ox, double* oy, double* ow,
                           double* oh) override;
    STDMETHODIMP U2WRegion(double x, double y, double w, double h, double* ox, double* oy, double* ow,
                           double* oh) override;
    STDMETHODIMP SnapPoint(double x, double y, double* outX, double* outY, double stepsX, double stepsY) override;
    STDMETHODIMP SnapSize(double x, double y, double* outX, double* outY, double stepsX, double stepsY) override;

private:
    KQCoordConverter m_converter;
};
