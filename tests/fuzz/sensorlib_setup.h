// The sensor library as the quorvanta driver sets it up, for the fuzz
// targets that run frames and stored templates through it: the host
// callbacks, the resources, the driver's own configuration (alg_do_config)
// and, between inputs, every process-wide state back to its load value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "drivers/quorvanta/quorvanta_tpl.h"
#include "framework/quorvanta_ctx.h"
#include "fuzz/check.h"

namespace fuzz {

// The devices whose configuration a target can pick.
enum class Device : uint8_t {
  kBridge4842 = 0,  // sensor type 2, 96 x 96, module type 0 (the emulated product)
  kBridge4844 = 1,  // sensor type 3, 96 x 96: the small-image path
  kChipRegistry = 2,  // sensor type 8, 96 x 96: two-bit images, wet threshold
  kModule3b11 = 3,  // module type 2, 80 x 128: the FW4843 parameter set
};

// The library built and configured for `device` as the driver opens it, with
// `ctx` published as the open device's context (raw_image left to the
// caller). Traps when the set-up fails.
void OpenLibrary(Device device, quorvanta_ctx_t *ctx);

// Destroys the library, unpublishes the context and returns every
// process-wide setting of the library and the algorithm to its load value.
void CloseLibrary();

// A documented result of an enrolment or identification of a whole frame
// (never the bad-input code).
bool FrameResult(int r);

// The finished enrolment of finger 0 as the driver stores it: a print item,
// the 7-byte head and the blob (bq_sensor_save_template). Traps when it does
// not save or the driver does not parse it back.
std::vector<uint8_t> SavedItem();

// The driver's view of a print item; the item must outlive it.
quorvanta_tpl Parse(const std::vector<uint8_t> &item);

// The template of synthetic finger `finger` (presses 0 to 4, a few pixels
// apart) enrolled on `device` as the driver enrols it, as a print item. The
// library must be closed; it is closed again after.
std::vector<uint8_t> FingerItem(Device device, int finger);

// A press of synthetic finger `finger` on `device`, press number `press`,
// moved by (dx, dy) pixels and turned by `rotation` radians.
std::vector<uint8_t> FingerPress(Device device, int finger, int press, double dx, double dy,
                                 double rotation);

// The driver's identification of the open device's frame (ctx->raw_image)
// over the NULL-terminated `list` agrees with the driver's verification of
// the frame by each template on its own: it matches when one of them
// matches alone, names in *fid the list index of one that does, and
// otherwise gives a documented failure with *fid untouched. `alone` gets
// the verdict of each template. Returns the identification's result.
int CheckGalleryAgrees(const quorvanta_tpl *const *list, uint32_t *fid,
                       std::vector<bool> *alone = nullptr);

}  // namespace fuzz
