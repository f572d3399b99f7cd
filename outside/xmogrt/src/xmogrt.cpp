#include <xmogrt/xmogrt.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace xmog {

namespace {

char* Duplicate(const std::string& text)
{
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy)
        std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

std::string Slashed(const char* name)
{
    std::string text = name ? name : "";
    std::replace(text.begin(), text.end(), '.', '/');
    return text;
}

using CreateVm = jint (*)(JavaVM**, void**, void*);

} // namespace

char* xmog_exception::get_message_chars() const
{
    return Duplicate(m_message);
}

void xmog_java_string::free(char* text)
{
    std::free(text);
}

java_object::java_object(jobject local)
{
    if (!local)
        return;
    JNIEnv* env = xmog_jvm_loader::get_jvm_loader(true, true, 0, 0)->env();
    m_ref = env->NewGlobalRef(local);
    env->DeleteLocalRef(local);
}

java_object::java_object(const java_object& other)
{
    if (other.m_ref)
        m_ref = xmog_jvm_loader::get_jvm_loader(true, true, 0, 0)->env()->NewGlobalRef(other.m_ref);
}

java_object& java_object::operator=(const java_object& other)
{
    if (this != &other) {
        java_object copy(other);
        std::swap(m_ref, copy.m_ref);
    }
    return *this;
}

java_object::~java_object()
{
    if (!m_ref)
        return;
    xmog_jvm_loader* loader = xmog_jvm_loader::get_jvm_loader_no_create();
    if (loader && loader->isLoaded())
        loader->env()->DeleteGlobalRef(m_ref);
}

char* java_object::to_string_chars() const
{
    if (!m_ref)
        return nullptr;
    JNIEnv* env = xmog_jvm_loader::get_jvm_loader(true, true, 0, 0)->env();
    jclass object = env->FindClass("java/lang/Object");
    jmethodID toString = env->GetMethodID(object, "toString", "()Ljava/lang/String;");
    jobject text = env->CallObjectMethod(m_ref, toString);
    env->DeleteLocalRef(object);
    if (env->ExceptionCheck()) {
        env->ExceptionClear();
        return nullptr;
    }
    const std::string chars = string_of(env, text);
    env->DeleteLocalRef(text);
    return Duplicate(chars);
}

bool java_exception::is_instance_of(const char* className) const
{
    JNIEnv* env = xmog_jvm_loader::get_jvm_loader(true, true, 0, 0)->env();
    jclass type = env->FindClass(Slashed(className).c_str());
    if (!type) {
        env->ExceptionClear();
        return false;
    }
    const bool is = env->IsInstanceOf(m_throwable.get(), type);
    env->DeleteLocalRef(type);
    return is;
}

xmog_jvm_loader* xmog_jvm_loader::get_jvm_loader(bool create, bool, int, int)
{
    static std::mutex lock;
    static xmog_jvm_loader* loader = nullptr;
    std::lock_guard guard(lock);
    if (!loader && create)
        loader = new xmog_jvm_loader;
    return loader;
}

xmog_jvm_loader* xmog_jvm_loader::get_jvm_loader_no_create()
{
    return get_jvm_loader(false, false, 0, 0);
}

bool xmog_jvm_loader::isLoaded() const
{
    std::lock_guard guard(m_lock);
    return m_vm != nullptr;
}

void xmog_jvm_loader::appendToClassPath(const char* entry)
{
    std::lock_guard guard(m_lock);
    m_classPath.emplace_back(entry ? entry : "");
}

void xmog_jvm_loader::setSystemProperty(const char* name, const char* value)
{
    std::lock_guard guard(m_lock);
    m_properties.emplace_back(name ? name : "", value ? value : "");
}

void xmog_jvm_loader::setConfiguration(const char*) {}

void xmog_jvm_loader::setNativeCallbacks(bool) {}

void xmog_jvm_loader::setSecurityPolicyFile(const char* path)
{
    std::lock_guard guard(m_lock);
    m_policy = path ? path : "";
}

void xmog_jvm_loader::appendJvmOption(const char* option)
{
    std::lock_guard guard(m_lock);
    m_options.push_back(std::string("-X") + (option ? option : ""));
}

void xmog_jvm_loader::setSearchFallback(bool) {}

void xmog_jvm_loader::setJvmLibrary(const char* path)
{
    std::lock_guard guard(m_lock);
    m_library = path ? path : "";
}

void xmog_jvm_loader::load()
{
    std::lock_guard guard(m_lock);
    if (m_vm)
        return;
    m_loadResult.clear();
    void* library = dlopen(m_library.c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (!library) {
        const char* why = dlerror();
        m_loadResult = "Cannot load the Java virtual machine library " + m_library + ": " + (why ? why : "");
        return;
    }
    auto create = reinterpret_cast<CreateVm>(dlsym(library, "JNI_CreateJavaVM"));
    if (!create) {
        m_loadResult = "The library " + m_library + " is not a Java virtual machine";
        return;
    }
    std::vector<std::string> texts;
    std::string classPath = "-Djava.class.path=";
    for (size_t i = 0; i < m_classPath.size(); ++i)
        classPath += (i ? ":" : "") + m_classPath[i];
    texts.push_back(classPath);
    for (const auto& [name, value] : m_properties)
        texts.push_back("-D" + name + "=" + value);
    if (!m_policy.empty())
        texts.push_back("-Djava.security.policy=" + m_policy);
    for (const auto& option : m_options)
        texts.push_back(option);
    std::vector<JavaVMOption> options(texts.size());
    for (size_t i = 0; i < texts.size(); ++i)
        options[i].optionString = texts[i].data();
    JavaVMInitArgs arguments{};
    arguments.version = JNI_VERSION_10;
    arguments.nOptions = static_cast<jint>(options.size());
    arguments.options = options.data();
    arguments.ignoreUnrecognized = JNI_FALSE;
    JNIEnv* env = nullptr;
    const jint result = create(&m_vm, reinterpret_cast<void**>(&env), &arguments);
    if (result != JNI_OK) {
        m_vm = nullptr;
        m_loadResult = "JNI_CreateJavaVM failed with " + std::to_string(result);
    }
}

char* xmog_jvm_loader::getLoadResult() const
{
    std::lock_guard guard(m_lock);
    return m_loadResult.empty() ? nullptr : Duplicate(m_loadResult);
}

JNIEnv* xmog_jvm_loader::env()
{
    JavaVM* vm;
    {
        std::lock_guard guard(m_lock);
        vm = m_vm;
    }
    if (!vm)
        throw xmog_exception("The Java virtual machine is not loaded");
    JNIEnv* env = nullptr;
    if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_10) == JNI_OK)
        return env;
    // Threads of the process join the virtual machine as daemons, so none holds up its end.
    if (vm->AttachCurrentThreadAsDaemon(reinterpret_cast<void**>(&env), nullptr) != JNI_OK)
        throw xmog_exception("The thread cannot attach to the Java virtual machine");
    return env;
}

void check(JNIEnv* env)
{
    if (!env->ExceptionCheck())
        return;
    jthrowable thrown = env->ExceptionOccurred();
    env->ExceptionClear();
    throw java_exception(java_object(thrown));
}

jclass find_class(JNIEnv* env, const char* name)
{
    jclass type = env->FindClass(Slashed(name).c_str());
    if (!type) {
        env->ExceptionClear();
        throw xmog_exception(std::string("Class not found: ") + (name ? name : ""));
    }
    return type;
}

java_object new_string(JNIEnv* env, const std::string& text)
{
    jstring string = env->NewStringUTF(text.c_str());
    check(env);
    return java_object(string);
}

std::string string_of(JNIEnv* env, jobject text)
{
    if (!text)
        return {};
    const char* chars = env->GetStringUTFChars(static_cast<jstring>(text), nullptr);
    if (!chars)
        return {};
    std::string copy(chars);
    env->ReleaseStringUTFChars(static_cast<jstring>(text), chars);
    return copy;
}

} // namespace xmog
