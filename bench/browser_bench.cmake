# The built-in browser's first page, the memory after it and after going home.
if(TARGET ostrel_webengine)
    find_package(Qt6 6.4 REQUIRED COMPONENTS Network Test)
    ostrel_bench(browser_bench SOURCES browser_bench.cpp ${PROJECT_SOURCE_DIR}/tests/browser/view/TestServer.cpp
        ${PROJECT_SOURCE_DIR}/tests/browser/view/TestServer.h
        LIBS ostrel_browser_view Qt6::Network Qt6::Test)
    target_compile_definitions(browser_bench PRIVATE OSTREL_WEBENGINE_MODULE="$<TARGET_FILE:ostrel_webengine>")
    add_dependencies(browser_bench ostrel_webengine)
endif()
