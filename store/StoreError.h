#pragma once

#include "import/Errors.h"

namespace tarnvale {

// An error of the store; its text names the store and the engine's reason.
class StoreError : public TarnvaleError {
  public:
    using TarnvaleError::TarnvaleError;
};

// The commit was cut off where only the store knows whether it took the run: the run may have
// changed the store, and nothing may say it did not.
class CommitOutcomeUnknown : public StoreError {
  public:
    using StoreError::StoreError;
};

}  // namespace tarnvale
