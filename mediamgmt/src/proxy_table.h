// The table object the asset-management client reports to: a Java
// com.vorn.vusk.kqbridge.IProxyTable whose calls come here and go on to the
// media table that owns the asset-management adapter.
#pragma once

#include <vusk/table_adapters.h>

#include <xmogrt/xmogrt.h>

#include <platform/com.h>

namespace vusk {

class QualityMap;

// Who learns the qualities a client object's data sources name (the object
// answers getDataSourceCount and getDataSources).
class QualityLearner {
public:
    virtual HRESULT LearnQualities(JNIEnv* env, jobject dataSources) = 0;

protected:
    ~QualityLearner() = default;
};

class CrossweftProxyTable {
public:
    // Throws std::invalid_argument when the adapter is not an
    // IVUSKTableAdapter or the table not an IVUSKTableAdapterManager.
    CrossweftProxyTable(QualityLearner* translator, QualityMap* qualities, IUnknown* adapter, IUnknown* table);
    CrossweftProxyTable(const CrossweftProxyTable&) = delete;
    CrossweftProxyTable& operator=(const CrossweftProxyTable&) = delete;

    // The Java object the client is given (a NativeProxyTable on this object).
    xmog::java_object JavaObject(JNIEnv* env);

    void ClearChannel(JNIEnv* env, jobject channel);
    // Converts a client channel event (learning its qualities when needed)
    // and gives it to the table; a failed conversion drops it.
    void ChannelEvent(JNIEnv* env, jobject event);
    HRESULT AdapterUpdated(bool reregister);
    jobject DebugCommand(JNIEnv* env, jint command);

private:
    // For learning the qualities of channel events.
    QualityLearner* m_translator;
    QualityMap* m_qualities;
    platform::ComPtr<IVUSKTableAdapter> m_adapter;
    platform::ComPtr<IVUSKTableAdapterManager> m_manager;
};

} // namespace vusk
