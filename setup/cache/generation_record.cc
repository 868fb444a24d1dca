/*
 * Writes and verifies generation records: a header line, a key, a file count and one quoted path
 * with its digest per output file. publishCachedOutputs inventories the output folder, refuses
 * empty output and backslash names, and writes the record text atomically. cachedOutputs reads the
 * record, parses it against the expected key and compares it with a fresh inventory of the same
 * folder. Both go through inventory, so the recorded and present maps share one path form and
 * digest, and a record verifies only when the two maps are equal entry for entry.
 */
#include "setup/cache/generation_record.h"

#include <cctype>
#include <system_error>
#include <vector>

#include "setup/cache/cache_key.h"
#include "setup/files/atomic_write.h"
#include "fileio/read_file.h"
#include "setup/files/utf8_path.h"

namespace verdax::setup {

namespace fs = std::filesystem;

namespace {

// The first line must equal this text exactly; any other header, including another version number,
// makes the record invalid.
constexpr std::string_view kHeader = "verdax generated-cache 1";
// Bounds both the count a record may claim and the number of files an inventory will digest.
constexpr std::size_t kMaxFiles = 1000000;

constexpr const char* kInvalidRecord = "invalid generation record";
constexpr const char* kInvalidInventory = "invalid generated inventory";

bool isSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

struct Reader {
    std::string_view text;
    std::size_t at = 0;

    void skipSpace() {
        while (at < text.size() && isSpace(text[at])) ++at;
    }
    bool atEnd() const { return at >= text.size(); }
    // The next white-space separated token; empty at the end of the text.
    std::string_view token() {
        skipSpace();
        std::size_t start = at;
        while (at < text.size() && !isSpace(text[at])) ++at;
        return text.substr(start, at - start);
    }
    // A double-quoted string in which a backslash takes the next character literally.
    bool quoted(std::string& out) {
        skipSpace();
        if (atEnd() || text[at] != '"') return false;
        out.clear();
        for (++at; at < text.size();) {
            char c = text[at++];
            if (c == '"') return true;
            if (c == '\\') {
                if (atEnd()) return false;
                c = text[at++];
            }
            out += c;
        }
        return false;
    }
};

// At most 16 digits keeps the value below 10^16, so with a 64-bit size_t the loop cannot overflow;
// "0" and counts above kMaxFiles fail even though count is set.
bool parseCount(std::string_view token, std::size_t& count) {
    if (token.empty() || token.size() > 16) return false;
    std::size_t value = 0;
    for (char c : token) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<std::size_t>(c - '0');
    }
    count = value;
    return value >= 1 && value <= kMaxFiles;
}

// Only the exact form the writer produces: "/"-separated components, none empty, "." or "..", no
// root, no backslash and no NUL. Anything else could name a file outside the output folder.
bool isRecordPath(std::string_view path) {
    // For example, "a/b.txt" passes, while "/a", "a//b", "a/" and "a/../b" each produce an empty
    // or ".." part and fail.
    if (path.empty()) return false;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = path.find('/', start);
        std::string_view part =
            path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (part.empty() || part == "." || part == "..") return false;
        for (char c : part)
            if (c == '\0' || c == '\\') return false;
        if (end == std::string_view::npos) return true;
        start = end + 1;
    }
}

}  // namespace

namespace detail {

std::string generationRecordText(const std::string& key, const std::map<std::string, std::string>& files) {
    std::string text;
    text.reserve(64 + files.size() * 100);
    // Header, key and count take one line each; std::map iteration gives the ascending path order
    // the format lists.
    text.append(kHeader).append("\n").append(key).append("\n").append(std::to_string(files.size())).append("\n");
    for (const auto& [path, digest] : files) {
        text += '"';
        for (char c : path) {
            // Only quotes and backslashes are escaped, exactly the two characters Reader::quoted
            // treats specially.
            if (c == '"' || c == '\\') text += '\\';
            text += c;
        }
        text.append("\" ").append(digest).append("\n");
    }
    return text;
}

bool parseGenerationRecord(std::string_view text, const std::string& expectedKey,
                           std::map<std::string, std::string>& files, std::string& message) {
    files.clear();
    std::size_t lineEnd = text.find('\n');
    // A record without any newline, even one holding just the header, is rejected here.
    if (lineEnd == std::string_view::npos || text.substr(0, lineEnd) != kHeader) {
        message = kInvalidRecord;
        return false;
    }
    Reader reader{text, lineEnd + 1};
    std::string_view key = reader.token();
    std::size_t count = 0;
    // The key is read as a token, so white space before it is tolerated; it must look like digest
    // text before it is compared.
    if (!isDigestText(key) || !parseCount(reader.token(), count)) {
        message = kInvalidRecord;
        return false;
    }
    // A well-formed record for another key gets its own message, apart from malformed input.
    if (expectedKey != key) {
        message = "generation inputs or producer changed";
        return false;
    }
    std::string path;
    for (std::size_t i = 0; i < count; ++i) {
        bool read = reader.quoted(path);
        // The digest must stand apart from the closing quote.
        bool separated = read && !reader.atEnd() && isSpace(reader.text[reader.at]);
        std::string_view digest = separated ? reader.token() : std::string_view();
        // A repeated path fails because emplace returns false; every failure clears the partial
        // map, so callers never get half a record.
        if (!read || !separated || !isRecordPath(path) || !isDigestText(digest) ||
            !files.emplace(path, std::string(digest)).second) {
            files.clear();
            message = kInvalidInventory;
            return false;
        }
    }
    // Trailing white space is allowed, but entries beyond the stated count fail here.
    reader.skipSpace();
    if (!reader.atEnd()) {
        files.clear();
        message = "extra generation metadata";
        return false;
    }
    return true;
}

}  // namespace detail

// Walks the folder without following links; failedAt names the entry being read when an iterator
// or status error ends the loop.
bool inventory(const fs::path& outputDir, std::map<std::string, std::string>& files, std::string& error) {
    std::error_code ec;
    if (!fs::is_directory(outputDir, ec)) {
        error = "generated output directory is missing";
        return false;
    }
    std::vector<CacheInput> items;
    fs::path failedAt = outputDir;
    fs::recursive_directory_iterator walk(outputDir, fs::directory_options::none, ec);
    for (; !ec && walk != fs::recursive_directory_iterator(); walk.increment(ec)) {
        failedAt = walk->path();
        fs::file_status status = walk->symlink_status(ec);
        if (ec) break;
        if (fs::is_symlink(status)) {
            error = "generated output contains a link";
            return false;
        }
        if (fs::is_directory(status)) continue;
        if (!fs::is_regular_file(status)) {
            error = "generated output contains an unsupported entry";
            return false;
        }
        // Checked before adding, so an inventory holds at most kMaxFiles files, the largest count
        // parseCount accepts.
        if (items.size() == kMaxFiles) {
            error = "generated inventory exceeds the cache schema limit";
            return false;
        }
        // Where "/" is the only separator, the forward-slash form would make a backslash in a name a
        // folder separator, so `x\y` and `x/y` would share one entry. Such a name keeps its own text: no
        // record can list it. On Windows a backslash is a separator and never part of a name.
        const fs::path relative = walk->path().lexically_relative(outputDir);
        const std::string text = utf8(relative);
        const bool backslashInName = fs::path::preferred_separator == '/' && text.find('\\') != std::string::npos;
        items.push_back({backslashInName ? text : slashText(relative), walk->path(), std::nullopt});
    }
    if (ec) {
        error = ec.message() + ": " + utf8(failedAt);
        return false;
    }
    std::vector<std::string> digests;
    // The loop below pairs digests with items by index, so it relies on one digest per item in the
    // same order.
    if (!inputDigests(items, digests, error)) return false;
    files.clear();
    // Folders add no entry, so an empty subfolder neither appears in a record nor makes an output
    // stale.
    for (std::size_t i = 0; i < items.size(); ++i) files[std::move(items[i].name)] = std::move(digests[i]);
    return true;
}

bool cachedOutputs(const fs::path& record, const std::string& expectedKey, const fs::path& outputDir,
                   std::string& message) {
    try {
        std::string text;
        // Any false result from readWholeFile counts as there being no completed record.
        if (!readWholeFile(record, text)) {
            message = "no completed generation record";
            return false;
        }
        std::map<std::string, std::string> recorded;
        if (!detail::parseGenerationRecord(text, expectedKey, recorded, message)) return false;
        std::map<std::string, std::string> present;
        if (!inventory(outputDir, present, message)) return false;
        // A name the writer refuses (a backslash in it) is never recorded, so it always counts as stale.
        if (present != recorded) {
            message = "generated output is missing, modified or contains stale files";
            return false;
        }
        message = "verified unchanged generation inputs and complete output";
        return true;
    } catch (const std::exception& failure) {
        message = failure.what();
        return false;
    }
}

bool publishCachedOutputs(const fs::path& record, const std::string& key, const fs::path& outputDir,
                          std::string& error) {
    // The key is checked first, so no inventory is taken for a key that parsing would later
    // reject.
    if (!detail::isDigestText(key)) {
        error = "cannot publish an invalid generation key";
        return false;
    }
    try {
        std::map<std::string, std::string> files;
        if (!inventory(outputDir, files, error)) return false;
        // A record with a count of zero could never be read back, since parseCount rejects zero.
        if (files.empty()) {
            error = "cannot cache empty generated output";
            return false;
        }
        // inventory keeps such names, so the refusal happens here, naming the file.
        for (const auto& file : files) {
            if (file.first.find('\\') != std::string::npos) {
                error = "cannot cache generated file " + utf8(outputDir / file.first) +
                    ": a backslash in its name cannot be recorded";
                return false;
            }
        }
        return atomicWrite(record, detail::generationRecordText(key, files), error);
    } catch (const std::exception& failure) {
        error = failure.what();
        return false;
    }
}

}  // namespace verdax::setup
