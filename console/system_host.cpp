// The console program's calls on the host: POSIX, with hooks for the tests.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "system.h"
#include "system_host.h"

static int streamDescriptors[3] = {0, 1, 2};
static int errorConsole = -1;
static std::int64_t writeRoom = -1;
static volatile std::sig_atomic_t interrupted = 0;
// Until a test sets it: the locale's language, as LC_ALL, LC_MESSAGES or LANG name it.
static int russian = -1;

void HostSetStreams(int input, int output, int error) {
    streamDescriptors[STREAM_INPUT] = input;
    streamDescriptors[STREAM_OUTPUT] = output;
    streamDescriptors[STREAM_ERROR] = error;
}

void HostSetErrorConsole(int console) { errorConsole = console; }
void HostFailWritesAfter(std::int64_t bytes) { writeRoom = bytes; }
static int readsBeforeInterrupt = -1;

void HostInterruptAfterReads(int reads) { readsBeforeInterrupt = reads; }
void HostSetRussian(int value) { russian = value; }

// A file of the program's own: its descriptor offset past the standard streams'
// markers, which are the stream numbers themselves.
const File OWN_FILE = 16;

static int Descriptor(File file) {
    if (file < OWN_FILE) return streamDescriptors[file];
    return static_cast<int>(file - OWN_FILE);
}

static int WriteAll(int descriptor, const unsigned char *bytes, std::size_t count) {
    while (count > 0) {
        ssize_t done = write(descriptor, bytes, count);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return 0;
        bytes += done;
        count -= static_cast<std::size_t>(done);
    }
    return 1;
}

int WriteText(Stream stream, const char16_t *text, std::uint32_t units) {
    unsigned char chunk[4096 + 4];
    std::size_t used = 0;
    for (std::uint32_t i = 0; i < units; ++i) {
        std::uint32_t value = text[i];
        if (value >= 0xD800 && value <= 0xDBFF && i + 1 < units && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            value = 0x10000 + ((value - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
            ++i;
        } else if (value >= 0xD800 && value <= 0xDFFF) {
            value = 0xFFFD;
        }
        if (value < 0x80) {
            chunk[used++] = static_cast<unsigned char>(value);
        } else if (value < 0x800) {
            chunk[used++] = static_cast<unsigned char>(0xC0 | value >> 6);
            chunk[used++] = static_cast<unsigned char>(0x80 | (value & 0x3F));
        } else if (value < 0x10000) {
            chunk[used++] = static_cast<unsigned char>(0xE0 | value >> 12);
            chunk[used++] = static_cast<unsigned char>(0x80 | (value >> 6 & 0x3F));
            chunk[used++] = static_cast<unsigned char>(0x80 | (value & 0x3F));
        } else {
            chunk[used++] = static_cast<unsigned char>(0xF0 | value >> 18);
            chunk[used++] = static_cast<unsigned char>(0x80 | (value >> 12 & 0x3F));
            chunk[used++] = static_cast<unsigned char>(0x80 | (value >> 6 & 0x3F));
            chunk[used++] = static_cast<unsigned char>(0x80 | (value & 0x3F));
        }
        if (used >= 4096) {
            if (!WriteAll(streamDescriptors[stream], chunk, used)) return 0;
            used = 0;
        }
    }
    return WriteAll(streamDescriptors[stream], chunk, used);
}

int IsConsole(Stream stream) {
    if (stream == STREAM_ERROR && errorConsole >= 0) return errorConsole;
    return isatty(streamDescriptors[stream]);
}

int UserSpeaksRussian() {
    if (russian >= 0) return russian;
    for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char *value = std::getenv(name);
        if (value && *value) return value[0] == 'r' && value[1] == 'u';
    }
    return 0;
}

File StandardFile(Stream stream) { return stream; }

File OpenForReading(const char *path) {
    // Opened without waiting, as the system's call opens: a named pipe with no
    // writer yet would hold the open up. Reads wait again once it is open.
    int descriptor = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) return FILE_NONE;
    int flags = fcntl(descriptor, F_GETFL);
    if (flags < 0 || fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        (void)close(descriptor);
        return FILE_NONE;
    }
    return descriptor + OWN_FILE;
}

File CreateNew(const char *path) {
    int descriptor = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    return descriptor < 0 ? FILE_NONE : descriptor + OWN_FILE;
}

File OpenForWriting(const char *path) {
    int descriptor = open(path, O_WRONLY | O_CLOEXEC);
    return descriptor < 0 ? FILE_NONE : descriptor + OWN_FILE;
}

std::int64_t ReadFrom(File file, void *buffer, std::uint32_t bytes) {
    if (readsBeforeInterrupt >= 0 && readsBeforeInterrupt-- == 0) interrupted = 1;
    for (;;) {
        ssize_t got = read(Descriptor(file), buffer, bytes);
        if (got < 0 && errno == EINTR) continue;
        return got;
    }
}

int WriteTo(File file, const void *buffer, std::uint32_t bytes) {
    if (file >= OWN_FILE && writeRoom >= 0) {
        if (bytes > writeRoom) {
            writeRoom = 0;
            errno = ENOSPC;
            return 0;
        }
        writeRoom -= bytes;
    }
    return WriteAll(Descriptor(file), static_cast<const unsigned char *>(buffer), bytes);
}

int CloseFile(File file) {
    if (file < OWN_FILE) return 1;
    return close(Descriptor(file)) == 0;
}

std::int64_t FileSize(File file) {
    struct stat status;
    if (fstat(Descriptor(file), &status) != 0 || !S_ISREG(status.st_mode)) return -1;
    return status.st_size;
}

int SameFile(File first, File second) {
    struct stat one, other;
    if (fstat(Descriptor(first), &one) != 0 || fstat(Descriptor(second), &other) != 0) return 0;
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

int RenameOver(const char *from, const char *to) { return std::rename(from, to) == 0; }

int RemoveFile(const char *path) { return unlink(path) == 0; }

static void NoteInterrupt(int) { interrupted = 1; }

void CatchInterrupt() {
    interrupted = 0;
    (void)std::signal(SIGINT, NoteInterrupt);
}

int Interrupted() { return interrupted; }
