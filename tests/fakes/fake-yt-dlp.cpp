// Stands in for yt-dlp in the download job's tests. Copied into a temporary tool folder as
// "yt-dlp", beside ffmpeg, ffprobe and deno. The job runs it with a replaced environment, so
// it is steered by files beside it and by the link:
//
//   scenario     first line: the scenario's name (the list is in run()); without this file
//                the video id of the link ("v=" in the query) names the scenario
//   media.EXT    the media file copied for every saved file with the extension EXT (made by
//                the test with ffmpeg); a missing one ends the run with an ERROR line
//
// It keeps yt-dlp's side of the contract the job relies on. Like yt-dlp (the old 2023.03.04
// of Debian and current ones alike) it reads the options twice: a lenient first pass acts on
// --version at once, then the strict pass refuses an unknown option or a missing option
// argument as yt-dlp's does (usage line, then "yt-dlp: error: …", status 2), and a command
// line without a link with "You must provide at least one URL."; beyond that it refuses a command line that lacks any of the
// job's base arguments, with the same kind of usage error. It honours -P and -o (the parts of
// the template language the job uses: alternatives, defaults, s/d/j/B conversions, width and
// precision, file-name sanitising), --no-overwrites, --print and --progress-template. Files
// are written under a temporary name, moved into place, and then the after_move records are
// printed, paths as JSON strings with \u escapes. What it prints follows the transcripts of a
// real yt-dlp run in tests/fixtures/yt-dlp. Error lines go to standard error, records to
// standard output; the job merges the two.
//
// It records beside itself:
//
//   runs         one line per run (the link)
//   args         the arguments of the last run, one per line
//   pids         "leader PID PGID" of the last run, "grandchild PID" when it started one,
//                "escapee PID" for each process of the escapee scenario
//   environment  (scenario env) every variable as NAME=VALUE, then "cwd=", "stdin=" lines
//   term         created when a SIGTERM arrived (scenarios that catch it)
//   clean-exit   created when a scenario that caught SIGTERM ended on its own
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

std::string folder;        // where this program lies
std::string eol = "\n";    // "\r\n" in the crlf scenario
volatile std::sig_atomic_t terminated = 0;

std::string beside(const std::string& name)
{
    return folder + "/" + name;
}

bool exists(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

std::optional<std::string> slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void record(const std::string& name, const std::string& text, bool append = false)
{
    std::ofstream out(beside(name), append ? std::ios::binary | std::ios::app : std::ios::binary);
    out << text;
}

void writeAll(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += size_t(n);
    }
}

void out(const std::string& line)
{
    writeAll(1, line + eol);
}

void err(const std::string& line)
{
    writeAll(2, line + eol);
}

void nap(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

[[noreturn]] void usageError(const std::string& message)
{
    err("Usage: yt-dlp [OPTIONS] URL [URL...]");
    err("");
    err("yt-dlp: error: " + message);
    std::exit(2);
}

// ---- JSON and template language -------------------------------------------------------

std::vector<char32_t> decodeUtf8(const std::string& text)
{
    std::vector<char32_t> codes;
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const size_t extra = lead < 0x80 ? 0 : (lead >> 5) == 6 ? 1 : (lead >> 4) == 14 ? 2
            : (lead >> 3) == 30                                   ? 3
                                                                  : 9;
        bool valid = extra <= 3 && i + extra < text.size();
        for (size_t k = 1; valid && k <= extra; ++k)
            valid = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        if (!valid) {
            codes.push_back(0xFFFD);
            ++i;
            continue;
        }
        char32_t code = extra == 0 ? lead : lead & (0x3F >> extra);
        for (size_t k = 1; k <= extra; ++k)
            code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        codes.push_back(code);
        i += extra + 1;
    }
    return codes;
}

std::string hex4(unsigned value)
{
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "\\u%04x", value & 0xFFFF);
    return buffer;
}

// What Python's json.dumps writes (ensure_ascii), as yt-dlp's "j" conversion does.
std::string json(const std::string& text)
{
    std::string result = "\"";
    for (const char32_t c : decodeUtf8(text)) {
        switch (c) {
        case '"': result += "\\\""; break;
        case '\\': result += "\\\\"; break;
        case '\n': result += "\\n"; break;
        case '\r': result += "\\r"; break;
        case '\t': result += "\\t"; break;
        case '\b': result += "\\b"; break;
        case '\f': result += "\\f"; break;
        default:
            if (c < 0x20)
                result += hex4(unsigned(c));
            else if (c < 0x80)
                result += char(c);
            else if (c < 0x10000)
                result += hex4(unsigned(c));
            else {
                const unsigned v = unsigned(c) - 0x10000;
                result += hex4(0xD800 + (v >> 10)) + hex4(0xDC00 + (v & 0x3FF));
            }
        }
    }
    return result + "\"";
}

// yt-dlp's file-name sanitising of field values: characters a file system or shell would
// trip over become look-alikes.
std::string sanitize(const std::string& value)
{
    static const std::map<char, std::string> lookAlikes = {
        {'/', "\u29F8"}, {'\\', "\u29F9"}, {'|', "\uFF5C"}, {':', "\uFF1A"}, {'<', "\uFF1C"},
        {'>', "\uFF1E"}, {'"', "\uFF02"}, {'?', "\uFF1F"}, {'*', "\uFF0A"},
    };
    std::string result;
    for (const char c : value) {
        const auto found = lookAlikes.find(c);
        result += found == lookAlikes.end() ? std::string(1, c) : found->second;
    }
    return result;
}

std::string cutBytes(const std::string& text, size_t limit)
{
    if (text.size() <= limit)
        return text;
    size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

using Fields = std::map<std::string, std::string>;

// Expands an output or print template against `fields`. In file names (`forFile`) field
// values are sanitised; the template's own text, slashes included, stays.
std::string expand(const std::string& tmpl, const Fields& fields, bool forFile)
{
    std::string result;
    for (size_t i = 0; i < tmpl.size();) {
        if (tmpl.compare(i, 2, "%%") == 0) {
            result += '%';
            i += 2;
            continue;
        }
        if (tmpl.compare(i, 2, "%(") != 0) {
            result += tmpl[i++];
            continue;
        }
        const size_t close = tmpl.find(')', i + 2);
        if (close == std::string::npos) {
            result += tmpl.substr(i);
            break;
        }
        std::string expression = tmpl.substr(i + 2, close - i - 2);
        size_t spec = close + 1;
        std::string flags;
        while (spec < tmpl.size() && std::strchr("#0-+ 0123456789.", tmpl[spec]))
            flags += tmpl[spec++];
        const char type = spec < tmpl.size() ? tmpl[spec++] : 's';
        i = spec;

        std::optional<std::string> fallback;
        if (const size_t bar = expression.find('|'); bar != std::string::npos) {
            fallback = expression.substr(bar + 1);
            expression.resize(bar);
        }
        std::optional<std::string> value;
        size_t start = 0;
        while (!value && start <= expression.size()) {
            const size_t comma = std::min(expression.find(',', start), expression.size());
            const auto found = fields.find(expression.substr(start, comma - start));
            if (found != fields.end())
                value = found->second;
            start = comma + 1;
        }
        if (!value) {
            result += fallback ? *fallback : std::string("NA");
            continue;
        }
        const size_t dot = flags.find('.');
        const std::string width = flags.substr(0, dot);
        const size_t precision =
            dot == std::string::npos ? std::string::npos : std::stoul("0" + flags.substr(dot + 1));
        std::string text = *value;
        if (type == 'j') {
            text = json(text);
        } else if (type == 'd') {
            char buffer[64];
            std::snprintf(buffer, sizeof buffer, ("%" + width + "lld").c_str(), std::stoll(text));
            text = buffer;
        } else {
            if (forFile)
                text = sanitize(text);
            if (precision != std::string::npos)
                text = cutBytes(text, precision);
        }
        result += text;
    }
    return result;
}

// ---- command line -----------------------------------------------------------------------

struct CommandLine {
    std::set<std::string> flags;
    std::map<std::string, std::vector<std::string>> values;
    std::vector<std::string> links;

    bool has(const std::string& flag) const { return flags.count(flag) > 0; }
    std::string value(const std::string& option) const
    {
        const auto found = values.find(option);
        return found == values.end() || found->second.empty() ? std::string() : found->second.back();
    }
    std::vector<std::string> all(const std::string& option) const
    {
        const auto found = values.find(option);
        return found == values.end() ? std::vector<std::string>() : found->second;
    }
};

const std::vector<std::string> baseFlags = {
    "--ignore-config", "--no-plugin-dirs", "--no-remote-components", "--no-js-runtimes",
    "--no-simulate", "--no-overwrites", "--continue", "--abort-on-unavailable-fragments",
    "--newline", "--no-colors", "--progress",
};
const std::vector<std::string> otherFlags = {
    "--yes-playlist", "--no-playlist", "--embed-metadata", "-x", "--write-subs",
    "--write-auto-subs", "--embed-subs", "--audio-multistreams", "--version",
};
const std::vector<std::string> valued = {
    "--js-runtimes", "--ffmpeg-location", "--socket-timeout", "--retries", "--progress-delta",
    "--encoding", "--print", "--progress-template", "-P", "--playlist-items", "--limit-rate",
    "-f", "--audio-format", "--audio-quality", "-o", "--merge-output-format", "--remux-video",
    "-S", "--sub-langs", "--sub-format", "--convert-subs",
};
const std::vector<std::string> prints = {
    "before_dl:TITLE|%(title)j",
    "before_dl:ARTIST|%(channel,uploader|)j",
    "before_dl:PROFILE|%(channel_url,uploader_url|)j",
    "after_move:SAVED|%(filepath)j",
};
const std::vector<std::string> progressTemplates = {
    "download:PROGRESS|%(progress._percent_str)s|%(progress._speed_str)s|%(progress._eta_str)s",
    "postprocess:PROCESS|%(progress.status)s",
};

bool contains(const std::vector<std::string>& list, const std::string& item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

bool executableFile(const std::string& path)
{
    struct stat info {};
    return !path.empty() && path[0] == '/' && ::stat(path.c_str(), &info) == 0
        && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// As yt-dlp's option parser: unknown options and missing option arguments are usage errors.
// `unknown` holds options this yt-dlp pretends not to have (an outdated one).
CommandLine parse(const std::vector<std::string>& args, const std::set<std::string>& unknown)
{
    CommandLine line;
    bool positional = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (positional || arg.empty() || arg[0] != '-' || arg == "-") {
            line.links.push_back(arg);
        } else if (arg == "--") {
            positional = true;
        } else if (unknown.count(arg)) {
            usageError("no such option: " + arg);
        } else if (contains(baseFlags, arg) || contains(otherFlags, arg)) {
            line.flags.insert(arg);
        } else if (contains(valued, arg)) {
            if (i + 1 >= args.size())
                usageError(arg + " option requires 1 argument");
            line.values[arg].push_back(args[++i]);
        } else {
            usageError("no such option: " + arg);
        }
    }
    return line;
}

// yt-dlp (old and current alike) first reads the command line leniently, to find its
// configuration options: an unknown option is passed over there, a missing option argument
// is already a usage error, and --version prints the version and ends the run with status 0
// as soon as it is met. Only the strict pass after it refuses an unknown option, so
// "--no-such-option --version" prints the version.
void lenientPass(const std::vector<std::string>& args, const std::set<std::string>& unknown,
                 const std::string& version)
{
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--")
            return;
        if (arg.empty() || arg[0] != '-' || arg == "-" || unknown.count(arg))
            continue;
        if (arg == "--version") {
            out(version);
            std::exit(0);
        }
        if (contains(valued, arg)) {
            if (i + 1 >= args.size())
                usageError(arg + " option requires 1 argument");
            ++i;
        }
    }
}

// What the job's command line always holds. yt-dlp itself would accept less; the job must not.
void checkBase(const CommandLine& line)
{
    for (const std::string& flag : baseFlags)
        if (!line.has(flag))
            usageError("missing base argument: " + flag);
    const std::map<std::string, std::string> fixed = {
        {"--socket-timeout", "25"}, {"--progress-delta", "0.35"}, {"--encoding", "utf-8"}};
    for (const auto& [option, expected] : fixed)
        if (line.value(option) != expected)
            usageError("missing base argument: " + option + " " + expected);
    const std::string runtime = line.value("--js-runtimes");
    if (runtime.rfind("deno:", 0) != 0 || !executableFile(runtime.substr(5)))
        usageError("missing base argument: --js-runtimes deno:PATH");
    if (!executableFile(line.value("--ffmpeg-location")))
        usageError("missing base argument: --ffmpeg-location PATH");
    const std::string retries = line.value("--retries");
    if (retries.empty() || retries.find_first_not_of("0123456789") != std::string::npos)
        usageError("missing base argument: --retries N");
    if (line.all("--print") != prints)
        usageError("missing base argument: --print records");
    if (line.all("--progress-template") != progressTemplates)
        usageError("missing base argument: --progress-template records");
    const std::string target = line.value("-P");
    if (target.empty() || target[0] != '/')
        usageError("missing base argument: -P FOLDER");
    if (line.value("-o").empty() || line.value("-f").empty())
        usageError("missing base argument: -f and -o");
    const bool whole = line.has("--yes-playlist");
    const bool single = line.has("--no-playlist") && line.value("--playlist-items") == "1";
    if (whole == single)
        usageError("missing base argument: --yes-playlist or --no-playlist --playlist-items 1");
    if (line.has("-x")) {
        if (line.value("--audio-format").empty() || line.value("--audio-quality").empty())
            usageError("missing base argument: --audio-format and --audio-quality");
    } else if (line.value("--merge-output-format").empty()
               || line.value("--merge-output-format") != line.value("--remux-video")
               || line.value("-S").empty()) {
        usageError("missing base argument: --merge-output-format, --remux-video and -S");
    }
    // yt-dlp's own words when the command line holds every option but no link.
    if (line.links.empty())
        usageError("You must provide at least one URL.\nType yt-dlp --help to see a list of all options.");
    if (line.links.size() != 1)
        usageError("You must provide exactly one URL.");
}

// ---- the download ---------------------------------------------------------------------

struct Entry {
    std::string title;
    std::string id;
    std::string channel;
    std::string channelUrl;
    int height = 720;
    int index = 0; // playlist position, 0 for a single video
};

struct Job {
    CommandLine line;
    std::string ext;
    std::string target;
    bool playlist = false;
    bool resolveSaved = false; // report the resolved path rather than the one written to

    bool audio() const { return line.has("-x"); }

    Fields fields(const Entry& entry) const
    {
        Fields f = {{"title", entry.title}, {"id", entry.id},
                    {"height", std::to_string(entry.height)}, {"ext", ext}};
        if (!entry.channel.empty()) {
            f["channel"] = entry.channel;
            f["uploader"] = entry.channel;
        }
        if (!entry.channelUrl.empty())
            f["channel_url"] = entry.channelUrl;
        if (entry.index > 0) {
            f["playlist_title"] = "Loopback List";
            f["playlist_id"] = "list0001";
            f["playlist"] = "Loopback List";
            f["playlist_index"] = std::to_string(entry.index);
        }
        return f;
    }

    void printRecords(const std::string& when, const Fields& fields) const
    {
        for (const std::string& print : line.all("--print"))
            if (print.rfind(when + ":", 0) == 0)
                out(expand(print.substr(when.size() + 1), fields, false));
    }

    void progress(const std::string& percent, const std::string& speed, const std::string& eta) const
    {
        const Fields f = {{"progress._percent_str", percent},
                          {"progress._speed_str", speed},
                          {"progress._eta_str", eta}};
        for (const std::string& t : line.all("--progress-template"))
            if (t.rfind("download:", 0) == 0)
                out(expand(t.substr(9), f, false));
    }

    void postprocess(int pairs) const
    {
        for (int i = 0; i < pairs; ++i)
            for (const char* status : {"started", "finished"})
                for (const std::string& t : line.all("--progress-template"))
                    if (t.rfind("postprocess:", 0) == 0)
                        out(expand(t.substr(12), {{"progress.status", status}}, false));
    }

    std::string outputPath(const Entry& entry) const
    {
        return target + "/" + expand(line.value("-o"), fields(entry), true);
    }

    // Writes the media file under a temporary name and moves it into place; false (after an
    // ERROR line) when there is nothing to copy.
    bool writeMedia(const std::string& path, std::optional<std::string> bytes = std::nullopt) const
    {
        if (!bytes)
            bytes = slurp(beside("media." + ext));
        if (!bytes) {
            err("ERROR: Postprocessing: media." + ext + " is missing beside the fake yt-dlp");
            return false;
        }
        for (size_t slash = path.find('/', 1); slash != std::string::npos;
             slash = path.find('/', slash + 1))
            ::mkdir(path.substr(0, slash).c_str(), 0777);
        if (line.has("--no-overwrites") && exists(path)) {
            out("[download] " + path + " has already been downloaded");
            return true;
        }
        const std::string part = path + ".part";
        {
            std::ofstream file(part, std::ios::binary | std::ios::trunc);
            file << *bytes;
        }
        return ::rename(part.c_str(), path.c_str()) == 0;
    }

    // One entry as the transcripts show it: records, progress runs, post-processors, the
    // file, then its path.
    bool download(const Entry& entry, const std::optional<std::string>& bytes = std::nullopt) const
    {
        const Fields f = fields(entry);
        printRecords("before_dl", f);
        if (audio()) {
            progress("  1.6%", " Unknown B/s", "Unknown");
            progress("100.0%", "5.70MiB/s", "NA");
        } else {
            progress("  0.1%", " 537.94KiB/s", "00:01");
            progress("100.0%", "42.44MiB/s", "NA");
            progress("  1.6%", " Unknown B/s", "Unknown");
            progress("100.0%", "3.83MiB/s", "NA");
        }
        postprocess(4);
        const std::string path = outputPath(entry);
        if (!writeMedia(path, bytes))
            return false;
        Fields moved = f;
        moved["filepath"] = path;
        if (resolveSaved) {
            char real[PATH_MAX] = {};
            if (::realpath(path.c_str(), real))
                moved["filepath"] = real;
        }
        printRecords("after_move", moved);
        return true;
    }

    void saved(const std::string& path) const
    {
        Fields f;
        f["filepath"] = path;
        printRecords("after_move", f);
    }
};

void warnings()
{
    err("WARNING: Your yt-dlp version (2026.08.19) is older than 90 days!");
    err("         It is strongly recommended to always use the latest version.");
    err("         You installed yt-dlp from a manual build or with a package manager; Use that "
        "to update.");
    err("         To suppress this warning, add --no-update to your command/config.");
}

void generic()
{
    err("WARNING: [generic] Falling back on generic information extractor");
}

Entry clip(const std::string& id)
{
    return {"T\u00ebst \u201cclip\u201d | one: \u6771\u4eac & <b>", id, "Loopback Channel", "", 720, 0};
}

void onTerm(int)
{
    terminated = 1;
}

void catchTerm()
{
    struct sigaction action {};
    action.sa_handler = onTerm;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
}

// Waits up to `seconds`, or until SIGTERM when `untilTerm`.
void linger(int seconds, bool untilTerm = false)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end && !(untilTerm && terminated))
        nap(20);
}

void startGrandchild()
{
    const pid_t child = ::fork();
    if (child == 0) {
        // As ffmpeg under yt-dlp: same group, same output pipe, no idea of the job.
        for (int i = 0; i < 3000; ++i)
            nap(20);
        std::_Exit(0);
    }
    if (child > 0)
        record("pids", "grandchild " + std::to_string(child) + "\n", true);
}

// A child in a session of its own, and below it a daemon whose parent is gone; both ignore
// SIGTERM. Recorded as "escapee PID" lines in pids.
void startEscapee()
{
    const pid_t helper = ::fork();
    if (helper == 0) {
        ::setsid();
        std::signal(SIGTERM, SIG_IGN);
        const pid_t middle = ::fork();
        if (middle == 0) {
            const pid_t daemon = ::fork();
            if (daemon == 0) {
                record("pids", "escapee " + std::to_string(::getpid()) + "\n", true);
                for (int i = 0; i < 3000; ++i)
                    nap(20);
                std::_Exit(0);
            }
            std::_Exit(0);
        }
        if (middle > 0)
            ::waitpid(middle, nullptr, 0);
        for (int i = 0; i < 3000; ++i)
            nap(20);
        std::_Exit(0);
    }
    if (helper > 0)
        record("pids", "escapee " + std::to_string(helper) + "\n", true);
}

std::string videoId(const std::string& link)
{
    const size_t at = link.find("v=");
    if (at == std::string::npos)
        return "watch";
    std::string id = link.substr(at + 2);
    return id.substr(0, id.find_first_of("&#"));
}

void describeEnvironment()
{
    std::string text;
    for (char** variable = environ; *variable; ++variable)
        text += std::string(*variable) + "\n";
    char cwd[4096] = {};
    if (::getcwd(cwd, sizeof cwd))
        text += std::string("cwd=") + cwd + "\n";
    char input[4096] = {};
    if (::readlink("/proc/self/fd/0", input, sizeof input - 1) > 0)
        text += std::string("stdin=") + input + "\n";
    record("environment", text);
}

// Waits until the reader has taken everything written so far, so what follows arrives in a
// read of its own.
void drained()
{
    for (int i = 0; i < 500; ++i) {
        int waiting = 0;
        if (::ioctl(1, FIONREAD, &waiting) != 0 || waiting == 0)
            return;
        nap(10);
    }
}

int run(const std::string& scenario, const Job& job)
{
    const std::string id = videoId(job.line.links.front());
    std::vector<Entry> entries;
    for (int i = 1; i <= 3; ++i) {
        const std::string n = std::to_string(i);
        entries.push_back({"Entry 0" + n, "vid0000000" + n, "", "", 720, i});
    }

    if (scenario == "single" || scenario == "crlf") {
        warnings();
        generic();
        return job.download(clip(id)) ? 0 : 1;
    }
    if (scenario == "playlist" || scenario == "m3u-fail" || scenario == "partial") {
        warnings();
        const size_t count = job.playlist ? (scenario == "partial" ? 1 : 3) : 1;
        for (size_t i = 0; i < count; ++i) {
            generic();
            if (!job.download(entries[i]))
                return 1;
        }
        if (scenario == "partial") {
            err("ERROR: [generic] vid00000002: Video unavailable. This video is private");
            return 1;
        }
        job.postprocess(1);
        if (scenario == "m3u-fail") {
            // The folder given as a symbolic link becomes a plain file after the downloads,
            // so nothing more can be written there while the files stay where they are.
            struct stat info {};
            if (::lstat(job.target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
                err("ERROR: [fake] m3u-fail needs -P to be a symbolic link");
                return 1;
            }
            ::unlink(job.target.c_str());
            std::ofstream(job.target) << "not a folder";
        }
        return 0;
    }
    if (scenario == "progress") {
        warnings();
        Entry entry = clip(id);
        job.printRecords("before_dl", job.fields(entry));
        job.progress("  0.0%", " Unknown B/s", "Unknown");
        job.progress(" 45.3%", "1.20MiB/s", "00:12");
        job.progress("150.0%", "NA", "--:--");
        job.progress(" -5.0%", "2.00KiB/s", "--:--:--");
        job.progress("N/A", "Unknown", "NA");
        job.progress("  7.5%", "", "00:01");
        job.progress("100.0%", "3.83MiB/s", "NA");
        job.postprocess(1);
        const std::string path = job.outputPath(entry);
        if (!job.writeMedia(path))
            return 1;
        job.saved(path);
        return 0;
    }
    if (scenario == "fail-404") {
        warnings();
        err("ERROR: [generic] missing: Unable to download webpage: HTTP Error 404: File not found "
            "(caused by <HTTPError 404: File not found>)");
        return 1;
    }
    if (scenario == "error-link") {
        warnings();
        err("ERROR: [youtube] " + id + ": Unable to download webpage: HTTP Error 403: Forbidden "
            "(https://www.youtube.com/watch?v=" + id + "&x=1) see https://github.com/yt-dlp/yt-dlp/issues");
        return 1;
    }
    if (scenario == "bare-error") {
        warnings();
        err("ERROR:   ");
        return 1;
    }
    if (scenario == "cancelled-text") {
        warnings();
        err("ERROR: Cancelled");
        return 1;
    }
    if (scenario == "no-saved") {
        warnings();
        generic();
        job.printRecords("before_dl", job.fields(clip(id)));
        job.progress("100.0%", "3.83MiB/s", "NA");
        return 0;
    }
    if (scenario == "exit-failure") {
        warnings();
        job.download(clip(id));
        return 1;
    }
    if (scenario == "outside") {
        const std::string parent = job.target.substr(0, job.target.rfind('/'));
        job.printRecords("before_dl", job.fields(clip(id)));
        if (!job.writeMedia(parent + "/outside." + job.ext))
            return 1;
        job.saved(job.target + "/../outside." + job.ext);
        job.saved(parent + "/outside." + job.ext);
        return 0;
    }
    if (scenario == "empty-file") {
        const Entry entry = clip(id);
        job.printRecords("before_dl", job.fields(entry));
        const std::string path = job.outputPath(entry);
        if (!job.writeMedia(path, std::string()))
            return 1;
        job.saved(path);
        return 0;
    }
    if (scenario == "repeat") {
        if (!job.download(clip(id)))
            return 1;
        job.saved(job.outputPath(clip(id)));
        return 0;
    }
    if (scenario == "hang" || scenario == "grandchild" || scenario == "ignore-term"
        || scenario == "slow-term") {
        if (scenario == "grandchild")
            startGrandchild();
        if (scenario == "ignore-term" || scenario == "slow-term")
            catchTerm();
        job.printRecords("before_dl", job.fields(clip(id)));
        job.progress("  1.6%", " Unknown B/s", "Unknown");
        linger(60, true);
        if (terminated) {
            record("term", "");
            if (scenario == "ignore-term")
                linger(60);
            if (scenario == "slow-term") {
                nap(1000);
                record("clean-exit", "");
            }
        }
        return 1;
    }
    if (scenario == "family") {
        // yt-dlp and the ffmpeg it started both ignore the request to end; only a kill of
        // the whole group ends them.
        std::signal(SIGTERM, SIG_IGN);
        startGrandchild();
        job.printRecords("before_dl", job.fields(clip(id)));
        job.progress("  1.6%", " Unknown B/s", "Unknown");
        linger(60);
        return 1;
    }
    if (scenario == "escapee") {
        // A helper that leaves the job's process group and session, ignores the request to
        // end and leaves a daemon of its own behind, whose parent exits at once; yt-dlp
        // itself ends on SIGTERM as the real one does.
        startEscapee();
        job.printRecords("before_dl", job.fields(clip(id)));
        job.progress("  1.6%", " Unknown B/s", "Unknown");
        linger(60);
        return 1;
    }
    if (scenario == "straggler") {
        startGrandchild();
        return job.download(clip(id)) ? 0 : 1;
    }
    if (scenario == "long-line") {
        job.printRecords("before_dl", job.fields({"Before", id, "", "", 720, 0}));
        drained();
        // An over-long record written at once, then one whose end comes in a later read:
        // neither, nor any piece of them, is a line.
        writeAll(1, "TITLE|\"" + std::string(70000, 'x') + "\"\n");
        drained();
        writeAll(1, std::string(70000, 'x'));
        drained();
        writeAll(1, "TITLE|\"Tail\"\n");
        drained();
        job.printRecords("before_dl", job.fields({"After", id, "", "", 720, 0}));
        const std::string path = job.outputPath(clip(id));
        if (!job.writeMedia(path))
            return 1;
        job.saved(path);
        return 0;
    }
    if (scenario == "bad-utf8") {
        writeAll(1, "TITLE|\"Caf\xc3 \xff\xfe end\"\n");
        writeAll(1, "ARTIST|\"\xe2\x82 chan\"\n");
        const std::string path = job.outputPath(clip(id));
        if (!job.writeMedia(path))
            return 1;
        job.saved(path);
        // The last line ends without a line feed and breaks off inside a character.
        writeAll(1, "WARNING: cut short \xe6\x9d");
        return 0;
    }
    if (scenario == "bad-input") {
        const std::string dest = job.target;
        const std::string parent = dest.substr(0, dest.rfind('/'));
        const auto media = slurp(beside("media." + job.ext));
        if (!media)
            return 1;
        job.writeMedia(parent + "/escape." + job.ext, media);
        job.writeMedia(beside("secret." + job.ext), media);
        ::symlink(beside("secret." + job.ext).c_str(), (dest + "/link." + job.ext).c_str());
        job.writeMedia(dest + "/-rf --help." + job.ext, media);
        job.writeMedia(dest + "/two\nlines." + job.ext, media);

        out("TITLE|\"unterminated");
        out("title|\"lower-case key\"");
        out("Title|\"mixed-case key\"");
        out("TITLE|\"Tab\\there\\u0007bell\\u001b[31mred\\nnew\\u2028line\"");
        out("ARTIST|\"A\\u0000B\\u202eC\\u200dD\"");
        out("PROFILE|\"javascript:alert(1)\"");
        out("PROGRESS|a|b");
        out("PROGRESS|||");
        out("SAVED|{\"path\": \"" + dest + "/-rf --help." + job.ext + "\"}");
        out("SAVED|\"" + dest + "/-rf --help." + job.ext);
        job.saved(dest + "/-rf --help." + job.ext);
        job.saved(dest + "/two\nlines." + job.ext);
        job.saved(dest + "/../escape." + job.ext);
        job.saved(dest + "/link." + job.ext);
        job.saved("relative." + job.ext);
        job.saved(dest + "/missing." + job.ext);
        out("ERROR:");
        std::string huge = "TITLE|\"";
        for (int i = 0; i < 300; ++i)
            huge += "\\u00e9";
        out(huge + "\"");
        return 0;
    }
    if (scenario == "env") {
        describeEnvironment();
        return 0;
    }
    err("ERROR: [fake] unknown scenario: " + scenario);
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string self = argv[0];
    folder = self.substr(0, self.rfind('/'));
    std::vector<std::string> args(argv + 1, argv + argc);

    std::string args_text;
    for (const std::string& arg : args)
        args_text += arg + "\n";
    record("args", args_text);
    record("pids", "leader " + std::to_string(::getpid()) + " " + std::to_string(::getpgrp()) + "\n");

    std::string scenario;
    if (const auto text = slurp(beside("scenario")))
        scenario = text->substr(0, text->find('\n'));
    if (scenario.empty() && !args.empty())
        scenario = videoId(args.back());
    if (scenario == "crlf")
        eol = "\r\n";

    std::set<std::string> unknown;
    if (scenario == "outdated")
        unknown.insert("--no-remote-components");
    const std::string version = scenario == "outdated" ? "2023.03.04" : "2025.10.22";
    lenientPass(args, unknown, version);
    const CommandLine line = parse(args, unknown);
    checkBase(line);
    record("runs", line.links.front() + "\n", true);

    Job job;
    job.line = line;
    job.target = line.value("-P");
    job.playlist = line.has("--yes-playlist");
    job.resolveSaved = scenario == "m3u-fail";
    job.ext = line.has("-x") ? line.value("--audio-format") : line.value("--merge-output-format");
    return run(scenario, job);
}
