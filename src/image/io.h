// Image files through the file layer ("@" names, archives, gzip): whole-file
// reading for the decoders, the terrain's 16-bit PNG and PGM readers, and
// the writers, which go through a temporary file and a rename.
#pragma once

#include "image/image.h"

#include <string>

// The whole file; false when it cannot be opened or is larger than
// MAX_BYTES.
bool image_file_bytes(const char* name, std::vector<uint8_t>* out, size_t max_bytes = size_t(512) << 20);

// terrain.png: any PNG as 16-bit grey (see png_decode_gray16).
bool png_read_gray16(const char* name, Gray16Image* out, std::string* error = nullptr);
// shadows.pgm and the like: one byte per pixel.
bool pgm_read(const char* name, Image* out, std::string* error = nullptr);
// Any PNG as RGB or RGBA with its text chunks.
bool png_read(const char* name, Image* out, std::string* info = nullptr, std::string* error = nullptr);

// Writers (true on success). PNG_WRITE_RGB takes pixels as read back from
// the frame buffer, bottom row first, and writes the top row first.
bool png_write_rgb(const char* name, const uint8_t* pixels, int width, int height);
// Little-endian 16-bit samples, first row first.
bool png_write_gray16(const char* name, const uint16_t* samples, int width, int height);
bool pgm_write(const char* name, const uint8_t* grey, int width, int height);
// Writes BYTES as the file NAME through a temporary file.
bool image_write_file(const char* name, const std::vector<uint8_t>& bytes);
