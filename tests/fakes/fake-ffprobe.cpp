// Stands in for ffprobe or ffmpeg in the media probe tests. Copy it into a temporary tool
// folder under the real name ("ffprobe" or "ffmpeg"); it then reads its orders from
// "<name>.control.<n>" (the n-th call, counted from 1) or else "<name>.control" in its own
// folder, and appends its arguments, one per line followed by an empty line, to
// "<name>.log" there, and writes its process id to "<name>.pid" (the last call's). Orders,
// one per line, carried out in order:
//   sleep <seconds>     wait before writing anything
//   file <path>         write that file's bytes to standard output
//   bytes <n>           write n bytes of "x"
//   jpeg                write a small complete JPEG (FF D8 … FF D9)
//   jpeg-short          write a JPEG cut short (no FF D9 at the end)
//   exit <status>       end with that status (default 0)
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

int main(int argc, char** argv)
{
    const fs::path self = fs::read_symlink("/proc/self/exe");
    const fs::path folder = self.parent_path();
    const std::string name = self.filename().string();

    const fs::path logPath = folder / (name + ".log");
    int call = 1;
    {
        std::ifstream log(logPath);
        std::string line;
        while (std::getline(log, line))
            if (line.empty())
                ++call;
    }
    {
        std::ofstream log(logPath, std::ios::app);
        for (int i = 1; i < argc; ++i)
            log << argv[i] << '\n';
        log << '\n';
    }
    std::ofstream(folder / (name + ".pid")) << ::getpid() << '\n';

    fs::path control = folder / (name + ".control." + std::to_string(call));
    if (!fs::exists(control))
        control = folder / (name + ".control");
    std::ifstream orders(control);
    std::string line;
    int status = 0;
    while (std::getline(orders, line)) {
        std::istringstream words(line);
        std::string order;
        words >> order;
        if (order == "sleep") {
            double seconds = 0;
            words >> seconds;
            std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        } else if (order == "file") {
            std::string path;
            std::getline(words >> std::ws, path);
            std::ifstream in(path, std::ios::binary);
            std::cout << in.rdbuf();
        } else if (order == "bytes") {
            long long count = 0;
            words >> count;
            const std::string chunk(65536, 'x');
            while (count > 0) {
                const long long piece = count < 65536 ? count : 65536;
                std::cout.write(chunk.data(), piece);
                count -= piece;
            }
        } else if (order == "jpeg" || order == "jpeg-short") {
            const unsigned char start[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F'};
            std::cout.write(reinterpret_cast<const char*>(start), sizeof start);
            if (order == "jpeg") {
                const unsigned char end[] = {0xFF, 0xD9};
                std::cout.write(reinterpret_cast<const char*>(end), sizeof end);
            }
        } else if (order == "exit") {
            words >> status;
        }
        std::cout.flush();
    }
    return status;
}
