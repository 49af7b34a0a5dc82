#pragma once

#include "import/Errors.h"

namespace tarnvale {

// An error of the store; its text names the store and the engine's reason.
class StoreError : public TarnvaleError {
  public:
    using TarnvaleError::TarnvaleError;
};

}  // namespace tarnvale
