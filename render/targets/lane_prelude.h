// Everything the lane bodies use from the shared code, included by each
// target's source file before it enables its instruction set.
#pragma once

#include <immintrin.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include "core/exact_constants.h"
#include "core/param_id.h"
#include "core/pixel.h"
#include "core/render_settings.h"
#include "noise/flow_field.h"
#include "noise/flow_noise.h"
#include "noise/lattice_hash.h"
#include "noise/value_noise.h"
#include "numeric/float_ops.h"
#include "numeric/portable_math.h"
#include "render/lane_rows.h"
#include "render/melt_kernel.h"
#include "render/pixel_convert.h"
#include "render/simd_target.h"
#include "sampling/depth_traits.h"
#include "sampling/sample_bilinear.h"
