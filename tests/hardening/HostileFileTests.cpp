// Hostile and broken carrier files: each is processed correctly or refused with a clear message,
// never a crash, a hang or a changed store beyond what its good lines ask for.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>

#include "run/TApps.h"
#include "tests/support/CarrierText.h"
#include "tests/support/RecordingProgress.h"
#include "tests/support/TestStore.h"

namespace tarnvale {
namespace {

using test::BillingCenterFile;
using test::BillingCenterLine;

// The store every file runs against; rowids 1 to 5 in this order.
const std::vector<test::TrackingSeed> kStore = {
    {1, "1ZKNOWN", "2010-03-01", "1"}, {2, "1Z;DELETE FROM Tracking;--", "2010-03-01", "2"},
    {3, "1Z%", "2010-03-01", "3"},     {4, "1ZEND", "9999-12-31", "4"},
    {5, "1ZOTHER", "2010-03-01", "5"},
};
using Costs = std::vector<std::string>;  // Cost of rowids 1 to 5 after the run
// Every refused file and every file whose lines match no row must leave these costs, the seeded
// Cost of each row.
const Costs kUnchanged = {"1", "2", "3", "4", "5"};

// One carrier file and the outcome it must have; the test writes text under the name in file and
// compares each field with the Outcome of its run.
struct Case {
    const char* file;
    std::string text;
    const char* error;  // part of the refusal's text; nullptr when the file must be processed
    // Row counts of mdsUPS and mdsMiss after the run. They are checked even for refused files:
    // weight-huge expects 2 shipments while its costs stay kUnchanged, because the failure comes
    // after the rows were counted.
    size_t shipments;
    size_t missing;
    Costs costs;
};

// Builds a file that no layout should take: a fixed eight-byte header, then 20000 bytes that are
// never NUL, one NUL, then 1000 bytes of any value. Seed 7 makes the bytes the same on every run,
// so a failure repeats.
std::string Binary() {
    std::mt19937 random(7);
    std::string bytes = "\x89PNG\r\n\x1a\n";
    for (int i = 0; i < 20000; ++i)
        bytes.push_back(static_cast<char>(random() % 255 + 1));
    bytes.push_back('\0');
    for (int i = 0; i < 1000; ++i)
        bytes.push_back(static_cast<char>(random()));
    return bytes;
}

// Encodes ASCII text as UTF-16 little-endian: the two-byte byte order mark, then each character
// followed by a zero byte, so "A," becomes FF FE 41 00 2C 00.
std::string Utf16(const std::string& ascii) {
    std::string bytes = "\xFF\xFE";
    for (char c : ascii) {
        bytes.push_back(c);
        bytes.push_back('\0');
    }
    return bytes;
}

// A Billing Center file of one line charging amount to 1ZKNOWN (rowid 1), so only the first cost
// can change.
std::string OneAmount(const std::string& amount) {
    return BillingCenterFile({BillingCenterLine("1ZKNOWN", amount)});
}

std::vector<Case> Cases() {
    const std::string known = BillingCenterLine("1ZKNOWN", "7.25");
    // The NUL goes three characters into "Ground" of the 1Z% line. The expected outcome counts
    // only the known line, with 0 missing, so neither the 1Z% line nor the 1ZOTHER line after it
    // reaches the store.
    std::string cutByZero = BillingCenterLine("1Z%", "3.00");
    cutByZero.insert(cutByZero.find("Ground") + 3, 1, '\0');
    // Fields by column index, joined into 31 columns. Field 20 is 50 << 20 = 52,428,800 bytes of
    // 'x', yet the line must still be read and charged 7.25.
    test::FieldMap longLine = {{5, "1ZKNOWN"}, {13, "03/01/2010"}, {28, "7.25"}, {30, "O"}};
    longLine[20] = std::string(50 << 20, 'x');
    // 100000 trailing commas add 100000 empty fields after a valid line.
    std::string manyFields = known + std::string(100000, ',');
    // Each added field is quoted and holds a comma, so a reader must honour the quotes 50000 times
    // and still find the tracking number and charge.
    std::string manyQuoted = test::MailInnovationsLine("1ZKNOWN", "7.25");
    for (int i = 0; i < 50000; ++i)
        manyQuoted += ",\"a,b\"";
    // 2 + 9998 = 10000 characters. It matches no row, so the run counts it as missing.
    const std::string longTrack = "1Z" + std::string(9998, 'K');
    // Costs are compared as the store gives them back: "1.10" reads "1.1", "-0" and "1e-5" read
    // "0", and a refused file leaves kUnchanged. The mixed-breaks file ends lines with \r, \n and
    // \r\n, and all three lines must land on their own rows.
    return {
        {"binary.bin", Binary(), nullptr, 0, 0, kUnchanged},
        {"zero-byte.csv",
         BillingCenterFile({known, cutByZero, BillingCenterLine("1ZOTHER", "9.99")}),
         nullptr,
         1,
         0,
         {"7.25", "2", "3", "4", "5"}},
        {"utf16.csv", Utf16(BillingCenterFile({known})), "utf16.csv", 0, 0, kUnchanged},
        {"long-line.csv",
         BillingCenterFile({test::JoinFields(longLine, 31)}),
         nullptr,
         1,
         0,
         {"7.25", "2", "3", "4", "5"}},
        {"many-fields.csv",
         BillingCenterFile({manyFields}),
         nullptr,
         1,
         0,
         {"7.25", "2", "3", "4", "5"}},
        {"many-fields-analysis.csv",
         test::AnalysisToolLine("1ZKNOWN", "7.25") + std::string(100000, ',') + "\n",
         nullptr,
         1,
         0,
         {"7.25", "2", "3", "4", "5"}},
        {"many-fields-mail.csv",
         test::MailInnovationsFile({manyQuoted}),
         nullptr,
         1,
         0,
         {"7.25", "2", "3", "4", "5"}},
        {"mixed-breaks.csv",
         "Download Invoice Data\rHeading\nHeading\r\n" + BillingCenterLine("1ZKNOWN", "1.10") +
             "\r" + BillingCenterLine("1Z%", "2.20") + "\n" +
             BillingCenterLine("1Z;DELETE FROM Tracking;--", "3.30") + "\r\n",
         nullptr,
         3,
         0,
         {"1.1", "3.3", "2.2", "4", "5"}},
        {"amount-overflow.csv", OneAmount("1e400"), "'1e400' is not a valid floating point value",
         0, 0, kUnchanged},
        {"amount-minus-zero.csv", OneAmount("-0"), nullptr, 1, 0, {"0", "2", "3", "4", "5"}},
        {"amount-tiny.csv", OneAmount("1e-5"), nullptr, 1, 0, {"0", "2", "3", "4", "5"}},
        // The Charge column keeps 15 characters: "99999999999999." reaches the conversion.
        {"amount-huge.csv",
         OneAmount("99999999999999.99995"),
         nullptr,
         1,
         0,
         {"99999999999999", "2", "3", "4", "5"}},
        {"amount-two-dollars.csv", OneAmount("$$1"), nullptr, 1, 0, {"1", "2", "3", "4", "5"}},
        {"amount-open-paren.csv", OneAmount("(1"), nullptr, 1, 0, {"-1", "2", "3", "4", "5"}},
        {"amount-dollars-analysis.csv", test::AnalysisToolLine("1ZKNOWN", "$$1") + "\n",
         "'$$1' is not a valid floating point value", 0, 0, kUnchanged},
        // A weight too large for the store's whole-number Pounds fails the write stage, which
        // takes the whole run back.
        {"weight-huge.csv",
         BillingCenterFile({BillingCenterLine("1ZOTHER", "1.00"),
                            BillingCenterLine("1ZKNOWN", "7.25", "03/01/2010", "1e300")}),
         "1e+300", 2, 0, kUnchanged},
        {"weight-negative-huge.csv",
         BillingCenterFile({BillingCenterLine("1ZKNOWN", "7.25", "03/01/2010", "-9e99")}), "-9e+99",
         1, 0, kUnchanged},
        // An impossible or unreadable date is today (2010-07-04), far from the store's dates.
        {"date-zero.csv", BillingCenterFile({BillingCenterLine("1ZKNOWN", "7.25", "0000-00-00")}),
         nullptr, 0, 1, kUnchanged},
        {"date-last.csv",
         BillingCenterFile({BillingCenterLine("1ZEND", "7.25", "9999-12-31")}),
         nullptr,
         1,
         0,
         {"1", "2", "3", "7.25", "5"}},
        {"date-long-year.csv",
         BillingCenterFile({BillingCenterLine("1ZKNOWN", "7.25", "12/31/99999")}), nullptr, 0, 1,
         kUnchanged},
        {"track-long.csv", BillingCenterFile({BillingCenterLine(longTrack, "7.25")}), nullptr, 0, 1,
         kUnchanged},
        // Tracking numbers are values, never SQL: each finds its own row or none.
        {"track-sql.csv",
         BillingCenterFile(
             {BillingCenterLine("1Z;DELETE FROM Tracking;--", "8.00"),
              BillingCenterLine("1Z%", "9.00"), BillingCenterLine("1Z' OR '1'='1", "1.00"),
              BillingCenterLine("1Z/* x */--", "1.00"), BillingCenterLine("1Z%%", "1.00")}),
         nullptr,
         2,
         3,
         {"1", "8", "9", "4", "5"}},
        {"track-quotes.csv",
         test::MailInnovationsFile({test::MailInnovationsLine("\"1ZKNOWN\"", "6.00"),
                                    test::MailInnovationsLine("1Z\"OTHER", "6.50"),
                                    test::MailInnovationsLine("1Z\"\"%", "1.00")}),
         nullptr,
         3,
         0,
         {"6", "2", "1", "4", "6.5"}},
    };
}

// Runs one file as the command line does: detect the layout, then one whole run.
struct Outcome {
    // The what() of any exception thrown while the store is opened, the layout is detected or the
    // file is processed; empty when the run finished.
    std::string error;
    size_t shipments = 0;
    size_t missing = 0;
    Costs costs;
};

// Each call creates the store from kStore again, so every case starts from the same five rows
// whatever the case before it did.
Outcome RunFile(const std::string& storePath, const std::string& file) {
    const std::string store = test::CreateStore(storePath, kStore);
    test::RecordingProgress progress;
    TApps apps;
    apps.Settings.Display = &progress;
    apps.Settings.WriteReport = false;
    apps.Settings.UpdateWeight = true;  // as the command line does by default
    apps.Regional = RegionalSettings::UnitedStates();
    // A fixed clock makes a date that falls back to today the same on every run.
    apps.Clock = [] { return LocalMoment{*CivilDate::FromYmd(2010, 7, 4), 12, 0, 0}; };
    Outcome outcome;
    // All three stages sit in the try, so a refusal at any stage becomes outcome.error instead of
    // failing the test.
    try {
        apps.OpenStore(store);
        apps.Settings.Kind = apps.DetectFileKind(file);
        // Adjustments apply to every detected layout except Mail Innovations.
        apps.Settings.ApplyAdjustments = apps.Settings.Kind != FileKind::MailInnovations;
        apps.Settings.DataFile = file;
        apps.ProcessFile();
    } catch (const std::exception& error) {
        outcome.error = error.what();
    }
    // The store is closed before ReadTracking opens it. The counts are read even after an
    // exception, so refused files still have their shipments and missing checked.
    apps.TurboDB.Close();
    outcome.shipments = apps.Tables.mdsUPS.Count();
    outcome.missing = apps.Tables.mdsMiss.Count();
    // Costs are kept in the order ReadTracking returns them and compared with expectations given
    // for rowids 1 to 5.
    for (const auto& row : test::ReadTracking(store))
        outcome.costs.push_back(row.Cost);
    return outcome;
}

// Writes each case to its own file in one folder, then runs whatever the folder listing yields, so
// a file without a stated outcome fails the test.
TEST(HostileFiles, EachFileOfTheFolderIsProcessedOrRefusedAsStated) {
    test::TempDir dir;
    const std::string folder = dir.File("files");
    std::filesystem::create_directory(folder);
    std::map<std::string, Case> expected;
    for (Case& c : Cases())
        expected.emplace(c.file, std::move(c));
    for (const auto& [name, c] : expected) {
        // Binary mode writes \r, \0 and high bytes exactly as the case holds them.
        FILE* out = std::fopen((folder + "/" + name).c_str(), "wb");
        ASSERT_NE(out, nullptr);
        std::fwrite(c.text.data(), 1, c.text.size(), out);
        std::fclose(out);
    }

    size_t seen = 0;
    // directory_iterator gives no fixed order; finding each case by its name makes the order
    // irrelevant.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        auto found = expected.find(name);
        ASSERT_NE(found, expected.end()) << "a file without a stated outcome";
        const Case& c = found->second;
        const Outcome outcome = RunFile(dir.File("store.db"), entry.path().string());
        // A refusal must contain the case's error text; a processed file must end with no error at
        // all.
        if (c.error) {
            EXPECT_NE(outcome.error.find(c.error), std::string::npos) << outcome.error;
        } else {
            EXPECT_EQ(outcome.error, "");
        }
        EXPECT_EQ(outcome.shipments, c.shipments);
        EXPECT_EQ(outcome.missing, c.missing);
        EXPECT_EQ(outcome.costs, c.costs);
        ++seen;
    }
    // Checks that every written file was listed and run exactly once.
    EXPECT_EQ(seen, expected.size());
}

}  // namespace
}  // namespace tarnvale
