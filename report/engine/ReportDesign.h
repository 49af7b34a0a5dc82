#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "report/engine/FontBook.h"
#include "report/engine/Geometry.h"

namespace tarnvale::report {

// A position in a section's data source, 0-based, in the order the source walks its rows.
using RowPos = uint32_t;

// Writes the text of a cell for one row into out (UTF-8).
using CellText = std::function<void(RowPos row, std::string& out)>;

enum class ComponentKind : uint8_t {
    Label,     // a fixed caption
    Cell,      // one line of data, clipped to its box
    Memo,      // data wrapped on words; grows downward and makes its band grow
    Line,      // a rule along the top or bottom edge of its box
    Rect,      // a filled rectangle
    PageText,  // "Page 2 of 5"
    Total,     // the value of one of the section's totals
};

enum class Edge : uint8_t { Top, Bottom };

// What a cell or total shows, so that the texts that had to be cut can be counted by kind.
enum class ValueKind : uint8_t { Text, Amount, Weight, Date };

// A text is narrowed to no less than this share of its width before it is cut.
inline constexpr double kLeastCondense = 0.8;

struct Component {
    std::string name;
    ComponentKind kind = ComponentKind::Label;
    Box box;  // mm within the band
    FontId font = 0;
    Colour colour = kBlack;  // text colour; the before-print handlers may change it
    Align align = Align::Left;
    // The room of the text within the box, in mm from its edges; a negative pad lets the text
    // reach into the gap beside the box. A single-line text wider than its room is condensed,
    // down to kLeastCondense of its width; past that it is cut and ends in an ellipsis.
    double padLeft = 0, padRight = 0;
    ValueKind value = ValueKind::Text;

    std::string caption;  // Label
    // Label sized to its text: the box takes the text's width (at most maxWidth), keeping its
    // left edge, or its right edge when right-aligned.
    bool autoSize = false;
    double maxWidth = 0;  // mm; 0 for no limit

    CellText text;  // Cell, Memo

    double weightPt = 1;  // Line
    Edge edge = Edge::Top;
    bool anchorBottom = false;  // Line: keeps its distance from the band's bottom as it grows

    Colour fill = kBlack;  // Rect
    bool outlined = false;
    Colour outline = kBlack;

    int total = -1;                              // Total: index into the section's totals
    std::function<std::string(int64_t)> format;  // Total
};

struct Band {
    std::string name;
    double height = 0;  // mm, at design; grows with its memos
    std::vector<Component> components;
    // Runs before each printing of the band, with the row it prints (0 for bands without one).
    std::function<void(RowPos row, Band& band)> beforePrint;

    Component& Add(Component component) {
        components.push_back(std::move(component));
        return components.back();
    }
    // The component of that name; throws std::out_of_range when there is none.
    Component& operator[](std::string_view name);
    const Component& operator[](std::string_view name) const;
    bool Empty() const { return height <= 0 && components.empty(); }
};

// Consecutive rows between which the group does not break form one instance of the group.
struct Group {
    std::string name;
    // True when `row` starts a new instance after `previous` (the row just before it), as
    // when the field the group breaks on changes.
    std::function<bool(RowPos previous, RowPos row)> breaksBetween;
    Band header, footer;
    bool keepTogether = true;   // start on a new page rather than split, when it fits on one
    bool reprintHeader = true;  // repeat the header on every page the group continues
};

enum class TotalKind : uint8_t { Sum, Count };

struct Total {
    std::string name;
    TotalKind kind = TotalKind::Sum;
    std::function<int64_t(RowPos row)> value;  // Sum: the amount added for the row
    int resetGroup = -1;  // index of the group at whose start it restarts; -1: never
};

struct Section;

// A section printed inside its parent's summary band, over its own rows.
struct ChildSection {
    std::unique_ptr<Section> section;
    double top = 0;           // mm in the band, at design
    double designHeight = 0;  // mm; with top, gives the gap kept to the section above
};

// A report or a subreport: title, grouped detail rows and a summary, over one data source.
struct Section {
    std::string name;
    RowPos rowCount = 0;
    Band title;
    Band detail;
    Band summary;
    std::vector<Group> groups;  // outermost first
    std::vector<Total> totals;
    std::vector<ChildSection> children;  // in print order, inside the summary band
    bool keepTogether = false;  // for a child: start on a new page rather than split, if it fits
    // Called by each drawing of the report once, before any band of the section is drawn or
    // its rows added up (counting the pages reads none of its values): a section whose values
    // are still being worked out when the drawing starts waits here for them.
    std::function<void()> awaitValues;

    Section& AddChild(std::unique_ptr<Section> child, double top, double designHeight);
    int TotalIndex(std::string_view name) const;
};

struct PageSetup {
    double width = 279.401, height = 215.900;  // mm
    double marginTop = 6.350, marginBottom = 3.175, marginLeft = 6.350, marginRight = 6.350;
};

struct Report {
    PageSetup page;
    FontBook fonts;
    Band pageHeader, pageFooter;  // on every page
    Section body;
    // Runs once before layout starts, to set the captions that change from run to run.
    std::function<void(Report& report)> beforePrint;

    // A band anywhere in the report, by name; throws std::out_of_range when there is none.
    Band& FindBand(std::string_view name);
    Section& FindSection(std::string_view name);
};

}  // namespace tarnvale::report
