#include "report/engine/Pagination.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

#include "report/engine/DisplayText.h"

namespace tarnvale::report {

void WrapMemo(Report& report, const Component& memo, RowPos row, LayoutScratch& scratch) {
    scratch.raw.clear();
    if (memo.text) memo.text(row, scratch.raw);
    ToDisplayText(scratch.raw, scratch.text);
    scratch.run =
        &report.fonts.Wrap(memo.font, scratch.text,
                           MmToPt(memo.box.width - memo.padLeft - memo.padRight), scratch.lines);
}

double MeasureBand(Report& report, const Band& band, RowPos row, LayoutScratch& scratch) {
    double growth = 0;
    for (const Component& component : band.components) {
        if (component.kind != ComponentKind::Memo) continue;
        WrapMemo(report, component, row, scratch);
        const double needed =
            PtToMm(report.fonts.LineHeightPt(component.font)) * scratch.lines.size();
        growth = std::max(growth, needed - component.box.height);
    }
    return band.height + growth;
}

namespace {

// Breaks the report into pages band by band. Groups and child sections that fit on a page are
// kept together; longer ones flow on, their group headers repeated on each following page.
class Paginator {
  public:
    Paginator(Report& report, ReportProgress* progress) : report_(report), progress_(progress) {
        const PageSetup& page = report.page;
        bodyTop_ = page.marginTop;
        footerTop_ = page.height - page.marginBottom - report.pageFooter.height;
    }

    Pagination Run() {
        const int64_t rows = CountRows(report_.body);
        if (progress_) progress_->Begin(ReportPass::LayOutRows, rows);
        // One band per row and a few per page: room made once, since growing the list as it
        // fills copies it and holds both copies for a moment.
        result_.bands.reserve(static_cast<size_t>(rows) + static_cast<size_t>(rows) / 4 + 1024);
        NewPage();
        Section& body = report_.body;
        MeasureDetails(body);
        PlaceBand(body, body.title, BandRole::Title, 0, Measure(body.title, 0));
        PlaceRowsAndSummary(body);
        FinishPage();
        return std::move(result_);
    }

  private:
    struct OpenGroup {
        Section* section;
        Group* group;
        RowPos firstRow;
        double headerHeight;
    };

    double Remaining() const { return footerTop_ - y_; }

    // The room a fresh page gives below the page header and the repeated group headers.
    double FreshRoom() const {
        double room = footerTop_ - bodyTop_ - report_.pageHeader.height;
        for (const OpenGroup& open : open_) {
            if (open.group->reprintHeader) room -= open.headerHeight;
        }
        return room;
    }

    double Measure(const Band& band, RowPos row) {
        return band.Empty() ? 0 : MeasureBand(report_, band, row, scratch_);
    }

    void Record(Section* section, Band& band, BandRole role, RowPos row, double height,
                bool reprint) {
        result_.bands.push_back({KindOf(section, band), role, reprint, row, static_cast<float>(y_),
                                 static_cast<float>(height)});
        y_ += height;
    }

    // A report has a few dozen bands, and a row's band is mostly the one before's.
    uint16_t KindOf(Section* section, Band& band) {
        std::vector<BandKind>& kinds = result_.kinds;
        if (lastKind_ < kinds.size() && kinds[lastKind_].band == &band &&
            kinds[lastKind_].section == section)
            return lastKind_;
        for (size_t i = 0; i < kinds.size(); ++i) {
            if (kinds[i].band == &band && kinds[i].section == section)
                return lastKind_ = static_cast<uint16_t>(i);
        }
        if (kinds.size() > UINT16_MAX) throw std::length_error("the report has too many bands");
        kinds.push_back({section, &band});
        return lastKind_ = static_cast<uint16_t>(kinds.size() - 1);
    }

    void NewPage() {
        if (!result_.pageStarts.empty()) FinishPage();
        report_.fonts.TrimCache();
        result_.pageStarts.push_back(static_cast<uint32_t>(result_.bands.size()));
        y_ = bodyTop_;
        if (!report_.pageHeader.Empty()) {
            Record(nullptr, report_.pageHeader, BandRole::PageHeader, 0,
                   Measure(report_.pageHeader, 0), false);
        }
        for (const OpenGroup& open : open_) {
            if (open.group->reprintHeader && !open.group->header.Empty()) {
                Record(open.section, open.group->header, BandRole::GroupHeader, open.firstRow,
                       open.headerHeight, true);
            }
        }
        freshY_ = y_;
    }

    void FinishPage() {
        if (report_.pageFooter.Empty()) return;
        y_ = footerTop_;
        Record(nullptr, report_.pageFooter, BandRole::PageFooter, 0, Measure(report_.pageFooter, 0),
               false);
    }

    // Places a band, first turning the page when it does not fit in the room left. A band
    // taller than a whole page is placed at the top of one and cut by the page's end.
    void PlaceBand(Section& section, Band& band, BandRole role, RowPos row, double height) {
        if (band.Empty()) return;
        if (height > Remaining() + 1e-6 && y_ > freshY_ + 1e-6) NewPage();
        Record(&section, band, role, row, height, false);
    }

    // Turns the page unless `height` fits in the room left or a fresh page would not help.
    void KeepTogether(double height, double leastHeight) {
        if (y_ <= freshY_ + 1e-6 || height <= Remaining() + 1e-6) return;
        if (height <= FreshRoom() + 1e-6 || leastHeight > Remaining() + 1e-6) NewPage();
    }

    // The end of the group instance of `level` that starts at row `begin`, before `end`.
    static RowPos InstanceEnd(const Group& group, RowPos begin, RowPos end) {
        RowPos next = begin + 1;
        while (next < end && !group.breaksBetween(next - 1, next))
            ++next;
        return next;
    }

    double GroupHeight(Section& section, size_t level, RowPos begin, RowPos end) {
        if (level == section.groups.size()) {
            double height = 0;
            for (RowPos row = begin; row < end; ++row)
                height += detailHeights_[row];
            return height;
        }
        Group& group = section.groups[level];
        double height = 0;
        for (RowPos a = begin; a < end;) {
            const RowPos b = InstanceEnd(group, a, end);
            height += Measure(group.header, a) + GroupHeight(section, level + 1, a, b) +
                      Measure(group.footer, a);
            a = b;
        }
        return height;
    }

    // The least that must fit below a group's start: its header and its first row.
    double LeadHeight(Section& section, size_t level, RowPos begin) {
        double height = 0;
        for (size_t l = level; l < section.groups.size(); ++l) {
            height += Measure(section.groups[l].header, begin);
        }
        return height + (begin < section.rowCount ? detailHeights_[begin] : 0);
    }

    void PlaceLevel(Section& section, size_t level, RowPos begin, RowPos end) {
        if (level == section.groups.size()) {
            for (RowPos row = begin; row < end; ++row) {
                PlaceBand(section, section.detail, BandRole::Detail, row, detailHeights_[row]);
            }
            return;
        }
        Group& group = section.groups[level];
        for (RowPos a = begin; a < end;) {
            const RowPos b = InstanceEnd(group, a, end);
            const double lead = LeadHeight(section, level, a);
            if (group.keepTogether) {
                KeepTogether(GroupHeight(section, level, a, b), lead);
            } else {
                KeepTogether(lead, lead);
            }
            const double headerHeight = Measure(group.header, a);
            PlaceBand(section, group.header, BandRole::GroupHeader, a, headerHeight);
            open_.push_back({&section, &group, a, headerHeight});
            PlaceLevel(section, level + 1, a, b);
            // The footer still belongs to the group: a page turned for it repeats the header.
            PlaceBand(section, group.footer, BandRole::GroupFooter, a, Measure(group.footer, a));
            open_.pop_back();
            a = b;
        }
    }

    static int64_t CountRows(const Section& section) {
        int64_t rows = section.rowCount;
        for (const ChildSection& child : section.children)
            rows += CountRows(*child.section);
        return rows;
    }

    void MeasureDetails(Section& section) {
        detailHeights_.resize(section.rowCount);
        for (RowPos row = 0; row < section.rowCount; ++row) {
            detailHeights_[row] = static_cast<float>(Measure(section.detail, row));
            if (row % 1024 == 1023) report_.fonts.TrimCache();
            // Often enough for a smooth bar, seldom enough to cost nothing.
            if (progress_ && row % 256 == 255) progress_->Advance(rowsLaidOut_ + row + 1);
        }
        rowsLaidOut_ += section.rowCount;
        if (progress_) progress_->Advance(rowsLaidOut_);
    }

    // Needs the section's detail heights measured.
    void PlaceRowsAndSummary(Section& section) {
        PlaceLevel(section, 0, 0, section.rowCount);
        if (section.children.empty()) {
            PlaceBand(section, section.summary, BandRole::Summary, 0, Measure(section.summary, 0));
            return;
        }
        // The summary's own components print at its top; its child sections follow, each kept
        // at its design distance below the end of the one above.
        PlaceBand(section, section.summary, BandRole::Summary, 0, 0);
        const double summaryTop = y_;
        for (size_t i = 0; i < section.children.size(); ++i) {
            const ChildSection& child = section.children[i];
            if (i == 0) {
                y_ = summaryTop + child.top;
            } else {
                const ChildSection& above = section.children[i - 1];
                y_ += child.top - (above.top + above.designHeight);
            }
            PlaceChild(*child.section);
        }
    }

    void PlaceChild(Section& child) {
        MeasureDetails(child);
        const double titleHeight = Measure(child.title, 0);
        const double summaryHeight = Measure(child.summary, 0);
        if (child.keepTogether) {
            const double whole =
                titleHeight + GroupHeight(child, 0, 0, child.rowCount) + summaryHeight;
            const double lead =
                titleHeight + (child.rowCount > 0 ? LeadHeight(child, 0, 0) : summaryHeight);
            KeepTogether(whole, lead);
        }
        PlaceBand(child, child.title, BandRole::Title, 0, titleHeight);
        PlaceRowsAndSummary(child);
    }

    Report& report_;
    ReportProgress* progress_;
    int64_t rowsLaidOut_ = 0;  // detail rows measured in the sections done
    Pagination result_;
    double bodyTop_ = 0, footerTop_ = 0;  // mm
    double y_ = 0;                        // mm: where the next band goes
    double freshY_ = 0;                   // mm: where the content of the current page starts
    std::vector<OpenGroup> open_;
    uint16_t lastKind_ = UINT16_MAX;
    std::vector<float> detailHeights_;  // mm, per row of the section being placed
    LayoutScratch scratch_;
};

}  // namespace

Pagination Paginate(Report& report, ReportProgress* progress) {
    if (report.beforePrint) report.beforePrint(report);
    return Paginator(report, progress).Run();
}

}  // namespace tarnvale::report
