// Reading carrier files: line breaks, quotes, layout detection and the three readers.
#include <gtest/gtest.h>

#include <algorithm>

#include "import/CarrierReaders.h"
#include "import/Errors.h"
#include "import/FieldSplit.h"
#include "import/StripQuotes.h"
#include "tests/support/RecordingProgress.h"
#include "tests/support/TestStore.h"

namespace tarnvale {
namespace {

// Loads the text through LoadText and copies each line into a std::string, so a whole file's lines
// can be compared with one EXPECT_EQ against a vector literal.
std::vector<std::string> LinesOf(const std::string& text) {
    FileLines lines;
    lines.LoadText(text);
    std::vector<std::string> out;
    for (size_t i = 0; i < lines.Count(); ++i)
        out.emplace_back(lines[i]);
    return out;
}

// Line rules in these cases: LF, CR and CRLF each end one line, a break at the very end adds no
// empty line, and LF followed by CR counts as two breaks. For example, "mixed" reads "a\r\n\rb\nc"
// as "a" (CRLF), "" (lone CR), "b", "c".
TEST(FileLines, BreaksAndZeroByte) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> lines;
    };
    // The zero-byte case passes the length 7 explicitly so the string keeps the '\0' and the
    // "c\nd" after it; built from the bare literal it would stop at the zero byte before FileLines
    // ever saw it.
    const std::vector<Case> cases = {
        {"lf", "a\nb\n", {"a", "b"}},
        {"no final break", "a\nb", {"a", "b"}},
        {"crlf counts once", "a\r\nb\r\n", {"a", "b"}},
        {"lone cr", "a\rb", {"a", "b"}},
        {"mixed", "a\r\n\rb\nc", {"a", "", "b", "c"}},
        {"blank line in the middle", "a\n\nb\n", {"a", "", "b"}},
        {"lf cr is two breaks", "a\n\rb", {"a", "", "b"}},
        {"zero byte ends the text", std::string("a\nb\0c\nd", 7), {"a", "b"}},
        {"empty", "", {}},
    };
    for (const Case& c : cases) {
        // All cases run inside one test, so the trace tags each failure with the case it came
        // from.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LinesOf(c.text), c.lines);
    }
}

// Every line of the text, one character at a time: the lines a large file must give too.
std::vector<std::string_view> LinesOneByOne(std::string_view text) {
    // Cuts the view at the first zero byte. When there is none, find returns npos and substr(0,
    // npos) keeps the whole text.
    text = text.substr(0, text.find('\0'));
    std::vector<std::string_view> lines;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // In this reference, every CR and every LF ends a line.
        if (text[i] != '\n' && text[i] != '\r') continue;
        lines.push_back(text.substr(start, i - start));
        // Only CR directly followed by LF is merged into one break. LF then CR stays two breaks,
        // so "a\n\rb" gives "a", "", "b", as the first test expects.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    // A last line without a break is kept. Text that ends in a break adds no empty line, and empty
    // text gives no lines.
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

// A large file is read and split into lines in two halves at once; whatever falls at its middle,
// the lines are those of the whole.
TEST(FileLines, LargeFileGivesTheLinesOfTheWholeWhateverFallsAtItsMiddle) {
    // The loop stops at the first append that brings body to 9 << 20 = 9,437,184 bytes or more.
    std::string body;
    const char* pieces[] = {"1Z999,12.50", "\r\n", "x", "\r", "\n", "", "abc,def", "\n\r"};
    // The index (i * 7 + i / 3) % 8 mixes the pieces so that CRLF, lone CR, lone LF, LF CR and
    // empty pieces meet in varied orders. For example, i = 0, 1, 2, 3 pick pieces 0, 7, 6, 6.
    for (size_t i = 0; body.size() < (size_t{9} << 20); ++i)
        body += pieces[(i * 7 + i / 3) % 8];
    // Every case below places its breaks or zero bytes relative to this position.
    const size_t middle = body.size() / 2;
    // Returns a copy of body with each listed position overwritten by the given byte.
    const auto with = [&](std::initializer_list<std::pair<size_t, char>> bytes) {
        std::string text = body;
        for (const auto& [at, byte] : bytes)
            text[at] = byte;
        return text;
    };
    std::string noLineFeedAfterTheMiddle = body;
    // Every LF from the middle onward becomes CR, so the second half breaks its lines only on lone
    // CRs and CR CR pairs.
    std::replace(noLineFeedAfterTheMiddle.begin() + middle, noLineFeedAfterTheMiddle.end(), '\n',
                 '\r');
    struct Case {
        const char* name;
        std::string text;
    };
    // The cases put a CRLF's CR just before the middle and its LF on it, start a CR LF or LF CR
    // pair at the middle, put a zero byte in either half (the reference cuts the text there), and
    // give one text with no break at all.
    const std::vector<Case> cases = {
        {"as it falls", body},
        {"CRLF across the middle", with({{middle - 1, '\r'}, {middle, '\n'}})},
        {"CR at the middle, LF after", with({{middle, '\r'}, {middle + 1, '\n'}})},
        {"LF CR at the middle", with({{middle, '\n'}, {middle + 1, '\r'}})},
        {"no line feed after the middle", noLineFeedAfterTheMiddle},
        {"zero byte in the first half", with({{middle / 2, '\0'}})},
        {"zero byte in the second half", with({{middle + middle / 2, '\0'}})},
        {"one line", std::string(body.size(), 'x')},
    };
    // Each case writes over the same large.csv. Write returns the path that Load then opens.
    test::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The expected views point into c.text, which stays alive in cases for the whole loop.
        const std::vector<std::string_view> expected = LinesOneByOne(c.text);
        FileLines fromFile;
        fromFile.Load(dir.Write("large.csv", c.text));
        FileLines fromText;
        fromText.LoadText(c.text);
        // Loading from a file and loading from text must both give exactly the reference lines.
        for (const FileLines* lines : {&fromFile, &fromText}) {
            // ASSERT ends this case when the counts differ, so the scan below never indexes past
            // either list.
            ASSERT_EQ(lines->Count(), expected.size());
            size_t differing = 0;
            // Finds the first differing index rather than running millions of separate EXPECTs. On
            // failure that index is printed as the value of differing.
            while (differing < expected.size() && (*lines)[differing] == expected[differing])
                ++differing;
            EXPECT_EQ(differing, expected.size()) << "first differing line";
        }
    }
}

// The earlier LoadText gives the object one line, so the final check shows that a failed Load
// leaves the previous contents in place.
TEST(FileLines, MissingFileNamesTheFileAndReason) {
    FileLines lines;
    lines.LoadText("kept");
    try {
        lines.Load("/nonexistent/bill.csv");
        // Reached only if Load returns instead of throwing.
        FAIL() << "no error";
    } catch (const FileError& error) {
        // The message names the path in double quotes, followed by the system's reason.
        EXPECT_STREQ(error.what(),
                     "Cannot open file \"/nonexistent/bill.csv\". No such file or directory");
    }
    EXPECT_EQ(lines.Count(), 1u);  // left as it was
}

// There was a bug where a file starting with a UTF-8 byte-order mark was read as Windows-1252,
// so "Café" printed "CafÃ©".
TEST(FileLines, Utf8FileWithAMarkReadsAsUtf8) {
    // With the UTF-8 mark at the start, the text is decoded from UTF-8 and stored as Windows-1252
    // bytes, and the mark itself is dropped. A character that has no Windows-1252 byte becomes '?'
    // and adds one to UnreadableCharacters.
    FileLines lines;
    // The literal is split where a hex escape is followed by a letter that is also a hex digit
    // ("\xBF" then "Caf", "\x9F" then "e"). Otherwise the escape would swallow those letters.
    lines.LoadText(
        "\xEF\xBB\xBF"
        "Caf\xC3\xA9,\xE2\x82\xAC 5,Stra\xC3\x9F"
        "e\r\n\xE4\xB8\xAD!");
    ASSERT_EQ(lines.Count(), 2u);
    EXPECT_EQ(lines[0],
              "Caf\xE9,\x80 5,Stra\xDF"
              "e");             // Windows-1252 bytes, as kept inside
    EXPECT_EQ(lines[1], "?!");  // beyond Windows-1252: read as "?" and counted
    EXPECT_EQ(lines.UnreadableCharacters(), 1u);
    // Without the mark the bytes are Windows-1252, as always.
    lines.LoadText("Caf\xC3\xA9");
    // Without the mark, the two UTF-8 bytes stay as two separate characters.
    EXPECT_EQ(lines[0], "Caf\xC3\xA9");
    EXPECT_EQ(lines.UnreadableCharacters(), 0u);
}

// StripQuotes removes each quoted stretch together with its marks but keeps the delimiters around
// it, so the number of fields is unchanged. It also drops an unpaired mark and trims leading tabs
// and blanks and trailing blanks and CR. In "\"x\"y\"z", the pair around x goes, y stays, the lone
// mark goes and z stays, giving "yz".
TEST(StripQuotes, Cases) {
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"quoted field emptied, delimiters kept", "1Z1,\"North, East\",OH", "1Z1,,OH"},
        {"only a quoted stretch", "\"abc\"", ""},
        {"leading tabs and blanks trimmed", "\t\t a,b \r", "a,b"},
        {"two stretches", "\"a\",b,\"c,d\",e", ",b,,e"},
        {"lone mark removed, text after kept", "a,b\"c,d", "a,bc,d"},
        {"lone mark after a pair", "\"x\"y\"z", "yz"},
        {"no quotes untouched inside", "a , b", "a , b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StripQuotes(c.text), c.expected);
    }
}

// Separators are searched sixteen bytes at a time: fields that end at, before and after a block's
// edge, separators side by side, and the last field wanted, against one separator at a time.
TEST(SplitFields, SameFieldsAsOneSeparatorAtATime) {
    // Numbers fields from 1 and also yields the text after the last separator. So "" gives one
    // empty field and "," gives two; with lastField 2, "a,b,c" stops after ("b", 2).
    auto reference = [](std::string_view text, char separator, int lastField) {
        std::vector<std::pair<std::string, int>> fields;
        for (int number = 1;; ++number) {
            const size_t at = text.find(separator);
            fields.emplace_back(std::string(text.substr(0, at)), number);
            if (at == std::string_view::npos || number >= lastField) return fields;
            text.remove_prefix(at + 1);
        }
    };
    // The fixed lines put a separator at offsets 15, 16 and 17, around the edge between the first
    // and second 16-byte blocks. They also include runs of 31 and 48 commas spanning several
    // blocks, plus empty and comma-only lines.
    std::vector<std::string> lines = {"",
                                      ",",
                                      "abc",
                                      ",,,",
                                      std::string(15, 'x') + ",y",
                                      std::string(16, 'x') + ",y",
                                      std::string(17, 'x') + ",",
                                      std::string(31, ',') + "z",
                                      std::string(48, ',')};
    // A fixed-seed linear congruential step makes the same 500 lines on every run. Their lengths
    // run from 0 to 119, and about one character in three is a comma.
    unsigned seed = 7;
    for (int n = 0; n < 500; ++n) {
        std::string line(n % 120, 'a');
        for (char& c : line) {
            seed = seed * 1103515245u + 12345u;
            c = (seed >> 16) % 3 == 0 ? ',' : static_cast<char>('a' + (seed >> 20) % 26);
        }
        lines.push_back(line);
    }
    for (const std::string& line : lines) {
        // 1 and 2 stop early on most lines. 30 cuts the 31-comma line short, while 81 is beyond
        // the field count of every fixed line, so those lines are read to their end.
        for (int lastField : {1, 2, 30, 81}) {
            SCOPED_TRACE(line + " up to field " + std::to_string(lastField));
            std::vector<std::pair<std::string, int>> fields;
            // The callback gets each field with its 1-based number, the same pairs the reference
            // builds.
            SplitFields(line, ',', lastField, [&](std::string_view field, int number) {
                fields.emplace_back(std::string(field), number);
            });
            EXPECT_EQ(fields, reference(line, ',', lastField));
        }
    }
}

// The first line decides the kind. The phrase "download invoice data", in any case and anywhere on
// it, means BillingCenter, and then the fourth line sets the delimiter: Comma if it has a comma
// (even alongside a tab), else Tab if it has a tab, else None. The other phrase on line one gives
// MailInnovations, and a file with neither phrase there is AnalysisTool.
TEST(DetectFileKind, FirstLineDecidesAndFourthGivesDelimiter) {
    struct Case {
        const char* name;
        std::string text;
        FileKind kind;
        FieldDelimiter delimiter;  // expected afterwards, starting from Tab
    };
    const std::vector<Case> cases = {
        {"phrase in lower case", "download invoice data\nh\nh\na,b\n", FileKind::BillingCenter,
         FieldDelimiter::Comma},
        {"phrase mid-line", "UPS - Download Invoice Data - 2010\nh\nh\na\tb\n",
         FileKind::BillingCenter, FieldDelimiter::Tab},
        {"both comma and tab", "Download Invoice Data\nh\nh\na,\tb\n", FileKind::BillingCenter,
         FieldDelimiter::Comma},
        {"neither", "Download Invoice Data\nh\nh\nab\n", FileKind::BillingCenter,
         FieldDelimiter::None},
        {"mail innovations", "x UPS MAIL INNOVATIONS PROCESSING REPORT\n",
         FileKind::MailInnovations, FieldDelimiter::Tab},
        {"phrase only on line 2", "heading\nUPS Mail Innovations Processing Report\n",
         FileKind::AnalysisTool, FieldDelimiter::Tab},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileLines lines;
        lines.LoadText(c.text);
        // Starting from Tab, the kinds other than BillingCenter end with the delimiter still Tab.
        FieldDelimiter delimiter = FieldDelimiter::Tab;
        EXPECT_EQ(DetectFileKindOfLines(lines, delimiter), c.kind);
        EXPECT_EQ(delimiter, c.delimiter);
    }
}

// DetectFileKind loads the path first. An empty file fails on index 0, and a BillingCenter file
// with only three lines fails on index 3, the fourth line needed for the delimiter. Neither
// failure touches the delimiter.
TEST(DetectFileKind, ShortFilesFailWithListIndexAndKeepDelimiter) {
    test::TempDir dir;
    FileLines lines;
    FieldDelimiter delimiter = FieldDelimiter::Tab;
    try {
        DetectFileKind(dir.Write("empty.csv", ""), lines, delimiter);
        FAIL();
    } catch (const ListIndexError& error) {
        EXPECT_STREQ(error.what(), "List index out of bounds (0)");
    }
    try {
        DetectFileKind(dir.Write("short.csv", "Download Invoice Data\na\nb\n"), lines, delimiter);
        FAIL();
    } catch (const ListIndexError& error) {
        EXPECT_STREQ(error.what(), "List index out of bounds (3)");
    }
    EXPECT_EQ(delimiter, FieldDelimiter::Tab);
}

// Three heading lines, two charge rows and a Total line. The Total line has no "1Z" tracking
// number, so it gives no row. In each charge row, field 5 holds the tracking number, 10 the
// weight, 28 and 29 the charge and credit, and 30 the type, followed by a trailing comma.
const char* kBillingCenterExample =
    "Title - Download Invoice Data\r\nHeading one\r\nHeading two\r\n"
    "0000X1234A,0000K98765,03/06/2010,,1Z0000000000000001,,,,,2,002,Ground,03/01/2010,,,,,,,"
    "Sample Receiver,,1 Main St,Anytown,OH,12345,,,$7.25,($1.10),O,\r\n"
    "0000X1234A,0000K98765,03/06/2010,,1Z0000000000000001,,,,,0,002,Surcharge,03/01/2010,,,,,,,"
    "Sample Receiver,,1 Main St,Anytown,OH,12345,,,$0.45,$0.00,O,\r\n"
    "Total,,,,,,,,,,,,,,,,,,,,,,,,,,,$7.70,,,\r\n";

// Rows across the table's blocks read back as appended, and those after the blocks given back
// stay readable while the count stays.
TEST(RawChargeTable, RowsLetGoByBlockLeaveTheRestAsAppended) {
    // The reservation of 8 bytes per row is far below the text these rows take, so storage must
    // grow past it while earlier rows stay readable.
    RawChargeTable table;
    constexpr size_t kRows = 40000;
    table.Reserve(kRows, kRows * 8);  // an estimate far below what the rows take
    // Multiplying by 7919 and padding with i % 11 'x's gives tracking texts of varied lengths and
    // contents.
    auto textOf = [](size_t i) {
        return "1Z" + std::to_string(i * 7919) + std::string(i % 11, 'x');
    };
    for (size_t i = 0; i < kRows; ++i) {
        RawFields fields{};
        const std::string track = textOf(i);
        fields[static_cast<size_t>(RawColumn::TrackNbr)] = track;
        fields[static_cast<size_t>(RawColumn::Type)] = i % 2 ? "O" : "A";
        table.Append(fields);
    }
    // Samples every 997th row across the whole table before anything is released.
    for (size_t i = 0; i < kRows; i += 997)
        ASSERT_EQ(table.Row(i)[RawColumn::TrackNbr], textOf(i)) << i;
    // ReleaseBefore returns false when there is nothing to give back.
    EXPECT_FALSE(table.ReleaseBefore(100));  // no whole block before it
    EXPECT_TRUE(table.ReleaseBefore(35000));
    // A second call with the same row finds nothing more to release.
    EXPECT_FALSE(table.ReleaseBefore(35000));
    // Releasing storage leaves the row count unchanged, so row numbers keep their meaning.
    EXPECT_EQ(table.Count(), kRows);
    // Rows from 32768 on must still read back exactly as appended.
    for (size_t i = 32768; i < kRows; ++i) {
        ASSERT_EQ(table.Row(i)[RawColumn::TrackNbr], textOf(i)) << i;
        ASSERT_EQ(table.Row(i)[RawColumn::Type], i % 2 ? "O" : "A") << i;
    }
}

TEST(BillingCenterReader, WorkedExampleRowByRow) {
    test::TempDir dir;
    FileLines lines;
    RawChargeTable table;
    // Records every counter update, so the Trans values shown while reading can be checked below.
    test::RecordingProgress progress;
    ReadBillingCenterFile(dir.Write("bill.csv", kBillingCenterExample), FieldDelimiter::Comma,
                          lines, table, progress);
    ASSERT_EQ(table.Count(), 2u);
    const RawRow first = table.Row(0);
    const std::vector<std::pair<RawColumn, std::string>> expected = {
        {RawColumn::AcctNbr, "0000X1234A"},
        {RawColumn::InvNbr, "0000K98765"},
        {RawColumn::InvDate, "03/06/2010"},
        {RawColumn::TrackNbr, "1Z0000000000000001"},
        {RawColumn::Weight, "2"},
        {RawColumn::Zone, "002"},
        {RawColumn::ChargeName, "Ground"},
        {RawColumn::PickupDate, "03/01/2010"},
        {RawColumn::Customer, "Sample Receiver"},
        {RawColumn::Address1, "1 Main St"},
        {RawColumn::City, "Anytown"},
        {RawColumn::State, "OH"},
        {RawColumn::ZipCode, "12345"},
        {RawColumn::Charge, "$7.25"},
        {RawColumn::Credit, "($1.10)"},
        {RawColumn::Type, "O"},
        {RawColumn::Quote, ""},
        {RawColumn::Address2, ""},
        {RawColumn::ChargeCode, ""},
        {RawColumn::WeightType, ""},
    };
    for (const auto& [column, text] : expected) {
        // Names the column in the failure message.
        SCOPED_TRACE(std::string(RawColumnName(column)));
        EXPECT_EQ(first[column], text);
    }
    const RawRow second = table.Row(1);
    EXPECT_EQ(second[RawColumn::Weight], "0");
    EXPECT_EQ(second[RawColumn::ChargeName], "Surcharge");
    EXPECT_EQ(second[RawColumn::Charge], "$0.45");
    EXPECT_EQ(second[RawColumn::Credit], "$0.00");
    // The counter showed every line number from the fourth.
    std::vector<int64_t> shown;
    for (auto [counter, value] : progress.counterHistory) {
        if (counter == Counter::Trans) shown.push_back(value);
    }
    EXPECT_EQ(shown, (std::vector<int64_t>{4, 5, 6}));
}

// Writes the text to a temporary bill.csv and reads it with the given delimiter, reporting
// progress nowhere.
RawChargeTable ReadBillingCenter(const std::string& text, FieldDelimiter delimiter) {
    test::TempDir dir;
    FileLines lines;
    RawChargeTable table;
    NullProgressSink progress;
    ReadBillingCenterFile(dir.Write("bill.csv", text), delimiter, lines, table, progress);
    return table;
}

// Builds a line of exactly 30 fields: "ACCT" is field 1, the tracking number is field 5 and the
// type is field 30, with no separator after it. For example, Line30("1Z1", ',') starts
// "ACCT,,,,1Z1" and ends ",O".
std::string Line30(const std::string& trackNbr, char sep, const std::string& type = "O") {
    std::string line = "ACCT";
    for (int field = 2; field <= 30; ++field) {
        line += sep;
        if (field == 5) line += trackNbr;
        if (field == 30) line += type;
    }
    return line;
}

// A row is kept only when its tracking number, after leading blanks, starts with an upper-case
// "1Z". "X1", "1z2", the blank line, the empty tracking number and the Total line are all dropped.
TEST(BillingCenterReader, FiltersRowsWithout1Z) {
    const std::string header = "Download Invoice Data\nh\nh\n";
    const std::string text = header + Line30("1Z1", ',') + "\n" + Line30("X1", ',') + "\n" +
                             Line30("1z2", ',') + "\n" + Line30("  1Z3", ',') + "\n" +
                             Line30("1Z4", ',') + "\n\n" + Line30("", ',') + "\nTotal,,,\n";
    const RawChargeTable table = ReadBillingCenter(text, FieldDelimiter::Comma);
    ASSERT_EQ(table.Count(), 3u);
    EXPECT_EQ(table.Row(0)[RawColumn::TrackNbr], "1Z1");
    EXPECT_EQ(table.Row(1)[RawColumn::TrackNbr], "  1Z3");  // blanks kept, the test trims
    EXPECT_EQ(table.Row(2)[RawColumn::TrackNbr], "1Z4");
    EXPECT_EQ(table.Row(0)[RawColumn::Type], "O");  // 30 fields, no trailing delimiter

    // The test looks at the tracking number as stored, cut to its 30 characters.
    const RawChargeTable cut =
        ReadBillingCenter(header + Line30(std::string(29, ' ') + "1Z9", ',') + "\n" +
                              Line30(std::string(28, ' ') + "1Z8", ',') + "\n",
                          FieldDelimiter::Comma);
    ASSERT_EQ(cut.Count(), 1u);
    EXPECT_EQ(cut.Row(0)[RawColumn::TrackNbr], std::string(28, ' ') + "1Z");
}

// A file with only its three heading lines, or with a blank fourth line, gives no rows.
TEST(BillingCenterReader, ShortFilesAndNoDelimiterGiveNoRows) {
    EXPECT_EQ(ReadBillingCenter("Download Invoice Data\nh\nh\n", FieldDelimiter::Comma).Count(),
              0u);
    EXPECT_EQ(ReadBillingCenter("Download Invoice Data\nh\nh\n\n", FieldDelimiter::Comma).Count(),
              0u);
    // Each line becomes one field in AcctNbr, so no tracking number begins with 1Z.
    EXPECT_EQ(ReadBillingCenter("Download Invoice Data\nh\nh\n" + Line30("1Z1", ','),
                                FieldDelimiter::None)
                  .Count(),
              0u);
}

TEST(BillingCenterReader, TabFileKeepsEmptyFirstFieldAndCommasInFields) {
    // A tab-separated line whose first field is empty keeps its field numbers.
    std::string line = Line30("1Z5", '\t');
    // Removing "ACCT" leaves the line starting with a tab, so field 1 is empty and the tracking
    // number must still be read as field 5.
    line.replace(0, 4, "");  // empty account
    std::string text = "Download Invoice Data\nh\nh\n" + line + "\n";
    RawChargeTable table = ReadBillingCenter(text, FieldDelimiter::Tab);
    ASSERT_EQ(table.Count(), 1u);
    EXPECT_EQ(table.Row(0)[RawColumn::AcctNbr], "");
    EXPECT_EQ(table.Row(0)[RawColumn::TrackNbr], "1Z5");
    EXPECT_EQ(table.Row(0)[RawColumn::Type], "O");
    // With tabs, commas are ordinary characters.
    std::string withComma = Line30("1Z6", '\t');
    // With Tab as the delimiter, the comma in "A,B" does not split field 1.
    withComma.replace(0, 4, "A,B");
    table =
        ReadBillingCenter("Download Invoice Data\nh\nh\n" + withComma + "\n", FieldDelimiter::Tab);
    EXPECT_EQ(table.Row(0)[RawColumn::AcctNbr], "A,B");
}

TEST(BillingCenterReader, TextsCutToColumnWidths) {
    // The tracking number is 42 characters, and the stored text keeps its first 30.
    std::string line = Line30("1Z" + std::string(40, '7'), ',');
    const RawChargeTable table =
        ReadBillingCenter("Download Invoice Data\nh\nh\n" + line + "\n", FieldDelimiter::Comma);
    EXPECT_EQ(table.Row(0)[RawColumn::TrackNbr], "1Z" + std::string(28, '7'));
}

// The analysis-tool reader turns every line into a row, without the "1Z" filter: the heading, the
// blank line and the two-field line included. Fields map as 2 account, 5 invoice date, 6 invoice
// number, 21 tracking number, 35 type, 49 quote, 52 credit, 53 charge and 76 to 81 the address
// fields.
TEST(AnalysisToolReader, WorkedExampleAndEveryLineARow) {
    std::vector<std::string> fields(90);
    const std::vector<std::pair<int, std::string>> given = {{2, "0000X1234A"},
                                                            {5, "2010-03-06"},
                                                            {6, "0000K98765"},
                                                            {12, "2010-03-01"},
                                                            {21, "1Z0000000000000002"},
                                                            {27, "3"},
                                                            {34, "005"},
                                                            {35, "SHP"},
                                                            {45, "FRT"},
                                                            {46, "Ground"},
                                                            {49, "9.40"},
                                                            {52, "-1.30"},
                                                            {53, "8.10"},
                                                            {76, "Sample Receiver"},
                                                            {77, "1 Main St"},
                                                            {78, "Suite 2"},
                                                            {79, "Anytown"},
                                                            {80, "OH"},
                                                            {81, "12345"}};
    // Field numbers are 1-based, hence number - 1.
    for (const auto& [number, text] : given)
        fields[number - 1] = text;
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i)
        line += (i ? "," : "") + fields[i];
    std::string heading;
    for (int i = 1; i <= 90; ++i)
        heading += (i > 1 ? "," : "") + std::string("Shipment Type");
    test::TempDir dir;
    FileLines lines;
    RawChargeTable table;
    test::RecordingProgress progress;
    ReadAnalysisToolFile(dir.Write("at.csv", heading + "\n" + line + "\n\nshort,line\n"), lines,
                         table, progress);
    ASSERT_EQ(table.Count(), 4u);  // heading, charge line, blank line, short line
    // The Trans counter ends at the number of lines read, 4.
    EXPECT_EQ(progress.Value(Counter::Trans), 4);
    EXPECT_EQ(table.Row(0)[RawColumn::Type], "Shipm");  // cut to five characters
    const RawRow row = table.Row(1);
    const std::vector<std::pair<RawColumn, std::string>> expected = {
        {RawColumn::AcctNbr, "0000X1234A"},
        {RawColumn::InvDate, "2010-03-06"},
        {RawColumn::InvNbr, "0000K98765"},
        {RawColumn::PickupDate, "2010-03-01"},
        {RawColumn::TrackNbr, "1Z0000000000000002"},
        {RawColumn::Weight, "3"},
        {RawColumn::Zone, "005"},
        {RawColumn::Type, "SHP"},
        {RawColumn::ChargeCode, "FRT"},
        {RawColumn::ChargeName, "Ground"},
        {RawColumn::Quote, "9.40"},
        {RawColumn::Credit, "-1.30"},
        {RawColumn::Charge, "8.10"},
        {RawColumn::Customer, "Sample Receiver"},
        {RawColumn::Address1, "1 Main St"},
        {RawColumn::Address2, "Suite 2"},
        {RawColumn::City, "Anytown"},
        {RawColumn::State, "OH"},
        {RawColumn::ZipCode, "12345"},
        {RawColumn::WeightType, ""}};
    for (const auto& [column, text] : expected) {
        SCOPED_TRACE(std::string(RawColumnName(column)));
        EXPECT_EQ(row[column], text);
    }
    EXPECT_EQ(table.Row(3)[RawColumn::Type], "");
}

// The quoted "Acct, Two" is field 2. It comes out empty rather than split at its comma, so "c"
// stays field 3 and the later fields keep their numbers up to 81.
TEST(AnalysisToolReader, QuotedCommaEmptiesFieldAndKeepsNumbers) {
    RawFields fields;
    std::string scratch;
    std::string line = "a,\"Acct, Two\",c";
    for (int i = 4; i <= 81; ++i)
        line += "," + std::string(i == 35 ? "SHIPMENT" : i == 81 ? "99999" : "");
    // The split fills fields directly, without any column cut. The cut is applied only once the
    // fields are appended to a table.
    SplitAnalysisToolLine(line, fields, scratch);
    EXPECT_EQ(fields[size_t(RawColumn::AcctNbr)], "");
    EXPECT_EQ(fields[size_t(RawColumn::Type)], "SHIPMENT");  // the table cuts it to SHIPM
    EXPECT_EQ(fields[size_t(RawColumn::ZipCode)], "99999");  // last field, no comma after it
}

TEST(MailInnovationsReader, WorkedExample) {
    const std::string text =
        "UPS Mail Innovations Processing Report\nh2\nh3\nh4\nh5\n"
        "03/01/2010,03/06/2010,A,MI00000000000000000001,,,,,0.50,Lb,12345,,,3.15,3.40,-0.25\n";
    test::TempDir dir;
    FileLines lines;
    RawChargeTable table;
    test::RecordingProgress progress;
    ReadMailInnovationsFile(dir.Write("mi.csv", text), lines, table, progress);
    ASSERT_EQ(table.Count(), 1u);
    EXPECT_EQ(progress.Value(Counter::Trans), 6);
    const RawRow row = table.Row(0);
    EXPECT_EQ(row[RawColumn::PickupDate], "03/01/2010");
    EXPECT_EQ(row[RawColumn::InvDate], "03/06/2010");
    EXPECT_EQ(row[RawColumn::TrackNbr], "MI00000000000000000001");
    EXPECT_EQ(row[RawColumn::Weight], "0.50");
    EXPECT_EQ(row[RawColumn::WeightType], "Lb");
    EXPECT_EQ(row[RawColumn::ZipCode], "12345");
    EXPECT_EQ(row[RawColumn::Charge], "3.15");
    EXPECT_EQ(row[RawColumn::Quote], "3.40");
    EXPECT_EQ(row[RawColumn::Credit], "-0.25");
    EXPECT_EQ(row[RawColumn::Type], "SHP");
    EXPECT_EQ(row[RawColumn::AcctNbr], "");
}

// Each case splits one line and appends it to a fresh table, so the expected text includes the
// table's column cuts and the reader's field rules.
TEST(MailInnovationsReader, FieldRules) {
    struct Case {
        const char* name;
        std::string line;
        RawColumn column;
        std::string expected;
    };
    const std::string lead = "03/01/2010,03/06/2010,A,1Z1,,,,,";
    // For the credit case, cutting the quoted 12-character "\"-0.2500000\"" to its first ten
    // characters and then dropping the opening mark gives the expected nine. A paired quote keeps
    // "A, B" as one field, and an unpaired mark is read as plain text.
    const std::vector<Case> cases = {
        {"every field quoted", "\"03/01/2010\",\"x\",\"A\",\"1Z9\"", RawColumn::TrackNbr, "1Z9"},
        {"last field cut before marks removed", lead + "0.50,Lb,12345,,,3.15,3.40,\"-0.2500000\"",
         RawColumn::Credit, "-0.250000"},
        {"leading blank kept", lead + " 0.50,Lb", RawColumn::Weight, " 0.50"},
        {"only quote marks", lead + "\"\",Lb", RawColumn::Weight, ""},
        {"unit Lbs stored as Lb", lead + "1,Lbs", RawColumn::WeightType, "Lb"},
        {"quoted comma stays in its field", "03/01/2010,03/06/2010,\"A, B\",1Z1,,,,,0.5,Lb",
         RawColumn::Weight, "0.5"},
        {"unpaired mark is ordinary", "03/01/2010,\"x,A,1Z2", RawColumn::TrackNbr, "1Z2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawFields fields;
        MailInnovationsScratch scratch;
        SplitMailInnovationsLine(c.line, fields, scratch);
        RawChargeTable table;
        table.Append(fields);
        EXPECT_EQ(table.Row(0)[c.column], c.expected);
    }
}

// Five lines hold only the headings, so there are no rows. The extra break makes a blank sixth
// line, which still becomes a row: the tracking number is empty and the type is "SHP", with no
// "1Z" filter in this reader.
TEST(MailInnovationsReader, FilesOfFiveAndSixLines) {
    test::TempDir dir;
    FileLines lines;
    RawChargeTable table;
    NullProgressSink progress;
    const std::string five = "UPS Mail Innovations Processing Report\n2\n3\n4\n5\n";
    ReadMailInnovationsFile(dir.Write("five.csv", five), lines, table, progress);
    EXPECT_EQ(table.Count(), 0u);
    // "5\n\n": the second break makes a blank sixth line, which becomes a row.
    ReadMailInnovationsFile(dir.Write("six.csv", five + "\n"), lines, table, progress);
    ASSERT_EQ(table.Count(), 1u);
    EXPECT_EQ(table.Row(0)[RawColumn::Type], "SHP");
    EXPECT_EQ(table.Row(0)[RawColumn::TrackNbr], "");
}

}  // namespace
}  // namespace tarnvale
