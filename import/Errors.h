#pragma once

#include <stdexcept>
#include <string>

namespace tarnvale {

// Every error that reaches the user carries its own text (UTF-8), shown as it stands.
class TarnvaleError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A carrier file that cannot be opened or read.
class FileError : public TarnvaleError {
  public:
    using TarnvaleError::TarnvaleError;
};

// A text that a money, number or date conversion rejects.
class ConversionError : public TarnvaleError {
  public:
    using TarnvaleError::TarnvaleError;
};

// The line list was asked for a line it does not hold.
class ListIndexError : public TarnvaleError {
  public:
    explicit ListIndexError(long index)
        : TarnvaleError("List index out of bounds (" + std::to_string(index) + ")") {}
};

}  // namespace tarnvale
