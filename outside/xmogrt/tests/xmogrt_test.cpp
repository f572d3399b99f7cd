// The bridge on the installed virtual machine: one start per process, so the
// failed load comes first and every later case shares the started machine.
#include <xmogrt/xmogrt.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

struct Freed {
    void operator()(char* text) const { xmog::xmog_java_string::free(text); }
};
using Text = std::unique_ptr<char, Freed>;

TEST(JvmLoader, AMissingLibraryLeavesALoadResultAndNoMachine)
{
    EXPECT_EQ(xmog::xmog_jvm_loader::get_jvm_loader_no_create(), nullptr);
    xmog::xmog_jvm_loader* loader = xmog::xmog_jvm_loader::get_jvm_loader(true, true, 31, 2);
    ASSERT_NE(loader, nullptr);
    EXPECT_EQ(xmog::xmog_jvm_loader::get_jvm_loader_no_create(), loader);
    loader->setJvmLibrary("/nonexistent/libjvm.so");
    loader->load();
    EXPECT_FALSE(loader->isLoaded());
    Text result(loader->getLoadResult());
    ASSERT_TRUE(result);
    EXPECT_NE(std::string(result.get()).find("/nonexistent/libjvm.so"), std::string::npos);
    EXPECT_THROW(loader->env(), xmog::xmog_exception);
}

TEST(JvmLoader, LoadsOnceWithItsPropertiesAndReportsJavaExceptions)
{
    xmog::xmog_jvm_loader* loader = xmog::xmog_jvm_loader::get_jvm_loader(true, true, 31, 2);
    loader->appendToClassPath(".");
    loader->setSystemProperty("tovaline.bridge.test", "on");
    loader->appendJvmOption("rs");
    loader->setJvmLibrary(TOVALINE_JVM_LIBRARY);
    loader->load();
    ASSERT_TRUE(loader->isLoaded());
    EXPECT_EQ(loader->getLoadResult(), nullptr);

    JNIEnv* env = loader->env();
    jclass system = xmog::find_class(env, "java.lang.System");
    jmethodID get = env->GetStaticMethodID(system, "getProperty", "(Ljava/lang/String;)Ljava/lang/String;");
    xmog::java_object name = xmog::new_string(env, "tovaline.bridge.test");
    xmog::java_object value(env->CallStaticObjectMethod(system, get, name.get()));
    xmog::check(env);
    EXPECT_EQ(xmog::string_of(env, value.get()), "on");
    Text shown(value.to_string_chars());
    EXPECT_STREQ(shown.get(), "on");

    // A Java exception comes back as a C++ one carrying the throwable.
    jclass integer = xmog::find_class(env, "java/lang/Integer");
    jmethodID parse = env->GetStaticMethodID(integer, "parseInt", "(Ljava/lang/String;)I");
    xmog::java_object bad = xmog::new_string(env, "not a number");
    env->CallStaticIntMethod(integer, parse, bad.get());
    try {
        xmog::check(env);
        ADD_FAILURE() << "no exception";
    } catch (const xmog::java_exception& e) {
        EXPECT_TRUE(e.is_instance_of("java.lang.NumberFormatException"));
        EXPECT_TRUE(e.is_instance_of("java.lang.Throwable"));
        EXPECT_FALSE(e.is_instance_of("java.rmi.RemoteException"));
        Text text(e.throwable().to_string_chars());
        EXPECT_NE(std::string(text.get()).find("not a number"), std::string::npos);
    }
    EXPECT_THROW(xmog::find_class(env, "com.vorn.NoSuchClass"), xmog::xmog_exception);
    env->DeleteLocalRef(system);
    env->DeleteLocalRef(integer);
}

} // namespace
