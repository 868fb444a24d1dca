// verdax_tool subcommands for cache keys, release identities and generation records.
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "setup/cache/cache_key.h"
#include "setup/cache/generation_record.h"
#include "setup/cache/package_identity.h"
#include "tools/tool_command.h"

namespace {

using verdax::setup::CacheInput;

// Prints message on standard error and gives exit status 1.
int fail(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    return 1;
}

constexpr const char* kCacheKeyUsage = "[--value KEY=VALUE]... [--file NAME=PATH]... [--text NAME=CONTENT]...";

// Reads the arguments in pairs of an option and its NAME=... word; an option with no following
// word, or any other word, is a usage error.
int cacheKeyCommand(const std::vector<std::string>& args) {
    std::vector<CacheInput> inputs;
    std::map<std::string, std::string> values;
    for (std::size_t i = 0; i < args.size(); i += 2) {
        const std::string& option = args[i];
        if (i + 1 == args.size() || (option != "--value" && option != "--file" && option != "--text"))
            return verdax::tool::usageError("cache-key");
        const std::string& pair = args[i + 1];
        // The split is at the first equals sign, so the name cannot hold one but the rest can:
        // --value a=b=c gives name a and value b=c.
        std::size_t equals = pair.find('=');
        if (equals == std::string::npos) return verdax::tool::usageError("cache-key");
        std::string name = pair.substr(0, equals);
        std::string rest = pair.substr(equals + 1);
        if (option == "--value") {
            // A repeated --value name fails; repeated --file or --text names are passed on in
            // their given order.
            if (!values.emplace(name, rest).second) return fail("duplicate value " + name);
        } else if (option == "--file") {
            // A file input carries its path in the second member and no text; a text input carries
            // an empty second member and the content in the third.
            inputs.push_back({name, rest, std::nullopt});
        } else {
            inputs.push_back({name, {}, rest});
        }
    }
    std::string error;
    std::string key = verdax::setup::cacheKey(inputs, values, error);
    // An empty key is taken as failure, with cacheKey's message in error.
    if (key.empty()) return fail(error);
    std::printf("%s\n", key.c_str());
    return 0;
}

int packageIdentityCommand(const std::vector<std::string>& args) {
    if (args.size() != 1) return verdax::tool::usageError("package-identity");
    std::string error;
    std::string identity = verdax::setup::packageIdentity(args[0], error);
    if (identity.empty()) return fail(error);
    std::printf("%s\n", identity.c_str());
    return 0;
}

int recordCheckCommand(const std::vector<std::string>& args) {
    if (args.size() != 3) return verdax::tool::usageError("record-check");
    std::string message;
    // The message is printed whether or not the record can be reused; only the exit status tells
    // which.
    bool reusable = verdax::setup::cachedOutputs(args[0], args[1], args[2], message);
    std::printf("%s\n", message.c_str());
    return reusable ? 0 : 1;
}

int recordPublishCommand(const std::vector<std::string>& args) {
    if (args.size() != 3) return verdax::tool::usageError("record-publish");
    std::string error;
    if (!verdax::setup::publishCachedOutputs(args[0], args[1], args[2], error)) return fail(error);
    std::printf("ok\n");
    return 0;
}

// Each registration object adds its command to the tool's command list during static
// initialization.
verdax::tool::ToolRegistration cacheKeyRegistration({"cache-key", kCacheKeyUsage, cacheKeyCommand});
verdax::tool::ToolRegistration packageIdentityRegistration({"package-identity", "ROOT", packageIdentityCommand});
verdax::tool::ToolRegistration recordCheckRegistration({"record-check", "RECORD KEY DIR", recordCheckCommand});
verdax::tool::ToolRegistration recordPublishRegistration({"record-publish", "RECORD KEY DIR", recordPublishCommand});

}  // namespace
