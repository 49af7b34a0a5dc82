/*
 * Builds carrier invoice text for the tests. Each line's fields go into a FieldMap keyed by
 * 1-based field number, and JoinFields writes exactly count fields, leaving empty any number not
 * in the map. The Billing Center and Billing Analysis Tool builders share base fields from the
 * anonymous helpers; BcLine and AtLine add address fields, and the shorter builders leave them
 * empty. Mail Innovations lines are written directly as comma text by MiLine. The file builders
 * put fixed heading lines first, ending lines with CRLF for Billing Center and LF for Mail
 * Innovations.
 */
#include "tests/support/CarrierText.h"

namespace tarnvale::test {

// Only keys 1 to count are read, so other keys are dropped. Example: {1:"A", 3:"C"} with count 3
// gives "A,,C", and count 0 gives "".
std::string JoinFields(const FieldMap& fields, int count, char delimiter) {
    std::string line;
    for (int i = 1; i <= count; ++i) {
        // The delimiter goes before every field but the first, so count fields always give count-1
        // delimiters, even when every field is empty.
        if (i > 1) line += delimiter;
        auto found = fields.find(i);
        if (found != fields.end()) line += found->second;
    }
    return line;
}

namespace {

// A Billing Center line's fields but the address.
FieldMap BillingCenterFields(const std::string& track, const std::string& weight,
                             const std::string& credit, const std::string& charge,
                             const std::string& type, const std::string& pickup,
                             const std::string& account) {
    return {{1, account},   {2, "0000K98765"}, {3, "03/06/2010"},
            {5, track},     {10, weight},      {11, "002"},
            {12, "Ground"}, {13, pickup},      {20, "Sample Receiver"},
            {28, charge},   {29, credit},      {30, type}};
}

// A Billing Analysis Tool line's fields but the address.
FieldMap AnalysisToolFields(const std::string& track, const std::string& type,
                            const std::string& credit, const std::string& charge,
                            const std::string& weight, const std::string& pickup) {
    return {{2, "0000X1234A"}, {5, "2010-03-06"}, {6, "0000K98765"}, {12, pickup},
            {21, track},       {27, weight},      {34, "005"},       {35, type},
            {45, "FRT"},       {46, "Ground"},    {52, credit},      {53, charge}};
}

}  // namespace

std::string BillingCenterLine(const std::string& track, const std::string& charge,
                              const std::string& pickup, const std::string& weight,
                              char delimiter) {
    // Credit is "0", the type is "O" and the account is fixed; only the delimiter is passed
    // through, so a test can build the same line with another separator.
    return JoinFields(BillingCenterFields(track, weight, "0", charge, "O", pickup, "0000X1234A"),
                      31, delimiter);
}

std::string BillingCenterAmounts(const std::string& track, const std::string& credit,
                                 const std::string& charge, const std::string& type) {
    // BillingCenterFields is not used here, so fields 2, 3, 11, 12 and 20 stay empty. Only the
    // account, track, weight "1", pickup date and the three amounts are set.
    return JoinFields({{1, "0000X1234A"},
                       {5, track},
                       {10, "1"},
                       {13, "03/01/2010"},
                       {28, charge},
                       {29, credit},
                       {30, type}},
                      31);
}

std::string BillingCenterFile(const std::vector<std::string>& lines) {
    // Three heading lines come before the data lines.
    std::string text = "UPS - Download Invoice Data\r\nHeading\r\nHeading\r\n";
    for (const auto& line : lines)
        text += line + "\r\n";
    return text;
}

std::string AnalysisToolLine(const std::string& track, const std::string& charge,
                             const std::string& pickup) {
    // The type is "SHP", the credit "0" and the weight "1".
    return JoinFields(AnalysisToolFields(track, "SHP", "0", charge, "1", pickup), 90);
}

std::string MailInnovationsLine(const std::string& track, const std::string& charge) {
    // The weight is 0.50 Lb, the quote and credit are "0", and the pickup takes MiLine's default.
    return MiLine(track, "0.50", "Lb", charge, "0", "0");
}

std::string MailInnovationsFile(const std::vector<std::string>& lines) {
    // Five heading lines come before the data lines.
    std::string text = "UPS Mail Innovations Processing Report\nh\nh\nh\nh\n";
    for (const auto& line : lines)
        text += line + "\n";
    return text;
}

std::string BcLine(const std::string& track, const std::string& weight, const std::string& credit,
                   const std::string& charge, const std::string& type, const std::string& pickup,
                   const std::string& account) {
    FieldMap fields = BillingCenterFields(track, weight, credit, charge, type, pickup, account);
    // None of keys 22 to 25 is set by BillingCenterFields, so std::map::insert adds all four.
    fields.insert({{22, "1 Main St"}, {23, "Anytown"}, {24, "OH"}, {25, "12345"}});
    return JoinFields(fields, 31);
}

std::string AtLine(const std::string& track, const std::string& type, const std::string& credit,
                   const std::string& charge, const std::string& weight,
                   const std::string& pickup) {
    FieldMap fields = AnalysisToolFields(track, type, credit, charge, weight, pickup);
    fields.insert(
        {{76, "Sample Receiver"}, {77, "1 Main St"}, {79, "Anytown"}, {80, "OH"}, {81, "12345"}});
    return JoinFields(fields, 90);
}

std::string MiLine(const std::string& track, const std::string& weight, const std::string& unit,
                   const std::string& charge, const std::string& quote, const std::string& credit,
                   const std::string& pickup) {
    // The fields are joined with bare commas, so a value that contains a comma shifts every later
    // field. Traced out: the track is field 4, the weight field 9, the unit 10, the charge 14, the
    // quote 15 and the credit 16, which is 16 fields in all.
    return pickup + ",03/06/2010,A," + track + ",,,,," + weight + "," + unit + ",12345,,," +
           charge + "," + quote + "," + credit;
}

}  // namespace tarnvale::test
