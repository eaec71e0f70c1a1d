// Chromium inside Qt WebEngine deletes some of its objects through a pointer to a smaller
// base; AddressSanitizer reports that at every page teardown, deep inside the engine. This
// program alone, the one that runs the engine, leaves that single check off; every other
// check stays on here, and every test program of the others keeps it.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __asan_default_options()
{
    return "new_delete_type_mismatch=0";
}
#endif
