// Faults that hostile files and fuzzing found in the readers and the store queries.
#include <gtest/gtest.h>

#include "import/Errors.h"
#include "import/FileLines.h"
#include "run/TApps.h"
#include "tests/support/CarrierText.h"
#include "tests/support/TestStore.h"

namespace tarnvale {
namespace {

// There was a bug where a UTF-16 file ran as an empty file and the run reported success.
TEST(FaultRegression, Utf16FileIsRefusedNamingTheFile) {
    test::TempDir dir;
    for (const std::string bom : {"\xFF\xFE", "\xFE\xFF"}) {
        const std::string path = dir.Write("unicode.csv", bom + std::string("D\0o\0w\0n\0", 8));
        FileLines lines;
        try {
            lines.Load(path);
            FAIL() << "a UTF-16 file was read";
        } catch (const FileError& error) {
            EXPECT_NE(std::string(error.what()).find(path), std::string::npos) << error.what();
            EXPECT_NE(std::string(error.what()).find("UTF-16"), std::string::npos);
            // Advice that works: the program reads both of these.
            EXPECT_NE(
                std::string(error.what())
                    .find("save it as ANSI (Windows-1252), or as UTF-8 with a byte-order mark"),
                std::string::npos)
                << error.what();
        }
    }
    // A UTF-8 mark is no UTF-16 mark: that file is read as before.
    FileLines lines;
    lines.Load(dir.Write("utf8.csv",
                         "\xEF\xBB\xBF"
                         "Download Invoice Data\n"));
    EXPECT_EQ(lines.Count(), 1u);
}

// There was a bug where a pickup date in the last 30 days of year 9999 found no store row,
// because the window's end "10000-..." sorted before every date.
TEST(FaultRegression, WindowPastYear9999StillFindsTheRow) {
    test::TempDir dir;
    const std::string store =
        test::CreateStore(dir.File("store.db"), {{7, "1ZEND", "9999-12-20 10:00:00", "1"}});
    TApps apps;
    apps.Regional = RegionalSettings::UnitedStates();
    apps.Settings.WriteReport = false;
    apps.OpenStore(store);
    apps.Settings.DataFile = dir.Write(
        "bill.csv",
        test::BillingCenterFile({test::BillingCenterLine("1ZEND", "2.50", "9999-12-31")}));
    apps.Settings.Kind = apps.DetectFileKind(apps.Settings.DataFile);
    apps.ProcessFile();
    EXPECT_EQ(apps.Tables.mdsUPS.Count(), 1u);
    apps.TurboDB.Close();
    EXPECT_EQ(test::ReadTracking(store).at(0).Cost, "2.5");
}

// There was a bug where a weight of 1e300 pounds wrapped into Pounds -9223372036854775808
// and the run reported success.
TEST(FaultRegression, WeightBeyondThePoundsColumnFailsTheRunChangingNothing) {
    test::TempDir dir;
    const std::string store =
        test::CreateStore(dir.File("store.db"), {{7, "1ZBIG", "2010-03-01", "1"}});
    const auto before = test::ReadTracking(store);
    TApps apps;
    apps.Regional = RegionalSettings::UnitedStates();
    apps.Settings.WriteReport = false;
    apps.Settings.UpdateWeight = true;
    apps.OpenStore(store);
    apps.Settings.DataFile = dir.Write(
        "bill.csv",
        test::BillingCenterFile({test::BillingCenterLine("1ZBIG", "2.50", "03/01/2010", "1e300")}));
    apps.Settings.Kind = apps.DetectFileKind(apps.Settings.DataFile);
    try {
        apps.ProcessFile();
        FAIL() << "the run wrote a weight the store cannot hold";
    } catch (const TarnvaleError& error) {
        EXPECT_NE(std::string(error.what()).find("1ZBIG"), std::string::npos) << error.what();
    }
    apps.TurboDB.Close();
    EXPECT_EQ(test::ReadTracking(store), before);

    // Without the weight update the same file writes its cost.
    apps.OpenStore(store);
    apps.Settings.UpdateWeight = false;
    apps.ProcessFile();
    apps.TurboDB.Close();
    EXPECT_EQ(test::ReadTracking(store).at(0).Cost, "2.5");
}

}  // namespace
}  // namespace tarnvale
