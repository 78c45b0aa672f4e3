// Conversion of detected minutiae into the matcher's xyt record, and the
// record's byte form in a print item.
#ifndef FRAMEWORK_FPI_XYT_H_
#define FRAMEWORK_FPI_XYT_H_

#include <stdbool.h>
#include <stddef.h>

#include "minutiae/bozorth.h"
#include "minutiae/lfs.h"

#ifdef __cplusplus
extern "C" {
#endif

// Most detected minutiae that are converted and sorted.
#define FPI_XYT_MAX_CANDIDATES 1000

// Largest x or y of a minutia: images are at most 65535 pixels wide and
// high (sensor sizes travel in 16 bits; swipes are cut far shorter).
#define FPI_XYT_MAX_COORDINATE 65535

// Fills *xyt from the first 1000 minutiae of an image of iw x ih pixels:
// theta above 180 becomes theta - 360, rows sorted by x then y, the first
// 200 kept.
void fpi_minutiae_to_xyt(const lfs_minutiae *minutiae, int iw, int ih, xyt_record *xyt);

// Writes the record's 2404-byte little-endian form to out.
void fpi_xyt_to_bytes(const xyt_record *xyt, unsigned char out[XYT_RECORD_SIZE]);

// Reads a record from a print item's bytes. False when fewer than 2404 bytes
// are given, the count lies outside 0..200, or a used row holds what no
// image gives: x or y outside 0..FPI_XYT_MAX_COORDINATE, theta outside
// -179..180.
bool fpi_xyt_from_bytes(const unsigned char *bytes, size_t length, xyt_record *xyt);

#ifdef __cplusplus
}
#endif

#endif  // FRAMEWORK_FPI_XYT_H_
