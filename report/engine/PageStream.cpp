/*
 * Streams the renderer's pages through a fixed pool of pages that pass from free_ to filled_ and
 * then to drawing_, all guarded by one mutex and condition variable. The layout thread fills free
 * pages in order. Next hands the page it gave last back to free_ and waits for a filled page.
 */
#include "report/engine/PageStream.h"

namespace tarnvale::report {

PageStream::PageStream(PageRenderer& renderer, size_t pagesAhead)
    : renderer_(renderer), pages_(pagesAhead + 1) {
    for (Page& page : pages_)
        free_.push_back(&page);
    thread_ = std::thread(&PageStream::LayOut, this);
}

PageStream::~PageStream() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void PageStream::LayOut() {
    for (;;) {
        Page* page = nullptr;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return stop_ || !free_.empty(); });
            if (stop_) return;
            page = free_.front();
            free_.pop_front();
        }
        bool more = false;
        std::exception_ptr error;
        try {
            more = renderer_.Next(*page);
        } catch (...) {
            error = std::current_exception();
        }
        {
            std::lock_guard lock(mutex_);
            if (more) {
                filled_.push_back(page);
            } else {
                // A page the renderer declined goes back unused. done_ lets Next end once filled_
                // is empty.
                free_.push_back(page);
                error_ = error;
                done_ = true;
            }
        }
        changed_.notify_all();
        if (!more) return;
    }
}

const Page* PageStream::Next() {
    std::unique_lock lock(mutex_);
    // Returning the previous page here is why it stops being valid, and it may wake a layout
    // thread that has no free page.
    if (drawing_) {
        free_.push_back(drawing_);
        drawing_ = nullptr;
        changed_.notify_all();
    }
    changed_.wait(lock, [this] { return done_ || !filled_.empty(); });
    if (!filled_.empty()) {
        drawing_ = filled_.front();
        filled_.pop_front();
        return drawing_;
    }
    // The error only surfaces after every page laid out before it has been given.
    if (error_) std::rethrow_exception(error_);
    return nullptr;
}

}  // namespace tarnvale::report
