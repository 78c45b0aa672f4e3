// The sensor library as the quorvanta driver sets it up, for the fuzz
// targets that run frames and stored templates through it: the host
// callbacks, the resources, the driver's own configuration (alg_do_config)
// and, between inputs, every process-wide state back to its load value.
#pragma once

#include <cstdint>

#include "framework/quorvanta_ctx.h"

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

}  // namespace fuzz
