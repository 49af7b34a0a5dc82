#include "report/engine/Page.h"

namespace tarnvale::report {

namespace {

template <class Item>
std::vector<const Item*> Named(const std::vector<Item>& items, std::string_view name) {
    std::vector<const Item*> found;
    for (const Item& item : items) {
        if (item.name == name) found.push_back(&item);
    }
    return found;
}

}  // namespace

std::vector<const TextItem*> Page::TextsNamed(std::string_view name) const {
    return Named(texts, name);
}
std::vector<const LineItem*> Page::LinesNamed(std::string_view name) const {
    return Named(lines, name);
}
std::vector<const RectItem*> Page::RectsNamed(std::string_view name) const {
    return Named(rects, name);
}

const TextItem* Page::FirstText(std::string_view name) const {
    for (const TextItem& item : texts) {
        if (item.name == name) return &item;
    }
    return nullptr;
}

}  // namespace tarnvale::report
