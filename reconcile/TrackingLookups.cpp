#include "reconcile/TrackingLookups.h"

#include "import/Conversions.h"
#include "import/Errors.h"
#include "import/Text.h"

namespace tarnvale {

namespace {

// Closes the query on every way out.
struct QueryCloser {
    StoreQuery& query;
    ~QueryCloser() { query.Close(); }
};

// The store compares TrackingID ignoring ASCII letter case only, so the memo does the same.
void AppendAsciiFolded(std::string& out, std::string_view text) {
    for (char c : text) out.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c);
}

}  // namespace

const std::string& TrackingLookups::MemoKey(std::string_view trackNbr, int64_t number) {
    memoKey_.clear();
    // All-blank texts are all the same Null to the store.
    if (!TrimControl(trackNbr).empty()) AppendAsciiFolded(memoKey_, trackNbr);
    memoKey_.push_back('\0');
    memoKey_.append(reinterpret_cast<const char*>(&number), sizeof number);
    return memoKey_;
}

void TrackingLookups::SetMemo(bool enabled) {
    memo_ = enabled;
    keyMemo_.clear();
    costMemo_.clear();
}

int32_t TrackingLookups::FindTrackingKey(std::string_view trackNbr, CivilDate refDate) {
    if (memo_) {
        if (auto found = keyMemo_.find(std::string_view(MemoKey(trackNbr, refDate.Days())));
            found != keyMemo_.end()) {
            return found->second;
        }
    }
    const CivilDate lower = refDate.AddDays(-kWindowDays);
    const CivilDate upper = refDate.AddDays(kWindowDays);
    query_.Close();
    QueryCloser closer{query_};
    query_.ClearSql();
    query_.AddLine({"SELECT "});
    query_.AddLine({"Tracking.NumericKey "});
    query_.AddLine({"FROM Tracking "});
    query_.AddLine({"WHERE (Tracking.TrackingID = ", SqlParam::Text(trackNbr), ") "});
    query_.AddLine({"AND (Tracking.DateAdded BETWEEN ", SqlParam::WindowStart(lower), " AND ",
                    SqlParam::WindowEnd(upper), ") "});
    query_.Open();
    ++storeQueries_;
    const int32_t key = query_.IsEmpty() ? kNotFound : static_cast<int32_t>(query_.FieldInt(0));
    if (memo_) keyMemo_.emplace(MemoKey(trackNbr, refDate.Days()), key);
    return key;
}

Currency TrackingLookups::GetTrackingCost(int32_t orderKey, std::string_view trackNbr) {
    if (memo_) {
        if (auto found = costMemo_.find(std::string_view(MemoKey(trackNbr, orderKey)));
            found != costMemo_.end()) {
            return found->second;
        }
    }
    query_.Close();
    QueryCloser closer{query_};
    query_.ClearSql();
    query_.AddLine({"SELECT "});
    query_.AddLine({"Tracking.Cost "});
    query_.AddLine({"FROM Tracking "});
    query_.AddLine({"WHERE (Tracking.NumericKey = ", SqlParam::Int(orderKey), ") "});
    query_.AddLine({"AND (Tracking.TrackingID = ", SqlParam::Text(trackNbr), ") "});
    query_.Open();
    ++storeQueries_;
    Currency cost;
    if (!query_.IsEmpty()) {
        const std::string& text = query_.FieldText(0);
        if (!text.empty()) {
            // The store writes numbers with "." whatever the user's locale.
            static const ConversionContext storeNumbers{FileKind::AnalysisTool, {}, {}};
            cost = ParseMoney(text, storeNumbers);
        }
    }
    if (memo_) costMemo_.emplace(MemoKey(trackNbr, orderKey), cost);
    return cost;
}

}  // namespace tarnvale
