// The VFS0050's swipe assembly: its line records stitched into one image by
// the framework's line assembly, with the driver's movement settings.
#ifndef DRIVERS_VFS0050_VFS0050_ASSEMBLY_H_
#define DRIVERS_VFS0050_VFS0050_ASSEMBLY_H_

#include <stddef.h>
#include <stdint.h>

struct fp_img;

namespace vfs0050 {

// The image of the first n line records of `records` (n * kLineSize bytes):
// 100-pixel rows, at most 3000 of them, flagged V_FLIPPED; NULL only when the
// image cannot be allocated.
fp_img *AssembleSwipe(const uint8_t *records, size_t n);

}  // namespace vfs0050

#endif  // DRIVERS_VFS0050_VFS0050_ASSEMBLY_H_
