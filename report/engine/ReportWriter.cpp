#include "report/engine/ReportWriter.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "report/engine/PageRenderer.h"
#include "report/engine/PageStream.h"
#include "report/engine/PdfJoin.h"

namespace tarnvale::report {

namespace {

using Cuts = std::array<int64_t, 4>;

Cuts CutsOf(const PageRenderer& renderer) {
    Cuts cuts{};
    for (size_t kind = 0; kind < cuts.size(); ++kind)
        cuts[kind] = renderer.Cuts(static_cast<ValueKind>(kind));
    return cuts;
}

// Laid out on a second thread and drawn on this one, into one PDF file.
Cuts WriteInOnePiece(Report& report, const Pagination& pagination, const std::string& path,
                     const PdfMetadata& metadata, ReportProgress* progress,
                     const std::function<void()>& beforeNaming) {
    PdfDevice device(path, report.page, metadata, report.fonts);
    device.SetBeforeNaming(beforeNaming);
    PageRenderer renderer(report, pagination);
    if (progress) progress->Begin(ReportPass::WritePages, renderer.PageCount());
    int written = 0;
    std::optional<PageStream> stream;
    try {
        stream.emplace(renderer);
    } catch (const std::system_error&) {
        // No second thread to be had: this one lays out as well.
    }
    if (stream) {
        while (const Page* page = stream->Next()) {
            device.Draw(*page);
            if (progress) progress->Advance(++written);
        }
        stream.reset();
    } else {
        Page page;
        while (renderer.Next(page)) {
            device.Draw(page);
            if (progress) progress->Advance(++written);
        }
    }
    device.Finish();
    return CutsOf(renderer);
}

// A range of pages drawn into a scratch file of its own.
struct Part {
    int first = 0, end = 0;  // pages [first, end)
    int pageCount = 0;       // of the whole report, as this part's copy broke it
    std::FILE* file = nullptr;
    Cuts cuts{};
    std::exception_ptr error;
    std::thread thread;

    Part() = default;
    Part(const Part&) = delete;
    Part& operator=(const Part&) = delete;
    ~Part() {
        if (file) std::fclose(file);
    }
};

// What the threads drawing the ranges share.
struct Progress {
    std::atomic<int64_t> pagesDrawn{0};  // by the helpers
    std::atomic<bool> stop{false};       // the run ends: a stop, or a failure anywhere
    std::atomic<bool> failed{false};     // a helper failed
    std::mutex mutex;
    std::condition_variable ended;
    int running = 0;
};

void DrawRange(PageRenderer& renderer, PdfDevice& device, Part& part, const std::atomic<bool>& stop,
               const std::function<void()>& drawn) {
    renderer.SkipTo(part.first);
    Page page;
    for (int p = part.first; p < part.end; ++p) {
        if (stop) return;
        if (!renderer.Next(page))
            throw std::logic_error("the report has fewer pages than laid out");
        device.Draw(page);
        drawn();
    }
    device.Finish();
    part.cuts = CutsOf(renderer);
}

// The first page of each part, and the end: equal shares, since every part's copy runs its own
// first pass at the same time.
std::vector<int> SplitPages(int pageCount, unsigned parts) {
    std::vector<int> starts;
    for (unsigned i = 0; i <= parts; ++i)
        starts.push_back(static_cast<int>(int64_t{pageCount} * i / parts));
    return starts;
}

// Ends a copy's first pass as soon as the run stops.
class StopCheck final : public ReportProgress {
  public:
    struct Stopped {};
    explicit StopCheck(const std::atomic<bool>& stop) : stop_(stop) {}
    void Begin(ReportPass, int64_t) override {}
    void Advance(int64_t) override {
        if (stop_) throw Stopped{};
    }

  private:
    const std::atomic<bool>& stop_;
};

void DrawHelperPart(const std::function<std::unique_ptr<Report>()>& build, size_t index,
                    unsigned partCount, const PdfMetadata& metadata, Part& part, Progress& shared) {
    try {
        auto report = build();
        StopCheck stopCheck(shared.stop);
        const Pagination pagination = Paginate(*report, &stopCheck);
        // Every copy breaks its pages alike, so each finds its own range; the run's thread
        // checks the count against its own.
        const std::vector<int> starts = SplitPages(pagination.PageCount(), partCount);
        part.first = starts[index];
        part.end = starts[index + 1];
        part.pageCount = pagination.PageCount();
        if (!shared.stop) {
            PageRenderer renderer(*report, pagination);
            PdfDevice device(part.file, report->page, metadata, report->fonts);
            DrawRange(renderer, device, part, shared.stop, [&] { ++shared.pagesDrawn; });
        }
    } catch (const StopCheck::Stopped&) {
        // The run ended while this copy ran its first pass: nothing to draw.
    } catch (...) {
        part.error = std::current_exception();
        shared.failed = true;
        shared.stop = true;
    }
    {
        std::lock_guard lock(shared.mutex);
        --shared.running;
    }
    shared.ended.notify_all();
}

// Ends the helpers, however the drawing ends, before their parts are let go.
struct StopAndJoin {
    Progress& shared;
    std::vector<std::unique_ptr<Part>>& parts;
    ~StopAndJoin() {
        shared.stop = true;
        for (auto& part : parts) {
            if (part->thread.joinable()) part->thread.join();
        }
    }
};

// Runs work on a thread of its own while this one keeps telling progress how far the report
// has come, so that a window stays answering (and may stop the report: the work is then waited
// for and its result let go). Runs it on this thread when no other can be had.
void RunWhileAnswering(const std::function<void()>& work, ReportProgress* progress, int64_t done) {
    if (!progress) return work();
    std::mutex mutex;
    std::condition_variable ended;
    bool finished = false;
    std::exception_ptr error;
    std::thread thread;
    try {
        thread = std::thread([&] {
            try {
                work();
            } catch (...) {
                error = std::current_exception();
            }
            {
                std::lock_guard lock(mutex);
                finished = true;
            }
            ended.notify_all();
        });
    } catch (const std::system_error&) {
        return work();
    }
    struct Join {
        std::thread& thread;
        ~Join() { thread.join(); }
    } join{thread};
    std::unique_lock lock(mutex);
    while (!ended.wait_for(lock, std::chrono::milliseconds(100), [&] { return finished; })) {
        lock.unlock();
        progress->Advance(done);
        lock.lock();
    }
    if (error) std::rethrow_exception(error);
}

// Nothing when the parts are not to be: a helper thread that cannot be started, or too few
// pages (pagination then holds this report's first pass, else it is left empty).
std::optional<Cuts> WriteInParts(const std::function<std::unique_ptr<Report>()>& build,
                                 std::unique_ptr<Report>& report,
                                 std::optional<Pagination>& pagination, const std::string& path,
                                 const PdfMetadata& metadata, ReportProgress* progress,
                                 unsigned partCount, int minPages,
                                 const std::function<void()>& beforeNaming) {
    ReportFile output(path);
    output.SetBeforeNaming(beforeNaming);
    std::vector<std::unique_ptr<Part>> parts;
    for (unsigned i = 0; i < partCount; ++i) {
        auto part = std::make_unique<Part>();
        part->file = OpenScratchFile(path);
        parts.push_back(std::move(part));
    }
    Progress shared;
    {
        StopAndJoin joiner{shared, parts};
        // The copies are built while this report runs its first pass: building it has put the
        // result tables in order, so that the copies only read them.
        for (size_t i = 1; i < parts.size(); ++i) {
            std::lock_guard lock(shared.mutex);
            try {
                parts[i]->thread =
                    std::thread(DrawHelperPart, std::cref(build), i, partCount, std::cref(metadata),
                                std::ref(*parts[i]), std::ref(shared));
            } catch (const std::system_error&) {
                return std::nullopt;
            }
            ++shared.running;
        }
        pagination.emplace(Paginate(*report, progress));
        const int pageCount = pagination->PageCount();
        if (pageCount / minPages < static_cast<int>(partCount)) return std::nullopt;
        if (progress) progress->Begin(ReportPass::WritePages, pageCount);
        Part& mine = *parts.front();
        mine.end = SplitPages(pageCount, partCount)[1];
        PageRenderer renderer(*report, *pagination);
        PdfDevice device(mine.file, report->page, metadata, report->fonts);
        int64_t drawn = 0;
        DrawRange(renderer, device, mine, shared.failed, [&] {
            ++drawn;
            if (progress) progress->Advance(drawn + shared.pagesDrawn);
        });
        // The window keeps answering while the other parts are drawn.
        std::unique_lock lock(shared.mutex);
        while (shared.running > 0) {
            shared.ended.wait_for(lock, std::chrono::milliseconds(100));
            if (!progress) continue;
            lock.unlock();
            progress->Advance(drawn + shared.pagesDrawn);
            lock.lock();
        }
        if (progress && !shared.failed) progress->Advance(drawn + shared.pagesDrawn);
    }
    const int pageCount = pagination->PageCount();
    // The join holds every page's objects at once: the report and its page list go first.
    pagination.reset();
    report.reset();
    Cuts cuts{};
    std::vector<std::FILE*> files;
    for (const auto& part : parts) {
        if (part->error) std::rethrow_exception(part->error);
        if (part->pageCount != pageCount && part != parts.front())
            throw std::logic_error("the copies of the report broke their pages differently");
        for (size_t kind = 0; kind < cuts.size(); ++kind)
            cuts[kind] += part->cuts[kind];
        files.push_back(part->file);
    }
    RunWhileAnswering([&] { JoinPdfParts(files, output.Stream()); }, progress, pageCount);
    output.Commit();
    return cuts;
}

RowPos CountRows(const Section& section) {
    RowPos rows = section.rowCount;
    for (const ChildSection& child : section.children)
        rows += CountRows(*child.section);
    return rows;
}

// One range per core, four at most. With two cores or fewer one piece: its layout thread
// already keeps both busy, and on two cores two ranges and their join took as long (14.0 s
// against 13.9 s for a report of 15,814 pages) for 1.8 s more processor time and 80 MB more.
unsigned PartsForThisMachine() {
    const unsigned cores = std::thread::hardware_concurrency();
    return cores <= 2 ? 1 : std::min(cores, 4u);
}

}  // namespace

std::array<int64_t, 4> WriteReport(const std::function<std::unique_ptr<Report>()>& build,
                                   const std::string& path, const PdfMetadata& metadata,
                                   ReportProgress* progress, const WriteOptions& options) {
    auto report = build();
    const unsigned parts = options.parts != 0 ? options.parts : PartsForThisMachine();
    const int minPages = std::max(1, options.minPagesPerPart);
    std::optional<Pagination> pagination;
    // Too few rows for the pages the parts need (a page without a row is rare): no thread is
    // started for them.
    if (parts >= 2 && CountRows(report->body) >= int64_t{parts} * minPages) {
        if (auto cuts = WriteInParts(build, report, pagination, path, metadata, progress, parts,
                                     minPages, options.beforeNaming))
            return *cuts;
    }
    // First pass: the page count, before anything is drawn.
    if (!pagination) pagination.emplace(Paginate(*report, progress));
    return WriteInOnePiece(*report, *pagination, path, metadata, progress, options.beforeNaming);
}

}  // namespace tarnvale::report
