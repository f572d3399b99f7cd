// The bridge runtime between native code and a Java virtual machine loaded
// into the process: the one loader of the virtual machine (class path,
// system properties, options, library), references to Java objects, and
// Java and bridge failures as C++ exceptions.
#pragma once

#include <jni.h>

#include <exception>
#include <mutex>
#include <string>
#include <vector>

namespace xmog {

// A failure of the bridge itself (no virtual machine, a class or method that
// cannot be found, a library that does not load).
class xmog_exception : public std::exception {
public:
    explicit xmog_exception(std::string message) : m_message(std::move(message)) {}
    // A copy the caller frees with xmog_java_string::free.
    char* get_message_chars() const;
    const char* what() const noexcept override { return m_message.c_str(); }

private:
    std::string m_message;
};

// Texts the bridge hands out are malloc'd; this frees them.
struct xmog_java_string {
    static void free(char* text);
};

// A global reference to a Java object; copies share the object.
class java_object {
public:
    java_object() = default;
    explicit java_object(jobject local);
    java_object(const java_object& other);
    java_object& operator=(const java_object& other);
    ~java_object();
    jobject get() const { return m_ref; }
    bool is_null() const { return m_ref == nullptr; }
    // The object's toString() in UTF-8 (malloc'd, freed with xmog_java_string::free); null for null.
    char* to_string_chars() const;

private:
    jobject m_ref = nullptr;
};

// A Java exception thrown by the code called: the Throwable itself.
class java_exception : public std::exception {
public:
    explicit java_exception(java_object throwable) : m_throwable(std::move(throwable)) {}
    const java_object& throwable() const { return m_throwable; }
    // True when the throwable is an instance of the named class (slashes or dots).
    bool is_instance_of(const char* className) const;
    const char* what() const noexcept override { return "java exception"; }

private:
    java_object m_throwable;
};

class xmog_jvm_loader {
public:
    // The process's one loader; null from the no-create form before the first.
    static xmog_jvm_loader* get_jvm_loader(bool create, bool attach, int traceFacilities, int traceLevel);
    static xmog_jvm_loader* get_jvm_loader_no_create();

    bool isLoaded() const;
    void appendToClassPath(const char* entry);
    void setSystemProperty(const char* name, const char* value);
    // The bridge's own configuration text (empty: the defaults).
    void setConfiguration(const char* text);
    // Whether Java code may call native methods of the process (on by default).
    void setNativeCallbacks(bool enable);
    void setSecurityPolicyFile(const char* path);
    // A virtual-machine option without its leading "-X" ("rs": reduced use of signals).
    void appendJvmOption(const char* option);
    // Whether the loader may fall back to another installed virtual machine.
    void setSearchFallback(bool enable);
    void setJvmLibrary(const char* path);
    // Loads and starts the virtual machine; a failure is kept for getLoadResult.
    void load();
    // The message of the last failed load (malloc'd) or null.
    char* getLoadResult() const;
    // The calling thread's environment, attaching the thread when needed.
    JNIEnv* env();

private:
    xmog_jvm_loader() = default;
    mutable std::mutex m_lock;
    JavaVM* m_vm = nullptr;
    std::vector<std::string> m_classPath;
    std::vector<std::pair<std::string, std::string>> m_properties;
    std::vector<std::string> m_options;
    std::string m_library;
    std::string m_policy;
    std::string m_loadResult;
};

// Throws java_exception when the last call left a Java exception pending.
void check(JNIEnv* env);
// Finds a class by its name with slashes or dots; throws xmog_exception.
jclass find_class(JNIEnv* env, const char* name);
// Strings between UTF-8 and Java.
java_object new_string(JNIEnv* env, const std::string& text);
std::string string_of(JNIEnv* env, jobject text);

} // namespace xmog
