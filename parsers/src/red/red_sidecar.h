// Readers of the RED look files that travel with R3D clips (RLX and RSX
// property lists, RMD sidecars) into R3D setting values and a black level, and
// the RLX writer.
#pragma once

#include <harlen/red_settings.h>

#include <memory>
#include <string>

class QDomElement;
class QString;

namespace harlen::red {

class RedSettingsPrsr {
public:
    virtual ~RedSettingsPrsr() = default;

    virtual bool ReadSidecar(const std::string& path, tagKQRedSettingValues* values, float* blackLevel) = 0;
    virtual bool WriteSidecar(const std::string& path, tagKQRedSettingValues* values, float* blackLevel) = 0;
    // The upper-case extension with its dot; false for a null buffer or a size under 5.
    virtual bool GetExtension(char* buffer, int size) const;

    virtual bool ReadKey(const QString& key, const QDomElement& value, tagKQRedSettingValues* values,
                         float* blackLevel);
    virtual bool ReadPreferenceKey(const QString& key, const QDomElement& value, tagKQRedSettingValues* values,
                                   float* blackLevel);
    virtual bool ReadFloat(const QDomElement& value, float* out);
    virtual bool ReadInteger(const QDomElement& value, LONG* out);
    virtual bool ReadBool(const QDomElement& value, bool* out);

protected:
    explicit RedSettingsPrsr(const char* extension);
    // Applies every key and value pair of a property-list dict; a key without
    // a value, or a pair that does not apply, fails.
    bool ReadPairs(const QDomElement& dict, tagKQRedSettingValues* values, float* blackLevel, bool preferences);

private:
    char m_extension[8];
};

class RedRLX : public RedSettingsPrsr {
public:
    RedRLX();
    bool ReadSidecar(const std::string& path, tagKQRedSettingValues* values, float* blackLevel) override;
    bool WriteSidecar(const std::string& path, tagKQRedSettingValues* values, float* blackLevel) override;

protected:
    explicit RedRLX(const char* extension) : RedSettingsPrsr(extension) {}
};

// An RSX file is written in the RLX form.
class RedRSX : public RedRLX {
public:
    RedRSX();
    bool ReadSidecar(const std::string& path, tagKQRedSettingValues* values, float* blackLevel) override;
};

class RedRMD : public RedSettingsPrsr {
public:
    RedRMD();
    bool ReadSidecar(const std::string& path, tagKQRedSettingValues* values, float* blackLevel) override;
    bool WriteSidecar(const std::string& path, tagKQRedSettingValues* values, float* blackLevel) override;
    bool ReadKey(const QString& key, const QDomElement& value, tagKQRedSettingValues* values,
                 float* blackLevel) override;
    bool ReadFloat(const QDomElement& value, float* out) override;
    bool ReadInteger(const QDomElement& value, LONG* out) override;
    bool ReadBool(const QDomElement& value, bool* out) override;

private:
    bool ReadGain(const QDomElement& group, tagKQRedSettingValues* values);
    bool ReadCurve(const QDomElement& group, float* curve);
    bool ReadLiftGammaGain(const QDomElement& group, tagKQRedSettingValues* values);
};

// The reader of a path by its last four characters (".rlx", ".rsx", ".rmd",
// in any case); null for any other ending.
std::unique_ptr<RedSettingsPrsr> SidecarReaderFor(const std::wstring& path);

} // namespace harlen::red
