#include "reconcile/ChargeFacts.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <tuple>

#include "import/Text.h"
#include "reconcile/LineValues.h"

namespace tarnvale {

namespace {

// The row loop's own choice of charge lines: the type codes it hands to a consolidation.
bool IsChargeLine(FileKind kind, std::string_view type) {
    return RoleOf(kind, type) != LineRole::None;
}

bool IsAdjustment(FileKind kind, std::string_view type) {
    return RoleOf(kind, type) == LineRole::Adjustment;
}

// Spreads a 64-bit value's bits over all of it (the finalizer of MurmurHash3).
uint64_t Mixed(uint64_t value) {
    value ^= value >> 33;
    value *= 0xff51afd7ed558ccdull;
    value ^= value >> 33;
    value *= 0xc4ceb9fe1a85ec53ull;
    return value ^ (value >> 33);
}

// A hash of a text taken eight bytes at a time: a charge line's texts are short, and a
// general string hash costs several times more per line.
uint64_t WordHash(std::string_view text) {
    uint64_t hash = Mixed(text.size() + 0x9e3779b97f4a7c15ull);
    size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        hash = Mixed(hash ^ word);
    }
    if (i < text.size()) {
        uint64_t word = 0;
        std::memcpy(&word, text.data() + i, text.size() - i);
        hash = Mixed(hash ^ word);
    }
    return hash;
}

// A charge line's amount, read as the row loop read it. A file's amount texts repeat a great
// deal ($1.88 on many a fuel surcharge), so a small cache by text spares most of reading them
// again, in memory that does not grow with the file. The texts are copied: the rows they come
// from are let go while the cache is in use.
class LineAmounts {
  public:
    explicit LineAmounts(const ConversionContext& context) : context_(context), slots_(kSlots) {}

    std::optional<Currency> Of(const RawRow& row) {
        const bool fromCredit =
            context_.kind == FileKind::BillingCenter && row[RawColumn::Type] == "A";
        const std::string_view text = row[fromCredit ? RawColumn::Credit : RawColumn::Charge];
        Slot& slot = slots_[WordHash(text) & (kSlots - 1)];
        if (slot.filled && slot.Text() == text) return slot.amount;
        Currency amount;
        try {
            amount = ParseMoney(text, context_);
        } catch (const std::exception&) {
            return std::nullopt;  // the row loop stopped at such a line; it is not counted
        }
        if (text.size() <= sizeof slot.text) {
            std::memcpy(slot.text, text.data(), text.size());
            slot.size = static_cast<uint8_t>(text.size());
            slot.amount = amount;
            slot.filled = true;
        }
        return amount;
    }

  private:
    static constexpr size_t kSlots = 16384;  // twice and more the distinct amounts of a large file
    struct Slot {
        char text[15];  // the widest amount column
        uint8_t size = 0;
        Currency amount;
        bool filled = false;
        std::string_view Text() const { return {text, size}; }
    };
    const ConversionContext& context_;
    std::vector<Slot> slots_;
};

// A charge line's (tracking number without letter case, charge name, amount) as one hash.
// The hash of a tracking number without its letter case: equal under FoldCase, equal here.
class FoldedHash {
  public:
    FoldedHash() {
        for (int c = 0; c < 256; ++c)
            fold_[c] = FoldCase(static_cast<char>(c));
    }
    uint64_t operator()(std::string_view text) const {
        char folded[64];
        if (text.size() > sizeof folded) return WordHash(FoldedCase(text));
        for (size_t i = 0; i < text.size(); ++i)
            folded[i] = fold_[static_cast<unsigned char>(text[i])];
        return WordHash(std::string_view(folded, text.size()));
    }

  private:
    char fold_[256];
};

// A charge line's (tracking number without letter case, charge name, amount) as one hash.
uint64_t ChargeKeyHash(uint64_t trackHash, uint64_t nameHash, int64_t units) {
    return Mixed(Mixed(trackHash ^ Mixed(nameHash)) ^ static_cast<uint64_t>(units));
}

// The charge descriptions seen so far by their text, in a table that a file's few dozen names
// keep small; probed with the name's hash, which the line's key reuses.
class NameIndex {
  public:
    NameIndex() : slots_(64) {}
    // The place of the name given, or `next` for a name not seen before.
    size_t Find(std::string_view name, uint64_t hash, size_t next) {
        if ((used_ + 1) * 2 > slots_.size()) Grow();
        for (size_t at = hash & (slots_.size() - 1);; at = (at + 1) & (slots_.size() - 1)) {
            Slot& slot = slots_[at];
            if (!slot.used) {
                slot = {hash, std::string(name), next, true};
                ++used_;
                return next;
            }
            if (slot.hash == hash && slot.name == name) return slot.place;
        }
    }

  private:
    struct Slot {
        uint64_t hash = 0;
        std::string name;  // copied: the rows are let go while the index is in use
        size_t place = 0;
        bool used = false;
    };
    void Grow() {
        std::vector<Slot> old(slots_.size() * 2);
        old.swap(slots_);
        for (Slot& slot : old) {
            if (!slot.used) continue;
            size_t at = slot.hash & (slots_.size() - 1);
            while (slots_[at].used)
                at = (at + 1) & (slots_.size() - 1);
            slots_[at] = std::move(slot);
        }
    }
    std::vector<Slot> slots_;
    size_t used_ = 0;
};

// Keeps the keys whose hash may occur more than once: in two linear passes over two bitmaps, far
// cheaper than sorting a million keys when few repeat. A key kept may still be alone (two
// hashes can share a bit); the caller compares what is kept.
void KeepPossibleRepeats(std::vector<std::pair<uint64_t, uint32_t>>& keys) {
    size_t bits = 64;
    while (bits < keys.size() * 8)
        bits <<= 1;
    std::vector<uint64_t> seen(bits / 64), twice(bits / 64);
    const uint64_t slots = bits - 1;
    for (const auto& key : keys) {
        const uint64_t slot = key.first & slots;
        const uint64_t bit = uint64_t{1} << (slot & 63);
        uint64_t& word = seen[slot >> 6];
        if (word & bit) twice[slot >> 6] |= bit;
        word |= bit;
    }
    keys.erase(std::remove_if(keys.begin(), keys.end(),
                              [&](const auto& key) {
                                  const uint64_t slot = key.first & slots;
                                  return (twice[slot >> 6] & (uint64_t{1} << (slot & 63))) == 0;
                              }),
               keys.end());
}

}  // namespace

struct ChargeFactsGatherer::State {
    State(const RawChargeTable& file, const ConversionContext& context)
        : file(file), context(context), lineAmounts(context) {}
    const RawChargeTable& file;
    const ConversionContext& context;
    FileChargeFacts facts;
    LineAmounts lineAmounts;
    NameIndex names;
    FoldedHash trackHash;
    bool prepared = false;
    size_t added = 0;  // rows 0 to added - 1 are in the facts
    // The charge lines whose (tracking number, charge name, amount) hash may occur more than
    // once in the whole file, with their texts: equal hashes are compared in full at the end,
    // after the rows themselves are gone.
    struct Candidate {
        uint64_t key;
        uint32_t row;
        int64_t amount;
        std::string trackNbr, chargeName;  // Windows-1252, as the line has them
    };
    std::vector<Candidate> candidates;
};

ChargeFactsGatherer::ChargeFactsGatherer(const RawChargeTable& file,
                                         const ConversionContext& context)
    : state_(std::make_unique<State>(file, context)) {}

ChargeFactsGatherer::~ChargeFactsGatherer() = default;

void ChargeFactsGatherer::Prepare() {
    State& s = *state_;
    if (s.prepared) return;
    // Each charge line as a hash of (tracking number, charge name, amount) and its row, over the
    // whole file: a repeat may lie anywhere in it.
    std::vector<std::pair<uint64_t, uint32_t>> keys;
    keys.reserve(s.file.Count());
    for (size_t i = 0; i < s.file.Count(); ++i) {
        const RawRow row = s.file.Row(i);
        if (!IsChargeLine(s.context.kind, row[RawColumn::Type])) continue;
        const std::optional<Currency> amount = s.lineAmounts.Of(row);
        if (!amount || amount->IsZero() || row[RawColumn::TrackNbr].empty()) continue;
        keys.emplace_back(
            ChargeKeyHash(s.trackHash(row[RawColumn::TrackNbr]),
                          WordHash(row[RawColumn::ChargeName]), amount->TenThousandths()),
            static_cast<uint32_t>(i));
    }
    KeepPossibleRepeats(keys);
    s.candidates.reserve(keys.size());
    for (const auto& [key, i] : keys) {
        const RawRow row = s.file.Row(i);
        s.candidates.push_back({key, i, s.lineAmounts.Of(row)->TenThousandths(),
                                std::string(row[RawColumn::TrackNbr]),
                                std::string(row[RawColumn::ChargeName])});
    }
    s.prepared = true;
}

void ChargeFactsGatherer::Add(const RawRow& row, size_t index) {
    State& s = *state_;
    if (!s.prepared) Prepare();
    s.added = index + 1;
    FileChargeFacts& facts = s.facts;
    const std::string_view type = row[RawColumn::Type];
    if (!IsChargeLine(s.context.kind, type)) return;
    const std::optional<Currency> amount = s.lineAmounts.Of(row);
    if (!amount) return;
    facts.fileTotal = facts.fileTotal + *amount;
    const std::string_view chargeName = row[RawColumn::ChargeName];
    const uint64_t nameHash = WordHash(chargeName);
    const size_t place = s.names.Find(chargeName, nameHash, facts.byName.size());
    if (place == facts.byName.size())
        facts.byName.push_back({std::string(chargeName), 0, Currency()});
    facts.byName[place].lines += 1;
    facts.byName[place].total = facts.byName[place].total + *amount;

    if (IsAdjustment(s.context.kind, type)) {
        std::string_view reason = chargeName;
        if (reason.empty()) reason = row[RawColumn::ChargeCode];
        facts.adjustments.push_back({std::string(row[RawColumn::TrackNbr]), std::string(type),
                                     std::string(reason), *amount});
    }
}

FileChargeFacts ChargeFactsGatherer::Finish() {
    State& s = *state_;
    // Only the lines added count: a loop that stopped early took no more.
    std::vector<State::Candidate>& keys = s.candidates;
    keys.erase(std::remove_if(keys.begin(), keys.end(),
                              [&](const State::Candidate& c) { return c.row >= s.added; }),
               keys.end());
    std::sort(keys.begin(), keys.end(), [](const State::Candidate& a, const State::Candidate& b) {
        return a.key != b.key ? a.key < b.key : a.row < b.row;
    });
    // Repeated charges, then put in the order of their first line.
    std::vector<std::pair<uint32_t, FileChargeFacts::RepeatedCharge>> repeats;
    for (size_t begin = 0; begin < keys.size();) {
        size_t end = begin + 1;
        while (end < keys.size() && keys[end].key == keys[begin].key)
            ++end;
        if (end - begin > 1) {
            // By the full key: the first line's row and its place among the candidates, and
            // how many lines share it.
            std::map<std::tuple<std::string, std::string, int64_t>, std::pair<size_t, int64_t>>
                same;
            for (size_t k = begin; k < end; ++k) {
                const State::Candidate& c = keys[k];
                auto [entry, fresh] =
                    same.try_emplace({FoldedCase(c.trackNbr), c.chargeName, c.amount},
                                     std::pair<size_t, int64_t>{k, 0});
                if (!fresh && c.row < keys[entry->second.first].row) entry->second.first = k;
                entry->second.second += 1;
            }
            for (const auto& [key, entry] : same) {
                if (entry.second < 2) continue;
                const State::Candidate& first = keys[entry.first];
                repeats.push_back({first.row,
                                   {first.trackNbr, std::get<1>(key),
                                    Currency::FromTenThousandths(std::get<2>(key)), entry.second}});
            }
        }
        begin = end;
    }
    std::sort(repeats.begin(), repeats.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    FileChargeFacts facts = std::move(s.facts);
    for (auto& [row, repeat] : repeats)
        facts.repeats.push_back(std::move(repeat));
    return facts;
}

struct ChargeFactsFollower::Shared {
    Shared(const RawChargeTable& file, const ConversionContext& context)
        : file(file), gatherer(file, context) {}
    const RawChargeTable& file;
    ChargeFactsGatherer gatherer;
    std::mutex mutex;
    std::condition_variable told;
    size_t rows = 0;               // consolidated so far, as told
    std::atomic<size_t> taken{0};  // rows the thread will never read again
    std::condition_variable took;  // taken grew, or the thread ended
    bool ended = false;
    bool finished = false;  // rows is the whole count
    bool stopped = false;   // the facts are not wanted
    std::exception_ptr error;
    FileChargeFacts facts;
    std::thread thread;
};

ChargeFactsFollower::ChargeFactsFollower(const RawChargeTable& file,
                                         const ConversionContext& context)
    : shared_(std::make_unique<Shared>(file, context)) {
    try {
        shared_->thread = std::thread([this] { Follow(); });
    } catch (const std::system_error&) {
        // No thread to be had: Finish gathers on the caller's own.
    }
}

ChargeFactsFollower::~ChargeFactsFollower() {
    if (!shared_->thread.joinable()) return;
    {
        const std::lock_guard lock(shared_->mutex);
        shared_->stopped = true;
    }
    shared_->told.notify_one();
    shared_->thread.join();
}

void ChargeFactsFollower::Tell(size_t rows) {
    told_ = rows;
    if (!shared_->thread.joinable()) return;
    {
        const std::lock_guard lock(shared_->mutex);
        shared_->rows = rows;
    }
    shared_->told.notify_one();
}

void ChargeFactsFollower::Follow() {
    Shared& s = *shared_;
    try {
        // Before the loop lets any row go, the whole file is read once for possible repeats.
        s.gatherer.Prepare();
        size_t done = 0;
        for (;;) {
            size_t rows;
            bool finished;
            {
                std::unique_lock lock(s.mutex);
                s.told.wait(lock, [&] { return s.stopped || s.finished || s.rows > done; });
                if (s.stopped) return;
                rows = s.rows;
                finished = s.finished;
            }
            for (; done < rows; ++done)
                s.gatherer.Add(s.file.Row(done), done);
            {
                const std::lock_guard lock(s.mutex);
                s.taken.store(done, std::memory_order_release);
            }
            s.took.notify_one();
            if (finished) break;
        }
        s.facts = s.gatherer.Finish();
    } catch (...) {
        s.error = std::current_exception();
    }
    {
        const std::lock_guard lock(s.mutex);
        s.ended = true;
    }
    s.took.notify_one();
}

void ChargeFactsFollower::WaitTaken(size_t rows) {
    Shared& s = *shared_;
    if (!s.thread.joinable()) return;
    std::unique_lock lock(s.mutex);
    s.took.wait(lock, [&] { return s.ended || s.taken.load() >= std::min(rows, told_); });
}

size_t ChargeFactsFollower::Taken() const {
    return shared_->taken.load(std::memory_order_acquire);
}

FileChargeFacts ChargeFactsFollower::Finish(size_t rows) {
    Shared& s = *shared_;
    if (!s.thread.joinable()) {
        for (size_t i = 0; i < rows; ++i)
            s.gatherer.Add(s.file.Row(i), i);
        return s.gatherer.Finish();
    }
    {
        const std::lock_guard lock(s.mutex);
        s.rows = rows;
        s.finished = true;
    }
    s.told.notify_one();
    s.thread.join();
    if (s.error) std::rethrow_exception(s.error);
    return std::move(s.facts);
}

}  // namespace tarnvale
