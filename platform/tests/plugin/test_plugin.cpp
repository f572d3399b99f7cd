// Loaded by the module-loading tests.
extern "C" int platform_test_plugin_answer() { return 42; }
extern "C" {
int platform_test_plugin_data = 7;
}
