// Row converters towards 24-bit bitmap rows, the line blend of a 32-bit bitmap
// row into 8-bit YCbCr 4:2:2 pixels, and the normalised product table that
// drawing code multiplies 8-bit weights with.
#pragma once

#include <kestral/colour_model.h>
#include <platform/wintypes.h>

#include <array>

// vemtNormMult[a][b] = a * b / 255, rounded; [w][255] = w.
extern const std::array<std::array<BYTE, 256>, 256> vemtNormMult;

// `pixels` pixels of the source row into blue, green, red byte triples.
// RGBA rows carry red, green, blue, alpha; 16-bit samples are little-endian
// and keep their upper eight bits; grey goes to all three bytes.
void qbILRowRgba32ToDib24(const void* source, void* target, LONG pixels);
void qbILRowRgba64ToDib24(const void* source, void* target, LONG pixels);
void qbILRowMono16ToDib24(const void* source, void* target, LONG pixels);
void qbILRowMono8ToDib24(const void* source, void* target, LONG pixels);
// 24-bit bitmap rows (blue, green, red) into RGBA rows with opaque alpha.
void qbILRowDib24ToRgba32(const void* source, void* target, LONG pixels);

// Blends `pixels` pixels of a 32-bit bitmap row (blue, green, red, fourth
// byte) into 8-bit YCbCr 4:2:2 pixels at video levels: the target moves
// towards the source by opacity / 255. Each pixel pair takes its chroma from
// its first pixel (the second one's is dropped). `model` is VEMT_CM_YCC
// (BT.601) or VEMT_CM_YCC709; `alternate` selects the Cb Y Cr Y order, else
// Y Cb Y Cr. A trailing odd pixel blends its luma and its pair's Cb and Cr.
void qbILConvert8_BGRA2YCC422AndBlend_Line_Dropping(const void* source, void* target, LONG pixels, BYTE opacity,
                                                    int model, BOOL alternate);
