// The colour value passed between the image, viewer, control and parser
// modules: red, green, blue and alpha in double precision with an optional
// name, converting itself to and from colour models and the sample encodings
// of pixel formats.
#pragma once

#include <kestral/colour_model.h>
#include <platform/com.h>

#include <memory>

// Plain record form of a colour for interfaces that carry an OLE string; the
// record owns its name (freed by ClearColorStruct).
struct tagVEMTCOLORSTRUCT {
    double red;
    double green;
    double blue;
    double alpha;
    BSTR name;
};

// Frees the record's name; the field keeps its old value.
void ClearColorStruct(const tagVEMTCOLORSTRUCT& colour);

class qbILColor {
public:
    qbILColor(); // 0, 0, 0 with alpha 1, no name
    qbILColor(double red, double green, double blue, double alpha);
    qbILColor(const qbILColor& other);
    qbILColor(const tagVEMTCOLORSTRUCT& record);
    ~qbILColor();

    std::unique_ptr<qbILColor> Clone() const;

    qbILColor& operator=(const qbILColor& other);
    qbILColor& operator=(const tagVEMTCOLORSTRUCT& record);
    // The record's name is always allocated (empty when the colour has none).
    operator tagVEMTCOLORSTRUCT() const;

    // Exact comparison of the four components and of the names (a missing
    // name counts as ""); 1 or 0.
    BOOL operator==(const qbILColor& other) const;
    BOOL operator!=(const qbILColor& other) const;
    BOOL operator==(const tagVEMTCOLORSTRUCT& record) const;
    BOOL operator!=(const tagVEMTCOLORSTRUCT& record) const;

    BOOL Verify() const;

    // Plain components: stored as given, never clamped.
    double GetRed() const { return m_red; }
    double GetGreen() const { return m_green; }
    double GetBlue() const { return m_blue; }
    double GetAlpha() const { return m_alpha; }
    void SetRed(double v) { m_red = v; }
    void SetGreen(double v) { m_green = v; }
    void SetBlue(double v) { m_blue = v; }
    void SetAlpha(double v) { m_alpha = v; }
    void GetRGB(double& red, double& green, double& blue) const;
    void SetRGB(double red, double green, double blue);
    void GetRGBA(double& red, double& green, double& blue, double& alpha) const;
    void SetRGBA(double red, double green, double blue, double alpha);
    // Never null: "" when the colour has no name.
    const wchar_t* GetName() const;
    // An empty or null name leaves the colour nameless.
    void SetName(const wchar_t* name);

    // Colour models. Getters skip null pointers; setters leave a component
    // unchanged when its pointer is null (a setter that converts through a
    // model first reads the current colour in that model). Alpha is copied as
    // it stands.
    void GetColorAsRGBA(double* red, double* green, double* blue, double* alpha) const;
    void SetColorAsRGBA(const double* red, const double* green, const double* blue, const double* alpha);
    void GetColorAsRGBA(float* red, float* green, float* blue, float* alpha) const;
    void SetColorAsRGBA(const float* red, const float* green, const float* blue, const float* alpha);
    void GetColorAsMono(double* grey) const;
    void SetColorAsMono(const double* grey);

    void GetColorAsHLSA(double* hue, double* lightness, double* saturation, double* alpha) const;
    void SetColorAsHLSA(const double* hue, const double* lightness, const double* saturation, const double* alpha);
    void GetColorAsHLSA(float* hue, float* lightness, float* saturation, float* alpha) const;
    // A null pointer stands for 0 here, alpha included.
    void SetColorAsHLSA(const float* hue, const float* lightness, const float* saturation, const float* alpha);
    void SetColorAsHLSANoClamp(const double* hue, const double* lightness, const double* saturation,
                               const double* alpha);

    void GetColorAsHSVA(double* hue, double* saturation, double* value, double* alpha) const;
    void SetColorAsHSVA(const double* hue, const double* saturation, const double* value, const double* alpha);
    void GetColorAsCMYA(double* cyan, double* magenta, double* yellow, double* alpha) const;
    void SetColorAsCMYA(const double* cyan, const double* magenta, const double* yellow, const double* alpha);
    void GetColorAsCMYKA(double* cyan, double* magenta, double* yellow, double* black, double* alpha) const;
    void SetColorAsCMYKA(const double* cyan, const double* magenta, const double* yellow, const double* black,
                         const double* alpha);

    // BT.601 and BT.709 YCbCr at video levels.
    void GetColorAsYCCA(double* y, double* cb, double* cr, double* alpha) const;
    void SetColorAsYCCA(const double* y, const double* cb, const double* cr, const double* alpha);
    void GetColorAsYCCA(float* y, float* cb, float* cr, float* alpha) const;
    void SetColorAsYCCA(const float* y, const float* cb, const float* cr, const float* alpha);
    void GetColorAsYCCA709(double* y, double* cb, double* cr, double* alpha) const;
    void SetColorAsYCCA709(const double* y, const double* cb, const double* cr, const double* alpha);
    void GetColorAsYCCA709(float* y, float* cb, float* cr, float* alpha) const;
    void SetColorAsYCCA709(const float* y, const float* cb, const float* cr, const float* alpha);

    void GetColorAsRGBA_Video(double* red, double* green, double* blue, double* alpha) const;
    void SetColorAsRGBA_Video(const double* red, const double* green, const double* blue, const double* alpha);
    void GetColorAsYUVA(double* y, double* u, double* v, double* alpha) const;
    void GetColorAsYUVA(float* y, float* u, float* v, float* alpha) const;
    void SetColorAsYUVA(const double* y, const double* u, const double* v, const double* alpha);
    void GetColorAsYIQA(double* y, double* i, double* q, double* alpha) const;
    void SetColorAsYIQA(const double* y, const double* i, const double* q, const double* alpha);

    // Sample encodings: 1 on success, 0 for a null pointer or a model the
    // encoding does not accept. A refused getter zeroes the start of its
    // destination (except the S2.14 ones); a refused setter changes nothing.
    BOOL GetColorAs8(BYTE* out, vemtColorModel model) const; // mono
    BOOL SetColorAs8(const BYTE* in, vemtColorModel model);
    BOOL GetColorAs16(WORD* out, vemtColorModel model) const; // mono
    BOOL SetColorAs16(const WORD* in, vemtColorModel model);
    BOOL GetColorAs24(BYTE* out, vemtColorModel model) const; // writes 4 bytes, the last 255
    BOOL SetColorAs24(const BYTE* in, vemtColorModel model);  // reads 3 bytes, alpha becomes 1
    BOOL GetColorAs32(BYTE* out, vemtColorModel model) const;
    BOOL SetColorAs32(const BYTE* in, vemtColorModel model);
    BOOL GetColorAs64(WORD* out, vemtColorModel model) const;
    BOOL SetColorAs64(const WORD* in, vemtColorModel model);
    BOOL GetColorAsFloat(float* out, vemtColorModel model) const;
    BOOL SetColorAsFloat(const float* in, vemtColorModel model);
    BOOL GetColorAsMonoFloat(float* out, vemtColorModel model) const;
    BOOL SetColorAsMonoFloat(const float* in, vemtColorModel model);
    BOOL GetColorAs10_6(WORD* out, vemtColorModel model) const; // YCC, YCC709, RGB video
    BOOL SetColorAs10_6(const WORD* in, vemtColorModel model);
    BOOL GetColorAsS2_14(SHORT* out, vemtColorModel model) const;
    BOOL SetColorAsS2_14(const SHORT* in, vemtColorModel model);
    BOOL GetColorAsMonoS2_14(SHORT* out, vemtColorModel model) const;
    BOOL SetColorAsMonoS2_14(const SHORT* in, vemtColorModel model);

    // 4 by 4 tables applied to the row vector [c0, c1, c2, 1]; the fourth row
    // holds the offsets. "Offset" means video levels.
    static const double s_dfArrayYCCAtoRGBA[16];
    static const double s_dfArrayYCCAOffsettoRGBA[16];
    static const double s_dfArrayYCCAOffsettoRGBAOffset[16];
    static const double s_dfArrayRGBAtoYCCA[16];
    static const double s_dfArrayRGBAtoYCCAOffset[16];
    static const double s_dfArrayRGBAOffsettoYCCAOffset[16];
    static const double s_dfArrayYCCA709toRGBA[16];
    static const double s_dfArrayYCCA709OffsettoRGBA[16];
    static const double s_dfArrayYCCA709OffsettoRGBAOffset[16];
    static const double s_dfArrayRGBAtoYCCA709[16];
    static const double s_dfArrayRGBAtoYCCA709Offset[16];
    static const double s_dfArrayRGBAOffsettoYCCA709Offset[16];
    static const double s_dfArrayYCCA601toYCCA709[16];
    static const double s_dfArrayYCCA601OffsettoYCCA709Offset[16];
    static const double s_dfArrayYCCA709toYCCA601[16];
    static const double s_dfArrayYCCA709OffsettoYCCA601Offset[16];
    static const float s_fArrayYCCAtoRGBA[16];
    static const float s_fArrayYCCAOffsettoRGBA[16];
    static const float s_fArrayRGBAtoYCCA[16];
    static const float s_fArrayRGBAtoYCCAOffset[16];
    static const float s_fArrayYCCA709toRGBA[16];
    static const float s_fArrayYCCA709OffsettoRGBA[16];
    static const float s_fArrayRGBAtoYCCA709[16];
    static const float s_fArrayRGBAtoYCCA709Offset[16];

private:
    void Init();
    void Trash();
    void Copy(const qbILColor& other);
    // The three components of one of the nine models the multi-channel
    // encodings accept; false for any other model.
    bool GetModel(vemtColorModel model, double c[3]) const;
    bool SetModel(vemtColorModel model, const double c[4]);
    // Full-range values centred on zero for the YCbCr models, as the float
    // and fixed-point encodings carry them.
    bool GetCentred(vemtColorModel model, double c[4]) const;
    bool SetCentred(vemtColorModel model, const double c[4]);

    double m_red;
    double m_green;
    double m_blue;
    double m_alpha;
    std::unique_ptr<wchar_t[]> m_name;
};

// Writes the colour as one value in the sample type of `format` (in the model
// vemtGetColorModelFromFormat gives), not packed as pixels: RGB models in
// red, green, blue order also for BGR formats. Formats without a sample type
// here, and a null destination, leave the destination untouched.
void vemtGetColorAsType(const qbILColor& colour, const GUID& format, void* out);
