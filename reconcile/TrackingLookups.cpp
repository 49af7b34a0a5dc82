/*
 * Answers a run's questions about tracking numbers from rows that TrackingRows reads once per run.
 * BeginRun names every number of the charge file and has them read; each later lookup then walks
 * that number's span of rows. Keys come only from rows whose DateAdded is a readable date inside
 * the window around a reference date, while costs ignore dates. Until CostsMayChange, a cost is
 * parsed from the text as read; after it, from the store's current value by rowid. LookUpAhead and
 * SelectReadRows are const forms for another thread that return false when the answer needs the
 * run's thread or the store.
 */
#include "reconcile/TrackingLookups.h"

#include "import/Conversions.h"
#include "import/Errors.h"
#include "import/Text.h"

namespace tarnvale {

namespace {

// A row whose DateAdded could not be read never falls in the window, and both bounds are included.
bool InWindow(const TrackingRows::Row& row, StoreMoment start, StoreMoment end) {
    return row.dateRead && row.added >= start && row.added <= end;
}

bool HasKey(const TrackingRows::Row& row, int64_t key) {
    // Only a key held as a whole number can match; a key of any other kind never equals an order
    // key.
    return row.key.kind == StoreKey::Kind::Whole && row.key.value == key;
}

}  // namespace

void TrackingLookups::BeginRun(const RawChargeTable& mdsFile) {
    // Reset so that this run's costs are parsed from the rows as read until the closing stages
    // call CostsMayChange.
    costsMayChange_ = false;
    rows_.BeginRun();
    // Every number is named first, so the rows can choose between one pass and lookups.
    // The Mail Innovations steps look up the number trimmed, the others as it stands.
    // A shipment's lines mostly follow one another: a number just named is not named again
    // (each naming is a lookup in a table larger than the caches).
    std::string_view previous;
    for (size_t i = 0; i < mdsFile.Count(); ++i) {
        const std::string_view trackNbr = mdsFile.Row(i)[RawColumn::TrackNbr];
        // A number is skipped only when it equals the line just before it: A, A, B, A names A, B,
        // A.
        if (i > 0 && trackNbr == previous) continue;
        previous = trackNbr;
        rows_.Want(trackNbr);
        const std::string_view trimmed = TrimControl(trackNbr);
        // The trimmed form is named as well only when trimming removed something.
        if (trimmed.size() != trackNbr.size()) rows_.Want(trimmed);
    }
    // The spans that the later lookups walk come from this single read, so every Want must come
    // before it.
    rows_.ReadWanted();
}

void TrackingLookups::EndRun() {
    rows_.EndRun();
    costsMayChange_ = false;
}

int64_t TrackingLookups::FindTrackingKey(std::string_view trackNbr, CivilDate refDate) {
    return KeyIn(rows_.Of(trackNbr), trackNbr, refDate);
}

int64_t TrackingLookups::KeyIn(const TrackingRows::Span& span, std::string_view trackNbr,
                               CivilDate refDate) const {
    // For refDate day D, rows added from the start of D-30 up to exactly the start of D+30 count;
    // a row added later on day D+30 does not.
    const StoreMoment start = DayStart(refDate.AddDays(-kWindowDays));
    const StoreMoment end = DayStart(refDate.AddDays(kWindowDays));
    for (uint32_t i = span.begin; i < span.begin + span.count; ++i) {
        const TrackingRows::Row& row = rows_.At(i);
        if (!InWindow(row, start, end)) continue;
        // The first row inside the window decides. A whole key is returned, and any other key
        // throws rather than falling through to later rows.
        if (row.key.kind == StoreKey::Kind::Whole) return row.key.value;
        const std::string_view text = rows_.KeyText(row);
        throw ConversionError("The store's Tracking row with TrackingID " + Cp1252ToUtf8(trackNbr) +
                              ", added " + MomentText(row.added) +
                              (text.empty() ? ", has no NumericKey"
                                            : ", has the NumericKey '" + std::string(text) +
                                                  "', which is not an order number") +
                              ": the shipment cannot be given its order.");
    }
    // Also returned for an empty span.
    return kNotFound;
}

Currency TrackingLookups::CostFromText(std::string_view text, int64_t orderKey,
                                       std::string_view trackNbr) const {
    // An empty cost cell counts as zero, not as an error.
    if (text.empty()) return Currency();
    // The store writes numbers with "." whatever the user's locale.
    static const ConversionContext storeNumbers{FileKind::AnalysisTool, {}, {}};
    // Parsed with the AnalysisTool number conventions rather than the user's locale; the context
    // is built once and shared by every call.
    try {
        return ParseMoney(text, storeNumbers);
    } catch (const ConversionError&) {
        // The parser's own error is replaced by one that names the row's key, its tracking number
        // and the text.
        throw ConversionError("The store's Tracking row with NumericKey " +
                              std::to_string(orderKey) + " and TrackingID " +
                              Cp1252ToUtf8(trackNbr) + " holds the Cost '" + std::string(text) +
                              "', which is not an amount of money.");
    }
}

std::string TrackingLookups::CurrentCost(int64_t rowid) {
    return rows_.CurrentCost(rowid);
}

const TrackingRows::Row* TrackingLookups::RowWithKey(const TrackingRows::Span& span,
                                                     int64_t orderKey) const {
    // DateAdded is not checked here, unlike in KeyIn and RowsOf.
    for (uint32_t i = span.begin; i < span.begin + span.count; ++i) {
        if (HasKey(rows_.At(i), orderKey)) return &rows_.At(i);
    }
    return nullptr;
}

Currency TrackingLookups::CostAsRead(const TrackingRows::Span& span, int64_t orderKey,
                                     std::string_view trackNbr) const {
    const TrackingRows::Row* row = RowWithKey(span, orderKey);
    return row == nullptr ? Currency() : CostFromText(rows_.CostText(*row), orderKey, trackNbr);
}

Currency TrackingLookups::GetTrackingCost(int64_t orderKey, std::string_view trackNbr) {
    const TrackingRows::Span& span = rows_.Of(trackNbr);
    // The row is still found in the span as read; only where its cost comes from changes.
    if (!costsMayChange_) return CostAsRead(span, orderKey, trackNbr);
    // Once the closing stages write, an earlier adjustment may have changed this cost.
    const TrackingRows::Row* row = RowWithKey(span, orderKey);
    return row == nullptr ? Currency() : CostFromText(CurrentCost(row->rowid), orderKey, trackNbr);
}

bool TrackingLookups::LookUpAhead(std::string_view trackNbr, CivilDate refDate, std::string& key,
                                  LineLookup& lookup) const {
    // key is room for a text, and lookup.entry is kept for Asked. A null span means that this
    // thread cannot answer.
    const TrackingRows::Span* span = rows_.NamedSpan(trackNbr, key, lookup.entry);
    if (span == nullptr) return false;
    lookup.key = KeyIn(*span, trackNbr, refDate);
    // The cost is taken under the key just found, as GetTrackingCost would be after
    // FindTrackingKey.
    lookup.cost = CostAsRead(*span, lookup.key, trackNbr);
    return true;
}

void TrackingLookups::RowsOf(const TrackingRows::Span& span, int64_t orderKey, CivilDate date,
                             std::vector<int64_t>& rowids) const {
    // Cleared first, so a caller can reuse one vector across shipments.
    rowids.clear();
    const StoreMoment start = DayStart(date.AddDays(-kWindowDays));
    const StoreMoment end = DayStart(date.AddDays(kWindowDays));
    for (uint32_t i = span.begin; i < span.begin + span.count; ++i) {
        const TrackingRows::Row& row = rows_.At(i);
        // A row must carry the key and fall inside the window; rowids keep the order of the span.
        if (HasKey(row, orderKey) && InWindow(row, start, end)) rowids.push_back(row.rowid);
    }
}

void TrackingLookups::SelectRows(int64_t orderKey, std::string_view trackNbr, CivilDate date,
                                 std::vector<int64_t>& rowids) {
    const TrackingRows::Span span = rows_.Of(trackNbr);
    RowsOf(span, orderKey, date, rowids);
}

bool TrackingLookups::SelectReadRows(int64_t orderKey, std::string_view trackNbr, CivilDate date,
                                     std::vector<int64_t>& rowids, std::string& key) const {
    const TrackingRows::Span* span = rows_.ReadSpan(trackNbr, key);
    // No span was read for this number, so rowids is emptied to leave no ids from an earlier call.
    if (span == nullptr) {
        rowids.clear();
        return false;
    }
    RowsOf(*span, orderKey, date, rowids);
    return true;
}

std::string UnreadableDatesText(int64_t rows) {
    // The noun and the verb follow the count: 1 gives "1 Tracking row ... has", and any other
    // count takes the plural.
    return std::to_string(rows) + (rows == 1 ? " Tracking row" : " Tracking rows") +
           " of this file's tracking numbers " + (rows == 1 ? "has" : "have") +
           " a DateAdded that is not a date, and matched no shipment.";
}

}  // namespace tarnvale
