/*
 * Defines every GL function pointer as null, fills them by name through the window layer, and
 * reads GL_VERSION strings.
 */
#include "render/gl_api.h"
#include "core/log.h"
#include "platform/window.h"

#include <cstdio>
#include <cstring>

#define ZR_GL_DEFINE(type, name) type name = nullptr;
ZR_GL_FUNCTIONS(ZR_GL_DEFINE)
ZR_GL_OPTIONAL_FUNCTIONS(ZR_GL_DEFINE)
#undef ZR_GL_DEFINE

bool gl_load_functions() {
    // Failure is returned only after every required name has been tried, so the log lists each
    // missing one.
    bool ok = true;
#define ZR_GL_LOAD(type, name)                                         \
    name = (type)window_gl_function(#name);                       \
    if (!name) {                                                  \
        log_printf("Can't get address for %s\n", #name);               \
        ok = false;                                                    \
    }
    ZR_GL_FUNCTIONS(ZR_GL_LOAD)
#undef ZR_GL_LOAD
#define ZR_GL_LOAD_OPTIONAL(type, name) name = (type)window_gl_function(#name);
    ZR_GL_OPTIONAL_FUNCTIONS(ZR_GL_LOAD_OPTIONAL)
#undef ZR_GL_LOAD_OPTIONAL
    if (!glFenceSync || !glClientWaitSync || !glDeleteSync) log_printf("No GL fences: frames are not throttled\n");
    return ok;
}

bool gl_parse_version(const char* text, int* major, int* minor, bool* es) {
    // ES is cleared first, so it is false on every failing path.
    if (es) *es = false;
    if (!text) return false;
    // The ES form is tried first; otherwise the leading major.minor of a desktop string is read.
    if (sscanf(text, "OpenGL ES %d.%d", major, minor) == 2) {
        if (es) *es = true;
        return true;
    }
    return sscanf(text, "%d.%d", major, minor) == 2;
}
