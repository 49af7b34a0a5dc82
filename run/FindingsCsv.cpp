/*
 * Writes findings to a CSV file at path under a fixed six-column header, one line per finding in
 * the given order.
 */
#include "run/FindingsCsv.h"

#include "run/CsvWriter.h"

namespace tarnvale {

void WriteFindingsCsv(const std::vector<Finding>& findings, const std::string& path) {
    CsvWriter csv(path);
    for (const char* column : {"Kind", "Group", "TrackNbr", "OrderNbr", "AtStake", "Evidence"})
        csv.Field(column);
    csv.EndRow();
    for (const Finding& finding : findings) {
        csv.Field(FindingKindName(finding.kind));
        csv.Field(finding.group);
        // Only trackNbr goes through Text for cp1252 conversion; group and evidence are taken as
        // UTF-8 already.
        csv.Text(finding.trackNbr);
        if (finding.orderNbr) {
            csv.Int(*finding.orderNbr);
        } else {
            csv.Field("");
        }
        csv.Money(finding.atStake);
        csv.Field(finding.evidence);
        csv.EndRow();
    }
    csv.Finish();
}

}  // namespace tarnvale
