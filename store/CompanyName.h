#pragma once

#include <string>

#include "store/StoreQuery.h"

namespace tarnvale {

// The shop's name from SystemParametersBackEnd ("CompanyName"); empty when the store has none.
// Leaves the query closed, also when it fails.
std::string ReadCompanyName(StoreQuery& query);

}  // namespace tarnvale
