// The page's end of the command road: the one request that the page keeps standing for what the
// shell has for it, and what waits for it. What waits goes out whole, as one hand-over, on the
// standing request as soon as it is there, or on the answer to the call being served, which the
// page would wake for anyway (an acknowledgement's answer and the snapshot it lets out, say).
// Hand-overs are numbered from 1 in the order they leave, and the page takes them in that order
// whichever request brought them, so items reach it in the order they were sent.
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <string>

namespace quorvel::shell {

class PageRoad {
  public:
    PageRoad() = default;
    PageRoad(const PageRoad&) = delete;
    PageRoad& operator=(const PageRoad&) = delete;
    ~PageRoad();

    // Main thread only. `batch` is a text of page_batch (ipc.hpp).
    void send(std::string batch);
    // While a call is served, what is sent waits for its answer, which `take` gives: "h <number>\n"
    // and the items, or nothing when none wait. Then anything still waiting goes on the standing
    // request.
    void hold();
    std::string take();
    // The page's standing request, from a page of `origin`; a request standing before it is
    // refused, as it belongs to a page that has gone.
    void stand(WebKitURISchemeRequest* request, std::string origin);
    // The page has gone: what waits for it and its standing request go too.
    void clear();

  private:
    void answer();

    // The next hand-over's text, numbered.
    std::string hand_over();

    WebKitURISchemeRequest* standing_ = nullptr;
    std::string origin_;
    std::string waiting_;
    std::uint64_t handed_ = 0;
    bool held_ = false;
};

// Answers a request of the command road with `body` (possibly empty) for a page of `origin`.
void finish_road_request(WebKitURISchemeRequest* request, std::string body,
                         const std::string& origin, unsigned status = 200);
// Refuses a request of the command road with `text`.
void refuse_road_request(WebKitURISchemeRequest* request, const char* text);

}  // namespace quorvel::shell
