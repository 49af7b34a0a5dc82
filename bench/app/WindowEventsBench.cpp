// How much the window's events pass costs in a long run: the same 1,000,000-line Billing Center
// file run headless, through the window's Update button, and with a display that paints and
// takes events after every row (what the window would cost without its once-a-frame pass).
//   QT_QPA_PLATFORM=offscreen window_events_bench [lines]
#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <chrono>
#include <cstdio>
#include <fstream>

#include "app/MainWindow.h"
#include "tests/support/TestStore.h"

using namespace tarnvale;

namespace {

void WriteBillingCenterFile(const std::string& path, long lines) {
    std::ofstream out(path, std::ios::binary);
    out << "Download Invoice Data\r\nAccount Number\r\nInvoice\r\n";
    char line[256];
    for (long i = 0; i < lines; ++i) {
        // Four charge lines per shipment; one shipment in seven is unknown to the store.
        std::snprintf(line, sizeof line,
                      "A1B2C3,INV1,2009-03-15,,1Z%016ld,,,,,2,004,Ground,2009-03-10,,,,,,,Cust,,,"
                      ",,,,,%ld.%02ld,0,%s\r\n",
                      i / 4, 1 + i % 20, i % 100, i % 53 == 0 ? "A" : "O");
        out << line;
    }
}

std::string MakeStore(const test::TempDir& dir, long lines) {
    std::vector<test::TrackingSeed> rows;
    char track[32];
    for (long s = 0; s < lines / 4; ++s) {
        if (s % 7 == 0) continue;
        std::snprintf(track, sizeof track, "1Z%016ld", s);
        rows.push_back({s + 1, track, "2009-03-09", "7.5"});
    }
    return test::CreateStore(dir.File("store.db"), rows);
}

// Paints every counter and takes events after every row.
class EveryRowDisplay final : public ProgressSink {
  public:
    void SetStatus(const std::string& text) override {
        status.setText(QString::fromStdString(text));
    }
    void SetCounter(Counter counter, int64_t value) override {
        counters[static_cast<size_t>(counter)].setText(
            QString::fromStdString(FormatCount(value, regional)));
    }
    void SetProgressMax(int64_t max) override { bar.setRange(0, static_cast<int>(max)); }
    void SetProgressPosition(int64_t position) override {
        bar.setValue(static_cast<int>(position));
    }
    void ProcessEvents() override { QCoreApplication::processEvents(); }

    RegionalSettings regional;
    QLabel status;
    QLabel counters[5];
    QProgressBar bar;
};

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Prepare(TApps& apps, const std::string& store, const std::string& data) {
    apps.OpenStore(store);
    apps.ReadCompanyName();
    apps.Settings.Kind = apps.DetectFileKind(data);
    apps.Settings.DataFile = data;
    apps.Settings.ReportOption = ReportOption::ReportOnly;
    apps.Settings.WriteReport = false;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const long lines = argc > 1 ? std::atol(argv[1]) : 1000000;
    test::TempDir dir;
    const std::string data = dir.File("bill.csv");
    WriteBillingCenterFile(data, lines);
    const std::string store = MakeStore(dir, lines);

    // The first run warms the file and store caches; the second is the baseline.
    TApps headless;
    Prepare(headless, store, data);
    headless.ProcessFile();
    auto start = std::chrono::steady_clock::now();
    headless.ProcessFile();
    const double headlessSeconds = Seconds(start);

    TApps windowed;
    windowed.Settings.WriteReport = false;
    TMain window(windowed, nullptr, QString());
    window.show();
    window.OpenPickedStore(QString::fromStdString(store));
    window.UsePickedDataFile(QString::fromStdString(data));
    window.findChild<QAbstractButton*>(QStringLiteral("rgReportOptionsItem1"))->click();
    auto* update = window.findChild<QPushButton*>(QStringLiteral("btnUpdate"));
    start = std::chrono::steady_clock::now();
    update->click();
    const double windowSeconds = Seconds(start);
    const QString trans = window.findChild<QLabel*>(QStringLiteral("lblTrans"))->text();

    TApps everyRow;
    Prepare(everyRow, store, data);
    EveryRowDisplay display;
    everyRow.Settings.Display = &display;
    start = std::chrono::steady_clock::now();
    everyRow.ProcessFile();
    const double everyRowSeconds = Seconds(start);

    std::printf("lines: %ld (Trans shows %s)\n", lines, qPrintable(trans));
    std::printf("headless run:            %7.3f s\n", headlessSeconds);
    std::printf("window run (Update):     %7.3f s  (%+.1f%%)\n", windowSeconds,
                100.0 * (windowSeconds - headlessSeconds) / headlessSeconds);
    std::printf("paint and events per row:%7.3f s  (%+.1f%%)\n", everyRowSeconds,
                100.0 * (everyRowSeconds - headlessSeconds) / headlessSeconds);
    return 0;
}
