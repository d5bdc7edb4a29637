/*
 * Backs the track test fixture and its helpers. SetUp creates the home, data and track directories
 * under the TempDir and points the files layer at them, and TearDown frees the file index. The
 * free functions build test input and read back the message log.
 */
#include "track_fixture.h"
#include "core/files.h"
#include "core/messages.h"

#include <sys/stat.h>

void TrackFixture::SetUp() {
    mkdir(home.c_str(), 0755);
    mkdir(data.c_str(), 0755);
    mkdir((data + "/" + track).c_str(), 0755);
    files_set_search_dirs(home.c_str(), data.c_str());
    messages_clear();
}

void TrackFixture::TearDown() { files_free_index(); }

std::string binary_hf(int b, float spacing, float low, float high, const std::vector<uint16_t>& samples) {
    char header[128];
    // Text header, then ':' and the samples as two bytes each, low byte first.
    snprintf(header, sizeof header, "%d %f %f %f\n:", b, spacing, low, high);
    std::string out = header;
    for (uint16_t s : samples) {
        out += (char)(s & 0xff);
        out += (char)(s >> 8);
    }
    return out;
}

std::string default_tiles(int count) {
    std::string out;
    for (int i = 0; i < count; i++) out += "addtile\n";
    return out;
}

std::vector<std::string> shown_messages() {
    std::vector<std::string> out;
    // message_recent(0) is the newest, so inserting at the front gives oldest first; the loop
    // stops at the first null.
    for (int i = 0; message_recent(i); i++) out.insert(out.begin(), message_recent(i));
    return out;
}

bool was_shown(const std::string& text) {
    for (const std::string& m : shown_messages())
        if (m == text) return true;
    return false;
}
