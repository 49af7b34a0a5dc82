/*
 * Looks up parts of a report design by name, throwing std::out_of_range when nothing matches.
 * Bands and sections are searched through the whole tree of child sections, and with duplicate
 * names the first one in search order wins.
 */
#include "report/engine/ReportDesign.h"

#include <stdexcept>

namespace tarnvale::report {

Component& Band::operator[](std::string_view name) {
    for (Component& component : components) {
        if (component.name == name) return component;
    }
    throw std::out_of_range("band " + this->name + " has no component " + std::string(name));
}

const Component& Band::operator[](std::string_view name) const {
    // Reuses the non-const search; the result comes back as const, so nothing is changed through
    // it.
    return const_cast<Band&>(*this)[name];
}

Section& Section::AddChild(std::unique_ptr<Section> child, double top, double designHeight) {
    children.push_back({std::move(child), top, designHeight});
    // The returned reference stays valid as children grows, because each section lives behind its
    // own unique_ptr.
    return *children.back().section;
}

// The first total with that name wins, and its index is what a Total component's total field
// holds.
int Section::TotalIndex(std::string_view name) const {
    for (size_t i = 0; i < totals.size(); ++i) {
        if (totals[i].name == name) return static_cast<int>(i);
    }
    throw std::out_of_range("section " + this->name + " has no total " + std::string(name));
}

namespace {

Band* FindBandIn(Section& section, std::string_view name) {
    // The search order is the section's own bands, then its groups' headers and footers from the
    // outermost group in, then each child section depth-first.
    for (Band* band : {&section.title, &section.detail, &section.summary}) {
        if (band->name == name) return band;
    }
    for (Group& group : section.groups) {
        if (group.header.name == name) return &group.header;
        if (group.footer.name == name) return &group.footer;
    }
    for (ChildSection& child : section.children) {
        if (Band* band = FindBandIn(*child.section, name)) return band;
    }
    return nullptr;
}

Section* FindSectionIn(Section& section, std::string_view name) {
    // The section is tested before its children, so the body itself can be found by its name.
    if (section.name == name) return &section;
    for (ChildSection& child : section.children) {
        if (Section* found = FindSectionIn(*child.section, name)) return found;
    }
    return nullptr;
}

}  // namespace

Band& Report::FindBand(std::string_view name) {
    // The page bands are checked before any band in the body, so they win over a body band of the
    // same name.
    if (pageHeader.name == name) return pageHeader;
    if (pageFooter.name == name) return pageFooter;
    if (Band* band = FindBandIn(body, name)) return *band;
    throw std::out_of_range("the report has no band " + std::string(name));
}

Section& Report::FindSection(std::string_view name) {
    if (Section* section = FindSectionIn(body, name)) return *section;
    throw std::out_of_range("the report has no section " + std::string(name));
}

}  // namespace tarnvale::report
