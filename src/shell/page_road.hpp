// The page's end of the command road: the one request that the page keeps standing for what the
// shell has for it, and what waits for that request. The standing request is answered as soon as
// anything is there, with all of it, so items reach the page in the order they were sent and the
// page is woken once for each hand-over.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace quorvel::shell {

class PageRoad {
  public:
    PageRoad() = default;
    PageRoad(const PageRoad&) = delete;
    PageRoad& operator=(const PageRoad&) = delete;
    ~PageRoad();

    // Main thread only. `batch` is a text of page_batch (ipc.hpp).
    void send(const std::string& batch);
    // The page's standing request, from a page of `origin`; a request standing before it is
    // refused, as it belongs to a page that has gone.
    void stand(WebKitURISchemeRequest* request, std::string origin);
    // The page has gone: what waits for it and its standing request go too.
    void clear();

  private:
    void answer();

    WebKitURISchemeRequest* standing_ = nullptr;
    std::string origin_;
    std::string waiting_;
};

// Answers a request of the command road with `body` (possibly empty) for a page of `origin`.
void finish_road_request(WebKitURISchemeRequest* request, std::string body,
                         const std::string& origin, unsigned status = 200);
// Refuses a request of the command road with `text`.
void refuse_road_request(WebKitURISchemeRequest* request, const char* text);

}  // namespace quorvel::shell
