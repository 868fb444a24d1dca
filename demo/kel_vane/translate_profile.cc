/*
 * Runs one profile's translation in four timed stages: config, input_map, analysis and output. The
 * image is read and checked against the map before indexImage sees it. Every function is
 * translated before any file is written, so a failure during translation writes no output. Each
 * failure returns its own exit code, and the failing stage's end line is never printed.
 */
#include "demo/kel_vane/translate_profile.h"

#include <filesystem>
#include <fstream>
#include <vector>

#include "demo/kel_vane/ee_translate.h"
#include "demo/kel_vane/function_map.h"
#include "demo/kel_vane/profile_config.h"
#include "demo/kel_vane/profile_output.h"

namespace verdax::demo::kelvane {

namespace {

namespace fs = std::filesystem;

// Loads config.size bytes starting at config.fileOffset of the input file.
bool readImage(const ProfileConfig& config, std::vector<uint8_t>& image, std::string& error) {
    std::ifstream in(config.input, std::ios::binary);
    if (!in) {
        error = "cannot read the input " + config.input;
        return false;
    }
    // Seeking to the end and calling tellg measures the file; a failed tellg leaves the stream
    // failed, which the next test catches.
    in.seekg(0, std::ios::end);
    const uint64_t length = static_cast<uint64_t>(in.tellg());
    // Testing by subtraction means fileOffset + size is never computed, so it cannot overflow.
    if (!in || length < config.fileOffset || length - config.fileOffset < config.size) {
        error = "input " + config.input + " is shorter than its image: it needs " + std::to_string(config.size) +
            " bytes from offset " + std::to_string(config.fileOffset) + " and has " + std::to_string(length) +
            " bytes in all";
        return false;
    }
    image.resize(config.size);
    in.seekg(static_cast<std::streamoff>(config.fileOffset));
    in.read(reinterpret_cast<char*>(image.data()), static_cast<std::streamsize>(image.size()));
    if (!in) {
        error = "reading the input " + config.input + " failed";
        return false;
    }
    return true;
}

bool writeFile(const fs::path& path, const std::string& text, std::string& error) {
    // trunc replaces an existing file. Closing before the test means a failure while flushing also
    // shows.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
        error = "cannot write " + path.string();
        return false;
    }
    return true;
}

}  // namespace

int translateProfile(const std::string& configPath, Progress& progress, std::string& error) {
    progress.begin("config");
    ProfileConfig config;
    if (!readProfileConfig(configPath, config, error)) return kBadConfig;
    progress.end();

    progress.begin("input_map");
    std::vector<MapFunction> functions;
    if (!readFunctionMap(config.functionMap, functions, error)) return kBadConfig;
    // A map with a header and no rows reads fine but is refused here.
    if (functions.empty()) {
        error = "function map " + config.functionMap + " lists no functions";
        return kBadConfig;
    }
    ProfileImage image;
    image.address = config.address;
    if (!readImage(config, image.bytes, error)) return kBadInput;
    // Checked before indexImage so every indexed function is known to lie inside the image with
    // its recorded bytes.
    if (!checkFunctions(functions, image.bytes, config.address, config.input, error)) return kBadInput;
    indexImage(image, functions);
    progress.end();

    progress.begin("analysis");
    // One slot per function in map order, as profileFiles expects.
    std::vector<std::string> translated(functions.size());
    // The total is announced before any work is done.
    progress.step(0, functions.size());
    for (size_t i = 0; i < functions.size(); ++i) {
        if (!translateFunction(functions[i], image, translated[i], error)) return kUntranslated;
        progress.step(i + 1, functions.size());
    }
    progress.end();

    progress.begin("output");
    const std::vector<OutputFile> files =
        profileFiles(config.name, fs::path(config.input).filename().string(), functions, translated, image);
    const fs::path folder = config.output;
    std::error_code failure;
    // Succeeds when the folder already exists.
    fs::create_directories(folder, failure);
    if (failure) {
        error = "cannot create the output folder " + config.output + " (" + failure.message() + ")";
        return kWriteFailed;
    }
    progress.step(0, files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        if (!writeFile(folder / files[i].name, files[i].text, error)) return kWriteFailed;
        progress.step(i + 1, files.size());
    }
    progress.end();
    return kSuccess;
}

}  // namespace verdax::demo::kelvane
