#pragma once

#include <string_view>

namespace tarnvale {

// Whether a store text names a PostgreSQL database (a "postgresql://" or "postgres://" URI,
// scheme in any letter case) rather than an SQLite file.
[[nodiscard]] inline bool IsServerStoreUri(std::string_view store) {
    auto startsWith = [store](std::string_view prefix) {
        if (store.size() < prefix.size()) return false;
        for (size_t i = 0; i < prefix.size(); ++i) {
            char c = store[i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
            if (c != prefix[i]) return false;
        }
        return true;
    };
    return startsWith("postgresql://") || startsWith("postgres://");
}

// Whether a store text names a file: only a file store is looked for on disk and compared with
// a run's outputs. Else the text is a URI, read by the engine it names.
[[nodiscard]] inline bool NamesStoreFile(std::string_view store) {
    return !IsServerStoreUri(store);
}

}  // namespace tarnvale
