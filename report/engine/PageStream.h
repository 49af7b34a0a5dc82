#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "report/engine/Page.h"
#include "report/engine/PageRenderer.h"

namespace tarnvale::report {

// Lays out the pages of a renderer on a second thread, a few pages ahead of the one being
// drawn, so that laying out and drawing a long report share two cores. The pages come in order,
// exactly as the renderer alone would give them; an error in the layout is rethrown by Next.
// The renderer (and the fonts it shapes with) belongs to the layout thread until Next has
// returned nullptr or the stream is gone; the drawing side may only ask the fonts for their
// files (FontBook::FaceFile), which the layout never changes.
class PageStream {
  public:
    explicit PageStream(PageRenderer& renderer, size_t pagesAhead = 4);
    // Stops the layout (at the next page) and waits for its thread.
    ~PageStream();
    PageStream(const PageStream&) = delete;
    PageStream& operator=(const PageStream&) = delete;

    // The next page, valid until the next call; nullptr after the last one.
    const Page* Next();

  private:
    void LayOut();

    PageRenderer& renderer_;
    std::vector<Page> pages_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Page*> free_;    // pages the layout may fill
    std::deque<Page*> filled_;  // laid-out pages, in order
    Page* drawing_ = nullptr;   // the page Next gave last
    bool done_ = false;         // the layout gave its last page or failed
    bool stop_ = false;         // the drawing side wants no more pages
    std::exception_ptr error_;
    std::thread thread_;
};

}  // namespace tarnvale::report
