/*
 * Points the console calls' three standard descriptors at temporary files and reads back what was
 * written. BeginStreams opens the files, the two readers need them open, and EndStreams hands
 * descriptors 0, 1 and 2 back before closing them, so output has to be collected before it. The
 * file helpers below work on paths alone and share none of that state.
 */
#include "console_test_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "system_host.h"

static std::FILE *streams[3];

void BeginStreams(const std::string &input) {
    for (std::FILE *&stream : streams) stream = std::tmpfile();
    (void)std::fwrite(input.data(), 1, input.size(), streams[0]);
    (void)std::fflush(streams[0]);
    // The write left the offset at the end; without this the console calls would find an empty
    // input.
    std::rewind(streams[0]);
    HostSetStreams(fileno(streams[0]), fileno(streams[1]), fileno(streams[2]));
}

// Read by position, from the start: the console calls write to the descriptor
// itself, past the stream's own buffer.
static std::string Written(std::FILE *stream) {
    std::string bytes;
    char chunk[4096];
    off_t at = 0;
    for (ssize_t got; (got = pread(fileno(stream), chunk, sizeof chunk, at)) > 0; at += got)
        bytes.append(chunk, static_cast<std::size_t>(got));
    return bytes;
}

std::string OutputWritten() { return Written(streams[1]); }
std::string ErrorWritten() { return Written(streams[2]); }

void EndStreams() {
    HostSetStreams(0, 1, 2);
    for (std::FILE *&stream : streams) {
        // Null after an earlier call, so a test and its teardown may both end the streams.
        if (stream) (void)std::fclose(stream);
        stream = nullptr;
    }
}

std::string ReadBytes(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

void WriteBytes(const std::string &path, const std::string &bytes) {
    std::ofstream file(path, std::ios::binary);
    file << bytes;
}

std::string NewFolder() {
    const char *folder = std::getenv("TMPDIR");
    std::string pattern = std::string(folder && *folder ? folder : "/tmp") + "/clipsubstc-XXXXXX";
    char *made = mkdtemp(&pattern[0]);
    return made ? std::string(made) : std::string();
}
