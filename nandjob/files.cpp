/*
 * Moves whole files between disk and a byte vector through C streams that close themselves on an
 * early return. Failures of the C calls are explained from errno, those of the filesystem calls
 * from an error code.
 */
#include "nandjob/files.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace nandjob {

namespace fs = std::filesystem;

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Must run before another library call, which may change errno.
std::string Reason() { return std::strerror(errno); }

}  // namespace

bool ReadWholeFile(const fs::path& path, std::vector<u8>& bytes, std::string& error) {
    File f(std::fopen(path.c_str(), "rb"));
    if (!f) {
        error = Reason();
        return false;
    }
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (ec) {
        error = ec.message();
        return false;
    }
    bytes.resize(size);
    // Bytes appended after the size was taken are not read.
    if (std::fread(bytes.data(), 1, bytes.size(), f.get()) != bytes.size()) {
        error = std::ferror(f.get()) != 0 ? Reason() : "the file shrank while it was read";
        return false;
    }
    return true;
}

bool WriteWholeFile(const fs::path& path, const std::vector<u8>& bytes, std::string& error) {
    // Beside the file, so that the rename stays within one file system; the process id keeps two
    // runs that write the same file apart.
    fs::path temp = path;
    temp += ".nandjob-" + std::to_string(::getpid()) + ".tmp";
    File f(std::fopen(temp.c_str(), "wb"));
    if (!f) {
        error = Reason();
        return false;
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f.get()) == bytes.size();
    // The call stands left of `ok` so that it runs even after a failed write.
    ok = std::fflush(f.get()) == 0 && ok;
    ok = ::fsync(::fileno(f.get())) == 0 && ok;
    if (ok) {
        // release() gives up ownership, so the deleter cannot close the stream twice. The close
        // counts too, as it can still report a write error.
        ok = std::fclose(f.release()) == 0;
    }
    if (!ok) {
        error = Reason();
        // Does nothing when the stream was already released for closing.
        f.reset();
        std::remove(temp.c_str());
        return false;
    }
    std::error_code ec;
    fs::rename(temp, path, ec);
    if (ec) {
        error = ec.message();
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace nandjob
