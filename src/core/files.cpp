/*
 * Resolves game file names and opens them for reading or writing. A name starting with "@" is
 * searched in the search folders (home first, then data), plain and then with ".gz", and finally
 * in an index of loose files and ".saf" archive members; any other name is used as a path. Reads
 * go through a stdio cookie stream that confines reading to a window of the underlying file and
 * can inflate gzip data, while writes go straight to the raw FILE, with safe writes kept in a
 * temporary file until file_commit renames it. The search folders are computed once on first use.
 * The index exists only between files_build_index and files_free_index, and "@" reads consult it
 * only while it is built.
 */
#include "core/files.h"
#include "core/alloc.h"
#include "core/digest.h"
#include "core/log.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// The digest the original data marker carries, and the digest of the marker
// archive our own data generator writes (checked by a test against it).
static const char* const original_marker_digest = "715c4d1e915e19e6456a63a9a7664a8716124d05";
const char* const files_project_marker_digest = "ccda72e0e7903a86afe2d507ab70716ec0704484";

namespace {
// Longest joined path accepted, in bytes; file_rename's buffers are one larger to hold the
// terminator.
constexpr int max_resolved_path = 511;
constexpr int gzip_chunk = 16 * 1024;
// Also marks an unlimited window: a handle with this size reads to the end of the file, and
// file_length then asks the file system.
constexpr uint32_t plain_file_size = 0x7fffffff;
// file_to_string refuses any file of this size or more.
constexpr int max_string_file = 16 * 1024 * 1024;

// dirs holds home (when known) and then data, in search order; computed keeps compute_dirs from
// re-reading the environment, and files_set_search_dirs sets it directly.
struct SearchDirs {
    bool computed = false;
    std::string home;  // "" when unavailable
    std::string data;
    std::vector<std::string> dirs;
};
SearchDirs g_dirs;

// entries are kept sorted by case-insensitive lookup name and then priority; list points into
// those entries' strings, so it is valid only until files_free_index.
struct FileIndex {
    bool built = false;
    std::vector<FileEntry> entries;
    std::vector<const char*> list;  // null-terminated
};
FileIndex g_index;

// Backslashes become "/", runs of "/" collapse, and a "/" ends the string.
std::string normalise_dir(const std::string& in) {
    // Example: "a\\b//c" becomes "a/b/c/", and an empty input becomes "/".
    std::string out;
    for (char c : in) {
        if (c == '\\') c = '/';
        if (c == '/' && !out.empty() && out.back() == '/') continue;
        out += c;
    }
    if (out.empty() || out.back() != '/') out += '/';
    return out;
}

std::string executable_dir() {
    char buf[4096];
    // readlink adds no terminator, so one byte is held back for it; a failure or empty result
    // falls back to the current folder.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "./";
    buf[n] = 0;
    std::string path(buf);
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "./" : path.substr(0, slash + 1);
}

bool file_is_regular(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The game data: ZR_HOME when set; else the program's own folder when it
// holds the data marker; else ../share/scrubwerk/ beside it (installed).
std::string default_data_dir() {
    const char* zr_home = getenv("ZR_HOME");
    // The added "/" is collapsed by normalise_dir when ZR_HOME already ends in one.
    if (zr_home && *zr_home) return normalise_dir(std::string(zr_home) + "/");
    std::string exe = executable_dir();
    if (file_is_regular(exe + "zzzz.saf")) return normalise_dir(exe);
    return normalise_dir(exe + "../share/scrubwerk/");
}

void compute_dirs() {
    if (g_dirs.computed) return;
    g_dirs.computed = true;
    const char* xdg = getenv("XDG_DATA_HOME");
    const char* home = getenv("HOME");
    // XDG_DATA_HOME counts only when absolute; with neither variable usable, home stays empty and
    // data is the only search folder.
    if (xdg && *xdg && xdg[0] == '/')
        g_dirs.home = normalise_dir(std::string(xdg) + "/Scrubwerk/");
    else if (home && *home)
        g_dirs.home = normalise_dir(std::string(home) + "/.local/share/Scrubwerk/");
    g_dirs.data = default_data_dir();
    g_dirs.dirs.clear();
    if (!g_dirs.home.empty()) g_dirs.dirs.push_back(g_dirs.home);
    g_dirs.dirs.push_back(g_dirs.data);
}

// ASCII-only folding, independent of the locale, so sorting and lookup agree on every system.
int fold(int c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

// Returns the difference of the folded characters at the first mismatch, or 0 at a shared end; the
// index sort and files_index_lookup both order by it, and must keep doing so for the binary search
// to hold.
int compare_nocase(const char* a, const char* b) {
    for (;; a++, b++) {
        int ca = fold((unsigned char)*a), cb = fold((unsigned char)*b);
        if (ca != cb || !ca) return ca - cb;
    }
}

bool ends_with_nocase(const char* s, const char* suffix) {
    size_t n = strlen(s), m = strlen(suffix);
    return n >= m && compare_nocase(s + n - m, suffix) == 0;
}

// Unlike normalise_dir, this keeps backslashes and adds no trailing "/"; archive member names pass
// through it.
std::string collapse_slashes(const char* in) {
    std::string out;
    for (const char* p = in; *p; p++) {
        if (*p == '/' && !out.empty() && out.back() == '/') continue;
        out += *p;
    }
    return out;
}
}  // namespace

// ---------------------------------------------------------------- handles

struct ZFile {
    FILE* raw = nullptr;     // the underlying file
    FILE* stream = nullptr;  // reads: a cookie stream over the limited/gzip source
    bool writing = false;
    // Where the window starts in raw; every stream position is relative to it.
    uint32_t offset = 0;
    uint32_t size = plain_file_size;
    // Bytes taken from the window so far; for gzip these are compressed bytes, not bytes handed to
    // the reader.
    uint32_t consumed = 0;
    bool gzip = false;
    z_stream z{};
    unsigned char* zin = nullptr;  // compressed input buffer
    bool z_end = false;
    // Set once inflateInit2 succeeded, so free_handle knows inflateEnd is owed.
    bool z_open = false;
    // Safe writes: the temporary path and the target it replaces.
    std::string temp_path;
    std::string final_path;
};

namespace {
// Reads raw bytes of the entry, honouring its size limit.
size_t read_raw(ZFile* f, char* buf, size_t n) {
    // For a member the window ends at its size, so reading never runs into the next member of the
    // archive.
    if (f->consumed >= f->size) return 0;
    size_t left = f->size - f->consumed;
    if (n > left) n = left;
    size_t got = fread(buf, 1, n, f->raw);
    f->consumed += (uint32_t)got;
    return got;
}

// stdio calls this to fill its buffer; for gzip it inflates until the buffer is full, refilling
// the input 16 KiB at a time, and returning 0 marks the end of the stream.
ssize_t cookie_read(void* cookie, char* buf, size_t n) {
    ZFile* f = (ZFile*)cookie;
    if (!f->gzip) return (ssize_t)read_raw(f, buf, n);
    if (f->z_end) return 0;
    f->z.next_out = (Bytef*)buf;
    // avail_out is a 32-bit count, so a larger request is served in part and stdio asks again.
    f->z.avail_out = (uInt)std::min(n, (size_t)0x7fffffff);
    while (f->z.avail_out > 0) {
        if (f->z.avail_in == 0) {
            size_t got = read_raw(f, (char*)f->zin, gzip_chunk);
            if (got == 0) {
                // Truncated stream: what we have is all there is.
                f->z_end = true;
                break;
            }
            f->z.next_in = f->zin;
            f->z.avail_in = (uInt)got;
        }
        int r = inflate(&f->z, Z_NO_FLUSH);
        if (r == Z_STREAM_END) {
            f->z_end = true;
            break;
        }
        if (r != Z_OK) {
            // A corrupt stream is the end of the data, never a loop.
            f->z_end = true;
            break;
        }
    }
    // The count is how far inflate advanced next_out, which also covers a partly filled buffer at
    // the end.
    return (ssize_t)((char*)f->z.next_out - buf);
}

// Positions are relative to the window start: for a member at offset 1000, SEEK_SET 20 moves raw
// to 1020. Gzip streams and SEEK_END are refused, and the end of a limited window is itself a
// valid target.
int cookie_seek(void* cookie, off64_t* position, int whence) {
    ZFile* f = (ZFile*)cookie;
    if (f->gzip) return -1;
    off64_t target;
    if (whence == SEEK_SET)
        target = *position;
    else if (whence == SEEK_CUR)
        target = (off64_t)f->consumed + *position;
    else
        return -1;
    if (target < 0 || (f->size != plain_file_size && target > (off64_t)f->size)) return -1;
    if (fseeko(f->raw, (off_t)(f->offset + target), SEEK_SET) != 0) return -1;
    f->consumed = (uint32_t)target;
    *position = target;
    return 0;
}

// Does nothing, so closing the stream leaves raw open for free_handle to close.
int cookie_close(void*) { return 0; }

// Starts gzip decoding: the header must follow the rules, then a raw deflate
// stream. False when the header does not fit.
bool start_gzip(ZFile* f) {
    f->zin = (unsigned char*)zr_alloc(gzip_chunk);
    if (!f->zin) return false;
    size_t got = read_raw(f, (char*)f->zin, gzip_chunk);
    const unsigned char* b = f->zin;
    size_t pos = 0;
    // Per the gzip format: bytes 31 and 139, method 8 (deflate), and no reserved flag bits. The
    // header must lie within this first chunk; on failure zin stays allocated and the caller's
    // free_handle releases it.
    if (got < 10 || b[0] != 31 || b[1] != 139 || b[2] != 8 || b[3] >= 32) return false;
    int flags = b[3];
    pos = 10;
    // Optional fields in format order: extra data (flag 4) with a two-byte little-endian length,
    // name (8) and comment (16) each ending in a zero byte, then a two-byte header check (2).
    if (flags & 4) {
        if (pos + 2 > got) return false;
        size_t extra = b[pos] | (b[pos + 1] << 8);
        pos += 2 + extra;
    }
    if (flags & 8) {
        while (pos < got && b[pos]) pos++;
        pos++;
    }
    if (flags & 16) {
        while (pos < got && b[pos]) pos++;
        pos++;
    }
    if (flags & 2) pos += 2;
    if (pos > got) return false;
    // Window bits -15 select a raw deflate stream, since the header has already been consumed
    // here; what follows it in the chunk becomes the first inflate input.
    if (inflateInit2(&f->z, -15) != Z_OK) return false;
    f->z_open = true;
    f->z.next_in = f->zin + pos;
    f->z.avail_in = (uInt)(got - pos);
    f->gzip = true;
    return true;
}

void free_handle(ZFile* f) {
    // The stream goes first, while the handle that its cookie points to still exists.
    if (f->stream) fclose(f->stream);
    if (f->raw) fclose(f->raw);
    if (f->z_open) inflateEnd(&f->z);
    zr_free(f->zin);
    delete f;
}

// Opens PATH for reading with the given window into it.
ZFile* open_read(const char* path, uint32_t offset, uint32_t size, bool gzip) {
    struct stat st;
    // Folders are refused before fopen is tried.
    if (stat(path, &st) != 0 || S_ISDIR(st.st_mode)) return nullptr;
    FILE* raw = fopen(path, "rb");
    if (!raw) return nullptr;
    ZFile* f = new ZFile;
    f->raw = raw;
    f->offset = offset;
    f->size = size;
    // Offset 0 skips the seek; any other offset must be reachable or the open fails.
    if (offset && fseeko(raw, offset, SEEK_SET) != 0) {
        free_handle(f);
        return nullptr;
    }
    if (gzip && !start_gzip(f)) {
        free_handle(f);
        return nullptr;
    }
    // No write function: a read handle's stream is read-only, and writing uses raw directly.
    cookie_io_functions_t io{cookie_read, nullptr, cookie_seek, cookie_close};
    f->stream = fopencookie(f, "r", io);
    if (!f->stream) {
        free_handle(f);
        return nullptr;
    }
    return f;
}

bool has_gz_suffix(const std::string& s) { return ends_with_nocase(s.c_str(), ".gz"); }

// Gzip decoding is chosen only by a ".gz" ending, in any case.
ZFile* open_plain_read(const std::string& path) { return open_read(path.c_str(), 0, plain_file_size, has_gz_suffix(path)); }

// Missing parent folders are created first; write handles have no stream, so the read functions
// give -1 or 0 on them.
ZFile* open_write(const std::string& path, const char* mode) {
    files_make_dirs_for(path.c_str());
    FILE* raw = fopen(path.c_str(), mode);
    if (!raw) return nullptr;
    ZFile* f = new ZFile;
    f->raw = raw;
    f->writing = true;
    return f;
}

// A mode without 'r', or with '+', is a write: "r+" opens through open_write with its own mode.
bool is_write_mode(const char* mode) { return !strchr(mode, 'r') || strchr(mode, '+'); }

// Joins DIR and REST; false when the result would be longer than the limit.
bool join(const std::string& dir, const char* rest, std::string* out) {
    *out = dir + rest;
    // Example: a home of 500 bytes and a 12-byte name give 512, which is refused.
    return out->size() <= (size_t)max_resolved_path;
}
}  // namespace

// Rejects a leading "/" or "\\" and any component that is exactly "..", split at either separator;
// "a/../b" is refused, "..a" and an empty name pass.
bool file_name_is_safe(const char* relative) {
    if (!relative || relative[0] == '/' || relative[0] == '\\') return false;
    const char* p = relative;
    while (*p) {
        const char* end = p;
        while (*end && *end != '/' && *end != '\\') end++;
        if (end - p == 2 && p[0] == '.' && p[1] == '.') return false;
        p = *end ? end + 1 : end;
    }
    return true;
}

const char* files_search_dir(int n) {
    compute_dirs();
    // With a home folder, 0 is home and 1 is data; without one, 0 is data.
    return (n >= 0 && n < (int)g_dirs.dirs.size()) ? g_dirs.dirs[n].c_str() : nullptr;
}

int files_search_dir_count() {
    compute_dirs();
    return (int)g_dirs.dirs.size();
}

const char* files_home_dir() {
    compute_dirs();
    return g_dirs.home.c_str();
}

const char* files_data_dir() {
    compute_dirs();
    return g_dirs.data.c_str();
}

void files_set_search_dirs(const char* home, const char* data) {
    // The index goes first, since its priorities are search folder numbers; an empty argument
    // leaves that folder out, and the environment is not read.
    files_free_index();
    g_dirs = SearchDirs{};
    g_dirs.computed = true;
    if (home && *home) g_dirs.home = normalise_dir(home);
    if (data && *data) g_dirs.data = normalise_dir(data);
    if (!g_dirs.home.empty()) g_dirs.dirs.push_back(g_dirs.home);
    if (!g_dirs.data.empty()) g_dirs.dirs.push_back(g_dirs.data);
}

std::string files_default_data_dir() { return default_data_dir(); }

bool files_make_dirs_for(const char* path) {
    std::string p(path);
    // Starting at 1 skips the leading "/" of an absolute path, and the part after the last "/" is
    // never created: "a/b/c" makes "a" and "a/b", while a path ending in "/" is made whole.
    for (size_t i = 1; i < p.size(); i++) {
        if (p[i] != '/') continue;
        std::string part = p.substr(0, i);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    return true;
}

bool file_home_path(const char* name, char* out, int size) {
    compute_dirs();
    // "@" names resolve into the home folder only, never into data; any other name is copied as it
    // stands. SIZE counts the terminator.
    const char* rest = name[0] == '@' ? name + 1 : name;
    if (name[0] == '@') {
        if (g_dirs.home.empty() || !file_name_is_safe(rest)) return false;
        std::string path;
        if (!join(g_dirs.home, rest, &path) || (int)path.size() >= size) return false;
        memcpy(out, path.c_str(), path.size() + 1);
        return true;
    }
    if ((int)strlen(name) >= size) return false;
    memcpy(out, name, strlen(name) + 1);
    return true;
}

ZFile* file_open(const char* name, const char* mode) {
    if (!name || !mode) return nullptr;
    compute_dirs();
    bool write = is_write_mode(mode);
    if (name[0] != '@') {
        std::string path(name);
        if (write) return open_write(path, mode);
        if (ZFile* f = open_plain_read(path)) return f;
        // The ".gz" retry is skipped for paths that would reach 1024 bytes.
        if (path.size() + 3 >= 1024) return nullptr;
        return open_read((path + ".gz").c_str(), 0, plain_file_size, true);
    }
    const char* rest = name + 1;
    if (!file_name_is_safe(rest)) return nullptr;
    if (write) {
        // Writes go to the first search folder that accepts them, home before data; a path over
        // the limit ends the search at once.
        for (const std::string& dir : g_dirs.dirs) {
            std::string path;
            if (!join(dir, rest, &path)) return nullptr;
            if (ZFile* f = open_write(path, mode)) return f;
        }
        return nullptr;
    }
    for (const std::string& dir : g_dirs.dirs) {
        std::string path;
        if (!join(dir, rest, &path)) return nullptr;
        if (ZFile* f = open_plain_read(path)) return f;
        std::string gz = path + ".gz";
        if (gz.size() <= (size_t)max_resolved_path)
            if (ZFile* f = open_read(gz.c_str(), 0, plain_file_size, true)) return f;
    }
    if (!g_index.built) return nullptr;
    int plain = files_index_lookup(rest);
    std::string gzname = std::string(rest) + ".gz";
    int gz = files_index_lookup(gzname.c_str());
    int pick = plain;
    bool gzip = false;
    // The gzip member wins only when it has a lower priority number than the plain one, that is,
    // it comes from an earlier folder or archive; an equal number keeps the plain entry.
    if (gz >= 0 && (plain < 0 || g_index.entries[gz].priority < g_index.entries[plain].priority)) {
        pick = gz;
        gzip = true;
    }
    if (pick < 0) return nullptr;
    const FileEntry& e = g_index.entries[pick];
    // A requested name that itself ends in ".gz" is decoded too.
    if (!gzip && has_gz_suffix(e.lookup)) gzip = true;
    // Priorities below the search folder count are loose files, read to their real end; higher
    // ones are archive members, held to their recorded size.
    return open_read(e.path, e.offset, e.priority < files_search_dir_count() ? plain_file_size : e.size, gzip);
}

void file_close(ZFile* f) {
    if (!f) return;
    // Only safe writes have temp_path set, and only until file_commit clears it.
    if (!f->temp_path.empty()) {
        // A safe write that was never committed leaves the old file alone.
        if (f->raw) fclose(f->raw);
        f->raw = nullptr;
        unlink(f->temp_path.c_str());
    }
    free_handle(f);
}

ZFile* file_create_safe(const char* name) {
    compute_dirs();
    std::string target;
    if (name[0] == '@') {
        const char* rest = name + 1;
        if (!file_name_is_safe(rest) || g_dirs.dirs.empty()) return nullptr;
        if (!join(g_dirs.dirs[0], rest, &target)) return nullptr;
    } else {
        target = name;
    }
    // The temporary file sits beside the target, with ".tmp" and the process id added, so rename
    // stays inside one folder; "@" names go only to the first search folder.
    std::string temp = target + ".tmp" + std::to_string((long)getpid());
    ZFile* f = open_write(temp, "wb");
    if (!f) return nullptr;
    f->temp_path = temp;
    f->final_path = target;
    return f;
}

// The handle is freed on every path. A plain write is flushed and closed; a safe write is flushed,
// synced and closed, then renamed over the target, and any failure removes the temporary file and
// leaves the target as it was.
bool file_commit(ZFile* f) {
    if (!f) return false;
    if (f->temp_path.empty()) {
        bool ok = fflush(f->raw) == 0 && !ferror(f->raw);
        file_close(f);
        return ok;
    }
    bool ok = fflush(f->raw) == 0 && !ferror(f->raw);
    // EINVAL from fsync, for a file that cannot be synced, does not count as failure.
    if (ok) ok = fsync(fileno(f->raw)) == 0 || errno == EINVAL;
    if (fclose(f->raw) != 0) ok = false;
    f->raw = nullptr;
    if (ok) ok = rename(f->temp_path.c_str(), f->final_path.c_str()) == 0;
    if (!ok) unlink(f->temp_path.c_str());
    f->temp_path.clear();
    free_handle(f);
    return ok;
}

int file_getc(ZFile* f) { return (f && f->stream) ? getc(f->stream) : -1; }

int file_peek(ZFile* f) {
    if (!f || !f->stream) return -1;
    int c = getc(f->stream);
    // The byte is pushed back, so the next read sees it again.
    if (c != EOF) ungetc(c, f->stream);
    return c;
}

char* file_gets(ZFile* f, char* buf, int size) {
    if (!f || !f->stream || size <= 0) return nullptr;
    // As fgets: at most size - 1 bytes, the newline kept, and null at end of data.
    return fgets(buf, size, f->stream);
}

int file_read(ZFile* f, void* buf, int n) {
    if (!f || !f->stream || n <= 0) return 0;
    return (int)fread(buf, 1, (size_t)n, f->stream);
}

void file_skip_space(ZFile* f) {
    int c;
    while ((c = file_getc(f)) != EOF && isspace(c)) {
    }
    // The first non-space byte is pushed back for the next read; a null handle makes file_getc
    // give EOF at once.
    if (c != EOF) ungetc(c, f->stream);
}

void file_skip_comments(ZFile* f) {
    for (;;) {
        file_skip_space(f);
        // A "#" after any whitespace starts a comment running to the end of its line; this returns
        // at the first other byte, left unread.
        if (file_peek(f) != '#') return;
        int c;
        while ((c = file_getc(f)) != EOF && c != '\n') {
        }
        if (c == EOF) return;
    }
}

int file_vscan(ZFile* f, const char* format, va_list args) {
    if (!f || !f->stream) return -1;
    return vfscanf(f->stream, format, args);
}

int file_scan(ZFile* f, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = file_vscan(f, format, args);
    va_end(args);
    return n;
}

bool file_seek(ZFile* f, long position) {
    // Write handles seek raw directly, measured from the start of the file.
    if (f && f->writing && position >= 0) return fseek(f->raw, position, SEEK_SET) == 0;
    if (!f || !f->stream || f->gzip || position < 0) return false;
    // Read positions are relative to the window and must lie strictly inside a limited one; gzip
    // streams cannot seek.
    if (f->size != plain_file_size && position >= (long)f->size) return false;
    return fseek(f->stream, position, SEEK_SET) == 0;
}

long file_length(ZFile* f) {
    // -1 for gzip, whose inflated length is unknown; a member gives its window size, and a loose
    // file its size on disk.
    if (!f || f->gzip) return -1;
    if (f->size != plain_file_size) return (long)f->size;
    struct stat st;
    if (!f->raw || fstat(fileno(f->raw), &st) != 0) return -1;
    return (long)st.st_size;
}

bool file_identity(ZFile* f, uint64_t* device, uint64_t* inode) {
    struct stat st;
    // For a member this is the archive holding it.
    if (!f || !f->raw || fstat(fileno(f->raw), &st) != 0) return false;
    *device = (uint64_t)st.st_dev;
    *inode = (uint64_t)st.st_ino;
    return true;
}

// A null handle counts as an error.
bool file_error(ZFile* f) { return !f || (f->stream ? ferror(f->stream) : ferror(f->raw)); }

// Each writer refuses read handles, giving -1 or 0.
int file_putc(ZFile* f, int c) { return (f && f->writing) ? fputc(c, f->raw) : -1; }
int file_puts(ZFile* f, const char* s) { return (f && f->writing) ? fputs(s, f->raw) : -1; }
int file_write(ZFile* f, const void* data, int size) {
    if (!f || !f->writing || size <= 0) return 0;
    return (int)fwrite(data, 1, (size_t)size, f->raw);
}
int file_printf(ZFile* f, const char* format, ...) {
    if (!f || !f->writing) return -1;
    va_list args;
    va_start(args, format);
    int n = vfprintf(f->raw, format, args);
    va_end(args);
    return n;
}
int file_flush(ZFile* f) { return (f && f->writing) ? fflush(f->raw) : -1; }

char* file_to_string(const char* name, int* length) {
    ZFile* f = file_open(name, "rb");
    if (!f) return nullptr;
    // Grow up to one byte past the limit, so a file of exactly the limit is
    // seen as too long rather than silently cut.
    const size_t limit = (size_t)max_string_file + 1;
    // The buffer starts at 4096 bytes and doubles up to the limit; no length is asked for, so gzip
    // files read the same way. Example: a file of exactly 16 MiB fills the full buffer to len 16
    // MiB, growth stops, and the check below rejects it.
    size_t cap = 4096, len = 0;
    char* buf = (char*)zr_alloc(cap);
    while (buf) {
        // Growth is needed once only the terminator's byte is left.
        if (len + 1 >= cap) {
            if (cap >= limit) break;
            size_t grown_cap = std::min(cap * 2, limit);
            char* grown = (char*)zr_resize(buf, grown_cap);
            if (!grown) {
                zr_free(buf);
                buf = nullptr;
                break;
            }
            buf = grown;
            cap = grown_cap;
        }
        int got = file_read(f, buf + len, (int)(cap - 1 - len));
        if (got <= 0) break;
        len += (size_t)got;
    }
    file_close(f);
    if (!buf) return nullptr;
    if (len >= (size_t)max_string_file) {
        log_printf("File %s too long for file_to_string\n", name);
        zr_free(buf);
        return nullptr;
    }
    buf[len] = 0;
    // A failed shrink keeps the larger buffer; the result is allocated by zr_alloc and zr_resize,
    // so it is released with zr_free.
    char* fitted = (char*)zr_resize(buf, len + 1);
    if (fitted) buf = fitted;
    if (length) *length = (int)len;
    return buf;
}

bool file_rename(const char* from, const char* to) {
    char a[max_resolved_path + 1], b[max_resolved_path + 1];
    // Both names resolve as in file_home_path, and an existing target is removed before the
    // rename.
    if (!file_home_path(from, a, sizeof a) || !file_home_path(to, b, sizeof b)) return false;
    unlink(b);
    return rename(a, b) == 0;
}

// ---------------------------------------------------------------- the index

namespace {
// Both strings are copied; if either copy fails both are freed and false tells the caller to stop
// adding.
bool add_entry(const std::string& path, const char* lookup, uint32_t offset, uint32_t size, int priority) {
    FileEntry e{};
    e.owned = strdup(path.c_str());
    e.lookup = strdup(lookup);
    if (!e.owned || !e.lookup) {
        free(e.owned);
        free(e.lookup);
        return false;
    }
    e.path = e.owned;
    e.offset = offset;
    e.size = size;
    e.priority = priority;
    g_index.entries.push_back(e);
    return true;
}

void free_entry(FileEntry& e) {
    free(e.owned);
    free(e.lookup);
}

// Folders nest at most this deep below a search directory.
constexpr int max_list_depth = 32;

// A folder by identity, to tell when a linked folder leads back into one.
struct FolderId {
    dev_t device;
    ino_t inode;
    bool operator==(const FolderId& o) const { return device == o.device && inode == o.inode; }
};

// Lists ROOT + RELATIVE recursively, following linked folders too (a track
// kept elsewhere and linked in is found); a folder that is already being
// listed further up (a link looping back) is refused. OPEN holds the folders
// being listed, outermost first.
void list_dir(const std::string& root, const std::string& relative, int priority, std::vector<FolderId>& open) {
    // The depth counts the folders open above this one.
    if ((int)open.size() > max_list_depth) return;
    std::string dir_path = root + relative;
    struct stat self;
    if (stat(dir_path.c_str(), &self) != 0) return;
    FolderId id{self.st_dev, self.st_ino};
    // Only folders further up are checked, so one folder reached by two separate branches is
    // listed once for each.
    if (std::find(open.begin(), open.end(), id) != open.end()) {
        log_printf("Not listing '%.900s': it leads back into a folder being listed\n", dir_path.c_str());
        return;
    }
    DIR* dir = opendir(dir_path.c_str());
    if (!dir) return;
    std::vector<std::string> names;
    while (dirent* d = readdir(dir)) {
        if (!strcmp(d->d_name, ".") || !strcmp(d->d_name, "..")) continue;
        names.push_back(d->d_name);
    }
    closedir(dir);
    // Sorting makes the listing order fixed; it decides which spelling comes first when names
    // differ only in case.
    std::sort(names.begin(), names.end());
    open.push_back(id);
    for (const std::string& name : names) {
        std::string path = dir_path + name;
        std::string rel = relative + name;
        struct stat st;
        // stat follows links, so a linked folder or file counts as its target.
        if (stat(path.c_str(), &st) != 0) continue;  // also a dangling link
        if (S_ISDIR(st.st_mode)) {
            list_dir(root, rel + "/", priority, open);
            continue;
        }
        if (!S_ISREG(st.st_mode)) continue;
        // Sizes past the limit are clamped, which keeps a loose file's window unlimited.
        uint32_t size = st.st_size > (off_t)plain_file_size ? plain_file_size : (uint32_t)st.st_size;
        if (!add_entry(path, rel.c_str(), 0, size, priority)) break;
    }
    open.pop_back();
}

// The stable sort keeps listing order among equal names and priorities; the lowest priority number
// coming first is what makes files_index_lookup return the winning entry.
void sort_index() {
    std::stable_sort(g_index.entries.begin(), g_index.entries.end(), [](const FileEntry& a, const FileEntry& b) {
        int c = compare_nocase(a.lookup, b.lookup);
        if (c) return c < 0;
        return a.priority < b.priority;
    });
}

// Parses one ".saf" archive; an invalid header removes whatever it added.
void parse_archive(const std::string& path, uint32_t base_offset, uint32_t base_size, int priority) {
    ZFile* f = open_read(path.c_str(), base_offset, base_size, false);
    if (!f) return;
    size_t first_new = g_index.entries.size();
    struct Member {
        std::string name;
        uint32_t size;
    };
    std::vector<Member> members;
    uint64_t header_length = 0;
    bool valid = false;
    char line[1024];
    for (;;) {
        if (!file_gets(f, line, sizeof line)) break;
        size_t len = strlen(line);
        if (len == 0 || line[len - 1] != '\n') break;  // too long, or the end came first
        header_length += len;
        if (strcmp(line, "-\n") == 0) {
            valid = true;
            break;
        }
        if (!isdigit((unsigned char)line[0])) break;
        errno = 0;
        char* end;
        long size = strtol(line, &end, 10);
        // A size must be followed by a separator and a name; end + 1 skips exactly one character.
        if (errno || size < 0 || size > 0x7fffffffL || *end == '\n' || *end == 0) break;
        line[len - 1] = 0;
        members.push_back(Member{collapse_slashes(end + 1), (uint32_t)size});
    }
    file_close(f);
    if (valid) {
        // The sum is 64-bit so a member ending past the 32-bit range is caught, and that makes the
        // whole archive invalid.
        uint64_t offset = base_offset + header_length;
        for (const Member& m : members) {
            if (offset + m.size > 0xffffffffull) {
                valid = false;
                break;
            }
            if (!add_entry(path, m.name.c_str(), (uint32_t)offset, m.size, priority)) break;
            offset += m.size;
        }
    }
    if (!valid) {
        for (size_t i = first_new; i < g_index.entries.size(); i++) free_entry(g_index.entries[i]);
        g_index.entries.resize(first_new);
    }
}
}  // namespace

const char* const* files_build_index() {
    // Building runs once until files_free_index; later calls return the same list.
    if (g_index.built) return g_index.list.data();
    compute_dirs();
    g_index.built = true;
    g_index.entries.reserve(16);
    log_printf("Listing directories\n");
    for (int i = 0; i < (int)g_dirs.dirs.size(); i++) {
        std::vector<FolderId> open;
        list_dir(g_dirs.dirs[i], "", i, open);
    }
    sort_index();
    log_printf("Listing archives\n");
    // Archives get priorities after all search folders, numbered in sorted index order, so an
    // earlier archive wins over a later one and any loose file wins over both.
    int next_priority = (int)g_dirs.dirs.size();
    size_t before = g_index.entries.size();
    // Only entries present before this loop are scanned, so an archive inside an archive is never
    // opened.
    for (size_t i = 0; i < before; i++) {
        // A copy, because parse_archive appends to the vector and can move its elements.
        const FileEntry e = g_index.entries[i];
        if (strlen(e.lookup) > 4 && ends_with_nocase(e.lookup, ".saf"))
            parse_archive(e.path, e.offset, e.priority < (int)g_dirs.dirs.size() ? plain_file_size : e.size,
                          next_priority++);
    }
    // Re-sorting merges the archive members among the loose files by name and priority.
    sort_index();
    log_printf("Creating file list\n");
    g_index.list.clear();
    const char* previous = nullptr;
    // Each case-insensitive name appears once, in the spelling of its winning entry.
    for (const FileEntry& e : g_index.entries) {
        if (previous && compare_nocase(previous, e.lookup) == 0) continue;
        g_index.list.push_back(e.lookup);
        previous = e.lookup;
    }
    g_index.list.push_back(nullptr);
    log_printf("File index complete\n");
    return g_index.list.data();
}

const char* const* files_list() {
    if (!g_index.built) return nullptr;
    return g_index.list.data();
}

int files_index_count() { return (int)g_index.entries.size(); }

const FileEntry* files_index_entry(int i) {
    return (i >= 0 && i < (int)g_index.entries.size()) ? &g_index.entries[i] : nullptr;
}

int files_index_lookup(const char* name) {
    // A lower-bound search: the first entry whose name equals NAME (the lowest priority number),
    // or -1; before the index is built there are no entries.
    int lo = 0, hi = (int)g_index.entries.size();
    while (lo < hi) {
        int mid = (lo + hi) / 2;
        if (compare_nocase(g_index.entries[mid].lookup, name) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo < (int)g_index.entries.size() && compare_nocase(g_index.entries[lo].lookup, name) == 0) return lo;
    return -1;
}

// Only the index is asked, so this is false before files_build_index, even for a file present on
// disk.
bool files_exists(const char* name) { return files_index_lookup(name) >= 0; }

void files_describe_entry(int i, char* buf, int size) {
    if (size <= 0) return;
    const FileEntry* e = files_index_entry(i);
    if (!e) {
        buf[0] = 0;
        return;
    }
    snprintf(buf, (size_t)size, "%s -> %s", e->lookup, e->path);
}

void files_free_index() {
    for (FileEntry& e : g_index.entries) free_entry(e);
    // Resetting clears built, so the next files_build_index lists everything again.
    g_index = FileIndex{};
}

// ---------------------------------------------------------------- start-up

bool files_marker_digest_accepted(const char* digest_hex) {
    // Exact comparison, so the digest must be 40 lowercase hex digits as sha1_hex writes them.
    return strcmp(digest_hex, original_marker_digest) == 0 || strcmp(digest_hex, files_project_marker_digest) == 0;
}

// Creates the home folder, then hashes each search folder's zzzz.saf; true at the first whose
// digest is accepted, false when none is.
bool files_locate_game_data() {
    compute_dirs();
    if (!g_dirs.home.empty()) {
        files_make_dirs_for(g_dirs.home.c_str());
        log_printf("TROV_LOGFILE=%slastlog.txt", g_dirs.home.c_str());
    }
    for (const std::string& dir : g_dirs.dirs) {
        std::string path = dir + "zzzz.saf";
        ZFile* f = open_read(path.c_str(), 0, plain_file_size, false);
        if (!f) continue;
        Sha1 sha;
        sha1_begin(&sha);
        unsigned char piece[256];
        int total = 0, n;
        // Only the first MiB is hashed, 256 bytes at a time, so a longer marker is judged by its
        // start alone.
        while (total < 1048576 && (n = file_read(f, piece, std::min(256, 1048576 - total))) > 0) {
            sha1_add(&sha, piece, (size_t)n);
            total += n;
        }
        file_close(f);
        uint8_t digest[20];
        char hex[41];
        sha1_finish(&sha, digest);
        sha1_hex(digest, hex);
        if (files_marker_digest_accepted(hex)) return true;
    }
    return false;
}

// Opens the home folder with xdg-open in a child process and waits for it, retrying when a signal
// interrupts the wait. When the launcher cannot start (exit 127) or ends abnormally, the folder
// path is printed to stdout instead; a failed fork prints it and returns false.
bool files_open_home_in_browser() {
    compute_dirs();
    if (g_dirs.home.empty()) return false;
    files_make_dirs_for(g_dirs.home.c_str());
    std::string dir = g_dirs.home;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    pid_t pid = fork();
    if (pid == 0) {
        execlp("xdg-open", "xdg-open", dir.c_str(), (char*)nullptr);
        // _exit leaves the parent's stdio buffers unflushed in the child; 127 tells the parent
        // that the exec failed.
        _exit(127);
    }
    if (pid < 0) {
        printf("%s\n", dir.c_str());
        return false;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 127) printf("%s\n", dir.c_str());
    return true;
}
