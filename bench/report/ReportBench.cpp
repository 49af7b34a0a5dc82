// bench_report [SHIPMENTS [ACCOUNTS [PDF [layout-only|one-thread|one-piece|two-parts]]]]
// Renders the cost report of SHIPMENTS made-up shipments (default 100,000) over ACCOUNTS
// accounts (default 3), plus a few rows in each section, into PDF (default a temporary file),
// and prints the time of each pass, pages per second and the peak resident memory.

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "ReportTestData.h"
#include "report/CostReportLayout.h"
#include "report/engine/PageRenderer.h"
#include "report/engine/PageStream.h"
#include "report/engine/PdfDevice.h"
#include "report/engine/ReportWriter.h"

using namespace tarnvale;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// Resident memory now, in kB.
long CurrentRssKb() {
    long pages = 0, resident = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Processor time of the calling thread, in seconds: the drawing's own cost, whatever else
// the machine is doing.
double ThreadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

long PeakRssKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
    const int shipments = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int accounts = argc > 2 ? std::atoi(argv[2]) : 3;
    const std::string path = argc > 3 ? argv[3] : "/tmp/tarnvale_bench_report.pdf";
    // "layout-only" as a fourth argument leaves the PDF device out, to see what it costs;
    // "one-thread" lays out and draws on one thread, as before the layout had its own (the PDF
    // device deflates and writes the pages on a thread of its own in every mode);
    // "one-piece" lays out on a second thread and draws on this one into one surface, as
    // before the page ranges were drawn at once; "two-parts" draws two page ranges at once and
    // joins them, whatever the machine's cores. Without a mode, the report is written as the
    // program writes it.
    const std::string mode = argc > 4 ? argv[4] : "";
    const bool draw = mode != "layout-only";
    const bool stream = mode == "one-piece";
    const bool asProgram = mode.empty() || mode == "two-parts";

    ResultTables tables;
    test::FillShipments(tables, shipments, accounts);
    for (int i = 0; i < 40; ++i) {
        tables.mdsMiss.Add(test::Shipment(-1, "ACCT0", "1ZMISS" + std::to_string(i), 990, 0));
        tables.mdsRtns.Add(
            test::Shipment(i % 3 ? 2000 + i : -1, "ACCT0", "1ZRTN" + std::to_string(i), 450, 500));
        tables.mdsAdjmnts.Add(test::Adjustment(i % 4 ? 3000 + i : -1, "1ZADJ" + std::to_string(i),
                                               (i % 3 - 1) * 300, 800));
    }
    const long rssTables = CurrentRssKb();

    if (asProgram) {
        const auto start = Clock::now();
        const ReportInputs inputs = test::Inputs(tables);
        report::WriteOptions options;
        if (mode == "two-parts") options.parts = 2;
        report::WriteReport([&inputs] { return BuildCostReport(inputs); }, path,
                            {"Tarnvale Report", "Brindlecote, Inc.", ""}, nullptr, options);
        const auto done = Clock::now();
        std::printf("shipments          %d\n", shipments);
        std::printf("written as the program writes it, in %u part(s) at most\n",
                    options.parts != 0 ? options.parts : std::thread::hardware_concurrency());
        std::printf("total              %.3f s\n", Seconds(start, done));
        std::printf("peak RSS           %ld MB (filling the tables included)\n",
                    PeakRssKb() / 1024);
        return 0;
    }

    const auto start = Clock::now();
    auto report = BuildCostReport(test::Inputs(tables));
    const report::Pagination pagination = report::Paginate(*report);
    const auto paginated = Clock::now();
    const long rssPaginated = CurrentRssKb();

    report::PageRenderer renderer(*report, pagination);
    report::Page page;
    double layoutSeconds = 0;
    double drawCpuSeconds = 0;
    {
        report::PdfDevice device(path, report->page, {"Tarnvale Report", "Brindlecote, Inc.", ""},
                                 report->fonts);
        if (stream) {
            // As the program draws: the layout on a second thread; its time is not its own.
            report::PageStream pages(renderer);
            while (const report::Page* next = pages.Next())
                device.Draw(*next);
        } else {
            for (;;) {
                const auto before = Clock::now();
                if (!renderer.Next(page)) break;
                layoutSeconds += Seconds(before, Clock::now());
                if (draw) {
                    const double cpuBefore = ThreadCpuSeconds();
                    device.Draw(page);
                    drawCpuSeconds += ThreadCpuSeconds() - cpuBefore;
                }
            }
        }
        const double cpuBefore = ThreadCpuSeconds();
        device.Finish();
        drawCpuSeconds += ThreadCpuSeconds() - cpuBefore;
    }
    const auto done = Clock::now();

    const int pages = pagination.PageCount();
    const double total = Seconds(start, done);
    std::printf("shipments          %d\n", shipments);
    std::printf("pages              %d\n", pages);
    std::printf("first pass         %.3f s\n", Seconds(start, paginated));
    if (stream) {
        std::printf("second pass and pdf %.3f s (layout on its own thread)\n",
                    Seconds(paginated, done));
    } else {
        std::printf("second pass layout %.3f s\n", layoutSeconds);
        std::printf("pdf drawing+write  %.3f s\n", Seconds(paginated, done) - layoutSeconds);
        if (draw)
            std::printf("pdf drawing cpu    %.3f s (%.0f us a page; deflate on its own thread)\n",
                        drawCpuSeconds, drawCpuSeconds * 1e6 / pagination.PageCount());
    }
    std::printf("total              %.3f s\n", total);
    std::printf("pages per second   %.0f\n", pages / total);
    std::printf("page list          %zu bands, %.1f MB\n", pagination.bands.size(),
                pagination.bands.size() * sizeof(report::PlacedBand) / 1048576.0);
    std::printf(
        "resident memory    %ld MB with the tables, %ld MB after the first pass, "
        "%ld MB at the end\n",
        rssTables / 1024, rssPaginated / 1024, CurrentRssKb() / 1024);
    std::printf("peak RSS           %ld MB (filling the tables included)\n", PeakRssKb() / 1024);
    return 0;
}
