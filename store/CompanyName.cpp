/*
 * Rewrites the query's SQL as one lookup of the CompanyName parameter, opens it, and returns the
 * first column of the first row, or an empty text when no row matches.
 */
#include "store/CompanyName.h"

namespace tarnvale {

std::string ReadCompanyName(StoreQuery& query) {
    // Closing first drops the rows of whatever statement the query held before ClearSql replaces
    // its text.
    query.Close();
    query.ClearSql();
    query.AddLine({"SELECT "});
    query.AddLine({"SystemParametersBackEnd.ParameterText "});
    query.AddLine({"FROM SystemParametersBackEnd "});
    query.AddLine(
        {"WHERE (SystemParametersBackEnd.ParameterName = ", SqlParam::Text("CompanyName"), ") "});
    try {
        query.Open();
        std::string name = query.IsEmpty() ? std::string() : query.FieldText(0);
        query.Close();
        return name;
    } catch (...) {
        query.Close();
        throw;
    }
}

}  // namespace tarnvale
