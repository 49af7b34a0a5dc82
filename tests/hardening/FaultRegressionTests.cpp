// Faults that hostile files and fuzzing found in the readers and the store queries.
#include <gtest/gtest.h>

#include "import/Errors.h"
#include "import/FileLines.h"
#include "run/TApps.h"
#include "tests/hardening/CarrierText.h"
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
        }
    }
    // A UTF-8 mark is no UTF-16 mark: that file is read as before.
    FileLines lines;
    lines.Load(dir.Write("utf8.csv", "\xEF\xBB\xBF" "Download Invoice Data\n"));
    EXPECT_EQ(lines.Count(), 1u);
}

}  // namespace
}  // namespace tarnvale
