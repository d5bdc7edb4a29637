// GL entry points, loaded by name through the platform layer after the
// context exists. Every GL call in the program goes through these pointers,
// so desktop core, compatibility and ES contexts all work.
#pragma once

#include <GL/glcorearb.h>

// X(type, name): the functions the program uses. The pointers carry the GL
// names themselves (no prototypes are declared, and libGL is never linked).
#define ZR_GL_FUNCTIONS(X)                                   \
    X(PFNGLCLEARPROC, glClear)                               \
    X(PFNGLCLEARCOLORPROC, glClearColor)                     \
    X(PFNGLVIEWPORTPROC, glViewport)                         \
    X(PFNGLENABLEPROC, glEnable)                             \
    X(PFNGLDISABLEPROC, glDisable)                           \
    X(PFNGLPIXELSTOREIPROC, glPixelStorei)                   \
    X(PFNGLGETSTRINGPROC, glGetString)                       \
    X(PFNGLGETERRORPROC, glGetError)                         \
    X(PFNGLFINISHPROC, glFinish)                             \
    X(PFNGLREADPIXELSPROC, glReadPixels)

#define ZR_GL_DECLARE(type, name) extern type name;
ZR_GL_FUNCTIONS(ZR_GL_DECLARE)
#undef ZR_GL_DECLARE

// Loads every entry point; false (with the missing name logged) when one is
// absent.
bool gl_load_functions();
// Parses GL_VERSION ("4.5 (Core Profile) Mesa ..." or "OpenGL ES 3.2 Mesa ...").
bool gl_parse_version(const char* text, int* major, int* minor);
