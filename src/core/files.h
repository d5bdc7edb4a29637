// The file layer. Names beginning with "@" resolve against the search
// directories (home first, then game data) and then the file index, which
// also holds the members of ".saf" archives; gzip files read transparently.
// Every reader treats what it reads as untrusted.
#pragma once

#include <string>

#include <cstdarg>
#include <cstdint>

struct ZFile;

// The n-th search directory ("/"-terminated), or null past the end.
const char* files_search_dir(int n);
int files_search_dir_count();
// The home directory ("" when it cannot be obtained) and the data directory.
const char* files_home_dir();
const char* files_data_dir();
// Replaces the search directories (tests and tools); either may be null.
void files_set_search_dirs(const char* home, const char* data);
// Where the game data is when nobody says: ZR_HOME when set, else the
// program's own folder when it holds the data marker, else
// ../share/scrubwerk/ beside the program (an installed game).
std::string files_default_data_dir();

// Opens NAME with a C stream mode. Modes without "r", or with "+", write.
ZFile* file_open(const char* name, const char* mode);
void file_close(ZFile* f);

// Creates NAME for writing through a temporary file beside it; nothing
// replaces the old file until file_commit succeeds.
ZFile* file_create_safe(const char* name);
// Flushes, closes and renames the temporary file over the target. On any
// failure the temporary file is removed, the old file stays, and false is
// returned. Always consumes the handle.
bool file_commit(ZFile* f);

// Reading (every read stops at the entry's data size).
int file_getc(ZFile* f);  // -1 at end
int file_peek(ZFile* f);
char* file_gets(ZFile* f, char* buf, int size);
int file_read(ZFile* f, void* buf, int n);
void file_skip_space(ZFile* f);
void file_skip_comments(ZFile* f);
// scanf conventions; the number of assigned fields, or -1 at end of input
// before the first. Callers check "%f" results for finiteness.
int file_scan(ZFile* f, const char* format, ...) __attribute__((format(scanf, 2, 3)));
int file_vscan(ZFile* f, const char* format, va_list args);
// Plain (non-gzip) handles only, below the data size; a writing handle
// may seek anywhere it has written (a header rewritten in place).
bool file_seek(ZFile* f, long position);
// The size of the data a reading handle reads (-1 for gzip data, whose
// size is not known before the end).
long file_length(ZFile* f);
// The device and inode of the file behind F (for a safe write, the
// temporary file); false when unknown.
bool file_identity(ZFile* f, uint64_t* device, uint64_t* inode);
bool file_error(ZFile* f);

// Writing.
int file_putc(ZFile* f, int c);
int file_puts(ZFile* f, const char* s);
int file_write(ZFile* f, const void* data, int size);
int file_printf(ZFile* f, const char* format, ...) __attribute__((format(printf, 2, 3)));
int file_flush(ZFile* f);

// The whole file, zero-terminated, in a zr_alloc block (free with zr_free).
// Fails for missing files and files of 16 MiB or more.
char* file_to_string(const char* name, int* length = nullptr);
// Renames FROM over TO ("@" names resolve in the home directory).
bool file_rename(const char* from, const char* to);
// Resolves an "@" name to its path in the home directory (for writers and
// external tools); false when the name is refused or too long.
bool file_home_path(const char* name, char* out, int size);
// Whether a name from outside may reach the file layer: no ".." components,
// not absolute.
bool file_name_is_safe(const char* relative);

// The file index.
struct FileEntry {
    char* owned;         // the allocation the entry frees (the file path)
    const char* path;    // file to open (the file itself or its archive)
    char* lookup;        // name relative to its search directory or in the archive
    uint32_t offset;     // data offset in the file to open
    uint32_t size;       // data size
    int priority;        // lower wins: directory number, then one per archive
};
// Builds the index once; returns the null-terminated file list.
const char* const* files_build_index();
const char* const* files_list();
int files_index_count();
const FileEntry* files_index_entry(int i);
// Case-insensitive; the first entry with that name, or -1.
int files_index_lookup(const char* name);
bool files_exists(const char* name);
void files_describe_entry(int i, char* buf, int size);
void files_free_index();

// Start-up: creates the home directory, points the log at lastlog.txt there
// and looks for the "zzzz.saf" marker. False when no directory holds it.
bool files_locate_game_data();
// True when DIGEST_HEX is an accepted marker digest.
bool files_marker_digest_accepted(const char* digest_hex);
// The digest of the project's own generated marker archive.
extern const char* const files_project_marker_digest;
// --open-home: create the home directory and ask the desktop to open it.
bool files_open_home_in_browser();
// Creates every missing directory on the way to the file PATH.
bool files_make_dirs_for(const char* path);
