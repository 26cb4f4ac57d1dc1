#pragma once

// The demo database: three branches with goals inside the chart's 0–600
// range and operators of both types whose points reach every goal class.

#include "db/dataset.h"

namespace lumedra::service {

Dataset demoDataset();

}  // namespace lumedra::service
