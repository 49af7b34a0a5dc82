/*
 * Sends a store text to the server or the file inspection, according to whether it is a PostgreSQL
 * URI.
 */
#include "store/StoreFindings.h"

#include "store/StoreLocation.h"

namespace tarnvale {

StoreInspection InspectStore(const std::string& storeText) {
    return IsServerStoreUri(storeText) ? InspectServerStore(storeText)
                                       : InspectStoreFile(storeText);
}

}  // namespace tarnvale
