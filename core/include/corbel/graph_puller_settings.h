// The snapshot of a project's settings that an image pull needs: working
// world-to-frame factors, frame world size, frame rate, compression, image
// formats and rendering precision. It can follow the project's "Content
// Properties Changed" notification, fills a request for the whole frame and
// tells whether a request covers exactly the project frame.
#pragma once

#include <corbel/content.h>
#include <corbel/coord_converter.h>
#include <corbel/notifier.h>
#include <corbel/ro_string.h>

// The notification a content sends when its project properties change.
inline constexpr const wchar_t* KQCONTENT_PROPERTIES_CHANGED = L"Content Properties Changed";

// Owned by whoever makes it: AddRef and Release change nothing.
class CKQGraphPullerSettings : public IKqNotifySink {
public:
    // Bound to the process's content, when there is one.
    CKQGraphPullerSettings();
    explicit CKQGraphPullerSettings(IUnknown* content);
    // A copy carries the values only: no content, no registration.
    CKQGraphPullerSettings(const CKQGraphPullerSettings& other);
    // Takes the values; the target keeps its own content and registration.
    CKQGraphPullerSettings& operator=(const CKQGraphPullerSettings& other);
    virtual ~CKQGraphPullerSettings();

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
    STDMETHODIMP_(ULONG) AddRef() override { return 1; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    // The notifier's call: reads every value again, whatever changed.
    STDMETHODIMP Notify(const wchar_t* name, ULONG count, const VARIANT* values) override;
    HRESULT PropertyChanged(const wchar_t* name, ULONG count, const VARIANT* value);

    // Binds the settings to a content (null unbinds) and reads its values;
    // with `listen` they are read again on every change. E_POINTER for an
    // object that is no content; S_FALSE when a property was missing or
    // malformed (it keeps its default).
    HRESULT Init(IUnknown* content, BOOL listen);

    // The request for the whole project frame.
    HRESULT GetImageParams(tagKQGRAPHIMAGEPARAM& param) const;
    // Non-zero when the request's world region is the project frame and its
    // raster the one the working factors give.
    BOOL CorrespondsTo(const tagKQGRAPHIMAGEPARAM& param) const;

    // The values as read.
    double GetWorkingW2FFactorX() const;
    double GetWorkingW2FFactorY() const;
    double GetFrameWorldSizeX() const;
    double GetFrameWorldSizeY() const;
    tagKQTIMEFORMAT GetFrameRate() const;
    const VARIANT& GetVideoConfiguration() const { return m_videoConfig; }
    LONG GetCompressionType() const;
    double GetCompressionRatio() const;
    const GUID& GetImageFormat() const { return m_imageFormat; }
    const GUID& GetImageFormatWithAlpha() const { return m_imageFormatAlpha; }
    LONG GetRenderingPrecision() const { return m_precision; }
    IKQContent* GetContent() const { return m_content; }
    bool IsListening() const { return m_notificationId.GetLength() != 0; }

protected:
    // S_FALSE when some property was missing or malformed.
    HRESULT UpdateProperties();

private:
    void SetDefaults();
    void CopyValues(const CKQGraphPullerSettings& other);
    void ClearValues();
    KQCoordConverter Converter() const;

    IKQContent* m_content = nullptr;
    CKQROString m_notificationId;
    VARIANT m_w2fX;
    VARIANT m_w2fY;
    VARIANT m_worldX;
    VARIANT m_worldY;
    VARIANT m_frameRate;
    VARIANT m_videoConfig;
    VARIANT m_compressionType;
    VARIANT m_compressionRatio;
    GUID m_imageFormat;
    GUID m_imageFormatAlpha;
    LONG m_precision = 0;
};
