// Stands in for an ffmpeg that takes its time, in the Media Tools sheet tests. Copy it into
// a temporary tool folder under the name "ffmpeg". It writes a few bytes to its last argument
// (the file ffmpeg would make), then records its process id in "<name>.started" in its own
// folder, so a test knows that a partial output exists, and waits. It ends with status 1
// after the number of seconds in "<name>.control" (30 when there is none), or when a signal
// ends it first.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

int main(int argc, char** argv)
{
    const fs::path self = fs::read_symlink("/proc/self/exe");
    const fs::path folder = self.parent_path();
    const std::string name = self.filename().string();

    if (argc > 1) {
        std::ofstream partial(argv[argc - 1], std::ios::binary);
        partial << "partial output";
    }
    double seconds = 30;
    {
        std::ifstream control(folder / (name + ".control"));
        control >> seconds;
    }
    {
        const fs::path started = folder / (name + ".started");
        const fs::path pending = folder / (name + ".started.part");
        std::ofstream(pending) << ::getpid() << '\n';
        fs::rename(pending, started);
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    return 1;
}
