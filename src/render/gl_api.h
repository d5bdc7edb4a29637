// GL entry points, loaded by name through the platform layer after the
// context exists. Every GL call in the program goes through these pointers,
// so desktop core, compatibility and ES contexts all work.
#pragma once

#include <GL/glcorearb.h>

// X(type, name): the functions the program uses. The pointers carry the GL
// names themselves (no prototypes are declared, and libGL is never linked).
// The first block is loaded first and in this order (the shader, buffer and
// vertex-array calls); the second holds the classic calls.
#define ZR_GL_FUNCTIONS(X)                                           \
    X(PFNGLDRAWRANGEELEMENTSPROC, glDrawRangeElements)               \
    X(PFNGLACTIVETEXTUREPROC, glActiveTexture)                       \
    X(PFNGLATTACHSHADERPROC, glAttachShader)                         \
    X(PFNGLBINDFRAMEBUFFERPROC, glBindFramebuffer)                   \
    X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, glCheckFramebufferStatus)     \
    X(PFNGLCOMPILESHADERPROC, glCompileShader)                       \
    X(PFNGLCREATEPROGRAMPROC, glCreateProgram)                       \
    X(PFNGLCREATESHADERPROC, glCreateShader)                         \
    X(PFNGLDELETEFRAMEBUFFERSPROC, glDeleteFramebuffers)             \
    X(PFNGLDELETEPROGRAMPROC, glDeleteProgram)                       \
    X(PFNGLDELETESHADERPROC, glDeleteShader)                         \
    X(PFNGLDETACHSHADERPROC, glDetachShader)                         \
    X(PFNGLFRAMEBUFFERTEXTURE2DPROC, glFramebufferTexture2D)         \
    X(PFNGLGENERATEMIPMAPPROC, glGenerateMipmap)                     \
    X(PFNGLGENFRAMEBUFFERSPROC, glGenFramebuffers)                   \
    X(PFNGLGETSHADERINFOLOGPROC, glGetShaderInfoLog)                 \
    X(PFNGLGETSHADERIVPROC, glGetShaderiv)                           \
    X(PFNGLGETPROGRAMIVPROC, glGetProgramiv)                         \
    X(PFNGLGETPROGRAMINFOLOGPROC, glGetProgramInfoLog)               \
    X(PFNGLGETUNIFORMLOCATIONPROC, glGetUniformLocation)             \
    X(PFNGLLINKPROGRAMPROC, glLinkProgram)                           \
    X(PFNGLSHADERSOURCEPROC, glShaderSource)                         \
    X(PFNGLUNIFORM1IPROC, glUniform1i)                               \
    X(PFNGLUNIFORM1FPROC, glUniform1f)                               \
    X(PFNGLUNIFORM3FVPROC, glUniform3fv)                             \
    X(PFNGLUNIFORM4FVPROC, glUniform4fv)                             \
    X(PFNGLUNIFORMMATRIX3FVPROC, glUniformMatrix3fv)                 \
    X(PFNGLUNIFORMMATRIX4FVPROC, glUniformMatrix4fv)                 \
    X(PFNGLUSEPROGRAMPROC, glUseProgram)                             \
    X(PFNGLBINDATTRIBLOCATIONPROC, glBindAttribLocation)             \
    X(PFNGLBINDBUFFERPROC, glBindBuffer)                             \
    X(PFNGLBINDVERTEXARRAYPROC, glBindVertexArray)                   \
    X(PFNGLBUFFERDATAPROC, glBufferData)                             \
    X(PFNGLBUFFERSUBDATAPROC, glBufferSubData)                       \
    X(PFNGLDELETEBUFFERSPROC, glDeleteBuffers)                       \
    X(PFNGLDELETEVERTEXARRAYSPROC, glDeleteVertexArrays)             \
    X(PFNGLDISABLEVERTEXATTRIBARRAYPROC, glDisableVertexAttribArray) \
    X(PFNGLENABLEVERTEXATTRIBARRAYPROC, glEnableVertexAttribArray)   \
    X(PFNGLGENBUFFERSPROC, glGenBuffers)                             \
    X(PFNGLGENVERTEXARRAYSPROC, glGenVertexArrays)                   \
    X(PFNGLVERTEXATTRIBPOINTERPROC, glVertexAttribPointer)           \
    X(PFNGLCLEARPROC, glClear)                                       \
    X(PFNGLCLEARCOLORPROC, glClearColor)                             \
    X(PFNGLVIEWPORTPROC, glViewport)                                 \
    X(PFNGLENABLEPROC, glEnable)                                     \
    X(PFNGLDISABLEPROC, glDisable)                                   \
    X(PFNGLISENABLEDPROC, glIsEnabled)                               \
    X(PFNGLPIXELSTOREIPROC, glPixelStorei)                           \
    X(PFNGLGETSTRINGPROC, glGetString)                               \
    X(PFNGLGETSTRINGIPROC, glGetStringi)                             \
    X(PFNGLGETINTEGERVPROC, glGetIntegerv)                           \
    X(PFNGLGETERRORPROC, glGetError)                                 \
    X(PFNGLFINISHPROC, glFinish)                                     \
    X(PFNGLFLUSHPROC, glFlush)                                       \
    X(PFNGLREADPIXELSPROC, glReadPixels)                             \
    X(PFNGLDRAWARRAYSPROC, glDrawArrays)                             \
    X(PFNGLDRAWELEMENTSPROC, glDrawElements)                         \
    X(PFNGLGENTEXTURESPROC, glGenTextures)                           \
    X(PFNGLDELETETEXTURESPROC, glDeleteTextures)                     \
    X(PFNGLBINDTEXTUREPROC, glBindTexture)                           \
    X(PFNGLTEXPARAMETERIPROC, glTexParameteri)                       \
    X(PFNGLTEXIMAGE2DPROC, glTexImage2D)                             \
    X(PFNGLTEXSUBIMAGE2DPROC, glTexSubImage2D)                       \
    X(PFNGLGETTEXLEVELPARAMETERIVPROC, glGetTexLevelParameteriv)     \
    X(PFNGLBLENDFUNCPROC, glBlendFunc)                               \
    X(PFNGLDEPTHFUNCPROC, glDepthFunc)                               \
    X(PFNGLDEPTHMASKPROC, glDepthMask)                               \
    X(PFNGLCULLFACEPROC, glCullFace)                                 \
    X(PFNGLFRONTFACEPROC, glFrontFace)                               \
    X(PFNGLCOLORMASKPROC, glColorMask)                               \
    X(PFNGLSCISSORPROC, glScissor)                                   \
    X(PFNGLLINEWIDTHPROC, glLineWidth)                               \
    X(PFNGLPOLYGONOFFSETPROC, glPolygonOffset)

// Functions used when the context has them (null otherwise): fences, from
// GL 3.2 and GLES 3.0.
#define ZR_GL_OPTIONAL_FUNCTIONS(X)                     \
    X(PFNGLFENCESYNCPROC, glFenceSync)                  \
    X(PFNGLCLIENTWAITSYNCPROC, glClientWaitSync)        \
    X(PFNGLDELETESYNCPROC, glDeleteSync)

#define ZR_GL_DECLARE(type, name) extern type name;
ZR_GL_FUNCTIONS(ZR_GL_DECLARE)
ZR_GL_OPTIONAL_FUNCTIONS(ZR_GL_DECLARE)
#undef ZR_GL_DECLARE

// Loads every entry point; false (with the missing name logged) when one is
// absent. The optional ones are loaded too, and may stay null.
bool gl_load_functions();
// Parses GL_VERSION: first as "OpenGL ES %d.%d" (then *ES is set), else as
// "%d.%d" ("4.5 (Core Profile) Mesa ...").
bool gl_parse_version(const char* text, int* major, int* minor, bool* es = nullptr);
