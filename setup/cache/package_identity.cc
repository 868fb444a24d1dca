/*
 * Turns folder trees into named cache inputs and combines a release folder's contents into one
 * key. treeInputs walks one tree and turns each regular file, executable bit, folder and link into
 * an input, appending them only when the whole walk succeeds. packageIdentity lists BUILD_ID, runs
 * treeInputs over four fixed trees, adds the runtime inputs, and hashes everything together with
 * fixed values into the key.
 */
#include "setup/cache/package_identity.h"

#include <system_error>

#include "setup/files/utf8_path.h"

namespace verdax::setup {

namespace fs = std::filesystem;

namespace {

constexpr fs::perms kExecutable = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;

}  // namespace

bool treeInputs(const fs::path& root, const std::string& prefix, std::vector<CacheInput>& inputs, std::string& error) {
    std::error_code ec;
    if (!fs::is_directory(root, ec)) {
        error = "missing source/tool directory: " + slashText(root);
        return false;
    }
    // Resolved like the link targets below, which are judged against it.
    fs::path base = fs::weakly_canonical(root, ec);
    if (ec) {
        error = ec.message() + ": " + utf8(root);
        return false;
    }
    std::vector<CacheInput> found;
    fs::path failedAt = base;
    fs::recursive_directory_iterator walk(base, fs::directory_options::none, ec);
    for (; !ec && walk != fs::recursive_directory_iterator(); walk.increment(ec)) {
        const fs::directory_entry& entry = *walk;
        failedAt = entry.path();
        fs::file_status status = entry.symlink_status(ec);
        if (ec) break;
        // For example, prefix "tools" and the file bin/x give the name "tools/bin/x".
        std::string name = prefix + "/" + slashText(entry.path().lexically_relative(base));
        if (fs::is_symlink(status)) {
            // Resolved from the stored target, so that a link to a missing file is judged by where it
            // points rather than by where it lies.
            fs::path stored = fs::read_symlink(entry.path(), ec);
            if (ec) break;
            fs::path target = fs::weakly_canonical(entry.path().parent_path() / stored, ec);
            if (ec) break;
            fs::path inside = target.lexically_relative(base);
            // The relative form is empty when the target is the base itself and starts with ".."
            // or is absolute when it lies outside; a link in /r/a to ../../etc resolves to /etc,
            // which is ../etc from /r and fails.
            if (inside.empty() || inside.is_absolute() || *inside.begin() == "..") {
                error = "source/tool alias leaves the bundled source tree: " + name;
                return false;
            }
            // A link adds only its stored target text; what it points at inside the tree is listed
            // by that entry's own walk.
            found.push_back({"link:" + name, {}, slashText(stored)});
        } else if (fs::is_regular_file(status)) {
            found.push_back({name, entry.path(), std::nullopt});
            // A tool that lost its execute bit cannot run, whatever its bytes say.
            if ((status.permissions() & kExecutable) != fs::perms::none)
                found.push_back({"executable:" + name, {}, std::string()});
        } else if (fs::is_directory(status)) {
            // Folders are listed so that adding an empty folder changes the key; entries of any
            // other type add no input.
            found.push_back({"directory:" + name, {}, std::string()});
        }
    }
    if (ec) {
        error = ec.message() + ": " + utf8(failedAt);
        return false;
    }
    // Appended only after the walk succeeds, so a failing tree leaves inputs as it was.
    inputs.insert(inputs.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    return true;
}

std::string packageIdentity(const fs::path& root, std::string& error) {
    // BUILD_ID comes first, as a file input under that name.
    std::vector<CacheInput> inputs{{"BUILD_ID", root / "BUILD_ID", std::nullopt}};
    for (const char* tree : {"app", "external", "recomp", "tools"})
        if (!treeInputs(root / tree, tree, inputs, error)) return {};
    std::string runtimeError;
    if (!vuRuntimeInputs(inputs, runtimeError)) {
        // A failure that gives no text still gets a message, so "" is never returned with an empty
        // error.
        error = runtimeError.empty() ? "VU producer identity unavailable" : runtimeError;
        return {};
    }
    return cacheKey(inputs, {{"purpose", "completed-release-inputs-1"}, {"vu_producer", vuProducerIdentity()}}, error);
}

}  // namespace verdax::setup
