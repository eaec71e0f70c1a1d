#pragma once

#include <future>
#include <memory>
#include <thread>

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
    // fontconfig's configuration (its files, then the caches of the font folders), read on a
    // thread of its own. That is the longest part of the warm-up and needs nothing of Qt, so it
    // can begin before the application object and run beside its construction. It leaves out
    // the symbol font's web copies, so the symbols are drawn from its TrueType file. The
    // destructor waits for the thread.
    class Configuration {
    public:
        Configuration();
        ~Configuration();
        Configuration(const Configuration&) = delete;
        Configuration& operator=(const Configuration&) = delete;

        // Blocks until it is read. The main thread calls this before its first text: under
        // Qt's font lock it would otherwise read a second configuration beside this one.
        void wait() const;

    private:
        friend class FontWarmup;
        std::shared_future<void> m_read;
        std::thread m_thread;
    };

    // With a configuration being read, the worker waits for it instead of reading a second one
    // beside it; without, the worker reads it itself.
    explicit FontWarmup(const Configuration* configuration = nullptr);
    ~FontWarmup();
    FontWarmup(const FontWarmup&) = delete;
    FontWarmup& operator=(const FontWarmup&) = delete;

    // Blocks until the worker is done; the destructor does the same.
    void wait();
    bool finished() const;

private:
    std::unique_ptr<QThread> m_thread;
};
