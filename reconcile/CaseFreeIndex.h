#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "import/Text.h"

namespace tarnvale {

// Hash of a text ignoring letter case, as the result-table lookups compare.
inline uint32_t CaseFreeHash(std::string_view text, uint32_t seed = 2166136261u) {
    uint32_t hash = seed;
    for (char c : text)
        hash = (hash ^ static_cast<unsigned char>(FoldCase(c))) * 16777619u;
    return hash;
}

// An open-addressing index from a key's hash to the newest row id holding that key; the table
// keeps older rows of the same key in a chain. The index stores no key texts: the caller's
// predicate compares with the row itself, so a million rows cost two small arrays.
class CaseFreeIndex {
  public:
    static constexpr uint32_t kNone = UINT32_MAX;

    void Clear() {
        slots_.clear();
        used_ = 0;
    }

    // The head row id of the key, or kNone.
    template <class Matches>
    uint32_t Find(uint32_t hash, Matches matches) const {
        if (slots_.empty()) return kNone;
        const size_t mask = slots_.size() - 1;
        for (size_t i = hash & mask;; i = (i + 1) & mask) {
            const Slot& slot = slots_[i];
            if (slot.id == kNone) return kNone;
            if (slot.hash == hash && matches(slot.id)) return slot.id;
        }
    }

    // Makes id the head of its key and returns the previous head (kNone for a new key).
    template <class Matches>
    uint32_t Insert(uint32_t hash, uint32_t id, Matches matches) {
        // Up to three quarters full: the slots are small and a probe mostly stays in one cache
        // line, so a million rows need half the slots that a half-full table would.
        if ((used_ + 1) * 4 > slots_.size() * 3) Grow();
        const size_t mask = slots_.size() - 1;
        for (size_t i = hash & mask;; i = (i + 1) & mask) {
            Slot& slot = slots_[i];
            if (slot.id == kNone) {
                slot = {hash, id};
                ++used_;
                return kNone;
            }
            if (slot.hash == hash && matches(slot.id)) {
                const uint32_t previous = slot.id;
                slot.id = id;
                return previous;
            }
        }
    }

  private:
    struct Slot {
        uint32_t hash = 0;
        uint32_t id = kNone;
    };
    void Grow() {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(old.empty() ? 64 : old.size() * 2, Slot{});
        const size_t mask = slots_.size() - 1;
        for (const Slot& slot : old) {
            if (slot.id == kNone) continue;
            size_t i = slot.hash & mask;
            while (slots_[i].id != kNone)
                i = (i + 1) & mask;
            slots_[i] = slot;
        }
    }
    std::vector<Slot> slots_;
    size_t used_ = 0;
};

}  // namespace tarnvale
