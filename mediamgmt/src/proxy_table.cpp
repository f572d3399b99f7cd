/*
 * Connects a Java proxy table to the native table adapter manager. JavaObject makes the Java
 * object and gives it this table's address as a long; its native methods pass that handle back,
 * and TableOf turns it into the table again. Channels and events are converted from Java to native
 * structures and go to the manager with the adapter's runtime id. The handle holds no reference,
 * so the table must outlive calls made through it.
 */
#include "proxy_table.h"

#include "client_records.h"
#include "jvm_loader.h"

#include <mutex>
#include <stdexcept>

namespace vusk {

namespace {

// The handle is cast back unchecked, so it must be the value that JavaObject passed to the
// constructor.
CrossweftProxyTable* TableOf(jlong handle)
{
    return reinterpret_cast<CrossweftProxyTable*>(static_cast<intptr_t>(handle));
}

jint StaticInt(JNIEnv* env, jclass type, const char* name)
{
    jfieldID field = env->GetStaticFieldID(type, name, "I");
    if (!field) {
        // A failed lookup leaves a Java exception pending, and most JNI calls are not allowed
        // until it is cleared. The C++ exception takes its place.
        env->ExceptionClear();
        throw xmog::xmog_exception(std::string("No constant ") + name);
    }
    return env->GetStaticIntField(type, field);
}

// Returns a new local reference, which the callers hand to Java as the result.
jobject BooleanOf(JNIEnv* env, const char* name)
{
    jclass type = xmog::find_class(env, "java/lang/Boolean");
    jfieldID field = env->GetStaticFieldID(type, name, "Ljava/lang/Boolean;");
    jobject value = env->GetStaticObjectField(type, field);
    env->DeleteLocalRef(type);
    return value;
}

// Failures inside a callback are logged and kept from the client.
template <class Call> auto Guarded(Call call, decltype(call()) fallback) -> decltype(call())
{
    // A C++ exception must not unwind into the JVM's frames, so a caught one ends here and the
    // fallback is returned.
    try {
        return call();
    } catch (const xmog::java_exception& e) {
        LogJavaException(&e);
    } catch (const xmog::xmog_exception& e) {
        LogBridgeException(&e);
    }
    return fallback;
}

void JNICALL NativeClearChannel(JNIEnv* env, jclass, jlong handle, jobject channel)
{
    Guarded(
        [&] {
            TableOf(handle)->ClearChannel(env, channel);
            // Guarded needs a value to return, so a callback without a result yields a dummy 0.
            return 0;
        },
        0);
}

void JNICALL NativeChannelEvent(JNIEnv* env, jclass, jlong handle, jobject event)
{
    Guarded(
        [&] {
            TableOf(handle)->ChannelEvent(env, event);
            return 0;
        },
        0);
}

jint JNICALL NativeAdapterUpdated(JNIEnv*, jclass, jlong handle, jboolean reregister)
{
    return TableOf(handle)->AdapterUpdated(reregister != JNI_FALSE);
}

jobject JNICALL NativeDebugCommand(JNIEnv* env, jclass, jlong handle, jint command, jobject)
{
    // Java receives null both for an unknown command and for a logged failure.
    return Guarded([&] { return TableOf(handle)->DebugCommand(env, command); }, static_cast<jobject>(nullptr));
}

// The native methods are bound once per process, on first use.
void BindNatives(JNIEnv* env, jclass type)
{
    static std::once_flag bound;
    // If the binding throws, call_once leaves the flag unset and the next JavaObject call tries
    // again.
    std::call_once(bound, [&] {
        // Names and signatures must match the Java declarations exactly. Each signature begins
        // with J, the handle.
        const JNINativeMethod methods[] = {
            {const_cast<char*>("nativeClearChannel"), const_cast<char*>("(JLcom/vorn/vusk/VUSKChannel;)V"),
             reinterpret_cast<void*>(&NativeClearChannel)},
            {const_cast<char*>("nativeChannelEvent"),
             const_cast<char*>("(JLcom/vorn/vusk/event/VUSKChannelEvent;)V"),
             reinterpret_cast<void*>(&NativeChannelEvent)},
            {const_cast<char*>("nativeAdapterUpdated"), const_cast<char*>("(JZ)I"),
             reinterpret_cast<void*>(&NativeAdapterUpdated)},
            {const_cast<char*>("nativeDebugCommand"), const_cast<char*>("(JILjava/lang/Object;)Ljava/lang/Object;"),
             reinterpret_cast<void*>(&NativeDebugCommand)},
        };
        // The 4 is the number of rows above and must change with them.
        if (env->RegisterNatives(type, methods, 4) != JNI_OK) {
            env->ExceptionClear();
            throw xmog::xmog_exception("The native table's methods cannot be bound");
        }
    });
}

} // namespace

// Both interfaces are required: a null pointer or a refused QueryInterface throws, so no table is
// built without them.
CrossweftProxyTable::CrossweftProxyTable(QualityLearner* translator, QualityMap* qualities, IUnknown* adapter, IUnknown* table)
    : m_translator(translator), m_qualities(qualities)
{
    if (!adapter || FAILED(adapter->QueryInterface(IID_IVUSKTableAdapter, m_adapter.put_void())))
        throw std::invalid_argument(
            "in_pCrossweftTableAdapter is either NULL or not convertible to an IVUSKTableAdapter");
    if (!table || FAILED(table->QueryInterface(IID_IVUSKTableAdapterManager, m_manager.put_void())))
        throw std::invalid_argument("in_pTable is either NULL or not convertible to an IVUSKTableAdapterManager");
}

xmog::java_object CrossweftProxyTable::JavaObject(JNIEnv* env)
{
    jclass type = xmog::find_class(env, "com/vorn/vusk/kqbridge/NativeProxyTable");
    // Binding precedes construction, so the object's native methods are callable as soon as it
    // exists.
    BindNatives(env, type);
    jmethodID make = env->GetMethodID(type, "<init>", "(J)V");
    jobject made = env->NewObject(type, make, static_cast<jlong>(reinterpret_cast<intptr_t>(this)));
    env->DeleteLocalRef(type);
    // DeleteLocalRef is permitted while an exception is pending, so the class reference is
    // released before the constructor's outcome is checked.
    xmog::check(env);
    return xmog::java_object(made);
}

// A channel that cannot be converted is dropped silently, and the manager is not called.
void CrossweftProxyTable::ClearChannel(JNIEnv* env, jobject channel)
{
    if (!m_manager)
        return;
    tagVUSKChannel converted{};
    if (FAILED(ChannelOfClient(env, channel, &converted)))
        return;
    ULONG rtid = 0;
    m_adapter->GetRuntimeId(&rtid);
    m_manager->ClearChannelOfAdapter(&converted, rtid);
}

void CrossweftProxyTable::ChannelEvent(JNIEnv* env, jobject event)
{
    if (!m_manager || !m_qualities || !event)
        return;
    tagVUSKChannelEvent converted{};
    HRESULT hr = ChannelEventOfClient(env, event, *m_qualities, &converted);
    // The conversion may fail because the event has qualities the map lacks. The translator then
    // learns them from the event and the conversion is tried once more; a second failure drops the
    // event.
    if (FAILED(hr) && m_translator && SUCCEEDED(m_translator->LearnQualities(env, event)))
        hr = ChannelEventOfClient(env, event, *m_qualities, &converted);
    if (FAILED(hr))
        return;
    ULONG rtid = 0;
    m_adapter->GetRuntimeId(&rtid);
    m_manager->ProcessChannelEvent(rtid, &converted);
    // Released only after the manager has finished with the event, since the converted structure
    // may own what the conversion allocated.
    VUSKReleaseChannelEvent(converted);
}

HRESULT CrossweftProxyTable::AdapterUpdated(bool reregister)
{
    // Without a manager there is nobody to notify, which counts as success.
    return m_manager ? m_manager->FireTableAdapterUpdated(m_adapter.get(), reregister ? 1 : 0) : S_OK;
}

// The command numbers are read from the Java constants on each call, so no native copy can fall
// out of step. The saving query answers FALSE, the changes query TRUE, others null.
jobject CrossweftProxyTable::DebugCommand(JNIEnv* env, jint command)
{
    jclass constants = xmog::find_class(env, "com/vorn/vusk/Constants");
    const jint saving = StaticInt(env, constants, "CMD_IS_SAVING");
    const jint changes = StaticInt(env, constants, "CMD_ADAPTER_CHANGES_ALLOWED");
    env->DeleteLocalRef(constants);
    if (command == saving)
        return BooleanOf(env, "FALSE");
    if (command == changes)
        return BooleanOf(env, "TRUE");
    return nullptr;
}

} // namespace vusk
