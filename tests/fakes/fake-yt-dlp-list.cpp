// Stands in for yt-dlp's flat listing of a followed source. Copied into a temporary tool
// folder as "yt-dlp"; everything it does is steered by files beside it, because the listing
// runs with a replaced environment:
//
//   listing[-KEY]   bytes printed on standard output (KEY: the address with every character
//                   other than letters and digits replaced by "_"); no file prints nothing
//   exit[-KEY]      the exit status as decimal text (default 0)
//   hang[-KEY]      present: after printing, wait until killed (at most 60 s)
//   hold[-KEY]      present: wait until a file "release" appears (at most 60 s), then go on
//   stubborn        present: ignore the request to terminate
//
// and it records, beside itself, what it was given:
//
//   calls           one line per run: the last argument
//   args            the arguments of the last run, one per line
//   env             the environment of the last run, one variable per line
//   cwd             the working folder of the last run
//   pid             the process id of the last run
//   streams         "stdin=null|other stderr=null|other" of the last run
//   started-KEY     created when the run for KEY has started
//   overlap         created when two runs were alive at once
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

std::string folder;

std::string path(const std::string& name)
{
    return folder + "/" + name;
}

bool exists(const std::string& name)
{
    struct stat info {};
    return ::stat(path(name).c_str(), &info) == 0;
}

std::string slurp(const std::string& name)
{
    std::ifstream in(path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write(const std::string& name, const std::string& text, bool append = false)
{
    std::ofstream out(path(name), append ? std::ios::binary | std::ios::app : std::ios::binary);
    out << text;
}

bool isNull(int fd)
{
    struct stat a {};
    struct stat b {};
    if (::fstat(fd, &a) != 0 || ::stat("/dev/null", &b) != 0)
        return false;
    return S_ISCHR(a.st_mode) && a.st_rdev == b.st_rdev;
}

std::string keyOf(const std::string& address)
{
    std::string key = address;
    for (char& c : key)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            c = '_';
    return key;
}

// The file for this address when there is one, else the general one.
std::string pick(const std::string& base, const std::string& key)
{
    return exists(base + "-" + key) ? base + "-" + key : base;
}

void waitUntil(bool (*done)())
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

} // namespace

int main(int argc, char** argv)
{
    const std::string self = argv[0];
    folder = self.substr(0, self.rfind('/'));
    const std::string address = argc > 1 ? argv[argc - 1] : "";
    const std::string key = keyOf(address);

    if (exists("stubborn"))
        std::signal(SIGTERM, SIG_IGN);

    const std::string lock = path("running.lock");
    const int held = ::open(lock.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
    if (held < 0 && errno == EEXIST)
        write("overlap", "1");

    std::string args;
    for (int i = 1; i < argc; ++i)
        args += std::string(argv[i]) + "\n";
    write("args", args);
    std::string env;
    for (char** entry = environ; *entry; ++entry)
        env += std::string(*entry) + "\n";
    write("env", env);
    char cwd[4096] = {};
    write("cwd", ::getcwd(cwd, sizeof cwd) ? cwd : "");
    write("pid", std::to_string(::getpid()));
    write("streams", std::string("stdin=") + (isNull(0) ? "null" : "other")
                         + " stderr=" + (isNull(2) ? "null" : "other"));
    write("calls", address + "\n", true);
    write("started-" + key, "1");

    if (exists("hold-" + key) || exists("hold"))
        waitUntil([] { return exists("release"); });

    const std::string out = slurp(pick("listing", key));
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);

    if (held >= 0) {
        ::close(held);
        ::unlink(lock.c_str());
    }
    if (exists("hang-" + key) || exists("hang"))
        waitUntil([] { return false; });

    const std::string status = slurp(pick("exit", key));
    return status.empty() ? 0 : std::atoi(status.c_str());
}
