#pragma once

#include <memory>

class QThread;

// Readies the fonts the window draws with on a worker thread, while the main thread goes on
// with the rest of the start: fontconfig's configuration, Qt's font database, the symbol
// font's registration and a first font of each family. The first text the main thread lays
// out then finds most of that done (a font engine itself is made again per thread; what is
// shared is waited for under Qt's own lock, never twice). Create it after the application
// object and destroy it before: the destructor waits for the worker, so nothing it uses is
// torn down under it.
class FontWarmup {
public:
    FontWarmup();
    ~FontWarmup();
    FontWarmup(const FontWarmup&) = delete;
    FontWarmup& operator=(const FontWarmup&) = delete;

    // Blocks until the worker is done; the destructor does the same.
    void wait();
    bool finished() const;

private:
    std::unique_ptr<QThread> m_thread;
};
