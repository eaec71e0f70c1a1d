// Starting a child: /bin/true through the one child-process type (its guard forks a copy of
// this program, which then starts the child), read to the end and waited for. The argument
// is how many MiB this program holds resident, since forking costs more the bigger it is;
// the application itself holds about 100 to 200 MiB.
#include "platform/ChildProcess.h"

#include <QByteArray>
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

void startAndWait(benchmark::State& state)
{
    std::vector<char> resident(static_cast<std::size_t>(state.range(0)) << 20);
    std::memset(resident.data(), 1, resident.size());
    platform::ChildSpec spec;
    spec.program = QStringLiteral("/bin/true");
    spec.environment = {{QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")}};
    for (auto _ : state) {
        platform::ChildProcess child;
        if (!child.start(spec)) {
            state.SkipWithError("could not start /bin/true");
            break;
        }
        while (!child.read().isEmpty()) {
        }
        benchmark::DoNotOptimize(child.wait());
    }
    benchmark::DoNotOptimize(resident.data());
}

} // namespace

BENCHMARK(startAndWait)->Arg(0)->Arg(200)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
