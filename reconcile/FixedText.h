#pragma once

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>

namespace tarnvale {

// A text of a result row whose column is at most Width Windows-1252 bytes wide, held inline in
// Width + 1 bytes and never on the heap. A longer text is cut to Width as it is assigned, the cut
// the row makes anyway when it is stored. Tracking numbers are mostly 18 to 30 bytes: kept
// inline they save a heap block per row of a million-row run.
template <size_t Width>
class FixedText {
    static_assert(Width > 0 && Width < 256, "the length is kept in one byte");

  public:
    FixedText() = default;
    FixedText(std::string_view text) { Set(text); }                            // NOLINT
    FixedText(const std::string& text) : FixedText(std::string_view(text)) {}  // NOLINT
    FixedText(const char* text) : FixedText(std::string_view(text)) {}         // NOLINT
    FixedText& operator=(std::string_view text) {
        Set(text);
        return *this;
    }
    FixedText& operator=(const std::string& text) { return *this = std::string_view(text); }
    FixedText& operator=(const char* text) { return *this = std::string_view(text); }

    std::string_view view() const { return {text_, size_}; }
    operator std::string_view() const { return view(); }  // NOLINT
    std::string str() const { return std::string(view()); }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // Cuts the text to its first n bytes.
    void resize(size_t n) {
        if (n < size_) size_ = static_cast<uint8_t>(n);
    }

    friend bool operator==(const FixedText& a, const FixedText& b) { return a.view() == b.view(); }
    friend bool operator==(const FixedText& a, std::string_view b) { return a.view() == b; }
    friend bool operator==(const FixedText& a, const char* b) { return a.view() == b; }
    friend bool operator==(const FixedText& a, const std::string& b) { return a.view() == b; }
    friend std::ostream& operator<<(std::ostream& out, const FixedText& text) {
        return out << text.view();
    }

  private:
    void Set(std::string_view text) {
        // The text may be part of this one: memmove.
        const size_t n = text.size() < Width ? text.size() : Width;
        if (n > 0) std::memmove(text_, text.data(), n);
        size_ = static_cast<uint8_t>(n);
    }
    char text_[Width] = {};
    uint8_t size_ = 0;
};

}  // namespace tarnvale
