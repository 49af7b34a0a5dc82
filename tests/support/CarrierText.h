#pragma once

#include <map>
#include <string>
#include <vector>

// Carrier file texts for the tests, built field by field.
namespace tarnvale::test {

// 1-based field number to text; missing fields are empty.
using FieldMap = std::map<int, std::string>;

std::string JoinFields(const FieldMap& fields, int count, char delimiter = ',');

// A Billing Center charge line of 31 fields: an "O" shipment of one charge.
std::string BillingCenterLine(const std::string& track, const std::string& charge,
                              const std::string& pickup = "03/01/2010",
                              const std::string& weight = "1", char delimiter = ',');
// A Billing Center line of the given type code with its credit and charge ("A" adjustments
// take their amount from the credit).
std::string BillingCenterAmounts(const std::string& track, const std::string& credit,
                                 const std::string& charge, const std::string& type = "O");
// The three heading lines and the given lines, each ended by CRLF.
std::string BillingCenterFile(const std::vector<std::string>& lines);

// A Billing Analysis Tool "SHP" line of 90 fields.
std::string AnalysisToolLine(const std::string& track, const std::string& charge,
                             const std::string& pickup = "2010-03-01");

// A Mail Innovations shipment line and a file of five heading lines before the given ones.
std::string MailInnovationsLine(const std::string& track, const std::string& charge);
std::string MailInnovationsFile(const std::vector<std::string>& lines);

// Charge lines with every amount given, as the runs' tests build them: a Billing Center line
// of 31 fields, a Billing Analysis Tool line of 90, a Mail Innovations line.
std::string BcLine(const std::string& track, const std::string& weight, const std::string& credit,
                   const std::string& charge, const std::string& type = "O",
                   const std::string& pickup = "03/01/2010",
                   const std::string& account = "0000X1234A");
std::string AtLine(const std::string& track, const std::string& type, const std::string& credit,
                   const std::string& charge, const std::string& weight = "0",
                   const std::string& pickup = "2010-03-01");
std::string MiLine(const std::string& track, const std::string& weight, const std::string& unit,
                   const std::string& charge, const std::string& quote, const std::string& credit,
                   const std::string& pickup = "03/01/2010");

}  // namespace tarnvale::test
