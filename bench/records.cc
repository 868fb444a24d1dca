// Times the reuse check of one generated output folder: publishes its record once, then runs
// cachedOutputs (which digests every file again) several times and prints the best time in seconds.
// bench/records_bench.sh makes the folders and compares with sha256sum.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "setup/cache/generation_record.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::printf("bench_records RECORD OUTPUT_DIR REPEATS (run by bench/records_bench.sh)\n");
        return 0;
    }
    const std::string key = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
    std::string error;
    if (!verdax::setup::publishCachedOutputs(argv[1], key, argv[2], error)) {
        std::fprintf(stderr, "bench_records: %s\n", error.c_str());
        return 1;
    }
    double best = 1e30;
    for (int i = 0, repeats = std::atoi(argv[3]); i < repeats; ++i) {
        auto start = std::chrono::steady_clock::now();
        std::string message;
        if (!verdax::setup::cachedOutputs(argv[1], key, argv[2], message)) {
            std::fprintf(stderr, "bench_records: %s\n", message.c_str());
            return 1;
        }
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::printf("%.4f\n", best);
    return 0;
}
