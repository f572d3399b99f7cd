// The film log curves of DPX material: log-to-linear and linear-to-log over a
// common base with the shared gain, offset and 10-bit scalings; evaluators
// that map integer code values through a curve or an animation variable; and
// the sampling of a curve into the keys of a variable.
#pragma once

#include <corbel/animation_curves.h>
#include <platform/com.h>
#include <platform/guid.h>

class CDPXCurve {
public:
    CDPXCurve(double gamma, double filmGamma, double inRefBlack, double inRefWhite, double inMin, double inMax,
              double outRefBlack, double outRefWhite, double outMin, double outMax, bool clip);
    CDPXCurve(const CDPXCurve&) = default;
    CDPXCurve& operator=(const CDPXCurve&) = default;
    virtual ~CDPXCurve() = default;

    virtual double LogRefBlack() const = 0;
    virtual double LogRefWhite() const = 0;
    virtual double LinRefBlack() const = 0;
    virtual double LinRefWhite() const = 0;
    virtual double LogMin() const = 0;
    virtual double LogMax() const = 0;
    virtual double LinMin() const = 0;
    virtual double LinMax() const = 0;
    virtual double GetInputMaxLevel() const = 0;
    virtual double Evaluate(double x) const = 0;

    // Scalings onto 0 to 1023; an empty range gives 0.
    double InputTo10Bits(double x) const;
    double OutputTo10Bits(double x) const;
    double From10BitsToOutput(double x) const;
    double Gain() const;
    double Offset() const;
    // Samples the curve into 500 keys of the variable behind `target`.
    long BuildCurve(IUnknown* target) const;

    double FilmGamma() const { return m_filmGamma; }

protected:
    // The log reference points on the 10-bit scale and the exponent factor.
    double Black10() const;
    double White10() const;
    double K() const;

    double m_inRefBlack;
    double m_inRefWhite;
    double m_outRefBlack;
    double m_outRefWhite;
    double m_gamma; // the caller's gamma times 1.7
    mutable double m_filmGamma;
    double m_inMin;
    double m_inMax;
    double m_outMin;
    double m_outMax;
    double m_gain = 0.0;
    double m_offset = 0.0;
    bool m_clip;
};

class CLog2LinCurve : public CDPXCurve {
public:
    CLog2LinCurve(double gamma, double filmGamma, double inRefBlack, double inRefWhite, double inMin, double inMax,
                  double outRefBlack, double outRefWhite, double outMin, double outMax, double softClip, bool clip);

    double LogRefBlack() const override { return m_inRefBlack; }
    double LogRefWhite() const override { return m_inRefWhite; }
    double LinRefBlack() const override { return m_outRefBlack; }
    double LinRefWhite() const override { return m_outRefWhite; }
    double LogMin() const override { return m_inMin; }
    double LogMax() const override { return m_inMax; }
    double LinMin() const override { return m_outMin; }
    double LinMax() const override { return m_outMax; }
    double GetInputMaxLevel() const override { return 4 * m_softClip + m_inMax; }
    double Evaluate(double x) const override;

private:
    double m_softClip;
    double m_knee = 0.0;
    double m_kneeValue = 0.0;
    double m_coefficient = 0.0;
};

class CLin2LogCurve : public CDPXCurve {
public:
    CLin2LogCurve(double gamma, double filmGamma, double inRefBlack, double inRefWhite, double inMin, double inMax,
                  double outRefBlack, double outRefWhite, double outMin, double outMax, double softClip, bool clip);

    double LogRefBlack() const override { return m_outRefBlack; }
    double LogRefWhite() const override { return m_outRefWhite; }
    double LinRefBlack() const override { return m_inRefBlack; }
    double LinRefWhite() const override { return m_inRefWhite; }
    double LogMin() const override { return m_outMin; }
    double LogMax() const override { return m_outMax; }
    double LinMin() const override { return m_inMin; }
    double LinMax() const override { return m_inMax; }
    double GetInputMaxLevel() const override { return m_inMax; }
    double Evaluate(double x) const override;

private:
    double m_softClip;
};

// Made by the caller: creates a new curve (the caller of Prepare owns it), or null.
class IDPXCurveFactory {
public:
    virtual ~IDPXCurveFactory() = default;
    virtual CDPXCurve* CreateCurve(double gamma, double filmGamma, double inRefBlack, double inRefWhite, double inMin,
                                   double inMax, double outRefBlack, double outRefWhite, double outMin, double outMax,
                                   double softClip, bool clip) = 0;
};

class ICurveEvaluator {
public:
    virtual ~ICurveEvaluator() = default;
    virtual long Prepare(ULONG, ULONG, ULONG, ULONG, ULONG, ULONG) { return S_OK; }
    // E_INVALIDARG when inMax equals inMin (nothing to map from); `out` then untouched.
    virtual long Evaluate(ULONG in, ULONG inMin, ULONG inMax, ULONG outMin, ULONG outMax, ULONG& out,
                          int clamp) const = 0;
};

class CDPXCurveEvaluator : public ICurveEvaluator {
public:
    CDPXCurveEvaluator(IDPXCurveFactory& factory, double gamma, double filmGamma, double softClip, double inRefBlack,
                       double inRefWhite, double outRefBlack, double outRefWhite);
    // Takes the other's curve; the other keeps none.
    CDPXCurveEvaluator(CDPXCurveEvaluator& other);
    CDPXCurveEvaluator& operator=(const CDPXCurveEvaluator&) = delete;
    ~CDPXCurveEvaluator() override;

    long Prepare(ULONG, ULONG, ULONG, ULONG, ULONG, ULONG) override;
    long Evaluate(ULONG in, ULONG inMin, ULONG inMax, ULONG outMin, ULONG outMax, ULONG& out, int clamp) const override;

private:
    IDPXCurveFactory& m_factory;
    double m_gamma, m_filmGamma, m_softClip, m_inRefBlack, m_inRefWhite, m_outRefBlack, m_outRefWhite;
    CDPXCurve* m_curve = nullptr;
};

class CCurveEvaluator : public ICurveEvaluator {
public:
    CCurveEvaluator() = default;
    CCurveEvaluator(const CCurveEvaluator& other);
    CCurveEvaluator& operator=(const CCurveEvaluator& other);
    ~CCurveEvaluator() override;

    HRESULT SetCurve(IUnknown* curve);
    long Evaluate(ULONG in, ULONG inMin, ULONG inMax, ULONG outMin, ULONG outMax, ULONG& out, int clamp) const override;

private:
    IKQVarDoubleToDouble* m_variable = nullptr;
};
