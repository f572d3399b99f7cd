/*
 * Sets up the Java virtual machine from a checked folder layout and then asks the client's Java
 * classes about its workgroup through JNI. Init must run before a machine is loaded, because its
 * paths and properties are handed over ahead of load. The installation queries build on each
 * other: InstallInWorkgroup first asks IsClientInstalled and GetInstalledWorkgroupName, and only
 * installs when the client is not installed. The queries log bridge and Java exceptions and turn
 * them into results, while those raised by the installing calls themselves reach the caller of
 * InstallInWorkgroup.
 */
#include "jvm_loader.h"

#include <vusk/event_log.h>

#include <xmogrt/xmogrt.h>

#include <platform/library_file.h>
#include <platform/module.h>
#include <platform/text.h>

#include <unistd.h>

#include <memory>
#include <mutex>
#include <string>

namespace vusk {

namespace {

constexpr DWORD kJavaLogLevel = 11;
constexpr DWORD kInstallLogLevel = 10;

// Every question to the bridge's loader is asked under this lock.
std::mutex& JvmLock()
{
    // Not recursive: code that holds it must not call IsJavaRuntimeLoaded or LogJavaException,
    // which take it again.
    static std::mutex* lock = new std::mutex;
    return *lock;
}

// Written by SetLayoutFolder and read by Init through ModuleFolder, both under JvmLock. An empty
// string means no override.
std::string& LayoutOverride()
{
    static std::string* folder = new std::string;
    return *folder;
}

std::string ModuleFolder()
{
    if (!LayoutOverride().empty())
        return LayoutOverride();
    // The address of this very function identifies the module it was linked into, whatever program
    // loaded it. The reference gained is given back once the name has been read.
    HMODULE self = platform::ModuleFromAddress(reinterpret_cast<const void*>(&ModuleFolder));
    wchar_t path[4096] = {};
    const DWORD length = self ? GetModuleFileNameW(self, path, 4096) : 0;
    if (self)
        FreeLibrary(self);
    std::string text = platform::ToUtf8(std::wstring(path, length));
    const size_t slash = text.find_last_of('/');
    // "/opt/app/libx.so" gives "/opt/app". Without a slash, or when the module was not found and
    // the text is empty, the current folder stands in.
    return slash == std::string::npos ? std::string(".") : text.substr(0, slash);
}

// Text handed out by the bridge has to go back through the bridge's own free, not through delete
// or the C library.
struct Freed {
    void operator()(char* text) const { xmog::xmog_java_string::free(text); }
};
using BridgeText = std::unique_ptr<char, Freed>;

void LogText(const char* text)
{
    // The message is an argument and not the format, so percent signs in it are harmless. The text
    // must not be null.
    VUSKLogEvent(kJavaLogLevel, L"%ls", platform::FromUtf8(text).c_str());
}

// Calls a static method of the client answering an object, under the bridge's rules.
xmog::java_object StaticObject(JNIEnv* env, const char* className, const char* method, const char* signature)
{
    jclass type = xmog::find_class(env, className);
    jmethodID id = env->GetStaticMethodID(type, method, signature);
    // A failed lookup leaves a Java exception pending, and it has to be cleared before further JNI
    // calls are made.
    if (!id) {
        env->ExceptionClear();
        env->DeleteLocalRef(type);
        throw xmog::xmog_exception(std::string("No method ") + className + "." + method);
    }
    // No arguments are passed, so the signature given must describe a method without parameters.
    jobject result = env->CallStaticObjectMethod(type, id);
    // Released before the check, so that leaving through an exception there does not leak the
    // reference.
    env->DeleteLocalRef(type);
    xmog::check(env);
    return xmog::java_object(result);
}

bool CallBoolean(JNIEnv* env, jobject target, const char* method)
{
    jclass type = env->GetObjectClass(target);
    jmethodID id = env->GetMethodID(type, method, "()Z");
    // The method id stays valid without this reference, because the target object keeps its class
    // loaded.
    env->DeleteLocalRef(type);
    if (!id) {
        env->ExceptionClear();
        throw xmog::xmog_exception(std::string("No method ") + method);
    }
    const bool value = env->CallBooleanMethod(target, id) != JNI_FALSE;
    xmog::check(env);
    return value;
}

} // namespace

void CrossweftJunctionJVMLoader::SetLayoutFolder(const std::string& folder)
{
    std::lock_guard guard(JvmLock());
    LayoutOverride() = folder;
}

HRESULT CrossweftJunctionJVMLoader::Init()
{
    // The lock is a scoped one: every way out releases it.
    std::lock_guard guard(JvmLock());
    xmog::xmog_jvm_loader* loader = xmog::xmog_jvm_loader::get_jvm_loader(true, true, 31, 2);
    // Class path, properties and options count only when the machine is created, so one that runs
    // already is refused rather than half configured.
    if (loader->isLoaded()) {
        VUSKLogEvent(kJavaLogLevel, L"CrossweftJunctionJVMLoader::Init: JVM already loaded -- can't configure it");
        return E_UNEXPECTED;
    }
    const std::string folder = ModuleFolder();
    const std::string library = folder + "/lib";
    const std::string codebase = folder + "/lib/codebase";
    const std::string jar = folder + "/lib/vusks.jar";
    const std::string state = folder + "/state";
    const std::string logging = folder + "/state/config/logging.properties";
    const std::string policy = folder + "/state/config/security.policy";
    const std::string jvm = folder + "/jre/lib/server/libjvm.so";
    // Remembered instead of returning at the first gap, so that one run logs all the missing
    // entries.
    bool missing = false;
    for (const std::string& entry : {folder + "/libbrenlow.so", library, codebase, jar, state, logging, policy, jvm})
        if (access(entry.c_str(), R_OK) != 0) {
            VUSKLogEvent(kJavaLogLevel, L"CrossweftJunctionJVMLoader: Missing file or directory: %ls",
                         platform::FromUtf8(entry).c_str());
            missing = true;
        }
    if (missing)
        return E_FAIL;
    // A library the loader would map past its end (one cut short) faults the process
    // inside the loader: it is named with what it is and never handed over.
    if (const std::string fault = platform::SharedLibraryFault(jvm); !fault.empty()) {
        LogText(("Cannot load the Java virtual machine library " + jvm + ": it " + fault).c_str());
        return E_FAIL;
    }
    // Everything down to setJvmLibrary has to come before load, which creates the machine from
    // these settings.
    loader->appendToClassPath(".");
    loader->appendToClassPath(jar.c_str());
    loader->setSystemProperty("java.library.path", library.c_str());
    loader->setConfiguration("");
    loader->setNativeCallbacks(true);
    loader->setSecurityPolicyFile(policy.c_str());
    loader->setSystemProperty("java.util.logging.manager", "com.vorn.workgroup.diagnostics.logging.VornLogManager");
    loader->setSystemProperty("java.rmi.server.RMIClassLoaderSpi", "com.vorn.workgroup.remoting.RemoteClassLoaderSpi");
    loader->setSystemProperty("com.vorn.workgroup.remoting.codebase.dir", codebase.c_str());
    loader->setSystemProperty("java.util.logging.config.file", logging.c_str());
    loader->setSystemProperty("com.vorn.workgroup.statedir", state.c_str());
    loader->appendJvmOption("rs");
    loader->setSearchFallback(false);
    loader->setJvmLibrary(jvm.c_str());
    loader->load();
    // The outcome of load is read from isLoaded; the loader's own text is logged when there is
    // one.
    if (!loader->isLoaded()) {
        BridgeText result(loader->getLoadResult());
        if (result)
            LogText(result.get());
        return E_FAIL;
    }
    return S_OK;
}

bool IsJavaRuntimeLoaded()
{
    std::lock_guard guard(JvmLock());
    // Asks for an existing loader only, so the question itself does not create one.
    xmog::xmog_jvm_loader* loader = xmog::xmog_jvm_loader::get_jvm_loader_no_create();
    return loader && loader->isLoaded();
}

bool IsClientInstalled()
{
    try {
        JNIEnv* env = xmog::xmog_jvm_loader::get_jvm_loader(true, true, 31, 2)->env();
        xmog::java_object setup = StaticObject(env, "com/vorn/workgroup/setup/WorkgroupProcessSetup", "getInstance",
                                               "()Lcom/vorn/workgroup/setup/WorkgroupProcessSetup;");
        // False also stands for a missing setup object and for a logged exception, so callers
        // cannot tell a failed query from a client that is not installed.
        return !setup.is_null() && CallBoolean(env, setup.get(), "isInstalled");
    } catch (const xmog::xmog_exception& e) {
        LogBridgeException(&e);
    } catch (const xmog::java_exception& e) {
        LogJavaException(&e);
    }
    return false;
}

HRESULT GetInstalledWorkgroupName(std::wstring* name)
{
    if (!IsClientInstalled())
        return E_FAIL;
    try {
        JNIEnv* env = xmog::xmog_jvm_loader::get_jvm_loader(true, true, 31, 2)->env();
        xmog::java_object groups = StaticObject(env, "com/vorn/workgroup/remoting/DiscoveryConfiguration",
                                                "getGroups", "()[Ljava/lang/String;");
        // With several groups only the first is reported. With none, the call still succeeds and
        // leaves the caller's string as it was.
        if (!groups.is_null() && env->GetArrayLength(static_cast<jobjectArray>(groups.get())) > 0) {
            jobject first = env->GetObjectArrayElement(static_cast<jobjectArray>(groups.get()), 0);
            xmog::check(env);
            *name = platform::FromUtf8(xmog::string_of(env, first));
            env->DeleteLocalRef(first);
        }
        return S_OK;
    } catch (const xmog::xmog_exception& e) {
        LogBridgeException(&e);
    } catch (const xmog::java_exception& e) {
        LogJavaException(&e);
    }
    return E_FAIL;
}

HRESULT GetInstalledWorkgroup(std::wstring* name)
{
    // The machine is checked first because IsClientInstalled asks for a loader in a way that may
    // create one. S_FALSE passes SUCCEEDED, so a caller must test for S_OK before using the name.
    if (!IsJavaRuntimeLoaded() || !IsClientInstalled())
        return S_FALSE;
    return GetInstalledWorkgroupName(name);
}

HRESULT InstallInWorkgroup(const std::wstring& workgroup)
{
    if (IsClientInstalled()) {
        std::wstring installed;
        if (FAILED(GetInstalledWorkgroupName(&installed)))
            return E_UNEXPECTED;
        // An exact comparison: a name that differs only in case counts as another workgroup.
        if (installed != workgroup) {
            VUSKLogEvent(kInstallLogLevel,
                         L"VUSKCrossweftAdapterTranslator::NewInstance: trying to install in ZQV WG '%ls' but already "
                         L"installed in '%ls'",
                         workgroup.c_str(), installed.c_str());
            return VUSK_E_OTHER_WORKGROUP;
        }
        return S_OK;
    }
    JNIEnv* env = xmog::xmog_jvm_loader::get_jvm_loader(true, true, 31, 2)->env();
    jclass global = xmog::find_class(env, "com/vorn/vusk/Global");
    jmethodID initialize = env->GetStaticMethodID(global, "initialize",
                                                  "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)Ljava/lang/String;");
    if (!initialize) {
        env->ExceptionClear();
        env->DeleteLocalRef(global);
        throw xmog::xmog_exception("No method com.vorn.vusk.Global.initialize");
    }
    xmog::java_object application = xmog::new_string(env, "KQ Media Indexer");
    xmog::java_object version = xmog::new_string(env, "1.0");
    xmog::java_object group = xmog::new_string(env, platform::ToUtf8(workgroup));
    jobject answer = env->CallStaticObjectMethod(global, initialize, application.get(), version.get(), group.get());
    env->DeleteLocalRef(global);
    // The result of a JNI call means nothing while an exception is pending, so this check precedes
    // any use of the answer. The answer's text is not used; its reference is just released.
    xmog::check(env);
    if (answer)
        env->DeleteLocalRef(answer);
    return S_OK;
}

void LogBridgeException(const xmog::xmog_exception* exception)
{
    if (!exception) {
        VUSKLogEvent(kJavaLogLevel, L"xmog_exception (null)");
        return;
    }
    BridgeText text(exception->get_message_chars());
    if (!text) {
        VUSKLogEvent(kJavaLogLevel, L"xmog_exception: get_message_chars() returns NULL");
        return;
    }
    LogText(text.get());
}

void LogJavaException(const xmog::java_exception* exception)
{
    // Reading the throwable needs a running machine, so without one nothing is logged.
    if (!IsJavaRuntimeLoaded())
        return;
    if (!exception || exception->throwable().is_null()) {
        VUSKLogEvent(kJavaLogLevel, L"java::lang::Exception (null)");
        return;
    }
    BridgeText text(exception->throwable().to_string_chars());
    if (!text) {
        VUSKLogEvent(kJavaLogLevel, L"java::lang::Exception: get_message_chars() returns NULL");
        return;
    }
    LogText(text.get());
}

} // namespace vusk
