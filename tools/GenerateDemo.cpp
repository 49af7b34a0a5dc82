// Generates a demo store and carrier files of each layout that refer to it, for the README's
// demo, the tests and the benchmarks. Output is deterministic for a given seed.
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "store/postgres/PgConnection.h"

namespace {

struct Options {
    std::string dir = "demo";
    long orders = 1000;
    long lines = 3000;
    // Compared against a uniform draw in [0, 1) in PickShipments, so 0 makes every shipment
    // unknown and 1 or more makes every one known.
    double known = 0.8;  // share of shipments the store knows
    unsigned seed = 42;
    // Matched by substring search in main, so order and separators do not matter and any text
    // containing "bc" selects the Billing Center file.
    std::string kinds = "bc,at,mi";
    // Left empty, no server copy is made.
    std::string server;  // a postgresql:// URI that gets the same store
};

// One generated store row: key is its NumericKey and the date fields hold DateAdded's day without
// the random time, which PickShipments uses to date shipments after the order.
struct Order {
    long key;
    std::string tracking;
    int year, month, day;  // DateAdded
};

// Prints help and exits with status 2; reached for an unknown flag, a flag missing its value, or
// counts out of range.
[[noreturn]] void Usage() {
    std::fprintf(stderr,
                 "Usage: tarnvale-gen --dir DIR [--orders N] [--lines N] [--known 0.8] "
                 "[--seed N] [--kinds bc,at,mi] [--server URI]\n"
                 "Writes DIR/store.db and DIR/billing-center.csv, DIR/analysis-tool.csv,\n"
                 "DIR/mail-innovations.csv with about N charge lines each.\n"
                 "With --server postgresql://..., the same store is also made in that\n"
                 "database (schema public, or the URI's schema=NAME); its Tracking and\n"
                 "SystemParametersBackEnd tables are replaced, and its run journal (schema\n"
                 "tarnvale) is emptied.\n");
    std::exit(2);
}

Options Parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        // Takes the next argument as the flag's value, advancing i past it; if the flag is last,
        // Usage is called and never returns.
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) Usage();
            return argv[++i];
        };
        // Numbers go through atol, atof and atoi, which yield 0 for non-numeric text, so "--orders
        // x" becomes 0 and is rejected below while "--lines x" quietly means no lines.
        if (!std::strcmp(argv[i], "--dir"))
            options.dir = value();
        else if (!std::strcmp(argv[i], "--orders"))
            options.orders = std::atol(value());
        else if (!std::strcmp(argv[i], "--lines"))
            options.lines = std::atol(value());
        else if (!std::strcmp(argv[i], "--known"))
            options.known = std::atof(value());
        else if (!std::strcmp(argv[i], "--seed"))
            options.seed = std::atoi(value());
        else if (!std::strcmp(argv[i], "--kinds"))
            options.kinds = value();
        else if (!std::strcmp(argv[i], "--server"))
            options.server = value();
        else
            Usage();
    }
    // At least one order is needed because PickShipments takes random() modulo orders.size().
    if (options.orders < 1 || options.lines < 0) Usage();
    return options;
}

// Builds prefix plus 16 symbols, taking base-32 digits of a scrambled n from kAlphabet's 32
// characters; when the digits run out, x is refilled from n and i so all 16 positions are filled.
// Store IDs use "1Z" and so have 18 characters, while unknown shipments use three-character
// prefixes and have 19, so the two never coincide.
std::string Tracking(const char* prefix, unsigned long long n) {
    static const char kAlphabet[] = "0123456789ABCDEFGHJKLMNPRSTUVWXY";
    std::string text = prefix;
    unsigned long long x = n * 0x9E3779B97F4A7C15ull + 0x1234567ull;
    for (int i = 0; i < 16; ++i) {
        text.push_back(kAlphabet[x % 32]);
        x /= 32;
        if (x == 0) x = n + i + 7;
    }
    return text;
}

// Exits with status 1 and SQLite's message on any result other than SQLITE_OK or SQLITE_DONE;
// SQLITE_DONE is accepted because sqlite3_step returns it for a completed insert.
void Check(sqlite3* db, int rc) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE) {
        std::fprintf(stderr, "tarnvale-gen: %s\n", sqlite3_errmsg(db));
        std::exit(1);
    }
}

// Shifts a date by whole months' worth of days with Gregorian leap years. Example: 2026-01-01 plus
// 300 gives d = 301, and subtracting 31, 28, 31, 30, 31, 30, 31, 31 and 30 leaves 2026-10-28.
void AddDays(int& y, int& m, int& d, int days) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    auto monthDays = [&](int year, int month) {
        bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
        return month == 2 && leap ? 29 : kDays[month - 1];
    };
    d += days;
    while (d > monthDays(y, m)) {
        d -= monthDays(y, m);
        if (++m > 12) m = 1, ++y;
    }
    // Handles negative shifts by borrowing whole months; every caller here passes a count of zero
    // or more.
    while (d < 1) {
        if (--m < 1) m = 12, --y;
        d += monthDays(y, m);
    }
}

// Recreates DIR/store.db with one Tracking row per order and returns the orders so the carrier
// files can refer to them.
std::vector<Order> WriteStore(const Options& options, std::mt19937_64& random) {
    const std::string path = options.dir + "/store.db";
    // Removed first so CREATE TABLE does not fail on a store left by an earlier run.
    std::filesystem::remove(path);
    sqlite3* db = nullptr;
    Check(db, sqlite3_open(path.c_str(), &db));
    // The BEGIN at the end is committed below, so all inserts run as one transaction rather than
    // one per row.
    Check(db,
          sqlite3_exec(
              db,
              "PRAGMA journal_mode=DELETE;"
              "CREATE TABLE Tracking (NumericKey INTEGER, TrackingID TEXT COLLATE NOCASE,"
              " DateAdded TEXT, Cost NUMERIC, Pounds INTEGER, Ounces INTEGER,"
              " Carrier TEXT, Service TEXT);"
              "CREATE TABLE SystemParametersBackEnd (ParameterName TEXT, ParameterText TEXT);"
              "INSERT INTO SystemParametersBackEnd VALUES ('CompanyName', 'Brindle & Oak Supply');"
              "BEGIN;",
              nullptr, nullptr, nullptr));
    sqlite3_stmt* insert = nullptr;
    // Carrier and Service are fixed literals; all six placeholders are rebound on every pass, so
    // sqlite3_reset alone is enough between rows.
    Check(db,
          sqlite3_prepare_v2(db, "INSERT INTO Tracking VALUES (?, ?, ?, ?, ?, ?, 'UPS', 'Ground')",
                             -1, &insert, nullptr));
    std::vector<Order> orders;
    orders.reserve(options.orders);
    std::uniform_int_distribution<int> dayOfYear(0, 300), cents(450, 4500), pounds(0, 30);
    for (long i = 0; i < options.orders; ++i) {
        // Keys start at 1000 and tracking numbers come from the row index, so both follow
        // insertion order; dates fall 0 to 300 days after 2026-01-01.
        Order order{1000 + i, Tracking("1Z", i), 2026, 1, 1};
        AddDays(order.year, order.month, order.day, dayOfYear(random));
        char date[32];
        std::snprintf(date, sizeof date, "%04d-%02d-%02d %02d:%02d:00", order.year, order.month,
                      order.day, static_cast<int>(random() % 24), static_cast<int>(random() % 60));
        sqlite3_bind_int64(insert, 1, order.key);
        // SQLITE_TRANSIENT makes SQLite copy the text, needed because date and cost are stack
        // buffers reused each pass.
        sqlite3_bind_text(insert, 2, order.tracking.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 3, date, -1, SQLITE_TRANSIENT);
        // About one order in ten gets a NULL Cost.
        if (random() % 10 == 0) {
            sqlite3_bind_null(insert, 4);  // some orders have no cost yet
        } else {
            char cost[32];
            // Cost is bound as text such as "12.34"; the column's NUMERIC affinity converts such
            // text to a number when stored.
            std::snprintf(cost, sizeof cost, "%d.%02d", cents(random) / 100, cents(random) % 100);
            sqlite3_bind_text(insert, 4, cost, -1, SQLITE_TRANSIENT);
        }
        sqlite3_bind_int64(insert, 5, pounds(random));
        // Ounces is always 0, while Pounds ranges from 0 to 30.
        sqlite3_bind_int64(insert, 6, 0);
        Check(db, sqlite3_step(insert));
        sqlite3_reset(insert);
        orders.push_back(order);
    }
    sqlite3_finalize(insert);
    // The index is built once after the bulk insert instead of being kept up row by row.
    Check(db, sqlite3_exec(db, "COMMIT; CREATE INDEX TrackingByID ON Tracking (TrackingID);",
                           nullptr, nullptr, nullptr));
    sqlite3_close(db);
    return orders;
}

// A carrier-file shipment: a store order's tracking number or an unknown one, a pickup date, and
// an index into kAccounts from 0 to 2.
struct Shipment {
    std::string tracking;
    int year, month, day;  // pickup date
    int account;
};

// Shipments in file order: most known to the store, some not.
std::vector<Shipment> PickShipments(const Options& options, const std::vector<Order>& orders,
                                    long count, std::mt19937_64& random,
                                    const char* unknownPrefix) {
    std::vector<Shipment> shipments;
    shipments.reserve(count);
    std::uniform_real_distribution<double> share(0, 1);
    for (long i = 0; i < count; ++i) {
        Shipment s;
        // Known shipment: a random order, possibly picked more than once, shipped 0 to 4 days
        // after its DateAdded.
        if (share(random) < options.known) {
            const size_t index = random() % orders.size();
            const Order& order = orders[index];
            // A shop ships from one account per range of orders, so the report's account groups
            // are long ones.
            s = {order.tracking, order.year, order.month, order.day,
                 static_cast<int>(index * 3 / orders.size())};
            AddDays(s.year, s.month, s.day, static_cast<int>(random() % 5));
        } else {
            // Unknown shipment: a number built from 1000000000 + i with the file's own prefix,
            // dated 2026-06-01 plus 0 to 149 days, on a random account.
            s = {Tracking(unknownPrefix, 1000000000ull + i), 2026, 6, 1,
                 static_cast<int>(random() % 3)};
            AddDays(s.year, s.month, s.day, static_cast<int>(random() % 150));
        }
        shipments.push_back(s);
    }
    return shipments;
}

// Account numbers are indexed by Shipment::account; names and cities are cycled by line position.
const char* kAccounts[] = {"0000X1234A", "0000X5678B", "0000X9012C"};
const char* kNames[] = {"Sample Receiver", "Harbor View Gifts",  "Alder & Finch",
                        "Mira Okafor",     "Quill Street Books", "North Pine Outfitters"};
const char* kCities[][3] = {{"Anytown", "OH", "12345"},
                            {"Springfield", "IL", "62701"},
                            {"Portland", "OR", "97205"},
                            {"Austin", "TX", "78701"}};

// Opens in binary so the "\r\n" endings are written unchanged on every platform; exits with status
// 1 if the file cannot be created.
FILE* OpenOut(const std::string& path) {
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) {
        std::perror(path.c_str());
        std::exit(1);
    }
    return out;
}

// Writes three header lines, then up to three charge lines per shipment (base, fuel, residential)
// until options.lines are written, then a Total line; lines / 3 + 1 shipments are drawn so there
// are enough.
void WriteBillingCenter(const Options& options, const std::vector<Order>& orders,
                        std::mt19937_64& random) {
    FILE* out = OpenOut(options.dir + "/billing-center.csv");
    std::fprintf(out, "UPS Billing Center - Download Invoice Data\r\n");
    std::fprintf(out, "Account Number,Invoice Number,Invoice Date,,Tracking Number\r\n");
    std::fprintf(out, "\r\n");
    auto shipments = PickShipments(options, orders, options.lines / 3 + 1, random, "1Z9");
    long written = 0;
    static const char* kCharges[] = {"Ground", "Fuel Surcharge", "Residential Surcharge"};
    for (size_t i = 0; written < options.lines && i < shipments.size(); ++i) {
        const Shipment& s = shipments[i];
        const auto& city = kCities[i % 4];
        for (int c = 0; c < 3 && written < options.lines; ++c, ++written) {
            // Amounts are in cents: the base charge is 6.00 to 23.99, surcharges 0.20 to 3.19, and
            // 1234 prints as $12.34.
            const int charge = c == 0 ? 600 + static_cast<int>(random() % 1800)
                                      : 20 + static_cast<int>(random() % 300);
            // About one residential line in 25 becomes an adjustment, named Shipping Charge
            // Correction and flagged A instead of O in the last column.
            const bool adjustment = c == 2 && random() % 25 == 0;
            // An adjustment's amount stands in the credit column: a correction of the charge.
            const int credit = c == 0 || adjustment ? static_cast<int>(random() % 200) : 0;
            std::fprintf(out,
                         "%s,0000K98765,%02d/%02d/%04d,,%s,,,,,%d,00%d,%s,%02d/%02d/%04d,,,,,,,"
                         "%s,,%d Main St,%s,%s,%s,,,$%d.%02d,($%d.%02d),%s,\r\n",
                         kAccounts[s.account], s.month, s.day, s.year, s.tracking.c_str(),
                         c == 0 ? 1 + static_cast<int>(random() % 20) : 0, 2 + s.account,
                         adjustment ? "Shipping Charge Correction" : kCharges[c], s.month, s.day,
                         s.year, kNames[i % 6], static_cast<int>(i % 900 + 1), city[0], city[1],
                         city[2], charge / 100, charge % 100, credit / 100, credit % 100,
                         adjustment ? "A" : "O");
        }
    }
    std::fprintf(out, "Total,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,\r\n");
    std::fclose(out);
}

// Writes 90 columns; the header row names them Field 1 to Field 90 and counts toward
// options.lines, hence written starts at 1. Each shipment gives a freight line and a fuel line.
void WriteAnalysisTool(const Options& options, const std::vector<Order>& orders,
                       std::mt19937_64& random) {
    FILE* out = OpenOut(options.dir + "/analysis-tool.csv");
    std::vector<std::string> fields(90);
    auto emit = [&]() {
        for (size_t f = 0; f < fields.size(); ++f) {
            if (f) std::fputc(',', out);
            std::fputs(fields[f].c_str(), out);
        }
        std::fputs("\r\n", out);
    };
    for (int f = 0; f < 90; ++f)
        fields[f] = "Field " + std::to_string(f + 1);
    emit();
    auto shipments = PickShipments(options, orders, options.lines / 2 + 1, random, "1Z8");
    long written = 1;
    for (size_t i = 0; written < options.lines && i < shipments.size(); ++i) {
        const Shipment& s = shipments[i];
        const auto& city = kCities[i % 4];
        for (int c = 0; c < 2 && written < options.lines; ++c, ++written) {
            // Cleared each row so columns not set below stay empty.
            std::fill(fields.begin(), fields.end(), std::string());
            // roll is drawn for every line though only the fuel line uses it: 0 to 2 makes it ADJ,
            // 3 to 5 RTN, otherwise SHP.
            const int roll = static_cast<int>(random() % 100);
            const char* type = c == 1 && roll < 3 ? "ADJ" : (c == 1 && roll < 6 ? "RTN" : "SHP");
            const int charge = c == 0 ? 600 + static_cast<int>(random() % 1800)
                                      : 20 + static_cast<int>(random() % 300);
            const int credit = c == 0 ? static_cast<int>(random() % 200) : 0;
            char date[16], amount[32];
            fields[1] = kAccounts[s.account];
            std::snprintf(date, sizeof date, "%04d-%02d-%02d", s.year, s.month, s.day);
            fields[4] = date;
            fields[5] = "0000K98765";
            fields[11] = date;
            fields[20] = s.tracking;
            fields[26] = c == 0 ? std::to_string(1 + random() % 20) : "0";
            fields[33] = "00" + std::to_string(2 + s.account);
            fields[34] = type;
            fields[44] = c == 0 ? "FRT" : "FSC";
            fields[45] = c == 0 ? "Ground" : "Fuel Surcharge";
            // Index 48 holds charge plus credit, index 51 the credit as a negative and index 52
            // the charge: charge 1234 with credit 56 gives 12.90, -0.56 and 12.34. Fuel lines have
            // credit 0, so 48 and 52 match.
            std::snprintf(amount, sizeof amount, "%d.%02d", (charge + credit) / 100,
                          (charge + credit) % 100);
            fields[48] = amount;
            std::snprintf(amount, sizeof amount, "-%d.%02d", credit / 100, credit % 100);
            fields[51] = amount;
            std::snprintf(amount, sizeof amount, "%d.%02d", charge / 100, charge % 100);
            fields[52] = amount;
            fields[75] = kNames[i % 6];
            fields[76] = std::to_string(i % 900 + 1) + " Main St";
            fields[77] = i % 5 == 0 ? "Suite 2" : "";
            fields[78] = city[0];
            fields[79] = city[1];
            fields[80] = city[2];
            emit();
        }
    }
    std::fclose(out);
}

// Writes four preamble lines and a column header, then exactly options.lines rows, one per
// shipment, from exactly that many shipments drawn.
void WriteMailInnovations(const Options& options, const std::vector<Order>& orders,
                          std::mt19937_64& random) {
    FILE* out = OpenOut(options.dir + "/mail-innovations.csv");
    std::fprintf(out, "UPS Mail Innovations Processing Report\r\nAccount: 0000X1234A\r\n\r\n");
    std::fprintf(out, "Period: 2026\r\n");
    std::fprintf(out,
                 "Pickup Date,Invoice Date,Class,Tracking Number,,,,,Weight,Unit,Zip,,,"
                 "Charge,Quote,Credit\r\n");
    auto shipments = PickShipments(options, orders, options.lines, random, "1Z7");
    for (long i = 0; i < options.lines; ++i) {
        const Shipment& s = shipments[i];
        // Rows 0, 3, 6 and so on weigh 12.0 Oz; the rest weigh 0.50 Lb.
        const bool ounces = i % 3 == 0;
        const int charge = 250 + static_cast<int>(random() % 600);
        const int credit = static_cast<int>(random() % 40);
        // Charge is 2.50 to 8.49, Quote is charge plus credit and Credit is printed negative:
        // charge 250 with credit 39 gives 2.50, 2.89 and -0.39.
        std::fprintf(
            out, "%02d/%02d/%04d,%02d/%02d/%04d,A,%s,,,,,%s,%s,%s,,,%d.%02d,%d.%02d,-%d.%02d\r\n",
            s.month, s.day, s.year, s.month, s.day, s.year, s.tracking.c_str(),
            ounces ? "12.0" : "0.50", ounces ? "Oz" : "Lb", kCities[i % 4][2], charge / 100,
            charge % 100, (charge + credit) / 100, (charge + credit) % 100, credit / 100,
            credit % 100);
    }
    std::fclose(out);
}

// The demo store in a PostgreSQL database: the same rows, DateAdded as a timestamp, and the
// index a server store's lookups use.
void CopyStoreToServer(const std::string& storePath, const std::string& uri) {
    // Called only after WriteStore has finished, since it reads the rows back from that file.
    tarnvale::PgConnection server;
    server.OpenForInspection(uri);
    const std::string schema = tarnvale::QuoteIdentifier(server.Schema());
    const char* what = "to take the demo store";
    // The drops, the creation of both tables, the company row and the row load all happen in one
    // transaction, ended by COMMIT below; dropping schema tarnvale with CASCADE is what empties
    // the run journal.
    server.Execute("BEGIN", {}, what);
    server.Execute("CREATE SCHEMA IF NOT EXISTS " + schema, {}, what);
    server.Execute("DROP TABLE IF EXISTS " + schema + ".\"Tracking\", " + schema +
                       ".\"SystemParametersBackEnd\"",
                   {}, what);
    server.Execute("DROP SCHEMA IF EXISTS tarnvale CASCADE", {}, what);
    server.Execute("CREATE TABLE " + schema +
                       ".\"Tracking\" (\"NumericKey\" integer, \"TrackingID\" text, "
                       "\"DateAdded\" timestamp, \"Cost\" numeric, \"Pounds\" integer, "
                       "\"Ounces\" integer, \"Carrier\" text, \"Service\" text)",
                   {}, what);
    server.Execute("CREATE TABLE " + schema +
                       ".\"SystemParametersBackEnd\" (\"ParameterName\" text, "
                       "\"ParameterText\" text)",
                   {}, what);
    server.Execute(
        "INSERT INTO " + schema + ".\"SystemParametersBackEnd\" VALUES ('CompanyName', $1)",
        {std::string("Brindle & Oak Supply")}, what);
    sqlite3* db = nullptr;
    Check(db, sqlite3_open_v2(storePath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr));
    sqlite3_stmt* select = nullptr;
    Check(db, sqlite3_prepare_v2(db,
                                 "SELECT NumericKey, TrackingID, DateAdded, Cost, Pounds, Ounces, "
                                 "Carrier, Service FROM Tracking ORDER BY rowid",
                                 -1, &select, nullptr));
    std::string rows;
    // Builds COPY text format: tab-separated columns, newline-ended rows, and \N for NULL such as
    // a missing Cost. The generated values hold only letters, digits, spaces, dashes, colons and
    // dots, so nothing needs escaping.
    while (sqlite3_step(select) == SQLITE_ROW) {
        for (int c = 0; c < 8; ++c) {
            if (c) rows += '\t';
            // sqlite3_column_text renders the integer and numeric columns as text, and DateAdded's
            // 'YYYY-MM-DD HH:MM:00' text is read by PostgreSQL into the timestamp column.
            const auto* text = sqlite3_column_text(select, c);
            rows += text ? reinterpret_cast<const char*>(text) : "\\N";
        }
        rows += '\n';
    }
    sqlite3_finalize(select);
    sqlite3_close(db);
    server.Copy("COPY " + schema + ".\"Tracking\" FROM STDIN", rows, what);
    // Serves lookups comparing lower(TrackingID), matching case-insensitively as the SQLite
    // column's COLLATE NOCASE does.
    server.Execute("CREATE INDEX ON " + schema + ".\"Tracking\" (lower(\"TrackingID\"))", {}, what);
    server.Execute("COMMIT", {}, what);
    // Refreshes planner statistics for the newly loaded rows once they are committed.
    server.Execute("ANALYZE " + schema + ".\"Tracking\"", {}, what);
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = Parse(argc, argv);
    std::filesystem::create_directories(options.dir);
    // One generator, seeded once, is used in this fixed order: store, then each chosen file.
    // Output is the same for the same seed and kinds, but leaving out a kind changes the files
    // written after it.
    std::mt19937_64 random(options.seed);
    // The store is written first, even when kinds names no file, because every carrier file draws
    // its known shipments from the returned orders.
    const std::vector<Order> orders = WriteStore(options, random);
    if (options.kinds.find("bc") != std::string::npos) WriteBillingCenter(options, orders, random);
    if (options.kinds.find("at") != std::string::npos) WriteAnalysisTool(options, orders, random);
    if (options.kinds.find("mi") != std::string::npos)
        WriteMailInnovations(options, orders, random);
    // Any std::exception from the server copy is reported here with status 1; SQLite failures
    // inside Check exit on their own.
    if (!options.server.empty()) {
        try {
            CopyStoreToServer(options.dir + "/store.db", options.server);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "tarnvale-gen: %s\n", error.what());
            return 1;
        }
    }
    return 0;
}
