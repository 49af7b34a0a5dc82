#pragma once

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>

namespace tarnvale {

// A text of a result row (at most a few hundred Windows-1252 bytes) in 16 bytes: up to 15
// bytes stay inline, longer ones go to the heap. A million result rows carry a dozen texts
// each, mostly short ones, so this halves what std::string would take.
class ShortText {
  public:
    ShortText() { inline_[kInline] = 0; }
    ShortText(std::string_view text) { Set(text); }  // NOLINT: used like a string
    ShortText(const std::string& text) : ShortText(std::string_view(text)) {}  // NOLINT
    ShortText(const char* text) : ShortText(std::string_view(text)) {}         // NOLINT
    ShortText(const ShortText& other) { Set(other.view()); }
    ShortText(ShortText&& other) noexcept {
        std::memcpy(raw_, other.raw_, sizeof raw_);
        other.inline_[kInline] = 0;
    }
    ShortText& operator=(const ShortText& other) {
        if (this != &other) Assign(other.view());
        return *this;
    }
    ShortText& operator=(ShortText&& other) noexcept {
        if (this != &other) {
            Free();
            std::memcpy(raw_, other.raw_, sizeof raw_);
            other.inline_[kInline] = 0;
        }
        return *this;
    }
    ShortText& operator=(std::string_view text) {
        Assign(text);
        return *this;
    }
    ShortText& operator=(const std::string& text) { return *this = std::string_view(text); }
    ShortText& operator=(const char* text) { return *this = std::string_view(text); }
    ~ShortText() { Free(); }

    std::string_view view() const {
        return IsHeap() ? std::string_view(heap_.data, heap_.size)
                        : std::string_view(inline_, static_cast<unsigned char>(inline_[kInline]));
    }
    operator std::string_view() const { return view(); }  // NOLINT
    std::string str() const { return std::string(view()); }
    size_t size() const { return view().size(); }
    bool empty() const { return size() == 0; }
    // Cuts the text to its first n bytes.
    void resize(size_t n) {
        if (n < size()) Assign(view().substr(0, n));
    }

    friend bool operator==(const ShortText& a, const ShortText& b) { return a.view() == b.view(); }
    friend bool operator==(const ShortText& a, std::string_view b) { return a.view() == b; }
    friend bool operator==(const ShortText& a, const char* b) { return a.view() == b; }
    friend bool operator==(const ShortText& a, const std::string& b) { return a.view() == b; }
    friend std::ostream& operator<<(std::ostream& out, const ShortText& text) {
        return out << text.view();
    }

  private:
    static constexpr size_t kInline = 15;
    static constexpr unsigned char kHeapMark = 0xFF;
    struct Heap {
        char* data;
        uint32_t size;
    };
    bool IsHeap() const { return static_cast<unsigned char>(inline_[kInline]) == kHeapMark; }
    void Set(std::string_view text) {
        if (text.size() <= kInline) {
            std::memcpy(inline_, text.data(), text.size());
            inline_[kInline] = static_cast<char>(text.size());
        } else {
            heap_.data = new char[text.size()];
            std::memcpy(heap_.data, text.data(), text.size());
            heap_.size = static_cast<uint32_t>(text.size());
            inline_[kInline] = static_cast<char>(kHeapMark);
        }
    }
    void Assign(std::string_view text) {
        // The text may be part of this one (resize): copy it out first when on the heap.
        if (IsHeap()) {
            std::string keep(text);
            Free();
            Set(keep);
        } else {
            char keep[kInline];
            const bool fits = text.size() <= kInline;
            if (fits) std::memcpy(keep, text.data(), text.size());
            Set(fits ? std::string_view(keep, text.size()) : text);
        }
    }
    void Free() {
        if (IsHeap()) delete[] heap_.data;
        inline_[kInline] = 0;
    }
    union {
        char inline_[kInline + 1];
        Heap heap_;
        unsigned char raw_[kInline + 1];  // the whole value, for moves
    };
};

static_assert(sizeof(ShortText) == 16);

}  // namespace tarnvale
