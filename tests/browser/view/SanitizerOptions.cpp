// The sanitizers read these when this test program starts (a build without them never calls
// them). Chromium inside Qt WebEngine, which our code does not build, frees some objects with
// a size other than the one it allocated them with and keeps some allocations until the
// process ends; both are reported from within its own library. Everything else, ours
// included, is still a finding.
extern "C" const char* __asan_default_options();
extern "C" const char* __lsan_default_suppressions();

extern "C" const char* __asan_default_options()
{
    return "new_delete_type_mismatch=0";
}

extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libQt6WebEngineCore.so\n"
           // Fonts the engine asks fontconfig for, without a frame of its own on the stack.
           "leak:libfontconfig.so\n";
}
